/*
 * Adapts the preview player to the editor model's player interface. `replaceCurrentItem` stores
 * the item's frame box along with the item, and later plays, pauses and seeks tell that box to
 * look at the pictures again before they reach the player. At most one periodic observer is
 * registered at a time, under the stored token.
 */
#include "editor/domain/runtime/LiveEditorPlayer.hpp"

#include "editor/domain/runtime/LivePreviewFactory.hpp"

namespace klipo {

LiveEditorPlayer::LiveEditorPlayer(std::shared_ptr<PreviewPlayer> player) : player_(std::move(player)) {
    // The model rewinds at the end itself; the player only stops there.
    player_->setActionAtItemEnd(PreviewPlayer::ActionAtItemEnd::pause);
}

// The player is shared and may outlive this adapter, so the model's callbacks are taken off it
// here.
LiveEditorPlayer::~LiveEditorPlayer() {
    if (timeObserver_) player_->removeTimeObserver(*timeObserver_);
    player_->setOnItemEnded({});
}

void LiveEditorPlayer::play() {
    if (box_) box_->lookAgainAtPictures();
    player_->play();
}

void LiveEditorPlayer::pause() {
    if (box_) box_->lookAgainAtPictures();
    player_->pause();
}

double LiveEditorPlayer::rate() const { return player_->rate(); }

double LiveEditorPlayer::currentTime() const { return player_->currentTime().seconds(); }

bool LiveEditorPlayer::hasItem() const { return player_->currentItem() != nullptr; }

void LiveEditorPlayer::replaceCurrentItem(std::shared_ptr<EditorPreview> preview) {
    // A null preview fails the cast too, so passing null empties the player and drops the box.
    auto live = std::dynamic_pointer_cast<LivePreview>(preview);
    box_ = live ? live->built().box : nullptr;
    player_->replaceCurrentItem(live ? PlayerItem::make(live->built()) : nullptr);
}

void LiveEditorPlayer::seek(MediaTime time, std::function<void()> completion) {
    if (box_) box_->lookAgainAtPictures();
    // The player's flag is ignored: the completion runs whether it is true or false, and may be
    // empty.
    player_->seek(time, [completion = std::move(completion)](bool) {
        if (completion) completion();
    });
}

void LiveEditorPlayer::redrawCurrentFrame() { player_->redrawCurrentFrame(); }

void LiveEditorPlayer::setPeriodicTimeObserver(MediaTime interval, std::function<void(double seconds)> observer) {
    if (timeObserver_) player_->removeTimeObserver(*timeObserver_);
    // Cleared even when no new observer follows, or the destructor would remove the same token a
    // second time.
    timeObserver_.reset();
    if (!observer) return;
    timeObserver_ = player_->addPeriodicTimeObserver(
        interval, [observer = std::move(observer)](MediaTime t) { observer(t.seconds()); });
}

void LiveEditorPlayer::setEndOfItemObserver(std::function<void()> observer) {
    // An empty function must not be wrapped: the wrapper would count as set, and calling the empty
    // function inside it would throw.
    if (!observer) return player_->setOnItemEnded({});
    player_->setOnItemEnded([observer = std::move(observer)](const std::shared_ptr<const PlayerItem>&) { observer(); });
}

}  // namespace klipo
