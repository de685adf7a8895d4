/*
 * Turns timeline gestures into document updates. A method first reads what it needs from the
 * editing context, such as the playhead or the pre-cut duration, then passes a lambda to `update`,
 * and the lambda applies a `ReelTrackEdits` function to the spec. The lambdas capture locals by
 * reference, so they are valid only while the calling method runs. Positions given by callers are
 * on the timeline before cuts; the two add methods that seek convert to output time first.
 */
#include "editor/domain/reel/TimelineEditorModel.hpp"

#include "core/reelediting/ReelTrackEdits.hpp"

namespace klipo {

using Edits = ReelTrackEdits;

TimelineEditorModel::TimelineEditorModel(ReelEditingContext context) : context_(std::move(context)) {}

// Asks the current spec on every call instead of caching, so the answer follows edits to the
// document.
bool TimelineEditorModel::canUseFlipStyle() const { return Edits::canUseFlipStyle(context_.document->spec()); }

void TimelineEditorModel::addKeyframeAtPlayhead() {
    double p = context_.playheadPreCut();
    const auto& probe = context_.document->probe();
    // Without a probe both dimensions are passed as 0, so a keyframe can be added before the
    // recording's size is known.
    auto keyframe = Edits::newKeyframe(p, probe ? static_cast<double>(probe->widthPx) : 0,
                                       probe ? static_cast<double>(probe->heightPx) : 0);
    update([&](EffectsSpec& spec) { Edits::addKeyframe(spec, keyframe); });
}

void TimelineEditorModel::moveKeyframe(std::int64_t i, double toPreCut) {
    // Read once before the update, so the lambda need not go back to the context while the spec is
    // being changed.
    double D = context_.preCutDuration();
    update([&](EffectsSpec& spec) { Edits::moveKeyframe(spec, i, toPreCut, D); });
}

// `change` edits the keyframe in place, inside the document update. It must not keep the
// reference: a later edit of the track can move or remove the element.
void TimelineEditorModel::updateKeyframe(std::int64_t i, const std::function<void(CameraKeyframe&)>& change) {
    update([&](EffectsSpec& spec) {
        if (auto* keyframe = Edits::at(spec.cameraTrack, i)) change(*keyframe);
    });
}

void TimelineEditorModel::updateKeyframes(const std::set<std::int64_t>& indexes,
                                          const std::function<void(CameraKeyframe&)>& change) {
    // The loop sits inside one update, so a multiple selection costs one notification and one
    // rebuild. Indexes without a keyframe are skipped and the rest still change: with five
    // keyframes, {1, 4, 9} changes 1 and 4. The indexes hold throughout because nothing is
    // inserted or removed.
    update([&](EffectsSpec& spec) {
        for (auto i : indexes)
            if (auto* keyframe = Edits::at(spec.cameraTrack, i)) change(*keyframe);
    });
}

void TimelineEditorModel::deleteKeyframe(std::int64_t i) {
    update([&](EffectsSpec& spec) { Edits::erase(spec.cameraTrack, i); });
}

// Hands over the whole set at once. Calling `deleteKeyframe` in a loop would shift the later
// indexes: once 1 is gone, the keyframe that was 3 sits at 2.
void TimelineEditorModel::deleteKeyframes(const std::set<std::int64_t>& indexes) {
    update([&](EffectsSpec& spec) { Edits::erase(spec.cameraTrack, indexes); });
}

void TimelineEditorModel::deleteAllKeyframes() {
    update([](EffectsSpec& spec) { spec.cameraTrack.clear(); });
}

// The cut is built outside the lambda because its start is needed again for the seek.
void TimelineEditorModel::addCutAtPlayhead() {
    auto cut = Edits::newCut(context_.playheadPreCut(), context_.preCutDuration());
    update([&](EffectsSpec& spec) { Edits::addCut(spec, cut); });
    // Comes after the update, so the conversion to output time is asked for when the edit has been
    // made. The cut's start is a pre-cut time and can't go to the preview as it is.
    context_.preview->seek(context_.outputSec(cut.dropRange.startSec));
}

void TimelineEditorModel::moveCut(std::int64_t i, double toStartPreCut) {
    double D = context_.preCutDuration();
    update([&](EffectsSpec& spec) { Edits::moveCut(spec, i, toStartPreCut, D); });
}

void TimelineEditorModel::setCut(std::int64_t i, std::optional<double> start, std::optional<double> end) {
    double D = context_.preCutDuration();
    update([&](EffectsSpec& spec) { Edits::setCut(spec, i, start, end, D); });
}

void TimelineEditorModel::deleteCut(std::int64_t i) {
    update([&](EffectsSpec& spec) { Edits::erase(spec.cuts, i); });
}

void TimelineEditorModel::deleteCuts(const std::set<std::int64_t>& indexes) {
    update([&](EffectsSpec& spec) { Edits::erase(spec.cuts, indexes); });
}

void TimelineEditorModel::addRetimeAtPlayhead() {
    auto segment = Edits::newRetime(context_.playheadPreCut(), context_.preCutDuration());
    update([&](EffectsSpec& spec) { Edits::addRetime(spec, segment); });
    // As for a new cut: converted and sought only after the update, from the segment built above.
    context_.preview->seek(context_.outputSec(segment.range.startSec));
}

void TimelineEditorModel::moveRetime(std::int64_t i, double toStartPreCut) {
    double D = context_.preCutDuration();
    update([&](EffectsSpec& spec) { Edits::moveRetime(spec, i, toStartPreCut, D); });
}

void TimelineEditorModel::setRetime(std::int64_t i, std::optional<double> start, std::optional<double> end) {
    double D = context_.preCutDuration();
    update([&](EffectsSpec& spec) { Edits::setRetime(spec, i, start, end, D); });
}

void TimelineEditorModel::setRetimeSpeed(std::int64_t i, double speed) {
    update([&](EffectsSpec& spec) { Edits::setRetimeSpeed(spec, i, speed); });
}

void TimelineEditorModel::deleteRetime(std::int64_t i) {
    update([&](EffectsSpec& spec) { Edits::erase(spec.retimeTrack, i); });
}

void TimelineEditorModel::deleteRetimes(const std::set<std::int64_t>& indexes) {
    update([&](EffectsSpec& spec) { Edits::erase(spec.retimeTrack, indexes); });
}

void TimelineEditorModel::addTransitionAtPlayhead() {
    // Whether a flip is possible is settled here, from the spec before the update, and handed to
    // the new transition.
    auto transition = Edits::newTransition(context_.playheadPreCut(), context_.preCutDuration(), canUseFlipStyle());
    update([&](EffectsSpec& spec) { Edits::addTransition(spec, transition); });
}

void TimelineEditorModel::moveTransition(std::int64_t i, double toAtSec) {
    double D = context_.preCutDuration();
    update([&](EffectsSpec& spec) { Edits::moveTransition(spec, i, toAtSec, D); });
}

void TimelineEditorModel::setTransitionReveal(std::int64_t i, double toSec) {
    double D = context_.preCutDuration();
    update([&](EffectsSpec& spec) { Edits::setTransitionReveal(spec, i, toSec, D); });
}

void TimelineEditorModel::setTransitionStyle(std::int64_t i, TransitionStyle style) {
    // Tested before `update`, so a refused flip leaves the document untouched. Other styles never
    // reach the device scene check.
    if (style == TransitionStyle::flip && !canUseFlipStyle()) return;
    update([&](EffectsSpec& spec) { Edits::setTransitionStyle(spec, i, style); });
}

void TimelineEditorModel::setTransitionTiming(std::int64_t i, std::optional<TransitionTimingSpec::Kind> kind,
                                              std::optional<double> response, std::optional<double> damping) {
    update([&](EffectsSpec& spec) { Edits::setTransitionTiming(spec, i, kind, response, damping); });
}

// Wraps the index in a set of one, so single and multiple deletion share one path.
void TimelineEditorModel::deleteTransition(std::int64_t i) { deleteTransitions({i}); }

// Goes through the transitions' own delete function, not the generic `erase` that serves
// keyframes, cuts and retimes.
void TimelineEditorModel::deleteTransitions(const std::set<std::int64_t>& indexes) {
    update([&](EffectsSpec& spec) { Edits::deleteTransitions(spec, indexes); });
}

}  // namespace klipo
