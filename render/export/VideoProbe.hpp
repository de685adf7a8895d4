#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace klipo {

// What the probe of a raw recording found: the picture size and frame rate,
// the opening and closing sync flashes and the marker blips. Times are the
// frames' presentation times in seconds as the file states them.
struct VideoProbe {
    std::int64_t widthPx = 0;
    std::int64_t heightPx = 0;
    double fps = 0;
    std::optional<double> syncSeconds;     // first frame of the opening flash
    std::optional<double> syncEndSeconds;  // first frame after it; none when the movie ends in it
    std::optional<double> endFlashStartSeconds;
    // First frame after the closing flash, or the last frame read when the
    // movie ends in it.
    std::optional<double> endFlashEndSeconds;
    std::vector<double> markBlipSeconds;  // first frame of each blip, in movie order

    bool operator==(const VideoProbe&) const = default;
};

// Probing offered as a service: callers hold this interface only.
class VideoProbeService {
public:
    static constexpr double defaultScanLimit = 4.0;

    virtual ~VideoProbeService() = default;
    // A flash counts as the opening flash only when it begins at or before
    // `scanLimit` seconds.
    virtual VideoProbe probe(const std::filesystem::path& rawVideo, double scanLimit) const = 0;
    VideoProbe probe(const std::filesystem::path& rawVideo) const { return probe(rawVideo, defaultScanLimit); }
};

class VideoProbeServiceImpl final : public VideoProbeService {
public:
    using VideoProbeService::probe;
    VideoProbe probe(const std::filesystem::path& rawVideo, double scanLimit) const override;
};

}  // namespace klipo
