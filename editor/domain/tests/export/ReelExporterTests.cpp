/*
 * Drives the export of a built reel from start to finish, with synthetic frames in place of the
 * compositor. A build callback receives the document resized for the export and returns frames, a
 * duration and optional sound. An open callback supplies the movie writer, either a fake that logs
 * its calls or the real one. The fixture joins both to the exporter and keeps the built documents,
 * log and progress for the tests. Fake runs check order, timing, errors and cleanup, while the
 * last tests encode real files and probe them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>

#include "core/effects/EffectsSpec.hpp"
#include "core/support/Failure.hpp"
#include "editor/domain/export/ReelExporter.hpp"
#include "editor/domain/tests/support/EditorTesting.hpp"
#include "render/audio/PcmWav.hpp"
#include "render/tests/support/MediaTestSupport.hpp"

namespace klipo {
namespace {

namespace fs = std::filesystem;
using ReelExporter::MovieWriter;
using ReelExporter::Reel;
using ReelExporter::Settings;
using testing::namesIn;
using testing::writeText;

// Binary mode keeps the bytes as they are on any platform, which the search inside a GIF needs. A
// file that can't be opened reads as an empty string.
std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Frames at i ÷ fps; when an encoder's rate control must be fed, a moving
// gradient with grain (busy enough to use the bits, not so random that the
// coarsest quantiser overshoots), otherwise a flat shade per index.
class NumberedFrames final : public ReelExporter::FrameSource {
public:
    // The size and rate come from the resized document, so the frames match what the writer was
    // told to expect. A failAt of -1 never equals an index and so means no failure.
    NumberedFrames(const EffectsOutput& size, int count, bool noise, int failAt)
        : count_(count), fps_(std::int32_t(size.fps)), width_(int(size.widthPx)), height_(int(size.heightPx)),
          noise_(noise), failAt_(failAt) {}

    std::optional<ReelExporter::Frame> next() override {
        // Tested before the end of the sequence. With failAt 5, frames 0 to 4 are delivered and
        // the sixth call throws.
        if (index_ == failAt_) throw Failure("The compositor gave up.");
        if (index_ >= count_) return std::nullopt;
        // Each frame gets its own raster, so a frame still held by the consumer isn't overwritten
        // by the next one.
        auto pixels = std::make_shared<Raster>(width_, height_);
        for (int v = 0; v < height_; ++v)
            for (int u = 0; u < width_; ++u)
                pixels->view().at(u, v) = noise_ ? grain(u, v) : packPixel(255, std::uint32_t(index_ * 7 % 256), 90, 160);
        // The index moves on only here, after the pixels have been drawn from it. At 30 fps the
        // fourth frame has index 3 and the time 3/30 s.
        return ReelExporter::Frame{pixels, MediaTime{index_++, fps_}};
    }

private:
    std::uint32_t grain(int u, int v) {
        // Keeps three random bits, so the grain is 0 to 7. A channel reaches at most 199 + 7 = 206
        // and stays within its byte. The red gradient shifts by 4 steps per frame, which gives the
        // encoder motion to code.
        const std::uint32_t n = random_() & 7;
        return packPixel(255, std::uint32_t(u + 4 * index_) % 200 + n, std::uint32_t(v * 2) % 200 + n, 120 + n);
    }
    static std::uint32_t packPixel(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
        // Packs alpha in the top byte, then red, green and blue. Nothing is clamped, so each
        // argument must be below 256 or it would spill into the channel above.
        return a << 24 | r << 16 | g << 8 | b;
    }
    int index_ = 0;
    int count_;
    std::int32_t fps_;
    int width_, height_;
    bool noise_;
    int failAt_;
    // The fixed seed gives the same grain on each run, which keeps the measured bit rate
    // repeatable.
    std::mt19937 random_{7};
};

// Records what the export asks of the file; any step can be made to fail.
struct FakeWriter final : MovieWriter {
    // Lives in the fixture rather than in the writer, because the exporter owns the writer and the
    // log must still be readable after the export ends.
    struct Log {
        std::optional<Settings> settings;
        std::vector<std::string> calls;           // "start", "video", "audio", "finish"
        std::vector<std::int64_t> audioAtVideo;   // sound samples written before each frame
        std::vector<std::int64_t> videoPts;
        std::int64_t audioSamples = 0;
        std::map<std::string, std::string> failures;  // call → error text
        std::optional<std::string> refuseAudio;  // why the sound track is refused
    };
    FakeWriter(Log& log, fs::path path) : log(log), path(std::move(path)) {}

    // A refusal is reported only if a sound track was asked for. The settings are already in the
    // log here, as the open callback stores them before it makes the writer.
    std::optional<std::string> audioRefusal() const override {
        return log.settings->withAudio ? log.refuseAudio : std::nullopt;
    }
    std::optional<std::string> start() override { return call("start"); }
    std::optional<std::string> appendVideo(ConstRasterView frame, std::int64_t pts) override {
        EXPECT_EQ(frame.width, log.settings->video.width);
        // Noting the sound total before each frame makes the interleaving visible: the test can
        // tell how far the sound had got when a given frame arrived.
        log.audioAtVideo.push_back(log.audioSamples);
        log.videoPts.push_back(pts);
        return call("video");
    }
    // The sample values are ignored and only their number is added up, which is enough to check
    // length and order.
    std::optional<std::string> appendAudio(const float*, const float*, int count) override {
        log.audioSamples += count;
        return call("audio");
    }
    std::optional<std::string> finish() override {
        // The file is written before the outcome is known. A failing finish therefore leaves
        // something at the writer's path, which the export has to clear away without harming the
        // previous movie.
        writeText(path, "a new reel");
        return call("finish");
    }

    std::optional<std::string> call(const std::string& name) {
        // Logged before the failure lookup, so the failing call itself is the last entry. The
        // error is an optional: an empty text still counts as a failure, and only nullopt means
        // success.
        log.calls.push_back(name);
        if (auto f = log.failures.find(name); f != log.failures.end()) return f->second;
        return std::nullopt;
    }
    Log& log;
    fs::path path;
};

struct ReelExporterTest : ::testing::Test {
    void SetUp() override {
        // A small landscape document that needs no scaling. Tests that care about size or rate
        // replace these values.
        spec.output = {320, 180, 30, OutputConfig::Aspect::landscape};
        settings.fps = 30;
    }
    void TearDown() override { fs::remove_all(folder); }

    // A one-lane sound: a 440 Hz tone from 0.2 s for 0.5 s (of `name`, a
    // file that is there only when it is "cue.wav").
    void addCueLane(Reel& reel, const std::string& name = "cue.wav") {
        const fs::path wav = folder / name;
        if (name == "cue.wav" && !fs::exists(wav)) {
            // Interleaved stereo: 24000 pairs of equal samples, which is 0.5 s at 48000 a second.
            // Later calls in the same test reuse the file.
            std::vector<float> tone;
            for (int i = 0; i < 24000; ++i) {
                const float s = float(0.4 * std::sin(2 * M_PI * 440 * i / 48000.0));
                tone.insert(tone.end(), {s, s});
            }
            writePcmWav(wav, tone, 48000, 2);
        }
        reel.audio.emplace();
        AudioCompositionTrack* lane = reel.audio->addAudioTrack();
        // Takes the file from its start for 0.5 s and places it at 0.2 s on the reel, so the lane
        // ends at 0.7 s.
        lane->insertTimeRange(wav, MediaTime{0}, MediaTime::fromSeconds(0.5), MediaTime::fromSeconds(0.2));
        reel.audioMix.push_back({lane->trackID, {}});
    }

    ReelExporter::Build reel(double duration, int frames, bool sound = false, bool noise = false, int failAt = -1) {
        // The arguments are captured by value, since the builder runs after this function has
        // returned. Duration and frame count are separate, so a test can make them disagree.
        return [=, this](const EffectsSpec& sized) {
            // Recorded before anything else, so an empty list afterwards proves that the builder
            // was never called.
            built.push_back(sized);
            Reel r;
            r.frames = std::make_unique<NumberedFrames>(sized.output, frames, noise, failAt);
            r.outputDuration = duration;
            if (sound) addCueLane(r);
            return r;
        };
    }
    ReelExporter::OpenMovie fakeFiles() {
        return [this](const fs::path& path, const MovieWriter::Settings& s) {
            // Storing the settings first also shows whether a writer was opened at all: if the
            // export fails earlier, the optional stays empty.
            log.settings = s;
            return std::make_unique<FakeWriter>(log, path);
        };
    }
    MovieSound run(const ReelExporter::Build& build, const ReelExporter::OpenMovie& open) {
        return ReelExporter::exportBuilt(spec, settings, output, build, open, [this](double f) { progress.push_back(f); });
    }
    std::string failure(const ReelExporter::Build& build, const ReelExporter::OpenMovie& open) {
        // Turns the outcome into text that a test can compare. Exceptions of other types aren't
        // caught and fail the test by themselves.
        try {
            run(build, open);
        } catch (const Failure& f) {
            return f.message();
        }
        return "no failure";
    }

    // Has to be declared before the output path, because members are initialised in order of
    // declaration and the path is built from the folder.
    fs::path folder = testing::makeTemporaryFolder("klipo-reel-export");
    fs::path output = folder / "reel.mp4";
    EffectsSpec spec;
    Settings settings;
    std::vector<EffectsSpec> built;
    FakeWriter::Log log;
    std::vector<double> progress;
};

// For 1080×1920 at 30 fps: 1080 × 1920 × 30 × 0.2 = 12,441,600 bits a second. ProRes gives 0, so
// no target rate is set for it.
TEST(ReelExporterRules, BitRateIsAFifthOfABitPerPixelAndFrameExceptForProRes) {
    struct Case {
        VideoCodec codec;
        std::int64_t w, h, fps, expected;
    } cases[] = {
        {VideoCodec::h264, 1080, 1920, 30, 12'441'600},
        {VideoCodec::h264, 1920, 1080, 60, 24'883'200},
        {VideoCodec::hevc, 1920, 1080, 60, 24'883'200},
        {VideoCodec::h264, 1081, 1, 1, 216},  // 216.2 truncated
        {VideoCodec::h264, 320, 180, 0, 11'520},  // a rate below 1 counts as 1
        {VideoCodec::proRes422HQ, 1920, 1080, 60, 0},
        {VideoCodec::proRes4444, 1080, 1920, 30, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReelExporter::averageBitRate(c.codec, c.w, c.h, c.fps), c.expected) << c.w << "x" << c.h << "@" << c.fps;
}

// The count is duration times rate: 2.5 / 18 s at 18 fps is 2.5 frames and must give 3, where
// rounding halves to even would give 2. NaN has no usable count and falls back to one frame.
TEST(ReelExporterRules, GifFrameCountRoundsAndIsNeverBelowOne) {
    EXPECT_EQ(ReelExporter::gifFrameCount(10, 18), 180);
    EXPECT_EQ(ReelExporter::gifFrameCount(1.0 / 36, 18), 1);  // exactly half a frame rounds up
    EXPECT_EQ(ReelExporter::gifFrameCount(0.02, 18), 1);      // shorter than half a frame
    EXPECT_EQ(ReelExporter::gifFrameCount(0, 18), 1);
    EXPECT_EQ(ReelExporter::gifFrameCount(std::nan(""), 18), 1);
    EXPECT_EQ(ReelExporter::gifFrameCount(2.5 / 18, 18), 3);  // halves away from zero
}

TEST_F(ReelExporterTest, MovieSettingsFollowCodecAndContainer) {
    struct Case {
        VideoCodec codec;
        OutputConfig::Container container;
        std::int64_t width, height, fps;
        bool quickTime;
        std::int64_t bitRate;
    } cases[] = {
        {VideoCodec::h264, OutputConfig::Container::mp4, 1080, 1920, 30, false, 12'441'600},
        {VideoCodec::h264, OutputConfig::Container::mov, 1080, 1920, 30, true, 12'441'600},
        {VideoCodec::hevc, OutputConfig::Container::mp4, 1920, 1080, 60, false, 24'883'200},
        {VideoCodec::proRes422HQ, OutputConfig::Container::mp4, 1920, 1080, 60, true, 0},
        {VideoCodec::proRes4444, OutputConfig::Container::mp4, 1080, 1920, 30, true, 0},
    };
    for (const Case& c : cases) {
        // The document's own rate of 25 differs from each rate in the table, so a builder or
        // writer that took it instead of the chosen rate would be caught.
        spec.output = {c.width, c.height, 25, OutputConfig::Aspect::vertical};
        settings.codec = c.codec;
        settings.container = c.container;
        settings.fps = c.fps;
        run(reel(0.1, 2), fakeFiles());
        // Stops the test if no writer was opened, since the next line reads through the optional.
        ASSERT_TRUE(log.settings);
        const VideoWriter::Settings& video = log.settings->video;
        EXPECT_EQ(video.codec, avCodec(c.codec));
        // The muxer follows the effective container: both ProRes rows ask for mp4 and still get
        // mov.
        EXPECT_EQ(video.muxer, c.quickTime ? "mov" : "mp4");
        EXPECT_EQ(video.averageBitRate, c.bitRate);
        EXPECT_EQ(video.width, c.width);
        EXPECT_EQ(video.height, c.height);
        EXPECT_EQ(video.fps, c.fps);
        EXPECT_TRUE(video.bt709);
        // The reel is built at the export's size and rate; the rest of the document stays.
        EXPECT_EQ(built.back().output,
                  (EffectsOutput{c.width, c.height, c.fps, OutputConfig::Aspect::vertical}));
    }
}

TEST_F(ReelExporterTest, SoundGoesInBeforeEachFrameAndASilentReelFinishesAfterItsVideo) {
    run(reel(1.0, 30, /*sound=*/true), fakeFiles());
    ASSERT_TRUE(log.settings->withAudio);
    ASSERT_EQ(log.audioAtVideo.size(), 30u);
    // At 48000 samples a second and 30 fps a frame lasts 1600 samples, so frame 10 must find 16000
    // written. The sound ends at 0.7 × 48000 = 33600, reached at frame 21, and later frames find
    // the same total.
    for (std::size_t i = 0; i < log.audioAtVideo.size(); ++i)
        EXPECT_EQ(log.audioAtVideo[i], std::min<std::int64_t>(std::int64_t(i) * 1600, 33600)) << "frame " << i;
    // The lane ends at 0.7 s; the sound runs to its end, not past the reel.
    EXPECT_EQ(log.audioSamples, 33600);
    EXPECT_EQ(log.calls.back(), "finish");

    // Clears calls, counters and prepared failures, as one log serves several runs in a test.
    log = {};
    run(reel(1.0, 30), fakeFiles());
    EXPECT_FALSE(log.settings->withAudio);
    EXPECT_EQ(std::count(log.calls.begin(), log.calls.end(), "audio"), 0);
    EXPECT_EQ(std::count(log.calls.begin(), log.calls.end(), "video"), 30);
    EXPECT_EQ(log.calls.back(), "finish");

    // A refused sound track is no error: the movie is written silent.
    log = {};
    // Set after the reset, which would otherwise wipe it.
    log.refuseAudio = "no AAC encoder";
    run(reel(1.0, 30, true), fakeFiles());
    EXPECT_EQ(std::count(log.calls.begin(), log.calls.end(), "audio"), 0);
    EXPECT_EQ(progress.back(), 1.0);
}

