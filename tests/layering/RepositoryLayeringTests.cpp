#include <gtest/gtest.h>

#include "tests/layering/LayeringRules.hpp"

namespace klipo::layering {
namespace {

TEST(RepositoryLayering, EveryIncludeKeepsToItsLayer) {
    auto files = scanSources(KLIPO_SOURCE_DIR, {"core", "render", "kit", "player", "editor"});
    // The scan found the tree, not an empty folder.
    ASSERT_GT(files.size(), 200u);
    for (const auto& finding : checkLayering(files, QtModules::fromIncludeRoot(KLIPO_QT_INCLUDE_ROOT)))
        ADD_FAILURE() << describe(finding);
}

}  // namespace
}  // namespace klipo::layering
