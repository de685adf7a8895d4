/*
 * Provides the shared default caption style and its JSON form. Reading overlays the document's
 * keys on that default, and writing uses the same key names, so a style survives a round trip. A
 * new field has to be added to both functions, or it is lost on saving or loading.
 */
#include "core/captions/CaptionStyle.hpp"

#include "core/support/JsonReader.hpp"
#include "core/support/JsonWriter.hpp"

namespace klipo {

const CaptionStyle& CaptionStyle::standard() {
    static const CaptionStyle style;
    return style;
}

void read(const JsonReader& r, CaptionStyle& v) {
    // Starts from the default rather than from v, so nothing of the target's earlier look is kept.
    CaptionStyle style = CaptionStyle::standard();
    r.optional("fontName", style.fontName);
    r.optional("fontPath", style.fontPath);
    r.optional("fontSizeFraction", style.fontSizeFraction);
    r.optional("textColor", style.textColor);
    r.optional("barColor", style.barColor);
    r.optional("cornerRadius", style.cornerRadius);
    r.optional("safeInsetFraction", style.safeInsetFraction);
    r.optional("fadeSec", style.fadeSec);
    r.optional("maxBarWidthFraction", style.maxBarWidthFraction);
    r.optional("fontWeight", style.fontWeight);
    r.optional("textShadow", style.textShadow);
    r.optional("strokeWidthFraction", style.strokeWidthFraction);
    r.optional("strokeColor", style.strokeColor);
    r.optional("textGradient", style.textGradient);
    // The target changes only here, after all keys have been read.
    v = std::move(style);
}

// Fractions are written as stored, not as pixels, so a saved style does not depend on the output
// size.
void write(JsonWriter& w, const CaptionStyle& v) {
    w.field("fontName", v.fontName);
    w.field("fontPath", v.fontPath);
    w.field("fontSizeFraction", v.fontSizeFraction);
    w.field("textColor", v.textColor);
    w.field("barColor", v.barColor);
    w.field("cornerRadius", v.cornerRadius);
    w.field("safeInsetFraction", v.safeInsetFraction);
    w.field("fadeSec", v.fadeSec);
    w.field("maxBarWidthFraction", v.maxBarWidthFraction);
    w.field("fontWeight", v.fontWeight);
    w.field("textShadow", v.textShadow);
    w.field("strokeWidthFraction", v.strokeWidthFraction);
    w.field("strokeColor", v.strokeColor);
    w.field("textGradient", v.textGradient);
}

}  // namespace klipo
