/*
 * Exercises movie, GIF and still export end to end: a small composition is described in code,
 * rendered into a temporary folder and read back. What comes back is judged by ffprobe and ffmpeg
 * run as child processes, by decoded pixels, by timestamps and by the names and modes of the files
 * left in the folder. Log lines, progress fractions and failure messages are compared exactly, so
 * changing their wording or timing means changing the tests too. Layers tied to a render thread
 * are stood in for by a recording layer whose notes outlive the render. The last tests need no
 * movie: they cover scene time lookup, output limits, and frames painted with differing thread and
 * strip counts.
 */
#include "render/composition/CompositionRenderer.hpp"

#include <gtest/gtest.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>

#include "core/support/Failure.hpp"
#include "core/theme/RGBAColor.hpp"
#include "render/composition/Composition3D.hpp"
#include "render/composition/CompositionOutputLimits.hpp"
#include "render/composition/ResolvedComposition.hpp"
#include "render/image/ImageContext.hpp"
#include "render/tests/composition/CompositionTesting.hpp"
#include "render/tests/image/RasterTesting.hpp"
#include "render/tests/support/MediaTestSupport.hpp"

// Handed to the spawned tools so they run with this process's own environment.
extern "C" char** environ;

namespace klipo {
namespace {

namespace fs = std::filesystem;
using testing::configOf;
using testing::solidLayer;
using testing::specOf;

// Runs a program with an argument vector; its standard output and error
// together.
std::string run(const std::vector<std::string>& args) {
    // Index 0 is the end the parent reads, index 1 the end the child writes.
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return "pipe failed";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptors 1 and 2 both go to the one pipe, so an empty result means the program printed
    // neither output nor errors.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    // The child has no use for the read end; only the parent drains the pipe.
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    // The pointers borrow the strings in args, which outlive the spawn. posix_spawnp wants a
    // null-terminated array of char* and leaves the text alone, hence the const_cast.
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // The program name is looked up in PATH. Failure comes back as the return value, which is kept
    // until the pipe has been dealt with.
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    std::string out;
    char buffer[4096];
    // Reading ends at end of file, which needs the write end closed here as well as in the child.
    // Draining before waitpid matters too: a child that fills the pipe would block, and waiting
    // for it first would hang.
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, std::size_t(n));
    ::close(pipeFds[0]);
    // After a failed spawn nobody holds the write end, so the loop above ended at once. Checking
    // only now lets both descriptors be closed on this path too, and there is no child to wait
    // for.
    if (rc != 0) return "spawn failed";
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The exit status is not passed on; callers judge the program by its text.
    return out;
}

// "key=value" lines of ffprobe about the first video stream and the format.
std::map<std::string, std::string> probe(const fs::path& file) {
    // With -count_frames ffprobe decodes the stream to fill nb_read_frames, so the count is of
    // frames really read and not a number taken from the header.
    std::istringstream lines(run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                                  "stream=codec_name,profile,codec_tag_string,width,height,color_primaries,color_"
                                  "transfer,color_space,nb_read_frames:format=format_name:format_tags=major_brand",
                                  "-of", "default=noprint_wrappers=1", file.string()}));
    std::map<std::string, std::string> values;
    // Splits at the first equals sign, so "width=64" becomes width → 64, and drops lines without
    // one, such as most error messages. Container tags keep their prefix, as in "TAG:major_brand".
    for (std::string line; std::getline(lines, line);)
        if (auto eq = line.find('='); eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    // Callers read with operator[], so a key that ffprobe did not print compares as an empty
    // string.
    return values;
}

