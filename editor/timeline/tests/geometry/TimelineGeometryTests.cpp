/*
 * Checks the timeline's geometry functions against results worked out by hand: the axis and its
 * scale, ruler ticks, scene blocks, transition markers, layer bars, rows and the selection text.
 * Many tests walk a table of cases, with SCOPED_TRACE adding one of the case's values to a failure
 * message. Specs and spans are passed separately and spans are written out literally, so the two
 * must be kept in step by hand, except where a test wants them to disagree.
 */
#include <gtest/gtest.h>

#include "editor/domain/tests/support/EditorTesting.hpp"
#include "editor/timeline/tests/support/TimelineFixture.hpp"
#include "editor/timeline/geometry/TimelineGeometry.hpp"

namespace klipo {
namespace {

// The axis takes its length from the last span's end, so a single span is enough to set any total.
std::vector<SceneSpan> oneSpan(double total) { return {{0, "scene-0", 0, total}}; }

using timelinefixture::layer;
using timelinefixture::text;
using timelinefixture::video;

using testing::scene;

TEST(TimelineGeometry, WithoutScenesTheAxisIsAMillisecondLongWithOneTick) {
    const auto g = TimelineGeometry::make(800, {}, 1);
    EXPECT_DOUBLE_EQ(g.total, 0.001);
    const auto ticks = RulerTicks::of(g.total);
    ASSERT_EQ(ticks.count, 1);
    EXPECT_EQ(ticks.label(0), "0.0");
    EXPECT_DOUBLE_EQ(g.x(ticks.time(0)), 10);
    EXPECT_DOUBLE_EQ(g.seekTime(0), 0);
    EXPECT_DOUBLE_EQ(g.seekTime(800), 0.001);
}

// The lengths sit on both sides of a change of step: 4.9 still counts in half seconds while 5
// counts in whole ones, and 39.9 counts in fives while 40 counts in tens. A length that is a
// multiple of its step gets a tick on its very end; 39.9 stops at 35.
TEST(TimelineGeometry, RulerStepFollowsTheLengthAlone) {
    struct Case {
        double total;
        std::vector<std::string> labels;
    } cases[] = {
        {4.9, {"0.0", "0.5", "1.0", "1.5", "2.0", "2.5", "3.0", "3.5", "4.0", "4.5"}},
        {5, {"0", "1", "2", "3", "4", "5"}},
        {15, {"0", "5", "10", "15"}},
        {39.9, {"0", "5", "10", "15", "20", "25", "30", "35"}},
        {40, {"0", "10", "20", "30", "40"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.total);
        const auto ticks = RulerTicks::of(c.total);
        std::vector<std::string> labels;
        for (std::int64_t i = 0; i < ticks.count; ++i) labels.push_back(ticks.label(i));
        EXPECT_EQ(labels, c.labels);
    }
}

// Both insets come off the width before fitting: (1000 − 20) / 9.8 is 100 points a second. The
// content is the scaled length plus the insets, so zoom 2 gives 9.8 × 200 + 20 = 1980. For 500 s
// in 120 points the fit would be 0.2; it is raised to 1 before the zoom multiplies it, which is
// why zoom 3 gives 3.
TEST(TimelineGeometry, ScaleFitsTheWidthAndZoomStretchesIt) {
    struct Case {
        double width, total, zoom, pps, contentWidth;
    } cases[] = {
        {1000, 9.8, 1, 100, 1000},
        {1000, 9.8, 2, 200, 1980},
        {1000, 9.8, 8, 800, 7860},
        {1000, 9.8, 20, 800, 7860},   // held to 8
        {1000, 9.8, 0.5, 100, 1000},  // held to 1
        {120, 500, 1, 1, 520},        // under a point a second: one
        {120, 500, 3, 3, 1520},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zoom);
        const auto g = TimelineGeometry::make(c.width, oneSpan(c.total), c.zoom);
        EXPECT_NEAR(g.pps, c.pps, 1e-9);
        EXPECT_NEAR(g.contentWidth, c.contentWidth, 1e-9);
    }
}

TEST(TimelineGeometry, SeekingIsHeldToTheComposition) {
    const auto g = TimelineGeometry::make(1000, oneSpan(9.8), 1);
    EXPECT_DOUBLE_EQ(g.seekTime(4), 0);          // inside the inset
    // (260 − 10) / 100 is 2.5. The position 4 above would come out as −0.06 without the lower
    // limit.
    EXPECT_DOUBLE_EQ(g.seekTime(260), 2.5);
    EXPECT_DOUBLE_EQ(g.seekTime(5000), 9.8);
    EXPECT_DOUBLE_EQ(g.time(g.x(3.25)), 3.25);
}

// A block is its span's length in points less 2: 0.46 s at 100 points a second gives 44, and 2.5 s
// at 80 gives 198. The first case would be 8 wide and is raised to 24. The name appears between
// widths 44 and 45, the length somewhere above 88 and by 97.
TEST(TimelineGeometry, SceneBlocksKeepAMinimumWidthAndShowTextWhenWide) {
    struct Case {
        double start, end, pps;
        double x, width;
        bool name, length;
        std::string lengthText;
    } cases[] = {
        {0, 0.1, 100, 10, 24, false, false, "0.1s"},
        {2, 2.46, 100, 210, 44, false, false, "0.5s"},
        {0, 0.47, 100, 10, 45, true, false, "0.5s"},
        {0, 0.9, 100, 10, 88, true, false, "0.9s"},
        {0, 0.99, 100, 10, 97, true, true, "1.0s"},
        {3, 5.5, 80, 250, 198, true, true, "2.5s"},  // a span shortened by the next scene's transition
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.end);
        const auto block = SceneBlock::of({0, "s", c.start, c.end}, c.pps);
        EXPECT_NEAR(block.x, c.x, 1e-9);
        EXPECT_NEAR(block.width, c.width, 1e-9);
        EXPECT_EQ(block.showsName, c.name);
        EXPECT_EQ(block.showsLength, c.length);
        EXPECT_EQ(block.lengthText, c.lengthText);
    }
}

TEST(TimelineGeometry, TransitionMarkersStartAtTheBoundaryAndNeedBothScenes) {
    CompositionSpec spec;
    // The second argument is the transition's length, and each span that has a successor is
    // shorter by it: 3 − 0.01 ends at 2.99, and 2 − 0.5 covers 2.99 to 4.49. The last scene has
    // nothing to overlap and keeps its full second.
    spec.scenes = {scene(3, 0.01), scene(2, 0.5), scene(2), scene(1, 0.4)};
    const std::vector<SceneSpan> spans = {{0, "a", 0, 2.99}, {1, "b", 2.99, 4.49}, {2, "c", 4.49, 6.49},
                                          {3, "d", 6.49, 7.49}};
    const auto tiny = transitionMarker(spec, spans, 0, 100);
    ASSERT_TRUE(tiny);
    EXPECT_NEAR(tiny->x, 2.99 * 100 + 10, 1e-9);
    // 0.01 s is 1 point at this scale, so the minimum width takes over.
    EXPECT_DOUBLE_EQ(tiny->width, 3);
    const auto half = transitionMarker(spec, spans, 1, 100);
    ASSERT_TRUE(half);
    EXPECT_DOUBLE_EQ(half->width, 50);
    EXPECT_FALSE(transitionMarker(spec, spans, 2, 100));  // no transition
    // This scene does have a transition of 0.4 s; the marker is missing because no span follows.
    EXPECT_FALSE(transitionMarker(spec, spans, 3, 100));  // the last span
    EXPECT_FALSE(transitionMarker(spec, spans, 9, 100));
}

TEST(TimelineGeometry, SummaryNamesSceneKindAndLayer) {
    CompositionSpec spec;
    spec.scenes = {scene(2), scene(3, std::nullopt, {layer(text("a")), layer(video("/m/a.mov"))})};
    spec.scenes[0].id = "intro";
    EXPECT_EQ(selectionSummary(spec, 1, 1), "scene-1 · video layer 1");
    EXPECT_EQ(selectionSummary(spec, 1, std::nullopt), "scene-1");
    // An unknown layer falls back to the scene's name, whereas an unknown scene, as in the last
    // two checks, gives an empty summary whatever the layer.
    EXPECT_EQ(selectionSummary(spec, 1, 7), "scene-1");
    EXPECT_EQ(selectionSummary(spec, 0, std::nullopt), "intro");
    EXPECT_EQ(selectionSummary(spec, std::nullopt, std::nullopt), "");
    EXPECT_EQ(selectionSummary(spec, 2, 0), "");
    EXPECT_EQ(selectionSummary(spec, -1, 0), "");
}

// The leading edge adds the scene's start to the layer's own: 10 + (3 + 0.5) × 50 is 185. In the
// first case 0.05 s would be 5 points; the width grows to 10 and the edge stays at 110.
TEST(TimelineGeometry, BarsSpanTheLayerWindowAndNeverGetNarrowerThanTenPoints) {
    const CompositionScene fourSeconds = scene(4);
    struct Case {
        double from;
        std::optional<double> duration;
        double sceneStart, pps, x, width;
    } cases[] = {
        {1, 0.05, 0, 100, 110, 10},
        {1, 2, 0, 100, 110, 200},
        {1, std::nullopt, 0, 100, 110, 300},  // open-ended: to the scene's end
        {0.5, 1, 3, 50, 185, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        const auto bar = BarGeometry::of(fourSeconds, layer(text("t"), c.from, c.duration), c.sceneStart, c.pps);
        EXPECT_NEAR(bar.x, c.x, 1e-9);
        EXPECT_NEAR(bar.width, c.width, 1e-9);
    }
}

TEST(TimelineGeometry, BarLabelsNameTheContent) {
    using timelinefixture::device, timelinefixture::image, timelinefixture::shape, timelinefixture::fill;
    // File labels keep everything after the last slash, so further dots and the "@3x" part remain.
    struct Case {
        LayerContent content;
        std::string label;
        std::string symbol;
    } cases[] = {
        {text("Hello"), "Hello", "textformat"},
        {text(""), "text", "textformat"},
        {device("/shots/home/screen.png"), "screen.png", "iphone"},
        {image("art/badge@3x.png"), "badge@3x.png", "photo"},
        {video("/rec/2026/12/flow.take2.mov"), "flow.take2.mov", "film"},
        {shape(), "shape", "square.on.circle"},
        {fill(), "fill", "rectangle.fill"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(barLabel(layer(c.content)), c.label);
        // The expected symbol is a std::string, so the returned C string is compared by its
        // characters and not by its address.
        EXPECT_EQ(kindSymbol(layer(c.content)), c.symbol);
    }
}

TEST(TimelineGeometry, RowsListTheLayersOfExpandedScenesInOrder) {
    CompositionSpec spec;
    spec.scenes = {scene(2, std::nullopt, {layer(text("a")), layer(text("b"))}),
                   scene(2, std::nullopt, {layer(text("c"))}), scene(2, std::nullopt, {layer(text("d"))})};
    // The last span names no scene of the document.
    const std::vector<SceneSpan> spans = {{0, "a", 0, 2}, {1, "b", 2, 4}, {2, "c", 4, 6}, {5, "x", 6, 8}};
    // The third number of a row is its span's start. The span for scene 5 adds no row, since the
    // document has only three scenes.
    EXPECT_EQ(timelineRows(spec, spans, {}),
              (std::vector<TimelineRow>{{0, 0, 0}, {0, 1, 0}, {1, 0, 2}, {2, 0, 4}}));
    // Collapsing removes a scene's rows but shifts no times: scene 1 still starts at 2.
    EXPECT_EQ(timelineRows(spec, spans, {0, 2}), (std::vector<TimelineRow>{{1, 0, 2}}));
    EXPECT_DOUBLE_EQ(rowsContentHeight(0), 4);
    // Spacing counts only between rows, two gaps for three rows, which makes 80 in all. With no
    // rows just the bottom padding is left.
    EXPECT_DOUBLE_EQ(rowsContentHeight(3), 3 * 24 + 2 * 2 + 4);
}

}  // namespace
}  // namespace klipo
