#pragma once

#include <deque>
#include <filesystem>
#include <vector>

#include "render/audio/VolumeCurve.hpp"
#include "render/media/MediaTime.hpp"

namespace klipo {

// A stretch of a sound file placed on a track: the file's range from
// `sourceStart` lasting `duration`, played at composition time `at`.
struct AudioSegment {
    std::filesystem::path source;
    MediaTime sourceStart;
    MediaTime duration;
    MediaTime at;

    bool operator==(const AudioSegment&) const = default;
};

struct AudioCompositionTrack {
    int trackID = 0;
    std::vector<AudioSegment> segments;

    // Throws Failure "Could not insert the audio range." for an empty or
    // negative range.
    void insertTimeRange(const std::filesystem::path& source, MediaTime start, MediaTime duration, MediaTime at);
};

// An audio-only media composition: tracks of placed sound segments, mixed
// by `AudioMixExportSession` with one volume curve per track.
class AudioComposition {
public:
    // Mixing opens one decoder per sounding track, so tracks are capped.
    static constexpr int maxTracks = 64;

    // Track identifiers count up from `firstTrackID`, so a composition that
    // also holds other tracks can keep them apart.
    explicit AudioComposition(int firstTrackID = 1) : nextID_(firstTrackID) {}

    // Adds an empty track with a fresh identifier; nullptr at the cap.
    // References stay valid as tracks are added.
    AudioCompositionTrack* addAudioTrack();
    const std::deque<AudioCompositionTrack>& tracks() const { return tracks_; }
    // The end of the last segment.
    MediaTime duration() const;

private:
    std::deque<AudioCompositionTrack> tracks_;
    int nextID_ = 1;
};

// The mix settings of one track.
struct AudioMixInputParameters {
    int trackID = 0;
    VolumeCurve volume;

    bool operator==(const AudioMixInputParameters&) const = default;
};

}  // namespace klipo
