/*
 * Lays one caption's changes over its narration's style and stores those changes as JSON. An
 * absent field means "inherit", both in memory and in the document.
 */
#include "core/captions/CaptionStyleOverride.hpp"

#include "core/support/JsonReader.hpp"
#include "core/support/JsonWriter.hpp"

namespace klipo {

// Compares with a default override, so new fields are covered without a change here. A field that
// merely repeats the base's value still counts as a change.
bool CaptionStyleOverride::isEmpty() const { return *this == CaptionStyleOverride{}; }

CaptionStyle CaptionStyleOverride::resolved(const CaptionStyle& base) const {
    CaptionStyle style = base;
    if (fontName) {
        if (*fontName == systemFontSentinel) {
            // Both are cleared, because a leftover path would still point at the base's font file.
            style.fontName.reset();
            style.fontPath.reset();
        } else {
            style.fontName = fontName;
            style.fontPath = fontPath;
        }
    }
    if (fontSizeFraction) style.fontSizeFraction = *fontSizeFraction;
    if (textColor) style.textColor = *textColor;
    if (barColor) style.barColor = *barColor;
    // Absent means inherit, so an override can replace the base's weight or shadow but not remove
    // it.
    if (fontWeight) style.fontWeight = fontWeight;
    if (textShadow) style.textShadow = textShadow;
    return style;
}

void read(const JsonReader& r, CaptionStyleOverride& v) {
    CaptionStyleOverride o;
    r.optional("fontName", o.fontName);
    r.optional("fontPath", o.fontPath);
    r.optional("fontSizeFraction", o.fontSizeFraction);
    r.optional("textColor", o.textColor);
    r.optional("barColor", o.barColor);
    r.optional("fontWeight", o.fontWeight);
    r.optional("textShadow", o.textShadow);
    v = std::move(o);
}

void write(JsonWriter& w, const CaptionStyleOverride& v) {
    w.field("fontName", v.fontName);
    w.field("fontPath", v.fontPath);
    w.field("fontSizeFraction", v.fontSizeFraction);
    w.field("textColor", v.textColor);
    w.field("barColor", v.barColor);
    w.field("fontWeight", v.fontWeight);
    w.field("textShadow", v.textShadow);
}

}  // namespace klipo
