/*
 * Exercises the path that puts music and sound cues under a rendered movie. The insertAudio tests
 * stop at the composition, checking segments, lanes and volume events without encoding, while the
 * mux tests run the whole path on small real files and inspect the written movie, the returned
 * MovieSound and what is left in the folder. One test encodes and decodes the mix to measure its
 * loudness, and the last ones check mix file names, path resolution and the volume curve alone.
 * The fixture's tests share one folder of generated sounds and a silent two-second movie, so a
 * test that writes there works on names of its own.
 */
#include "render/audio/CompositionAudioMuxer.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <set>
#include <stop_token>

#include "core/support/Failure.hpp"
#include "core/tests/support/LogLinesTesting.hpp"
#include "render/audio/AudioMixExportSession.hpp"
#include "render/audio/PcmWav.hpp"
#include "render/media/FrameSequenceEncoder.hpp"
#include "render/media/MediaProbe.hpp"
#include "render/tests/support/MediaTestSupport.hpp"

namespace klipo {
namespace {

namespace fs = std::filesystem;

// A mono sine of amplitude 0.5 at 8 kHz: small files, exact lengths.
void writeTone(const fs::path& path, double seconds) {
    const int rate = 8000;
    // The length is cut to whole samples, and the lengths used here divide evenly: 0.5 s gives
    // 4000 samples, so the expected segment times can be exact.
    std::vector<float> s(std::size_t(seconds * rate));
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = float(0.5 * std::sin(2 * std::numbers::pi * 440.0 * double(i) / rate));
    writePcmWav(path, s, rate, 1);
}

// Frames are numbered from 0 at 30 a second, so 60 of them make a movie of 2 s. The container
// asked for is MPEG-4 whatever the codec.
void writeVisual(const fs::path& path, int frames, CompositionVideoCodec codec = CompositionVideoCodec::h264) {
    FrameSequenceEncoder e(path, 64, 48, 30, codec, OutputContainer::mp4);
    for (int i = 0; i < frames; ++i) {
        Raster f = testing::testFrame(64, 48, i);
        e.append(f.view(), i);
    }
    // The movie can be read only after this call, which has to follow the last append.
    e.finish();
}

// A set makes the comparison independent of the order in which the directory is iterated, which
// the standard leaves open.
std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// Looks for the prefix of the temporary mix files, which the mux tests use to show that none
// outlives a mux, whether it succeeded, stayed silent or threw.
bool hasMixFiles(const fs::path& dir) {
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind(".klipo-audio-mix-", 0) == 0) return true;
    return false;
}

// The sounds are written once for the whole suite because the tests only read them. Their lengths
// carry the expectations: the ten-second file runs out before a 20 s composition does, the
// sixty-second one has to be cut, and the half-second one decides which cues overlap.
class AudioMuxTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = testing::freshFolder("audiomux");
        writeTone(dir / "ten.wav", 10);
        writeTone(dir / "sixty.wav", 60);
        writeTone(dir / "half.wav", 0.5);
        writeTone(dir / "one.wav", 1);
        writeTone(dir / "Whoosh", 1);  // a file named like a built-in, other case
        writeVisual(dir / "visual-template.mp4", 60);
    }
    static void TearDownTestSuite() { fs::remove_all(dir); }
    static fs::path dir;

    // The gain is fixed at 0.5, which is why 0.5 is the full level in the expected events and in
    // the loudness test.
    static MusicBed music(const std::string& path, double startAt, double fadeIn, double fadeOut) {
        MusicBed m;
        m.path = path;
        m.gain = 0.5;
        m.startAtSec = startAt;
        m.fadeInSec = fadeIn;
        m.fadeOutSec = fadeOut;
        return m;
    }
};
fs::path AudioMuxTest::dir;

using Event = VolumeCurve::Event;

