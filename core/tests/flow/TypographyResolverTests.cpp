/*
 * Checks how the command-line override and the flow's typography block are merged into one set of
 * directives. The override's mode first decides whether there is a result at all. After that a
 * preset or intensity in the override beats the flow's, the flow's beats the defaults, and unknown
 * words in the flow fall back without an error. Blocks on single steps are collected separately by
 * step index.
 */
#include <gtest/gtest.h>

#include <limits>

#include "core/flow/TypographyResolver.hpp"

namespace klipo {
namespace {

// The step gets a block even when preset is empty; that differs from a step without a block, which
// leaves no entry in perStep.
Step stepWithBlock(std::int64_t index, std::optional<std::string> preset) {
    Step step;
    step.index = index;
    StepTypography block;
    block.preset = std::move(preset);
    step.typography = block;
    return step;
}

FlowSpec flowWithBlock(FlowTypography block) {
    FlowSpec flow;
    flow.typography = std::move(block);
    return flow;
}

// Neither override names a preset or an intensity, so such values in a result come from the flow
// or from the defaults.
const TypographyOverride on{TypographyOverride::Mode::on, std::nullopt, std::nullopt};
const TypographyOverride off{TypographyOverride::Mode::off, std::nullopt, std::nullopt};

// Off beats even a full block. Automatic needs a flow with typography somewhere, and a block on
// one step is enough. The last argument, when true, suppresses the automatic case but not an
// explicit on.
TEST(TypographyResolver, TheModeDecidesWhetherThePassRuns) {
    FlowTypography block;
    block.style = "slam";
    const FlowSpec full = flowWithBlock(block);
    FlowSpec stepOnly;
    stepOnly.steps = {stepWithBlock(0, "blur-in")};
    const FlowSpec plain;

    EXPECT_FALSE(TypographyResolver::resolve(&full, off, false));
    EXPECT_FALSE(TypographyResolver::resolve(nullptr, TypographyOverride::automatic(), false));
    EXPECT_FALSE(TypographyResolver::resolve(&plain, TypographyOverride::automatic(), false));
    EXPECT_TRUE(TypographyResolver::resolve(&stepOnly, TypographyOverride::automatic(), false));
    EXPECT_FALSE(TypographyResolver::resolve(&stepOnly, TypographyOverride::automatic(), true));
    EXPECT_TRUE(TypographyResolver::resolve(&stepOnly, on, true));
    EXPECT_TRUE(TypographyResolver::resolve(&plain, on, false));
}

TEST(TypographyResolver, OnWithoutAFlowGivesTheDefaults) {
    // With no flow to read, the result equals default-constructed directives.
    EXPECT_EQ(TypographyResolver::resolve(nullptr, on, true), TypographyDirectives());
    const TypographyOverride high{TypographyOverride::Mode::on, std::nullopt, KineticIntensity::high};
    const auto directives = TypographyResolver::resolve(nullptr, high, false);
    ASSERT_TRUE(directives);
    EXPECT_EQ(directives->reelPreset, "fade-up");
    EXPECT_EQ(directives->intensity, KineticIntensity::high);
    // The flag tells an intensity given by the override from one read from the flow, which leaves
    // it false in the next test.
    EXPECT_TRUE(directives->intensityForced);
    EXPECT_EQ(directives->phoneChoreography, "auto");
}

TEST(TypographyResolver, MergesTheFlowBlockWordByWord) {
    FlowTypography block;
    block.style = "not-a-preset";
    block.speed = "snap";
    block.weight = "elegant";
    block.intensity = "low";
    block.phoneChoreography = "off";
    block.cards = {CardSpec{}};
    // The block is copied here, so the changes made to it further down do not reach this flow.
    const FlowSpec flow = flowWithBlock(block);
    const auto d = TypographyResolver::resolve(&flow, on, false);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->reelPreset, "not-a-preset");  // used unchanged
    EXPECT_EQ(d->speed, KineticSpeed::snap);
    EXPECT_EQ(d->weight, KineticWeight::elegant);
    EXPECT_EQ(d->intensity, KineticIntensity::low);
    EXPECT_FALSE(d->intensityForced);
    EXPECT_EQ(d->cards.size(), 1u);
    EXPECT_EQ(d->phoneChoreography, "off");

    // Words match exactly, so "Snap" is as unknown as "heavy". Speed falls back to smooth and
    // intensity to medium, while weight has no default and becomes empty.
    block.speed = "Snap";
    block.weight = "heavy";
    block.intensity = "extreme";
    const FlowSpec odd = flowWithBlock(block);
    const auto fallback = TypographyResolver::resolve(&odd, on, false);
    EXPECT_EQ(fallback->speed, KineticSpeed::smooth);
    EXPECT_EQ(fallback->weight, std::nullopt);
    EXPECT_EQ(fallback->intensity, KineticIntensity::medium);
}

TEST(TypographyResolver, TheOverrideWinsOverTheFlow) {
    FlowTypography block;
    block.style = "blur-in";
    block.intensity = "low";
    const FlowSpec flow = flowWithBlock(block);
    const TypographyOverride forced{TypographyOverride::Mode::on, "slam", KineticIntensity::high};
    const auto d = TypographyResolver::resolve(&flow, forced, false);
    EXPECT_EQ(d->reelPreset, "slam");
    EXPECT_EQ(d->intensity, KineticIntensity::high);
    EXPECT_TRUE(d->intensityForced);
}

// Both limits are included. NaN needs its own case: it is neither below 40 nor above 200, so a
// test that only rejected those two would let it through. A missing offset counts as 0, but an
// offset without a tempo gives no grid.
TEST(TypographyResolver, BeatGridOnlyForTemposFrom40To200) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        std::optional<double> bpm;
        std::optional<double> offset;
        std::optional<BeatGrid> expected;
    } cases[] = {
        {39.9, 0.5, std::nullopt}, {200.1, 0.5, std::nullopt},     {nan, 0.5, std::nullopt},
        {40, 0.5, BeatGrid(40, 0.5)}, {200, std::nullopt, BeatGrid(200, 0)}, {120, std::nullopt, BeatGrid(120, 0)},
        {std::nullopt, 0.5, std::nullopt},
    };
    for (const auto& c : cases) {
        FlowTypography block;
        block.bpm = c.bpm;
        block.offsetSec = c.offset;
        const FlowSpec flow = flowWithBlock(block);
        // Dereferencing without a check relies on mode on yielding a result for each flow.
        EXPECT_EQ(TypographyResolver::resolve(&flow, on, false)->beatGrid, c.expected) << c.bpm.value_or(-1);
    }
}

TEST(TypographyResolver, StepBlocksAreKeyedByIndexTheLaterWinning) {
    FlowSpec flow;
    Step plain;
    plain.index = 1;
    // Four steps give two entries: the two blocks for index 3 share one, the plain step adds none,
    // and step 5 is kept although its block names no preset.
    flow.steps = {stepWithBlock(3, "slam"), plain, stepWithBlock(3, "blur-in"), stepWithBlock(5, std::nullopt)};
    const auto d = TypographyResolver::resolve(&flow, TypographyOverride::automatic(), false);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->perStep.size(), 2u);
    EXPECT_EQ(d->perStep.at(3).preset, "blur-in");
    EXPECT_TRUE(d->perStep.contains(5));
}

}  // namespace
}  // namespace klipo
