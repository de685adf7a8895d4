/*
 * Exercises the font registry through its process-wide shared instance: which paths it records,
 * which files it agrees to open, and what names, metrics and axes it reads from them. Fixture
 * fonts are copied or built in a temporary folder, registered or requested by path, then looked up
 * again by PostScript name, family or character. Because the shared registry keeps its state from
 * one test to the next, counts are compared with a value taken beforehand, and new fixture files
 * get fresh paths.
 */
#include "render/text/FontRegistry.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "render/tests/text/FontTesting.hpp"
#include "render/text/FontFace.hpp"

namespace klipo {
namespace {

using testing::TempFolder;

// Eight threads make 20 calls each, so 160 registrations of one path race, and the count may still
// grow by just one. The fresh folder guarantees that the path was not registered before.
TEST(FontRegistry, RegistersEachPathOnceAcrossThreads) {
    TempFolder folder;
    auto path = testing::copyFont(testing::kDejaVuSans, folder / "Once.ttf").string();
    auto& registry = FontRegistry::shared();
    std::size_t before = registry.registeredPathCount();

    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            for (int k = 0; k < 20; ++k) registry.registerFontIfNeeded(path);
        });
    // Joining comes before the counts are read, and also before the locals that the threads
    // capture by reference go out of scope.
    for (auto& t : threads) t.join();

    EXPECT_EQ(registry.registeredPathCount(), before + 1);
    EXPECT_TRUE(registry.isRegistered(path));
}

// A missing optional and an optional holding an empty string are separate inputs, and neither may
// add a path.
TEST(FontRegistry, AbsentOrEmptyPathRegistersNothing) {
    auto& registry = FontRegistry::shared();
    std::size_t before = registry.registeredPathCount();
    registry.registerFontIfNeeded(std::optional<std::string>());
    registry.registerFontIfNeeded(std::optional<std::string>(""));
    EXPECT_EQ(registry.registeredPathCount(), before);
}

// The copy carries the same PostScript name as the installed font, so only the returned path tells
// which of the two was found. The upper-case extension must not stop the file from being accepted.
TEST(FontRegistry, RegisteredFileIsFoundByPostScriptNameBeforeTheInstalledOne) {
    TempFolder folder;
    auto path = testing::copyFont(testing::kDejaVuSansBold, folder / "Brand.TTF").string();
    auto& registry = FontRegistry::shared();
    registry.registerFontIfNeeded(path);
    auto found = registry.findPostScriptName("DejaVuSans-Bold");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->path, path);
    EXPECT_EQ(found->faceIndex, 0);
}

// Only a leading tilde that stands for a known home is replaced. A tilde further inside the path,
// a relative path and an unknown user's name come back unchanged.
TEST(FontRegistry, TildeIsExpandedBeforeTheOncePerPathCheck) {
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    struct Case {
        std::string in, out;
    } cases[] = {
        {"~", home},
        {"~/fonts/a.ttf", std::string(home) + "/fonts/a.ttf"},
        {"/abs/~/a.ttf", "/abs/~/a.ttf"},
        {"rel/a.ttf", "rel/a.ttf"},
        {"~no-such-user-klipo/a.ttf", "~no-such-user-klipo/a.ttf"},
    };
    for (const auto& c : cases) EXPECT_EQ(FontRegistry::expandTilde(c.in), c.out) << c.in;

    // Registering with the tilde and asking with the full path shows that the expanded form is the
    // key. The file does not exist, so a path counts as registered even when nothing could be
    // loaded from it.
    auto& registry = FontRegistry::shared();
    registry.registerFontIfNeeded("~/klipo-missing-font.ttf");
    EXPECT_TRUE(registry.isRegistered(std::string(home) + "/klipo-missing-font.ttf"));
}

// A font path from a document may name anything: none of these may block,
// be parsed in full or reach the matcher.
TEST(FontRegistry, OnlyRegularFilesWithinTheCapAreRead) {
    TempFolder folder;
    // Opening a pipe for reading normally waits for a writer, and there is none here, so a plain
    // open would hang the test.
    auto fifo = folder / "pipe.ttf";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto dir = folder / "dir.ttf";
    std::filesystem::create_directory(dir);
    auto huge = folder / "huge.ttf";
    testing::copyFont(testing::kDejaVuSans, huge);
    // The file begins as a valid font and is extended to one byte past the cap, so its size alone
    // is the reason to refuse it.
    std::filesystem::resize_file(huge, FontRegistry::maxFontFileBytes + 1);  // sparse
    auto text = folder / "notes.ttf";
    testing::writeBytes(text, "not a font at all");

    auto& registry = FontRegistry::shared();
    // Each path is remembered as registered although its content is refused. The name and the face
    // are then asked for separately, since either request could otherwise open the file.
    for (const auto& p : {fifo, dir, huge, text}) {
        registry.registerFontIfNeeded(p.string());
        EXPECT_TRUE(registry.isRegistered(p.string())) << p;
        EXPECT_FALSE(registry.postScriptName(p)) << p;
        EXPECT_FALSE(registry.face(FontFaceRequest{{p.string(), 0}, std::nullopt, false})) << p;
    }
    EXPECT_FALSE(registry.postScriptName(folder / "missing.ttf"));
}

