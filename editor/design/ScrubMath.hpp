#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/support/EditRanges.hpp"

namespace klipo {

// Every value the scrub field writes is clamped into its ClosedRange.

// The arithmetic behind the scrub field, free of widgets.
namespace ScrubMath {

// Decimals named by a printf format: the digits right after its first ".",
// 2 when there is no format, no "." or no digits there. "%.0f°" gives 0.
int decimals(const std::optional<std::string>& format);

// Fixed point with exactly `decimals` decimals and "." whatever the locale;
// nothing else of a format ever shows.
std::string plain(double value, int decimals);

// Text to number: "," reads as "."; only numeric characters, "." and "-"
// are kept (so '1e3' is 13 and '12 px' is 12); what is left must be one
// whole decimal number. '1,234.5', '-', '.' and '' give none.
std::optional<double> parse(std::string_view text);

// Rounds to the nearest integer, halves away from zero (2.5 → 3, −2.5 → −3).
double roundHalfAwayFromZero(double value);

// Lower bound unless lower ≤ value, then upper unless value < upper; a NaN
// ends at the lower bound.
double clamp(double value, const ClosedRange& range);

// Value change per point of drag: range ÷ 170, or one displayed step for a
// range without width.
double step(const ClosedRange& range, int decimals);

// The value a drag of `delta` points gives: start plus the scaled offset
// (0.16 of it when fine), snapped to the shown decimals, then clamped.
// Always recomputed from the start, so rounding never accumulates.
double scrubbed(double start, double delta, bool fine, const ClosedRange& range, int decimals);

}  // namespace ScrubMath
}  // namespace klipo
