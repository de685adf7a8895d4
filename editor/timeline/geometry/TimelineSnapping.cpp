/*
 * Turns proposed times and pointer positions into the scene-local seconds a drag lands on. During
 * a move, BarMove::change gives an unsnapped start, which TimelineSnapping::snapped can pull to a
 * nearby target; snappedEdge does the same for a trimmed edge with a shorter list of targets. Both
 * gather their candidates in scene-local time and leave the choice to nearest. Only BarMove holds
 * state: its anchor lasts from the first change beyond the click tolerance until end.
 */
#include "editor/timeline/geometry/TimelineSnapping.hpp"

#include <cmath>

namespace klipo {

namespace {

bool validIndex(std::int64_t index, std::size_t count) { return index >= 0 && std::uint64_t(index) < count; }

void addBeat(std::vector<double>& targets, const SnapContext& context, double spanStart, double d) {
    // The grid is asked in global time and its answer brought back: with a span start of 0.3 and d
    // 0.74 it looks near 1.04, and a beat at 1.0 becomes the target 0.7.
    if (context.beatGrid) targets.push_back(context.beatGrid->nearestBeat(spanStart + d) - spanStart);
}

}  // namespace

double TimelineSnapping::nearest(double d, const std::vector<double>& targets, double pps) {
    if (targets.empty()) return d;
    double best = targets.front();
    for (double target : targets)
        if (std::abs(target - d) < std::abs(best - d)) best = target;
    // The reach in seconds shrinks as the scale grows: 0.12 at 50 points a second, 0.06 at 100. A
    // target exactly at the threshold does not pull.
    return std::abs(best - d) < thresholdPoints / pps ? best : d;
}

double TimelineSnapping::snapped(const SnapContext& context, double d, std::int64_t si, std::int64_t li, double pps) {
    if (!validIndex(si, context.spans.size()) || !validIndex(si, context.spec.scenes.size())) return d;
    const double spanStart = context.spans[std::size_t(si)].start;
    const CompositionScene& scene = context.spec.scenes[std::size_t(si)];
    std::vector<double> targets{0, context.currentTime - spanStart};
    targets.reserve(2 + 2 * scene.layers.size() + 1);
    for (std::size_t i = 0; i < scene.layers.size(); ++i) {
        if (std::int64_t(i) == li) continue;
        targets.push_back(scene.layers[i].fromSec);
        targets.push_back(layerEnd(scene, scene.layers[i]));
    }
    addBeat(targets, context, spanStart, d);
    return nearest(d, targets, pps);
}

double TimelineSnapping::snappedEdge(const SnapContext& context, double d, std::int64_t si, double pps) {
    if (!validIndex(si, context.spans.size()) || !validIndex(si, context.spec.scenes.size())) return d;
    const double spanStart = context.spans[std::size_t(si)].start;
    std::vector<double> targets{0, context.spec.scenes[std::size_t(si)].durationSec};
    addBeat(targets, context, spanStart, d);
    return nearest(d, targets, pps);
}

BarMove::Step BarMove::change(double startX, double currentX, double barX, double sceneStart, double pps) {
    Step step;
    if (std::abs(currentX - startX) <= clickTolerance && !anchor_) return step;
    if (!anchor_) {
        // Taken once per drag, since barX may follow the proposed starts: a press at 250 on a bar
        // at 210 keeps 40 throughout.
        anchor_ = startX - barX;
        step.selects = true;
    }
    const double x = currentX - *anchor_;
    step.proposedStart = (x - TimelineGeometry::inset) / pps - sceneStart;
    return step;
}

bool BarMove::end(double startX, double endX) {
    anchor_.reset();
    return std::abs(endX - startX) <= clickTolerance;
}

bool TrimDrag::begins(double dx, double dy) { return std::hypot(dx, dy) >= minimumDistance; }

}  // namespace klipo
