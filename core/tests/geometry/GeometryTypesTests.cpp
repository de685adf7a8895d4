/*
 * Checks the JSON forms of the geometry types and the mapping between canvas and preview. Pixel
 * rectangles travel as arrays and the other types here as objects with named keys. The preview
 * functions share one fitted rectangle: fitRect makes it, and toCanvas and toView use its origin
 * and scale in opposite directions.
 */
#include <gtest/gtest.h>

#include "core/geometry/GeometryTypes.hpp"
#include "core/support/JsonCoding.hpp"

namespace klipo {
namespace {

TEST(PixelRect, IsWrittenAsAnArrayWithDerivedEdges) {
    PixelRect r{10, 20, 300, 400};
    EXPECT_EQ(encodedJSON(r), "[\n  10,\n  20,\n  300,\n  400\n]");
    EXPECT_EQ(r.maxX(), 310);
    EXPECT_EQ(r.maxY(), 420);
    EXPECT_EQ(r.center(), (PixelPoint{160, 220}));
    EXPECT_EQ(PixelRect::fromLogical({10.5, 20, 100, 50}, 3), (PixelRect{31.5, 60, 300, 150}));
}

TEST(PixelRect, ReadsOnlyFromArraysOfAtLeastFour) {
    EXPECT_THROW(decode<PixelRect>("[1,2,3]"), DecodingError);
    EXPECT_THROW(decode<PixelRect>(R"({"x":1,"y":2,"width":3,"height":4})"), DecodingError);
    // Elements after the fourth are ignored.
    EXPECT_EQ(decode<PixelRect>("[1,2,3,4,5]"), (PixelRect{1, 2, 3, 4}));
}

TEST(GeometryJson, StrictRecordsFailOnMissingKeysAndOffsetsDefaultToZero) {
    EXPECT_THROW(decode<NormalizedPoint>(R"({"x":1})"), DecodingError);
    EXPECT_THROW(decode<Vector3>(R"({"x":1,"y":2})"), DecodingError);
    EXPECT_THROW(decode<LogicalRect>(R"({"x":1,"y":2,"width":3})"), DecodingError);
    // Unlike the records above, a missing key reads as 0, yet writing puts both keys out.
    auto v = decode<NormalizedVec2>("{}");
    EXPECT_EQ(v, NormalizedVec2::zero());
    EXPECT_EQ(encodedJSON(v), "{\n  \"x\": 0,\n  \"y\": 0\n}");
    EXPECT_EQ(decode<LogicalSize>(encodedJSON(LogicalSize{390, 844})), (LogicalSize{390, 844}));
}

TEST(PreviewGeometry, FitsAndMapsBothWays) {
    auto fit = PreviewGeometry::fitRect(1920, 1080, 800, 600);
    // The width limits the scale: 800 / 1920 gives a height of 450, and the 150 px left over are
    // split above and below.
    EXPECT_EQ(fit, (PixelRect{0, 75, 800, 450}));
    EXPECT_EQ(PreviewGeometry::fitRect(1080, 1920, 800, 600), (PixelRect{231.25, 0, 337.5, 600}));
    // One factor serves both axes, since the fit keeps the aspect: 1920 / 800 = 2.4, so y = (300 −
    // 75) × 2.4 = 540.
    EXPECT_EQ(PreviewGeometry::toCanvas({400, 300}, fit, 1920), (PixelPoint{960, 540}));
    EXPECT_EQ(PreviewGeometry::toView(PixelPoint{960, 540}, fit, 1920), (PixelPoint{400, 300}));
    EXPECT_EQ(PreviewGeometry::toView(PixelRect{0, 0, 1920, 1080}, fit, 1920), fit);
}

TEST(PreviewGeometry, DegenerateSizesGiveZero) {
    EXPECT_EQ(PreviewGeometry::fitRect(0, 1080, 800, 600), PixelRect{});
    EXPECT_EQ(PreviewGeometry::fitRect(1920, 1080, -1, 600), PixelRect{});
    EXPECT_EQ(PreviewGeometry::toCanvas({5, 5}, {0, 0, 800, 450}, 0), PixelPoint{});
    // A canvas width of 0 gives no usable scale, so the point collapses onto the origin of the
    // fitted rectangle.
    EXPECT_EQ(PreviewGeometry::toView(PixelPoint{5, 5}, {3, 4, 800, 450}, 0), (PixelPoint{3, 4}));
}

}  // namespace
}  // namespace klipo
