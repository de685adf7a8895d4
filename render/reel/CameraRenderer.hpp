#pragma once

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <vector>

#include "core/camera/CameraTrajectory.hpp"
#include "core/choreography/DevicePlacementTrajectory.hpp"
#include "core/effects/EffectsSpec.hpp"
#include "render/captions/CaptionOverlay.hpp"
#include "render/compositor/CameraRendererImages.hpp"
#include "render/compositor/CutDressingOverlay.hpp"
#include "render/devicescene/DeviceSceneState.hpp"
#include "render/image/ImageContext.hpp"
#include "render/kinetictext/KineticTextOverlay.hpp"
#include "render/reel/ReelDeviceScene.hpp"
#include "render/reel/TitleCardRenderer.hpp"

namespace klipo {

// A screen transition with the recording's stills before and after it.
using TransitionSource = DeviceSceneTransitionInput;

// Draws every frame of a reel: the recording zoomed by the camera track and
// clipped to the phone's screen, screen transitions, the device frame and
// its placement, captions, kinetic narration and cut dressing; title cards
// by their own renderers; the 3D phone when the document asks for it and it
// can be made. Everything is prepared in the constructor and never changed
// afterwards, so flat frames may be drawn on any number of threads at once.
//
// `outputSeconds` are pre-cut seconds (the document's times),
// `compositionSeconds` seconds of the built reel.
class CameraRenderer : public CameraRendererImages, public std::enable_shared_from_this<CameraRenderer> {
public:
    CameraRenderer(const EffectsSpec& spec, int sourceWidth, int sourceHeight,
                   std::vector<TransitionSource> transitionSources, std::vector<double> cutDressingSeams,
                   std::function<double(double)> choreographyTimeRemap,
                   std::shared_ptr<const ReelDeviceSceneFactory> deviceScenes = ReelDeviceSceneFactory::glThread());

    // The frames as images over (0, 0, W, H).
    Image footageFrame(const Image& source, double outputSeconds, std::optional<double> compositionSeconds) const;
    Image backgroundOnlyFrame(double outputSeconds, std::optional<double> compositionSeconds) const;
    Image cardFrame(std::int64_t index, double localSeconds) const;
    // The 3D frame: the phone drawn on the 3D thread, then captions (only
    // with a source), narration and dressing, handed to `done` on the 3D
    // thread. Without a 3D scene `done` is not called. Keeps the renderer
    // alive until `done` has run.
    void deviceSceneFrameAsync(std::optional<Image> source, double outputSeconds,
                               std::optional<double> compositionSeconds, std::function<void(Image)> done) const;

    // The same, painted into a buffer of the output size.
    void render(const Image& source, double outputSeconds, std::optional<double> compositionSeconds,
                Raster& into) const;
    void renderBackgroundOnly(Raster& into, double outputSeconds, std::optional<double> compositionSeconds) const;
    void renderCard(std::int64_t index, double localSeconds, Raster& into) const;
    // Crops to the output and paints.
    void paint(const Image& frame, Raster& into) const;

    const EffectsSpec& spec() const { return spec_; }
    double outputWidth() const { return W_; }
    double outputHeight() const { return H_; }
    const PixelRect& contentRect() const { return contentRect_; }
    const PixelRect& identityFrameRect() const { return identityFrameRect_; }
    const std::shared_ptr<ReelDeviceScene>& deviceSceneRenderer() const { return deviceSceneRenderer_; }
    const std::vector<TransitionSource>& flatTransitions() const { return flatTransitions_; }
    const std::vector<TitleCardRenderer>& titleCardRenderers() const { return titleCardRenderers_; }
    const std::optional<CaptionOverlay>& captionOverlay() const { return captionOverlay_; }
    const std::optional<KineticTextOverlay>& kineticTextOverlay() const { return kineticTextOverlay_; }
    const std::optional<CutDressingOverlay>& cutDressingOverlay() const { return cutDressingOverlay_; }
    const std::optional<CameraTrajectory>& trajectory() const { return trajectory_; }
    bool hasFlatPlacement() const { return flatPlacement_.has_value(); }
    const ImageContext& context() const { return context_; }

    // Has the stills of the next transition within `stillLookaheadSec` after
    // pre-cut `outputSeconds` decoded ahead of its first frame; returns at once.
    void prefetchStills(double outputSeconds) const;
    static constexpr double stillLookaheadSec = 2.0;

    // The phone's placement at a composition time as an image transform;
    // none without a 2D placement or at rest.
    std::optional<ImageTransform> flatPlacementTransform(double atSec) const;
    // The camera's zoom and focal centre (source pixels) at pre-cut seconds.
    CameraTrajectory::Sample cameraSample(double outputSeconds) const;

private:
    Image placedCanvas(double compositionSeconds, const std::optional<Image>& screen) const;
    Image screenContent(const Image& source, double t) const;

    EffectsSpec spec_;
    double W_ = 0, H_ = 0;
    double sourceWidth_ = 0, sourceHeight_ = 0;
    PixelRect contentRect_;
    ImageContext context_;
    Image bakedBackground_;
    Image maskImage_;
    Image bakedForeground_;
    ImageRect outputBounds_;
    std::optional<CameraTrajectory> trajectory_;
    std::optional<CaptionOverlay> captionOverlay_;
    std::optional<KineticTextOverlay> kineticTextOverlay_;
    std::shared_ptr<ReelDeviceScene> deviceSceneRenderer_;
    std::vector<TransitionSource> flatTransitions_;
    // Each transition's outgoing still by its start, pre-cut seconds ascending.
    std::vector<std::pair<double, Image>> stillsAhead_;
    std::vector<TitleCardRenderer> titleCardRenderers_;
    std::optional<CutDressingOverlay> cutDressingOverlay_;
    std::optional<DevicePlacementTrajectory> flatPlacement_;
    PixelRect identityFrameRect_;
    Image flatWallpaper_;
    std::optional<Image> flatShadow_;
};

}  // namespace klipo
