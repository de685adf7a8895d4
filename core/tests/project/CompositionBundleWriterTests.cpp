/*
 * Checks that a composition can be written as a self-contained bundle folder. The writer resolves
 * each asset path, copies the files into assets under unique names, rewrites the paths and stores
 * the result as composition.json. Copies are gathered in a staging folder before they replace the
 * old assets, so most of the failure tests compare the earlier bundle before and after. The
 * fixtures build small specs and real files in a temporary folder, and the results are read back
 * from disk.
 */
#include "core/project/CompositionBundleWriter.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>

#include "core/project/CompositionProjectBundle.hpp"
#include "core/support/Failure.hpp"

namespace klipo {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// Reads in binary so that the bytes compare exactly. A file that cannot be opened yields an empty
// string, which then differs from the expected text.
std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<std::string> listing(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    // Directory order is unspecified, so the names are sorted by byte: "logo-2.png" comes before
    // "logo.png", and "Brand.ttf" before "bg.png". Hidden entries are listed too, which is how a
    // leftover staging folder would be noticed.
    std::sort(names.begin(), names.end());
    return names;
}

CompositionLayer imageLayer(std::string path) {
    CompositionLayer layer;
    ImageContent image;
    image.path = std::move(path);
    layer.content.value = image;
    return layer;
}

CompositionLayer recordingLayer(std::string path) {
    CompositionLayer layer;
    DeviceContent device;
    VideoClip clip;
    clip.path = std::move(path);
    device.screen = ScreenSource::video(clip);
    layer.content.value = device;
    return layer;
}

CompositionSpec specWith(std::vector<CompositionLayer> layers) {
    CompositionSpec spec;
    CompositionScene scene;
    scene.durationSec = 4;
    scene.layers = std::move(layers);
    spec.scenes = {scene};
    return spec;
}

// The reference points into spec, which has to outlive it. A layer of another kind makes std::get
// throw, and so fails the test.
const std::string& imagePath(const CompositionSpec& spec, std::size_t layer) {
    return std::get<ImageContent>(spec.scenes[0].layers[layer].content.value).path;
}

const std::string& clipPath(const CompositionSpec& spec, std::size_t layer) {
    return std::get<VideoClip>(std::get<DeviceContent>(spec.scenes[0].layers[layer].content.value).screen.value).path;
}

class BundleWriterTest : public ::testing::Test {
protected:
    // The process id keeps test processes running side by side out of each other's folders.
    fs::path dir = fs::temp_directory_path() / ("klipo-bundle-writer-" + std::to_string(::getpid()));
    // Declared after dir because its initializer reads dir.
    fs::path media = dir / "media";

