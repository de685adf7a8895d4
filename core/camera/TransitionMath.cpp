/*
 * Turns a moment in a transition window into eased progress, and eased progress into wipe and push
 * positions. easedProgress first gets linear progress, then shapes it by cubic, linear or spring
 * timing. The spring shape and the settle duration share one decay rule, so a window as long as
 * the settle time plays the spring at its natural speed.
 */
#include "core/camera/TransitionMath.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace klipo::TransitionMath {

namespace {

constexpr double ln200 = 5.298317366548036;
constexpr double twoPi = 2 * std::numbers::pi;

// The damping whose envelope sets the settle time: an overdamped spring
// settles at the rate of its slow root.
double slowDecayDamping(double zeta) { return zeta <= 1 ? zeta : zeta - std::sqrt(zeta * zeta - 1); }

// Step response of a spring of angular frequency 2π released from 0 to 1.
double springStep(double tau, double zeta) {
    if (zeta < 1) {
        double omegaD = twoPi * std::sqrt(1 - zeta * zeta);
        return 1 - std::exp(-twoPi * zeta * tau) *
                       (std::cos(omegaD * tau) + (twoPi * zeta / omegaD) * std::sin(omegaD * tau));
    }
    // Near critical damping omegaD goes to 0 and the general formula would divide by it, so the
    // limit form is used.
    if (std::abs(zeta - 1) < 1e-6) return 1 - std::exp(-twoPi * tau) * (1 + twoPi * tau);
    double omegaD = twoPi * std::sqrt(zeta * zeta - 1);
    return 1 - std::exp(-twoPi * zeta * tau) *
                   (std::cosh(omegaD * tau) + (twoPi * zeta / omegaD) * std::sinh(omegaD * tau));
}

}  // namespace

double progress(double t, double atSec, double revealSec) {
    // Written as a negation so that a NaN bound also counts as complete.
    if (!(atSec + 1e-6 < revealSec)) return 1;
    // NaN t clamps to 0.
    double p = (t - atSec) / (revealSec - atSec);
    return p > 0 ? std::min(p, 1.0) : 0;
}

double easeInOutCubic(double p) {
    if (p < 0.5) return 4 * p * p * p;
    // Mirrors the first half: p 0.75 gives q 0.5 and a result of 0.9375.
    double q = 2 - 2 * p;
    return 1 - q * q * q / 2;
}

double easedProgress(double t, double atSec, double revealSec, const std::optional<TransitionTimingSpec>& timing) {
    double p = progress(t, atSec, revealSec);
    if (!timing) return easeInOutCubic(p);
    if (timing->kind == TransitionTimingSpec::Kind::linear) return p;
    return springProgress(p, timing->damping.value_or(TransitionTimingSpec::defaultDamping));
}

double springProgress(double p, double damping) {
    double zeta = std::max(damping, 0.05);
    double tau = std::max(p, 0.0) * ln200 / (twoPi * slowDecayDamping(zeta));
    return springStep(tau, zeta);
}

double springSettleDuration(double response, double damping) {
    double r = std::max(response, 0.05);
    // A damping of 2 decays like 0.268, so a 1-second response takes about 3.15 s to settle.
    double zeta = damping < 0.05 ? 0.05 : slowDecayDamping(damping);
    return r * ln200 / (twoPi * zeta);
}

WipeEdge wipeEdge(double eased, double width) {
    double f = width * wipeFeatherFraction;
    // The centre travels past both sides so the soft edge is outside the frame at the ends: for
    // width 1000 the band runs from -120…0 to 1000…1120.
    double c = (width + 2 * f) * eased - f;
    return {c - f, c + f};
}

// The two screens stay exactly one width apart, as at 0.25 of 1000: -250 and 750.
PushOffsets pushOffsets(double eased, double width) { return {-eased * width, (1 - eased) * width}; }

}  // namespace klipo::TransitionMath
