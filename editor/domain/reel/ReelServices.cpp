/*
 * Binds the reel editor's two service keys to factories; the project factory keeps a reference to
 * the container, which must therefore outlive the services it makes.
 */
#include "editor/domain/reel/ReelServices.hpp"

#include <memory>

#include "editor/domain/reel/DeviceFrameCutoutService.hpp"
#include "editor/domain/reel/ReelProjectService.hpp"

namespace klipo::ReelServices {

void registerAll(ServiceContainer& container) {
    container.add(reelProjectService, [&container] { return std::make_shared<ReelProjectServiceImpl>(container); });
    container.add(deviceFrameCutoutService, [] { return std::make_shared<DeviceFrameCutoutServiceImpl>(); });
}

}  // namespace klipo::ReelServices
