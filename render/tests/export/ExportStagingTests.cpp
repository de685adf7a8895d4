/*
 * Checks that an export is staged in a private folder beside its destination and reaches it only
 * through commit(). Leaving the scope without a commit has to keep the old file and remove the
 * staging folder. A destination that is itself a folder, or that lies in a missing one, is refused
 * by the constructor, before anything is written.
 */
#include "render/export/ExportStaging.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "core/support/Failure.hpp"
#include "render/tests/support/MediaTestSupport.hpp"

namespace klipo {
namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Counts direct children, hidden ones included, so a staging folder left behind would raise the
// count above the one finished file.
std::size_t entries(const fs::path& dir) {
    return std::size_t(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(ExportStaging, OnlyACommitTouchesTheDestination) {
    const fs::path dir = testing::freshFolder("staging");
    const fs::path out = dir / "reel.mp4";
    std::ofstream(out) << "old";
    {
        // The inner scope matters: the clean-up checked after it happens when the staging object
        // is destroyed.
        ExportStaging staging(out);
        EXPECT_EQ(staging.folder().parent_path(), dir);
        struct stat st {};
        ASSERT_EQ(::stat(staging.folder().c_str(), &st), 0);
        // The mask keeps just the permission bits, since st_mode also carries the file type.
        EXPECT_EQ(st.st_mode & 0777, 0700u) << "private";
        std::ofstream(staging.file("video.mp4")) << "half-written";
        // Abandoned: the export failed.
    }
    EXPECT_EQ(contents(out), "old");
    EXPECT_EQ(entries(dir), 1u) << "nothing left beside the destination";
    {
        ExportStaging staging(out);
        std::ofstream(staging.file("video.mp4")) << "new";
        staging.commit(staging.file("video.mp4"));
    }
    EXPECT_EQ(contents(out), "new");
    EXPECT_EQ(entries(dir), 1u);
    fs::remove_all(dir);
}

TEST(ExportStaging, AFolderAtTheDestinationIsRefusedAndKept) {
    const fs::path dir = testing::freshFolder("staging-folder");
    fs::create_directories(dir / "reel.mp4" / "inside");
    try {
        ExportStaging staging(dir / "reel.mp4");
        FAIL() << "a folder is no movie";
    } catch (const Failure& f) {
        EXPECT_EQ(std::string(f.what()), "Export failed: " + (dir / "reel.mp4").string() + " is a folder.");
    }
    EXPECT_TRUE(fs::is_directory(dir / "reel.mp4" / "inside"));
    EXPECT_THROW(ExportStaging(dir / "missing" / "reel.mp4"), Failure) << "no folder to stage in";
    fs::remove_all(dir);
}

}  // namespace
}  // namespace klipo
