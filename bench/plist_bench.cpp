// How long the plist library takes on the worst Info.plists PlistBounds
// still calls "within" under the font lookup's limits, and how long the
// font lookup takes on an app that lists one font name 100,000 times.
//   shapes: for each shape the library reads slowest (keys of one hash,
//     repeated keys, character references, many values), the largest list
//     the measure accepts, found by bisection; printed with the next larger
//     one's verdict, the measure's time and the library's processor time to
//     read and free it (median of 3; goal: a quarter of a second on a fast
//     machine, so about a second on one four times slower).
//   references: texts of character references of growing sizes (escaped
//     HTML as about boxes and licences hold, a reference every 7 bytes; and
//     references alone), each with the steps the measure counts for it and
//     the library's processor time (median of 3): the library's pace, in ns
//     a step, on either side of a core's cache.
//   fonts: declaredFont on an app folder of 2,000 small files whose binary
//     Info.plist lists names that are found nowhere (goal: about one walk of
//     the folder, some milliseconds).
// "bench FILE..." prints each file's verdict and measure time instead, and
// with "--read" first, the library's time too (which a refused file may
// take minutes for).
#include <fmt/format.h>
#include <plist/plist.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench/BenchSupport.hpp"
#include "core/support/Files.hpp"
#include "render/brand/BrandFontResolver.hpp"
#include "render/brand/PlistBounds.hpp"
#include "render/tests/brand/BinaryPlistBuilder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace klipo;
using klipo::bench::Clock;
using klipo::bench::median;
using klipo::bench::processCpuMs;
using klipo::bench::since;

constexpr PlistBounds::Limits limits{BrandFontResolver::maxInfoPlistNesting, BrandFontResolver::maxInfoPlistReadBytes,
                                     BrandFontResolver::maxInfoPlistSteps};

const char* verdictName(PlistBounds::Verdict v) {
    switch (v) {
        case PlistBounds::Verdict::within: return "within";
        case PlistBounds::Verdict::beyond: return "beyond";
        case PlistBounds::Verdict::unreadable: return "unreadable";
    }
    return "?";
}

std::string repeat(std::string_view s, std::size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

// 16 pairs of "az" or "bY" after `prefix`: 2^16 keys of one djb2 hash
// (33 * 'a' + 'z' == 33 * 'b' + 'Y'), the plist library's key hash.
std::string oneHashKey(std::size_t i, std::size_t prefix = 0) {
    std::string key(prefix, 'p');
    for (int bit = 15; bit >= 0; --bit) key += (i >> bit) & 1 ? "bY" : "az";
    return key;
}

std::string numberedKey(std::size_t i) { return fmt::format("k{:06}", i); }

const std::string xmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";
const std::string xmlTail = "</plist>\n";

std::string xmlDict(std::size_t n, const std::function<std::string(std::size_t)>& key, const std::string& value) {
    std::string out = "<dict>\n";
    for (std::size_t i = 0; i < n; ++i) out += "<key>" + key(i) + "</key>" + value + "\n";
    return out + "</dict>\n";
}

// The fewest steps under which the measure calls `bytes` within (with the
// other limits as they are), or none below 2^40.
std::optional<std::uint64_t> stepsCounted(const std::string& bytes) {
    std::uint64_t low = 0, high = std::uint64_t(1) << 40;
    PlistBounds::Limits roomy = limits;
    roomy.steps = high;
    if (PlistBounds::measure(bytes, roomy) != PlistBounds::Verdict::within) return std::nullopt;
    while (low < high) {
        roomy.steps = low + (high - low) / 2;
        if (PlistBounds::measure(bytes, roomy) == PlistBounds::Verdict::within) high = roomy.steps;
        else low = roomy.steps + 1;
    }
    return low;
}

// A binary list of one dictionary whose keys are `keys` (references into
// `names`) and whose values are one string.
std::string binaryDict(const std::vector<std::string>& names, const std::vector<std::size_t>& keys) {
    BinaryPlistBuilder b;
    std::vector<std::uint32_t> objects;
    for (const std::string& name : names) objects.push_back(b.ascii(name));
    std::vector<std::uint32_t> keyRefs;
    for (std::size_t k : keys) keyRefs.push_back(objects[k]);
    const std::uint32_t value = b.ascii("x");
    return b.bytes(b.dict(keyRefs, std::vector<std::uint32_t>(keys.size(), value)));
}

double measureMs(const std::string& bytes, PlistBounds::Verdict& verdict) {
    const auto t0 = Clock::now();
    verdict = PlistBounds::measure(bytes, limits);
    return since(t0) * 1e3;
}

// The library's processor time to build the list and free it, in ms.
double readMs(const std::string& bytes, bool& read) {
    const double t0 = processCpuMs();
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), std::uint32_t(bytes.size()), &root);
    read = root != nullptr;
    if (root) plist_free(root);
    return processCpuMs() - t0;
}

