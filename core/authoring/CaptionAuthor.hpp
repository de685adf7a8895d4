#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/camera/MotionSpec.hpp"
#include "core/authoring/CaptionCopySource.hpp"
#include "core/captions/CaptionStyle.hpp"
#include "core/captions/Narration.hpp"
#include "core/authoring/EffectsAuthor.hpp"
#include "core/flow/FlowSpec.hpp"
#include "core/timeline/Timeline.hpp"

namespace klipo {

// Writes a first set of captions for a recording: one line of copy per hero
// beat of the camera plan (the earliest `maxCaptions`), cleaned, without
// immediate repeats, timed to start after each beat and stay long enough to
// read. Synchronous: it waits for the copy source, so callers run it off the
// UI thread. The only error is the copy source's, passed on unchanged.
struct CaptionAuthor {
    struct Options {
        CaptionTone tone;
        std::int64_t maxWords;     // per caption; below 1 counts as 1
        std::int64_t maxCaptions;  // beats captioned at most; below 0 counts as 0
        double minDwellSec;        // shortest time on screen
        double dwellPerWordSec;    // reading time per word
        CaptionStyle style;        // the narration's style

        Options(CaptionTone tone, std::int64_t maxWords, std::int64_t maxCaptions, double minDwellSec,
                double dwellPerWordSec, CaptionStyle style)
            : tone(tone),
              maxWords(maxWords),
              maxCaptions(maxCaptions),
              minDwellSec(minDwellSec),
              dwellPerWordSec(dwellPerWordSec),
              style(std::move(style)) {}

        bool operator==(const Options&) const = default;
    };

    // From the flow and the recording: the copy source learns each step's
    // target, typed text, mock state, entry screen and the author's caption.
    // None, without asking the copy source, when there is nothing to caption.
    static std::optional<Narration> author(const FlowSpec& flow, const Timeline& timeline, const MotionSpec& motion,
                                           const Options& options, const CaptionCopySource& copy);

    // From the recording alone: the copy source learns each event's type and label.
    static std::optional<Narration> author(const Timeline& timeline, const MotionSpec& motion, const Options& options,
                                           const CaptionCopySource& copy);

    // Trimmed, one pair of wrapping quotes removed, the first max(maxWords, 1)
    // words (split at spaces, line feeds and tabs) joined by single spaces.
    static std::string sanitize(std::string_view line, std::int64_t maxWords);

private:
    static std::vector<EffectsAuthor::HeroBeat> keptBeats(const Timeline& timeline, const MotionSpec& motion,
                                                          const Options& options);
    static std::optional<Narration> assemble(const std::vector<EffectsAuthor::HeroBeat>& beats,
                                             const CaptionLines& lines, const MotionSpec& motion,
                                             const Options& options);
};

}  // namespace klipo
