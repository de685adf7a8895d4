/*
 * Tests the rules behind the inspector, from naming the selected layer or scene to editing its
 * contents. Most cases build a small composition or content value, apply one rule and compare the
 * whole result, so a field changed by accident fails as well. Two patterns recur: an edit changes
 * its own field and keeps its neighbours, and an empty optional means that there is nothing to
 * apply or that a default stands in.
 */
#include "editor/app/editing/InspectorRules.hpp"

#include <gtest/gtest.h>

#include "core/theme/DeviceCatalog.hpp"
#include "render/image/ImageFile.hpp"

namespace klipo {
namespace {

// Everything but the content keeps its default, so a summary can depend on the content alone.
CompositionLayer layerOf(LayerContent content) {
    CompositionLayer layer;
    layer.content = std::move(content);
    return layer;
}

CompositionLayer textLayer(std::string text) {
    TextContent content;
    content.text = std::move(text);
    return layerOf({content});
}

TEST(LayerSummary, NamesTheLayerByItsTextOrKindAndFile) {
    ImageContent image, nestedImage;
    nestedImage.path = "shots/sub/home screen.png";
    VideoContent video;
    video.clip.path = "/m/clip final.mov";
    DeviceContent still, recording;
    still.screen = ScreenSource::still("/a/b/screen.png");
    recording.screen = ScreenSource::video(VideoClip{"/rec/take 2.mp4", 1.5, 4.0, std::nullopt});
    // Text is cut to 24 characters without an ellipsis: the 30-character row ends at x. The emoji
    // row is longer than 24 bytes in UTF-8 yet stays whole, so the limit is not in bytes, and its
    // markup is shown as typed. A missing path still leaves the dash and space.
    const struct {
        CompositionLayer layer;
        std::string summary;
    } cases[] = {
        {textLayer(""), "text"},
        {textLayer("Hello"), "\u201CHello\u201D"},
        {textLayer("abcdefghijklmnopqrstuvwxyz0123"), "\u201Cabcdefghijklmnopqrstuvwx\u201D"},
        {textLayer("abcdefghijklmnopqrstuvwx"), "\u201Cabcdefghijklmnopqrstuvwx\u201D"},
        {textLayer("<img src=x> 👩‍👩‍👧 é"), "\u201C<img src=x> 👩‍👩‍👧 é\u201D"},
        {layerOf({image}), "image \u2014 "},
        {layerOf({nestedImage}), "image \u2014 home screen.png"},
        {layerOf({video}), "video \u2014 clip final.mov"},
        {layerOf({still}), "device \u2014 screen.png"},
        {layerOf({recording}), "device \u2014 take 2.mp4"},
        {layerOf({ShapeContent{}}), "shape"},
        {layerOf({BackgroundFill::solid(RGBAColor::white)}), "fill"},
    };
    for (const auto& c : cases) EXPECT_EQ(layerSummary(c.layer), c.summary);
}

// The first scene has an id and no layers; the second is given a layer but no id, which lets the
// title fall back to its index, "scene-1".
CompositionSpec twoScenes() {
    CompositionSpec spec;
    spec.scenes.resize(2);
    spec.scenes[0].id = "intro";
    spec.scenes[1].layers = {textLayer("Hi")};
    return spec;
}

// A layer index counts only inside a valid scene. Scene 2 or -1 falls back to General even with
// layer 0, while a bad layer index in scene 1 falls back only as far as the scene.
TEST(InspectorSection, FollowsTheSelectionWithinRange) {
    using Kind = InspectorSection::Kind;
    const CompositionSpec spec = twoScenes();
    const struct {
        std::optional<std::int64_t> scene, layer;
        Kind kind;
        const char* title;
        const char* subtitle;
    } cases[] = {
        {std::nullopt, std::nullopt, Kind::general, "General", "Project look and sound"},
        {std::nullopt, 0, Kind::general, "General", "Project look and sound"},
        {2, 0, Kind::general, "General", "Project look and sound"},
        {-1, 0, Kind::general, "General", "Project look and sound"},
        {0, std::nullopt, Kind::scene, "intro", "Scene · Esc for General"},
        {1, std::nullopt, Kind::scene, "scene-1", "Scene · Esc for General"},
        {1, 1, Kind::scene, "scene-1", "Scene · Esc for General"},
        {1, -1, Kind::scene, "scene-1", "Scene · Esc for General"},
        {1, 0, Kind::layer, "\u201CHi\u201D", "Layer · Esc for General"},
    };
    for (const auto& c : cases) {
        const auto section = InspectorSection::choose(spec, c.scene, c.layer);
        EXPECT_EQ(section.kind, c.kind);
        EXPECT_EQ(section.title, c.title);
        EXPECT_EQ(section.subtitle, c.subtitle);
        EXPECT_EQ(section.closable, c.kind != Kind::general);
    }
}

// The whole fill is compared, so an alpha of 0.99 or two swapped stops already make it custom.
TEST(BasicCompositionTheme, SelectsThePresetEqualToTheBackgroundOrCustom) {
    LinearGradient reversed = LinearGradient::standard();
    std::swap(reversed.stops[0], reversed.stops[1]);
    const struct {
        BackgroundFill background;
        const char* selected;
    } cases[] = {
        {BackgroundFill::gradient(LinearGradient::standard()), "midnight"},
        {BackgroundFill::solid({0.93, 0.91, 0.86, 1}), "paper"},
        {BackgroundFill::solid({0.93, 0.91, 0.86, 0.99}), "custom"},
        {BackgroundFill::gradient(reversed), "custom"},
        {BackgroundFill::image({}), "custom"},
        {BackgroundFill::gradient(LinearGradient{{{{0.03, 0.16, 0.31, 1}, 0}, {{0.01, 0.03, 0.10, 1}, 1}}, 25}),
         "ocean"},
    };
    for (const auto& c : cases) EXPECT_EQ(selectedTheme(c.background), c.selected);
    EXPECT_EQ(BasicCompositionTheme::parse("ocean")->label, "Deep Blue");
    EXPECT_EQ(BasicCompositionTheme::parse("sunset")->label, "Warm Sunset");
    // "custom" names the lack of a match and has no preset to parse, and ids are case-sensitive.
    EXPECT_EQ(BasicCompositionTheme::parse("custom"), nullptr);
    EXPECT_EQ(BasicCompositionTheme::parse("Midnight"), nullptr);
}

TEST(AudioEditing, SetTrackCreatesChangesAndRemovesTheBed) {
    CompositionSpec spec;
    EXPECT_EQ(AudioEditing::trackPath(spec), "");
    EXPECT_FALSE(AudioEditing::muted(spec));
    // With no audio at all the volume still reads as the default that a new bed gets.
    EXPECT_EQ(AudioEditing::volume(spec), 0.7);

    AudioEditing::setTrack(spec, "/music/bed one.m4a");
    ASSERT_TRUE(spec.audio && spec.audio->music);
    EXPECT_EQ(*spec.audio->music, MusicBed("/music/bed one.m4a", 0.7, 0, 0, 1.5, std::nullopt, 0));

    // Replacing the file must keep the gain and tempo set for the bed; only the path changes.
    spec.audio->music->gain = 1.2;
    spec.audio->music->bpm = 120;
    AudioEditing::setTrack(spec, "/music/other.mp3");
    EXPECT_EQ(spec.audio->music->path, "/music/other.mp3");
    EXPECT_EQ(spec.audio->music->gain, 1.2);
    EXPECT_EQ(spec.audio->music->bpm, 120);

    // A cue keeps the audio section alive when the music goes, as dropping the section would lose
    // the cue.
    spec.audio->cues.emplace_back();
    AudioEditing::setTrack(spec, "");
    ASSERT_TRUE(spec.audio);
    EXPECT_FALSE(spec.audio->music);
    EXPECT_EQ(spec.audio->cues.size(), 1u);

    // With neither cues nor music left the whole section is removed, and removing the track again
    // changes nothing.
    spec.audio->cues.clear();
    AudioEditing::setTrack(spec, "/m.wav");
    AudioEditing::setTrack(spec, "");
    EXPECT_FALSE(spec.audio);
    AudioEditing::setTrack(spec, "");
    EXPECT_FALSE(spec.audio);
}

// Only a gain of exactly zero counts as muted, so 0.0001 is still audible to this rule.
TEST(AudioEditing, MuteIsAZeroGainAndUnmutingGivesAtLeastTheDefault) {
    CompositionSpec spec;
    AudioEditing::setTrack(spec, "/m.wav");
    spec.audio->music->gain = 0;
    EXPECT_TRUE(AudioEditing::muted(spec));
    spec.audio->music->gain = 0.0001;
    EXPECT_FALSE(AudioEditing::muted(spec));
    EXPECT_EQ(AudioEditing::unmutedGain(0), 0.7);
    EXPECT_EQ(AudioEditing::unmutedGain(1.2), 1.2);
    // Muting 1.2 stores 0; un-muting then gives 0.7, not 1.2.
    EXPECT_EQ(AudioEditing::unmutedGain(0 * 1.2), 0.7);
}

CompositionLayer windowed(double from, std::optional<double> duration) {
    CompositionLayer layer = textLayer("x");
    layer.fromSec = from;
    layer.durationSec = duration;
    return layer;
}

// The result is the largest of three: 0.5, a transition plus 0.1, and the last layer end plus
// 0.05. Scene 1 reads its own transition and that of scene 0, and takes the longer one instead of
// their sum: 0.8 and 1.2 give 1.3.
TEST(MinimumDuration, IsTheLargestOfTransitionsAndTheLastLayerEnd) {
    auto transition = [](double seconds) {
        SceneTransition t;
        t.durationSec = seconds;
        return t;
    };
    CompositionSpec spec;
    spec.scenes.resize(3);
    spec.scenes[2].transition = transition(2.0);  // never read by scene 0
    EXPECT_DOUBLE_EQ(minimumDuration(spec, 0), 0.5);

    spec.scenes[0].transition = transition(0.8);
    EXPECT_DOUBLE_EQ(minimumDuration(spec, 1), 0.9);
    spec.scenes[1].transition = transition(1.2);
    EXPECT_DOUBLE_EQ(minimumDuration(spec, 1), 1.3);

    spec.scenes[0].transition.reset();
    spec.scenes[1].transition.reset();
    // The second layer ends last, at 1.4 + 2.0 = 3.4, which gives 3.45.
    spec.scenes[1].layers = {windowed(0, 2.0), windowed(1.4, 2.0)};
    EXPECT_DOUBLE_EQ(minimumDuration(spec, 1), 3.45);
    // A layer without a duration has no end of its own, so only its start counts: 5 + 0.05.
    spec.scenes[1].layers.push_back(windowed(5, std::nullopt));
    EXPECT_DOUBLE_EQ(minimumDuration(spec, 1), 5.05);
    spec.scenes[1].layers.push_back(windowed(30, 5));
    EXPECT_DOUBLE_EQ(minimumDuration(spec, 1), 35.05);
}

TEST(FontChoices, CatalogThenDocumentFontsThenTheLayersOwn) {
    CompositionSpec spec;
    const auto base = fontChoices(spec, std::nullopt);
    ASSERT_FALSE(base.empty());
    EXPECT_EQ(base.front(), (TextFontChoice{"system", "System (SF Pro)"}));

    // "system" is already in the catalog and adds no second row. The other two come out sorted,
    // not in document order, and their labels are recapitalised while the ids stay as written.
    spec.fonts = {{"system", "x.ttf"}, {"roboto mono", "rm.ttf"}, {"ACME display", "a.otf"}};
    auto choices = fontChoices(spec, std::string("Papyrus Bold"));
    // Two document fonts and the layer's own font make the three extra rows.
    ASSERT_EQ(choices.size(), base.size() + 3);
    EXPECT_EQ(choices[base.size()], (TextFontChoice{"ACME display", "Acme Display"}));
    EXPECT_EQ(choices[base.size() + 1], (TextFontChoice{"roboto mono", "Roboto Mono"}));
    EXPECT_EQ(choices.back(), (TextFontChoice{"Papyrus Bold", "Papyrus Bold"}));

    // A font already offered adds nothing.
    EXPECT_EQ(fontChoices(spec, std::string("roboto mono")).size(), base.size() + 2);
    EXPECT_EQ(fontChoices(spec, std::string("system")).size(), base.size() + 2);
}

// Sizes are stored as a fraction of the output height and shown multiplied by it: 0.045 of 1080 is
// 48.6. The range runs from 0.017 to 0.2 of the height, hence 18.36 to 216.
TEST(TextSize, ConvertsByTheOutputHeightAtLeastOne) {
    CompositionSpec spec;
    spec.output.heightPx = 1080;
    EXPECT_DOUBLE_EQ(0.045 * textSizeBase(spec), 48.6);
    EXPECT_DOUBLE_EQ(textSizeRange(spec).first, 18.36);
    EXPECT_DOUBLE_EQ(textSizeRange(spec).second, 216);
    EXPECT_DOUBLE_EQ(54 / textSizeBase(spec), 0.05);
    spec.output.heightPx = 1920;
    EXPECT_DOUBLE_EQ(textSizeRange(spec).first, 32.64);
    EXPECT_DOUBLE_EQ(textSizeRange(spec).second, 384);
    // A base of 1 keeps the division back to a fraction defined when the height is zero.
    spec.output.heightPx = 0;
    EXPECT_EQ(textSizeBase(spec), 1);
}

TEST(LayerCard, SeedsAreTheDocumentedPhases) {
    const KineticPhase& enter = LayerCard::enterSeed();
    EXPECT_EQ(enter.durationSec, 0.5);
    EXPECT_EQ(enter.curve, TimingCurve::bezier(0.16, 1.0, 0.3, 1.0));
    EXPECT_EQ(enter.opacity, 0);
    EXPECT_EQ(enter.offset, (NormalizedVec2{0, 0.05}));
    EXPECT_EQ(enter.scale, 1);
    EXPECT_FALSE(enter.color);
    const KineticPhase& exit = LayerCard::exitSeed();
    EXPECT_EQ(exit.durationSec, 0.4);
    EXPECT_EQ(exit.curve, TimingCurve::bezier(0.55, 0.0, 0.85, 1.0));
    EXPECT_EQ(exit.offset, (NormalizedVec2{0, -0.03}));
    // A layer without a phase of its own shows the seed; a phase that is set wins over it.
    EXPECT_EQ(activePhase(std::nullopt, exit), exit);
    EXPECT_EQ(activePhase(enter, exit), enter);
}

TEST(VideoRectEditing, FieldsAndEditsKeepTheCentreWithoutClamping) {
    const CompositionOutput output{1920, 1080, 60};
    using VideoRectEditing::Fields;
    // No rectangle means the full frame. The centre is given in output pixels, but width and
    // height are fractions.
    EXPECT_EQ(VideoRectEditing::fields(std::nullopt, output), (Fields{960, 540, 1, 1}));

    // Halving the width around the centre 0.5 puts the left edge at 0.5 - 0.25 = 0.25, and the
    // omitted height stays 1.
    const NormalizedRect half = VideoRectEditing::withSize(std::nullopt, 0.5, std::nullopt);
    EXPECT_EQ(half, (NormalizedRect{0.25, 0, 0.5, 1}));
    EXPECT_EQ(VideoRectEditing::fields(half, output).x, 960);
    EXPECT_EQ(VideoRectEditing::withCenter(half, 480.0 / 1920, std::nullopt), (NormalizedRect{0, 0, 0.5, 1}));
    // A height of 1.5 around the centre 0.5 starts at 0.5 - 0.75 = -0.25. Going past the frame is
    // allowed, since clamping would move the centre.
    EXPECT_EQ(VideoRectEditing::withSize(NormalizedRect{0, 0, 1, 1}, std::nullopt, 1.5),
              (NormalizedRect{0, -0.25, 1, 1.5}));
    EXPECT_EQ(VideoRectEditing::withCenter(NormalizedRect{0, 0, 1, 1}, std::nullopt, 0.0),
              (NormalizedRect{0, -0.5, 1, 1}));
}

// Only the path is replaced. A video keeps its trim values and mark, and even an empty path keeps
// the kind, on which the offered file extensions depend.
TEST(DeviceEditing, ScreenPathKeepsTheKindAndTrims) {
    DeviceContent device;
    device.screen = ScreenSource::still("/a.png");
    DeviceEditing::setScreenPath(device, "/b/ü c.png");
    EXPECT_EQ(device.screen, ScreenSource::still("/b/ü c.png"));
    // A still offers every picture format the renderer reads.
    EXPECT_EQ(DeviceEditing::screenExtensions(device), ImageFile::extensions());
    DeviceEditing::setScreenPath(device, "");
    EXPECT_EQ(device.screen, ScreenSource::still(""));

    MarkRef mark;
    device.screen = ScreenSource::video(VideoClip{"/r.mov", 1.5, 4.0, mark});
    DeviceEditing::setScreenPath(device, "/s.mp4");
    EXPECT_EQ(device.screen, ScreenSource::video(VideoClip{"/s.mp4", 1.5, 4.0, mark}));
    DeviceEditing::setScreenPath(device, "");
    EXPECT_EQ(device.screen, ScreenSource::video(VideoClip{"", 1.5, 4.0, mark}));
    EXPECT_EQ(DeviceEditing::screenExtensions(device), (std::vector<std::string>{"mov", "mp4", "m4v"}));
}

TEST(DeviceEditing, FrameChoiceWritesAWholeCatalogMockup) {
    DeviceContent device;
    device.mockup = DeviceMockup{std::string("/frames/custom.png"), {0.1, 0.1, 0.8, 0.8}, 0.3, std::nullopt};
    // A mockup with its own image and no catalog id still needs a selected entry, and this id is
    // the fallback.
    EXPECT_EQ(DeviceEditing::selectedFrame(device), "iphone-16-pro");
    const BundledDevice& last = DeviceCatalog::all().back();
    const auto mockup = DeviceEditing::frameMockup(last.id);
    ASSERT_TRUE(mockup);
    // Screen area, corner radius and id must come from the same device, so all are written
    // together and the custom image path is cleared.
    EXPECT_EQ(*mockup, (DeviceMockup{std::nullopt, last.screen, last.screenCornerRadiusFraction, last.id}));
    EXPECT_FALSE(DeviceEditing::frameMockup("no-such-phone"));
}

// Solid to gradient puts the current colour first and black last, and the way back takes the first
// stop, so a round trip returns the same colour, alpha included.
TEST(FillEditing, SwitchingKindSeedsFromTheCurrentFill) {
    using FillEditing::Kind;
    const RGBAColor c{0.2, 0.4, 0.6, 0.5};
    const auto gradient = FillEditing::switchKind(BackgroundFill::solid(c), Kind::gradient);
    ASSERT_TRUE(gradient);
    EXPECT_EQ(*gradient, BackgroundFill::gradient(LinearGradient{{{c, 0}, {RGBAColor::black, 1}}, 0}));
    EXPECT_EQ(FillEditing::switchKind(*gradient, Kind::solid), BackgroundFill::solid(c));

    // First means first in the list, not lowest in position: white at 0.9 wins over the stop at
    // 0.1.
    LinearGradient reordered{{{RGBAColor::white, 0.9}, {c, 0.1}}, 10};
    EXPECT_EQ(FillEditing::switchKind(BackgroundFill::gradient(reordered), Kind::solid),
              BackgroundFill::solid(RGBAColor::white));
    EXPECT_EQ(FillEditing::switchKind(BackgroundFill::gradient({}), Kind::solid),
              BackgroundFill::solid(RGBAColor::black));
    // An image or an empty gradient has no colour to carry over, so black or the standard gradient
    // is used.
    EXPECT_EQ(FillEditing::switchKind(BackgroundFill::image({}), Kind::solid), BackgroundFill::solid(RGBAColor::black));
    EXPECT_EQ(FillEditing::switchKind(BackgroundFill::image({}), Kind::gradient),
              BackgroundFill::gradient(LinearGradient::standard()));
    EXPECT_EQ(FillEditing::switchKind(BackgroundFill::solid(c), Kind::image), BackgroundFill::image({}));
    // Choosing the current kind gives no new fill; otherwise picking image again would replace the
    // chosen picture with an empty one.
    EXPECT_FALSE(FillEditing::switchKind(BackgroundFill::solid(c), Kind::solid));
    EXPECT_FALSE(FillEditing::switchKind(BackgroundFill::image({std::string("/a.png"), {}}), Kind::image));
}

TEST(FillEditing, StopsAreAddedSortedAndNeverRemovedBelowTwo) {
    const RGBAColor a{1, 0, 0, 1}, b{0, 0, 1, 1}, w = RGBAColor::white;
    // The new white stop takes the position of the last listed stop, limited to 1, or 1 when there
    // is none. Sorting follows, and on a tie the older stop stays in front: 0.1, 0.5, 0.3 becomes
    // 0.1, 0.3, white 0.3, 0.5. An existing stop at 1.7 is not pulled back.
    const struct {
        std::vector<GradientStop> stops;
        std::vector<GradientStop> added;
    } cases[] = {
        {{{a, 0}, {b, 1}}, {{a, 0}, {b, 1}, {w, 1}}},
        {{{a, 0.1}, {b, 0.5}, {a, 0.3}}, {{a, 0.1}, {a, 0.3}, {w, 0.3}, {b, 0.5}}},
        {{}, {{w, 1}}},
        {{{a, 1.7}}, {{w, 1}, {a, 1.7}}},
    };
    for (const auto& c : cases) {
        const LinearGradient added = FillEditing::addingStop(LinearGradient{c.stops, 30});
        EXPECT_EQ(added.stops, c.added);
        EXPECT_EQ(added.angleDegrees, 30);
    }
    LinearGradient three{{{a, 0}, {b, 0.5}, {w, 1}}, 0};
    // Removal gives nothing once two stops are left, so the caller keeps its gradient unchanged.
    EXPECT_FALSE(FillEditing::removingStop({{{a, 0}, {b, 1}}, 0}, 0));
    const auto two = FillEditing::removingStop(three, 1);
    ASSERT_TRUE(two);
    EXPECT_EQ(two->stops, (std::vector<GradientStop>{{a, 0}, {w, 1}}));
    EXPECT_FALSE(FillEditing::removingStop(*two, 0));
}

}  // namespace
}  // namespace klipo
