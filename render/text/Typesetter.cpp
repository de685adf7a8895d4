/*
 * Cuts an attributed text into lines by arithmetic on prefix sums. The constructor measures the
 * whole text and records where lines may end; suggestLineBreak only looks those tables up, and
 * lines() calls it again from the end of each line. The text is held by reference, so it must
 * outlive the typesetter and stay unchanged.
 */
#include "render/text/Typesetter.hpp"

#include <algorithm>

#include <unicode/ubrk.h>

#include "core/support/Text.hpp"

namespace klipo {

namespace {

// Widths compare with a little slack: a line measured at exactly the width
// it was made for must still fit.
constexpr double kFitSlack = 1e-9;

}  // namespace

Typesetter::Typesetter(const AttributedText& text) : text_(text) {
    const std::size_t n = text.length();
    std::vector<double> advances = measureAdvances(text, {0, n});
    prefix_.assign(n + 1, 0.0);
    // Makes the advance of [a, b) one subtraction: advances 5, 7, 6 give 0, 5, 12, 18, so units 1
    // and 2 measure 18 - 5 = 13.
    for (std::size_t i = 0; i < n; ++i) prefix_[i + 1] = prefix_[i] + advances[i];
    graphemes_ = text.graphemeBoundaries();

    UErrorCode status = U_ZERO_ERROR;
    UBreakIterator* it = n ? ubrk_open(UBRK_LINE, "", reinterpret_cast<const UChar*>(text.text().data()),
                                       static_cast<int32_t>(n), &status)
                           : nullptr;
    if (it && U_SUCCESS(status)) {
        for (int32_t b = ubrk_next(it); b != UBRK_DONE; b = ubrk_next(it)) {
            int32_t rule = ubrk_getRuleStatus(it);
            opportunities_.push_back({static_cast<std::size_t>(b), rule >= UBRK_LINE_HARD && rule < UBRK_LINE_HARD_LIMIT});
        }
    } else if (n) {
        // Without break data every character boundary will do.
        for (std::size_t g = 1; g < graphemes_.size(); ++g) opportunities_.push_back({graphemes_[g], false});
    }
    if (it) ubrk_close(it);
}

std::size_t Typesetter::suggestLineBreak(std::size_t start, double width) const {
    const std::size_t n = text_.length();
    if (start >= n) return 0;
    const std::u16string& s = text_.text();
    std::size_t best = 0;
    // Strictly after `start`, so a break at `start` itself cannot end an empty line.
    auto first = std::upper_bound(opportunities_.begin(), opportunities_.end(), start,
                                  [](std::size_t v, const Opportunity& o) { return v < o.position; });
    for (auto it = first; it != opportunities_.end(); ++it) {
        std::size_t visibleEnd = it->position;
        while (visibleEnd > start && Text::isWhiteSpace(s[visibleEnd - 1])) --visibleEnd;
        // Trailing white space may hang over: in "ab cd" at 10 pixels a unit and width 20, the
        // break at 3 measures 20 and fits.
        if (prefix_[visibleEnd] - prefix_[start] > width + kFitSlack) break;
        best = it->position;
        if (it->mandatory) break;
    }
    if (best > start) return best - start;

    // Nothing breakable fits: whole characters, at least one.
    auto g = std::upper_bound(graphemes_.begin(), graphemes_.end(), start);
    // The first boundary is taken whatever its width; only later ones are measured.
    std::size_t end = g != graphemes_.end() ? *g : n;
    for (++g; g != graphemes_.end() && prefix_[*g] - prefix_[start] <= width + kFitSlack; ++g) end = *g;
    return end - start;
}

std::vector<std::shared_ptr<const TextLine>> Typesetter::lines(double width) const {
    std::vector<std::shared_ptr<const TextLine>> out;
    width = std::max(width, 1.0);
    for (std::size_t start = 0; start < text_.length();) {
        // Keeps the loop moving forward.
        std::size_t count = std::max<std::size_t>(suggestLineBreak(start, width), 1);
        out.push_back(createLine({start, start + count}));
        start += count;
    }
    return out;
}

}  // namespace klipo
