#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/theme/RGBAColor.hpp"
#include "render/text/Font.hpp"

namespace klipo {

// A half-open range of UTF-16 code units: positions in the text engine are
// counted in UTF-16 units, as line ranges and caret indices are.
struct TextRange {
    std::size_t begin = 0;
    std::size_t end = 0;

    std::size_t length() const { return end > begin ? end - begin : 0; }
    bool empty() const { return end <= begin; }
    bool operator==(const TextRange&) const = default;
};

struct TextAttributes {
    Font font;
    RGBAColor color = RGBAColor::black;
    // Off keeps every character's own glyphs (ligatures the script needs
    // stay).
    bool ligatures = true;

    bool operator==(const TextAttributes&) const = default;
};

// A text with attributes over ranges of it. The text is kept as UTF-16;
// malformed UTF-8 input becomes U+FFFD.
class AttributedText {
public:
    struct Run {
        TextRange range;
        TextAttributes attributes;
    };

    AttributedText(std::string_view utf8, TextAttributes attributes);

    const std::u16string& text() const { return text_; }
    std::size_t length() const { return text_.size(); }
    // The UTF-16 position of a byte offset of the UTF-8 text (a byte inside
    // a character maps to that character's start; past the end, the end).
    std::size_t utf16Index(std::size_t byteOffset) const;
    TextRange utf16Range(std::size_t byteBegin, std::size_t byteEnd) const {
        return {utf16Index(byteBegin), utf16Index(byteEnd)};
    }

    void setColor(TextRange range, const RGBAColor& color);
    void setFont(TextRange range, const Font& font);
    void setLigatures(TextRange range, bool on);

    // Runs in text order, covering the text; neighbours differ.
    const std::vector<Run>& runs() const { return runs_; }
    const TextAttributes& attributesAt(std::size_t index) const;

    // Boundaries of user-perceived characters, 0 and the length included.
    std::vector<std::size_t> graphemeBoundaries() const { return graphemeBoundaries({0, text_.size()}); }
    // The same within `range` (its ends included), positions in the whole text.
    std::vector<std::size_t> graphemeBoundaries(TextRange range) const;

private:
    template <class Change>
    void change(TextRange range, Change&& apply);

    std::u16string text_;
    std::vector<std::size_t> byteToUnit_;
    std::vector<Run> runs_;
};

}  // namespace klipo
