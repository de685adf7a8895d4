#include "editor/app/editing/PictureFileCheck.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "render/tests/support/PictureFixtures.hpp"
#include "render/tests/support/TemporaryFolder.hpp"

namespace klipo {
namespace {

namespace fs = std::filesystem;
using testing::PictureFormat;

TEST(PictureFileCheck, NamesWhyAFileThatIsThereCannotBeRead) {
    testing::TemporaryFolder dir("klipo-picture-check");
    testing::writeSolidPicture(dir.path() / "good.heic", PictureFormat::heic, 16, 16, {40, 120, 200, 255});
    testing::writeDamagedCopy(dir.path() / "good.heic", dir.path() / "shot.heic");
    PictureFileCheck check;
    // Relative paths are found in the bundle, as the renderer finds them.
    EXPECT_EQ(check.problem("shot.heic", dir.path()).rfind("HEIC data could not be decoded", 0), 0u);
    // The same file mended in place is read again.
    fs::copy_file(dir.path() / "good.heic", dir.path() / "shot.heic", fs::copy_options::overwrite_existing);
    EXPECT_EQ(check.problem("shot.heic", dir.path()), "");
    std::ofstream(dir.path() / "notes.png") << "not a picture";
    EXPECT_EQ(check.problem(dir.path() / "notes.png"), "it is not a picture format Klipo reads");
    // A missing file is never reported by a file field.
    EXPECT_EQ(check.problem(dir.path() / "gone.png"), "");
}

}  // namespace
}  // namespace klipo
