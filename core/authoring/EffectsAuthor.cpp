/*
 * Turns a recording's timeline into camera keyframes and dead-air edits. Events are filtered and
 * sorted first, then one pass walks them in time order carrying the camera's current scale and
 * centre, so a decision depends on the ones before it. A second pass looks at the gaps between
 * neighbouring events. Both public calls run the same planner: one packs the result into an
 * effects document, the other keeps just the push-ins, so equal arguments give matching answers.
 */
#include "core/authoring/EffectsAuthor.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace klipo::EffectsAuthor {

namespace {

struct Plan {
    std::vector<CameraKeyframe> keyframes;
    std::vector<Cut> cuts;
    std::vector<RetimeSegment> retimes;
    std::vector<HeroBeat> heroBeats;
};

bool isSwipe(const Timeline::Event& e) { return e.type == "swipe"; }

// In time order, stably. Events whose time is not a finite number cannot be
// placed on the reel and are left out.
std::vector<Timeline::Event> sortedEvents(const std::vector<Timeline::Event>& events) {
    std::vector<Timeline::Event> sorted;
    // The filter has to run before the sort: a NaN time would break the strict ordering that
    // stable_sort requires.
    std::copy_if(events.begin(), events.end(), std::back_inserter(sorted),
                 [](const Timeline::Event& e) { return std::isfinite(e.tSec); });
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Timeline::Event& a, const Timeline::Event& b) { return a.tSec < b.tSec; });
    return sorted;
}

// Expects sorted events and works on neighbouring pairs, so the time before the first event and
// after the last is left alone. With a hold of 0.5 and a threshold of 2, steps at 1 s and 5 s give
// the span 1.5 to 4.5.
void deadAirEdits(const std::vector<Timeline::Event>& events, const MotionSpec& motion, Plan& plan) {
    for (std::size_t i = 0; i + 1 < events.size(); ++i) {
        const Timeline::Event& a = events[i];
        const Timeline::Event& b = events[i + 1];
        if (isSwipe(a)) continue;  // the pause after a swipe stays
        double start = a.tSec + motion.deadAirHoldSec;
        double end = b.tSec - motion.deadAirHoldSec;
        // The hold can use up the whole gap, hence start < end. The negated form also skips the
        // pair when a setting is NaN.
        if (!(b.tSec - a.tSec > motion.deadAirThresholdSec && start < end)) continue;
        if (motion.deadAirRampSpeed > 1)
            plan.retimes.push_back(RetimeSegment({start, end}, motion.deadAirRampSpeed));
        else
            plan.cuts.push_back(Cut(Cut::Kind::trim, {start, end}));
    }
}

