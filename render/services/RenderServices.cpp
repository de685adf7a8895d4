/*
 * Binds each of the three service keys to a factory for its concrete class, so the implementation
 * headers are needed here while users of the keys see only interfaces.
 */
#include "render/services/RenderServices.hpp"

#include <memory>

#include "render/brand/BrandExtractor.hpp"
#include "render/export/VideoProbe.hpp"
#include "render/reelexport/VideoExport.hpp"

namespace klipo::RenderServices {

void registerAll(ServiceContainer& container) {
    container.add(brandExtractionService, [] { return std::make_shared<BrandExtractionServiceImpl>(); });
    container.add(videoProbeService, [] { return std::make_shared<VideoProbeServiceImpl>(); });
    container.add(videoExportService, [] { return std::make_shared<VideoExportServiceImpl>(); });
}

}  // namespace klipo::RenderServices
