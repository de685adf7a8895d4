#pragma once

#include <memory>

#include "core/theme/RGBAColor.hpp"
#include "render/image/ImageGeometry.hpp"
#include "render/image/Raster.hpp"

namespace klipo {

class TextLine;

// Draws paths and typeset lines into a raster in canvas coordinates (y up):
// the canvas point `origin` lands on the raster's bottom-left corner and a
// canvas unit covers `scale` pixels. Glyphs stay upright: y is converted at
// this boundary, never mirrored. Outlines are unhinted, antialiased in grey.
class RasterCanvas {
public:
    RasterCanvas(Raster& raster, double scale = 1, ImagePoint origin = {});
    ~RasterCanvas();
    RasterCanvas(const RasterCanvas&) = delete;
    RasterCanvas& operator=(const RasterCanvas&) = delete;

    void save();
    void restore();
    // Narrows the clip (non-zero winding).
    void clip(const ImageRect& rect);
    void clipRoundedRect(const ImageRect& rect, double radius);
    // The radius is limited to half the shorter side.
    void fillRoundedRect(const ImageRect& rect, double radius, const RGBAColor& color);
    // The line's glyphs in their colours with the line's origin at
    // (originX, baselineY). Glyphs wholly outside the clip are skipped.
    void drawLine(const TextLine& line, double originX, double baselineY);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace klipo
