#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>

#include "core/composition/CompositionLayer.hpp"
#include "core/composition/ImageVideoShapeContent.hpp"
#include "core/geometry/GeometryTypes.hpp"
#include "core/theme/BackgroundFill.hpp"
#include "render/composition/CompositionAssets.hpp"
#include "render/composition/CompositionLayerContentRenderer.hpp"
#include "render/composition/CompositionMedia.hpp"
#include "render/image/Image.hpp"

namespace klipo {

// A background fill over the canvas: a scene's background or what a fill
// layer shows, one for all the scenes and layers of a composition showing an
// equal fill as large. A colour, a gradient or a built-in picture is drawn
// once. A picture file is read through `media` when a frame draws the fill
// (or ahead of it), and what is drawn from it is kept while frames draw it;
// its owner lets go of that once a frame does not (`dropPicturesUnlessDrawn`),
// so that the media can let the picture go within its budget. One thread at
// a time, as layers.
class CompositionFill {
public:
    // `scale`: the most a layer enlarges the fill; its picture is read as
    // large as that.
    CompositionFill(const BackgroundFill& fill, const std::optional<std::filesystem::path>& assetRoot,
                    const ImageRect& bounds, std::shared_ptr<CompositionMedia> media, double scale = 1);
    CompositionFill(const CompositionFill&) = delete;
    CompositionFill& operator=(const CompositionFill&) = delete;

    // The fill as drawn in the media's current frame, which it counts as
    // drawing it.
    Image image();
    // Lets go of what it drew from its picture when the media's current
    // frame did not draw it.
    void dropPicturesUnlessDrawn();

    // As the document gives it.
    const BackgroundFill& fill() const { return fill_; }
    double scale() const { return scale_; }
    // The picture file it reads, and how; none for a fill without one.
    const std::optional<ShownPicture>& picture() const { return picture_; }
    // The same fill over `media`, a later resolution's, sharing what was
    // drawn once but nothing drawn from a picture file; none when `media`
    // stamps that file otherwise (it changed since). Reads only what
    // construction set, so it may run while this one draws.
    std::shared_ptr<CompositionFill> sharedCopy(std::shared_ptr<CompositionMedia> media) const;

private:
    // Everything but what it drew, over `media`.
    CompositionFill(const CompositionFill& other, std::shared_ptr<CompositionMedia> media);

    BackgroundFill fill_;
    BackgroundFill absolute_;  // its file found from the asset root
    ImageRect bounds_;
    std::shared_ptr<CompositionMedia> media_;
    double scale_ = 1;
    std::optional<ShownPicture> picture_;
    std::optional<Image> baked_;  // a fill without a picture file
    // The picture last drawn (none when it did not load: the fallback
    // shows), and what was drawn from it.
    struct Drawn {
        std::optional<Image> picture;
        Image image;
    };
    std::optional<Drawn> drawn_;
    std::uint64_t drawnIn_ = 0;  // the media's frame
};

// A background fill as a layer: the composition's `CompositionFill`, which
// it shares with the scenes and layers showing the same, and which the
// composition lets go of.
class FillCompositionLayer final : public CompositionLayerContentRenderer {
public:
    explicit FillCompositionLayer(std::shared_ptr<CompositionFill> fill) : fill_(std::move(fill)) {}
    std::optional<Image> contentImage(double) override { return fill_->image(); }
    std::optional<ShownPicture> shownPicture() const override { return fill_->picture(); }
    const std::shared_ptr<CompositionFill>& fill() const { return fill_; }

private:
    std::shared_ptr<CompositionFill> fill_;
};

// A picture centred on the layer's position at its own aspect, cropped,
// placed and masked. Nothing for a file that does not load. The picture is
// read through `media`, once for all the layers showing it, when the layer
// is first drawn (or ahead of it); what is placed from it is kept while the
// layer is drawn frame after frame, and made again from the picture after
// the layer was not drawn.
class ImageCompositionLayer final : public CompositionLayerContentRenderer {
public:
    ImageCompositionLayer(const ImageContent& image, const CompositionLayer& layer,
                          const std::optional<std::filesystem::path>& assetRoot, const ImageRect& bounds,
                          const LayerMedia& media = {});
    // With the layer's `CompositionLayerPose::largestScale` over its window,
    // worked out once by the caller.
    ImageCompositionLayer(const ImageContent& image, const CompositionLayer& layer,
                          const std::optional<std::filesystem::path>& assetRoot, const ImageRect& bounds,
                          const LayerMedia& media, double largestScale);
    std::optional<Image> contentImage(double) override;
    std::unique_ptr<CompositionLayerContentRenderer> sharedCopy(const LayerMedia& media) const override;
    void dropPictures() override { drawn_.reset(); }
    std::optional<ShownPicture> shownPicture() const override { return picture_; }
    // The most the layer's pose enlarges its picture over `length` seconds
    // (`CompositionLayerPose::largestScale`); 1 for a picture drawn at its
    // own size, which asks for no size.
    static double largestScale(const ImageContent& image, const CompositionLayer& layer, double length,
                               std::stop_token stop = {});
    // The picture the layer shows, as `media` stamped its file, and how it
    // asks for it, when its pose enlarges it at most `largestScale` times.
    static ShownPicture picture(const ImageContent& image, const std::optional<std::filesystem::path>& assetRoot,
                                const ImageRect& bounds, double largestScale, CompositionMedia& media);

private:
    // Everything but what it drew, over `media`.
    ImageCompositionLayer(const ImageCompositionLayer& other, const LayerMedia& media);
    std::optional<Image> placed(const Image& picture) const;

