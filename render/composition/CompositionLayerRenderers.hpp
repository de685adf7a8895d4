#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "core/composition/CompositionLayer.hpp"
#include "core/composition/ImageVideoShapeContent.hpp"
#include "core/geometry/GeometryTypes.hpp"
#include "render/composition/CompositionAssets.hpp"
#include "render/composition/CompositionLayerContentRenderer.hpp"
#include "render/image/Image.hpp"

namespace klipo {

class SequentialClipReader;

// A background fill rendered over the canvas once; the same image at every
// time.
class FillCompositionLayer final : public CompositionLayerContentRenderer {
public:
    // `read`: the picture file an image fill was drawn from.
    explicit FillCompositionLayer(Image baked, std::optional<CompositionFileStamp> read = std::nullopt)
        : baked_(std::move(baked)), read_(std::move(read)) {}
    std::optional<Image> contentImage(double) override { return baked_; }
    std::unique_ptr<CompositionLayerContentRenderer> sharedCopy() const override;
    const Image& baked() const { return baked_; }

private:
    Image baked_;
    std::optional<CompositionFileStamp> read_;
};

// A picture centred on the layer's position at its own aspect: cropped,
// placed and masked once when built. Nothing for a file that does not load.
class ImageCompositionLayer final : public CompositionLayerContentRenderer {
public:
    ImageCompositionLayer(const ImageContent& image, const CompositionLayer& layer,
                          const std::optional<std::filesystem::path>& assetRoot, const ImageRect& bounds);
    std::optional<Image> contentImage(double) override { return baked_; }
    std::unique_ptr<CompositionLayerContentRenderer> sharedCopy() const override;
    const std::optional<Image>& baked() const { return baked_; }

private:
    std::optional<Image> baked_;
    CompositionFileStamp read_;
};

// A filled rounded rectangle (an ellipse is drawn as a capsule) centred on
// the layer's position, blurred once when asked.
class ShapeCompositionLayer final : public CompositionLayerContentRenderer {
public:
    ShapeCompositionLayer(const ShapeContent& shape, const CompositionLayer& layer, const ImageRect& bounds);
    std::optional<Image> contentImage(double) override { return baked_; }
    std::unique_ptr<CompositionLayerContentRenderer> sharedCopy() const override {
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
class VideoCompositionLayer final : public CompositionLayerContentRenderer {
public:
    VideoCompositionLayer(const VideoContent& video, const std::optional<std::filesystem::path>& assetRoot,
                          const ImageRect& bounds);
    ~VideoCompositionLayer() override;

    std::optional<Image> contentImage(double atLocal) override;
    bool holdsOpenMedia() const override { return clip_ != nullptr; }
    void releaseMedia() override;
    std::unique_ptr<CompositionLayerContentRenderer> sharedCopy() const override;
    void handMediaTo(CompositionLayerContentRenderer& copy) override;

    // The target in document coordinates (y down) and on the canvas (y up).
    const PixelRect& target() const { return target_; }
    const ImageRect& targetCG() const { return targetCG_; }

private:
    // Everything but the clip reader.
    VideoCompositionLayer(const VideoCompositionLayer& other);

    std::filesystem::path url_;
    CompositionFileStamp read_;
    VideoClip clipWindow_;
    bool holdLastFrame_ = true;
    std::unique_ptr<SequentialClipReader> clip_;  // made on first use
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
