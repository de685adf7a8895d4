#pragma once

#include <optional>

#include "core/geometry/GeometryTypes.hpp"
#include "core/titlecards/CardText.hpp"
#include "render/kinetictext/KineticElementGroup.hpp"

namespace klipo {

// The kinetic text of a text layer or title card: a card text laid out at a
// centre, measured, and made into its element group.
class KineticTextBlock {
public:
    KineticTextBlock(const CardText& cardText, NormalizedPoint centerNorm, double windowDuration, double outputWidth,
                     double outputHeight, double fps);

    // None when the text lays out to nothing or nothing could be rasterised.
    const std::optional<KineticElementGroup>& group() const { return group_; }
    // Height of the union of the elements' rest rectangles; 0 without a
    // layout.
    double measuredHeight() const { return measuredHeight_; }

    // The caption style a card text lays out with on a canvas of that size:
    // its lines are at most `maxWidthFraction` of the canvas width, however
    // the canvas is turned.
    static CaptionStyle captionStyle(const CardText& cardText, double outputWidth, double outputHeight);
    // The union of the elements' rest rectangles; empty without elements.
    static ImageRect unionRect(const KineticTextLayout::Result& layout);

private:

    std::optional<KineticElementGroup> group_;
    double measuredHeight_ = 0;
};

}  // namespace klipo
