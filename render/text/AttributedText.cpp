/*
 * Converts UTF-8 to UTF-16 and keeps attributes as runs over the result. The constructor also
 * fills the table from byte offsets to units that utf16Index reads, and starts with one run over
 * the whole text. The setters go through change, which rebuilds the run list so that it stays
 * ordered and without gaps.
 */
#include "render/text/AttributedText.hpp"

#include <algorithm>
#include <memory>

#include <unicode/ubrk.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

namespace klipo {

AttributedText::AttributedText(std::string_view utf8, TextAttributes attributes) {
    text_.reserve(utf8.size());
    // One entry more than there are bytes, so that the offset just past the text maps too.
    byteToUnit_.assign(utf8.size() + 1, 0);
    const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
    int32_t length = static_cast<int32_t>(utf8.size());
    for (int32_t i = 0; i < length;) {
        int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) c = 0xFFFD;
        // Filled in before the units are appended, so all bytes of a character get its first unit:
        // in "a😀b" bytes 1 to 4 map to 1 and byte 5 maps to 3.
        for (int32_t b = start; b < i; ++b) byteToUnit_[static_cast<std::size_t>(b)] = text_.size();
        if (c <= 0xFFFF) {
            text_.push_back(static_cast<char16_t>(c));
        } else {
            text_.push_back(static_cast<char16_t>(U16_LEAD(c)));
            text_.push_back(static_cast<char16_t>(U16_TRAIL(c)));
        }
    }
    byteToUnit_.back() = text_.size();
    runs_.push_back({{0, text_.size()}, std::move(attributes)});
}

std::size_t AttributedText::utf16Index(std::size_t byteOffset) const {
    return byteToUnit_[std::min(byteOffset, byteToUnit_.size() - 1)];
}

const TextAttributes& AttributedText::attributesAt(std::size_t index) const {
    // Runs are in order without gaps, so the first one that ends past the index holds it. An index
    // at or past the end gets the last run's attributes.
    for (const auto& run : runs_)
        if (index < run.range.end) return run.attributes;
    return runs_.back().attributes;
}

template <class Change>
void AttributedText::change(TextRange range, Change&& apply) {
    range.end = std::min(range.end, text_.size());
    // An empty text ends here too and keeps its single empty run, which attributesAt relies on.
    if (range.empty()) return;
    std::vector<Run> out;
    out.reserve(runs_.size() + 2);
    for (const Run& run : runs_) {
        // The run's parts before, inside and after the range.
        std::size_t cuts[4] = {run.range.begin, std::clamp(range.begin, run.range.begin, run.range.end),
                               std::clamp(range.end, run.range.begin, run.range.end), run.range.end};
        // Parts without length are skipped. For the range 2 to 4, a run 0 to 6 has the cuts 0, 2,
        // 4, 6; a run 6 to 9 has 6, 6, 6, 9 and is copied whole as part 2.
        for (int part = 0; part < 3; ++part) {
            if (cuts[part + 1] <= cuts[part]) continue;
            Run piece{{cuts[part], cuts[part + 1]}, run.attributes};
            if (part == 1) apply(piece.attributes);
            // Comparing with the piece just written also joins runs that became equal through this
            // change.
            if (!out.empty() && out.back().attributes == piece.attributes)
                out.back().range.end = piece.range.end;
            else
                out.push_back(std::move(piece));
        }
    }
    runs_ = std::move(out);
}

void AttributedText::setColor(TextRange range, const RGBAColor& color) {
    change(range, [&](TextAttributes& a) { a.color = color; });
}

void AttributedText::setFont(TextRange range, const Font& font) {
    change(range, [&](TextAttributes& a) { a.font = font; });
}

void AttributedText::setLigatures(TextRange range, bool on) {
    change(range, [&](TextAttributes& a) { a.ligatures = on; });
}

std::vector<std::size_t> AttributedText::graphemeBoundaries(TextRange range) const {
    // The end is clamped first and the begin against it, so a range past the text yields one
    // boundary, the text's length.
    range.end = std::min(range.end, text_.size());
    range.begin = std::min(range.begin, range.end);
    std::vector<std::size_t> bounds{range.begin};
    if (range.empty()) return bounds;
    UErrorCode status = U_ZERO_ERROR;
    // The iterator sees just the range, so its positions start at 0 and need range.begin added.
    UBreakIterator* it = ubrk_open(UBRK_CHARACTER, "", reinterpret_cast<const UChar*>(text_.data() + range.begin),
                                   static_cast<int32_t>(range.length()), &status);
    if (U_FAILURE(status) || !it) {
        // Without break data: code points, never half a surrogate pair.
        for (std::size_t i = range.begin + 1; i <= range.end; ++i)
            if (i == range.end || !U16_IS_TRAIL(text_[i])) bounds.push_back(i);
        if (it) ubrk_close(it);
        return bounds;
    }
    for (int32_t b = ubrk_next(it); b != UBRK_DONE; b = ubrk_next(it))
        bounds.push_back(range.begin + static_cast<std::size_t>(b));
    ubrk_close(it);
    return bounds;
}

}  // namespace klipo