// Reads in binary so that the comparison is byte for byte. A file that cannot be opened gives an
// empty string.
std::string fileBytes(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Gives each test its own folder and removes it afterwards, so a listing of the folder shows
// exactly what the renders of that test left behind.
class Render : public ::testing::Test {
protected:
    void SetUp() override { dir = testing::freshFolder("composition-render"); }
    void TearDown() override { fs::remove_all(dir); }

    // Two scenes with a fade between them and a layer on each.
    CompositionSpec twoScenes(std::int64_t W, std::int64_t H, std::int64_t fps, double seconds) const {
        // The two scenes overlap by the 0.2 s transition, so each gets 0.1 s extra and the total
        // stays as asked: for 10 seconds, 5.1 + 5.1 - 0.2 = 10.
        CompositionSpec spec = specOf(W, H, fps, {seconds / 2 + 0.1, seconds / 2 + 0.1});
        spec.scenes[0].background = BackgroundFill::solid(RGBAColor(0.8, 0.2, 0.2, 1));
        spec.scenes[1].background = BackgroundFill::solid(RGBAColor(0.2, 0.2, 0.8, 1));
        SceneTransition t;
        t.durationSec = 0.2;
        // The transition is set on the scene it leaves, and joins it to the next one.
        spec.scenes[0].transition = t;
        return spec;
    }

    // Sorted because directory iteration has no fixed order, while the tests compare whole lists.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir;
};

TEST_F(Render, OneSecondAtThirtyReportsStartAndEndAndLogsOnce) {
    auto config = configOf(specOf(64, 36, 30, {1.0}), dir / "one.mp4");
    std::vector<std::string> log;
    std::vector<double> progress;
    CompositionRenderer::render(
        config, [&](std::string_view line) { log.emplace_back(line); }, [&](double p) { progress.push_back(p); });
    // Progress comes at the first frame of each second and once at the end; 30 frames at 30 fps
    // hold only frame 0, so there are two reports.
    EXPECT_EQ(progress, (std::vector<double>{0, 1.0}));
    EXPECT_EQ(log, (std::vector<std::string>{"• 64×36 @ 30fps — 1 scenes, 1.0s (30 frames)", "  …0%",
                                             "✓ Wrote " + (dir / "one.mp4").string()}));
    auto info = testing::inspectVideo(dir / "one.mp4");
    ASSERT_EQ(info.pts.size(), 30u);
    // The last of 30 frames has index 29, and each frame lasts 20 timestamp units, which makes 600
    // units to the second.
    EXPECT_EQ(info.pts.back(), 29 * 20);
    // Nothing but the movie may remain, so a working file left beside it would fail here.
    EXPECT_EQ(files(), (std::vector<std::string>{"one.mp4"}));
}

TEST_F(Render, FrameCountRoundsHalvesUpAndBelowHalfAFrameIsEmpty) {
    struct Case {
        double seconds;
        std::int64_t fps;
        // Seconds times rate, halves rounded up: 0.25 × 30 = 7.5 gives 8, 1/60 × 30 = 0.5 gives 1,
        // and 0.01 × 30 = 0.3 gives 0. A rate of zero or below also counts as empty.
        std::size_t frames;  // 0: empty
    } cases[] = {{0.25, 30, 8}, {1.0 / 60, 30, 1}, {0.01, 30, 0}, {1, 0, 0}, {1, -5, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        // Clears the movie of the case before, which would otherwise break the check that an empty
        // composition leaves no file.
        for (const auto& e : fs::directory_iterator(dir)) fs::remove(e.path());
        auto config = configOf(specOf(64, 36, c.fps, {c.seconds}), dir / "count.mp4");
        if (c.frames == 0) {
            try {
                CompositionRenderer::render(config, {});
                ADD_FAILURE() << "rendered";
            } catch (const Failure& f) {
                EXPECT_STREQ(f.what(), "The composition is empty (0 frames).");
            }
            EXPECT_TRUE(files().empty()) << "no file is touched";
        } else {
            CompositionRenderer::render(config, {});
            EXPECT_EQ(testing::inspectVideo(dir / "count.mp4").pts.size(), c.frames);
        }
    }
    // A document without scenes has no length and is refused as well.
    EXPECT_THROW(CompositionRenderer::render(configOf(specOf(64, 36, 30, {}), dir / "none.mp4"), {}), Failure);
}

TEST_F(Render, TenSecondsAtSixtyReportEverySecondAndLogEveryFive) {
    auto config = configOf(twoScenes(32, 18, 60, 10), dir / "ten.mp4");
    std::vector<std::string> log;
    std::vector<double> progress;
    CompositionRenderer::render(
        config, [&](std::string_view line) { log.emplace_back(line); }, [&](double p) { progress.push_back(p); });
    std::vector<double> expected;
    // One report for each 60 frames: 0, 0.1 and so on to 0.9, then 1.0 on completion. The doubles
    // are compared exactly, so the renderer has to arrive at the same quotient.
    for (int i = 0; i < 600; i += 60) expected.push_back(i / 600.0);
    expected.push_back(1.0);
    EXPECT_EQ(progress, expected);
    // Summary, 0%, 50% and the closing line: progress is logged at frames 0 and 300, five seconds
    // apart. An assertion, because the lines are indexed next.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0], "• 32×18 @ 60fps — 2 scenes, 10.0s (600 frames)");
    EXPECT_EQ(log[1], "  …0%");
    EXPECT_EQ(log[2], "  …50%");
    EXPECT_EQ(probe(dir / "ten.mp4")["nb_read_frames"], "600");
}

TEST_F(Render, SummaryLineNamesSizeRateScenesLengthAndFrames) {
    // Rendering stops when the encoder cannot be made, after the summary.
    CompositionSpec spec = specOf(1920, 1080, 60, {5, 5, 3.5});
    SceneTransition t;
    t.durationSec = 0.5;
    // Two overlaps of half a second shorten 5 + 5 + 3.5 to 12.5 seconds, and 12.5 × 60 is 750
    // frames.
    spec.scenes[0].transition = t;
    spec.scenes[1].transition = t;
    std::vector<std::string> log;
    // /dev/null is not a folder, so no file can be made below it, whoever runs the test.
    auto config = configOf(spec, "/dev/null/cannot/be/here.mp4");
    EXPECT_ANY_THROW(CompositionRenderer::render(config, [&](std::string_view line) { log.emplace_back(line); }));
    // A single line also shows that no frame was reached, since frame 0 would have logged its
    // percentage.
    EXPECT_EQ(log, (std::vector<std::string>{"• 1920×1080 @ 60fps — 3 scenes, 12.5s (750 frames)"}));
}

// One row of the codec table: two settings to render with, then the four strings ffprobe should
// print for the movie.
struct CodecCase {
    CompositionVideoCodec codec;
    OutputConfig::Container container;
    const char* codecName;
    const char* profile;
    const char* tag;
    const char* brand;
};

// WithParamInterface adds the parameter without a second ::testing::Test base, which Render
// already brings.
class RenderCodecs : public Render, public ::testing::WithParamInterface<CodecCase> {};

TEST_P(RenderCodecs, MovieCarriesCodecContainerSizeAndBt709Tags) {
    const CodecCase& c = GetParam();
    // The extension names no container, so the result has to come from the configuration alone.
    auto config = configOf(twoScenes(64, 36, 30, 0.5), dir / "movie.out");
    config.videoCodec = c.codec;
    config.container = c.container;
    CompositionRenderer::render(config, {});
    auto v = probe(dir / "movie.out");
    EXPECT_EQ(v["codec_name"], c.codecName);
    EXPECT_EQ(v["profile"], c.profile);
    EXPECT_EQ(v["codec_tag_string"], c.tag);
    EXPECT_EQ(v["TAG:major_brand"], c.brand);
    EXPECT_EQ(v["width"], "64");
    EXPECT_EQ(v["height"], "36");
    EXPECT_EQ(v["color_primaries"], "bt709");
    EXPECT_EQ(v["color_transfer"], "bt709");
    EXPECT_EQ(v["color_space"], "bt709");
    // Half a second at 30 fps is 15 frames, the fade's overlap already taken off.
    EXPECT_EQ(v["nb_read_frames"], "15");
    // The file decodes without a word from the decoder.
    EXPECT_EQ(run({"ffmpeg", "-v", "warning", "-nostdin", "-i", (dir / "movie.out").string(), "-f", "null", "-"}), "");
}

// A brand has four characters, so "qt  " ends in two spaces. ProRes asked for in an mp4 container
// is expected with the QuickTime brand all the same.
INSTANTIATE_TEST_SUITE_P(
    Codecs, RenderCodecs,
    ::testing::Values(CodecCase{CompositionVideoCodec::h264, OutputConfig::Container::mp4, "h264", "High", "avc1", "isom"},
                      CodecCase{CompositionVideoCodec::h264, OutputConfig::Container::mov, "h264", "High", "avc1", "qt  "},
                      CodecCase{CompositionVideoCodec::hevc, OutputConfig::Container::mp4, "hevc", "Main", "hvc1", "isom"},
                      CodecCase{CompositionVideoCodec::proRes422HQ, OutputConfig::Container::mp4, "prores", "HQ",
                                "apch", "qt  "},
                      CodecCase{CompositionVideoCodec::proRes4444, OutputConfig::Container::mov, "prores", "4444",
                                "ap4h", "qt  "}),
    [](const ::testing::TestParamInfo<CodecCase>& info) {
        // GoogleTest wants unique names of letters and digits. H.264 High appears twice, so the
        // container is appended: h264HighMp4 and h264HighMov.
        return std::string(info.param.codecName) + info.param.profile +
               (info.param.container == OutputConfig::Container::mov ? "Mov" : "Mp4");
    });

// Scenes of lengths that add up with rounding each start on their own
// frame: every frame of the movie shows the scene its exact time falls in.
TEST_F(Render, EveryFrameShowsTheSceneItsExactTimeFallsIn) {
    struct Case {
        std::size_t scenes;
        // Kept as a fraction so the expected scene is found in whole numbers. Neither 1/10 nor
        // 18/25 is exact as a double, so adding up scene lengths in floating point can drift past
        // a frame boundary.
        std::int64_t num, den;  // each scene's seconds
        std::int64_t fps;
    } cases[] = {{30, 1, 10, 30}, {40, 18, 25, 25}};
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} × {}/{} s at {} fps", c.scenes, c.num, c.den, c.fps));
        // No transitions here, so no frame mixes two scene colours. Both scene counts stay below
        // the 64 that sceneColour can tell apart.
        CompositionSpec spec = specOf(64, 36, c.fps, std::vector<double>(c.scenes, double(c.num) / double(c.den)));
        for (std::size_t i = 0; i < c.scenes; ++i)
            spec.scenes[i].background = BackgroundFill::solid(testing::sceneColour(i));
        auto config = configOf(spec, dir / "scenes.mov");
        config.videoCodec = CompositionVideoCodec::proRes4444;
        CompositionRenderer::render(config, {});
        int w = 0, h = 0;
        const auto frames = testing::decodeAll(dir / "scenes.mov", &w, &h);
        // 30 × 1 × 30 / 10 = 90 frames in the first case, 40 × 18 × 25 / 25 = 720 in the second.
        ASSERT_EQ(std::int64_t(frames.size()), std::int64_t(c.scenes) * c.num * c.fps / c.den);
        for (std::size_t k = 0; k < frames.size(); ++k) {
            // The middle pixel, four bytes in blue, green, red, alpha order; the call below
            // therefore passes index 2 as red.
            const std::uint8_t* bgra = &frames[k][(std::size_t(h / 2) * std::size_t(w) + std::size_t(w / 2)) * 4];
            // Frame k starts at k / fps seconds; dividing by num / den gives its scene. In the
            // first case that is k / 3, so frames 0 to 2 show scene 0 and frame 3 shows scene 1.
            EXPECT_EQ(testing::sceneOfColour(bgra[2], bgra[1], bgra[0]),
                      std::size_t(std::int64_t(k) * c.den / (c.num * c.fps)))
                << "frame " << k;
        }
    }
}