TEST_F(AudioMuxTest, MusicIsCutToTheCompositionAndFadesWhereItEnds) {
    struct Case {
        const char* name;
        MusicBed bed;
        double totalSec;
        double sourceStart, length;
        // An event is its start, its duration, and the levels at its beginning and end. A duration
        // of 0 sets a level at once; {18.5, 1.5, 0.5, 0} fades from 0.5 to silence between 18.5 s
        // and 20 s.
        std::vector<Event> events;
    };
    // The music's length is the smaller of what the file has left and what the composition lasts:
    // 10 - 4 = 6 s under 20 s, but 20 s of the 60 s file. A fade-out starts at that length less
    // its own, 6 - 2 = 4 s, and is held to the length, so 30 s over 10 s of music becomes a ramp
    // from 0 to 10.
    const Case cases[] = {
        // Seconds 4 to 10 of the file at composition 0 to 6; the fade-out ends with the music.
        {"offset", music("ten.wav", 4, 0, 2), 20, 4, 6, {{0, 0, 0.5f, 0.5f}, {4, 2, 0.5f, 0}}},
        {"long file", music("sixty.wav", 0, 0, 1.5), 20, 0, 20, {{0, 0, 0.5f, 0.5f}, {18.5, 1.5, 0.5f, 0}}},
        // 0.01 is not above the threshold: the gain from time 0, no ramp.
        {"tiny fade-in", music("ten.wav", 0, 0.01, 0), 5, 0, 5, {{0, 0, 0.5f, 0.5f}}},
        {"fade-in", music("ten.wav", 0, 1, 0), 5, 0, 5, {{0, 1, 0, 0.5f}}},
        {"fade-out longer than the music", music("ten.wav", 0, 0, 30), 20, 0, 10, {{0, 0, 0.5f, 0.5f}, {0, 10, 0.5f, 0}}},
        {"negative offset counts as 0", music("ten.wav", -3, 0, 0), 5, 0, 5, {{0, 0, 0.5f, 0.5f}}},
    };
    for (const Case& c : cases) {
        // Both are new for each case because insertAudio adds to what it is given, and the counts
        // below expect one track and one set of parameters.
        AudioComposition comp;
        std::vector<AudioMixInputParameters> params;
        CompositionAudio audio;
        audio.music = c.bed;
        ASSERT_TRUE(CompositionAudioMuxer::insertAudio(audio, comp, dir, c.totalSec, params)) << c.name;
        ASSERT_EQ(comp.tracks().size(), 1u) << c.name;
        ASSERT_EQ(comp.tracks()[0].segments.size(), 1u) << c.name;
        const AudioSegment& s = comp.tracks()[0].segments[0];
        EXPECT_EQ(s.source, dir / c.bed.path) << c.name;
        EXPECT_DOUBLE_EQ(s.sourceStart.seconds(), c.sourceStart) << c.name;
        EXPECT_DOUBLE_EQ(s.duration.seconds(), c.length) << c.name;
        EXPECT_EQ(s.at.value, 0) << c.name;
        ASSERT_EQ(params.size(), 1u);
        // The mixer's parameters are tied to a track by its ID, so a mismatch here would leave the
        // fades without effect on the music.
        EXPECT_EQ(params[0].trackID, comp.tracks()[0].trackID);
        EXPECT_EQ(params[0].volume.events(), c.events) << c.name;
    }
}

// A bed is skipped when too little of it would sound: starting at 10 s of a 10 s file leaves
// nothing, and starting at 9.995 s leaves 5 ms. A file that does not exist and a movie with no
// audio stream are skipped the same way, with false returned rather than an exception.
TEST_F(AudioMuxTest, MusicThatCannotPlayIsSkipped) {
    for (MusicBed bed : {music("ten.wav", 10, 0, 0), music("ten.wav", 9.995, 0, 0), music("missing.wav", 0, 0, 0),
                         music("", 0, 0, 0), music("visual-template.mp4", 0, 0, 0)}) {
        AudioComposition comp;
        std::vector<AudioMixInputParameters> params;
        CompositionAudio audio;
        audio.music = bed;
        EXPECT_FALSE(CompositionAudioMuxer::insertAudio(audio, comp, dir, 20, params)) << bed.path << bed.startAtSec;
        // Parameters left behind would refer to a track that plays nothing.
        EXPECT_TRUE(params.empty());
    }
}

