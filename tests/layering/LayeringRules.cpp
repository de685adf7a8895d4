/*
 * Judges each include of the project against tables of layers, folders and outside libraries.
 * scanSources reads files into include lists; checkLayering maps each file to a folder with unitOf
 * and to a layer with layerOf, then sends the include to projectRule or libraryRule. Includes
 * between different folders of library code also become edges of a graph, which findCycles
 * searches once all files are read. The tables hold the policy, and the functions below them only
 * look it up.
 */
#include "tests/layering/LayeringRules.hpp"

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>

namespace klipo::layering {

namespace fs = std::filesystem;

namespace {

// The rows of the platform page's layer table.
enum class Layer { core, kit, render, player, editorCore, editorWidgets };

// These words are spliced into the middle of rule messages, which the tests compare in full, so
// rewording a layer changes the expected texts too.
std::string_view layerName(Layer layer) {
    switch (layer) {
        case Layer::core: return "the core library";
        case Layer::kit: return "the recording kit";
        case Layer::render: return "the render library";
        case Layer::player: return "the preview player";
        case Layer::editorCore: return "the editor's domain and toolchain";
        case Layer::editorWidgets: return "the editor's design system and app";
    }
    // Reached only by a value that is no enumerator; the switch has no default case.
    return {};
}

// Folder → layer; the first row whose pattern matches wins. "x/*" is any
// folder of x.
struct LayerRow {
    std::string_view unit;
    Layer layer;
};
constexpr LayerRow layerRows[] = {
    {"core/*", Layer::core},
    {"kit", Layer::kit},
    {"kit/*", Layer::kit},
    {"render/*", Layer::render},
    {"player", Layer::player},
    {"player/*", Layer::player},
    {"editor/domain", Layer::editorCore},
    {"editor/toolchain", Layer::editorCore},
    {"editor/design", Layer::editorWidgets},
    {"editor/app", Layer::editorWidgets},
    {"editor/timeline", Layer::editorWidgets},
    // A new editor folder gets no widgets until the table says so.
    {"editor", Layer::editorCore},
    {"editor/*", Layer::editorCore},
};

// What each layer may include of the project: its own layer and those below.
struct ReachRow {
    Layer layer;
    std::vector<Layer> mayInclude;
};
// Reach is not followed from row to row: a layer may include just what its own row lists. A new
// layer therefore has to be added to each row that may use it, and needs a row of its own, since
// projectRule lets a layer without one include anything.
const std::vector<ReachRow>& reachRows() {
    static const std::vector<ReachRow> rows = {
        {Layer::core, {Layer::core}},
        {Layer::kit, {Layer::core, Layer::kit}},
        {Layer::render, {Layer::core, Layer::render}},
        {Layer::player, {Layer::core, Layer::render, Layer::player}},
        {Layer::editorCore, {Layer::core, Layer::render, Layer::player, Layer::editorCore}},
        {Layer::editorWidgets, {Layer::core, Layer::render, Layer::player, Layer::editorCore, Layer::editorWidgets}},
    };
    return rows;
}

// Folders held to less than their layer allows.
struct NarrowRow {
    std::string_view unit;
    std::vector<std::string_view> mayInclude;
    std::string_view why;
};
const std::vector<NarrowRow>& narrowRows() {
    static const std::vector<NarrowRow> rows = {
        {"render/image",
         {"core/support", "core/geometry", "core/theme", "render/image"},
         "the image engine uses only core/support, core/geometry and core/theme"},
    };
    return rows;
}

// Outside libraries, recognised by the start of the header name.
struct LibraryRow {
    std::string_view name;
    std::vector<std::string_view> headerPrefixes;
    std::vector<Layer> layers;
    // When not empty, only these folders (of the layers above) or files
    // starting so may include the library.
    std::vector<std::string_view> onlyPaths;
};
// libraryRule stops at the first row with a matching prefix, so prefixes of different rows should
// not overlap. A header that matches no row is allowed, which is how the standard library passes.
const std::vector<LibraryRow>& libraryRows() {
    const std::vector<Layer> renderAndAbove = {Layer::render, Layer::player, Layer::editorCore, Layer::editorWidgets};
    static const std::vector<LibraryRow> rows = {
        {"FFmpeg",
         {"libavformat/", "libavcodec/", "libavutil/", "libavfilter/", "libavdevice/", "libswscale/",
          "libswresample/", "libpostproc/"},
         renderAndAbove,
         {}},
        {"Cairo", {"cairo"}, renderAndAbove, {}},
        {"pixman", {"pixman"}, renderAndAbove, {}},
        {"FreeType", {"ft2build.h", "freetype/"}, renderAndAbove, {}},
        {"HarfBuzz", {"hb.h", "hb-", "harfbuzz/"}, renderAndAbove, {}},
        {"fontconfig", {"fontconfig/"}, renderAndAbove, {}},
        {"libpng", {"png.h", "pngconf.h"}, renderAndAbove, {}},
        {"libjpeg", {"jpeglib.h", "jerror.h"}, renderAndAbove, {}},
        {"FFTW", {"fftw3"}, renderAndAbove, {}},
        {"xxHash", {"xxhash.h"}, renderAndAbove, {}},
        {"libplist", {"plist/"}, renderAndAbove, {}},
        {"glm", {"glm/"}, renderAndAbove, {}},
        {"tinygltf", {"tiny_gltf"}, renderAndAbove, {}},
        // All GL work runs in the 3D renderer.
        {"GL", {"GL/", "EGL/", "GLES", "KHR/", "epoxy/", "glad/"}, {Layer::render}, {"render/devicescene"}},
        {"libarchive", {"archive.h", "archive_entry.h"}, {Layer::editorCore, Layer::editorWidgets}, {}},
        // Documents see our reader and writer, never the parser under them.
        {"nlohmann-json", {"nlohmann/"}, {Layer::core}, {"core/support/Json", "core/tests/support/Json"}},
    };
    return rows;
}
constexpr std::string_view qtName = "Qt";
constexpr std::string_view qtWidgetsName = "Qt Widgets";
// Qt stands apart from the library rows because its bare class headers share no library prefix;
// qtFamily has to recognise them. Widgets are narrower still and are tested against editorWidgets
// directly.
const std::vector<Layer>& qtLayers() {
    static const std::vector<Layer> layers = {Layer::player, Layer::editorCore, Layer::editorWidgets};
    return layers;
}

// The one pair of folders allowed to include each other: resolving a device
// placement needs the phone moves, and the moves write placements.
const std::set<std::string>& allowedCycle() {
    // findCycles compares this set with a whole group, so the pair is excused only when it is
    // alone. A third folder joining the loop makes a larger group, which is reported.
    static const std::set<std::string> pair = {"core/choreography", "core/composition"};
    return pair;
}

// The first path component that makes a quoted include a project include in checkLayering.
const std::set<std::string_view>& libraries() {
    static const std::set<std::string_view> names = {"core", "render", "kit", "player", "editor"};
    return names;
}

// substr clamps the length, so a string shorter than the prefix simply compares unequal.
bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool matchesUnit(std::string_view unit, std::string_view pattern) {
    if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == "/*")
        return startsWith(unit, pattern.substr(0, pattern.size() - 1));
    return unit == pattern;
}

// Empty for a folder no row matches, such as "tests/layering". checkLayering then skips the file,
// and projectRule lets an include of such a folder pass.
std::optional<Layer> layerOf(std::string_view unit) {
    for (const auto& row : layerRows)
        if (matchesUnit(unit, row.unit)) return row.layer;
    return std::nullopt;
}

bool contains(const std::vector<Layer>& layers, Layer layer) {
    return std::find(layers.begin(), layers.end(), layer) != layers.end();
}

// The parts are views into `path`, so the string behind it must outlive them. An empty path gives
// no parts, and a trailing slash adds none: "core/theme/" gives "core" and "theme".
std::vector<std::string_view> split(std::string_view path) {
    std::vector<std::string_view> parts;
    while (!path.empty()) {
        auto slash = path.find('/');
        parts.push_back(path.substr(0, slash));
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return parts;
}

// The suffix test catches QtWidgets, QtSvgWidgets and QtOpenGLWidgets alike. An empty module,
// which qtFamily passes for a header it cannot place, is not a widgets module.
bool isQtWidgetsModule(std::string_view module) {
    return module == "QtPrintSupport" || (module.size() > 7 && module.substr(module.size() - 7) == "Widgets");
}

// "Qt", "Qt Widgets" or nothing.
std::optional<std::string_view> qtFamily(std::string_view header, const QtModules& qt) {
    // Three ways to recognise Qt, tried in order: the folder before the slash, the index of
    // installed headers, and finally the spelling, a Q followed by a capital or a leading "Qt".
    // "QtCore/QString" is settled by the first, while "QString" without an index needs the last.
    if (header.size() < 2 || header[0] != 'Q') return std::nullopt;
    std::string_view module;
    auto slash = header.find('/');
    if (slash != std::string_view::npos) {
        module = header.substr(0, slash);
        if (!startsWith(module, "Qt")) return std::nullopt;
    } else if (auto it = qt.moduleOfHeader.find(header); it != qt.moduleOfHeader.end()) {
        module = it->second;
    } else if (!(header[1] >= 'A' && header[1] <= 'Z') && !startsWith(header, "Qt")) {
        return std::nullopt;
    }
    // A header known by its spelling alone has an empty module here and counts as plain Qt, so
    // without the index a bare "QWidget" is not held to the widgets rule.
    return isQtWidgetsModule(module) ? qtWidgetsName : qtName;
}

std::string joined(const std::vector<std::string>& items, std::string_view separator) {
    std::string out;
    for (const auto& item : items) {
        if (!out.empty()) out += separator;
        out += item;
    }
    return out;
}

// Checks one outside header of a file in `unit`.
std::optional<std::string> libraryRule(std::string_view path, std::string_view unit, Layer layer,
                                       std::string_view header, const QtModules& qt) {
    // Qt is settled before the table and always returns from this block, so no library row can
    // apply to a Qt header.
    if (auto family = qtFamily(header, qt)) {
        if (*family == qtWidgetsName) {
            if (layer == Layer::editorWidgets) return std::nullopt;
            return std::string("Qt Widgets only in editor/design, editor/timeline and editor/app, not in ") +
                   std::string(layerName(layer));
        }
        if (contains(qtLayers(), layer)) return std::nullopt;
        return std::string("Qt is not for ") + std::string(layerName(layer));
    }
    for (const auto& row : libraryRows()) {
        bool matches = std::any_of(row.headerPrefixes.begin(), row.headerPrefixes.end(),
                                   [&](std::string_view p) { return startsWith(header, p); });
        if (!matches) continue;
        bool allowed = contains(row.layers, layer);
        // onlyPaths narrows the layers and never widens them: a listed folder still needs its
        // layer in the row.
        if (allowed && !row.onlyPaths.empty())
            allowed = std::any_of(row.onlyPaths.begin(), row.onlyPaths.end(), [&](std::string_view p) {
                // An entry may be a folder or the start of a path. "core/support/Json" is no
                // folder but matches core/support/JsonNode.cpp by path; a file in
                // render/tests/devicescene matches "render/devicescene" by its unit, though its
                // path begins differently.
                return matchesUnit(unit, p) || startsWith(path, p);
            });
        if (allowed) return std::nullopt;
        std::string rule = std::string(row.name) + " is not for ";
        // When the layer is right but the folder wrong, the message names the folder and the
        // places allowed: "GL is not for render/image (only render/devicescene)". From core it
        // names the layer instead.
        if (!row.onlyPaths.empty() && contains(row.layers, layer)) {
            std::vector<std::string> where(row.onlyPaths.begin(), row.onlyPaths.end());
            return rule + std::string(unit) + " (only " + joined(where, ", ") + ")";
        }
        return rule + std::string(layerName(layer));
    }
    return std::nullopt;
}

// Checks one project header of a file in `from`.
std::optional<std::string> projectRule(std::string_view from, Layer layer, bool fromTest, const Unit& to) {
    // Tested before the layers, so library code that includes test code gets this message even
    // where the layer would also be refused.
    if (to.test && !fromTest) return std::string("library code includes test code");
    auto toLayer = layerOf(to.name);
    if (!toLayer) return std::nullopt;
    for (const auto& row : reachRows())
        if (row.layer == layer && !contains(row.mayInclude, *toLayer))
            return std::string(layerName(layer)) + " must not include " + std::string(layerName(*toLayer));
    for (const auto& row : narrowRows()) {
        // Tests of a narrowed folder keep the full reach of their layer.
        if (row.unit != from || fromTest) continue;
        if (std::find(row.mayInclude.begin(), row.mayInclude.end(), to.name) == row.mayInclude.end())
            return std::string(row.why);
    }
    return std::nullopt;
}

// Points into the file list given to checkLayering, so an edge is valid only while that list is
// neither changed nor destroyed.
struct Edge {
    const SourceFile* file;
    const Include* include;
};

// Folders of library code that include each other, each group once.
void findCycles(const std::map<std::string, std::map<std::string, Edge>>& graph, std::vector<Finding>& findings) {
    // Tarjan's strongly connected components.
    std::map<std::string, int> index, low;
    // Holds the same names as `stack`, for a quick membership test; the two must be pushed and
    // popped together.
    std::set<std::string> onStack;
    std::vector<std::string> stack;
    std::vector<std::set<std::string>> groups;
    int next = 0;
    std::function<void(const std::string&)> visit = [&](const std::string& v) {
        // index is the order of first visit; low is the smallest index found so far that v can get
        // back to among folders still on the stack.
        index[v] = low[v] = next++;
        stack.push_back(v);
        onStack.insert(v);
        // A folder that is included but includes no other has no row in the graph.
        if (auto it = graph.find(v); it != graph.end())
            for (const auto& [w, edge] : it->second) {
                if (!index.count(w)) {
                    visit(w);
                    low[v] = std::min(low[v], low[w]);
                } else if (onStack.count(w)) {
                    // A visited folder that has left the stack belongs to a finished group and
                    // must not lower v.
                    low[v] = std::min(low[v], index[w]);
                }
            }
        // v cannot reach anything older, so it and all above it on the stack form one group. With
        // captions (0) and effects (1) including each other, effects gets low 1, then 0 from
        // captions; only captions has low equal to index, and it pops both.
        if (low[v] == index[v]) {
            std::set<std::string> group;
            for (;;) {
                std::string w = stack.back();
                stack.pop_back();
                onStack.erase(w);
                group.insert(w);
                if (w == v) break;
            }
            // A group of one is a folder outside any loop; checkLayering adds no edge from a
            // folder to itself.
            if (group.size() > 1) groups.push_back(std::move(group));
        }
    };
    for (const auto& [v, edges] : graph)
        if (!index.count(v)) visit(v);

    for (const auto& group : groups) {
        if (group == allowedCycle()) continue;
        // Shown at the first include that stays inside the group.
        const std::string& first = *group.begin();
        // Always found: in a group of two or more, each folder has an edge to another member. That
        // is also why graph.at cannot throw.
        const Edge* shown = nullptr;
        for (const auto& [to, edge] : graph.at(first))
            if (group.count(to)) {
                shown = &edge;
                break;
            }
        std::vector<std::string> names(group.begin(), group.end());
        findings.push_back({shown->file->path, shown->include->line, shown->include->header,
                            "folders include each other: " + joined(names, ", ")});
    }
}

}  // namespace

// Works on file paths and on include headers alike, since both start at the repository root. With
// fewer than three parts there is no inner folder, so "core/Foo.hpp" belongs to "core".
Unit unitOf(std::string_view path) {
    auto parts = split(path);
    if (parts.empty()) return {};
    std::string lib(parts[0]);
    bool test = std::find(parts.begin() + 1, parts.end(), "tests") != parts.end();
    if (parts.size() < 3) return {lib, test};
    // "core/tests/theme/EasingTests.cpp" has four parts and belongs to "core/theme";
    // "core/tests/main.cpp" has three and belongs to "core/tests".
    if ((lib == "core" || lib == "render" || lib == "kit") && parts[1] == "tests")
        return {parts.size() >= 4 ? lib + "/" + std::string(parts[2]) : lib + "/tests", true};
    if (lib == "player") return {lib, test};
    return {lib + "/" + std::string(parts[1]), test};
}

// An empty or absent root gives an empty index, and qtFamily then goes by folder and spelling.
QtModules QtModules::fromIncludeRoot(const fs::path& root) {
    QtModules modules;
    std::error_code ec;
    if (root.empty() || !fs::is_directory(root, ec)) return modules;
    for (const auto& dir : fs::directory_iterator(root, ec)) {
        std::string module = dir.path().filename().string();
        if (!dir.is_directory() || !startsWith(module, "Qt")) continue;
        for (const auto& file : fs::directory_iterator(dir.path(), ec)) {
            std::string name = file.path().filename().string();
            // Class headers have no extension; the first module listing one wins.
            if (name.find('.') == std::string::npos) modules.moduleOfHeader.emplace(name, module);
        }
    }
    return modules;
}

// Reads line by line and evaluates no conditions, so includes in both branches of an #if are
// listed. A last line without a newline is still read.
std::vector<Include> parseIncludes(std::string_view text) {
    std::vector<Include> out;
    int line = 0;
    while (!text.empty()) {
        ++line;
        auto end = text.find('\n');
        std::string_view s = text.substr(0, end);
        // The rest is cut off before any `continue`, so each pass consumes a line and the count
        // stays right for skipped ones.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        auto skipBlanks = [&] {
            while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
        };
        skipBlanks();
        if (s.empty() || s.front() != '#') continue;
        s.remove_prefix(1);
        skipBlanks();
        if (!startsWith(s, "include")) continue;
        s.remove_prefix(7);
        skipBlanks();
        if (s.empty() || (s.front() != '<' && s.front() != '"')) continue;
        char close = s.front() == '<' ? '>' : '"';
        // The search starts after the opening mark, since a quote closes with the same character.
        // In <vector> it stops at 7, and substr(1, 6) is the name.
        auto stop = s.find(close, 1);
        if (stop == std::string_view::npos) continue;
        out.push_back({line, std::string(s.substr(1, stop - 1)), close == '>'});
    }
    return out;
}

