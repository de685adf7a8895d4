#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/captions/Narration.hpp"
#include "render/kinetictext/KineticElementGroup.hpp"

namespace klipo {

// Draws a narration's kinetic captions over frames: every caption with a
// kinetic style becomes an element group over its window when the overlay
// is made; a frame composites the active ones, at most the two that started
// last. Immutable: one overlay may be applied from several threads at once.
class KineticTextOverlay {
public:
    // None without a narration or when no caption can be drawn.
    static std::optional<KineticTextOverlay> make(const std::optional<Narration>& narration, double outputWidth,
                                                  double outputHeight, double fps);

    Image apply(const Image& frame, double outputSeconds) const;

    // The captions (by their index in the narration) drawn at `outputSeconds`,
    // bottom first.
    std::vector<std::int64_t> activeOrders(double outputSeconds) const;
    std::size_t layerCount() const { return layers_.size(); }

private:
    struct Layer {
        KineticElementGroup group;
        double startSec = 0;
        double endSec = 0;
        std::int64_t order = 0;
    };
    std::vector<const Layer*> drawn(double t) const;

    std::vector<Layer> layers_;
};

}  // namespace klipo