TEST_F(Render, GifIgnoresCodecAndContainerAndHoldsEveryFrame) {
    auto config = configOf(twoScenes(64, 36, 10, 1), dir / "loop.gif");
    config.fileFormat = CompositionFileFormat::gif;
    // These two settings belong to movies; had either been honoured, ffprobe would report another
    // codec or format.
    config.videoCodec = CompositionVideoCodec::proRes4444;
    config.container = OutputConfig::Container::mov;
    CompositionRenderer::render(config, {});
    auto v = probe(dir / "loop.gif");
    EXPECT_EQ(v["codec_name"], "gif");
    EXPECT_EQ(v["format_name"], "gif");
    EXPECT_EQ(v["nb_read_frames"], "10");
}

TEST_F(Render, StillIsAPngOfTheOutputSizeAtAHeldTime) {
    CompositionSpec spec = twoScenes(64, 36, 30, 1);
    // Time 99 lies far past the one-second end, where the last picture is held. The still goes to
    // the path given here, not to the output in the configuration.
    CompositionRenderer::renderStill(configOf(spec), 99, dir / "end.png");
    auto end = ImageFile::readRaster(dir / "end.png");
    ASSERT_TRUE(end);
    EXPECT_EQ(end->width, 64);
    EXPECT_EQ(end->height, 36);
    // Pixels are 0xAARRGGBB: the second background, 0.2, 0.2, 0.8, becomes 0x33, 0x33, 0xCC.
    EXPECT_EQ(end->at(3, 3), 0xFF3333CCu);  // the last scene
    CompositionRenderer::renderStill(configOf(specOf(64, 36, 30, {})), 0, dir / "none.png");
    auto black = ImageFile::readRaster(dir / "none.png");
    ASSERT_TRUE(black);
    // Without scenes a still is opaque black, not the document's dark grey, whereas a movie of the
    // same document is refused.
    EXPECT_EQ(black->at(40, 20), 0xFF000000u);
    EXPECT_EQ(files(), (std::vector<std::string>{"end.png", "none.png"}));
}

