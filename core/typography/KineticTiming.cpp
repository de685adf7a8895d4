/*
 * Adds up how long a styled text needs. The scope decides how many elements the text splits into,
 * each gap between neighbours costs one stagger delay, and the entrance and exit durations come on
 * top. Both totals count through elementCount, so they agree on the split.
 */
#include "core/typography/KineticTiming.hpp"

#include <algorithm>

#include "core/support/Text.hpp"
#include "core/typography/KineticMath.hpp"

namespace klipo {

namespace {

bool isLineSeparator(char32_t c) {
    return c == U'\n' || c == U'\v' || c == U'\f' || c == U'\r' || c == U'\u0085' || c == U'\u2028' ||
           c == U'\u2029';
}

// Lines that hold at least one character; CR LF is one separator.
std::int64_t nonEmptyLineCount(std::string_view text) {
    std::int64_t lines = 0;
    bool lineHasText = false;
    for (char32_t c : Text::codePoints(text)) {
        if (isLineSeparator(c)) {
            // A separator closes a line only if something came before it, so blank lines and the
            // LF of CR LF add nothing. A line of spaces alone still counts.
            if (lineHasText) ++lines;
            lineHasText = false;
        } else {
            lineHasText = true;
        }
    }
    // The last line may end without a separator.
    if (lineHasText) ++lines;
    return lines;
}

// User-perceived characters whose first code point is not White_Space.
std::int64_t visibleCharacterCount(std::string_view text) {
    std::int64_t count = 0;
    for (const auto& cluster : Text::graphemeClusters(text)) {
        auto codePoints = Text::codePoints(cluster);
        if (!codePoints.empty() && !Text::isWhiteSpace(codePoints.front())) ++count;
    }
    return count;
}

// n elements start one after another with n - 1 delays between them, so a single element waits for
// none.
std::int64_t staggeredGaps(const KineticStyle& style, std::string_view text) {
    return std::max<std::int64_t>(KineticTiming::elementCount(style.scope, text) - 1, 0);
}

}  // namespace

std::int64_t KineticTiming::elementCount(AnimationScope scope, std::string_view text) {
    std::int64_t count = 1;
    switch (scope) {
        case AnimationScope::block:
            count = 1;
            break;
        case AnimationScope::line:
            count = nonEmptyLineCount(text);
            break;
        case AnimationScope::word:
            count = static_cast<std::int64_t>(KineticMath::words(text).size());
            break;
        case AnimationScope::character:
            count = visibleCharacterCount(text);
            break;
    }
    return std::max<std::int64_t>(count, 1);
}

double KineticTiming::inCompletionSec(const KineticStyle& style, std::string_view text) {
    double gaps = static_cast<double>(staggeredGaps(style, text));
    return style.stagger.delaySec * gaps + style.inPhase.durationSec;
}

double KineticTiming::minWindowSec(const KineticStyle& style, std::string_view text) {
    double gaps = static_cast<double>(staggeredGaps(style, text));
    double d = style.stagger.delaySec;
    // Four words with delay 0.09, entrance 0.56 and exit 0.22 need 0.83 + 0.2 + 0.49 = 1.52 s; a
    // single word comes to 0.98 and is raised to 1.2.
    double total = (style.inPhase.durationSec + d * gaps) + 0.2 + (d * gaps + style.outPhase.durationSec);
    return std::max(total, 1.2);
}

}  // namespace klipo
