#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace klipo {

// Where a finding points in the document: dotted keys and zero-based
// [indices] from the root, no blanks ("scenes[0].layers[3].text.sizeFraction").
// Built a step at a time; reads as the text it spells.
class FindingPath {
public:
    explicit FindingPath(std::string_view key) : text_(key) {}
    FindingPath(std::string_view key, std::size_t index) : text_(key) { appendIndex(index); }

    // This path, then "." and `name` (which may hold dots itself:
    // "device.screen"), then "[index]" when given.
    FindingPath key(std::string_view name) const {
        FindingPath path = *this;
        path.text_.append(".").append(name);
        return path;
    }
    FindingPath key(std::string_view name, std::size_t index) const {
        FindingPath path = key(name);
        path.appendIndex(index);
        return path;
    }

    const std::string& text() const { return text_; }
    operator const std::string&() const { return text_; }

private:
    void appendIndex(std::size_t index) { text_.append("[").append(std::to_string(index)).append("]"); }

    std::string text_;
};

}  // namespace klipo
