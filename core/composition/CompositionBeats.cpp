/*
 * Places beat-valued times on the seconds clock, using the length of one beat and the time of beat
 * 0 from the music's grid. resolve() works on a copy in a fixed order: lengths first, then a
 * timeline built from them, then layers against their scene's start, then cues on the global
 * clock. placement() follows the same arithmetic without touching the document, keeping only the
 * findings about where beats land. Both stop early when there is no grid or no beat value. The
 * shared passes take a destination pointer, and a null one means report only.
 */
#include "core/composition/CompositionBeats.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/composition/CompositionTimeline.hpp"
#include "core/support/NumberText.hpp"

namespace klipo {

namespace {

std::string f2(double x) { return NumberText::fixed(x, 2); }

// Times within a millisecond of the reference land exactly on it.
double snap(double x) { return std::abs(x) < 0.001 ? 0 : x; }

// A whole beat count; beyond the 64-bit range (absurd tempos) "%.0f" still
// prints the whole number.
std::string wholeNumber(double x) {
    // Both ends are exclusive: 2^63 itself does not fit a signed 64-bit integer, and casting a
    // double outside the range, an infinity or a NaN is undefined.
    constexpr double limit = 9223372036854775808.0;  // 2^63
    if (std::isfinite(x) && x > -limit && x < limit) return std::to_string(static_cast<std::int64_t>(x));
    return NumberText::fixed(x, 0);
}

// Seconds of a scene, and of its transition (0 without one), once their
// beat lengths are resolved.
double sceneSeconds(const CompositionScene& scene, double p) {
    // Beats win over seconds when both are set. At 120 bpm p is 0.5, so 8 beats make 4 s whatever
    // durationSec holds.
    return scene.durationBeats ? p * *scene.durationBeats : scene.durationSec;
}
double transitionSeconds(const CompositionScene& scene, double p) {
    if (!scene.transition) return 0;
    return scene.transition->durationBeats ? p * *scene.transition->durationBeats : scene.transition->durationSec;
}

bool keysHaveBeats(const std::vector<CompositionKeyframe>& keys) {
    return std::any_of(keys.begin(), keys.end(), [](const auto& key) { return key.atBeat.has_value(); });
}

}  // namespace

double CompositionBeats::time(const BeatGrid& grid, double beat) {
    // beatDuration() counts a tempo that is not a number as 1 bpm; std::max would keep the NaN.
    return grid.beatDuration() * beat + grid.offsetSec;
}

std::optional<BeatGrid> CompositionBeats::grid(const CompositionSpec& spec) {
    return spec.audio ? spec.audio->beatGrid() : std::nullopt;
}

// The gate for both resolve() and placement(): a beat field that is not looked for here would stay
// unresolved in a document that has no other beats. Keep it in step with the fields the three
// passes rewrite.
bool CompositionBeats::containsBeatRefs(const CompositionSpec& spec) {
    if (spec.audio)
        for (const auto& cue : spec.audio->cues)
            if (cue.atBeat) return true;
    for (const auto& scene : spec.scenes) {
        if (scene.durationBeats) return true;
        if (scene.transition && scene.transition->durationBeats) return true;
        for (const auto& layer : scene.layers) {
            if (layer.fromBeat || layer.toBeat) return true;
            for (const auto& track : layer.tracks)
                if (keysHaveBeats(track.keyframes)) return true;
            if (const auto* device = layer.content.asDevice(); device && keysHaveBeats(device->screenOpacity))
                return true;
        }
    }
    return false;
}

// Takes the last key of each track as its latest, so it relies on keys being in time order. Key
// times count from the layer's start, which is why fromSec is added: a layer at 1 s whose last
// pose is at 2.5 s moves until 3.5 s.
double CompositionBeats::maxDeviceMotionTime(const CompositionScene& scene) {
    double result = 0;
    for (const auto& layer : scene.layers) {
        const auto* device = layer.content.asDevice();
        if (!device) continue;
        double m = 0;
        if (device->placement && !device->placement->track.empty())
            m = std::max(device->placement->track.back().tSec, 0.0);
        if (const auto& scene3D = device->scene3D) {
            if (!scene3D->poseTrack.empty()) m = std::max(m, scene3D->poseTrack.back().tSec);
            if (!scene3D->depthTrack.empty()) m = std::max(m, scene3D->depthTrack.back().tSec);
        }
        // A device without motion after its own start adds nothing, however late the layer
        // appears.
        if (m > 0) result = std::max(result, layer.fromSec + m);
    }
    return result;
}

// Scene and transition lengths; the scene starts of the layer pass depend on them.
void CompositionBeats::resolveLengths(CompositionSpec& spec, double p, CompositionLint::Report& report) {
    for (std::size_t i = 0; i < spec.scenes.size(); ++i) {
        auto& scene = spec.scenes[i];
        const FindingPath P("scenes", i);
        if (scene.durationBeats) {
            const double beats = *scene.durationBeats;
            const double S = sceneSeconds(scene, p);
            const std::string label = scene.displayName(i);
            // Having both is reported as an error, yet the beats still decide the length, so the
            // later passes have a definite value to work with.
            if (scene.durationSec > 0)
                report.err(P.key("durationBeats"), label + ": durationSec (" + f2(scene.durationSec) +
                                                     ") and durationBeats (" + f2(beats) + " = " + f2(S) +
                                                     "s) both set — pick one duration authority.");
            const double M = maxDeviceMotionTime(scene);
            // Motion may overrun by up to 0.05 s unreported. With p = 0.5, 4 beats give S = 2;
            // motion to 2.6 s draws the warning, and ceil(2.6 / 0.5) suggests 6 beats, which is 3
            // s.
            if (S + 0.05 < M)
                report.warn(P.key("durationBeats"),
                            label + ": the device motion runs to " + f2(M) + "s but durationBeats: " + f2(beats) +
                                " resolves to " + f2(S) + "s — the tail will be cut.",
                            "Use durationBeats: " + wholeNumber(std::ceil(M / p)) + " to fit it.");
            // Stored only after the checks above have used the old durationSec. Clearing the beats
            // leaves seconds as the single length for the timeline that resolve() builds next.
            scene.durationSec = S;
            scene.durationBeats.reset();
        }
        if (scene.transition && scene.transition->durationBeats) {
            auto& transition = *scene.transition;
            const double beats = *transition.durationBeats;
            if (transition.durationSec > 0)
                report.err(P.key("transition.durationBeats"), "durationSec (" + f2(transition.durationSec) +
                                                                ") and durationBeats (" + f2(beats) +
                                                                ") both set — pick one duration authority.");
            // Must come before the reset: transitionSeconds() reads durationBeats and would
            // otherwise return the old seconds.
            transition.durationSec = transitionSeconds(scene, p);
            transition.durationBeats.reset();
        }
    }
}

// The layer bounds and keyframe times of scene i, which starts at `sceneStart`
// on the global clock, written to `resolved` (the scene itself or none).
void CompositionBeats::resolveLayers(const CompositionScene& scene, CompositionScene* resolved, std::size_t i,
                                     double sceneStart, double p, double offsetSec, CompositionLint::Report& report) {
    const FindingPath P("scenes", i);
    for (std::size_t j = 0; j < scene.layers.size(); ++j) {
        // When resolve() calls, layer and *out are the same object, so writing through out changes
        // what layer shows. Beat values are therefore copied or used before their field is reset.
        const CompositionLayer& layer = scene.layers[j];
        CompositionLayer* out = resolved ? &resolved->layers[j] : nullptr;
        const FindingPath Lp = P.key("layers", j);
        // Start of the layer in scene seconds. It follows fromBeat when there is one, because both
        // the toBeat duration and the keyframe times below are measured from it.
        double from = layer.fromSec;
        if (layer.fromBeat) {
            const double beat = *layer.fromBeat;
            const double global = offsetSec + p * beat;
            // With p = 0.5, offset 0 and a scene starting at 4 s, beat 10 is 5 s globally and 1 s
            // in the scene. Without the snap, rounding could put a beat that sits right on the
            // scene start slightly below 0 and raise a false error.
            from = snap(global - sceneStart);
            if (from < 0)
                report.err(Lp.key("fromBeat"), "Beat " + f2(beat) + " is " + f2(global) +
                                                 "s on the global clock — before this scene starts (" +
                                                 f2(sceneStart) + "s).");
            // The value is stored even when it was just reported as negative, so no beat field is
            // left behind here.
            if (out) {
                out->fromSec = from;
                out->fromBeat.reset();
            }
        }
        if (layer.toBeat) {
            const double beat = *layer.toBeat;
            // An end beat becomes a duration. Continuing the numbers above, beat 14 is 7 s
            // globally and 3 s in the scene, and with from = 1 the layer lasts 2 s. This replaces
            // any durationSec the layer had.
            const double E = snap(offsetSec + p * beat - sceneStart);
            const double duration = E - from;
            if (duration <= 0)
                report.err(Lp.key("toBeat"), "Beat " + f2(beat) + " resolves to scene time " + f2(E) +
                                               "s — at or before the layer's start (" + f2(from) + "s).");
            if (out) {
                out->durationSec = duration;
                out->toBeat.reset();
            }
        }
        const auto resolveKey = [&](const CompositionKeyframe& key, CompositionKeyframe* resolvedKey,
                                    const std::string& path) {
            if (!key.atBeat) return;
            // Such a layer's start is not known in seconds at this point, so a layer-local time
            // cannot be worked out. The key keeps its atBeat.
            if (layer.fromMark) {
                report.err(path,
                           "Beat keyframes need a concrete or beat-valued layer start — this layer starts at a "
                           "recording mark.",
                           "Use atMark for the keyframe too, or give the layer fromBeat/fromSec.");
                return;
            }
            if (resolvedKey) {
                // Keyframe times count from the layer's start, so both the scene start and the
                // layer start come off: beat 12 is 6 s globally, and 6 - 4 - 1 gives t = 1.
                resolvedKey->t = snap(offsetSec + p * *key.atBeat - sceneStart - from);
                resolvedKey->atBeat.reset();
            }
        };
        for (std::size_t t = 0; t < layer.tracks.size(); ++t) {
            const auto& keys = layer.tracks[t].keyframes;
            for (std::size_t k = 0; k < keys.size(); ++k)
                resolveKey(keys[k], out ? &out->tracks[t].keyframes[k] : nullptr,
                           Lp.key("tracks", t).key("keyframes", k).key("atBeat"));
        }
        if (const auto* device = layer.content.asDevice()) {
            // The opacity keys are a second set of keyframes outside layer.tracks and follow the
            // same rules, the mark check included.
            DeviceContent* resolvedDevice = out ? out->content.asDevice() : nullptr;
            for (std::size_t k = 0; k < device->screenOpacity.size(); ++k)
                resolveKey(device->screenOpacity[k], resolvedDevice ? &resolvedDevice->screenOpacity[k] : nullptr,
                           Lp.key("device.screenOpacity", k).key("atBeat"));
        }
    }
}

// Cues live on the global clock, so no scene start is subtracted and this pass does not depend on
// the lengths. With an offset of -1.5 and p = 0.5, beat 2 lands at -0.5 s and is reported.
void CompositionBeats::resolveCues(const std::vector<SoundCue>& cues, std::vector<SoundCue>* resolved, double p,
                                   double offsetSec, CompositionLint::Report& report) {
    for (std::size_t i = 0; i < cues.size(); ++i) {
        const SoundCue& cue = cues[i];
        if (!cue.atBeat) continue;
        // Copied because resolved may point at the very vector being read, where the reset below
        // would empty cue.atBeat.
        const double beat = *cue.atBeat;
        const double atSec = offsetSec + p * beat;
        if (resolved) {
            (*resolved)[i].atSec = atSec;
            (*resolved)[i].atBeat.reset();
        }
        if (atSec < 0)
            report.err(FindingPath("audio.cues", i).key("atBeat"),
                       "Beat " + f2(beat) + " resolves to " + f2(atSec) + "s — before the composition starts.");
    }
}

CompositionBeats::Result CompositionBeats::resolve(const CompositionSpec& input) {
    Result result{input, {}};
    const auto beatGrid = grid(input);
    if (!beatGrid || !containsBeatRefs(input)) return result;

    CompositionSpec& spec = result.spec;
    CompositionLint::Report report;
    const double p = beatGrid->beatDuration();
    const double offsetSec = beatGrid->offsetSec;

    resolveLengths(spec, p, report);
    // Has to be built after resolveLengths() and before the layers: scene starts depend on the
    // lengths just written, and a scene still measured in beats would shift the ones after it.
    const CompositionTimeline timeline(spec);
    for (std::size_t i = 0; i < spec.scenes.size(); ++i)
        resolveLayers(spec.scenes[i], &spec.scenes[i], i, timeline.startSec()[i], p, offsetSec, report);
    if (spec.audio) resolveCues(spec.audio->cues, &spec.audio->cues, p, offsetSec, report);

    result.findings = std::move(report.findings);
    return result;
}

// What resolve() reports, from the document as it is.
CompositionBeats::Placement CompositionBeats::placement(const CompositionSpec& spec) {
    Placement placement;
    const auto beatGrid = grid(spec);
    if (!beatGrid || !containsBeatRefs(spec)) return placement;

    const double p = beatGrid->beatDuration();
    const double offsetSec = beatGrid->offsetSec;
    // The lint reports on the lengths in its own words; here only where
    // they put the scenes matters.
    std::vector<double> lengths, overlaps;
    lengths.reserve(spec.scenes.size());
    overlaps.reserve(spec.scenes.size());
    for (const CompositionScene& scene : spec.scenes) {
        // The same helpers as in resolveLengths(), so both routes put a scene at the same start.
        lengths.push_back(sceneSeconds(scene, p));
        overlaps.push_back(transitionSeconds(scene, p));
    }
    const CompositionTimeline timeline(lengths, overlaps);
    // Sized only past the early return. A caller must check the size before indexing by scene, as
    // an untouched Placement has no entries; otherwise there is one, possibly empty, per scene.
    placement.scenes.resize(spec.scenes.size());
    for (std::size_t i = 0; i < spec.scenes.size(); ++i) {
        CompositionLint::Report report;
        // A fresh report for each scene keeps its findings apart, so lint() can insert them among
        // that scene's own.
        resolveLayers(spec.scenes[i], nullptr, i, timeline.startSec()[i], p, offsetSec, report);
        placement.scenes[i] = std::move(report.findings);
    }
    CompositionLint::Report cues;
    if (spec.audio) resolveCues(spec.audio->cues, nullptr, p, offsetSec, cues);
    placement.cues = std::move(cues.findings);
    return placement;
}

}  // namespace klipo
