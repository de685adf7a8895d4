#include <gtest/gtest.h>

#include <limits>

#include "kit/targets/TargetRectStore.hpp"

namespace klipo {
namespace {

using Map = TargetRectStore::Map;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
const LogicalRect tabBar{0, 800, 390, 80};

TEST(TargetRectStore, EmptyFramesNeverReachTheStore) {
    TargetRectStore store;
    for (LogicalRect empty : {LogicalRect{1, 2, 0, 40}, LogicalRect{1, 2, 40, 0}, LogicalRect{1, 2, nan, 40},
                              LogicalRect{1, 2, 40, nan}})
        store.report("a", empty);
    EXPECT_EQ(store.rect("a"), std::nullopt);

    store.report("a", {1, 2, 3, 4});
    store.report("a", {9, 9, 0, 9});
    EXPECT_EQ(store.rect("a"), (LogicalRect{1, 2, 3, 4}));
    // Negative sizes are magnitudes: such a frame is kept as reported.
    store.report("a", {10, 10, -5, -6});
    EXPECT_EQ(store.rect("a"), (LogicalRect{10, 10, -5, -6}));
}

TEST(TargetRectStore, TheLatestReportWins) {
    TargetRectStore store;
    store.report("row", {0, 300, 390, 44});
    store.report("row", {0, 200, 390, 44});  // scrolled up by 100
    EXPECT_EQ(store.rect("row"), (LogicalRect{0, 200, 390, 44}));
    EXPECT_EQ(store.dotRect("row"), (LogicalRect{0, 200, 390, 44}));
    EXPECT_EQ(store.rect(std::nullopt), std::nullopt);
    EXPECT_EQ(store.dotRect(std::nullopt), std::nullopt);
    EXPECT_EQ(store.rect("unknown"), std::nullopt);
}

TEST(TargetRectStore, SegmentsAreSlicesForTheDotAndNothingForTheMark) {
    struct Case {
        std::int64_t index, count;
        std::optional<LogicalRect> dot;
    } cases[] = {
        {2, 3, LogicalRect{260, 800, 130, 80}},
        {0, 3, LogicalRect{0, 800, 130, 80}},
        {-1, 3, LogicalRect{-130, 800, 130, 80}},  // no bound on the index
        {3, 3, LogicalRect{390, 800, 130, 80}},
        {0, 0, std::nullopt},  // no finite slice
        {1, -2, std::nullopt},
    };
    for (const Case& c : cases) {
        TargetRectStore store;
        store.report("tabs", tabBar);
        store.registerSegment("tab", "tabs", c.index, c.count);
        store.report("tab", {1, 1, 1, 1});  // a frame under the segment's own name changes nothing
        EXPECT_EQ(store.dotRect("tab"), c.dot) << c.index << " of " << c.count;
        EXPECT_EQ(store.rect("tab"), std::nullopt);
    }
}

TEST(TargetRectStore, SliceOfAFrameReportedWithNegativeSize) {
    TargetRectStore store;
    store.report("tabs", {390, 880, -390, -80});
    store.registerSegment("tab", "tabs", 1, 3);
    EXPECT_EQ(store.dotRect("tab"), (LogicalRect{130, 800, 130, 80}));
}

TEST(TargetRectStore, SegmentBeforeItsBaseReportedFallsBack) {
    TargetRectStore store;
    store.registerSegment("tab", "tabs", 2, 3);
    EXPECT_EQ(store.dotRect("tab"), std::nullopt);
    store.alias("tab", "other");
    store.report("other", {5, 5, 5, 5});
    EXPECT_EQ(store.dotRect("tab"), (LogicalRect{5, 5, 5, 5}));
    store.report("tabs", tabBar);
    EXPECT_EQ(store.dotRect("tab"), (LogicalRect{260, 800, 130, 80}));
}

TEST(TargetRectStore, AliasesAreFollowedOneHop) {
    TargetRectStore store;
    store.report("T", {1, 2, 3, 4});
    store.alias("A", "T");
    store.alias("A2", "A");
    EXPECT_EQ(store.rect("A"), (LogicalRect{1, 2, 3, 4}));
    EXPECT_EQ(store.dotRect("A"), (LogicalRect{1, 2, 3, 4}));
    EXPECT_EQ(store.rect("A2"), std::nullopt);
    EXPECT_EQ(store.dotRect("A2"), std::nullopt);
    store.report("A", {9, 9, 9, 9});  // the alias's own frame is never consulted
    EXPECT_EQ(store.rect("A2"), (LogicalRect{9, 9, 9, 9}));
    EXPECT_EQ(store.rect("A"), (LogicalRect{1, 2, 3, 4}));
}

TEST(TargetRectStore, AliasOfASegmentHasOnlyTheSegmentsOwnFrame) {
    TargetRectStore store;
    store.report("tabs", tabBar);
    store.registerSegment("S", "tabs", 0, 3);
    store.alias("A", "S");
    EXPECT_EQ(store.rect("A"), std::nullopt);
    EXPECT_EQ(store.dotRect("A"), std::nullopt);
    store.report("S", {1, 1, 1, 1});
    EXPECT_EQ(store.rect("A"), (LogicalRect{1, 1, 1, 1}));
    EXPECT_EQ(store.dotRect("A"), (LogicalRect{1, 1, 1, 1}));
}

TEST(TargetRectStore, ASegmentsBaseIsNotResolvedThroughAnAlias) {
    TargetRectStore store;
    store.report("bar", tabBar);
    store.alias("tabs", "bar");
    store.registerSegment("tab", "tabs", 1, 3);
    EXPECT_EQ(store.dotRect("tab"), std::nullopt);
}

TEST(TargetRectStore, EveryWriteIsAnnouncedAndWholeMapsOnlyWhenTheyDiffer) {
    TargetRectStore store;
    std::vector<Map> heard;
    Subscription s = store.observe([&](Map m) { heard.push_back(m); });
    store.report("a", {1, 1, 1, 1});
    store.report("a", {1, 1, 1, 1});
    store.report("a", {1, 1, 0, 1});  // ignored, so nothing changed
    store.registerSegment("s", "a", 0, 1);
    store.registerSegment("s", "a", 0, 1);
    store.alias("x", "a");
    store.alias("x", "a");
    store.setRects(store.rects());
    store.setRects({});
    EXPECT_EQ(heard, (std::vector<Map>{Map::rects, Map::rects, Map::segments, Map::segments, Map::aliases,
                                       Map::aliases, Map::rects}));
}

TEST(TargetRectStore, SharedIsOneStore) { EXPECT_EQ(&TargetRectStore::shared(), &TargetRectStore::shared()); }

}  // namespace
}  // namespace klipo
