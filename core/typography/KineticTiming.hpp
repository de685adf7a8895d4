#pragma once

#include <cstdint>
#include <string_view>

#include "core/typography/Kinetics.hpp"

namespace klipo {

// How long a kinetic text needs on screen, for sizing caption and card windows.
struct KineticTiming {
    // Elements of `text` under `scope`; at least 1, so an empty text is one element.
    static std::int64_t elementCount(AnimationScope scope, std::string_view text);
    // When the last element has finished entering, with the stagger unshortened.
    static double inCompletionSec(const KineticStyle& style, std::string_view text);
    // Every element enters, the text holds 0.2 s, every element exits; never below 1.2 s.
    static double minWindowSec(const KineticStyle& style, std::string_view text);
};

}  // namespace klipo
