#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "render/text/AttributedText.hpp"

namespace klipo {

// One typeset line: shaped glyphs in visual order, left to right from the
// line's origin on its baseline. Immutable; shared by the layouts and
// rasters that draw it.
class TextLine {
public:
    struct Glyph {
        uint32_t id = 0;
        double x = 0;  // pen position from the line origin, pixels
        double y = 0;  // offset above the baseline, pixels
    };
    // Glyphs of one font and colour.
    struct GlyphRun {
        Font font;
        RGBAColor color;
        std::vector<Glyph> glyphs;
    };
    // A cluster: the characters [begin, end) drawn between x0 and x1.
    struct Cluster {
        std::size_t begin = 0;
        std::size_t end = 0;
        double x0 = 0;
        double x1 = 0;
        bool rightToLeft = false;
    };

    // Shapes `range` of the text: bidirectional runs in visual order, each
    // character in the first face that has it (its own font, then the
    // system font and its fallback, then any face that covers it).
    static std::shared_ptr<const TextLine> make(const AttributedText& text, TextRange range);

    // Positions are those of the source text.
    TextRange stringRange() const { return range_; }
    // The sum of the advances, trailing white space included.
    double typographicWidth() const { return width_; }
    // The caret x of a position: the leading edge of the character there,
    // the trailing edge of the last character at the line's end; positions
    // inside a cluster (a ligature) are spread evenly over it.
    double offsetForStringIndex(std::size_t index) const;

    const std::vector<GlyphRun>& runs() const { return runs_; }
    const std::vector<Cluster>& clusters() const { return clusters_; }

private:
    TextRange range_;
    double width_ = 0;
    std::vector<GlyphRun> runs_;
    std::vector<Cluster> clusters_;  // in visual order
};

// The advance of every cluster of `range`, credited to the cluster's first
// position (other positions 0): what line breaking measures with.
std::vector<double> measureAdvances(const AttributedText& text, TextRange range);

}  // namespace klipo
