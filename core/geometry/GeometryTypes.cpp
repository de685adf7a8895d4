/*
 * Reads and writes the geometry records as JSON, and maps points and rectangles between a preview
 * view and the canvas shown in it. `PixelRect` is stored as a bare array, the other records as
 * objects with named keys. The mapping starts from the rectangle `fitRect` returns; the other
 * functions derive their scale from its width, so they need the same canvas width that produced
 * it.
 */
#include "core/geometry/GeometryTypes.hpp"

#include <algorithm>

#include "core/support/JsonReader.hpp"
#include "core/support/JsonWriter.hpp"

namespace klipo {

void read(const JsonReader& r, PixelPoint& v) {
    r.required("x", v.x);
    r.required("y", v.y);
}
void write(JsonWriter& w, const PixelPoint& v) {
    w.field("x", v.x);
    w.field("y", v.y);
}

void read(const JsonReader& r, PixelRect& v) {
    if (r.size() < 4) r.dataCorrupted("Expected an array of four numbers [x, y, width, height].");
    // This order is the array's format and has to match the order in `write`. Elements after the
    // fourth are ignored.
    double* fields[] = {&v.x, &v.y, &v.width, &v.height};
    for (std::size_t i = 0; i < 4; ++i) read(r.element(i), *fields[i]);
}
void write(JsonWriter& w, const PixelRect& v) {
    for (double d : {v.x, v.y, v.width, v.height}) w.element(d);
}

void read(const JsonReader& r, LogicalRect& v) {
    r.required("x", v.x);
    r.required("y", v.y);
    r.required("width", v.width);
    r.required("height", v.height);
}
void write(JsonWriter& w, const LogicalRect& v) {
    w.field("x", v.x);
    w.field("y", v.y);
    w.field("width", v.width);
    w.field("height", v.height);
}

void read(const JsonReader& r, LogicalSize& v) {
    r.required("width", v.width);
    r.required("height", v.height);
}
void write(JsonWriter& w, const LogicalSize& v) {
    w.field("width", v.width);
    w.field("height", v.height);
}

void read(const JsonReader& r, NormalizedPoint& v) {
    r.required("x", v.x);
    r.required("y", v.y);
}
void write(JsonWriter& w, const NormalizedPoint& v) {
    w.field("x", v.x);
    w.field("y", v.y);
}

void read(const JsonReader& r, NormalizedVec2& v) {
    r.optional("x", v.x);
    r.optional("y", v.y);
}
void write(JsonWriter& w, const NormalizedVec2& v) {
    w.field("x", v.x);
    w.field("y", v.y);
}

void read(const JsonReader& r, Vector3& v) {
    r.required("x", v.x);
    r.required("y", v.y);
    r.required("z", v.z);
}
void write(JsonWriter& w, const Vector3& v) {
    w.field("x", v.x);
    w.field("y", v.y);
    w.field("z", v.z);
}

// Scales the canvas by the smaller ratio so that it fits whole, and centres it: 1080 × 1920 in a
// 400 × 400 view gives 225 × 400 at x = 87.5, y = 0. The negated comparisons also catch NaN, so
// any unusable size gives an all-zero rectangle.
PixelRect PreviewGeometry::fitRect(double canvasW, double canvasH, double containerW, double containerH) {
    if (!(canvasW > 0) || !(canvasH > 0) || !(containerW > 0) || !(containerH > 0)) return {};
    double s = std::min(containerH / canvasH, containerW / canvasW);
    double width = s * canvasW, height = s * canvasH;
    return {(containerW - width) * 0.5, (containerH - height) * 0.5, width, height};
}

double PreviewGeometry::scale(const PixelRect& fit, double canvasW) { return canvasW > 0 ? fit.width / canvasW : 0; }

// The inverse of `toView` for points. With the 225 × 400 fit at x = 87.5, view point (200, 200)
// becomes (540, 960). A scale that is not positive gives the origin instead of a division by zero.
// Points outside the fit are not clamped and land outside the canvas.
PixelPoint PreviewGeometry::toCanvas(const PixelPoint& p, const PixelRect& fit, double canvasW) {
    if (!(canvasW > 0)) return {};
    double s = fit.width / canvasW;
    if (!(s > 0)) return {};
    return {(p.x - fit.x) / s, (p.y - fit.y) / s};
}

// When `canvasW` is not positive the scale is 0, and every finite point lands on the fit's
// top-left corner.
PixelPoint PreviewGeometry::toView(const PixelPoint& p, const PixelRect& fit, double canvasW) {
    double s = scale(fit, canvasW);
    return {s * p.x + fit.x, s * p.y + fit.y};
}

// The fit's offset moves only the corner; width and height are just scaled.
PixelRect PreviewGeometry::toView(const PixelRect& r, const PixelRect& fit, double canvasW) {
    double s = scale(fit, canvasW);
    return {s * r.x + fit.x, s * r.y + fit.y, s * r.width, s * r.height};
}

}  // namespace klipo
