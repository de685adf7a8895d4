/*
 * Follows the path from the runtime and the target store to the drawn overlay, and then to the
 * window that hosts it. A recording drawing keeps each list with its time and transaction, so a
 * test sees both what was drawn and which changes drew nothing. The overlay draws once when it is
 * built and again when its list changes. The window tests replace the platform's scenes with a
 * fake and check which scene gets the window and how often.
 */
#include <gtest/gtest.h>

#include "kit/overlay/TouchDotOverlay.hpp"
#include "kit/overlay/TouchDotWindowController.hpp"
#include "kit/tests/doubles/DriverRig.hpp"
#include "kit/tracking/TargetTracking.hpp"

namespace klipo {
namespace {

const LogicalSize phone{390, 844};
const LogicalRect target{20, 300, 100, 44};

struct RecordingDrawing : OverlayDrawing {
    struct Frame {
        std::int64_t atMs;
        OverlayDrawList list;
        Transaction transaction;
    };
    explicit RecordingDrawing(const VirtualTimeExecutor& time) : time(time) {}
    void draw(const OverlayDrawList& list, const Transaction& transaction) override {
        frames.push_back({time.nowMs(), list, transaction});
    }
    // Held by reference, so the executor has to outlive the drawing; each frame reads the time at
    // which it was drawn.
    const VirtualTimeExecutor& time;
    std::vector<Frame> frames;
};

// Null when there is no indicator or it has another look. The pointer leads into the list, so it
// is valid only as long as that list.
const TouchDot* dotOf(const OverlayDrawList& list) {
    return list.indicator ? std::get_if<TouchDot>(&list.indicator->look) : nullptr;
}

// With no dwell before, the dot shows and is pressed at 60. The release comes at 210, the action
// at 320, the fade at 210 + 240 = 450 and the closing flash at 210 + 300 = 510. Changing the
// active target adds no frame of its own, since nothing is visible at those moments.
TEST(TouchDotOverlay, PressShowsTheDotDipsItAndSendsOneRipple) {
    DriverRig rig({makeStep(1, Interaction::tap, "a", 0, 300)});
    rig.store.report("a", target);
    RecordingDrawing drawing(rig.time);
    TouchDotOverlay overlay(*rig.runtime, true, rig.store, drawing, rig.time, phone);
    rig.run();

    struct Seen {
        std::int64_t atMs;
        bool dot, pressed, ripple, blip, flash;
        Transaction transaction;
        bool operator==(const Seen&) const = default;
    };
    std::vector<Seen> seen;
    for (const auto& f : drawing.frames) {
        const TouchDot* dot = dotOf(f.list);
        // A pad below full scale means pressed, a ring above it means the ripple has been sent.
        // The ring stays grown after the release, so the ripple column holds until the dot goes.
        seen.push_back({f.atMs, dot != nullptr, dot && dot->pad.scale < 1, dot && dot->ring.scale > 1,
                        f.list.markBlip.has_value(), f.list.syncFlash.has_value(), f.transaction});
    }
    using T = Transaction;
    std::vector<Seen> expected = {
        {0, false, false, false, false, false, T::plain()},  // first list
        {0, false, false, false, false, true, T::plain()},
        {60, false, false, false, false, false, T::plain()},
        {60, true, false, false, false, false, T::easeOut(0.2)},
        {60, true, true, false, false, false, TouchTiming::press},
        {60, true, true, true, false, false, T::easeOut(0.55)},  // next turn: the ring goes out
        {210, true, false, true, false, false, TouchTiming::press},
        {320, true, false, true, true, false, T::plain()},
        {387, true, false, true, false, false, T::plain()},
        {450, false, false, false, false, false, T::easeIn(0.3)},
        {510, false, false, false, false, true, T::plain()},
        {570, false, false, false, false, false, T::plain()},
    };
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(overlay.current(), drawing.frames.back().list);
}

TEST(TouchDotOverlay, ADotFirstShownWhilePressedDoesNotRipple) {
    // The target's frame arrives mid-press: the dot appears pressed, at rest.
    DriverRig rig({makeStep(1, Interaction::tap, "a", 0, 0), makeStep(2, Interaction::tap, "a", 0, 0)});
    RecordingDrawing drawing(rig.time);
    TouchDotOverlay overlay(*rig.runtime, true, rig.store, drawing, rig.time, phone);
    // The first press lasts from 60 to 210, so at 100 it is under way and the dot has had no place
    // to appear until then.
    rig.time.postAfter(100, [&] { rig.store.report("a", target); });
    rig.run();

    std::vector<std::int64_t> ripples;
    bool rippled = false;
    for (const auto& f : drawing.frames) {
        const TouchDot* dot = dotOf(f.list);
        bool now = dot && dot->ring.scale > 1;
        // Counts the moment the ring grows, not each frame in which it is grown; otherwise one
        // ripple would be listed several times.
        if (now && !rippled) ripples.push_back(f.atMs);
        rippled = now;
    }
    // Only the second step's press, on a dot already shown, sends a ring.
    EXPECT_EQ(ripples, std::vector<std::int64_t>{210});
}

// Neither an unrelated target nor the runtime's geometry reaches the list. The overlay keeps its
// own canvas, and setting that moves the square to 390 − 8 = 382 from the top.
TEST(TouchDotOverlay, RedrawsOnlyWhenWhatItShowsChanges) {
    DriverRig rig;
    RecordingDrawing drawing(rig.time);
    TouchDotOverlay overlay(*rig.runtime, true, rig.store, drawing, rig.time, phone);
    rig.store.report("elsewhere", target);
    rig.runtime->updateGeometry({1, 1}, 2);
    EXPECT_EQ(drawing.frames.size(), 1u);
    overlay.setCanvas({844, 390});
    ASSERT_EQ(drawing.frames.size(), 2u);
    EXPECT_EQ(drawing.frames.back().list.pulseSquare, (LogicalRect{0, 382, 8, 8}));
}

TEST(TouchDotOverlay, StoreChangesMoveTheDot) {
    DriverRig rig({makeStep(1, Interaction::tap, "tab", 400, 0)});
    rig.store.report("tab", target);
    RecordingDrawing drawing(rig.time);
    TouchDotOverlay overlay(*rig.runtime, true, rig.store, drawing, rig.time, phone);
    Task task = rig.runtime->run();
    task.start();
    // The dwell of 400 leaves 80 ms of lead-in, so the dot appears at 140 and the press starts at
    // 460. At 200 it is at rest on the target's center: 20 + 50 and 300 + 22.
    rig.time.runUntil(200);
    ASSERT_TRUE(overlay.current().indicator);
    EXPECT_EQ(overlay.current().indicator->center, (ViewPoint{70, 322}));
    rig.store.report("bar", {0, 800, 390, 80});
    // The segment now takes precedence over the rectangle reported earlier. The first of three
    // parts of a bar 390 wide spans 0 to 130, so its center is 65, and 800 + 40 gives 840. The
    // list is current at once, without the clock moving.
    rig.store.registerSegment("tab", "bar", 0, 3);
    EXPECT_EQ(overlay.current().indicator->center, (ViewPoint{65, 840}));
    EXPECT_EQ(drawing.frames.back().transaction, Transaction::plain());
}

struct FakeWindow : OverlayWindow {
    explicit FakeWindow(LogicalSize size) : size_(size) {}
    void draw(const OverlayDrawList& list, const Transaction&) override { lists.push_back(list); }
    LogicalSize size() const override { return size_; }
    LogicalSize size_;
    std::vector<OverlayDrawList> lists;
};

struct FakeScenes : SceneProvider {
    std::vector<ConnectedScene> scenes;
    std::vector<std::pair<std::size_t, OverlayWindowStyle>> shown;
    // Not owned: the window belongs to whoever asked for it, so this is valid only while that
    // owner keeps it.
    FakeWindow* last = nullptr;

