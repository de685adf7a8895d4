/*
 * Collects the carrier pieces of the preview's video track, refusing bad ranges, and measures how
 * long picture and sound last together.
 */
#include "render/preview/PreviewComposition.hpp"

#include "core/support/Failure.hpp"

namespace klipo {

void PreviewComposition::insertVideoRange(const std::filesystem::path& source, MediaTime start, MediaTime duration,
                                          MediaTime at) {
    if (start.value < 0 || duration.value <= 0 || at.value < 0) throw Failure("Could not insert the carrier range.");
    videoSegments.push_back({source, start, duration, at});
}

MediaTime PreviewComposition::duration() const {
    MediaTime end = audio.duration();
    for (const auto& s : videoSegments) {
        // Goes through seconds, as the timescales may differ: a piece at 2 s lasting 3 s moves an
        // end of 4 s to 5 s.
        MediaTime e = MediaTime::fromSeconds(s.at.seconds() + s.duration.seconds());
        if (e.seconds() > end.seconds()) end = e;
    }
    return end;
}

}  // namespace klipo
