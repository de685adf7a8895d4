/*
 * Exercises recognising, reading and saving composition bundles with real files in a temporary
 * folder that belongs to one test. Tests that save work on a hand-made folder or a copied fixture,
 * then compare the raw bytes of composition.json as well as the decoded spec. Several also count
 * the folder's entries, because a save that leaves its temporary file behind would otherwise go
 * unnoticed. The size tests rely on save and read sharing one cap, so that whatever was saved can
 * be opened again.
 */
#include "core/project/CompositionProjectBundle.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>

#include "core/support/Failure.hpp"
#include "core/support/Files.hpp"
#include "core/support/JsonCoding.hpp"

namespace klipo {
namespace {

namespace fs = std::filesystem;

// Source bundles, to be treated as read-only: a test that saves takes its own copy through
// copyFixture.
const fs::path fixtures = fs::path(KLIPO_FIXTURES_DIR) / "composition";

// Gives each test an empty folder before it runs and removes that folder afterwards, even when a
// fatal assertion ends the test early.
class CompositionProjectBundleTests : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps parallel runs apart and the test name keeps tests within one run
        // apart.
        root = fs::temp_directory_path() / ("klipo-bundle-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids get reused, so a run that crashed may have left a folder of this name.
        // Removing a missing path is not an error.
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }

    // Copies a whole fixture into root and returns the path of the copy. Copying the same fixture
    // twice in one test would throw, since the options do not allow overwriting files.
    fs::path copyFixture(const std::string& name) {
        fs::path target = root / name;
        fs::copy(fixtures / name, target, fs::copy_options::recursive);
        return target;
    }

    fs::path root;
};

TEST_F(CompositionProjectBundleTests, LayoutNames) {
    // Both names are plain path joins, so the bundle does not have to exist.
    EXPECT_EQ(CompositionProjectBundle::specURL("/a/b.klipocomp"), fs::path("/a/b.klipocomp/composition.json"));
    EXPECT_EQ(CompositionProjectBundle::assetsURL("/a/b.klipocomp"), fs::path("/a/b.klipocomp/assets"));
}

// The extension is matched by exact case and composition.json only has to exist: a folder of that
// name is enough here, and it is read that rejects it.
TEST_F(CompositionProjectBundleTests, IsBundleChecksOnlyTheExtensionAndAnEntry) {
    fs::create_directories(root / "upper.KLIPOCOMP");
    std::ofstream(root / "upper.KLIPOCOMP" / "composition.json") << "{}";
    fs::create_directories(root / "empty.klipocomp");
    fs::create_directories(root / "folder.klipocomp" / "composition.json");
    fs::create_directories(root / "plain");
    std::ofstream(root / "plain" / "composition.json") << "{}";

    EXPECT_FALSE(CompositionProjectBundle::isBundle(root / "upper.KLIPOCOMP"));
    EXPECT_FALSE(CompositionProjectBundle::isBundle(root / "empty.klipocomp"));
    EXPECT_TRUE(CompositionProjectBundle::isBundle(root / "folder.klipocomp"));
    // With a trailing slash the path's last component is empty, and so is its extension, so
    // isBundle has to look past the slash.
    EXPECT_TRUE(CompositionProjectBundle::isBundle(root / "folder.klipocomp/"));
    EXPECT_FALSE(CompositionProjectBundle::isBundle(root / "plain"));
    EXPECT_FALSE(CompositionProjectBundle::isBundle(root / "missing.klipocomp"));
}

// read does not ask isBundle first: any folder holding a composition.json will do. The document
// has a single key, so the other fields must be allowed to be absent.
TEST_F(CompositionProjectBundleTests, ReadIgnoresTheFolderName) {
    fs::create_directories(root / "any.folder");
    std::ofstream(root / "any.folder" / "composition.json") << R"({"seed": 3})";
    EXPECT_EQ(CompositionProjectBundle::read(root / "any.folder").seed, 3);
}

TEST_F(CompositionProjectBundleTests, ReadFailuresPassThroughOrAreClear) {
    // A missing document surfaces as the file system's own exception, not wrapped in a Failure.
    EXPECT_THROW(CompositionProjectBundle::read(root / "nothing.klipocomp"), fs::filesystem_error);

    fs::create_directories(root / "bad.klipocomp");
    // Valid JSON with a string where the scenes belong, so the error comes from decoding and not
    // from parsing.
    std::ofstream(root / "bad.klipocomp" / "composition.json") << R"({"scenes": "x"})";
    EXPECT_THROW(CompositionProjectBundle::read(root / "bad.klipocomp"), DecodingError);

    // A folder, a FIFO and an oversized file in the document's place.
    fs::create_directories(root / "folder.klipocomp" / "composition.json");
    fs::create_directories(root / "fifo.klipocomp");
    // Opening a FIFO for reading normally blocks until a writer appears. There is no writer here,
    // so a read that did not guard against this would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo((root / "fifo.klipocomp" / "composition.json").c_str(), 0600), 0);
    fs::create_directories(root / "huge.klipocomp");
    std::ofstream(root / "huge.klipocomp" / "composition.json") << "{}";
    // Growing the file by resizing gives a size one byte over the cap without writing that much
    // data from the test.
    fs::resize_file(root / "huge.klipocomp" / "composition.json", CompositionProjectBundle::maxSpecBytes + 1);
    // Caught by hand instead of with EXPECT_THROW, because the message must also name
    // composition.json for the user to know what was refused.
    for (const char* name : {"folder.klipocomp", "fifo.klipocomp", "huge.klipocomp"}) {
        try {
            CompositionProjectBundle::read(root / name);
            ADD_FAILURE() << name;
        } catch (const Failure& e) {
            EXPECT_NE(e.message().find("composition.json"), std::string::npos) << e.message();
        }
    }
}

// save expects the bundle folder to exist already and does not create it, not even as a side
// effect of failing.
TEST_F(CompositionProjectBundleTests, SaveIntoAMissingFolderFailsAndCreatesNothing) {
    EXPECT_ANY_THROW(CompositionProjectBundle::save(CompositionSpec{}, root / "gone.klipocomp"));
    EXPECT_FALSE(fs::exists(root / "gone.klipocomp"));
}

TEST_F(CompositionProjectBundleTests, SaveEscapesSlashesAndLeavesNoTemporaryFiles) {
    fs::create_directories(root / "out.klipocomp");
    CompositionSpec spec;
    spec.assetRoot = "/Users/me/media";
    CompositionProjectBundle::save(spec, root / "out.klipocomp");
    std::string bytes = readFile(root / "out.klipocomp" / "composition.json");
    // In the raw string each backslash is literal, so this looks for "\/" in the file. The space
    // after the colon belongs to the pretty form.
    EXPECT_NE(bytes.find(R"("assetRoot": "\/Users\/me\/media")"), std::string::npos) << bytes;
    // A default-constructed directory_iterator is the end, so the distance is the number of
    // entries: 1 means composition.json alone.
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "out.klipocomp"), fs::directory_iterator()), 1);
    EXPECT_EQ(CompositionProjectBundle::read(root / "out.klipocomp"), spec);
}

