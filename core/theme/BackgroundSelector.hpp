#pragma once

#include <string>
#include <string_view>

#include "core/theme/BackgroundFill.hpp"

namespace klipo {

// Turns the command-line background option into a fill: a catalog id, a hex
// colour ("#…" or "solid:…"), "gradient" or "gradient:<hex>,<hex>…[@angle]",
// or an image path. Throws Failure with a sentence for the user.
struct BackgroundSelector {
    static BackgroundFill resolve(std::string_view option);
    // The catalog's ids in order, joined by ", ".
    static std::string catalogIDs();
};

}  // namespace klipo
