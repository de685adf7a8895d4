#include "core/support/FileStamp.hpp"

#include <sys/stat.h>

#include <chrono>

namespace klipo {

namespace fs = std::filesystem;

FileStamp FileStamp::of(const fs::path& path) {
    FileStamp stamp{path, std::nullopt, 0};
    // One look: the fields of two would mix two files if one replaced the
    // other between them.
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return stamp;
    using std::chrono::nanoseconds, std::chrono::seconds;
    const auto since1970 = [](const timespec& t) { return nanoseconds(seconds(t.tv_sec)) + nanoseconds(t.tv_nsec); };
    stamp.modified = std::chrono::file_clock::from_sys(std::chrono::sys_time<nanoseconds>(since1970(st.st_mtim)));
    stamp.size = std::uintmax_t(st.st_size);
    stamp.device = std::uint64_t(st.st_dev);
    stamp.inode = std::uint64_t(st.st_ino);
    stamp.changedNs = since1970(st.st_ctim).count();
    return stamp;
}

}  // namespace klipo