Plan plan(const Timeline& timeline, const MotionSpec& m) {
    const double W = static_cast<double>(timeline.video.widthPx);
    const double H = static_cast<double>(timeline.video.heightPx);
    const PixelPoint frameCenter{W / 2, H / 2};

    Plan result;
    auto& keys = result.keyframes;
    auto append = [&keys](double t, double scale, PixelPoint center) {
        keys.push_back({t, scale, center, Easing::easeInOut});
    };
    // Besides opening wide, this keyframe makes keys.back() valid throughout the loop below.
    append(0, m.restZoom, frameCenter);

    const std::vector<Timeline::Event> events = sortedEvents(timeline.events);
    if (events.empty()) return result;

    const double margin = 2 * std::min(W, H) * m.safeMarginFraction;
    double scale = m.restZoom;
    PixelPoint center = frameCenter;
    double lastAccepted = -std::numeric_limits<double>::infinity();
    auto atRest = [&] { return scale <= m.restZoom + 1e-6; };
    auto rest = [&] {
        scale = m.restZoom;
        center = frameCenter;
    };

    for (std::size_t i = 0; i < events.size(); ++i) {
        const Timeline::Event& e = events[i];
        // Spacing counts from the last event that passed this test, even if it added no keyframe.
        // With a spacing of 1, events at 0, 0.6 and 1.2 let 0 and 1.2 through.
        if (e.tSec - lastAccepted < m.minBeatSpacingSec) continue;
        lastAccepted = e.tSec;

        if (isSwipe(e)) {
            // A zoomed camera is wide again pushInSec before the swipe and holds there until it.
            // The max keeps this keyframe from landing before the previous one.
            if (!atRest()) append(std::max(keys.back().tSec, e.tSec - m.pushInSec), m.restZoom, frameCenter);
            append(e.tSec, m.restZoom, frameCenter);
            rest();
            continue;
        }

        if (e.regionPx && e.regionPx->width > 0 && e.regionPx->height > 0) {
            const auto [x, y, w, h] = *e.regionPx;
            // The zoom at which region, ring padding and margin just fill the width. With W 1000,
            // margin 100, w 300 and padding 50 it is 1000 / 500 = 2.
            double zx = W / (margin + w + 2 * m.touchRingPadPx);
            double zy = H / (margin + h + 2 * m.touchRingPadPx);
            // A region wider than 60 % of the frame (a full-width row) is fitted by its height.
            double fit = (zy < zx || w > 0.6 * W) ? zy : zx;
            double z = std::max(std::min({fit, m.maxZoom, m.targetZoom}), 1.0);
            PixelPoint p{x + w / 2, y + h / 2};

            // Too small a zoom to be worth a push-in: the camera goes wide if it was zoomed and
            // otherwise stays put, and no hero beat is recorded.
            if (z < m.minZoomFactor) {
                if (!atRest()) {
                    append(e.tSec, m.restZoom, frameCenter);
                    rest();
                }
                continue;
            }
            double d = std::hypot(p.x - center.x, p.y - center.y);
            // Both the zoom change and the move must be small to skip the step; scale and center
            // then stay those of the last keyframe.
            if (std::abs(z - scale) < m.minScaleDelta && d < m.minReframeFraction * H) continue;
            // A long pan between two zoomed views eases out halfway, at the midpoint of both
            // centres, but only if the previous view can settle and the push-in still has its full
            // time.
            if (d > m.farPanFraction * H && !atRest() && keys.back().tSec + m.settleHoldSec < e.tSec - m.pushInSec)
                append(keys.back().tSec + m.settleHoldSec, m.restZoom,
                       {(center.x + p.x) / 2, (center.y + p.y) / 2});
            append(e.tSec, z, p);
            result.heroBeats.push_back({e.index, e.tSec, z});
            scale = z;
            center = p;
            continue;
        }

        // A step with nowhere to look: push in on the frame centre and come back.
        append(e.tSec, std::min(m.maxZoom, m.targetZoom), frameCenter);
        double next = i + 1 < events.size() ? events[i + 1].tSec : e.tSec + 2 * m.settleHoldSec;
        // The return leaves room for the next push-in. With a hold of 1 and a push-in of 0.5, a
        // step at 5 returns at 6 if the next is at 7, but at 5.5 if the next is at 6.
        double back = std::min(e.tSec + std::max(m.settleHoldSec, 0.8), next - m.pushInSec);
        if (back > e.tSec) append(back, m.restZoom, frameCenter);
        rest();
    }

    deadAirEdits(events, m, result);
    return result;
}

// The recording's rate rounded (halves away from zero) into 1…maxOutputFps.
std::int64_t outputFps(double fps) {
    if (!std::isfinite(fps)) return 1;
    double rounded = std::round(fps);
    if (!(rounded >= 1)) return 1;
    // Bounded before the cast, because converting a double too large for the integer type is
    // undefined. A rate of 59.94 gives 60, and 0.4 gives 1.
    if (rounded > static_cast<double>(maxOutputFps)) return maxOutputFps;
    return static_cast<std::int64_t>(rounded);
}

}  // namespace

EffectsSpec author(const Timeline& timeline, const Background& background, const MotionSpec& motion,
                   ReelFormat format) {
    Plan p = plan(timeline, motion);
    return EffectsSpec(EffectsSpec::currentSchemaVersion,
                       output(format, timeline.video.widthPx, timeline.video.heightPx, outputFps(timeline.video.fps)),
                       background, std::move(p.keyframes), MotionModel::spring(motion.spring()), std::move(p.cuts),
                       std::move(p.retimes), std::nullopt, std::nullopt, std::nullopt, {}, {}, std::nullopt, {},
                       std::nullopt, std::nullopt);
}

std::vector<HeroBeat> heroBeats(const Timeline& timeline, const MotionSpec& motion) {
    return plan(timeline, motion).heroBeats;
}

}  // namespace klipo::EffectsAuthor