// Opening a FIFO for reading normally blocks until a writer appears, and here none ever does. The
// kind of file therefore has to be checked before it is opened, or this test would hang instead of
// failing.
TEST_F(AudioMuxTest, MusicThatIsAFifoIsSkippedAtOnceAndSaysSo) {
    const fs::path fifo = dir / "pipe.m4a";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    CompositionAudio audio;
    audio.music = music("pipe.m4a", 0, 0, 0);
    testing::captureStandardError();
    // Two builds with a single expected line show that the same unreadable file is reported once,
    // not on every attempt.
    for (int build = 0; build < 2; ++build) {
        AudioComposition comp;
        std::vector<AudioMixInputParameters> params;
        EXPECT_FALSE(CompositionAudioMuxer::insertAudio(audio, comp, dir, 20, params));
    }
    EXPECT_EQ(testing::capturedStandardError(),
              "[Klipo] Could not read the music " + fifo.string() + ": \"pipe.m4a\" is not a regular file.\n");
    fs::remove(fifo);
}

TEST_F(AudioMuxTest, HugeMusicTimesFromADocumentStayInRange) {
    // Starting 1e300 s into the file is past its end: skipped.
    CompositionAudio late;
    late.music = music("ten.wav", 1e300, 0, 0);
    AudioComposition none;
    std::vector<AudioMixInputParameters> params;
    EXPECT_FALSE(CompositionAudioMuxer::insertAudio(late, none, dir, 5, params));

    // An endless fade-in is a ramp that barely rises, not the full level at once.
    CompositionAudio slow;
    slow.music = music("ten.wav", 0, 1e300, 0);
    AudioComposition comp;
    ASSERT_TRUE(CompositionAudioMuxer::insertAudio(slow, comp, dir, 5, params));
    // The refused bed above went through the same vector, so a size of 1 also shows that it added
    // nothing.
    ASSERT_EQ(params.size(), 1u);
    ASSERT_EQ(params[0].volume.events().size(), 1u);
    EXPECT_GT(params[0].volume.events()[0].durationSec, 1e12);
    // The level reached after 4 s is 0.5 × 4 ÷ duration, which for a duration above 1e12 s is
    // below 2e-12. A duration that overflowed or fell to 0 would give the full 0.5 instead.
    EXPECT_LT(params[0].volume.level(4.0), 1e-6f);
}

// The cues are listed out of time order on purpose. Segments within one lane may not overlap, so a
// cue goes to a lane that is free at its start, and a new lane opens only when there is none.
TEST_F(AudioMuxTest, CuesShareLanesAndKeepTheirOwnGain) {
    CompositionAudio audio;
    audio.cues = {SoundCue(1.5, "half.wav", 0.3), SoundCue(1.0, "half.wav", 0.8), SoundCue(1.2, "half.wav", 0.6)};
    AudioComposition comp;
    std::vector<AudioMixInputParameters> params;
    ASSERT_TRUE(CompositionAudioMuxer::insertAudio(audio, comp, dir, 20, params));
    // 1.0 and 1.2 overlap: two lanes; 1.5 starts exactly when the first ends and reuses it.
    ASSERT_EQ(comp.tracks().size(), 2u);
    ASSERT_EQ(comp.tracks()[0].segments.size(), 2u);
    // Times are counted in 600ths of a second: 1.0 s is 600, 1.5 s is 900 and 1.2 s is 720.
    EXPECT_EQ(comp.tracks()[0].segments[0].at.value, 600);
    EXPECT_EQ(comp.tracks()[0].segments[1].at.value, 900);
    EXPECT_EQ(comp.tracks()[1].segments[0].at.value, 720);
    ASSERT_EQ(params.size(), 2u);
    EXPECT_EQ(params[0].trackID, comp.tracks()[0].trackID);
    // One lane can carry cues of different gain because each cue sets the level at its own start.
    // The first lane is at 0.8 from 1.0 s and changes to 0.3 at 1.5 s, just as the second cue
    // begins.
    EXPECT_EQ(params[0].volume.events(), (std::vector<Event>{{1.0, 0, 0.8f, 0.8f}, {1.5, 0, 0.3f, 0.3f}}));
    EXPECT_EQ(params[1].volume.events(), (std::vector<Event>{{1.2, 0, 0.6f, 0.6f}}));
}