std::vector<SourceFile> scanSources(const fs::path& repository, const std::vector<std::string>& roots) {
    static const std::set<std::string> extensions = {".cpp", ".hpp", ".h", ".cc", ".hh", ".ipp", ".inl"};
    std::vector<SourceFile> files;
    for (const auto& root : roots) {
        std::error_code ec;
        // A root that is not a folder is skipped without an error.
        if (!fs::is_directory(repository / root, ec)) continue;
        for (auto it = fs::recursive_directory_iterator(repository / root, ec);
             it != fs::recursive_directory_iterator(); it.increment(ec)) {
            std::string name = it->path().filename().string();
            if (it->is_directory()) {
                // Has to be called before the iterator moves on, since it cancels the descent that
                // the next increment would make.
                if (name == "fixtures" || name.starts_with(".")) it.disable_recursion_pending();
                continue;
            }
            if (!it->is_regular_file() || !extensions.count(it->path().extension().string())) continue;
            std::ifstream in(it->path(), std::ios::binary);
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // Forward slashes on each platform, because split and the tables know no other
            // separator.
            files.push_back({fs::relative(it->path(), repository).generic_string(), parseIncludes(text)});
        }
    }
    // Directory order is unspecified; sorting keeps the findings, and the include shown for a
    // cycle, the same from run to run.
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    return files;
}

