#include "render/services/RenderServices.hpp"

#include <memory>

#include "render/brand/BrandExtractor.hpp"
#include "render/export/VideoProbe.hpp"

namespace klipo::RenderServices {

void registerAll(ServiceContainer& container) {
    container.add(brandExtractionService, [] { return std::make_shared<BrandExtractionServiceImpl>(); });
    container.add(videoProbeService, [] { return std::make_shared<VideoProbeServiceImpl>(); });
}

}  // namespace klipo::RenderServices
