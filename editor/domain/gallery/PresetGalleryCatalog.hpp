#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "editor/domain/gallery/PresetGalleryItem.hpp"

namespace klipo {

// The gallery's 120 cards: the 105 reference motions, the 6 original motions
// and the 9 formations, in that order, built once on first use.
struct PresetGalleryCatalog {
    static const std::vector<PresetGalleryItem>& all();

    // A formation's title from its one-line description: the text before the
    // first em dash, trimmed.
    static std::string title(std::string_view description);

    // The formation's duration and count in its demonstration.
    static double formationDurationSec(DeviceChoreographyPreset formation);
    static std::int64_t formationPreviewCount(DeviceChoreographyPreset formation);
};

}  // namespace klipo
