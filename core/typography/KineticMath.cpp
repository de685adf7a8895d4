/*
 * Computes the numbers behind text animation: eased progress, reproducible noise and the times at
 * which elements enter and leave. evaluate picks the formula for a curve and first settles zero
 * durations and times before the start. unitDouble feeds lattice, which feeds idleValue;
 * permutation feeds ranks, which feeds schedule. Nothing is stored between calls, so results
 * depend on the arguments alone, and altering a hash step or the order of the shuffle's draws
 * changes what existing seeds produce.
 */
#include "core/typography/KineticMath.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/support/Text.hpp"
#include "core/typography/KineticPhases.hpp"

namespace klipo {

namespace {

// Caps from above only; zero and negative counts pass through, so callers test for count < 1
// afterwards.
std::int64_t cappedCount(std::int64_t count) { return std::min(count, KineticMath::maxElementCount); }

// max(x, 0) where a non-number counts as 0.
double nonNegative(double x) { return x > 0 ? x : 0; }

// One coordinate of a cubic Bezier curve whose ends are fixed at 0 and 1; c1 and c2 are the inner
// control values, s the curve parameter.
struct BezierAxis {
    double c1, c2;

    double at(double s) const {
        double om = 1 - s;
        return 3 * s * om * om * c1 + 3 * s * s * om * c2 + s * s * s;
    }
    double slope(double s) const {
        double om = 1 - s;
        return 3 * om * om * c1 + 6 * s * om * (c2 - c1) + 3 * s * s * (1 - c2);
    }
};

// Finds s with x.at(s) equal to target by Newton's method, then by bisection if that fails.
// Bisection needs x to rise with s, which holds because evaluateBezier clamps the x controls to
// 0…1.
double solveBezierParameter(const BezierAxis& x, double target) {
    double s = target;
    bool converged = true;
    for (int step = 0; step < 8; ++step) {
        double slope = x.slope(s);
        // Dividing by a flat slope would throw s far off. With c1 = 0 and target 0 the slope is 0
        // at once, and bisection returns 2^-25 rather than exactly 0.
        if (std::fabs(slope) < 1e-6) {
            converged = false;
            break;
        }
        s = s - (x.at(s) - target) / slope;
        s = s < 0 ? 0 : std::min(s, 1.0);
    }
    if (converged && std::fabs(x.at(s) - target) <= 1e-6) return s;
    double lo = 0, hi = 1;
    for (int step = 0; step < 24; ++step) {
        double mid = (lo + hi) / 2;
        if (x.at(mid) < target)
            lo = mid;
        else
            hi = mid;
    }
    return (lo + hi) / 2;
}

struct SpringStep {
    double value, velocity;
};

}  // namespace

std::vector<KineticMath::Word> KineticMath::words(std::string_view text) {
    std::vector<Word> out;
    for (auto range : Text::wordRanges(text))
        out.push_back(Word{std::string(text.substr(range.begin, range.end - range.begin)), range.begin, range.end});
    return out;
}

KineticMath::Evaluation KineticMath::evaluate(const TimingCurve& curve, double t, double durationSec) {
    double d = durationSec;
    // Tested before t, so an instant animation counts as finished even at a negative time.
    if (d <= 0) return {1, 0};
    if (t < 0) return {0, 0};
    switch (curve.kind()) {
        case TimingCurve::Kind::bezier: {
            const auto& b = *curve.asBezier();
            return evaluateBezier(b.x1, b.y1, b.x2, b.y2, t, d);
        }
        case TimingCurve::Kind::spring: {
            const auto& s = *curve.asSpring();
            return evaluateSpring(s.response, s.damping, t, d);
        }
        case TimingCurve::Kind::linear:
            break;
    }
    double velocity = (t >= 0 && t <= d) ? 1 / d : 0;
    return {clamp01(t / d), velocity};
}

KineticMath::Evaluation KineticMath::evaluateBezier(double x1, double y1, double x2, double y2, double u,
                                                    double d) {
    // Only x is clamped: y controls outside 0…1 let the value overshoot.
    const BezierAxis x{clamp01(x1), clamp01(x2)};
    const BezierAxis y{y1, y2};
    double target = clamp01(u / d);
    double s = solveBezierParameter(x, target);
    double value = y.at(s);
    double velocity = 0;
    double dx = x.slope(s);
    if (u >= 0 && u <= d && d > 0 && std::fabs(dx) > 1e-12) {
        // The ratio of the two slopes is progress per unit of normalised time; dividing by d makes
        // it per second. The limit tames near-vertical tangents: for d = 2 it is 16 per second.
        double limit = 32 / d;
        velocity = std::clamp((y.slope(s) / dx) / d, -limit, limit);
    }
    return {value, velocity};
}

KineticMath::Evaluation KineticMath::evaluateSpring(double response, double damping, double u, double d) {
    if (u > d) return {1, 0};
    double period = response >= 0.05 ? response : 0.05;
    double omega = 2 * std::numbers::pi / period;
    double zeta = damping >= 0.2 ? std::min(damping, 1.0) : 0.2;

    auto step = [&](double tau) -> SpringStep {
        // Near damping 1 omegaD approaches 0 and is divided by below, so the critically damped
        // formula takes over.
        if (zeta < 0.999) {
            double omegaD = omega * std::sqrt(1 - zeta * zeta);
            double decay = std::exp(-zeta * omega * tau);
            double c = std::cos(omegaD * tau);
            double s = std::sin(omegaD * tau);
            double value = 1 - decay * (c + (zeta * omega / omegaD) * s);
            double a = -zeta * omega / omegaD;
            double velocity = decay * (-zeta * omega * (a * s - c) + omegaD * (s + a * c));
            return {value, velocity};
        }
        double decay = std::exp(-omega * tau);
        return {1 - decay * (1 + omega * tau), omega * omega * tau * decay};
    };

    SpringStep atEnd = step(d);
    SpringStep now = step(u);
    // What the spring still lacks at d is spread over the phase: 0.96 at the end leaves 0.04, so
    // halfway 0.02 is added. The velocity gains the slope of that correction, residual / d.
    double residual = 1 - atEnd.value;
    // The linear correction lands the phase on 1; pin the end exactly.
    double value = u == d ? 1.0 : now.value + (u / d) * residual;
    return {value, now.velocity + residual / d};
}

double KineticMath::unitDouble(std::int64_t seed, std::int64_t stream, std::int64_t index) {
    // Hashing between the inputs keeps stream and index from simply cancelling in the XOR.
    // Dropping 11 bits leaves 53, which a double holds exactly, so the result stays below 1.
    std::uint64_t h = splitmix64(static_cast<std::uint64_t>(seed)) ^ static_cast<std::uint64_t>(stream);
    h = splitmix64(h) ^ static_cast<std::uint64_t>(index);
    h = splitmix64(h);
    return static_cast<double>(h >> 11) / 9007199254740992.0;  // 2^53
}

std::vector<std::int64_t> KineticMath::permutation(std::int64_t count, std::int64_t seed) {
    count = cappedCount(count);
    if (count < 1) return {};
    std::vector<std::int64_t> items(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) items[static_cast<std::size_t>(i)] = i;
    std::uint64_t s = static_cast<std::uint64_t>(seed) + 0x9E3779B97F4A7C15ULL;
    for (std::int64_t i = count - 1; i >= 1; --i) {
        s = splitmix64(s);
        auto j = static_cast<std::int64_t>(s % static_cast<std::uint64_t>(i + 1));
        if (j != i) std::swap(items[static_cast<std::size_t>(i)], items[static_cast<std::size_t>(j)]);
    }
    return items;
}

std::vector<std::int64_t> KineticMath::ranks(StaggerOrder order, std::int64_t count, std::int64_t seed) {
    count = cappedCount(count);
    if (count < 1) return {};
    auto n = static_cast<std::size_t>(count);
    // sequence[k] is the element that fires k-th; the final loop inverts it. centerOut with 4
    // elements gives sequence 1, 2, 0, 3 and so ranks 2, 0, 1, 3. Stable sorting lets the lower
    // index go first on ties.
    std::vector<std::int64_t> sequence;
    if (order == StaggerOrder::random) {
        sequence = permutation(count, seed);
    } else {
        sequence.resize(n);
        for (std::size_t k = 0; k < n; ++k) sequence[k] = static_cast<std::int64_t>(k);
        const std::int64_t last = count - 1;
        switch (order) {
            case StaggerOrder::reverse:
                std::reverse(sequence.begin(), sequence.end());
                break;
            case StaggerOrder::centerOut:
                // Doubled distance from the middle stays integral.
                std::stable_sort(sequence.begin(), sequence.end(), [last](std::int64_t a, std::int64_t b) {
                    return std::llabs(2 * a - last) < std::llabs(2 * b - last);
                });
                break;
            case StaggerOrder::edgesIn:
                std::stable_sort(sequence.begin(), sequence.end(), [last](std::int64_t a, std::int64_t b) {
                    return std::min(a, last - a) < std::min(b, last - b);
                });
                break;
            case StaggerOrder::normal:
            case StaggerOrder::random:
                break;
        }
    }
    std::vector<std::int64_t> result(n);
    for (std::size_t k = 0; k < n; ++k) result[static_cast<std::size_t>(sequence[k])] = static_cast<std::int64_t>(k);
    return result;
}

double KineticMath::lattice(std::int64_t seed, std::int64_t stream, double x) {
    constexpr double limit = 4611686018427387904.0;  // 2^62: ⌊x⌋ and ⌊x⌋ + 1 fit in 64 bits
    // Written as a negated test so that a non-number is rejected as well.
    if (!(std::fabs(x) < limit)) return 0;
    double cell = std::floor(x);
    auto i = static_cast<std::int64_t>(cell);
    double a = 2 * unitDouble(seed, stream, i) - 1;
    double b = 2 * unitDouble(seed, stream, i + 1) - 1;
    double f = x - cell;
    double w = f * f * (3 - 2 * f);
    return a + w * (b - a);
}

double KineticMath::idleValue(const IdlePhase& idle, double u, std::int64_t elementOrdinal, std::int64_t channel) {
    // Four streams per element: channel 4 would repeat channel 0 of the next element. Unsigned
    // arithmetic wraps where signed would overflow.
    auto stream = static_cast<std::int64_t>(static_cast<std::uint64_t>(elementOrdinal) * 4 +
                                            static_cast<std::uint64_t>(channel));
    return idle.amplitude * lattice(idle.seed, stream, idle.frequencyHz * u);
}

double KineticMath::activityEnvelope(double u, double inStart, double di, double outStart, double dOut) {
    double a = di > 0 ? clamp01((u - inStart) / di) : (u >= inStart ? 1 : 0);
    double b = dOut > 0 ? clamp01((u - outStart) / dOut) : (u >= outStart ? 1 : 0);
    return a * (1 - b);
}

std::vector<KineticMath::ElementSchedule> KineticMath::schedule(std::int64_t count, double windowDuration,
                                                                double inDur, double outDur,
                                                                const Stagger& stagger, double cardDelay) {
    count = cappedCount(count);
    if (count < 1) return {};
    // A negative window would turn the scaled phases negative; it fits nothing.
    const double w = nonNegative(windowDuration);
    double i = nonNegative(inDur);
    double o = nonNegative(outDur);
    // Phases too long for the window shrink in proportion: 1 s in and 3 s out in a 2 s window
    // become 0.5 and 1.5.
    if (i + o > w && i + o > 0) {
        double factor = w / (i + o);
        i = i * factor;
        o = o * factor;
    }
    double step = 0;
    // The cap keeps an entry from running past its own exit, cardDelay aside. Three elements in
    // normal order, in a 2 s window with 0.5 s in and out and a 0.4 s stagger, get min(0.5, 0.4) =
    // 0.4: entries at 0, 0.4, 0.8 and exits at 0.7, 1.1, 1.5.
    if (count > 1)
        step = std::min(nonNegative(w - i - o) / static_cast<double>(count - 1), nonNegative(stagger.delaySec));
    auto ranked = ranks(stagger.order, count, stagger.seed);
    std::vector<ElementSchedule> out(static_cast<std::size_t>(count));
    for (std::size_t k = 0; k < out.size(); ++k) {
        auto r = static_cast<double>(ranked[k]);
        // cardDelay shifts the entries only; exits are counted back from the window's end.
        out[k] = ElementSchedule{step * r + cardDelay, (w - o) - step * (static_cast<double>(count - 1) - r), i, o};
    }
    return out;
}

}  // namespace klipo
