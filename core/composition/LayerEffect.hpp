#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/theme/RGBAColor.hpp"

namespace klipo {

class JsonReader;
class JsonWriter;

// One per-layer image effect. Lengths named "…Fraction" are fractions of the
// height of the area drawn into. Values are stored as written; the renderer
// clamps them into `legalRanges` and the lint reports them.
struct LayerEffect {
    struct Blur {
        double radiusFraction = 0.01;
        bool operator==(const Blur&) const = default;
    };
    struct ColorControls {
        double brightness = 0;
        double contrast = 1;
        double saturation = 1;
        bool operator==(const ColorControls&) const = default;
    };
    struct Tint {
        RGBAColor color = RGBAColor::white;
        double intensity = 0.5;
        bool operator==(const Tint&) const = default;
    };
    struct Duotone {
        RGBAColor shadow = RGBAColor::black;
        RGBAColor highlight = RGBAColor::white;
        bool operator==(const Duotone&) const = default;
    };
    struct Vignette {
        double intensity = 0.8;
        double radius = 1.5;
        bool operator==(const Vignette&) const = default;
    };
    struct Glow {
        double intensity = 0.5;
        double radiusFraction = 0.01;
        bool operator==(const Glow&) const = default;
    };
    struct Noise {
        double amount = 0.08;
        std::int64_t seed = 0;
        bool operator==(const Noise&) const = default;
    };
    struct Pixelate {
        double scaleFraction = 0.01;
        bool operator==(const Pixelate&) const = default;
    };
    struct ChromaticAberration {
        double offsetFraction = 0.003;
        bool operator==(const ChromaticAberration&) const = default;
    };
    // A kind outside the nine; only its name survives a round trip.
    struct Unknown {
        std::string kind;
        bool operator==(const Unknown&) const = default;
    };

    using Value = std::variant<Blur, ColorControls, Tint, Duotone, Vignette, Glow, Noise, Pixelate,
                               ChromaticAberration, Unknown>;

    struct Range {
        std::string_view param;
        double min = 0;
        double max = 0;
        bool operator==(const Range&) const = default;
    };

    Value value = Blur{};

    // In the editor's menu order; `Unknown` is not among them.
    static constexpr std::array<std::string_view, 9> kinds = {
        "blur", "colorControls", "tint", "duotone", "vignette", "glow", "noise", "pixelate", "chromaticAberration"};

    std::string_view kindName() const;
    // Numeric parameters in payload order; colours and the noise seed are not listed.
    std::vector<std::pair<std::string_view, double>> params() const;
    // Empty for a kind outside the nine (and for duotone, which has no numbers).
    static std::vector<Range> legalRanges(std::string_view kind);

    bool operator==(const LayerEffect&) const = default;
};

void read(const JsonReader& r, LayerEffect& v);
void write(JsonWriter& w, const LayerEffect& v);

}  // namespace klipo
