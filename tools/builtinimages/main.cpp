// Draws the built-in device frames (PNG) and backgrounds (JPEG) into
// <resources>/devices and <resources>/backgrounds. Deterministic: the same
// catalog always gives the same files.
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <numbers>
#include <string>

#include "core/theme/BackgroundCatalog.hpp"
#include "core/theme/DeviceCatalog.hpp"
#include "render/image/ImageFile.hpp"

namespace {

using namespace klipo;
namespace fs = std::filesystem;

struct Rgb {
    double r, g, b;
};

// 598 × 1200 has the catalog's width-to-height ratio 0.4982 to 0.03 %.
constexpr int kFrameHeight = 1200;

// The part of the name after its last dash picks the finish, so a name ending in "-Teal" gives the
// Teal colour. A name without a dash is looked up whole. A finish missing from the table gives mid
// grey rather than an error.
Rgb bezelColour(const std::string& resourceName) {
    static const std::map<std::string, Rgb> finishes = {
        {"Black", {0.16, 0.16, 0.17}},          {"Pink", {0.93, 0.76, 0.80}},
        {"Teal", {0.55, 0.76, 0.74}},           {"Ultramarine", {0.38, 0.45, 0.86}},
        {"White", {0.93, 0.93, 0.92}},          {"frame", {0.48, 0.47, 0.45}},
        {"DesertTitanium", {0.76, 0.66, 0.56}}, {"NaturalTitanium", {0.64, 0.62, 0.58}},
        {"WhiteTitanium", {0.90, 0.89, 0.86}},  {"BlackTitanium", {0.24, 0.24, 0.25}},
        {"CosmicOrange", {0.93, 0.50, 0.22}},   {"DeepBlue", {0.18, 0.24, 0.40}},
        {"Silver", {0.86, 0.86, 0.87}},         {"CloudWhite", {0.95, 0.95, 0.94}},
        {"LightGold", {0.91, 0.84, 0.70}},      {"SkyBlue", {0.70, 0.82, 0.93}},
        {"SpaceBlack", {0.13, 0.13, 0.14}},
    };
    auto dash = resourceName.rfind('-');
    std::string finish = dash == std::string::npos ? resourceName : resourceName.substr(dash + 1);
    auto it = finishes.find(finish);
    return it == finishes.end() ? Rgb{0.5, 0.5, 0.5} : it->second;
}

// Adds a closed path and paints nothing; the caller fills it. The radius is held to half the
// shorter side so that the arcs cannot overlap, and cairo_arc draws the straight sides by joining
// one arc's end to the next arc's start.
void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    r = std::min(r, std::min(w, h) / 2);
    // Without a fresh sub-path, a line would join the first arc to wherever the path ended before.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -std::numbers::pi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, std::numbers::pi / 2);
    cairo_arc(cr, x + r, y + h - r, r, std::numbers::pi / 2, std::numbers::pi);
    cairo_arc(cr, x + r, y + r, r, std::numbers::pi, 3 * std::numbers::pi / 2);
    cairo_close_path(cr);
}

