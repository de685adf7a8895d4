/*
 * Turns a keyframe track into a table of camera poses and looks poses up by time. The constructor
 * filters and sorts the keys, derives the spring constants and the frame count, then walks the
 * frames in order, carrying position and velocity from one to the next. Zoom and pan run as
 * separate springs towards the same current keyframe. Lookups afterwards only index the finished
 * table, so they can come in any order.
 */
#include "core/camera/CameraTrajectory.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <tuple>

namespace klipo {

namespace {

constexpr double minResponseSec = 0.001;
constexpr double minScale = 1e-6;
constexpr double criticalZeta = 0.999;

// The per-step factors depend only on ω, ζ and dt, so a bake computes them
// once; the static steps use the same code, so both give identical bits.
struct CriticalStepper {
    double omega, dt, e;
    CriticalStepper(double omega, double dt) : omega(omega), dt(dt), e(std::exp(-omega * dt)) {}

    // Exact solution of the critically damped spring, not a numeric approximation, so large steps
    // stay stable. From 0 at rest towards 1 with omega = 1 and dt = 1, x0 and c are -1 and moved
    // is -2, giving position 0.264 and velocity 0.368.
    std::pair<double, double> step(double position, double velocity, double target) const {
        double x0 = position - target;
        double c = velocity + omega * x0;
        double moved = x0 + c * dt;
        return {target + e * moved, e * (c - omega * moved)};
    }
};

struct DampedStepper {
    // Members initialise in this order, and the sine and cosine read omegaD, so it must stay ahead
    // of s and k.
    double omega, zeta, omegaD, e, s, k;
    DampedStepper(double omega, double zeta, double dt)
        : omega(omega),
          zeta(zeta),
          omegaD(omega * std::sqrt(1 - zeta * zeta)),
          e(std::exp(-zeta * omega * dt)),
          s(std::sin(omegaD * dt)),
          k(std::cos(omegaD * dt)) {}

    // Needs zeta below 1: at 1 omegaD is zero and the division for b breaks down, hence the switch
    // to the critical form from criticalZeta upwards.
    std::pair<double, double> step(double position, double velocity, double target) const {
        double x0 = position - target;
        double b = (velocity + zeta * omega * x0) / omegaD;
        double p = x0 * k + b * s;
        return {target + e * p, e * (-zeta * omega * p + omegaD * (b * k - x0 * s))};
    }
};

// The comparison is false for NaN, so that also yields the floor.
double flooredResponse(double response) { return response >= minResponseSec ? response : minResponseSec; }

bool isFinite(const CameraKeyframe& k) {
    return std::isfinite(k.tSec) && std::isfinite(k.scale) && std::isfinite(k.centerPx.x) &&
           std::isfinite(k.centerPx.y);
}

// round(end · fps) + 1 held to 1…maxFrames; checked before the conversion.
std::size_t frameCount(double end, double fps) {
    double count = std::round(end * fps) + 1;
    // Negated so that NaN lands here too; converting NaN or an out-of-range double to an integer
    // is undefined.
    if (!(count >= 1)) return 1;
    if (!(count <= static_cast<double>(CameraTrajectory::maxFrames))) return CameraTrajectory::maxFrames;
    return static_cast<std::size_t>(count);
}

}  // namespace

std::pair<double, double> CameraTrajectory::criticalStep(double position, double velocity, double target,
                                                         double omega, double dt) {
    return CriticalStepper(omega, dt).step(position, velocity, target);
}

std::pair<double, double> CameraTrajectory::dampedStep(double position, double velocity, double target,
                                                       double omega, double zeta, double dt) {
    if (zeta >= criticalZeta) return criticalStep(position, velocity, target, omega, dt);
    return DampedStepper(omega, zeta, dt).step(position, velocity, target);
}

CameraTrajectory::CameraTrajectory(const std::vector<CameraKeyframe>& track, double fps,
                                   const MotionSpring& spring)
    : fps_(fps) {
    std::vector<CameraKeyframe> keys;
    keys.reserve(track.size());
    std::copy_if(track.begin(), track.end(), std::back_inserter(keys), isFinite);
    if (keys.empty()) return;

    // Taken before the sort, so the starting pose follows track order, not time.
    const CameraKeyframe first = keys.front();
    if (!(fps > 0) || !std::isfinite(fps)) {
        frames_.push_back({first.scale, first.centerPx});
        return;
    }
    // Stable, so among keys with equal times the later one in the track wins.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const CameraKeyframe& a, const CameraKeyframe& b) { return a.tSec < b.tSec; });

    const double omegaZoom = 2 * std::numbers::pi / flooredResponse(spring.zoomResponse);
    const double omegaPan = 2 * std::numbers::pi / flooredResponse(spring.panResponse);
    // std::clamp would let NaN through, so it is replaced first.
    const double zeta = std::isnan(spring.damping) ? 1.0 : std::clamp(spring.damping, 0.2, 1.0);
    const bool critical = zeta >= criticalZeta;
    const double settleFactor = critical ? 2 : 2 + 2 * (1 - zeta);

    const double dt = 1 / fps;
    // Leaves time to settle after the last key: damping 0.5 gives factor 3, so a last key at 10 s
    // with a longest response of 0.6 s ends at 11.8 s, or 709 frames at 60 fps.
    const double end = std::max(keys.back().tSec + settleFactor * std::max(spring.zoomResponse, spring.panResponse),
                                first.tSec + dt);
    const std::size_t count = frameCount(end, fps);

    const CriticalStepper zoomStep(omegaZoom, dt);
    const CriticalStepper panCritical(omegaPan, dt);
    // In the critical case this stepper goes unused; zeta 0 merely keeps its omegaD nonzero.
    const DampedStepper panDamped(omegaPan, critical ? 0.0 : zeta, dt);
    auto panStep = [&](double x, double v, double target) {
        return critical ? panCritical.step(x, v, target) : panDamped.step(x, v, target);
    };

    // In log space equal zoom ratios move alike and exp keeps the scale positive; the floor keeps
    // log finite for zero or negative scales.
    double z = std::log(std::max(first.scale, minScale));
    double zv = 0;
    PixelPoint pan = first.centerPx;
    double vx = 0, vy = 0;
    std::size_t target = 0;

    frames_.reserve(count);
    for (std::size_t n = 0; n < count; ++n) {
        double t = static_cast<double>(n) * dt;
        while (target + 1 < keys.size() && keys[target + 1].tSec <= t) ++target;
        const CameraKeyframe& goal = keys[target];

        // Stored before stepping, so frame 0 is the starting pose at rest.
        frames_.push_back({std::exp(z), pan});

        std::tie(z, zv) = zoomStep.step(z, zv, std::log(std::max(goal.scale, minScale)));
        std::tie(pan.x, vx) = panStep(pan.x, vx, goal.centerPx.x);
        std::tie(pan.y, vy) = panStep(pan.y, vy, goal.centerPx.y);
    }
}

CameraTrajectory::Sample CameraTrajectory::sample(double atSec) const {
    if (frames_.empty()) return {};
    double i = std::round(atSec * fps_);
    double last = static_cast<double>(frames_.size() - 1);
    // Catches negative times and NaN before the cast to an index.
    if (!(i > 0)) return frames_.front();
    if (i >= last) return frames_.back();
    return frames_[static_cast<std::size_t>(i)];
}

}  // namespace klipo
