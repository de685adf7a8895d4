#pragma once

#include <filesystem>
#include <functional>

#include "core/effects/EffectsSpec.hpp"
#include "core/flow/OutputConfig.hpp"

namespace klipo {

// The exports of a reel project's raw recording: a plain trim and the reel
// drawn through its effects document. H.264 (High profile) or HEVC at the
// encoder's constant quality, MPEG-4 or QuickTime with the index first.
// Both write into a private folder beside `output` and replace it only once
// the movie is complete: a failure leaves an older file as it was.
namespace VideoPostProcess {

// Called with 0…1 from the export's progress thread, then exactly once
// with 1.0 from the caller's thread after success and never afterwards.
using Progress = std::function<void(double fraction)>;

// Re-encodes the recording's video and audio between the two times (held
// to 0…duration) at its own size, keeping every frame of the window at its
// own time (a variable rate stays variable). Throws Failure:
// the media library's sentence, "Trim window is empty (start S s ≥ end
// E s).", "Export failed: …".
void exportVideo(const std::filesystem::path& rawVideo, double startSeconds, double endSeconds,
                 const std::filesystem::path& output, const OutputConfig& config);

// The reel at the document's size and rate with its sound cues. Throws the
// effects composition's Failure or "Export failed: …".
void exportEffects(const std::filesystem::path& rawVideo, double trimStartSeconds, double trimEndSeconds,
                   const EffectsSpec& spec, int sourceWidth, int sourceHeight, const std::filesystem::path& output,
                   const OutputConfig& config, const Progress& onProgress = {});

}  // namespace VideoPostProcess

// The two exports offered in the service container ("videoExportService").
class VideoExportService {
public:
    virtual ~VideoExportService() = default;
    virtual void exportVideo(const std::filesystem::path& rawVideo, double startSeconds, double endSeconds,
                             const std::filesystem::path& output, const OutputConfig& config) const = 0;
    virtual void exportEffects(const std::filesystem::path& rawVideo, double trimStartSeconds, double trimEndSeconds,
                               const EffectsSpec& spec, int sourceWidth, int sourceHeight,
                               const std::filesystem::path& output, const OutputConfig& config,
                               const VideoPostProcess::Progress& onProgress) const = 0;
    void exportEffects(const std::filesystem::path& rawVideo, double trimStartSeconds, double trimEndSeconds,
                       const EffectsSpec& spec, int sourceWidth, int sourceHeight,
                       const std::filesystem::path& output, const OutputConfig& config) const {
        exportEffects(rawVideo, trimStartSeconds, trimEndSeconds, spec, sourceWidth, sourceHeight, output, config, {});
    }
};

class VideoExportServiceImpl final : public VideoExportService {
public:
    using VideoExportService::exportEffects;
    void exportVideo(const std::filesystem::path& rawVideo, double startSeconds, double endSeconds,
                     const std::filesystem::path& output, const OutputConfig& config) const override;
    void exportEffects(const std::filesystem::path& rawVideo, double trimStartSeconds, double trimEndSeconds,
                       const EffectsSpec& spec, int sourceWidth, int sourceHeight, const std::filesystem::path& output,
                       const OutputConfig& config, const VideoPostProcess::Progress& onProgress) const override;
};

}  // namespace klipo
