#include "editor/app/gallery/GalleryFonts.hpp"

#include <cmath>

namespace klipo {

QFont galleryFont(double size, int weight, FontDesign design, double tracking) {
    QFont font = Typography::font(TextStyle::body, weight, design);
    font.setPixelSize(int(std::lround(size)));
    if (tracking != 0) font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return font;
}

QFont galleryFont(TextStyle style, int weight, double tracking) {
    QFont font = Typography::font(style, weight);
    if (tracking != 0) font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return font;
}

}  // namespace klipo
