#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/flow/OutputConfig.hpp"
#include "core/support/JsonEnum.hpp"

namespace klipo {

// The video codec of a movie export.
enum class CompositionVideoCodec { h264, hevc, proRes422HQ, proRes4444 };

template <>
struct JsonEnum<CompositionVideoCodec> {
    static constexpr std::string_view typeName = "CompositionVideoCodec";
    static constexpr std::pair<CompositionVideoCodec, std::string_view> cases[] = {
        {CompositionVideoCodec::h264, "h264"},
        {CompositionVideoCodec::hevc, "hevc"},
        {CompositionVideoCodec::proRes422HQ, "proRes422HQ"},
        {CompositionVideoCodec::proRes4444, "proRes4444"},
    };
};

std::optional<CompositionVideoCodec> compositionVideoCodec(std::string_view rawValue);
std::string_view rawValue(CompositionVideoCodec codec);

// The movie container of an export ("mp4" or "mov").
using OutputContainer = OutputConfig::Container;

// H.264 and HEVC store 4:2:0 chroma, which needs an even width and height:
// the sentence saying so for an odd size (no final stop), else nothing.
std::optional<std::string> evenSizeProblem(CompositionVideoCodec codec, int width, int height);

}  // namespace klipo
