/*
 * Checks that a preview delivers the same pixels as an export of the same composition, and that
 * outputs that cannot be rendered are refused early. A spec goes through CompositionPreview::make,
 * the resulting video composition supplies a compositor, and requestFrame sends it one request and
 * returns the raster delivered. The pixel tests then resolve the spec a second time, render it
 * through FrameSequenceEncoder's context and compare for equality, with no tolerance. Small
 * doubles take the place of the GL layer, its factory and its owner thread, until the last test
 * draws a phone with GL itself.
 */
#include "render/preview/CompositionFrameSource.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <condition_variable>
#include <set>
#include <thread>

#include "core/composition/DeviceScene3D.hpp"
#include "core/support/Failure.hpp"
#include "core/tests/support/LogLinesTesting.hpp"
#include "render/composition/Composition3D.hpp"
#include "render/composition/ResolvedComposition.hpp"
#include "render/image/ImageFile.hpp"
#include "render/media/FrameSequenceEncoder.hpp"
#include "render/media/SyntheticSource.hpp"
#include "render/preview/CompositionPreview.hpp"
#include "render/preview/CompositionPreviewCompositor.hpp"
#include "render/tests/composition/CompositionTesting.hpp"
#include "render/tests/devicescene/GLTesting.hpp"
#include "render/tests/preview/PreviewDoubles.hpp"
#include "render/tests/preview/WaitingExecutor.hpp"
#include "render/tests/support/MediaTestSupport.hpp"
#include "render/tests/support/TemporaryFolder.hpp"

