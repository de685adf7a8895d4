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
namespace ContentSizeCache {

using Sizes = std::map<std::string, LogicalSize, std::less<>>;
using Measure = std::function<LogicalSize()>;

// Holding this many entries, the next new key empties the cache first.
inline constexpr std::size_t capacity = 257;

// "1920x1080|s|0.3|0.3": the output size, then the fields the kind's
// measurement reads (text: t, text, size, font, weight, max width,
// alignment, tracking; image: i, path, height; shape: s, width, height;
// device, video and fill, which measure nothing: z).
std::string sizeSignature(const CompositionLayer& layer, const CompositionOutput& output);

// The cached size for the key, else `measure()` stored under it.
LogicalSize size(Sizes& cache, const std::string& signature, const Measure& measure);

}  // namespace ContentSizeCache

}  // namespace klipo
