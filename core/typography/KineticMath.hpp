#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/typography/AnimationPrimitives.hpp"
#include "core/typography/TimingCurve.hpp"

namespace klipo {

struct IdlePhase;

// The numeric kernel every animated thing shares: word splitting, curve
// evaluation, seeded hashing and noise, stagger ranks and element schedules.
// Pure and deterministic on every machine: integer hashing wraps modulo 2^64
// and the build keeps floating-point operations in the written order.
struct KineticMath {
    struct Word {
        std::string text;
        std::size_t begin = 0;  // byte offsets into the UTF-8 text, half-open
        std::size_t end = 0;
        bool operator==(const Word&) const = default;
    };

    struct Evaluation {
        double value = 0;
        double velocity = 0;  // progress per second
        bool operator==(const Evaluation&) const = default;
    };

    // Seconds relative to the start of the text's window.
    struct ElementSchedule {
        double inStart = 0;
        double outStart = 0;
        double inDur = 0;
        double outDur = 0;
        bool operator==(const ElementSchedule&) const = default;
    };

    // Element counts above this are treated as this many, so a count taken
    // from a document never drives an unbounded allocation.
    static constexpr std::int64_t maxElementCount = 1 << 20;

    // Maximal runs of characters outside Unicode White_Space, in text order.
    static std::vector<Word> words(std::string_view text);

    static Evaluation evaluate(const TimingCurve& curve, double t, double durationSec);
    static Evaluation evaluateBezier(double x1, double y1, double x2, double y2, double u, double d);
    static Evaluation evaluateSpring(double response, double damping, double u, double d);

    static constexpr std::uint64_t splitmix64(std::uint64_t x) {
        std::uint64_t z = x + 0x9E3779B97F4A7C15ULL;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    static constexpr std::uint64_t hash64(std::uint64_t x) { return splitmix64(x); }

    // [0, 1) with 53 random bits; independent sequences per stream.
    static double unitDouble(std::int64_t seed, std::int64_t stream, std::int64_t index);

    // A seeded Fisher–Yates shuffle of 0…count−1.
    static std::vector<std::int64_t> permutation(std::int64_t count, std::int64_t seed);
    // Entry i is the 0-based position at which element i fires.
    static std::vector<std::int64_t> ranks(StaggerOrder order, std::int64_t count, std::int64_t seed);

    // A non-number gives 0.
    static constexpr double clamp01(double x) {
        double y = x >= 0 ? x : 0;
        return y > 1 ? 1 : y;
    }

    // Smooth value noise in [−1, 1), equal to the lattice value at integers
    // with zero slope there. Non-finite x, or x beyond ±2^62, gives 0.
    static double lattice(std::int64_t seed, std::int64_t stream, double x);
    // amplitude × lattice on stream elementOrdinal × 4 + channel at frequencyHz × u.
    static double idleValue(const IdlePhase& idle, double u, std::int64_t elementOrdinal, std::int64_t channel);

    // Rises across the entry window, holds 1, falls across the exit window.
    static double activityEnvelope(double u, double inStart, double di, double outStart, double dOut);

    // Fits every element's entry and exit into a window of `windowDuration`
    // seconds; exits leave first-in first-out and the last ends at the window's end.
    static std::vector<ElementSchedule> schedule(std::int64_t count, double windowDuration, double inDur,
                                                 double outDur, const Stagger& stagger, double cardDelay);
};

}  // namespace klipo
