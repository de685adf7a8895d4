#pragma once

namespace klipo {

class JsonReader;
class JsonWriter;

// Each coordinate space has its own record so values of one space are never
// taken for another. Pixel and canvas-fraction spaces are y-down from the
// top-left corner. Nothing here validates or clamps.

struct PixelPoint {
    double x = 0, y = 0;
    bool operator==(const PixelPoint&) const = default;
};

struct LogicalRect {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const LogicalRect&) const = default;
};

struct PixelRect {
    double x = 0, y = 0, width = 0, height = 0;

    static constexpr PixelRect fromLogical(const LogicalRect& logical, double scale) {
        return {logical.x * scale, logical.y * scale, logical.width * scale, logical.height * scale};
    }
    constexpr double maxX() const { return x + width; }
    constexpr double maxY() const { return y + height; }
    constexpr PixelPoint center() const { return {x + width * 0.5, y + height * 0.5}; }

    bool operator==(const PixelRect&) const = default;
};

struct LogicalSize {
    double width = 0, height = 0;
    bool operator==(const LogicalSize&) const = default;
};

struct NormalizedPoint {
    double x = 0, y = 0;
    bool operator==(const NormalizedPoint&) const = default;
};

struct NormalizedVec2 {
    double x = 0, y = 0;
    static constexpr NormalizedVec2 zero() { return {0, 0}; }
    bool operator==(const NormalizedVec2&) const = default;
};

struct Vector3 {
    double x = 0, y = 0, z = 0;
    bool operator==(const Vector3&) const = default;
};

void read(const JsonReader& r, PixelPoint& v);
void write(JsonWriter& w, const PixelPoint& v);
void read(const JsonReader& r, PixelRect& v);  // [x, y, width, height]
void write(JsonWriter& w, const PixelRect& v);
void read(const JsonReader& r, LogicalRect& v);
void write(JsonWriter& w, const LogicalRect& v);
void read(const JsonReader& r, LogicalSize& v);
void write(JsonWriter& w, const LogicalSize& v);
void read(const JsonReader& r, NormalizedPoint& v);
void write(JsonWriter& w, const NormalizedPoint& v);
void read(const JsonReader& r, NormalizedVec2& v);  // missing keys are 0
void write(JsonWriter& w, const NormalizedVec2& v);
void read(const JsonReader& r, Vector3& v);
void write(JsonWriter& w, const Vector3& v);

// Maps between a preview view (view points) and the canvas it shows (output
// pixels). `fit` is where the canvas lies inside the view.
struct PreviewGeometry {
    static PixelRect fitRect(double canvasW, double canvasH, double containerW, double containerH);
    static double scale(const PixelRect& fit, double canvasW);
    static PixelPoint toCanvas(const PixelPoint& viewPoint, const PixelRect& fit, double canvasW);
    static PixelPoint toView(const PixelPoint& canvasPoint, const PixelRect& fit, double canvasW);
    static PixelRect toView(const PixelRect& canvasRect, const PixelRect& fit, double canvasW);
};

}  // namespace klipo
