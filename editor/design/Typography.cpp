/*
 * Turns a text style or a plain size into a QFont. Each style resolves through one table to a size
 * and a default weight, and font() hands these to systemFont(), where family, rounding and hinting
 * are set, so styled and free-sized text get the same treatment.
 */
#include "editor/design/Typography.hpp"

#include <QStringList>

#include <cmath>

namespace klipo {

namespace {

struct StyleSpec {
    double size;
    QFont::Weight weight;
};

StyleSpec specOf(TextStyle style) {
    // The desktop sizes of the editor's text styles.
    switch (style) {
    case TextStyle::largeTitle: return {26, QFont::Normal};
    case TextStyle::title: return {22, QFont::Normal};
    case TextStyle::title2: return {17, QFont::Normal};
    case TextStyle::title3: return {15, QFont::Normal};
    case TextStyle::headline: return {13, QFont::Bold};
    case TextStyle::body: return {13, QFont::Normal};
    case TextStyle::callout: return {12, QFont::Normal};
    case TextStyle::subheadline: return {11, QFont::Normal};
    case TextStyle::footnote: return {10, QFont::Normal};
    case TextStyle::caption: return {10, QFont::Normal};
    case TextStyle::caption2: return {10, QFont::Normal};
    }
    // Reached only by a value outside the enum; it gets the body style.
    return {13, QFont::Normal};
}

}  // namespace

double Typography::pointSize(TextStyle style) { return specOf(style).size; }

QFont Typography::font(TextStyle style, int weight, FontDesign design) {
    const StyleSpec spec = specOf(style);
    // Weight 0 counts as given; a negative value keeps the style's own.
    return systemFont(spec.size, weight >= 0 ? weight : spec.weight, design);
}

QFont Typography::systemFont(double points, int weight, FontDesign design) {
    QFont font;
    if (design == FontDesign::monospaced) {
        font.setFamilies(QStringList() << QStringLiteral("DejaVu Sans Mono") << QStringLiteral("monospace"));
        font.setStyleHint(QFont::Monospace);
        font.setFixedPitch(true);
    } else {
        font.setFamilies(QStringList() << QStringLiteral("Inter") << QStringLiteral("DejaVu Sans"));
        font.setStyleHint(QFont::SansSerif);
    }
    // Whole pixels, with halves rounded up: 12.5 becomes 13. A size under 0.5 would give 0, which
    // QFont refuses.
    font.setPixelSize(int(std::lround(points)));
    font.setWeight(QFont::Weight(weight));
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

}  // namespace klipo
