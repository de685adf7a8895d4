#include "render/brand/BrandFontResolver.hpp"

#include <plist/plist.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "core/support/Text.hpp"
#include "core/support/LogLines.hpp"
#include "render/brand/AppFolder.hpp"
#include "render/brand/PlistBounds.hpp"
#include "render/text/FontRegistry.hpp"

namespace klipo {

namespace fs = std::filesystem;

namespace {

bool isFontExtension(const std::string& ext) { return ext == "ttf" || ext == "otf" || ext == "ttc"; }

// Registers the file for the process (whatever comes of it), then reads its
// first face's PostScript name. The walks hand over regular files inside the
// folder only; the registry caps their size.
std::optional<std::string> readFontFile(const fs::path& file) {
    FontRegistry& fonts = FontRegistry::shared();
    fonts.registerFontIfNeeded(file.string());
    return fonts.postScriptName(file);
}

struct PlistFree {
    void operator()(plist_t p) const { plist_free(p); }
};
using Plist = std::unique_ptr<void, PlistFree>;

// A string node's bytes, or none when they hold a NUL: no file name does.
// Read through its pointer and length: libplist's copying accessor asserts
// that a string has no NUL in it, and its XML and UTF-16 readers keep one.
std::optional<std::string> plistString(plist_t node) {
    std::uint64_t length = 0;
    const char* bytes = plist_get_string_ptr(node, &length);
    if (!bytes) return std::nullopt;
    std::string text(bytes, length);
    if (text.find('\0') != std::string::npos) return std::nullopt;
    return text;
}

// "UIAppFonts" of the folder's top-level Info.plist (XML or binary), when it
// is a non-empty list of strings: its first distinct entries, as many as are
// looked up; an entry that cannot name a file is left out.
std::vector<std::string> declaredFontEntries(const fs::path& folder) {
    const fs::path file = folder / "Info.plist";
    std::optional<std::string> bytes = AppFolder::readRegularFile(file, BrandFontResolver::maxInfoPlistBytes);
    if (!bytes || bytes->empty()) return {};
    const PlistBounds::Verdict shape =
        PlistBounds::measure(*bytes, {BrandFontResolver::maxInfoPlistNesting, BrandFontResolver::maxInfoPlistReadBytes,
                                      BrandFontResolver::maxInfoPlistSteps});
    Plist root;
    if (shape == PlistBounds::Verdict::within) {
        plist_t raw = nullptr;
        plist_from_memory(bytes->data(), std::uint32_t(bytes->size()), &raw);
        root.reset(raw);
    }
    if (!root) {
        const std::string line = "[Klipo] " + file.string() +
                                 (shape == PlistBounds::Verdict::beyond
                                      ? " nests deeper, holds more or takes longer to read than an app's"
                                      : " is not a property list as apps write them") +
                                 "; its fonts are not read";
        LogLines::standardError().write(line);
        return {};
    }
    if (plist_get_node_type(root.get()) != PLIST_DICT) return {};
    // The lookup asserts that every other member is a key; both readers
    // refuse a dictionary that breaks that, so a parsed one keeps it.
    plist_t fonts = plist_dict_get_item(root.get(), "UIAppFonts");
    if (!fonts || plist_get_node_type(fonts) != PLIST_ARRAY) return {};
    // Once through: the library finds an item by its index from the start.
    plist_array_iter it = nullptr;
    plist_array_new_iter(fonts, &it);
    const std::unique_ptr<void, void (*)(void*)> iterator(it, std::free);
    std::vector<std::string> entries;
    for (;;) {
        plist_t item = nullptr;
        plist_array_next_item(fonts, it, &item);
        if (!item) break;
        if (plist_get_node_type(item) != PLIST_STRING) return {};  // not a list of strings
        if (entries.size() == BrandFontResolver::maxDeclaredFonts) continue;
        std::optional<std::string> entry = plistString(item);
        if (entry && std::find(entries.begin(), entries.end(), *entry) == entries.end())
            entries.push_back(std::move(*entry));
    }
    return entries;
}

// The first file below the folder, in the walk's order, of each name the
// entries end in.
std::map<fs::path, fs::path> filesByName(const fs::path& folder, const std::vector<std::string>& entries) {
    std::map<fs::path, fs::path> found;
    std::set<fs::path> wanted;
    for (const std::string& entry : entries) wanted.insert(fs::path(entry).filename());
    for (const AppFolder::Entry& e : AppFolder::walk(folder))
        if (e.isRegularFile && wanted.contains(e.path.filename())) found.emplace(e.path.filename(), e.path);
    return found;
}

}  // namespace

int BrandFontResolver::weightScore(const fs::path& file) {
    std::string name = Text::lowercased(file.filename().string());
    auto has = [&](const char* word) { return name.find(word) != std::string::npos; };
    if (has("medium")) return 0;
    if (has("regular") || has("-book")) return 1;
    if (has("semibold")) return 2;
    return 3;
}

std::vector<BrandKit::BrandFont> BrandFontResolver::allEmbeddedFonts(const fs::path& under) {
    if (!AppFolder::isFolder(under)) return {};
    struct Found {
        fs::path path;
        int score;
        std::string name;  // NFC, so the order is by code point of canonical text
    };
    std::vector<Found> files;
    for (const AppFolder::Entry& e : AppFolder::walk(under))
        if (e.isRegularFile && isFontExtension(AppFolder::lowercaseExtension(e.path)))
            files.push_back({e.path, weightScore(e.path), Text::nfc(e.path.filename().string())});
    std::stable_sort(files.begin(), files.end(), [](const Found& a, const Found& b) {
        if (a.score != b.score) return a.score < b.score;
        return a.name < b.name;
    });
    std::vector<BrandKit::BrandFont> fonts;
    std::set<std::string> taken;
    for (const Found& f : files) {
        std::optional<std::string> name = readFontFile(f.path);
        if (!name || !taken.insert(*name).second) continue;
        fonts.push_back({*name, f.path.string()});
    }
    return fonts;
}

std::optional<BrandFontResolver::ResolvedFont> BrandFontResolver::declaredFont(const fs::path& appBundle) {
    const std::vector<std::string> entries = declaredFontEntries(appBundle);
    std::optional<std::map<fs::path, fs::path>> byName;  // walked when first needed
    for (const std::string& entry : entries) {
        std::optional<fs::path> file = AppFolder::fileInside(appBundle, entry);
        if (!file) {
            const fs::path wanted = fs::path(entry).filename();
            if (wanted.empty()) continue;
            if (!byName) byName = filesByName(appBundle, entries);
            const auto found = byName->find(wanted);
            if (found == byName->end()) continue;
            file = found->second;
        }
        if (std::optional<std::string> name = readFontFile(*file)) return ResolvedFont{*name, file->string()};
    }
    return std::nullopt;
}

std::optional<BrandFontResolver::ResolvedFont> BrandFontResolver::extractPrimaryFont(
    const fs::path& appBundle, const std::vector<BrandKit::BrandFont>& scanned) {
    if (std::optional<ResolvedFont> declared = declaredFont(appBundle)) return declared;
    if (scanned.empty()) return std::nullopt;
    return ResolvedFont{scanned.front().name, scanned.front().path};
}

}  // namespace klipo
