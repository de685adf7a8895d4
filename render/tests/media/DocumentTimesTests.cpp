#include "render/media/SequentialClipReader.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "core/support/TimeTicks.hpp"
#include "render/media/FrameSequenceEncoder.hpp"
#include "render/media/MediaTime.hpp"
#include "render/tests/support/MediaTestSupport.hpp"

namespace klipo {
namespace {

namespace fs = std::filesystem;

// Document times reach frame indexes and timestamps through one checked
// conversion: trims, windows, speeds and offsets of ±1e18, ±infinity or NaN
// saturate or show nothing, and never convert out of an integer's range (CI
// runs this under UBSan, float-cast-overflow included).
constexpr double inf = std::numeric_limits<double>::infinity();
const double hostile[] = {1e18, -1e18, inf, -inf, std::nan(""), 0, 0.5};

TEST(CheckedTicks, RoundsAsAskedAndSaturates) {
    const std::int64_t top = maxTicks;
    struct Case {
        double ticks;
        TickRounding rounding;
        std::int64_t expected;
    };
    const Case cases[] = {
        {2.5, TickRounding::nearest, 3},  {-2.5, TickRounding::nearest, -3}, {2.7, TickRounding::down, 2},
        {-2.2, TickRounding::down, -3},   {2.2, TickRounding::up, 3},        {-2.7, TickRounding::up, -2},
        {6e20, TickRounding::down, top},  {-6e20, TickRounding::up, -top},   {inf, TickRounding::nearest, top},
        {-inf, TickRounding::down, -top}, {std::nan(""), TickRounding::up, 0}, {double(top) * 2, TickRounding::up, top},
    };
    for (const Case& c : cases) EXPECT_EQ(checkedTicks(c.ticks, c.rounding), c.expected) << c.ticks;
}

TEST(CheckedTicks, RetimedLengthsOfAnySpeedStayInRange) {
    // A retimed piece of 2 s lasts 2 s over its speed, which is at least 0.01.
    struct Case {
        double speed;
        std::int64_t ticks;  // at 600 a second
    };
    const Case cases[] = {{1e18, 0}, {-1e18, 120000}, {inf, 0}, {-inf, 120000}, {std::nan(""), 0}, {0, 120000},
                          {0.5, 2400}, {1e-300, 120000}};
    for (const Case& c : cases) EXPECT_EQ(MediaTime::fromSeconds(2.0 / std::max(c.speed, 0.01)).value, c.ticks) << c.speed;
}

class DocumentTimes : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = testing::freshFolder("document-times");
        // One second: frame i is lit i × 8, so it reads back from a pixel.
        FrameSequenceEncoder e(dir / "clip.mov", 32, 32, 30, CompositionVideoCodec::h264, OutputContainer::mov);
        for (int i = 0; i < 30; ++i) {
            Raster f(32, 32);
            std::fill(f.pixels.begin(), f.pixels.end(), packPixel(255, std::uint8_t(8 * i), std::uint8_t(8 * i), 0));
            e.append(f.view(), i);
        }
        e.finish();
    }
    static void TearDownTestSuite() { fs::remove_all(dir); }
    static int indexOf(const PixelImage& image) { return image ? int(std::lround(greenOf(image->at(16, 16)) / 8.0)) : -1; }
    static fs::path dir;
};
fs::path DocumentTimes::dir;

TEST_F(DocumentTimes, ClipTrimsAndWindowTimesOfAnySizeShowAFrameOrNothing) {
    const std::optional<double> ends[] = {std::nullopt, 1e18, -inf, std::nan(""), 0.5};
    for (double start : hostile) {
        for (const auto& end : ends) {
            // Export requests, then scrubbing ones, as a layer makes them.
            SequentialClipReader reader(dir / "clip.mov", start, end, true);
            for (bool scrubbing : {false, true}) {
                for (double at : hostile) {
                    const int index = indexOf(reader.frame(at, scrubbing));
                    SCOPED_TRACE(::testing::Message() << "trim " << start << "…" << end.value_or(-1) << " at " << at);
                    // Nothing, or one of the clip's own frames.
                    EXPECT_GE(index, -1);
                    EXPECT_LE(index, 29);
                }
            }
        }
    }
    // The ordinary case still reads true.
    SequentialClipReader plain(dir / "clip.mov", std::nan(""), std::nullopt, false);
    EXPECT_EQ(indexOf(plain.frame(0.5, false)), 15);
}

}  // namespace
}  // namespace klipo
