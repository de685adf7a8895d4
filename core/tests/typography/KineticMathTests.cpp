/*
 * Pins the arithmetic behind kinetic text. Text is split into words with byte ranges, elements get
 * ranks from a stagger order, and the schedule turns ranks into entry and exit times within a
 * window. Curves then give value and velocity inside a phase, and seeded hashing supplies
 * repeatable noise for idle motion. Reference numbers guard results that must not change for a
 * given seed, while the other tests check limits, exact end points and degenerate input.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "core/typography/KineticMath.hpp"
#include "core/typography/KineticPhases.hpp"

namespace klipo {
namespace {

using Eval = KineticMath::Evaluation;

TEST(KineticMathWords, SplitsOnWhiteSpaceWithRanges) {
    const std::string text = "  Hello,\tworld ";
    auto words = KineticMath::words(text);
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0], (KineticMath::Word{"Hello,", 2, 8}));
    EXPECT_EQ(words[1], (KineticMath::Word{"world", 9, 14}));
    // Ranges are byte offsets with an exclusive end, so cutting the source at them must give back
    // the word.
    for (const auto& w : words) EXPECT_EQ(text.substr(w.begin, w.end - w.begin), w.text);

    EXPECT_TRUE(KineticMath::words("").empty());
    EXPECT_TRUE(KineticMath::words(" \n\t\u00A0\u2029").empty());

    // No-break space and line separator split; combining marks stay with their word.
    auto unicode = KineticMath::words("caf\u0065\u0301\u00A0na\u00EFve\u2028x\r\ny");
    ASSERT_EQ(unicode.size(), 4u);
    EXPECT_EQ(unicode[0].text, "caf\u0065\u0301");
    EXPECT_EQ(unicode[1].text, "na\u00EFve");
    EXPECT_EQ(unicode[2].text, "x");
    EXPECT_EQ(unicode[3].text, "y");

    // A combining mark after a blank joins the blank's character: it is part of
    // the gap, never a word of its own.
    const std::string marked = "go \u0301 now";
    auto gap = KineticMath::words(marked);
    ASSERT_EQ(gap.size(), 2u);
    // The mark takes two bytes at 3 and 4 and the second blank sits at 5, which is why "now"
    // starts at 6.
    EXPECT_EQ(gap[0], (KineticMath::Word{"go", 0, 2}));
    EXPECT_EQ(gap[1], (KineticMath::Word{"now", 6, 9}));
}

TEST(KineticMathWords, RepeatedWordsGetTheirOwnRanges) {
    const std::string text = "go  go go";
    auto words = KineticMath::words(text);
    ASSERT_EQ(words.size(), 3u);
    // Searching for each word from the start of the text would report 0 three times; positions
    // have to come from the scan itself.
    EXPECT_EQ(words[0].begin, 0u);
    EXPECT_EQ(words[1].begin, 4u);
    EXPECT_EQ(words[2].begin, 7u);
    EXPECT_EQ(words[2].end, 9u);
}

TEST(KineticMathEvaluate, DurationAndTimeGuards) {
    for (const auto& curve : {TimingCurve::linear(), TimingCurve::bezier(0.42, 0, 0.58, 1),
                              TimingCurve::spring(0.3, 0.6)}) {
        // The duration is checked before the time: with no duration the phase is complete even at
        // a negative time. With a real duration, a negative time means it has not begun.
        EXPECT_EQ(KineticMath::evaluate(curve, -0.5, 0), (Eval{1, 0}));
        EXPECT_EQ(KineticMath::evaluate(curve, 0.3, -1), (Eval{1, 0}));
        EXPECT_EQ(KineticMath::evaluate(curve, -0.1, 1), (Eval{0, 0}));
    }
}

TEST(KineticMathEvaluate, Linear) {
    // Velocity is measured per second, not per phase: progress 0.25 / 0.5 is 0.5 and the slope 1 /
    // 0.5 is 2. Exactly at the end the slope is still 2; it drops to 0 only after it.
    EXPECT_EQ(KineticMath::evaluate(TimingCurve::linear(), 0.25, 0.5), (Eval{0.5, 2.0}));
    EXPECT_EQ(KineticMath::evaluate(TimingCurve::linear(), 0.6, 0.5), (Eval{1, 0}));
    EXPECT_EQ(KineticMath::evaluate(TimingCurve::linear(), 0.5, 0.5), (Eval{1, 2.0}));
}

TEST(KineticMathEvaluate, BezierReferenceValuesAndBounds) {
    auto outExpo = KineticMath::evaluate(TimingCurve::bezier(0.16, 1, 0.3, 1), 0.1, 0.5);
    EXPECT_NEAR(outExpo.value, 0.752126072, 1e-9);
    EXPECT_NEAR(outExpo.velocity, 3.50260574, 1e-8);

    // The control points are symmetric about the centre, so half the time must give half the
    // value.
    auto middle = KineticMath::evaluate(TimingCurve::bezier(0.42, 0, 0.58, 1), 1.0, 2.0);
    EXPECT_NEAR(middle.value, 0.5, 1e-12);

    // Abscissas are clamped, ordinates are not.
    EXPECT_EQ(KineticMath::evaluate(TimingCurve::bezier(1.3, 0, 0.58, 1), 0.3, 1),
              KineticMath::evaluate(TimingCurve::bezier(1.0, 0, 0.58, 1), 0.3, 1));
    // The second ordinate, 1.3, lets the curve overshoot; limiting the result to 1 would flatten
    // that.
    double peak = 0;
    for (int k = 0; k <= 100; ++k)
        peak = std::max(peak, KineticMath::evaluate(TimingCurve::bezier(0.3, 0, 0.6, 1.3), k / 100.0, 1).value);
    EXPECT_GT(peak, 1.0);

    // Steep curves: the velocity is limited to 32/d, and past the end it is 0.
    for (double d : {0.25, 1.0, 3.0}) {
        for (int k = 0; k <= 200; ++k) {
            double t = d * k / 200.0;
            // Here x grows with the cube of the curve parameter but y with its square, so the
            // slope has no bound near the start. The limit keeps it finite: at d = 0.25 it is 128.
            auto e = KineticMath::evaluate(TimingCurve::bezier(0, 0, 0, 1), t, d);
            EXPECT_LE(std::fabs(e.velocity), 32 / d + 1e-12) << t;
            e = KineticMath::evaluate(TimingCurve::bezier(0.9, -2, 1, 4), t, d);
            EXPECT_LE(std::fabs(e.velocity), 32 / d + 1e-12) << t;
        }
        auto after = KineticMath::evaluate(TimingCurve::bezier(0.55, 0, 1, 0.45), d * 1.5, d);
        EXPECT_EQ(after.velocity, 0);
        EXPECT_NEAR(after.value, 1, 1e-6);  // x2 = 1 sends the solve to bisection
    }
}

TEST(KineticMathEvaluate, SpringReferenceValues) {
    auto underdamped = KineticMath::evaluate(TimingCurve::spring(0.28, 0.62), 0.28, 0.56);
    // Above 1 with a negative velocity: the spring has overshot and is on its way back.
    EXPECT_NEAR(underdamped.value, 1.01104627, 1e-8);
    EXPECT_NEAR(underdamped.velocity, -0.568721335, 1e-8);
    EXPECT_EQ(KineticMath::evaluate(TimingCurve::spring(0.28, 0.62), 0.56, 0.56).value, 1.0);

    // With ω = 2π / 0.3, ωt is π, and 1 - (1 + π)e^-π gives 0.8210256. At t = 0.6 the plain spring
    // is still about 0.0000473 short of 1. That remainder is spread in proportion to t / d, and a
    // quarter of it brings the value to 0.8210374.
    auto critical = KineticMath::evaluate(TimingCurve::spring(0.3, 1.0), 0.15, 0.6);
    EXPECT_NEAR(critical.value, 0.821037381, 1e-9);
    EXPECT_NEAR(critical.velocity, 2.84344070, 1e-8);
}

TEST(KineticMathEvaluate, SpringBoundsOnResponseAndDamping) {
    struct Case {
        TimingCurve given, sameAs;
    };
    // Response has a floor of 0.05 and damping is held within 0.2 to 1, with NaN taking the lower
    // limit. Damping of 0.9995 is already treated as critical; the underdamped formula divides by
    // a term that vanishes as damping nears 1.
    const Case cases[] = {
        {TimingCurve::spring(0.02, 0.7), TimingCurve::spring(0.05, 0.7)},
        {TimingCurve::spring(std::nan(""), 0.7), TimingCurve::spring(0.05, 0.7)},
        {TimingCurve::spring(0.4, 0), TimingCurve::spring(0.4, 0.2)},
        {TimingCurve::spring(0.4, std::nan("")), TimingCurve::spring(0.4, 0.2)},
        {TimingCurve::spring(0.4, 5), TimingCurve::spring(0.4, 1)},
        {TimingCurve::spring(0.4, 0.9995), TimingCurve::spring(0.4, 1)},
    };
    for (const auto& c : cases)
        for (double t : {0.0, 0.07, 0.2, 0.33, 0.5})
            EXPECT_EQ(KineticMath::evaluate(c.given, t, 0.5), KineticMath::evaluate(c.sameAs, t, 0.5)) << t;
}

TEST(KineticMathEvaluate, SpringPhaseStartsAtZeroAndEndsOnOne) {
    // The curve with response 1.5 would barely move in 0.1 s by itself, yet it must end on exactly
    // 1. Exact comparison is intended, so that no jump is left when the phase hands over to rest.
    for (const auto& curve : {TimingCurve::spring(0.28, 0.62), TimingCurve::spring(1.5, 0.2),
                              TimingCurve::spring(0.05, 1)}) {
        for (double d : {0.1, 0.56, 2.0}) {
            EXPECT_EQ(KineticMath::evaluate(curve, 0, d).value, 0.0);
            EXPECT_EQ(KineticMath::evaluate(curve, d, d).value, 1.0);
            EXPECT_EQ(KineticMath::evaluate(curve, d + 0.01, d), (Eval{1, 0}));
        }
    }
}

TEST(KineticMathHash, ReferenceValues) {
    EXPECT_EQ(KineticMath::splitmix64(0), 0xE220A8397B1DCDAFULL);
    EXPECT_EQ(KineticMath::hash64(12345), KineticMath::splitmix64(12345));
    EXPECT_NEAR(KineticMath::unitDouble(0, 0, 0), 0.138709410, 1e-9);
    EXPECT_NEAR(KineticMath::unitDouble(7, 1, 3), 0.816858284, 1e-9);
    EXPECT_NEAR(KineticMath::lattice(1, 0, 0.5), 0.116723587, 1e-9);
    // These two lists are inverses. The permutation names the element at each position: 0, 3, 4,
    // 2, 1. The ranks give each element's position, so element 3 has rank 1 and element 1 has rank
    // 4.
    EXPECT_EQ(KineticMath::permutation(5, 42), (std::vector<std::int64_t>{0, 3, 4, 2, 1}));
    EXPECT_EQ(KineticMath::ranks(StaggerOrder::random, 5, 42), (std::vector<std::int64_t>{0, 4, 3, 1, 2}));
}

TEST(KineticMathHash, UnitDoublesStayBelowOneAndStreamsDiffer) {
    for (std::int64_t i = 0; i < 100; ++i) {
        // Mixes negative and extreme arguments, since the hash has to accept the full 64-bit
        // range.
        double u = KineticMath::unitDouble(i * 7919 - 50, INT64_MIN + i, INT64_MAX - i);
        EXPECT_GE(u, 0.0);
        EXPECT_LT(u, 1.0);
    }
    // Moving the same 1 from one argument to the next must change the result, or separate streams
    // would move together.
    EXPECT_NE(KineticMath::unitDouble(3, 0, 0), KineticMath::unitDouble(3, 1, 0));
    EXPECT_NE(KineticMath::unitDouble(3, 0, 0), KineticMath::unitDouble(3, 0, 1));
}

TEST(KineticMathPermutation, IsAlwaysAPermutation) {
    EXPECT_EQ(KineticMath::permutation(1, -77), (std::vector<std::int64_t>{0}));
    EXPECT_TRUE(KineticMath::permutation(0, 1).empty());
    EXPECT_TRUE(KineticMath::permutation(-4, 1).empty());
    for (std::int64_t count : {2, 7, 64}) {
        for (std::int64_t seed : {std::int64_t{INT64_MIN}, std::int64_t{-1}, std::int64_t{0}, std::int64_t{99}}) {
            auto p = KineticMath::permutation(count, seed);
            // Once sorted, a true permutation is 0 to count - 1 with no gaps or repeats, whatever
            // the seed.
            std::sort(p.begin(), p.end());
            std::vector<std::int64_t> identity(static_cast<std::size_t>(count));
            std::iota(identity.begin(), identity.end(), 0);
            EXPECT_EQ(p, identity);
        }
    }
}

TEST(KineticMathRanks, OrdersByTable) {
    using V = std::vector<std::int64_t>;
    struct Case {
        StaggerOrder order;
        std::int64_t count;
        V expected;
    };
    // Each list holds the rank of the element at that index. For centerOut with 5, element 2 goes
    // first, then 1, 3, 0 and 4; for edgesIn it is 0, 4, 1, 3, 2. On equal distance the lower
    // index goes first, so with 4 elements centerOut starts at element 1. Counts of 0 or less give
    // an empty list.
    const Case cases[] = {
        {StaggerOrder::normal, 4, V{0, 1, 2, 3}},
        {StaggerOrder::reverse, 3, V{2, 1, 0}},
        {StaggerOrder::centerOut, 5, V{3, 1, 0, 2, 4}},
        {StaggerOrder::centerOut, 4, V{2, 0, 1, 3}},
        {StaggerOrder::edgesIn, 5, V{0, 2, 4, 3, 1}},
        {StaggerOrder::edgesIn, 4, V{0, 2, 3, 1}},
        {StaggerOrder::centerOut, 1, V{0}},
        {StaggerOrder::reverse, 0, V{}},
        {StaggerOrder::random, -3, V{}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KineticMath::ranks(c.order, c.count, 0), c.expected) << static_cast<int>(c.order) << " " << c.count;
}

TEST(KineticMathRanks, HugeCountsAreCapped) {
    // Without the cap this count would ask for an impossible amount of memory. The schedule must
    // apply the same cap, so that it matches the ranks in length.
    auto ranks = KineticMath::ranks(StaggerOrder::normal, INT64_MAX, 0);
    EXPECT_EQ(static_cast<std::int64_t>(ranks.size()), KineticMath::maxElementCount);
    EXPECT_EQ(KineticMath::schedule(INT64_MAX, 1, 0.1, 0.1, Stagger(), 0).size(), ranks.size());
}

TEST(KineticMathNoise, LatticeInterpolatesSmoothlyBetweenIntegers) {
    // At an integer the noise is the hashed number itself, stretched from 0 to 1 onto -1 to 1.
    // Negative positions are included because rounding toward zero instead of down would pick the
    // wrong neighbours below 0.
    for (double x : {-3.0, -1.0, 0.0, 2.0, 17.0})
        EXPECT_EQ(KineticMath::lattice(5, 2, x),
                  2 * KineticMath::unitDouble(5, 2, static_cast<std::int64_t>(x)) - 1);
    double atMinusOne = KineticMath::lattice(5, 2, -1.0);
    double atZero = KineticMath::lattice(5, 2, 0.0);
    EXPECT_DOUBLE_EQ(KineticMath::lattice(5, 2, -0.5), (atMinusOne + atZero) / 2);
    // Zero slope at the integers.
    EXPECT_NEAR(KineticMath::lattice(5, 2, 1e-7), KineticMath::lattice(5, 2, 0.0), 1e-12);
    // None of these can be converted to a 64-bit integer, so they must be caught before the
    // conversion.
    for (double x : {std::nan(""), double(INFINITY), -1e300}) EXPECT_EQ(KineticMath::lattice(5, 2, x), 0) << x;
}

TEST(KineticMathNoise, IdleValueUsesFourStreamsPerElement) {
    IdlePhase idle(IdlePhase::Target::position, 0.5, 2, 11);
    for (double u : {0.0, 0.3, 1.7}) {
        // The stream is element * 4 + channel: element 3 with channel 1 gives 13. The phase's 2
        // scales time, its 0.5 scales the result and its 11 is the seed.
        EXPECT_EQ(KineticMath::idleValue(idle, u, 3, 1), 0.5 * KineticMath::lattice(11, 13, 2 * u));
        EXPECT_EQ(KineticMath::idleValue(idle, u, 0, 0), 0.5 * KineticMath::lattice(11, 0, 2 * u));
    }
    // Streams 4 and 1; adding element and channel without the factor would make them the same.
    EXPECT_NE(KineticMath::idleValue(idle, 0.3, 1, 0), KineticMath::idleValue(idle, 0.3, 0, 1));
}

TEST(KineticMathEnvelope, RisesHoldsAndFalls) {
    struct Case {
        double u, inStart, di, outStart, dOut, expected;
    };
    // Entry and exit are measured from their own starts: (0.6 - 0.5) / 0.2 is halfway up, and 0.25
    // s into a 0.5 s exit is halfway down. Zero lengths must act as a clean step, not a division
    // by zero.
    const Case cases[] = {
        {0.5, 0.5, 0, 2, 0.5, 1},    // a zero-length entry is already complete
        {0.49, 0.5, 0, 2, 0.5, 0},
        {2, 0.5, 0.2, 2, 0, 0},      // a zero-length exit at its start is gone
        {1.99, 0.5, 0.2, 2, 0, 1},
        {0.6, 0.5, 0.2, 2, 0.5, 0.5},
        {2.25, 0.5, 0.2, 2, 0.5, 0.5},
        {3, 0.5, 0.2, 2, 0.5, 0},
        {0, 0.5, 0.2, 2, 0.5, 0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(KineticMath::activityEnvelope(c.u, c.inStart, c.di, c.outStart, c.dOut), c.expected)
            << c.u;
}

TEST(KineticMathSchedule, FitsPhasesIntoTheWindow) {
    using S = KineticMath::ElementSchedule;
    auto normal = KineticMath::schedule(3, 3, 0.5, 0.5, Stagger(0.1, StaggerOrder::normal, 0, 0), 0);
    ASSERT_EQ(normal.size(), 3u);
    // Entries start 0.1 s apart from 0. Exits are laid out backwards from the window's end: the
    // last starts at 3 - 0.5 = 2.5, the ones before it 0.1 s earlier each.
    const double in[] = {0, 0.1, 0.2}, out[] = {2.3, 2.4, 2.5};
    for (int k = 0; k < 3; ++k) {
        EXPECT_DOUBLE_EQ(normal[k].inStart, in[k]);
        EXPECT_DOUBLE_EQ(normal[k].outStart, out[k]);
        EXPECT_EQ(normal[k].inDur, 0.5);
        EXPECT_EQ(normal[k].outDur, 0.5);
    }

    // Entry and exit longer than the window are scaled to fill it; no room is left to stagger.
    auto squeezed = KineticMath::schedule(4, 1, 0.8, 0.8, Stagger(0.3, StaggerOrder::reverse, 0, 0), 0.25);
    // 0.8 + 0.8 is 1.6 in a window of 1, so both phases shrink to 0.5. The last argument, 0.25,
    // moves only the entry's start; the exit still begins at 1 - 0.5.
    for (const auto& s : squeezed) EXPECT_EQ(s, (S{0.25, 0.5, 0.5, 0.5}));

    // Many elements: the step shrinks so the last entry ends before its exit.
    auto crowded = KineticMath::schedule(11, 2, 0.5, 0.5, Stagger(1, StaggerOrder::normal, 0, 0), 0);
    // The window of 2 leaves 1 s beside the two phases, shared by the 10 gaps between 11 elements.
    // The step therefore falls from 1 to 0.1, and the last entry runs from 1.0 to 1.5.
    EXPECT_DOUBLE_EQ(crowded[10].inStart + crowded[10].inDur, crowded[10].outStart);
    EXPECT_DOUBLE_EQ(crowded[10].outStart + crowded[10].outDur, 2);

    // Ranks come from the stagger's order: reverse sends the last element first, and it leaves first.
    auto reversed = KineticMath::schedule(3, 3, 0.5, 0.5, Stagger(0.1, StaggerOrder::reverse, 0, 0), 0);
    EXPECT_DOUBLE_EQ(reversed[2].inStart, 0);
    // Element 2 has rank 0, two steps ahead of the last exit: 2.5 - 0.2 is 2.3.
    EXPECT_DOUBLE_EQ(reversed[2].outStart, 2.3);
    EXPECT_DOUBLE_EQ(reversed[0].outStart, 2.5);

    // Negative and NaN durations count as 0, which puts the exit at the very end of the window.
    // With a single element the delay has nothing to act on.
    EXPECT_EQ(KineticMath::schedule(1, 2, -1, std::nan(""), Stagger(0.4, StaggerOrder::normal, 0, 0), 0),
              (std::vector<S>{S{0, 2, 0, 0}}));
    EXPECT_TRUE(KineticMath::schedule(0, 2, 0.5, 0.5, Stagger(), 0).empty());

    // A negative window fits nothing: phases collapse to zero length instead of turning negative.
    for (const auto& s : KineticMath::schedule(2, -1, 0.5, 0.5, Stagger(0.1, StaggerOrder::normal, 0, 0), 0.1))
        EXPECT_EQ(s, (S{0.1, 0, 0, 0}));

    // A delay set directly below 0 staggers nothing rather than starting elements early.
    Stagger backwards;
    // Set on the field because the constructor would already raise it to 0.
    backwards.delaySec = -0.3;
    for (const auto& s : KineticMath::schedule(3, 3, 0.5, 0.5, backwards, 0)) EXPECT_EQ(s, (S{0, 2.5, 0.5, 0.5}));
}

}  // namespace
}  // namespace klipo
