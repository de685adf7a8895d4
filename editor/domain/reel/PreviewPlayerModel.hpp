#pragma once

#include <QObject>
#include <QPointer>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/effects/EffectsSpec.hpp"
#include "editor/domain/models/EditorScheduler.hpp"
#include "editor/domain/reel/EditorDocument.hpp"
#include "editor/domain/models/ModelReturn.hpp"
#include "player/playback/PreviewPlayer.hpp"
#include "render/reel/EffectsComposition.hpp"
#include "render/reel/PreviewFrameProvider.hpp"

namespace klipo {

// What a transport bar needs.
class TransportControlling {
public:
    virtual ~TransportControlling() = default;
    virtual bool isPlaying() const = 0;
    virtual double currentPlayerTime() const = 0;
    virtual double outputDuration() const = 0;
    virtual void togglePlay() = 0;
    virtual void seek(double seconds) = 0;
};

// The reel pipeline behind the preview. Blocking; called on background work.
class ReelPreviewBuilder {
public:
    virtual ~ReelPreviewBuilder() = default;
    virtual std::vector<TransitionSource> extractTransitionSources(const std::filesystem::path& rawVideo,
                                                                   double trimStart, const EffectsSpec& spec) = 0;
    // Throws Failure.
    virtual EffectsComposition::Built make(const std::filesystem::path& rawVideo, double trimStart, double trimEnd,
                                           const EffectsSpec& spec, int sourceWidth, int sourceHeight,
                                           std::vector<TransitionSource> transitionSources) = 0;
};

// The effects composition itself.
class EffectsCompositionBuilder final : public ReelPreviewBuilder {
public:
    std::vector<TransitionSource> extractTransitionSources(const std::filesystem::path& rawVideo, double trimStart,
                                                           const EffectsSpec& spec) override;
    EffectsComposition::Built make(const std::filesystem::path& rawVideo, double trimStart, double trimEnd,
                                   const EffectsSpec& spec, int sourceWidth, int sourceHeight,
                                   std::vector<TransitionSource> transitionSources) override;
};

// The live preview of the reel: one player showing the finished reel, built
// again (debounced) after every edit of the document without losing the
// playhead or the play state. An edit that keeps the reel's timing keeps the
// player's composition and swaps only the frames' compositor and the audio
// mix. Lives on the model's thread; builds run on the background work, and
// only the newest pass installs its result.
class PreviewPlayerModel : public QObject, public PreviewControlling, public TransportControlling {
    Q_OBJECT

public:
    struct Dependencies {
        std::shared_ptr<EditorScheduler> scheduler;
        std::shared_ptr<BackgroundWork> background;
        std::shared_ptr<PreviewPlayer> player;
        std::shared_ptr<ReelPreviewBuilder> builder = std::make_shared<EffectsCompositionBuilder>();
    };

    // An edit within this long of the last pass waits for the debounce.
    static constexpr EditorScheduler::Duration quietSpell = std::chrono::milliseconds(250);
    static constexpr EditorScheduler::Duration debounce = std::chrono::milliseconds(120);

    explicit PreviewPlayerModel(Dependencies dependencies);
    ~PreviewPlayerModel() override;

    PreviewPlayer& player() const { return *player_; }
    const std::optional<EffectsComposition::Built>& built() const { return built_; }
    // Stills of the installed reel, made anew on every install.
    const std::shared_ptr<const PreviewFrameProvider>& frameProvider() const { return frameProvider_; }
    double outputDuration() const override { return outputDuration_; }
    double currentPlayerTime() const override { return currentPlayerTime_; }
    bool isPlaying() const override { return isPlaying_; }
    void setIsPlaying(bool playing);
    const std::optional<std::int64_t>& excludedCaptionIndex() const { return excludedCaptionIndex_; }
    // Does not rebuild; the caller does.
    void setExcludedCaption(std::optional<std::int64_t> index);
    std::int64_t rebuildGeneration() const { return rebuildGeneration_; }
    void setRebuildGeneration(std::int64_t generation);

    void setDocument(EditorDocument* document) { document_ = document; }
    // Gets "Preview failed: …" after a failed pass, none after an install.
    void setOnPreviewError(std::function<void(const std::optional<std::string>&)> callback) {
        onPreviewError_ = std::move(callback);
    }

    void scheduleRebuild() override;
    void rebuildImmediately() override;
    // One pass; `done` runs when it ends (at once when there is nothing to
    // build).
    void rebuildNow(std::function<void()> done = {});

    void togglePlay() override;
    void seek(double seconds) override;
    // While paused, the player draws the current frame again.
    void redrawCurrentFrame();

    // What shapes the reel's timing; equal keys keep the player's item.
    std::string timingKey() const;

signals:
    void builtChanged();
    void frameProviderChanged();
    void outputDurationChanged();
    void currentPlayerTimeChanged();
    void isPlayingChanged();
    void excludedCaptionIndexChanged();
    void rebuildGenerationChanged();

private:
    struct Pass;
    struct BuildResult;
    // Stills either side of each transition, with what they were taken for.
    struct TransitionCache {
        std::filesystem::path rawVideo;
        std::uint64_t loadToken = 0;
        double trimStart = 0;
        std::vector<std::array<double, 2>> times;
        std::vector<TransitionSource> sources;
    };

    ModelReturn<PreviewPlayerModel> modelReturn() const { return {scheduler_, self_}; }
    void runPass(std::shared_ptr<ScheduledTask> task, std::function<void()> done);
    void passBuilt(const std::shared_ptr<Pass>& pass, BuildResult result);
    void install(const std::shared_ptr<Pass>& pass, EffectsComposition::Built built);
    void passEnded(const std::shared_ptr<Pass>& pass);
    void setCurrentPlayerTime(double seconds);
    void setOutputDuration(double seconds);
    void seekPlayer(double seconds, PreviewPlayer::SeekCompletion done);

    std::shared_ptr<EditorScheduler> scheduler_;
    std::shared_ptr<BackgroundWork> background_;
    std::shared_ptr<PreviewPlayer> player_;
    std::shared_ptr<ReelPreviewBuilder> builder_;
    std::shared_ptr<PreviewPlayerModel*> self_;

    std::optional<EffectsComposition::Built> built_;
    std::shared_ptr<const PreviewFrameProvider> frameProvider_;
    double outputDuration_ = 0;
    double currentPlayerTime_ = 0;
    bool isPlaying_ = false;
    std::optional<std::int64_t> excludedCaptionIndex_;
    std::int64_t rebuildGeneration_ = 0;
    QPointer<EditorDocument> document_;
    std::function<void(const std::optional<std::string>&)> onPreviewError_;
    PreviewPlayer::ObserverToken timeObserver_ = 0;

    std::shared_ptr<ScheduledTask> rebuildTask_;
    std::uint64_t rebuildEpoch_ = 0;
    std::string lastTimingKey_;
    std::optional<TransitionCache> transitionCache_;
    std::optional<EditorScheduler::Duration> lastRebuildAt_;  // none: the distant past
    bool isRebuilding_ = false;
};

}  // namespace klipo
