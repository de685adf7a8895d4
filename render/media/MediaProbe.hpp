#pragma once

#include <filesystem>
#include <optional>

namespace klipo {

// What a media file holds, read from its container without decoding.
struct MediaInfo {
    double durationSec = 0;
    bool hasVideo = false;
    bool hasAudio = false;
    double videoDurationSec = 0;
    double audioDurationSec = 0;
    // The first video track's average frame rate; 0 when unknown.
    double videoFrameRate = 0;
    // The first video track's picture size as stored (no rotation); 0 when unknown.
    int videoWidth = 0;
    int videoHeight = 0;

    bool operator==(const MediaInfo&) const = default;
};

struct MediaProbe {
    // None when the file is missing or not a media file we read.
    static std::optional<MediaInfo> probe(const std::filesystem::path& path);
    // The same, throwing Failure with the media library's sentence when the
    // file cannot be opened.
    static MediaInfo read(const std::filesystem::path& path);
};

}  // namespace klipo
