#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "core/choreography/DevicePlacementTrajectory.hpp"
#include "core/choreography/DevicePoseTrajectory.hpp"
#include "core/composition/DevicePlacementSpec.hpp"
#include "core/composition/DeviceScene.hpp"
#include "core/composition/DeviceScene3D.hpp"
#include "core/geometry/GeometryTypes.hpp"
#include "core/theme/ScreenTransition.hpp"
#include "render/image/Image.hpp"

namespace klipo {

// A screen transition with the screen images before and after it.
struct DeviceSceneTransitionInput {
    ScreenTransition transition;
    Image outgoing;
    Image incoming;
};

// What one frame draws, worked out on the CPU from the scene and the time.
struct DeviceFramePlan {
    enum class ScreenSource { deviceLayer, outgoing, incoming, blend };
    struct MotionBlur {
        double radius = 0;
        double angle = 0;  // radians, counter-clockwise from +x, y up
        bool operator==(const MotionBlur&) const = default;
    };

    Vector3 pose;  // pitch, yaw, roll in degrees, drift and park turn included
    bool rearCameraVisible = false;
    ScreenSource screen = ScreenSource::deviceLayer;
    int window = -1;        // the transition window, when one applies
    double progress = 0;    // eased progress of a blend
    // Set only when the placement trajectory exists; the rig keeps its last
    // placement otherwise.
    std::optional<DevicePlacementTrajectory::Placement> placement;
    // Set only when the depth track gives a value; the camera keeps its last
    // distance otherwise.
    std::optional<double> cameraZ;
    std::optional<MotionBlur> motionBlur;
};

// The size of the phone in the scene for a scene and a model.
struct DevicePhoneSize {
    double visibleHeight = 0;  // h: the view's full height at the camera distance
    double fraction = 0;       // f: the phone rectangle's share of the output height
    double phoneHeight = 0;    // H, scene units
    double scale = 0;          // s = model unit × H
};

// Everything the phone renderer knows apart from its GL objects: the values
// given at creation, the current scene and the live values pushed since,
// the baked trajectories and transition windows, and the rig's pose state
// (camera distance, placement) that carries from frame to frame. It runs on
// the GL thread in the renderer and on any thread in tests.
class DeviceSceneState {
public:
    struct TransitionWindow {
        double start = 0;
        double end = 0;
        TransitionStyle style = TransitionStyle::flip;
        double startYaw = 0;
        Image outgoing;
        Image incoming;
        std::optional<TransitionTimingSpec> timing;
        std::optional<TransitionParams> params;
        bool liveIncoming = false;
    };

    struct Setup {
        DeviceScene scene;
        double outputWidth = 0;
        double outputHeight = 0;
        PixelRect deviceRect;
        double fps = 30;
        std::vector<DeviceSceneTransitionInput> transitions;
        std::optional<DevicePlacementSpec> placement;
        bool parkPoseTurn = false;
        double motionBlurGain = 0;
        std::vector<DeviceScalarKeyframe> depthTrack;
        bool smoothPose = true;
        double supersample = 1;
        std::function<double(double)> timeRemap;  // identity when empty
    };

    explicit DeviceSceneState(Setup setup);

    // 1, 2 or 3: the supersample rounded (halves away from zero) and held there.
    static double renderScaleFor(double supersample);
    static DevicePhoneSize phoneSize(const DeviceScene& scene, double deviceRectHeight, double outputHeight,
                                     double modelUnit);

    // ---- values given at creation
    const DeviceScene& initialScene() const { return initialScene_; }
    double outputWidth() const { return outputWidth_; }
    double outputHeight() const { return outputHeight_; }
    double renderScale() const { return renderScale_; }
    const PixelRect& deviceRect() const { return deviceRect_; }
    double fps() const { return fps_; }
    bool parkPoseTurn() const { return parkPoseTurn_; }
    bool smoothPose() const { return smoothPose_; }
    const DevicePlacementSpec& placementSpec() const { return placementSpec_; }
    double remap(double t) const { return timeRemap_ ? timeRemap_(t) : t; }

