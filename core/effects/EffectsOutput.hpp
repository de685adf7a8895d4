#pragma once

#include <cstdint>

#include "core/flow/OutputConfig.hpp"

namespace klipo {

class JsonReader;
class JsonWriter;

// The rendered reel's pixel size, frame rate and aspect class.
struct EffectsOutput {
    std::int64_t widthPx = 1080;
    std::int64_t heightPx = 1920;
    std::int64_t fps = 30;
    OutputConfig::Aspect aspect = OutputConfig::Aspect::vertical;

    bool operator==(const EffectsOutput&) const = default;
};

// Size and fps are required integers; a missing aspect follows the shape
// (a square output is vertical). All four keys are written.
void read(const JsonReader& r, EffectsOutput& v);
void write(JsonWriter& w, const EffectsOutput& v);

}  // namespace klipo
