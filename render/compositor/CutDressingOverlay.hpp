#pragma once

#include <optional>
#include <vector>

#include "core/effects/CutDressing.hpp"
#include "core/theme/RGBAColor.hpp"
#include "render/image/Image.hpp"

namespace klipo {

// Tints the frames around the seams where a reel's cuts join two stretches
// of footage: a white flash or a warm light leak, strongest at the seam.
// A plain value; any thread may apply it.
struct CutDressingOverlay {
    std::vector<double> seams;  // composition seconds
    CutDressing dressing;
    ImageRect bounds;           // the output frame

    // The tint at `compositionSeconds`, its alpha included; none away from
    // the seams or when it would not show.
    std::optional<RGBAColor> tint(double compositionSeconds) const;
    Image apply(const Image& image, double compositionSeconds) const;

    bool operator==(const CutDressingOverlay&) const = default;
};

}  // namespace klipo
