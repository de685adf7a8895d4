#include "render/composition/ResolvedComposition.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "core/composition/CompositionMath.hpp"
#include "core/composition/DeviceScene3D.hpp"
#include "core/theme/RGBAColor.hpp"
#include "core/typography/KineticMath.hpp"
#include "render/composition/Composition3D.hpp"
#include "render/composition/CompositionAssets.hpp"
#include "render/composition/CompositionDepthOrder.hpp"
#include "render/composition/CompositionLayerRenderers.hpp"
#include "render/composition/CompositionOutputLimits.hpp"
#include "render/composition/Device3DCompositionLayer.hpp"
#include "render/composition/DeviceCompositionLayer.hpp"
#include "render/composition/TextCompositionLayer.hpp"
#include "render/compositor/CameraRendererImages.hpp"
#include "render/image/TransitionBlend.hpp"

namespace klipo {

namespace {

constexpr const char* k3DFallbackLine =
    "⚠️ scene3D requested but the 3D device pass is unavailable (no model/GPU) — rendering the flat mockup.";

struct LayerBuild {
    const CompositionRenderer::Config& config;
    std::shared_ptr<const Device3DLayerFactory> device3D;
    std::set<std::string>& claimedKeys;
    const CompositionSpec& spec;
    const std::optional<std::filesystem::path>& root;
    const ImageRect& bounds;
    double fps;
};

// A background fill drawn over the canvas, and the picture file it read.
struct PreparedFill {
    Image image;
    std::optional<CompositionFileStamp> read;
};

PreparedFill prepareFill(const BackgroundFill& fill, const std::optional<std::filesystem::path>& root,
                         const ImageRect& bounds) {
    const BackgroundFill absolute = CompositionAssets::absolutized(fill, root);
    PreparedFill prepared;
    if (const BackgroundImage* image = absolute.asImage())
        if (std::optional<std::string> file = CameraRendererImages::backgroundImageFile(*image))
            prepared.read = CompositionFileStamp::of(*file);
    prepared.image = CameraRendererImages::resolveBackgroundFill(absolute, bounds);
    return prepared;
}

const BackgroundFill& sceneFill(const CompositionSpec& spec, const CompositionScene& scene) {
    return scene.background ? *scene.background : spec.background;
}

std::unique_ptr<CompositionLayerContentRenderer> makeRenderer(const LayerBuild& b, const CompositionLayer& layer,
                                                              std::size_t s, std::size_t l, double length) {
    const LayerContent& content = layer.content;
    if (const TextContent* text = content.asText())
        return TextCompositionLayer::make(*text, layer.position, b.spec, b.root,
                                          TextCompositionLayer::presetSeed(b.spec.seed, s, l), length);
    if (const DeviceContent* device = content.asDevice()) {
        if (device->scene3D) {
            std::string key = Composition3DRendererPool::key(std::int64_t(s), std::int64_t(l), layer.id);
            const bool claimed = !b.claimedKeys.insert(key).second;
            std::unique_ptr<CompositionLayerContentRenderer> made = b.device3D->make(
                Device3DLayerRequest{*device, *device->scene3D, b.spec, b.root, b.bounds, b.fps, b.config.rendererPool,
                                     std::move(key), claimed});
            if (made) return made;
            std::fputs(k3DFallbackLine, stdout);
            std::fputc('\n', stdout);
            std::fflush(stdout);
        }
        return std::make_unique<DeviceCompositionLayer>(*device, b.root, b.bounds, b.fps, length);
    }
    if (const ImageContent* image = content.asImage())
        return std::make_unique<ImageCompositionLayer>(*image, layer, b.root, b.bounds);
    if (const VideoContent* video = content.asVideo())
        return std::make_unique<VideoCompositionLayer>(*video, b.root, b.bounds);
    if (const ShapeContent* shape = content.asShape())
        return std::make_unique<ShapeCompositionLayer>(*shape, layer, b.bounds);
    PreparedFill fill = prepareFill(*content.asFill(), b.root, b.bounds);
    return std::make_unique<FillCompositionLayer>(std::move(fill.image), std::move(fill.read));
}

}  // namespace

ResolvedComposition::ResolvedComposition(const CompositionRenderer::Config& config)
    : ResolvedComposition(config, nullptr) {}

ResolvedComposition::ResolvedComposition(const CompositionRenderer::Config& config, ResolvedComposition* previous)
    : spec_(config.spec) {
    CompositionOutputLimits::check(spec_.output);
    root_ = config.assetRoot;
    if (!root_ && spec_.assetRoot) root_ = std::filesystem::path(*spec_.assetRoot);
    const std::optional<std::filesystem::path>& root = root_;
    timeline_ = CompositionTimeline(spec_);
    const double W = double(spec_.output.widthPx), H = double(spec_.output.heightPx);
    bounds_ = ImageRect::xywh(0, 0, W, H);
    std::set<std::string> claimedKeys;
    const LayerBuild build{config, config.device3D ? config.device3D : Device3DCompositionLayer::factory(), claimedKeys,
                           spec_, root, bounds_, double(spec_.output.fps)};
    if (previous && !preparedAlike(*previous)) previous = nullptr;

    for (const CompositionScene& scene : spec_.scenes) {
        const BackgroundFill& fill = sceneFill(spec_, scene);
        std::optional<std::size_t> same;
        for (std::size_t i = 0; previous && !same && i < previous->spec_.scenes.size(); ++i)
            if (sceneFill(previous->spec_, previous->spec_.scenes[i]) == fill &&
                (!previous->backgroundReads_[i] || previous->backgroundReads_[i]->unchanged()))
                same = i;
        PreparedFill prepared = same ? PreparedFill{previous->backgrounds_[*same], previous->backgroundReads_[*same]}
                                     : prepareFill(fill, root, bounds_);
        backgrounds_.push_back(std::move(prepared.image));
        backgroundReads_.push_back(std::move(prepared.read));
    }
    layers_.resize(spec_.scenes.size());
    documentIndex_.resize(spec_.scenes.size());
    for (std::size_t s = 0; s < spec_.scenes.size(); ++s) {
        const CompositionScene& scene = spec_.scenes[s];
        for (std::size_t l = 0; l < scene.layers.size(); ++l) {
            const CompositionLayer& layer = scene.layers[l];
            const double start = layer.fromSec >= 0 ? layer.fromSec : 0.0;
            const double end = layer.durationSec ? start + *layer.durationSec : scene.durationSec;
            if (!(start < end)) continue;
            std::unique_ptr<CompositionLayerContentRenderer> renderer;
            if (previous) renderer = previous->sharedRenderer(s, l, layer, {start, end});
            if (!renderer) renderer = makeRenderer(build, layer, s, l, end - start);
            needsMainActorRender_ = needsMainActorRender_ || renderer->needsMainActorRender();
            layers_[s].push_back(
                ResolvedCompositionLayer{layer, std::move(renderer), {start, end}, {layer.position.x, H - layer.position.y}});
            documentIndex_[s].push_back(l);
        }
    }
    if (needsMainActorRender_) {
        renderOwner_ = build.device3D->renderOwner();
        if (!renderOwner_) renderOwner_ = std::make_shared<InlineRenderOwnerExecutor>();
    }
}

ResolvedComposition::~ResolvedComposition() = default;

// What every layer's preparation depends on beside the layer itself.
bool ResolvedComposition::preparedAlike(const ResolvedComposition& other) const {
    return spec_.output == other.spec_.output && spec_.fonts == other.spec_.fonts && spec_.seed == other.spec_.seed &&
           root_ == other.root_;
}

// The layer's own scene, at the same place first. Text takes its preset's
// seed from its place in the scene, so it is shared only from there.
// Decoders change hands only while this composition is not drawing: a
// frame under way keeps them, and the copy opens its own.
std::unique_ptr<CompositionLayerContentRenderer> ResolvedComposition::sharedRenderer(
    std::size_t scene, std::size_t index, const CompositionLayer& layer,
    const ResolvedCompositionLayer::Window& window) {
    if (scene >= layers_.size()) return nullptr;
    const std::vector<ResolvedCompositionLayer>& candidates = layers_[scene];
    // 3D device layers keep their renderers in the pool.
    const DeviceContent* device = layer.content.asDevice();
    if (device && device->scene3D) return nullptr;
    const bool text = layer.content.asText() != nullptr;
    auto equal = [&](std::size_t k) {
        const ResolvedCompositionLayer& P = candidates[k];
        return P.window == window && (!text || documentIndex_[scene][k] == index) && P.layer == layer;
    };
    const std::size_t n = candidates.size();
    const std::size_t first = std::min(index, n);
    for (std::size_t step = 0; step < n; ++step) {
        const std::size_t k = (first + step) % n;
        if (!equal(k)) continue;
        auto shared = candidates[k].renderer->sharedCopy();
        if (!shared) continue;
        if (std::unique_lock idle(drawing_, std::try_to_lock); idle) candidates[k].renderer->handMediaTo(*shared);
        return shared;
    }
    return nullptr;
}

Image ResolvedComposition::frame(double t) {
    std::lock_guard lock(drawing_);
    return render(t, false);
}

Image ResolvedComposition::frameAsync(double t) {
    std::lock_guard lock(drawing_);
    return render(t, true);
}

void ResolvedComposition::setScrubQuality(bool on) {
    for (auto& scene : layers_)
        for (auto& layer : scene) layer.renderer->setScrubQuality(on);
}

Image ResolvedComposition::render(double t, bool onOwner) {
    const auto sample = timeline_.sample(t);
    Image result;
    if (!sample) {
        result = Image::constant(RGBAColor::black).cropped(bounds_);
    } else {
        result = renderScene(std::size_t(sample->outgoing.index), sample->outgoing.localSeconds, onOwner);
        const auto& transition = spec_.scenes[std::size_t(sample->outgoing.index)].transition;
        if (sample->incoming && transition) {
            Image incoming = renderScene(std::size_t(sample->incoming->index), sample->incoming->localSeconds, onOwner);
            const double d = transition->durationSec;
            const double eased = KineticMath::evaluate(transition->curve, sample->progress * d, d).value;
            result = TransitionBlend::blend(result, incoming, bounds_, eased, transition->style, transition->params);
        }
    }
    boundOpenMedia();
    return result;
}

std::vector<const ResolvedCompositionLayer*> ResolvedComposition::depthOrderedLayers(std::size_t index,
                                                                                     double u) const {
    std::vector<const ResolvedCompositionLayer*> scene;
    for (const auto& layer : layers_[index]) scene.push_back(&layer);
    return CompositionDepthOrder::sorted(scene, [u](const ResolvedCompositionLayer* L) -> std::optional<double> {
        if (!L->window.contains(u)) return std::nullopt;
        const DeviceContent* device = L->layer.content.asDevice();
        if (!device || !device->scene3D || device->scene3D->depthTrack.empty()) return std::nullopt;
        return DeviceDepthTrajectory::sample(device->scene3D->depthTrack, u - L->window.start);
    });
}

Image ResolvedComposition::renderScene(std::size_t index, double u, bool onOwner) {
    Image image = backgrounds_[index];
    const double H = bounds_.height();
    for (const ResolvedCompositionLayer* L : depthOrderedLayers(index, u)) {
        if (!L->window.contains(u)) continue;
        const double v = u - L->window.start;
        CompositionLayerContentRenderer& renderer = *L->renderer;
        std::optional<Image> content =
            onOwner && renderer.needsMainActorRender() ? renderer.contentImageAsync(v) : renderer.contentImage(v);
        noteUsed(renderer);
        if (!content) continue;
        if (std::optional<Image> finished = L->finish(*content, v, H, bounds_)) image = finished->over(image);
    }
    return image.cropped(bounds_);
}

void ResolvedComposition::noteUsed(CompositionLayerContentRenderer& renderer) {
    if (!renderer.holdsOpenMedia()) return;
    auto it = std::find_if(mediaUse_.begin(), mediaUse_.end(), [&](const auto& e) { return e.first == &renderer; });
    if (it != mediaUse_.end())
        it->second = framesDrawn_;
    else
        mediaUse_.emplace_back(&renderer, framesDrawn_);
}

void ResolvedComposition::boundOpenMedia() {
    std::erase_if(mediaUse_, [](const auto& e) { return !e.first->holdsOpenMedia(); });
    if (mediaUse_.size() > maxOpenMediaLayers) {
        std::stable_sort(mediaUse_.begin(), mediaUse_.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
        std::size_t excess = mediaUse_.size() - maxOpenMediaLayers;
        // Decoders this frame used stay open, however many there are.
        std::size_t released = 0;
        while (released < excess && mediaUse_[released].second < framesDrawn_) mediaUse_[released++].first->releaseMedia();
        mediaUse_.erase(mediaUse_.begin(), mediaUse_.begin() + std::ptrdiff_t(released));
    }
    ++framesDrawn_;
}

}  // namespace klipo
