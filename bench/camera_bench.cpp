/*
 * Compares the cost of building a camera trajectory, done anew in each timed pass, with that of
 * sampling one built before the loop.
 */
#include <benchmark/benchmark.h>

#include <vector>

#include "core/camera/CameraTrajectory.hpp"

namespace {

// A two-minute reel at 60 fps with a push-in every three seconds.
std::vector<klipo::CameraKeyframe> reelTrack() {
    std::vector<klipo::CameraKeyframe> track;
    for (int i = 0; i < 40; ++i)
        track.push_back({i * 3.0, i % 2 == 0 ? 1.0 : 1.22, {585.0 + i * 7, 1266.0 - i * 11}, klipo::Easing::easeInOut});
    return track;
}

void BM_CameraTrajectoryBake(benchmark::State& state) {
    const auto track = reelTrack();
    // Benchmark arguments are integers, so the third spring value is passed in hundredths: 72
    // becomes 0.72 and 100 becomes 1.0.
    const klipo::MotionSpring spring{0.55, 0.85, state.range(0) / 100.0};
    for (auto _ : state) {
        klipo::CameraTrajectory trajectory(track, 60, spring);
        benchmark::DoNotOptimize(trajectory.frames().data());
    }
}
BENCHMARK(BM_CameraTrajectoryBake)->Arg(72)->Arg(100);

void BM_CameraTrajectorySample(benchmark::State& state) {
    const klipo::CameraTrajectory trajectory(reelTrack(), 60, {0.55, 0.85, 0.72});
    double t = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(trajectory.sample(t));
        // The last keyframe is at 39 × 3 = 117 s, so the final three seconds sample past it.
        t = t > 120 ? 0 : t + 1.0 / 60;
    }
}
BENCHMARK(BM_CameraTrajectorySample);

}  // namespace
