#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/captions/Narration.hpp"
#include "render/image/Image.hpp"

namespace klipo {

// Draws a narration's lower-third caption bars over frames. Every caption is
// drawn once, when the overlay is made; a frame only picks the active
// caption and composites it, faded near its window's ends. Immutable: one
// overlay may be applied from several threads at once.
class CaptionOverlay {
public:
    // None without a narration, without captions, for a placement other
    // than `lowerThird`, or when no caption could be drawn. Sizes are output
    // pixels; the layout uses them as given, the drawing rounds them.
    static std::optional<CaptionOverlay> make(const std::optional<Narration>& narration, double outputWidth,
                                              double outputHeight);

    // The frame with the first caption whose window holds `outputSeconds`
    // composited over it (source over), or the frame itself.
    Image apply(const Image& frame, double outputSeconds) const;
    // The caption's opacity at a time inside its window: a linear fade in
    // and out over min(window / 2, fade) seconds.
    static double opacity(double startSec, double endSec, double fadeSec, double t);

    // Registers a font file for the process, once per expanded path; the
    // registry every text renderer shares.
    static void registerFontIfNeeded(const std::optional<std::string>& path);

    std::size_t layerCount() const { return layers_.size(); }

private:
    struct Layer {
        // Only the bar's pixels, placed on the canvas; the rest of the
        // canvas would be transparent anyway.
        Image image;
        double startSec = 0;
        double endSec = 0;
        double fadeSec = 0;
    };
    std::vector<Layer> layers_;
};

}  // namespace klipo
