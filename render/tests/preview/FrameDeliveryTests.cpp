/*
 * Sends preview frame requests through a compositor and a frame source box, mostly on executors
 * that run only when told to, and checks what gets drawn, painted and logged. A request for an
 * owner-bound source is queued on the owner, built asynchronously and then painted on a second
 * executor; a request for a flat source finishes inside the call that made it. The fake drawer
 * records the times it was asked for and marks its frames with their time, so a finished request
 * can be matched to the build behind it. Order matters throughout: a test picks its state by
 * choosing when to run a queue, complete a held build or swap the source.
 */
#include <gtest/gtest.h>

#include <future>
#include <locale>
#include <stop_token>

#include <string>
#include <vector>

#include "render/media/ScrubLog.hpp"
#include "render/preview/CompositionPreviewCompositor.hpp"
#include "render/tests/preview/PreviewDoubles.hpp"

namespace klipo {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;
using testing::FakeDrawer;
using testing::ManualExecutor;
using testing::sourceOf;
using testing::timeShown;

// A compositor over a box with fake threads, clock and drawers; records the
// timing lines and every finished request.
struct Rig {
    // Keeps the requested time beside the result, because a merged request can be answered with a
    // frame of another time.
    struct Finished {
        double t;
        VideoFrameRequest::Result result;
    };

    // Declared before the drawer and the box, which are given its address, so that it is destroyed
    // after the rig's own references to them.
    FakeClock clock;
    std::shared_ptr<ManualExecutor> owner = std::make_shared<ManualExecutor>();
    std::shared_ptr<ManualExecutor> paint = std::make_shared<ManualExecutor>();
    std::shared_ptr<FakeDrawer> drawer;
    std::shared_ptr<FrameSourceBox> box;
    std::shared_ptr<CompositionPreviewInstruction> instruction;
    CompositionPreviewCompositor compositor{ImageContext(1)};
    std::vector<std::string> lines;
    std::vector<Finished> finished;

    // With mainActor true the source's frames go through the owner queue; with false they are
    // built and painted inline. Without a context the compositor has no pixel buffers to paint
    // into, so requests fail.
    explicit Rig(bool mainActor, bool withContext = true) : drawer(std::make_shared<FakeDrawer>(mainActor, &clock)) {
        // The sink captures this rig, so the destructor has to remove it before the rig's memory
        // goes away.
        ScrubLog::setSink([this](std::string_view category, std::string_view line) {
            EXPECT_EQ(category, "preview");
            lines.emplace_back(line);
        });
        box = std::make_shared<FrameSourceBox>(sourceOf(drawer), FrameSourceBox::Threads{owner, paint, &clock});
        // The range reaches 6000/600 = 10 seconds, past the latest time requested by these tests,
        // 2.0.
        instruction = std::make_shared<CompositionPreviewInstruction>(
            MediaTimeRange{{0, 600}, {6000, 600}}, 1, box);
        if (withContext) compositor.renderContextChanged(std::make_shared<PreviewRenderContext>(64, 36));
    }
    ~Rig() { ScrubLog::setSink(nullptr); }