    std::vector<ConnectedScene> connectedScenes() const override { return scenes; }
    std::unique_ptr<OverlayWindow> showOverlayWindow(std::size_t index, const OverlayWindowStyle& style) override {
        shown.emplace_back(index, style);
        auto window = std::make_unique<FakeWindow>(phone);
        last = window.get();
        return window;
    }
};

// The first window scene that is active in the foreground wins. If there is none, the first window
// scene is taken whatever its state, even a background or unattached one. Scenes that hold no
// window are never chosen.
TEST(TouchDotWindowController, ChoosesTheFirstForegroundActiveWindowScene) {
    using A = SceneActivation;
    struct Case {
        std::vector<ConnectedScene> scenes;
        std::optional<std::size_t> chosen;
    } cases[] = {
        {{}, std::nullopt},
        {{{false, A::foregroundActive}}, std::nullopt},
        {{{true, A::background}, {true, A::foregroundActive}}, 1},
        {{{true, A::foregroundInactive}, {true, A::background}}, 0},
        {{{false, A::foregroundActive}, {true, A::unattached}}, 1},
        {{{true, A::foregroundActive}, {true, A::foregroundActive}}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(TouchDotWindowController::chooseScene(c.scenes), c.chosen);
}

// An attempt without scenes leaves nothing behind, so a later one can succeed and its own
// arguments count. Once a window exists, further calls change nothing: the other runtime is
// ignored, and the overlay keeps the false given by the call that made the window.
TEST(TouchDotWindowController, AttachesOnceASceneIsConnectedAndThenNeverAgain) {
    DriverRig rig;
    DriverRig other;
    FakeScenes scenes;
    TouchDotWindowController controller(scenes, rig.time, rig.store);

    controller.attach(*rig.runtime, true);
    EXPECT_FALSE(controller.hasWindow());
    EXPECT_TRUE(scenes.shown.empty());

    scenes.scenes = {{true, SceneActivation::foregroundInactive}, {true, SceneActivation::foregroundActive}};
    controller.attach(*rig.runtime, false);
    ASSERT_TRUE(controller.hasWindow());
    ASSERT_EQ(scenes.shown.size(), 1u);
    EXPECT_EQ(scenes.shown[0].first, 1u);
    const OverlayWindowStyle& style = scenes.shown[0].second;
    EXPECT_EQ(style.levelAboveAlert, 1);
    EXPECT_TRUE(style.clearBackground && style.passesEveryTouch);
    EXPECT_FALSE(style.userInteractionEnabled || style.becomesKey);
    ASSERT_FALSE(scenes.last->lists.empty());
    EXPECT_EQ(scenes.last->lists.back().pulseSquare, (LogicalRect{0, 836, 8, 8}));

    controller.attach(*other.runtime, true);
    EXPECT_EQ(scenes.shown.size(), 1u);
    EXPECT_FALSE(controller.overlay()->showsTouchOverlay());
    // Empty rectangles add no list, so the five counted below come from the first drawing and the
    // two flashes.
    rig.runtime->setResolvedRects({});
    rig.run();  // the first runtime still drives the window
    EXPECT_EQ(scenes.last->lists.size(), 5u);  // first, flash on and off, twice
}

}  // namespace
}  // namespace klipo
