#include "render/audio/AudioMixer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "core/tests/support/LogLinesTesting.hpp"
#include "render/audio/PcmWav.hpp"
#include "render/media/FFmpegCommon.hpp"
#include "render/tests/support/MediaTestSupport.hpp"

namespace klipo {
namespace {

namespace fs = std::filesystem;

// A 48 kHz stereo file whose left channel counts up, so positions can be read
// back from sample values: sample i has the value i / 100000.
void writeRamp(const fs::path& path, int samples) {
    std::vector<float> s(std::size_t(samples) * 2);
    for (int i = 0; i < samples; ++i) {
        s[std::size_t(i) * 2] = float(i) / 100000.0f;
        s[std::size_t(i) * 2 + 1] = 0.25f;
    }
    writePcmWav(path, s, 48000, 2);
}

// Music and cue offsets come from documents: a segment placed or cut at any
// time, however absurd, mixes to silence where it does not sound, never
// converting a time out of an integer's range (CI runs this under UBSan).
TEST(AudioMixer, SegmentTimesOfAnySizeMixWithoutOverflow) {
    fs::path dir = testing::freshFolder("mixer-times");
    writeRamp(dir / "ramp.wav", 4800);  // 0.1 s
    const double inf = std::numeric_limits<double>::infinity();
    const double hostile[] = {1e18, -1e18, inf, -inf, std::nan(""), 0};
    for (double at : hostile) {
        for (double from : hostile) {
            SCOPED_TRACE(::testing::Message() << "at " << at << " from " << from);
            AudioComposition comp;
            AudioCompositionTrack* track = comp.addAudioTrack();
            // Placed as the muxer places a bed: an offset into the file, at a time.
            track->segments.push_back({dir / "ramp.wav", MediaTime::fromSeconds(from), MediaTime::fromSeconds(0.05),
                                       MediaTime::fromSeconds(at)});
            AudioMixer mixer(comp, {});
            EXPECT_GE(mixer.length(), 0);
            std::vector<float> l(2400), r(2400);
            mixer.read(2400, l.data(), r.data());
            const bool sounds = std::any_of(r.begin(), r.end(), [](float v) { return v != 0; });
            // Only a segment at 0 of a file read from its start sounds here.
            EXPECT_EQ(sounds, (at == 0 || std::isnan(at)) && (from <= 0 || std::isnan(from))) << r[0];
            mixer.seek(mixer.length());
            mixer.read(16, l.data(), r.data());
        }
    }
    fs::remove_all(dir);
}

TEST(AudioMixer, PlacesSegmentsAppliesTheCurveAndSeeksAnywhere) {
    fs::path dir = testing::freshFolder("mixer");
    writeRamp(dir / "ramp.wav", 48000);  // 1 s
    AudioComposition comp;
    AudioCompositionTrack* track = comp.addAudioTrack();
    // The file's 0.25 s to 0.75 s, at composition time 1 s.
    track->insertTimeRange(dir / "ramp.wav", MediaTime::fromSeconds(0.25), MediaTime::fromSeconds(0.5),
                           MediaTime::fromSeconds(1));
    AudioMixInputParameters params{track->trackID, {}};
    params.volume.setVolume(0.5f, MediaTime::fromSeconds(1.25));
    AudioMixer mixer(comp, {params});
    ASSERT_EQ(mixer.length(), 72000);

    std::vector<float> L(72000), R(72000);
    mixer.read(72000, L.data(), R.data());
    EXPECT_EQ(mixer.position(), 72000);
    EXPECT_FLOAT_EQ(L[47999], 0.0f) << "silent before the segment";
    // 16-bit samples: within 1/32767 of the written value.
    const float tol = 2.0f / 32767.0f;
    EXPECT_NEAR(L[48000], 12000 / 100000.0f, tol) << "starts at the file's 0.25 s";
    EXPECT_NEAR(L[48000 + 100], 12100 / 100000.0f, tol) << "level 1 until the curve is set";
    EXPECT_NEAR(L[60000 + 10], 0.5f * 24010 / 100000.0f, tol) << "half from 1.25 s";
    EXPECT_NEAR(R[60000 + 10], 0.5f * 0.25f, tol);

    // Seeking into the segment reads the same samples as reading through.
    for (std::int64_t at : {std::int64_t(50000), std::int64_t(65000), std::int64_t(10)}) {
        mixer.seek(at);
        std::vector<float> l(2000), r(2000);
        mixer.read(2000, l.data(), r.data());
        for (int k = 0; k < 2000; ++k) ASSERT_NEAR(l[std::size_t(k)], L[std::size_t(at + k)], tol) << at << "+" << k;
    }
    // Past the end: silence.
    mixer.seek(80000);
    std::vector<float> l(100, 1.0f), r(100, 1.0f);
    mixer.read(100, l.data(), r.data());
    EXPECT_EQ(l, std::vector<float>(100, 0.0f));
    fs::remove_all(dir);
}

TEST(AudioMixer, AnUnreadableSegmentPlaysAsSilence) {
    fs::path dir = testing::freshFolder("mixer-missing");
    AudioComposition comp;
    comp.addAudioTrack()->insertTimeRange(dir / "gone.wav", MediaTime{}, MediaTime::fromSeconds(0.1), MediaTime{});
    AudioMixer mixer(comp, {});
    std::vector<float> l(4800, 1.0f), r(4800, 1.0f);
    mixer.read(4800, l.data(), r.data());
    EXPECT_EQ(l, std::vector<float>(4800, 0.0f));
    fs::remove_all(dir);
}

TEST(AudioMixer, ASoundDeclaringASampleRateOutsideTheRangePlaysAsSilenceSaidOnce) {
    fs::path dir = testing::freshFolder("mixer-rate");
    // A hundred samples at one a second: a hundred seconds, which the
    // resampler would have made into 4.8 million samples of each channel.
    writePcmWav(dir / "one-hertz.wav", std::vector<float>(100, 0.5f), 1, 1);
    AudioComposition comp;
    comp.addAudioTrack()->insertTimeRange(dir / "one-hertz.wav", MediaTime{}, MediaTime::fromSeconds(0.5), MediaTime{});
    AudioMixer mixer(comp, {});
    testing::captureStandardError();
    std::vector<float> l(24000, 1.0f), r(24000, 1.0f);
    mixer.read(24000, l.data(), r.data());
    EXPECT_EQ(l, std::vector<float>(24000, 0.0f));
    mixer.seek(0);
    mixer.read(24000, l.data(), r.data());
    EXPECT_EQ(r, std::vector<float>(24000, 0.0f));
    // Said as other unreadable files are, once, and kept for the export.
    EXPECT_EQ(testing::capturedStandardError(), "[Klipo] Could not read the sound " +
                                                            (dir / "one-hertz.wav").string() +
                                                            ": sample rate 1 Hz is outside 4–384 kHz\n");
    EXPECT_EQ(mixer.unreadable(), (std::vector<std::pair<fs::path, std::string>>{
                                      {dir / "one-hertz.wav", "sample rate 1 Hz is outside 4–384 kHz"}}));
    fs::remove_all(dir);
}

// The mixer's resampler at the lowest rate a file may declare: a frame of
// ten seconds comes out in blocks of a slice's worth, the same samples as
// converted whole.
TEST(ChunkedResampler, HandsOnBlocksOfASliceWhateverTheFrameHolds) {
    constexpr int inRate = ff::minSampleRate, samples = 10 * inRate;
    auto resampler = [] {
        AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO, stereo = AV_CHANNEL_LAYOUT_STEREO;
        SwrContext* raw = nullptr;
        EXPECT_EQ(swr_alloc_set_opts2(&raw, &stereo, AV_SAMPLE_FMT_FLTP, AudioMixer::sampleRate, &mono,
                                      AV_SAMPLE_FMT_FLT, inRate, 0, nullptr),
                  0);
        ff::Swr swr(raw);
        EXPECT_EQ(swr_init(raw), 0);
        return swr;
    };
    ff::Frame frame = ff::makeFrame();
    frame->format = AV_SAMPLE_FMT_FLT;
    frame->sample_rate = inRate;
    frame->nb_samples = samples;
    av_channel_layout_default(&frame->ch_layout, 1);
    ASSERT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
    auto* in = reinterpret_cast<float*>(frame->data[0]);
    for (int i = 0; i < samples; ++i) in[i] = float(std::sin(2 * std::numbers::pi * 440 * i / inRate));

    ff::ChunkedResampler chunked(resampler(), AV_SAMPLE_FMT_FLTP, 2);
    std::vector<float> left, right;
    int largest = 0;
    auto take = [&](std::uint8_t* const* planes, int count) {
        largest = std::max(largest, count);
        const auto* l = reinterpret_cast<const float*>(planes[0]);
        const auto* r = reinterpret_cast<const float*>(planes[1]);
        left.insert(left.end(), l, l + count);
        right.insert(right.end(), r, r + count);
    };
    ASSERT_EQ(chunked.convert(frame.get(), take), 0);
    ASSERT_EQ(chunked.convert(nullptr, take), 0);
    const int ratio = AudioMixer::sampleRate / inRate;
    EXPECT_LE(largest, ff::ChunkedResampler::sliceSamples * ratio + 64);

    ff::Swr whole = resampler();
    const int room = swr_get_out_samples(whole.get(), samples) + 64;
    std::vector<float> wl(static_cast<std::size_t>(room)), wr(static_cast<std::size_t>(room));
    std::uint8_t* out[2] = {reinterpret_cast<std::uint8_t*>(wl.data()), reinterpret_cast<std::uint8_t*>(wr.data())};
    const std::uint8_t** planes = const_cast<const std::uint8_t**>(frame->extended_data);
    int got = swr_convert(whole.get(), out, room, planes, samples);
    ASSERT_GT(got, 0);
    std::uint8_t* rest[2] = {out[0] + got * sizeof(float), out[1] + got * sizeof(float)};
    const int drained = swr_convert(whole.get(), rest, room - got, nullptr, 0);
    ASSERT_GE(drained, 0);
    wl.resize(std::size_t(got + drained));
    EXPECT_EQ(left.size(), wl.size());
    EXPECT_EQ(left, wl);
    EXPECT_EQ(right, left) << "mono on both";
}

}  // namespace
}  // namespace klipo