    // A null `with` stands for the rig's own instruction; passing another one tests how the
    // compositor treats foreign types.
    void request(double t, std::shared_ptr<const VideoCompositionInstruction> with = nullptr) {
        auto r = std::make_shared<VideoFrameRequest>(MediaTime::fromSeconds(t), with ? with : instruction,
                                                     [this, t](VideoFrameRequest::Result result) {
                                                         finished.push_back({t, std::move(result)});
                                                     });
        compositor.startRequest(std::move(r));
    }
    void settle() {
        // Owner work can queue paints and start further builds, so the loop repeats until a round
        // finds both queues empty. A build that the drawer holds is not completed by this;
        // completeAsync has to be called for it.
        while (owner->runAll() + paint->runAll() > 0) {
        }
    }
    // Reads the time mark from the first pixel in hundredths of a second, so 0.25 gives 25. The
    // frame is dereferenced unchecked, so use it only on composed results.
    int shownAt(size_t i) const { return timeShown(finished.at(i).result.frame->at(0, 0)); }
};

// The first request is already being built, so it cannot be merged. The five that arrive meanwhile
// wait as one batch, which is drawn at 0.5, the newest time, and answers them all.
TEST(PreviewFrameDelivery, ScrubbingMergesWaitingRequestsIntoOneFrameOfTheNewestTime) {
    Rig rig(true);
    rig.drawer->holdAsync = true;
    rig.box->setScrubbing(true);
    rig.request(0.0);
    rig.owner->runAll();
    ASSERT_EQ(rig.drawer->asyncTimes, std::vector<double>{0.0});  // in progress, held

    for (double t : {0.1, 0.2, 0.3, 0.4, 0.5}) rig.request(t);
    rig.owner->runAll();
    EXPECT_EQ(rig.drawer->asyncTimes.size(), 1u) << "nothing starts while a frame is being built";

    // Completing the held build gives the waiting batch its turn; settle then runs the owner work
    // that starts it.
    rig.drawer->completeAsync();
    rig.settle();
    ASSERT_EQ(rig.drawer->asyncTimes, (std::vector<double>{0.0, 0.5}));
    rig.drawer->completeAsync();
    rig.settle();

    ASSERT_EQ(rig.finished.size(), 6u);
    EXPECT_EQ(rig.shownAt(0), 0);
    // Entries 1 to 5 keep their own requested times, 0.1 to 0.5, yet each shows the mark 50.
    for (size_t i = 1; i < 6; ++i) {
        EXPECT_EQ(rig.finished[i].result.outcome, VideoFrameRequest::Outcome::composed);
        EXPECT_EQ(rig.shownAt(i), 50) << "request at " << rig.finished[i].t;
    }
    // The coalesced counts add up to the finished requests: 1 + 5 = 6.
    EXPECT_EQ(rig.lines, (std::vector<std::string>{"frame3D t=0.00 build=5ms coalesced=1",
                                                   "frame3D t=0.50 build=5ms coalesced=5"}));
}

// Three requests wait together here just as they do while scrubbing, but with scrubbing off none
// is merged: three builds, three results and three lines, each with coalesced=1.
TEST(PreviewFrameDelivery, WithoutScrubbingEveryRequestGetsItsOwnFrameInOrder) {
    Rig rig(true);
    for (double t : {0.25, 0.5, 0.75}) rig.request(t);
    EXPECT_TRUE(rig.finished.empty()) << "main-actor frames are never built on the request's thread";
    rig.settle();
    EXPECT_EQ(rig.drawer->asyncTimes, (std::vector<double>{0.25, 0.5, 0.75}));
    ASSERT_EQ(rig.finished.size(), 3u);
    EXPECT_EQ(rig.shownAt(0), 25);
    EXPECT_EQ(rig.shownAt(1), 50);
    EXPECT_EQ(rig.shownAt(2), 75);
    EXPECT_EQ(rig.lines, (std::vector<std::string>{"frame3D t=0.25 build=5ms coalesced=1",
                                                   "frame3D t=0.50 build=5ms coalesced=1",
                                                   "frame3D t=0.75 build=5ms coalesced=1"}));
}

// Follows two owner frames step by step to show that builds are serial and that painting is left
// to the other executor.
TEST(PreviewFrameDelivery, MainActorFramesAreBuiltOneAfterAnotherAndPaintedOffTheOwner) {
    Rig rig(true);
    rig.drawer->holdAsync = true;
    rig.request(1.0);
    rig.request(2.0);
    rig.owner->runAll();
    EXPECT_EQ(rig.drawer->asyncTimes, std::vector<double>{1.0}) << "the second waits for the first";
    rig.drawer->completeAsync();
    EXPECT_TRUE(rig.finished.empty()) << "the owner delivers but never paints";
    // The finished build has become one waiting paint, which is why no request is finished yet.
    EXPECT_EQ(rig.paint->pending(), 1u);
    // The second build starts while the first paint is still waiting: the chain waits for the
    // previous build, not for its paint.
    rig.owner->runAll();
    EXPECT_EQ(rig.drawer->asyncTimes, (std::vector<double>{1.0, 2.0}));
    rig.drawer->completeAsync();
    rig.settle();
    ASSERT_EQ(rig.finished.size(), 2u);
    EXPECT_EQ(rig.finished[0].t, 1.0);
    EXPECT_EQ(rig.finished[1].t, 2.0);
}

// Switching scrubbing off must not split or lose a batch that was collected while it was on. Here
// 0.2 and 0.3 still share the frame at 0.3, and 0.4 gets its own frame after it.
TEST(PreviewFrameDelivery, ABatchWaitingWhenScrubbingEndsIsStillRenderedAndLaterRequestsChainBehindIt) {
    Rig rig(true);
    rig.drawer->holdAsync = true;
    rig.box->setScrubbing(true);
    rig.request(0.1);
    rig.owner->runAll();
    rig.request(0.2);
    rig.request(0.3);
    rig.box->setScrubbing(false);
    rig.request(0.4);
    // Each completion lets the next frame in the chain start and be held in turn, so the loop ends
    // once the chain is empty.
    while (!rig.drawer->held.empty()) {
        rig.drawer->completeAsync();
        rig.settle();
    }
    EXPECT_EQ(rig.drawer->asyncTimes, (std::vector<double>{0.1, 0.3, 0.4}));
    EXPECT_EQ(rig.finished.size(), 4u);
    EXPECT_EQ(rig.lines.at(1), "frame3D t=0.30 build=5ms coalesced=2");
    EXPECT_EQ(rig.lines.at(2), "frame3D t=0.40 build=5ms coalesced=1");
}

// Inline frames are logged only when slow, and the limit is inclusive: 40 ms leaves no line, 41 ms
// leaves one. These lines say frame2D and carry no coalesced count, since inline frames are not
// merged.
TEST(PreviewFrameDelivery, SlowInlineBuildsAndPaintsAreLoggedFrom41Milliseconds) {
    struct Case {
        std::chrono::milliseconds build;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {40ms, {}},
        {41ms, {"frame2D t=1.25 build=41ms"}},
        {250ms, {"frame2D t=1.25 build=250ms"}},
    };
    for (const auto& c : cases) {
        // A new rig for each case starts with empty lines and results, so the cases cannot affect
        // one another.
        Rig rig(false);
        rig.drawer->buildTime = c.build;
        rig.request(1.25);
        ASSERT_EQ(rig.finished.size(), 1u) << "inline frames finish on the request's thread";
        EXPECT_EQ(rig.lines, c.lines) << c.build.count();
        EXPECT_EQ(rig.owner->pending() + rig.paint->pending(), 0u);
    }
}

// 2/3 is 0.666…, which must be logged as 0.67; a German locale applied to the stream would write
// 0,67 instead.
TEST(PreviewFrameDelivery, InlineLinesUseTwoDecimalsWhateverTheProcessLocale) {
    Rig rig(false);
    rig.drawer->buildTime = 41ms;
    // Setting a global locale returns the one before it, which is kept here so it can be put back.
    std::locale previous = std::locale::global(std::locale::classic());
    try {
        // The constructor throws when the system lacks this locale. The test then goes on under
        // the classic locale and checks the rounding alone.
        std::locale::global(std::locale("de_DE.UTF-8"));
    } catch (const std::runtime_error&) {
    }
    rig.request(2.0 / 3.0);
    // Put back before the check, so that tests running later in the same process see the locale
    // they started with.
    std::locale::global(previous);
    EXPECT_EQ(rig.lines, std::vector<std::string>{"frame2D t=0.67 build=41ms"});
}

// Covers three causes: no render context, a pool with no free buffer, and an instruction of
// another type. In each case the request still finishes, and carries an error text.
TEST(PreviewFrameDelivery, RequestsThatCannotBeServedFinishWithTheirError) {
    {
        Rig rig(false, false);
        rig.request(0.5);
        ASSERT_EQ(rig.finished.size(), 1u);
        EXPECT_EQ(rig.finished[0].result.outcome, VideoFrameRequest::Outcome::failed);
        EXPECT_EQ(rig.finished[0].result.error, "Render context pixel-buffer pool exhausted.");
    }
    {
        Rig rig(false, false);
        // The last argument limits the pool to one buffer, so taking that buffer below leaves
        // nothing for the request.
        auto context = std::make_shared<PreviewRenderContext>(64, 36, 1);
        rig.compositor.renderContextChanged(context);
        auto held = context->newPixelBuffer();
        rig.request(0.5);
        EXPECT_EQ(rig.finished.at(0).result.error, "Render context pixel-buffer pool exhausted.");
        // Letting go of the buffer returns it to the pool. The same request now succeeds, so an
        // earlier failure does not stick to the compositor.
        held.reset();
        rig.request(0.5);
        EXPECT_EQ(rig.finished.at(1).result.outcome, VideoFrameRequest::Outcome::composed);
    }
    {
        // A valid instruction that is not the preview's own type, so it carries no frame source
        // box to draw from.
        struct OtherInstruction final : VideoCompositionInstruction {
            MediaTimeRange timeRange() const override { return {}; }
            bool enablePostProcessing() const override { return false; }
            bool containsTweening() const override { return false; }
            std::vector<int> requiredSourceTrackIDs() const override { return {}; }
            int passthroughTrackID() const override { return 0; }
        };
        Rig rig(false);
        rig.request(0.5, std::make_shared<OtherInstruction>());
        EXPECT_EQ(rig.finished.at(0).result.error, "Missing CompositionPreviewInstruction for frame request.");
        // The request is turned down before the source is asked to draw anything.
        EXPECT_TRUE(rig.drawer->syncTimes.empty());
    }
}

// The scale comes from the widths alone, 96/192 = 0.5, which turns the height of 108 into 54.
TEST(PreviewFrameDelivery, AFrameWiderThanTheBufferIsScaledToItsWidthAndCropped) {
    // 192 × 108, twice the buffer's width (as 1920 into 960, kept small):
    // left half red, right half blue, the top quarter green.
    Image left = Image::constant(RGBAColor(1, 0, 0, 1)).cropped(ImageRect::xywh(0, 0, 96, 108));
    Image right = Image::constant(RGBAColor(0, 0, 1, 1)).cropped(ImageRect::xywh(96, 0, 96, 108));
    // Image y grows upwards, so 80 to 108 is the top band. Halved it is 14 rows, and in the
    // raster, whose row 0 is at the top, it fills rows 0 to 13.
    Image top = Image::constant(RGBAColor(0, 1, 0, 1)).cropped(ImageRect::xywh(0, 80, 192, 28));
    Image frame = top.over(right.over(left));
    // Pixels are packed as alpha, red, green, blue from the highest byte down.
    const uint32_t red = 0xFFFF0000u, blue = 0xFF0000FFu, green = 0xFF00FF00u;

    Raster same(96, 54);
    CompositionPreviewCompositor::paint(frame, same, ImageContext(1));
    EXPECT_EQ(same.at(0, 53), red);
    // The seam at x = 96 lands on 48 after scaling, so column 47 is the last red one and column 48
    // the first blue one.
    EXPECT_EQ(same.at(47, 53), red);
    EXPECT_EQ(same.at(48, 53), blue);
    EXPECT_EQ(same.at(95, 14), blue);
    EXPECT_EQ(same.at(95, 13), green) << "scaled by 0.5 upwards too";
    EXPECT_EQ(same.at(0, 0), green);

    Raster shorter(96, 20);  // the scaled frame is cut to the buffer from the bottom
    CompositionPreviewCompositor::paint(frame, shorter, ImageContext(1));
    // The 20 rows kept are scaled y 0 to 20. The green band starts at y 40, so even the top row
    // shows red here.
    EXPECT_EQ(shorter.at(0, 0), red);
    EXPECT_EQ(shorter.at(95, 19), blue);
}

// A width of zero gives no usable scale factor, so painting has to skip the scaling and still
// overwrite the whole buffer.
TEST(PreviewFrameDelivery, AFrameWithoutWidthIsNotScaledAndClearsTheBuffer) {
    Raster buffer(8, 4);
    // Filled with a recognisable value, so that a pixel left untouched by the paint fails the
    // check.
    std::fill(buffer.pixels.begin(), buffer.pixels.end(), 0xDEADBEEFu);
    CompositionPreviewCompositor::paint(Image(), buffer, ImageContext(1));
    for (uint32_t p : buffer.pixels) EXPECT_EQ(p, 0u);
}

// Whether a request runs inline or on the owner is chosen from the source installed when the
// request arrives, so a swap takes effect with the very next one.
TEST(PreviewFrameDelivery, ASwappedSourceDecidesTheNextRequestsPath) {
    Rig rig(false);
    auto drawer3D = std::make_shared<FakeDrawer>(true, &rig.clock);
    rig.request(0.1);
    EXPECT_EQ(rig.drawer->syncTimes, std::vector<double>{0.1});

    rig.box->setSource(sourceOf(drawer3D));
    rig.request(0.2);
    // Still one finished request: the second went to the owner queue instead of completing inline.
    EXPECT_EQ(rig.finished.size(), 1u);
    EXPECT_EQ(rig.owner->pending(), 1u);
    rig.settle();
    EXPECT_EQ(drawer3D->asyncTimes, std::vector<double>{0.2});

    rig.box->setSource(sourceOf(rig.drawer));
    rig.request(0.3);
    EXPECT_EQ(rig.drawer->syncTimes, (std::vector<double>{0.1, 0.3}));
    EXPECT_EQ(rig.finished.size(), 3u);
}

// A queued request does not hold on to the source it was made under; the source is looked up when
// the build starts.
TEST(PreviewFrameDelivery, RequestsWaitingOnTheOwnerDrawFromTheSourceInstalledWhenTheirBuildStarts) {
    Rig rig(true);
    auto newer = std::make_shared<FakeDrawer>(true, &rig.clock);
    rig.request(0.4);
    // Swapped before the owner queue has run, so the request at 0.4 is still waiting.
    rig.box->setSource(sourceOf(newer));
    rig.settle();
    EXPECT_TRUE(rig.drawer->asyncTimes.empty());
    EXPECT_EQ(newer->asyncTimes, std::vector<double>{0.4});
    EXPECT_EQ(rig.finished.size(), 1u);
}

// The request was queued for an owner-bound source, but a flat one is installed by the time its
// build starts. It must then use the synchronous draw, so the path is checked again at build time.
TEST(PreviewFrameDelivery, AWaitingRequestSwitchedToASourceWithoutOwnerLayersBuildsUnderTheRenderLock) {
    Rig rig(true);
    auto flat = std::make_shared<FakeDrawer>(false, &rig.clock);
    rig.request(0.4);
    rig.box->setSource(sourceOf(flat));
    rig.settle();
    EXPECT_EQ(flat->syncTimes, std::vector<double>{0.4});
    EXPECT_TRUE(flat->asyncTimes.empty());
    EXPECT_EQ(rig.finished.size(), 1u);
}

TEST(PreviewFrameDelivery, EveryRequestIsFinishedOnceAlsoWhenItsItemIsReplaced) {
    // Lives outside the rig's scope so that the callbacks can count into it until the rig is gone,
    // and the total can be read afterwards.
    int finished = 0;
    {
        Rig rig(true);
        rig.box->setScrubbing(true);
        auto count = [&finished](VideoFrameRequest::Result r) {
            EXPECT_EQ(r.outcome, VideoFrameRequest::Outcome::composed);
            ++finished;
        };
        for (double t : {0.1, 0.2})
            rig.compositor.startRequest(std::make_shared<VideoFrameRequest>(MediaTime::fromSeconds(t), rig.instruction, count));
        // Once the rig drops its own references, the weak pointer shows whether queued work keeps
        // the box alive, and later that nothing does.
        std::weak_ptr<FrameSourceBox> weak = rig.box;
        rig.box.reset();
        rig.instruction.reset();  // the item and its video composition are gone
        EXPECT_FALSE(weak.expired()) << "pending requests hold the box";
        rig.settle();
        EXPECT_EQ(finished, 2);
        EXPECT_TRUE(weak.expired());
    }
    // Tearing down the rig must not finish a request a second time.
    EXPECT_EQ(finished, 2);
}

TEST(PreviewFrameDelivery, TheDeliveredCallbackFollowsEveryOwnerDelivery) {
    Rig rig(true);
    std::vector<size_t> seen;
    rig.box->setOnDelivered([&] {
        // Holds for the second delivery too, although no paint has run by then: the box keeps one
        // job on the paint executor and lines up later paints behind it.
        EXPECT_EQ(rig.paint->pending(), 1u) << "after the frame was handed to its paint";
        seen.push_back(rig.drawer->asyncTimes.size());
    });
    rig.request(0.1);
    rig.request(0.2);
    rig.owner->runAll();
    EXPECT_EQ(seen, (std::vector<size_t>{1, 2}));
    // Clearing the callback stops the notifications, so the frame at 0.3 adds nothing to `seen`.
    rig.box->setOnDelivered(nullptr);
    rig.request(0.3);
    rig.settle();
    EXPECT_EQ(seen.size(), 2u);
}

// Uses a real pool of four threads, which alone would promise no order; the sequence has to come
// from the box passing on its paints one at a time.
TEST(PreviewFrameDelivery, PaintsRunInTheOrderTheyWereEnqueued) {
    FakeClock clock;
    auto owner = std::make_shared<ManualExecutor>();
    auto paint = std::make_shared<BackgroundTaskExecutor>(4);
    auto box = std::make_shared<FrameSourceBox>(sourceOf(std::make_shared<FakeDrawer>(true, &clock)),
                                                FrameSourceBox::Threads{owner, paint, &clock});
    std::mutex lock;
    std::vector<int> order;
    std::promise<void> done;
    for (int i = 0; i < 200; ++i)
        box->enqueuePaint([&, i] {
            std::lock_guard guard(lock);
            order.push_back(i);
            if (i == 199) done.set_value();
        });
    done.get_future().wait();
    // The last paint sets the promise while holding the lock, so taking the lock here waits until
    // that paint has let go.
    std::lock_guard guard(lock);
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(order[size_t(i)], i);
}

// A live frame of a flat source is delivered before renderLive returns. One of an owner-bound
// source joins the same chain as the requests and waits its turn.
TEST(PreviewFrameDelivery, LiveFramesOfAFlatSourceAreDrawnAtOnceAndOfA3DSourceAfterTheChainsFrames) {
    Rig rig(false);
    std::vector<int> live;
    rig.box->renderLive(0.3, [&](Image image) { live.push_back(int(image.extent().width())); });
    EXPECT_EQ(live.size(), 1u);
    EXPECT_EQ(rig.drawer->syncTimes, std::vector<double>{0.3});

    auto drawer3D = std::make_shared<FakeDrawer>(true, &rig.clock);
    rig.box->setSource(sourceOf(drawer3D));
    rig.request(0.1);
    rig.box->renderLive(0.6, [&](Image) { live.push_back(-1); });
    rig.settle();
    EXPECT_EQ(drawer3D->asyncTimes, (std::vector<double>{0.1, 0.6}));
    // The second entry comes from the 3D callback, so each live frame was delivered once.
    EXPECT_EQ(live.size(), 2u);
}

// Its owner stopping (the GL thread at exit) drops a frame with what would
// deliver it: the frames behind it still get their turn, and a caller
// waiting on a live frame learns it will not come.
TEST(PreviewFrameDelivery, AFrameItsOwnerDropsLetsTheFramesBehindItThrough) {
    Rig rig(true);
    // The drawer now lets go of each build's completion without calling it.
    rig.drawer->dropAsync = true;
    // Serves as a lifetime probe: after the reset below only the delivery callback holds it, so it
    // expires when that callback is destroyed.
    auto first = std::make_shared<int>(0);
    std::weak_ptr<int> firstHeld = first;
    rig.box->renderLive(0.1, [first](Image) { *first += 1; });
    first.reset();
    rig.box->renderLive(0.2, [](Image) {});
    rig.settle();
    EXPECT_EQ(rig.drawer->asyncTimes, (std::vector<double>{0.1, 0.2}));
    EXPECT_TRUE(firstHeld.expired()) << "the dropped frame's delivery is let go, not kept";

    // The same chain must work normally after the drops, for requests as well as live frames.
    rig.drawer->dropAsync = false;
    std::vector<double> live;
    rig.request(0.3);
    rig.box->renderLive(0.4, [&](Image) { live.push_back(0.4); });
    rig.settle();
    EXPECT_EQ(rig.drawer->asyncTimes, (std::vector<double>{0.1, 0.2, 0.3, 0.4}));
    ASSERT_EQ(rig.finished.size(), 1u);
    EXPECT_EQ(rig.shownAt(0), 30);
    EXPECT_EQ(live, std::vector<double>{0.4});
}

// A stop reaches live frames waiting on the chain and those already handed
// to the owner: neither is drawn, and the chain goes on for the rest.
TEST(PreviewFrameDelivery, AStoppedLiveFrameIsNotDrawnWhereverItWaits) {
    Rig rig(true);
    std::stop_source stop;
    int delivered = 0;
    rig.drawer->holdAsync = true;
    rig.request(0.1);                                                          // on the owner, held
    rig.box->renderLive(0.2, [&](Image) { ++delivered; }, stop.get_token());  // on the chain
    rig.owner->runAll();
    stop.request_stop();
    // Completing 0.1 brings the stopped frame at 0.2 to its turn, where it is passed over without
    // a draw.
    rig.drawer->completeAsync();
    rig.settle();
    EXPECT_EQ(rig.drawer->asyncTimes, std::vector<double>{0.1});
    EXPECT_EQ(delivered, 0);

    // A stop cannot be taken back, so the second half needs a new source. The chain is idle now,
    // so the frame at 0.3 goes straight to the owner's queue and is stopped there.
    std::stop_source later;
    rig.drawer->holdAsync = false;
    rig.box->renderLive(0.3, [&](Image) { ++delivered; }, later.get_token());
    rig.request(0.4);
    later.request_stop();
    rig.settle();
    EXPECT_EQ(rig.drawer->asyncTimes, (std::vector<double>{0.1, 0.4}));
    EXPECT_EQ(delivered, 0);
    // Only the live frames were stopped; both requests, 0.1 and 0.4, still finish.
    EXPECT_EQ(rig.finished.size(), 2u);
}

}  // namespace
}  // namespace klipo
