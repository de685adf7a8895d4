#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/theme/RGBAColor.hpp"
#include "core/typography/Emphasis.hpp"
#include "core/typography/FontWeight.hpp"
#include "core/typography/Kinetics.hpp"
#include "core/typography/TextShadow.hpp"

namespace klipo {

class JsonReader;
class JsonWriter;

// A named kinetic preset with the three coarse knobs; the renderer resolves
// it through the kinetic preset catalog.
struct KineticPresetRef {
    std::string preset = "fade-up";
    KineticSpeed speed = KineticSpeed::smooth;
    std::optional<KineticWeight> weight;  // none: the preset's own
    KineticIntensity intensity = KineticIntensity::medium;

    bool operator==(const KineticPresetRef&) const = default;
};

// The animation of a text's words: a preset reference when the "kinetic"
// object holds the key "preset" (even as null), else a full style. Neither
// form nests its payload under a further key.
struct KineticSelector {
    std::variant<KineticPresetRef, KineticStyle> value = KineticPresetRef{};

    const KineticPresetRef* asPreset() const { return std::get_if<KineticPresetRef>(&value); }
    const KineticStyle* asStyle() const { return std::get_if<KineticStyle>(&value); }

    bool operator==(const KineticSelector&) const = default;
};

// The payload of a text layer. Sizes are fractions of the canvas (height for
// the type size, width for the block).
struct TextContent {
    std::string text;
    std::vector<EmphasisSpan> emphasis;
    double sizeFraction = 0.045;
    std::optional<std::string> font;  // a family, or a font file when it contains "."
    FontWeight fontWeight = FontWeight::semibold;
    RGBAColor color = RGBAColor::white;
    std::optional<TextShadow> shadow;
    double maxWidthFraction = 0.82;
    double trackingEm = 0;
    std::optional<std::string> alignment;  // kept as written; the lint checks it
    KineticSelector kinetic;

    bool operator==(const TextContent&) const = default;
};

void read(const JsonReader& r, KineticPresetRef& v);
void write(JsonWriter& w, const KineticPresetRef& v);
void read(const JsonReader& r, KineticSelector& v);
void write(JsonWriter& w, const KineticSelector& v);
void read(const JsonReader& r, TextContent& v);
void write(JsonWriter& w, const TextContent& v);

}  // namespace klipo