TEST_F(CompositionProjectBundleTests, FailedSaveLeavesTheDocumentAsItWas) {
    fs::path bundle = copyFixture("every-kind.klipocomp");
    const std::string before = readFile(bundle / "composition.json");
    CompositionSpec spec = CompositionProjectBundle::read(bundle);
    // JSON has no way to write NaN, so encoding throws, and it must do so before the file on disk
    // is touched.
    spec.scenes[0].layers[0].opacity = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(CompositionProjectBundle::save(spec, bundle), EncodingError);
    EXPECT_EQ(readFile(bundle / "composition.json"), before);
    // The fixture copy holds only composition.json, so a second entry would be a leftover of the
    // failed save.
    EXPECT_EQ(std::distance(fs::directory_iterator(bundle), fs::directory_iterator()), 1);
}

// A save killed while it writes leaves the old document or the new one,
// whole. The test kills the saving process as soon as anything in the bundle
// changes (a temporary file appears, the document changes size).
TEST_F(CompositionProjectBundleTests, AKillMidSaveLeavesTheOldDocumentOrTheNewOneWhole) {
    fs::path bundle = copyFixture("every-kind.klipocomp");
    const CompositionSpec old = CompositionProjectBundle::read(bundle);
    CompositionSpec bigger = old;
    // Ends up as the pretty encoding of bigger, the exact bytes a completed save must leave. At a
    // few MiB it stays well below the 64 MiB cap, so save has no cause to switch to the compact
    // form.
    std::string after;
    while (after.size() < (std::size_t{1} << 21)) {  // big enough to take a while to write
        bigger.scenes.insert(bigger.scenes.end(), bigger.scenes.begin(), bigger.scenes.end());
        after = JsonEncoder::bundle().encode(bigger);
    }
    // Lists the bundle afresh on every call, so the polling loop sees files appear.
    auto entries = [&] {
        std::vector<fs::path> names;
        for (const auto& entry : fs::directory_iterator(bundle)) names.push_back(entry.path());
        return names;
    };

    // A loaded machine may let a save finish before the test sees it start;
    // those rounds check the new document instead.
    int killedWhileWriting = 0;
    // Three kills are enough, and twenty rounds bound the time spent when the saves keep finishing
    // first.
    for (int round = 0; round < 20 && killedWhileWriting < 3; ++round) {
        // Puts the old document back, since the round before may have left the new one. The bytes
        // are read back so the comparison uses what save really wrote.
        CompositionProjectBundle::save(old, bundle);
        const std::string before = readFile(bundle / "composition.json");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // _exit ends the child without running destructors or exit handlers. Otherwise it
            // would go on with the parent's test run and remove the shared folder in TearDown.
            CompositionProjectBundle::save(bigger, bundle);
            ::_exit(0);
        }
        bool exited = false;
        // Polls without sleeping, to catch the save as early as possible. The loop ends when the
        // child has exited or when the bundle looks different.
        for (;;) {
            // With WNOHANG the call returns 0 while the child still runs, and the child's id once
            // it has exited and been reaped.
            if (::waitpid(child, nullptr, WNOHANG) == child) {
                exited = true;
                break;
            }
            std::error_code error;
            // On an error file_size returns the largest possible value instead of throwing. That
            // differs from the old size, so a document that is briefly missing also counts as a
            // change.
            if (entries().size() > 1 || fs::file_size(bundle / "composition.json", error) != before.size()) break;
        }
        // A child already reaped above must not be signalled, because its process id may by then
        // belong to another process.
        if (!exited) {
            ::kill(child, SIGKILL);
            // Waits until the child is really gone, so nothing can still be writing when the
            // document is read below.
            ASSERT_EQ(::waitpid(child, nullptr, 0), child);
            ++killedWhileWriting;
        }

        const std::string now = readFile(bundle / "composition.json");
        // Compared inside EXPECT_TRUE, with only the size reported, so that a failure does not
        // print megabytes of JSON.
        EXPECT_TRUE(now == before || now == after) << "round " << round << ": " << now.size() << " bytes";
        // A leftover file would make the next round see two entries at once and kill its child
        // before the save had begun.
        for (const fs::path& path : entries())  // the killed save's temporary file
            if (path.filename() != "composition.json") fs::remove(path);
    }
    // If every save had finished first, the checks above would have shown nothing about an
    // interrupted one.
    EXPECT_GT(killedWhileWriting, 0);
}

