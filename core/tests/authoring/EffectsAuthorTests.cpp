/*
 * Checks how a recorded timeline of taps and swipes becomes an effects document: camera keyframes,
 * hero beats, speed ramps or cuts, and output settings. The helpers build a small timeline, run
 * the author on it and compare the camera track key by key. Camera decisions depend on earlier
 * ones, since spacing, current framing and zoom state carry over from step to step, so most cases
 * use two or three events with chosen times. The expected numbers come from the default motion
 * settings unless a test changes them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/authoring/EffectsAuthor.hpp"

namespace klipo {
namespace {

using EffectsAuthor::HeroBeat;

// The region defaults to none, which makes the author push in on the frame centre instead of a
// target. Swipes use this helper too, by passing the type.
Timeline::Event tap(std::int64_t index, double t, std::optional<PixelRect> region = std::nullopt,
                    std::string type = "tap") {
    return Timeline::Event(index, std::move(type), t, region, std::nullopt, std::nullopt, std::nullopt);
}

// The size is fixed at 1170 by 2532, and frameCenter and the fitted scales in the tests depend on
// it. Events are stored in the order given, so a test can pass them unsorted.
Timeline recording(std::vector<Timeline::Event> events, double fps = 60) {
    Timeline t;
    t.video = {1170, 2532, fps};
    t.events = std::move(events);
    return t;
}

EffectsSpec authored(const Timeline& timeline, const MotionSpec& motion = MotionSpec::screenStudio(),
                     ReelFormat format = ReelFormat::deviceNative) {
    return EffectsAuthor::author(timeline, Background::standard(), motion, format);
}

// The easing is always easeInOut, the one expectKeys requires of the actual keys.
CameraKeyframe key(double t, double scale, PixelPoint center) { return {t, scale, center, Easing::easeInOut}; }

// Half of the 1170 by 2532 frame made by recording().
const PixelPoint frameCenter{585, 1266};
const PixelRect button{100, 400, 300, 100};  // centre (250, 450)

// The size is asserted first because the loop indexes both vectors. A failed ASSERT returns from
// this helper only, so the calling test goes on; the label tells which case failed.
void expectKeys(const std::vector<CameraKeyframe>& actual, const std::vector<CameraKeyframe>& expected,
                const char* label) {
    ASSERT_EQ(actual.size(), expected.size()) << label;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(actual[i].tSec, expected[i].tSec, 1e-9) << label << " key " << i;
        EXPECT_NEAR(actual[i].scale, expected[i].scale, 1e-9) << label << " key " << i;
        EXPECT_NEAR(actual[i].centerPx.x, expected[i].centerPx.x, 1e-9) << label << " key " << i;
        EXPECT_NEAR(actual[i].centerPx.y, expected[i].centerPx.y, 1e-9) << label << " key " << i;
        EXPECT_EQ(actual[i].easing, Easing::easeInOut);
    }
}

TEST(EffectsAuthor, DocumentFieldsForARecording) {
    EffectsSpec spec = authored(recording({}));
    EXPECT_EQ(spec.schemaVersion, 4);
    EXPECT_EQ(spec.output, (EffectsOutput{1170, 2532, 60, OutputConfig::Aspect::vertical}));
    EXPECT_EQ(spec.background, Background::standard());
    // Even without events the track holds one key at time 0 with the full frame, so the camera has
    // a defined starting state.
    expectKeys(spec.cameraTrack, {key(0, 1, frameCenter)}, "no events");
    EXPECT_EQ(spec.motion, MotionModel::spring({0.55, 0.85, 0.72}));
    EXPECT_TRUE(spec.cuts.empty() && spec.retimeTrack.empty() && spec.titleCards.empty() &&
                spec.transitions.empty() && spec.soundCues.empty());
    EXPECT_FALSE(spec.narration || spec.brand || spec.deviceScene || spec.devicePlacement || spec.cutDressing ||
                 spec.sideCaptions);
    EXPECT_TRUE(EffectsAuthor::heroBeats(recording({}), MotionSpec::screenStudio()).empty());

    // The same input always gives the same document.
    Timeline busy = recording({tap(0, 1, button), tap(1, 6), tap(2, 9, button, "swipe")});
    EXPECT_EQ(authored(busy), authored(busy));
}

TEST(EffectsAuthor, OutputFormatAndFrameRate) {
    // The vertical and horizontal formats have fixed sizes, while deviceNative takes the
    // recording's own. The frame rate is rounded to a whole number and kept between 1 and
    // maxOutputFps: 29.97 becomes 30, 0.4 becomes 1. NaN and infinity also give 1.
    struct Case {
        ReelFormat format;
        double fps;
        EffectsOutput expected;
    } cases[] = {
        {ReelFormat::vertical, 60, {1080, 1920, 60, OutputConfig::Aspect::vertical}},
        {ReelFormat::horizontal, 29.97, {1920, 1080, 30, OutputConfig::Aspect::landscape}},
        {ReelFormat::deviceNative, 0.4, {1170, 2532, 1, OutputConfig::Aspect::vertical}},
        {ReelFormat::deviceNative, 59.5, {1170, 2532, 60, OutputConfig::Aspect::vertical}},
        {ReelFormat::deviceNative, std::numeric_limits<double>::quiet_NaN(),
         {1170, 2532, 1, OutputConfig::Aspect::vertical}},
        {ReelFormat::deviceNative, std::numeric_limits<double>::infinity(),
         {1170, 2532, 1, OutputConfig::Aspect::vertical}},
        {ReelFormat::deviceNative, 1e300, {1170, 2532, EffectsAuthor::maxOutputFps, OutputConfig::Aspect::vertical}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(authored(recording({}, c.fps), MotionSpec::screenStudio(), c.format).output, c.expected) << c.fps;
}

TEST(EffectsAuthor, PushesInOnATappedRegion) {
    // zx = 1170 / (105.3 + 300 + 104) ≈ 2.30, zy ≈ 8.19: fitted by width, held to 1.22.
    Timeline timeline = recording({tap(7, 2, button)});
    // The push-in arrives at the time of the tap, centred on the middle of the region, and the
    // hero beat carries the event's own index, 7, not its place in the list.
    EffectsSpec spec = authored(timeline);
    expectKeys(spec.cameraTrack, {key(0, 1, frameCenter), key(2, 1.22, {250, 450})}, "tap");
    EXPECT_EQ(EffectsAuthor::heroBeats(timeline, MotionSpec::screenStudio()), (std::vector<HeroBeat>{{7, 2, 1.22}}));

    // A full-width row is fitted by its height: 2532 / (105.3 + 90 + 104) ≈ 8.46, still held to 1.22.
    MotionSpec unbounded = MotionSpec::screenStudio();
    // Both limits are raised so that the fitted scale itself shows in the result; otherwise 1.22
    // would hide which side was used.
    unbounded.maxZoom = unbounded.targetZoom = 100;
    // Fitting this row by width would give 1170 / (105.3 + 1000 + 104) ≈ 0.97, which is no zoom at
    // all, so the height decides.
    auto row = EffectsAuthor::heroBeats(recording({tap(0, 2, PixelRect{0, 400, 1000, 90})}), unbounded);
    ASSERT_EQ(row.size(), 1u);
    EXPECT_NEAR(row[0].scale, 2532 / (105.3 + 90 + 104), 1e-9);
    // For the button the width gives the smaller scale, 2.30 against 8.19, and so keeps the whole
    // region in view.
    auto narrow = EffectsAuthor::heroBeats(recording({tap(0, 2, button)}), unbounded);
    EXPECT_NEAR(narrow[0].scale, 1170 / (105.3 + 300 + 104), 1e-9);

    // A region too large to be worth a push-in adds nothing at rest.
    EffectsSpec large = authored(recording({tap(0, 2, PixelRect{0, 0, 1100, 2400})}));
    expectKeys(large.cameraTrack, {key(0, 1, frameCenter)}, "large");
}

TEST(EffectsAuthor, SpacingSkipsCloseStepsAndUnchangedFramingStillCounts) {
    // 1 s later: skipped; 1.5 s later: considered.
    Timeline timeline = recording({tap(0, 2, button), tap(1, 3, {{800, 2000, 200, 100}}),
                                   tap(2, 3.5, {{800, 2000, 200, 100}})});
    auto beats = EffectsAuthor::heroBeats(timeline, MotionSpec::screenStudio());
    ASSERT_EQ(beats.size(), 2u);
    EXPECT_EQ(beats[1].index, 2);

    // The same framing again adds no keyframe but restarts the spacing, so
    // the tap 1.0 s after it is skipped.
    Timeline same =
        recording({tap(0, 2, button), tap(1, 3.5, {{110, 405, 300, 100}}), tap(2, 4.5, {{800, 2000, 200, 100}})});
    EffectsSpec spec = authored(same);
    expectKeys(spec.cameraTrack, {key(0, 1, frameCenter), key(2, 1.22, {250, 450})}, "same framing");
}

TEST(EffectsAuthor, FarPanPullsOutThroughTheMidpoint) {
    // The centres are (250, 450) and (900, 2050), so the waypoint sits at their midpoint (575,
    // 1250) with scale 1. It comes 0.4 s after the first push-in, well before 5 − 0.55 = 4.45 s.
    Timeline timeline = recording({tap(0, 2, button), tap(1, 5, {{800, 2000, 200, 100}})});
    expectKeys(authored(timeline).cameraTrack,
               {key(0, 1, frameCenter), key(2, 1.22, {250, 450}), key(2.4, 1, {575, 1250}), key(5, 1.22, {900, 2050})},
               "far pan");
    // No room for a waypoint after the hold: a straight move (2 + 1 is not before 3.5 − 0.55).
    MotionSpec longHold = MotionSpec::screenStudio();
    longHold.settleHoldSec = 1;
    Timeline soon = recording({tap(0, 2, button), tap(1, 3.5, {{800, 2000, 200, 100}})});
    expectKeys(authored(soon, longHold).cameraTrack,
               {key(0, 1, frameCenter), key(2, 1.22, {250, 450}), key(3.5, 1.22, {900, 2050})}, "no room");
}

TEST(EffectsAuthor, SwipesReturnToTheFullFrame) {
    // The camera must be back at the full frame before the swipe happens: 5 − 0.55 = 4.45 s. A
    // second full-frame key at 5 s then holds it there.
    Timeline zoomed = recording({tap(0, 3, button), tap(1, 5, std::nullopt, "swipe")});
    expectKeys(authored(zoomed).cameraTrack,
               {key(0, 1, frameCenter), key(3, 1.22, {250, 450}), key(4.45, 1, frameCenter), key(5, 1, frameCenter)},
               "zoomed swipe");
    // With no zoom to undo, the early return key is left out and only the key at the swipe
    // remains.
    Timeline atRest = recording({tap(1, 5, std::nullopt, "swipe")});
    expectKeys(authored(atRest).cameraTrack, {key(0, 1, frameCenter), key(5, 1, frameCenter)}, "swipe at rest");
}

TEST(EffectsAuthor, StepsWithoutARegionPushInOnTheCentre) {
    // A centre push-in has no target to stay on, so it returns to the full frame: 0.8 s later when
    // the next event leaves time, 0.25 s later when it is the last event. If the next event
    // follows too closely, the return is omitted. A region with zero width is treated like a
    // missing one.
    struct Case {
        const char* name;
        std::vector<Timeline::Event> events;
        std::vector<CameraKeyframe> expected;
    } cases[] = {
        {"next at 4.5 s",
         {tap(0, 4), tap(1, 4.5, button)},
         {key(0, 1, frameCenter), key(4, 1.22, frameCenter)}},  // no return; the 4.5 s tap is skipped
        {"next at 6 s",
         {tap(0, 4), tap(1, 6, std::nullopt, "swipe")},
         {key(0, 1, frameCenter), key(4, 1.22, frameCenter), key(4.8, 1, frameCenter), key(6, 1, frameCenter)}},
        {"last event",
         {tap(0, 4)},
         {key(0, 1, frameCenter), key(4, 1.22, frameCenter), key(4.25, 1, frameCenter)}},
        {"empty region",
         {tap(0, 4, PixelRect{10, 10, 0, 50})},
         {key(0, 1, frameCenter), key(4, 1.22, frameCenter), key(4.25, 1, frameCenter)}},
    };
    for (const Case& c : cases) expectKeys(authored(recording(c.events)).cameraTrack, c.expected, c.name);
}

TEST(EffectsAuthor, DeadAirIsRampedOrCut) {
    // The 5 s gap keeps 0.6 s of normal speed at both ends, so the edit covers 1.6 to 5.4 s. The
    // default motion plays that range 5 times faster.
    Timeline gap = recording({tap(0, 1, button), tap(1, 6)});
    EffectsSpec ramped = authored(gap);
    ASSERT_EQ(ramped.retimeTrack.size(), 1u);
    EXPECT_NEAR(ramped.retimeTrack[0].range.startSec, 1.6, 1e-12);
    EXPECT_NEAR(ramped.retimeTrack[0].range.endSec, 5.4, 1e-12);
    EXPECT_EQ(ramped.retimeTrack[0].speedFactor, 5);
    EXPECT_TRUE(ramped.cuts.empty());

    // The flat motion drops the same range instead of speeding it up, so the edit appears in cuts
    // and the retime track stays empty.
    EffectsSpec cut = authored(gap, MotionSpec::flat());
    ASSERT_EQ(cut.cuts.size(), 1u);
    EXPECT_EQ(cut.cuts[0].kind, Cut::Kind::trim);
    EXPECT_NEAR(cut.cuts[0].dropRange.startSec, 1.6, 1e-12);
    EXPECT_TRUE(cut.retimeTrack.empty());

    // The same 5 s gap is left alone when it begins with a swipe.
    EXPECT_TRUE(authored(recording({tap(0, 1, std::nullopt, "swipe"), tap(1, 6)})).retimeTrack.empty());
    EXPECT_TRUE(authored(recording({tap(0, 1), tap(1, 3.5)})).retimeTrack.empty());  // 2.5 s is no dead air

    // Given out of order, edits still come out in time order, skipped steps included.
    Timeline unordered = recording({tap(2, 20), tap(0, 1), tap(1, 1.2), tap(3, 10)});
    EffectsSpec edits = authored(unordered);
    ASSERT_EQ(edits.retimeTrack.size(), 2u);
    EXPECT_NEAR(edits.retimeTrack[0].range.startSec, 1.8, 1e-12);
    EXPECT_NEAR(edits.retimeTrack[1].range.startSec, 10.6, 1e-12);
}

TEST(EffectsAuthor, EventsWithoutAFiniteTimeAreLeftOut) {
    // A NaN or infinite time cannot be ordered or spaced, so the result must equal that of a
    // recording holding only the valid tap, with its index 1 kept.
    Timeline timeline = recording({tap(0, std::numeric_limits<double>::quiet_NaN(), button), tap(1, 2, button),
                                   tap(2, std::numeric_limits<double>::infinity())});
    EXPECT_EQ(authored(timeline), authored(recording({tap(1, 2, button)})));
}

}  // namespace
}  // namespace klipo
