#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "core/effects/EffectsSpec.hpp"
#include "render/preview/PreviewComposition.hpp"
#include "render/preview/VideoComposition.hpp"
#include "render/reel/CameraRenderer.hpp"

namespace klipo {

class ReelFrameSource;

// Turns a raw recording and its effects document into a reel a player or an
// exporter can pull frames and sound from: one instruction per stretch of
// footage or title card, tiling the reel without gaps, the sound cues on
// their lanes, and the one renderer that draws every frame. Nothing is
// rendered while building.
struct EffectsComposition {
    // Output sides and frame rates a document may ask for; every buffer of
    // the reel is sized from them.
    static constexpr std::int64_t maxSidePx = 8192;
    static constexpr std::int64_t maxFps = 240;
    // A card's media: this much recording, slowed to the card's length.
    static constexpr double cardHoldSec = 0.1;

    struct Built {
        // The video track's stretches of the recording (placed at their
        // composition times, lasting their output durations) and the cue
        // lanes as audio tracks.
        std::shared_ptr<PreviewComposition> composition;
        std::shared_ptr<VideoComposition> videoComposition;
        // Present only when a cue plays at a gain other than 1.
        std::optional<AudioMix> audioMix;
        double outputDuration = 0;  // composition seconds
        std::shared_ptr<const CameraRenderer> renderer;
        std::filesystem::path rawVideo;

        // The frames per second of `videoComposition` (at least 1).
        int fps() const;
        int width() const { return videoComposition->renderWidth; }
        int height() const { return videoComposition->renderHeight; }
        // Frames at i ÷ fps in order, through the reel's compositor.
        std::unique_ptr<ReelFrameSource> frameSource() const;
        // Changes the 3D phone's rest tilt (degrees) without building again;
        // nothing without a 3D phone. Returns at once.
        void liveSetDeviceTilt(const Vector3& tilt) const;
        // While on, every compositor of this reel shows the recording's key
        // frame at or before each time instead of decoding up to it.
        void setScrubQuality(bool on) const { scrubbing->store(on); }
        std::shared_ptr<std::atomic<bool>> scrubbing = std::make_shared<std::atomic<bool>>(false);
    };

    // Throws Failure: the media library's sentence when the recording cannot
    // be read, "Raw recording has no video track.", the output size or rate
    // out of range, "Trim window is empty (start S s ≥ end E s).", "Nothing to
    // render after applying cuts.". Without `transitionSources` the stills
    // are taken from the recording; an empty list is used as it is.
    static Built make(const std::filesystem::path& rawVideo, double trimStartSeconds, double trimEndSeconds,
                      const EffectsSpec& spec, int sourceWidth, int sourceHeight,
                      std::optional<std::vector<TransitionSource>> transitionSources = std::nullopt,
                      std::shared_ptr<const ReelDeviceSceneFactory> deviceScenes = ReelDeviceSceneFactory::glThread());

    // The outgoing and incoming stills of every transition, in document
    // order. Nothing is decoded here: a still is decoded when a frame first
    // draws it, shared by the transitions of its moment, and only a few stay
    // decoded (`TransitionStills`). A transition whose still cannot be read
    // is left out where it would be drawn; none at all for a recording that
    // cannot be read.
    static std::vector<TransitionSource> extractTransitionSources(const std::filesystem::path& rawVideo,
                                                                  double trimStartSeconds, const EffectsSpec& spec);
    // Raw seconds of a transition's stills: just before its window opens and
    // at its reveal, both kept 50 ms before the recording's end `D`.
    struct StillTimes {
        double outgoing = 0;
        double incoming = 0;
    };
    static StillTimes stillTimes(const ScreenTransition& transition, double trimStartSeconds, double D);

    // The trim window's sentence; also the trim export's.
    static std::string emptyTrimMessage(double start, double end);
    // Throws Failure for sides outside 1…maxSidePx or a rate above maxFps.
    static void checkOutput(const EffectsOutput& output);
};

}  // namespace klipo
