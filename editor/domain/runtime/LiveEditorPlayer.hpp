#pragma once

#include <memory>
#include <optional>

#include "editor/domain/models/EditorPreview.hpp"
#include "player/playback/PreviewPlayer.hpp"
#include "render/preview/FrameSourceBox.hpp"

namespace klipo {

// The editor model's player over the preview player. Items are previews
// made by `LivePreviewFactory`; the model's thread is the player's thread.
// A seek, a play or a pause first has the pictures' files looked at again
// (`FrameSourceBox::lookAgainAtPictures`), and the player shows after each
// only frames asked for since: a picture saved before shows on the first
// frame, as an export started then would draw it.
class LiveEditorPlayer final : public EditorPlayer {
public:
    explicit LiveEditorPlayer(std::shared_ptr<PreviewPlayer> player);
    ~LiveEditorPlayer() override;

    void play() override;
    void pause() override;
    double rate() const override;
    double currentTime() const override;
    bool hasItem() const override;
    // Empties the player for a preview of another kind.
    void replaceCurrentItem(std::shared_ptr<EditorPreview> preview) override;
    void seek(MediaTime time, std::function<void()> completion) override;
    void redrawCurrentFrame() override;
    void setPeriodicTimeObserver(MediaTime interval, std::function<void(double seconds)> observer) override;
    void setEndOfItemObserver(std::function<void()> observer) override;

    // What the preview view shows frames from.
    const std::shared_ptr<PreviewPlayer>& player() const { return player_; }

private:
    std::shared_ptr<PreviewPlayer> player_;
    std::shared_ptr<FrameSourceBox> box_;  // the current item's
    std::optional<PreviewPlayer::ObserverToken> timeObserver_;
};

}  // namespace klipo
