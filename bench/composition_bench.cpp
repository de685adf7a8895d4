/*
 * Times sampling one property track and a timeline of scenes, each at two sizes, to show how the
 * cost grows with keyframes or scenes. Setup stays outside the timed loops. Each loop advances a
 * 60 fps clock and returns it to zero past the end, so the samples cover the whole length.
 */
#include <benchmark/benchmark.h>

#include <vector>

#include "core/composition/CompositionMath.hpp"
#include "core/composition/CompositionSpec.hpp"
#include "core/composition/CompositionTimeline.hpp"

namespace {

using namespace klipo;

// One property track sampled per layer per frame: the walk is linear in the
// keyframe count and allocates nothing.
void BM_SampleScaleTrack(benchmark::State& state) {
    std::vector<PropertyTrack> tracks(1);
    tracks[0].property = AnimProperty::scale;
    for (int i = 0; i < state.range(0); ++i)
        tracks[0].keyframes.push_back(
            CompositionKeyframe{i * 0.1, 1.0 + (i % 3), TimingCurve::bezier(0.42, 0, 0.58, 1), std::nullopt, std::nullopt});
    double t = 0;
    // One 0.1 s step past the last keyframe: with 4 keyframes that one is at 0.3 s and the end at
    // 0.4 s.
    const double end = state.range(0) * 0.1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(CompositionMath::sample(tracks, AnimProperty::scale, t));
        t += 1.0 / 60;
        if (t > end) t = 0;
    }
}
BENCHMARK(BM_SampleScaleTrack)->Arg(4)->Arg(64);

void BM_SampleTimeline(benchmark::State& state) {
    CompositionSpec spec;
    for (int i = 0; i < state.range(0); ++i) {
        CompositionScene scene;
        scene.durationSec = 3;
        scene.transition = SceneTransition{};
        scene.transition->durationSec = 0.5;
        spec.scenes.push_back(scene);
    }
    CompositionTimeline timeline(spec);
    double t = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(timeline.sample(t));
        t += 1.0 / 60;
        // Transitions overlap neighbouring scenes, so the end comes from the timeline, not from 3
        // s times the scene count.
        if (t > timeline.totalSec()) t = 0;
    }
}
BENCHMARK(BM_SampleTimeline)->Arg(8)->Arg(64);

}  // namespace