// The cue at 1.0 s ends at 1.5 s, so the first lane is free again at 2.0 s. The first of the two
// tied cues takes it and the other needs a second lane. A sort that did not keep equal times in
// order could swap the two files between the lanes.
TEST_F(AudioMuxTest, CuesAreTakenInTimeOrderWithTiesInDocumentOrder) {
    CompositionAudio audio;
    audio.cues = {SoundCue(2.0, "one.wav", 0.1), SoundCue(1.0, "half.wav", 0.2), SoundCue(2.0, "half.wav", 0.3)};
    AudioComposition comp;
    std::vector<AudioMixInputParameters> params;
    ASSERT_TRUE(CompositionAudioMuxer::insertAudio(audio, comp, dir, 20, params));
    ASSERT_EQ(comp.tracks().size(), 2u);
    const auto& lane1 = comp.tracks()[0].segments;
    ASSERT_EQ(lane1.size(), 2u);
    EXPECT_EQ(lane1[0].source, dir / "half.wav");  // 1.0
    EXPECT_EQ(lane1[1].source, dir / "one.wav");   // 2.0, listed first among the ties
    EXPECT_EQ(comp.tracks()[1].segments[0].source, dir / "half.wav");
}

TEST_F(AudioMuxTest, CuesOutsideTheCompositionOrWithoutAFileAreSkippedAndTheLastOneIsCut) {
    CompositionAudio audio;
    // A cue has to start at or after 0 and before the end, so one at exactly 20 s is out. NaN
    // compares false with everything and needs a test that rejects it rather than one that merely
    // looks for times out of range. The name with an extension is not a built-in sound but a path,
    // and no such file exists.
    audio.cues = {SoundCue(20, "one.wav", 1),        SoundCue(-0.5, "one.wav", 1), SoundCue(std::nan(""), "one.wav", 1),
                  SoundCue(3, "missing.wav", 1),     SoundCue(4, "whoosh.wav", 1),
                  SoundCue(19.7, "one.wav", 1)};
    AudioComposition comp;
    std::vector<AudioMixInputParameters> params;
    ASSERT_TRUE(CompositionAudioMuxer::insertAudio(audio, comp, dir, 20, params));
    ASSERT_EQ(comp.tracks().size(), 1u);
    ASSERT_EQ(comp.tracks()[0].segments.size(), 1u);
    // 19.7 × 600 = 11820, and the remaining 180 units are the 0.3 s that the one-second sound is
    // cut to.
    EXPECT_EQ(comp.tracks()[0].segments[0].at.value, 11820);
    EXPECT_NEAR(comp.tracks()[0].segments[0].duration.seconds(), 0.3, 1e-9) << "cut at the end";

    CompositionAudio nothing;
    nothing.cues = {SoundCue(1, "missing.wav", 1)};
    AudioComposition empty;
    EXPECT_FALSE(CompositionAudioMuxer::insertAudio(nothing, empty, dir, 20, params));
}

