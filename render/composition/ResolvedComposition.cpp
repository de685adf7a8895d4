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
    const BackgroundFill& fill = *content.asFill();
    return std::make_unique<FillCompositionLayer>(
        CameraRendererImages::resolveBackgroundFill(CompositionAssets::absolutized(fill, b.root), b.bounds));
}

}  // namespace

ResolvedComposition::ResolvedComposition(const CompositionRenderer::Config& config) : spec_(config.spec) {
    CompositionOutputLimits::check(spec_.output);
    std::optional<std::filesystem::path> root = config.assetRoot;
    if (!root && spec_.assetRoot) root = std::filesystem::path(*spec_.assetRoot);
    timeline_ = CompositionTimeline(spec_);
    const double W = double(spec_.output.widthPx), H = double(spec_.output.heightPx);
    bounds_ = ImageRect::xywh(0, 0, W, H);
    std::set<std::string> claimedKeys;
    const LayerBuild build{config, config.device3D ? config.device3D : Device3DCompositionLayer::factory(), claimedKeys,
                           spec_, root, bounds_, double(spec_.output.fps)};

    for (const CompositionScene& scene : spec_.scenes) {
        const BackgroundFill& fill = scene.background ? *scene.background : spec_.background;
        backgrounds_.push_back(
            CameraRendererImages::resolveBackgroundFill(CompositionAssets::absolutized(fill, root), bounds_));
    }
    layers_.resize(spec_.scenes.size());
    for (std::size_t s = 0; s < spec_.scenes.size(); ++s) {
        const CompositionScene& scene = spec_.scenes[s];
        for (std::size_t l = 0; l < scene.layers.size(); ++l) {
            const CompositionLayer& layer = scene.layers[l];
            const double start = layer.fromSec >= 0 ? layer.fromSec : 0.0;
            const double end = layer.durationSec ? start + *layer.durationSec : scene.durationSec;
            if (!(start < end)) continue;
            auto renderer = makeRenderer(build, layer, s, l, end - start);
            needsMainActorRender_ = needsMainActorRender_ || renderer->needsMainActorRender();
            layers_[s].push_back(
                ResolvedCompositionLayer{layer, std::move(renderer), {start, end}, {layer.position.x, H - layer.position.y}});
        }
    }
    if (needsMainActorRender_) {
        renderOwner_ = build.device3D->renderOwner();
        if (!renderOwner_) renderOwner_ = std::make_shared<InlineRenderOwnerExecutor>();
    }
}

ResolvedComposition::~ResolvedComposition() = default;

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
