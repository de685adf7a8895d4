/*
 * Turns typed text and sideways drags into numbers for a numeric field. The decimals read from a
 * format set both the fixed-point text and the grid a drag snaps to. A drag goes through step,
 * rounding and clamp in that order, while typed text passes through parse, which leaves clamping
 * to the caller. The functions keep no state between calls.
 */
#include "editor/design/ScrubMath.hpp"

#include <charconv>
#include <cmath>

#include <unicode/uchar.h>

#include "core/support/NumberText.hpp"
#include "core/support/Text.hpp"

namespace klipo::ScrubMath {

int decimals(const std::optional<std::string>& format) {
    if (!format) return 2;
    auto point = format->find('.');
    if (point == std::string::npos) return 2;
    // The run of numeric characters after the point; only ASCII digits read
    // as an integer, anything else in the run leaves the default.
    std::u32string after = Text::codePoints(std::string_view(*format).substr(point + 1));
    std::string run;
    for (char32_t c : after) {
        if (u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) == U_NT_NONE) break;
        if (c < U'0' || c > U'9') return 2;
        run += static_cast<char>(c);
    }
    if (run.empty()) return 2;
    int value = 0;
    auto [end, error] = std::from_chars(run.data(), run.data() + run.size(), value);
    // Digits too many for an int, as in "%.99999999999f", report out of range here and give the
    // default 2.
    if (error != std::errc() || end != run.data() + run.size()) return 2;
    return value;
}

std::string plain(double value, int decimals) { return NumberText::fixed(value, decimals); }

std::optional<double> parse(std::string_view text) {
    std::string kept;
    for (char32_t c : Text::codePoints(text)) {
        // Grouping commas turn into points too, so "1,234.5" becomes "1.234.5"; from_chars stops
        // at the second point and the end check below rejects it.
        if (c == U',') c = U'.';
        bool numeric = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
        if (numeric || c == U'.' || c == U'-') kept += Text::fromCodePoints(std::u32string(1, c));
    }
    if (kept.empty()) return std::nullopt;
    // Plain decimal notation only: what from_chars(fixed) reads is exactly an
    // optional "-", digits and at most one point, with at least one digit.
    double value = 0;
    auto [end, error] = std::from_chars(kept.data(), kept.data() + kept.size(), value, std::chars_format::fixed);
    if (error != std::errc() || end != kept.data() + kept.size()) return std::nullopt;
    return value;
}

double roundHalfAwayFromZero(double value) { return std::round(value); }

double clamp(double value, const ClosedRange& range) {
    double v = range.lower <= value ? value : range.lower;
    return v < range.upper ? v : range.upper;
}

double step(const ClosedRange& range, int decimals) {
    double span = range.upper - range.lower;
    return span > 0 ? span / 170 : std::pow(10.0, -decimals);
}

double scrubbed(double start, double delta, bool fine, const ClosedRange& range, int decimals) {
    double factor = fine ? 0.16 : 1.0;
    // With a range of 0 to 170 a step is 1, so a fine drag of 5 points from 10 gives 10.8, which
    // snaps to 11 at 0 decimals.
    double raw = start + factor * (step(range, decimals) * delta);
    double q = std::pow(10.0, -decimals);
    // Clamping comes last so a bound off the decimal grid holds: with an upper bound of 0.125 and
    // 2 decimals, 0.13 ends at 0.125.
    return clamp(roundHalfAwayFromZero(raw / q) * q, range);
}

}  // namespace klipo::ScrubMath