// Built-in names match by exact spelling. The lower-case name leads to a file in the resources,
// while the capitalised one is looked up under the asset root, where the fixture has put a file of
// that name.
TEST_F(AudioMuxTest, BuiltInNamesComeFromTheResourcesAndOtherSpellingsArePaths) {
    CompositionAudio audio;
    audio.cues = {SoundCue(1, "ding", 1), SoundCue(3, "Whoosh", 1)};
    AudioComposition comp;
    std::vector<AudioMixInputParameters> params;
    ASSERT_TRUE(CompositionAudioMuxer::insertAudio(audio, comp, dir, 20, params));
    ASSERT_EQ(comp.tracks()[0].segments.size(), 2u);
    EXPECT_EQ(comp.tracks()[0].segments[0].source.filename(), "ding.wav");
    EXPECT_EQ(comp.tracks()[0].segments[1].source, dir / "Whoosh");
    for (const char* name : {"whoosh", "whip", "ding"}) {
        AudioComposition one;
        std::vector<AudioMixInputParameters> p;
        CompositionAudio a;
        a.cues = {SoundCue(0, name, 1)};
        // No asset root is given, so a built-in sound has to be found without one.
        ASSERT_TRUE(CompositionAudioMuxer::insertAudio(a, one, std::nullopt, 20, p)) << name;
        EXPECT_GT(one.tracks()[0].segments[0].duration.seconds(), 0.1) << name;
    }
}

// When nothing can be played, mux does not throw or copy the movie: it reports a silent result
// with the reason, and the caller has to go on using the visual file.
TEST_F(AudioMuxTest, NothingPlayableLeavesTheSilentMovieAndSaysWhatIsMissing) {
    fs::path work = dir / "silent";
    fs::create_directories(work);
    fs::copy_file(dir / "visual-template.mp4", work / ".visual.mp4");
    std::vector<std::string> lines;
    CompositionAudio audio;
    audio.cues = {SoundCue(1, "missing.wav", 1)};
    HeldFile out = HeldFile::beside(work / "out.mp4");
    const MovieSound sound = CompositionAudioMuxer::mux(work / ".visual.mp4", audio, dir, 2, out, OutputContainer::mp4,
                                                        [&](std::string_view l) { lines.emplace_back(l); });
    EXPECT_EQ(lines, std::vector<std::string>{"• no playable audio — output stays silent"});
    EXPECT_EQ(sound, (MovieSound{true, {SoundLeftOut::missing(SoundLeftOut::Kind::cue, dir / "missing.wav")}}));
    // The held output is never replaced by another file: the caller takes
    // the movie where it is.
    EXPECT_EQ(testing::videoPacketHashes(work / ".visual.mp4"), testing::videoPacketHashes(dir / "visual-template.mp4"));
    // file_size throws for a file that does not exist, so this shows both that the held file is
    // still there and that nothing was written to it.
    EXPECT_EQ(fs::file_size(out.path()), 0u);
    EXPECT_FALSE(hasMixFiles(work));
}

