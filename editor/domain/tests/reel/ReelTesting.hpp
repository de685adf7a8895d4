#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/effects/EffectsSpec.hpp"
#include "editor/domain/reel/PreviewPlayerModel.hpp"
#include "editor/domain/reel/ReelProjectService.hpp"
#include "render/export/VideoProbe.hpp"

namespace klipo::testing {

// A BT.709 H.264 QuickTime recording of a light screen whose frames
// [flashFrom, flashFrom + flashFrames) are the magenta sync flash.
void writeRecording(const std::filesystem::path& path, int width, int height, int fps, int frames, int flashFrom,
                    int flashFrames);

// Reports `result` for every movie, or throws `failure`.
class FakeProbeService final : public VideoProbeService {
public:
    using VideoProbeService::probe;
    VideoProbe probe(const std::filesystem::path& rawVideo, double scanLimit) const override;

    VideoProbe result;
    std::optional<std::string> failure;
};

// Stands in for the effects composition: counts what it is asked and
// returns reels of `outputDuration` whose frames are flat grey.
class FakeReelPreviewBuilder final : public ReelPreviewBuilder {
public:
    std::vector<TransitionSource> extractTransitionSources(const std::filesystem::path& rawVideo, double trimStart,
                                                           const EffectsSpec& spec) override;
    EffectsComposition::Built make(const std::filesystem::path& rawVideo, double trimStart, double trimEnd,
                                   const EffectsSpec& spec, int sourceWidth, int sourceHeight,
                                   std::vector<TransitionSource> transitionSources) override;

    struct Make {
        std::filesystem::path rawVideo;
        double trimStart = 0, trimEnd = 0;
        EffectsSpec spec;
        std::size_t sources = 0;
    };
    double outputDuration = 10;
    std::optional<std::string> failMake;
    int extractions = 0;
    std::vector<Make> makes;
};

// A loaded project of a 1179 × 2556 recording at 59.94 fps: 30 s long,
// flash at 2 s, with `keyframes` camera keyframes and `cuts` cuts.
LoadedReelProject loadedProject(const std::filesystem::path& raw, int keyframes = 12, int cuts = 3);

}  // namespace klipo::testing
