/*
 * Checks how a preview is assembled around its carrier, a clip repeated under the composition for
 * its whole length, and how carrier clips are kept on disk. The PreviewBuild tests call
 * CompositionPreview::make with a fake drawer and look at the video segments, the instruction, the
 * audio mix and the refusals. The PreviewCarrier tests call ensureCarrier in fresh folders,
 * covering reuse, writing, waiting for another writer, clearing old clips and stopping. They judge
 * by file names, inodes and write times, which show whether a clip was kept, replaced or left
 * behind.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <future>
#include <set>
#include <stop_token>
#include <vector>

#include "core/support/Failure.hpp"
#include "core/support/Files.hpp"
#include "core/support/HeldFiles.hpp"
#include "render/audio/PcmWav.hpp"
#include "render/media/MediaProbe.hpp"
#include "render/media/SyntheticSource.hpp"
#include "render/preview/CompositionPreview.hpp"
#include "render/preview/CompositionPreviewCompositor.hpp"
#include "render/tests/preview/PreviewDoubles.hpp"
#include "render/tests/support/MediaTestSupport.hpp"

namespace klipo {
namespace {

namespace fs = std::filesystem;
using testing::FakeDrawer;
using testing::sourceOf;

// Builds previews from a fake drawer and the fixture's carrier, so these tests concern the
// assembly and not the pictures. The fixture's folder serves as the asset root, which is how an
// audio path such as music.wav is found.
class PreviewBuild : public testing::CarrierFolderTest {
protected:
    static CompositionPreview::Built build(double totalSec, int fps = 30,
                                           const std::optional<CompositionAudio>& audio = std::nullopt) {
        auto drawer = std::make_shared<FakeDrawer>(false, nullptr);
        return CompositionPreview::make(sourceOf(drawer, totalSec, fps), audio, *folder, carrier());
    }
};

// A file replaced by another of the same name normally has a new inode, so an unchanged number
// shows that a clip was not swapped for a new one. A file that cannot be examined gives 0.
ino_t inodeOf(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// Hidden files are listed too, so a claim or a record left behind shows up in the comparisons.
std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// Returns the lengths of the video segments, checking on the way that each starts where the one
// before ended and plays the carrier from its beginning. Times are counted in 1/600 s: 2.5 s is
// 600 + 600 + 300.
std::vector<double> pieceSeconds(const PreviewComposition& c) {
    std::vector<double> out;
    MediaTime cursor{0, 600};
    for (const auto& s : c.videoSegments) {
        EXPECT_EQ(s.at, cursor);
        EXPECT_EQ(s.sourceStart, (MediaTime{0, 600}));
        cursor.value += s.duration.value;
        out.push_back(s.duration.seconds());
    }
    return out;
}

// The fixture's carrier lasts one second, so the track is made of whole seconds and a last piece
// cut to fit. 2.01 s is 1206 units: two pieces of 600 and one of 6. 0.4004 s is 240.24 units and
// becomes 240.
TEST_F(PreviewBuild, TheVideoTrackRepeatsTheCarrierForTheCompositionsLength) {
    struct Case {
        double total;
        std::vector<double> pieces;
    };
    const Case cases[] = {
        {2.5, {1, 1, 0.5}},
        {0.4, {0.4}},
        {1, {1}},
        {0.4004, {0.4}},  // to the nearest 1/600 s
        {2.01, {1, 1, 6.0 / 600}},
    };
    for (const auto& c : cases) {
        auto built = build(c.total);
        EXPECT_EQ(pieceSeconds(*built.composition), c.pieces) << c.total;
        // The rounding to 1/600 s affects the track alone, and totalSec stays as given, 0.4004
        // included.
        EXPECT_EQ(built.totalSec, c.total);
        for (const auto& s : built.composition->videoSegments) EXPECT_EQ(s.source, carrier());
    }
}

// The rate is held between 1 and 30: 60 gives 1/30 s, 24 stays 1/24 s, and 0 or -5 gives a full
// second per frame.
TEST_F(PreviewBuild, FrameDurationFollowsTheOutputRateUpToThirtyFramesASecond) {
    struct Case {
        int fps;
        MediaTime duration;
    };
    for (Case c : {Case{60, {1, 30}}, Case{30, {1, 30}}, Case{24, {1, 24}}, Case{1, {1, 1}}, Case{0, {1, 1}},
                   Case{-5, {1, 1}}})
        EXPECT_EQ(build(4, c.fps).videoComposition->frameDuration, c.duration) << c.fps;
}

TEST_F(PreviewBuild, TheVideoCompositionNamesTheCompositorAndCarriesTheBox) {
    auto drawer = std::make_shared<FakeDrawer>(false, nullptr);
    drawer->width = 320;
    drawer->height = 180;
    auto built = CompositionPreview::make(sourceOf(drawer, 12.5), std::nullopt, std::nullopt, carrier());
    const VideoComposition& v = *built.videoComposition;
    EXPECT_EQ(v.renderWidth, 320);
    EXPECT_EQ(v.renderHeight, 180);
    ASSERT_EQ(v.instructions.size(), 1u);
    auto instruction = std::dynamic_pointer_cast<const CompositionPreviewInstruction>(v.instructions[0]);
    ASSERT_TRUE(instruction);
    // The instruction and the preview share one box. That is how a source installed later reaches
    // requests made with the same instruction.
    EXPECT_EQ(instruction->box(), built.box);
    // 12.5 s times 600 is 7500. The range is half open, as the two lookups below show: 7499 still
    // finds the instruction, 7500 finds none.
    EXPECT_EQ(instruction->timeRange(), (MediaTimeRange{{0, 600}, {7500, 600}}));
    // The carrier's track is named as required although its pictures are not what the viewer sees,
    // and no track is passed through in place of a composed frame.
    EXPECT_EQ(instruction->requiredSourceTrackIDs(), std::vector<int>{PreviewComposition::videoTrackID});
    EXPECT_EQ(instruction->passthroughTrackID(), 0);
    EXPECT_TRUE(instruction->containsTweening());
    EXPECT_FALSE(instruction->enablePostProcessing());
    EXPECT_EQ(v.instructionAt({7499, 600}), v.instructions[0]);
    EXPECT_EQ(v.instructionAt({7500, 600}), nullptr);
    EXPECT_TRUE(std::dynamic_pointer_cast<CompositionPreviewCompositor>(v.customVideoCompositor()));
    EXPECT_EQ(built.composition->duration(), (MediaTime{7500, 600}));
}

TEST_F(PreviewBuild, AnEmptyCompositionIsRefusedBeforeTheCarrierIsOpened) {
    // NaN is here because it fails all ordered comparisons: a check written as total <= 0 would
    // let it pass, while one that demands total > 0 refuses it.
    for (double total : {0.0, -1.0, std::nan("")}) {
        try {
            CompositionPreview::make(sourceOf(std::make_shared<FakeDrawer>(false, nullptr), total), std::nullopt,
                                     std::nullopt, *folder / "no-such-carrier.mov");
            ADD_FAILURE() << total;
        } catch (const Failure& f) {
            EXPECT_EQ(f.message(), "The composition is empty (0 seconds).");
        }
    }
}

// These sources are constructed outside the try block, because this constructor accepts any size
// and rate. The refusal must come from make, before it looks at the carrier path, which leads
// nowhere.
TEST_F(PreviewBuild, ASourceOfAnOutputTheRendererRefusesIsRefusedBeforeTheCarrierIsOpened) {
    struct Case {
        double width, height;
        int fps;
    };
    for (Case c : {Case{100000, 36, 30}, Case{64, 0, 30}, Case{std::nan(""), 36, 30}, Case{64, 36, 1000}}) {
        auto source = std::make_shared<CompositionFrameSource>(std::make_shared<FakeDrawer>(false, nullptr), 4, c.fps,
                                                               CompositionFrameSource::Size{c.width, c.height});
        try {
            CompositionPreview::make(source, std::nullopt, std::nullopt, *folder / "no-such-carrier.mov");
            ADD_FAILURE() << c.width << "×" << c.height << " @ " << c.fps;
        } catch (const Failure& f) {
            EXPECT_EQ(f.message().find("carrier"), std::string::npos) << f.message();
        }
    }
}

// The sound file opens and holds 4800 frames of stereo, a tenth of a second, so it fails for want
// of a video track and not for being unreadable. A file that does not exist fails as well, with no
// particular message required.
TEST_F(PreviewBuild, ACarrierWithoutPicturesIsRefused) {
    fs::path sound = *folder / "sound.wav";
    writePcmWav(sound, std::vector<float>(4800 * 2, 0.0f), 48000, 2);
    try {
        CompositionPreview::make(sourceOf(std::make_shared<FakeDrawer>(false, nullptr), 4), std::nullopt, std::nullopt,
                                 sound);
        ADD_FAILURE();
    } catch (const Failure& f) {
        EXPECT_EQ(f.message(), "Preview carrier has no video track (" + sound.string() + ").");
    }
    EXPECT_THROW(CompositionPreview::make(sourceOf(std::make_shared<FakeDrawer>(false, nullptr), 4), std::nullopt,
                                          std::nullopt, *folder / "missing.mov"),
                 Failure);
}

// Without tracks there is no mix at all, rather than an empty one. A missing music file is not an
// error: the preview is built, silent.
TEST_F(PreviewBuild, SoundIsMixedOnlyWhenSomethingCouldBeInserted) {
    EXPECT_FALSE(build(4).audioMix) << "no audio section";

    CompositionAudio missing;
    missing.music = MusicBed{};
    missing.music->path = "no-such-music.m4a";
    auto silent = build(4, 30, missing);
    EXPECT_FALSE(silent.audioMix) << "only a missing music file";
    EXPECT_TRUE(silent.composition->audio.tracks().empty());

    fs::path music = *folder / "music.wav";
    // 48000 × 2 × 2 samples are two seconds of stereo.
    writePcmWav(music, std::vector<float>(48000 * 2 * 2, 0.25f), 48000, 2);
    CompositionAudio playable;
    playable.music = MusicBed{};
    playable.music->path = "music.wav";  // under the asset root `make` received
    auto built = build(4, 30, playable);
    ASSERT_TRUE(built.audioMix);
    ASSERT_EQ(built.audioMix->inputParameters.size(), 1u);
    ASSERT_EQ(built.composition->audio.tracks().size(), 1u);
    // The mix finds its track by ID, so the music's ID must differ from the video track's and
    // agree with the one in the mix parameters.
    EXPECT_NE(built.composition->audio.tracks()[0].trackID, PreviewComposition::videoTrackID);
    EXPECT_EQ(built.audioMix->inputParameters[0].trackID, built.composition->audio.tracks()[0].trackID);
}

// The fake drawer lists the scrub calls it receives. Turning scrubbing on reaches the first
// source, and swapping passes nothing to the second, which hears only of the later switch off. The
// box keeps its own flag across the swap.
TEST_F(PreviewBuild, ScrubQualityReachesTheSourceInstalledAtTheTimeOnly) {
    auto first = std::make_shared<FakeDrawer>(true, nullptr);
    auto built = CompositionPreview::make(sourceOf(first, 4), std::nullopt, std::nullopt, carrier());
    built.setScrubQuality(true);
    auto second = std::make_shared<FakeDrawer>(true, nullptr);
    built.setFrameSource(sourceOf(second, 4));
    EXPECT_EQ(first->scrubQuality, std::vector<bool>{true});
    EXPECT_TRUE(second->scrubQuality.empty()) << "a new source keeps the quality its layers were made with";
    EXPECT_TRUE(built.box->scrubbing()) << "the box still merges";
    built.setScrubQuality(false);
    EXPECT_EQ(second->scrubQuality, std::vector<bool>{false});
    EXPECT_FALSE(built.box->scrubbing());
}

TEST(PreviewCarrier, LengthRules) {
    const double cap = SyntheticSource::maxSeconds;
    struct Case {
        double seconds;
        double written;
    };
    // The length is the composition's plus 5 seconds, at least 95 and at most the cap: 10 gives
    // 95, 100 gives 105, and the cap plus 5 is the cap again. NaN, infinity and negative lengths
    // fall back to 95, while a huge but finite 1e12 gets the cap.
    for (Case c : {Case{10, 95}, Case{100, 105}, Case{0, 95}, Case{-4, 95}, Case{std::nan(""), 95},
                   Case{cap, cap}, Case{1e12, cap}, Case{INFINITY, 95}})
        EXPECT_EQ(CompositionPreview::carrierLength(c.seconds), c.written) << c.seconds;

    // A carrier may fall short by up to half a second: for 100 s, 99.6 passes and 99.4 does not.
    EXPECT_TRUE(CompositionPreview::carrierIsLongEnough(99.6, 100));
    EXPECT_FALSE(CompositionPreview::carrierIsLongEnough(99.4, 100));
    // At the cap no longer clip could be written, so asking for one would rewrite the same file on
    // each call. The preview repeats it instead.
    EXPECT_TRUE(CompositionPreview::carrierIsLongEnough(cap, 1e9)) << "a carrier at the cap is never rewritten";
    EXPECT_FALSE(CompositionPreview::carrierIsLongEnough(cap - 1, 1e9));
}

TEST(PreviewCarrier, IsWrittenWhenUnreadableOrTooShortKeptWhenLongEnoughAndTiled) {
    fs::path dir = testing::freshFolder("preview-carrier");
    fs::path base = dir / "nested" / "Klipo" / "preview-carrier.mov";
    // The length is part of the file name, so clips of different lengths lie side by side.
    fs::path url = base.parent_path() / "preview-carrier-95s.mov";
    EXPECT_EQ(CompositionPreview::carrierFile(base, 95), url);
    fs::create_directories(url.parent_path());
    // Text under the very name a 95 s clip would have: finding the name is not enough, the file
    // has to be readable as a movie.
    writeFileAtomically(url, "not a movie");

    EXPECT_EQ(CompositionPreview::ensureCarrier(10, base), url);  // an unreadable file is written anew
    auto info = testing::inspectVideo(url);
    EXPECT_EQ(info.codec, "h264");
    EXPECT_EQ(info.width, 160);
    EXPECT_EQ(info.height, 90);
    EXPECT_EQ(info.timescale, 30);
    EXPECT_EQ(info.majorBrand, "qt  ");
    // 95 s at 30 frames a second is 2850 frames.
    EXPECT_EQ(info.pts.size(), 95u * 30u);
    EXPECT_GE(MediaProbe::probe(url)->durationSec, 95.0);

    struct Case {
        double total;
        std::vector<double> pieces;
    };
    // One carrier of 95 s serves a composition of 200 s as 95 + 95 + 10, and a shorter one with a
    // single cut piece.
    for (const Case& c : {Case{200, {95, 95, 10}}, Case{12, {12}}}) {
        auto built = CompositionPreview::make(sourceOf(std::make_shared<FakeDrawer>(false, nullptr), c.total),
                                              std::nullopt, std::nullopt, url);
        EXPECT_EQ(pieceSeconds(*built.composition), c.pieces) << c.total;
    }

    // 95 s is too short for 100: a longer one is written beside it, and the
    // one another editor may be using stays as it was.
    const auto written = fs::last_write_time(url);
    const fs::path longer = CompositionPreview::ensureCarrier(100, base);
    EXPECT_EQ(longer, base.parent_path() / "preview-carrier-105s.mov");
    EXPECT_EQ(testing::inspectVideo(longer).pts.size(), 105u * 30u);
    EXPECT_EQ(fs::last_write_time(url), written);
    // The shortest long enough serves; nothing is written again.
    EXPECT_EQ(CompositionPreview::ensureCarrier(50, base), url);
    EXPECT_EQ(CompositionPreview::ensureCarrier(99.6, base), longer);
    EXPECT_EQ(namesIn(base.parent_path()),
              (std::set<std::string>{"preview-carrier-95s.mov", "preview-carrier-105s.mov"}));

    // The base short.mov matches short-2s.mov. Two seconds against a wanted 2.5 is just inside the
    // half second allowed, and the unchanged inode shows the clip was not written again.
    fs::path shortClip = dir / "short-2s.mov";
    SyntheticSource::blackClip(2, 160, 90, 30, shortClip);
    const auto shortWritten = inodeOf(shortClip);
    EXPECT_EQ(CompositionPreview::ensureCarrier(2.5, dir / "short.mov"), shortClip)
        << "within half a second is long enough";
    EXPECT_EQ(inodeOf(shortClip), shortWritten);
    fs::remove_all(dir);
}

TEST(PreviewCarrier, AClipAnotherProcessWritesIsWaitedForNotWrittenAgain) {
    fs::path dir = testing::freshFolder("preview-carrier-shared");
    const fs::path base = dir / "preview-carrier.mov";
    const fs::path file = CompositionPreview::carrierFile(base, 95);
    // The other process's claim on the 95 s clip: a lock of its own.
    std::optional<HeldFile> other(HeldFile::create(dir / ".klipo-carrier-preview-carrier-95s.mov"));

    // Set from the callback that ensureCarrier makes when it has to wait. A promise can be set
    // once, so a second announcement would throw and fail the test.
    std::promise<void> waiting;
    int named = 0;
    // The async policy forces a thread of its own. A deferred call would not start until get, and
    // the wait for the announcement would never end.
    std::future<fs::path> found = std::async(std::launch::async, [&] {
        return CompositionPreview::ensureCarrier(
            10, base, {}, [&] { waiting.set_value(); }, [&](const std::string&) { ++named; });
    });
    // The other writer does its work only once the call is known to be waiting. Otherwise the call
    // might find a finished clip and the wait would go untested.
    waiting.get_future().wait();
    // It finishes and lets go; the waiting call takes its clip.
    SyntheticSource::blackClip(95, 160, 90, 30, other->path());
    // The clip gets its final name before the claim is let go, so the waiting call finds it there
    // as soon as it may look.
    other->commitTo(file);
    other.reset();
    const auto written = inodeOf(file);
    EXPECT_EQ(found.get(), file);
    // The same inode as the other writer's clip means that the waiting call took it and wrote
    // nothing.
    EXPECT_EQ(inodeOf(file), written);
    EXPECT_EQ(namesIn(dir), std::set<std::string>{"preview-carrier-95s.mov"});
    EXPECT_EQ(named, 0) << "a claim whose writer holds it names no file to remove";
    fs::remove_all(dir);
}

// A claim on the clip that no process holds by its lock, and that cannot be
// told from a live one (another machine's writer left it), is waited on while
// the wait names the files to remove; once they are gone, the clip is
// written.
TEST(PreviewCarrier, AClaimNoProcessHoldsIsWaitedOnNamingTheFilesToRemove) {
    fs::path dir = testing::freshFolder("preview-carrier-stuck");
    const fs::path base = dir / "preview-carrier.mov";
    // The names nest: the claim is .klipo-carrier- and the clip's name, the record is
    // .klipo-holder- and the claim's name.
    const fs::path claim = dir / ".klipo-carrier-preview-carrier-95s.mov";
    const fs::path record = dir / ".klipo-holder-.klipo-carrier-preview-carrier-95s.mov";
    // The record first: a claim without one would be swept as the record is written.
    writeFileAtomically(record, "elsewhere.example 00000000-0000-0000-0000-000000000001 2 4026599999\n");
    writeFileAtomically(claim, "another machine's frames");

    std::promise<std::string> named;
    // Counted on the waiting thread and read here after found.get(), which makes that thread's
    // writes visible.
    int said = 0;
    std::stop_source stop;
    std::future<fs::path> found = std::async(std::launch::async, [&] {
        return CompositionPreview::ensureCarrier(10, base, stop.get_token(), {}, [&](const std::string& sentence) {
            // Only the first sentence goes into the promise, as a second set_value would throw.
            // Later ones are still counted, for the check at the end.
            if (said++ == 0) named.set_value(sentence);
        });
    });
    std::future<std::string> sentence = named.get_future();
    // On a timeout the call is stopped and waited for first: a future from std::async blocks in
    // its destructor until the work ends, so returning with the wait still running would hang the
    // test.
    if (sentence.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        stop.request_stop();
        found.wait();
        FAIL() << "the wait named no file";
    }
    // The sentence gives the clip's bare name but the full paths of both the claim and its record,
    // so the user can find the files to remove.
    EXPECT_EQ(sentence.get(), "\"preview-carrier-95s.mov\" is already being written. If no other preview is "
                              "writing it, remove \"" + claim.string() + "\" and \"" + record.string() + "\".");
    // With both files gone nothing holds the clip any more, and the same call goes on to write it
    // without being started again.
    fs::remove(claim);
    fs::remove(record);
    EXPECT_EQ(found.get(), CompositionPreview::carrierFile(base, 95));
    EXPECT_EQ(said, 1) << "named once while the files stayed the same";
    EXPECT_EQ(namesIn(dir), std::set<std::string>{"preview-carrier-95s.mov"});
    fs::remove_all(dir);
}

TEST(PreviewCarrier, OnlyTheCarriersUsedLastStayBesideANewOneAndNoneAPreviewPlays) {
    fs::path dir = testing::freshFolder("preview-carrier-kept");
    const fs::path base = dir / "preview-carrier.mov";
    // Clips of earlier runs, used one after the other; the oldest is the
    // one another editor's preview plays.
    const std::int64_t lengths[] = {200, 300, 400, 500, 600};
    const auto now = fs::file_time_type::clock::now();
    for (std::size_t i = 0; i < std::size(lengths); ++i) {
        const fs::path clip = CompositionPreview::carrierFile(base, lengths[i]);
        writeFileAtomically(clip, "a carrier");
        // The 200 s clip was last used 10 hours ago, the next 9, and so on to the 600 s clip at 6
        // hours.
        fs::last_write_time(clip, now - std::chrono::hours(10 - i));
    }
    FileDescriptor played{::open(CompositionPreview::carrierFile(base, 200).c_str(), O_RDONLY | O_CLOEXEC)};
    // The shared lock marks the clip as being played. It would otherwise go first, being the
    // oldest of the five.
    ASSERT_EQ(::flock(played.fd, LOCK_SH), 0);
    // Not carriers of this name: the user's, and another preview's.
    std::set<std::string> user{"notes.txt", "preview-carrier-old.mov", "preview-carrier-short-95s.mov"};
    for (const std::string& name : user) {
        writeFileAtomically(dir / name, "the user's");
        // At 40 hours these are the oldest files in the folder, so a sweep that matched names too
        // loosely would remove them first.
        fs::last_write_time(dir / name, now - std::chrono::hours(40));
    }

    // Taking one counts as using it.
    SyntheticSource::blackClip(96, 160, 90, 30, CompositionPreview::carrierFile(base, 96));
    fs::last_write_time(CompositionPreview::carrierFile(base, 96), now - std::chrono::hours(20));
    // 96 s is the shortest clip that covers 90. Taking it renews its write time, without which its
    // 20 hours would make it the next to go.
    EXPECT_EQ(CompositionPreview::ensureCarrier(90, base), CompositionPreview::carrierFile(base, 96));
    // A new one is written: it, the one just taken and the one used before
    // stay, and the one a preview plays.
    EXPECT_EQ(CompositionPreview::ensureCarrier(97, base), CompositionPreview::carrierFile(base, 102));
    // Besides the new clip the two used last stay, 96 s just now and 600 s six hours ago. 200 s
    // stays for its lock, while 300, 400 and 500 go.
    std::set<std::string> kept{"preview-carrier-96s.mov", "preview-carrier-600s.mov", "preview-carrier-102s.mov",
                               "preview-carrier-200s.mov"};
    kept.insert(user.begin(), user.end());
    EXPECT_EQ(namesIn(dir), kept);

    // A preview holds its carrier while it lives.
    played = FileDescriptor();
    {
        auto built = CompositionPreview::make(sourceOf(std::make_shared<FakeDrawer>(false, nullptr), 12), std::nullopt,
                                              std::nullopt, CompositionPreview::carrierFile(base, 96));
        // Set back to 30 hours, the 96 s clip is the oldest carrier, so nothing but the living
        // preview's hold can keep it.
        fs::last_write_time(CompositionPreview::carrierFile(base, 96), now - std::chrono::hours(30));
        // For 150 s a clip of 155 is written. The two used last are now 102 and 600, so 200 goes,
        // and 96 stays because the preview holds it.
        EXPECT_EQ(CompositionPreview::ensureCarrier(150, base), CompositionPreview::carrierFile(base, 155));
        EXPECT_TRUE(fs::exists(CompositionPreview::carrierFile(base, 96)));
        EXPECT_FALSE(fs::exists(CompositionPreview::carrierFile(base, 200)));
        EXPECT_TRUE(fs::exists(CompositionPreview::carrierFile(base, 600)));
    }
    fs::remove_all(dir);
}

TEST(PreviewCarrier, AStoppedWriteLeavesNeitherAClipNorAHiddenFile) {
    fs::path dir = testing::freshFolder("preview-carrier-stop");
    std::stop_source stop;
    int announced = 0;
    try {
        // Six hours: minutes of writing, stopped as soon as it starts.
        CompositionPreview::ensureCarrier(6 * 3600, dir / "preview-carrier.mov", stop.get_token(), [&] {
            // The stop is requested from within the announcement, so it falls at the start of the
            // work and the test does not depend on timing. The same callback announced the wait
            // for another writer above.
            ++announced;
            stop.request_stop();
        });
        ADD_FAILURE() << "not stopped";
    } catch (const Failure& failure) {
        // A stop is reported as a failure with this message, not by returning a path, so a caller
        // cannot take an unfinished clip for a carrier.
        EXPECT_EQ(failure.message(), "The carrier clip was stopped.");
    }
    EXPECT_EQ(announced, 1);
    // The listing includes hidden files, so an empty folder means that the claim and its record
    // are gone as well as the clip.
    EXPECT_TRUE(namesIn(dir).empty());
    fs::remove_all(dir);
}

}  // namespace
}  // namespace klipo