Raster drawFrame(const BundledDevice& row) {
    const int h = kFrameHeight;
    const int w = static_cast<int>(std::lround(h * row.frameAspect));
    Raster raster(w, h);
    // Cairo draws straight into the raster's own pixels, so the raster must outlive the surface
    // and its rows must be packed at four bytes a pixel.
    cairo_surface_t* s = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(raster.pixels.data()),
                                                             CAIRO_FORMAT_ARGB32, w, h, w * 4);
    cairo_t* cr = cairo_create(s);
    Rgb c = bezelColour(row.resourceName);

    // The body keeps a transparent margin so shadows and clamps see clear
    // edges.
    double margin = 0.012 * w;
    double bx = margin, by = margin, bw = w - 2 * margin, bh = h - 2 * margin;
    double screenX = w * row.screen.x, screenY = h * row.screen.y;
    double screenW = w * row.screen.width, screenH = h * row.screen.height;
    double screenR = row.screenCornerRadiusFraction * std::min(screenW, screenH);
    // Adding the gap between body edge and screen edge gives both corners one centre, so the
    // border keeps its width round the bend as long as the gaps at the side and the top agree.
    double bodyR = screenR + (screenX - bx);

    // Metal band: a vertical sheen over the finish colour.
    roundedRect(cr, bx, by, bw, bh, bodyR);
    // The gradient runs from left to right, dark at both edges with highlights at 8 % and 92 % of
    // the body's width. Brightened channels are clamped: White's 0.93 × 1.12 = 1.04 becomes 1.
    cairo_pattern_t* sheen = cairo_pattern_create_linear(bx, 0, bx + bw, 0);
    cairo_pattern_add_color_stop_rgb(sheen, 0, c.r * 0.78, c.g * 0.78, c.b * 0.78);
    cairo_pattern_add_color_stop_rgb(sheen, 0.08, std::min(c.r * 1.12, 1.0), std::min(c.g * 1.12, 1.0), std::min(c.b * 1.12, 1.0));
    cairo_pattern_add_color_stop_rgb(sheen, 0.5, c.r, c.g, c.b);
    cairo_pattern_add_color_stop_rgb(sheen, 0.92, std::min(c.r * 1.12, 1.0), std::min(c.g * 1.12, 1.0), std::min(c.b * 1.12, 1.0));
    cairo_pattern_add_color_stop_rgb(sheen, 1, c.r * 0.78, c.g * 0.78, c.b * 0.78);
    cairo_set_source(cr, sheen);
    cairo_fill(cr);
    cairo_pattern_destroy(sheen);

    // Black glass border between band and screen.
    double band = 0.35 * (screenX - bx);
    // Leaves 35 % of the gap as metal and blackens everything inside it, the screen area included;
    // the clear step at the end opens that again. The radius shrinks by the same amount to stay
    // concentric.
    roundedRect(cr, bx + band, by + band, bw - 2 * band, bh - 2 * band, bodyR - band);
    cairo_set_source_rgb(cr, 0.02, 0.02, 0.025);
    cairo_fill(cr);

    // Side buttons, inside the margin line of the band.
    cairo_set_source_rgb(cr, c.r * 0.7, c.g * 0.7, c.b * 0.7);
    for (double top : {0.20, 0.27, 0.35}) {
        cairo_rectangle(cr, bx, h * top, 0.006 * w, h * 0.05);
        cairo_fill(cr);
    }
    cairo_rectangle(cr, bx + bw - 0.006 * w, h * 0.28, 0.006 * w, h * 0.09);
    cairo_fill(cr);

    // The screen: transparent exactly on the catalog's rounded rectangle.
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    roundedRect(cr, screenX, screenY, screenW, screenH, screenR);
    cairo_fill(cr);

    cairo_destroy(cr);
    // The flush finishes pending drawing before the pixels are read directly. Destroying the
    // surface leaves the raster's memory alone, as cairo does not own it.
    cairo_surface_flush(s);
    cairo_surface_destroy(s);
    return raster;
}

struct Blob {
    double x, y, radius;  // fractions of the width / height / height
    Rgb colour;
};

struct Palette {
    Rgb top, bottom;
    Blob blobs[2];
};

