#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "core/choreography/DevicePlacementTrajectory.hpp"
#include "core/composition/DeviceContent.hpp"
#include "core/composition/PropertyTrack.hpp"
#include "core/geometry/GeometryTypes.hpp"
#include "render/composition/CompositionAssets.hpp"
#include "render/composition/CompositionLayerContentRenderer.hpp"
#include "render/composition/CompositionMedia.hpp"
#include "render/image/Image.hpp"

namespace klipo {

// A phone mockup drawn flat: the device frame over its screen (a still or a
// clip) clipped to the screen's rounded corners, the screen optionally
// fading to black, the whole unit moved and scaled by a baked placement
// spring. Without a fade a still screen is composed with its frame once.
// The screen's picture or clip comes through `media`, shared with the
// layers showing the same.
class DeviceCompositionLayer final : public CompositionLayerContentRenderer {
public:
    // `horizonSec` is the layer's length: the placement is baked no further.
    DeviceCompositionLayer(const DeviceContent& device, const std::optional<std::filesystem::path>& assetRoot,
                           const ImageRect& bounds, double fps, double horizonSec, const LayerMedia& media = {});
    ~DeviceCompositionLayer() override;

    std::optional<Image> contentImage(double atLocal) override;
    bool holdsOpenMedia() const override { return clip_ && clip_->isOpen(); }
    std::unique_ptr<CompositionLayerContentRenderer> sharedCopy(const LayerMedia& media) const override;
    void handMediaTo(CompositionLayerContentRenderer& copy) override;

    // Scales below this draw at it.
    static constexpr double minScale = 0.05;

    // The still picture the layer's screen shows, as `media` stamped its
    // file, and how the layer asks for it; none when the screen shows a clip.
    static std::optional<ShownPicture> screenPicture(const DeviceContent& device,
                                                     const std::optional<std::filesystem::path>& assetRoot,
                                                     const ImageRect& bounds, CompositionMedia& media);

    const PixelRect& screenRect() const { return screenRect_; }
    const PixelRect& identityFrameRect() const { return identityFrameRect_; }
    const DevicePlacementTrajectory& trajectory() const { return trajectory_; }
    bool precomposed() const { return stillUnit_.has_value(); }

    // The unit moved by a placement: scaled by max(scale, 0.05) about the
    // centre of `frameRect` and offset by `offset` × H (y down on screen).
    static Image placed(const Image& unit, const DevicePlacementTrajectory::Placement& p, const PixelRect& frameRect,
                        double H);

private:
    // Everything but the clip, which comes from `media`.
    DeviceCompositionLayer(const DeviceCompositionLayer& other, const LayerMedia& media);

    Image composeUnit(const Image& screenSource, double fade) const;
    // Reads the still screen's version the media draws now, and composes its
    // unit when no fade needs a unit each frame.
    void readStill();

    std::optional<Image> stillUnit_;
    std::optional<Image> stillScreen_;
    std::shared_ptr<SharedClip> clip_;  // when the screen is a clip
    std::optional<VideoClip> clipWindow_;
    std::filesystem::path clipURL_;
    Image screenMask_;
    PixelRect screenRect_;
    Image bezel_;
    DevicePlacementTrajectory trajectory_;
    PixelRect identityFrameRect_;
    ImageRect bounds_;
    std::vector<CompositionKeyframe> screenFade_;
    std::optional<FileStamp> screenRead_;  // the still or the clip
    LayerMedia media_;
    std::optional<FileStamp> stillDrawn_;  // the version of the still read last
};

}  // namespace klipo
