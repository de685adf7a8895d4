/*
 * Times single evaluations of animation timing curves and of an idle-motion value with Google
 * Benchmark. The curve benchmarks share one loop that steps time across a fixed phase, and differ
 * only in the curve they pass. The idle benchmark has its own loop, which advances time and an
 * element index together.
 */
#include <benchmark/benchmark.h>

#include "core/typography/KineticMath.hpp"
#include "core/typography/KineticPhases.hpp"

namespace {

using klipo::KineticMath;
using klipo::TimingCurve;

// One call per word per frame: sweep t across the phase so every branch of
// the solver is exercised, as during playback.
void evaluateAcrossPhase(benchmark::State& state, const TimingCurve& curve) {
    const double d = 0.56;
    double t = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(KineticMath::evaluate(curve, t, d));
        t += 0.0137;
        // Wraps at 0.616, a tenth past the end: 45 samples a sweep, the last four beyond d, so
        // finished curves are timed too.
        if (t > d * 1.1) t = 0;
    }
}

void BM_EvaluateLinear(benchmark::State& state) { evaluateAcrossPhase(state, TimingCurve::linear()); }
BENCHMARK(BM_EvaluateLinear);

void BM_EvaluateBezierEaseOut(benchmark::State& state) {
    evaluateAcrossPhase(state, TimingCurve::bezier(0.16, 1, 0.3, 1));
}
BENCHMARK(BM_EvaluateBezierEaseOut);

// x2 = 1 sends most solves to bisection: the slow path.
void BM_EvaluateBezierBisection(benchmark::State& state) {
    evaluateAcrossPhase(state, TimingCurve::bezier(0.55, 0, 1, 0.45));
}
BENCHMARK(BM_EvaluateBezierBisection);

void BM_EvaluateSpringUnderdamped(benchmark::State& state) { evaluateAcrossPhase(state, TimingCurve::spring(0.28, 0.62)); }
BENCHMARK(BM_EvaluateSpringUnderdamped);

void BM_EvaluateSpringCritical(benchmark::State& state) { evaluateAcrossPhase(state, TimingCurve::spring(0.3, 1)); }
BENCHMARK(BM_EvaluateSpringCritical);

void BM_IdleValue(benchmark::State& state) {
    klipo::IdlePhase idle(klipo::IdlePhase::Target::position, 0.0025, 1.1, 7);
    double u = 0;
    std::int64_t element = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(KineticMath::idleValue(idle, u, element, 1));
        u += 1.0 / 30;
        // The mask cycles through 0 to 31 and works only for a power of two; u keeps growing.
        element = (element + 1) & 31;
    }
}
BENCHMARK(BM_IdleValue);

}  // namespace
