// The lint's rule groups for marks, beats, layer windows, tracks, effects,
// contents and the beat alignment of scene starts.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>

#include "core/composition/CompositionLint.hpp"
#include "core/composition/CompositionSpec.hpp"
#include "core/support/Text.hpp"
#include "core/typography/KineticMath.hpp"
#include "core/typography/KineticPresetCatalog.hpp"

namespace klipo {

namespace {

// Namespace-scope string, so a message that starts from it chains with + on std::string instead of
// adding two string literals, which wouldn't compile.
const std::string quote = "\"";
// Start value for the ascending-time checks: the first key of a track has no predecessor, and a
// finite time always beats minus infinity, so that key needs no special case.
constexpr double minusInfinity = -std::numeric_limits<double>::infinity();


// Puts the separator before each item but the first, so an empty list gives an empty string and a
// single item stands bare.
std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ", ";
        out += items[i];
    }
    return out;
}

// The position message truncates its numbers; non-finite values keep a word.
std::string truncated(double x) {
    // A double holds 2^63 exactly, while the largest int64 is one less, so the comparison below
    // has to be strict. Casting a value outside the int64 range is undefined behaviour;
    // infinities, NaN and huge values go through fmt instead.
    constexpr double limit = 9223372036854775808.0;  // 2^63
    // Cuts toward zero rather than rounding: 453.6 becomes "453", and -0.5 becomes "0" because the
    // integer cast drops the sign of zero.
    const double t = std::trunc(x);
    if (std::isfinite(t) && t > -limit && t < limit) return std::to_string(static_cast<std::int64_t>(t));
    return CompositionLint::fmt(t);
}

// Gives none when the spec has no audio or its audio yields no grid. The structure rules and the
// alignment rule both ask here, so they agree on whether a grid exists.
std::optional<BeatGrid> beatGrid(const CompositionSpec& spec) {
    return spec.audio ? spec.audio->beatGrid() : std::nullopt;
}

// Collected from the catalog on the first call and kept for the life of the process; catalog order
// is kept, and that is the order the error message lists them in.
const std::vector<std::string>& presetIDs() {
    static const std::vector<std::string> ids = [] {
        std::vector<std::string> out;
        for (const auto& entry : KineticPresetCatalog::presets()) out.push_back(entry.id);
        return out;
    }();
    return ids;
}

// Copies the kind names into owned strings once, since joined and didYouMean both take a vector of
// std::string.
const std::vector<std::string>& effectKinds() {
    static const std::vector<std::string> kinds(LayerEffect::kinds.begin(), LayerEffect::kinds.end());
    return kinds;
}

// Starts with a blank because callers put the field name directly in front, as in "fromBeat" +
// gridText.
const std::string gridText = " needs a beat grid — the composition declares no audio.music.bpm.";
const std::string gridSuggestion =
    "Set audio.music.bpm (+ firstBeatSec) — run `klipo beats <audio>` to measure them.";
const std::string bothDurations = "durationSec and durationBeats both set — pick one duration authority.";
const std::string bothKeyframeClocks = "atBeat and atMark on the same keyframe — pick one clock.";

}  // namespace