namespace klipo {
namespace {

namespace fs = std::filesystem;
using testing::configOf;
using testing::layerOf;
using testing::solidLayer;
using testing::specOf;

SceneTransition fade(double seconds) {
    SceneTransition t;
    t.style = TransitionStyle::fade;
    t.durationSec = seconds;
    return t;
}

// Two scenes of shapes and a fill, joined by a fade, so that frames differ
// over time and the transition blends both scenes.
CompositionSpec busySpec(std::int64_t W, std::int64_t H) {
    // The fade overlaps the scenes, so two scenes of 1 s joined over 0.5 s last 1.5 s: the first
    // scene alone until 0.5, both blended until 1.0, the second alone after that.
    CompositionSpec spec = specOf(W, H, 30, {1.0, 1.0});
    ShapeContent circle;
    circle.shape = ShapeKind::ellipse;
    circle.fill = ShapeFill::solid(RGBAColor(0.9, 0.3, 0.1, 1));
    circle.widthFraction = 0.4;
    circle.heightFraction = 0.6;
    CompositionLayer moving = layerOf(LayerContent{circle}, {double(W) / 3, double(H) / 2});
    PropertyTrack x;
    x.property = AnimProperty::x;
    CompositionKeyframe from, to;
    // On a canvas 90 high the circle travels from 27 pixels left of its position to 54 pixels
    // right of it, so frames taken at different times in the first scene differ.
    from.value = -0.3;  // an offset in canvas heights
    to.t = 1;
    to.value = 0.6;
    x.keyframes = {from, to};
    moving.tracks = {x};
    spec.scenes[0].layers = {moving};
    spec.scenes[0].transition = fade(0.5);
    spec.scenes[1].layers = {solidLayer(RGBAColor(0.2, 0.4, 0.9, 1))};
    return spec;
}

using FrameSourceBuild = testing::CarrierFolderTest;

// The length is 6.5 + 6.0 - 0.5 = 12.0 s, since a transition is time that both scenes share. The
// doubles are compared exactly because all these values are exact in binary.
TEST_F(FrameSourceBuild, TakesLengthRateAndSizeFromTheResolvedComposition) {
    CompositionSpec spec = specOf(1920, 1080, 60, {6.5, 6.0});
    spec.scenes[0].transition = fade(0.5);
    CompositionFrameSource source(spec, std::nullopt, nullptr);
    EXPECT_EQ(source.size(), (CompositionFrameSource::Size{1920.0, 1080.0}));
    EXPECT_EQ(source.fps(), 60);
    EXPECT_EQ(source.totalSec(), 12.0) << "the transition overlaps the scenes";
    EXPECT_FALSE(source.needsMainActorRender());
    source.setScrubQuality(true);  // nothing to reach without 3D layers
    EXPECT_FALSE(source.needsMainActorRender());

    // The source keeps its 60 frames a second, while the preview's frame duration stops at 1/30 s.
    // The two rates are therefore not interchangeable.
    auto built = CompositionPreview::make(spec, std::nullopt, carrier(), nullptr);
    EXPECT_EQ(built.totalSec, 12.0);
    EXPECT_EQ(built.videoComposition->renderWidth, 1920);
    EXPECT_EQ(built.videoComposition->renderHeight, 1080);
    EXPECT_EQ(built.videoComposition->frameDuration, (MediaTime{1, 30}));
}

// The carrier path names a file that does not exist. Had make opened it before checking the
// output, the failure would speak of the carrier, and the search for that word would find it.
TEST_F(FrameSourceBuild, RefusesOutputsTheRendererRefusesBeforeTheCarrierIsOpened) {
    struct Case {
        std::int64_t W, H, fps;
    };
    const fs::path missing = *folder / "no-carrier.mov";
    // Sizes fail for a zero or negative side, for one side that is too long, and for the two sides
    // together: 16384 × 16384 is about 268 million pixels. The last case has a good size and fails
    // on its rate alone.
    for (Case c : {Case{0, 90, 30}, Case{20000, 90, 30}, Case{16384, 16384, 30}, Case{160, -1, 30},
                   Case{160, 90, 100000}}) {
        CompositionSpec spec = specOf(c.W, c.H, c.fps, {1});
        try {
            CompositionPreview::make(spec, std::nullopt, missing, nullptr);
            ADD_FAILURE() << c.W << "×" << c.H << " @ " << c.fps;
        } catch (const Failure& f) {
            EXPECT_EQ(f.message().find("carrier"), std::string::npos) << f.message();
            // The frame source refuses the same spec when constructed directly, so code that does
            // without a preview meets the same limits.
            EXPECT_THROW(CompositionFrameSource(spec, std::nullopt, nullptr), Failure);
        }
    }
    // A spec without scenes has a legal size and rate but lasts 0 seconds. It has a message of its
    // own, and this too comes before the carrier is touched.
    try {
        CompositionPreview::make(specOf(160, 90, 30, {}), std::nullopt, missing, nullptr);
        ADD_FAILURE();
    } catch (const Failure& f) {
        EXPECT_EQ(f.message(), "The composition is empty (0 seconds).");
    }
}

// The source reports the rate as written, 0 or -3, while the frame duration uses a timescale of at
// least 1. A timescale taken straight from the rate would be zero or negative.
TEST_F(FrameSourceBuild, ARateOfZeroOrLessStaysLegalAndPreviewsAtOneFrameASecond) {
    for (std::int64_t fps : {0, -3}) {
        auto built = CompositionPreview::make(specOf(160, 90, fps, {2}), std::nullopt, carrier(), nullptr);
        EXPECT_EQ(built.box->source()->fps(), fps);
        EXPECT_EQ(built.videoComposition->frameDuration, (MediaTime{1, 1}));
    }
}

// Collects the answers to one request. It is a list, not a single slot, so that a request answered
// twice shows as a wrong count, and it is locked because an answer may arrive on another thread.
struct Delivered {
    std::mutex lock;
    std::vector<VideoFrameRequest::Result> results;
};

// Asks the preview's own compositor for the frame at `t`, as the player does.
std::shared_ptr<Raster> requestFrame(const CompositionPreview::Built& built, VideoCompositor& compositor,
                                     MediaTime at, testing::ManualExecutor* owner = nullptr,
                                     testing::ManualExecutor* paint = nullptr) {
    // Shared with the callback, so the results outlive this function if the compositor holds on to
    // the request longer than the call lasts.
    auto delivered = std::make_shared<Delivered>();
    compositor.startRequest(std::make_shared<VideoFrameRequest>(
        at, built.videoComposition->instructionAt(at), [delivered](VideoFrameRequest::Result r) {
            std::lock_guard guard(delivered->lock);
            delivered->results.push_back(std::move(r));
        }));
    // The single | is deliberate: both executors run on each turn, where || would skip paint
    // whenever owner had work. Work on one may queue work on the other, so the loop ends once
    // neither ran anything. Without executors it ends at once, and the answer must have come
    // already.
    while ((owner && owner->runAll() > 0) | (paint && paint->runAll() > 0)) {
    }
    std::lock_guard guard(delivered->lock);
    // Exactly one answer, and a composed one, counts as a frame. None, two, or another outcome
    // gives null, which callers catch with ASSERT_TRUE.
    if (delivered->results.size() != 1 || delivered->results[0].outcome != VideoFrameRequest::Outcome::composed)
        return nullptr;
    return delivered->results[0].frame;
}

// Takes seconds as a double and converts them with MediaTime::fromSeconds. A test that depends on
// exact frame times passes a MediaTime to the overload above.
std::shared_ptr<Raster> requestFrame(const CompositionPreview::Built& built, VideoCompositor& compositor, double t,
                                     testing::ManualExecutor* owner = nullptr, testing::ManualExecutor* paint = nullptr) {
    return requestFrame(built, compositor, MediaTime::fromSeconds(t), owner, paint);
}

// Playing, the player asks for frame k at k frame durations: each shows the
// scene its exact time falls in, though the scenes' starts add up with
// rounding.
TEST_F(FrameSourceBuild, EveryPlayedFrameShowsTheSceneItsExactTimeFallsIn) {
    // Thirty scenes of 0.1 s at 30 frames a second are three frames each, 90 in all. In doubles
    // 0.1 + 0.1 + 0.1 is slightly more than 0.3, so a plain comparison would put frame 9, at 9/30
    // s, in scene 2 when it opens scene 3.
    CompositionSpec spec = specOf(64, 36, 30, std::vector<double>(30, 0.1));
    for (std::size_t i = 0; i < spec.scenes.size(); ++i)
        spec.scenes[i].background = BackgroundFill::solid(testing::sceneColour(i));
    auto built = CompositionPreview::make(spec, std::nullopt, carrier(), nullptr);
    auto compositor = built.videoComposition->customVideoCompositor();
    compositor->renderContextChanged(std::make_shared<PreviewRenderContext>(64, 36));
    const MediaTime step = built.videoComposition->frameDuration;
    ASSERT_EQ(step, (MediaTime{1, 30}));
    for (std::int64_t k = 0; k < 90; ++k) {
        // The time is the fraction k/30, built from integers, so the request itself brings in no
        // rounding.
        auto frame = requestFrame(built, *compositor, MediaTime{k * step.value, step.timescale});
        ASSERT_TRUE(frame) << "frame " << k;
        // Pixels are packed with red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7. The
        // centre pixel is enough, since a scene here is a single background colour that leads back
        // to its index.
        const std::uint32_t p = frame->at(32, 18);
        EXPECT_EQ(testing::sceneOfColour(int(p >> 16 & 0xFF), int(p >> 8 & 0xFF), int(p & 0xFF)), std::size_t(k / 3))
            << "frame " << k;
    }
}

// Equality is byte for byte, so any step that differs between preview and export, such as
// blending, rounding or conversion, fails here.
TEST_F(FrameSourceBuild, ADeliveredFrameIsTheRenderersFrameByteForByte) {
    const int W = 160, H = 90;
    CompositionSpec spec = busySpec(W, H);
    auto built = CompositionPreview::make(spec, std::nullopt, carrier(), nullptr);
    auto compositor = built.videoComposition->customVideoCompositor();
    compositor->renderContextChanged(std::make_shared<PreviewRenderContext>(W, H));

    // What an export draws: its own resolution of the same document.
    ResolvedComposition reference(configOf(spec));
    const ImageContext context = FrameSequenceEncoder::makeContext();
    std::set<RasterPixels> distinct;
    // 0.0 and 0.4 lie in the first scene, 0.6 and 0.9 inside the fade, 1.4 in the second scene
    // alone.
    for (double t : {0.0, 0.4, 0.6, 0.9, 1.4}) {
        auto frame = requestFrame(built, *compositor, t);
        ASSERT_TRUE(frame) << t;
        Raster expected = context.render(reference.frame(t), PixelRegion{0, 0, W, H});
        ASSERT_EQ(frame->width, W);
        ASSERT_EQ(frame->height, H);
        EXPECT_TRUE(frame->pixels == expected.pixels) << "t=" << t;
        // Guards the comparison itself: if both sides drew the same picture at all times they
        // would still agree, but the set would hold fewer than five entries.
        distinct.insert(frame->pixels);
        // With the variable set to a folder, the frames are also written there for looking at,
        // named by hundredths of a second: 0.4 becomes preview-40.png.
        if (const char* dir = std::getenv("KLIPO_DUMP_FRAMES"))
            ImageFile::writePNG(*frame, fs::path(dir) / ("preview-" + std::to_string(int(t * 100)) + ".png"));
    }
    EXPECT_EQ(distinct.size(), 5u) << "the times chosen show five different pictures";
}

// A frame source built before a picture is saved again and swapped in
// after (an edit's, built while the user saved the picture) draws it as its
// file is then, as an export started then would: the source before had read
// it under the same stamp.
TEST_F(FrameSourceBuild, ASourceSwappedInDrawsAPictureSavedAgainSinceItWasBuilt) {
    const testing::TemporaryFolder dir("klipo-frame-source");
    // Writes to the same path each time, so a second call replaces the picture under a name the
    // spec already refers to.
    auto savePhoto = [&](std::uint32_t colour) {
        Raster photo(64, 36);
        std::fill(photo.pixels.begin(), photo.pixels.end(), colour);
        ImageFile::writePNG(photo, dir / "photo.png");
    };
    savePhoto(0xFFFF0000u);
    CompositionSpec spec = specOf(64, 36, 30, {1});
    ImageContent photo;
    photo.path = "photo.png";
    // A 64 × 36 photo at the full height of a 64 × 36 canvas, centred on it, covers it all, so the
    // centre pixel read below belongs to the photo.
    photo.heightFraction = 1;
    spec.scenes[0].layers.push_back(layerOf({photo}, {32, 18}));
    auto built = CompositionPreview::make(spec, dir.path(), carrier(), nullptr);
    auto compositor = built.videoComposition->customVideoCompositor();
    compositor->renderContextChanged(std::make_shared<PreviewRenderContext>(64, 36));
    // This request makes the first source read the red photo. Without it there would be no earlier
    // reading for the new source to pick up by mistake.
    auto before = requestFrame(built, *compositor, 0.5);
    ASSERT_TRUE(before);
    EXPECT_EQ(before->at(32, 18), 0xFFFF0000u);

    // The order matters: the new source is built from the one in use while the file is still red,
    // the file turns blue, and then the source is swapped in. Saving before building would not
    // exercise the case.
    auto edited = std::make_shared<const CompositionFrameSource>(spec, dir.path(), nullptr, nullptr,
                                                                 built.box->source().get());
    savePhoto(0xFF0000FFu);
    built.setFrameSource(edited);
    auto after = requestFrame(built, *compositor, 0.5);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->at(32, 18), 0xFF0000FFu);
}

// A 3D device layer as the GL side would make it: one colour over the whole
// canvas, drawn only on its owner.
class Flat3DLayer final : public CompositionLayerContentRenderer {
public:
    explicit Flat3DLayer(std::thread::id* drewOn) : drewOn_(drewOn) {}
    // The plain path gives nothing, so a picture can come from this layer only through
    // contentImageAsync.
    std::optional<Image> contentImage(double) override { return std::nullopt; }
    bool needsMainActorRender() const override { return true; }
    // Notes the thread it runs on and puts the time into the colour: 0.25 gives red 0.25 and green
    // 0.75, so a frame drawn for the wrong time has other pixels.
    std::optional<Image> contentImageAsync(double t) override {
        *drewOn_ = std::this_thread::get_id();
        return Image::constant(RGBAColor(t, 1 - t, 0.5, 1)).cropped(ImageRect::xywh(0, 0, 64, 36));
    }
    void setScrubQuality(bool on) override { scrub = on; }
    bool scrub = false;

private:
    // Points into the factory, which must outlive the layers it made.
    std::thread::id* drewOn_;
};

// Gives out flat layers and remembers them. Since make is const, what it records is mutable, and
// owner has to be set before a composition asks for renderOwner.
class Flat3DFactory final : public Device3DLayerFactory {
public:
    std::unique_ptr<CompositionLayerContentRenderer> make(const Device3DLayerRequest&) const override {
        auto layer = std::make_unique<Flat3DLayer>(&drewOn);
        // A bare pointer for looking at the layer later. The caller owns the layer, so the pointer
        // is good only while the composition that holds it lives.
        made.push_back(layer.get());
        return layer;
    }
    std::shared_ptr<RenderOwnerExecutor> renderOwner() const override { return owner; }

