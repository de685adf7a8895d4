/*
 * Runs the editor over its real preview build and export engine, and in two tests the real player,
 * and judges it by the pixels shown and the files written. The end-to-end tests save a small
 * bundle, open it through the harness and read colours out of the frames. Frames come from a
 * source held inside the player's item, so an edit can change the picture while the item stays. In
 * the harness, queued work and time move on when a test drives them, so the order of settling,
 * advancing and drawing matters; the last test runs on the Qt event loop instead.
 */
#include <gtest/gtest.h>

#include <QProcess>

#include <condition_variable>
#include <deque>
#include <QTest>

#include "core/project/CompositionProjectBundle.hpp"
#include "core/support/Failure.hpp"
#include "editor/domain/runtime/EditorRuntime.hpp"
#include "editor/domain/runtime/LiveEditorPlayer.hpp"
#include "editor/domain/runtime/LivePreviewFactory.hpp"
#include "editor/domain/runtime/RendererExportEngine.hpp"
#include "editor/domain/services/EditorServices.hpp"
#include "editor/domain/tests/runtime/LiveHarness.hpp"
#include "editor/domain/tests/support/EditorTesting.hpp"
#include "player/playback/PlaybackEngine.hpp"
#include "player/testing/FakePreviewPlayer.hpp"
#include "player/tests/playback/PlaybackDoubles.hpp"
#include "render/audio/PcmWav.hpp"
#include "render/composition/Composition3D.hpp"
#include "render/image/ImageFile.hpp"
#include "render/preview/CompositionPreviewCompositor.hpp"
#include "render/media/FrameSequenceEncoder.hpp"
#include "render/media/MediaProbe.hpp"
#include "render/media/SyntheticSource.hpp"
#include "render/tests/devicescene/GLTesting.hpp"
#include "render/tests/preview/PreviewDoubles.hpp"
#include "render/tests/preview/WaitingExecutor.hpp"
#include "render/tests/support/MediaTestSupport.hpp"

