#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRectF>

#include "editor/design/Color.hpp"
#include "editor/design/SurfaceStyle.hpp"

class QPainter;

namespace klipo {

struct ControlTheme;

// The colour as Qt draws it in `scheme`. Qt quantises, so this happens at
// paint time only; components are clamped into 0…1 here and nowhere else.
QColor qcolor(const Color& color, ColorScheme scheme);
// A picked Qt colour as a view colour; an invalid one is opaque black.
Color colorFromQColor(const QColor& color);

// A rounded rectangle with continuous corners: the curvature eases into the
// straight sides instead of starting abruptly as a circular arc does. A
// radius too large for the continuous form (capsules) falls back to circular
// corners of at most half the shorter side.
QPainterPath continuousRoundedRect(const QRectF& rect, double radius);

// Strokes the continuous rounded rectangle inside its edge: the path is
// inset by half the width, so nothing spills outside `rect`. Butt caps,
// miter joins, miter limit 10.
void strokeInside(QPainter& painter, const QRectF& rect, double radius, double width, const QBrush& brush);

// Paints `style` over `shape` (a clip the caller has made, or a rectangle).
void paintSurface(QPainter& painter, const QPainterPath& shape, const SurfaceStyle& style, ColorScheme scheme);

// The card surface: the card fill clipped to the continuous rectangle of
// `cornerRadius`, the highlight ring when the theme asks for it, then the
// card stroke, all inside `rect`. No shadow, no padding.
void themedCardChrome(QPainter& painter, const QRectF& rect, const ControlTheme& theme, double cornerRadius,
                      ColorScheme scheme);

// How far a shadow of blur `radius` reaches beyond its shape.
double shadowReach(double radius);

// Paints the blurred shadow of the continuous rectangle `shape` offset by
// (0, offsetY). The blurred image is cached by size, corner radius, blur,
// colour and pixel ratio, so repainting a shadow is one image draw.
void paintShadow(QPainter& painter, const QRectF& shape, double cornerRadius, const QColor& color, double radius,
                 double offsetY);

}  // namespace klipo
