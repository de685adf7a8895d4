/*
 * Works out where a 3D phone stands, how it is turned and what its screen shows at a given time.
 * The scene's keyframes are first turned into trajectories and transition windows, and planFrame
 * then samples these for each frame. beginBuild claims the build and completeBuild supplies the
 * model's size, after which applyScene can swap the scene and derive everything again. screenImage
 * takes a finished plan and picks or blends the picture for it. Planning a frame also updates the
 * stored placement and camera distance, so it is not a pure query.
 */
#include "render/devicescene/DeviceSceneState.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/camera/TransitionMath.hpp"
#include "core/choreography/ChoreographyAuthor.hpp"
#include "core/support/TimeOrder.hpp"
#include "render/image/TransitionBlend.hpp"

namespace klipo {

namespace {

double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

// Stable, so keys at the same time keep their given order.
std::vector<DeviceScalarKeyframe> sortedByTime(std::vector<DeviceScalarKeyframe> keys) {
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return timeorder::earlier(a.tSec, b.tSec); });
    return keys;
}

DevicePlacementSpec placementFromScene(const DeviceScene& scene) {
    DevicePlacementSpec spec;
    spec.track = scene.placementTrack;
    spec.responseSec = std::max(scene.placementResponseSec, DevicePlacementSpec::minResponseSec);
    spec.damping = scene.placementDamping;
    return spec;
}

}  // namespace

// Rounds to a whole factor from 1 to 3: 1.4 gives 1, 2.5 gives 3 and 7 gives 3.
double DeviceSceneState::renderScaleFor(double supersample) {
    double r = std::round(supersample);
    if (!(r >= 1)) return 1;  // NaN too
    return std::min(r, 3.0);
}

DevicePhoneSize DeviceSceneState::phoneSize(const DeviceScene& scene, double deviceRectHeight, double outputHeight,
                                            double modelUnit) {
    DevicePhoneSize size;
    // The height the camera sees at its distance from the phone. At distance 1 and 90 degrees this
    // is 2 * tan(45°) = 2; a device rectangle of 800 in an output of 1000 then makes the phone 1.6
    // high.
    size.visibleHeight = 2 * scene.cameraDistance * std::tan(scene.fovDegrees * std::numbers::pi / 180 * 0.5);
    // Without an output height the fraction is the reciprocal, which makes the phone 1 unit high
    // unless the visible height is below 0.01.
    size.fraction = outputHeight > 0 ? deviceRectHeight / outputHeight : 1 / std::max(size.visibleHeight, 0.01);
    size.phoneHeight = std::max(size.visibleHeight * size.fraction, 0.1);
    size.scale = static_cast<float>(modelUnit * size.phoneHeight);
    return size;
}

// Members are initialised in the order of their declaration, not of this list. scene_ moves the
// scene out of the setup, so it has to stay declared after the members that read setup.scene.
DeviceSceneState::DeviceSceneState(Setup setup)
    : initialScene_(setup.scene),
      outputWidth_(setup.outputWidth),
      outputHeight_(setup.outputHeight),
      renderScale_(renderScaleFor(setup.supersample)),
      deviceRect_(setup.deviceRect),
      fps_(setup.fps),
      transitionInputs_(std::move(setup.transitions)),
      placementSpec_(setup.placement ? *setup.placement : placementFromScene(setup.scene)),
      parkPoseTurn_(setup.parkPoseTurn),
      motionBlurGain_(setup.motionBlurGain > 0 ? setup.motionBlurGain : 0),
      depthTrack_(sortedByTime(std::move(setup.depthTrack))),
      smoothPose_(setup.smoothPose),
      timeRemap_(std::move(setup.timeRemap)),
      scene_(std::move(setup.scene)) {}

// An absent blur gain or depth track keeps the current one, whereas an absent placement is taken
// anew from the new scene. Before a build begins the values are just stored, and completeBuild
// derives from them later.
void DeviceSceneState::applyScene(const DeviceScene& scene, const std::optional<DevicePlacementSpec>& placement,
                                  std::optional<double> motionBlur,
                                  const std::optional<std::vector<DeviceScalarKeyframe>>& depthTrack) {
    scene_ = scene;
    if (motionBlur) motionBlurGain_ = *motionBlur > 0 ? *motionBlur : 0;
    // Sorted as at creation: sampling needs ascending keys, and a pooled
    // preview must place the camera as the export of the same document.
    if (depthTrack) depthTrack_ = sortedByTime(*depthTrack);
    placementOverride_ = placement ? *placement : placementFromScene(scene_);
    if (built_ && !buildFailed_) {
        derivePose();
        rederivePlacement();
        placeCameraAndPhone();
    }
}

// Rebuilds the pose and the windows, which read the tilt. Placement and camera do not depend on it
// and are left alone.
void DeviceSceneState::liveUpdateTilt(const Vector3& tilt) {
    scene_.setBaseTilt(tilt);
    derivePose();
}

// True for the first call alone, so the build is started once.
bool DeviceSceneState::beginBuild() {
    if (built_) return false;
    built_ = true;
    return true;
}