struct Shape {
    const char* name;
    std::function<std::string(std::size_t)> make;
    std::size_t most;  // the bisection's upper end
};

void runShape(const Shape& shape) {
    PlistBounds::Verdict verdict{};
    std::size_t low = 0, high = shape.most;  // within at `low` (or 0), not at `high + 1`
    while (low < high) {
        const std::size_t mid = low + (high - low + 1) / 2;
        measureMs(shape.make(mid), verdict);
        if (verdict == PlistBounds::Verdict::within) low = mid;
        else high = mid - 1;
    }
    if (low == 0) {
        std::printf("%-58s none within\n", shape.name);
        return;
    }
    const std::string bytes = shape.make(low);
    std::vector<double> measured, read;
    bool built = false;
    for (int round = 0; round < 3; ++round) {
        measured.push_back(measureMs(bytes, verdict));
        read.push_back(readMs(bytes, built));
    }
    PlistBounds::Verdict next{};
    if (low < shape.most) measureMs(shape.make(low + 1), next);
    std::printf("%-58s n %7zu  %9.2f MB  measure %6.1f ms  library %7.1f ms%s  (n + 1: %s)\n", shape.name, low,
                double(bytes.size()) / 1e6, median(measured), median(read), built ? "" : " (refused)",
                low < shape.most ? verdictName(next) : "not tried");
}

void runShapes() {
    const std::string fourKiB = "<string>" + std::string(4096, 'x') + "</string>";
    const std::string fourMiB(4 << 20, 'x');
    const Shape shapes[] = {
        {"XML: n keys of one hash",
         [](std::size_t n) {
             return xmlHead + xmlDict(n, [](std::size_t i) { return oneHashKey(i); }, "<true/>") + xmlTail;
         },
         1 << 16},
        {"XML: n keys of one hash, 4 KiB of text after each",
         [&](std::size_t n) {
             return xmlHead + xmlDict(n, [](std::size_t i) { return oneHashKey(i); }, fourKiB) + xmlTail;
         },
         1 << 16},
        {"XML: n keys of one hash, 1 KiB long",
         [](std::size_t n) {
             return xmlHead + xmlDict(n, [](std::size_t i) { return oneHashKey(i, 992); }, "<true/>") + xmlTail;
         },
         1 << 16},
        {"XML: n distinct keys, then the last n times more",
         [](std::size_t n) {
             const auto key = [n](std::size_t i) { return numberedKey(std::min(i, n - 1)); };
             return xmlHead + xmlDict(2 * n, key, "<true/>") + xmlTail;
         },
         1 << 16},
        {"XML: n dictionaries of 200 keys of one hash",
         [](std::size_t n) {
             return xmlHead + "<array>\n" +
                    repeat(xmlDict(200, [](std::size_t i) { return oneHashKey(i); }, "<true/>"), n) + "</array>\n" +
                    xmlTail;
         },
         1 << 12},
        {"XML: a text of n references",
         [](std::size_t n) { return xmlHead + "<string>" + repeat("&amp;", n) + "</string>\n" + xmlTail; }, 1 << 20},
        {"XML: a 4 MiB text, n references ahead of it",
         [&](std::size_t n) {
             return xmlHead + "<string>" + repeat("&amp;", n) + fourMiB + "</string>\n" + xmlTail;
         },
         1 << 20},
        {"XML: n strings of 100 bytes",
         [](std::size_t n) {
             return xmlHead + "<array>\n" + repeat("<string>" + std::string(100, 'x') + "</string>\n", n) +
                    "</array>\n" + xmlTail;
         },
         1 << 20},
        {"binary: a dictionary of n keys of one string",
         [](std::size_t n) { return binaryDict({"UIAppFonts"}, std::vector<std::size_t>(n, 0)); }, 1 << 20},
        {"binary: a dictionary of n keys of one hash",
         [](std::size_t n) {
             std::vector<std::string> names;
             std::vector<std::size_t> keys;
             for (std::size_t i = 0; i < n; ++i) {
                 names.push_back(oneHashKey(i));
                 keys.push_back(i);
             }
             return binaryDict(names, keys);
         },
         1 << 16},
    };
    std::printf("load %s; limits: %zu levels, %zu bytes once read, %llu steps\n", bench::loadAverage().c_str(),
                limits.depth, limits.bytes, static_cast<unsigned long long>(limits.steps));
    for (const Shape& shape : shapes) runShape(shape);
}

