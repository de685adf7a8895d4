/*
 * Keeps motion presets as files in one folder: importing copies a file in, listing finds the files
 * by extension, and loading decodes one. The folder is the only shared state, and each listing
 * reads it again. Failures of reading, decoding or writing are turned into an empty result.
 */
#include "editor/domain/services/MotionPresetStore.hpp"

#include <QDir>
#include <QStandardPaths>

#include <algorithm>
#include <system_error>

#include "core/support/Collation.hpp"
#include "core/support/Files.hpp"
#include "core/support/JsonCoding.hpp"
#include "editor/domain/services/PathComponents.hpp"

namespace klipo {

namespace fs = std::filesystem;

// The static local runs the lambda on the first call, and C++ makes that safe with several threads
// calling.
const fs::path& MotionPresetStore::directory() {
    static const fs::path folder = [] {
        QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        if (base.isEmpty()) base = QDir::tempPath();
        fs::path path = fs::path(base.toStdString()) / "Klipo" / "MotionPresets";
        // A failed creation is ignored: the path is still returned, and listing a folder that does
        // not exist gives an empty list.
        std::error_code ignored;
        fs::create_directories(path, ignored);
        return path;
    }();
    return folder;
}

std::string MotionPresetStore::displayName(const fs::path& url) {
    std::string name = lastPathComponent(url);
    // The longer ending is tried first; otherwise "Spin.motion.json" would become "Spin.motion"
    // instead of "Spin".
    for (std::string_view ending : {".motion.json", ".json"})
        if (name.ends_with(ending)) return name.substr(0, name.size() - ending.size());
    return name;
}

std::vector<MotionPresetStore::Item> MotionPresetStore::list() { return list(directory()); }

std::vector<MotionPresetStore::Item> MotionPresetStore::list(const fs::path& folder) {
    std::vector<Item> items;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& entry = it->path();
        std::string extension = entry.extension().string();
        // Lowers ASCII letters by hand, so the result does not depend on the locale: 'J' (74)
        // becomes 'j' (106).
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); });
        if (extension == ".json") items.push_back({displayName(entry), entry});
    }
    // An error in opening or in stepping ends the loop, and the entries found until then are
    // dropped too.
    if (ec) return {};
    CaseInsensitiveCollator collator;
    std::stable_sort(items.begin(), items.end(),
                     [&](const Item& a, const Item& b) { return collator.compare(a.name, b.name) < 0; });
    return items;
}

std::optional<DeviceMotion> MotionPresetStore::load(const fs::path& url) {
    try {
        return decode<DeviceMotion>(readFile(url, maxFileBytes));
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<MotionPresetStore::Item> MotionPresetStore::importMotion(const fs::path& source) {
    return importMotion(source, directory());
}

std::optional<MotionPresetStore::Item> MotionPresetStore::importMotion(const fs::path& source, const fs::path& folder) {
    const std::string name = lastPathComponent(source);
    // ".." would name the folder's parent.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return std::nullopt;
    const fs::path destination = folder / name;
    const Item item{displayName(destination), destination};

    std::error_code ec;
    // Looks at the name itself without following a link, so that a link is seen as one and refused
    // below.
    const fs::file_status there = fs::symlink_status(destination, ec);
    if (fs::exists(there)) {
        // Only a stored file is ever replaced; a folder or link keeps its name.
        if (!fs::is_regular_file(there)) return std::nullopt;
        // The same file may be reached by another path; it is then already stored and needs no
        // copy.
        if (fs::equivalent(source, destination, ec)) return item;
    }
    try {
        // The old file stays until the new one is complete.
        writeFileAtomically(destination, readFile(source, maxFileBytes));
    } catch (...) {
        return std::nullopt;
    }
    return item;
}

}  // namespace klipo
