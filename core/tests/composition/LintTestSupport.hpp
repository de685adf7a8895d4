/*
 * Builds composition values in memory so that a test states only the fields it cares about and
 * leaves the rest at their defaults. Keys go into tracks, layers and transitions into scenes, and
 * scenes into a spec, to which setMusic can then add a beat grid. The accessors hand back
 * references into a layer, so a test can adjust it after building. Nothing here validates or
 * reorders its input, which lets tests build faulty documents on purpose.
 */
#pragma once

// Small builders for the lint, beat and mark tests, and a one-line form of a
// finding so expectations read as the author would see them.

#include <optional>
#include <string>
#include <vector>

#include "core/composition/CompositionLint.hpp"
#include "core/composition/CompositionSpec.hpp"

namespace klipo::testing {

// "E path: message" or "W path: message", then " → suggestion" when there is one.
inline std::string line(const CompositionLint::Finding& f) {
    // Any level other than error is shown as W, so a further level would need its own letter to be
    // told apart.
    std::string out = f.level == CompositionLint::Level::error ? "E " : "W ";
    out += f.path + ": " + f.message;
    if (f.suggestion) out += " → " + *f.suggestion;
    return out;
}

// Keeps the order of the findings, so comparing the result with a list also checks the order in
// which they were reported.
inline std::vector<std::string> lines(const std::vector<CompositionLint::Finding>& findings) {
    std::vector<std::string> out;
    for (const auto& f : findings) out.push_back(line(f));
    return out;
}

inline CompositionScene makeScene(double durationSec, std::optional<std::string> id = std::nullopt) {
    CompositionScene scene;
    scene.id = std::move(id);
    scene.durationSec = durationSec;
    return scene;
}

// Seconds and beats are stored side by side as given. No conversion takes place, so a test can set
// values that disagree.
inline SceneTransition transition(TransitionStyle style, double durationSec,
                                  std::optional<double> durationBeats = std::nullopt,
                                  TimingCurve curve = TimingCurve::linear()) {
    SceneTransition out;
    out.style = style;
    out.durationSec = durationSec;
    out.durationBeats = durationBeats;
    out.curve = curve;
    return out;
}

inline CompositionLayer textLayer(std::string text, double fromSec = 0,
                                  std::optional<double> durationSec = std::nullopt) {
    CompositionLayer layer;
    TextContent content;
    content.text = std::move(text);
    layer.content.value = content;
    layer.fromSec = fromSec;
    layer.durationSec = durationSec;
    return layer;
}

// fromSec places the layer in its scene, while trimStartSec is a position inside the clip. Tests
// that map clip time to scene time need both.
inline CompositionLayer deviceLayer(std::optional<std::string> id, std::string clipPath = "run.mov",
                                    double fromSec = 0, double trimStartSec = 0) {
    CompositionLayer layer;
    layer.id = std::move(id);
    layer.fromSec = fromSec;
    DeviceContent device;
    VideoClip clip;
    clip.path = std::move(clipPath);
    clip.trimStartSec = trimStartSec;
    // The screen must be a video for the trim start to have a place, since a still holds no clip.
    device.screen = ScreenSource::video(clip);
    layer.content.value = device;
    return layer;
}

inline CompositionLayer shapeLayer() {
    CompositionLayer layer;
    layer.content.value = ShapeContent{};
    return layer;
}

// std::get throws std::bad_variant_access if the layer holds another content type. The reference
// points into the layer, so it must not outlive it or be used after the content is replaced.
inline DeviceContent& device(CompositionLayer& layer) { return std::get<DeviceContent>(layer.content.value); }
inline TextContent& text(CompositionLayer& layer) { return std::get<TextContent>(layer.content.value); }

inline CompositionKeyframe key(double t, double value = 0) {
    CompositionKeyframe k;
    k.t = t;
    k.value = value;
    return k;
}

// Keys are stored in the order given, without sorting, so out-of-order or duplicate times reach
// the code under test.
inline PropertyTrack track(AnimProperty property, std::vector<CompositionKeyframe> keys) {
    PropertyTrack out;
    out.property = property;
    out.keyframes = std::move(keys);
    return out;
}

// A valid 1920×1080 document of the given scenes.
inline CompositionSpec makeSpec(std::vector<CompositionScene> scenes) {
    // The size is not set here, so it comes from the defaults of CompositionSpec.
    CompositionSpec spec;
    spec.scenes = std::move(scenes);
    return spec;
}

inline void setMusic(CompositionSpec& spec, std::optional<double> bpm, double firstBeatSec = 0,
                     double startAtSec = 0) {
    // Audio is created only when absent, so other audio settings survive. The music bed is
    // replaced as a whole, and a second call keeps nothing from the first.
    if (!spec.audio) spec.audio.emplace();
    MusicBed bed;
    bed.path = "song.m4a";
    // An empty bpm gives a bed with music but no tempo, the case in which beats cannot be turned
    // into seconds.
    bed.bpm = bpm;
    bed.firstBeatSec = firstBeatSec;
    bed.startAtSec = startAtSec;
    spec.audio->music = bed;
}

}  // namespace klipo::testing
