/*
 * Builds a text key from the output's pixel size and the layer fields a measurement depends on,
 * and looks it up in a map the caller owns. The caller first gets the key from sizeSignature, then
 * hands it to size with the function to run on a miss. Key and function must describe the same
 * layer and output, or a wrong size stays stored under that key.
 */
#include "core/authoring/ContentSizeCache.hpp"

#include <fmt/format.h>

#include "core/support/NumberText.hpp"
#include "core/typography/FontWeight.hpp"

namespace klipo::ContentSizeCache {

std::string sizeSignature(const CompositionLayer& layer, const CompositionOutput& output) {
    // Fields are joined unescaped: a "|" inside a text can only make two
    // texts share a key if every other field matches too.
    std::string key = fmt::format("{}x{}|", output.widthPx, output.heightPx);
    const auto number = [](double value) { return NumberText::description(value); };
    if (const TextContent* text = layer.content.asText()) {
        key += fmt::format("t|{}|{}|{}|{}|{}|{}|{}", text->text, number(text->sizeFraction), text->font.value_or(""),
                           rawValue(text->fontWeight), number(text->maxWidthFraction), text->alignment.value_or(""),
                           number(text->trackingEm));
    } else if (const ImageContent* image = layer.content.asImage()) {
        key += fmt::format("i|{}|{}", image->path,
                           image->heightFraction ? number(*image->heightFraction) : std::string("nil"));
    } else if (const ShapeContent* shape = layer.content.asShape()) {
        key += fmt::format("s|{}|{}", number(shape->widthFraction), number(shape->heightFraction));
    } else {
        key += "z";
    }
    return key;
}

LogicalSize size(Sizes& cache, const std::string& signature, const Measure& measure) {
    if (auto found = cache.find(signature); found != cache.end()) return found->second;
    const LogicalSize measured = measure();
    // The check comes after the lookup and the measuring, so a hit never empties the cache, and a
    // measure() that throws leaves it as it was.
    if (cache.size() >= capacity) cache.clear();
    cache.emplace(signature, measured);
    return measured;
}

}  // namespace klipo::ContentSizeCache
