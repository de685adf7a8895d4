/*
 * Builds each picture's path relative to the resource roots from its catalog entry and leaves the
 * search to ResourceLocator, so the first root that holds the file wins.
 */
#include "render/assets/BundledImages.hpp"

#include "core/theme/BackgroundCatalog.hpp"
#include "core/theme/DeviceCatalog.hpp"
#include "render/assets/ResourceLocator.hpp"

namespace klipo {

std::optional<std::filesystem::path> BundledBackgrounds::url(const BundledBackground& background) {
    return ResourceLocator::find("backgrounds/" + background.resourceName + "." + background.fileExtension);
}

std::optional<std::filesystem::path> BundledFrames::url(const BundledDevice& device) {
    return ResourceLocator::find("devices/" + device.resourceName + ".png");
}

}  // namespace klipo
