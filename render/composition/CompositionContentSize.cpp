/*
 * Measures a layer according to its kind of content and answers a zero size for whatever it cannot
 * measure. Text runs through a full layout, shapes scale with the output, and images have their
 * size read from the file and passed to `ofImage`, which also serves callers that already know the
 * pixel size.
 */
#include "render/composition/CompositionContentSize.hpp"

#include "render/composition/CompositionAssets.hpp"
#include "render/composition/TextCompositionLayer.hpp"
#include "render/image/ImageFile.hpp"
#include "render/kinetictext/KineticTextBlock.hpp"
#include "render/kinetictext/KineticTextLayout.hpp"

namespace klipo {

CompositionContentSize::Size CompositionContentSize::of(const CompositionLayer& layer, const CompositionSpec& spec,
                                                        const std::optional<std::filesystem::path>& assetRoot) {
    const double W = double(spec.output.widthPx), H = double(spec.output.heightPx);
    if (const TextContent* text = layer.content.asText()) {
        // Seed 0: a lone layer has no scene or layer index. The font file is
        // not registered here, and colour animation does not change sizes.
        const CardText card = TextCompositionLayer::cardText(*text, spec, assetRoot, 0);
        const auto layout =
            KineticTextLayout::build(card.text, card.emphasis, KineticTextBlock::captionStyle(card, W, H), card.kinetic.scope,
                                     NormalizedPoint{0.5, 0.5}, false, W, H, card.alignment);
        if (!layout || layout->elements.empty()) return {};
        // Only the extent of the union is returned, not where the centred block landed.
        const ImageRect u = KineticTextBlock::unionRect(*layout);
        return {u.width(), u.height()};
    }
    if (const ShapeContent* shape = layer.content.asShape()) return {shape->widthFraction * W, shape->heightFraction * H};
    if (const ImageContent* image = layer.content.asImage()) {
        const ImageFile::SizeRead read = ImageFile::readSize(CompositionAssets::resolve(image->path, assetRoot));
        if (!read.size) return {};
        return ofImage(*image, read.size->width, read.size->height, spec);
    }
    return {};
}

CompositionContentSize::Size CompositionContentSize::ofImage(const ImageContent& image, double w, double h,
                                                             const CompositionSpec& spec) {
    // Guards the division below; the negated test turns away NaN as well as zero and negative
    // heights.
    if (!(h > 0)) return {};
    // The width follows the height to keep the aspect ratio. An 800 × 400 picture at fraction 0.5
    // of a 1080 high output becomes 1080 × 540; without a fraction it stays 800 × 400.
    const double target = image.heightFraction ? *image.heightFraction * double(spec.output.heightPx) : h;
    return {target / h * w, target};
}

}  // namespace klipo
