/*
 * Checks loading and saving of a project bundle, a folder with a composition.json in it, and the
 * helpers that take names out of paths. The fixture gives each test a new temporary folder and a
 * real service, writes documents as raw text and turns a failed load into its message, so that the
 * wording can be compared.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "core/project/CompositionProjectBundle.hpp"
#include "core/support/Failure.hpp"
#include "core/support/Files.hpp"
#include "editor/domain/services/CompositionProjectService.hpp"
#include "editor/domain/services/PathComponents.hpp"
#include "editor/domain/tests/support/EditorTesting.hpp"

namespace klipo {
namespace {

namespace fs = std::filesystem;

class CompositionProjectServiceTest : public ::testing::Test {
protected:
    void SetUp() override { root = testing::makeTemporaryFolder("klipo-project"); }
    void TearDown() override { fs::remove_all(root); }

    fs::path folderWith(const std::string& name, const std::string& json) {
        fs::create_directories(root / name);
        std::ofstream(root / name / "composition.json") << json;
        return root / name;
    }

    // A load that succeeds gives "(loaded)", so one string tells success from failure as well as
    // the reason.
    std::string loadFailure(const fs::path& url) {
        try {
            service.load(url);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "(loaded)";
    }

    fs::path root;
    CompositionProjectServiceImpl service;
};

TEST_F(CompositionProjectServiceTest, OnlyABundleWithADocumentLoads) {
    fs::create_directories(root / "Empty.klipocomp");
    EXPECT_EQ(loadFailure(root / "Empty.klipocomp"),
              "\"Empty.klipocomp\" is not a .klipocomp bundle with a composition.json.");
    // The document is present here; the folder's extension alone gets it refused.
    EXPECT_EQ(loadFailure(folderWith("Other.folder", "{}")),
              "\"Other.folder\" is not a .klipocomp bundle with a composition.json.");
    // With a trailing slash, path::filename() is empty, yet the message must still name the
    // folder.
    EXPECT_EQ(loadFailure(root / "Gone.klipocomp/"),
              "\"Gone.klipocomp\" is not a .klipocomp bundle with a composition.json.");
    // A bundle with a broken document fails with the decoder's words.
    const std::string broken = loadFailure(folderWith("Broken.klipocomp", "{ not json"));
    EXPECT_EQ(broken.find("is not a .klipocomp bundle"), std::string::npos) << broken;
    EXPECT_NE(broken, "(loaded)");
}

TEST_F(CompositionProjectServiceTest, TheBundleURLIsKeptAsPassed) {
    const fs::path bundle = folderWith("Demo.klipocomp", R"({"output": {"widthPx": 1080, "heightPx": 1920}})");
    const fs::path withSlash = bundle.string() + "/";
    const LoadedCompositionProject loaded = service.load(withSlash);
    EXPECT_EQ(loaded.bundleURL.string(), withSlash.string());
    EXPECT_EQ(loaded.spec.output.widthPx, 1080);
    // The document sets no fps, so 60 is the default filled in on load.
    EXPECT_EQ(loaded.spec.output.fps, 60);
}

TEST_F(CompositionProjectServiceTest, SavingReplacesOnlyTheDocument) {
    const fs::path bundle = folderWith("Demo.klipocomp", "{}");
    fs::create_directories(bundle / "assets");
    std::ofstream(bundle / "assets" / "clip.mov") << "clip";
    CompositionSpec spec;
    // 30 differs from the default of 60, so the old "{}" could not pass for the saved document.
    spec.output.fps = 30;
    service.save(spec, bundle);
    EXPECT_EQ(CompositionProjectBundle::read(bundle), spec);
    EXPECT_EQ(readFile(bundle / "assets" / "clip.mov"), "clip");
    // Saving does not create a bundle: a missing folder is an error.
    EXPECT_THROW(service.save(spec, root / "Missing.klipocomp"), std::exception);
}

TEST(PathComponents, NamesAsAFileURLGivesThem) {
    EXPECT_EQ(lastPathComponent("/a/Demo.klipocomp/"), "Demo.klipocomp");
    EXPECT_EQ(lastPathComponent("/a/Demo.klipocomp//"), "Demo.klipocomp");
    // The root has no last component and stands for itself.
    EXPECT_EQ(lastPathComponent("/"), "/");
    EXPECT_EQ(nameWithoutExtension("/a/Demo.klipocomp/"), "Demo");
    // Only the last extension goes, so the dot inside the version stays.
    EXPECT_EQ(nameWithoutExtension("/a/v1.2.mp4"), "v1.2");
    // "." is dropped, "b/.." cancels out and the trailing slash goes, but the root keeps its
    // slash.
    EXPECT_EQ(standardizedPath("/a/./b/../c/"), fs::path("/a/c"));
    EXPECT_EQ(standardizedPath("/"), fs::path("/"));
}

}  // namespace
}  // namespace klipo