// The model's unit must be stored before the phone is placed, because its scale is computed from
// it.
void DeviceSceneState::completeBuild(double modelUnit, const Vector3& modelCenter) {
    modelUnit_ = modelUnit;
    modelCenter_ = modelCenter;
    placeCameraAndPhone();
    derivePose();
    rederivePlacement();
}

void DeviceSceneState::placeCameraAndPhone() {
    DevicePhoneSize size = phoneSize(scene_, deviceRect_.height, outputHeight_, modelUnit_);
    normScale_ = size.scale;
    sceneHalfHeight_ = size.visibleHeight;
    fovDegrees_ = scene_.fovDegrees;
    cameraZ_ = scene_.cameraDistance;
}

// The trajectory has to be made before the windows, since each window samples it for its starting
// yaw.
void DeviceSceneState::derivePose() {
    std::vector<DevicePoseKeyframe> track = scene_.poseTrack;
    for (auto& key : track) key.tSec = remap(key.tSec);
    if (track.empty())
        poseTrajectory_.reset();
    else if (smoothPose_)
        poseTrajectory_ = DevicePoseTrajectory::smooth(track, fps_);
    else
        poseTrajectory_ = DevicePoseTrajectory::spring(track, fps_, scene_.poseResponseSec, scene_.poseDamping);

    // Sorts pointers, which leaves transitionInputs_ in its own order and avoids moving the images
    // about. The order matters because planFrame takes the first window that fits.
    std::vector<const DeviceSceneTransitionInput*> inputs;
    for (const auto& input : transitionInputs_) inputs.push_back(&input);
    std::stable_sort(inputs.begin(), inputs.end(), [](const auto* a, const auto* b) {
        return timeorder::earlier(a->transition.atSec, b->transition.atSec);
    });
    transitionWindows_.clear();
    for (const auto* input : inputs) {
        TransitionWindow w;
        w.start = remap(input->transition.atSec);
        w.end = remap(input->transition.revealSec);
        w.style = input->transition.style;
        // Sampled 0.05 s before the window opens, to get the yaw from before the flip. planFrame
        // measures the turn against it.
        w.startYaw = poseTrajectory_ ? poseTrajectory_->sample(w.start - 0.05).y : scene_.tiltDegrees.y;
        w.outgoing = input->outgoing;
        w.incoming = input->incoming;
        w.timing = input->transition.timing;
        w.params = input->transition.params;
        w.liveIncoming = input->transition.liveIncoming.value_or(false);
        transitionWindows_.push_back(std::move(w));
    }
}

void DeviceSceneState::rederivePlacement() {
    // applyScene always sets the override, so the placement given at creation counts only until
    // its first call.
    const DevicePlacementSpec& spec = placementOverride_ ? *placementOverride_ : placementSpec_;
    std::vector<DevicePlacementKeyframe> track = spec.resolvedTrack(outputWidth_, outputHeight_, timeRemap_);
    if (track.empty())
        placementTrajectory_.reset();
    else if (smoothPose_)
        placementTrajectory_ = DevicePlacementTrajectory::smooth(track, fps_);
    else
        placementTrajectory_ = DevicePlacementTrajectory::spring(track, fps_, spec.responseSec, spec.damping);
}

// A drift period that is not a positive number means no drift.
double DeviceSceneState::driftSine(double t) const {
    double period = scene_.driftPeriodSec;
    if (!(period > 0) || !std::isfinite(period)) return 0;
    return std::sin(2 * std::numbers::pi * t / period);
}

Vector3 DeviceSceneState::drifted(double t) const {
    const Vector3& rest = scene_.tiltDegrees;
    double s = driftSine(t), d = scene_.driftDegrees;
    // Pitch sways half as far as yaw, and roll not at all. With 4 degrees of drift, a quarter into
    // the period the sine is 1, which adds 2 to x and 4 to y.
    Vector3 drift{0.5 * d * s, d * s, 0};
    if (poseTrajectory_) {
        Vector3 p = poseTrajectory_->sample(t);
        return {p.x + drift.x, p.y + drift.y, p.z + drift.z};
    }
    return {rest.x + drift.x, rest.y + drift.y, rest.z};
}

Vector3 DeviceSceneState::parkTurn(Vector3 pose, double t) const {
    if (!parkPoseTurn_ || !placementTrajectory_) return pose;
    double ox = placementTrajectory_->sample(t).offset.x;
    if (std::fabs(pose.y) < 45) {
        // The weight is taken from the pitch before the next line replaces the pose.
        double weight = ChoreographyAuthor::parkPoseBlend(ox, pose.x);
        pose = ChoreographyAuthor::parkedPose(pose, ox);
        pose.y += weight * scene_.driftDegrees * driftSine(t);
    } else if (ox < -0.08) {
        // A phone turned 45 degrees or more is mirrored when placed left of centre, so a yaw of 60
        // becomes -60.
        pose.y = -pose.y;
    }
    return pose;
}

Vector3 DeviceSceneState::computePosed(double t) const { return parkTurn(drifted(t), t); }