// The result has two independent parts: whether the movie ended up silent, and which sounds were
// left out. One missing sound beside a playable one is listed while the movie still has audio.
TEST_F(AudioMuxTest, SoundThatCannotBeReadIsNamedWithItsReason) {
    fs::path work = dir / "unreadable";
    fs::create_directories(work);
    std::ofstream(work / "damaged.m4a") << "not a sound file at all";
    ASSERT_EQ(::mkfifo((work / "fifo.m4a").c_str(), 0600), 0);
    using Kind = SoundLeftOut::Kind;
    struct Case {
        const char* name;
        std::optional<MusicBed> bed;
        std::vector<SoundCue> cues;
        MovieSound expected;
    };
    // The words after the colon are FFmpeg's own text for invalid data, so the cases that use them
    // depend on the library's wording.
    const std::string damaged = "\"damaged.m4a\" could not be read: Invalid data found when processing input";
    // Two cues that name the same damaged file give one entry, so the list is by file and not by
    // cue.
    const Case cases[] = {
        {"missing music", music("unreadable/gone.m4a", 0, 0, 0), {SoundCue(0.5, "half.wav", 1)},
         {false, {{Kind::music, work / "gone.m4a", "\"gone.m4a\" is missing"}}}},
        {"damaged music", music("unreadable/damaged.m4a", 0, 0, 0), {},
         {true, {{Kind::music, work / "damaged.m4a", damaged}}}},
        {"music that is a FIFO", music("unreadable/fifo.m4a", 0, 0, 0), {},
         {true, {{Kind::music, work / "fifo.m4a", "\"fifo.m4a\" is not a regular file"}}}},
        {"music without sound", music("visual-template.mp4", 0, 0, 0), {},
         {true, {{Kind::music, dir / "visual-template.mp4", "\"visual-template.mp4\" has no sound"}}}},
        {"the only sound a damaged cue", std::nullopt,
         {SoundCue(0.5, "unreadable/damaged.m4a", 1), SoundCue(1, "unreadable/damaged.m4a", 1)},
         {true, {{Kind::cue, work / "damaged.m4a", damaged}}}},
        {"a missing cue beside music", music("ten.wav", 0, 0, 0), {SoundCue(0.5, "unreadable/gone.wav", 1)},
         {false, {{Kind::cue, work / "gone.wav", "\"gone.wav\" is missing"}}}},
        {"everything readable", music("ten.wav", 0, 0, 0), {SoundCue(0.5, "half.wav", 1)}, {false, {}}},
    };
    for (const Case& c : cases) {
        // Overwriting is needed because every case uses the same name for its visual file.
        fs::copy_file(dir / "visual-template.mp4", work / ".visual.mp4", fs::copy_options::overwrite_existing);
        CompositionAudio audio;
        audio.music = c.bed;
        audio.cues = c.cues;
        HeldFile out = HeldFile::beside(work / "out.mp4");
        EXPECT_EQ(CompositionAudioMuxer::mux(work / ".visual.mp4", audio, dir, 2, out, OutputContainer::mp4, nullptr),
                  c.expected)
            << c.name;
        // The output is filled exactly when the result is not silent, which lets a caller choose
        // between the two files by that flag alone.
        EXPECT_EQ(fs::file_size(out.path()) > 0, !c.expected.silent) << c.name;
    }
    fs::remove_all(work);
}

TEST_F(AudioMuxTest, AStopEndsTheMuxWithNothingLeft) {
    fs::path work = dir / "stopped";
    fs::create_directories(work);
    fs::copy_file(dir / "visual-template.mp4", work / ".visual.mp4");
    CompositionAudio audio;
    audio.music = music("sixty.wav", 0, 0, 0);
    std::stop_source stop;
    // The stop is requested before mux begins, so the outcome does not depend on how far a running
    // export would have got.
    stop.request_stop();
    {
        // The inner scope matters: the held file still exists, empty, while `out` is alive, and is
        // removed when it is destroyed. The folder listing after the scope relies on that.
        HeldFile out = HeldFile::beside(work / "out.mp4");
        try {
            CompositionAudioMuxer::mux(work / ".visual.mp4", audio, dir, 60, out, OutputContainer::mp4, nullptr,
                                       stop.get_token());
            ADD_FAILURE() << "a stopped mux finished";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.message(), "Export failed: The export was stopped.");
        }
        EXPECT_EQ(fs::file_size(out.path()), 0u);
        EXPECT_FALSE(hasMixFiles(work));
    }
    EXPECT_EQ(namesIn(work), std::set<std::string>{".visual.mp4"});
    fs::remove_all(work);
}

