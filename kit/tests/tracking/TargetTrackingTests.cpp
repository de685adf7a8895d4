#include <gtest/gtest.h>

#include "kit/tests/doubles/DriverRig.hpp"
#include "kit/tracking/TargetTracking.hpp"

namespace klipo {

TEST(TargetAnchorKey, ALaterViewWinsAnIdentifier) {
    TargetAnchorKey::Value value = TargetAnchorKey::defaultValue();
    EXPECT_TRUE(value.empty());
    TargetAnchorKey::reduce(value, {{"a", {0, 0, 1, 1}}, {"b", {0, 0, 2, 2}}});
    TargetAnchorKey::reduce(value, {{"b", {5, 5, 3, 3}}, {"c", {0, 0, 4, 4}}});
    TargetAnchorKey::reduce(value, {});
    EXPECT_EQ(value, (TargetAnchorKey::Value{{"a", {0, 0, 1, 1}}, {"b", {5, 5, 3, 3}}, {"c", {0, 0, 4, 4}}}));
}

TEST(GlobalRectReporter, ReportsOnFirstMeasurementAndOnEveryChange) {
    TargetRectStore store;
    std::vector<TargetRectStore::Map> heard;
    Subscription s = store.observe([&](TargetRectStore::Map m) { heard.push_back(m); });
    TrackedTarget row = trackTarget("row", nullptr);
    row.reporter.measured(store, {0, 300, 390, 44});
    row.reporter.measured(store, {0, 300, 390, 44});
    EXPECT_EQ(heard.size(), 1u);
    row.reporter.measured(store, {0, 200, 390, 44});  // scrolled up by 100
    EXPECT_EQ(store.rect("row"), (LogicalRect{0, 200, 390, 44}));

    // Two views under one identifier: whichever reported last.
    GlobalRectReporter twin("row");
    twin.measured(store, {10, 10, 10, 10});
    EXPECT_EQ(store.rect("row"), (LogicalRect{10, 10, 10, 10}));
    EXPECT_EQ(row.anchor({0, 0, 390, 44}), (TargetAnchorKey::Value{{"row", {0, 0, 390, 44}}}));
}

TEST(PressFeedback, OnlyThePressedTargetDipsAndFades) {
    DriverRig rig({makeStep(1, Interaction::tap, "T", 0, 0)});
    PressFeedback pressed = trackTarget("T", rig.runtime.get()).press;
    PressFeedback other = trackTarget("U", rig.runtime.get()).press;
    PressFeedback outsideHost = trackTarget("T", nullptr).press;

    struct Seen {
        bool t, u, outside;
        bool operator==(const Seen&) const = default;
    };
    std::vector<Seen> seen;
    Subscription s = rig.runtime->observe([&](const DriverChange& c) {
        if (c.field == DriverField::pressing || c.field == DriverField::activeTargetID)
            seen.push_back({pressed.isPressed(), other.isPressed(), outsideHost.isPressed()});
        if (pressed.isPressed()) {
            EXPECT_EQ(pressed.scale(), 0.94);
            EXPECT_EQ(pressed.opacity(), 0.85);
        }
    });
    rig.run();
    // Target set, pressed, released, target cleared.
    EXPECT_EQ(seen, (std::vector<Seen>{{false, false, false}, {true, false, false}, {false, false, false},
                                       {false, false, false}}));
    EXPECT_EQ(other.scale(), 1.0);
    EXPECT_EQ(other.opacity(), 1.0);
    EXPECT_EQ(TouchTiming::press, Transaction::spring(0.15, 0.72, 0));
}

}  // namespace klipo