// Checks mark references by structure alone: whether each has a name and points at exactly one
// device layer of its scene. It reads no recording, so whether the mark exists is settled only
// when the marks are resolved. A first pass gathers the devices, because a reference may name one
// that comes later in the layer list.
void CompositionLint::lintMarkStructure(const CompositionScene& scene, const FindingPath& P, Report& report) {
    int deviceCount = 0;
    std::vector<std::string> deviceIds;
    for (const auto& layer : scene.layers) {
        if (!layer.content.asDevice()) continue;
        // Counts devices without an id too. They still make an unnamed reference ambiguous,
        // although the list of ids in the message can't show them.
        ++deviceCount;
        if (layer.id) deviceIds.push_back(*layer.id);
    }

    // Judges one reference. A clip written on it wins over ownId, the default of the place it
    // stands in. The empty-name check doesn't end the work, so one reference can yield two
    // findings, one for its name and one for its device.
    const auto check = [&](const MarkRef& ref, const std::string& path, const std::optional<std::string>& ownId) {
        const std::optional<std::string>& clip = ref.clip ? ref.clip : ownId;
        if (ref.mark.empty()) report.err(path, "Mark reference has an empty mark name.");
        // With no clip to go by, the number of devices decides: none is an error, exactly one is
        // an unambiguous choice and passes silently, two or more need a clip. A device layer
        // without an id lands here for its own references as well.
        if (!clip) {
            if (deviceCount == 0)
                report.err(path, "Mark references need a device layer (with a video screen) in the same scene — "
                                 "this scene has none.");
            else if (deviceCount >= 2)
                report.err(path, "This scene has " + std::to_string(deviceCount) + " device layers — set " + quote +
                                     "clip" + quote + " on the mark reference to pick one (device ids: " +
                                     joined(deviceIds) + ").");
        } else if (std::find(deviceIds.begin(), deviceIds.end(), *clip) == deviceIds.end()) {
            // The known ids are added only if there are some; otherwise the message would end in
            // an empty pair of parentheses.
            std::string message = "clip " + quote + *clip + quote + " doesn't match any device layer id in this scene";
            if (!deviceIds.empty()) message += " (device ids: " + joined(deviceIds) + ")";
            message += ".";
            report.err(path, std::move(message), didYouMean(*clip, deviceIds));
        }
    };

    // A named object rather than a temporary, because the reference `own` below binds to it for
    // layers that aren't devices.
    const std::optional<std::string> none;
    for (std::size_t j = 0; j < scene.layers.size(); ++j) {
        const auto& layer = scene.layers[j];
        const FindingPath Lp = P.key("layers", j);
        // The window marks get no default clip even on a device layer, since they place the layer
        // on the scene clock. In a scene with two devices, a device's fromMark must therefore name
        // its clip, while the marks on its keyframes need not.
        if (layer.fromMark) check(*layer.fromMark, Lp.key("fromMark"), none);
        if (layer.toMark) check(*layer.toMark, Lp.key("toMark"), none);
        const auto* device = layer.content.asDevice();
        // References inside a device layer itself, its own track keyframes
        // too, default to its own clip, as mark resolution resolves them.
        const std::optional<std::string>& own = device ? layer.id : none;
        for (std::size_t t = 0; t < layer.tracks.size(); ++t) {
            const auto& keys = layer.tracks[t].keyframes;
            for (std::size_t k = 0; k < keys.size(); ++k)
                if (keys[k].atMark)
                    check(*keys[k].atMark, Lp.key("tracks", t).key("keyframes", k).key("atMark"), own);
        }
        // The places below exist only on devices, so other layers are finished once their window
        // and track keyframes are checked.
        if (!device) continue;
        // A still screen has no trim start, so this applies only when the screen is a video.
        if (const auto* clip = device->screen.asVideo(); clip && clip->trimStartMark)
            check(*clip->trimStartMark, Lp.key("device.screen.trimStartMark"), layer.id);
        for (std::size_t k = 0; k < device->screenOpacity.size(); ++k)
            if (const auto& ref = device->screenOpacity[k].atMark)
                check(*ref, Lp.key("device.screenOpacity", k).key("atMark"), layer.id);
        if (device->placement) {
            const auto& track = device->placement->track;
            for (std::size_t k = 0; k < track.size(); ++k)
                if (track[k].atMark)
                    check(*track[k].atMark, Lp.key("device.placement.track", k).key("atMark"), layer.id);
        }
    }
}

