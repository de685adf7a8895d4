#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/effects/EffectsSpec.hpp"
#include "core/flow/FlowSpec.hpp"
#include "core/timeline/Timeline.hpp"
#include "core/flow/TypographyDirectives.hpp"

namespace klipo {

// The typography pass over a reel's effects document: every plain step
// caption becomes kinetic typography (a resolved style, a size fitted beside
// the phone, a zone, a window long enough for the animation and optionally on
// the beat, emphasis), captions that would cross a cut or speed ramp stay
// plain bars, crowded captions cascade, and up to three title cards are
// authored from the flow's requests. Pure: no files, no clock.
struct TypographyAuthor {
    // Problems in the requests never throw; they are reported. Per-item
    // messages start with the item: "caption[<step>]" or "card <k>".
    struct Report {
        std::vector<std::string> notes;
        std::vector<std::string> errors;  // card requests only
        bool operator==(const Report&) const = default;
    };

    // At most this many title cards; later requests (after ordering) are dropped.
    static constexpr std::size_t maxCards = 3;

    // Rewrites `spec` in place: its narration's kinetic defaults, beat grid
    // and captions, and its title cards (replaced, emptied without requests).
    // `flow` supplies the step times of the cards; `timeline` the event times.
    static Report apply(EffectsSpec& spec, const TypographyDirectives& directives, const FlowSpec* flow,
                        const Timeline& timeline);

    // Mean Rec. 709 luma of a fill: a solid's colour, a gradient's first and
    // last stop by location (0.2 without stops), 0.2 for an image.
    static double backgroundMidLuminance(const BackgroundFill& fill);

private:
    static void cascade(std::vector<Caption>& captions);
    static std::vector<TitleCard> authorCards(const TypographyDirectives& directives, const FlowSpec* flow,
                                              const EffectsSpec& spec,
                                              const std::map<std::int64_t, double>& eventTSec, double mediaEnd,
                                              const std::optional<RGBAColor>& accent, Report& report);
};

}  // namespace klipo
