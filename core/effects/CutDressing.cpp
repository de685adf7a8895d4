/*
 * Computes the opacity of the tint around a cut and converts its settings to and from JSON.
 */
#include "core/effects/CutDressing.hpp"

#include <cmath>

#include "core/support/JsonReader.hpp"
#include "core/support/JsonWriter.hpp"

namespace klipo {

double CutDressing::alpha(double atComposition, double nearestSeam) const {
    double d = std::abs(atComposition - nearestSeam);
    // With the defaults, 0.055 s from the seam gives 0.55 * (1 - 0.5) = 0.275. A half width of 0
    // never passes the test, so it is never divided by.
    if (d < halfWidthSec) return intensity * (1 - d / halfWidthSec);
    return 0;  // also when d is not a number
}

void read(const JsonReader& r, CutDressing& v) {
    r.optional("style", v.style);
    r.optional("intensity", v.intensity, [](double x) { return CutDressing::intensityRange.clamp(x); });
    r.optional("halfWidthSec", v.halfWidthSec, [](double x) { return CutDressing::halfWidthRange.clamp(x); });
}

void write(JsonWriter& w, const CutDressing& v) {
    w.field("style", v.style);
    w.field("intensity", v.intensity);
    w.field("halfWidthSec", v.halfWidthSec);
}

}  // namespace klipo