// The names our reader gives agree with the font matcher's own scanner, for
// TrueType, CFF and collection files (a collection names its first face).
TEST(FontRegistry, PostScriptNamesAgreeWithFcScan) {
    TempFolder folder;
    auto ttc = folder / "Pair.ttc";
    // Bold goes first, so the collection's own name must be DejaVuSans-Bold, and the regular face
    // ends up at index 1.
    testing::writeCollection({testing::kDejaVuSansBold, testing::kDejaVuSans}, ttc);
    struct Case {
        std::filesystem::path file;
        std::string expected;
    } cases[] = {
        {testing::kDejaVuSans, "DejaVuSans"},
        {testing::kInterRegular, "Inter-Regular"},
        {ttc, "DejaVuSans-Bold"},
    };
    for (const auto& c : cases) {
        // The format prints one line per face, so a collection gives several lines and only the
        // first is compared.
        std::string scanned = testing::runProgram({"fc-scan", "--format", "%{postscriptname}\n", c.file.string()});
        std::string first = scanned.substr(0, scanned.find('\n'));
        auto name = FontRegistry::shared().postScriptName(c.file);
        ASSERT_TRUE(name) << c.file;
        // The fixed name is checked as well as the scanner's, so an empty or wrong answer shared
        // by both cannot pass.
        EXPECT_EQ(*name, c.expected) << c.file;
        EXPECT_EQ(*name, first) << c.file;
    }
    // Both faces of the collection reach the matcher.
    FontRegistry::shared().registerFontIfNeeded(ttc.string());
    auto second = FontRegistry::shared().findPostScriptName("DejaVuSans");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->path, ttc.string());
    EXPECT_EQ(second->faceIndex, 1);
}

// Asking twice with an equal request must give the same face. The metrics are whole font units,
// independent of any text size, and the descender is a positive distance below the baseline.
TEST(FontRegistry, LoadsFacesOnceWithUnhintedMetrics) {
    auto& registry = FontRegistry::shared();
    FontFaceRequest request{{testing::kDejaVuSans.string(), 0}, std::nullopt, false};
    auto face = registry.face(request);
    ASSERT_TRUE(face);
    EXPECT_EQ(registry.face(request), face);
    EXPECT_EQ(face->postScriptName(), "DejaVuSans");
    EXPECT_EQ(face->familyName(), "DejaVu Sans");
    // DejaVu Sans: 2048 units per em, hhea ascender 1901, descender 483.
    EXPECT_EQ(face->metrics().unitsPerEm, 2048);
    EXPECT_EQ(face->metrics().ascender, 1901);
    EXPECT_EQ(face->metrics().descender, 483);
    EXPECT_EQ(face->metrics().weightClass, 400);
    EXPECT_TRUE(face->hasGlyph(U'A'));
    EXPECT_FALSE(face->hasGlyph(U'中'));
    // A static font reports no weight axis at all, rather than one with a single value.
    EXPECT_FALSE(face->weightAxis());

    auto bold = registry.face(FontFaceRequest{{testing::kDejaVuSansBold.string(), 0}, std::nullopt, false});
    ASSERT_TRUE(bold);
    EXPECT_EQ(bold->metrics().weightClass, 700);
}

TEST(FontRegistry, ReadsTheWeightAxisOfAVariableFace) {
    TempFolder folder;
    auto variable = folder / "Variable.ttf";
    testing::writeWithWeightAxis(testing::kDejaVuSans, variable, 200, 400, 800);
    // The request asks for weight 650, inside the 200 to 800 range, yet the axis read back is the
    // declared one with its default of 400: the chosen weight does not alter it.
    auto face = FontRegistry::shared().face(FontFaceRequest{{variable.string(), 0}, 650.0, false});
    ASSERT_TRUE(face);
    ASSERT_TRUE(face->weightAxis());
    EXPECT_EQ(*face->weightAxis(), (FontVariationAxis{200, 400, 800}));
}

TEST(FontRegistry, FamilyAndNameLookups) {
    auto& registry = FontRegistry::shared();
    auto inter = registry.facesNamed("inter");
    // The lower-case query must still match the family Inter. Stopping on an empty result keeps
    // the loop below from passing without checking anything.
    ASSERT_FALSE(inter.empty());
    for (const auto& c : inter) EXPECT_EQ(c.family, "Inter");
    auto regular = registry.findPostScriptName("Inter-Regular");
    ASSERT_TRUE(regular);
    // Starting from the regular face, the family list must reach its siblings, including an
    // upright one of weight 900.
    auto family = registry.familyFaces(*regular);
    bool hasBlack = false;
    for (const auto& c : family) hasBlack |= c.weight == 900 && !c.italic;
    EXPECT_TRUE(hasBlack);
    EXPECT_TRUE(registry.facesNamed("No Such Family").empty());

    // The pinned font set has a face for the Cyrillic letter but none for the Chinese one, so
    // adding a font with Chinese glyphs to that set would break the second check.
    auto covering = registry.facesCovering(U'Ж');
    EXPECT_FALSE(covering.empty());
    EXPECT_TRUE(registry.facesCovering(U'中').empty());
}

}  // namespace
}  // namespace klipo