// An unknown id gets the "default" palette, so that row must stay in the table: at() throws
// without it.
Palette paletteFor(const std::string& id) {
    static const std::map<std::string, Palette> palettes = {
        {"default", {{0.10, 0.11, 0.20}, {0.03, 0.04, 0.09}, {{0.2, 0.25, 0.5, {0.25, 0.22, 0.55}}, {0.85, 0.8, 0.45, {0.10, 0.25, 0.45}}}}},
        {"aurora", {{0.04, 0.10, 0.16}, {0.02, 0.03, 0.08}, {{0.3, 0.3, 0.55, {0.10, 0.65, 0.45}}, {0.8, 0.55, 0.5, {0.45, 0.20, 0.65}}}}},
        {"ocean", {{0.05, 0.28, 0.45}, {0.01, 0.06, 0.16}, {{0.25, 0.7, 0.5, {0.05, 0.55, 0.65}}, {0.8, 0.3, 0.45, {0.10, 0.30, 0.70}}}}},
        {"graphite", {{0.24, 0.25, 0.27}, {0.08, 0.08, 0.09}, {{0.3, 0.35, 0.5, {0.35, 0.36, 0.38}}, {0.75, 0.75, 0.45, {0.18, 0.19, 0.21}}}}},
        {"sunset", {{0.95, 0.55, 0.30}, {0.35, 0.10, 0.35}, {{0.7, 0.3, 0.45, {0.98, 0.75, 0.35}}, {0.2, 0.75, 0.5, {0.75, 0.20, 0.45}}}}},
        {"coral", {{0.98, 0.62, 0.55}, {0.85, 0.35, 0.40}, {{0.25, 0.3, 0.45, {1.00, 0.80, 0.65}}, {0.8, 0.7, 0.5, {0.90, 0.40, 0.50}}}}},
        {"mint", {{0.70, 0.93, 0.83}, {0.20, 0.55, 0.55}, {{0.75, 0.25, 0.45, {0.85, 0.98, 0.90}}, {0.2, 0.7, 0.5, {0.25, 0.70, 0.60}}}}},
    };
    auto it = palettes.find(id);
    return it == palettes.end() ? palettes.at("default") : it->second;
}

// The opaque base gradient covers the canvas before the glows, so the picture has no transparency,
// which JPEG could not store.
Raster drawBackground(const BundledBackground& row) {
    const int w = 1080, h = 1920;
    Raster raster(w, h);
    cairo_surface_t* s = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(raster.pixels.data()),
                                                             CAIRO_FORMAT_ARGB32, w, h, w * 4);
    cairo_t* cr = cairo_create(s);
    Palette p = paletteFor(row.id);
    cairo_pattern_t* base = cairo_pattern_create_linear(0, 0, 0, h);
    cairo_pattern_add_color_stop_rgb(base, 0, p.top.r, p.top.g, p.top.b);
    cairo_pattern_add_color_stop_rgb(base, 1, p.bottom.r, p.bottom.g, p.bottom.b);
    cairo_set_source(cr, base);
    cairo_paint(cr);
    cairo_pattern_destroy(base);
    for (const Blob& b : p.blobs) {
        // The radius scales with the height alone, so the glow is a circle. The first default blob
        // has its centre at 0.2 × 1080 = 216, 0.25 × 1920 = 480 and a radius of 0.5 × 1920 = 960.
        double cx = b.x * w, cy = b.y * h, r = b.radius * h;
        cairo_pattern_t* glow = cairo_pattern_create_radial(cx, cy, 0, cx, cy, r);
        cairo_pattern_add_color_stop_rgba(glow, 0, b.colour.r, b.colour.g, b.colour.b, 0.85);
        cairo_pattern_add_color_stop_rgba(glow, 1, b.colour.r, b.colour.g, b.colour.b, 0);
        cairo_set_source(cr, glow);
        // Paints the whole canvas, but past r the last stop carries on with alpha 0, so pixels
        // there keep what they had. The second blob lies over the first.
        cairo_paint(cr);
        cairo_pattern_destroy(glow);
    }
    cairo_destroy(cr);
    cairo_surface_flush(s);
    cairo_surface_destroy(s);
    return raster;
}

}  // namespace

// Returns 2 for a wrong argument count and 1 at the first file that cannot be written, leaving the
// files already made in place.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <resources folder>\n", argv[0]);
        return 2;
    }
    fs::path root = argv[1];
    std::error_code ec;
    fs::create_directories(root / "devices", ec);
    fs::create_directories(root / "backgrounds", ec);
    for (const auto& row : DeviceCatalog::all()) {
        fs::path out = root / "devices" / (row.resourceName + ".png");
        if (!ImageFile::writePNG(drawFrame(row), out)) {
            std::fprintf(stderr, "cannot write %s\n", out.c_str());
            return 1;
        }
    }
    for (const auto& row : BackgroundCatalog::all()) {
        fs::path out = root / "backgrounds" / (row.resourceName + "." + row.fileExtension);
        if (!ImageFile::writeJPEG(drawBackground(row), out, 88)) {
            std::fprintf(stderr, "cannot write %s\n", out.c_str());
            return 1;
        }
    }
    return 0;
}