TEST_F(AudioMuxTest, MuxCopiesTheVideoAndCutsTheMixAtTheMoviesEnd) {
    struct Case { OutputContainer container; CompositionVideoCodec codec; const char* brand; };
    // The last row asks for MPEG-4 but expects the QuickTime brand, since the codec overrides the
    // requested container.
    const Case cases[] = {
        {OutputContainer::mp4, CompositionVideoCodec::h264, "isom"},
        {OutputContainer::mov, CompositionVideoCodec::h264, "qt  "},
        {OutputContainer::mp4, CompositionVideoCodec::proRes422HQ, "qt  "},  // ProRes never goes into MPEG-4
    };
    fs::path work = dir / "mux";
    fs::create_directories(work);
    for (const Case& c : cases) {
        fs::path visual = work / ".visual";
        writeVisual(visual, 60, c.codec);  // 2 s
        // The hashes are taken before the mux, so that comparing them with the output's would
        // reveal a re-encode or a change to the video packets.
        auto before = testing::videoPacketHashes(visual);
        CompositionAudio audio;
        audio.music = music("ten.wav", 0, 0, 0);  // 20 s of composition, 10 s of music, 2 s of movie
        audio.cues = {SoundCue(0.5, "half.wav", 1)};
        std::vector<std::string> lines;
        // The name has no movie extension, so the container has to come from the argument and not
        // from the path.
        HeldFile held = HeldFile::beside(work / "reel.out");
        const fs::path out = held.path();
        CompositionAudioMuxer::mux(visual, audio, dir, 20, held, c.container,
                                   [&](std::string_view l) { lines.emplace_back(l); });
        EXPECT_EQ(lines, std::vector<std::string>{"• muxed music/cues under the visual track"});
        auto info = testing::inspectVideo(out);
        EXPECT_EQ(info.majorBrand, c.brand);
        EXPECT_EQ(info.audioStreams, 1);
        EXPECT_EQ(testing::videoPacketHashes(out), before) << "video samples copied unchanged";
        auto media = MediaProbe::probe(out);
        ASSERT_TRUE(media);
        // An AAC frame of 1024 samples lasts about 21 ms at 48 kHz, so the end cannot fall exactly
        // on 2 s. The margin allows about two frames, while 10 s of uncut music would fail
        // clearly.
        EXPECT_LE(media->audioDurationSec, 2.0 + 0.05) << "audio cut at the movie's end";
        EXPECT_GE(media->audioDurationSec, 1.9);
        EXPECT_TRUE(fs::exists(visual)) << "the silent movie is left where it is";
        EXPECT_FALSE(hasMixFiles(work));
    }
}

TEST_F(AudioMuxTest, MuxRefusesToReadAndWriteTheSameFileAndCleansUpOnErrors) {
    fs::path work = dir / "errors";
    fs::create_directories(work);
    HeldFile same = HeldFile::create(work / ".klipo-same.mp4");
    writeVisual(same.path(), 30);
    CompositionAudio audio;
    audio.cues = {SoundCue(0.5, "half.wav", 1)};
    // Input and output are the same path here. Opening it for writing would destroy the movie
    // being copied, so mux has to refuse before it touches the file.
    EXPECT_THROW(CompositionAudioMuxer::mux(same.path(), audio, dir, 1, same, OutputContainer::mp4, nullptr), Failure);
    EXPECT_TRUE(fs::exists(same.path()));

    // A "movie" with sound and no picture.
    HeldFile x = HeldFile::beside(work / "x.mp4");
    try {
        CompositionAudioMuxer::mux(dir / "one.wav", audio, dir, 1, x, OutputContainer::mp4, nullptr);
        FAIL();
    } catch (const Failure& f) {
        EXPECT_EQ(f.message(), "The rendered visual file has no video track.");
    }
    EXPECT_FALSE(hasMixFiles(work));
}

