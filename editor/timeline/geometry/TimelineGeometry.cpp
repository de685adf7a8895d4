/*
 * Turns scene spans and a composition into the positions, widths and texts of a timeline.
 * TimelineGeometry::make picks the scale in pixels per second, and the blocks, transition markers
 * and bars take that scale as pps and add the same left inset, which keeps them aligned. Widths
 * have a lower limit so that short items remain visible, so a drawn width can stand for more time
 * than the item lasts. The results depend only on the arguments.
 */
#include "editor/timeline/geometry/TimelineGeometry.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "editor/domain/services/PathComponents.hpp"

namespace klipo {

namespace {

bool validIndex(std::optional<std::int64_t> index, std::size_t count) {
    // The sign is tested before the cast, since a negative index would turn into a huge unsigned
    // number. A missing index counts as invalid.
    return index && *index >= 0 && std::uint64_t(*index) < count;
}

}  // namespace

double TimelineGeometry::totalOf(const std::vector<SceneSpan>& spans) {
    const double total = spans.empty() ? 0 : spans.back().end;
    // The floor keeps the total above zero for the division in make(), also when there are no
    // spans.
    return total > 0.001 ? total : 0.001;
}

TimelineGeometry TimelineGeometry::make(double width, const std::vector<SceneSpan>& spans, double zoom) {
    TimelineGeometry g;
    g.total = totalOf(spans);
    const double fit = (width - 2 * inset) / g.total;
    // The scale fits the whole total between the insets, but never below one pixel per second
    // before zoom. With 800 pixels between the insets and 10 s, the fit is 80, and a zoom of 2
    // within the limits gives 160.
    g.pps = std::max(fit, 1.0) * std::clamp(zoom, minZoom, maxZoom);
    g.contentWidth = 2 * inset + g.total * g.pps;
    return g;
}

double TimelineGeometry::seekTime(double x) const {
    // A position in the left or right inset maps to a time outside the composition, so it is
    // pulled to the nearest end.
    double t = time(x);
    if (t < 0) t = 0;
    if (t > total) t = total;
    return t;
}

RulerTicks RulerTicks::of(double total) {
    RulerTicks ticks;
    ticks.step = total < 5 ? 0.5 : total < 15 ? 1 : total < 40 ? 5 : 10;
    const double n = std::trunc(total / ticks.step);
    // The extra one is the tick at zero. A total of 12 s has a step of 1 and 13 ticks, 0 to 12; a
    // total of 47 s has a step of 10 and 5 ticks, 0 to 40.
    ticks.count = std::int64_t(std::max(n, 0.0)) + 1;
    return ticks;
}

std::string RulerTicks::label(std::int64_t i) const {
    return step < 1 ? fmt::format("{:.1f}", time(i)) : fmt::format("{:.0f}", time(i));
}

SceneBlock SceneBlock::of(const SceneSpan& span, double pps) {
    SceneBlock block;
    block.x = span.start * pps + TimelineGeometry::inset;
    // Two pixels are left as a gap before the next block. At 80 pixels per second, a 0.1-s scene
    // would be 6 wide and is raised to 24, too narrow for its name.
    block.width = std::max((span.end - span.start) * pps - 2, 24.0);
    block.showsName = block.width > 44;
    block.showsLength = block.width > 96;
    block.lengthText = fmt::format("{:.1f}s", span.end - span.start);
    return block;
}

std::optional<MarkerGeometry> transitionMarker(const CompositionSpec& spec, const std::vector<SceneSpan>& spans,
                                               std::size_t i, double pps) {
    // A transition is drawn where the following scene starts, so the last scene has no marker even
    // if it carries a transition.
    if (i >= spec.scenes.size() || i + 1 >= spans.size()) return std::nullopt;
    const auto& transition = spec.scenes[i].transition;
    if (!transition) return std::nullopt;
    MarkerGeometry marker;
    marker.x = spans[i + 1].start * pps + TimelineGeometry::inset;
    // A 0.01-s transition at 80 pixels per second would be 0.8 wide, and is drawn 3 wide.
    marker.width = std::max(transition->durationSec * pps, 3.0);
    return marker;
}

std::string selectionSummary(const CompositionSpec& spec, std::optional<std::int64_t> scene,
                             std::optional<std::int64_t> layer) {
    if (!validIndex(scene, spec.scenes.size())) return {};
    const CompositionScene& s = spec.scenes[std::size_t(*scene)];
    std::string name = s.displayName(std::size_t(*scene));
    if (!validIndex(layer, s.layers.size())) return name;
    return fmt::format("{} · {} layer {}", name, s.layers[std::size_t(*layer)].content.kindName(), *layer);
}

double layerEnd(const CompositionScene& scene, const CompositionLayer& layer) {
    // Both results are relative to the start of the scene. A layer without a duration lasts until
    // its scene ends.
    return layer.durationSec ? layer.fromSec + *layer.durationSec : scene.durationSec;
}

BarGeometry BarGeometry::of(const CompositionScene& scene, const CompositionLayer& layer, double sceneStart,
                            double pps) {
    BarGeometry bar;
    bar.x = TimelineGeometry::inset + (layer.fromSec + sceneStart) * pps;
    // The bar is not cut at the end of the scene, so a layer with a longer duration reaches past
    // it.
    bar.width = std::max((layerEnd(scene, layer) - layer.fromSec) * pps, minWidth);
    return bar;
}

std::string barLabel(const CompositionLayer& layer) {
    const LayerContent& content = layer.content;
    if (const auto* text = content.asText()) return text->text.empty() ? "text" : text->text;
    if (const auto* device = content.asDevice()) return lastPathComponent(device->screen.assetPath());
    if (const auto* image = content.asImage()) return lastPathComponent(image->path);
    if (const auto* video = content.asVideo()) return lastPathComponent(video->clip.path);
    return std::string(content.kindName());
}

const char* kindSymbol(const CompositionLayer& layer) {
    static const char* symbols[] = {"textformat", "iphone", "photo", "film", "square.on.circle", "rectangle.fill"};
    // The table is indexed by the position of the variant's alternative, so its order must match
    // the variant's, and a new alternative needs an entry here.
    return symbols[layer.content.value.index()];
}

std::vector<TimelineRow> timelineRows(const CompositionSpec& spec, const std::vector<SceneSpan>& spans,
                                      const std::set<std::int64_t>& collapsed) {
    std::vector<TimelineRow> rows;
    for (const SceneSpan& span : spans) {
        // A collapsed scene adds no rows, and neither does a span whose index has no scene in the
        // spec.
        if (collapsed.count(span.index) || !validIndex(span.index, spec.scenes.size())) continue;
        const auto count = std::int64_t(spec.scenes[std::size_t(span.index)].layers.size());
        for (std::int64_t li = 0; li < count; ++li) rows.push_back({span.index, li, span.start});
    }
    return rows;
}

double rowsContentHeight(std::size_t rows) {
    // Handled apart because rows - 1 would wrap around for an unsigned zero.
    if (rows == 0) return TimelineGeometry::rowsBottomPadding;
    return rowTop(rows - 1) + TimelineGeometry::rowHeight + TimelineGeometry::rowsBottomPadding;
}

}  // namespace klipo
