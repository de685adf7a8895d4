#pragma once

#include "core/support/ServiceContainer.hpp"

namespace klipo {

class CompositionProjectService;
class RecentProjectsService;
class ReelExportService;

// The editor's services in the service container.
namespace EditorServices {

// A new instance on every resolution.
inline constexpr ServiceKey<CompositionProjectService> compositionProjectService{"compositionProjectService"};
// A new instance on every resolution.
inline constexpr ServiceKey<ReelExportService> reelExportService{"reelExportService"};
// One instance, made on first resolution and handed out again.
inline constexpr ServiceKey<RecentProjectsService> recentProjectsService{"recentProjectsService"};

void registerAll(ServiceContainer& container = ServiceContainer::shared());

}  // namespace EditorServices
}  // namespace klipo
