#pragma once

namespace klipo {

// A closed range of doubles, lower bound not above upper bound.
struct ClosedRange {
    double lower = 0;
    double upper = 0;

    // NaN lands on the lower bound: the comparisons fail in that direction.
    constexpr double clamp(double x) const {
        double r = lower <= x ? x : lower;
        return r < upper ? r : upper;
    }
    constexpr bool contains(double x) const { return lower <= x && x <= upper; }

    bool operator==(const ClosedRange&) const = default;
};

// The bounds editing surfaces offer for their values.
struct EditRanges {
    static constexpr double fontReferenceHeightPx = 1920;
    static constexpr ClosedRange captionSizePoints{20, 120};
    static constexpr ClosedRange emphasisScale{1.0, 1.5};
    static constexpr ClosedRange cardSizeFraction{0.012, 0.12};
    static constexpr ClosedRange padding{0, 400};
    static constexpr ClosedRange gradientAngle{0, 360};
    static constexpr ClosedRange shadowRadius{0, 120};
    static constexpr ClosedRange shadowOffsetY{-80, 80};
    static constexpr ClosedRange cornerFraction{0, 0.5};
    static constexpr ClosedRange springResponse{0.1, 1.5};
    static constexpr ClosedRange springDamping{0.2, 1.0};
    static constexpr ClosedRange tiltPitch{-20, 20};
    static constexpr ClosedRange tiltYaw{-30, 30};
    static constexpr ClosedRange drift{0, 12};
    static constexpr ClosedRange floorReflectivity{0, 1};
    static constexpr ClosedRange lightIntensity{0, 2};
    static constexpr ClosedRange flipDuration{0.3, 2.0};
};

}  // namespace klipo
