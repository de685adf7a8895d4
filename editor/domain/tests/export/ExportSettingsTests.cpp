/*
 * Pins down the rules that turn a user's export choices into output numbers and names: pixel size,
 * frame rate, codec spelling and file type. Each test calls free functions with plain values, so
 * no file is written and the tests share no state. The size tests come first, with ordinary
 * documents and then extreme ones, followed by rate, naming and container rules.
 */
#include <gtest/gtest.h>

#include <limits>

#include "editor/domain/export/ExportSettings.hpp"
#include "render/media/FrameSequenceEncoder.hpp"

namespace klipo {
namespace {

using ReelExporter::Dimensions;

// A preset sets the shorter side and the longer one follows, so 1920×1080 at k4 becomes 3840×2160.
// A GIF is limited by its width instead, whichever side is shorter. Odd results drop to the even
// number below, and no side ends under 2, which is why 1×1000 gives 2×1000.
TEST(ExportSettings, TargetDimensionsFollowThePresetAndTheCaps) {
    struct Case {
        std::int64_t width, height;
        ResolutionPreset resolution;
        ExportFormat format;
        Dimensions expected;
    } cases[] = {
        {1920, 1080, ResolutionPreset::native, ExportFormat::video, {1920, 1080}},
        {1920, 1080, ResolutionPreset::native, ExportFormat::gif, {720, 404}},  // 405 is odd
        {1920, 1080, ResolutionPreset::p1080, ExportFormat::video, {1920, 1080}},
        {1920, 1080, ResolutionPreset::k4, ExportFormat::video, {3840, 2160}},
        {1080, 1920, ResolutionPreset::p1080, ExportFormat::video, {1080, 1920}},
        {1080, 1920, ResolutionPreset::k4, ExportFormat::video, {2160, 3840}},
        {1080, 1920, ResolutionPreset::k4, ExportFormat::gif, {720, 1280}},
        {1179, 2556, ResolutionPreset::p1080, ExportFormat::video, {1080, 2340}},  // 2341.37… → 2341 → 2340
        {1179, 2556, ResolutionPreset::native, ExportFormat::gif, {720, 1560}},
        {1000, 1000, ResolutionPreset::p1080, ExportFormat::video, {1080, 1080}},
        {1001, 1001, ResolutionPreset::native, ExportFormat::video, {1000, 1000}},
        {720, 1280, ResolutionPreset::k4, ExportFormat::video, {2160, 3840}},  // enlarging is allowed
        {0, 0, ResolutionPreset::native, ExportFormat::video, {2, 2}},
        {-5, 3, ResolutionPreset::native, ExportFormat::video, {2, 2}},
        {1, 1000, ResolutionPreset::native, ExportFormat::video, {2, 1000}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReelExporter::targetDimensions(c.width, c.height, c.resolution, c.format), c.expected)
            << c.width << "x" << c.height << " " << enumName(c.resolution) << " " << enumName(c.format);
}

TEST(ExportSettings, TargetDimensionsSaturateOnDocumentSizesNoIntegerHolds) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    // A landscape sliver at 4K: the width would be 2160 × 2^62; it stops at
    // the largest even integer, and the height follows from it.
    const auto wide = ReelExporter::targetDimensions(max, 2, ResolutionPreset::k4, ExportFormat::video);
    // The maximum is odd, so max - 1 is the largest even value. Plain 64-bit multiplication would
    // overflow here, which is undefined for signed integers.
    EXPECT_EQ(wide.width, max - 1);
    EXPECT_EQ(wide.height, 2);
    const auto tall = ReelExporter::targetDimensions(1, max, ResolutionPreset::native, ExportFormat::video);
    EXPECT_EQ(tall.width, 2);
    EXPECT_EQ(tall.height, max - 1);
    // The GIF cap scales huge sizes down as well, and the ratio of two equal sides must survive at
    // this magnitude.
    EXPECT_EQ(ReelExporter::targetDimensions(max, max, ResolutionPreset::native, ExportFormat::gif),
              (Dimensions{720, 720}));
}

// The GIF limit of 18 is a ceiling, not a fixed rate: 12 stays 12. Zero and negative rates become
// 1 in both formats.
TEST(ExportSettings, TargetFpsKeepsAtLeastOneAndCapsGifs) {
    EXPECT_EQ(ReelExporter::targetFps(60, ExportFormat::gif), 18);
    EXPECT_EQ(ReelExporter::targetFps(12, ExportFormat::gif), 12);
    EXPECT_EQ(ReelExporter::targetFps(0, ExportFormat::video), 1);
    EXPECT_EQ(ReelExporter::targetFps(-3, ExportFormat::gif), 1);
    EXPECT_EQ(ReelExporter::targetFps(120, ExportFormat::video), 120);
}

// Raw names are matched with exact case, and an unknown spelling gives nullopt rather than a
// default.
TEST(ExportSettings, RawValuesLabelsAndCodecs) {
    EXPECT_EQ(enumFromName<VideoCodec>("ProRes4444"), std::nullopt);
    EXPECT_EQ(enumFromName<VideoCodec>("proRes4444"), VideoCodec::proRes4444);
    EXPECT_EQ(enumFromName<ExportFormat>("GIF"), std::nullopt);
    EXPECT_EQ(enumFromName<ResolutionPreset>("k4"), ResolutionPreset::k4);

    EXPECT_EQ(label(VideoCodec::proRes422HQ), "ProRes 422 HQ");
    EXPECT_EQ(label(ResolutionPreset::p1080), "1080p");
    EXPECT_EQ(label(ExportFormat::gif), "GIF");
    EXPECT_EQ(targetWidth(ResolutionPreset::k4), 2160);
    EXPECT_EQ(targetWidth(ResolutionPreset::native), std::nullopt);

    // Going through the enum's own case table means a codec added there is checked here without a
    // change to the test.
    for (const auto& [codec, name] : JsonEnum<VideoCodec>::cases) {
        EXPECT_EQ(isProRes(codec), codec == VideoCodec::proRes422HQ || codec == VideoCodec::proRes4444);
        // The encoder spells its codecs as the setting does.
        EXPECT_EQ(rawValue(avCodec(codec)), name);
    }
}

// GIF wins over codec and container. For video, ProRes turns an mp4 request into mov, while the
// other codecs keep the container asked for.
TEST(ExportSettings, ContentTypeFollowsFormatCodecAndContainer) {
    using C = OutputConfig::Container;
    EXPECT_EQ(contentType(ExportFormat::gif, VideoCodec::proRes4444, C::mov), FileContentType::gif());
    EXPECT_EQ(contentType(ExportFormat::video, VideoCodec::proRes4444, C::mp4), FileContentType::quickTimeMovie());
    EXPECT_EQ(contentType(ExportFormat::video, VideoCodec::h264, C::mov), FileContentType::quickTimeMovie());
    EXPECT_EQ(contentType(ExportFormat::video, VideoCodec::hevc, C::mp4), FileContentType::mpeg4Movie());
    EXPECT_EQ(effectiveContainer(VideoCodec::proRes422HQ, C::mp4), C::mov);
    EXPECT_EQ(effectiveContainer(VideoCodec::h264, C::mp4), C::mp4);
}

}  // namespace
}  // namespace klipo