TEST_F(Render, FailedOrCancelledExportLeavesTheOldFileAndNoLeftovers) {
    const fs::path out = dir / "keep.mp4";
    { std::ofstream(out) << "the previous export"; }
    auto odd = configOf(specOf(63, 35, 30, {0.5}), out);  // H.264 refuses odd sizes
    EXPECT_THROW(CompositionRenderer::render(odd, {}), Failure);
    std::stop_source stop;
    // Requested before the render begins, so it is cancelled without needing a progress call.
    stop.request_stop();
    try {
        CompositionRenderer::render(configOf(specOf(64, 36, 30, {0.5}), out), {}, {}, stop.get_token());
        ADD_FAILURE() << "rendered";
    } catch (const Failure& f) {
        EXPECT_STREQ(f.what(), "The render was cancelled.");
    }
    // Stopped after the first frame, with the next one still encoding.
    std::stop_source later;
    EXPECT_THROW(CompositionRenderer::render(
                     configOf(specOf(64, 36, 30, {2}), out), {}, [&](double) { later.request_stop(); },
                     later.get_token()),
                 Failure);
    // Stopped as the last frame is handed over: the encoder is not flushed
    // into a movie nobody keeps.
    std::stop_source atTheEnd;
    try {
        CompositionRenderer::render(
            configOf(specOf(64, 36, 30, {31.0 / 30}), out), {},
            [&](double fraction) {
                // 31 frames report at frame 0, at frame 30 as 30/31 ≈ 0.97, and as 1.0 when done.
                // The threshold of 0.9 thus first passes at the last frame, before completion.
                if (fraction > 0.9) atTheEnd.request_stop();
            },
            atTheEnd.get_token());
        ADD_FAILURE() << "rendered";
    } catch (const Failure& f) {
        EXPECT_STREQ(f.what(), "The render was cancelled.");
    }
    // Checked once after all four failures: one refused by the encoder and three cancelled at
    // different moments.
    EXPECT_EQ(fileBytes(out), "the previous export");
    EXPECT_EQ(files(), (std::vector<std::string>{"keep.mp4"}));

    // The finished movie is readable as any file written there.
    const mode_t mask = ::umask(022);
    CompositionRenderer::render(configOf(specOf(64, 36, 30, {0.5}), out), {});
    ::umask(mask);
    EXPECT_EQ(testing::inspectVideo(out).pts.size(), 15u);
    // 0666 without the bits of mask 022 is 0644. The 0600 that private temporary files usually
    // have would fail here.
    EXPECT_EQ(fs::status(out).permissions() & fs::perms::all, fs::perms(0644));
}

