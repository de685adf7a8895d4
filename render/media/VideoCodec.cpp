/*
 * Turns movie codecs to and from their names through the header's JsonEnum table, and words the
 * refusal of odd sizes.
 */
#include "render/media/VideoCodec.hpp"

namespace klipo {

std::optional<CompositionVideoCodec> compositionVideoCodec(std::string_view raw) {
    return enumFromName<CompositionVideoCodec>(raw);
}

std::string_view rawValue(CompositionVideoCodec codec) { return enumName(codec); }

// ProRes passes at any size; h264 at 1921 × 1080 yields the sentence, which VideoWriter::addInput
// returns as its error.
std::optional<std::string> evenSizeProblem(CompositionVideoCodec codec, int width, int height) {
    bool chroma420 = codec == CompositionVideoCodec::h264 || codec == CompositionVideoCodec::hevc;
    if (!chroma420 || (width % 2 == 0 && height % 2 == 0)) return std::nullopt;
    return std::string(codec == CompositionVideoCodec::h264 ? "H.264" : "HEVC") +
           " needs an even width and height; " + std::to_string(width) + " × " + std::to_string(height) +
           " has an odd side";
}

}  // namespace klipo
