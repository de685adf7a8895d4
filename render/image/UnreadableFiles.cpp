#include "render/image/UnreadableFiles.hpp"

#include <mutex>
#include <set>
#include <tuple>

#include "core/support/LogLines.hpp"
namespace klipo {

void reportUnreadableFile(const std::filesystem::path& path, std::string_view what, const std::string& why) {
    std::error_code ec;
    // A missing file is not worth a line: its layer just shows nothing.
    if (!std::filesystem::exists(path, ec)) return;
    const auto size = std::filesystem::file_size(path, ec);
    const auto modified = std::filesystem::last_write_time(path, ec);
    // Never destroyed: a read on a process-wide executor may report while
    // the process exits.
    struct Reported {
        std::mutex mutex;
        std::set<std::tuple<std::string, std::uintmax_t, std::filesystem::file_time_type>> files;
    };
    static Reported& state = *new Reported;
    auto& reported = state.files;
    {
        std::lock_guard lock(state.mutex);
        // Bounded: documents name the files; past the bound lines may repeat.
        if (reported.size() >= 256) reported.clear();
        if (!reported.emplace(path.string(), size, modified).second) return;
    }
    LogLines::standardError().write("[Klipo] Could not read the " + std::string(what) + " " + path.string() + ": " + why);
}

}  // namespace klipo
