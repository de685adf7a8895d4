#pragma once

#include <optional>
#include <string>

namespace klipo {

// The playhead's text, "m:ss.s", minutes unbounded. Tenths are rounded
// before the split, so 59.95 reads "1:00.0" and never "0:60.0".
std::string timecode(double seconds);

// "Exporting… 42%": the progress truncated to a whole percentage.
std::string exportProgressText(double progress);

// The timeline's height while its handle is dragged: every change is
// measured from the height the drag started at, so moving past a limit and
// back follows the pointer again from where it recrosses the limit.
struct TimelineResize {
    static constexpr double minimumHeight = 120;
    static constexpr double maximumHeight = 560;
    static constexpr double initialHeight = 240;
    // Points the pointer moves before a drag begins.
    static constexpr double dragThreshold = 10;

    double height = initialHeight;
    std::optional<double> startHeight;

    static bool dragBegins(double dx, double dy);
    // `translationY` grows downwards; up makes the timeline taller.
    void change(double translationY);
    void end() { startHeight.reset(); }
};

}  // namespace klipo
