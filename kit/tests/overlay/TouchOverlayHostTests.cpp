#include <gtest/gtest.h>

#include "kit/overlay/SyncFlashView.hpp"
#include "kit/overlay/TouchOverlayHost.hpp"
#include "kit/tests/doubles/DriverRig.hpp"

namespace klipo {
namespace {

using F = DriverField;

TEST(TouchOverlayHost, FirstLayoutHandsOverGeometryThenRectangles) {
    DriverRig rig;
    TouchOverlayHost host(*rig.runtime, 3.0);
    host.layout({390, 844}, {{"buy", {20, 300, 100, 44}}});
    std::vector<F> fields;
    for (const auto& c : rig.changes) fields.push_back(c.field);
    EXPECT_EQ(fields, (std::vector<F>{F::logicalSize, F::displayScale, F::resolvedRects}));
    EXPECT_EQ(rig.runtime->logicalSize(), (LogicalSize{390, 844}));
    EXPECT_EQ(rig.runtime->displayScale(), 3.0);
    EXPECT_EQ(rig.runtime->resolvedRects(), (TargetRects{{"buy", {20, 300, 100, 44}}}));
}

TEST(TouchOverlayHost, ContentWithoutTaggedViewsStillGivesItsGeometry) {
    DriverRig rig;
    TouchOverlayHost host(*rig.runtime, 3.0);
    host.layout({390, 844}, {});
    EXPECT_TRUE(rig.runtime->resolvedRects().empty());
    DoneReport report = rig.run();
    EXPECT_EQ(*report.displayScale, 3.0);
    EXPECT_EQ(*report.logicalSize, (LogicalSize{390, 844}));
}

TEST(TouchOverlayHost, LaterChangesAreHandedOverAsTheyHappen) {
    DriverRig rig;
    TouchOverlayHost host(*rig.runtime, 2.0);
    host.layout({390, 844}, {{"row", {0, 300, 390, 44}}});
    rig.changes.clear();
    host.layout({390, 844}, {{"row", {0, 300, 390, 44}}});
    EXPECT_TRUE(rig.changes.empty());

    host.layout({844, 390}, {{"row", {0, 300, 390, 44}}});  // rotation
    host.layout({844, 390}, {{"row", {0, 200, 390, 44}}});  // scrolling
    std::vector<F> fields;
    for (const auto& c : rig.changes) fields.push_back(c.field);
    EXPECT_EQ(fields, (std::vector<F>{F::logicalSize, F::resolvedRects}));
    EXPECT_EQ(rig.runtime->resolvedRects().at("row"), (LogicalRect{0, 200, 390, 44}));
}

TEST(TouchOverlayHost, ShowsTheFlashWhileTheRuntimeAsksForIt) {
    DriverRig rig;
    TouchOverlayHost host(*rig.runtime, 3.0);
    std::vector<bool> shown;
    Subscription s = rig.runtime->observe([&](const DriverChange& c) {
        if (c.field == F::syncFlash) shown.push_back(host.showsSyncFlash());
    });
    EXPECT_FALSE(host.showsSyncFlash());
    rig.run();
    EXPECT_EQ(shown, (std::vector<bool>{true, false, true, false}));
    EXPECT_EQ(SyncFlashView::color, (RGBAColor{1, 0, 1, 1}));
    EXPECT_TRUE(SyncFlashView::ignoresSafeArea);
    EXPECT_FALSE(SyncFlashView::takesTouches);
}

}  // namespace
}  // namespace klipo
