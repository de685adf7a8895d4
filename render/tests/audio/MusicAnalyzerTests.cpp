/*
 * Checks tempo, beat, onset, loudness and decoding results against audio whose answers are known
 * because the tests synthesise it. Some tests hand sample vectors to the whole analysis or to
 * single stages such as `chooseCandidate` and `pickOnsets`; the `MusicFiles` tests write real
 * files first, so decoding runs too. Expected values come from the generator's own formula: clicks
 * start at 0.25 s and repeat every 60 / bpm seconds. The file tests share one folder, made before
 * the first of them and deleted after the last, so they keep to distinct file names.
 */
#include "render/audio/MusicAnalyzer.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "core/support/Failure.hpp"
#include "render/audio/MusicAnalyzerStages.hpp"
#include "render/audio/PcmWav.hpp"
#include "render/media/VideoWriter.hpp"
#include "render/tests/support/MediaTestSupport.hpp"

namespace klipo {
namespace {

namespace fs = std::filesystem;
using namespace MusicAnalysis;

constexpr double rate = MusicAnalyzer::sampleRate;

// 30 ms bursts of 1 kHz every beat from 0.25 s.
std::vector<float> clicks(double bpm, double seconds, double amplitude = 0.8) {
    std::vector<float> s(std::size_t(seconds * rate), 0.0f);
    // Seconds per beat: 0.5 at 120 bpm, 0.6 at 100 bpm.
    double period = 60 / bpm;
    for (std::size_t i = 0; i < s.size(); ++i) {
        double t = double(i) / rate;
        // The first test is needed because `fmod` keeps the sign of its left side. At t = 0.1 and
        // 120 bpm it gives −0.15, which is below 0.03 and would fill the lead-in with tone.
        if (t >= 0.25 && std::fmod(t - 0.25, period) < 0.03)
            s[i] = float(amplitude * std::sin(2 * std::numbers::pi * 1000 * t));
    }
    return s;
}

std::vector<float> tone(double seconds, double amplitude) {
    std::vector<float> s(std::size_t(seconds * rate));
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = float(amplitude * std::sin(2 * std::numbers::pi * 220 * double(i) / rate));
    return s;
}

class MusicFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() { dir = testing::freshFolder("music"); }
    static void TearDownTestSuite() { fs::remove_all(dir); }
    static fs::path dir;

