#pragma once

#include <memory>
#include <optional>

#include "render/composition/ShownPicture.hpp"
#include "render/image/Image.hpp"

namespace klipo {

struct LayerMedia;

// The content of one layer of a resolved composition: an image in canvas
// coordinates at a layer-local time. A renderer belongs to one resolved
// composition and keeps state that advances with use (clip readers), so it
// takes no lock and is asked for one frame at a time.
class CompositionLayerContentRenderer {
public:
    virtual ~CompositionLayerContentRenderer() = default;

    // `atLocal` is seconds from the start of the layer's window; nothing when
    // there is nothing to draw then.
    virtual std::optional<Image> contentImage(double atLocal) = 0;
    // True for renderers that must draw on the composition's render owner
    // (the 3D device layer on the GL thread).
    virtual bool needsMainActorRender() const { return false; }
    // Called on the render owner's thread. Every 2D kind gives exactly what
    // `contentImage` gives for the same time.
    virtual std::optional<Image> contentImageAsync(double atLocal) { return contentImage(atLocal); }
    // 3D device layers reuse their last screen frame while the user scrubs;
    // other kinds have nothing to change.
    virtual void setScrubQuality(bool) {}

    // Whether the renderer's clip has its decoder open now.
    virtual bool holdsOpenMedia() const { return false; }
    // Lets go of what it keeps made from a picture its media keeps within a
    // budget (the picture placed on the canvas), while it is not drawn: a
    // picture let go by the media is then let go of by all. Called between
    // frames, for a layer the last frame did not draw.
    virtual void dropPictures() {}
    // The picture it reads through its media as it draws, which the
    // composition reads ahead of the frames that show the layer and keeps
    // within its budget; none for kinds that read none so.
    virtual std::optional<ShownPicture> shownPicture() const { return std::nullopt; }

    // A renderer for a later resolution of an equal layer (same document,
    // window, output, fonts, seed and asset root) over this one's prepared
    // images, which are immutable: the same frames without decoding or
    // laying out again. Its clip comes from `media`, the later
    // resolution's. None when a file it read has changed since, and for
    // kinds that keep nothing worth sharing or whose state advances with
    // use. Reads only what construction set, so it may run while this one
    // draws.
    virtual std::unique_ptr<CompositionLayerContentRenderer> sharedCopy(const LayerMedia& /*media*/) const {
        return nullptr;
    }
    // Gives this renderer's open decoder to `copy`, made by `sharedCopy`,
    // which then reads on from it instead of opening its own. Only while
    // neither draws.
    virtual void handMediaTo(CompositionLayerContentRenderer& /*copy*/) {}
};

}  // namespace klipo