// Checks that beat-based times have a grid to count on and don't compete with a second clock on
// the same field. The checks are independent ifs, so a field that breaks both rules gets two
// findings at the same path.
void CompositionLint::lintBeatStructure(const CompositionScene& scene, const CompositionSpec& spec,
                                        const FindingPath& P, Report& report) {
    // Computed once, as the same answer serves the scene, its transition, its layers and their
    // keyframes.
    const bool grid = beatGrid(spec).has_value();
    if (spec.audio && spec.audio->music && spec.audio->music->bpm) {
        const double bpm = *spec.audio->music->bpm;
        // Both ends are allowed: 40 and 220 pass, 39.5 and 220.5 are reported.
        if (bpm < 40 || bpm > 220) report.err("audio.music.bpm", "bpm " + fmt(bpm) + " out of range (40…220).");
    }

    if (scene.durationBeats) {
        if (!grid) report.err(P.key("durationBeats"), "durationBeats" + gridText, gridSuggestion);
        // Zero counts as "not written" for durationSec, so only a positive value competes with
        // durationBeats.
        if (scene.durationSec > 0) report.err(P.key("durationBeats"), bothDurations);
    }
    if (scene.transition && scene.transition->durationBeats) {
        if (!grid) report.err(P.key("transition.durationBeats"), "durationBeats" + gridText, gridSuggestion);
        if (scene.transition->durationSec > 0) report.err(P.key("transition.durationBeats"), bothDurations);
    }

    for (std::size_t j = 0; j < scene.layers.size(); ++j) {
        const auto& layer = scene.layers[j];
        const FindingPath Lp = P.key("layers", j);
        if (layer.fromBeat) {
            if (!grid) report.err(Lp.key("fromBeat"), "fromBeat" + gridText, gridSuggestion);
            // Only the mark counts as a rival clock here; a fromSec next to fromBeat isn't
            // reported.
            if (layer.fromMark)
                report.err(Lp.key("fromBeat"),
                           "fromBeat and fromMark on the same layer — pick one clock for the start.");
        }
        if (layer.toBeat) {
            if (!grid) report.err(Lp.key("toBeat"), "toBeat" + gridText, gridSuggestion);
            if (layer.toMark)
                report.err(Lp.key("toBeat"), "toBeat and toMark on the same layer — pick one clock for the end.");
        }
        // Shared by the track keyframes and the screen opacity keys, which have the same type.
        // Keys without atBeat leave at once, so the clash of the two clocks is reported only here,
        // at the atBeat path.
        const auto checkKey = [&](const CompositionKeyframe& key, const std::string& path) {
            if (!key.atBeat) return;
            if (!grid) report.err(path, "atBeat" + gridText, gridSuggestion);
            if (key.atMark) report.err(path, bothKeyframeClocks);
        };
        for (std::size_t t = 0; t < layer.tracks.size(); ++t) {
            const auto& keys = layer.tracks[t].keyframes;
            for (std::size_t k = 0; k < keys.size(); ++k)
                checkKey(keys[k], Lp.key("tracks", t).key("keyframes", k).key("atBeat"));
        }
        if (const auto* device = layer.content.asDevice())
            for (std::size_t k = 0; k < device->screenOpacity.size(); ++k)
                checkKey(device->screenOpacity[k], Lp.key("device.screenOpacity", k).key("atBeat"));
    }
}

// Compares the layer's window with its scene, in scene-local seconds. A layer without durationSec
// runs to the scene end, so only its start is checked.
void CompositionLint::lintLayerWindow(const CompositionLayer& layer, const CompositionScene& scene,
                                      const FindingPath& Lp, Report& report) {
    const double S = scene.durationSec;
    if (layer.fromSec < 0) report.err(Lp.key("fromSec"), "fromSec must be ≥ 0 (scene-local clock).");
    // A start exactly at the scene end is reported too, because nothing would be left to show:
    // with a 4 s scene, 4 fails and 3.9 passes. The S > 0 guard keeps a scene with no length in
    // seconds from failing its layers here.
    if (S > 0 && S <= layer.fromSec)
        report.err(Lp.key("fromSec"),
                   "Layer starts at " + fmt(layer.fromSec) + "s but the scene ends at " + fmt(S) + "s.");
    if (layer.durationSec) {
        if (*layer.durationSec <= 0)
            report.err(Lp.key("durationSec"), "durationSec must be > 0 (omit it to run to the scene end).");
        const double E = layer.fromSec + *layer.durationSec;
        // One millisecond of slack absorbs rounding in the sum. In a 4 s scene, a layer from 1.5
        // lasting 2.5005 ends at 4.0005 and passes; lasting 2.502 it ends at 4.002 and is
        // reported.
        if (S + 0.001 < E)
            report.err(Lp.key("durationSec"),
                       "Layer window ends at " + fmt(E) + "s, past the scene end (" + fmt(S) + "s).");
    }
}

