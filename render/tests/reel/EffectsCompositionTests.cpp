/*
 * Builds reels from a numbered recording and checks what EffectsComposition makes of the spec: its
 * segments, instructions, sound lanes, duration and refusals. Three time scales meet here. Raw
 * seconds count within the recording, pre-cut seconds start at the trim start, and reel seconds
 * are what remains after cuts, speed changes and inserted cards. Most expected numbers are a
 * conversion from one scale to another. The later tests follow the transition stills, which are
 * taken from the recording at raw times and handed to the renderer.
 */
#include "render/reel/EffectsComposition.hpp"

#include <gtest/gtest.h>

#include "core/support/Failure.hpp"
#include "render/assets/ResourceLocator.hpp"
#include "render/media/MediaProbe.hpp"
#include "render/reel/KlipoVideoCompositor.hpp"
#include "render/tests/reel/ReelTestSupport.hpp"

namespace klipo {
namespace {

using testing::paint;
using testing::plainSpec;

using testing::numberedRecording;

// A plain reel over the numbered 6 s recording: a solid background, nothing
// but what a test adds.
EffectsComposition::Built build(const EffectsSpec& spec, double trimStart = 0, double trimEnd = 6) {
    // The explicit empty list matters: leaving that argument out makes `make` take the stills from
    // the recording itself, as the test of exact frames shows.
    return EffectsComposition::make(numberedRecording(), trimStart, trimEnd, spec, testing::kRawWidth,
                                    testing::kRawHeight, std::vector<TransitionSource>{});
}

// Gives the message to compare, and a fixed text when the build succeeds, so that a missing
// refusal shows up as a plain mismatch. Exceptions other than Failure pass through and fail the
// test.
std::string failureOf(const EffectsSpec& spec, double trimStart = 0, double trimEnd = 6) {
    try {
        build(spec, trimStart, trimEnd);
    } catch (const Failure& f) {
        return f.message();
    }
    return "no failure";
}

TEST(EffectsComposition, RefusesWhatCannotBeBuiltWithItsSentence) {
    EffectsSpec allCut = plainSpec();
    // The cut covers all 6 s of the recording, which leaves no footage and no card to show.
    allCut.cuts = {Cut(Cut::Kind::trim, {0, 6})};
    EffectsSpec narrow = plainSpec(), wide = plainSpec(), fast = plainSpec();
    // Each of the three lies just outside its limit: width 0 below 1, height 8193 above 8192, and
    // 241 fps above 240.
    narrow.output.widthPx = 0;
    wide.output.heightPx = 8193;
    fast.output.fps = 241;
    struct Case {
        EffectsSpec spec;
        double start, end;
        std::string message;
    } cases[] = {
        {plainSpec(), 5.0, 5.0, "Trim window is empty (start 5.0s \u2265 end 5.0s)."},
        // The end is held to the recording's 6 s, so 7…9 is empty too.
        {plainSpec(), 7.0, 9.0, "Trim window is empty (start 7.0s \u2265 end 6.0s)."},
        {allCut, 0, 6, "Nothing to render after applying cuts."},
        {narrow, 0, 6, "The output size 0\u00d790 is not supported: each side must be 1 to 8192 pixels."},
        {wide, 0, 6, "The output size 160\u00d78193 is not supported: each side must be 1 to 8192 pixels."},
        {fast, 0, 6, "The frame rate 241 fps is not supported: at most 240 fps."},
    };
    for (const auto& c : cases) EXPECT_EQ(failureOf(c.spec, c.start, c.end), c.message);

    auto sound = ResourceLocator::find("sounds/whoosh.wav");
    ASSERT_TRUE(sound);
    try {
        // The file opens and has a valid window of 0 to 1 s, so the refusal comes from the missing
        // video track alone.
        EffectsComposition::make(*sound, 0, 1, plainSpec(), 10, 10, std::vector<TransitionSource>{});
        ADD_FAILURE() << "a sound file built a reel";
    } catch (const Failure& f) {
        EXPECT_EQ(f.message(), "Raw recording has no video track.");
    }
}

TEST(EffectsComposition, FootageStretchesFollowTheirSpeedAndTileTheReel) {
    EffectsSpec spec = plainSpec();
    // Between the two cuts 1/1500 s of footage remains, about 0.00067 s. That is shorter than
    // 1/1200 s, about 0.00083 s, so it gets no instruction of its own.
    spec.cuts = {Cut(Cut::Kind::trim, {1.0, 1.0004}), Cut(Cut::Kind::trim, {1.0004 + 1.0 / 1500, 2.0})};
    // The second speed is so close to 1 that its second of footage keeps its length, yet the
    // stretch stays separate and reports the exact speed.
    spec.retimeTrack = {RetimeSegment({2.0, 3.0}, 2.0), RetimeSegment({3.0, 4.0}, 1.0000000001)};
    auto built = build(spec, -1.0, 5.0);  // a negative start counts as 0
    const auto& ins = built.videoComposition->instructions;
    // 0…1, the sliver under 1/1200 s dropped, 2…3 at twice the speed, 3…4
    // unscaled, 4…5.
    ASSERT_EQ(ins.size(), 4u);
    std::vector<double> starts, durations;
    double sum = 0;
    for (const auto& i : ins) {
        const auto* cam = dynamic_cast<const CameraInstruction*>(i.get());
        ASSERT_TRUE(cam);
        EXPECT_TRUE(cam->enablePostProcessing());
        EXPECT_TRUE(cam->containsTweening());
        EXPECT_EQ(cam->passthroughTrackID(), 0);
        EXPECT_EQ(cam->requiredSourceTrackIDs(), std::vector<int>{PreviewComposition::videoTrackID});
        EXPECT_EQ(cam->renderer(), built.renderer);
        // Each stretch starts where the sum of the earlier durations ends, so the reel has neither
        // gaps nor overlaps: 1 + 0.5 + 1 + 1 = 3.5 s.
        EXPECT_NEAR(cam->compositionStart(), sum, 1e-9);
        sum += cam->timeRange().duration.seconds();
        durations.push_back(cam->timeRange().duration.seconds());
    }
    EXPECT_NEAR(durations[0], 1.0, 1e-9);
    EXPECT_NEAR(durations[1], 0.5, 1e-9);
    EXPECT_NEAR(durations[2], 1.0, 1e-9);
    EXPECT_DOUBLE_EQ(dynamic_cast<const CameraInstruction&>(*ins[2]).speed(), 1.0000000001);
    EXPECT_NEAR(built.outputDuration, sum, 1e-9);
    EXPECT_NEAR(built.outputDuration, 3.5, 1e-9);
    // The doubled stretch shows raw 2…3 over its half second.
    const auto& fast = dynamic_cast<const CameraInstruction&>(*ins[1]);
    // The stretch starts at reel second 1 and pre-cut second 2, so 1.25 gives 2 + 0.25 · 2 = 2.5.
    // Raw and pre-cut agree because the trim start was held to 0.
    EXPECT_NEAR(fast.rawSeconds(1.25), 2.5, 1e-9);
    EXPECT_NEAR(fast.sourceSeconds(1.25), 2.5, 1e-9);
    EXPECT_EQ(built.videoComposition->frameDuration, (MediaTime{1, 30}));
    EXPECT_EQ(built.videoComposition->renderWidth, 160);
    // Without sound cues there is no mix at all, rather than an empty one.
    EXPECT_FALSE(built.audioMix);
    EXPECT_TRUE(built.composition->audio.tracks().empty());
}

TEST(EffectsComposition, CardsHoldATenthOfASecondOfTheRecordingStretchedToTheirLength) {
    EffectsSpec spec = plainSpec();
    TitleCard late, first;
    late.insertionSec = 5.95;  // in the last 0.15 s of the recording
    late.durationSec = 2;
    first.insertionSec = 0;
    first.durationSec = 1.5;
    // Listed against their order in the reel, so that the two orders can be told apart below.
    spec.titleCards = {late, first};
    // The end of 100 is held to the recording's 6 s, which leaves 5.5 s of footage after the trim
    // start.
    auto built = build(spec, 0.5, 100);
    const auto& segs = built.composition->videoSegments;
    const auto& ins = built.videoComposition->instructions;
    ASSERT_EQ(ins.size(), 3u);
    const auto* opening = dynamic_cast<const CardInstruction*>(ins[0].get());
    const auto* closing = dynamic_cast<const CardInstruction*>(ins[2].get());
    ASSERT_TRUE(opening && closing);
    // The index refers to the spec's list of cards, not to the place in the reel: the opening card
    // is the second one listed.
    EXPECT_EQ(opening->cardIndex(), 1);
    EXPECT_EQ(closing->cardIndex(), 0);
    EXPECT_DOUBLE_EQ(closing->durationSec(), 2);
    // The card at pre-cut 0 holds the clamped trim start; the late one 0.15 s
    // before the recording's end.
    EXPECT_NEAR(segs[0].sourceStart.seconds(), 0.5, 1e-9);
    // Pre-cut 5.95 would be raw 6.45, past the end. The held tenth of a second starts at 5.85
    // instead, so it ends at 5.95, inside the recording. The tolerance is one tick of the 600 per
    // second timescale.
    EXPECT_NEAR(segs[2].sourceStart.seconds(), 6.0 - 0.15, 1.0 / 600);
    EXPECT_NEAR(segs[2].duration.seconds(), 2, 1e-9);
    // Both cards add their full length to the footage: 1.5 + 5.5 + 2 = 9 s.
    EXPECT_NEAR(built.outputDuration, 1.5 + 5.5 + 2, 1e-9);
}

// Zero is raised to 1 rather than refused, unlike a rate that is too high, so the frame duration
// never has a zero denominator.
TEST(EffectsComposition, OutputFrameRateOfZeroDrawsOneFramePerSecond) {
    EffectsSpec spec = plainSpec();
    spec.output.fps = 0;
    auto built = build(spec);
    EXPECT_EQ(built.videoComposition->frameDuration, (MediaTime{1, 1}));
    EXPECT_EQ(built.fps(), 1);
}

TEST(EffectsComposition, SoundCuesLieOnLanesAtTheirReelTimes) {
    EffectsSpec spec = plainSpec();
    TitleCard card;
    card.insertionSec = 0;
    card.durationSec = 2;
    spec.titleCards = {card};
    // The first two cues start together, so each needs a lane of its own. The third names no sound
    // that is found, and it adds no lane.
    spec.soundCues = {SoundCue(1, "whoosh", 1), SoundCue(1, "ding", 0.5), SoundCue(2, "/etc/passwd", 1)};
    auto built = build(spec);
    const auto& tracks = built.composition->audio.tracks();
    ASSERT_EQ(tracks.size(), 2u);
    // The card before the footage moves the cue from pre-cut 1 to 3.
    EXPECT_NEAR(tracks[0].segments.at(0).at.seconds(), 3, 1e-9);
    EXPECT_NEAR(tracks[1].segments.at(0).at.seconds(), 3, 1e-9);
    ASSERT_TRUE(built.audioMix);
    // The mix holds one set of parameters per lane, which lets the two cues keep different
    // volumes.
    EXPECT_EQ(built.audioMix->inputParameters.size(), 2u);
    // Sound lanes take IDs above the video track's, so an ID identifies one track in the whole
    // composition.
    for (const auto& t : tracks) EXPECT_GT(t.trackID, PreviewComposition::videoTrackID);
}

TEST(EffectsComposition, StillsAreTakenJustBeforeTheWindowAndAtTheReveal) {
    auto at = [](double atSec, double revealSec) {
        ScreenTransition t;
        t.atSec = atSec;
        t.revealSec = revealSec;
        return t;
    };
    // The outgoing still is taken 0.03 s before the window: 2 + 1.0 - 0.03 = 2.97. The incoming
    // one is taken at the reveal, 2 + 1.4 = 3.4. Results are held between 0 and 0.05 s before the
    // end, so a reveal at 9 s in a 6 s recording gives 5.95.
    struct Case {
        ScreenTransition transition;
        double trimStart, duration, outgoing, incoming;
    } cases[] = {
        {at(1.0, 1.4), 2.0, 6.0, 2.97, 3.4},
        {at(0, 0.4), 0, 6.0, 0, 0.4},
        {at(0.5, 9), -3, 6.0, 0.47, 5.95},  // negative trim counts as 0; past the end
        {at(0.5, 1), 0, 0, 0, 0},           // duration unknown
    };
    for (const auto& c : cases) {
        auto times = EffectsComposition::stillTimes(c.transition, c.trimStart, c.duration);
        EXPECT_NEAR(times.outgoing, c.outgoing, 1e-9);
        EXPECT_NEAR(times.incoming, c.incoming, 1e-9);
    }
}

TEST(EffectsComposition, StillsAreTheRecordingsExactFramesInDocumentOrder) {
    EffectsSpec spec = plainSpec();
    ScreenTransition later, earlier;
    later.atSec = 1.0;
    later.revealSec = 1.4;
    earlier.atSec = 0.2;
    earlier.revealSec = 0.5;
    // The later transition comes first, so a result sorted by time would fail the checks below.
    spec.transitions = {later, earlier};
    auto stills = EffectsComposition::extractTransitionSources(numberedRecording(), 2.0, spec);
    ASSERT_EQ(stills.size(), 2u);
    ImageContext context(1);
    // Each frame of the recording carries its own number, so reading it back tells exactly which
    // frame was taken, not just one close by.
    auto number = [&](const Image& image) {
        return testing::readFrameNumber(context.render(image, {0, 0, testing::kRawWidth, testing::kRawHeight}));
    };
    // Raw 2.97 s and 3.4 s at 60 fps; then 2.17 s and 2.5 s.
    EXPECT_EQ(number(stills[0].outgoing), 178);
    EXPECT_EQ(number(stills[0].incoming), 204);
    EXPECT_EQ(number(stills[1].outgoing), 130);
    EXPECT_EQ(number(stills[1].incoming), 150);
    EXPECT_EQ(stills[0].transition, later);

    EXPECT_TRUE(EffectsComposition::extractTransitionSources(numberedRecording(), 0, plainSpec()).empty());
    // Given stills are used as they are, even when empty.
    auto built = build(spec);
    EXPECT_TRUE(built.renderer->flatTransitions().empty());
    // With the argument left out, `make` extracts the stills itself and both transitions reach the
    // renderer.
    auto own = EffectsComposition::make(numberedRecording(), 0, 6, spec, testing::kRawWidth, testing::kRawHeight);
    EXPECT_EQ(own.renderer->flatTransitions().size(), 2u);
}

TEST(EffectsComposition, SeamsAreDressedOnlyWhenTheDocumentAsks) {
    EffectsSpec spec = plainSpec();
    spec.cuts = {Cut(Cut::Kind::trim, {2, 3})};
    EXPECT_FALSE(build(spec).renderer->cutDressingOverlay());
    spec.cutDressing = CutDressing{CutDressing::Style::flash, 0.8, 0.5};
    auto dressed = build(spec).renderer->cutDressingOverlay();
    ASSERT_TRUE(dressed);
    // The seam is where the footage before the cut meets the footage after it, at 2 s; the removed
    // second does not count.
    EXPECT_EQ(dressed->seams, std::vector<double>{2.0});
}

}  // namespace
}  // namespace klipo
