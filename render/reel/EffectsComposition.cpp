/*
 * Builds a playable reel from a raw recording, a trim window and an effects document. The input is
 * checked first, then the cuts, retiming and title cards become one list of segments, and a
 * running cursor lays each usable segment on the video track together with the instruction that
 * draws it. The same segments drive the time remap given to the renderer and the sound cues, so
 * picture and sound agree on where a moment lands. Three clocks meet here: raw seconds of the
 * recording, pre-cut seconds counted from the trim start, and composition seconds of the finished
 * reel.
 */
#include "render/reel/EffectsComposition.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/support/Failure.hpp"
#include "core/support/NumberText.hpp"
#include "core/timeline/ReelTimeline.hpp"
#include "render/audio/SoundCueLanes.hpp"
#include "render/export/VideoPostProcess.hpp"
#include "render/media/MediaProbe.hpp"
#include "render/reel/KlipoVideoCompositor.hpp"
#include "render/reel/ReelFrameSource.hpp"
#include "render/reel/TransitionStills.hpp"

namespace klipo {

namespace fs = std::filesystem;

// make passes the limits it has already clamped, so the sentence shows the effective window: a
// start of 12 and an end of 20 on a 10 s recording is reported as 12 against 10.
std::string EffectsComposition::emptyTrimMessage(double start, double end) {
    return "Trim window is empty (start " + NumberText::description(start) + "s \u2265 end " +
           NumberText::description(end) + "s).";
}

// Runs before make narrows the sides and the rate to int, so those casts cannot overflow. A rate
// below 1 passes here and is raised to 1 when the frame duration is set.
void EffectsComposition::checkOutput(const EffectsOutput& o) {
    if (o.widthPx < 1 || o.heightPx < 1 || o.widthPx > maxSidePx || o.heightPx > maxSidePx)
        throw Failure(fmt::format("The output size {}\u00d7{} is not supported: each side must be 1 to {} pixels.",
                                  o.widthPx, o.heightPx, maxSidePx));
    if (o.fps > maxFps)
        throw Failure(fmt::format("The frame rate {} fps is not supported: at most {} fps.", o.fps, maxFps));
}

EffectsComposition::StillTimes EffectsComposition::stillTimes(const ScreenTransition& tr, double trimStart,
                                                              double D) {
    // Written so that a NaN start becomes 0 as well as a negative one.
    const double S = trimStart >= 0 ? trimStart : 0;
    // With D = 10, a trim start of 2, atSec 3 and revealSec 3.4, the stills are taken at 4.97 and
    // 5.4; nothing goes past 9.95. A recording shorter than 50 ms gives 0 for both.
    const double last = std::max(D - 0.05, 0.0);
    return {std::min(std::max(S + tr.atSec - 0.03, 0.0), last), std::min(std::max(S + tr.revealSec, 0.0), last)};
}

std::vector<TransitionSource> EffectsComposition::extractTransitionSources(const fs::path& rawVideo,
                                                                           double trimStart, const EffectsSpec& spec) {
    std::vector<TransitionSource> out;
    if (spec.transitions.empty()) return out;
    // A recording that cannot be read has no stills to give.
    auto info = MediaProbe::probe(rawVideo);
    if (!info || !info->hasVideo) return out;
    // One store serves all the transitions, and each still made below is handed this shared
    // pointer.
    auto stills = std::make_shared<TransitionStills>(rawVideo, info->videoWidth, info->videoHeight);
    out.reserve(spec.transitions.size());
    for (const auto& tr : spec.transitions) {
        const StillTimes times = stillTimes(tr, trimStart, info->durationSec);
        out.push_back({tr, TransitionStills::still(stills, times.outgoing, times.incoming),
                       TransitionStills::still(stills, times.incoming, times.outgoing)});
    }
    return out;
}

EffectsComposition::Built EffectsComposition::make(const fs::path& rawVideo, double trimStartSeconds,
                                                   double trimEndSeconds, const EffectsSpec& spec, int sourceWidth,
                                                   int sourceHeight,
                                                   std::optional<std::vector<TransitionSource>> transitionSources,
                                                   std::shared_ptr<const ReelDeviceSceneFactory> deviceScenes) {
    const MediaInfo info = MediaProbe::read(rawVideo);
    const double D = info.durationSec;
    if (!info.hasVideo) throw Failure("Raw recording has no video track.");
    checkOutput(spec.output);

    // A negative or NaN start means the beginning and a NaN end means the whole recording; an end
    // beyond the recording is pulled back to its duration.
    const double S = trimStartSeconds >= 0 ? trimStartSeconds : 0;
    const double E = std::isnan(trimEndSeconds) ? D : std::min(trimEndSeconds, D);
    if (!(S < E)) throw Failure(emptyTrimMessage(S, E));

    // The clamped start is passed on, so stills and footage count from the same raw moment.
    std::vector<TransitionSource> stills =
        transitionSources ? std::move(*transitionSources) : extractTransitionSources(rawVideo, S, spec);

    // From here on, cuts, cards and retiming work on 0 to P, with the trim start taken as zero. S
    // is added back only where a raw time is needed.
    const double P = E - S;
    const auto kept = VideoPostProcess::keptRanges(P, spec.cuts);
    const auto cards = ReelTimeline::resolvedCards(spec.titleCards, P);
    const auto segments = std::make_shared<const std::vector<ReelTimeline::ReelSegment>>(
        ReelTimeline::segments(kept, spec.retimeTrack, cards));
    std::vector<double> seams = spec.cutDressing ? ReelTimeline::cutSeams(*segments) : std::vector<double>{};
    // Holds the segments by shared pointer, because the renderer may call it long after make has
    // returned.
    std::function<double(double)> remap = [segments](double preCut) {
        return ReelTimeline::compositionSec(preCut, *segments);
    };

    auto renderer = std::make_shared<const CameraRenderer>(spec, sourceWidth, sourceHeight, std::move(stills),
                                                           std::move(seams), remap, std::move(deviceScenes));

    Built built;
    built.rawVideo = rawVideo;
    built.renderer = renderer;
    built.composition = std::make_shared<PreviewComposition>();
    built.videoComposition = std::make_shared<VideoComposition>();
    const int trackID = PreviewComposition::videoTrackID;
    auto& instructions = built.videoComposition->instructions;

    // Time is summed in whole ticks, so each range starts exactly where the previous one ended and
    // no rounding gap builds up. Adding the values directly requires every duration to use the
    // cursor's timescale.
    MediaTime cursor{0, MediaTime::defaultTimescale};
    for (const auto& segment : *segments) {
        if (const auto* piece = segment.footagePiece()) {
            const double L = std::max(piece->range.endSec - piece->range.startSec, 0.0);
            const MediaTime sourceDuration = MediaTime::fromSeconds(L);
            // A stretch without a single tick is skipped and leaves the cursor where it is, so no
            // empty instruction is made.
            if (sourceDuration.value <= 0) continue;
            const MediaTime sourceStart = MediaTime::fromSeconds(S + piece->range.startSec);
            // At normal speed the source duration is reused tick for tick. Otherwise 4 s at speed
            // 2 lasts 2 s, and the 0.01 floor keeps a zero speed from dividing by zero.
            const MediaTime outDuration = std::abs(piece->speed - 1) > 1e-9
                                              ? MediaTime::fromSeconds(L / std::max(piece->speed, 0.01))
                                              : sourceDuration;
            built.composition->insertVideoRange(rawVideo, sourceStart, outDuration, cursor);
            instructions.push_back(std::make_shared<CameraInstruction>(
                MediaTimeRange{cursor, outDuration}, trackID, cursor.seconds(), piece->range.startSec, piece->speed,
                sourceStart, sourceDuration, renderer));
            cursor.value += outDuration.value;
        } else if (const auto* card = segment.cardInfo()) {
            // The card's track range needs some recording beneath it, though its frames are drawn
            // without reading it. With S = 2 and D = 10, a card at 3 holds raw second 5 and one at
            // 9 holds 9.85. The lower limit is applied last, so H never falls before the trim
            // start.
            const double H = std::max(S, std::min(S + card->insertionSec, D - 0.15));
            const MediaTime duration = MediaTime::fromSeconds(card->durationSec);
            built.composition->insertVideoRange(rawVideo, MediaTime::fromSeconds(H), duration, cursor);
            instructions.push_back(std::make_shared<CardInstruction>(MediaTimeRange{cursor, duration}, trackID,
                                                                     cursor.seconds(), card->durationSec,
                                                                     card->index, renderer));
            cursor.value += duration.value;
        }
    }
    // Reached when the cuts leave no footage of at least one tick and there is no card either.
    if (instructions.empty()) throw Failure("Nothing to render after applying cuts.");

    auto& video = *built.videoComposition;
    video.renderWidth = int(spec.output.widthPx);
    video.renderHeight = int(spec.output.heightPx);
    video.frameDuration = MediaTime{1, std::int32_t(std::max<std::int64_t>(spec.output.fps, 1))};
    // Each call makes a compositor with its own reader, so players and exporters do not share a
    // decoding position. The scrubbing flag is shared, which lets setScrubQuality reach
    // compositors that already exist.
    video.customVideoCompositor = [rawVideo, scrubbing = std::shared_ptr<const std::atomic<bool>>(built.scrubbing)] {
        return std::make_shared<KlipoVideoCompositor>(std::make_shared<ReelClipFrames>(rawVideo, scrubbing));
    };
    // Taken after the last segment, since the sound lanes below need the final length.
    built.outputDuration = cursor.seconds();

    std::vector<AudioMixInputParameters> params;
    auto placed = SoundCueLanes::add(spec.soundCues, built.composition->audio, built.outputDuration,
                                     &SoundCueLanes::builtInFile, remap, params);
    if (placed.changesGain) built.audioMix = AudioMix{std::move(params)};
    return built;
}

int EffectsComposition::Built::fps() const { return std::max(videoComposition->frameDuration.timescale, 1); }

std::unique_ptr<ReelFrameSource> EffectsComposition::Built::frameSource() const {
    return std::make_unique<ReelFrameSource>(*this);
}

// Const because only the shared 3D scene changes, not this struct; copies of a Built hold the same
// renderer and therefore show the new tilt too.
void EffectsComposition::Built::liveSetDeviceTilt(const Vector3& tilt) const {
    if (renderer && renderer->deviceSceneRenderer()) renderer->deviceSceneRenderer()->liveUpdateTilt(tilt);
}

}  // namespace klipo