// A layer drawn on its render owner in a grey that tells the time it was
// asked for; it notes every time asked and the thread it ran on.
class TimedOwnerLayer final : public CompositionLayerContentRenderer {
public:
    // Shared with the test through a pointer so the notes survive the layer. The mutex is needed
    // because the owner thread writes them while the test thread may read.
    struct Calls {
        std::mutex mutex;
        std::vector<double> times;
        bool offOwner = false;
    };
    TimedOwnerLayer(std::shared_ptr<Calls> calls, std::thread::id owner) : calls_(std::move(calls)), owner_(owner) {}
    // Gives no picture, so the grey in the movie can only have come from contentImageAsync.
    std::optional<Image> contentImage(double) override { return std::nullopt; }
    bool needsMainActorRender() const override { return true; }
    std::optional<Image> contentImageAsync(double u) override {
        std::lock_guard lock(calls_->mutex);
        calls_->times.push_back(u);
        // Stays true once set: a single call from another thread is enough to fail the test.
        calls_->offOwner = calls_->offOwner || std::this_thread::get_id() != owner_;
        // 0 gives 0.1 and 0.5 gives 0.5, so the grey stays clear of black and white while the time
        // can be read back from it.
        const double grey = 0.1 + 0.8 * u;
        return Image::constant(RGBAColor(grey, grey, grey, 1)).cropped(ImageRect::xywh(0, 0, 64, 36));
    }

private:
    std::shared_ptr<Calls> calls_;
    std::thread::id owner_;
};

