#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/theme/BackgroundFill.hpp"
#include "core/theme/BrandKit.hpp"
#include "core/theme/RGBAColor.hpp"
#include "core/typography/Emphasis.hpp"
#include "core/typography/FontCatalog.hpp"
#include "core/typography/FontWeight.hpp"
#include "core/typography/Kinetics.hpp"
#include "core/typography/TextShadow.hpp"

namespace klipo {

class JsonReader;
class JsonWriter;

// The styled, animated block of text of a title card or a text layer. Sizes
// are fractions of the output height, widths of the output width. Nothing is
// clamped.
struct CardText {
    enum class Alignment { left, center, right };

    std::string text;  // its words (runs between white space) are what emphasis indexes
    std::vector<EmphasisSpan> emphasis;
    double sizeFraction = 0.045;
    std::optional<std::string> fontName;
    std::optional<std::string> fontPath;  // a file to register before use
    FontWeight fontWeight = FontWeight::semibold;
    RGBAColor color = RGBAColor::white;
    std::optional<TextShadow> shadow;
    double maxWidthFraction = 0.82;  // longer lines wrap
    double delaySec = 0;             // after the card's window opens
    KineticStyle kinetic;            // never absent in memory
    std::optional<double> strokeWidthFraction;
    std::optional<RGBAColor> strokeColor;
    std::optional<LinearGradient> textGradient;
    std::optional<std::string> alignment;  // "left" or "right"; anything else centres

    // An empty text with the default kinetic style for it.
    CardText();
    // Stores every argument unchanged; an absent `kinetic` becomes the
    // default kinetic style for `text`.
    explicit CardText(std::string text, std::vector<EmphasisSpan> emphasis = {}, double sizeFraction = 0.045,
                      std::optional<std::string> fontName = std::nullopt,
                      std::optional<std::string> fontPath = std::nullopt,
                      FontWeight fontWeight = FontWeight::semibold, RGBAColor color = RGBAColor::white,
                      std::optional<TextShadow> shadow = std::nullopt, double maxWidthFraction = 0.82,
                      double delaySec = 0, std::optional<KineticStyle> kinetic = std::nullopt,
                      std::optional<double> strokeWidthFraction = std::nullopt,
                      std::optional<RGBAColor> strokeColor = std::nullopt,
                      std::optional<LinearGradient> textGradient = std::nullopt,
                      std::optional<std::string> alignment = std::nullopt);

    // The "fade-up" preset at smooth speed, its own weight and medium
    // intensity, seed 0, no accent, resolved for `text` so that the catalog
    // can adapt the scope to it (fade-up's whole-block scope is never lowered).
    static KineticStyle defaultKinetic(const std::string& text);

    // Only the exact lower-case "left" and "right" align; everything else,
    // absent included, centres each line.
    Alignment lineAlignment() const;

    // Takes the option's PostScript name and file as they are: the system
    // font clears both.
    void applyFont(const FontOption& option) {
        fontName = option.postScriptName;
        fontPath = option.fontPath;
    }

    bool operator==(const CardText&) const = default;
};

// Every key optional; a missing or null "kinetic" is replaced by the default
// kinetic style for the text read. The eight non-optional fields are always
// written (the kinetic style in full), the optional ones only when present.
void read(const JsonReader& r, CardText& v);
void write(JsonWriter& w, const CardText& v);

// The font catalog's option for the card text's font name and file, by the
// same rule as a caption style's. Never none.
inline FontOption fontOptionMatching(const CardText& text, const std::optional<BrandKit>& brand = std::nullopt) {
    return FontCatalog::option(text.fontName, text.fontPath, brand);
}

}  // namespace klipo
