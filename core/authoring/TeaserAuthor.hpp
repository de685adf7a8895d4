#pragma once

#include <string_view>

#include "core/effects/EffectsSpec.hpp"
#include "core/authoring/TeaserSpec.hpp"

namespace klipo {

// Turns a teaser into an effects document whose only visible content is one
// title card per beat, so the ordinary reel pipeline can export it. The
// document expects a placeholder source of `sourceSeconds` and cuts all of it.
struct TeaserAuthor {
    static constexpr double sourceSeconds = 0.3;
    static constexpr std::string_view defaultPreset = "fade-up";

    // Pure: one teaser always gives one document.
    static EffectsSpec author(const TeaserSpec& teaser);
};

}  // namespace klipo
