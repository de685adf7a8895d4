#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

#include "core/composition/CompositionLayer.hpp"
#include "core/composition/CompositionSpec.hpp"
#include "core/composition/CompositionTimeline.hpp"
#include "render/composition/CompositionAssets.hpp"
#include "render/composition/CompositionLayerContentRenderer.hpp"
#include "render/composition/CompositionMedia.hpp"
#include "render/composition/CompositionRenderer.hpp"
#include "render/image/Image.hpp"

namespace klipo {

class CompositionFill;
class RenderOwnerExecutor;

// A layer ready to draw: its document, its content renderer, the scene
// seconds it shows (both ends included) and its anchor on the canvas.
struct ResolvedCompositionLayer {
    struct Window {
        double start = 0;
        double end = 0;
        bool contains(double u) const {
            return CompositionTimeline::reached(u, start) && CompositionTimeline::reached(end, u);
        }
        // Layer seconds at scene second `u`.
        double local(double u) const { return CompositionTimeline::since(u, start); }
        bool operator==(const Window&) const = default;
    };

    CompositionLayer layer;
    std::unique_ptr<CompositionLayerContentRenderer> renderer;
    Window window;
    ImagePoint anchor;  // the layer's position, y up: the pivot of scale, skew and rotation

    // The content as composited into the scene at layer-local time
    // `atLocal`: effects, enter and exit phases, tracks, transform about the
    // anchor, blur, opacity, cut to `bounds`. Nothing when the layer is
    // invisible then. Pure: the same inputs give the same image.
    std::optional<Image> finish(const Image& content, double atLocal, double outputHeight,
                                const ImageRect& bounds) const;
};

// A composition prepared for drawing: text laid out and rasterised, clip
// readers made, once. Frames are then cheap image recipes. Layers and
// backgrounds showing the same picture or the same clip window share one
// decoded picture or one decoder (`CompositionMedia`); the pictures of image
// layers, backgrounds and fill layers are kept within the budget every
// composition of the process shares (`PictureKeeper`), read as the frames
// that show them come (ahead of them) and let go once drawn long ago.
// Nothing changes after construction but the renderers' and fills' own
// state, which is why frames are drawn one at a time: the calls that draw
// take the composition's lock.
class ResolvedComposition {
public:
    // Throws Failure only for an output outside `CompositionOutputLimits`;
    // missing assets draw nothing or fall back instead. A 3D device layer
    // that the job's factory cannot make, or that comes past the
    // composition's `Device3DBudget`, prints one line to standard output and
    // draws as a flat mockup.
    // Once `stop` is requested the resolution ends between one layer and the
    // next, its picture reads and its working out of how large a layer is
    // ever shown at once, with the Failure "The render was cancelled.".
    explicit ResolvedComposition(const CompositionRenderer::Config& config, std::stop_token stop = {});
    // With `previous`, a composition resolved before (alive for the call,
    // possibly drawing meanwhile): where the output, fonts, seed and asset
    // root are the same, backgrounds and layers equal to some of it take its
    // prepared images (`CompositionLayerContentRenderer::sharedCopy`,
    // `CompositionFill::sharedCopy`; a fill's picture only where it was kept
    // for a scale no smaller than any layer now shows it at) instead of
    // decoding and laying them out again, and its open decoders when it is
    // not drawing. The frames are those of a resolution from scratch.
    // Its pictures are kept by `keeper`, with those of every composition
    // drawn through it (those `previous` read are not read again), and drawn
    // from the file versions `versions` says (`CompositionMedia`).
    ResolvedComposition(const CompositionRenderer::Config& config, ResolvedComposition* previous,
                        std::stop_token stop = {}, std::shared_ptr<PictureKeeper> keeper = PictureKeeper::process(),
                        CompositionMedia::Versions versions = CompositionMedia::Versions::current);
    ~ResolvedComposition();
    ResolvedComposition(const ResolvedComposition&) = delete;
    ResolvedComposition& operator=(const ResolvedComposition&) = delete;

    const CompositionTimeline& timeline() const { return timeline_; }
    // True when a layer must draw on the render owner: frames then come
    // from `frameAsync` called there.
    bool needsMainActorRender() const { return needsMainActorRender_; }
    // Where `frameAsync` runs; null when no layer needs it.
    const std::shared_ptr<RenderOwnerExecutor>& renderOwner() const { return renderOwner_; }
    const CompositionSpec& spec() const { return spec_; }
    // (0, 0, W, H).
    const ImageRect& bounds() const { return bounds_; }
    // Each scene's background, one for the scenes and fill layers showing
    // the same; frames draw them.
    const std::vector<std::shared_ptr<CompositionFill>>& backgrounds() const { return backgrounds_; }
    const std::vector<std::vector<ResolvedCompositionLayer>>& layers() const { return layers_; }
    // The pictures and decoders its layers share.
    const CompositionMedia& media() const { return *media_; }

    // The frame at global time `t` (held within the composition), covering
    // `bounds`: opaque black without scenes. Callable from any thread.
    Image frame(double t);
    // The same, asking main-actor renderers for their content on this
    // thread; call it on `renderOwner()`.
    Image frameAsync(double t);
    // Sets every layer's scrub quality (only 3D device layers use it).
    void setScrubQuality(bool on);
    // With `CompositionMedia::Versions::current`: the frames drawn afterwards
    // look at the files of the pictures they show again, each once, and read
    // again one saved since (`CompositionMedia::lookAgain`). Any thread.
    void lookAgainAtPictures() { media_->lookAgain(); }

    // Decoders left open at most: past this, those used the longest ago
    // are closed (they reopen when asked again).
    static constexpr std::size_t maxOpenMediaLayers = 8;

private:
    bool preparedAlike(const ResolvedComposition& other) const;
    std::unique_ptr<CompositionLayerContentRenderer> sharedRenderer(std::size_t scene, std::size_t index,
                                                                    const CompositionLayer& layer,
                                                                    const ResolvedCompositionLayer::Window& window,
                                                                    const LayerMedia& media);
    Image render(double t, bool onOwner);
    Image renderScene(std::size_t index, double u, bool onOwner);
    std::vector<const ResolvedCompositionLayer*> depthOrderedLayers(std::size_t index, double u) const;

    CompositionTimeline timeline_;
    bool needsMainActorRender_ = false;
    std::shared_ptr<RenderOwnerExecutor> renderOwner_;
    CompositionSpec spec_;
    ImageRect bounds_;
    std::optional<std::filesystem::path> root_;
    std::shared_ptr<CompositionMedia> media_ = CompositionMedia::make();
    // Every fill prepared, one for each fill shown, and the one of each
    // scene's background.
    std::vector<std::shared_ptr<CompositionFill>> fills_, backgrounds_;
    std::vector<std::vector<ResolvedCompositionLayer>> layers_;
    std::vector<std::vector<std::size_t>> documentIndex_;  // of each layer in its scene's document layers
    // The layers the frame being drawn draws, and those the one before drew
    // (sorted); while drawing.
    std::vector<CompositionLayerContentRenderer*> drawnNow_, drawnBefore_;

    std::mutex drawing_;
};

}  // namespace klipo