    void SetUp() override {
        // Clears what an aborted run with the same process id may have left.
        fs::remove_all(dir);
        fs::create_directories(media);
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path file(const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the path is returned.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
};

TEST_F(BundleWriterTest, CopiesEveryAssetOnceAndRewritesThePaths) {
    file(media / "shots" / "logo.png", "first logo");
    file(dir / "elsewhere" / "logo.png", "second logo");
    file(media / "run.mov", "recording");
    file(media / "run.timeline.json", "{\"events\": []}");

    auto spec = specWith({imageLayer("shots/logo.png"), imageLayer((dir / "elsewhere" / "logo.png").string()),
                          recordingLayer("run.mov"), imageLayer((media / "shots" / "logo.png").string())});
    // Relative paths follow the root given to write, not this one, and the written spec carries no
    // root at all.
    spec.assetRoot = "/somewhere/else";
    const auto written = CompositionBundleWriter::write(spec, media, dir / "out");

    const fs::path bundle = dir / "out.klipocomp";
    EXPECT_EQ(imagePath(written, 0), "assets/logo.png");
    EXPECT_EQ(imagePath(written, 1), "assets/logo-2.png");
    EXPECT_EQ(clipPath(written, 2), "assets/run.mov");
    EXPECT_EQ(imagePath(written, 3), "assets/logo.png");  // the same file by its absolute path
    EXPECT_FALSE(written.assetRoot);
    EXPECT_THAT(listing(bundle / "assets"), ElementsAre("logo-2.png", "logo.png", "run.mov", "run.timeline.json"));
    EXPECT_EQ(contents(bundle / "assets" / "logo-2.png"), "second logo");
    EXPECT_EQ(contents(bundle / "assets" / "run.timeline.json"), "{\"events\": []}");
    // The exact listing also shows that no staging folder is left after a successful write.
    EXPECT_THAT(listing(bundle), ElementsAre("assets", "composition.json"));

    const std::string json = contents(bundle / "composition.json");
    EXPECT_NE(json.find(R"("assets\/logo.png")"), std::string::npos);  // the bundle escapes slashes
    EXPECT_EQ(json.find("assetRoot"), std::string::npos);
    // The returned spec and the stored document must agree, so a caller can go on with either.
    EXPECT_EQ(CompositionProjectBundle::read(bundle), written);
}

TEST_F(BundleWriterTest, BundleNameGetsItsExtensionOnlyWhenMissing) {
    const auto spec = specWith({});
    CompositionBundleWriter::write(spec, media, dir / "a.klipocomp");
    // The extension is appended, not swapped in, so "out.json" becomes "out.json.klipocomp".
    CompositionBundleWriter::write(spec, media, dir / "out.json");
    EXPECT_TRUE(fs::is_regular_file(dir / "a.klipocomp" / "composition.json"));
    EXPECT_TRUE(fs::is_regular_file(dir / "out.json.klipocomp" / "composition.json"));
    // The assets folder is made even when the spec uses no files.
    EXPECT_TRUE(fs::is_directory(dir / "a.klipocomp" / "assets"));
}

// The first file keeps its name and later ones get -2, -3 before the extension, or at the end if
// there is none, as in README-2. Each file holds its folder's name, so the copy can be traced to
// its source.
TEST_F(BundleWriterTest, EqualNamesAreNumberedInVisitingOrder) {
    std::vector<CompositionLayer> layers;
    for (const char* folder : {"a", "b", "c"}) layers.push_back(imageLayer(file(media / folder / "logo.png", folder).string()));
    for (const char* folder : {"a", "b"}) layers.push_back(imageLayer(file(media / folder / "README", folder).string()));
    const auto written = CompositionBundleWriter::write(specWith(layers), media, dir / "out");
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < layers.size(); ++i) paths.push_back(imagePath(written, i));
    EXPECT_THAT(paths, ElementsAre("assets/logo.png", "assets/logo-2.png", "assets/logo-3.png", "assets/README",
                                   "assets/README-2"));
    EXPECT_EQ(contents(dir / "out.klipocomp" / "assets" / "logo-3.png"), "c");
}

TEST_F(BundleWriterTest, RecordingsKeepTheirOwnTimelines) {
    file(media / "a" / "run.mov", "a");
    file(media / "a" / "run.timeline.json", "timeline a");
    file(media / "b" / "run.mov", "b");
    file(media / "b" / "run.timeline.json", "timeline b");
    // Different extension, same stem: its sidecar name would clash with a's.
    file(media / "c" / "run.mp4", "c");
    file(media / "c" / "run.timeline.json", "timeline c");
    file(media / "d" / "solo.mov", "d");  // no sidecar

    const auto written = CompositionBundleWriter::write(
        specWith({recordingLayer("a/run.mov"), recordingLayer("b/run.mov"), recordingLayer("c/run.mp4"),
                  recordingLayer("a/run.mov"), recordingLayer("d/solo.mov")}),
        media, dir / "out");
    EXPECT_EQ(clipPath(written, 0), "assets/run.mov");
    EXPECT_EQ(clipPath(written, 1), "assets/run-2.mov");
    // No other run.mp4 exists, but the sidecar name drops the extension. An unnumbered copy would
    // need run.timeline.json, which belongs to a's recording, so the number is chosen for the
    // pair.
    EXPECT_EQ(clipPath(written, 2), "assets/run-3.mp4");
    // The second use of a's recording shares the first copy instead of getting number 4.
    EXPECT_EQ(clipPath(written, 3), "assets/run.mov");
    EXPECT_EQ(clipPath(written, 4), "assets/solo.mov");
    const fs::path assets = dir / "out.klipocomp" / "assets";
    EXPECT_THAT(listing(assets), ElementsAre("run-2.mov", "run-2.timeline.json", "run-3.mp4", "run-3.timeline.json",
                                             "run.mov", "run.timeline.json", "solo.mov"));
    EXPECT_EQ(contents(assets / "run-2.timeline.json"), "timeline b");
    EXPECT_EQ(contents(assets / "run-3.timeline.json"), "timeline c");
}

// A recording without a sidecar still owns its sidecar's name: a later
// recording of the same stem must not lend it its timeline.
TEST_F(BundleWriterTest, ARecordingWithoutATimelineNeverInheritsAnother) {
    file(media / "a" / "run.mov", "a");
    file(media / "b" / "run.mp4", "b");
    file(media / "b" / "run.timeline.json", "timeline b");
    file(media / "c" / "clip.mov", "c");
    file(media / "c" / "clip.timeline.json", "timeline c");

    CompositionLayer video;
    VideoContent clip;
    clip.clip.path = "c/clip.mov";
    video.content.value = clip;
    // The same file shown by a video layer first and then by a device keeps its sidecar.
    const auto written = CompositionBundleWriter::write(
        specWith({recordingLayer("a/run.mov"), recordingLayer("b/run.mp4"), video, recordingLayer("c/clip.mov")}),
        media, dir / "out");
    EXPECT_EQ(clipPath(written, 0), "assets/run.mov");
    // Numbered although a's recording has no sidecar: as run.mp4 it would bring a
    // run.timeline.json that also matches run.mov by name.
    EXPECT_EQ(clipPath(written, 1), "assets/run-2.mp4");
    EXPECT_EQ(clipPath(written, 3), "assets/clip.mov");
    const fs::path assets = dir / "out.klipocomp" / "assets";
    // The clip is copied once for both layers, and its sidecar comes along because one of the two
    // is a device, even though the video layer was visited first.
    EXPECT_THAT(listing(assets), ElementsAre("clip.mov", "clip.timeline.json", "run-2.mp4", "run-2.timeline.json",
                                             "run.mov"));
    EXPECT_EQ(contents(assets / "run-2.timeline.json"), "timeline b");
}

TEST_F(BundleWriterTest, EveryKindOfAssetPathIsRewritten) {
    for (const char* name : {"bg.png", "scene.png", "fill.png", "frame.png", "still.png", "clip.mov", "song.m4a",
                             "boom.wav", "Brand.ttf", "Title.otf"})
        file(media / name, name);
    file(media / "clip.timeline.json", "not copied for a video layer");

    auto spec = specWith({});
    // "Inter" names no file in media and has to come through untouched, while "Brand.ttf" is
    // copied.
    spec.fonts = {{"Brand", "Brand.ttf"}, {"Body", "Inter"}};
    spec.background = BackgroundFill::image(BackgroundImage{"bg.png", "studio"});
    auto& scene = spec.scenes[0];
    scene.background = BackgroundFill::image(BackgroundImage{"scene.png", std::nullopt});
    CompositionLayer fill;
    fill.content.value = BackgroundFill::image(BackgroundImage{"fill.png", std::nullopt});
    CompositionLayer still;
    DeviceContent phone;
    phone.screen = ScreenSource::still("still.png");
    phone.mockup.framePath = "frame.png";
    still.content.value = phone;
    CompositionLayer video;
    VideoContent clip;
    clip.clip.path = "clip.mov";
    video.content.value = clip;
    CompositionLayer title;
    TextContent text;
    text.font = "Title.otf";
    title.content.value = text;
    // A copy of the finished title layer, so changing its font leaves the original alone.
    CompositionLayer missingFont = title;
    std::get<TextContent>(missingFont.content.value).font = "Gone.otf";
    CompositionLayer shape;
    shape.content.value = ShapeContent{};
    // The indexes checked below follow this order, from fill at 0 to the image with an empty path
    // at 6.
    scene.layers = {fill, still, video, title, missingFont, shape, imageLayer("")};
    spec.audio.emplace();
    MusicBed bed;
    bed.path = "song.m4a";
    spec.audio->music = bed;
    // One sound known by name, one file and one empty entry: only the file is copied and
    // rewritten.
    spec.audio->cues = {SoundCue(0, "whip", 1), SoundCue(1, "boom.wav", 1), SoundCue(2, "", 1)};

    const auto written = CompositionBundleWriter::write(spec, media, dir / "out");
    EXPECT_EQ(written.fonts.at("Brand"), "assets/Brand.ttf");
    EXPECT_EQ(written.fonts.at("Body"), "Inter");
    EXPECT_EQ(written.background.asImage()->path, "assets/bg.png");
    // The rewrite changes the path alone; the other fields of the image stay.
    EXPECT_EQ(written.background.asImage()->bundledID, "studio");
    EXPECT_EQ(written.scenes[0].background->asImage()->path, "assets/scene.png");
    const auto& layers = written.scenes[0].layers;
    EXPECT_EQ(layers[0].content.asFill()->asImage()->path, "assets/fill.png");
    EXPECT_EQ(layers[1].content.asDevice()->screen.assetPath(), "assets/still.png");
    EXPECT_EQ(layers[1].content.asDevice()->mockup.framePath, "assets/frame.png");
    EXPECT_EQ(layers[2].content.asVideo()->clip.path, "assets/clip.mov");
    EXPECT_EQ(layers[3].content.asText()->font, "assets/Title.otf");
    // A text layer whose font file is missing keeps its value, whereas a missing file in the
    // spec's fonts table makes the write fail.
    EXPECT_EQ(layers[4].content.asText()->font, "Gone.otf");
    // A layer without a path must come out equal to the one that went in.
    EXPECT_EQ(layers[5], scene.layers[5]);
    EXPECT_EQ(layers[6].content.asImage()->path, "");
    EXPECT_EQ(written.audio->music->path, "assets/song.m4a");
    EXPECT_EQ(written.audio->cues[0].sound, "whip");
    EXPECT_EQ(written.audio->cues[1].sound, "assets/boom.wav");
    EXPECT_EQ(written.audio->cues[2].sound, "");
    // The full listing also proves that clip.timeline.json stayed behind.
    EXPECT_THAT(listing(dir / "out.klipocomp" / "assets"),
                ElementsAre("Brand.ttf", "Title.otf", "bg.png", "boom.wav", "clip.mov", "fill.png", "frame.png",
                            "scene.png", "song.m4a", "still.png"));
}

// The command-line tool refreshes a bundle it reads back: the paths then
// point into the very assets folder that the write replaces.
TEST_F(BundleWriterTest, RefreshingABundleFromItsOwnAssetsKeepsThem) {
    file(media / "logo.png", "logo");
    file(media / "run.mov", "recording");
    file(media / "run.timeline.json", "timeline");
    const fs::path bundle = dir / "out.klipocomp";
    const auto first =
        CompositionBundleWriter::write(specWith({imageLayer("logo.png"), recordingLayer("run.mov")}), media, bundle);
    const std::string document = contents(bundle / "composition.json");

    // Source and target are the same folder, so the files have to be copied out before the old
    // assets are removed.
    const auto again = CompositionBundleWriter::write(CompositionProjectBundle::read(bundle), bundle, bundle);
    EXPECT_EQ(again, first);
    // Names are assigned afresh on each write. If the old copies counted as taken, logo.png would
    // turn into logo-2.png and the document would change.
    EXPECT_EQ(contents(bundle / "composition.json"), document);
    EXPECT_THAT(listing(bundle), ElementsAre("assets", "composition.json"));
    EXPECT_THAT(listing(bundle / "assets"), ElementsAre("logo.png", "run.mov", "run.timeline.json"));
    EXPECT_EQ(contents(bundle / "assets" / "logo.png"), "logo");
    EXPECT_EQ(contents(bundle / "assets" / "run.timeline.json"), "timeline");
}

TEST_F(BundleWriterTest, RelativePathsWithoutARootResolveInTheWorkingFolder) {
    file(media / "logo.png", "logo");
    const fs::path previous = fs::current_path();
    // The working folder belongs to the whole process, so it is put back before the checks and
    // before TearDown deletes media.
    fs::current_path(media);
    const auto written = CompositionBundleWriter::write(specWith({imageLayer("logo.png")}), std::nullopt, dir / "out");
    fs::current_path(previous);
    EXPECT_EQ(imagePath(written, 0), "assets/logo.png");
}

// A bundle written once, then a write that must fail without harming it.
class FailedWriteTest : public BundleWriterTest {
protected:
    fs::path bundle = dir / "keep.klipocomp";
    std::string document;

