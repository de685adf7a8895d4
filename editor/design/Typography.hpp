#pragma once

#include <QFont>

namespace klipo {

// Text styles of the editor, sized in points (= logical pixels): one table
// in Typography.cpp. Inter is the interface face; the monospaced design is
// DejaVu Sans Mono; Inter has no rounded cut, so the rounded design is Inter.
enum class TextStyle { largeTitle, title, title2, title3, headline, body, callout, subheadline, footnote, caption, caption2 };
enum class FontDesign { standard, rounded, monospaced };

struct Typography {
    // The style's size and default weight, `weight` replacing the weight when
    // given (QFont::Weight values; -1 keeps the style's own).
    static QFont font(TextStyle style, int weight = -1, FontDesign design = FontDesign::standard);
    // The interface face at a size given in points rather than by a style (a
    // screen's own "system font 30"), rounded to whole logical pixels as the
    // styles are.
    static QFont systemFont(double points, int weight = QFont::Normal, FontDesign design = FontDesign::standard);
    static double pointSize(TextStyle style);
};

}  // namespace klipo
