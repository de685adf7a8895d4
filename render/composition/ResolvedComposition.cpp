/*
 * Prepares a composition for drawing, then draws its frames. Construction runs in passes: the
 * layers that show at all are listed and, where possible, taken over from a previous resolution,
 * then the fills are settled, the pictures read, the remaining renderers made, and the media told
 * what shows when. Later passes rely on earlier ones, for the largest scale of each fill and for
 * the scene order of the pending layers. A frame maps its time to one scene, or two during a
 * transition, and lays each scene's layers over its background. Drawing holds `drawing_`, which
 * also guards the handing of decoders to a newer resolution.
 */
#include "render/composition/ResolvedComposition.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "core/composition/CompositionMath.hpp"
#include "core/composition/DeviceScene3D.hpp"
#include "core/support/Failure.hpp"
#include "core/support/LogLines.hpp"
#include "core/theme/RGBAColor.hpp"
#include "core/typography/KineticMath.hpp"
#include "render/composition/Composition3D.hpp"
#include "render/composition/CompositionAssets.hpp"
#include "render/composition/CompositionDepthOrder.hpp"
#include "render/composition/CompositionLayerPose.hpp"
#include "render/composition/CompositionLayerRenderers.hpp"
#include "render/composition/CompositionOutputLimits.hpp"
#include "render/composition/Device3DCompositionLayer.hpp"
#include "render/composition/DeviceCompositionLayer.hpp"
#include "render/composition/TextCompositionLayer.hpp"
#include "render/compositor/CameraRendererImages.hpp"
#include "render/image/TransitionBlend.hpp"

