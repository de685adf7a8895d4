/*
 * Runs whole movie exports into a temporary folder and checks what is left on disk: the movie's
 * streams, its permission bits and the names beside it. The fixture writes a short tone into the
 * bundle and fills in a job, which each test completes by naming its music. Both tests then hand
 * that job to CompositionExport::run and probe the finished movie, so they judge the result and
 * not the steps in between.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "core/support/Files.hpp"
#include "editor/domain/export/CompositionExport.hpp"
#include "editor/domain/runtime/RendererExportEngine.hpp"
#include "editor/domain/tests/support/EditorTesting.hpp"
#include "render/audio/PcmWav.hpp"
#include "render/media/MediaProbe.hpp"

namespace klipo {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// Exports through the real renderer and muxer into a folder of their own;
// the sounds lie in the bundle beside it.
struct RendererExportTest : ::testing::Test {
    void SetUp() override {
        fs::create_directories(out);
        fs::create_directories(bundle);
        // 8000 samples at 8000 Hz in one channel make one second of a 440 Hz tone at half
        // amplitude.
        std::vector<float> tone(8000);
        for (std::size_t i = 0; i < tone.size(); ++i)
            tone[i] = float(0.5 * std::sin(2 * std::numbers::pi * 440.0 * double(i) / 8000));
        writePcmWav(bundle / "song.wav", tone, 8000, 1);
        job.spec = composition({scene(1)});
        job.spec.output = {64, 64, 10};
        job.spec.audio = CompositionAudio{};
        job.destination = out / "demo.mp4";
        job.assetRoot = bundle;
    }
    void TearDown() override { fs::remove_all(root); }

    void withMusic(const std::string& path) { job.spec.audio->music = MusicBed(path, 1, 0, 0, 0, std::nullopt, 0); }

    // Members are initialised in the order they are declared, so root has to stay ahead of the two
    // paths built from it.
    fs::path root = makeTemporaryFolder("renderer-export");
    fs::path out = root / "out", bundle = root / "Demo.klipocomp";
    CompositionExport::Job job;
    RendererExportEngine engine;
};

TEST_F(RendererExportTest, AReplacedMovieKeepsItsModeWhetherItsSoundPlaysOrNot) {
    struct Case {
        const char* music;
        bool hasAudio;
    };
    // The second pass names a sound that was never written to the bundle: the export still has to
    // finish, with a movie that has no audio.
    for (const Case& c : {Case{"song.wav", true}, Case{"gone.wav", false}}) {
        SCOPED_TRACE(c.music);
        withMusic(c.music);
        writeText(job.destination, "the user's private movie");
        // This mode is narrower than what a new file usually gets, so a fresh file moved into
        // place without the old mode would fail the check below.
        fs::permissions(job.destination, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
        CompositionExport::run(job, engine, {});
        EXPECT_EQ(fs::status(job.destination).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
        const MediaInfo info = MediaProbe::read(job.destination);
        EXPECT_TRUE(info.hasVideo);
        EXPECT_EQ(info.hasAudio, c.hasAudio);
        EXPECT_EQ(namesIn(out), std::set<std::string>{"demo.mp4"});
    }
}

TEST_F(RendererExportTest, WithoutFileLocksAMovieWithSoundIsExportedAndNoHiddenFileStays) {
    withMusic("song.wav");
    setFileLockFunctionForTesting([](int, int) {
        errno = ENOLCK;
        return -1;
    });
    MovieSound sound;
    // EXPECT_NO_THROW catches what the export throws, so the next line clears the failing lock
    // function either way.
    EXPECT_NO_THROW(sound = CompositionExport::run(job, engine, {}));
    setFileLockFunctionForTesting(nullptr);
    EXPECT_EQ(sound, MovieSound{});
    EXPECT_TRUE(MediaProbe::read(job.destination).hasAudio);
    EXPECT_EQ(namesIn(out), std::set<std::string>{"demo.mp4"});
}

}  // namespace
}  // namespace klipo
