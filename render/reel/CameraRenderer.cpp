/*
 * Turns recording frames into output frames: the footage is moved and scaled by the camera, masked
 * to the screen, laid between the baked canvas layers and covered with captions and cut dressing.
 * The constructor bakes what stays the same and settles on either a 3D device scene or the flat
 * path; transitions and placement are kept here just for the flat one. The frame methods describe
 * an image, and `paint` draws it into a raster. Camera, captions and transitions follow `t`, while
 * placement and cut dressing follow the composition time, which falls back to `t`.
 */
#include "render/reel/CameraRenderer.hpp"

#include <algorithm>
#include <cmath>

#include "core/camera/CameraTransform.hpp"
#include "core/camera/TransitionMath.hpp"
#include "core/effects/SideCaptionChoreography.hpp"
#include "core/support/LogLines.hpp"
#include "render/compositor/CanvasBake.hpp"
#include "render/image/ImageFilters.hpp"
#include "render/image/ImageNode.hpp"
#include "render/image/TransitionBlend.hpp"
#include "render/reel/TransitionStills.hpp"

namespace klipo {

namespace {

// The two fallback lines are part of the renderer's contract with the
// command-line tool that reads them.
void announce(const char* line) { LogLines::standardOutput().write(line); }

// Pixels of an image over the output, drawn once: the canvas layers are
// lazy recipes (scaled frame pictures, blurred shadows) that every frame
// would otherwise draw again.
Image baked(const ImageContext& context, const Image& image, const ImageRect& bounds) {
    const ImageRect area = image.extent().intersection(bounds);
    if (area.isEmpty()) return Image();
    // Only the part the layer covers is kept, and the raster goes back at the region's own corner,
    // so the layer does not shift.
    const PixelRegion region = PixelRegion::covering(area);
    return Image::fromRaster(context.render(image, region), region.x, region.y);
}

// A picture filling the card: scaled to cover it, centred.
Image placedPicture(const BackgroundImage& picture, double W, double H, const ImageRect& bounds) {
    Image img = CameraRendererImages::resolveBackgroundImage(picture, ImageFile::DrawSize{W, H});
    ImageRect e = img.extent();
    // Such an extent gives no usable size to divide by below.
    if (e.isEmpty() || e.isInfinite()) return img.cropped(bounds);
    // The larger ratio covers the card: 1600x900 on 1080x1920 takes 1920/900 = 2.133 over 0.675,
    // so the picture is 3413 wide, starts at x = -1167 and loses its sides to the crop.
    const double s = std::max(W / e.width(), H / e.height());
    const double iw = e.width(), ih = e.height();
    return CameraRendererImages::place(img, PixelRect{W / 2 - iw * s / 2, H / 2 - ih * s / 2, iw * s, ih * s}, bounds)
        .cropped(bounds);
}

// A card's picture, read from its file only while it is painted.
class CardPictureNode final : public ImageNode {
public:
    CardPictureNode(BackgroundImage picture, double W, double H, ImageRect bounds)
        : picture_(std::move(picture)), W_(W), H_(H), bounds_(bounds) {}
    // Answers from the card's bounds, so asking for the extent does not read the file.
    ImageRect extent() const override { return bounds_; }
    void render(const PixelRegion& region, RasterView out, const ImageContext& context) const override {
        placedPicture(picture_, W_, H_, bounds_).node().render(region, out, context);
    }

private:
    BackgroundImage picture_;
    double W_, H_;
    ImageRect bounds_;
};

// A card's background, painted when a card first shows it. A picture is
// kept in the context's cache, whose budget bounds what all the cards keep
// (its file read again only when the cache has let it go); a gradient is
// painted each frame and a colour needs no pixels.
Image cardBackground(const BackgroundFill& fill, double W, double H, const ImageRect& bounds) {
    if (const auto* image = fill.asImage()) {
        Image lazy(std::make_shared<CardPictureNode>(*image, W, H, bounds));
        Image kept = makeKeptImage(lazy);
        // Beyond what the cache keeps, the picture is held as it is.
        return kept.sharesRecipeWith(lazy) ? placedPicture(*image, W, H, bounds) : kept;
    }
    if (const auto* solid = fill.asSolid()) return Image::constant(*solid).cropped(bounds);
    if (const auto* gradient = fill.asGradient()) return CameraRendererImages::renderGradient(*gradient, bounds);
    return Image();
}

}  // namespace

// The order of the steps matters: the device scene reads the frame rectangle and wallpaper that
// the bake sets, and `transitionSources` is copied for the stills and the scene before the flat
// path moves it away.
CameraRenderer::CameraRenderer(const EffectsSpec& spec, int sourceWidth, int sourceHeight,
                               std::vector<TransitionSource> transitionSources, std::vector<double> cutDressingSeams,
                               std::function<double(double)> remap,
                               std::shared_ptr<const ReelDeviceSceneFactory> deviceScenes)
    : spec_(spec),
      W_(double(spec.output.widthPx)),
      H_(double(spec.output.heightPx)),
      sourceWidth_(sourceWidth),
      sourceHeight_(sourceHeight),
      outputBounds_(ImageRect::xywh(0, 0, W_, H_)) {
    const double fps = double(spec.output.fps);
    if (spec.cutDressing && !cutDressingSeams.empty())
        cutDressingOverlay_ = CutDressingOverlay{std::move(cutDressingSeams), *spec.cutDressing, outputBounds_};
    // Without a spring the trajectory stays unset, and `cameraSample` reads the camera track
    // directly.
    if (spec.motion.isSpring()) trajectory_ = CameraTrajectory(spec.cameraTrack, fps, *spec.motion.springValue);

    CanvasBake bake = CanvasBake::make(spec, outputBounds_);
    contentRect_ = bake.contentRect;
    identityFrameRect_ = bake.identityFrameRect;
    maskImage_ = baked(context_, bake.maskImage, outputBounds_);
    bakedForeground_ = baked(context_, bake.bakedForeground, outputBounds_);
    bakedBackground_ = baked(context_, bake.bakedBackground, outputBounds_);
    flatWallpaper_ = baked(context_, bake.flatWallpaper, outputBounds_);
    if (bake.flatShadow) flatShadow_ = baked(context_, *bake.flatShadow, outputBounds_);

    if (spec.narration) {
        // Works on a copy, so the positions filled in here do not reach the spec. Kinetic captions
        // and those with a position of their own are left as they are.
        Narration narration = *spec.narration;
        for (auto& caption : narration.captions)
            if (!caption.kinetic && !caption.position)
                caption.position = SideCaptionChoreography::effectivePosition(caption.window, spec);
        const bool anyKinetic = std::any_of(narration.captions.begin(), narration.captions.end(),
                                            [](const Caption& c) { return c.kinetic.has_value(); });
        if (!anyKinetic) {
            captionOverlay_ = CaptionOverlay::make(narration, W_, H_);
        } else {
            // Both halves start as full copies to keep the narration's other settings; then the
            // captions are dealt out in their old order, each to one half.
            Narration plain = narration, kinetic = narration;
            plain.captions.clear();
            kinetic.captions.clear();
            for (const auto& c : narration.captions) (c.kinetic ? kinetic : plain).captions.push_back(c);
            captionOverlay_ = CaptionOverlay::make(plain, W_, H_);
            kineticTextOverlay_ = KineticTextOverlay::make(kinetic, W_, H_, fps);
        }
    }

    for (const auto& source : transitionSources) stillsAhead_.emplace_back(source.transition.atSec, source.outgoing);
    // `prefetchStills` searches this list by halves, so it must be in order of time.
    std::stable_sort(stillsAhead_.begin(), stillsAhead_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    if (spec.deviceScene && spec.deviceScene->enabled && deviceScenes) {
        if (!deviceScenes->hasDevice()) {
            announce("[Klipo] deviceScene requested but no Metal device; rendering flat");
        } else {
            const DeviceScene& scene = *spec.deviceScene;
            RealityDeviceSceneRenderer::Setup setup;
            setup.scene = scene;
            setup.outputWidth = W_;
            setup.outputHeight = H_;
            const PixelRect& f = identityFrameRect_;
            // The baked rectangle counts y from the top, the scene's from the bottom: with a
            // height of 1920, a frame at y = 200 and 1500 high lands at 1920 - 200 - 1500 = 220.
            setup.deviceRect = PixelRect{f.x, H_ - f.y - f.height, f.width, f.height};
            setup.fps = fps;
            setup.imageContext = context_;
            setup.backdrop = scene.backdrop ? resolveBackgroundFill(*scene.backdrop, outputBounds_) : flatWallpaper_;
            setup.transitions = transitionSources;
            // The spec's own placement wins; otherwise one is made from the scene's track, with
            // the response held at 0.001 s or more so that it cannot be zero.
            setup.placement = spec.devicePlacement
                                  ? spec.devicePlacement
                                  : std::optional<DevicePlacementSpec>(DevicePlacementSpec(
                                        scene.placementTrack, std::max(scene.placementResponseSec, 0.001),
                                        scene.placementDamping));
            setup.parkPoseTurn = true;
            setup.motionBlurGain = 0;
            setup.smoothPose = false;
            setup.supersample = 1;
            setup.timeRemap = remap;
            deviceSceneRenderer_ = deviceScenes->make(std::move(setup));
            // The factory may return null even with a device present; the flat setup below then
            // takes over.
            if (!deviceSceneRenderer_)
                announce("[Klipo] deviceScene requested but the phone model is unavailable; rendering flat");
        }
    }
    // Filled only for the flat path. With a device scene the transitions went into its setup, and
    // this list stays empty.
    if (!deviceSceneRenderer_) {
        flatTransitions_ = std::move(transitionSources);
        if (spec.devicePlacement && !spec.devicePlacement->track.empty()) {
            const auto& p = *spec.devicePlacement;
            flatPlacement_ = DevicePlacementTrajectory::spring(p.resolvedTrack(W_, H_, remap), fps, p.responseSec,
                                                               p.damping);
        }
    }

    // Cards of one fill share its background, cards of one logo its picture:
    // a reel of many cards holds each once.
    std::vector<std::pair<const BackgroundFill*, Image>> backgrounds;
    // The key holds the pixel height beside the path, as one logo at two sizes needs two pictures.
    // A logo that came back empty is remembered too, so later cards do not try it again.
    std::vector<std::pair<std::pair<std::string, double>, std::optional<Image>>> logos;
    titleCardRenderers_.reserve(spec.titleCards.size());
    for (const auto& card : spec.titleCards) {
        const BackgroundFill& fill = card.background ? *card.background : spec.background.fill;
        // Fills are compared by value, so equal fills of different cards meet here. The stored
        // pointers lead into `spec`, so the list must not outlive this constructor.
        auto shared = std::find_if(backgrounds.begin(), backgrounds.end(), [&](const auto& b) { return *b.first == fill; });
        if (shared == backgrounds.end())
            shared = backgrounds.insert(backgrounds.end(), {&fill, cardBackground(fill, W_, H_, outputBounds_)});
        std::optional<Image> logo;
        if (card.showLogo && card.logoPath) {
            const std::pair<std::string, double> key{*card.logoPath, H_ * card.logoSizeFraction};
            auto known = std::find_if(logos.begin(), logos.end(), [&](const auto& l) { return l.first == key; });
            if (known == logos.end())
                known = logos.insert(logos.end(), {key, TitleCardRenderer::bakeLogo(key.first, key.second)});
            logo = known->second;
        }
        titleCardRenderers_.emplace_back(card, shared->second, std::move(logo), W_, H_, fps);
    }
}

void CameraRenderer::prefetchStills(double t) const {
    // Finds the first still strictly after `t`: with stills at 4 s and 9 s, t = 4 looks at the one
    // at 9. Only that one is fetched, and only once it is within the lookahead.
    auto next = std::upper_bound(stillsAhead_.begin(), stillsAhead_.end(), t,
                                 [](double at, const auto& still) { return at < still.first; });
    if (next != stillsAhead_.end() && next->first - t <= stillLookaheadSec) TransitionStills::prefetch(next->second);
}

CameraTrajectory::Sample CameraRenderer::cameraSample(double t) const {
    if (trajectory_) return trajectory_->sample(t);
    auto s = CameraTransform::sample(spec_.cameraTrack, t);
    return {s.scale, s.center};
}

std::optional<ImageTransform> CameraRenderer::flatPlacementTransform(double atSec) const {
    if (!flatPlacement_) return std::nullopt;
    auto p = flatPlacement_->sample(atSec);
    const double ox = p.offset.x, oy = p.offset.y;
    // No transform at all for a device at rest, so that `placedCanvas` can use the baked layers
    // without resampling them.
    if (std::abs(ox) <= 1e-9 && std::abs(oy) <= 1e-9 && std::abs(p.scale - 1) <= 1e-9) return std::nullopt;
    // The floor keeps a zero or negative scale from collapsing or mirroring the device.
    const double s = std::max(p.scale, 0.05);
    const double cx = identityFrameRect_.x + identityFrameRect_.width / 2;
    const double cy = identityFrameRect_.y + identityFrameRect_.height / 2;
    // Scales about the frame's centre and turns the downward offset into the image's upward y.
    // With H = 1000, cy = 400, s = 0.5 and no offset, the y shift is 500 - 200 = 300, and the
    // centre at 600 stays at 0.5 * 600 + 300 = 600. Both offsets are fractions of the height.
    return ImageTransform::affine(s, 0, 0, s, (1 - s) * cx + ox * H_, (1 - s) * H_ - ((1 - s) * cy + oy * H_));
}

Image CameraRenderer::placedCanvas(double tc, const std::optional<Image>& screen) const {
    auto T = flatPlacementTransform(tc);
    if (!T) {
        Image base = screen ? screen->over(bakedBackground_) : bakedBackground_;
        return bakedForeground_.over(base);
    }
    // Screen and foreground are joined first and moved as one, so they stay aligned. The shadow
    // moves with them while the wallpaper stays put, which is why this branch cannot use the baked
    // background.
    Image device = screen ? bakedForeground_.over(*screen) : bakedForeground_;
    Image base = flatShadow_ ? flatShadow_->transformed(*T).over(flatWallpaper_) : flatWallpaper_;
    return device.transformed(*T).over(base);
}

Image CameraRenderer::screenContent(const Image& source, double t) const {
    auto sample = cameraSample(t);
    auto ft = CameraTransform::frameTransform(sourceWidth_, sourceHeight_, contentRect_, sample.scale, sample.center);
    const double k = ft.scale;
    // The y shift is turned from top-down to bottom-up: a source 1000 high at k = 1.08 with
    // translateY = 300 on a height of 1920 gives 1920 - 1080 - 300 = 540.
    const ImageTransform M = ImageTransform::affine(k, 0, 0, k, ft.translateX, H_ - sourceHeight_ * k - ft.translateY);
    // The mask clears everything outside the screen: only the screen's pixels
    // (and a pixel of margin for its soft edge) need the resampled footage.
    const PixelRect& c = contentRect_;
    const ImageRect screen = ImageRect::xywh(c.x - 1, H_ - c.y - c.height - 1, c.width + 2, c.height + 2);
    Image camera = source.transformed(M).cropped(screen);
    for (const auto& tr : flatTransitions_) {
        // The window includes its start and excludes its end, so at `revealSec` the plain camera
        // picture is back. The first transition that holds `t` and has its stills is the one
        // drawn.
        if (!(tr.transition.atSec <= t && t < tr.transition.revealSec)) continue;
        const auto& x = tr.transition;
        const bool live = x.liveIncoming.value_or(false);
        // A still the recording cannot give leaves its transition out.
        const std::optional<Image> outgoingStill = TransitionStills::resolved(tr.outgoing);
        // A live transition blends into the moving camera picture; the empty image only gets it
        // past the check below and is not drawn.
        const std::optional<Image> incomingStill = live ? std::optional<Image>(Image()) : TransitionStills::resolved(tr.incoming);
        if (!outgoingStill || !incomingStill) continue;
        const double eased = TransitionMath::easedProgress(t, x.atSec, x.revealSec, x.timing);
        Image outgoing = outgoingStill->transformed(M).cropped(screen);
        Image incoming = live ? camera : incomingStill->transformed(M).cropped(screen);
        Image blend = TransitionBlend::blend(outgoing, incoming, ImageRect::xywh(c.x, H_ - c.y - c.height, c.width, c.height),
                                             eased, x.style, x.params);
        return ImageFilters::blendWithMask(blend, Image(), maskImage_);
    }
    return ImageFilters::blendWithMask(camera, Image(), maskImage_);
}

Image CameraRenderer::footageFrame(const Image& source, double t, std::optional<double> compositionSeconds) const {
    const double tc = compositionSeconds.value_or(t);
    Image frame = placedCanvas(tc, screenContent(source, t));
    // The order stacks the layers: cut dressing lies over both kinds of captions, and captions lie
    // over the canvas, so they do not move with the device.
    if (captionOverlay_) frame = captionOverlay_->apply(frame, t);
    if (kineticTextOverlay_) frame = kineticTextOverlay_->apply(frame, t);
    if (cutDressingOverlay_) frame = cutDressingOverlay_->apply(frame, tc);
    return frame.cropped(outputBounds_);
}

Image CameraRenderer::backgroundOnlyFrame(double t, std::optional<double> compositionSeconds) const {
    const double tc = compositionSeconds.value_or(t);
    Image frame = placedCanvas(tc, std::nullopt);
    // Plain captions are left out here; kinetic text stays even without footage.
    if (kineticTextOverlay_) frame = kineticTextOverlay_->apply(frame, t);
    if (cutDressingOverlay_) frame = cutDressingOverlay_->apply(frame, tc);
    return frame.cropped(outputBounds_);
}

Image CameraRenderer::cardFrame(std::int64_t index, double localSeconds) const {
    // Checked before the cast, since a negative index would turn into a huge one. An unknown card
    // shows the empty canvas at time 0.
    if (index < 0 || index >= std::int64_t(titleCardRenderers_.size())) return backgroundOnlyFrame(0, std::nullopt);
    return titleCardRenderers_[std::size_t(index)].frame(localSeconds).cropped(outputBounds_);
}

void CameraRenderer::deviceSceneFrameAsync(std::optional<Image> source, double t,
                                           std::optional<double> compositionSeconds,
                                           std::function<void(Image)> done) const {
    // Without a device scene nothing is drawn and `done` goes uncalled, so this path is for
    // renderers that have one.
    if (!deviceSceneRenderer_) return;
    const double tc = compositionSeconds.value_or(t);
    // With no footage the device shows an opaque black screen of the recording's size.
    Image layer = source ? *source
                         : Image::constant(RGBAColor(0, 0, 0, 1))
                               .cropped(ImageRect::xywh(0, 0, sourceWidth_, sourceHeight_));
    deviceSceneRenderer_->renderAsync(
        layer, tc, [self = shared_from_this(), hasSource = source.has_value(), t, tc, done = std::move(done)](Image frame) {
            if (hasSource && self->captionOverlay_) frame = self->captionOverlay_->apply(frame, t);
            if (self->kineticTextOverlay_) frame = self->kineticTextOverlay_->apply(frame, t);
            if (self->cutDressingOverlay_) frame = self->cutDressingOverlay_->apply(frame, tc);
            done(frame.cropped(self->outputBounds_));
        });
}

void CameraRenderer::paint(const Image& frame, Raster& into) const {
    // The region takes its size from the raster and starts at the origin, so nothing is scaled: a
    // raster smaller than the output receives just that part of the frame.
    context_.render(frame.cropped(outputBounds_), PixelRegion{0, 0, into.width, into.height}, into.view());
}

void CameraRenderer::render(const Image& source, double t, std::optional<double> tc, Raster& into) const {
    paint(footageFrame(source, t, tc), into);
}

void CameraRenderer::renderBackgroundOnly(Raster& into, double t, std::optional<double> tc) const {
    paint(backgroundOnlyFrame(t, tc), into);
}

void CameraRenderer::renderCard(std::int64_t index, double localSeconds, Raster& into) const {
    paint(cardFrame(index, localSeconds), into);
}

}  // namespace klipo
