/*
 * Builds a block of card text and moves it to and from JSON, making sure it always holds a kinetic
 * style. The constructors and the reader all come to the same default, which depends on the text,
 * so the text has to be known before the style is settled. Reading therefore gathers the values
 * first and builds the object last.
 */
#include "core/titlecards/CardText.hpp"

#include "core/support/JsonReader.hpp"
#include "core/support/JsonWriter.hpp"
#include "core/typography/KineticPresetCatalog.hpp"

namespace klipo {

// Resolves the preset anew for each non-empty text, because the text is one of the inputs. The
// result for empty text is the same on every call, so it is computed once, on the first such call,
// and kept.
KineticStyle CardText::defaultKinetic(const std::string& text) {
    auto resolve = [](const std::string& t) {
        return KineticPresetCatalog::resolve("fade-up", KineticSpeed::smooth, std::nullopt, KineticIntensity::medium, t,
                                             0, std::nullopt)
            .style;
    };
    if (!text.empty()) return resolve(text);
    // Every default-made card text needs this one.
    static const KineticStyle forEmptyText = resolve(std::string());
    // Returned by value, so a caller that edits its style does not alter the shared one.
    return forEmptyText;
}

// Passing `text` here works because it is declared before `kinetic` and so is already constructed,
// and empty.
CardText::CardText() : kinetic(defaultKinetic(text)) {}

// The default style is resolved from `this->text`, because the parameter of the same name has been
// moved from by then. This relies on `text` being declared before `kinetic` in the struct, as
// members are initialised in declaration order.
CardText::CardText(std::string text, std::vector<EmphasisSpan> emphasis, double sizeFraction,
                   std::optional<std::string> fontName, std::optional<std::string> fontPath, FontWeight fontWeight,
                   RGBAColor color, std::optional<TextShadow> shadow, double maxWidthFraction, double delaySec,
                   std::optional<KineticStyle> kinetic, std::optional<double> strokeWidthFraction,
                   std::optional<RGBAColor> strokeColor, std::optional<LinearGradient> textGradient,
                   std::optional<std::string> alignment)
    : text(std::move(text)),
      emphasis(std::move(emphasis)),
      sizeFraction(sizeFraction),
      fontName(std::move(fontName)),
      fontPath(std::move(fontPath)),
      fontWeight(fontWeight),
      color(color),
      shadow(std::move(shadow)),
      maxWidthFraction(maxWidthFraction),
      delaySec(delaySec),
      kinetic(kinetic ? std::move(*kinetic) : defaultKinetic(this->text)),
      strokeWidthFraction(strokeWidthFraction),
      strokeColor(strokeColor),
      textGradient(std::move(textGradient)),
      alignment(std::move(alignment)) {}

// Comparing an absent optional with a string gives false, so no separate test for absence is
// needed. "Left" with a capital fails both comparisons and centres.
CardText::Alignment CardText::lineAlignment() const {
    if (alignment == "left") return Alignment::left;
    if (alignment == "right") return Alignment::right;
    return Alignment::center;
}

// The starting values of the locals stand for missing keys and must match the defaults in the
// struct and its constructor. `v` is assigned only after the last key has been read.
void read(const JsonReader& r, CardText& v) {
    std::string text;
    r.optional("text", text);
    std::vector<EmphasisSpan> emphasis;
    r.optional("emphasis", emphasis);
    double sizeFraction = 0.045;
    r.optional("sizeFraction", sizeFraction);
    std::optional<std::string> fontName, fontPath;
    r.optional("fontName", fontName);
    r.optional("fontPath", fontPath);
    FontWeight fontWeight = FontWeight::semibold;
    r.optional("fontWeight", fontWeight);
    RGBAColor color = RGBAColor::white;
    r.optional("color", color);
    std::optional<TextShadow> shadow;
    r.optional("shadow", shadow);
    double maxWidthFraction = 0.82;
    r.optional("maxWidthFraction", maxWidthFraction);
    double delaySec = 0;
    r.optional("delaySec", delaySec);
    // Kept optional so that the constructor can tell a missing style from a given one. Reading
    // into a default-made card text instead would leave the style resolved for empty text beside a
    // text that is not empty.
    std::optional<KineticStyle> kinetic;
    r.optional("kinetic", kinetic);
    std::optional<double> strokeWidthFraction;
    r.optional("strokeWidthFraction", strokeWidthFraction);
    std::optional<RGBAColor> strokeColor;
    r.optional("strokeColor", strokeColor);
    std::optional<LinearGradient> textGradient;
    r.optional("textGradient", textGradient);
    std::optional<std::string> alignment;
    r.optional("alignment", alignment);
    v = CardText(std::move(text), std::move(emphasis), sizeFraction, std::move(fontName), std::move(fontPath),
                 fontWeight, color, std::move(shadow), maxWidthFraction, delaySec, std::move(kinetic),
                 strokeWidthFraction, strokeColor, std::move(textGradient), std::move(alignment));
}

void write(JsonWriter& w, const CardText& v) {
    w.field("text", v.text);
    w.field("emphasis", v.emphasis);
    w.field("sizeFraction", v.sizeFraction);
    w.field("fontName", v.fontName);
    w.field("fontPath", v.fontPath);
    w.field("fontWeight", v.fontWeight);
    w.field("color", v.color);
    w.field("shadow", v.shadow);
    w.field("maxWidthFraction", v.maxWidthFraction);
    w.field("delaySec", v.delaySec);
    w.field("kinetic", v.kinetic);
    w.field("strokeWidthFraction", v.strokeWidthFraction);
    w.field("strokeColor", v.strokeColor);
    w.field("textGradient", v.textGradient);
    // Written as the stored string rather than as the resolved alignment, so an unrecognised value
    // is kept.
    w.field("alignment", v.alignment);
}

}  // namespace klipo
