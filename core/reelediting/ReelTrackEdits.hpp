#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "core/effects/EffectsSpec.hpp"

namespace klipo {

// The edits of a reel's four timeline tracks (camera keyframes, cuts,
// retimes, screen transitions) with their clamps. Times are pre-cut seconds;
// `D` is the pre-cut duration. An index outside the track changes nothing.
// Only adds sort; moves and range edits leave the order as it falls, and
// overlapping items are kept as they are.
struct ReelTrackEdits {
    static constexpr double cutHalfWidthSec = 0.25;
    static constexpr double retimeHalfWidthSec = 0.5;
    static constexpr double retimeSpeed = 3.0;
    static constexpr double minimumRangeSec = 0.05;
    static constexpr double minimumSpeed = 0.25;
    static constexpr double maximumSpeed = 12;
    static constexpr double transitionWindowSec = 1.0;
    // What a reveal set by hand keeps of window; longer than a move's 0.05.
    static constexpr double minimumRevealSec = 0.1;

    // Centred on the recording (0, 0 without one), zoomed 1.2, eased.
    static CameraKeyframe newKeyframe(double p, double recordingWidthPx, double recordingHeightPx);
    static Cut newCut(double p, double D);
    static RetimeSegment newRetime(double p, double D);
    static ScreenTransition newTransition(double p, double D, bool flip);

    // Appended, then stably sorted, so an equal key lands after the others.
    static void addKeyframe(EffectsSpec& spec, CameraKeyframe keyframe);
    static void addCut(EffectsSpec& spec, Cut cut);
    static void addRetime(EffectsSpec& spec, RetimeSegment segment);

    static void moveKeyframe(EffectsSpec& spec, std::int64_t i, double t, double D);
    static void moveCut(EffectsSpec& spec, std::int64_t i, double t, double D);
    static void moveRetime(EffectsSpec& spec, std::int64_t i, double t, double D);
    static void setCut(EffectsSpec& spec, std::int64_t i, std::optional<double> start, std::optional<double> end,
                       double D);
    static void setRetime(EffectsSpec& spec, std::int64_t i, std::optional<double> start, std::optional<double> end,
                          double D);
    // NaN becomes the fastest speed.
    static void setRetimeSpeed(EffectsSpec& spec, std::int64_t i, double speed);

    // Keeps its length; one longer than D starts at 0.
    static TimeRangeSec movedRange(const TimeRangeSec& range, double t, double D);
    // The start is clamped against the old end, then the end against the
    // new start; each end keeps 0.05 s from the other.
    static TimeRangeSec resizedRange(const TimeRangeSec& range, std::optional<double> start,
                                     std::optional<double> end, double D);

    // Every transition edit goes through here: the change on a copy, then
    // `setTransitions` (which sorts and fits the windows, also when the change
    // did nothing), then a flip anywhere with a scene settles the pose spring.
    static void applyTransitions(EffectsSpec& spec, const std::function<void(std::vector<ScreenTransition>&)>& change);
    static void addTransition(EffectsSpec& spec, ScreenTransition transition);
    static void moveTransition(EffectsSpec& spec, std::int64_t i, double t, double D);
    static void setTransitionReveal(EffectsSpec& spec, std::int64_t i, double r, double D);
    // A flip without an enabled scene is for the caller to refuse.
    static void setTransitionStyle(EffectsSpec& spec, std::int64_t i, TransitionStyle style);
    static void setTransitionTiming(EffectsSpec& spec, std::int64_t i, std::optional<TransitionTimingSpec::Kind> kind,
                                    std::optional<double> response, std::optional<double> damping);
    static void deleteTransitions(EffectsSpec& spec, const std::set<std::int64_t>& indexes);

    // An enabled device scene: new transitions flip, and flips are allowed.
    static bool canUseFlipStyle(const EffectsSpec& spec);

    // The element at i, or null outside the list.
    template <class T>
    static T* at(std::vector<T>& items, std::int64_t i) {
        return i >= 0 && i < static_cast<std::int64_t>(items.size()) ? &items[static_cast<std::size_t>(i)] : nullptr;
    }
    template <class T>
    static const T* at(const std::vector<T>& items, std::int64_t i) {
        return at(const_cast<std::vector<T>&>(items), i);
    }
    template <class T>
    static void erase(std::vector<T>& items, std::int64_t i) {
        if (at(items, i)) items.erase(items.begin() + i);
    }
    // From the highest index down, so the lower ones still name their items.
    template <class T>
    static void erase(std::vector<T>& items, const std::set<std::int64_t>& indexes) {
        for (auto it = indexes.rbegin(); it != indexes.rend(); ++it) erase(items, *it);
    }
    template <class T, class Key>
    static void appendSorted(std::vector<T>& items, T item, Key key) {
        items.push_back(std::move(item));
        std::stable_sort(items.begin(), items.end(), [&](const T& a, const T& b) { return key(a) < key(b); });
    }
};

}  // namespace klipo
