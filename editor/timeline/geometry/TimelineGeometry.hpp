#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/composition/CompositionSpec.hpp"
#include "editor/domain/models/CompositionEditorModel.hpp"

namespace klipo {

using SceneSpan = CompositionEditorModel::SceneSpan;

// The timeline's one horizontal axis. Sizes are points; times are seconds on
// the composition's global timeline; x is measured in the content, whose
// leading edge is x = 0 and where time 0 lies at `inset`.
struct TimelineGeometry {
    static constexpr double rulerHeight = 18;
    static constexpr double sceneBandHeight = 24;
    static constexpr double rowHeight = 24;
    static constexpr double rowSpacing = 2;
    static constexpr double inset = 10;
    // Between the ruler, the scene band and the rows.
    static constexpr double bandSpacing = 2;
    static constexpr double rowsTop = rulerHeight + bandSpacing + sceneBandHeight + bandSpacing;
    static constexpr double rowsBottomPadding = 4;
    static constexpr double minZoom = 1;
    static constexpr double maxZoom = 8;

    double total = 0.001;
    double pps = 1;
    double contentWidth = 2 * inset;

    // `width` is the panel's; `zoom` is held to 1 … 8.
    static TimelineGeometry make(double width, const std::vector<SceneSpan>& spans, double zoom);
    // The last span's end, at least 0.001 s.
    static double totalOf(const std::vector<SceneSpan>& spans);

    double x(double t) const { return inset + t * pps; }
    double time(double x) const { return (x - inset) / pps; }
    // The time a click or drag at `x` seeks to: held to 0 … total.
    double seekTime(double x) const;
};

// Second ticks of the ruler. The step depends on the length alone.
struct RulerTicks {
    double step = 0.5;
    std::int64_t count = 1;  // ticks 0 … count − 1, both ends of the length included

    static RulerTicks of(double total);
    double time(std::int64_t i) const { return double(i) * step; }
    // "%.1f" for the half-second step, "%.0f" otherwise.
    std::string label(std::int64_t i) const;
};

// One scene block of the band.
struct SceneBlock {
    double x = 0;
    double width = 24;
    bool showsName = false;
    bool showsLength = false;
    std::string lengthText;  // "2.5s"

    static SceneBlock of(const SceneSpan& span, double pps);
};

// A transition marker: from the boundary into the next span by the
// transition's length, at least 3 points. None when scene `i` has no
// transition or no span follows it.
struct MarkerGeometry {
    double x = 0;
    double width = 3;
    static constexpr double y = 4;
    static constexpr double height = TimelineGeometry::sceneBandHeight - 8;
};
std::optional<MarkerGeometry> transitionMarker(const CompositionSpec& spec, const std::vector<SceneSpan>& spans,
                                               std::size_t i, double pps);

// "scene-1 · video layer 1", the scene name alone, or "".
std::string selectionSummary(const CompositionSpec& spec, std::optional<std::int64_t> scene,
                             std::optional<std::int64_t> layer);

// The scene-local end of a layer's window: its start plus its duration, or
// the scene's end for an open-ended layer.
double layerEnd(const CompositionScene& scene, const CompositionLayer& layer);

// A layer's bar: leading edge and width (never under 10 points).
struct BarGeometry {
    double x = 0;
    double width = 10;
    static constexpr double minWidth = 10;
    static BarGeometry of(const CompositionScene& scene, const CompositionLayer& layer, double sceneStart, double pps);
};

// The bar's text: a text layer's text ("text" when empty), a file name for
// device, image and video layers, "shape" and "fill" otherwise.
std::string barLabel(const CompositionLayer& layer);
// The kind's symbol name ("textformat", "iphone", …).
const char* kindSymbol(const CompositionLayer& layer);

// One layer row of an expanded scene, in display order.
struct TimelineRow {
    std::int64_t scene = 0;
    std::int64_t layer = 0;
    double sceneStart = 0;
    bool operator==(const TimelineRow&) const = default;
};
std::vector<TimelineRow> timelineRows(const CompositionSpec& spec, const std::vector<SceneSpan>& spans,
                                      const std::set<std::int64_t>& collapsed);
// Height of the rows' scrolled content, bottom padding included.
double rowsContentHeight(std::size_t rows);
// The top of row `r` within the rows' content.
inline double rowTop(std::size_t r) { return double(r) * (TimelineGeometry::rowHeight + TimelineGeometry::rowSpacing); }

}  // namespace klipo
