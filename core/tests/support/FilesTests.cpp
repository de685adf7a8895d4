/*
 * Checks that an atomic save refuses a read-only target, reports a failure under the document's
 * own path, and sweeps up what killed saves left. The tests get a folder of their own from the
 * fixture, so a listing of it can be compared whole.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "core/support/Failure.hpp"
#include "core/support/Files.hpp"
#include "core/tests/support/FileTesting.hpp"

namespace klipo {
namespace {

namespace fs = std::filesystem;

using testing::namesIn;
using testing::permissionsOf;
using testing::read;
using testing::write;

class AtomicWrites : public testing::FolderPerTest {
protected:
    AtomicWrites() : FolderPerTest("klipo-files-") {}
};

TEST_F(AtomicWrites, RefuseReadOnlyFilesAndNameTheDocumentNotTheTemporary) {
    const fs::path document = dir / "composition.json";
    write(document, "{}");
    fs::permissions(document, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
                    fs::perm_options::replace);
    try {
        // A rename needs write permission on the folder, not on the file it replaces, so the
        // file's mode alone would not stop this.
        writeFileAtomically(document, "{\"changed\": true}");
        ADD_FAILURE() << "a read-only file was replaced";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.message(), "\"composition.json\" is read-only.");
    }
    EXPECT_EQ(read(document), "{}");
    EXPECT_EQ(permissionsOf(document), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

    // A folder the temporary cannot be made in: the error names the document.
    const fs::path elsewhere = dir / "gone" / "composition.json";
    try {
        // SetUp makes only dir, so the parent "gone" does not exist.
        writeFileAtomically(elsewhere, "{}");
        ADD_FAILURE() << "written without a folder";
    } catch (const fs::filesystem_error& error) {
        EXPECT_EQ(error.path1(), elsewhere);
        EXPECT_EQ(std::string(error.what()).find(".tmp"), std::string::npos) << error.what();
    }
}

TEST_F(AtomicWrites, ClearWhatKilledWritesLeftBesideThem) {
    write(dir / ".klipo-tmp-00000000deadbeef-composition.json", "torn");
    // Left by a save of another document: saving composition.json must clear this too.
    write(dir / ".klipo-tmp-00000000deadbeef-other.json", "torn too");
    writeFileAtomically(dir / "composition.json", "{}");
    // Comparing the whole listing also catches a temporary left by this save itself.
    EXPECT_EQ(namesIn(dir), std::set<std::string>{"composition.json"});
}

}  // namespace
}  // namespace klipo
