/*
 * Forwards the two calls of the service interface to the functions of the same names in
 * ReelExporter, arguments and results unchanged. The class keeps no state, and it catches nothing,
 * so an export's Failure reaches the caller as thrown.
 */
#include "editor/domain/export/ReelExportService.hpp"

namespace klipo {

ReelExporter::Dimensions ReelExportServiceImpl::targetDimensions(std::int64_t nativeWidth, std::int64_t nativeHeight,
                                                                 ResolutionPreset resolution,
                                                                 ExportFormat format) const {
    // The qualifier is needed: a bare targetDimensions would find this member again and call
    // itself without end.
    return ReelExporter::targetDimensions(nativeWidth, nativeHeight, resolution, format);
}

MovieSound ReelExportServiceImpl::exportReel(const std::filesystem::path& rawVideo, double trimStart, double trimEnd,
                                             const EffectsSpec& spec, int sourceWidth, int sourceHeight,
                                             const ReelExporter::Settings& settings,
                                             const std::filesystem::path& output,
                                             const ReelExporter::Progress& onProgress) const {
    return ReelExporter::exportReel(rawVideo, trimStart, trimEnd, spec, sourceWidth, sourceHeight, settings, output,
                             onProgress);
}

}  // namespace klipo
