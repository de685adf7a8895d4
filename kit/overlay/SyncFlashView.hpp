#pragma once

#include "core/flow/SyncFlash.hpp"
#include "core/theme/RGBAColor.hpp"

namespace klipo {

// The full-screen sync flash: opaque sRGB magenta over every safe-area region,
// letting every touch through to the app beneath.
struct SyncFlashView {
    static constexpr RGBAColor color{SyncFlash::red, SyncFlash::green, SyncFlash::blue, 1.0};
    static constexpr bool ignoresSafeArea = true;
    static constexpr bool takesTouches = false;
};

}  // namespace klipo