// Checks keyframe times and values track by track, then looks for a double-fade across the whole
// layer. `bouncy` is the caller's running counter: this method only adds to it and never resets or
// reports it.
void CompositionLint::lintTracks(const CompositionLayer& layer, const FindingPath& Lp, Report& report, int& bouncy) {
    bool hasOpacityTrack = false;
    for (std::size_t t = 0; t < layer.tracks.size(); ++t) {
        const auto& track = layer.tracks[t];
        const AnimProperty property = track.property;
        if (property == AnimProperty::opacity) hasOpacityTrack = true;
        // Reset for each track, as times have to ascend only within one track.
        double previous = minusInfinity;
        for (std::size_t k = 0; k < track.keyframes.size(); ++k) {
            const auto& key = track.keyframes[k];
            const FindingPath K = Lp.key("tracks", t).key("keyframes", k);
            if (key.t < 0) report.err(K.key("t"), "Keyframe t must be ≥ 0 (layer-local clock).");
            // Written as a negated "greater than" so that equal times fail, and so does NaN, which
            // a plain <= would let through.
            if (!(key.t > previous))
                report.err(K.key("t"), "Keyframe times must be strictly ascending (" + fmt(key.t) + " after " +
                                         fmt(previous) + ").");
            // Moves on even after a failure, so each key is measured against its direct neighbour.
            // Times 0, 2, 1, 1.5 give one finding, for the 1; the 1.5 passes because it follows 1.
            previous = key.t;
            // Only a warning, because an opacity outside the range still renders, clamped. A
            // non-positive scale below is an error, since it has no logarithm to interpolate with.
            if (property == AnimProperty::opacity && (key.value < 0 || key.value > 1))
                report.warn(K.key("value"), "Opacity " + fmt(key.value) + " is outside 0…1 — it renders clamped.");
            if (AnimProperties::blendsInLogSpace(property) && key.value <= 0)
                report.err(K.key("value"), "Scale must be > 0 (scale interpolates in log space).");
            // Counts springs, not tracks: two springy keyframes on one track add two. A damping of
            // exactly 0.7 isn't counted.
            if (const auto* spring = key.ease.asSpring(); spring && spring->damping < 0.7) ++bouncy;
        }
    }
    // A phase that only moves or scales keeps opacity 1 and doesn't count; an absent phase doesn't
    // either.
    const auto fades = [](const std::optional<KineticPhase>& phase) { return phase && phase->opacity < 1; };
    // Decided after the loop because the opacity track may be the last one. The path is the layer
    // itself, and a layer whose enter and exit both fade still gets one warning.
    if (hasOpacityTrack && (fades(layer.enter) || fades(layer.exit)))
        report.warn(Lp, "Both an opacity track and a fading enter/exit phase — the two multiply into a double-fade.");
}

// Reports effect kinds that aren't known, then holds the parameters of known kinds to their legal
// ranges.
void CompositionLint::lintEffects(const CompositionLayer& layer, const FindingPath& Lp, Report& report) {
    for (std::size_t k = 0; k < layer.effects.size(); ++k) {
        const auto& effect = layer.effects[k];
        const FindingPath E = Lp.key("effects", k);
        if (const auto* unknown = std::get_if<LayerEffect::Unknown>(&effect.value)) {
            report.err(E.key("kind"),
                       "Unknown effect " + quote + unknown->kind + quote + " — must be one of " +
                           joined(effectKinds()) + ".",
                       didYouMean(unknown->kind, effectKinds()));
            // An unknown kind has no ranges to look up, so its parameters go unchecked.
            continue;
        }
        // The ranges depend on the kind, so the same parameter name may have other limits on
        // another effect.
        const auto ranges = LayerEffect::legalRanges(effect.kindName());
        for (const auto& [name, value] : effect.params()) {
            const auto range = std::find_if(ranges.begin(), ranges.end(), [&](const auto& r) { return r.param == name; });
            // A parameter without a listed range is accepted as it is, not reported.
            if (range == ranges.end()) continue;
            // Both limits belong to the legal range, so a value equal to min or max passes.
            if (value < range->min || value > range->max)
                report.err(E.key(name), std::string(name) + " " + fmt(value) + " out of range (" +
                                                            fmt(range->min) + "…" + fmt(range->max) + ").");
        }
    }
}

