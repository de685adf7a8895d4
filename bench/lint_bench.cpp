// The three passes that run before every preview refresh (beat resolution,
// mark resolution, the lint) over a large composition: 60 scenes of 10
// layers each, with beats, marks, tracks, effects and a device per scene.

#include <benchmark/benchmark.h>

#include "core/composition/CompositionBeats.hpp"
#include "core/composition/CompositionLint.hpp"
#include "core/composition/CompositionMarks.hpp"

namespace klipo {
namespace {

// Leaves every other field at its default; callers that want a beat set atBeat on the returned
// copy.
CompositionKeyframe key(double t, double value) {
    CompositionKeyframe k;
    k.t = t;
    k.value = value;
    return k;
}

// Gives each scene one mark and one beat to resolve, both inside the device content rather than on
// the layer itself.
CompositionLayer deviceLayer(int scene) {
    CompositionLayer layer;
    layer.id = "phone-" + std::to_string(scene);
    DeviceContent device;
    VideoClip clip;
    clip.path = "run.mov";
    clip.trimStartSec = 0.5;
    device.screen = ScreenSource::video(clip);
    DevicePlacementSpec placement;
    // The middle keyframe has the same time as the first, 0, and differs by its mark, whose text
    // must match a label in recording().
    placement.track = {DevicePlacementKeyframe(0, {}, 1), DevicePlacementKeyframe(0, {}, 1.1, "hero-zoom", MarkRef("Continue")),
                       DevicePlacementKeyframe(3, {}, 1)};
    device.placement = placement;
    auto fade = key(0, 1);
    fade.atBeat = 1;
    device.screenOpacity = {fade, key(2, 1)};
    layer.content.value = device;
    return layer;
}

// The number i is scene * 10 + j with j from 0 to 4, so i % 5 is j and the five layers of a scene
// start at 0, 0.2, 0.4, 0.6 and 0.8 s.
CompositionLayer textLayer(int i) {
    CompositionLayer layer;
    TextContent text;
    text.text = "Ship every release faster, number " + std::to_string(i);
    text.sizeFraction = 0.02;
    layer.content.value = text;
    layer.fromSec = 0.2 * (i % 5);
    layer.durationSec = 1.5;
    layer.position = {900.0 + i, 500};
    // The two conditions overlap on multiples of 12: layer 12 (scene 1, j = 2) gets a mark with
    // 1.2 as its last argument and an end beat, while layer 13 gets neither.
    if (i % 3 == 0) layer.fromMark = MarkRef("Continue", std::nullopt, 0.1 * i);
    if (i % 4 == 0) layer.toBeat = 8;
    // Listed after the keyframe at 0.3 s with a time of 0, so the raw times are out of order and
    // its beat has to place it.
    auto keyed = key(0, 0);
    keyed.atBeat = 1;
    layer.tracks = {PropertyTrack{AnimProperty::opacity, {key(0, 0), key(0.3, 1), keyed}},
                    PropertyTrack{AnimProperty::scale, {key(0, 0.9), key(0.4, 1)}}};
    KineticPhase enter;
    enter.opacity = 0;
    enter.curve = TimingCurve::spring(0.4, 0.6);
    layer.enter = enter;
    return layer;
}

// Has no beats or marks. Callers pass 0 to 3 in every scene, so the same four shapes repeat, and
// shape 0 has a track that stays at 0.
CompositionLayer shapeLayer(int i) {
    CompositionLayer layer;
    layer.content.value = ShapeContent{};
    // The misspelt name is deliberate input: it gives the lint an effect of the unknown kind in
    // each shape layer.
    layer.effects = {LayerEffect{LayerEffect::Blur{0.02}}, LayerEffect{LayerEffect::ColorControls{0.1, 1.2, 1}},
                     LayerEffect{LayerEffect::Unknown{"glwo"}}};
    layer.tracks = {PropertyTrack{AnimProperty::x, {key(0, 0), key(1, 0.1 * i), key(2, 0)}}};
    return layer;
}

// Each scene holds 1 device, 5 text and 4 shape layers, 600 in all.
CompositionSpec largeComposition() {
    CompositionSpec spec;
    for (int s = 0; s < 60; ++s) {
        CompositionScene scene;
        scene.id = "scene-" + std::to_string(s);
        scene.durationBeats = 8;
        SceneTransition transition;
        transition.style = s % 7 == 0 ? TransitionStyle::ripple : TransitionStyle::fade;
        transition.durationBeats = 1;
        // The last scene has no scene after it to pass to, so it gets no transition.
        if (s + 1 < 60) scene.transition = transition;
        scene.layers.push_back(deviceLayer(s));
        for (int j = 0; j < 5; ++j) scene.layers.push_back(textLayer(s * 10 + j));
        for (int j = 0; j < 4; ++j) scene.layers.push_back(shapeLayer(j));
        spec.scenes.push_back(std::move(scene));
    }
    // The audio must exist before the music and cues below are written through it.
    spec.audio.emplace();
    MusicBed bed;
    bed.path = "song.m4a";
    // A beat lasts 60 / 124, about 0.484 s, so a scene of 8 beats lasts about 3.87 s.
    bed.bpm = 124;
    bed.firstBeatSec = 0.3;
    spec.audio->music = bed;
    // Even cues carry the misspelt name, so half of the 40 differ from "whoosh".
    for (int i = 0; i < 40; ++i) spec.audio->cues.push_back(SoundCue(0, i % 2 ? "whoosh" : "whooosh", 1, 4.0 * i));
    return spec;
}

// Only event 3 is labelled "Continue", the text that the marks in the layers name; the others are
// "Step 0", "Step 1" and so on.
Timeline recording() {
    Timeline timeline;
    for (int i = 0; i < 30; ++i)
        timeline.events.emplace_back(i, "tap", 1.0 + i, std::nullopt,
                                     i == 3 ? std::optional<std::string>("Continue") : "Step " + std::to_string(i),
                                     1.1 + i, 1.5 + i);
    return timeline;
}

// Lints the composition with its beats and marks still unresolved, unlike
// BM_AllPassesBeforeARefresh, so the separate timings need not add up to that one.
void BM_Lint(benchmark::State& state) {
    const auto spec = largeComposition();
    for (auto _ : state) benchmark::DoNotOptimize(CompositionLint::lint(spec));
}
BENCHMARK(BM_Lint)->Unit(benchmark::kMillisecond);

// Where the beat times of a document that still holds them land: what the
// lint asks on top of its own rules.
void BM_BeatPlacement(benchmark::State& state) {
    const auto spec = largeComposition();
    for (auto _ : state) benchmark::DoNotOptimize(CompositionBeats::placement(spec));
}
BENCHMARK(BM_BeatPlacement)->Unit(benchmark::kMicrosecond);

void BM_BeatResolution(benchmark::State& state) {
    const auto spec = largeComposition();
    for (auto _ : state) benchmark::DoNotOptimize(CompositionBeats::resolve(spec));
}
BENCHMARK(BM_BeatResolution)->Unit(benchmark::kMillisecond);

void BM_MarkResolution(benchmark::State& state) {
    const auto spec = largeComposition();
    const auto timeline = recording();
    // Ignores the path and returns a copy of the timeline in memory, so no file is read, though
    // each call's copy is timed. It refers to the local timeline, which must outlive it.
    const CompositionMarks::TimelineLoader loader = [&](const std::filesystem::path&) { return timeline; };
    for (auto _ : state) benchmark::DoNotOptimize(CompositionMarks::resolve(spec, "/bundle", loader));
}
BENCHMARK(BM_MarkResolution)->Unit(benchmark::kMillisecond);

// What a preview refresh pays: both passes, then the lint of their result.
void BM_AllPassesBeforeARefresh(benchmark::State& state) {
    // Built outside the loop, so only the passes are timed, and each iteration starts again from
    // the unresolved composition.
    const auto spec = largeComposition();
    const auto timeline = recording();
    const CompositionMarks::TimelineLoader loader = [&](const std::filesystem::path&) { return timeline; };
    for (auto _ : state) {
        auto beats = CompositionBeats::resolve(spec);
        // Takes the spec that the beat pass returned, and the lint takes this one's; passing the
        // original spec on would drop the earlier pass's work.
        auto marks = CompositionMarks::resolve(beats.spec, "/bundle", loader);
        benchmark::DoNotOptimize(CompositionLint::lint(marks.spec));
    }
}
BENCHMARK(BM_AllPassesBeforeARefresh)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace klipo
