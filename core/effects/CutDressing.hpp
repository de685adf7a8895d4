#pragma once

#include <string_view>
#include <utility>

#include "core/support/EditRanges.hpp"
#include "core/support/JsonEnum.hpp"

namespace klipo {

class JsonReader;
class JsonWriter;

// A tint drawn over the frames around each cut seam, strongest at the seam.
struct CutDressing {
    enum class Style { flash, lightLeak };

    static constexpr ClosedRange intensityRange{0, 1};
    static constexpr ClosedRange halfWidthRange{0.02, 0.5};

    Style style = Style::flash;
    double intensity = 0.55;     // peak opacity, at the seam
    double halfWidthSec = 0.11;  // reach before and after the seam

    CutDressing() = default;
    // Clamps both numbers into their ranges; NaN becomes the lower bound.
    CutDressing(Style style, double intensity, double halfWidthSec)
        : style(style), intensity(intensityRange.clamp(intensity)), halfWidthSec(halfWidthRange.clamp(halfWidthSec)) {}

    // Opacity at composition time t with the nearest seam at `nearestSeam`:
    // falls linearly from `intensity` at the seam to 0 at the half width.
    double alpha(double atComposition, double nearestSeam) const;

    bool operator==(const CutDressing&) const = default;
};

// Any style text other than "lightLeak" reads as flash.
template <>
struct JsonEnum<CutDressing::Style> {
    static constexpr std::string_view typeName = "Style";
    static constexpr std::pair<CutDressing::Style, std::string_view> cases[] = {
        {CutDressing::Style::flash, "flash"}, {CutDressing::Style::lightLeak, "lightLeak"}};
    static constexpr CutDressing::Style fallback = CutDressing::Style::flash;
};

// Every key optional; numbers are clamped as in the constructor. A value of
// the wrong JSON type fails. All three keys are written.
void read(const JsonReader& r, CutDressing& v);
void write(JsonWriter& w, const CutDressing& v);

}  // namespace klipo
