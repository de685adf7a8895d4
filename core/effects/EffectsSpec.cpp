/*
 * Builds, edits, reads and writes the effects document while keeping its top-level transitions and
 * placement in step with the copies inside the device scene. Construction and reading fill a
 * missing top-level value from the scene, while the two setters normalise a new value and push it
 * down into the scene. The writer omits a value equal to what the same derivation functions
 * return, so changing either function also changes what files contain and how they read back.
 */
#include "core/effects/EffectsSpec.hpp"

#include <algorithm>
#include <cmath>

#include "core/camera/TransitionMath.hpp"
#include "core/choreography/ChoreographyAuthor.hpp"
#include "core/support/JsonReader.hpp"
#include "core/support/JsonWriter.hpp"
#include "core/support/TimeOrder.hpp"

namespace klipo {

namespace {

// Shares its name with the shorter ScreenTransition::minimumWindowSec that flipMirror uses, so
// flipMirror must keep the qualifier; without it, mirrored windows would widen to 0.1 s.
constexpr double minimumWindowSec = 0.1;

// Every window long enough to finish (a spring's settle time, at least
// 0.1 s) but never past the next transition's start, which comes last.
void autofixWindows(std::vector<ScreenTransition>& transitions) {
    for (std::size_t i = 0; i < transitions.size(); ++i) {
        ScreenTransition& t = transitions[i];
        double reveal = t.revealSec;
        if (t.timing && t.timing->kind == TransitionTimingSpec::Kind::spring) {
            double settle = TransitionMath::springSettleDuration(
                t.timing->response.value_or(TransitionTimingSpec::defaultResponse),
                t.timing->damping.value_or(TransitionTimingSpec::defaultDamping));
            reveal = std::max(reveal, t.atSec + settle);
        }
        reveal = std::max(reveal, t.atSec + minimumWindowSec);
        // The cap wins over both minimums: starts 1.0 and 1.05 with a first reveal of 1.02 give
        // 1.1, then 1.05. Two transitions with equal starts leave the first with a zero-length
        // window.
        if (i + 1 < transitions.size()) reveal = std::min(reveal, transitions[i + 1].atSec);
        t.revealSec = reveal;
    }
}

}  // namespace

EffectsSpec::EffectsSpec(std::int64_t schemaVersion, EffectsOutput output, Background background,
                         std::vector<CameraKeyframe> cameraTrack, MotionModel motion, std::vector<Cut> cuts,
                         std::vector<RetimeSegment> retimeTrack, std::optional<Narration> narration,
                         std::optional<BrandKit> brand, std::optional<DeviceScene> deviceScene,
                         std::vector<TitleCard> titleCards, std::vector<ScreenTransition> transitions,
                         std::optional<DevicePlacementSpec> devicePlacement, std::vector<SoundCue> soundCues,
                         std::optional<CutDressing> cutDressing, std::optional<SideCaptionSettings> sideCaptions)
    : schemaVersion(schemaVersion),
      output(output),
      background(std::move(background)),
      cameraTrack(std::move(cameraTrack)),
      motion(motion),
      cuts(std::move(cuts)),
      retimeTrack(std::move(retimeTrack)),
      narration(std::move(narration)),
      brand(std::move(brand)),
      deviceScene(std::move(deviceScene)),
      titleCards(std::move(titleCards)),
      transitions(std::move(transitions)),
      devicePlacement(std::move(devicePlacement)),
      soundCues(std::move(soundCues)),
      cutDressing(cutDressing),
      sideCaptions(sideCaptions) {
    // The parameters have been moved from by now and hide the members, so this-> is needed to test
    // and fill the stored values. Nothing is pushed back into the scene here.
    if (this->transitions.empty()) this->transitions = flipMirror(this->deviceScene);
    if (!this->devicePlacement) this->devicePlacement = derivedPlacement(this->deviceScene);
}

// Keeps the order of the scene's flips and leaves the other transition fields at their defaults. A
// flip at 2.0 with a reveal of 2.0 gives the window 2.0 to 2.05.
std::vector<ScreenTransition> EffectsSpec::flipMirror(const std::optional<DeviceScene>& scene) {
    std::vector<ScreenTransition> mirror;
    if (!scene) return mirror;
    mirror.reserve(scene->flips.size());
    for (const CardFlip& flip : scene->flips) {
        ScreenTransition t;
        t.atSec = flip.atSec;
        t.revealSec = std::max(flip.revealSec, flip.atSec + ScreenTransition::minimumWindowSec);
        t.style = TransitionStyle::flip;
        mirror.push_back(t);
    }
    return mirror;
}

std::optional<DevicePlacementSpec> EffectsSpec::derivedPlacement(const std::optional<DeviceScene>& scene) {
    if (!scene || scene->placementTrack.empty()) return std::nullopt;
    DevicePlacementSpec placement;
    placement.track = scene->placementTrack;
    // The same floor as in setDevicePlacement, so a response stored there comes back unchanged
    // when it is derived from the scene.
    placement.responseSec = std::max(scene->placementResponseSec, DevicePlacementSpec::minResponseSec);
    placement.damping = scene->placementDamping;
    return placement;
}

void EffectsSpec::setTransitions(std::vector<ScreenTransition> list) {
    std::stable_sort(list.begin(), list.end(), [](const ScreenTransition& a, const ScreenTransition& b) {
        return timeorder::earlier(a.atSec, b.atSec);
    });
    // Must follow the sort, since each window is capped by the next element's start, and precede
    // the mirroring, so the scene's flips get the corrected reveals.
    autofixWindows(list);
    transitions = std::move(list);
    if (!deviceScene) return;

    // Flips and pose track are rebuilt from the full list rather than patched, so scene flips
    // absent from the new list disappear, and a list without flips empties both.
    std::vector<CardFlip> flips;
    std::vector<double> flipTimes;
    for (const ScreenTransition& t : transitions) {
        if (t.style != TransitionStyle::flip) continue;
        flips.push_back({t.atSec, t.revealSec});
        flipTimes.push_back(t.atSec);
    }
    deviceScene->flips = std::move(flips);
    deviceScene->poseTrack =
        flipTimes.empty() ? std::vector<DevicePoseKeyframe>{}
                          : ChoreographyAuthor::flipTrack(flipTimes, deviceScene->tiltDegrees);
}

void EffectsSpec::setDevicePlacement(std::optional<DevicePlacementSpec> placement) {
    if (placement && !placement->track.empty()) {
        std::stable_sort(placement->track.begin(), placement->track.end(),
                         [](const DevicePlacementKeyframe& a, const DevicePlacementKeyframe& b) {
                             return timeorder::earlier(a.tSec, b.tSec);
                         });
        placement->responseSec = std::max(placement->responseSec, DevicePlacementSpec::minResponseSec);
        devicePlacement = std::move(placement);
    } else {
        devicePlacement.reset();
    }
    if (!deviceScene) return;
    // Clearing the placement also resets the scene's spring to these defaults, not just its track.
    const DevicePlacementSpec none;  // response 0.9 and damping 0.85
    const DevicePlacementSpec& stored = devicePlacement ? *devicePlacement : none;
    deviceScene->placementTrack = stored.track;
    deviceScene->placementResponseSec = stored.responseSec;
    deviceScene->placementDamping = stored.damping;
}

void read(const JsonReader& r, EffectsSpec& v) {
    // Set before the lookup so that a file without the key gets 3 rather than the struct's default
    // of 4.
    v.schemaVersion = 3;
    r.optional("schemaVersion", v.schemaVersion);
    r.required("output", v.output);
    r.optional("background", v.background);
    r.optional("cameraTrack", v.cameraTrack);
    r.optional("motion", v.motion);
    r.optional("cuts", v.cuts);
    r.optional("retimeTrack", v.retimeTrack);
    r.optional("narration", v.narration);
    r.optional("brand", v.brand);
    r.optional("deviceScene", v.deviceScene);
    r.optional("titleCards", v.titleCards);
    // The scene has to be read before this point, as both fallbacks derive from it. A list found
    // in the file is kept as read, without the sorting and window fixing of setTransitions.
    if (r.hasValue("transitions"))
        r.required("transitions", v.transitions);
    else
        v.transitions = EffectsSpec::flipMirror(v.deviceScene);
    if (r.hasValue("devicePlacement"))
        r.required("devicePlacement", v.devicePlacement);
    else
        v.devicePlacement = EffectsSpec::derivedPlacement(v.deviceScene);
    r.optional("soundCues", v.soundCues);
    r.optional("cutDressing", v.cutDressing);
    r.optional("sideCaptions", v.sideCaptions);
}

void write(JsonWriter& w, const EffectsSpec& v) {
    w.field("schemaVersion", v.schemaVersion);
    w.field("output", v.output);
    w.field("background", v.background);
    w.field("cameraTrack", v.cameraTrack);
    w.field("motion", v.motion);
    w.field("cuts", v.cuts);
    w.field("retimeTrack", v.retimeTrack);
    w.field("narration", v.narration);
    w.field("brand", v.brand);
    w.field("deviceScene", v.deviceScene);
    w.fieldUnlessEmpty("titleCards", v.titleCards);
    // A single non-flip transition, or a flip whose times differ from the scene's, makes the list
    // unequal to the mirror, and then the whole list is written.
    if (!v.transitions.empty() && v.transitions != EffectsSpec::flipMirror(v.deviceScene))
        w.field("transitions", v.transitions);
    if (v.devicePlacement && !v.devicePlacement->track.empty() &&
        v.devicePlacement != EffectsSpec::derivedPlacement(v.deviceScene))
        w.field("devicePlacement", v.devicePlacement);
    w.fieldUnlessEmpty("soundCues", v.soundCues);
    w.field("cutDressing", v.cutDressing);
    w.field("sideCaptions", v.sideCaptions);
}

}  // namespace klipo
