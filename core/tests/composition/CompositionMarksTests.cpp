/*
 * Checks how marks, which name recorded steps by label, are turned into seconds of a composition.
 * resolve finds the device layer a mark refers to, loads the timeline sidecar of its clip, shifts
 * the step's time onto the scene's or layer's clock, and returns a new spec together with
 * findings. Most tests fill a FakeSidecars map and pass its loader, while the last ones read real
 * files. A resolved reference is cleared and its time written. One that cannot be looked up stays
 * in place with a finding, and trim marks take effect before the references that depend on the
 * trim.
 */
#include "core/composition/CompositionMarks.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>

#include "core/choreography/DevicePresetBaking.hpp"
#include "core/tests/composition/LintTestSupport.hpp"

namespace klipo {
namespace {

namespace fs = std::filesystem;
using namespace klipo::testing;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Only the start, label, action time and end time vary between tests. The action and end times are
// optional because lookup has to cope with steps that lack them.
Timeline::Event event(double tSec, std::optional<std::string> label, std::optional<double> actionSec = std::nullopt,
                      std::optional<double> endSec = std::nullopt) {
    return Timeline::Event(0, "tap", tSec, std::nullopt, std::move(label), actionSec, endSec);
}

// An in-memory sidecar store that records what was asked for.
struct FakeSidecars {
    std::map<fs::path, Timeline> files;
    // Holds each requested path in order, hits and misses alike, so a test can check both which
    // sidecar was looked for and how often.
    std::vector<fs::path> asked;

