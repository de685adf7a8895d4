#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>

#include "core/composition/CompositionLayer.hpp"
#include "core/composition/ImageVideoShapeContent.hpp"
#include "core/geometry/GeometryTypes.hpp"
#include "render/composition/CompositionAssets.hpp"
#include "render/composition/CompositionLayerContentRenderer.hpp"
#include "render/composition/CompositionMedia.hpp"
#include "render/image/Image.hpp"

namespace klipo {

// A background fill rendered over the canvas once; the same image at every
// time.
class FillCompositionLayer final : public CompositionLayerContentRenderer {
public:
    // `read`: the picture file an image fill was drawn from.
    explicit FillCompositionLayer(Image baked, std::optional<CompositionFileStamp> read = std::nullopt)
        : baked_(std::move(baked)), read_(std::move(read)) {}
    std::optional<Image> contentImage(double) override { return baked_; }
    std::unique_ptr<CompositionLayerContentRenderer> sharedCopy(const LayerMedia&) const override;
    const Image& baked() const { return baked_; }

private:
    Image baked_;
    std::optional<CompositionFileStamp> read_;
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
    // The picture the layer shows and how it asks for it.
    const CompositionFileStamp& read() const { return read_; }
    const CompositionMedia::Showing& showing() const { return showing_; }
    // The most the layer's pose enlarges its picture over `length` seconds
    // (`CompositionLayerPose::largestScale`); 1 for a picture drawn at its
    // own size, which asks for no size.
    static double largestScale(const ImageContent& image, const CompositionLayer& layer, double length,
                               std::stop_token stop = {});
    // The picture the layer shows and how it asks for it, when its pose
    // enlarges it at most `largestScale` times.
    static std::pair<CompositionFileStamp, CompositionMedia::Showing> picture(
        const ImageContent& image, const std::optional<std::filesystem::path>& assetRoot, const ImageRect& bounds,
        double largestScale);

private:
    // Everything but what it drew, over `media`.
    ImageCompositionLayer(const ImageCompositionLayer& other, const LayerMedia& media);
    std::optional<Image> placed(const Image& picture) const;

    ImageContent image_;
    PixelPoint position_;
    ImageRect bounds_;
    LayerMedia media_;
    CompositionFileStamp read_;
    CompositionMedia::Showing showing_;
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
    CompositionFileStamp read_;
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