// What the document's cues lost on the way is said, as a composition export
// says it; a GIF has no sound to lose.
TEST_F(ReelExporterTest, SoundThatDidNotReachTheMovieIsReported) {
    // The expected reason has no full stop after the encoder's name although the refusal in the
    // table ends with one: it is dropped when the text goes inside the brackets.
    const SoundLeftOut refused{SoundLeftOut::Kind::cue, {}, "the sound track could not be written (no AAC encoder)"};
    // A refused track makes the movie silent and is reported once. An unreadable cue is reported
    // by file, but the movie keeps its sound track. The GIF row has both problems and must report
    // neither.
    struct Case {
        const char* name;
        std::optional<std::string> refusal;
        const char* cueFile;
        ExportFormat format;
        bool silent;
        std::vector<SoundLeftOut> leftOut;
    } cases[] = {
        {"all of it in", std::nullopt, "cue.wav", ExportFormat::video, false, {}},
        {"the sound track refused", "no AAC encoder.", "cue.wav", ExportFormat::video, true, {refused}},
        {"a cue that plays as silence", std::nullopt, "gone.wav", ExportFormat::video, false,
         {{SoundLeftOut::Kind::cue, folder / "gone.wav", ""}}},
        {"a GIF", "no AAC encoder.", "gone.wav", ExportFormat::gif, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log = {};
        log.refuseAudio = c.refusal;
        settings.format = c.format;
        const std::string file = c.cueFile;
        const ReelExporter::Build build = [&](const EffectsSpec& sized) {
            Reel r;
            r.frames = std::make_unique<NumberedFrames>(sized.output, 30, false, -1);
            r.outputDuration = 1.0;
            // The missing file is put on the lane like any other, so the problem shows up when the
            // sound is read, not when the reel is built.
            addCueLane(r, file);
            return r;
        };
        output = folder / (c.format == ExportFormat::gif ? "reel.gif" : "reel.mp4");
        const MovieSound sound = run(build, fakeFiles());
        EXPECT_EQ(sound.silent, c.silent);
        EXPECT_EQ(sound.leftOut.size(), c.leftOut.size());
        // Bounded by both lists. If the counts differ, the check above has already failed and this
        // loop must not read past the shorter one.
        for (std::size_t i = 0; i < c.leftOut.size() && i < sound.leftOut.size(); ++i) {
            EXPECT_EQ(sound.leftOut[i].kind, c.leftOut[i].kind);
            EXPECT_EQ(sound.leftOut[i].file, c.leftOut[i].file);
            // The reader's own words follow the file's name.
            if (c.leftOut[i].reason.empty())
                EXPECT_TRUE(sound.leftOut[i].reason.starts_with("\"gone.wav\" could not be read: "))
                    << sound.leftOut[i].reason;
            else
                EXPECT_EQ(sound.leftOut[i].reason, c.leftOut[i].reason);
        }
        EXPECT_EQ(progress.back(), 1.0);
    }
}

TEST_F(ReelExporterTest, FramesAreStampedOnTheMovieTimescale) {
    settings.fps = 7;  // 600 is no multiple of 7
    run(reel(1.0, 7), fakeFiles());
    // 4200 is the smallest number that both 600 and 7 divide. Each frame then lasts exactly 600
    // ticks, where a scale of 600 would need 85.7 and force rounding.
    EXPECT_EQ(log.settings->video.timescale, 4200);
    EXPECT_EQ(log.videoPts, (std::vector<std::int64_t>{0, 600, 1200, 1800, 2400, 3000, 3600}));
}

TEST_F(ReelExporterTest, ProgressStaysAtMost99HundredthsUntilTheFinalOne) {
    // Frames running past the stated duration still report at most 0.99.
    settings.fps = 10;
    // Twelve frames at 10 fps reach 1.1 s in a reel that claims 1 s, so the raw fraction would
    // pass 1. Thirteen reports are expected, one per frame and the final 1.0.
    run(reel(1.0, 12), fakeFiles());
    ASSERT_EQ(progress.size(), 13u);
    for (std::size_t i = 0; i + 1 < progress.size(); ++i) {
        EXPECT_GE(progress[i], 0.0);
        EXPECT_LE(progress[i], 0.99);
    }
    // For movies, progress is the frame's time over the duration: frame 3 lies at 0.3 s of 1 s.
    EXPECT_DOUBLE_EQ(progress[3], 0.3);
    EXPECT_EQ(progress.back(), 1.0);

    progress.clear();
    // With a duration of 0 there is no fraction to compute, so the frame itself reports nothing.
    run(reel(0.0, 1), fakeFiles());
    EXPECT_EQ(progress, std::vector<double>{1.0}) << "a 0 s reel reports only the end";
}

TEST_F(ReelExporterTest, WriterFailuresAreReportedOnceWithTheirCauseAndKeepTheOldFile) {
    // The prefix tells which stage failed, and picture and sound share one. The last row has an
    // empty cause, which is shown as "unknown".
    struct Case {
        std::string failing;
        std::string cause;
        std::string message;
    } cases[] = {
        {"start", "Permission denied", "Could not start writing: Permission denied."},
        {"video", "No space left on device", "Append failed: No space left on device."},
        {"audio", "No space left on device", "Append failed: No space left on device."},
        {"finish", "I/O error", "Write failed: I/O error."},
        {"finish", "", "Write failed: unknown."},
    };
    for (const Case& c : cases) {
        writeText(output, "the previous reel");
        log = {};
        progress.clear();
        // Has to follow the log reset. Only the named call fails, so the steps before it run as
        // usual.
        log.failures[c.failing] = c.cause;
        EXPECT_EQ(failure(reel(1.0, 30, true), fakeFiles()), c.message) << c.failing;
        // The first failure ends the export: nothing is written after it.
        EXPECT_EQ(log.calls.back(), c.failing) << c.failing;
        // Counted as well as found last, so a retry of the failing step would show. The \"video\"
        // row fails on its first frame.
        EXPECT_EQ(std::count(log.calls.begin(), log.calls.end(), c.failing), 1) << c.failing;
        EXPECT_EQ(readAll(output), "the previous reel") << c.failing;
        // The cue file belongs to the test's own sound lane. Beyond it only the previous movie may
        // remain, including after a failed finish, when the fake had already written its file.
        EXPECT_EQ(namesIn(folder), (std::set<std::string>{"cue.wav", "reel.mp4"})) << "no temporary left";
        EXPECT_TRUE(progress.empty() || progress.back() <= 0.99);
    }
}

TEST_F(ReelExporterTest, BuildAndReadFailuresKeepTheOldFile) {
    writeText(output, "the previous reel");
    // Throws from the build step, before any writer exists. The message must come through without
    // a prefix, unlike errors raised while frames are read.
    auto cuts = [](const EffectsSpec&) -> Reel { throw Failure("Nothing to render after applying cuts."); };
    EXPECT_EQ(failure(cuts, fakeFiles()), "Nothing to render after applying cuts.");
    EXPECT_FALSE(log.settings) << "no writer for a reel that was never built";

    // Frames 0 to 4 are written before the source throws. The writer must not be finished after
    // that, as it would complete a partial movie.
    EXPECT_EQ(failure(reel(1.0, 30, false, false, 5), fakeFiles()), "Read failed: The compositor gave up.");
    EXPECT_EQ(std::count(log.calls.begin(), log.calls.end(), "finish"), 0);

    settings.format = ExportFormat::gif;
    EXPECT_EQ(failure(reel(1.0, 30, false, false, 5), fakeFiles()), "Read failed: The compositor gave up.");
    // A source that ends at once is an error for a GIF: there is no picture to put in the file.
    EXPECT_EQ(failure(reel(1.0, 0), fakeFiles()), "No frames were rendered.");

    EXPECT_EQ(readAll(output), "the previous reel");
    EXPECT_EQ(namesIn(folder), std::set<std::string>{"reel.mp4"});
}

TEST_F(ReelExporterTest, SizesAndRatesNoWriterTakesFailBeforeTheBuild) {
    // The limits apply to the size after scaling, so INT64_MAX shows up in its message as the even
    // number below it. In the last row each side is allowed, but 16384 × 16384 is 268,435,456
    // pixels, four times the limit for a frame.
    struct Case {
        EffectsOutput output;
        std::int64_t fps;
        std::string message;
    } cases[] = {
        {{20000, 100, 30}, 30, "The output size 20000×100 is not supported: each side must be 1 to 16384 pixels."},
        {{INT64_MAX, INT64_MAX, 30}, 30,
         "The output size 9223372036854775806×9223372036854775806 is not supported: each side must be 1 to 16384 "
         "pixels."},
        {{320, 180, 30}, 241, "The frame rate 241 fps is not supported: at most 240 fps."},
        {{16384, 16384, 30}, 30, "The output size 16384×16384 is too large: a frame holds at most 67108864 pixels."},
    };
    writeText(output, "the previous reel");
    for (const Case& c : cases) {
        spec.output = c.output;
        settings.fps = c.fps;
        EXPECT_EQ(failure(reel(1, 30), fakeFiles()), c.message);
    }
    // Refusing before the build saves setting up a reel that could never be written.
    EXPECT_TRUE(built.empty());
    EXPECT_EQ(readAll(output), "the previous reel");

    settings.fps = 0;  // counts as 1
    // Puts back a size that is allowed, so this run tests the rate alone.
    spec.output = {320, 180, 30};
    run(reel(1, 1), fakeFiles());
    EXPECT_EQ(built.back().output.fps, 1);
}

TEST_F(ReelExporterTest, AFolderAtTheOutputIsNeitherBuiltOverNorRemoved) {
    // Something inside the folder makes its loss visible: replacing or clearing the output path
    // would take this entry with it.
    fs::create_directories(output / "inside");
    EXPECT_NE(failure(reel(1, 30), fakeFiles()), "no failure");
    // The path is checked before the build, so no reel is made for it. The wording of the failure
    // is left open.
    EXPECT_TRUE(built.empty());
    EXPECT_TRUE(fs::is_directory(output / "inside"));
    EXPECT_EQ(namesIn(folder), std::set<std::string>{"reel.mp4"});
}

// Real files, read back by ffprobe.

double number(const std::map<std::string, std::string>& probe, const std::string& key) {
    // A missing key gives NaN, which fails any nearness check instead of passing as a number. Text
    // that isn't a number reads as 0.
    auto it = probe.find(key);
    return it == probe.end() ? std::nan("") : std::atof(it->second.c_str());
}

TEST_F(ReelExporterTest, MoviesCarryTheirCodecSizeRateBitRateAndCueSound) {
    struct Case {
        VideoCodec codec;
        OutputConfig::Container container;
        std::string extension;
        std::string codecName;
        std::string brand;
    } cases[] = {
        {VideoCodec::h264, OutputConfig::Container::mp4, "mp4", "h264", "isom"},
        {VideoCodec::hevc, OutputConfig::Container::mov, "mov", "hevc", "qt  "},
    };
    for (const Case& c : cases) {
        output = folder / ("reel." + c.extension);
        writeText(output, "the previous reel");
        settings.codec = c.codec;
        settings.container = c.container;
        // Grain is needed here: flat frames compress to almost nothing, and the measured rate
        // would fall far below the target.
        run(reel(3.0, 90, /*sound=*/true, /*noise=*/true), ReelExporter::movieFiles());

        const auto video = testing::probeStream(output, "v:0", "codec_name,width,height,r_frame_rate,bit_rate");
        EXPECT_EQ(video.at("codec_name"), c.codecName);
        EXPECT_EQ(video.at("width"), "320");
        EXPECT_EQ(video.at("height"), "180");
        EXPECT_EQ(video.at("r_frame_rate"), "30/1");
        // The same rule as the fake runs check, worked out here as 345,600 bits a second. The
        // encoder may miss it by a tenth, or 34,560.
        const double asked = 0.2 * 320 * 180 * 30;
        EXPECT_NEAR(number(video, "bit_rate"), asked, 0.1 * asked) << c.codecName;
        EXPECT_EQ(testing::inspectVideo(output).majorBrand, c.brand);

        const auto audio = testing::probeStream(output, "a:0", "codec_name,channels,sample_rate");
        EXPECT_EQ(audio.at("codec_name"), "aac");
        EXPECT_EQ(audio.at("channels"), "1");
        EXPECT_EQ(audio.at("sample_rate"), "44100");
        EXPECT_EQ(progress.back(), 1.0);
    }
    // The two cases differ in extension, so both movies stay, together with the cue file and no
    // temporaries.
    EXPECT_EQ(namesIn(folder), (std::set<std::string>{"cue.wav", "reel.mp4", "reel.mov"}));
}

TEST_F(ReelExporterTest, ProResInAnMpeg4ContainerIsWrittenAsQuickTimeWithoutSound) {
    settings.codec = VideoCodec::proRes422HQ;
    settings.container = OutputConfig::Container::mp4;
    // The reel has no sound lane, so no audio stream is expected. The output is still named
    // reel.mp4: the codec decides the container written, not the extension.
    run(reel(0.5, 15), ReelExporter::movieFiles());
    const auto info = testing::inspectVideo(output);
    EXPECT_EQ(info.majorBrand, "qt  ");
    EXPECT_EQ(info.codec, "prores");
    EXPECT_EQ(info.audioStreams, 0);
    EXPECT_EQ(info.pts.size(), 15u);
}

bool loopsForever(const fs::path& gif) {
    const std::string bytes = readAll(gif);
    const std::size_t at = bytes.find("NETSCAPE2.0");
    // Sub-block of 3 bytes: 1, then the loop count (0: forever), little-endian.
    return at != std::string::npos && bytes.compare(at + 11, 4, std::string("\x03\x01\x00\x00", 4)) == 0;
}

TEST_F(ReelExporterTest, GifsRunAtMost18FramesASecondAt720WideAndLoopForever) {
    output = folder / "reel.gif";
    settings.format = ExportFormat::gif;
    settings.fps = 60;
    // The source gives one frame per output frame of the sized document, one
    // more here than the frame count takes.
    run(reel(10.0, 181), ReelExporter::movieFiles());
    EXPECT_EQ(built.back().output.fps, 18);
    auto probe = testing::probeStream(output, "v:0", "codec_name,width,height,nb_read_frames", true);
    EXPECT_EQ(probe.at("codec_name"), "gif");
    // The document is narrower than 720 and keeps its width, as the cap only shrinks.
    EXPECT_EQ(probe.at("width"), "320");
    EXPECT_EQ(probe.at("nb_read_frames"), "180");
    EXPECT_TRUE(loopsForever(output));
    for (std::size_t i = 0; i + 1 < progress.size(); ++i) ASSERT_LE(progress[i], 0.99);
    // A GIF reports by frames done: after the 90th of 180 it is at 0.5. A movie reports the time
    // of the frame instead.
    EXPECT_DOUBLE_EQ(progress[89], 0.5);
    EXPECT_EQ(progress.back(), 1.0);

    // A portrait reel shorter than half a frame: one frame, capped at 720 wide.
    spec.output = {1080, 1920, 60, OutputConfig::Aspect::vertical};
    // 0.02 s at 18 fps is 0.36 of a frame, raised to one. The run writes over the GIF from the
    // first half, so the checks below also show that an existing file is replaced.
    run(reel(0.02, 1), ReelExporter::movieFiles());
    EXPECT_EQ(built.back().output, (EffectsOutput{720, 1280, 18, OutputConfig::Aspect::vertical}));
    probe = testing::probeStream(output, "v:0", "width,height,nb_read_frames", true);
    EXPECT_EQ(probe.at("width"), "720");
    EXPECT_EQ(probe.at("height"), "1280");
    EXPECT_EQ(probe.at("nb_read_frames"), "1");
    EXPECT_TRUE(loopsForever(output));
    EXPECT_EQ(namesIn(folder), std::set<std::string>{"reel.gif"});
}

}  // namespace
}  // namespace klipo
