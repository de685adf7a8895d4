/*
 * Limits, ranks and stores the staggered starts of text elements. An element's index goes through
 * `rank` to get its firing position, which `startOffset` turns into seconds.
 */
#include "core/typography/AnimationPrimitives.hpp"

#include <algorithm>
#include <cmath>

#include "core/support/JsonReader.hpp"
#include "core/support/JsonWriter.hpp"
#include "core/typography/KineticMath.hpp"

namespace klipo {

namespace {

// A non-number counts as 0.
double nonNegative(double x) { return x >= 0 ? x : 0; }

}  // namespace

// A delay of -0.2 becomes 0 and an overlap of 1.5 becomes 1.
Stagger::Stagger(double delaySec, StaggerOrder order, double overlap, std::int64_t seed)
    : delaySec(nonNegative(delaySec)), order(order), overlap(KineticMath::clamp01(overlap)), seed(seed) {}

// Computes the ranking of all elements on each call and picks one entry, so the cost grows with
// `count`.
std::int64_t Stagger::rank(std::int64_t of, std::int64_t count) const {
    auto ranks = KineticMath::ranks(order, count, seed);
    if (of < 0 || of >= static_cast<std::int64_t>(ranks.size())) return 0;
    return ranks[static_cast<std::size_t>(of)];
}

// Rank 3 with a delay of 0.5 starts at 1.5 s.
double Stagger::startOffset(std::int64_t rank) const {
    return static_cast<double>(std::max<std::int64_t>(rank, 0)) * delaySec;
}

void read(const JsonReader& r, Stagger& v) {
    Stagger s;
    r.optional("delaySec", s.delaySec);
    r.optional("order", s.order);
    r.optional("overlap", s.overlap);
    r.optional("seed", s.seed);
    // Rebuilt through the constructor so that decoded values are limited as well.
    v = Stagger(s.delaySec, s.order, s.overlap, s.seed);
}

void write(JsonWriter& w, const Stagger& v) {
    w.field("delaySec", v.delaySec);
    w.field("order", v.order);
    w.field("overlap", v.overlap);
    w.field("seed", v.seed);
}

}  // namespace klipo
