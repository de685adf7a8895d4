/*
 * Sends frame requests to KlipoVideoCompositor and compares the answers with frames painted
 * directly by the same renderer. A request carries a time and an instruction; the instruction
 * turns that time into card, pre-cut or raw seconds and holds the renderer to draw with. A render
 * context has to be set before the first request. Flat frames are answered before `startRequest`
 * returns, while frames with a 3D phone arrive later on the scene's thread. The last tests go
 * through a whole reel's frame source and through the recording's own frames, including the rough
 * ones used while scrubbing.
 */
#include "render/reel/KlipoVideoCompositor.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "core/support/Failure.hpp"
#include "core/tests/support/LogLinesTesting.hpp"
#include "render/preview/TaskExecutor.hpp"
#include "render/reel/EffectsComposition.hpp"
#include "render/reel/ReelFrameSource.hpp"
#include "render/tests/reel/ReelTestSupport.hpp"

namespace klipo {
namespace {

using testing::paint;
using testing::plainSpec;

using testing::numberedRecording;

// The empty arguments are spelled out with their types because `make_shared` cannot deduce a bare
// `{}`. The renderer is shared since instructions keep it alive.
std::shared_ptr<const CameraRenderer> flatRenderer(const EffectsSpec& spec) {
    return std::make_shared<const CameraRenderer>(spec, 390, 844, std::vector<TransitionSource>{},
                                                  std::vector<double>{}, std::function<double(double)>{}, nullptr);
}

// Remembers the raw times asked for and answers with a grey picture, or
// nothing.
class RecordingSource final : public ReelSourceFrames {
public:
    explicit RecordingSource(bool hasFrames) : hasFrames_(hasFrames) {}
    std::optional<Image> frame(double rawSeconds) override {
        // Noted before the check, so that a time without a picture is recorded too.
        asked.push_back(rawSeconds);
        if (!hasFrames_) return std::nullopt;
        return Image::constant(RGBAColor(0.5, 0.5, 0.5, 1)).cropped(ImageRect::xywh(0, 0, 390, 844));
    }
    std::vector<double> asked;

private:
    bool hasFrames_;
};

// Works only for frames answered inside `startRequest`: the callback writes into a local variable
// that is gone once this returns. The 3D test therefore passes a callback of its own.
VideoFrameRequest::Result requestAt(VideoCompositor& compositor, double t,
                                    std::shared_ptr<const VideoCompositionInstruction> instruction) {
    VideoFrameRequest::Result out;
    compositor.startRequest(std::make_shared<VideoFrameRequest>(MediaTime::fromSeconds(t), std::move(instruction),
                                                                [&](VideoFrameRequest::Result r) { out = r; }));
    return out;
}

TEST(KlipoVideoCompositor, FailsRequestsItCannotServeWithItsSentence) {
    auto renderer = flatRenderer(plainSpec());
    auto card = std::make_shared<CardInstruction>(MediaTimeRange{{0, 600}, {600, 600}}, 1, 0, 1, 0, renderer);
    // No render context is set yet, so the first request fails even though its instruction is
    // valid.
    KlipoVideoCompositor compositor(std::make_shared<RecordingSource>(true));
    auto before = requestAt(compositor, 0.5, card);
    EXPECT_EQ(before.outcome, VideoFrameRequest::Outcome::failed);
    EXPECT_EQ(before.error, "Render context pixel-buffer pool exhausted.");

    compositor.renderContextChanged(std::make_shared<PreviewRenderContext>(160, 90));
    // With the context in place the next check is reached: a request without an instruction fails
    // with a sentence of its own.
    auto none = requestAt(compositor, 0.5, nullptr);
    EXPECT_EQ(none.error, "Missing CameraInstruction for frame request.");
    // Earlier failures leave nothing behind; the card that was refused before is now composed by
    // the same compositor.
    EXPECT_EQ(requestAt(compositor, 0.5, card).outcome, VideoFrameRequest::Outcome::composed);
}

TEST(KlipoVideoCompositor, CardTimeIsHeldWithinTheCard) {
    EffectsSpec spec = plainSpec();
    TitleCard card;
    card.durationSec = 2;
    card.headline.text = "Hello";
    spec.titleCards = {card};
    auto renderer = flatRenderer(spec);
    // Its range starts at 4 s; requests outside it still render the card.
    auto instruction = std::make_shared<CardInstruction>(MediaTimeRange{{2400, 600}, {1200, 600}}, 1, 4.0, 2.0, 0,
                                                         renderer);
    // Cards need no footage, so the compositor works without a source here.
    KlipoVideoCompositor compositor(nullptr);
    compositor.renderContextChanged(std::make_shared<PreviewRenderContext>(160, 90));
    // Local time is the request time minus the start at 4 s, held to 0…2: 3.5 would be -0.5 and
    // gives 0, and 7.0 would be 3 and gives 2.
    struct Case {
        double t, local;
    } cases[] = {{4.0, 0}, {3.5, 0}, {4.3, 0.3}, {7.0, 2.0}};
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(instruction->localSeconds(c.t), c.local);
        auto r = requestAt(compositor, c.t, instruction);
        ASSERT_EQ(r.outcome, VideoFrameRequest::Outcome::composed);
        EXPECT_EQ(*r.frame, paint(*renderer, renderer->cardFrame(0, c.local))) << c.t;
    }
    // A card the renderer does not have draws the background alone.
    auto missing = std::make_shared<CardInstruction>(MediaTimeRange{{0, 600}, {600, 600}}, 1, 0, 1, 5, renderer);
    // The renderer has a single card, so index 5 is out of range. The request is still composed,
    // as is a negative index passed to the renderer directly.
    EXPECT_EQ(*requestAt(compositor, 0.2, missing).frame, paint(*renderer, renderer->backgroundOnlyFrame(0, std::nullopt)));
    EXPECT_EQ(paint(*renderer, renderer->cardFrame(-1, 0)), paint(*renderer, renderer->backgroundOnlyFrame(0, 0)));
}

TEST(KlipoVideoCompositor, CameraTimeFollowsTheStretchAndAMissingFrameDrawsTheBackground) {
    auto renderer = flatRenderer(plainSpec());
    // Composition 4…6 s shows pre-cut 10…14 at speed 2: raw 12…16 with a
    // trim start of 2.
    auto instruction = std::make_shared<CameraInstruction>(MediaTimeRange{{2400, 600}, {1200, 600}}, 1, 4.0, 10.0,
                                                           2.0, MediaTime{7200, 600}, MediaTime{2400, 600}, renderer);
    // 10 + (5 - 4) · 2 = 12 on the pre-cut scale. Raw time runs the same way from 12 s, written as
    // 7200/600, and gives 14.
    EXPECT_DOUBLE_EQ(instruction->sourceSeconds(5), 12);
    EXPECT_DOUBLE_EQ(instruction->rawSeconds(5), 14);
    // Not held to the range.
    EXPECT_DOUBLE_EQ(instruction->sourceSeconds(7), 16);

    auto source = std::make_shared<RecordingSource>(true);
    KlipoVideoCompositor compositor(source);
    compositor.renderContextChanged(std::make_shared<PreviewRenderContext>(160, 90));
    auto r = requestAt(compositor, 5, instruction);
    ASSERT_EQ(r.outcome, VideoFrameRequest::Outcome::composed);
    // Three clocks are in play: the source is asked for raw 14, while the renderer gets pre-cut 12
    // for effects tied to the recording and reel time 5.
    EXPECT_EQ(source->asked, std::vector<double>{14});
    Image grey = Image::constant(RGBAColor(0.5, 0.5, 0.5, 1)).cropped(ImageRect::xywh(0, 0, 390, 844));
    EXPECT_EQ(*r.frame, paint(*renderer, renderer->footageFrame(grey, 12, 5)));

    // A recording without a picture at that time is no failure: the request is composed from the
    // background, at the same two times.
    KlipoVideoCompositor empty(std::make_shared<RecordingSource>(false));
    empty.renderContextChanged(std::make_shared<PreviewRenderContext>(160, 90));
    auto blank = requestAt(empty, 5, instruction);
    ASSERT_EQ(blank.outcome, VideoFrameRequest::Outcome::composed);
    EXPECT_EQ(*blank.frame, paint(*renderer, renderer->backgroundOnlyFrame(12, 5)));
}

// A 3D phone on a thread of its own that paints the layer's time into the
// frame's red channel, so finished frames tell which request they answer.
class FakeDeviceScene final : public ReelDeviceScene {
public:
    // The thread comes from outside so that the test can block it and outlive the scene.
    explicit FakeDeviceScene(std::shared_ptr<BackgroundTaskExecutor> thread) : thread_(std::move(thread)) {}
    void renderAsync(Image, double t, std::function<void(Image)> done) override {
        // The task captures only the time and the callback, not the scene, so it can still run
        // after the scene is gone. Dividing by 10 keeps red within 0…1 for the requests at 1 to 5
        // s: 2 s gives 0.2 · 255 = 51.
        thread_->post([t, done = std::move(done)] {
            done(Image::constant(RGBAColor(t / 10, 0, 0, 1)).cropped(ImageRect::xywh(0, 0, 160, 90)));
        });
    }
    void liveUpdateTilt(const Vector3&) override {}

private:
    std::shared_ptr<BackgroundTaskExecutor> thread_;
};

class FakeDeviceScenes final : public ReelDeviceSceneFactory {
public:
    // The two flags can be set apart because a missing device and a missing phone model are
    // reported with different lines.
    FakeDeviceScenes(bool device, bool model, std::shared_ptr<BackgroundTaskExecutor> thread = nullptr)
        : device_(device), model_(model), thread_(std::move(thread)) {}
    bool hasDevice() const override { return device_; }
    std::shared_ptr<ReelDeviceScene> make(RealityDeviceSceneRenderer::Setup) const override {
        // A null scene tells the renderer that the model could not be made, and it then draws
        // flat.
        return model_ ? std::make_shared<FakeDeviceScene>(thread_) : nullptr;
    }

private:
    bool device_, model_;
    std::shared_ptr<BackgroundTaskExecutor> thread_;
};

// The scene has to be both present and enabled for the renderer to ask the factory for one.
EffectsSpec sceneSpec() {
    EffectsSpec spec = plainSpec();
    spec.deviceScene = DeviceScene();
    spec.deviceScene->enabled = true;
    return spec;
}

TEST(KlipoVideoCompositor, ThreeDFramesFinishLaterOnTheirThreadInRequestOrder) {
    // A single worker is what makes the order certain: tasks finish in the order they were posted.
    auto thread = std::make_shared<BackgroundTaskExecutor>(1);
    // Holds the fake 3D thread until every request has started.
    std::mutex gate;
    std::unique_lock closed(gate);
    // This task occupies the only worker until the gate opens, so the five frames stay queued
    // behind it.
    thread->post([&gate] { std::lock_guard wait(gate); });

    std::mutex lock;
    std::condition_variable finished;
    std::vector<int> order;
    {
        auto renderer = std::make_shared<const CameraRenderer>(sceneSpec(), 390, 844, std::vector<TransitionSource>{},
                                                               std::vector<double>{}, std::function<double(double)>{},
                                                               std::make_shared<FakeDeviceScenes>(true, true, thread));
        ASSERT_TRUE(renderer->deviceSceneRenderer());
        auto instruction = std::make_shared<CameraInstruction>(MediaTimeRange{{0, 600}, {6000, 600}}, 1, 0, 0, 1,
                                                               MediaTime{0, 600}, MediaTime{6000, 600}, renderer);
        // The source has no pictures, yet the 3D frames are composed all the same; the fake scene
        // ignores the picture it is given.
        auto compositor = std::make_shared<KlipoVideoCompositor>(std::make_shared<RecordingSource>(false));
        compositor->renderContextChanged(std::make_shared<PreviewRenderContext>(160, 90));
        for (int i = 1; i <= 5; ++i) {
            compositor->startRequest(std::make_shared<VideoFrameRequest>(
                MediaTime::fromSeconds(i), instruction, [&, i](VideoFrameRequest::Result r) {
                    ASSERT_EQ(r.outcome, VideoFrameRequest::Outcome::composed);
                    // The colour ties the answer to its request, so swapped results would fail
                    // even if the callbacks came in the right order.
                    EXPECT_EQ(int((r.frame->at(0, 0) >> 16) & 0xFF), int(std::lround(i / 10.0 * 255)));
                    // The callback runs on the 3D thread while the test reads `order` on its own,
                    // so both take the lock.
                    std::lock_guard g(lock);
                    order.push_back(i);
                    finished.notify_all();
                }));
        }
        // Nothing may have finished yet: `startRequest` returned five times while the worker was
        // still blocked.
        std::lock_guard g(lock);
        EXPECT_TRUE(order.empty());
        // The compositor, renderer and instruction go while frames are still
        // queued: their last references drop on the 3D thread, which owns
        // none of them.
    }
    // Opened only after the inner scope has ended, so the queued frames really outlive the test's
    // own references.
    closed.unlock();
    std::unique_lock g(lock);
    // The predicate also covers frames that finished before the wait began, whose notifications
    // would otherwise be missed.
    finished.wait(g, [&] { return order.size() == 5; });
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST(KlipoVideoCompositor, A3DSceneThatCannotBeMadeRendersFlatAndSaysSoOnce) {
    struct Case {
        bool device, model;
        std::string line;
    } cases[] = {
        {false, true, "[Klipo] deviceScene requested but no Metal device; rendering flat\n"},
        {true, false, "[Klipo] deviceScene requested but the phone model is unavailable; rendering flat\n"},
    };
    for (const auto& c : cases) {
        EffectsSpec spec = sceneSpec();
        // Placement and a transition are part of the flat drawing, so both must still be in force
        // when the 3D scene falls away.
        spec.devicePlacement = DevicePlacementSpec({DevicePlacementKeyframe(0, {0.1, 0}, 0.5)}, 0.5, 1);
        ScreenTransition t;
        // Capturing starts before the renderer is built because the line is written during
        // construction. Comparing the whole output also proves that it appears once.
        testing::captureStandardOutput();
        CameraRenderer renderer(spec, 390, 844, {{t, Image(), Image()}}, {}, {},
                                std::make_shared<FakeDeviceScenes>(c.device, c.model));
        EXPECT_EQ(testing::capturedStandardOutput(), c.line);
        EXPECT_FALSE(renderer.deviceSceneRenderer());
        // Only the count matters here; the stills are empty images and are never painted.
        EXPECT_EQ(renderer.flatTransitions().size(), 1u);
        EXPECT_TRUE(renderer.hasFlatPlacement());
    }
}

// The line keeps no renderer waiting on a standard output nobody reads; it
// comes once that is read.
TEST(KlipoVideoCompositor, TheFlatLineKeepsNoRendererWaitingOnAStalledStandardOutput) {
    EffectsSpec spec = sceneSpec();
    spec.devicePlacement = DevicePlacementSpec({DevicePlacementKeyframe(0, {0.1, 0}, 0.5)}, 0.5, 1);
    ScreenTransition t;
    testing::StalledStream stdoutStalled(STDOUT_FILENO);
    // Building and destroying the renderer both happen inside, so a wait in either of them would
    // show.
    const bool returned = stdoutStalled.returns([&] {
        CameraRenderer renderer(spec, 390, 844, {{t, Image(), Image()}}, {}, {},
                                std::make_shared<FakeDeviceScenes>(false, true));
    });
    // Reading resumes before the expectations, because gtest reports its own failures on standard
    // output too.
    const std::string said = stdoutStalled.resume();
    EXPECT_TRUE(returned) << "the renderer waited";
    EXPECT_EQ(said, "[Klipo] deviceScene requested but no Metal device; rendering flat\n");
}

TEST(ReelFrameSource, FramesComeThroughTheCompositorAtTheirOwnTimes) {
    EffectsSpec spec = plainSpec();
    // The trim leaves 5.5 s. Pre-cut 1 to 3 plays in one second instead of two, so the reel lasts
    // 4.5 s and has 135 frames.
    spec.retimeTrack = {RetimeSegment({1, 3}, 2)};
    auto built = EffectsComposition::make(numberedRecording(), 0.5, 6, spec, 390, 844, std::vector<TransitionSource>{});
    auto frames = built.frameSource();
    EXPECT_EQ(frames->fps(), 30);
    EXPECT_EQ(frames->frameCount(), std::llround(4.5 * 30));
    // Frame 45 is composition 1.5 s: pre-cut 2.0 in the doubled stretch, raw
    // 2.5 s; the compositor's camera path asks the recording for it.
    auto frame = frames->frame(45);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width, 160);
    const auto& stretch = dynamic_cast<const CameraInstruction&>(*built.videoComposition->instructionAt(MediaTime{900, 600}));
    EXPECT_DOUBLE_EQ(stretch.rawSeconds(1.5), 2.5);
    EXPECT_DOUBLE_EQ(stretch.sourceSeconds(1.5), 2.0);
    // A second reader of the recording supplies the expected picture, independent of the one
    // inside the frame source.
    ReelClipFrames clip(numberedRecording());
    auto raw = clip.frame(2.5);
    ASSERT_TRUE(raw);
    EXPECT_EQ(*frame, paint(*built.renderer, built.renderer->footageFrame(*raw, 2.0, 1.5)));
    // A time past the end of the reel has no instruction to draw it and throws instead of
    // repeating the last frame.
    EXPECT_THROW(frames->frameAt(99), Failure);
}

}  // namespace
}  // namespace klipo

