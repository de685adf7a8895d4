#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/typography/KineticMath.hpp"
#include "core/typography/Kinetics.hpp"
#include "render/image/Image.hpp"
#include "render/image/ImageContext.hpp"
#include "render/kinetictext/KineticTextLayout.hpp"

namespace klipo {

// One kinetic text made ready to animate: every element's entry and exit
// fixed by the stagger schedule, every fragment rasterised once (with its
// shadow, and a highlight plate for emphasised words). A frame only
// transforms, filters and composites these rasters, lazily. Immutable once
// made: any number of threads may render it at once.
class KineticElementGroup {
public:
    // Bounds on the pixels a document can make a group hold. A fragment (or
    // plate) over `maxBitmapPixels` even at raster scale 1 cannot be made
    // and is dropped, as is any bitmap once the group's rasters reach
    // `maxGroupPixels`.
    struct RasterLimits {
        std::int64_t maxBitmapPixels = std::int64_t{1} << 26;
        std::int64_t maxGroupPixels = std::int64_t{1} << 27;
    };
    // Above this a fragment's raster scale steps down (never below 1).
    static constexpr std::int64_t maxScaledFragmentPixels = 8 * 1024 * 1024;

    // None when the layout has no element or nothing could be rasterised.
    // `cardDelay` delays every entry; `fps` is taken as at least 1.
    static std::optional<KineticElementGroup> make(const KineticTextLayout::Result& layout,
                                                   const KineticStyle& kinetic, double windowDuration, double fps,
                                                   double cardDelay);
    static std::optional<KineticElementGroup> make(const KineticTextLayout::Result& layout,
                                                   const KineticStyle& kinetic, double windowDuration, double fps,
                                                   double cardDelay, const RasterLimits& limits);

    // The group at `u` seconds from the start of its window (any value); none
    // when no element is visible.
    std::optional<Image> render(double atLocal) const;

    // Where groups blur their shadows when they are made: two threads (the
    // pixels do not depend on the count) and a pool of intermediates kept
    // from one group to the next.
    static const ImageContext& bakeContext();

    // Rasters are drawn at 1, 2 or 3 pixels per canvas pixel: the largest
    // scale the phases and the idle wobble reach, rounded up.
    static int rasterScale(const KineticStyle& kinetic);
    // Canvas pixels around a fragment's box: 4, plus the shadow's reach.
    static double padding(const std::optional<TextShadow>& shadow, double H);
    // `rasterScale` lowered for one fragment until its padded raster holds at
    // most `maxScaledFragmentPixels` or the scale is 1.
    static int fragmentScale(double width, double height, double pad, int rasterScale);

    // What a group holds, for inspection.
    struct ElementInfo {
        std::int64_t ordinal = 0;
        KineticMath::ElementSchedule schedule;
        std::size_t fragmentCount = 0;
        std::vector<int> fragmentScales;
        std::optional<ImageRect> highlightRect;  // the plate on the canvas
        double emphasisScale = 1;
    };
    std::vector<ElementInfo> elements() const;
    bool colorAnimated() const { return colorAnimated_; }
    double canvasHeight() const { return H_; }
    double fps() const { return fps_; }
    double clipOutset() const { return clipOutset_; }
    // Pixels held by all rasters.
    std::int64_t rasterPixels() const { return rasterPixels_; }

private:
    struct RasterFragment {
        Image glyph;                  // colour-animated groups: white glyphs to tint
        std::optional<Image> shadow;  // colour-animated groups with a shadow
        Image baked;                  // the glyph over its shadow, as drawn when not tinted
        ImageTransform placement;     // raster pixels to canvas
        int scale = 1;
    };
    struct Elem {
        std::int64_t ordinal = 0;
        KineticMath::ElementSchedule schedule;
        ImagePoint pivot;
        ImageRect restRect;
        RGBAColor restFill;
        double emphasisScale = 1;
        std::vector<RasterFragment> fragments;
        std::optional<Image> highlight;
        ImageTransform highlightPlacement;
    };

    KineticElementGroup() = default;
    std::optional<Image> renderElement(const Elem& e, double u) const;

    std::vector<Elem> elems_;
    KineticStyle kinetic_;
    bool colorAnimated_ = false;
    double H_ = 0;
    double fps_ = 1;
    double clipOutset_ = 0;
    std::int64_t rasterPixels_ = 0;
};

}  // namespace klipo
