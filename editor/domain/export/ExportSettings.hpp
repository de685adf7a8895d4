#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "core/flow/OutputConfig.hpp"
#include "core/support/JsonEnum.hpp"

namespace klipo {

enum class CompositionVideoCodec;

// What kind of file an export makes.
enum class ExportFormat { video, gif };
// The codec of a video export.
enum class VideoCodec { h264, hevc, proRes422HQ, proRes4444 };
// The size an export is rendered at.
enum class ResolutionPreset { native, p1080, k4 };

// Raw values (`id`s): exact, case-sensitive. `enumFromName` is the
// raw-value constructor, `JsonEnum<E>::cases` the case list in order.
template <>
struct JsonEnum<ExportFormat> {
    static constexpr std::string_view typeName = "ExportFormat";
    static constexpr std::pair<ExportFormat, std::string_view> cases[] = {{ExportFormat::video, "video"},
                                                                          {ExportFormat::gif, "gif"}};
};

template <>
struct JsonEnum<VideoCodec> {
    static constexpr std::string_view typeName = "VideoCodec";
    static constexpr std::pair<VideoCodec, std::string_view> cases[] = {{VideoCodec::h264, "h264"},
                                                                        {VideoCodec::hevc, "hevc"},
                                                                        {VideoCodec::proRes422HQ, "proRes422HQ"},
                                                                        {VideoCodec::proRes4444, "proRes4444"}};
};

template <>
struct JsonEnum<ResolutionPreset> {
    static constexpr std::string_view typeName = "ResolutionPreset";
    static constexpr std::pair<ResolutionPreset, std::string_view> cases[] = {{ResolutionPreset::native, "native"},
                                                                              {ResolutionPreset::p1080, "p1080"},
                                                                              {ResolutionPreset::k4, "k4"}};
};

// A file type, as the save panel filters by it.
struct FileContentType {
    std::string_view mimeType;
    std::string_view fileExtension;  // without the dot

    static constexpr FileContentType gif() { return {"image/gif", "gif"}; }
    static constexpr FileContentType quickTimeMovie() { return {"video/quicktime", "mov"}; }
    static constexpr FileContentType mpeg4Movie() { return {"video/mp4", "mp4"}; }

    bool operator==(const FileContentType&) const = default;
};

// The names the export sheet shows.
std::string_view label(ExportFormat format);
std::string_view label(VideoCodec codec);
std::string_view label(ResolutionPreset resolution);

bool isProRes(VideoCodec codec);
// The movie encoder's codec for the setting.
CompositionVideoCodec avCodec(VideoCodec codec);
// The container a video export really gets: ProRes is always QuickTime.
OutputConfig::Container effectiveContainer(VideoCodec codec, OutputConfig::Container container);
// The type of an export's file: GIF, QuickTime (ProRes or mov) or MPEG-4.
FileContentType contentType(ExportFormat format, VideoCodec codec, OutputConfig::Container container);
// The length the preset gives the frame's shorter side; none keeps the size.
std::optional<std::int64_t> targetWidth(ResolutionPreset resolution);

// The export vocabulary shared by the composition export and the reel
// exporter, and the one sizing rule of every export.
namespace ReelExporter {

struct Settings {
    ExportFormat format = ExportFormat::video;
    VideoCodec codec = VideoCodec::h264;  // ignored for GIF
    OutputConfig::Container container = OutputConfig::Container::mp4;  // ignored for GIF
    ResolutionPreset resolution = ResolutionPreset::native;
    std::int64_t fps = 30;

    bool operator==(const Settings&) const = default;
};

struct Dimensions {
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool operator==(const Dimensions&) const = default;
};

// The widest frame and the highest rate a GIF may have.
inline constexpr std::int64_t animatedWidthCap = 720;
inline constexpr std::int64_t animatedFpsCap = 18;

// The preset gives the shorter side its length (enlarging too), a GIF is
// capped in width before its height is derived, and both sides end even and
// at least 2. Sizes come from documents: results saturate instead of
// overflowing; whether the renderer takes them is its own check.
Dimensions targetDimensions(std::int64_t nativeWidth, std::int64_t nativeHeight, ResolutionPreset resolution,
                            ExportFormat format);
// At least 1; a GIF at most animatedFpsCap.
std::int64_t targetFps(std::int64_t fps, ExportFormat format);

}  // namespace ReelExporter
}  // namespace klipo
