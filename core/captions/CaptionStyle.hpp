#pragma once

#include <optional>
#include <string>

#include "core/theme/BackgroundFill.hpp"
#include "core/theme/BrandKit.hpp"
#include "core/theme/RGBAColor.hpp"
#include "core/typography/FontCatalog.hpp"
#include "core/typography/FontWeight.hpp"
#include "core/typography/TextShadow.hpp"

namespace klipo {

class JsonReader;
class JsonWriter;

// The complete look of a caption. Sizes and radii are fractions of the output
// height, widths of the output width. Nothing is clamped or checked: the
// renderers decide what a negative fade or an oversized font means.
struct CaptionStyle {
    std::optional<std::string> fontName;  // PostScript name; absent is the system font
    std::optional<std::string> fontPath;  // a file that supplies `fontName`
    double fontSizeFraction = 0.026;
    RGBAColor textColor = RGBAColor::white;
    RGBAColor barColor{0.05, 0.05, 0.07, 0.62};
    double cornerRadius = 0.018;  // of the output height, despite the name
    double safeInsetFraction = 0.05;
    double fadeSec = 0.3;  // fade-in at the start and fade-out at the end
    double maxBarWidthFraction = 1.0;
    std::optional<FontWeight> fontWeight;
    std::optional<TextShadow> textShadow;
    std::optional<double> strokeWidthFraction;  // of a reference length the text renderer picks
    std::optional<RGBAColor> strokeColor;
    std::optional<LinearGradient> textGradient;

    // The default style: the member defaults above.
    static const CaptionStyle& standard();

    // Takes the option's PostScript name and file as they are: the system
    // font clears both.
    void applyFont(const FontOption& option) {
        fontName = option.postScriptName;
        fontPath = option.fontPath;
    }

    bool operator==(const CaptionStyle&) const = default;
};

// Every key optional: a missing non-optional field takes `standard`'s value,
// a missing optional one stays absent. The seven non-optional fields are
// always written, the optional ones only when present.
void read(const JsonReader& r, CaptionStyle& v);
void write(JsonWriter& w, const CaptionStyle& v);

// The font catalog's option for the style's font name and file (the catalog's
// style rule: exact PostScript names against the brand and iOS fonts, else a
// custom font with the style's file). Never none.
inline FontOption fontOptionMatching(const CaptionStyle& style, const std::optional<BrandKit>& brand = std::nullopt) {
    return FontCatalog::option(style.fontName, style.fontPath, brand);
}

}  // namespace klipo
