/*
 * Builds fonts from the design system's faces and styles. Letter spacing is set only for a
 * non-zero tracking, so zero keeps whatever spacing the typography font already has.
 */
#include "editor/app/gallery/GalleryFonts.hpp"

namespace klipo {

QFont galleryFont(double size, int weight, FontDesign design, double tracking) {
    QFont font = Typography::systemFont(size, weight, design);
    if (tracking != 0) font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return font;
}

QFont galleryFont(TextStyle style, int weight, double tracking) {
    QFont font = Typography::font(style, weight);
    if (tracking != 0) font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return font;
}

}  // namespace klipo