    ImageContent image_;
    PixelPoint position_;
    ImageRect bounds_;
    LayerMedia media_;
    ShownPicture picture_;
    // The picture last drawn, and what was placed from it.
    struct Drawn {
        Image picture;
        std::optional<Image> placed;
    };
    std::optional<Drawn> drawn_;
};

// A filled rounded rectangle (an ellipse is drawn as a capsule) centred on
// the layer's position, blurred once when asked.
class ShapeCompositionLayer final : public CompositionLayerContentRenderer {
public:
    ShapeCompositionLayer(const ShapeContent& shape, const CompositionLayer& layer, const ImageRect& bounds);
    std::optional<Image> contentImage(double) override { return baked_; }
    std::unique_ptr<CompositionLayerContentRenderer> sharedCopy(const LayerMedia&) const override {
        return std::make_unique<ShapeCompositionLayer>(*this);
    }
    const Image& baked() const { return baked_; }
    // The corner radius in pixels of a shape w × h pixels.
    static double cornerRadius(const ShapeContent& shape, double w, double h);

private:
    Image baked_;
};

// A clip's frames fitted into a rectangle of the canvas (cover crops to it,
// contain leaves transparent bars), optionally masked to rounded corners.
// Frames come through `media`, one decoder for the layers showing the same.
class VideoCompositionLayer final : public CompositionLayerContentRenderer {
public:
    VideoCompositionLayer(const VideoContent& video, const std::optional<std::filesystem::path>& assetRoot,
                          const ImageRect& bounds, const LayerMedia& media = {});
    ~VideoCompositionLayer() override;

    std::optional<Image> contentImage(double atLocal) override;
    bool holdsOpenMedia() const override { return clip_->isOpen(); }
    std::unique_ptr<CompositionLayerContentRenderer> sharedCopy(const LayerMedia& media) const override;
    void handMediaTo(CompositionLayerContentRenderer& copy) override;

    // The target in document coordinates (y down) and on the canvas (y up).
    const PixelRect& target() const { return target_; }
    const ImageRect& targetCG() const { return targetCG_; }

private:
    // Everything but the clip, which comes from `media`.
    VideoCompositionLayer(const VideoCompositionLayer& other, const LayerMedia& media);

    std::filesystem::path url_;
    FileStamp read_;
    VideoClip clipWindow_;
    bool holdLastFrame_ = true;
    std::shared_ptr<SharedClip> clip_;
    VideoFit fit_;
    PixelRect target_;
    ImageRect targetCG_;
    std::optional<Image> mask_;
    std::optional<NormalizedRect> sourceRect_;
    ImageRect bounds_;
};

// Pixels of `image` where `mask` is white; transparent elsewhere.
Image maskedToShape(const Image& image, const Image& mask);

}  // namespace klipo