// Checks what a layer shows. A layer holds one kind of content, so each branch returns once its
// own rules have run, and the long tail after the branches applies to device layers alone.
void CompositionLint::lintContent(const CompositionLayer& layer, const CompositionSpec& spec, const FindingPath& Lp,
                                  Report& report) {
    const auto& content = layer.content;
    if (const auto* text = content.asText()) {
        const FindingPath T = Lp.key("text");
        // Trimmed, so that copy made only of blanks counts as empty and the warning below quotes
        // the text without its outer blanks.
        const std::string copy = Text::trimmed(text->text);
        if (copy.empty()) report.err(T.key("text"), "Text layer has empty copy.");
        if (const auto* preset = text->kinetic.asPreset()) {
            const auto& ids = presetIDs();
            // The match is exact, so a wrong capital is reported as unknown; didYouMean ignores
            // case and can then offer the right spelling.
            if (std::find(ids.begin(), ids.end(), preset->preset) == ids.end())
                report.err(T.key("kinetic.preset"),
                           "Unknown kinetic preset " + quote + preset->preset + quote + " — must be one of " +
                               joined(ids) + ".",
                           didYouMean(preset->preset, ids));
        }
        // An absent alignment is fine; a written one has to match one of the three words exactly,
        // in lower case.
        if (text->alignment && *text->alignment != "left" && *text->alignment != "center" &&
            *text->alignment != "right")
            report.err(T.key("alignment"), "alignment must be left|center|right.");

        // Counted with the typography code's own word splitter; both the reading-time floor and
        // the supporting-copy size rule use it.
        const std::size_t n = KineticMath::words(text->text).size();
        // Without a written durationSec the layer runs to the scene end, and the reading time
        // isn't judged.
        if (layer.durationSec) {
            // A fixed 0.3 s plus 0.05 s a word: six words need 0.3 + 0.30 = 0.6 s, so a layer of
            // 0.5 s is warned about and one of 0.7 s is not.
            const double floor = 0.3 + 0.05 * static_cast<double>(n);
            if (*layer.durationSec < floor) {
                // Long copy is cut to 24 characters and an ellipsis, while 24 or fewer are shown
                // whole. It counts graphemes rather than bytes, so an accented letter or an emoji
                // is never split in the message.
                const std::string shown =
                    Text::graphemeCount(copy) >= 25 ? Text::graphemePrefix(copy, 24) + "…" : copy;
                report.warn(Lp.key("durationSec"), quote + shown + quote + " shows for " + fmt(*layer.durationSec) +
                                                     "s — under the readability floor (" + fmt(floor) + "s for " +
                                                     std::to_string(n) + " word" + (n == 1 ? "" : "s") + ").");
            }
        }
        // The two size rules are exclusive, so a text gets one size warning at most. At 0.02, a
        // three-word label passes but four words count as supporting copy and are warned about; at
        // 0.016 the word count doesn't matter. A size equal to a floor passes its rule.
        if (text->sizeFraction < labelSizeFloor)
            report.warn(T.key("sizeFraction"), "sizeFraction " + fmt(text->sizeFraction) +
                                                   " is below the label minimum " + fmt(labelSizeFloor) +
                                                   " (≈32px @1080w) — unreadable at video distance.");
        else if (text->sizeFraction < supportSizeFloor && n >= 4)
            report.warn(T.key("sizeFraction"), "sizeFraction " + fmt(text->sizeFraction) +
                                                 " is below the supporting-copy minimum " + fmt(supportSizeFloor) +
                                                 " (≈44px @1080w).");

        const double W = static_cast<double>(spec.output.widthPx);
        const double H = static_cast<double>(spec.output.heightPx);
        const double x = layer.position.x;
        const double y = layer.position.y;
        // Tests the layer's centre point only, not how far the text reaches. On a 1080×1920 output
        // the centre may lie up to 453.6 px sideways from 540 and up to 768 px up or down from
        // 960, so x = 90 passes and x = 80 is warned about.
        if (std::abs(x - W / 2) > 0.42 * W || std::abs(y - H / 2) > 0.4 * H)
            report.warn(Lp.key("position"), "Text center (" + truncated(x) + ", " + truncated(y) +
                                              ")px is outside the safe area (within " + truncated(0.42 * W) + "×" +
                                              truncated(0.4 * H) + "px of center " + truncated(W / 2) + ", " +
                                              truncated(H / 2) + ")).");

        // A font that is declared in spec.fonts, or that has no slash, is taken as a name and not
        // judged here. Only an undeclared value with a slash is treated as a path, and only its
        // extension is looked at; nothing is opened.
        if (const auto& font = text->font;
            font && !spec.fonts.contains(*font) && font->find('/') != std::string::npos) {
            std::string extension = std::filesystem::path(*font).extension().string();
            // Drops the leading dot that path::extension keeps. A path without an extension leaves
            // an empty string, which matches none of the three and is warned about.
            if (!extension.empty()) extension.erase(0, 1);
            // Lower-cased so that "Inter.TTF" passes like "Inter.ttf".
            extension = Text::lowercased(extension);
            if (extension != "ttf" && extension != "otf" && extension != "ttc")
                report.warn(T.key("font"),
                            quote + *font + quote + " looks like a path but not a font file (.ttf/.otf/.ttc).");
        }
        return;
    }

    if (const auto* video = content.asVideo()) {
        const FindingPath V = Lp.key("video");
        if (video->clip.path.empty()) report.err(V.key("path"), "Video layer has an empty path.");
        // An end equal to the start is reported as well, since the trimmed clip would have no
        // length. Without a written end there is nothing to compare.
        if (video->clip.trimEndSec && !(*video->clip.trimEndSec > video->clip.trimStartSec))
            report.err(V.key("trimEndSec"), "trimEndSec (" + fmt(*video->clip.trimEndSec) +
                                              ") must be after trimStartSec (" + fmt(video->clip.trimStartSec) + ").");
        return;
    }
    if (const auto* image = content.asImage()) {
        if (image->path.empty()) report.err(Lp.key("image.path"), "Image layer has an empty path.");
        return;
    }
    if (const auto* shape = content.asShape()) {
        // One finding covers both sides, at the shape itself, whether one or both are out of
        // range.
        if (shape->widthFraction <= 0 || shape->heightFraction <= 0)
            report.err(Lp.key("shape"), "Shape width/heightFraction must be > 0.");
        return;
    }
    const auto* device = content.asDevice();
    // Content that is none of the kinds above has no rules here.
    if (!device) return;

    const FindingPath D = Lp.key("device");
    if (device->screen.assetPath().empty())
        report.err(D.key("screen.path"), "Device screen needs a still or video path.");

    // Despite its name it returns a bool: whether the layer has a track whose property satisfies
    // the predicate, in whichever position.
    const auto firstTrack = [&](auto&& matches) {
        return std::any_of(layer.tracks.begin(), layer.tracks.end(),
                           [&](const PropertyTrack& track) { return matches(track.property); });
    };
    // Only x, y and scale clash with a placement track. An opacity or rotation track may stand
    // beside one.
    const bool movesFlat = firstTrack([](AnimProperty p) {
        return p == AnimProperty::x || p == AnimProperty::y || p == AnimProperty::scale;
    });
    if (movesFlat && device->placement)
        report.err(D, "Device has both a placement track and x/y/scale keyframes — pick one motion system "
                      "(placement = baked springs, tracks = generic keyframes).");

    if (device->placement) {
        double previous = minusInfinity;
        const auto& track = device->placement->track;
        for (std::size_t k = 0; k < track.size(); ++k) {
            // The time of a mark-pinned key isn't known yet, so it is skipped and `previous` stays
            // put. The written keys on either side are then compared with each other: 2, a mark, 1
            // still reports the 1.
            if (track[k].atMark) continue;
            if (!(track[k].tSec > previous))
                report.err(D.key("placement.track", k).key("tSec"), "Placement times must be strictly ascending.");
            previous = track[k].tSec;
        }
    }

    {
        double previous = minusInfinity;
        const auto& keys = device->screenOpacity;
        for (std::size_t k = 0; k < keys.size(); ++k) {
            const FindingPath K = D.key("screenOpacity", k);
            // Checked before the mark-pinned keys are skipped, because their value is already
            // final even though their time isn't.
            if (keys[k].value < 0 || keys[k].value > 1)
                report.warn(K.key("value"),
                            "screenOpacity " + fmt(keys[k].value) + " is outside 0…1 — clamped at render.");
            // A mark-pinned key has no meaningful time until mark resolution.
            if (keys[k].atMark) continue;
            if (!(keys[k].t > previous)) report.err(K.key("t"), "screenOpacity times must be strictly ascending.");
            previous = keys[k].t;
        }
    }

    if (const auto& scene3D = device->scene3D) {
        // The 3D render already contains the phone's rotation, so a flat rotation track would turn
        // the finished picture a second time.
        if (firstTrack([](AnimProperty p) { return p == AnimProperty::rotationDeg; }))
            report.err(D, "A 3D device layer owns the phone's rotation (tilt/poseTrack) — a flat rotationDeg keyframe "
                          "track would spin the finished 3D render. Drop the track or scene3D.");
        double previous = minusInfinity;
        for (std::size_t k = 0; k < scene3D->poseTrack.size(); ++k) {
            const double t = scene3D->poseTrack[k].tSec;
            if (!(t > previous))
                report.err(D.key("scene3D.poseTrack", k).key("tSec"), "Pose times must be strictly ascending.");
            previous = t;
        }
        // The depth track runs on its own list of times; without this reset its first key would be
        // compared with the last pose.
        previous = minusInfinity;
        for (std::size_t k = 0; k < scene3D->depthTrack.size(); ++k) {
            const double t = scene3D->depthTrack[k].tSec;
            if (!(t > previous))
                report.err(D.key("scene3D.depthTrack", k).key("tSec"), "Depth times must be strictly ascending.");
            previous = t;
        }
    }
}