void runReferences() {
    const std::string paragraph = "&lt;p&gt;&lt;b&gt;Example&lt;/b&gt; &amp; friends &#169; 2026&lt;/p&gt;\n";
    struct Text {
        const char* name;
        std::string unit;
    } const texts[] = {{"escaped HTML", paragraph}, {"references alone", "&amp;"}};
    const std::size_t sizes[] = {35'000, 100'000, 140'000, 200'000, 300'000, 500'000, 1'000'000, 2'000'000};
    for (const Text& text : texts) {
        for (std::size_t size : sizes) {
            const std::string bytes =
                xmlHead + "<dict><key>About</key><string>" + repeat(text.unit, size / text.unit.size()) +
                "</string></dict>\n" + xmlTail;
            const std::optional<std::uint64_t> steps = stepsCounted(bytes);
            std::vector<double> read;
            bool built = false;
            for (int round = 0; round < 3; ++round) read.push_back(readMs(bytes, built));
            const double ms = median(read);
            if (steps)
                std::printf("references: %-16s %9zu bytes  %12llu steps  library %8.1f ms%s  %6.2f ns a step\n",
                            text.name, size, static_cast<unsigned long long>(*steps), ms, built ? "" : " (refused)",
                            ms * 1e6 / double(std::max<std::uint64_t>(*steps, 1)));
            else
                std::printf("references: %-16s %9zu bytes  beyond the other limits  library %8.1f ms\n", text.name,
                            size, ms);
        }
    }
}

// A binary Info.plist listing the fonts, one object for each distinct name
// as writers keep them.
std::string binaryInfoPlist(const std::vector<std::string>& fonts) {
    BinaryPlistBuilder b;
    std::map<std::string, std::uint32_t> objects;
    std::vector<std::uint32_t> list;
    for (const std::string& font : fonts) {
        if (!objects.contains(font)) objects[font] = b.ascii(font);
        list.push_back(objects[font]);
    }
    const std::uint32_t fontList = b.array(list);
    return b.bytes(b.dict({b.ascii("CFBundleName"), b.ascii("UIAppFonts")}, {b.ascii("App"), fontList}));
}

void runFonts() {
    const fs::path app = fs::temp_directory_path() / fmt::format("klipo-plist-bench-{}", getpid()) / "App.app";
    for (int k = 0; k < 2000; ++k) {
        const fs::path folder = app / fmt::format("Resources{}.lproj", k % 50);
        fs::create_directories(folder);
        writeFileAtomically(folder / fmt::format("file{}.nib", k), "x");
    }
    struct Case {
        const char* name;
        std::vector<std::string> entries;
    };
    std::vector<std::string> distinct;
    for (int i = 0; i < 100'000; ++i) distinct.push_back(fmt::format("Missing{}.ttf", i));
    const Case cases[] = {
        {"one name found nowhere, 100,000 times", std::vector<std::string>(100'000, "Missing.ttf")},
        {"100,000 distinct names found nowhere", distinct},
        {"one name found nowhere", {"Missing.ttf"}},
    };
    for (const Case& c : cases) {
        writeFileAtomically(app / "Info.plist", binaryInfoPlist(c.entries));
        std::vector<double> wall, cpu;
        for (int round = 0; round < 3; ++round) {
            const double cpu0 = processCpuMs();
            const auto t0 = Clock::now();
            if (BrandFontResolver::declaredFont(app)) std::printf("  (a font was found)\n");
            wall.push_back(since(t0) * 1e3);
            cpu.push_back(processCpuMs() - cpu0);
        }
        std::printf("fonts: %-40s 2,000 files: %7.1f ms (processor %7.1f ms)\n", c.name, median(wall), median(cpu));
    }
    fs::remove_all(app.parent_path());
}

void runFiles(int first, int argc, char** argv, bool read) {
    for (int i = first; i < argc; ++i) {
        const std::string bytes = readFile(argv[i], std::size_t(1) << 30);
        PlistBounds::Verdict verdict{};
        const double ms = measureMs(bytes, verdict);
        std::printf("%s: %.2f MB, %s, measure %.1f ms", argv[i], double(bytes.size()) / 1e6, verdictName(verdict), ms);
        if (read) {
            bool built = false;
            const double libraryMs = readMs(bytes, built);
            std::printf(", library %.1f ms%s", libraryMs, built ? "" : " (refused)");
        }
        std::printf("\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    const bool read = argc > 1 && !std::strcmp(argv[1], "--read");
    const int first = read ? 2 : 1;
    if (first < argc) {
        runFiles(first, argc, argv, read);
        return 0;
    }
    runShapes();
    runReferences();
    runFonts();
    return 0;
}
