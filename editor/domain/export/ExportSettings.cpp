/*
 * Turns the export choices into labels, encoder codecs, file types, pixel sizes and frame rates. A
 * video's file type is picked from the container that effectiveContainer settles on, so codec and
 * extension agree. Sizes go through targetDimensions, which clamps the document's sides, applies
 * the preset and the GIF cap, and only then makes both sides even.
 */
#include "editor/domain/export/ExportSettings.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "render/media/FrameSequenceEncoder.hpp"

namespace klipo {

std::string_view label(ExportFormat format) {
    switch (format) {
        case ExportFormat::video: return "Video";
        case ExportFormat::gif: return "GIF";
    }
    return {};
}

std::string_view label(VideoCodec codec) {
    switch (codec) {
        case VideoCodec::h264: return "H.264";
        case VideoCodec::hevc: return "HEVC";
        case VideoCodec::proRes422HQ: return "ProRes 422 HQ";
        case VideoCodec::proRes4444: return "ProRes 4444";
    }
    return {};
}

std::string_view label(ResolutionPreset resolution) {
    switch (resolution) {
        case ResolutionPreset::native: return "Native";
        case ResolutionPreset::p1080: return "1080p";
        case ResolutionPreset::k4: return "4K";
    }
    return {};
}

bool isProRes(VideoCodec codec) { return codec == VideoCodec::proRes422HQ || codec == VideoCodec::proRes4444; }

CompositionVideoCodec avCodec(VideoCodec codec) {
    switch (codec) {
        case VideoCodec::h264: return CompositionVideoCodec::h264;
        case VideoCodec::hevc: return CompositionVideoCodec::hevc;
        case VideoCodec::proRes422HQ: return CompositionVideoCodec::proRes422HQ;
        case VideoCodec::proRes4444: return CompositionVideoCodec::proRes4444;
    }
    // Reached only by a value outside the enumerators, as every case above returns.
    return CompositionVideoCodec::h264;
}

OutputConfig::Container effectiveContainer(VideoCodec codec, OutputConfig::Container container) {
    return isProRes(codec) ? OutputConfig::Container::mov : container;
}

FileContentType contentType(ExportFormat format, VideoCodec codec, OutputConfig::Container container) {
    if (format == ExportFormat::gif) return FileContentType::gif();
    return effectiveContainer(codec, container) == OutputConfig::Container::mov ? FileContentType::quickTimeMovie()
                                                                                  : FileContentType::mpeg4Movie();
}

std::optional<std::int64_t> targetWidth(ResolutionPreset resolution) {
    switch (resolution) {
        case ResolutionPreset::native: return std::nullopt;
        case ResolutionPreset::p1080: return 1080;
        case ResolutionPreset::k4: return 2160;
    }
    return std::nullopt;
}

namespace ReelExporter {

namespace {

// Nearest integer, halves away from zero, held within the 64-bit range.
std::int64_t saturatingRound(double x) {
    constexpr double limit = 9223372036854775807.0;  // 2^63, the first double past the range
    if (std::isnan(x)) return 0;
    // llround has no defined result outside the 64-bit range, so both ends are cut off first; 2^63
    // itself no longer fits, hence `>=`.
    if (x >= limit) return std::numeric_limits<std::int64_t>::max();
    if (x <= -limit) return std::numeric_limits<std::int64_t>::min();
    return std::llround(x);
}

std::int64_t evenAtLeastTwo(std::int64_t side) {
    // Rounding down keeps a capped width within its cap: 405 becomes 404, while 0 and 1 end as 2.
    if (side % 2 != 0) side -= 1;
    return side < 2 ? 2 : side;
}

}  // namespace

Dimensions targetDimensions(std::int64_t nativeWidth, std::int64_t nativeHeight, ResolutionPreset resolution,
                            ExportFormat format) {
    // Sides below 1 count as 1, so neither this division nor the one by `aspect` meets a zero.
    const std::int64_t W = std::max<std::int64_t>(nativeWidth, 1);
    const std::int64_t H = std::max<std::int64_t>(nativeHeight, 1);
    const double aspect = double(H) / double(W);

    std::int64_t w = W;
    // A portrait or square frame takes the preset as its width. A landscape one must reach it with
    // its height, so the width is derived: 1920x1080 at 2160 has aspect 0.5625 and becomes 3840
    // wide.
    if (auto shortSide = targetWidth(resolution)) w = H >= W ? *shortSide : saturatingRound(double(*shortSide) / aspect);
    if (format == ExportFormat::gif) w = std::min(w, animatedWidthCap);
    // Derived from the capped width to keep the proportions: a native 1920x1080 GIF gets 720 by
    // 405, returned as 720x404.
    const std::int64_t h = saturatingRound(aspect * double(w));
    return {evenAtLeastTwo(w), evenAtLeastTwo(h)};
}

std::int64_t targetFps(std::int64_t fps, ExportFormat format) {
    const std::int64_t f = std::max<std::int64_t>(fps, 1);
    return format == ExportFormat::gif ? std::min(f, animatedFpsCap) : f;
}

}  // namespace ReelExporter
}  // namespace klipo
