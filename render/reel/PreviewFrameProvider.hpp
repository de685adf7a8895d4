#pragma once

#include <memory>

#include "render/reel/ReelFrameSource.hpp"

namespace klipo {

// Finished single frames of a built reel at any time of it, for the reel
// editor's stills. Fields never change; any thread may ask (not the 3D
// thread).
class PreviewFrameProvider {
public:
    explicit PreviewFrameProvider(const EffectsComposition::Built& built);

    // Held to 0…duration − 2 ms (a non-number counts as late). The frame
    // owns its pixels: a caller may keep any number. Throws the compositor's
    // Failure; the provider stays usable.
    std::shared_ptr<const Raster> image(double atOutputSeconds) const;
    // The time `image` draws for a request.
    double heldTime(double atOutputSeconds) const;

private:
    ReelFrameSource frames_;
    double outputDuration_;
};

}  // namespace klipo