namespace klipo {
namespace {

TEST(ReelClipFrames, ScrubbingShowsAKeyFrameAtOrBeforeTheTime) {
    // The flag is shared and atomic, so it can be switched from outside while a clip is in use;
    // the same clip obeys it on its next frame.
    auto scrubbing = std::make_shared<std::atomic<bool>>(false);
    ReelClipFrames clip(testing::numberedRecording(), scrubbing);
    ImageContext context(1);
    auto number = [&](double t) {
        auto image = clip.frame(t);
        return image ? testing::readFrameNumber(context.render(*image, {0, 0, testing::kRawWidth, testing::kRawHeight}))
                     : -1;
    };
    EXPECT_EQ(number(2.5), 150);
    scrubbing->store(true);
    // The exact frame would be 4.5 · 60 = 270, and the nearest key frame before it is 240, at 4 s.
    const int scrubbed = number(4.5);
    EXPECT_LE(scrubbed, 270);
    EXPECT_GE(scrubbed, 240);  // key frames every second

    // A built reel hands its flag to every compositor it makes.
    auto built = EffectsComposition::make(testing::numberedRecording(), 0, 6, plainSpec(), 390, 844,
                                          std::vector<TransitionSource>{});
    auto frames = built.frameSource();
    // Chosen between key frames: 4.55 s is frame 273, while a key frame would be 240 at 4 s, so
    // exact and rough pictures differ.
    const auto exact = *frames->frameAt(4.55);
    built.setScrubQuality(true);
    auto rough = built.frameSource();
    EXPECT_NE(*rough->frameAt(4.55), exact);
    built.setScrubQuality(false);
    // The same source turns exact again, so it reads the flag for each frame instead of keeping
    // the value from when it was made.
    EXPECT_EQ(*rough->frameAt(4.55), exact);
}

}  // namespace
}  // namespace klipo
