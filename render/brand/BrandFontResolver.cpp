#include "render/brand/BrandFontResolver.hpp"

#include <plist/plist.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "core/support/Text.hpp"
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
// is a non-empty list of strings; an entry that cannot name a file is left out.
std::vector<std::string> declaredFontEntries(const fs::path& folder) {
    std::optional<std::string> bytes =
        AppFolder::readRegularFile(folder / "Info.plist", BrandFontResolver::maxInfoPlistBytes);
    if (!bytes || bytes->empty()) return {};
    const PlistBounds::Verdict shape = PlistBounds::measure(
        *bytes, {BrandFontResolver::maxInfoPlistNesting, BrandFontResolver::maxInfoPlistReadBytes});
    if (shape == PlistBounds::Verdict::beyond) {
        const std::string line = "[Klipo] " + (folder / "Info.plist").string() +
                                 " nests deeper or holds more than an app's; its fonts are not read\n";
        std::fputs(line.c_str(), stderr);
    }
    if (shape != PlistBounds::Verdict::within) return {};
    plist_t raw = nullptr;
    plist_from_memory(bytes->data(), std::uint32_t(bytes->size()), &raw);
    Plist root(raw);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT) return {};
    // The lookup asserts that every other member is a key; both readers
    // refuse a dictionary that breaks that, so a parsed one keeps it.
    plist_t fonts = plist_dict_get_item(root.get(), "UIAppFonts");
    if (!fonts || plist_get_node_type(fonts) != PLIST_ARRAY) return {};
    std::vector<std::string> entries;
    std::uint32_t n = plist_array_get_size(fonts);
    for (std::uint32_t i = 0; i < n; ++i) {
        plist_t item = plist_array_get_item(fonts, i);
        if (!item || plist_get_node_type(item) != PLIST_STRING) return {};  // not a list of strings
        if (std::optional<std::string> entry = plistString(item)) entries.push_back(std::move(*entry));
    }
    return entries;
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
    std::vector<std::string> entries = declaredFontEntries(appBundle);
    for (const std::string& entry : entries) {
        std::optional<fs::path> file = AppFolder::fileInside(appBundle, entry);
        if (!file) {
            fs::path wanted = fs::path(entry).filename();
            if (wanted.empty()) continue;
            for (const AppFolder::Entry& e : AppFolder::walk(appBundle)) {
                if (e.isRegularFile && e.path.filename() == wanted) {
                    file = e.path;
                    break;
                }
            }
        }
        if (!file) continue;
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
