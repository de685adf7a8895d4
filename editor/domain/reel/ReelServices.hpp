#pragma once

#include "core/support/ServiceContainer.hpp"

namespace klipo {

class ReelProjectService;
class DeviceFrameCutoutService;

// The reel project editor's services in the service container.
namespace ReelServices {

// A new instance on every resolution.
inline constexpr ServiceKey<ReelProjectService> reelProjectService{"reelProjectService"};
// A new instance on every resolution.
inline constexpr ServiceKey<DeviceFrameCutoutService> deviceFrameCutoutService{"deviceFrameCutoutService"};

void registerAll(ServiceContainer& container = ServiceContainer::shared());

}  // namespace ReelServices
}  // namespace klipo
