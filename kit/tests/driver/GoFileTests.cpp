/*
 * Checks in a real temporary folder that the go signal depends on one file name being present, not
 * on its content or on other files in the folder.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "kit/driver/GoFile.hpp"

namespace klipo {
namespace {

namespace fs = std::filesystem;

TEST(GoFileInFolder, ExistsOnceTheRecorderWroteIt) {
    std::string pattern = (fs::temp_directory_path() / "klipo-go-XXXXXX").string();
    // mkdtemp writes the unique name over the X's in place, so the folder's path is taken from the
    // string afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path documents = pattern;

    GoFileInFolder go(documents);
    EXPECT_FALSE(go.exists());
    std::ofstream(documents / "ready.json") << "{}";
    EXPECT_FALSE(go.exists());
    std::ofstream(documents / "go.json");  // empty: the content is never read
    EXPECT_TRUE(go.exists());

    EXPECT_FALSE(GoFileInFolder(documents / "missing").exists());
    EXPECT_FALSE(GoFileInFolder(std::nullopt).exists());  // no Documents folder: the signal never comes
    fs::remove_all(documents);
}

}  // namespace
}  // namespace klipo