    // The same click track as `clicks`, encoded by the ffmpeg program.
    static fs::path clickTrack(double bpm, double seconds) {
        // The name holds the whole part of the tempo, so 120.0 gives clicks-120.m4a. Tempi that
        // differ only in their fraction would overwrite each other.
        fs::path out = dir / ("clicks-" + std::to_string(int(bpm)) + ".m4a");
        std::string period = std::to_string(60 / bpm);
        // The product of `gte` and `lt` acts as a logical and. The commas belong to the
        // expression, hence the single quotes around it in the filter argument below: without them
        // ffmpeg would split the filter graph there.
        std::string expr = "if(gte(t,0.25)*lt(mod(t-0.25," + period + "),0.03),0.8*sin(2*PI*1000*t),0)";
        bool ok = testing::runProgram({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                       "aevalsrc=exprs='" + expr + "':s=44100:d=" + std::to_string(seconds), "-ac", "2", "-c:a",
                       "aac", "-b:a", "128k", out.string()});
        // A fatal assertion can't be used in a function that returns a value, so the path comes
        // back even when the encoding failed.
        EXPECT_TRUE(ok) << "ffmpeg could not make " << out;
        return out;
    }
};
fs::path MusicFiles::dir;

TEST(MusicAnalyzer, TooShortOrSilentMusicGivesTheEmptyAnalysis) {
    struct Case {
        const char* name;
        std::vector<float> samples;
    };
    // One case fails on length alone, the other is long enough but holds no signal.
    const Case cases[] = {
        {"2.9 s of clicks", clicks(120, 2.9)},
        {"5 s of silence", std::vector<float>(std::size_t(5 * rate), 0.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BeatAnalysis a = MusicAnalyzer::analyze(c.samples, rate);
        // Comparing the whole struct catches any field other than the duration that the early exit
        // might fill in.
        BeatAnalysis empty;
        empty.durationSec = double(c.samples.size()) / rate;
        EXPECT_EQ(a, empty);
    }
    // The generator cuts to whole samples, so the duration can be short of 2.9 s by less than one
    // sample.
    EXPECT_NEAR(MusicAnalyzer::analyze(clicks(120, 2.9), rate).durationSec, 2.9, 1e-4);
    // From exactly 3 s the analysis runs.
    EXPECT_GT(MusicAnalyzer::analyze(clicks(120, 3.0), rate).bpm, 0);
}

TEST(MusicAnalyzer, OctavePreferenceAndAlternativeTempo) {
    struct Case {
        std::vector<Candidate> sorted;
        CandidateChoice choice;
    };
    const Case cases[] = {
        // 1.0 ≤ 1.25 · 0.8: the tempo inside 70…180 wins; 1.0 ≥ 0.75 · 0.8.
        {{{200, 1.0}, {100, 0.8}}, {100, 0.8, 200.0}},
        // 1.0 > 1.25 · 0.7 keeps 200; 0.7 < 0.75 · 1.0 gives no alternative.
        {{{200, 1.0}, {100, 0.7}}, {200, 1.0, std::nullopt}},
        // Inside 70…180 from the start: kept, the runner-up is the alternative.
        {{{120, 1.0}, {60, 0.9}, {240, 0.1}}, {120, 1.0, 60.0}},
        {{{120, 1.0}}, {120, 1.0, std::nullopt}},
    };
    // The first case sits exactly on its limit, 1.25 · 0.8 = 1.0, so equality must still favour
    // the tempo inside the range. The third shows that an alternative may lie outside it: 60 is
    // reported because 0.9 ≥ 0.75 · 1.0.
    for (const Case& c : cases) EXPECT_EQ(chooseCandidate(c.sorted), c.choice);
}

TEST(MusicAnalyzer, BeatGridCountsTheFirstBeatAndHoldsTheDropOnIt) {
    // Beats run from 0.5 to 10.0 in steps of 0.5: 9.5 / 0.5 = 19 steps, plus the first beat, makes
    // 20. A beat exactly at the end counts.
    EXPECT_EQ(beatCount(0.5, 120, 10.0), 20);
    EXPECT_EQ(beatCount(0.0, 120, 10.0), 21);
    EXPECT_EQ(beatCount(12.0, 120, 10.0), 0);  // first beat after the end
    struct Case {
        double drop;
        double onGrid;
    };
    // 20 beats at 0.5 + 0.5 k: the last at 10.0.
    const Case cases[] = {{3.3, 3.5}, {3.2, 3.0}, {11.7, 10.0}, {0.1, 0.5}, {-4, 0.5}};
    // A drop goes to the nearest beat and is then held inside the grid. 3.3 is (3.3 − 0.5) / 0.5 =
    // 5.6 steps, so beat 6 at 3.5; 11.7 is 22.4 steps, held at the last index, 19, which is 10.0;
    // 0.1 and −4 fall before the grid and give beat 0.
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(dropOnBeatGrid(c.drop, 0.5, 120, 20), c.onGrid) << c.drop;
}

TEST(MusicAnalyzer, LoudnessFindsTheDropAndSplitsSections) {
    // At most 40 windows (4 s): one section from 0, no drop.
    Loudness shortPiece = loudness(tone(4, 0.5), rate);
    ASSERT_EQ(shortPiece.sections.size(), 1u);
    EXPECT_EQ(shortPiece.sections[0].startSec, 0);
    // The RMS of a sine is its amplitude over √2: 0.5 gives 0.354, or about −9.03 dB.
    EXPECT_NEAR(shortPiece.sections[0].meanRmsDb, 20 * std::log10(0.5 / std::sqrt(2)), 0.05);
    EXPECT_FALSE(shortPiece.dropSec);

    // A steady level never rises 6 dB: no drop, one section.
    Loudness steady = loudness(tone(10, 0.5), rate);
    EXPECT_FALSE(steady.dropSec);
    EXPECT_EQ(steady.sections.size(), 1u);

    // Quiet (−43 dB) for 5 s, then loud (−9 dB): the drop and the second
    // section start at the step.
    std::vector<float> samples = tone(5, 0.01);
    std::vector<float> loud = tone(5, 0.5);
    // Joining the two tones makes a single step of about 34 dB at 5 s.
    samples.insert(samples.end(), loud.begin(), loud.end());
    Loudness stepped = loudness(samples, rate);
    ASSERT_TRUE(stepped.dropSec);
    // The tolerance accepts 4.7 to 5.1 s, since windows of 0.1 s can't place the step exactly.
    EXPECT_NEAR(*stepped.dropSec, 4.9, 0.2);
    ASSERT_EQ(stepped.sections.size(), 2u);
    EXPECT_EQ(stepped.sections[0].startSec, 0);
    EXPECT_NEAR(stepped.sections[1].startSec, 4.9, 0.2);
    EXPECT_LT(stepped.sections[0].meanRmsDb, -35);
    EXPECT_GT(stepped.sections[1].meanRmsDb, -12);
}

TEST(MusicAnalyzer, EqualNeighbouringPeaksAreBothOnsets) {
    std::vector<double> novelty(40, 0.0);
    novelty[10] = novelty[11] = 5;
    novelty[30] = 2;  // above the threshold but beaten by nothing near it
    novelty[33] = 3;
    // The second argument is the number of novelty frames per second. Frames 10, 11 and 33 are
    // expected; the 2 at frame 30 is not, with the larger 3 just three frames after it.
    std::vector<double> onsets = pickOnsets(novelty, rate / hopSize, rate);
    ASSERT_EQ(onsets.size(), 3u);
    EXPECT_DOUBLE_EQ(onsets[0], frameTime(10, rate));
    EXPECT_DOUBLE_EQ(onsets[1], frameTime(11, rate));  // 256 samples later
    EXPECT_DOUBLE_EQ(onsets[2], frameTime(33, rate));
}

TEST(MusicAnalyzer, ClickSamplesGiveTempoPhaseAndOnsets) {
    for (double bpm : {120.0, 100.0}) {
        SCOPED_TRACE(bpm);
        BeatAnalysis a = MusicAnalyzer::analyze(clicks(bpm, 20), rate);
        EXPECT_NEAR(a.bpm, bpm, 0.5);
        EXPECT_NEAR(a.firstBeatSec, 0.25, 0.025);
        EXPECT_GT(a.confidence, 0.5);
        // The count is recomputed from the measured tempo and phase, not the nominal ones, so a
        // small permitted error in either can't make this check fail.
        EXPECT_EQ(a.beatCount, beatCount(a.firstBeatSec, a.bpm, 20.0));
        // Every click is an onset, near its start.
        int expected = int(std::floor((20 - 0.25) / (60 / bpm))) + 1;
        // At 120 bpm, 19.75 / 0.5 = 39.5 gives 39 + 1 = 40 clicks; at 100 bpm, 19.75 / 0.6 ≈ 32.9
        // gives 33. The assertion must be fatal, because the loop below indexes up to `expected`.
        ASSERT_EQ(int(a.onsetsSec.size()), expected);
        for (int k = 0; k < expected; ++k) EXPECT_NEAR(a.onsetsSec[std::size_t(k)], 0.25 + k * 60 / bpm, 0.025);
        EXPECT_TRUE(std::is_sorted(a.onsetsSec.begin(), a.onsetsSec.end()));
    }
}

TEST_F(MusicFiles, EncodedClickTracksGiveTheirTempoAndFirstBeat) {
    for (double bpm : {120.0, 100.0}) {
        SCOPED_TRACE(bpm);
        fs::path track = clickTrack(bpm, 15);
        BeatAnalysis a = MusicAnalyzer::analyze(track);
        EXPECT_NEAR(a.bpm, bpm, 0.5);
        EXPECT_NEAR(a.firstBeatSec, 0.25, 0.025);
        // The tolerance is wider than for raw samples because AAC codes whole frames and pads the
        // ends.
        EXPECT_NEAR(a.durationSec, 15, 0.1);
        EXPECT_FALSE(a.dropSec);
    }
}

TEST_F(MusicFiles, ChannelsAreAveragedIntoMono) {
    // Left a tone, right silence: the mono mix is half the tone, not the
    // resampler's √½ down-mix.
    std::vector<float> stereo;
    // Samples are interleaved, left then right; 44100 pairs make one second.
    for (std::size_t i = 0; i < 44100; ++i) {
        stereo.push_back(float(0.8 * std::sin(2 * std::numbers::pi * 100 * double(i) / 44100)));
        stereo.push_back(0.0f);
    }
    writePcmWav(dir / "left.wav", stereo, 44100, 2);
    std::vector<float> mono = decodeMono(dir / "left.wav", 60);
    EXPECT_NEAR(double(mono.size()), rate, 64);
    float peak = 0;
    for (float v : mono) peak = std::max(peak, std::abs(v));
    // Averaging gives (0.8 + 0) / 2 = 0.4. A √½ down-mix would peak near 0.57, far outside the
    // tolerance.
    EXPECT_NEAR(peak, 0.4, 0.01);
}

TEST_F(MusicFiles, FilesThatCannotBeAnalysedFail) {
    {
        VideoWriter writer(dir / "clip.mp4");
        VideoWriter::Settings settings;
        settings.muxer = "mp4";
        settings.width = 32;
        settings.height = 32;
        // The writer's calls return something that tests true on failure, so `ASSERT_FALSE` means
        // the step worked. The only input added is a picture, which leaves the clip without audio.
        ASSERT_FALSE(writer.addInput(settings));
        ASSERT_FALSE(writer.start());
        Raster frame = testing::testFrame(32, 32, 0);
        ASSERT_FALSE(writer.append(frame.view(), 0));
        ASSERT_FALSE(writer.finish());
    }
    // Three seconds of audio, against the limit of 2.0 s passed to `decodeMono` below.
    writePcmWav(dir / "three.wav", std::vector<float>(std::size_t(3 * 8000), 0.1f), 8000, 1);
    // A few samples declared at one a second would be resampled into
    // millions; refused before anything is decoded.
    writePcmWav(dir / "one-hertz.wav", std::vector<float>(256, 0.3f), 1, 1);
    // 3999 and 384001 Hz lie one step outside either end of the accepted range.
    writePcmWav(dir / "under.wav", std::vector<float>(3999, 0.3f), 3999, 1);
    writePcmWav(dir / "over.wav", std::vector<float>(384001, 0.3f), 384001, 1);
    // A FIFO would block the analysis until someone writes to it.
    ASSERT_EQ(::mkfifo((dir / "pipe.m4a").c_str(), 0600), 0);
    struct Case {
        std::function<void()> call;
        std::string message;
    };
    const Case cases[] = {
        {[] { MusicAnalyzer::analyze(dir / "clip.mp4"); }, "No audio track in clip.mp4."},
        {[] { decodeMono(dir / "three.wav", 2.0); }, "Audio too long to analyse: three.wav."},
        {[] { MusicAnalyzer::analyze(dir / "one-hertz.wav"); },
         "Could not decode one-hertz.wav: sample rate 1 Hz is outside 4–384 kHz."},
        {[] { MusicAnalyzer::analyze(dir / "under.wav"); },
         "Could not decode under.wav: sample rate 3999 Hz is outside 4–384 kHz."},
        {[] { MusicAnalyzer::analyze(dir / "over.wav"); },
         "Could not decode over.wav: sample rate 384001 Hz is outside 4–384 kHz."},
        {[] { MusicAnalyzer::analyze(dir / "pipe.m4a"); }, "\"pipe.m4a\" is not a regular file."},
    };
    for (const Case& c : cases) {
        try {
            c.call();
            // Reached only when the call returned normally. An exception of another type isn't
            // caught here and fails the test through the framework.
            ADD_FAILURE() << "no failure for " << c.message;
        } catch (const Failure& f) {
            EXPECT_EQ(f.message(), c.message);
        }
    }
    EXPECT_THROW(MusicAnalyzer::analyze(dir / "missing.m4a"), Failure);

    // The ends of the range are decoded.
    for (int rate : {4000, 384000}) {
        writePcmWav(dir / "edge.wav", std::vector<float>(std::size_t(rate), 0.3f), rate, 1);
        // One second is below the 3 s minimum for analysis, so the duration is the field that
        // shows the file was decoded. The loop's `rate` hides the constant of the same name.
        EXPECT_NEAR(MusicAnalyzer::analyze(dir / "edge.wav").durationSec, 1.0, 1e-3) << rate;
    }
}

}  // namespace
}  // namespace klipo
