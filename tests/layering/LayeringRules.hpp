#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace klipo::layering {

// One `#include` line of a source file.
struct Include {
    int line = 0;
    std::string header;   // as written between the brackets or quotes
    bool angled = false;  // <…> rather than "…"

    bool operator==(const Include&) const = default;
};

// A source file by its path from the repository root ("core/theme/Easing.cpp").
struct SourceFile {
    std::string path;
    std::vector<Include> includes;
};

// A broken rule: which file, which line, which header, and the rule's words.
struct Finding {
    std::string path;
    int line = 0;
    std::string header;
    std::string rule;

    bool operator==(const Finding&) const = default;
};

// Which Qt module a bare Qt header ("QWidget") belongs to ("QtWidgets").
// Built from the installed Qt include folder; tests fill it by hand.
struct QtModules {
    std::map<std::string, std::string, std::less<>> moduleOfHeader;

    static QtModules fromIncludeRoot(const std::filesystem::path& root);
};

// The folder a file belongs to for layering ("core/composition",
// "editor/design", "player"), and whether the file is test code. Tests of
// core, render and kit live in "<library>/tests/<folder>/" and belong to
// that folder.
struct Unit {
    std::string name;
    bool test = false;
};
Unit unitOf(std::string_view path);

// The includes of one file's text.
std::vector<Include> parseIncludes(std::string_view text);

// Every C++ source and header below `roots` (relative to `repository`),
// fixtures left out, paths relative to `repository` and sorted.
std::vector<SourceFile> scanSources(const std::filesystem::path& repository, const std::vector<std::string>& roots);

// Checks the files against the layer table: which folders and which outside
// libraries each layer may include, and that no two folders include each
// other (directly or around a loop) but composition and choreography.
std::vector<Finding> checkLayering(const std::vector<SourceFile>& files, const QtModules& qt);

std::string describe(const Finding& finding);

}  // namespace klipo::layering