// What save writes, open reads, with the cap given: the pretty form while it
// fits, the same document without spacing when only that fits, and a refusal
// that touches nothing when neither does.
TEST_F(CompositionProjectBundleTests, SaveWritesOnlyWhatOpenReadsUnderTheSameCap) {
    const fs::path bundle = copyFixture("every-kind.klipocomp");
    CompositionSpec spec = CompositionProjectBundle::read(bundle);
    spec.assetRoot = "/Users/me/media";
    const std::string pretty = JsonEncoder::bundle().encode(spec);
    // Sorted keys and escaped slashes as in the pretty form, but without spacing. The last two
    // checks of this test confirm it.
    const std::string compact = JsonEncoder{true, true}.encode(spec);
    // The two sizes must lie well apart, or a cap one byte below the pretty size might not leave
    // room for the compact form.
    ASSERT_GT(pretty.size(), compact.size() * 2) << "the spacing is most of the pretty form";
    EXPECT_EQ(CompositionProjectBundle::encodedSpec(spec), pretty) << "an ordinary document stays pretty";

    const std::string before = readFile(bundle / "composition.json");
    // The caps sit on both sides of each limit. If the pretty form had 900 bytes and the compact
    // one 400, a cap of 900 would give pretty, 899 and 400 compact, and 399 a refusal.
    struct Case {
        std::size_t cap;
        std::optional<std::string> written;  // none: refused
    } cases[] = {
        {pretty.size(), pretty},
        {pretty.size() - 1, compact},
        {compact.size(), compact},
        {compact.size() - 1, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cap);
        // Each case starts from the same original bytes, so a refusal can be checked against them
        // whatever the case before it wrote.
        writeFileAtomically(bundle / "composition.json", before);
        if (c.written) {
            CompositionProjectBundle::save(spec, bundle, c.cap);
            EXPECT_EQ(readFile(bundle / "composition.json"), *c.written);
            // A file of exactly the cap's size must still be readable, so the cap is inclusive on
            // both sides.
            EXPECT_EQ(CompositionProjectBundle::read(bundle, c.cap), spec);
            continue;
        }
        try {
            CompositionProjectBundle::save(spec, bundle, c.cap);
            ADD_FAILURE() << "saved a document open refuses";
        } catch (const Failure& e) {
            EXPECT_EQ(e.message(), "The composition document would be larger than " + std::to_string(c.cap) +
                                       " bytes even without spacing, too large to be opened again.");
        }
        EXPECT_EQ(readFile(bundle / "composition.json"), before);
        // A refusal must not leave a temporary file either.
        EXPECT_EQ(std::distance(fs::directory_iterator(bundle), fs::directory_iterator()), 1);
    }
    // The compact form is the bundle's own writing: sorted keys, "\/".
    EXPECT_NE(compact.find(R"("assetRoot":"\/Users\/me\/media")"), std::string::npos);
    EXPECT_LT(compact.find(R"("assetRoot")"), compact.find(R"("output")"));
}

