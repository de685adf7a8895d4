/*
 * Plays one gallery card's demonstration at a time on a looping player. A selection turns the card
 * into a composition, posts the carrier and preview build to the background work, and takes the
 * result back through the scheduler, where the player gets its new item. A counter moved on by
 * selecting and stopping decides whether a returning build is still wanted. Posted callbacks reach
 * the model through a weak pointer that the destructor empties.
 */
#include "editor/domain/gallery/PresetGalleryModel.hpp"

#include <exception>

#include "core/composition/CompositionTimeline.hpp"
#include "core/theme/BackgroundCatalog.hpp"
#include "editor/domain/gallery/PresetGalleryCatalog.hpp"
#include "editor/domain/gallery/PresetGalleryPreviews.hpp"
#include "editor/domain/models/EditorModelSupport.hpp"
#include "player/playback/PreviewPlayer.hpp"
#include "render/assets/BundledImages.hpp"
#include "render/composition/Composition3D.hpp"

namespace klipo {

namespace fs = std::filesystem;

// One selection's preview build, carried to the background work and back.
struct PresetGalleryModel::Build {
    // Matches generation_ until a later selection or stop. If this build took 1 and a second
    // selection moves the counter to 2, finishBuild drops the result of 1.
    std::uint64_t token = 0;
    // Spec and asset root are filled in before the background post and only read there; built and
    // error travel back with the return post, so the hand-over needs no lock.
    CompositionSpec spec;
    fs::path assetRoot;
    std::optional<CompositionPreview::Built> built;
    std::exception_ptr error;
    std::function<void()> done;
};

template <class F>
void PresetGalleryModel::later(F work) {
    // The pointer is locked when the task runs, not when it is posted, so a model destroyed in
    // between is skipped.
    scheduler_->post([self = std::weak_ptr<PresetGalleryModel*>(self_), work = std::move(work)]() mutable {
        if (auto model = self.lock()) work(**model);
    });
}

PresetGalleryModel::PresetGalleryModel(Dependencies dependencies, QObject* parent)
    : QObject(parent),
      scheduler_(std::move(dependencies.scheduler)),
      background_(std::move(dependencies.background)),
      player_(std::move(dependencies.player)),
      previews_(std::move(dependencies.previews)),
      artwork_(dependencies.artwork ? std::move(dependencies.artwork) : ArtworkLookup(&BundledBackgrounds::url)),
      carrier_(std::move(dependencies.carrier)),
      items_(PresetGalleryCatalog::all()),
      rendererPool_(std::make_shared<Composition3DRendererPool>()),
      self_(std::make_shared<PresetGalleryModel*>(this)) {
    player_->setActionAtItemEnd(PreviewPlayer::ActionAtItemEnd::none);
    player_->setMuted(true);
    // Looping: the end of the item that is on the player now starts it over.
    player_->setOnItemEnded([this](const std::shared_ptr<const PlayerItem>& ended) {
        later([ended](PresetGalleryModel& model) {
            // Another item may have gone on the player while this task waited, and a late end must
            // not rewind it. Holding the ended item also keeps its address from being reused, so
            // the comparison stays meaningful.
            if (ended != model.player_->currentItem()) return;
            model.seekToStartAndPlay();
        });
    });
}

PresetGalleryModel::~PresetGalleryModel() {
    // The callback captures a bare this, and the shared player may outlive the model.
    player_->setOnItemEnded({});
    self_.reset();
}

const BundledBackground& PresetGalleryModel::previewBackground(const PresetGalleryItem& item) {
    const auto& backgrounds = BackgroundCatalog::all();
    if (backgrounds.size() < 2) return BackgroundCatalog::defaultBackground();
    const auto others = std::int64_t(backgrounds.size() - 1);
    // The remainder keeps the sign of accentIndex, hence the second step. With 4 backgrounds,
    // others is 3: accent 4 gives 1 and picks index 2; accent -1 gives -1, then 2, and picks index
    // 3.
    return backgrounds[1 + std::size_t(((item.accentIndex % others) + others) % others)];
}

fs::path PresetGalleryModel::carrierURL() {
    static const fs::path url = cachedFileURL("preset-gallery-carrier.mov");
    return url;
}

std::optional<PresetGalleryItem> PresetGalleryModel::selectedItem() const {
    if (!selectedID_) return std::nullopt;
    for (const auto& item : items_)
        if (item.id == *selectedID_) return item;
    return std::nullopt;
}

void PresetGalleryModel::select(const PresetGalleryItem& item, std::function<void()> done) {
    // The card on show is never rebuilt.
    if (selectedID_ == item.id && player_->currentItem()) {
        if (!isPlaying_) {
            player_->play();
            setIsPlaying(true);
        }
        // Nothing is built here, so done runs before select returns, as it does when the artwork
        // is missing.
        if (done) done();
        return;
    }
    auto build = std::make_shared<Build>();
    build->token = ++generation_;
    build->done = std::move(done);

    setSelectedID(item.id);
    setIsLoading(true);
    setIsPlaying(false);
    setErrorMessage(std::nullopt);
    player_->pause();
    rendererPool_->removeAll();

    const auto artwork = artwork_(previewBackground(item));
    if (!artwork) {
        setIsLoading(false);
        setErrorMessage("The bundled preview artwork is missing.");
        if (build->done) build->done();
        return;
    }
    // The spec names the picture by its file name alone, which resolves against the folder kept as
    // assetRoot.
    build->spec = item.previewSpec(artwork->filename().string(), previewOutput);
    build->assetRoot = artwork->parent_path();

    // The task takes shared copies and a weak pointer instead of this, because the model may be
    // destroyed while the build blocks.
    background_->post([previews = previews_, pool = rendererPool_, carrier = carrier_, build, self = std::weak_ptr(self_),
                       scheduler = scheduler_] {
        try {
            const auto clip = previews->ensureCarrier(CompositionTimeline(build->spec).totalSec(), carrier);
            build->built = previews->make(build->spec, build->assetRoot, clip, pool);
        } catch (...) {
            // Carried back as data, so that the error message is set on the model's thread.
            build->error = std::current_exception();
        }
        scheduler->post([self, build] {
            if (auto model = self.lock()) (*model)->finishBuild(build);
        });
    });
}

void PresetGalleryModel::finishBuild(const std::shared_ptr<Build>& build) {
    const bool current = build->token == generation_;
    if (current && build->error) {
        setIsLoading(false);
        setErrorMessage("Video preview failed: " + errorDescription(build->error));
    } else if (current) {
        built_ = std::move(build->built);
        player_->replaceCurrentItem(PlayerItem::make(*built_, /*withAudioMix=*/false));
        setIsLoading(false);
        player_->play();
        setIsPlaying(true);
    }
    // An overtaken build, or its failure, ends here without a trace.
    build->built.reset();
    // Runs for an overtaken build too, so its caller is not left waiting.
    if (build->done) build->done();
}

void PresetGalleryModel::togglePlayback() {
    if (isPlaying_) {
        player_->pause();
        setIsPlaying(false);
    } else {
        player_->play();
        setIsPlaying(true);
    }
}

void PresetGalleryModel::restart() {
    later([](PresetGalleryModel& model) { model.seekToStartAndPlay(); });
}

void PresetGalleryModel::seekToStartAndPlay() {
    // Playing waits for the seek to end, and the completion goes through the scheduler before it
    // touches the model.
    player_->seek(MediaTime{0, MediaTime::defaultTimescale},
                  [scheduler = scheduler_, self = std::weak_ptr(self_)](bool /*finished*/) {
                      scheduler->post([self] {
                          auto model = self.lock();
                          if (!model) return;
                          (*model)->player_->play();
                          (*model)->setIsPlaying(true);
                      });
                  });
}

void PresetGalleryModel::stop() {
    // Makes a build still in flight stale, so it cannot put an item back on the player.
    ++generation_;
    player_->pause();
    player_->replaceCurrentItem(nullptr);
    rendererPool_->removeAll();
    built_.reset();
    setIsPlaying(false);
    // Has to be cleared here, since finishBuild leaves the flag alone for a stale build.
    setIsLoading(false);
}

void PresetGalleryModel::setSelectedID(std::optional<std::string> value) {
    if (selectedID_ == value) return;
    selectedID_ = std::move(value);
    // Sent after the value is stored, so a slot reading the property sees the new one; the setters
    // below keep the same order.
    emit selectedIDChanged();
}

void PresetGalleryModel::setIsLoading(bool value) {
    if (isLoading_ == value) return;
    isLoading_ = value;
    emit isLoadingChanged();
}

void PresetGalleryModel::setIsPlaying(bool value) {
    if (isPlaying_ == value) return;
    isPlaying_ = value;
    emit isPlayingChanged();
}

void PresetGalleryModel::setErrorMessage(std::optional<std::string> value) {
    if (errorMessage_ == value) return;
    errorMessage_ = std::move(value);
    emit errorMessageChanged();
}

}  // namespace klipo
