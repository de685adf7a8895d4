#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "render/audio/AudioComposition.hpp"
#include "render/media/MediaTime.hpp"

namespace klipo {

// A stretch of a movie file placed on the preview's video track.
struct VideoTrackSegment {
    std::filesystem::path source;
    MediaTime sourceStart;
    MediaTime duration;
    MediaTime at;

    bool operator==(const VideoTrackSegment&) const = default;
};

// What the preview player plays: one video track of carrier pieces, whose
// pixels the compositor replaces, and the composition's sound. The video
// track takes the first track identifier; audio tracks follow it.
struct PreviewComposition {
    static constexpr int videoTrackID = 1;

    std::vector<VideoTrackSegment> videoSegments;
    AudioComposition audio{videoTrackID + 1};

    // Throws Failure "Could not insert the carrier range." for an empty or
    // negative range.
    void insertVideoRange(const std::filesystem::path& source, MediaTime start, MediaTime duration, MediaTime at);
    // The end of the last video or audio segment.
    MediaTime duration() const;
};

// The volumes of the composition's audio tracks.
struct AudioMix {
    std::vector<AudioMixInputParameters> inputParameters;

    bool operator==(const AudioMix&) const = default;
};

}  // namespace klipo