// Warns about scene cuts that miss the beat. startSec holds the start of each scene by index, in
// seconds from the start of the composition.
void CompositionLint::lintBeatAlignment(const CompositionSpec& spec, const std::vector<double>& startSec,
                                        Report& report) {
    const auto grid = beatGrid(spec);
    // With fewer than two scenes there is no cut, and without a grid nothing to measure against.
    if (!grid || spec.scenes.size() < 2) return;
    const double bpm = grid->bpm;
    // Begins at the second scene, because the advice is to change the length of the scene before.
    // Stopping at the shorter of the two lists keeps both index accesses in range.
    for (std::size_t i = 1; i < spec.scenes.size() && i < startSec.size(); ++i) {
        const double s = startSec[i];
        const double nearest = grid->nearestBeat(s);
        const double off = std::abs(s - nearest);
        // Up to 0.08 s off the beat is tolerated. With beats every 0.5 s from 0, a start at 4.2 is
        // 0.2 s away from 4.0 and is reported. If the scene before lasts 3 s, the suggestion is 3
        // + (4.0 - 4.2) = 2.8 s, which pulls the cut back onto the beat.
        if (!(off > 0.08)) continue;
        report.warn(FindingPath("scenes", i),
                    spec.scenes[i].displayName(i) + " starts at " + fmt(s) + "s — " + fmt(off) +
                        "s off the beat grid (nearest beat " + fmt(nearest) + "s at " + fmt(bpm) + " BPM).",
                    "Set scenes[" + std::to_string(i - 1) + "].durationSec to " +
                        fmt(spec.scenes[i - 1].durationSec + (nearest - s)) +
                        " (or use durationBeats) to land the cut on the beat.");
    }
}

}  // namespace klipo
