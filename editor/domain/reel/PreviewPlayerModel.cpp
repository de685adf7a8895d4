/*
 * Keeps the player showing the current document by building its reel in passes. A pass starts in
 * runPass on the model's thread, extracts stills and builds in background work, then returns
 * through passBuilt to install, which swaps the player's item and seeks back to the old playhead.
 * Each pass takes a new rebuildEpoch_, and its result counts only while that number is still the
 * latest. Every pass that starts building is meant to finish in passEnded, which runs the caller's
 * callback and starts the quiet spell that scheduleRebuild measures.
 */
#include "editor/domain/reel/PreviewPlayerModel.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include "core/support/NumberText.hpp"
#include "editor/domain/models/EditorModelSupport.hpp"
#include "editor/domain/models/ObservedField.hpp"

namespace klipo {
namespace {

// The times stay in the spec's order, and the cache compares them in that order, so swapping two
// transitions with different times makes the stills be taken again.
std::vector<std::array<double, 2>> transitionTimes(const EffectsSpec& spec) {
    std::vector<std::array<double, 2>> times;
    times.reserve(spec.transitions.size());
    for (const ScreenTransition& t : spec.transitions) times.push_back({t.atSec, t.revealSec});
    return times;
}

// Cached stills keep their pictures; each takes the current transition at
// the same times, so edits of a style or a timing need no new stills.
std::vector<TransitionSource> repaired(std::vector<TransitionSource> sources, const EffectsSpec& spec) {
    for (TransitionSource& source : sources) {
        for (const ScreenTransition& t : spec.transitions) {
            // Matched by time and not by position in the list. The first transition that fits both
            // times wins, and a still with no match keeps the transition it had.
            if (std::abs(t.atSec - source.transition.atSec) < 1e-9 &&
                std::abs(t.revealSec - source.transition.revealSec) < 1e-9) {
                source.transition = t;
                break;
            }
        }
    }
    return sources;
}

}  // namespace

std::vector<TransitionSource> EffectsCompositionBuilder::extractTransitionSources(const std::filesystem::path& rawVideo,
                                                                                  double trimStart,
                                                                                  const EffectsSpec& spec) {
    return EffectsComposition::extractTransitionSources(rawVideo, trimStart, spec);
}

EffectsComposition::Built EffectsCompositionBuilder::make(const std::filesystem::path& rawVideo, double trimStart,
                                                          double trimEnd, const EffectsSpec& spec, int sourceWidth,
                                                          int sourceHeight,
                                                          std::vector<TransitionSource> transitionSources) {
    return EffectsComposition::make(rawVideo, trimStart, trimEnd, spec, sourceWidth, sourceHeight,
                                    std::move(transitionSources));
}

// One rebuild pass: what it was started for and what it builds.
struct PreviewPlayerModel::Pass {
    // The value of rebuildEpoch_ when the pass began; once the two differ, a newer pass has
    // started.
    std::uint64_t epoch = 0;
    // The scheduled task that ran the pass; once it is cancelled, a failed
    // build ends the pass silently.
    std::shared_ptr<ScheduledTask> task;
    std::function<void()> done;
    // Its sources stay empty until passBuilt fills them with the stills of the build.
    TransitionCache cacheKey;
    // The player's rate just before its item is swapped; not zero means play resumes after the
    // seek.
    double rememberedRate = 0;
};

// What the background work hands back. After a failed build, built is empty and error holds the
// text, but the stills in sources can still be cached.
struct PreviewPlayerModel::BuildResult {
    std::vector<TransitionSource> sources;
    std::optional<EffectsComposition::Built> built;
    std::string error;
};

PreviewPlayerModel::PreviewPlayerModel(Dependencies dependencies)
    : scheduler_(std::move(dependencies.scheduler)),
      background_(std::move(dependencies.background)),
      player_(std::move(dependencies.player)),
      builder_(std::move(dependencies.builder)),
      self_(std::make_shared<PreviewPlayerModel*>(this)) {
    const ModelReturn<PreviewPlayerModel> back = modelReturn();
    player_->setActionAtItemEnd(PreviewPlayer::ActionAtItemEnd::pause);
    timeObserver_ = player_->addPeriodicTimeObserver(MediaTime{20, MediaTime::defaultTimescale}, [back](MediaTime t) {
        back.now([t](PreviewPlayerModel& model) {
            model.setCurrentPlayerTime(t.seconds());
            // Read from the player itself, so a start or stop that did not go through togglePlay
            // shows at the next tick.
            model.setIsPlaying(model.player_->rate() != 0);
        });
    });
    // The preview stops and rewinds at its end; it never loops.
    player_->setOnItemEnded([back](const std::shared_ptr<const PlayerItem>&) {
        back.later([](PreviewPlayerModel& model) {
            model.player_->pause();
            model.seekPlayer(0, [](bool) {});
            model.setIsPlaying(false);
            // Set by hand so that the transport shows the start without waiting for a tick of the
            // time observer.
            model.setCurrentPlayerTime(0);
        });
    });
}

PreviewPlayerModel::~PreviewPlayerModel() {
    self_.reset();
    // The player is shared and can outlive the model, so both callbacks are taken off it.
    player_->removeTimeObserver(timeObserver_);
    player_->setOnItemEnded({});
}

void PreviewPlayerModel::setIsPlaying(bool playing) {
    assignObserved(*this, isPlaying_, playing, &PreviewPlayerModel::isPlayingChanged);
}

void PreviewPlayerModel::setExcludedCaption(std::optional<std::int64_t> index) {
    assignObserved(*this, excludedCaptionIndex_, index, &PreviewPlayerModel::excludedCaptionIndexChanged);
}

void PreviewPlayerModel::setRebuildGeneration(std::int64_t generation) {
    assignObserved(*this, rebuildGeneration_, generation, &PreviewPlayerModel::rebuildGenerationChanged);
}

void PreviewPlayerModel::setCurrentPlayerTime(double seconds) {
    assignObserved(*this, currentPlayerTime_, seconds, &PreviewPlayerModel::currentPlayerTimeChanged);
}

void PreviewPlayerModel::setOutputDuration(double seconds) {
    assignObserved(*this, outputDuration_, seconds, &PreviewPlayerModel::outputDurationChanged);
}

void PreviewPlayerModel::scheduleRebuild() {
    // Each new edit cancels the rebuild still waiting, so a burst of edits ends in one pass.
    if (rebuildTask_) rebuildTask_->cancel();
    // Quiet means that no pass has ended yet or that the last one ended more than 250 ms ago. With
    // no pass running, an edit 300 ms after the last end is scheduled with no delay, while one
    // after 100 ms waits the 120 ms debounce.
    const bool quiet = !lastRebuildAt_ || scheduler_->now() - *lastRebuildAt_ > quietSpell;
    // The callback needs the task that runs it, but that task is known only once after() has
    // returned. The shared slot is filled below and read when the callback runs.
    auto task = std::make_shared<std::shared_ptr<ScheduledTask>>();
    rebuildTask_ = modelReturn().after(!isRebuilding_ && quiet ? EditorScheduler::Duration::zero() : debounce,
                                       [task](PreviewPlayerModel& model) { model.runPass(*task, {}); });
    *task = rebuildTask_;
}

void PreviewPlayerModel::rebuildImmediately() {
    // A waiting rebuild would only repeat the work of this one.
    if (rebuildTask_) rebuildTask_->cancel();
    // Not kept in rebuildTask_, so a later scheduleRebuild cannot cancel it.
    modelReturn().later([](PreviewPlayerModel& model) { model.runPass(nullptr, {}); });
}

// Starts the pass within the call. A rebuild already scheduled is left alone and later runs as a
// newer pass.
void PreviewPlayerModel::rebuildNow(std::function<void()> done) { runPass(nullptr, std::move(done)); }

void PreviewPlayerModel::runPass(std::shared_ptr<ScheduledTask> task, std::function<void()> done) {
    EditorDocument* document = document_.data();
    if (!document || !document->isLoaded() || !document->probe() || !document->rawVideoURL()) {
        if (done) done();
        return;
    }
    auto pass = std::make_shared<Pass>();
    // From here on, results of earlier passes are out of date and will not be installed.
    pass->epoch = ++rebuildEpoch_;
    pass->task = std::move(task);
    pass->done = std::move(done);
    isRebuilding_ = true;

    const EffectsSpec& spec = document->spec();
    // The recording and the load are part of the key: another project with
    // equal trim and times must not show this one's stills.
    pass->cacheKey = {*document->rawVideoURL(), document->loadToken(), document->trimStart(), transitionTimes(spec), {}};
    // Stays empty unless recording, load, trim start and all transition times equal the cached
    // ones; the background work then extracts new stills.
    std::optional<std::vector<TransitionSource>> cached;
    if (transitionCache_ && transitionCache_->rawVideo == pass->cacheKey.rawVideo &&
        transitionCache_->loadToken == pass->cacheKey.loadToken &&
        transitionCache_->trimStart == pass->cacheKey.trimStart && transitionCache_->times == pass->cacheKey.times)
        cached = repaired(transitionCache_->sources, spec);

    // The excluded caption is removed from a copy, so the document keeps it. With three captions
    // and index 1, the first and third are rendered; an index outside the list removes nothing.
    EffectsSpec rendered = spec;
    if (excludedCaptionIndex_ && rendered.narration) {
        auto& captions = rendered.narration->captions;
        const std::int64_t i = *excludedCaptionIndex_;
        if (i >= 0 && i < static_cast<std::int64_t>(captions.size())) captions.erase(captions.begin() + i);
    }

    // Everything the build reads is copied into the job, because the document may be edited on the
    // model's thread while the build runs.
    background_->post([builder = builder_, back = modelReturn(), pass, cached = std::move(cached),
                       raw = *document->rawVideoURL(), trimStart = document->trimStart(),
                       trimEnd = document->trimEnd(), spec = spec, rendered = std::move(rendered),
                       width = static_cast<int>(document->probe()->widthPx),
                       height = static_cast<int>(document->probe()->heightPx)]() mutable {
        BuildResult result;
        result.sources = cached ? std::move(*cached) : builder->extractTransitionSources(raw, trimStart, spec);
        try {
            // The stills are copied into the build and not moved, since they must also go back for
            // the cache.
            result.built = builder->make(raw, trimStart, trimEnd, rendered, width, height, result.sources);
        } catch (...) {
            result.error = errorDescription(std::current_exception());
        }
        back.later([pass, result = std::move(result)](PreviewPlayerModel& model) mutable {
            model.passBuilt(pass, std::move(result));
        });
    });
}

void PreviewPlayerModel::passBuilt(const std::shared_ptr<Pass>& pass, BuildResult result) {
    // Stored before the outcome is looked at, so a failed or outdated pass still saves the next
    // one the extraction. The key says what the stills belong to, so a lookup for other inputs
    // will not match.
    transitionCache_ = pass->cacheKey;
    transitionCache_->sources = std::move(result.sources);
    if (!result.built) {
        // The build does not stop when its pass is cancelled: only a failure
        // of a cancelled pass goes unreported; a result is installed as any.
        if (pass->task && pass->task->isCancelled()) return passEnded(pass);
        // Only the newest pass reports its failure; an older one leaves that to the pass that
        // replaced it.
        if (pass->epoch == rebuildEpoch_) {
            if (onPreviewError_) onPreviewError_("Preview failed: " + result.error);
            setRebuildGeneration(rebuildGeneration_ + 1);
        }
        return passEnded(pass);
    }
    // A newer pass has begun, so this build is thrown away, though its callback still runs.
    if (pass->epoch != rebuildEpoch_) return passEnded(pass);
    install(pass, std::move(*result.built));
}

void PreviewPlayerModel::install(const std::shared_ptr<Pass>& pass, EffectsComposition::Built built) {
    // Stored first, because the duration, the frame provider and the player's item below are all
    // taken from built_.
    built_ = std::move(built);
    emit builtChanged();
    setOutputDuration(built_->outputDuration);
    frameProvider_ = std::make_shared<const PreviewFrameProvider>(*built_);
    emit frameProviderChanged();

    EditorDocument* document = document_.data();
    // A live tilt changes the document without a rebuild, so the spec this build was made from may
    // hold an older tilt. The document's present one is applied on top.
    if (document && document->spec().deviceScene && document->spec().deviceScene->enabled)
        built_->liveSetDeviceTilt(document->spec().deviceScene->tiltDegrees);

    // Rate and time must be read before replaceCurrentItem, while the player still holds the old
    // item.
    pass->rememberedRate = player_->rate();
    const std::shared_ptr<const PlayerItem> current = player_->currentItem();
    const double remembered = current ? player_->currentTime().seconds() : 0;
    const std::string key = timingKey();
    if (current && key == lastTimingKey_) {
        // Same timing: the composition stays, the frames and sound follow.
        player_->replaceCurrentItem(
            std::make_shared<const PlayerItem>(current->asset(), built_->videoComposition, built_->audioMix));
    } else {
        player_->replaceCurrentItem(
            std::make_shared<const PlayerItem>(built_->composition, built_->videoComposition, built_->audioMix));
        lastTimingKey_ = key;
    }

    // The new reel may be shorter: a playhead at 12 s goes to 10 s when the reel now lasts 10 s.
    seekPlayer(std::min(remembered, outputDuration_), [back = modelReturn(), pass](bool) {
        back.later([pass](PreviewPlayerModel& model) {
            // A pass overtaken during the seek neither resumes play nor clears the error, but it
            // still has to end.
            if (pass->epoch == model.rebuildEpoch_) {
                if (pass->rememberedRate != 0) model.player_->play();
                if (model.onPreviewError_) model.onPreviewError_(std::nullopt);
                model.setRebuildGeneration(model.rebuildGeneration_ + 1);
            }
            model.passEnded(pass);
        });
    });
}

void PreviewPlayerModel::passEnded(const std::shared_ptr<Pass>& pass) {
    isRebuilding_ = false;
    // The quiet spell counts from the end of a pass, so a long build does not use it up.
    lastRebuildAt_ = scheduler_->now();
    // The callback is taken out of the pass before it is called, so it cannot run twice.
    if (pass->done) std::exchange(pass->done, {})();
}

// Joins trim, frame rate, cuts, retimes, title cards and output size into one text. A title card
// counts only by its position and length, so other changes to it keep the player's composition. A
// new field that alters the reel's timing must be added here, or install would keep the old
// composition.
std::string PreviewPlayerModel::timingKey() const {
    const EditorDocument* document = document_.data();
    if (!document) return {};
    const EffectsSpec& spec = document->spec();
    const auto number = [](double value) { return NumberText::description(value); };
    std::string cuts, retimes, cards;
    for (const Cut& cut : spec.cuts)
        cuts += (cuts.empty() ? "" : ",") + number(cut.dropRange.startSec) + "-" + number(cut.dropRange.endSec);
    for (const RetimeSegment& segment : spec.retimeTrack)
        retimes += (retimes.empty() ? "" : ",") + number(segment.range.startSec) + "-" +
                   number(segment.range.endSec) + "@" + number(segment.speedFactor);
    for (const TitleCard& card : spec.titleCards)
        cards += (cards.empty() ? "" : ",") + number(card.insertionSec) + "@" + number(card.durationSec);
    return number(document->trimStart()) + "|" + number(document->trimEnd()) + "|" +
           std::to_string(spec.output.fps) + "|" + cuts + "|" + retimes + "|" + cards + "|" +
           std::to_string(spec.output.widthPx) + "x" + std::to_string(spec.output.heightPx);
}

void PreviewPlayerModel::seekPlayer(double seconds, PreviewPlayer::SeekCompletion done) {
    player_->seek(MediaTime::fromSeconds(seconds, MediaTime::defaultTimescale), std::move(done));
}

void PreviewPlayerModel::seek(double seconds) {
    double t = seconds > outputDuration_ ? outputDuration_ : seconds;
    // Written as a negation so that NaN, which fails every comparison, also becomes 0. In a 10 s
    // reel, 12 becomes 10 and -1 becomes 0.
    if (!(t >= 0)) t = 0;
    seekPlayer(t, [](bool) {});
}

void PreviewPlayerModel::togglePlay() {
    if (player_->rate() != 0) return player_->pause();
    // Play pressed within 0.05 s of the end starts over, as there is next to nothing left to show.
    if (currentPlayerTime_ >= outputDuration_ - 0.05) seek(0);
    player_->play();
}

void PreviewPlayerModel::redrawCurrentFrame() {
    const std::shared_ptr<const PlayerItem> item = player_->currentItem();
    // A playing player draws its next frames anyway, and without a video composition there is
    // nothing to render again.
    if (player_->rate() == 0 && item && item->videoComposition()) player_->redrawCurrentFrame();
}

}  // namespace klipo
