/*
 * Draws a phone mockup flat by masking a screen picture to its rounded shape, laying the bezel
 * over it and moving the result by a placement spring sampled at the layer's time. The constructor
 * resolves the geometry at rest, keeps the fade keys, opens the clip or reads the still, and bakes
 * the spring. Each contentImage call first checks whether media now shows another version of the
 * still, then takes the ready unit or composes one from the still or clip frame, and places it.
 * Copies share the composed images and geometry but take their clip from their own media.
 */
#include "render/composition/DeviceCompositionLayer.hpp"

#include <algorithm>
#include <cmath>

#include "core/composition/CompositionMath.hpp"
#include "core/theme/RGBAColor.hpp"
#include "render/composition/CompositionAssets.hpp"
#include "render/composition/CompositionLayerRenderers.hpp"
#include "render/compositor/CameraRendererImages.hpp"
#include "render/image/ImageNode.hpp"
#include "render/kinetictext/KineticImageFX.hpp"

namespace klipo {

namespace {

// With a width of 100 and padding of 60, W - 2 * pad is -20, so the phone is fitted into a width
// of 1.
CameraRendererImages::ResolvedDevice resolvedAtRest(const DeviceContent& device, const ImageRect& bounds) {
    const double W = bounds.width(), H = bounds.height();
    const double pad = device.basePaddingPx;
    // Padding over half the canvas would leave a negative extent and draw
    // the phone mirrored: each side keeps at least one pixel.
    const PixelRect avail{pad, pad, std::max(W - 2 * pad, 1.0), std::max(H - 2 * pad, 1.0)};
    return CameraRendererImages::resolveDevice(device.mockup, avail, bounds);
}

ImageFile::DrawSize screenSize(const PixelRect& screen) { return {screen.width, screen.height}; }

}  // namespace

// The size comes from the same resolvedAtRest call as the constructor's screenRect_, so this
// request equals the one readStill makes for the same device and bounds.
std::optional<ShownPicture> DeviceCompositionLayer::screenPicture(const DeviceContent& device,
                                                                  const std::optional<std::filesystem::path>& assetRoot,
                                                                  const ImageRect& bounds, CompositionMedia& media) {
    if (device.screen.asVideo()) return std::nullopt;
    return ShownPicture{media.stamp(CompositionAssets::resolve(device.screen.assetPath(), assetRoot)),
                        {screenSize(resolvedAtRest(device, bounds).screenRect), std::nullopt}};
}

DeviceCompositionLayer::DeviceCompositionLayer(const DeviceContent& device,
                                               const std::optional<std::filesystem::path>& assetRoot,
                                               const ImageRect& bounds, double fps, double horizonSec,
                                               const LayerMedia& media)
    : bounds_(bounds), media_(media) {
    const double W = bounds.width(), H = bounds.height();
    const auto resolved = resolvedAtRest(device, bounds);
    identityFrameRect_ = resolved.frameRect;
    screenRect_ = resolved.screenRect;
    bezel_ = resolved.overlay;
    screenMask_ = CameraRendererImages::makeRoundedRectMask(screenRect_, resolved.screenRadius, bounds);

    // Keys with atMark are left out. This runs before readStill, which takes an empty screenFade_
    // as leave to compose the unit once.
    for (const CompositionKeyframe& key : device.screenOpacity)
        if (!key.atMark) screenFade_.push_back(key);

    if (const VideoClip* clip = device.screen.asVideo()) {
        clipWindow_ = *clip;
        clipURL_ = CompositionAssets::resolve(clip->path, assetRoot);
        // A clip is stamped straight from its file, while a still takes the stamp media gives it.
        // sharedCopy compares each in the same way.
        screenRead_ = FileStamp::of(clipURL_);
        clip_ = media.clip(clipURL_, *clipWindow_, true);
    } else {
        screenRead_ = media.stamp(CompositionAssets::resolve(device.screen.assetPath(), assetRoot));
        // readStill uses screenRect_, the mask, the bezel and the fade keys, so all of them have
        // to be set by now.
        readStill();
    }

    const DevicePlacementSpec placement = device.placement.value_or(DevicePlacementSpec({}, 0.9, 0.85));
    trajectory_ = DevicePlacementTrajectory::spring(placement.resolvedTrack(W, H), fps, placement.responseSec,
                                                    placement.damping, horizonSec);
}

// Nothing is read or baked again: the still, mask, bezel and trajectory are taken over as they
// are. stillDrawn_ comes along too, so the copy reads the still anew once its own media reports
// another version.
DeviceCompositionLayer::DeviceCompositionLayer(const DeviceCompositionLayer& other, const LayerMedia& media)
    : CompositionLayerContentRenderer(other),
      stillUnit_(other.stillUnit_),
      stillScreen_(other.stillScreen_),
      clip_(other.clipWindow_ ? media.clip(other.clipURL_, *other.clipWindow_, true) : nullptr),
      clipWindow_(other.clipWindow_),
      clipURL_(other.clipURL_),
      screenMask_(other.screenMask_),
      screenRect_(other.screenRect_),
      bezel_(other.bezel_),
      trajectory_(other.trajectory_),
      identityFrameRect_(other.identityFrameRect_),
      bounds_(other.bounds_),
      screenFade_(other.screenFade_),
      screenRead_(other.screenRead_),
      media_(media),
      stillDrawn_(other.stillDrawn_) {}

DeviceCompositionLayer::~DeviceCompositionLayer() = default;

std::unique_ptr<CompositionLayerContentRenderer> DeviceCompositionLayer::sharedCopy(const LayerMedia& media) const {
    // A copy would carry over pictures of a file that has since changed, so null is returned when
    // the stamp no longer matches.
    if (screenRead_ && (clipWindow_ ? !screenRead_->unchanged() : media.stamp(screenRead_->path) != *screenRead_))
        return nullptr;
    return std::unique_ptr<CompositionLayerContentRenderer>(new DeviceCompositionLayer(*this, media));
}

void DeviceCompositionLayer::handMediaTo(CompositionLayerContentRenderer& copy) {
    auto* to = dynamic_cast<DeviceCompositionLayer*>(&copy);
    // The decoder passes on when both layers show a clip; with a still on either side, or another
    // kind of layer, nothing happens.
    if (to && clip_ && to->clip_) clip_->handDecoderTo(*to->clip_);
}

Image DeviceCompositionLayer::composeUnit(const Image& source, double fade) const {
    Image screen = maskedToShape(CameraRendererImages::place(source, screenRect_, bounds_), screenMask_);
    // At a fade of 0.25 the screen keeps a quarter of its light over black of the same masked
    // shape, so it darkens without turning see-through. From 0.999 up the blend is skipped.
    if (fade < 0.999) {
        // The screen fades to black, not to the backdrop.
        Image black = maskedToShape(Image::constant(RGBAColor::black).cropped(bounds_), screenMask_);
        screen = KineticImageFX::alphaMul(screen, fade).over(black);
    }
    return bezel_.over(screen);
}

void DeviceCompositionLayer::readStill() {
    // Both are cleared first, so a still that can't be read leaves no old picture behind and
    // contentImage returns nothing. The version is recorded even then, so the read is repeated
    // when the version changes, not at each frame.
    stillUnit_.reset();
    stillScreen_.reset();
    const CompositionMedia::Showing showing{screenSize(screenRect_), std::nullopt};
    stillDrawn_ = media_.version(*screenRead_, showing);
    if (std::optional<Image> still = media_.picture(*screenRead_, showing)) {
        // The unit is the same every frame: drawn once, then only placed.
        if (screenFade_.empty())
            stillUnit_ = makeKeptImage(composeUnit(*still, 1));
        else
            stillScreen_ = *still;
    }
}

Image DeviceCompositionLayer::placed(const Image& unit, const DevicePlacementTrajectory::Placement& p,
                                     const PixelRect& frameRect, double H) {
    const double x = p.offset.x, y = p.offset.y;
    // An identity placement returns the unit itself, with no transform added.
    if (std::abs(x) <= 1e-9 && std::abs(y) <= 1e-9 && std::abs(p.scale - 1) <= 1e-9) return unit;
    const double s = std::max(p.scale, minScale), k = 1 - s;
    const double cx = frameRect.x + frameRect.width / 2, cy = frameRect.y + frameRect.height / 2;
    // Images count y upwards and frameRect downwards, so the centre lies at H - cy. With H = 1000,
    // cy = 400 and s = 0.5 the shift is 500 - 200 = 300, and the centre at 600 maps to 300 + 300 =
    // 600, staying put. An offset y of 0.1 then lowers it by 100.
    return unit.transformed(ImageTransform::affine(s, 0, 0, s, k * cx + x * H, k * H - k * cy - y * H));
}

std::optional<Image> DeviceCompositionLayer::contentImage(double atLocal) {
    // A still saved since the layer read it, as a look found it.
    if (!clipWindow_ && media_.version(*screenRead_, {screenSize(screenRect_), std::nullopt}) != stillDrawn_)
        readStill();
    std::optional<Image> unit = stillUnit_;
    if (!unit) {
        std::optional<Image> source = stillScreen_;
        // The clip is asked when there is no still; without a frame for this time the layer draws
        // nothing, not even the bezel.
        if (!source && clip_)
            if (std::shared_ptr<const Raster> frame = clip_->frame(atLocal, false)) source = Image::fromRaster(frame);
        if (!source) return std::nullopt;
        double fade = 1;
        // Without a sampled value the fade stays at 1; values outside 0 to 1 are clamped before
        // they become an opacity.
        if (std::optional<double> v = CompositionMath::sample(screenFade_, atLocal, false))
            fade = std::min(std::max(*v, 0.0), 1.0);
        unit = composeUnit(*source, fade);
    }
    return placed(*unit, trajectory_.sample(atLocal), identityFrameRect_, bounds_.height());
}

}  // namespace klipo
