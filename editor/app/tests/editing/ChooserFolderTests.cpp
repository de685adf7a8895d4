/*
 * Checks which folder a file dialog opens in: the folder of the last chosen file while it exists,
 * then the composition's folder, then none. The fixture creates real folders because the answer
 * changes once a folder is deleted.
 */
#include "editor/app/editing/ChooserFolder.hpp"

#include <gtest/gtest.h>

#include <stdlib.h>

namespace klipo {
namespace {

namespace fs = std::filesystem;

struct ChooserFolderTest : ::testing::Test {
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "klipo-chooser-XXXXXX").string();
        // mkdtemp overwrites the X's in place, so the pattern has to be a mutable string and the
        // root is read from it only afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        for (const char* folder : {"Movies/Launch.klipocomp", "Exports", "Pictures"})
            fs::create_directories(root / folder);
    }
    void TearDown() override { fs::remove_all(root); }

    fs::path root;
};

TEST_F(ChooserFolderTest, StartsInTheCompositionsFolderThenInTheLastFolderChosen) {
    ChooserFolder folder;
    EXPECT_EQ(folder.start(std::nullopt), std::nullopt) << "nothing known: the dialog's own default";
    const auto launch = ChooserFolder::compositionFolder(root / "Movies" / "Launch.klipocomp");
    EXPECT_EQ(folder.start(launch), root / "Movies");

    folder.chose(root / "Exports" / "Launch.mp4");
    EXPECT_EQ(folder.start(launch), root / "Exports");
    EXPECT_EQ(folder.start(std::nullopt), root / "Exports") << "also with no composition open";
    folder.chose(root / "Pictures" / "shot.png");
    EXPECT_EQ(folder.start(launch), root / "Pictures");

    // The fallback goes to the composition's folder and not back to Exports, so only the latest
    // choice is remembered.
    fs::remove_all(root / "Pictures");
    EXPECT_EQ(folder.start(launch), root / "Movies") << "a folder that has gone";
    // The suggested folder must exist too; with both gone there is no answer.
    EXPECT_EQ(folder.start(root / "Gone"), std::nullopt);
}

TEST_F(ChooserFolderTest, TheSessionsFoldersAreKeptApart) {
    // The choice made through one exports() call is read through the next, so it outlives this
    // test.
    ChooserFolder::exports().chose(root / "Exports" / "Launch.mp4");
    EXPECT_EQ(ChooserFolder::exports().start(std::nullopt), root / "Exports");
    EXPECT_EQ(ChooserFolder::files().start(root / "Movies"), root / "Movies");
}

// A trailing slash does not make the bundle its own folder, and a bare file name gives none
// instead of an empty path.
TEST(ChooserFolder, TheCompositionsFolderHoldsItsBundle) {
    const struct {
        std::optional<fs::path> bundle;
        std::optional<fs::path> folder;
    } cases[] = {
        {fs::path("/home/me/Movies/Launch.klipocomp"), fs::path("/home/me/Movies")},
        {fs::path("/home/me/Movies/Launch.klipocomp/"), fs::path("/home/me/Movies")},
        {fs::path("/Launch.klipocomp"), fs::path("/")},
        {fs::path("Launch.klipocomp"), std::nullopt},
        {fs::path(), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChooserFolder::compositionFolder(c.bundle), c.folder) << c.bundle.value_or("(none)");
}

}  // namespace
}  // namespace klipo
