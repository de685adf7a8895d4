#pragma once

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/captions/Caption.hpp"
#include "core/captions/CaptionStyle.hpp"
#include "core/support/JsonEnum.hpp"
#include "core/timeline/BeatGrid.hpp"
#include "core/typography/Kinetics.hpp"

namespace klipo {

class JsonReader;
class JsonWriter;

// The caption track of one recording. Captions keep the order given: nothing
// sorts them or checks their windows.
struct Narration {
    // The bar-caption renderer draws bars only for `lowerThird`.
    enum class Placement { lowerThird, anchoredChip, topStrip };

    std::vector<Caption> captions;
    CaptionStyle style;  // what every caption starts from
    Placement placement = Placement::lowerThird;
    // Kept with the narration; nothing applies them to the captions.
    std::optional<KineticStyle> kineticDefaults;
    std::optional<BeatGrid> beatGrid;

    bool operator==(const Narration&) const = default;
};

// Exact and case-sensitive, no fallback: an unknown placement fails.
template <>
struct JsonEnum<Narration::Placement> {
    static constexpr std::string_view typeName = "Placement";
    static constexpr std::pair<Narration::Placement, std::string_view> cases[] = {
        {Narration::Placement::lowerThird, "lowerThird"},
        {Narration::Placement::anchoredChip, "anchoredChip"},
        {Narration::Placement::topStrip, "topStrip"},
    };
};

// Every key optional ("style" missing: the standard style). "captions",
// "style" and "placement" are always written.
void read(const JsonReader& r, Narration& v);
void write(JsonWriter& w, const Narration& v);

}  // namespace klipo
