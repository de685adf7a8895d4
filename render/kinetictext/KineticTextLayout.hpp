#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/captions/CaptionStyle.hpp"
#include "core/geometry/GeometryTypes.hpp"
#include "core/typography/AnimationPrimitives.hpp"
#include "core/typography/Emphasis.hpp"
#include "render/image/ImageGeometry.hpp"
#include "render/text/TextLine.hpp"

namespace klipo {

// Lays a kinetic text out as one block of wrapped lines on a W × H canvas
// and cuts it into the elements that animate: one per character, word or
// line, or one for the block. Draws nothing. Canvas pixels, y up from the
// bottom edge; a font's point size is taken as pixels.
struct KineticTextLayout {
    // Where an element lies on one line.
    struct Fragment {
        std::shared_ptr<const TextLine> ctLine;  // the whole line
        double lineOriginX = 0;
        double baselineY = 0;
        double spanX0 = 0;  // the element's left and right x on the line
        double spanX1 = 0;
        double boxBottomY = 0;  // baseline − descent and + ascent of the base font
        double boxTopY = 0;

        ImageRect box() const {
            return ImageRect::xywh(spanX0, boxBottomY, std::max(spanX1 - spanX0, 0.0),
                                   std::max(boxTopY - boxBottomY, 0.0));
        }
    };

    struct Element {
        std::int64_t logicalIndex = 0;     // position in `elements`; its stagger slot
        std::vector<Fragment> fragments;  // one per line it touches, never empty
        std::optional<EmphasisStyle> emphasis;  // word scope only
        RGBAColor restFill;
        ImageRect restRect;  // union of the fragment boxes
        ImagePoint pivot;    // centre of `restRect`
    };

    struct Result {
        std::vector<Element> elements;
        double pointSize = 0;
        RGBAColor textColor;
        std::optional<TextShadow> shadow;
        double canvasWidth = 0;
        double canvasHeight = 0;
        AnimationScope scope = AnimationScope::block;  // the scope used, maybe coarser than asked
    };

    // Elements beyond this make the scope one step coarser, until the block.
    static constexpr std::size_t maxElements = 48;

    // None for an empty text or one that wraps into no line. `colorAnimated`
    // shapes the text white (the caller tints it per frame); `alignment`
    // "left" or "right" aligns lines on the widest line, anything else
    // centres them.
    static std::optional<Result> build(std::string_view text, const std::vector<EmphasisSpan>& emphasisSpans,
                                       const CaptionStyle& style, AnimationScope scope,
                                       const std::optional<NormalizedPoint>& position, bool colorAnimated,
                                       double width, double height,
                                       const std::optional<std::string>& alignment = std::nullopt);

    // The font at a weight: a variable face's 'wght' axis, else the family's
    // face whose weight is within 0.12 of the weight's trait, else for
    // semibold and heavier the emboldened copy, else the font unchanged.
    static Font applyWeight(const Font& font, FontWeight weight);
    // The weight trait the font reports.
    static double achievedWeight(const Font& font);

private:
    struct LineGeom {
        std::shared_ptr<const TextLine> ctLine;
        double originX = 0;
        double baselineY = 0;
        double width = 0;
        double boxBottomY = 0;
        double boxTopY = 0;
        TextRange range;
    };

    static std::optional<Font> applyVariableWeight(const Font& font, FontWeight weight, double size);
    static std::vector<Element> decompose(AnimationScope scope, const AttributedText& text,
                                          const std::vector<TextRange>& words, const std::vector<LineGeom>& lines,
                                          const std::map<std::int64_t, EmphasisStyle>& emphasis,
                                          const RGBAColor& restColor);
};

}  // namespace klipo
