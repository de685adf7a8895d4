/*
 * Draws rounded rectangles and shaped lines of text through cairo straight into a raster's pixel
 * memory. The constructor wraps that memory in a cairo surface and scales the context, so later
 * calls work in canvas units. Callers pass coordinates with y up, and the state's two converters
 * turn them into cairo's y-down space as paths are built. Clips narrow the one shared context, and
 * text drawing reads that clip back to drop glyphs beyond it.
 */
#include "render/text/RasterCanvas.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include <cairo.h>

#include "render/text/TextLine.hpp"

namespace klipo {

struct RasterCanvas::State {
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    ImagePoint origin;
    double top = 0;  // canvas y of the raster's top edge

    // Canvas (y up) to the drawing space (canvas units, y down from the top).
    double x(double canvasX) const { return canvasX - origin.x; }
    double y(double canvasY) const { return top - canvasY; }

    // Adds to the current path without clearing it, so callers start a new path first. A rect
    // without positive width and height adds nothing.
    void roundedRectPath(const ImageRect& rect, double radius) const {
        double w = rect.width(), h = rect.height();
        if (!(w > 0) || !(h > 0)) return;
        // A 100 by 40 rect asked for radius 50 gets 20, which makes its short sides half circles.
        double r = std::clamp(radius, 0.0, std::min(w, h) * 0.5);
        double x0 = x(rect.minX), y0 = y(rect.maxY);
        cairo_new_sub_path(cr);
        if (!(r > 0)) {
            cairo_rectangle(cr, x0, y0, w, h);
            return;
        }
        // With y down, growing angles turn clockwise: top right, bottom right, bottom left, top
        // left. Cairo joins the arcs with the straight edges.
        cairo_arc(cr, x0 + w - r, y0 + r, r, -M_PI / 2, 0);
        cairo_arc(cr, x0 + w - r, y0 + h - r, r, 0, M_PI / 2);
        cairo_arc(cr, x0 + r, y0 + h - r, r, M_PI / 2, M_PI);
        cairo_arc(cr, x0 + r, y0 + r, r, M_PI, 3 * M_PI / 2);
        cairo_close_path(cr);
    }
};

RasterCanvas::RasterCanvas(Raster& raster, double scale, ImagePoint origin) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.origin = origin;
    // With height 200, scale 2 and origin.y 10, top is 110, so canvas y 10 lies 100 units or 200
    // pixels down, at the bottom edge.
    s.top = origin.y + raster.height / scale;
    // The surface borrows the raster's memory, so the raster must outlive the canvas and its
    // pixels must not be reallocated meanwhile.
    s.surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(raster.pixels.data()),
                                                    CAIRO_FORMAT_ARGB32, raster.width, raster.height,
                                                    raster.width * 4);
    s.cr = cairo_create(s.surface);
    cairo_scale(s.cr, scale, scale);
    cairo_set_antialias(s.cr, CAIRO_ANTIALIAS_GRAY);
    cairo_set_fill_rule(s.cr, CAIRO_FILL_RULE_WINDING);
    // Fixed options: the same pixels on every machine, whatever its font
    // settings say.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_set_font_options(s.cr, options);
    cairo_font_options_destroy(options);
}

RasterCanvas::~RasterCanvas() {
    cairo_destroy(state_->cr);
    cairo_surface_flush(state_->surface);
    cairo_surface_destroy(state_->surface);
}

void RasterCanvas::save() { cairo_save(state_->cr); }
void RasterCanvas::restore() { cairo_restore(state_->cr); }

void RasterCanvas::clip(const ImageRect& rect) {
    cairo_t* cr = state_->cr;
    cairo_new_path(cr);
    if (rect.isEmpty())
        cairo_rectangle(cr, 0, 0, 0, 0);
    else
        cairo_rectangle(cr, state_->x(rect.minX), state_->y(rect.maxY), rect.width(), rect.height());
    cairo_clip(cr);
}

void RasterCanvas::clipRoundedRect(const ImageRect& rect, double radius) {
    cairo_new_path(state_->cr);
    if (rect.isEmpty())
        cairo_rectangle(state_->cr, 0, 0, 0, 0);
    else
        state_->roundedRectPath(rect, radius);
    cairo_clip(state_->cr);
}

void RasterCanvas::fillRoundedRect(const ImageRect& rect, double radius, const RGBAColor& color) {
    cairo_t* cr = state_->cr;
    cairo_new_path(cr);
    state_->roundedRectPath(rect, radius);
    cairo_set_source_rgba(cr, color.r, color.g, color.b, color.a);
    cairo_fill(cr);
}

void RasterCanvas::drawLine(const TextLine& line, double originX, double baselineY) {
    cairo_t* cr = state_->cr;
    double cx0 = 0, cy0 = 0, cx1 = 0, cy1 = 0;
    cairo_clip_extents(cr, &cx0, &cy0, &cx1, &cy1);
    std::vector<cairo_glyph_t> glyphs;
    for (const auto& run : line.runs()) {
        if (!run.font.face().drawing() || run.glyphs.empty()) continue;
        const double size = run.font.size();
        glyphs.clear();
        // At size 20 with a clip from 0 to 300, a glyph at x -41 is dropped and one at -39 is
        // kept.
        for (const auto& g : run.glyphs) {
            double gx = state_->x(originX + g.x);
            // Ink stays within a couple of ems of the pen.
            if (gx + 2 * size < cx0 || gx - 2 * size > cx1) continue;
            glyphs.push_back({g.id, gx, state_->y(baselineY + g.y)});
        }
        if (glyphs.empty()) continue;
        cairo_set_font_face(cr, run.font.face().drawing());
        cairo_set_font_size(cr, size);
        cairo_set_source_rgba(cr, run.color.r, run.color.g, run.color.b, run.color.a);
        // The run is filled as one path, so overlapping glyphs in a translucent colour do not
        // darken where they cross.
        cairo_new_path(cr);
        cairo_glyph_path(cr, glyphs.data(), static_cast<int>(glyphs.size()));
        cairo_fill(cr);
    }
}

}  // namespace klipo
