#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>

#include "core/composition/CompositionSpec.hpp"
#include "core/geometry/GeometryTypes.hpp"

namespace klipo {

// Measured content sizes keyed by what the measurement depends on, so the
// inspector's position fields measure a text or image once per change of
// those fields rather than on every read.
class ContentSizeCache {
public:
    // Holding this many entries, the next new key empties the cache first.
    static constexpr std::size_t capacity = 257;

    using Measure = std::function<LogicalSize()>;

    // "1920x1080|s|0.3|0.3": the output size, then the fields the kind's
    // measurement reads (text: t, text, size, font, weight, max width,
    // alignment, tracking; image: i, path, height; shape: s, width, height;
    // device, video and fill, which measure nothing: z).
    static std::string sizeSignature(const CompositionLayer& layer, const CompositionOutput& output);

    // The cached size for the key, else `measure()` stored under it.
    LogicalSize size(const std::string& signature, const Measure& measure);

    std::size_t count() const { return sizes_.size(); }

private:
    std::map<std::string, LogicalSize, std::less<>> sizes_;
};

}  // namespace klipo
