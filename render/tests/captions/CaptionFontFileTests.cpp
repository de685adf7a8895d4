/*
 * Checks how a caption's font setting is recognised as a font file path and how that path becomes
 * a font option. The tests copy real fonts into temporary folders, ask for them by relative,
 * parent, home and current-folder paths, and compare the absolute path and the names that come
 * back. A setting that does not look like a path, or a path that leads to no usable font, must
 * give no option.
 */
#include "render/captions/CaptionFontFile.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "render/tests/text/FontTesting.hpp"
#include "render/text/FontRegistry.hpp"

namespace klipo {
namespace {

using testing::TempFolder;

TEST(CaptionFontFile, LooksLikePathByExtensionInAnyCase) {
    // Blanks around the name and letter case do not matter, and the last extension decides:
    // "dir.ttf/x" ends in a component without one, and "archive.ttf.zip" counts as a zip.
    struct Case {
        const char* name;
        bool path;
    } cases[] = {
        {"Helvetica Neue", false}, {"brand.woff", false},   {" fonts/Brand.OTF ", true},
        {"a.TTC", true},           {"x.ttf", true},         {"dir.ttf/x", false},
        {"Inter-Bold", false},     {"archive.ttf.zip", false}, {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(CaptionFontFile::looksLikePath(c.name), c.path) << c.name;
    EXPECT_EQ(CaptionFontFile::extensions(), (std::set<std::string, std::less<>>{"ttc", "otf", "ttf"}));
}

TEST(CaptionFontFile, ResolvesAgainstTheBaseFolderAndNamesTheFont) {
    TempFolder root;
    auto assets = root / "p/assets";
    testing::copyFont(testing::kInterRegular, assets / "fonts/Brand.OTF");
    testing::copyFont(testing::kDejaVuSans, root / "p/shared/a.ttf");

    auto brand = CaptionFontFile::option(" fonts/Brand.OTF ", assets);
    ASSERT_TRUE(brand);
    // The id comes from the file's name, while the display and PostScript names are read from the
    // font inside it, so renaming Inter to Brand.OTF changes just the id.
    EXPECT_EQ(brand->id, "Brand.OTF");
    EXPECT_EQ(brand->displayName, "File (Inter-Regular)");
    EXPECT_EQ(brand->postScriptName, "Inter-Regular");
    EXPECT_EQ(brand->fontPath, (assets / "fonts/Brand.OTF").string());
    // The file is already registered when the option is returned, so callers need no step of their
    // own.
    EXPECT_TRUE(FontRegistry::shared().isRegistered(*brand->fontPath));

    auto shared = CaptionFontFile::option("../shared/a.ttf", assets);
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->fontPath, (root / "p/shared/a.ttf").string());
    EXPECT_EQ(shared->postScriptName, "DejaVuSans");
    // Dot segments are resolved, so two spellings of one file give equal path strings.
    EXPECT_EQ(CaptionFontFile::option("./fonts/../fonts/Brand.OTF", assets)->fontPath, brand->fontPath);
}

TEST(CaptionFontFile, TildeStartsAtHomeAndRelativePathsAtTheCurrentFolder) {
    TempFolder home, work;
    testing::copyFont(testing::kDejaVuSans, home / "Fonts/Home.ttf");
    testing::copyFont(testing::kDejaVuSans, work / "Here.ttf");
    // HOME and the current folder belong to the whole process. Both are put back before the
    // assertions, because a failing ASSERT_TRUE leaves the test at once and would skip the
    // restoring.
    std::string oldHome = std::getenv("HOME");
    auto oldFolder = std::filesystem::current_path();
    ::setenv("HOME", home.path().c_str(), 1);
    std::filesystem::current_path(work.path());

    // The base folder does not exist, so a result shows that a tilde path ignores it.
    auto fromHome = CaptionFontFile::option("~/Fonts/Home.ttf", std::filesystem::path("/nowhere"));
    auto here = CaptionFontFile::option("Here.ttf", std::nullopt);

    ::setenv("HOME", oldHome.c_str(), 1);
    std::filesystem::current_path(oldFolder);
    ASSERT_TRUE(fromHome);
    EXPECT_EQ(fromHome->fontPath, (home / "Fonts/Home.ttf").string());
    ASSERT_TRUE(here);
    EXPECT_EQ(here->fontPath, (work / "Here.ttf").string());
}

TEST(CaptionFontFile, NoOptionForMissingFilesOrFilesThatAreNoFonts) {
    TempFolder folder;
    testing::writeBytes(folder / "fake.ttf", "definitely not a font");
    // A folder with a font extension passes the check by name and has to be turned down by looking
    // at the disk.
    std::filesystem::create_directory(folder / "folder.otf");
    for (const char* name : {"fake.ttf", "missing.ttf", "folder.otf", "Helvetica Neue", "brand.woff"})
        EXPECT_FALSE(CaptionFontFile::option(name, folder.path())) << name;
}

}  // namespace
}  // namespace klipo
