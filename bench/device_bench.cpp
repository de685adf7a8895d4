/*
 * Times sampling a depth track straight from its keyframes, building a spring placement track, and
 * sampling a smooth one. Inputs are built before each timed loop, so their cost stays out of the
 * figures. Both sampling loops advance t, so successive calls ask for different times.
 */
#include <benchmark/benchmark.h>

#include <vector>

#include "core/choreography/DevicePlacementTrajectory.hpp"
#include "core/composition/DeviceScene3D.hpp"

namespace {

// Runs once per frame per 3D layer: must stay a short scan with no allocation.
void BM_DepthSample(benchmark::State& state) {
    std::vector<klipo::DeviceScalarKeyframe> keys;
    for (int i = 0; i < state.range(0); ++i) keys.push_back({i * 0.5, (i % 3) * 0.25 + 0.25});
    double t = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(klipo::DeviceDepthTrajectory::sample(keys, t));
        t += 0.01;
        // Four keys end at 1.5 s, so t wraps just past that. Reading back() needs at least one
        // key, which the arguments 4 and 32 give.
        if (t > keys.back().tSec) t = 0;
    }
}
BENCHMARK(BM_DepthSample)->Arg(4)->Arg(32);

// Linear in frames: a one-minute track at 60 fps.
void BM_PlacementSpringBake(benchmark::State& state) {
    std::vector<klipo::DevicePlacementKeyframe> keys;
    for (int i = 0; i < 30; ++i) keys.emplace_back(i * 2.0, klipo::NormalizedVec2{(i % 2) * 0.3, 0}, 1 + (i % 3) * 0.1);
    for (auto _ : state)
        benchmark::DoNotOptimize(klipo::DevicePlacementTrajectory::spring(keys, 60, 0.9, 0.85));
}
BENCHMARK(BM_PlacementSpringBake);

void BM_PlacementSample(benchmark::State& state) {
    std::vector<klipo::DevicePlacementKeyframe> keys = {{0, {0, 0}, 1}, {2, {0.3, 0}, 1.2}};
    auto trajectory = klipo::DevicePlacementTrajectory::smooth(keys, 60);
    double t = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(trajectory.sample(t));
        t += 0.016;
        // The last key is at 2 s, so about a third of the samples fall after it.
        if (t > 3) t = 0;
    }
}
BENCHMARK(BM_PlacementSample);

}  // namespace