// The real cap: a document open would refuse is not saved, whatever its form.
TEST_F(CompositionProjectBundleTests, ADocumentOverTheOpenCapIsNotSaved) {
    const fs::path bundle = copyFixture("minimal.klipocomp");
    const std::string before = readFile(bundle / "composition.json");
    CompositionSpec spec = CompositionProjectBundle::read(bundle);
    spec.scenes.emplace_back();
    TextContent text;
    // The text alone fills the cap, and the letter a needs no escaping, so the JSON around it
    // pushes even the compact form over the limit.
    text.text.assign(CompositionProjectBundle::maxSpecBytes, 'a');
    spec.scenes.back().layers.emplace_back();
    spec.scenes.back().layers.back().content = {std::move(text)};
    try {
        CompositionProjectBundle::save(spec, bundle);
        ADD_FAILURE() << "saved a document open refuses";
    } catch (const Failure& e) {
        // The default cap is worded in MiB, while the odd sizes in the test above are worded in
        // bytes.
        EXPECT_EQ(e.message(),
                  "The composition document would be larger than 64 MiB even without spacing, too large to be "
                  "opened again.");
    }
    // Compared without printing: a failure would print the whole document.
    EXPECT_TRUE(readFile(bundle / "composition.json") == before);
}

// The first save may rewrite a fixture's bytes, through new spacing, dropped keys or expanded
// presets. From then on, reading and saving again must change nothing.
TEST_F(CompositionProjectBundleTests, FixtureBundlesRoundTripAndSaveByteStably) {
    for (const char* name : {"minimal.klipocomp", "every-kind.klipocomp", "presets.klipocomp"}) {
        SCOPED_TRACE(name);
        fs::path bundle = copyFixture(name);
        fs::create_directories(bundle / "assets");
        // Stands in for the user's media: saving must replace the document only and leave the
        // assets folder alone.
        std::ofstream(bundle / "assets" / "keep.png") << "not touched";

        CompositionSpec first = CompositionProjectBundle::read(bundle);
        CompositionProjectBundle::save(first, bundle);
        std::string saved = readFile(bundle / "composition.json");
        CompositionSpec second = CompositionProjectBundle::read(bundle);
        EXPECT_EQ(second, first);
        CompositionProjectBundle::save(second, bundle);
        EXPECT_EQ(readFile(bundle / "composition.json"), saved);
        EXPECT_EQ(readFile(bundle / "assets" / "keep.png"), "not touched");
    }
}

