/*
 * Draws one 3D device layer of a composition, with a still picture or a video clip on the device's
 * screen. make() works out the geometry, takes a renderer from the request's pool or creates one
 * on the shared GL thread, and opens the screen's source. Each contentImageAsync() call then
 * fetches the screen for its time, crops it to the screen's shape, has the renderer draw it into a
 * ring buffer and cuts the result to the layer's bounds. The layer keeps its last screen and the
 * version of its still, so unchanged pictures are not prepared again.
 */
#include "render/composition/Device3DCompositionLayer.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <cmath>

#include "core/theme/RGBAColor.hpp"
#include "render/composition/CompositionAssets.hpp"
#include "render/compositor/CameraRendererImages.hpp"
#include "render/devicescene/DeviceSceneState.hpp"
#include "render/devicescene/GLRenderThread.hpp"
#include "render/devicescene/GLSharedState.hpp"
#include "render/devicescene/RealityDeviceSceneRenderer.hpp"
#include "render/media/ScrubLog.hpp"

namespace klipo {

namespace {

// The GL pass reduces by at most this factor in one go.
constexpr int kMaxReduction = 5;
// Multisamples of each drawn pixel: Mesa's llvmpipe offers 4 at most.
constexpr int kSamples = 4;

// Passes posted work to the GL thread and shares ownership of it, so the thread object lives as
// long as this owner.
class GLRenderOwner final : public RenderOwnerExecutor {
public:
    explicit GLRenderOwner(std::shared_ptr<GLRenderThread> thread) : thread_(std::move(thread)) {}
    void post(std::function<void()> work) override { thread_->post(std::move(work)); }

private:
    std::shared_ptr<GLRenderThread> thread_;
};

class GLLayerFactory final : public Device3DLayerFactory {
public:
    std::unique_ptr<CompositionLayerContentRenderer> make(const Device3DLayerRequest& request) const override {
        return Device3DCompositionLayer::make(request);
    }
    // Null when the process has no GL thread, so a caller must test it before use.
    std::shared_ptr<RenderOwnerExecutor> renderOwner() const override {
        const auto& gpu = Device3DCompositionLayer::sharedGPU();
        return gpu ? std::make_shared<GLRenderOwner>(gpu->thread) : nullptr;
    }
};

// Whether GL can hold the render targets of a frame read back at
// width × height and drawn `factor` times larger.
bool targetsFit(const std::shared_ptr<GLRenderThread>& gl, int width, int height, int factor, int samples) {
    if (width < 1 || height < 1 || factor < 1 || factor > kMaxReduction) return false;
    // Dividing the limit rather than multiplying the size keeps the test itself from overflowing.
    // The products formed in the check below then fit an int.
    if (width > INT_MAX / factor || height > INT_MAX / factor) return false;
    auto check = [gl, width, height, factor, samples] {
        return gl->state().targetsFit(width * factor, height * factor, factor, samples);
    };
    // The GL thread runs the check itself: if it queued the work and waited, it would be waiting
    // for its own queue. Other threads block until the answer comes.
    return GLRenderThread::isCurrent() ? check() : gl->submit(check).get();
}

// Drops the fraction: 40.9 ms counts as 40.
long long wholeMs(std::chrono::nanoseconds from, std::chrono::nanoseconds to) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

}  // namespace

// Looked up once per process, on first use. A missing GL thread is remembered too, so later calls
// get none without trying again.
const std::optional<Device3DCompositionLayer::GPU>& Device3DCompositionLayer::sharedGPU() {
    static const std::optional<GPU> gpu = []() -> std::optional<GPU> {
        auto thread = GLRenderThread::shared();
        if (!thread) return std::nullopt;
        return GPU{thread, thread->imageContext()};
    }();
    return gpu;
}

std::shared_ptr<const Device3DLayerFactory> Device3DCompositionLayer::factory() {
    static const auto shared = std::make_shared<const GLLayerFactory>();
    return shared;
}

// Output pixels drawn per layer pixel along each side, judged by the longer side: 1080×1920 gives
// 2, 2160×3840 gives 1.
double Device3DCompositionLayer::renderScaleFor(const ImageRect& bounds) {
    return std::max(bounds.width(), bounds.height()) <= 2048 ? 2 : 1;
}

// Makes up for the scale: layers drawn at scale 2 get 1 and those at scale 1 get 2, so the product
// is 2 either way.
double Device3DCompositionLayer::exportSupersample(const ImageRect& bounds) {
    return renderScaleFor(bounds) >= 2 ? 1 : 2;
}

// Cuts the centre out of the picture so that it fills the aspect without distortion, and moves the
// cut to the origin. A 1600×900 picture for aspect 0.5 keeps its full height and 450 of its width,
// from x 575 to 1025.
Image Device3DCompositionLayer::coverCrop(const Image& image, double aspect) {
    const ImageRect e = image.extent();
    // Written as negated comparisons so that NaN is refused as well as zero and negative sizes.
    // The picture then comes back as it is.
    if (!(e.width() > 0) || !(e.height() > 0) || !(aspect > 0)) return image;
    const double a = e.width() / e.height();
    if (std::abs(a - aspect) < 0.001) return image;
    ImageRect crop;
    if (a > aspect) {
        const double w = e.height() * aspect;
        crop = ImageRect::xywh(e.midX() - w / 2, e.minY, w, e.height());
    } else {
        const double h = e.width() / aspect;
        crop = ImageRect::xywh(e.minX, e.midY() - h / 2, e.width(), h);
    }
    return image.cropped(crop).translated(-crop.minX, -crop.minY);
}

// Gives null when the layer cannot be drawn this way: bounds that are empty or off the origin, no
// GL thread, targets too large for GL, or no renderer created.
std::unique_ptr<Device3DCompositionLayer> Device3DCompositionLayer::make(const Device3DLayerRequest& request,
                                                                         Options options) {
    const ImageRect& bounds = request.bounds;
    // The renderer's picture starts at the origin, and so must the layer.
    if (bounds.minX != 0 || bounds.minY != 0 || bounds.isEmpty()) return nullptr;
    const auto& gpu = sharedGPU();
    if (!gpu) return nullptr;

    std::unique_ptr<Device3DCompositionLayer> layer(new Device3DCompositionLayer());
    layer->bounds_ = bounds;
    layer->scene3D_ = request.scene3D;
    layer->placement_ = request.device.placement;
    layer->clock_ = options.clock ? std::move(options.clock)
                                  : [] { return std::chrono::steady_clock::now().time_since_epoch(); };
    const double scale = renderScaleFor(bounds);
    layer->renderScale_ = scale;

    // From here W and H are layer pixels, while outW, outH, deviceRect and screenSize_ are
    // multiplied by the scale. A 1000×2000 layer has scale 2 and an output of 2000×4000.
    const double W = bounds.width(), H = bounds.height(), pad = request.device.basePaddingPx;
    // As the flat layer: each side keeps at least one pixel.
    const PixelRect avail{pad, pad, std::max(W - 2 * pad, 1.0), std::max(H - 2 * pad, 1.0)};
    const auto resolved = CameraRendererImages::resolveDevice(request.device.mockup, avail, bounds);
    layer->screenAspect_ = resolved.screenRect.width / std::max(resolved.screenRect.height, 1.0);
    layer->screenSize_ = {resolved.screenRect.width * scale, resolved.screenRect.height * scale};
    const PixelRect& frame = resolved.frameRect;
    const PixelRect deviceRect{frame.x * scale, frame.y * scale, frame.width * scale, frame.height * scale};
    const double outW = W * scale, outH = H * scale;
    // The pool is asked with these values along with the key, and a new renderer is stored under
    // the same ones, so they must be complete before the checkout.
    layer->invariants_ = {outW, outH, request.fps, deviceRect, request.scene3D.finish};

    // A request for its own renderer neither takes one from the pool nor leaves one there, even
    // when a pool is given.
    const bool pooled = request.pool && !request.ownRenderer;
    if (pooled) layer->renderer_ = request.pool->checkout(request.key, layer->invariants_);
    if (layer->renderer_) {
        // A renderer from the pool was set up for an earlier request, so this layer's scene and
        // placement must be applied before its first frame.
        layer->needsApplyScene_ = true;
    } else {
        // The extra supersampling is for requests without a pool. One with a pool gets 1, even if
        // it wants its own renderer.
        const double supersample = request.pool ? 1 : exportSupersample(bounds);
        const int factor = int(DeviceSceneState::renderScaleFor(supersample) * scale);
        // Asked before the renderer is created, with the unscaled size: the factor already
        // contains the scale.
        if (!targetsFit(gpu->thread, int(W), int(H), factor, kSamples)) return nullptr;

        RealityDeviceSceneRenderer::Setup setup;
        setup.scene = request.scene3D.asDeviceScene();
        setup.outputWidth = outW;
        setup.outputHeight = outH;
        setup.deviceRect = deviceRect;
        setup.fps = request.fps;
        setup.placement = request.device.placement;
        setup.parkPoseTurn = false;
        setup.motionBlurGain = request.scene3D.motionBlur;
        setup.depthTrack = request.scene3D.depthTrack;
        setup.smoothPose = true;
        setup.supersample = supersample;
        setup.device = gpu->thread;
        setup.imageContext = gpu->context;
        setup.backdrop = Image::constant(RGBAColor(0, 0, 0, 0)).cropped(ImageRect::xywh(0, 0, outW, outH));
        setup.reduction = int(scale);
        setup.samples = kSamples;
        setup.modelSource = std::move(options.modelSource);
        layer->renderer_ = RealityDeviceSceneRenderer::create(std::move(setup));
        if (!layer->renderer_) return nullptr;
        // Stored after creation has succeeded, so the pool is not handed a null renderer.
        if (pooled) request.pool->store(request.key, layer->invariants_, layer->renderer_);
    }

    const ScreenSource& screen = request.device.screen;
    layer->media_ = request.media;
    if (const VideoClip* clip = screen.asVideo()) {
        layer->clip_ = request.media.clip(CompositionAssets::resolve(clip->path, request.assetRoot), *clip, true, true);
    } else {
        // Read as the composition is resolved, as the composition stamped
        // the file for every use: an export draws the still as it was when
        // it began.
        layer->stillAsked_ = request.media.stamp(CompositionAssets::resolve(screen.assetPath(), request.assetRoot));
        layer->readStill();
    }
    return layer;
}

Device3DCompositionLayer::~Device3DCompositionLayer() = default;

// Cropped once for each version: the same picture every frame lets the
// renderer skip the upload of a screen it shows already.
void Device3DCompositionLayer::readStill() {
    const CompositionMedia::Showing showing{screenSize_, std::nullopt};
    // The version is taken before the picture is read. If the file is saved in between, the
    // recorded version is the older one, and the next stillMoved() notices and reads again.
    FileStamp version = media_.version(*stillAsked_, showing);
    stillScreen_.reset();
    if (std::optional<Image> still = media_.picture(*stillAsked_, showing))
        stillScreen_ = coverCrop(*still, screenAspect_);
    // Recorded even when no picture came back, so an unreadable still is not tried again until its
    // version changes.
    stillDrawn_ = std::move(version);
}

// The screen's picture at time u, already cropped to the screen's aspect; none when the still or
// the clip has no picture to give.
std::optional<Image> Device3DCompositionLayer::screenAt(double u) {
    if (stillAsked_) {
        // Read again once the media finds the file saved since.
        if (stillMoved()) readStill();
        return stillScreen_;
    }
    if (!clip_) return std::nullopt;
    std::shared_ptr<const Raster> frame = clip_->frame(u, scrubQuality());
    if (!frame) return std::nullopt;
    // One picture for one frame of the clip, as for a still: the renderer
    // uploads a screen again at the same time only when it is another.
    if (frame != clipFrame_) {
        clipScreen_ = coverCrop(Image::fromRaster(frame), screenAspect_);
        clipFrame_ = std::move(frame);
    }
    return clipScreen_;
}

// False for a clip. For a still it must ask with the same size as readStill(), since the two
// versions are compared.
bool Device3DCompositionLayer::stillMoved() {
    return stillAsked_ && media_.version(*stillAsked_, {screenSize_, std::nullopt}) != stillDrawn_;
}

// Steps round the ring and gives out the next slot's buffer, shaped to the size asked. A use count
// of 1 means that the ring alone holds it.
std::shared_ptr<Raster> Device3DCompositionLayer::nextRingBuffer(int width, int height) {
    ringIndex_ = (ringIndex_ + 1) % int(ring_.size());
    std::shared_ptr<Raster>& slot = ring_[std::size_t(ringIndex_)];
    // A frame still held downstream (an export encoding it, a paint) keeps
    // its pixels: the slot gets a fresh buffer instead. A free one is
    // reused at whatever size the phone takes now.
    if (!slot || slot.use_count() != 1) slot = std::make_shared<Raster>();
    slot->reshape(width, height);
    return slot;
}

std::optional<Image> Device3DCompositionLayer::contentImageAsync(double u) {
    if (needsApplyScene_) {
        renderer_->applyScene(scene3D_.asDeviceScene(), placement_, scene3D_.motionBlur, scene3D_.depthTrack);
        needsApplyScene_ = false;
    }
    const auto t0 = clock_();
    Image fitted;
    // While scrubbing, a time close to that of the held screen reuses it and skips the decode. The
    // held u stays the time the screen was fetched for, so many small steps cannot add up to a
    // stale picture: once their sum reaches heldScreenReach, a new one is fetched. A still saved
    // again ends the reuse at once.
    if (scrubQuality() && heldScreen_ && std::abs(u - heldScreen_->u) < heldScreenReach && !stillMoved()) {
        fitted = heldScreen_->fitted;
    } else {
        std::optional<Image> source = screenAt(u);
        if (!source) return std::nullopt;
        fitted = *source;
        heldScreen_ = Held{fitted, u};
        ++screenPreparations_;
    }
    const auto t1 = clock_();
    // Waits here for the finished frame, despite the method's name. The renderer asks the callback
    // for the buffer to fill once it knows the size.
    Image image = renderer_->renderAsync(fitted, u, [this](int w, int h) { return nextRingBuffer(w, h); }).get();
    const auto t2 = clock_();
    Image result = image.cropped(bounds_);
    const auto t3 = clock_();
    // Logs slow frames with the time spent on the screen, the renderer and the final crop. Whole
    // milliseconds are compared, so 40.9 ms is not logged.
    if (wholeMs(t0, t3) >= 41)
        ScrubLog::info("preview", fmt::format("dev3D u={:.2f} decode={}ms rk={}ms raster={}ms", u, wholeMs(t0, t1),
                                              wholeMs(t1, t2), wholeMs(t2, t3)));
    return result;
}

}  // namespace klipo
