#pragma once

#include <filesystem>

#include "editor/domain/export/ReelExporter.hpp"

namespace klipo {

// What the reel project editor asks of the reel exporter, resolved from the
// service container.
class ReelExportService {
public:
    virtual ~ReelExportService() = default;

    // The size an export of a source of that size gets: even sides of at
    // least 2, a GIF at most 720 wide.
    virtual ReelExporter::Dimensions targetDimensions(std::int64_t nativeWidth, std::int64_t nativeHeight,
                                                      ResolutionPreset resolution, ExportFormat format) const = 0;
    // Renders the recording between the trim points under the effects
    // document into `output`. Blocks; `onProgress` gets at most 0.99 while
    // frames are written, then 1.0, from the thread that writes. Says what
    // of the reel's sound did not reach the movie. Throws Failure.
    virtual MovieSound exportReel(const std::filesystem::path& rawVideo, double trimStart, double trimEnd,
                                  const EffectsSpec& spec, int sourceWidth, int sourceHeight,
                                  const ReelExporter::Settings& settings, const std::filesystem::path& output,
                                  const ReelExporter::Progress& onProgress) const = 0;
};

// The exporter itself; holds nothing.
class ReelExportServiceImpl final : public ReelExportService {
public:
    ReelExporter::Dimensions targetDimensions(std::int64_t nativeWidth, std::int64_t nativeHeight,
                                              ResolutionPreset resolution, ExportFormat format) const override;
    MovieSound exportReel(const std::filesystem::path& rawVideo, double trimStart, double trimEnd,
                          const EffectsSpec& spec, int sourceWidth, int sourceHeight,
                          const ReelExporter::Settings& settings, const std::filesystem::path& output,
                          const ReelExporter::Progress& onProgress) const override;
};

}  // namespace klipo
