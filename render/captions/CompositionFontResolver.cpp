#include "render/captions/CompositionFontResolver.hpp"

#include "core/typography/FontCatalog.hpp"
#include "render/captions/CaptionFontFile.hpp"

#include <algorithm>

namespace klipo {

namespace {

// The catalog's entries proper; any other name the catalog hands back as a
// custom font of that (trimmed) name, which counts as unresolved here.
bool isCatalogEntry(const FontOption& option) {
    const auto& entries = FontCatalog::standardOptions();
    return std::find(entries.begin(), entries.end(), option) != entries.end();
}

}  // namespace

CompositionFontResolver::ResolvedFont CompositionFontResolver::resolve(
    const std::optional<std::string>& name, const std::map<std::string, std::string, std::less<>>& fonts,
    const std::optional<std::filesystem::path>& assetRoot) {
    if (!name || name->empty()) return {};
    std::string resolved = *name;
    if (auto alias = fonts.find(resolved); alias != fonts.end()) resolved = alias->second;
    if (auto file = CaptionFontFile::option(resolved, assetRoot)) return {file->postScriptName, file->fontPath};
    if (auto catalog = FontCatalog::resolve(resolved); catalog && isCatalogEntry(*catalog))
        return {catalog->postScriptName, catalog->fontPath};
    return {resolved, std::nullopt};
}

}  // namespace klipo
