#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/composition/CompositionSpec.hpp"
#include "core/timeline/BeatGrid.hpp"
#include "editor/timeline/geometry/TimelineGeometry.hpp"

namespace klipo {

// What moves and trims snap to, read from the model when the drag changes.
struct SnapContext {
    const CompositionSpec& spec;
    const std::vector<SceneSpan>& spans;
    double currentTime = 0;
    std::optional<BeatGrid> beatGrid;
};

// Snapping is fixed on screen: a target pulls from under 6 points away.
struct TimelineSnapping {
    static constexpr double thresholdPoints = 6;

    // The target nearest to `d` when it lies under the threshold, else `d`.
    // Of equally near targets the earliest in the list wins.
    static double nearest(double d, const std::vector<double>& targets, double pps);

    // A proposed scene-local start of layer `li`: the scene's start, the
    // playhead, the other layers' starts and ends, the nearest beat.
    static double snapped(const SnapContext& context, double d, std::int64_t si, std::int64_t li, double pps);
    // A proposed scene-local edge of a trim: the scene's start and end, the
    // nearest beat.
    static double snappedEdge(const SnapContext& context, double d, std::int64_t si, double pps);
};

// Moving a bar: a press that stays within 3 points is a click; once it
// leaves them, the grab point on the bar is kept under the pointer, even if
// the pointer comes back within 3 points.
class BarMove {
public:
    static constexpr double clickTolerance = 3;

    struct Step {
        bool selects = false;                // select the layer first
        std::optional<double> proposedStart; // scene-local, before snapping
    };

    // A change of the drag: x of the press and of the pointer, the bar's
    // leading edge, the scene's start and the scale.
    Step change(double startX, double currentX, double barX, double sceneStart, double pps);
    // The drag ended; true when it was a click, which selects the layer.
    bool end(double startX, double endX);

    std::optional<double> anchor() const { return anchor_; }

private:
    std::optional<double> anchor_;
};

// Trims begin after 10 points of movement; a press on a handle never moves.
struct TrimDrag {
    static constexpr double minimumDistance = 10;
    static constexpr double handleWidth = 8;
    static constexpr double handleInset = 5;  // above and below, in the row

    static bool begins(double dx, double dy);
    // The scene-local time under the pointer.
    static double time(double x, double sceneStart, double pps) {
        return (x - TimelineGeometry::inset) / pps - sceneStart;
    }
};

}  // namespace klipo