// Ignores the request and makes recording layers that share one set of notes, with the same thread
// serving as render owner and as the identity they check against.
class TimedOwnerFactory final : public Device3DLayerFactory {
public:
    std::unique_ptr<CompositionLayerContentRenderer> make(const Device3DLayerRequest&) const override {
        return std::make_unique<TimedOwnerLayer>(calls, owner->id());
    }
    std::shared_ptr<RenderOwnerExecutor> renderOwner() const override { return owner; }

    std::shared_ptr<testing::ThreadExecutor> owner = std::make_shared<testing::ThreadExecutor>();
    std::shared_ptr<TimedOwnerLayer::Calls> calls = std::make_shared<TimedOwnerLayer::Calls>();
};

// Frames whose layers draw on the render owner are asked for one ahead of
// the frame being painted: each time exactly once, in order, none past the
// end, each frame showing its own time; a render that stops waits for the
// frame drawn ahead before the composition goes.
TEST_F(Render, LayersOnTheRenderOwnerAreDrawnAheadInOrderAndFinishedBeforeTheRenderEnds) {
    CompositionSpec spec = specOf(64, 36, 10, {1});
    DeviceContent device;
    device.scene3D = DeviceScene3D{};
    spec.scenes[0].layers.push_back(testing::layerOf(LayerContent{device}));
    auto config = configOf(spec, dir / "timed.mov");
    config.videoCodec = CompositionVideoCodec::proRes4444;
    auto factory = std::make_shared<TimedOwnerFactory>();
    config.device3D = factory;
    CompositionRenderer::render(config, {});
    {
        std::lock_guard lock(factory->calls->mutex);
        ASSERT_EQ(factory->calls->times.size(), 10u);
        // Ten frames of a one-second scene at 10 fps: 0, 0.1 and so on to 0.9. The order matters
        // as much as the values, and a repeat or a time past the end would change the count.
        for (std::size_t i = 0; i < 10; ++i) EXPECT_DOUBLE_EQ(factory->calls->times[i], double(i) / 10);
        EXPECT_FALSE(factory->calls->offOwner);
    }
    int w = 0, h = 0;
    const auto frames = testing::decodeAll(dir / "timed.mov", &w, &h);
    ASSERT_EQ(frames.size(), 10u);
    // Reads green in the middle pixel; frame 5 expects 0.5 × 255 = 127.5. Neighbouring frames are
    // about 20 levels apart, so a tolerance of 3 absorbs encoding loss but still catches a frame
    // showing its neighbour's time.
    for (std::size_t i = 0; i < frames.size(); ++i)
        EXPECT_NEAR(frames[i][(std::size_t(h / 2) * std::size_t(w) + std::size_t(w / 2)) * 4 + 1],
                    (0.1 + 0.8 * double(i) / 10) * 255, 3)
            << "frame " << i;

    // Stopped once the first frame is handed over, while the second is
    // drawn ahead.
    auto stopping = std::make_shared<TimedOwnerFactory>();
    // A new factory starts with empty notes, so the calls of the full render above are not
    // counted.
    config.device3D = stopping;
    std::stop_source stop;
    EXPECT_THROW(CompositionRenderer::render(config, {}, [&](double) { stop.request_stop(); }, stop.get_token()),
                 Failure);
    std::size_t asked = 0;
    {
        std::lock_guard lock(stopping->calls->mutex);
        asked = stopping->calls->times.size();
    }
    // At most the frame handed over and the one drawn ahead of it.
    EXPECT_LE(asked, 2u);
    // The executor works in order, so once this empty job is done, anything queued earlier has run
    // too. An unchanged count then shows that render left no drawing behind.
    stopping->owner->submit([] {}).get();  // anything still queued has run
    std::lock_guard lock(stopping->calls->mutex);
    EXPECT_EQ(stopping->calls->times.size(), asked);
}

