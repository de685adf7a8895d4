#include "render/composition/CompositionContentSize.hpp"

#include "render/composition/CompositionAssets.hpp"
#include "render/image/ImageFile.hpp"

namespace klipo {

CompositionContentSize::Size CompositionContentSize::of(const CompositionLayer& layer, const CompositionSpec& spec,
                                                        const std::optional<std::filesystem::path>& assetRoot) {
    const double W = double(spec.output.widthPx), H = double(spec.output.heightPx);
    if (const ShapeContent* shape = layer.content.asShape()) return {shape->widthFraction * W, shape->heightFraction * H};
    if (const ImageContent* image = layer.content.asImage()) {
        const auto loaded = ImageFile::load(CompositionAssets::resolve(image->path, assetRoot));
        if (!loaded) return {};
        const double w = loaded->extent().width(), h = loaded->extent().height();
        if (!(h > 0)) return {};
        const double target = image->heightFraction ? *image->heightFraction * H : h;
        return {target / h * w, target};
    }
    return {};
}

}  // namespace klipo
