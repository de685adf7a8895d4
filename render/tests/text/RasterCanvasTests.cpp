#include "render/text/RasterCanvas.hpp"

#include <gtest/gtest.h>

#include "render/tests/text/FontTesting.hpp"
#include "render/text/TextLine.hpp"

namespace klipo {
namespace {

int inkInRow(const Raster& r, int row) {
    int n = 0;
    for (int u = 0; u < r.width; ++u) n += alphaOf(r.at(u, row)) > 128;
    return n;
}

TEST(RasterCanvas, MapsCanvasCoordinatesWithYUp) {
    Raster raster(20, 20);
    {
        // Origin (10, 10) at the raster's bottom-left, two pixels a unit.
        RasterCanvas canvas(raster, 2, {10, 10});
        canvas.fillRoundedRect(ImageRect::xywh(10, 10, 5, 2), 0, RGBAColor(1, 0, 0, 1));
    }
    // Rows are stored from the top: canvas y 10 … 12 is the bottom four rows.
    EXPECT_EQ(raster.at(0, 19), 0xFFFF0000u);
    EXPECT_EQ(raster.at(9, 16), 0xFFFF0000u);
    EXPECT_EQ(raster.at(10, 19), 0u);
    EXPECT_EQ(raster.at(0, 15), 0u);
}

TEST(RasterCanvas, ClipsAndRoundsCorners) {
    Raster raster(40, 20);
    {
        RasterCanvas canvas(raster);
        canvas.save();
        canvas.clip(ImageRect::xywh(0, 0, 20, 20));
        canvas.fillRoundedRect(ImageRect::xywh(0, 0, 40, 20), 10, RGBAColor(0, 0, 1, 1));
        canvas.restore();
    }
    EXPECT_EQ(raster.at(15, 10), 0xFF0000FFu);
    EXPECT_EQ(raster.at(25, 10), 0u);  // clipped
    EXPECT_EQ(raster.at(0, 0), 0u);    // the rounded corner
}

TEST(RasterCanvas, DrawsGlyphsUprightAtTheirBaseline) {
    Font font = Font::system(40);
    AttributedText text("T", {font, RGBAColor::white, true});
    auto line = TextLine::make(text, {0, 1});
    Raster raster(60, 60);
    {
        RasterCanvas canvas(raster);
        canvas.drawLine(*line, 10, 10);  // baseline 10 px above the bottom
    }
    int top = -1, bottom = -1;
    for (int v = 0; v < raster.height; ++v)
        if (inkInRow(raster, v)) {
            if (top < 0) top = v;
            bottom = v;
        }
    ASSERT_GE(top, 0);
    EXPECT_NEAR(bottom, 49, 1);  // rows count from the top: baseline at row 50
    // A T is wide at the top and narrow below: not mirrored.
    EXPECT_GT(inkInRow(raster, top + 1), 2 * inkInRow(raster, bottom - 2));
}

TEST(RasterCanvas, BoldCopyDrawsMoreInkWithTheSameAdvances) {
    auto inkOf = [](const Font& font) {
        AttributedText text("Hamburg", {font, RGBAColor::white, true});
        auto line = TextLine::make(text, {0, text.length()});
        Raster raster(200, 50);
        {
            RasterCanvas canvas(raster);
            canvas.drawLine(*line, 5, 12);
        }
        long sum = 0;
        for (uint32_t p : raster.pixels) sum += alphaOf(p);
        return std::make_pair(sum, line->typographicWidth());
    };
    Font regular = Font::system(28);
    auto [plain, plainWidth] = inkOf(regular);
    auto [bold, boldWidth] = inkOf(regular.boldCopy());
    EXPECT_GT(bold, plain * 11 / 10);
    EXPECT_DOUBLE_EQ(boldWidth, plainWidth);
}

}  // namespace
}  // namespace klipo