DeviceFramePlan DeviceSceneState::planFrame(double t) {
    DeviceFramePlan plan;
    Vector3 pose = drifted(t);
    for (size_t i = 0; i < transitionWindows_.size(); ++i) {
        const TransitionWindow& w = transitionWindows_[i];
        // Both ends belong to the window. Where windows 1 to 2 and 2 to 3 meet, t = 2 goes to the
        // earlier one.
        if (!(w.start <= t && t <= w.end)) continue;
        plan.window = static_cast<int>(i);
        if (w.style == TransitionStyle::flip) {
            // Reads the trajectory without the drift, so the sway cannot switch the screen back
            // and forth. From a starting yaw of 10, a yaw of 185 still shows the outgoing picture
            // and 195 the incoming one.
            double yawNow = poseTrajectory_ ? poseTrajectory_->sample(t).y : pose.y;
            plan.screen = std::fabs(yawNow - w.startYaw) < 180 ? DeviceFramePlan::ScreenSource::outgoing
                                                                : DeviceFramePlan::ScreenSource::incoming;
        } else {
            plan.screen = DeviceFramePlan::ScreenSource::blend;
            plan.progress = TransitionMath::easedProgress(t, w.start, w.end, w.timing);
        }
        break;
    }
    // Comes after the flip test, because parking can change or mirror the yaw that the test
    // compares.
    plan.pose = parkTurn(pose, t);
    // True once the yaw passes 90 degrees. The small margin keeps the camera hidden when the phone
    // is exactly edge-on.
    plan.rearCameraVisible = std::cos(radians(plan.pose.y)) < -0.001;
    if (placementTrajectory_) {
        rigPlacement_ = placementTrajectory_->sample(t);
        plan.placement = rigPlacement_;
    }
    if (auto depth = DeviceDepthTrajectory::sample(depthTrack_, t)) {
        // Depth 0.5 leaves the camera at the scene's distance, 1 halves the distance and 0 makes
        // it one and a half times as far.
        cameraZ_ = (1.5 - *depth) * scene_.cameraDistance;
        plan.cameraZ = cameraZ_;
    }
    plan.motionBlur = motionBlur(plan.pose, t);
    return plan;
}

std::optional<DeviceFramePlan::MotionBlur> DeviceSceneState::motionBlur(const Vector3& posed, double t) const {
    if (!(motionBlurGain_ > 0)) return std::nullopt;
    // One frame earlier, but not before 0. At t = 0 the pose is compared with itself, so nothing
    // is blurred.
    double tPrev = std::max(t - 1 / std::max(fps_, 1.0), 0.0);
    Vector3 prev = computePosed(tPrev);
    // Turns the change of angle into the travel of the screen's edge in pixels: 5 degrees on a 400
    // wide device is sin(5°) * 200, about 17.
    double dx = std::sin(radians(posed.y - prev.y)) * deviceRect_.width * 0.5;
    double dy = std::sin(radians(posed.x - prev.x)) * deviceRect_.height * 0.5;
    double px = 0, py = 0;
    if (placementTrajectory_) {
        auto now = placementTrajectory_->sample(t), before = placementTrajectory_->sample(tPrev);
        // Scaled by the height, as is y below, because offsets are fractions of the output height
        // on both axes.
        px = (now.offset.x - before.offset.x) * outputHeight_;
        // Offsets count downwards; the picture's y runs up.
        py = -(now.offset.y - before.offset.y) * outputHeight_;
    }
    double vx = dx + px, vy = dy + py;
    double length = std::sqrt(vx * vx + vy * vy);
    if (!(length > 6)) return std::nullopt;
    // The first 6 pixels of travel are free, so blur grows from zero rather than jumping in. A
    // travel of 20 with gain 0.5 gives a radius of 7.
    double radius = std::min((length - 6) * motionBlurGain_, 32.0);
    if (!(radius > 0.75)) return std::nullopt;
    return DeviceFramePlan::MotionBlur{radius, std::atan2(vy, vx)};
}

Image DeviceSceneState::screenImage(const DeviceFramePlan& plan, const Image& deviceLayer) const {
    // The plan holds an index, not the window itself, and derivePose rebuilds the list. An index
    // that no longer fits shows the device layer.
    if (plan.window < 0 || size_t(plan.window) >= transitionWindows_.size()) return deviceLayer;
    const TransitionWindow& w = transitionWindows_[plan.window];
    switch (plan.screen) {
        case DeviceFramePlan::ScreenSource::deviceLayer: return deviceLayer;
        case DeviceFramePlan::ScreenSource::outgoing: return w.outgoing;
        case DeviceFramePlan::ScreenSource::incoming: return w.incoming;
        // A live incoming side uses the current device layer instead of the stored still, so the
        // footage keeps moving during the blend.
        case DeviceFramePlan::ScreenSource::blend:
            return TransitionBlend::blend(w.outgoing, w.liveIncoming ? deviceLayer : w.incoming, w.outgoing.extent(),
                                          plan.progress, w.style, w.params);
    }
    return deviceLayer;
}

}  // namespace klipo
