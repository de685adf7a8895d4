/*
 * Picks the folder a file dialog starts in and remembers the one last used. Folders are checked on
 * disk when start is called, not when they are stored, so one that disappears is passed over and
 * used again once it is back.
 */
#include "editor/app/editing/ChooserFolder.hpp"

#include <system_error>

namespace klipo {

namespace fs = std::filesystem;

namespace {

bool isFolder(const std::optional<fs::path>& folder) {
    // With an error_code, is_directory reports a failed lookup as false instead of throwing.
    std::error_code ignored;
    return folder && !folder->empty() && fs::is_directory(*folder, ignored);
}

}  // namespace

std::optional<fs::path> ChooserFolder::start(const std::optional<fs::path>& fallback) const {
    if (isFolder(last_)) return last_;
    if (isFolder(fallback)) return fallback;
    return std::nullopt;
}

void ChooserFolder::chose(const fs::path& file) {
    // A bare file name has no folder, so the earlier one is kept.
    if (file.has_parent_path()) last_ = file.parent_path();
}

std::optional<fs::path> ChooserFolder::compositionFolder(const std::optional<fs::path>& bundle) {
    if (!bundle || bundle->empty()) return std::nullopt;
    // "Launch.klipocomp/" names the bundle as well as "Launch.klipocomp".
    const fs::path named = bundle->has_filename() ? *bundle : bundle->parent_path();
    // A bare bundle name has no folder to give; "/work/Launch.klipocomp/" gives "/work".
    if (!named.has_parent_path()) return std::nullopt;
    return named.parent_path();
}

ChooserFolder& ChooserFolder::exports() {
    static ChooserFolder folder;
    return folder;
}

ChooserFolder& ChooserFolder::files() {
    static ChooserFolder folder;
    return folder;
}

}  // namespace klipo
