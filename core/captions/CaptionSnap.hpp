#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include "core/geometry/GeometryTypes.hpp"
#include "core/support/JsonEnum.hpp"

namespace klipo {

// Snaps a caption's rectangle, while it is dragged on the canvas, to the
// canvas centre lines and the safe-area edges. Output pixels, y down.
struct CaptionSnap {
    enum class GuideKind { leftEdge, rightEdge, topEdge, bottomEdge, centerX, centerY };

    struct Guide {
        GuideKind kind = GuideKind::leftEdge;
        // The x of a vertical guide (left, right, centerX), else the y of a
        // horizontal one.
        double coordinate = 0;
        bool operator==(const Guide&) const = default;
    };

    struct Result {
        PixelRect rect;
        std::vector<Guide> guides;  // at most one moving x, then at most one moving y
        bool operator==(const Result&) const = default;
    };

    // Each axis moves to its nearest guide within `threshold` (inclusive);
    // on equal distance the centre line wins, then the left or top edge. A
    // negative threshold never snaps. The size never changes.
    static Result resolve(const PixelRect& proposed, double canvasW, double canvasH, double safeInset,
                          double threshold);
};

template <>
struct JsonEnum<CaptionSnap::GuideKind> {
    static constexpr std::string_view typeName = "GuideKind";
    static constexpr std::pair<CaptionSnap::GuideKind, std::string_view> cases[] = {
        {CaptionSnap::GuideKind::leftEdge, "leftEdge"},   {CaptionSnap::GuideKind::rightEdge, "rightEdge"},
        {CaptionSnap::GuideKind::topEdge, "topEdge"},     {CaptionSnap::GuideKind::bottomEdge, "bottomEdge"},
        {CaptionSnap::GuideKind::centerX, "centerX"},     {CaptionSnap::GuideKind::centerY, "centerY"},
    };
};

}  // namespace klipo