    void SetUp() override {
        // The base setup must run first, since it empties the folder that the next lines fill.
        BundleWriterTest::SetUp();
        file(media / "logo.png", "logo");
        file(media / "new.png", "new");
        CompositionBundleWriter::write(specWith({imageLayer("logo.png")}), media, bundle);
        document = contents(bundle / "composition.json");
    }

    // Looks only at the document and the assets, not at the bundle's full listing, because a
    // failed write may leave its staging folder behind.
    void expectPreviousBundle() {
        EXPECT_EQ(contents(bundle / "composition.json"), document);
        EXPECT_THAT(listing(bundle / "assets"), ElementsAre("logo.png"));
        EXPECT_EQ(contents(bundle / "assets" / "logo.png"), "logo");
    }
};

TEST_F(FailedWriteTest, MissingAssetNamesThePathAsWrittenAndAsResolved) {
    // The valid image comes first, so one copy has already been made when the second path fails.
    const auto spec = specWith({imageLayer("new.png"), imageLayer("shots/../gone.png")});
    try {
        CompositionBundleWriter::write(spec, media, bundle);
        FAIL() << "expected a failure";
    } catch (const Failure& failure) {
        // The message shows the resolved path with ".." collapsed, although media has no shots
        // folder here.
        EXPECT_EQ(failure.message(),
                  "Missing asset \"shots/../gone.png\" (resolved to " + (media / "gone.png").string() + ").");
    }
    expectPreviousBundle();
    EXPECT_TRUE(fs::exists(bundle / ".assets-staging" / "new.png"));  // the copies made so far

    // The next write clears the leftovers.
    CompositionBundleWriter::write(specWith({imageLayer("new.png")}), media, bundle);
    EXPECT_THAT(listing(bundle), ElementsAre("assets", "composition.json"));
    EXPECT_THAT(listing(bundle / "assets"), ElementsAre("new.png"));
}

TEST_F(FailedWriteTest, PathsThatNameNothingFail) {
    auto fonts = specWith({});
    fonts.fonts = {{"Brand", "Brand.ttf"}};
    auto cue = specWith({});
    cue.audio.emplace();
    // Differs from the known sound "whip" only in its capital letter, so it is looked up as a file
    // and not found.
    cue.audio->cues = {SoundCue(0, "Whip", 1)};
    for (const auto& spec : {fonts, cue, specWith({imageLayer("~/logo.png")})}) {
        EXPECT_THROW(CompositionBundleWriter::write(spec, media, bundle), Failure);
        expectPreviousBundle();
    }
}

TEST_F(FailedWriteTest, FoldersFifosAndDevicesAreRefused) {
    // Opening a pipe for reading blocks until something writes to it, so the kind of file has to
    // be checked before the copy opens it; otherwise this test would hang.
    ASSERT_EQ(::mkfifo((media / "pipe.mov").c_str(), 0600), 0);
    // "." resolves to the media folder itself, and the last path is the bundle being written.
    for (const std::string& path : {std::string("."), std::string("pipe.mov"), std::string("/dev/null"), bundle.string()}) {
        try {
            CompositionBundleWriter::write(specWith({imageLayer(path)}), media, bundle);
            // Records the failure without leaving the loop, so the remaining paths are still
            // tried.
            ADD_FAILURE() << path << " was copied";
        } catch (const Failure& failure) {
            EXPECT_NE(failure.message().find("is not a regular file"), std::string::npos) << failure.message();
        }
        expectPreviousBundle();
    }
}

TEST_F(FailedWriteTest, ValuesThatCannotBeEncodedLeaveTheBundleAlone) {
    auto spec = specWith({imageLayer("new.png")});
    // JSON has no NaN, so encoding fails even though the image is valid. The old assets must
    // survive that as well.
    spec.scenes[0].durationSec = std::numeric_limits<double>::quiet_NaN();
    EXPECT_ANY_THROW(CompositionBundleWriter::write(spec, media, bundle));
    expectPreviousBundle();
}

TEST_F(FailedWriteTest, ADocumentThatCannotBeWrittenRestoresThePreviousAssets) {
    // composition.json replaced by a folder: the atomic rename onto it fails.
    fs::remove(bundle / "composition.json");
    fs::create_directories(bundle / "composition.json" / "blocker");
    // The new assets are already in place when the document fails, so the writer has to move the
    // old folder back and leave no .assets-replaced behind.
    EXPECT_ANY_THROW(CompositionBundleWriter::write(specWith({imageLayer("new.png")}), media, bundle));
    // Checked by hand, as expectPreviousBundle would try to read composition.json, which is a
    // folder now.
    EXPECT_THAT(listing(bundle / "assets"), ElementsAre("logo.png"));
    EXPECT_FALSE(fs::exists(bundle / ".assets-replaced"));
}

TEST_F(BundleWriterTest, LinksAreFollowedToTheirFiles) {
    file(media / "real.png", "pixels");
    fs::create_symlink(media / "real.png", media / "link.png");
    CompositionBundleWriter::write(specWith({imageLayer("link.png")}), media, dir / "out");
    // The copy takes the link's name, not that of the file it points to.
    const fs::path copy = dir / "out.klipocomp" / "assets" / "link.png";
    EXPECT_FALSE(fs::is_symlink(copy));
    // Needed next to the check above, since is_symlink is also false for a path that does not
    // exist.
    EXPECT_EQ(contents(copy), "pixels");
}

}  // namespace
}  // namespace klipo
