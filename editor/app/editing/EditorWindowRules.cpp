/*
 * Formats the playhead time and export progress as text, and works out the timeline's height
 * during a handle drag.
 */
#include "editor/app/editing/EditorWindowRules.hpp"

#include <cmath>
#include <cstdio>

namespace klipo {

std::string timecode(double seconds) {
    if (!std::isfinite(seconds)) return "0:00.0";
    const double tenths = std::round(seconds * 10);
    // Beyond about 9e15 a double no longer holds every whole number, and a far larger one would
    // not fit the cast to long long.
    if (std::abs(tenths) > 9e15) return "0:00.0";
    const auto total = static_cast<long long>(tenths);
    // 83.46 s gives 835 tenths: 1 minute and 235 tenths left, so "1:23.5".
    const long long minutes = total / 600;
    const double rest = static_cast<double>(total - minutes * 600) / 10;
    char text[48];
    std::snprintf(text, sizeof text, "%lld:%04.1f", minutes, rest);
    return text;
}

std::string exportProgressText(double progress) {
    const double percent = std::isfinite(progress) ? std::trunc(progress * 100) : 0;
    return "Exporting… " + std::to_string(static_cast<long long>(percent)) + "%";
}

bool TimelineResize::dragBegins(double dx, double dy) { return std::hypot(dx, dy) >= dragThreshold; }

void TimelineResize::change(double translationY) {
    // Set by the first change of a drag and kept until end(), which must run before the next drag.
    // From 240, a move of -400 stops at 560, and coming back to -300 gives 540.
    if (!startHeight) startHeight = height;
    double proposed = *startHeight - translationY;
    if (proposed <= minimumHeight) proposed = minimumHeight;
    if (proposed > maximumHeight) proposed = maximumHeight;
    height = proposed;
}

}  // namespace klipo
