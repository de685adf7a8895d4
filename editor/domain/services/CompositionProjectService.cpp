/*
 * Opens and saves project bundles by handing the work to the bundle reader and writer, after
 * checking on load that the folder is a bundle.
 */
#include "editor/domain/services/CompositionProjectService.hpp"

#include "core/project/CompositionProjectBundle.hpp"
#include "core/support/Failure.hpp"
#include "editor/domain/services/PathComponents.hpp"

namespace klipo {

LoadedCompositionProject CompositionProjectServiceImpl::load(const std::filesystem::path& projectAt) {
    // Checked before reading, so that a wrong folder gets a message with its name.
    if (!CompositionProjectBundle::isBundle(projectAt))
        throw Failure("\"" + lastPathComponent(projectAt) + "\" is not a .klipocomp bundle with a composition.json.");
    return {projectAt, CompositionProjectBundle::read(projectAt)};
}

void CompositionProjectServiceImpl::save(const CompositionSpec& spec, const std::filesystem::path& bundleURL) {
    CompositionProjectBundle::save(spec, bundleURL);
}

}  // namespace klipo
