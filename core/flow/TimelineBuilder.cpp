/*
 * Turns the kit's report into a timeline in movie seconds. `recorderRate` compares the two clocks,
 * `outputSeconds` applies a rate to one time, and `build` maps each mark with the rate its caller
 * passes in.
 */
#include "core/flow/TimelineBuilder.hpp"

#include <algorithm>
#include <cmath>

namespace klipo {

// With step 12, go 10, sync 1.5 and rate 0.9 the result is 2 × 0.9 + 1.5 = 3.3.
double TimeMapping::outputSeconds(double stepMediaTime, double goMediaTime, double syncPixelTime, double rate) {
    return (stepMediaTime - goMediaTime) * rate + syncPixelTime;
}

double TimeMapping::recorderRate(std::optional<double> pixelSpan, double deviceSpan) {
    // The negated comparisons also catch NaN, which a plain `<= 0` test would let through.
    if (!pixelSpan || !(*pixelSpan > 0) || !(deviceSpan > 0)) return 1.0;
    double r = *pixelSpan / deviceSpan;
    // An out-of-range ratio is dropped, not clamped: 9.5 over 10 gives 0.95, but 8 over 10 gives
    // 1.
    return minimumRate <= r && r <= maximumRate ? r : 1.0;
}

Timeline TimelineBuilder::build(const DoneReport& report, double syncPixelTime, const Timeline::Video& video,
                                double rate) {
    // Without a reported scale, points are taken as pixels one to one.
    double scale = report.displayScale.value_or(1.0);
    std::vector<DoneReport::StepMark> marks = report.steps;
    // Marks that share an index keep the order in which they were played.
    std::stable_sort(marks.begin(), marks.end(),
                     [](const DoneReport::StepMark& a, const DoneReport::StepMark& b) { return a.index < b.index; });

    auto movieTime = [&](double deviceTime) {
        return TimeMapping::outputSeconds(deviceTime, report.flowStart, syncPixelTime, rate);
    };
    // An absent time stays absent, so `PixelMarkAlignment` creates no anchor for it.
    auto movieTimeIfAny = [&](const std::optional<double>& deviceTime) -> std::optional<double> {
        if (!deviceTime) return std::nullopt;
        return movieTime(*deviceTime);
    };

    auto finite = [](const std::optional<double>& x) { return !x || std::isfinite(*x); };

    Timeline timeline{video, {}};
    timeline.events.reserve(marks.size());
    for (const auto& mark : marks) {
        std::optional<PixelRect> region;
        if (mark.rect) region = PixelRect::fromLogical(*mark.rect, scale);
        Timeline::Event event(mark.index, mark.type.value_or("tap"), movieTime(mark.startedAt), region, mark.label,
                              movieTimeIfAny(mark.actionAt), movieTimeIfAny(mark.motionEndAt));
        // Only a broken report gives a time or region beyond a double; such
        // an event could never be written, so it is left out.
        const bool writable = std::isfinite(event.tSec) && finite(event.actionSec) && finite(event.endSec) &&
                              (!region || (std::isfinite(region->x) && std::isfinite(region->y) &&
                                           std::isfinite(region->width) && std::isfinite(region->height)));
        if (writable) timeline.events.push_back(std::move(event));
    }
    return timeline;
}

}  // namespace klipo