namespace klipo {
namespace {

namespace fs = std::filesystem;
using namespace klipo::testing;

// Fully saturated, so in a frame they are exactly 0xFFFF0000 and 0xFF0000FF and can be compared
// for equality.
RGBAColor red(1, 0, 0, 1), blue(0, 0, 1, 1);

// A 320 × 320 document (the smallest the lint lets through): two one-second scenes on a plain background, a
// headline in the first, a shape in the second.
CompositionSpec tinySpec(const RGBAColor& background = red) {
    CompositionSpec spec = composition({scene(1.0, std::nullopt, {textLayer("Hello")}), scene(1.0, std::nullopt, {})});
    spec.output = {320, 320, 30};
    spec.background = BackgroundFill::solid(background);
    CompositionLayer shape;
    shape.position = {160, 160};
    shape.content = LayerContent{ShapeContent{}};
    spec.scenes[1].layers = {shape};
    spec.scenes[0].layers[0].position = {160, 160};
    return spec;
}

// Reads the middle column but row 2, close to the top edge: (160, 2) in a 320 × 320 frame. The
// headline and the shape sit around (160, 160), so this pixel shows the background, or a picture
// that fills the whole height.
std::uint32_t centre(const Raster& r) { return r.at(r.width / 2, 2); }

TEST(LiveEditorPlayer, PassesCallsAndCallbacksThroughInSeconds) {
    auto fake = std::make_shared<FakePreviewPlayer>();
    LiveEditorPlayer player(fake);
    // Wrapping the player is enough to set this; nothing has been called on the wrapper yet.
    EXPECT_EQ(fake->actionAtItemEnd(), PreviewPlayer::ActionAtItemEnd::pause);

    std::vector<double> times;
    player.setPeriodicTimeObserver(MediaTime{20, 600}, [&](double s) { times.push_back(s); });
    // Negates its times, so a value can be traced to the observer that recorded it. The interval
    // of 20/600 is 1/30 s.
    player.setPeriodicTimeObserver(MediaTime{20, 600}, [&](double s) { times.push_back(-s); });
    EXPECT_EQ(fake->timeObserverCount(), 1u) << "a new observer replaces the old one";
    int ended = 0;
    player.setEndOfItemObserver([&] { ++ended; });

    fs::path folder = freshFolder("live-player");
    SyntheticSource::blackClip(1, 160, 90, 30, folder / "carrier.mov");
    auto preview = LivePreviewFactory().make(tinySpec(), std::nullopt, folder / "carrier.mov", nullptr, {});
    player.replaceCurrentItem(preview);
    ASSERT_TRUE(player.hasItem());
    EXPECT_EQ(fake->currentItem()->asset(), std::dynamic_pointer_cast<LivePreview>(preview)->built().composition);

    // The fake keeps a seek pending until it is told to complete it. After the second call the
    // first has therefore completed by being interrupted, and the second has not.
    int completions = 0;
    player.seek(MediaTime::fromSeconds(1.5), [&] { ++completions; });
    player.seek(MediaTime::fromSeconds(0.5), [&] { ++completions; });
    EXPECT_EQ(completions, 1) << "an interrupted seek completes too";
    fake->completeSeek();
    EXPECT_EQ(completions, 2);
    EXPECT_DOUBLE_EQ(player.currentTime(), 0.5);
    EXPECT_EQ(times.back(), -0.5);
    player.play();
    EXPECT_EQ(player.rate(), 1);
    fake->reachEnd();
    EXPECT_EQ(ended, 1);

    // Empty functions remove the observers, so reaching the end once more leaves the count at 1.
    player.setPeriodicTimeObserver(MediaTime{20, 600}, {});
    player.setEndOfItemObserver({});
    EXPECT_EQ(fake->timeObserverCount(), 0u);
    fake->reachEnd();
    EXPECT_EQ(ended, 1);

    player.replaceCurrentItem(std::make_shared<FakePreview>(std::make_shared<FakeFrameSource>(tinySpec())));
    EXPECT_FALSE(player.hasItem()) << "a preview of another kind empties the player";
    fs::remove_all(folder);
}

TEST(LivePreviewFactory, SwappedSourcesDrawTheEditAndLiveFramesAreTheRenderersPictures) {
    fs::path folder = freshFolder("live-preview");
    LivePreviewFactory factory;
    // Three seconds are asked for and at least 95 come back, so the longer document further down
    // can be built on the same file.
    const fs::path carrier = factory.ensureCarrier(3, folder / "carrier.mov", {}, {}, {});
    EXPECT_GE(MediaProbe::probe(carrier)->durationSec, 95.0);

    auto preview = factory.make(tinySpec(red), std::nullopt, carrier, nullptr, {});
    EXPECT_EQ(preview->totalSec(), 2.0);
    auto fake = std::make_shared<FakePreviewPlayer>();
    fake->renderFrames = true;
    LiveEditorPlayer player(fake);
    player.replaceCurrentItem(preview);
    fake->renderFrame(MediaTime::fromSeconds(0.5));
    ASSERT_TRUE(fake->presentedFrame());
    EXPECT_EQ(centre(*fake->presentedFrame()->pixels), 0xFFFF0000u);

    // The new source goes into the preview the player already holds, so no item is replaced, and
    // the frame has to be drawn again before the edit shows.
    preview->setFrameSource(factory.makeFrameSource(tinySpec(blue), std::nullopt, preview.get(), {}));
    player.redrawCurrentFrame();
    fake->renderFrame(MediaTime::fromSeconds(0.5));
    EXPECT_EQ(centre(*fake->presentedFrame()->pixels), 0xFF0000FFu);

    // Drawn without the player. At 1.5 s the second scene's shape is in view, so the comparison
    // with the player's frame covers more than flat background.
    const Image live = preview->renderLiveFrame(1.5, {});
    ASSERT_EQ(live.extent(), ImageRect::xywh(0, 0, 320, 320)) << "the model converts at the frame's own extent";
    const Raster pixels = FrameSequenceEncoder::makeContext().render(live, PixelRegion{0, 0, 320, 320});
    fake->renderFrame(MediaTime::fromSeconds(1.5));
    EXPECT_TRUE(pixels.pixels == fake->presentedFrame()->pixels->pixels);

    // A rebuild for a longer second scene, over what the preview it replaces
    // prepared, draws as one from scratch.
    CompositionSpec longer = tinySpec(blue);
    longer.scenes[1].durationSec = 2;
    auto rebuilt = factory.make(longer, std::nullopt, carrier, preview.get(), {});
    auto fresh = factory.make(longer, std::nullopt, carrier, nullptr, {});
    // Reads the frame source directly, so that both builds are compared without putting either
    // into a player.
    auto frameOf = [](const std::shared_ptr<EditorPreview>& made, double t) {
        const Image frame = std::dynamic_pointer_cast<LivePreview>(made)->built().box->source()->frame(t);
        return FrameSequenceEncoder::makeContext().render(frame, PixelRegion{0, 0, 320, 320}).pixels;
    };
    EXPECT_EQ(rebuilt->totalSec(), 3.0);
    // One time in the first scene, one in the part of the second that the old preview also had,
    // and one, 2.5 s, past its end at 2 s.
    for (double t : {0.5, 1.5, 2.5}) EXPECT_TRUE(frameOf(rebuilt, t) == frameOf(fresh, t)) << t;

    try {
        CompositionSpec huge = tinySpec();
        // 1048576 pixels wide. The refusal has to arrive as a Failure: with no exception the next
        // line but one fails the test, and one of another type is not caught here.
        huge.output.widthPx = 1 << 20;
        factory.makeFrameSource(huge, std::nullopt, nullptr, {});
        ADD_FAILURE();
    } catch (const Failure&) {
    }
    fs::remove_all(folder);
}

TEST(RendererExportEngine, RefusesWhatTheRendererRefuses) {
    RendererExportEngine engine;
    EXPECT_NO_THROW(engine.checkOutput({160, 90, 30}));
    // Each case spoils one field of the size accepted above: the width is zero, then too large,
    // then the frame rate is too high.
    for (CompositionOutput bad : {CompositionOutput{0, 90, 30}, CompositionOutput{20000, 90, 30},
                                  CompositionOutput{160, 90, 1000}})
        EXPECT_THROW(engine.checkOutput(bad), Failure);
}

// Asks ffprobe for one field of one stream and returns the bare value, such as "aac". If ffprobe
// cannot start or takes over 30 s the result is empty, so the caller's comparison fails and the
// test does not hang.
std::string probeField(const fs::path& file, const char* stream, const char* entry) {
    QProcess ffprobe;
    ffprobe.start("ffprobe", {"-v", "error", "-select_streams", stream, "-show_entries", entry, "-of",
                              "default=noprint_wrappers=1:nokey=1", QString::fromStdString(file.string())});
    if (!ffprobe.waitForFinished(30000)) return {};
    return ffprobe.readAllStandardOutput().trimmed().toStdString();
}

TEST(EditorEndToEnd, OpenEditSaveAndExportATinyMovieWithSound) {
    LiveHarness h;
    const fs::path bundle = h.root / "Tiny.klipocomp";
    CompositionSpec spec = tinySpec();
    spec.audio = CompositionAudio{};
    spec.audio->music = MusicBed{};
    spec.audio->music->path = "music.wav";
    fs::create_directories(bundle);
    // 48000 × 2 × 3 samples are three seconds of stereo. That is longer than the two-second movie,
    // so the length checked at the end also shows that the music does not stretch the export.
    writePcmWav(bundle / "music.wav", std::vector<float>(48000 * 2 * 3, 0.2f), 48000, 2);
    CompositionProjectBundle::save(spec, bundle);

    bool opened = false;
    h.model->open(bundle, [&] { opened = true; });
    h.settle();
    ASSERT_TRUE(opened);
    ASSERT_TRUE(h.model->isLoaded());
    ASSERT_EQ(h.model->errorMessage(), std::nullopt);
    EXPECT_EQ(h.model->outputDuration(), 2.0);
    ASSERT_TRUE(h.fakePlayer->currentItem());
    ASSERT_TRUE(h.fakePlayer->currentItem()->audioMix()) << "the music plays in the preview";
    ASSERT_TRUE(h.fakePlayer->presentedFrame());
    EXPECT_EQ(centre(*h.fakePlayer->presentedFrame()->pixels), 0xFFFF0000u);

    // An edit that keeps the structure swaps the frame source into the same item.
    const auto item = h.fakePlayer->currentItem();
    h.model->update([](CompositionSpec& s) { s.background = BackgroundFill::solid(blue); });
    // The edit reaches the preview after a delay on the scheduler's clock, so time has to pass
    // before the player is looked at.
    h.advance(std::chrono::milliseconds(200));
    EXPECT_EQ(h.model->errorMessage(), std::nullopt);
    EXPECT_EQ(h.fakePlayer->currentItem(), item);
    // Stays within the first scene, whose top row is plain background, so the new colour can be
    // read from the frame drawn there.
    h.model->seek(0.25);
    h.advance(std::chrono::milliseconds(400));
    ASSERT_TRUE(h.fakePlayer->presentedFrame());
    EXPECT_EQ(centre(*h.fakePlayer->presentedFrame()->pixels), 0xFF0000FFu);

    EXPECT_TRUE(h.model->hasUnsavedChanges());
    h.model->save();
    h.settle();
    EXPECT_FALSE(h.model->hasUnsavedChanges());
    // Read back from the disk, so this compares what was written and not what the model remembers.
    EXPECT_EQ(CompositionProjectBundle::read(bundle), h.model->spec());

    const fs::path movie = h.root / "out" / "tiny.mp4";
    // A folder of its own, so the listing after the export shows what the export left and nothing
    // of the bundle.
    fs::create_directories(movie.parent_path());
    bool exported = false;
    h.model->exportTo(movie, [&] { exported = true; });
    h.settle();
    ASSERT_TRUE(exported);
    ASSERT_EQ(h.model->errorMessage(), std::nullopt);
    EXPECT_EQ(h.model->exportProgress(), 1.0);
    EXPECT_EQ(h.revealer->revealed, std::vector<fs::path>{movie});
    EXPECT_EQ(namesIn(movie.parent_path()), std::set<std::string>{"tiny.mp4"}) << "no hidden file is left";

    const VideoFileInfo info = inspectVideo(movie);
    EXPECT_EQ(info.codec, "h264");
    EXPECT_EQ(info.width, 320);
    EXPECT_EQ(info.height, 320);
    // Two seconds at 30 frames a second.
    EXPECT_EQ(info.pts.size(), 60u);
    EXPECT_EQ(info.audioStreams, 1);
    EXPECT_EQ(probeField(movie, "a:0", "stream=codec_name"), "aac");
    // Looser than the frame count, because sound is stored in packets that need not end with the
    // last picture.
    EXPECT_NEAR(MediaProbe::probe(movie)->durationSec, 2.0, 0.1);
    std::vector<std::vector<std::uint8_t>> frames;
    int W = 0, H = 0;
    // Decoding shows that the 60 frames are real pictures and not just timestamps listed in the
    // file.
    frames = decodeAll(movie, &W, &H);
    ASSERT_EQ(frames.size(), 60u);
}

// A flat 320 × 320 "assets/photo.png" in `bundle`, saved over the last.
void saveFlatPhoto(const fs::path& bundle, std::uint32_t colour) {
    // Square like the output, so at a height fraction of 1 it covers the frame up to the row that
    // centre() reads. The callers create the assets folder first.
    Raster photo(320, 320);
    std::fill(photo.pixels.begin(), photo.pixels.end(), colour);
    ImageFile::writePNG(photo, bundle / "assets" / "photo.png");
}

// The preview shows what an export started then would draw: a picture
// saved again while the editor is open shows on the first frame drawn after
// a seek, a pause, and a play.
TEST(EditorEndToEnd, APictureSavedAgainShowsOnTheFirstFrameAfterASeekAPauseAndAPlay) {
    LiveHarness h;
    const fs::path bundle = h.root / "Photo.klipocomp";
    auto savePhoto = [&](std::uint32_t colour) { saveFlatPhoto(bundle, colour); };
    fs::create_directories(bundle / "assets");
    savePhoto(0xFFFF0000u);
    CompositionSpec spec = tinySpec(blue);
    ImageContent photo;
    photo.path = "assets/photo.png";
    photo.heightFraction = 1;
    CompositionLayer layer;
    layer.position = {160, 160};
    layer.content = LayerContent{photo};
    spec.scenes[0].layers = {layer};
    CompositionProjectBundle::save(spec, bundle);

    bool opened = false;
    h.model->open(bundle, [&] { opened = true; });
    h.settle();
    ASSERT_TRUE(opened);
    ASSERT_EQ(h.model->errorMessage(), std::nullopt);
    ASSERT_TRUE(h.fakePlayer->presentedFrame());
    EXPECT_EQ(centre(*h.fakePlayer->presentedFrame()->pixels), 0xFFFF0000u);

    // The file changes but neither its path nor the spec does, so no edit tells the preview about
    // it; the seek has to bring the new picture in.
    savePhoto(0xFF00FF00u);
    h.model->seek(0.5);
    h.advance(std::chrono::milliseconds(400));
    ASSERT_TRUE(h.fakePlayer->presentedFrame());
    EXPECT_EQ(centre(*h.fakePlayer->presentedFrame()->pixels), 0xFF00FF00u) << "after a seek";

    h.model->togglePlay();
    // Saved between the play and the pause, so it is the pause that has to pick it up.
    savePhoto(0xFFFFFFFFu);
    h.model->togglePlay();
    ASSERT_EQ(h.fakePlayer->rate(), 0);
    // Drawn directly at a time not asked for before, so this is the first frame after the pause.
    h.fakePlayer->renderFrame(MediaTime::fromSeconds(0.6));
    EXPECT_EQ(centre(*h.fakePlayer->presentedFrame()->pixels), 0xFFFFFFFFu) << "after a pause";

    savePhoto(0xFF0000FFu);
    h.model->togglePlay();
    ASSERT_NE(h.fakePlayer->rate(), 0);
    h.fakePlayer->renderFrame(MediaTime::fromSeconds(0.7));
    EXPECT_EQ(centre(*h.fakePlayer->presentedFrame()->pixels), 0xFF0000FFu) << "after a play";
}

// The ways a document shows a picture.
enum class PictureUse { imageLayer, fill, flatPhone, litPhone };

// Which of red, green or blue a pixel is, shaded as the lit phone may shade
// it: the colour whose channel is well above the others.
char tint(std::uint32_t pixel) {
    // Splits a pixel of the form 0xAARRGGBB. A channel wins when it is more than twice the larger
    // of the other two: (40, 200, 90) is 'g', since 200 > 180. No two channels can win at once, so
    // the order of the tests does not matter, and black, white and greys give '?'.
    const int r = int(pixel >> 16 & 0xFF), g = int(pixel >> 8 & 0xFF), b = int(pixel & 0xFF);
    if (r > 2 * std::max(g, b)) return 'r';
    if (g > 2 * std::max(r, b)) return 'g';
    if (b > 2 * std::max(r, g)) return 'b';
    return '?';
}

// Carries just the parameter; the harness is built inside the test, because it needs the engine
// and executors made there.
class EditorEndToEndPlaying : public ::testing::TestWithParam<PictureUse> {};

// The user plays, saves the picture while playing and pauses, then saves it
// again while paused and plays, on the real player: a picture saved shows on
// the frame the pause draws, though the frame on screen is already at the
// pause's time, and on the first frame shown after the play, though the
// frame a seek asked for, drawn before the save, arrives after it.
TEST_P(EditorEndToEndPlaying, APictureSavedShowsOnTheFirstFrameAfterThePauseAndAfterThePlay) {
    const PictureUse use = GetParam();
    // The other three uses draw without GL and still run where it is missing.
    if (use == PictureUse::litPhone) {
        KLIPO_REQUIRE_GL(gl);
    }
    FakeClock clock;
    // Kept apart so that the test can let the workers draw a frame while its delivery on the owner
    // is held back.
    auto owner = std::make_shared<ManualExecutor>(), workers = std::make_shared<ManualExecutor>();
    auto ticker = std::make_shared<ManualTicker>();
    auto engine = std::make_shared<PlaybackEngine>(PlaybackServices{&clock, owner, workers, ticker, nullptr});
    auto paint = std::make_shared<WaitingExecutor>();
    // Each pass of settle() runs both executors, and the returned count keeps it going until
    // neither had anything to do.
    LiveHarness h(engine, [&] { return workers->runAll() + owner->runAll(); }, FrameSourceBox::Threads{nullptr, paint});
    std::vector<char> shown;
    // The middle of the frame, where each use shows the picture.
    engine->setFrameOutput([&](const PresentedFrame& f) {
        // One letter per frame shown, so the size noted before an action is the index of the first
        // frame shown after it.
        shown.push_back(tint(f.pixels->at(f.pixels->width / 2, f.pixels->height / 2)));
    });
    // Draws the frames asked for and shows those due; the lit phone's are
    // painted off the GL thread.
    auto drawFrames = [&] {
        h.settle();
        // Settling alone may leave a frame waiting for its paint. Each round waits for one paint
        // and settles again to deliver it, until nothing is in flight.
        while (engine->framesInFlight() > 0) {
            ASSERT_TRUE(paint->runOneWithin(std::chrono::seconds(60))) << "a frame never came";
            h.settle();
        }
    };
    // Time passes on the player's clock, from where it stood when it began.
    const auto began = clock.now();
    // Takes a time since the start, not a step, and advances by what is left to it: playTo(16 /
    // 30.0) after playTo(0.5) moves the clock by 1/30 s. Rounding to nanoseconds thus does not add
    // up over many calls.
    auto playTo = [&](double seconds) {
        clock.advance(began + std::chrono::nanoseconds(std::llround(seconds * 1e9)) - clock.now());
        ticker->tick();
        drawFrames();
    };

    const fs::path bundle = h.root / "Photo.klipocomp";
    auto savePhoto = [&](std::uint32_t colour) { saveFlatPhoto(bundle, colour); };
    fs::create_directories(bundle / "assets");
    savePhoto(0xFFFF0000u);
    // Black reads as '?', so a missing picture cannot pass for one of the three colours.
    CompositionSpec spec = tinySpec(RGBAColor(0, 0, 0, 1));
    // Makes the seek to 1.5 s land in this scene, the one with the picture; the second starts at 2
    // s.
    spec.scenes[0].durationSec = 2;
    CompositionLayer layer;
    layer.position = {160, 160};
    switch (use) {
        case PictureUse::imageLayer: {
            ImageContent photo;
            photo.path = "assets/photo.png";
            photo.heightFraction = 1;
            layer.content = LayerContent{photo};
            break;
        }
        case PictureUse::fill:
            layer.content = LayerContent{BackgroundFill::image(BackgroundImage{"assets/photo.png", std::nullopt})};
            break;
        case PictureUse::flatPhone:
        case PictureUse::litPhone: {
            DeviceContent phone;
            phone.screen = ScreenSource::still("assets/photo.png");
            // The lit phone differs from the flat one by this alone.
            if (use == PictureUse::litPhone) phone.scene3D = DeviceScene3D{};
            layer.content = LayerContent{phone};
            break;
        }
    }
    spec.scenes[0].layers = {layer};
    CompositionProjectBundle::save(spec, bundle);
    bool opened = false;
    h.model->open(bundle, [&] { opened = true; });
    drawFrames();
    ASSERT_TRUE(opened);
    ASSERT_EQ(h.model->errorMessage(), std::nullopt);
    ASSERT_EQ(shown.back(), 'r');

    h.model->togglePlay();
    playTo(0.5);
    savePhoto(0xFF00FF00u);
    // Plays frame by frame from 16/30 s to exactly 1 s, with the new picture already on disk.
    for (int frame = 16; frame <= 30; ++frame) playTo(frame / 30.0);
    ASSERT_EQ(engine->presentedFrame()->time, MediaTime(30, 30));
    ASSERT_EQ(shown.back(), 'r') << "drawn as read while playing";
    // The frame on screen is already the one for the pause's time, so the pause must cause another
    // frame to be shown for the index below to exist.
    const std::size_t paused = shown.size();
    h.model->togglePlay();
    drawFrames();
    ASSERT_GT(shown.size(), paused) << "no frame shown after the pause";
    EXPECT_EQ(shown[paused], 'g') << "after the pause";

    // The user clicks the timeline, saves, and plays before the frame the
    // seek asked for is on screen.
    h.model->seek(1.5);
    ASSERT_EQ(engine->framesInFlight(), 1) << "the seek's frame";
    // The workers run but the owner does not, so the seek's frame is drawn from the green picture
    // and not yet delivered. Settling here would put it on screen before the play and lose the
    // case being tested.
    workers->runAll();
    if (use == PictureUse::litPhone) {
        ASSERT_TRUE(paint->runOneWithin(std::chrono::seconds(60)));
    }
    // Saved after that frame was drawn, so the frame still in flight is out of date.
    savePhoto(0xFF0000FFu);
    // The clock has stood still since the pause at 1 s; the seek moved the position in the
    // document to 1.5 s but not this.
    const double playedAt = 1.0;  // on the player's clock
    const std::size_t played = shown.size();
    h.model->togglePlay();
    drawFrames();
    playTo(playedAt + 1.0 / 30);
    ASSERT_GT(shown.size(), played) << "no frame shown after the play";
    // The outdated green frame must not come first, and the check after this one makes sure that
    // blue is also what stays.
    EXPECT_EQ(shown[played], 'b') << "after the play";
    EXPECT_EQ(shown.back(), 'b');
}

std::string nameOf(const ::testing::TestParamInfo<PictureUse>& use) {
    // Indexed by the enum's value, so the order must follow PictureUse. GoogleTest wants names of
    // letters, digits and underscores, without spaces.
    const char* names[] = {"ImageLayer", "Fill", "FlatPhone", "LitPhone"};
    return names[int(use.param)];
}

// The uses are listed by hand: a new one has to be added here, to the names above and to the
// switch in the test.
INSTANTIATE_TEST_SUITE_P(EachUseOfAPicture, EditorEndToEndPlaying,
                         ::testing::Values(PictureUse::imageLayer, PictureUse::fill, PictureUse::flatPhone,
                                           PictureUse::litPhone),
                         nameOf);

// A document with a 3D phone: its frames come from the GL thread, the model
// warms the phone up through live frames, and scrubbing reaches the layer.
TEST(EditorEndToEnd, APhoneDocumentPreviewsThroughTheGLThread) {
    KLIPO_REQUIRE_GL(gl);
    auto paint = std::make_shared<testing::WaitingExecutor>();
    LiveHarness h(FrameSourceBox::Threads{nullptr, paint});
    const fs::path bundle = h.root / "Phone.klipocomp";
    fs::create_directories(bundle);
    CompositionSpec spec = tinySpec();
    DeviceContent phone;
    Raster screen(96, 208);
    // Far from the red background, so the phone can be told from it in the frame.
    std::fill(screen.pixels.begin(), screen.pixels.end(), 0xFF20C040u);
    ImageFile::writePNG(screen, bundle / "screen.png");
    phone.screen = ScreenSource::still("screen.png");
    phone.scene3D = DeviceScene3D{};
    CompositionLayer layer;
    layer.id = "phone";
    layer.position = {160, 160};
    layer.content = LayerContent{phone};
    // Replaces the shape in the second scene, which runs from 1 to 2 s, so the seek to 1.5 s
    // reaches the phone.
    spec.scenes[1].layers = {layer};
    CompositionProjectBundle::save(spec, bundle);

    bool opened = false;
    h.model->open(bundle, [&] { opened = true; });
    h.settle();  // the warm-up frames wait for the GL thread here
    ASSERT_TRUE(opened);
    ASSERT_EQ(h.model->errorMessage(), std::nullopt);
    ASSERT_TRUE(h.fakePlayer->currentItem());
    auto instruction = std::dynamic_pointer_cast<const CompositionPreviewInstruction>(
        h.fakePlayer->currentItem()->videoComposition()->instructions.at(0));
    ASSERT_TRUE(instruction);
    // What follows depends on this: if the frames did not need this route, there would be no paint
    // to wait for.
    ASSERT_TRUE(instruction->box()->needsMainActorRender());

    h.model->seek(1.5);
    h.settle();
    ASSERT_TRUE(paint->runOneWithin(std::chrono::seconds(60)));
    h.advance(std::chrono::milliseconds(400));  // the settle seek after scrubbing
    // Runs the paints still to come and stops once five seconds bring no more, so the frame read
    // next is the last one.
    while (paint->runOneWithin(std::chrono::seconds(5))) {
    }
    ASSERT_TRUE(h.fakePlayer->presentedFrame());
    const Raster& shown = *h.fakePlayer->presentedFrame()->pixels;
    EXPECT_NE(shown.at(160, 160), 0xFFFF0000u) << "the phone covers the middle of the red background";
    // Near the corner the background still shows, so the phone was drawn over the scene and did
    // not replace the frame.
    EXPECT_EQ(shown.at(5, 5), 0xFFFF0000u);
}

// The application's one-call assembly: a model on the Qt event loop that
// opens a document into a real player.
TEST(EditorRuntime, AssemblesAModelThatOpensIntoTheRealPlayer) {
    const fs::path root = makeTemporaryFolder("klipo-runtime");
    useSettingsFolder(root / "settings");
    // Declared before the editor, which is given its address, so that it is destroyed after it.
    ServiceContainer services;
    EditorServices::registerAll(services);
    EditorRuntime::Options options;
    options.services = &services;
    options.sound = false;
    options.carrier = root / "carrier.mov";
    EditorRuntime::Editor editor = EditorRuntime::make(options);

    const fs::path bundle = root / "Tiny.klipocomp";
    fs::create_directories(bundle);
    CompositionProjectBundle::save(tinySpec(), bundle);
    bool opened = false;
    editor.model->open(bundle, [&] { opened = true; });
    // There is no harness to settle here: qWaitFor runs the event loop until the callback has
    // come, for at most 60 s.
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened; }, 60000));
    EXPECT_EQ(editor.model->errorMessage(), std::nullopt);
    ASSERT_TRUE(editor.player->currentItem());
    EXPECT_EQ(editor.model->outputDuration(), 2.0);
    // Waited for separately, because a finished opening does not mean that a frame has been shown
    // yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor.player->presentedFrame().has_value(); }, 10000));
    EXPECT_EQ(centre(*editor.player->presentedFrame()->pixels), 0xFFFF0000u);
    editor.model->close();
    // Lets go of the model and the player before the folder with their carrier and bundle is
    // removed.
    editor = {};
    fs::remove_all(root);
}

}  // namespace
}  // namespace klipo
