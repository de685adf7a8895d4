#pragma once

#include <optional>

#include "core/theme/TransitionTiming.hpp"

namespace klipo {

// Progress and geometry of screen transition windows.
namespace TransitionMath {

// Half-width of a wipe's soft edge, as a fraction of the frame width.
inline constexpr double wipeFeatherFraction = 0.06;

// Linear progress through the window, 0…1; a window of a microsecond or less
// is already complete.
double progress(double t, double atSec, double revealSec);

double easeInOutCubic(double p);

// No timing: ease-in-out cubic; linear: as is; spring: the spring shape with
// the timing's damping (its response sets the window's length instead).
double easedProgress(double t, double atSec, double revealSec, const std::optional<TransitionTimingSpec>& timing);

// Progress 0…1 stretched over the time a 1-second spring needs to settle;
// the shape overshoots below critical damping and never quite reaches 1.
double springProgress(double p, double damping);

// Seconds until the spring's envelope falls to 1/200: response × ln 200 ÷
// (2π × effective damping). Response floored at 0.05, damping at 0.05.
double springSettleDuration(double response, double damping);

struct WipeEdge {
    double x0 = 0, x1 = 0;
    bool operator==(const WipeEdge&) const = default;
};
WipeEdge wipeEdge(double eased, double width);

struct PushOffsets {
    double outgoingDx = 0, incomingDx = 0;
    bool operator==(const PushOffsets&) const = default;
};
PushOffsets pushOffsets(double eased, double width);

}  // namespace TransitionMath

}  // namespace klipo