std::vector<Finding> checkLayering(const std::vector<SourceFile>& files, const QtModules& qt) {
    std::vector<Finding> findings;
    std::map<std::string, std::map<std::string, Edge>> graph;
    for (const auto& file : files) {
        Unit from = unitOf(file.path);
        auto layer = layerOf(from.name);
        if (!layer) continue;
        for (const auto& include : file.includes) {
            std::optional<std::string> broken;
            auto first = split(include.header);
            // A quoted header without a folder, or from an unknown first folder, is judged as an
            // outside header.
            bool project = !include.angled && first.size() > 1 && libraries().count(first[0]);
            if (project) {
                Unit to = unitOf(include.header);
                broken = projectRule(from.name, *layer, from.test, to);
                // The edge is kept even if the include already broke a rule. emplace ignores later
                // includes between the same two folders, so the first one in file order is the one
                // a cycle can show.
                if (!from.test && !to.test && to.name != from.name)
                    graph[from.name].emplace(to.name, Edge{&file, &include});
            } else {
                broken = libraryRule(file.path, from.name, *layer, include.header, qt);
            }
            if (broken) findings.push_back({file.path, include.line, include.header, *broken});
        }
    }
    // Needs the complete graph, so cycle findings follow all the per-include ones.
    findCycles(graph, findings);
    return findings;
}

// For example "core/theme/Easing.cpp:3: QObject: Qt is not for the core library".
std::string describe(const Finding& f) {
    return f.path + ":" + std::to_string(f.line) + ": " + f.header + ": " + f.rule;
}

}  // namespace klipo::layering