    // The returned function holds a pointer to this object, so the store must outlive each resolve
    // call that uses it. A path that is not in the map reads as a missing sidecar.
    CompositionMarks::TimelineLoader loader() {
        return [this](const fs::path& path) -> std::optional<Timeline> {
            asked.push_back(path);
            const auto found = files.find(path);
            if (found == files.end()) return std::nullopt;
            return found->second;
        };
    }
};

// The folder need not exist: the fake loader compares paths only, and the tests that pass no
// loader here have no sidecar to read.
const fs::path root = "/bundle";

// The recording of the worked example: Continue acts at 4.2 s and its motion ends at 6.0 s.
Timeline continueTimeline(bool withAction = true) {
    Timeline timeline;
    // The first step has all three times, "Feed" has a start only, and the last step has no label,
    // so no mark can name it.
    timeline.events = {event(4.0, "Continue", withAction ? std::optional(4.2) : std::nullopt, 6.0),
                       event(7.0, "Feed"), event(8.0, std::nullopt)};
    return timeline;
}

// A device layer at 1 s showing run.mov from its second 2, and a caption.
CompositionSpec exampleSpec(const CompositionLayer& caption) {
    auto scene = makeScene(10);
    // Clip second t shows at scene second 1 + t − 2, since the layer starts at 1 and the clip is
    // entered at 2. Continue at 4.2 therefore lands on 3.2, and its end at 6.0 lands on 5.0. The
    // tests below build on these numbers.
    scene.layers = {deviceLayer("phone", "run.mov", 1.0, 2.0), caption};
    return makeSpec({scene});
}

// Only the last extension goes, so "take.final" keeps its inner dot. A clip without an extension
// simply gets the sidecar ending added.
TEST(CompositionMarksTests, SidecarNameReplacesTheLastExtension) {
    EXPECT_EQ(CompositionMarks::sidecarURL("/a/clip.mov"), fs::path("/a/clip.timeline.json"));
    EXPECT_EQ(CompositionMarks::sidecarURL("/a/take.final.mov"), fs::path("/a/take.final.timeline.json"));
    EXPECT_EQ(CompositionMarks::sidecarURL("/a/clip"), fs::path("/a/clip.timeline.json"));
}

TEST(CompositionMarksTests, MarksLandOnTheSceneClockThroughTheDevicesTrim) {
    FakeSidecars sidecars;
    sidecars.files[root / "run.timeline.json"] = continueTimeline();
    struct Case {
        MarkRef from;
        double fromSec;
    } cases[] = {{MarkRef("Continue"), 3.2}, {MarkRef("Continue", std::nullopt, -0.5), 2.7}};
    // The offset of a mark is added to the step's time, so −0.5 moves the start from 3.2 to 2.7.
    // The end mark gives 5.0 in both cases, and since a layer stores a length and not an end, the
    // durations become 1.8 and 2.3.
    for (const auto& c : cases) {
        auto caption = textLayer("Next", 0, 1);
        caption.fromMark = c.from;
        caption.toMark = MarkRef("Continue#end");
        auto [out, findings] = CompositionMarks::resolve(exampleSpec(caption), root, sidecars.loader());
        EXPECT_THAT(findings, IsEmpty());
        const auto& layer = out.scenes[0].layers[1];
        EXPECT_DOUBLE_EQ(layer.fromSec, c.fromSec);
        EXPECT_DOUBLE_EQ(*layer.durationSec, 5.0 - c.fromSec);
        // A reference that was resolved must be cleared, or a second pass would take it for work
        // still to be done.
        EXPECT_FALSE(layer.fromMark);
        EXPECT_FALSE(layer.toMark);
    }
    // Without an action time the step's start counts.
    sidecars.files[root / "run.timeline.json"] = continueTimeline(false);
    auto caption = textLayer("Next", 0, 1);
    caption.fromMark = MarkRef("Continue");
    // The start at 4.0 takes the place of the missing action time, and 1 + 4.0 − 2 = 3.0.
    EXPECT_DOUBLE_EQ(CompositionMarks::resolve(exampleSpec(caption), root, sidecars.loader()).spec.scenes[0].layers[1].fromSec,
                     3.0);
}

TEST(CompositionMarksTests, KeyframesOfOtherLayersCountFromTheirOwnStart) {
    FakeSidecars sidecars;
    sidecars.files[root / "run.timeline.json"] = continueTimeline();
    auto caption = textLayer("Next", 0.5, 1);
    caption.tracks = {track(AnimProperty::opacity, {key(0, 1)})};
    caption.tracks[0].keyframes[0].atMark = MarkRef("Continue", "phone");
    auto [out, findings] = CompositionMarks::resolve(exampleSpec(caption), root, sidecars.loader());
    EXPECT_THAT(findings, IsEmpty());
    // Keyframe times are local to their layer. The mark lands on scene second 3.2, and the caption
    // starts at 0.5, so the keyframe sits at 2.7.
    EXPECT_DOUBLE_EQ(out.scenes[0].layers[1].tracks[0].keyframes[0].t, 3.2 - 0.5);
    EXPECT_FALSE(out.scenes[0].layers[1].tracks[0].keyframes[0].atMark);
}

TEST(CompositionMarksTests, DeviceLocalTimesUseTheLayersOwnClock) {
    FakeSidecars sidecars;
    sidecars.files[root / "run.timeline.json"] = continueTimeline();
    auto spec = exampleSpec(shapeLayer());
    // This reference points into the spec's layer list, so the list must not grow while it is in
    // use.
    auto& phone = spec.scenes[0].layers[0];
    device(phone).placement.emplace();
    // The second keyframe is pushed below zero on purpose: 4.2 − 3 − 2 = −0.8.
    device(phone).placement->track = {DevicePlacementKeyframe(0, {}, 1, std::nullopt, MarkRef("Continue")),
                                      DevicePlacementKeyframe(0, {}, 1, std::nullopt, MarkRef("Continue", {}, -3))};
    auto fade = key(0, 1);
    fade.atMark = MarkRef("Feed");
    device(phone).screenOpacity = {fade};
    phone.tracks = {track(AnimProperty::scale, {key(0, 1)})};
    phone.tracks[0].keyframes[0].atMark = MarkRef("Continue#end");

    auto [out, findings] = CompositionMarks::resolve(spec, root, sidecars.loader());
    const auto& resolved = std::get<DeviceContent>(out.scenes[0].layers[0].content.value);
    // On the device's own layer the start at 1 s drops out and only the trim is subtracted: 4.2 −
    // 2 = 2.2 here, 7 − 2 = 5 for the fade, and 6 − 2 = 4 for the end mark on the scale track.
    EXPECT_DOUBLE_EQ(resolved.placement->track[0].tSec, 2.2);
    EXPECT_DOUBLE_EQ(resolved.placement->track[1].tSec, 4.2 - 3 - 2);
    EXPECT_FALSE(resolved.placement->track[0].atMark);
    EXPECT_DOUBLE_EQ(resolved.screenOpacity[0].t, 5.0);
    EXPECT_DOUBLE_EQ(out.scenes[0].layers[0].tracks[0].keyframes[0].t, 4.0);
    // Out of range, reported, and written all the same.
    EXPECT_FALSE(resolved.placement->track[1].atMark);
    EXPECT_THAT(lines(findings), ElementsAre("E scenes[0].layers[0].device.placement.track[1]: Mark \"Continue\" "
                                             "resolves to -0.80s — before the clip's trimStartSec (2.00s)."));
}

TEST(CompositionMarksTests, WindowRangeFindingsKeepTheValue) {
    FakeSidecars sidecars;
    sidecars.files[root / "run.timeline.json"] = continueTimeline();
    auto caption = textLayer("Next", 2, 1);
    caption.toMark = MarkRef("Continue", std::nullopt, -1.7);  // scene second 1.5
    auto [out, findings] = CompositionMarks::resolve(exampleSpec(caption), root, sidecars.loader());
    // The end lands at 1.5 while the layer starts at 2, so the length is written as −0.5. The
    // finding is the only sign of trouble, so a caller that ignores findings would go on with a
    // negative length. The subtraction rounds, hence the tolerance.
    EXPECT_NEAR(*out.scenes[0].layers[1].durationSec, -0.5, 1e-9);
    EXPECT_THAT(lines(findings), ElementsAre("E scenes[0].layers[1].toMark: Mark \"Continue\" resolves to 1.50s — at "
                                             "or before the layer's start (2.00s)."));

    caption = textLayer("Next", 0, 1);
    // 4.2 − 5 is −0.8 on the clip's clock, and adding the start and subtracting the trim gives
    // −1.8 in the scene.
    caption.fromMark = MarkRef("Continue", std::nullopt, -5);
    auto early = CompositionMarks::resolve(exampleSpec(caption), root, sidecars.loader());
    EXPECT_NEAR(early.spec.scenes[0].layers[1].fromSec, -1.8, 1e-9);
    EXPECT_THAT(lines(early.findings), ElementsAre("E scenes[0].layers[1].fromMark: Mark \"Continue\" resolves to scene "
                                                   "time -1.80s — before the scene starts."));
}

TEST(CompositionMarksTests, ChoosingTheDevice) {
    FakeSidecars sidecars;
    sidecars.files[root / "a.timeline.json"] = continueTimeline();
    sidecars.files[root / "b.timeline.json"] = continueTimeline();
    auto scene = makeScene(10);
    auto caption = textLayer("Next", 0, 1);
    caption.fromMark = MarkRef("Continue");
    auto phoneA = deviceLayer("phone-a", "a.mov");
    device(phoneA).placement.emplace();
    // A reference inside a device layer means that layer's own clip, so two devices in the scene
    // do not make it ambiguous. The caption has no such default and has to name one.
    device(phoneA).placement->track = {DevicePlacementKeyframe(0, {}, 1, std::nullopt, MarkRef("Continue"))};
    scene.layers = {phoneA, deviceLayer("phone-b", "b.mov"), caption};
    auto spec = makeSpec({scene});
    auto [out, findings] = CompositionMarks::resolve(spec, root, sidecars.loader());
    EXPECT_THAT(lines(findings), ElementsAre("E scenes[0].layers[2].fromMark: scenes[0] has 2 device layers — set "
                                             "\"clip\" on the mark reference to pick one (device ids: phone-a, "
                                             "phone-b)."));
    // A reference that cannot be decided leaves its layer exactly as it was, with the mark still
    // set. The other layers are resolved all the same.
    EXPECT_EQ(out.scenes[0].layers[2], spec.scenes[0].layers[2]);
    // The device's own reference needs no clip.
    EXPECT_DOUBLE_EQ(std::get<DeviceContent>(out.scenes[0].layers[0].content.value).placement->track[0].tSec, 4.2);

    // An unknown id gets its own message with the ids to choose from, and there is no fallback to
    // another device.
    spec.scenes[0].layers[2].fromMark->clip = "phone-c";
    EXPECT_THAT(lines(CompositionMarks::resolve(spec, root, sidecars.loader()).findings),
                ElementsAre("E scenes[0].layers[2].fromMark: Mark \"Continue\" references clip \"phone-c\", but "
                            "scenes[0] has no device layer with that id (device ids: phone-a, phone-b)."));
    spec.scenes[0].layers[2].fromMark->clip = "phone-b";
    EXPECT_THAT(CompositionMarks::resolve(spec, root, sidecars.loader()).findings, IsEmpty());
}

TEST(CompositionMarksTests, LookupFailures) {
    FakeSidecars sidecars;
    Timeline labelled;
    // "Continue" appears twice to make it ambiguous, and none of the steps has an end time. The
    // labels also show the order of the list in the message, where capitals sort before small
    // letters: Continue, Tab, about.
    labelled.events = {event(1, "Tab"), event(2, "Continue"), event(3, "Continue"), event(4, "about")};
    sidecars.files[root / "run.timeline.json"] = labelled;
    Timeline unlabelled;
    unlabelled.events = {event(1, std::nullopt)};
    sidecars.files[root / "old.timeline.json"] = unlabelled;

    struct Case {
        const char* clip;
        const char* mark;
        const char* expected;
    } cases[] = {
        {"run.mov", "tab",
         "E scenes[0].layers[1].fromMark: Mark \"tab\" not found in the sidecar for \"run.mov\". Available marks: "
         "Continue, Tab, about. → Did you mean \"Tab\"?"},
        {"run.mov", "Continue",
         "E scenes[0].layers[1].fromMark: Mark \"Continue\" is ambiguous — 2 steps carry it. Give each step a "
         "distinct target.label in the FlowSpec."},
        {"run.mov", "Tab#end",
         "E scenes[0].layers[1].fromMark: Mark \"Tab\" has no end time — only scripted steps (a `durationSec` "
         "scroll) land \"#end\" marks."},
        {"old.mov", "Tab",
         "E scenes[0].layers[1].fromMark: Mark \"Tab\" not found in the sidecar for \"old.mov\". Available marks: "
         "none (older recording without labels — re-record)."},
    };
    // Lookup respects letter case, so "tab" does not find "Tab", but the suggestion ignores case
    // and offers it. The "#end" part is cut off before the label is looked up, which is why that
    // message names only "Tab". In each case the spec comes back unchanged.
    for (const auto& c : cases) {
        auto caption = textLayer("Next", 0, 1);
        caption.fromMark = MarkRef(c.mark);
        auto scene = makeScene(10);
        scene.layers = {deviceLayer("phone", c.clip), caption};
        auto spec = makeSpec({scene});
        auto [out, findings] = CompositionMarks::resolve(spec, root, sidecars.loader());
        EXPECT_THAT(lines(findings), ElementsAre(c.expected));
        EXPECT_EQ(out, spec);
    }
}

TEST(CompositionMarksTests, AMissingSidecarIsReportedOnceAtTheFirstReference) {
    FakeSidecars sidecars;
    auto caption = textLayer("Next", 0, 1);
    // Three references need the same sidecar: the start, the end and a keyframe. Only the first of
    // them reports it as missing, so one lost file does not flood the list.
    caption.fromMark = MarkRef("Continue");
    caption.toMark = MarkRef("Continue#end");
    caption.tracks = {track(AnimProperty::opacity, {key(0, 1)})};
    caption.tracks[0].keyframes[0].atMark = MarkRef("Feed");
    auto spec = exampleSpec(caption);
    auto [out, findings] = CompositionMarks::resolve(spec, root, sidecars.loader());
    EXPECT_THAT(lines(findings), ElementsAre("E scenes[0].layers[1].fromMark: No timeline sidecar for \"run.mov\" — "
                                             "expected run.timeline.json next to the clip (klipo run writes it; the "
                                             ".klipocomp bundler copies it). → Re-copy the recording together with "
                                             "its .timeline.json, or drop the mark references."));
    EXPECT_EQ(out, spec);
    // The miss is remembered as well: the loader is asked once for the three references.
    EXPECT_EQ(sidecars.asked.size(), 1u);
}

TEST(CompositionMarksTests, StillScreensHaveNoSidecar) {
    auto scene = makeScene(10);
    CompositionLayer still;
    DeviceContent content;
    content.screen = ScreenSource::still("home.png");
    still.content.value = content;
    auto caption = textLayer("Next", 0, 1);
    caption.fromMark = MarkRef("Continue");
    scene.layers = {still, caption};
    // No loader is passed, since a still has no sidecar to look for. The caption names no clip and
    // gets the only device layer, and the finding is placed on the mark, not on the device.
    EXPECT_THAT(lines(CompositionMarks::resolve(makeSpec({scene}), root).findings),
                ElementsAre("E scenes[0].layers[1].fromMark: Mark references need a VIDEO device screen — the device "
                            "layer plays a still, which has no timeline sidecar."));
}

TEST(CompositionMarksTests, TrimStartMarks) {
    FakeSidecars sidecars;
    Timeline timeline;
    timeline.events = {event(0.2, "Launch"), event(4.0, "Continue")};
    sidecars.files[root / "run.timeline.json"] = timeline;
    sidecars.files[root / "other.timeline.json"] = timeline;

    auto spec = exampleSpec(shapeLayer());
    auto& clip = std::get<VideoClip>(device(spec.scenes[0].layers[0]).screen.value);
    // A trim is a position in the clip itself, so the step's time is used as it is, without
    // subtracting the old trim of 2 or adding the layer's start.
    clip.trimStartMark = MarkRef("Launch", std::nullopt, -0.5);  // −0.3 s: held at 0
    auto caption = textLayer("Next", 0, 1);
    caption.fromMark = MarkRef("Continue");
    spec.scenes[0].layers[1] = caption;
    auto [out, findings] = CompositionMarks::resolve(spec, root, sidecars.loader());
    EXPECT_THAT(findings, IsEmpty());
    const auto& trimmed = std::get<VideoClip>(std::get<DeviceContent>(out.scenes[0].layers[0].content.value).screen.value);
    EXPECT_EQ(trimmed.trimStartSec, 0);
    EXPECT_FALSE(trimmed.trimStartMark);
    // Later references see the new trim: 1 + 4 − 0.
    EXPECT_DOUBLE_EQ(out.scenes[0].layers[1].fromSec, 5.0);

    // A trim mark naming another device's clip.
    spec.scenes[0].layers.push_back(deviceLayer("other", "other.mov"));
    // The clip is fetched anew because adding a layer may have moved the list's storage and left
    // the earlier reference dangling. Sidecars exist for both clips, so the only thing wrong is
    // that the mark names another device.
    std::get<VideoClip>(device(spec.scenes[0].layers[0]).screen.value).trimStartMark = MarkRef("Launch", "other");
    // With two devices in the scene the caption has to say which one it means, or it would add a
    // finding of its own.
    spec.scenes[0].layers[1].fromMark->clip = "phone";
    auto same = CompositionMarks::resolve(spec, root, sidecars.loader());
    EXPECT_THAT(lines(same.findings), ElementsAre("E scenes[0].layers[0].device.screen.trimStartMark: trimStartMark must "
                                                  "reference the SAME device layer's clip."));
    const auto& kept = std::get<VideoClip>(std::get<DeviceContent>(same.spec.scenes[0].layers[0].content.value).screen.value);
    // The trim is still 2.0 although the first call worked out 0, because resolve returns a
    // changed copy and leaves its argument alone. The refused mark also stays set.
    EXPECT_EQ(kept.trimStartSec, 2.0);
    EXPECT_TRUE(kept.trimStartMark);
}

TEST(CompositionMarksTests, CardsCutFromAMarkTrimmedScreenFollowItsStart) {
    FakeSidecars sidecars;
    Timeline timeline;
    timeline.events = {event(0.2, "Launch")};
    sidecars.files[root / "run.timeline.json"] = timeline;

    auto scene = makeScene(10);
    scene.layers = {deviceLayer("phone", "run.mov", 0, 2.0)};
    DeviceContent& phone = device(scene.layers[0]);
    // The new trim is 0.2 + 1.0 = 1.2, in place of the 2.0 given above.
    std::get<VideoClip>(phone.screen.value).trimStartMark = MarkRef("Launch", std::nullopt, 1.0);
    phone.choreographyPreset = DeviceChoreographyRef{DeviceChoreographyPreset::uiBurst, {}};
    // A clip of the same file from another start keeps its own.
    VideoContent own;
    own.clip.path = "run.mov";
    own.clip.trimStartSec = 3;
    CompositionLayer other;
    other.content.value = own;
    scene.layers.push_back(other);
    // Baking comes first, so the preset's cards are already separate video layers when the mark is
    // resolved. They must follow the device's trim from 2.0 to 1.2, or they would show another
    // moment than the screen they are cut from.
    const CompositionSpec baked = DevicePresetBaking::bake(makeSpec({scene}));

    auto [out, findings] = CompositionMarks::resolve(baked, root, sidecars.loader());
    EXPECT_THAT(findings, IsEmpty());
    int cards = 0;
    for (const auto& layer : out.scenes[0].layers) {
        if (const auto* d = layer.content.asDevice()) {
            EXPECT_DOUBLE_EQ(std::get<VideoClip>(d->screen.value).trimStartSec, 1.2);
        }
        // Cards are told from the plain clip added above by their id, which that clip was not
        // given.
        if (const auto* v = layer.content.asVideo(); v && layer.id != std::nullopt) {
            EXPECT_DOUBLE_EQ(v->clip.trimStartSec, 1.2) << *layer.id;
            ++cards;
        }
    }
    // Without a single card the loop would pass while checking nothing.
    EXPECT_GT(cards, 0);
    // This clip plays the same file but started at 3 and not at the device's old trim, so it must
    // not be moved. Sharing the path is not enough to count as a card.
    EXPECT_EQ(out.scenes[0].layers.back().content.asVideo()->clip.trimStartSec, 3);
}

TEST(CompositionMarksTests, ScenesWithoutDevicesAreLeftAlone) {
    auto scene = makeScene(10);
    auto caption = textLayer("Next", 0, 1);
    caption.fromMark = MarkRef("Continue");
    scene.layers = {caption};
    auto spec = makeSpec({scene});
    EXPECT_TRUE(CompositionMarks::containsMarkRefs(spec));
    // Without a device layer there is no recording to refer to. The mark then stays in the spec
    // and no finding is made, so an empty list of findings does not prove that all marks are gone.
    auto [out, findings] = CompositionMarks::resolve(spec, root);
    EXPECT_EQ(out, spec);
    EXPECT_THAT(findings, IsEmpty());
}

TEST(CompositionMarksTests, ADevicesOwnStartMarkDoesNotMoveOtherReferences) {
    FakeSidecars sidecars;
    Timeline timeline;
    timeline.events = {event(2.0, "Open"), event(3.0, "Continue")};
    sidecars.files[root / "run.timeline.json"] = timeline;
    auto scene = makeScene(10);
    auto phone = deviceLayer(std::nullopt);
    // The device starts at 0 until its own mark moves it to 2.0. The caption is still counted from
    // the original start and lands on 3.0. Counted from the new start it would land on 5.0, and
    // results would depend on the order of the layers.
    phone.fromMark = MarkRef("Open");
    auto caption = textLayer("Next", 0, 1);
    caption.fromMark = MarkRef("Continue");
    scene.layers = {phone, caption};
    auto [out, findings] = CompositionMarks::resolve(makeSpec({scene}), root, sidecars.loader());
    EXPECT_THAT(findings, IsEmpty());
    EXPECT_EQ(out.scenes[0].layers[0].fromSec, 2.0);
    EXPECT_EQ(out.scenes[0].layers[1].fromSec, 3.0);
}

TEST(CompositionMarksTests, ClipPathsResolveUnderTheAssetRootUnlessAbsolute) {
    FakeSidecars sidecars;
    for (const char* clip : {"assets/run.mov", "/media/takes/run.mov"}) {
        auto caption = textLayer("Next", 0, 1);
        caption.fromMark = MarkRef("Continue");
        auto scene = makeScene(10);
        scene.layers = {deviceLayer("phone", clip), caption};
        // The result is ignored: the store is empty, and only the path that was asked for matters.
        // A relative clip path goes under the root, an absolute one is used as it stands.
        CompositionMarks::resolve(makeSpec({scene}), root, sidecars.loader());
    }
    EXPECT_THAT(sidecars.asked,
                ElementsAre(fs::path("/bundle/assets/run.timeline.json"), fs::path("/media/takes/run.timeline.json")));
}

TEST(CompositionMarksTests, ContainsMarkRefsFindsEveryPlace) {
    // The base has each holder of a mark filled in but no mark set, so the check for false proves
    // that the holders alone do not count.
    auto base = exampleSpec(shapeLayer());
    base.scenes[0].layers[1].tracks = {track(AnimProperty::x, {key(0)})};
    device(base.scenes[0].layers[0]).screenOpacity = {key(0, 1)};
    device(base.scenes[0].layers[0]).placement.emplace();
    device(base.scenes[0].layers[0]).placement->track = {DevicePlacementKeyframe()};
    EXPECT_FALSE(CompositionMarks::containsMarkRefs(base));
    std::vector<std::function<void(CompositionSpec&)>> edits = {
        [](auto& s) { s.scenes[0].layers[1].fromMark = MarkRef("a"); },
        [](auto& s) { s.scenes[0].layers[1].toMark = MarkRef("a"); },
        [](auto& s) { s.scenes[0].layers[1].tracks[0].keyframes[0].atMark = MarkRef("a"); },
        [](auto& s) { std::get<VideoClip>(device(s.scenes[0].layers[0]).screen.value).trimStartMark = MarkRef("a"); },
        [](auto& s) { device(s.scenes[0].layers[0]).screenOpacity[0].atMark = MarkRef("a"); },
        [](auto& s) { device(s.scenes[0].layers[0]).placement->track[0].atMark = MarkRef("a"); },
    };
    for (std::size_t i = 0; i < edits.size(); ++i) {
        // Each edit gets a fresh copy, so a mark from an earlier edit cannot hide a place that the
        // search misses. The index printed on failure tells which one it was.
        auto spec = base;
        edits[i](spec);
        EXPECT_TRUE(CompositionMarks::containsMarkRefs(spec)) << i;
    }
}

// The default loader reads the sidecar from disk: regular files only.
class MarkSidecarFileTest : public ::testing::Test {
protected:
    // The process id keeps test runs at the same time out of each other's folder.
    fs::path dir = fs::temp_directory_path() / ("klipo-marks-" + std::to_string(::getpid()));
    void SetUp() override {
        // A folder left by a run that was cut short would otherwise bring old files along, and
        // creating the FIFO fails if its name is taken.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
};

TEST_F(MarkSidecarFileTest, ReadsTheSidecarBesideTheClip) {
    const fs::path media = fs::path(KLIPO_FIXTURES_DIR) / "lint" / "media";
    auto caption = textLayer("Next", 0, 1);
    caption.fromMark = MarkRef("Continue");
    // No loader is passed, so the sidecar is read from the fixture folder on disk. The result has
    // to match the 3.2 of the in-memory example.
    auto [out, findings] = CompositionMarks::resolve(exampleSpec(caption), media);
    EXPECT_THAT(findings, IsEmpty());
    EXPECT_DOUBLE_EQ(out.scenes[0].layers[1].fromSec, 3.2);
}

TEST_F(MarkSidecarFileTest, FoldersFifosMalformedAndOversizedFilesReadAsMissing) {
    fs::create_directories(dir / "folder.timeline.json");
    // Opening a FIFO for reading normally waits for a writer, and none comes here. A loader that
    // simply opened the path would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo((dir / "fifo.timeline.json").c_str(), 0600), 0);
    std::ofstream(dir / "bad.timeline.json") << "{\"video\": {}}";
    {
        // The inner block closes the stream, which writes out buffered data before the file is
        // loaded.
        std::ofstream big(dir / "big.timeline.json");
        big << "{\"video\": {\"widthPx\": 1, \"heightPx\": 1, \"fps\": 60}, \"events\": []}";
        // JSON allows trailing spaces, so this file is well formed and differs from the good one
        // only in size. The padding alone equals the limit, and the text before it pushes the file
        // over.
        big << std::string(CompositionMarks::maxSidecarBytes, ' ');
    }
    std::ofstream(dir / "good.timeline.json") << "{\"video\": {\"widthPx\": 1, \"heightPx\": 1, \"fps\": 60}, "
                                                 "\"events\": []}";
    // The name "absent" is never created. All five cases give the same empty result, so a caller
    // cannot tell a missing sidecar from an unusable one.
    for (const char* name : {"folder", "fifo", "bad", "big", "absent"})
        EXPECT_FALSE(CompositionMarks::loadTimelineFile(dir / (std::string(name) + ".timeline.json"))) << name;
    EXPECT_TRUE(CompositionMarks::loadTimelineFile(dir / "good.timeline.json"));
}

}  // namespace
}  // namespace klipo