namespace klipo {

namespace {

// Written for each layer that falls back, so several such layers repeat it. Running out of the lit
// layer budget leads here as well as a factory that makes nothing.
constexpr const char* k3DFallbackLine =
    "⚠️ scene3D requested but the 3D device pass is unavailable (no model/GPU) — rendering the flat mockup.";

// What the `makeRenderer` calls of one construction share. It holds references to the
// constructor's locals and members, so it must not outlive the constructor; `claimedKeys` and
// `lit3D` are updated through it even though it is passed as const.
struct LayerBuild {
    const CompositionRenderer::Config& config;
    std::shared_ptr<const Device3DLayerFactory> device3D;
    std::set<std::string>& claimedKeys;
    // Counts only renderers actually made: a request the factory turns down leaves its place in
    // the budget to a later layer.
    std::size_t& lit3D;  // 3D layers made so far
    std::size_t lit3DBudget;
    const CompositionSpec& spec;
    const std::optional<std::filesystem::path>& root;
    const ImageRect& bounds;
    double fps;
};

// The most any fill layer showing `fill` is scaled, and 1 for the
// backgrounds, which are never scaled.
double fillScale(const std::vector<std::pair<BackgroundFill, double>>& scales, const BackgroundFill& fill) {
    // Fills are matched by value, and `fillScales` holds one entry for each distinct fill. The
    // floor of 1 is there because a background may share the fill: a layer that peaks at 0.4 still
    // gives 1, one that peaks at 1.8 gives 1.8.
    for (const auto& [scaled, scale] : scales)
        if (scaled == fill) return std::max(scale, 1.0);
    return 1;
}

// A fill kept for a smaller scale would be drawn enlarged, blurred.
std::shared_ptr<CompositionFill> preparedBefore(const std::vector<std::shared_ptr<CompositionFill>>& fills,
                                                const BackgroundFill& fill, double scale) {
    // The first one large enough is taken, not the closest: one prepared for 2 serves a request
    // for 1.5, while one prepared for 1 does not.
    for (const std::shared_ptr<CompositionFill>& prepared : fills)
        if (prepared->fill() == fill && prepared->scale() >= scale) return prepared;
    return nullptr;
}

// Returns a reference into the spec or the scene, so the result is good only while they live.
const BackgroundFill& sceneFill(const CompositionSpec& spec, const CompositionScene& scene) {
    return scene.background ? *scene.background : spec.background;
}

// `largestScale`: the layer's `CompositionLayerPose::largestScale`, for
// an image layer; `fill`: what a fill layer shows.
std::unique_ptr<CompositionLayerContentRenderer> makeRenderer(const LayerBuild& b, const CompositionLayer& layer,
                                                              std::size_t s, std::size_t l, const LayerMedia& media,
                                                              double largestScale,
                                                              std::shared_ptr<CompositionFill> fill) {
    const LayerContent& content = layer.content;
    const double length = media.place.end - media.place.start;
    if (const TextContent* text = content.asText())
        return TextCompositionLayer::make(*text, layer.position, b.spec, b.root,
                                          TextCompositionLayer::presetSeed(b.spec.seed, s, l), length);
    if (const DeviceContent* device = content.asDevice()) {
        if (device->scene3D) {
            if (b.lit3D < b.lit3DBudget) {
                std::string key = Composition3DRendererPool::key(std::int64_t(s), std::int64_t(l), layer.id);
                // `insert` reports false for a key already in the set, so `claimed` tells the
                // factory that an earlier layer of this resolution took the same key. This must
                // come before the request below, which moves `key` away.
                const bool claimed = !b.claimedKeys.insert(key).second;
                std::unique_ptr<CompositionLayerContentRenderer> made = b.device3D->make(
                    Device3DLayerRequest{*device, *device->scene3D, b.spec, b.root, b.bounds, b.fps,
                                         b.config.rendererPool, std::move(key), claimed, media});
                if (made) {
                    ++b.lit3D;
                    return made;
                }
            }
            LogLines::standardOutput().write(k3DFallbackLine);
        }
        // Reached by phones with no `scene3D` and by those whose lit version could not be made.
        return std::make_unique<DeviceCompositionLayer>(*device, b.root, b.bounds, b.fps, length, media);
    }
    if (const ImageContent* image = content.asImage())
        return std::make_unique<ImageCompositionLayer>(*image, layer, b.root, b.bounds, media, largestScale);
    if (const VideoContent* video = content.asVideo())
        return std::make_unique<VideoCompositionLayer>(*video, b.root, b.bounds, media);
    if (const ShapeContent* shape = content.asShape())
        return std::make_unique<ShapeCompositionLayer>(*shape, layer, b.bounds);
    // What is left is a fill layer. Its `fill` was set by the constructor's second pass, which
    // skips only layers that already have a renderer.
    return std::make_unique<FillCompositionLayer>(std::move(fill));
}

}  // namespace

// With no previous resolution, each layer and fill is prepared anew.
ResolvedComposition::ResolvedComposition(const CompositionRenderer::Config& config, std::stop_token stop)
    : ResolvedComposition(config, nullptr, std::move(stop)) {}

// `previous` may be null and is not kept: it is consulted during construction only, for renderers
// and fills that can be shared. A requested stop ends the construction with a `Failure`, so no
// half-prepared object is ever seen.
ResolvedComposition::ResolvedComposition(const CompositionRenderer::Config& config, ResolvedComposition* previous,
                                         std::stop_token stop, std::shared_ptr<PictureKeeper> keeper,
                                         CompositionMedia::Versions versions)
    : spec_(config.spec) {
    CompositionOutputLimits::check(spec_.output);
    // Called between the costly steps and once for each layer, so a stop does not have to wait for
    // the whole preparation.
    auto goOn = [&stop] {
        if (stop.stop_requested()) throw Failure(std::string(CompositionRenderer::cancelledMessage));
    };
    media_ = CompositionMedia::make(&CompositionMedia::readPictures, stop, std::move(keeper), versions);
    root_ = config.assetRoot;
    // The configured root wins; the spec's own is used only when there is none.
    if (!root_ && spec_.assetRoot) root_ = std::filesystem::path(*spec_.assetRoot);
    const std::optional<std::filesystem::path>& root = root_;
    timeline_ = CompositionTimeline(spec_);
    const double W = double(spec_.output.widthPx), H = double(spec_.output.heightPx);
    bounds_ = ImageRect::xywh(0, 0, W, H);
    std::set<std::string> claimedKeys;
    std::size_t lit3D = 0;
    std::vector<std::pair<BackgroundFill, double>> fillScales;
    const LayerBuild build{config,
                           config.device3D ? config.device3D : Device3DCompositionLayer::factory(),
                           claimedKeys,
                           lit3D,
                           Device3DBudget::layersFor(bounds_),
                           spec_,
                           root,
                           bounds_,
                           double(spec_.output.fps)};
    // One difference here rules out sharing altogether, fills included, as both are looked up
    // through `previous` from here on.
    if (previous && !preparedAlike(*previous)) previous = nullptr;

    // The layers as a resolution before prepared them are taken over first;
    // the pictures of the flat phone screens of every other layer are then
    // read at once, side by side, and only then is anything drawn from them
    // (a lit phone reads its own as it is made).
    // Image layers, backgrounds and fill layers draw theirs as frames need
    // them: of those made anew, the pictures are read in the order they
    // show while they fit the budget (pictures kept already, by the one
    // before or another composition, are not read again), the rest as
    // frames draw them or read ahead.
    struct Pending {
        // A layer whose window is not empty, from the first pass until its renderer is in place.
        // `scene` and `index` are its place in the spec; a null `renderer` means it was not taken
        // over and is still to be made.
        std::size_t scene = 0, index = 0;
        ResolvedCompositionLayer::Window window;
        std::unique_ptr<CompositionLayerContentRenderer> renderer;
        double largestScale = 1;  // of a picture layer, worked out once
        std::shared_ptr<CompositionFill> fill;  // of a fill layer
    };
    std::vector<Pending> pending;
    std::vector<ShownPicture> wanted;
    for (std::size_t s = 0; s < spec_.scenes.size(); ++s) {
        const CompositionScene& scene = spec_.scenes[s];
        for (std::size_t l = 0; l < scene.layers.size(); ++l) {
            const CompositionLayer& layer = scene.layers[l];
            // A negative start is moved to 0 and the duration counts from there: `fromSec` -1 with
            // a duration of 3 gives 0 to 3, not 0 to 2. The end is not cut to the scene's length
            // here, so uses that need composition time cut it themselves.
            const double start = layer.fromSec >= 0 ? layer.fromSec : 0.0;
            const double end = layer.durationSec ? start + *layer.durationSec : scene.durationSec;
            // Written as a negation so that a NaN end is skipped too, along with empty windows and
            // layers that start after their scene is over.
            if (!(start < end)) continue;
            goOn();
            Pending p;
            p.scene = s;
            p.index = l;
            p.window = {start, end};
            if (previous)
                p.renderer = previous->sharedRenderer(s, l, layer, {start, end}, LayerMedia{media_, {s, start, end}});
            if (!p.renderer) {
                const LayerContent& content = layer.content;
                if (const ImageContent* image = content.asImage()) {
                    p.largestScale = ImageCompositionLayer::largestScale(*image, layer, end - start, stop);
                } else if (const DeviceContent* device = content.asDevice(); device && !device->scene3D) {
                    if (auto screen = DeviceCompositionLayer::screenPicture(*device, root, bounds_, *media_))
                        wanted.push_back(std::move(*screen));
                } else if (const BackgroundFill* fill = content.asFill()) {
                    const double scale = CompositionLayerPose::largestScale(layer, end - start, stop);
                    // Layers showing equal fills share one entry with the largest scale: 1.2 and 2
                    // become a single fill prepared for 2. A layer taken over adds nothing, since
                    // it brings its own renderer.
                    auto known = std::find_if(fillScales.begin(), fillScales.end(),
                                              [&](const auto& f) { return f.first == *fill; });
                    if (known == fillScales.end())
                        fillScales.emplace_back(*fill, scale);
                    else
                        known->second = std::max(known->second, scale);
                }
            }
            // Pushed in scene order, then layer order; the walk over `next` below depends on it.
            pending.push_back(std::move(p));
        }
    }

    // One fill for the backgrounds and fill layers showing an equal one:
    // one prepared already for a scale no smaller than any layer now shows
    // it at, else the one before's, from files unchanged since, else one
    // made now, whose picture is then read within the budget.
    std::vector<CompositionMedia::Shown> drawnLater;
    // Run only once the first pass has gathered every scale, so the first fill made is already
    // large enough for each later asker. Its picture is therefore queued once, with the time span
    // of the first use. `from` and `to` are seconds of the composition.
    auto fillFor = [&](const BackgroundFill& fill, double from, double to) {
        const double scale = fillScale(fillScales, fill);
        if (std::shared_ptr<CompositionFill> prepared = preparedBefore(fills_, fill, scale)) return prepared;
        std::shared_ptr<CompositionFill> made;
        // `sharedCopy` may yield nothing, in which case the fill is made anew below.
        if (previous)
            if (std::shared_ptr<CompositionFill> kept = preparedBefore(previous->fills_, fill, scale))
                made = kept->sharedCopy(media_);
        if (!made) {
            made = std::make_shared<CompositionFill>(fill, root, bounds_, media_, scale);
            if (const auto& picture = made->picture()) drawnLater.push_back({picture->read, picture->showing, from, to});
        }
        fills_.push_back(made);
        return made;
    };
    // `next` runs on across scenes instead of starting over. With pending layers in scenes 0, 0
    // and 2, scene 0 takes two, scene 1 takes none, and scene 2 takes the last.
    for (std::size_t s = 0, next = 0; s < spec_.scenes.size(); ++s) {
        goOn();
        const double start = timeline_.startSec()[s], length = spec_.scenes[s].durationSec;
        backgrounds_.push_back(fillFor(sceneFill(spec_, spec_.scenes[s]), start, start + length));
        for (; next < pending.size() && pending[next].scene == s; ++next) {
            Pending& p = pending[next];
            if (p.renderer) continue;
            // Layer windows count from their scene's start, the media's times from the
            // composition's. In a scene that starts at 5 and lasts 4, a window of 1 to 6 becomes 6
            // to 9.
            const double from = start + p.window.start, to = start + std::min(p.window.end, length);
            const CompositionLayer& layer = spec_.scenes[s].layers[p.index];
            if (const ImageContent* image = layer.content.asImage()) {
                ShownPicture picture = ImageCompositionLayer::picture(*image, root, bounds_, p.largestScale, *media_);
                drawnLater.push_back({std::move(picture.read), std::move(picture.showing), from, to});
            } else if (const BackgroundFill* fill = layer.content.asFill()) {
                p.fill = fillFor(*fill, from, to);
            }
        }
    }
    goOn();
    media_->prefetch(wanted);
    goOn();
    media_->prefetchWithinBudget(std::move(drawnLater));

    // The two grow in step: `documentIndex_[s][k]` is the place in the spec of `layers_[s][k]`.
    // They differ once a layer is skipped: if layer 0 has an empty window, layer 1 sits at
    // position 0.
    layers_.resize(spec_.scenes.size());
    documentIndex_.resize(spec_.scenes.size());
    for (Pending& p : pending) {
        const CompositionLayer& layer = spec_.scenes[p.scene].layers[p.index];
        if (!p.renderer) {
            goOn();
            const LayerMedia media{media_, {p.scene, p.window.start, p.window.end}};
            p.renderer = makeRenderer(build, layer, p.scene, p.index, media, p.largestScale, std::move(p.fill));
        }
        // One such layer is enough to set this for the whole composition. It is asked here because
        // the renderer is moved away just below.
        needsMainActorRender_ = needsMainActorRender_ || p.renderer->needsMainActorRender();
        // The anchor's y is measured from the opposite edge: at a height of 1080, a position of
        // 100 becomes 980.
        layers_[p.scene].push_back(
            ResolvedCompositionLayer{layer, std::move(p.renderer), p.window, {layer.position.x, H - layer.position.y}});
        documentIndex_[p.scene].push_back(p.index);
    }
    // Unlike `drawnLater`, this covers layers taken over as well as new ones, and lists a shared
    // fill at each place it shows, so the schedule is complete. It asks the renderers what they
    // show, so they must all exist by now.
    std::vector<CompositionMedia::Shown> shown;
    for (std::size_t s = 0; s < layers_.size(); ++s) {
        const double start = timeline_.startSec()[s], length = spec_.scenes[s].durationSec;
        if (const auto& picture = backgrounds_[s]->picture())
            shown.push_back({picture->read, picture->showing, start, start + length});
        for (const ResolvedCompositionLayer& L : layers_[s])
            if (std::optional<ShownPicture> picture = L.renderer->shownPicture())
                shown.push_back({std::move(picture->read), std::move(picture->showing), start + L.window.start,
                                 start + std::min(L.window.end, length)});
    }
    media_->setSchedule(std::move(shown));
    if (needsMainActorRender_) {
        renderOwner_ = build.device3D->renderOwner();
        // Guarantees an executor whenever a layer needs one, even if the 3D factory offers none.
        if (!renderOwner_) renderOwner_ = std::make_shared<InlineRenderOwnerExecutor>();
    }
}

ResolvedComposition::~ResolvedComposition() = default;

// What every layer's preparation depends on beside the layer itself.
bool ResolvedComposition::preparedAlike(const ResolvedComposition& other) const {
    // The output's size and frame rate count here. Scenes, backgrounds and transitions are left
    // out because layers and fills are compared one by one when they are looked up.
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
    // The earlier composition may have had fewer scenes.
    if (scene >= layers_.size()) return nullptr;
    const std::vector<ResolvedCompositionLayer>& candidates = layers_[scene];
    // 3D device layers keep their renderers in the pool.
    const DeviceContent* device = layer.content.asDevice();
    if (device && device->scene3D) return nullptr;
    const bool text = layer.content.asText() != nullptr;
    // The window must match exactly, since content is prepared for its length. Only text compares
    // its place in the spec; other layers may have moved within the scene.
    auto equal = [&](std::size_t k) {
        const ResolvedCompositionLayer& P = candidates[k];
        return P.window == window && (!text || documentIndex_[scene][k] == index) && P.layer == layer;
    };
    const std::size_t n = candidates.size();
    // `index` counts the spec's layers and `candidates` only those kept, so it is just a good
    // place to start. The search wraps round: index 2 of 4 tries 2, 3, 0, 1, and index 5 of 3
    // tries 0, 1, 2. With no candidates the loop never runs, so nothing is divided by zero.
    const std::size_t first = std::min(index, n);
    for (std::size_t step = 0; step < n; ++step) {
        const std::size_t k = (first + step) % n;
        if (!equal(k)) continue;
        auto shared = candidates[k].renderer->sharedCopy(media);
        // An equal layer that cannot be shared does not end the search; another equal one may
        // still do.
        if (!shared) continue;
        // Trying the lock instead of waiting keeps the new resolution from stalling behind a slow
        // frame. The lock is held just for the handover.
        if (std::unique_lock idle(drawing_, std::try_to_lock); idle) candidates[k].renderer->handMediaTo(*shared);
        return shared;
    }
    return nullptr;
}

// Frames are drawn one at a time, since they share the media's current frame and the lists of
// drawn layers.
Image ResolvedComposition::frame(double t) {
    std::lock_guard lock(drawing_);
    return render(t, false);
}

// Differs from `frame` only for layers that need the main actor, which are drawn through
// `contentImageAsync`; the finished image is still returned to the caller.
Image ResolvedComposition::frameAsync(double t) {
    std::lock_guard lock(drawing_);
    return render(t, true);
}

void ResolvedComposition::setScrubQuality(bool on) {
    for (auto& scene : layers_)
        for (auto& layer : scene) layer.renderer->setScrubQuality(on);
}

// The caller holds `drawing_`. The drawing must lie between the media's `beginFrame` and
// `endFrame`.
Image ResolvedComposition::render(double t, bool onOwner) {
    media_->beginFrame();
    media_->readAhead(t);
    drawnNow_.clear();
    const auto sample = timeline_.sample(t);
    Image result;
    // A time for which the timeline has no scene gives a black frame of the full output size.
    if (!sample) {
        result = Image::constant(RGBAColor::black).cropped(bounds_);
    } else {
        result = renderScene(std::size_t(sample->outgoing.index), sample->outgoing.localSeconds, onOwner);
        const auto& transition = spec_.scenes[std::size_t(sample->outgoing.index)].transition;
        // Without both an incoming scene and a transition on the outgoing one, the outgoing scene
        // is shown alone.
        if (sample->incoming && transition) {
            Image incoming = renderScene(std::size_t(sample->incoming->index), sample->incoming->localSeconds, onOwner);
            const double d = transition->durationSec;
            // The curve takes elapsed seconds, not a fraction: progress 0.25 of a 0.8 second
            // transition is evaluated at 0.2 of 0.8.
            const double eased = KineticMath::evaluate(transition->curve, sample->progress * d, d).value;
            result = TransitionBlend::blend(result, incoming, bounds_, eased, transition->style, transition->params);
        }
    }
    // A layer or fill no longer drawn lets go of its picture, which the
    // media then keeps within its budget.
    std::sort(drawnNow_.begin(), drawnNow_.end());
    // Comparing with the last frame alone is enough, as layers that went earlier were told then.
    // If A and B were drawn before and B and C are drawn now, only A drops its pictures. The
    // search needs the sort above.
    for (CompositionLayerContentRenderer* layer : drawnBefore_)
        if (!std::binary_search(drawnNow_.begin(), drawnNow_.end(), layer)) layer->dropPictures();
    // This frame's list becomes the one to compare with next; the old one is cleared when the next
    // frame starts.
    std::swap(drawnBefore_, drawnNow_);
    for (const std::shared_ptr<CompositionFill>& fill : fills_) fill->dropPicturesUnlessDrawn();
    // Comes after the drops, because a picture a layer still holds would go on counting against
    // the budget even once let go.
    media_->endFrame();
    media_->boundOpenClips(maxOpenMediaLayers);
    return result;
}

std::vector<const ResolvedCompositionLayer*> ResolvedComposition::depthOrderedLayers(std::size_t index,
                                                                                     double u) const {
    // The pointers lead into `layers_`, so they are for use within the frame. A depth is given
    // only for a lit phone that has a depth track and is showing at `u`; the rest, flat layers
    // among them, report none.
    std::vector<const ResolvedCompositionLayer*> scene;
    for (const auto& layer : layers_[index]) scene.push_back(&layer);
    return CompositionDepthOrder::sorted(scene, [u](const ResolvedCompositionLayer* L) -> std::optional<double> {
        if (!L->window.contains(u)) return std::nullopt;
        const DeviceContent* device = L->layer.content.asDevice();
        if (!device || !device->scene3D || device->scene3D->depthTrack.empty()) return std::nullopt;
        return DeviceDepthTrajectory::sample(device->scene3D->depthTrack, L->window.local(u));
    });
}

// `u` is in seconds of the scene. Layers are laid over the image in turn, so those later in the
// depth order cover the earlier ones.
Image ResolvedComposition::renderScene(std::size_t index, double u, bool onOwner) {
    Image image = backgrounds_[index]->image();
    const double H = bounds_.height();
    for (const ResolvedCompositionLayer* L : depthOrderedLayers(index, u)) {
        // The ordering is given all the scene's layers, showing or not.
        if (!L->window.contains(u)) continue;
        const double v = L->window.local(u);
        CompositionLayerContentRenderer& renderer = *L->renderer;
        // Noted before the content is asked for, so a layer that is showing but has nothing to
        // draw this time keeps its pictures.
        drawnNow_.push_back(&renderer);
        std::optional<Image> content =
            onOwner && renderer.needsMainActorRender() ? renderer.contentImageAsync(v) : renderer.contentImage(v);
        // No content, or nothing left after `finish`, leaves what lies beneath as it is.
        if (!content) continue;
        if (std::optional<Image> finished = L->finish(*content, v, H, bounds_)) image = finished->over(image);
    }
    // A layer may reach past the edges; cropping gives a transition two images of the same bounds.
    return image.cropped(bounds_);
}

}  // namespace klipo
