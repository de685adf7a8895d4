#pragma once

#include <optional>
#include <string_view>

#include "core/theme/TransitionStyle.hpp"
#include "core/theme/TransitionTiming.hpp"
#include "render/image/Image.hpp"

namespace klipo {

// A kernel that samples the outgoing and incoming frames (both cropped to
// the output) and numeric arguments, and returns the blended frame over
// `rect`. Progress 0 must show the outgoing frame and 1 the incoming one.
using TransitionKernel = Image (*)(const Image& outgoing, const Image& incoming, const ImageRect& rect,
                                   const float* args, int argCount);

// The custom transition kernels, looked up by function name. Ours are
// compiled in, so both are always present; a set without them (as a renderer
// would see with a missing kernel library) makes their styles fall back to
// the wipe.
struct TransitionKernels {
    std::optional<TransitionKernel> crosswarp;
    std::optional<TransitionKernel> ripple;

    static const TransitionKernels& builtIn();
    static std::optional<TransitionKernel> named(std::string_view functionName);
};

// The one blend of two full frames during a transition.
struct TransitionBlend {
    // `eased` is used unchanged, also outside 0…1. The result is confined to
    // `rect`.
    static Image blend(const Image& outgoing, const Image& incoming, const ImageRect& rect, double eased,
                       TransitionStyle style, const std::optional<TransitionParams>& params,
                       const TransitionKernels& kernels = TransitionKernels::builtIn());
};

}  // namespace klipo
