/*
 * Turns a built preview into an immutable item whose length is fixed at construction.
 */
#include "player/playback/PreviewPlayer.hpp"

namespace klipo {

// Reads `asset_`, not the moved-from parameter, so it must stay declared before `duration_`; a
// null asset lasts 0.
PlayerItem::PlayerItem(std::shared_ptr<const PreviewComposition> asset, std::shared_ptr<const VideoComposition> video,
                       std::optional<AudioMix> audioMix)
    : asset_(std::move(asset)),
      video_(std::move(video)),
      audioMix_(std::move(audioMix)),
      duration_(asset_ ? asset_->duration() : MediaTime{0, MediaTime::defaultTimescale}) {}

// Each call makes a distinct item, even from the same build.
std::shared_ptr<const PlayerItem> PlayerItem::make(const CompositionPreview::Built& built, bool withAudioMix) {
    return std::make_shared<const PlayerItem>(built.composition, built.videoComposition,
                                              withAudioMix ? built.audioMix : std::nullopt);
}

}  // namespace klipo
