#pragma once

namespace klipo {

// The mark the kit paints and the probe finds: a full-screen magenta flash at
// both ends of a run and a small magenta blip in the bottom-left corner at
// each step's action and motion end. Colour components are sRGB, 0…1.
struct SyncFlash {
    static constexpr double red = 1.0;
    static constexpr double green = 0.0;
    static constexpr double blue = 1.0;
    static constexpr int holdMs = 60;
    // Largest per-channel distance that still counts as the mark colour.
    static constexpr double detectTolerance = 0.18;

    // Inclusive bounds; a NaN component never matches.
    static constexpr bool matches(double r, double g, double b) {
        auto within = [](double value, double target) {
            double d = value - target;
            return d <= detectTolerance && -d <= detectTolerance;
        };
        return within(r, red) && within(g, green) && within(b, blue);
    }
};

}  // namespace klipo
