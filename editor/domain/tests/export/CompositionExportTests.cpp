/*
 * Tests the export from job to finished file with a fake engine, in a temporary folder of its own
 * for each test. The fake records the renders and muxes it was asked for and leaves short texts
 * such as "frames" or "frames+sound", so a file's content tells which step made it. Many tests end
 * by comparing the folder's names with an exact set, which catches any hidden working file left
 * behind. Others put claims, locks, links or stops in the way and check the refusal, the untouched
 * old file and that no render began. The last one checks the scaling alone.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <set>

#include "core/support/Failure.hpp"
#include "core/support/Files.hpp"
#include "core/support/HeldFiles.hpp"
#include "editor/domain/export/CompositionExport.hpp"
#include "editor/domain/export/ExportReport.hpp"
#include "editor/domain/tests/support/EditorTesting.hpp"

namespace klipo {
namespace {

namespace fs = std::filesystem;
using testing::composition;
using testing::scene;

using testing::namesIn;
using testing::writeText;

// The default job is a movie with music, which takes the longer way of render and then mux; tests
// clear the audio or change the format to get the direct way. Job, engine and progress are shared
// by all steps of one test, so loops must reset what an earlier round changed.
struct CompositionExportTest : ::testing::Test {
    void SetUp() override {
        fs::create_directories(folder);
        job.spec = composition({scene(2), scene(1.5)});
        job.spec.output = {1920, 1080, 60};
        job.spec.audio = CompositionAudio{};
        job.spec.audio->music = MusicBed("music.m4a", 1, 0, 0, 0, std::nullopt, 0);
        job.destination = folder / "demo.mp4";
        job.assetRoot = folder / "Demo.klipocomp";
    }
    void TearDown() override { fs::remove_all(folder); }

    // Progress is appended and not cleared, so it holds the values of all runs in the test.
    void run() {
        CompositionExport::run(job, engine, [this](double f) { progress.push_back(f); });
    }
    // Passes only when a Failure with exactly this message comes out; another exception type
    // escapes and fails the test.
    void expectFailure(const std::string& message) {
        try {
            run();
            ADD_FAILURE() << "no failure";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.message(), message);
        }
    }

    // The refusal names what keeps the name taken, for a person to remove.
    std::string refusal(const std::vector<std::string>& names) const {
        std::string message = "\"demo.mp4\" is already being exported. If no export to it is running, remove ";
        for (std::size_t i = 0; i < names.size(); ++i) {
            // Joins the names as a sentence does: the first gets just a quote, the last " and ",
            // those between a comma, as in "a", "b" and "c".
            message += i == 0 ? "\"" : i + 1 == names.size() ? " and \"" : ", \"";
            message += (folder / names[i]).string() + "\"";
        }
        return message + ".";
    }

    fs::path folder = testing::makeTemporaryFolder("klipo-export");
    CompositionExport::Job job;
    testing::FakeExportEngine engine;
    std::vector<double> progress;
};

TEST_F(CompositionExportTest, AMovieWithSoundIsRenderedBesideThenMuxedIntoPlace) {
    // An existing file makes this a replacement as well as an export.
    writeText(job.destination, "old");
    run();
    ASSERT_EQ(engine.renders.size(), 1u);
    EXPECT_EQ(engine.renders[0].output, folder / ".klipo-visual-demo.mp4");
    EXPECT_EQ(engine.renders[0].spec.output, (CompositionOutput{1920, 1080, 60}));
    ASSERT_EQ(engine.muxes.size(), 1u);
    // The mux must read the very file the render wrote, and write to a second hidden one.
    EXPECT_EQ(engine.muxes[0].visual, folder / ".klipo-visual-demo.mp4");
    EXPECT_EQ(engine.muxes[0].output, folder / ".klipo-muxed-demo.mp4");
    EXPECT_EQ(engine.muxes[0].assetRoot, job.assetRoot);
    // The scenes last 2 and 1.5 seconds, and the sound has to cover their sum.
    EXPECT_DOUBLE_EQ(engine.muxes[0].totalSec, 3.5);
    // The old file stays until the new one is complete.
    EXPECT_TRUE(engine.foldersAtRender.contains("demo.mp4"));
    EXPECT_EQ(readFile(job.destination), "frames+sound");
    EXPECT_EQ(namesIn(folder), std::set<std::string>{"demo.mp4"});
    // The render's share ends at 0.95; the final 1 is the caller's.
    EXPECT_EQ(progress, (std::vector<double>{0.475, 0.95}));
}

TEST_F(CompositionExportTest, AFailedRenderOrMuxKeepsTheOldFileAndLeavesNoHiddenFile) {
    // Both rounds use one engine, so each sets both failure switches anew.
    for (bool muxFails : {false, true}) {
        SCOPED_TRACE(muxFails ? "mux" : "render");
        writeText(job.destination, "old movie");
        engine.failRender = !muxFails;
        engine.failMux = muxFails;
        // The engine's own message has to arrive unchanged.
        expectFailure(muxFails ? "The mix could not be written." : "The encoder failed.");
        EXPECT_EQ(readFile(job.destination), "old movie");
        EXPECT_EQ(namesIn(folder), std::set<std::string>{"demo.mp4"});
    }
}

TEST_F(CompositionExportTest, ASecondExportToTheSameFileIsRefusedWhileTheFirstRuns) {
    // The running export holds its claim (another open file: a lock of its own).
    writeText(folder / ".klipo-visual-demo.mp4", "the first export's frames");
    {
        // Held until the end of this block, which is what makes the first export count as running.
        const HeldFile running = HeldFile::create(folder / ".klipo-visual-demo.mp4", true);
        // No writer's record lies beside the claim, so the refusal has one file to name.
        expectFailure(refusal({".klipo-visual-demo.mp4"}));
        EXPECT_TRUE(engine.renders.empty());
    }

    // Its mux file held: the claim on the frames file is given back.
    {
        const HeldFile running = HeldFile::create(folder / ".klipo-muxed-demo.mp4");
        expectFailure(refusal({".klipo-muxed-demo.mp4"}));
        // The refused export had already claimed its frames file; that name must be gone while the
        // other export's file stays.
        EXPECT_EQ(namesIn(folder), std::set<std::string>{".klipo-muxed-demo.mp4"});

        // Another destination in the same folder goes ahead.
        job.destination = folder / "other.mp4";
        // Hidden names contain the destination's name, so "other.mp4" does not meet the claim that
        // is still held.
        run();
        EXPECT_EQ(readFile(folder / "other.mp4"), "frames+sound");
    }
}

TEST_F(CompositionExportTest, WhatAKilledExportLeftNeverBlocksTheNextAndIsCleared) {
    // A kill -9, a crash or a log-out in the middle: nobody holds these.
    writeText(folder / ".klipo-visual-demo.mp4", "frames of a dead export");
    writeText(folder / ".klipo-muxed-demo.mp4", "half a movie");
    writeText(folder / ".klipo-audio-mix-0B5D8E4C-6B1A-4F4C-9E57-3C1C4A8A3E11.m4a", "half a mix");
    // Named after another movie, yet the export to "demo.mp4" clears it too.
    writeText(folder / ".klipo-tmp-00000000deadbeef-other.mov", "35 MB of ProRes");
    run();
    EXPECT_EQ(readFile(job.destination), "frames+sound");
    EXPECT_EQ(namesIn(folder), std::set<std::string>{"demo.mp4"});

    // The same without sound.
    writeText(folder / ".klipo-tmp-00000000deadbeef-demo.mp4", "torn");
    job.spec.audio.reset();
    // Without audio the export writes no frames file beside the movie, but the clearing must
    // happen all the same.
    run();
    EXPECT_EQ(namesIn(folder), std::set<std::string>{"demo.mp4"});
}

// How a writer without file locks names itself beside its claim: machine
// (id and name), boot, process and pid namespace.
std::string firstWordOf(const char* path) {
    // A file that cannot be opened leaves the word empty, which the callers use to try another
    // place.
    std::ifstream in(path);
    std::string word;
    in >> word;
    return word;
}

std::string thisHost() {
    std::string id = firstWordOf("/etc/machine-id");
    if (id.empty()) id = firstWordOf("/var/lib/dbus/machine-id");
    // Zero-filled and passed with one byte less than its size, so the name stays terminated even
    // when it is cut.
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    // A dash takes the place of an id that cannot be read.
    return (id.empty() ? "-" : id) + "@" + name;
}

std::string thisPidNamespace() {
    struct stat info {};
    // The inode number of this entry identifies the pid namespace.
    return ::stat("/proc/self/ns/pid", &info) == 0 ? std::to_string(info.st_ino) : "-";
}

// A claim and its writer's record left beside the movie, where this folder's
// locks work. The record's writer never held the lock (its own locks failed:
// a sandbox without them), so the free lock tells nothing: the claim is
// taken once its writer is surely gone (ended, or of an earlier boot). What
// cannot be told of is kept, and the refusal says which files to remove.
TEST_F(CompositionExportTest, AClaimLeftBesideTheMovieIsTakenOnlyOnceItsWriterIsGone) {
    // One left-behind record and whether its claim may be taken over.
    struct Case {
        const char* writer;
        std::string record;
        bool taken;  // while nobody holds the claim's lock
    };
    const std::string host = thisHost(), boot = firstWordOf("/proc/sys/kernel/random/boot_id");
    const std::string ns = thisPidNamespace();
    // The records below use this number for a foreign namespace, so it must not be the test's own.
    ASSERT_NE(ns, "4026599999");
    // Yields a process id that is known to have ended. The child leaves through _exit, so it runs
    // none of the test program's exit handlers, and the wait reaps it, since an unreaped child
    // would still count as a process.
    pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    ::waitpid(ended, nullptr, 0);
    // A namespace without a process is seen to have ended only from the
    // kernel's first one, which sees every other.
    const bool namespacesSeen = ns == "4026531836";
    // A record is one line of four words: machine, boot, process id and pid namespace. The cases
    // change one or more of them and keep the others true, so the outcome depends on the changed
    // words.
    const Case cases[] = {
        {"an ended sandbox's writer (a pid namespace with no process)", host + " " + boot + " 2 4026599999\n",
         namespacesSeen},
        {"a writer that could not tell its boot", host + " - 2 " + ns + "\n", false},
        {"a writer of ours that ended", host + " " + boot + " " + std::to_string(ended) + " " + ns + "\n", true},
        {"a writer of an earlier boot", host + " 00000000-0000-0000-0000-000000000000 2 " + ns + "\n", true},
        {"another machine's writer", "elsewhere.example " + boot + " 2 4026599999\n", false},
    };
    const fs::path claim = folder / ".klipo-visual-demo.mp4";
    const fs::path record = folder / ".klipo-holder-.klipo-visual-demo.mp4";
    for (const Case& c : cases) {
        // Each case runs with the lock free and with it held; a held lock must lead to a refusal
        // even when the record's writer is gone.
        for (bool held : {false, true}) {
            SCOPED_TRACE(std::string(c.writer) + (held ? ", its lock held" : ""));
            // Clears what the round before left, as the checks below expect no render and no
            // finished movie from earlier.
            engine.renders.clear();
            fs::remove(job.destination);
            writeText(claim, "frames of another export");
            writeText(record, c.record);
            // Declared outside the branch so that the lock lasts through the export below.
            FileDescriptor holder;
            if (held) {
                // A flock lock belongs to the open file, not to the process, so a descriptor
                // opened here conflicts with the export's own although both are in one process.
                holder = FileDescriptor{::open(claim.c_str(), O_RDONLY | O_CLOEXEC)};
                ASSERT_EQ(::flock(holder.fd, LOCK_EX), 0);
            }
            if (c.taken && !held) {
                run();
                EXPECT_EQ(readFile(job.destination), "frames+sound");
                EXPECT_EQ(namesIn(folder), std::set<std::string>{"demo.mp4"});
                // The successful export has removed claim and record itself, so there is nothing
                // left to check or clear.
                continue;
            }
            expectFailure(refusal({claim.filename().string(), record.filename().string()}));
            EXPECT_TRUE(engine.renders.empty());
            // A refusal must not touch either file: they may belong to a live export.
            EXPECT_EQ(readFile(claim), "frames of another export");
            EXPECT_EQ(readFile(record), c.record);
            // A refused export leaves both files, so the round removes them itself.
            fs::remove(claim);
            fs::remove(record);
        }
    }
}

// Another machine's exports left both hidden names taken, which no one here
// can tell from live ones: the refusal names all four files at once, and once
// they are removed the export goes.
TEST_F(CompositionExportTest, ARefusalNamesAllThatKeepsEitherNameSoThatOneRemovalLetsTheExportGo) {
    const std::string elsewhere = "elsewhere.example 00000000-0000-0000-0000-000000000001 2 4026599999\n";
    const std::vector<std::string> names{".klipo-visual-demo.mp4", ".klipo-holder-.klipo-visual-demo.mp4",
                                         ".klipo-muxed-demo.mp4", ".klipo-holder-.klipo-muxed-demo.mp4"};
    // Walks the names in pairs, a claim and then its record: indices 0 and 1 for the frames, 2 and
    // 3 for the muxed file.
    for (std::size_t i = 0; i < names.size(); i += 2) {
        writeText(folder / names[i], "another machine's frames");
        writeText(folder / names[i + 1], elsewhere);
    }
    expectFailure(refusal(names));
    EXPECT_TRUE(engine.renders.empty());
    // Exactly the four files remain, so the refusal has neither removed one nor left a claim of
    // its own.
    EXPECT_EQ(namesIn(folder), std::set<std::string>(names.begin(), names.end()));

    for (const std::string& name : names) fs::remove(folder / name);
    run();
    EXPECT_EQ(readFile(job.destination), "frames+sound");
    EXPECT_EQ(namesIn(folder), std::set<std::string>{"demo.mp4"});
}

TEST_F(CompositionExportTest, AReadOnlyDestinationIsRefusedBeforeAnythingIsWritten) {
    // Sound comes first because clearing the audio lasts for the rest of the test.
    for (bool sound : {true, false}) {
        SCOPED_TRACE(sound ? "with sound" : "without");
        if (!sound) job.spec.audio.reset();
        writeText(job.destination, "a finished movie");
        // The folder stays writable, so renaming a new file over this one would succeed; the
        // refusal has to come from a look at the file's own permissions.
        fs::permissions(job.destination, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
                        fs::perm_options::replace);
        expectFailure("\"demo.mp4\" is read-only.");
        EXPECT_TRUE(engine.renders.empty());
        EXPECT_EQ(readFile(job.destination), "a finished movie");
        EXPECT_EQ(namesIn(folder), std::set<std::string>{"demo.mp4"});
        // Removed so that the next round can write the file anew instead of opening a read-only
        // one.
        fs::remove(job.destination);
    }
}

TEST_F(CompositionExportTest, AFolderThatWentAwayIsNotMadeAgain) {
    for (bool sound : {true, false}) {
        SCOPED_TRACE(sound ? "with sound" : "without");
        if (!sound) job.spec.audio.reset();
        // The folder "Gone" is not created anywhere in the test, which stands for one deleted
        // after the destination was chosen.
        job.destination = folder / "Gone" / "demo.mp4";
        expectFailure("The folder of \"demo.mp4\" no longer exists.");
        EXPECT_TRUE(engine.renders.empty());
        EXPECT_FALSE(fs::exists(folder / "Gone"));
    }
}

TEST_F(CompositionExportTest, AStopEndsTheExportBeforeItsMuxAndLeavesNothing) {
    writeText(job.destination, "old movie");
    std::stop_source stop;
    // The stop arrives while the render is under way, so the export has to notice it before going
    // on to the sound.
    engine.onRender = [&] { stop.request_stop(); };
    try {
        // Called directly because the fixture's run passes no stop token; the empty progress
        // callback must be accepted too.
        CompositionExport::run(job, engine, {}, stop.get_token());
        ADD_FAILURE() << "no failure";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.message(), "The export was stopped.");
    }
    EXPECT_TRUE(engine.muxes.empty());
    EXPECT_EQ(readFile(job.destination), "old movie");
    EXPECT_EQ(namesIn(folder), std::set<std::string>{"demo.mp4"});
}

TEST_F(CompositionExportTest, AStopDuringTheMuxKeepsTheOldFileAndLeavesNothing) {
    writeText(job.destination, "old movie");
    std::stop_source stop;
    // Here the render has finished and the stop falls into the last step, where a muxed file must
    // not be moved over the old movie.
    engine.onMux = [&] { stop.request_stop(); };
    try {
        CompositionExport::run(job, engine, {}, stop.get_token());
        ADD_FAILURE() << "no failure";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.message(), "The export was stopped.");
    }
    EXPECT_EQ(readFile(job.destination), "old movie");
    EXPECT_EQ(namesIn(folder), std::set<std::string>{"demo.mp4"});
}

TEST_F(CompositionExportTest, WhenNothingCouldBePlayedTheFramesAreTheMovieAndTheSoundIsReported) {
    writeText(job.destination, "old");
    // Narrow permissions that the finished file must take over, as checked below.
    fs::permissions(job.destination, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    // The fake's report of what sound was left out; the export has to return it as it is.
    engine.sound = {true, {SoundLeftOut::missing(SoundLeftOut::Kind::music, folder / "Demo.klipocomp" / "music.m4a")}};
    EXPECT_EQ(CompositionExport::run(job, engine, {}), engine.sound);
    // No "+sound": the rendered frames themselves became the movie.
    EXPECT_EQ(readFile(job.destination), "frames");
    EXPECT_EQ(fs::status(job.destination).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(namesIn(folder), std::set<std::string>{"demo.mp4"});
    EXPECT_EQ(ExportReport::finishedMessage(job.destination, engine.sound),
              "Exported demo.mp4 without its music: \"music.m4a\" is missing.");
    EXPECT_EQ(ExportReport::finishedMessage(job.destination, {}), "Exported demo.mp4.");
}

TEST_F(CompositionExportTest, WithoutFileLocksAnExportSucceedsAndLeavesNoHiddenFile) {
    // Every lock attempt now fails with the error a file system without working locks gives.
    setFileLockFunctionForTesting([](int, int) {
        errno = ENOLCK;
        return -1;
    });
    for (bool sound : {true, false}) {
        SCOPED_TRACE(sound ? "with sound" : "without");
        if (!sound) job.spec.audio.reset();
        writeText(job.destination, "old");
        run();
        EXPECT_EQ(readFile(job.destination), sound ? "frames+sound" : "frames");
        EXPECT_EQ(namesIn(folder), std::set<std::string>{"demo.mp4"});
    }
    // The replacement is global to the process, so it is taken back for the tests that follow.
    setFileLockFunctionForTesting(nullptr);
}

TEST_F(CompositionExportTest, AHiddenNameThatIsALinkIsNeverWrittenThrough) {
    writeText(folder / "victim", "keep");
    // A writer that followed this link would overwrite "victim" with frames.
    fs::create_symlink(folder / "victim", folder / ".klipo-visual-demo.mp4");
    expectFailure(refusal({".klipo-visual-demo.mp4"}));
    EXPECT_EQ(readFile(folder / "victim"), "keep");
}

TEST_F(CompositionExportTest, AGifIsRenderedStraightAtItsCapsWithoutSound) {
    job.format = ExportFormat::gif;
    job.destination = folder / "demo.gif";
    run();
    ASSERT_EQ(engine.renders.size(), 1u);
    EXPECT_EQ(engine.renders[0].output, job.destination);
    // 1920 by 1080 at a width of 720 gives a height of 405, and the expected one is the even 404;
    // the rate drops from 60 to 18.
    EXPECT_EQ(engine.renders[0].spec.output, (CompositionOutput{720, 404, 18}));
    EXPECT_EQ(engine.renders[0].format, ExportFormat::gif);
    EXPECT_TRUE(engine.muxes.empty());
    // With no mux to follow, the fake's 0.5 and 1.0 pass through unscaled, unlike the 0.475 and
    // 0.95 of a movie with sound.
    EXPECT_EQ(progress, (std::vector<double>{0.5, 1.0}));
    EXPECT_EQ(namesIn(folder), std::set<std::string>{"demo.gif"});
}

TEST_F(CompositionExportTest, AMovieWithoutAudioSectionIsRenderedStraight) {
    job.spec.audio.reset();
    job.codec = VideoCodec::proRes4444;
    job.container = OutputConfig::Container::mov;
    job.resolution = ResolutionPreset::k4;
    run();
    ASSERT_EQ(engine.renders.size(), 1u);
    EXPECT_EQ(engine.renders[0].output, job.destination);
    // The 1920 by 1080 job doubles in both directions, while the frame rate stays at 60.
    EXPECT_EQ(engine.renders[0].spec.output, (CompositionOutput{3840, 2160, 60}));
    EXPECT_EQ(engine.renders[0].codec, VideoCodec::proRes4444);
    EXPECT_EQ(engine.renders[0].container, OutputConfig::Container::mov);
    EXPECT_TRUE(engine.muxes.empty());
    EXPECT_EQ(progress.back(), 1.0);
}

TEST_F(CompositionExportTest, ASizeTheRendererRefusesFailsBeforeAnyFileExists) {
    // The largest 64-bit width puts the size calculation at its limit, and the job must still end
    // in an ordinary refusal.
    job.spec.output = {std::numeric_limits<std::int64_t>::max(), 1, 30};
    job.resolution = ResolutionPreset::k4;
    expectFailure("The output size is not supported.");
    EXPECT_TRUE(engine.renders.empty());
    // An empty folder shows that the size is checked before even the hidden names are claimed.
    EXPECT_TRUE(namesIn(folder).empty());
}

TEST(CompositionExportScaling, PositionsAndBasePaddingFollowTheNewSize) {
    CompositionSpec spec = composition({scene(2)});
    // Going from 1080 by 1920 to 720 by 1280 is a factor of two thirds in both directions.
    spec.output = {1080, 1920, 60};
    CompositionLayer device;
    device.position = {540, 960};
    DeviceContent content;
    content.basePaddingPx = 90;
    device.content.value = content;
    spec.scenes[0].layers.push_back(device);
    // The scene's own first layer gets a position too, so that two layers of different content are
    // checked.
    spec.scenes[0].layers[0].position = {300, 1500};

    const CompositionSpec scaled = CompositionExport::scaledSpec(spec, 720, 1280, 30);
    EXPECT_EQ(scaled.output, (CompositionOutput{720, 1280, 30}));
    // 300 × 720 / 1080 is 200, and in the same way 1500 becomes 1000, 540 becomes 360 and the
    // padding of 90 becomes 60.
    EXPECT_DOUBLE_EQ(scaled.scenes[0].layers[0].position.x, 200);
    EXPECT_DOUBLE_EQ(scaled.scenes[0].layers[0].position.y, 1000);
    EXPECT_DOUBLE_EQ(scaled.scenes[0].layers[1].position.x, 360);
    EXPECT_DOUBLE_EQ(scaled.scenes[0].layers[1].content.asDevice()->basePaddingPx, 60);

    // A width of 0 counts as 1.
    spec.output.widthPx = 0;
    // The factor is then 720 / 1, so 300 becomes 216000 and nothing is divided by zero.
    EXPECT_DOUBLE_EQ(CompositionExport::scaledSpec(spec, 720, 1280, 30).scenes[0].layers[0].position.x, 300 * 720);
}

}  // namespace
}  // namespace klipo
