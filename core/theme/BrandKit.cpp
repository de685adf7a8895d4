/*
 * Holds the brand's colour arithmetic and the JSON form of its kit. The arithmetic returns new
 * colours and leaves its arguments alone; both blends pass their amount through one clamp, so they
 * cannot overshoot the target.
 */
#include "core/theme/BrandKit.hpp"

#include <algorithm>

#include "core/support/JsonReader.hpp"
#include "core/support/JsonWriter.hpp"

namespace klipo {

namespace {
double unitClamped(double t) {
    // Written as a negated test because NaN fails every comparison; `t < 0` would let it through.
    if (!(t >= 0)) return 0;  // below 0 or NaN
    return t > 1 ? 1 : t;
}
}  // namespace

double luminance(const RGBAColor& c) { return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b; }

double saturation(const RGBAColor& c) {
    double max = std::max({c.r, c.g, c.b});
    // Black would otherwise divide by zero. For (0.8, 0.4, 0.2) the result is 0.6 / 0.8 = 0.75.
    if (max <= 0) return 0;
    double min = std::min({c.r, c.g, c.b});
    return (max - min) / max;
}

RGBAColor mixed(const RGBAColor& c, const RGBAColor& other, double t) {
    t = unitClamped(t);
    return RGBAColor(c.r + (other.r - c.r) * t, c.g + (other.g - c.g) * t, c.b + (other.b - c.b) * t,
                     c.a + (other.a - c.a) * t);
}

RGBAColor desaturated(const RGBAColor& c, double amount) {
    amount = unitClamped(amount);
    // The luminance weights add up to 1, so luminance survives, rounding aside: pure red at 0.5
    // becomes about (0.606, 0.106, 0.106), still 0.2126.
    double y = luminance(c);
    return RGBAColor(c.r + (y - c.r) * amount, c.g + (y - c.g) * amount, c.b + (y - c.b) * amount, c.a);
}

void read(const JsonReader& r, BrandKit::BrandFont& v) {
    r.required("name", v.name);
    r.required("path", v.path);
}

void write(JsonWriter& w, const BrandKit::BrandFont& v) {
    w.field("name", v.name);
    w.field("path", v.path);
}

void read(const JsonReader& r, BrandKit& v) {
    // The one field a kit cannot do without.
    r.required("accent", v.accent);
    r.optional("secondary", v.secondary);
    r.optional("palette", v.palette);
    r.optional("primaryFontName", v.primaryFontName);
    r.optional("primaryFontPath", v.primaryFontPath);
    r.optional("fonts", v.fonts);
    r.optional("appMode", v.appMode);
    r.optional("sourceBundlePath", v.sourceBundlePath);
}

void write(JsonWriter& w, const BrandKit& v) {
    w.field("accent", v.accent);
    w.field("secondary", v.secondary);
    w.field("palette", v.palette);
    w.field("primaryFontName", v.primaryFontName);
    w.field("primaryFontPath", v.primaryFontPath);
    w.field("fonts", v.fonts);
    w.field("appMode", v.appMode);
    w.field("sourceBundlePath", v.sourceBundlePath);
}

}  // namespace klipo