TEST_F(Render, AReplacedMovieKeepsItsPermissionsAReadOnlyOneStaysAndNoFolderIsMade) {
    // 0.2 seconds at 30 fps, six frames.
    const auto config = [&](const fs::path& out) { return configOf(specOf(64, 36, 30, {0.2}), out); };
    // Private stays private.
    const fs::path mine = dir / "mine.mp4";
    { std::ofstream(mine) << "an older export"; }
    fs::permissions(mine, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    CompositionRenderer::render(config(mine), {});
    EXPECT_EQ(testing::inspectVideo(mine).pts.size(), 6u);
    // The mode of the replaced file wins over the one a newly made file would get from the umask.
    EXPECT_EQ(fs::status(mine).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    // Read-only is refused, not replaced by a writable file.
    const fs::path kept = dir / "kept.mp4";
    { std::ofstream(kept) << "a finished movie"; }
    const auto readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    fs::permissions(kept, readOnly, fs::perm_options::replace);
    // Renaming over a file needs write access to its folder only, so the file system alone would
    // not protect a read-only movie; the refusal must come from looking at its mode.
    try {
        CompositionRenderer::render(config(kept), {});
        ADD_FAILURE() << "replaced";
    } catch (const Failure& f) {
        EXPECT_STREQ(f.what(), "\"kept.mp4\" is read-only.");
    }
    EXPECT_EQ(fileBytes(kept), "a finished movie");
    EXPECT_EQ(fs::status(kept).permissions() & fs::perms::all, readOnly);

    // A folder that is not there is not made.
    EXPECT_ANY_THROW(CompositionRenderer::render(config(dir / "Gone" / "movie.mp4"), {}));
    EXPECT_FALSE(fs::exists(dir / "Gone"));
    // Neither the refusal nor the missing folder left a working file behind.
    EXPECT_EQ(files(), (std::vector<std::string>{"kept.mp4", "mine.mp4"}));
}

TEST(CompositionRendererGlobalTime, FindsTheFirstSceneOfThatName) {
    CompositionSpec spec = specOf(64, 36, 30, {4, 3, 2});
    spec.scenes[0].id = "intro";
    spec.scenes[0].durationSec = 4;
    CompositionSpec named = spec;
    named.scenes[1].id = "middle";
    // The result is the scene's start plus the local time: 4 + 1.5 = 5.5. A scene without an id
    // answers to "scene-" and its index from zero, but no longer once it is named. Local times are
    // not clamped: 9 in the three-second "middle" still gives 4 + 9 = 13.
    struct Case {
        const CompositionSpec* spec;
        const char* scene;
        double local;
        std::optional<double> global;
    } cases[] = {
        {&spec, "intro", 1.5, 1.5},   {&spec, "scene-1", 1.5, 5.5}, {&named, "scene-1", 1.5, std::nullopt},
        {&named, "middle", 9, 13},    {&spec, "nope", 0, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(CompositionRenderer::globalTime(*c.spec, c.scene, c.local), c.global) << c.scene;
    CompositionSpec later = specOf(64, 36, 30, {4, 3});
    later.scenes[1].id = "intro";
    EXPECT_EQ(CompositionRenderer::globalTime(later, "intro", 1.5), 5.5);
}

TEST(CompositionOutputLimits, RefusesSizesAndRatesNoEncoderTakes) {
    struct Case {
        CompositionOutput output;
        // Rates of zero and below pass here and end as an empty composition instead. 16384 × 16384
        // passes the limit on each side but holds four times the pixels a frame may have.
        const char* message;  // none: accepted
    } cases[] = {
        {{1920, 1080, 60}, nullptr},
        {{64, 36, 0}, nullptr},
        {{64, 36, -3}, nullptr},
        {{0, 1080, 60}, "The output size 0×1080 is not supported: each side must be 1 to 16384 pixels."},
        {{16385, 10, 60}, "The output size 16385×10 is not supported: each side must be 1 to 16384 pixels."},
        {{16384, 16384, 30}, "The output size 16384×16384 is too large: a frame holds at most 67108864 pixels."},
        {{64, 36, 241}, "The frame rate 241 fps is not supported: at most 240 fps."},
    };
    for (const Case& c : cases) {
        if (!c.message) {
            EXPECT_NO_THROW(CompositionOutputLimits::check(c.output));
            continue;
        }
        try {
            CompositionOutputLimits::check(c.output);
            ADD_FAILURE() << c.message;
        } catch (const Failure& f) {
            EXPECT_STREQ(f.what(), c.message);
        }
    }
    EXPECT_EQ(CompositionOutputLimits::frameCount(12.5, 60), 750);
    EXPECT_EQ(CompositionOutputLimits::frameCount(0.25, 30), 8);
    // Such a length gives a frame count no integer type can hold, and converting it would be
    // undefined, so it has to be refused first.
    EXPECT_THROW(CompositionOutputLimits::frameCount(1e300, 60), Failure);
    EXPECT_THROW(CompositionOutputLimits::frameCount(std::numeric_limits<double>::infinity(), 1), Failure);
    // The resolved composition refuses before it allocates anything.
    EXPECT_THROW(ResolvedComposition(configOf(specOf(100000, 100000, 30, {1}))), Failure);
}

// Two scenes joined by a cross zoom, each with a blurred, glowing shape
// turning.
CompositionSpec turningShapesZoomedAcross(std::int64_t W, std::int64_t H) {
    // Two one-second scenes overlapping by half a second last 1.5 s, with the zoom running from
    // 0.5 to 1.0.
    CompositionSpec spec = specOf(W, H, 30, {1, 1});
    SceneTransition t;
    t.style = TransitionStyle::crossZoom;
    t.durationSec = 0.5;
    spec.scenes[0].transition = t;
    CompositionLayer layer = solidLayer(RGBAColor(0.9, 0.6, 0.1, 1));
    ShapeContent shape;
    shape.blurRadiusFraction = 0.02;
    layer.content = LayerContent{shape};
    layer.position = {double(W) * 0.4, double(H) * 0.4};
    layer.effects.push_back(LayerEffect{LayerEffect::Glow{}});
    // Turning from 10 to 40 degrees keeps the edges slanted, so they cross pixel rows and columns
    // instead of lining up with them.
    CompositionKeyframe from, to;
    from.value = 10;
    to.t = 1;
    to.value = 40;
    layer.tracks.push_back(PropertyTrack{AnimProperty::rotationDeg, {from, to}});
    spec.scenes[0].layers.push_back(layer);
    spec.scenes[1].layers.push_back(layer);
    return spec;
}

TEST(CompositionFrames, EqualAtAnyThreadCount) {
    ResolvedComposition resolved(configOf(turningShapesZoomedAcross(96, 54)));
    // 0.8 lies inside the zoom, where both scenes, their blur and their glow are drawn together.
    const Image frame = resolved.frame(0.8);
    const PixelRegion canvas{0, 0, 96, 54};
    // Compared for exact equality: how work is shared among threads must not change a single
    // pixel.
    EXPECT_EQ(ImageContext(1).render(frame, canvas), ImageContext(5).render(frame, canvas));
}

// Exports paint in strips to bound what a frame holds; the strips must not
// show: at a seam, inside the cross zoom's blur, or anywhere else.
TEST(CompositionFrames, PaintedInStripsTheyKeepTheWholeFramesPixelsWithinALevel) {
    // Neither side divides evenly by 9, so the largest strip count also covers strips of unequal
    // size.
    constexpr int W = 48, H = 300;
    ResolvedComposition resolved(configOf(turningShapesZoomedAcross(W, H)));
    const PixelRegion canvas{0, 0, W, H};
    const ImageContext context(2);
    // 0.3 is the first scene alone; the other three fall inside the zoom.
    for (double t : {0.3, 0.7, 0.8, 0.95}) {
        SCOPED_TRACE(t);
        const Image frame = resolved.frame(t);
        const Raster whole = context.render(frame, canvas);
        for (int count : {1, 4, 9}) {
            SCOPED_TRACE(count);
            // Starts out uninitialized, so the strips together have to write every pixel.
            Raster strips = Raster::uninitialized(W, H);
            context.renderInStrips(frame, canvas, strips.view(), count);
            // Counts pixels more than one level apart; unlike the thread test, strips may differ
            // by rounding.
            EXPECT_EQ(testing::pixelsApart(strips, whole, 1), 0);
        }
    }
}

}  // namespace
}  // namespace klipo
