#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "render/image/Raster.hpp"
#include "render/media/MediaTime.hpp"
#include "render/preview/CompositionPreview.hpp"

namespace klipo {

// What a player plays: a built preview's composition, its video composition
// and, unless left out, its audio mix. Immutable; the player tells its items
// apart by identity.
class PlayerItem {
public:
    PlayerItem(std::shared_ptr<const PreviewComposition> asset, std::shared_ptr<const VideoComposition> video,
               std::optional<AudioMix> audioMix);
    static std::shared_ptr<const PlayerItem> make(const CompositionPreview::Built& built, bool withAudioMix = true);

    const std::shared_ptr<const PreviewComposition>& asset() const { return asset_; }
    const std::shared_ptr<const VideoComposition>& videoComposition() const { return video_; }
    const std::optional<AudioMix>& audioMix() const { return audioMix_; }
    MediaTime duration() const { return duration_; }

private:
    std::shared_ptr<const PreviewComposition> asset_;
    std::shared_ptr<const VideoComposition> video_;
    std::optional<AudioMix> audioMix_;
    MediaTime duration_;
};

// A frame on screen: premultiplied BGRA of the render size.
struct PresentedFrame {
    std::shared_ptr<const Raster> pixels;
    MediaTime time;
};

// The preview player: plays an item, asking the item's compositor for every
// frame. All calls and all callbacks happen on the player's own thread.
class PreviewPlayer {
public:
    enum class ActionAtItemEnd { pause, none };
    // True when the player reached the time; false when a later seek or a
    // new item took over first, or there is no item.
    using SeekCompletion = std::function<void(bool finished)>;
    using TimeObserver = std::function<void(MediaTime)>;
    using ObserverToken = std::uint64_t;
    using ItemEnded = std::function<void(const std::shared_ptr<const PlayerItem>&)>;
    using FrameOutput = std::function<void(const PresentedFrame&)>;

    virtual ~PreviewPlayer() = default;

    // None empties the player.
    virtual void replaceCurrentItem(std::shared_ptr<const PlayerItem> item) = 0;
    virtual std::shared_ptr<const PlayerItem> currentItem() const = 0;

    // Rate 1 and rate 0.
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual double rate() const = 0;
    // Sound plays at rate 1 only; other rates play muted.
    virtual void setRate(double rate) = 0;
    virtual MediaTime currentTime() const = 0;
    // Frame-exact: the frame shown afterwards is the one at `to`. While
    // playing, the time stands at `to` until that frame shows.
    virtual void seek(MediaTime to, SeekCompletion done) = 0;

    // Called every `interval` of media time while playing, and whenever the
    // time jumps or playback starts or stops.
    virtual ObserverToken addPeriodicTimeObserver(MediaTime interval, TimeObserver observer) = 0;
    virtual void removeTimeObserver(ObserverToken token) = 0;
    // Called once each time playback reaches the end of the current item.
    virtual void setOnItemEnded(ItemEnded callback) = 0;
    virtual void setActionAtItemEnd(ActionAtItemEnd action) = 0;
    virtual void setMuted(bool muted) = 0;
    virtual bool isMuted() const = 0;

    // While paused, asks the compositor for the frame at the current time
    // again (its frame source changed); while playing, nothing.
    virtual void redrawCurrentFrame() = 0;
    // Receives every frame as it goes on screen, in place of the output
    // before it. The token names this output to clearFrameOutput().
    virtual ObserverToken setFrameOutput(FrameOutput output) = 0;
    // Removes the output only while it is the one `token` installed: a view
    // that goes after another took the player over leaves that one in place.
    virtual void clearFrameOutput(ObserverToken token) = 0;
    virtual std::optional<PresentedFrame> presentedFrame() const = 0;
};

}  // namespace klipo
