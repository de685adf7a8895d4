/*
 * Checks the raw keyframe table behind the reference presets, before any duration, intensity or
 * direction is applied. One test goes through all reference rows and enforces the rules that
 * expansion depends on: time running from 0 to 1, no mixing of 2D roll with 3D turns, and sane
 * scale, blur and opacity. The others confirm that rows allowed to use a special property really
 * do so, compare a few frames exactly, and look up ids that have no row.
 */
#include "core/choreography/DeviceMotionReferenceFrames.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "core/choreography/DeviceMotionReferenceCatalog.hpp"

namespace klipo {
namespace {

// Frames per row, in the order of referenceCases.
constexpr int frameCounts[] = {
    // entrance
    2, 3, 2, 2, 5, 3, 3, 3, 2, 2, 6, 5, 2, 3, 3, 3, 5, 5, 2, 2, 3, 3, 3, 2, 4, 5, 4, 2, 2, 4, 2, 4, 4, 3, 4, 4, 4, 3,
    3, 3, 5, 6, 6, 8, 7, 5, 3, 4, 4, 3, 3, 4, 5, 4, 5,
    // exit
    2, 3, 3, 3, 2, 2, 2, 2, 2, 2, 3, 3, 3, 6, 3,
    // move
    4, 3, 6, 5, 4, 4, 5, 5, 4, 4, 5, 4, 6, 3, 5, 3, 3, 7, 6, 4, 9, 4,
    // showcase
    4, 5, 4, 2, 7, 3, 4, 4, 5, 6, 3, 3, 4};

// Gives false for NaN as well as for zero, so the separate isfinite check is what catches a NaN.
bool nonZero(double v) { return std::abs(v) > 0; }

TEST(DeviceMotionReferenceFramesTests, EveryRowKeepsTheCatalogInvariants) {
    const std::set<std::string> blurRows = {"blur-in", "materialize", "blast-off", "whip-left", "coin-spin-blur"};
    const std::set<std::string> stretchRows = {"drop-heavy",   "jelly-in",  "elastic-side", "rubber-entry",
                                               "stretch-drop", "blast-off", "wobble-jelly"};
    const auto& rows = DeviceMotionReferenceCatalog::referenceCases();
    // frameCounts is matched to the rows by position alone. This stops the test before an index
    // could run past either list; inserting or moving a row needs the same change in frameCounts.
    ASSERT_EQ(rows.size(), std::size(frameCounts));

    std::size_t total = 0;
    for (std::size_t row = 0; row < rows.size(); ++row) {
        const std::string& id = rows[row].rawValue();
        SCOPED_TRACE(id);
        const bool uses3D = rows[row].metadata().uses3D;
        const auto frames = DeviceMotionReferenceFrames::frames(id);
        ASSERT_EQ(frames.size(), std::size_t(frameCounts[row]));
        total += frames.size();

        EXPECT_EQ(frames.front().t, 0);
        EXPECT_EQ(frames.back().t, 1);
        // Times must strictly rise, since two frames at the same time would leave no span to
        // interpolate over. A sudden jump is written as two close frames instead, such as 0.4 and
        // 0.41 in "push-swap".
        for (std::size_t k = 1; k < frames.size(); ++k) EXPECT_LT(frames[k - 1].t, frames[k].t) << "frame " << k;

        for (const DeviceMotionFrame& f : frames) {
            for (double v : {f.t, f.x, f.y, f.z, f.rx, f.ry, f.rz, f.sx, f.sy, f.skewX, f.skewY, f.opacity, f.blur})
                EXPECT_TRUE(std::isfinite(v));
            if (uses3D) {
                EXPECT_FALSE(nonZero(f.rz)) << "3D rows turn through the pose, never roll in 2D";
            } else {
                EXPECT_FALSE(nonZero(f.z) || nonZero(f.rx) || nonZero(f.ry)) << "2D row at t " << f.t;
            }
            // Each of these checks reads as "only the listed rows may use this property". A new
            // row that skews, blurs or stretches has to be added to the matching exception here.
            EXPECT_TRUE(id == "skew-slide" || !nonZero(f.skewX));
            EXPECT_TRUE(id == "matrix-lean" || !nonZero(f.skewY));
            EXPECT_TRUE(blurRows.count(id) || !nonZero(f.blur));
            EXPECT_GE(f.blur, 0);
            EXPECT_TRUE(stretchRows.count(id) || f.sx == f.sy);
            EXPECT_GT(f.sx, 0);
            EXPECT_GT(f.sy, 0);
            EXPECT_GE(f.opacity, 0);
            EXPECT_LE(f.opacity, 1);
        }
    }
    EXPECT_EQ(total, 399u);
}

TEST(DeviceMotionReferenceFramesTests, RowsThatNameAPropertyAnimateIt) {
    // An id without frames gives false, so a misspelled id in the lists below fails instead of
    // passing unnoticed.
    auto anyFrame = [](std::string_view id, auto pred) {
        for (const DeviceMotionFrame& f : DeviceMotionReferenceFrames::frames(id))
            if (pred(f)) return true;
        return false;
    };
    for (std::string_view id : {"blur-in", "materialize", "blast-off", "whip-left", "coin-spin-blur"})
        EXPECT_TRUE(anyFrame(id, [](const DeviceMotionFrame& f) { return f.blur > 0; })) << id;
    for (std::string_view id : {"drop-heavy", "jelly-in", "elastic-side", "rubber-entry", "stretch-drop", "blast-off",
                                "wobble-jelly"})
        EXPECT_TRUE(anyFrame(id, [](const DeviceMotionFrame& f) { return f.sx != f.sy; })) << id;
    EXPECT_TRUE(anyFrame("matrix-lean", [](const DeviceMotionFrame& f) { return f.skewY != 0; }));
    EXPECT_TRUE(anyFrame("dive-from-cam", [](const DeviceMotionFrame& f) { return f.z == 420; }));
    // Entrances arrive at rest and exits end invisible.
    for (const auto& preset : DeviceMotionReferenceCatalog::referenceCases()) {
        const auto frames = DeviceMotionReferenceFrames::frames(preset.rawValue());
        const auto category = preset.metadata().category;
        if (category == DeviceMotionCategory::exit) {
            EXPECT_EQ(frames.back().opacity, 0) << preset.rawValue();
        }
        // Entrances whose metadata id differs from their own id are skipped; heroRise, with
        // "lay-rise-spin", would be one. The rest must finish fully opaque and without roll, or
        // the device would not settle upright.
        if (category == DeviceMotionCategory::entrance && preset.metadata().referenceID == preset.rawValue()) {
            EXPECT_EQ(frames.back().opacity, 1) << preset.rawValue();
            EXPECT_EQ(frames.back().rz, 0) << preset.rawValue();
        }
    }
}

TEST(DeviceMotionReferenceFramesTests, PrintedRowsAreExact) {
    const auto push = DeviceMotionReferenceFrames::frames("push-swap");
    ASSERT_EQ(push.size(), 4u);
    // Fields that are not named take the struct's defaults, so the comparison also proves that
    // nothing but x differs from its default in this frame.
    EXPECT_EQ(push[1], (DeviceMotionFrame{.t = 0.4, .x = -240}));
    EXPECT_EQ(push[2], (DeviceMotionFrame{.t = 0.41, .x = 240}));
    const auto fall = DeviceMotionReferenceFrames::frames("fall-back");
    ASSERT_EQ(fall.size(), 3u);
    EXPECT_EQ(fall[2], (DeviceMotionFrame{.t = 1, .y = 140, .z = -200, .rx = 68, .opacity = 0}));
    const auto coin = DeviceMotionReferenceFrames::frames("coin-spin-blur");
    ASSERT_EQ(coin.size(), 4u);
    EXPECT_EQ(coin[2], (DeviceMotionFrame{.t = 0.6, .ry = 1000, .blur = 3}));
}

// A missing row is an empty result and not an error. That includes valid presets such as
// beautyTurn, which is built by a recipe, as well as the empty string and a wrong letter case.
TEST(DeviceMotionReferenceFramesTests, IdsWithoutARowHaveNoFrames) {
    for (std::string_view id : {"beautyTurn", "riseYaw360NoBlur", "", "Rise-up"})
        EXPECT_TRUE(DeviceMotionReferenceFrames::frames(id).empty()) << id;
}

}  // namespace
}  // namespace klipo
