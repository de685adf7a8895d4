/*
 * Builds, places, resizes and removes the items on a reel's timeline tracks, keeping their times
 * in range. Keyframes, cuts and retimes are changed directly in their vectors, and their adds
 * share appendSorted. Transitions take another path: each edit runs as a callback on a copy of the
 * list, which applyTransitions then hands to setTransitions. Since adds and transition edits can
 * reorder a list, an index held from before such an edit may name another item afterwards.
 */
#include "core/reelediting/ReelTrackEdits.hpp"

namespace klipo {

CameraKeyframe ReelTrackEdits::newKeyframe(double p, double recordingWidthPx, double recordingHeightPx) {
    return {p, 1.2, PixelPoint{recordingWidthPx / 2, recordingHeightPx / 2}, Easing::easeInOut};
}

Cut ReelTrackEdits::newCut(double p, double D) {
    // Each side is clamped on its own, so a cut near an edge gets shorter instead of shifting: p =
    // 0.1 gives 0 to 0.35, while p = 5 with D = 10 gives 4.75 to 5.25.
    return {Cut::Kind::trim, {std::max(p - cutHalfWidthSec, 0.0), std::min(p + cutHalfWidthSec, D)}};
}

RetimeSegment ReelTrackEdits::newRetime(double p, double D) {
    // Clamped like a new cut: p = 9.8 with D = 10 gives 9.3 to 10.
    return {{std::max(p - retimeHalfWidthSec, 0.0), std::min(p + retimeHalfWidthSec, D)}, retimeSpeed};
}

ScreenTransition ReelTrackEdits::newTransition(double p, double D, bool flip) {
    // The minimum window is applied last and wins over D: with p = D = 10 the reveal lies
    // minimumWindowSec past the end.
    double reveal = std::max(p + ScreenTransition::minimumWindowSec, std::min(p + transitionWindowSec, D));
    return ScreenTransition(p, reveal, flip ? TransitionStyle::flip : TransitionStyle::wipe);
}

void ReelTrackEdits::addKeyframe(EffectsSpec& spec, CameraKeyframe keyframe) {
    appendSorted(spec.cameraTrack, keyframe, [](const CameraKeyframe& k) { return k.tSec; });
}

void ReelTrackEdits::addCut(EffectsSpec& spec, Cut cut) {
    // Sorted by start alone; the end plays no part, so overlapping cuts stay separate.
    appendSorted(spec.cuts, cut, [](const Cut& c) { return c.dropRange.startSec; });
}

void ReelTrackEdits::addRetime(EffectsSpec& spec, RetimeSegment segment) {
    appendSorted(spec.retimeTrack, segment, [](const RetimeSegment& s) { return s.range.startSec; });
}

void ReelTrackEdits::moveKeyframe(EffectsSpec& spec, std::int64_t i, double t, double D) {
    // The lower bound is applied last, so the time is never negative. With D = 10, t = 12 becomes
    // 10.
    if (auto* keyframe = at(spec.cameraTrack, i)) keyframe->tSec = std::max(std::min(D, t), 0.0);
}

TimeRangeSec ReelTrackEdits::movedRange(const TimeRangeSec& range, double t, double D) {
    double length = range.endSec - range.startSec;
    // A range of 2 to 5 moved to t = 9 with D = 10 starts at 7 and ends at 10.
    double start = std::max(std::min(D - length, t), 0.0);
    return {start, start + length};
}

TimeRangeSec ReelTrackEdits::resizedRange(const TimeRangeSec& range, std::optional<double> start,
                                          std::optional<double> end, double D) {
    // For a range of 2 to 5, a new start of 6 stops at 4.95, short of the old end, even when a
    // later end is given in the same call.
    double newStart = start ? std::max(std::min(range.endSec - minimumRangeSec, *start), 0.0) : range.startSec;
    // An end of 1 for a start of 2 becomes 2.05. D is applied last and wins over the minimum
    // length. An absent end is kept as it is, without a clamp.
    double newEnd = end ? std::min(std::max(newStart + minimumRangeSec, *end), D) : range.endSec;
    return {newStart, newEnd};
}

void ReelTrackEdits::moveCut(EffectsSpec& spec, std::int64_t i, double t, double D) {
    if (auto* cut = at(spec.cuts, i)) cut->dropRange = movedRange(cut->dropRange, t, D);
}

void ReelTrackEdits::moveRetime(EffectsSpec& spec, std::int64_t i, double t, double D) {
    if (auto* segment = at(spec.retimeTrack, i)) segment->range = movedRange(segment->range, t, D);
}

void ReelTrackEdits::setCut(EffectsSpec& spec, std::int64_t i, std::optional<double> start,
                            std::optional<double> end, double D) {
    if (auto* cut = at(spec.cuts, i)) cut->dropRange = resizedRange(cut->dropRange, start, end, D);
}

void ReelTrackEdits::setRetime(EffectsSpec& spec, std::int64_t i, std::optional<double> start,
                               std::optional<double> end, double D) {
    if (auto* segment = at(spec.retimeTrack, i)) segment->range = resizedRange(segment->range, start, end, D);
}

void ReelTrackEdits::setRetimeSpeed(EffectsSpec& spec, std::int64_t i, double speed) {
    // The argument order matters: std::min returns its first argument when the comparison is
    // false, which is how NaN ends up at maximumSpeed. Otherwise 20 becomes 12 and 0.1 becomes
    // 0.25.
    if (auto* segment = at(spec.retimeTrack, i))
        segment->speedFactor = std::max(minimumSpeed, std::min(maximumSpeed, speed));
}

void ReelTrackEdits::applyTransitions(EffectsSpec& spec,
                                      const std::function<void(std::vector<ScreenTransition>&)>& change) {
    auto transitions = spec.transitions;
    change(transitions);
    spec.setTransitions(std::move(transitions));
    // Looks at the stored list after the change, so a flip that was already there counts as well,
    // and deleting the last one does not.
    bool anyFlip = std::any_of(spec.transitions.begin(), spec.transitions.end(),
                               [](const ScreenTransition& t) { return t.style == TransitionStyle::flip; });
    if (anyFlip && spec.deviceScene) {
        // Written again on each transition edit while a flip is present, so other values set for
        // these two fields do not last. The scene need not be enabled, and nothing restores the
        // old values once the flips are gone.
        spec.deviceScene->poseResponseSec = 0.7;
        spec.deviceScene->poseDamping = 1.0;
    }
}

void ReelTrackEdits::addTransition(EffectsSpec& spec, ScreenTransition transition) {
    // Pushed at the end without a search for its place; setTransitions does the ordering.
    applyTransitions(spec, [&](std::vector<ScreenTransition>& list) { list.push_back(std::move(transition)); });
}

void ReelTrackEdits::moveTransition(EffectsSpec& spec, std::int64_t i, double t, double D) {
    applyTransitions(spec, [&](std::vector<ScreenTransition>& list) {
        auto* transition = at(list, i);
        if (!transition) return;
        double span = transition->revealSec - transition->atSec;
        // Room is kept for the span, or for the minimum window when the span is shorter. A
        // transition of 4 to 5 moved to t = 9.8 with D = 10 starts at 9 and reveals at 10.
        double newAt = std::max(std::min(D - std::max(span, ScreenTransition::minimumWindowSec), t), 0.0);
        transition->atSec = newAt;
        transition->revealSec = newAt + span;
    });
}

void ReelTrackEdits::setTransitionReveal(EffectsSpec& spec, std::int64_t i, double r, double D) {
    applyTransitions(spec, [&](std::vector<ScreenTransition>& list) {
        // The 0.1 s minimum wins over D at this step: atSec 9.95 with D = 10 gives 10.05, which
        // setTransitions then receives.
        if (auto* transition = at(list, i))
            transition->revealSec = std::max(transition->atSec + minimumRevealSec, std::min(D, r));
    });
}

void ReelTrackEdits::setTransitionStyle(EffectsSpec& spec, std::int64_t i, TransitionStyle style) {
    applyTransitions(spec, [&](std::vector<ScreenTransition>& list) {
        auto* transition = at(list, i);
        if (!transition) return;
        transition->style = style;
        // A flip turns the device itself; the other styles play over live footage.
        transition->liveIncoming = style == TransitionStyle::flip ? std::nullopt : std::optional<bool>(true);
    });
}

void ReelTrackEdits::setTransitionTiming(EffectsSpec& spec, std::int64_t i,
                                         std::optional<TransitionTimingSpec::Kind> kind,
                                         std::optional<double> response, std::optional<double> damping) {
    applyTransitions(spec, [&](std::vector<ScreenTransition>& list) {
        auto* transition = at(list, i);
        if (!transition) return;
        // Without a kind the whole timing is removed, and a response or damping passed along is
        // ignored.
        if (!kind) {
            transition->timing.reset();
            return;
        }
        // Built anew, so an absent response or damping clears the earlier value instead of keeping
        // it.
        TransitionTimingSpec timing;
        timing.kind = *kind;
        timing.response = response;
        timing.damping = damping;
        transition->timing = timing;
    });
}

void ReelTrackEdits::deleteTransitions(EffectsSpec& spec, const std::set<std::int64_t>& indexes) {
    // The indexes refer to the list as it was before the call, since sorting happens only after
    // the erase.
    applyTransitions(spec, [&](std::vector<ScreenTransition>& list) { erase(list, indexes); });
}

bool ReelTrackEdits::canUseFlipStyle(const EffectsSpec& spec) {
    return spec.deviceScene && spec.deviceScene->enabled;
}

}  // namespace klipo
