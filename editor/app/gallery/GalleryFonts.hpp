#pragma once

#include <QFont>

#include "editor/design/Typography.hpp"

namespace klipo {

// The interface face at `size` points (the gallery's "system font at N"),
// with letter spacing `tracking` points.
QFont galleryFont(double size, int weight, FontDesign design = FontDesign::standard, double tracking = 0);
// A text style of the design system, with its weight and tracking replaced.
QFont galleryFont(TextStyle style, int weight, double tracking = 0);

}  // namespace klipo
