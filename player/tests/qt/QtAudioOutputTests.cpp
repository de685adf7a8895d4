#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

#include "player/qt/QtAudioOutput.hpp"

namespace klipo {
namespace {

using namespace std::chrono_literals;
using Clock = QtAudioOutput::Clock;

constexpr std::chrono::nanoseconds t0 = 1000s;

std::chrono::nanoseconds at(double sec) {
    return t0 + std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(sec));
}

// Until the sink's first reading of this start's sound, the pictures wait at
// the start time; then the clock is the time heard, run on between readings
// by at most the interpolation limit.
TEST(QtAudioOutputClock, HoldsUntilTheSoundIsHeardThenFollowsIt) {
    Clock clock;
    clock.restart(2.0, at(0));
    EXPECT_EQ(clock.position(at(0.1)), 2.0);
    clock.reading(-0.04, at(0.1));  // the sound queued before the start still plays
    EXPECT_EQ(clock.position(at(0.2)), 2.0);
    clock.reading(0.01, at(0.2));
    EXPECT_DOUBLE_EQ(*clock.position(at(0.2)), 2.01);
    EXPECT_DOUBLE_EQ(*clock.position(at(0.23)), 2.04);
    EXPECT_DOUBLE_EQ(*clock.position(at(0.4)), 2.01 + Clock::maxInterpolationSec) << "a late reading holds it";
    clock.reading(0.2, at(0.4));
    EXPECT_DOUBLE_EQ(*clock.position(at(0.4)), 2.2);
}

// A sink given up leaves the player on its steady clock: one that never
// begins, one whose time stands still once begun, and one whose readings
// stop coming. One that is slow but moves is kept.
TEST(QtAudioOutputClock, GivesUpASinkThatDoesNotBeginOrStandsStill) {
    struct Reading {
        double sec;
        double heard;
    };
    struct Case {
        const char* name;
        std::vector<Reading> readings;
        double askedSec;
        bool kept;
    };
    const double start = Clock::maxStartSec, stall = Clock::maxStallSec;
    const Case cases[] = {
        {"no reading yet, within the start limit", {}, start - 0.01, true},
        {"no reading by the start limit", {}, start + 0.01, false},
        {"only the sound from before the start", {{0.1, -0.05}, {start, -0.01}}, start + 0.01, false},
        {"begun just before the start limit", {{start - 0.01, 0.0}}, start + 0.2, true},
        {"standing still once begun, just within the stall limit", {{0.1, 0.02}, {0.3, 0.02}}, 0.1 + stall - 0.01, true},
        {"standing still once begun, past the stall limit", {{0.1, 0.02}, {0.2, 0.02}, {0.1 + stall, 0.02}},
         0.1 + stall + 0.01, false},
        {"no readings once begun, past the stall limit", {{0.1, 0.02}}, 0.1 + stall + 0.01, false},
        {"moving in coarse steps", {{0.1, 0.02}, {0.1 + stall - 0.01, 0.4}, {0.1 + 2 * stall - 0.02, 0.9}},
         0.1 + 3 * stall - 0.05, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clock clock;
        clock.restart(1.0, at(0));
        for (const Reading& r : c.readings) clock.reading(r.heard, at(r.sec));
        EXPECT_EQ(clock.position(at(c.askedSec)).has_value(), c.kept);
        if (!c.kept) {
            clock.reading(5.0, at(c.askedSec + 0.1));
            EXPECT_FALSE(clock.position(at(c.askedSec + 0.1))) << "a sink given up stays given up";
        }
    }
}

TEST(QtAudioOutputClock, AFailedSinkIsGivenUpUntilTheNextStart) {
    Clock clock;
    clock.restart(0, at(0));
    clock.reading(0.1, at(0.1));
    clock.fail();
    EXPECT_FALSE(clock.position(at(0.1)));
    clock.restart(3.0, at(1));
    EXPECT_EQ(clock.position(at(1.1)), 3.0);
    clock.reading(0.05, at(1.2));
    EXPECT_DOUBLE_EQ(*clock.position(at(1.2)), 3.05);
}

}  // namespace
}  // namespace klipo
