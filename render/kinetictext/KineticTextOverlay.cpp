/*
 * Prepares kinetic captions once and blends them over frames many times. `make` lays out each
 * usable caption and keeps its element group with its window; captions that cannot be drawn are
 * passed over. For a given time `drawn` picks and orders the layers, and both `apply` and
 * `activeOrders` go through it, so what is reported is what is composited.
 */
#include "render/kinetictext/KineticTextOverlay.hpp"

#include <algorithm>

#include "core/support/Text.hpp"
#include "render/text/FontRegistry.hpp"

namespace klipo {

namespace {

// Overlapping captions beyond this many are not drawn; the latest win.
constexpr std::size_t kMaxDrawn = 2;

}  // namespace

std::optional<KineticTextOverlay> KineticTextOverlay::make(const std::optional<Narration>& narration,
                                                           double outputWidth, double outputHeight, double fps) {
    if (!narration || narration->captions.empty()) return std::nullopt;
    KineticTextOverlay overlay;
    for (std::size_t i = 0; i < narration->captions.size(); ++i) {
        const Caption& caption = narration->captions[i];
        if (!caption.kinetic) continue;
        CaptionStyle style = caption.resolvedStyle(narration->style);
        // Has to come before `build`, which resolves the style's font.
        FontRegistry::shared().registerFontIfNeeded(style.fontPath);
        std::string text = Text::trimmed(caption.text);
        if (text.empty()) continue;
        const double window = caption.window.endSec - caption.window.startSec;
        // Written as a negation so that a window that is not a number is refused along with empty
        // and reversed ones.
        if (!(window > 0)) continue;
        const KineticStyle& kinetic = *caption.kinetic;
        const bool colorAnimated = kinetic.inPhase.color.has_value() || kinetic.outPhase.color.has_value();
        auto layout = KineticTextLayout::build(text, caption.emphasis, style, kinetic.scope, caption.position,
                                               colorAnimated, outputWidth, outputHeight, std::nullopt);
        if (!layout) continue;
        auto group = KineticElementGroup::make(*layout, kinetic, window, fps, 0);
        if (!group) continue;
        // `order` is the index in the narration, not among the layers, so skipped captions do not
        // shift it.
        overlay.layers_.push_back(
            Layer{std::move(*group), caption.window.startSec, caption.window.endSec, static_cast<std::int64_t>(i)});
    }
    if (overlay.layers_.empty()) return std::nullopt;
    return overlay;
}

// The pointers lead into `layers_` and hold only as long as the overlay stays in place.
std::vector<const KineticTextOverlay::Layer*> KineticTextOverlay::drawn(double t) const {
    std::vector<const Layer*> active;
    for (const Layer& layer : layers_)
        if (layer.startSec <= t && t < layer.endSec) active.push_back(&layer);
    std::stable_sort(active.begin(), active.end(), [](const Layer* a, const Layer* b) {
        if (a->startSec != b->startSec) return a->startSec < b->startSec;
        return a->order < b->order;
    });
    // The latest starters are at the back, so the front is cut: starts of 1, 2 and 3 leave 2 and
    // 3.
    if (active.size() > kMaxDrawn) active.erase(active.begin(), active.end() - kMaxDrawn);
    return active;
}

std::vector<std::int64_t> KineticTextOverlay::activeOrders(double t) const {
    std::vector<std::int64_t> out;
    for (const Layer* layer : drawn(t)) out.push_back(layer->order);
    return out;
}

Image KineticTextOverlay::apply(const Image& frame, double t) const {
    Image result = frame;
    // Later layers land on top. Each group runs on time since its own start, and one that renders
    // nothing leaves the picture as it was.
    for (const Layer* layer : drawn(t))
        if (auto image = layer->group.render(t - layer->startSec)) result = image->over(result);
    return result;
}

}  // namespace klipo
