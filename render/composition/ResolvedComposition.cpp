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

// A background fill drawn over the canvas, and the picture file it read.
struct PreparedFill {
    Image image;
    std::optional<CompositionFileStamp> read;
};

// The fills one resolution has drawn: an equal one (a background every
// scene repeats, a fill layer) takes the same picture instead of decoding
// and drawing it again.
using PreparedFills = std::vector<std::pair<BackgroundFill, PreparedFill>>;

struct LayerBuild {
    const CompositionRenderer::Config& config;
    std::shared_ptr<const Device3DLayerFactory> device3D;
    std::set<std::string>& claimedKeys;
    std::size_t& lit3D;  // 3D layers made so far
    std::size_t lit3DBudget;
    PreparedFills& fills;
    const CompositionSpec& spec;
    const std::optional<std::filesystem::path>& root;
    const ImageRect& bounds;
    double fps;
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

std::optional<PreparedFill> preparedBefore(const PreparedFills& fills, const BackgroundFill& fill) {
    for (const auto& [drawn, prepared] : fills)
        if (drawn == fill) return prepared;
    return std::nullopt;
}

PreparedFill preparedOnce(PreparedFills& fills, const BackgroundFill& fill,
                          const std::optional<std::filesystem::path>& root, const ImageRect& bounds) {
    if (std::optional<PreparedFill> prepared = preparedBefore(fills, fill)) return *prepared;
    fills.emplace_back(fill, prepareFill(fill, root, bounds));
    return fills.back().second;
}

const BackgroundFill& sceneFill(const CompositionSpec& spec, const CompositionScene& scene) {
    return scene.background ? *scene.background : spec.background;
}

std::unique_ptr<CompositionLayerContentRenderer> makeRenderer(const LayerBuild& b, const CompositionLayer& layer,
                                                              std::size_t s, std::size_t l, const LayerMedia& media) {
    const LayerContent& content = layer.content;
    const double length = media.place.end - media.place.start;
    if (const TextContent* text = content.asText())
        return TextCompositionLayer::make(*text, layer.position, b.spec, b.root,
                                          TextCompositionLayer::presetSeed(b.spec.seed, s, l), length);
    if (const DeviceContent* device = content.asDevice()) {
        if (device->scene3D) {
            if (b.lit3D < b.lit3DBudget) {
                std::string key = Composition3DRendererPool::key(std::int64_t(s), std::int64_t(l), layer.id);
                const bool claimed = !b.claimedKeys.insert(key).second;
                std::unique_ptr<CompositionLayerContentRenderer> made = b.device3D->make(
                    Device3DLayerRequest{*device, *device->scene3D, b.spec, b.root, b.bounds, b.fps,
                                         b.config.rendererPool, std::move(key), claimed, media});
                if (made) {
                    ++b.lit3D;
                    return made;
                }
            }
            std::fputs(k3DFallbackLine, stdout);
            std::fputc('\n', stdout);
            std::fflush(stdout);
        }
        return std::make_unique<DeviceCompositionLayer>(*device, b.root, b.bounds, b.fps, length, media);
    }
    if (const ImageContent* image = content.asImage())
        return std::make_unique<ImageCompositionLayer>(*image, layer, b.root, b.bounds, media);
    if (const VideoContent* video = content.asVideo())
        return std::make_unique<VideoCompositionLayer>(*video, b.root, b.bounds, media);
    if (const ShapeContent* shape = content.asShape())
        return std::make_unique<ShapeCompositionLayer>(*shape, layer, b.bounds);
    PreparedFill fill = preparedOnce(b.fills, *content.asFill(), b.root, b.bounds);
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
    std::size_t lit3D = 0;
    PreparedFills fills;
    const LayerBuild build{config,
                           config.device3D ? config.device3D : Device3DCompositionLayer::factory(),
                           claimedKeys,
                           lit3D,
                           Device3DBudget::layersFor(bounds_),
                           fills,
                           spec_,
                           root,
                           bounds_,
                           double(spec_.output.fps)};
    if (previous && !preparedAlike(*previous)) previous = nullptr;

    for (const CompositionScene& scene : spec_.scenes) {
        const BackgroundFill& fill = sceneFill(spec_, scene);
        // One the resolution before drew, from files unchanged since, is
        // taken over.
        if (previous && !preparedBefore(fills, fill))
            for (std::size_t i = 0; i < previous->spec_.scenes.size(); ++i)
                if (sceneFill(previous->spec_, previous->spec_.scenes[i]) == fill &&
                    (!previous->backgroundReads_[i] || previous->backgroundReads_[i]->unchanged())) {
                    fills.emplace_back(fill, PreparedFill{previous->backgrounds_[i], previous->backgroundReads_[i]});
                    break;
                }
        PreparedFill prepared = preparedOnce(fills, fill, root, bounds_);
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
            const LayerMedia media{media_, {s, start, end}};
            std::unique_ptr<CompositionLayerContentRenderer> renderer;
            if (previous) renderer = previous->sharedRenderer(s, l, layer, {start, end}, media);
            if (!renderer) renderer = makeRenderer(build, layer, s, l, media);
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
    const ResolvedCompositionLayer::Window& window, const LayerMedia& media) {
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
        auto shared = candidates[k].renderer->sharedCopy(media);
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
    media_->beginFrame();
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
    media_->boundOpenClips(maxOpenMediaLayers);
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
        if (!content) continue;
        if (std::optional<Image> finished = L->finish(*content, v, H, bounds_)) image = finished->over(image);
    }
    return image.cropped(bounds_);
}

}  // namespace klipo
