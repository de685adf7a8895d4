/*
 * Holds the state of the open reel and announces each change through signals. Edits pass through
 * update or setTrim, which end by asking the preview for a rebuild; the plain setters and load
 * only store and notify, so whoever calls them must start a rebuild. The duration, kept ranges and
 * segments are computed on request from the trim window and the effects document, so they cannot
 * go stale.
 */
#include "editor/domain/reel/EditorDocument.hpp"

#include <algorithm>
#include <utility>

#include "editor/domain/models/ObservedField.hpp"

#include "core/effects/Background.hpp"
#include "render/export/VideoPostProcess.hpp"

namespace klipo {
EditorDocument::EditorDocument() : spec_(placeholderSpec()) {}

EffectsSpec EditorDocument::placeholderSpec() {
    EffectsSpec spec;
    spec.schemaVersion = 4;
    spec.output = EffectsOutput{1, 1, 30, OutputConfig::Aspect::vertical};
    spec.background = Background::standard();
    spec.motion = MotionModel::spring(MotionSpring::standard());
    return spec;
}

void EditorDocument::setIsLoaded(bool loaded) {
    // Counted before the comparison, so the token rises even when the document was already marked
    // not loaded.
    if (!loaded) ++loadToken_;
    assignObserved(*this, isLoaded_, loaded, &EditorDocument::isLoadedChanged);
}
void EditorDocument::setProjectBundleURL(std::optional<std::filesystem::path> url) {
    assignObserved(*this, projectBundleURL_, std::move(url), &EditorDocument::projectBundleURLChanged);
}
void EditorDocument::setRawVideoURL(std::optional<std::filesystem::path> url) {
    assignObserved(*this, rawVideoURL_, std::move(url), &EditorDocument::rawVideoURLChanged);
}
void EditorDocument::setProbe(std::optional<VideoProbe> probe) {
    probe_ = std::move(probe);
    emit probeChanged();
}
void EditorDocument::setRawDuration(double seconds) {
    assignObserved(*this, rawDuration_, seconds, &EditorDocument::rawDurationChanged);
}
void EditorDocument::setTimeline(std::optional<Timeline> timeline) {
    assignObserved(*this, timeline_, std::move(timeline), &EditorDocument::timelineChanged);
}
void EditorDocument::setSpec(EffectsSpec spec) {
    if (spec_ == spec) return;
    // Sent while the old value is still in place, so a listener can read it before it is replaced.
    emit specAboutToChange();
    spec_ = std::move(spec);
    emit specChanged();
}
void EditorDocument::setProjectFonts(std::vector<FontOption> fonts) {
    assignObserved(*this, projectFonts_, std::move(fonts), &EditorDocument::projectFontsChanged);
}
void EditorDocument::setTrimStart(double seconds) {
    assignObserved(*this, trimStart_, seconds, &EditorDocument::trimStartChanged);
}
void EditorDocument::setTrimEnd(double seconds) { assignObserved(*this, trimEnd_, seconds, &EditorDocument::trimEndChanged); }

void EditorDocument::load(const LoadedReelProject& loaded, std::int64_t fps) {
    // Raised first, so listeners to the signals below already see the new token.
    ++loadToken_;
    setProjectBundleURL(loaded.bundleURL);
    setRawVideoURL(loaded.rawVideoURL);
    setProbe(loaded.probe);
    setRawDuration(loaded.rawDuration);
    setTimeline(loaded.timeline);
    setSpec(loaded.spec);
    setProjectFonts(loaded.projectFonts);
    // Replaces the project's own frame rate with the requested one, and notifies even when both
    // are equal.
    emit specAboutToChange();
    spec_.output.fps = fps;
    emit specChanged();
    // Set directly, without the limits of setTrim, which would compare against the previous
    // project's trim end.
    setTrimStart(loaded.trimStart);
    setTrimEnd(loaded.rawDuration);
    // Comes last, so that a listener to this signal finds every other field filled in.
    setIsLoaded(true);
}

void EditorDocument::update(const std::function<void(EffectsSpec&)>& mutate) {
    emit specAboutToChange();
    mutate(spec_);
    emit specChanged();
    scheduleRebuild();
}

void EditorDocument::setTrim(std::optional<double> start, std::optional<double> end) {
    if (start) {
        // With a trim end of 10, a start of 9.95 becomes 9.9; a negative result becomes 0.
        const double candidate = std::min(trimEnd_ - 0.1, *start);
        setTrimStart(candidate < 0 ? 0 : candidate);
    }
    if (end) {
        // Uses the start just set above. With a start of 2, an end of 2.05 becomes 2.1; an end
        // past the recording becomes its duration.
        const double candidate = std::max(trimStart_ + 0.1, *end);
        setTrimEnd(candidate >= rawDuration_ ? rawDuration_ : candidate);
    }
    scheduleRebuild();
}

// The floor keeps the length positive, also before a load, when both trim ends are 0.
double EditorDocument::preCutDuration() const { return std::max(trimEnd_ - trimStart_, 0.1); }

std::vector<TimeRangeSec> EditorDocument::keptRangesPreCut() const {
    return VideoPostProcess::keptRanges(preCutDuration(), spec_.cuts);
}

std::vector<ReelTimeline::ReelSegment> EditorDocument::reelSegments() const {
    return ReelTimeline::segments(keptRangesPreCut(), spec_.retimeTrack,
                                  ReelTimeline::resolvedCards(spec_.titleCards, preCutDuration()));
}

void EditorDocument::scheduleRebuild() {
    if (auto preview = preview_.lock()) preview->scheduleRebuild();
}

}  // namespace klipo