// Reads the fixture in place, which is fine because nothing here saves to disk. The ASSERT lines
// guard the indexing and dereferencing that follow them.
TEST_F(CompositionProjectBundleTests, EveryKindFixtureKeepsWhatKlipoUnderstands) {
    CompositionSpec spec = CompositionProjectBundle::read(fixtures / "every-kind.klipocomp");
    ASSERT_EQ(spec.scenes.size(), 2u);
    EXPECT_EQ(spec.output, (CompositionOutput{1080, 1920, 30}));
    EXPECT_EQ(spec.seed, 7);
    ASSERT_TRUE(spec.audio && spec.audio->music);
    EXPECT_EQ(spec.audio->music->bpm, 120);
    EXPECT_EQ(spec.audio->cues.at(1).atBeat, 8);

    const auto& intro = spec.scenes[0];
    EXPECT_EQ(intro.durationBeats, 6);
    ASSERT_TRUE(intro.transition);
    EXPECT_EQ(intro.transition->style, TransitionStyle::crossZoom);
    EXPECT_EQ(intro.transition->durationBeats, 1);
    EXPECT_EQ(intro.layers.at(0).fromBeat, 1);
    ASSERT_TRUE(intro.layers.at(0).content.asText());
    EXPECT_EQ(intro.layers.at(0).content.asText()->emphasis.size(), 1u);
    EXPECT_EQ(intro.layers.at(1).toMark, (MarkRef{"Tap Save#end", "phone", 0.25}));
    ASSERT_TRUE(intro.layers.at(1).content.asText());
    EXPECT_TRUE(intro.layers.at(1).content.asText()->kinetic.asStyle());

    const auto* device = intro.layers.at(2).content.asDevice();
    ASSERT_TRUE(device);
    ASSERT_TRUE(device->screen.asVideo());
    EXPECT_EQ(device->screen.asVideo()->trimStartMark, (MarkRef{"Open", std::nullopt, -0.2}));
    EXPECT_TRUE(device->scene3D);
    EXPECT_TRUE(device->placement);

    const auto& tracks = intro.layers.at(3).tracks;
    // The fixture lists one track per animatable property in the order of allCases, so a property
    // added there also needs a track in the fixture.
    ASSERT_EQ(tracks.size(), AnimProperties::allCases.size());
    for (std::size_t i = 0; i < tracks.size(); ++i) EXPECT_EQ(tracks[i].property, AnimProperties::allCases[i]);
    EXPECT_EQ(tracks[1].keyframes.at(1).atBeat, 2);
    EXPECT_TRUE(tracks[2].keyframes.at(1).atMark);

    const auto& effects = spec.scenes[1].layers.at(0).effects;
    // One effect of each listed kind in order, plus a last one named "sparkle", which must be kept
    // under its own name instead of being dropped.
    ASSERT_EQ(effects.size(), LayerEffect::kinds.size() + 1);
    for (std::size_t i = 0; i < LayerEffect::kinds.size(); ++i) EXPECT_EQ(effects[i].kindName(), LayerEffect::kinds[i]);
    EXPECT_EQ(effects.back().kindName(), "sparkle");
    EXPECT_EQ(spec.scenes[1].transition->style, TransitionStyle::fade);

    // Keys Klipo does not know are gone from the saved document.
    std::string saved = JsonEncoder::bundle().encode(spec);
    // The search for the amount key includes the space after the colon, so it only means something
    // against the pretty form.
    for (const char* dropped : {"generator", "notes", "deviceSetting", "unknownTextKey", "\"amount\": 3"})
        EXPECT_EQ(saved.find(dropped), std::string::npos) << dropped;
    EXPECT_NE(saved.find(R"("path": "shots\/home.png")"), std::string::npos);
}

// Presets exist only in the file: reading turns them into plain layers and tracks, and a later
// save writes those.
TEST_F(CompositionProjectBundleTests, ReadingExpandsChoreographiesThenMotions) {
    CompositionSpec spec = CompositionProjectBundle::read(fixtures / "presets.klipocomp");
    ASSERT_EQ(spec.scenes.size(), 1u);
    const auto& layers = spec.scenes[0].layers;
    // fanDeck with three devices, the moved layer, and the layer whose references could not be read.
    ASSERT_EQ(layers.size(), 5u);
    for (const auto& layer : layers) {
        ASSERT_TRUE(layer.content.asDevice());
        EXPECT_FALSE(layer.content.asDevice()->motionPreset);
        EXPECT_FALSE(layer.content.asDevice()->choreographyPreset);
    }
    EXPECT_EQ(layers[3].id, "mover");
    // The motion preset has become ordinary keyframe tracks on the layer.
    EXPECT_FALSE(layers[3].tracks.empty());
    EXPECT_EQ(layers[4].id, "unreadable");
    // A preset that cannot be read costs the layer its animation, not its place in the scene.
    EXPECT_TRUE(layers[4].tracks.empty());

    std::string saved = JsonEncoder::bundle().encode(spec);
    EXPECT_EQ(saved.find("motionPreset"), std::string::npos);
    EXPECT_EQ(saved.find("choreographyPreset"), std::string::npos);
}

}  // namespace
}  // namespace klipo
