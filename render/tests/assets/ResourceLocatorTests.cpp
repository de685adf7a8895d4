/*
 * Checks resource lookup by relative name: paths that leave the roots give nullopt, the build root
 * ranks before the source root, and a shipped file is found.
 */
#include <gtest/gtest.h>

#include "render/assets/ResourceLocator.hpp"

namespace klipo {
namespace {

TEST(ResourceLocator, NeverClimbsOutOfItsRoots) {
    EXPECT_EQ(ResourceLocator::find("../CMakeLists.txt"), std::nullopt);
    EXPECT_EQ(ResourceLocator::find("/etc/passwd"), std::nullopt);
    EXPECT_EQ(ResourceLocator::find(""), std::nullopt);
}

TEST(ResourceLocator, SearchesBuildTreeBeforeSourceTreeAndNeverTheWorkingDirectory) {
    const auto& roots = ResourceLocator::roots();
    auto position = [&](const std::filesystem::path& p) { return std::find(roots.begin(), roots.end(), p) - roots.begin(); };
    // A folder absent from the roots gets the position roots.size(), so a missing build folder
    // fails this comparison too.
    EXPECT_LT(position(KLIPO_BUILD_RESOURCES_DIR), position(KLIPO_SOURCE_RESOURCES_DIR));
    for (const auto& root : roots) EXPECT_TRUE(root.is_absolute()) << root;
}

TEST(ResourceLocator, FindsAShippedFile) {
    auto found = ResourceLocator::find("README.md");
    ASSERT_TRUE(found);
    EXPECT_TRUE(std::filesystem::is_regular_file(*found));
}

}  // namespace
}  // namespace klipo
