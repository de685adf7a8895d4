#pragma once

#include "core/support/ServiceContainer.hpp"

namespace klipo {

class BrandExtractionService;
class VideoProbeService;
class VideoExportService;

// The render library's operations offered in the service container. Each
// key resolves to its interface; every resolution makes a new, stateless
// implementation value (transient scope).
namespace RenderServices {

inline constexpr ServiceKey<BrandExtractionService> brandExtractionService{"brandExtractionService"};
inline constexpr ServiceKey<VideoProbeService> videoProbeService{"videoProbeService"};
inline constexpr ServiceKey<VideoExportService> videoExportService{"videoExportService"};

// Registers the brand extraction, probe and reel export services.
void registerAll(ServiceContainer& container = ServiceContainer::shared());

}  // namespace RenderServices
}  // namespace klipo
