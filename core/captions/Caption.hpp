#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/captions/CaptionStyleOverride.hpp"
#include "core/geometry/GeometryTypes.hpp"
#include "core/timeline/TimeRanges.hpp"
#include "core/typography/Emphasis.hpp"
#include "core/typography/Kinetics.hpp"

namespace klipo {

class JsonReader;
class JsonWriter;

// One line of on-screen narration for a recorded flow. Nothing is validated:
// an empty text, a reversed window or a negative step is kept as given.
struct Caption {
    std::int64_t stepIndex = 0;  // the flow step the words belong to
    std::string text;
    TimeRangeSec window;  // output seconds in which the caption shows
    // The bar's centre in fractions of the canvas, from the top left;
    // absent: centred, resting on the bottom safe inset.
    std::optional<NormalizedPoint> position;
    // Written when present, even when it changes nothing.
    std::optional<CaptionStyleOverride> style;
    // Only captions that carry a style of their own are drawn as kinetic text.
    std::optional<KineticStyle> kinetic;
    std::vector<EmphasisSpan> emphasis;  // by word position in `text`

    // The caption's effective look over its narration's style.
    CaptionStyle resolvedStyle(const CaptionStyle& narrationStyle) const {
        return style ? style->resolved(narrationStyle) : narrationStyle;
    }

    bool operator==(const Caption&) const = default;
};

// "window" is required; every other key is optional. "stepIndex", "text"
// and "window" are always written, "emphasis" only when not empty.
void read(const JsonReader& r, Caption& v);
void write(JsonWriter& w, const Caption& v);

}  // namespace klipo
