/*
 * Stores placed sound ranges per track and works out the composition's length from them on demand.
 */
#include "render/audio/AudioComposition.hpp"

#include "core/support/Failure.hpp"

namespace klipo {

void AudioCompositionTrack::insertTimeRange(const std::filesystem::path& source, MediaTime start, MediaTime duration,
                                            MediaTime at) {
    if (start.value < 0 || duration.value <= 0 || at.value < 0) throw Failure("Could not insert the audio range.");
    segments.push_back({source, start, duration, at});
}

AudioCompositionTrack* AudioComposition::addAudioTrack() {
    if (int(tracks_.size()) >= maxTracks) return nullptr;
    // A deque does not move its elements on push_back, so pointers handed out earlier stay valid.
    tracks_.push_back({nextID_++, {}});
    return &tracks_.back();
}

MediaTime AudioComposition::duration() const {
    double end = 0;
    MediaTime out{0, MediaTime::defaultTimescale};
    for (const auto& t : tracks_)
        for (const auto& s : t.segments) {
            // Ends are compared in seconds, so timescales may differ. A segment at 2 s lasting 3 s
            // ends at 5 s; without segments the result is zero.
            double e = s.at.seconds() + s.duration.seconds();
            if (e > end) {
                end = e;
                out = MediaTime::fromSeconds(e);
            }
        }
    return out;
}

}  // namespace klipo