    mutable std::thread::id drewOn;
    mutable std::vector<Flat3DLayer*> made;
    std::shared_ptr<RenderOwnerExecutor> owner;
};

// Runs the owner's work on one thread of its own, as the GL thread does.
class OwnerThread final : public RenderOwnerExecutor {
public:
    // The thread is joined before post returns, so the work is finished by then and has run on a
    // thread other than the caller's.
    void post(std::function<void()> work) override {
        std::thread([work = std::move(work)] { work(); }).join();
    }
};

TEST_F(FrameSourceBuild, ThreeDimensionalFramesAreBuiltOnTheRenderOwnerAndDeliveredAsDrawn) {
    const int W = 64, H = 36;
    CompositionSpec spec = specOf(W, H, 30, {1});
    DeviceContent device;
    device.scene3D = DeviceScene3D{};
    spec.scenes[0].layers = {layerOf(LayerContent{device})};
    auto factory = std::make_shared<Flat3DFactory>();
    factory->owner = std::make_shared<OwnerThread>();

    auto owner = std::make_shared<testing::ManualExecutor>();
    auto paint = std::make_shared<testing::ManualExecutor>();
    auto built = CompositionPreview::make(spec, std::nullopt, carrier(), nullptr, factory, {owner, paint});
    ASSERT_TRUE(built.box->needsMainActorRender());
    // The preview made one layer, so made[0] is the preview's. The reference further down makes
    // another from the same factory.
    ASSERT_EQ(factory->made.size(), 1u);
    built.setScrubQuality(true);
    EXPECT_TRUE(factory->made[0]->scrub);

    auto compositor = built.videoComposition->customVideoCompositor();
    compositor->renderContextChanged(std::make_shared<PreviewRenderContext>(W, H));
    auto frame = requestFrame(built, *compositor, 0.25, owner.get(), paint.get());
    ASSERT_TRUE(frame);
    // Checked before the reference is drawn, because the reference's layer writes its thread to
    // the same drewOn.
    EXPECT_NE(factory->drewOn, std::this_thread::get_id());

    auto config = configOf(spec);
    config.device3D = factory;
    ResolvedComposition reference(config);
    Raster expected = FrameSequenceEncoder::makeContext().render(reference.frameAsync(0.25), PixelRegion{0, 0, W, H});
    EXPECT_TRUE(frame->pixels == expected.pixels);
}

// The phone renderer itself, on its GL thread, with the preview's pool.
TEST_F(FrameSourceBuild, APhoneFrameReachesTheRequestAsTheGLThreadDrewIt) {
    KLIPO_REQUIRE_GL(gl);
    const int W = 160, H = 90;
    CompositionSpec spec = specOf(W, H, 30, {1});
    DeviceContent phone;
    testing::writeQuadrantsPNG(*folder / "screen.png", 96, 208);
    phone.screen = ScreenSource::still("screen.png");
    phone.basePaddingPx = 6;
    DeviceScene3D scene;
    // Without drift, the pose depends on the track's two keyframes alone, which turn the phone
    // from -35 to 35 degrees over the second.
    scene.driftDegrees = 0;
    scene.poseTrack = {DevicePoseKeyframe{0, {6, -35, 0}}, DevicePoseKeyframe{1, {6, 35, 0}}};
    phone.scene3D = scene;
    spec.scenes[0].layers = {layerOf(LayerContent{phone}, {80, 45})};

    auto paint = std::make_shared<testing::WaitingExecutor>();
    auto pool = std::make_shared<Composition3DRendererPool>();
    // Capturing starts before make, so that a message about falling back to a flat device, printed
    // while the layers are built, is caught.
    testing::captureStandardOutput();
    auto built = CompositionPreview::make(spec, *folder, carrier(), pool, nullptr, {nullptr, paint});
    EXPECT_EQ(testing::capturedStandardOutput(), "") << "no flat fallback";
    ASSERT_TRUE(built.box->needsMainActorRender());

    auto compositor = built.videoComposition->customVideoCompositor();
    compositor->renderContextChanged(std::make_shared<PreviewRenderContext>(W, H));
    Delivered delivered;
    const MediaTime at = MediaTime::fromSeconds(0.5);
    compositor->startRequest(std::make_shared<VideoFrameRequest>(
        at, built.videoComposition->instructionAt(at), [&delivered](VideoFrameRequest::Result r) {
            std::lock_guard guard(delivered.lock);
            delivered.results.push_back(std::move(r));
        }));
    // The paint work runs here, on the test's thread, once the GL thread has queued it. The limit
    // of 60 seconds turns a frame that never arrives into a failure instead of a hang.
    ASSERT_TRUE(paint->runOneWithin(std::chrono::seconds(60))) << "the GL thread delivered the frame to the paint chain";
    std::lock_guard guard(delivered.lock);
    ASSERT_EQ(delivered.results.size(), 1u);
    ASSERT_EQ(delivered.results[0].outcome, VideoFrameRequest::Outcome::composed);

    // Another resolution of the same document with a pool of its own.
    auto config = configOf(spec);
    config.assetRoot = *folder;
    // A pool of its own keeps the reference from borrowing a renderer the preview has already
    // used.
    config.rendererPool = std::make_shared<Composition3DRendererPool>();
    ResolvedComposition reference(config);
    // GL work belongs on the thread that owns the context, so the frame is made there, and run
    // hands the image back. Rendering it to pixels can then happen here.
    const Image frame = reference.renderOwner()->run([&] { return reference.frameAsync(0.5); });
    Raster expected = FrameSequenceEncoder::makeContext().render(frame, PixelRegion{0, 0, W, H});
    EXPECT_TRUE(delivered.results[0].frame->pixels == expected.pixels);
    // Two empty canvases would also be equal. The centre differing from a corner shows that
    // something was drawn.
    EXPECT_NE(expected.at(80, 45), expected.at(2, 2)) << "a phone is drawn";
    if (const char* dir = std::getenv("KLIPO_DUMP_FRAMES")) ImageFile::writePNG(expected, fs::path(dir) / "phone.png");
}

}  // namespace
}  // namespace klipo