// Follows the curve into real samples: insertAudio builds the events, the session encodes the mix,
// and the decoded sound is measured at points whose level is known. Six seconds of music with
// two-second fades rise until 2 s and fall from 4 s.
TEST_F(AudioMuxTest, TheMixFollowsTheVolumeCurve) {
    CompositionAudio audio;
    audio.music = music("ten.wav", 0, 2, 2);  // gain 0.5
    AudioComposition comp;
    std::vector<AudioMixInputParameters> params;
    ASSERT_TRUE(CompositionAudioMuxer::insertAudio(audio, comp, dir, 6, params));
    fs::path mix = dir / "mix.m4a";
    {
        // The session ends with this scope, before the file it wrote is probed and decoded.
        AudioMixExportSession session(comp, params);
        klipoExport(session, mix, ExportFileType::appleM4A);
    }
    auto media = MediaProbe::probe(mix);
    ASSERT_TRUE(media);
    EXPECT_NEAR(media->audioDurationSec, 6.0, 0.05);
    std::vector<float> s = testing::decodeAudioMono(mix);
    // Measures the 100 ms around a time, which holds 44 whole periods of the 440 Hz tone, so the
    // phase hardly matters. Samples beyond the end count as silence, as the sum is still divided
    // by the full window. The time must be at least 0.05 s, or the start index would be negative
    // before its conversion to an unsigned type.
    auto rms = [&](double at) {
        std::size_t from = std::size_t((at - 0.05) * 48000), to = std::size_t((at + 0.05) * 48000);
        double sum = 0;
        for (std::size_t i = from; i < to && i < s.size(); ++i) sum += double(s[i]) * s[i];
        return std::sqrt(sum / double(to - from));
    };
    // A sine of amplitude 0.5 × level has an RMS of 0.5 × level ÷ √2; AAC
    // and its priming delay allow a few percent.
    const double full = 0.5 * 0.5 / std::sqrt(2.0);
    EXPECT_NEAR(rms(1.0), full * 0.5, full * 0.08) << "halfway up the fade-in";
    EXPECT_NEAR(rms(3.0), full, full * 0.08);
    EXPECT_NEAR(rms(5.0), full * 0.5, full * 0.08) << "halfway down the fade-out";
    // At 0.06 s the fade-in has reached 0.06 ÷ 2 = 3 % of the gain, well under the 10 % allowed.
    // The window then begins at 0.01 s, just inside the file.
    EXPECT_LT(rms(0.06), full * 0.1);
}

TEST(MixFile, NamesAreHiddenUniqueAndCreatedExclusively) {
    fs::path dir = testing::freshFolder("mixname");
    // Both files are held at the same time, so the second name has to differ from one that already
    // exists on disk.
    const HeldFile held = CompositionAudioMuxer::makeMixFile(dir), other = CompositionAudioMuxer::makeMixFile(dir);
    const fs::path a = held.path();
    EXPECT_NE(a, other.path());
    std::string name = a.filename().string();
    EXPECT_EQ(name.rfind(".klipo-audio-mix-", 0), 0u);
    EXPECT_EQ(name.size(), std::string(".klipo-audio-mix-").size() + 36 + 4);
    EXPECT_EQ(name.substr(name.size() - 4), ".m4a");
    EXPECT_TRUE(fs::exists(a));
    // The folder has to exist already: it is not created on demand, and the error is a Failure
    // like the others here.
    EXPECT_THROW(CompositionAudioMuxer::makeMixFile(dir / "missing-folder"), Failure);
    fs::remove_all(dir);
}

// Resolving only combines paths and does not look at the disk, so none of these files has to
// exist. An absolute path ignores the root, and without a root a relative path is returned as it
// is.
TEST(SoundPaths, ResolveAgainstTheAssetRoot) {
    EXPECT_EQ(CompositionAudioMuxer::resolve("/abs/a.wav", fs::path("/root")), fs::path("/abs/a.wav"));
    EXPECT_EQ(CompositionAudioMuxer::resolve("sub/a.wav", fs::path("/root")), fs::path("/root/sub/a.wav"));
    EXPECT_EQ(CompositionAudioMuxer::resolve("a.wav", std::nullopt), fs::path("a.wav"));
}

TEST(VolumeCurve, SetLevelsHoldRampsInterpolateAndNothingSetIsFull) {
    VolumeCurve curve;
    EXPECT_FLOAT_EQ(curve.level(3), 1.0f);
    curve.setVolume(0.5f, MediaTime::fromSeconds(1));
    curve.setVolumeRamp(0.5f, 0.0f, MediaTime::fromSeconds(4), MediaTime::fromSeconds(2));
    struct Case { double t; float level; };
    // Before the first event the level is 1, and from 1 s it holds at 0.5. The ramp runs from 4 s
    // to 6 s, so 5 s is halfway at 0.25, and its final 0 stays in force at 9 s.
    for (Case c : {Case{0.5, 1.0f}, Case{1, 0.5f}, Case{3.9, 0.5f}, Case{4, 0.5f}, Case{5, 0.25f}, Case{6, 0}, Case{9, 0}})
        EXPECT_FLOAT_EQ(curve.level(c.t), c.level) << c.t;
}

}  // namespace
}  // namespace klipo
