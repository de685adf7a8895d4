/*
 * Registers how the editor's services are built: the container gets a factory for each key and
 * runs it when the service is resolved, not here.
 */
#include "editor/domain/services/EditorServices.hpp"

#include <memory>

#include "editor/domain/export/ReelExportService.hpp"
#include "editor/domain/services/CompositionProjectService.hpp"
#include "editor/domain/services/RecentProjects.hpp"

namespace klipo::EditorServices {

void registerAll(ServiceContainer& container) {
    container.add(compositionProjectService, [] { return std::make_shared<CompositionProjectServiceImpl>(); });
    container.add(reelExportService, [] { return std::make_shared<ReelExportServiceImpl>(); });
    // Cached scope makes later resolutions share the first instance.
    container.add(recentProjectsService, [] { return std::make_shared<RecentProjectsServiceImpl>(); },
                  ServiceContainer::Scope::cached);
}

}  // namespace klipo::EditorServices
