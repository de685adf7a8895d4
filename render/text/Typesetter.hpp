#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "render/text/TextLine.hpp"

namespace klipo {

// Breaks an attributed text into lines. The text is shaped once for
// measuring; every line is shaped again on its own when it is made.
class Typesetter {
public:
    explicit Typesetter(const AttributedText& text);

    // How many UTF-16 units from `start` make the next line at `width`: up
    // to the last line break opportunity whose text, without its trailing
    // white space, fits; a mandatory break (after a line separator) ends the
    // line early. When no opportunity fits, as many whole user-perceived
    // characters as fit, never fewer than one. 0 only at the end.
    std::size_t suggestLineBreak(std::size_t start, double width) const;
    std::shared_ptr<const TextLine> createLine(TextRange range) const { return TextLine::make(text_, range); }

    // Lines for the whole text at `width` (taken as at least 1): the break
    // loop, at least one character per line.
    std::vector<std::shared_ptr<const TextLine>> lines(double width) const;

private:
    struct Opportunity {
        std::size_t position = 0;
        bool mandatory = false;
    };

    const AttributedText& text_;
    std::vector<double> prefix_;  // advance of [0, i)
    std::vector<Opportunity> opportunities_;
    std::vector<std::size_t> graphemes_;
};

}  // namespace klipo