    // ---- live values
    const DeviceScene& scene() const { return scene_; }
    double motionBlurGain() const { return motionBlurGain_; }
    const std::vector<DeviceScalarKeyframe>& depthTrack() const { return depthTrack_; }
    const std::optional<DevicePlacementSpec>& placementOverride() const { return placementOverride_; }
    const std::optional<DevicePoseTrajectory>& poseTrajectory() const { return poseTrajectory_; }
    const std::optional<DevicePlacementTrajectory>& placementTrajectory() const { return placementTrajectory_; }
    const std::vector<TransitionWindow>& transitionWindows() const { return transitionWindows_; }

    // Replaces the scene and the given live values; a built state re-derives
    // its trajectories, camera and phone size (lights follow the scene).
    void applyScene(const DeviceScene& scene, const std::optional<DevicePlacementSpec>& placement,
                    std::optional<double> motionBlur, const std::optional<std::vector<DeviceScalarKeyframe>>& depthTrack);
    // Sets the scene's rest tilt (rebuilding the pose track from its flips)
    // and re-derives the pose.
    void liveUpdateTilt(const Vector3& tilt);

    // ---- the build
    bool built() const { return built_; }
    bool buildFailed() const { return buildFailed_; }
    // Marks the build as attempted; true when this call is the first.
    bool beginBuild();
    void failBuild() { buildFailed_ = true; }
    // Sizes the phone for a model of this height unit and centre, places
    // the camera and derives the trajectories.
    void completeBuild(double modelUnit, const Vector3& modelCenter);

    // ---- the rig, valid once built
    double modelUnit() const { return modelUnit_; }
    const Vector3& modelCenter() const { return modelCenter_; }
    double normScale() const { return normScale_; }
    double sceneHalfHeight() const { return sceneHalfHeight_; }
    double cameraZ() const { return cameraZ_; }
    double fovDegrees() const { return fovDegrees_; }
    const DevicePlacementTrajectory::Placement& rigPlacement() const { return rigPlacement_; }

    // The pose at t: drift, trajectory and (with parkPoseTurn) the park turn.
    Vector3 computePosed(double t) const;
    // Plans the frame at t and moves the rig (placement, camera distance)
    // as the frame does.
    DeviceFramePlan planFrame(double t);
    // The picture the plan puts on the display.
    Image screenImage(const DeviceFramePlan& plan, const Image& deviceLayer) const;

private:
    DeviceScene initialScene_;
    double outputWidth_ = 0;
    double outputHeight_ = 0;
    double renderScale_ = 1;
    PixelRect deviceRect_;
    double fps_ = 30;
    std::vector<DeviceSceneTransitionInput> transitionInputs_;
    DevicePlacementSpec placementSpec_;
    bool parkPoseTurn_ = false;
    double motionBlurGain_ = 0;
    std::vector<DeviceScalarKeyframe> depthTrack_;
    bool smoothPose_ = true;
    std::function<double(double)> timeRemap_;

    DeviceScene scene_;
    std::optional<DevicePlacementSpec> placementOverride_;
    std::optional<DevicePoseTrajectory> poseTrajectory_;
    std::optional<DevicePlacementTrajectory> placementTrajectory_;
    std::vector<TransitionWindow> transitionWindows_;

    bool built_ = false;
    bool buildFailed_ = false;
    double modelUnit_ = 1;
    Vector3 modelCenter_;
    double normScale_ = 1;
    double sceneHalfHeight_ = 1;
    double cameraZ_ = 0;
    double fovDegrees_ = 0;
    DevicePlacementTrajectory::Placement rigPlacement_;

    void derivePose();
    void rederivePlacement();
    void placeCameraAndPhone();
    double driftSine(double t) const;
    Vector3 drifted(double t) const;
    Vector3 parkTurn(Vector3 pose, double t) const;
    std::optional<DeviceFramePlan::MotionBlur> motionBlur(const Vector3& posed, double t) const;
};

}  // namespace klipo
