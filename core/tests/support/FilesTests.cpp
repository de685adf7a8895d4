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

class AtomicWrites : public ::testing::Test {
protected:
    fs::path dir = fs::temp_directory_path() /
                   ("klipo-files-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }
};

TEST_F(AtomicWrites, RefuseReadOnlyFilesAndNameTheDocumentNotTheTemporary) {
    const fs::path document = dir / "composition.json";
    write(document, "{}");
    fs::permissions(document, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
                    fs::perm_options::replace);
    try {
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
        writeFileAtomically(elsewhere, "{}");
        ADD_FAILURE() << "written without a folder";
    } catch (const fs::filesystem_error& error) {
        EXPECT_EQ(error.path1(), elsewhere);
        EXPECT_EQ(std::string(error.what()).find(".tmp"), std::string::npos) << error.what();
    }
}

TEST_F(AtomicWrites, ClearWhatKilledWritesLeftBesideThem) {
    write(dir / ".klipo-tmp-00000000deadbeef-composition.json", "torn");
    write(dir / ".klipo-tmp-00000000deadbeef-other.json", "torn too");
    writeFileAtomically(dir / "composition.json", "{}");
    EXPECT_EQ(namesIn(dir), std::set<std::string>{"composition.json"});
}

// A file put in another's place passes for it on size and modification time
// alone: replaced within one tick at the same size, or copied over with its
// time kept (`cp -p`, which writes into the file there). Its stamp tells.
TEST(FileStamps, AFileReplacedAtTheSameSizeAndTimeIsAnotherStamp) {
    const fs::path dir = fs::temp_directory_path() / ("klipo-file-stamps-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path photo = dir / "photo.jpg", copy = dir / "copy.jpg";
    struct Case {
        const char* what;
        void (*replace)(const fs::path& photo, const fs::path& copy);
    };
    const Case cases[] = {
        {"renamed over it",
         [](const fs::path& photo, const fs::path& copy) {
             write(copy, "new!");
             fs::last_write_time(copy, fs::last_write_time(photo));
             fs::rename(copy, photo);
         }},
        {"copied into it, its time kept",
         [](const fs::path& photo, const fs::path& copy) {
             write(copy, "new!");
             const auto time = fs::last_write_time(photo);
             fs::copy_file(copy, photo, fs::copy_options::overwrite_existing);
             fs::last_write_time(photo, time);
         }},
    };
    for (const Case& c : cases) {
        write(photo, "old!");
        const FileStamp before = FileStamp::of(photo);
        EXPECT_TRUE(before.modified) << c.what;
        EXPECT_TRUE(before.unchanged()) << c.what;
        // The status change time counts in the clock's coarse ticks: the
        // change comes a tick after the stamp, as any later save does.
        timespec now{};
        do ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
        while (std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec <= before.changedNs);
        c.replace(photo, copy);
        const FileStamp after = FileStamp::of(photo);
        EXPECT_EQ(after.size, before.size) << c.what;
        EXPECT_EQ(after.modified, before.modified) << c.what;
        EXPECT_NE(after, before) << c.what;
        EXPECT_FALSE(before.unchanged()) << c.what;
    }
    EXPECT_FALSE(FileStamp::of(dir).modified) << "a folder is no file";
    EXPECT_EQ(FileStamp::of(dir / "missing.jpg"), (FileStamp{dir / "missing.jpg", std::nullopt, 0}));
    fs::remove_all(dir);
}

}  // namespace
}  // namespace klipo
