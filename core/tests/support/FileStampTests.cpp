#include "core/support/FileStamp.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>

#include "core/tests/support/FileTesting.hpp"

namespace klipo {
namespace {

namespace fs = std::filesystem;

using testing::write;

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
