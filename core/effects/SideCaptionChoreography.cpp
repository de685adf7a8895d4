/*
 * Plans where the phone parks beside caption clusters and where the captions sit next to it.
 * Caption windows are grouped into clusters, clusters become alternating park and centre moves,
 * and these are shifted off the screen transitions, turned into keyframes and spliced between
 * entrance and exit clips. Captions are then seated from the cluster numbers, not from the track,
 * so planning and seating must use the same windows, gap and first side. The track is stored
 * through setDevicePlacement, which keeps the device scene's copy equal.
 */
#include "core/effects/SideCaptionChoreography.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "core/camera/TransitionMath.hpp"
#include "core/choreography/TeaserChoreography.hpp"
#include "core/effects/EffectsCanvasGeometry.hpp"
#include "core/support/EditRanges.hpp"
#include "core/support/SeededRandom.hpp"

namespace klipo::SideCaptionChoreography {

namespace {

constexpr double earliestMoveSec = 0.5;
// Puts the earliest motion after an entrance 0.05 s past the clip's end, because
// replanForLandscape drops planned keyframes at or before that end.
constexpr double entranceSlackSec = 0.05;
constexpr double transitionGuardSec = 0.1;
// Leaving one window can land a move in another, so the search is bounded; after four shifts the
// last position stands even if it still overlaps.
constexpr int maxShiftsPerMove = 4;
constexpr ClosedRange marginCenterRange{0.05, 0.95};

// The moves of entrance and exit clips, which the automatic track is spliced
// around and never replaces.
constexpr std::string_view spliceTags[] = {"hero-rise", "exit-up", "offscreen-bottom"};

double moveSettleSec() {
    return TransitionMath::springSettleDuration(ChoreographyAuthor::placementResponseSec,
                                                ChoreographyAuthor::placementDamping);
}

bool isAutomatic(std::string_view move) { return move == "center" || move == "park-left" || move == "park-right"; }

bool isSpliceTag(std::string_view move) {
    return std::find(std::begin(spliceTags), std::end(spliceTags), move) != std::end(spliceTags);
}

bool isLandscape(const EffectsSpec& spec) { return spec.output.heightPx < spec.output.widthPx; }

// NaN starts sort last instead of breaking the ordering.
double orderKey(double t) { return std::isnan(t) ? std::numeric_limits<double>::infinity() : t; }

// Must alternate exactly as moves does, as the captions go opposite this side. With firstParkLeft
// false, cluster 0 parks right and cluster 1 left.
bool parksLeft(std::size_t clusterIndex, bool firstParkLeft) {
    return (clusterIndex % 2 == 0) == firstParkLeft;
}

// Keeps caption order, so an index from clusters also indexes the captions.
std::vector<TimeRangeSec> captionWindows(const Narration& narration) {
    std::vector<TimeRangeSec> windows;
    windows.reserve(narration.captions.size());
    for (const Caption& c : narration.captions) windows.push_back(c.window);
    return windows;
}

}  // namespace

std::vector<std::vector<std::size_t>> clusters(const std::vector<TimeRangeSec>& windows, double gapSec) {
    std::vector<std::size_t> order(windows.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return orderKey(windows[a].startSec) < orderKey(windows[b].startSec);
    });

    std::vector<std::vector<std::size_t>> result;
    double latestEnd = -std::numeric_limits<double>::infinity();
    for (std::size_t i : order) {
        // Measures from the latest end so far, not the previous window's end. With a gap of 4,
        // windows 0–10, 1–2 and 12–13 form one cluster, as 12 − 10 is 2. A NaN start fails the
        // comparison and opens its own cluster.
        if (!result.empty() && windows[i].startSec - latestEnd <= gapSec)
            result.back().push_back(i);
        else
            result.push_back({i});
        latestEnd = std::max(latestEnd, windows[i].endSec);
    }
    return result;
}

MoveList moves(const std::vector<TimeRangeSec>& windows, double gapSec, bool firstParkLeft) {
    MoveList result;
    bool left = firstParkLeft;
    for (const auto& cluster : clusters(windows, gapSec)) {
        double start = std::numeric_limits<double>::infinity();
        double end = -std::numeric_limits<double>::infinity();
        for (std::size_t i : cluster) {
            start = std::min(start, windows[i].startSec);
            end = std::max(end, windows[i].endSec);
        }
        result.push_back({start, left ? PhoneMove::parkLeft : PhoneMove::parkRight});
        // The motion begins moveLeadSec before the start, so adding the lead makes it begin 0.2 s
        // after the last caption. A cluster ending at 10 gives a start of 10.65 and motion from
        // 10.2.
        result.push_back({end + centerReturnDelaySec + moveLeadSec, PhoneMove::center});
        left = !left;
    }
    return result;
}

MoveList planMoves(const std::vector<TimeRangeSec>& windows, const SideCaptionSettings& settings,
                   const std::vector<ScreenTransition>& transitions, bool entrance) {
    const double earliest =
        entrance ? TeaserChoreography::heroRise().durationSec + moveLeadSec + entranceSlackSec : earliestMoveSec;
    MoveList m = moves(windows, settings.gapSec, settings.firstParkLeft);
    for (auto& move : m) move.startSec = std::max(move.startSec, earliest);
    // The phone parks at the first allowed moment even when the first caption comes much later,
    // such as at 6 s. A transition can still push this park away, so avoidance runs last.
    auto firstPark = std::find_if(m.begin(), m.end(), [](const auto& move) { return move.move != PhoneMove::center; });
    if (firstPark != m.end()) firstPark->startSec = earliest;
    return avoidTransitions(std::move(m), transitions, earliest - moveLeadSec);
}

MoveList avoidTransitions(MoveList moves, const std::vector<ScreenTransition>& transitions, double minKeyframeSec) {
    if (transitions.empty() || moves.empty()) return moves;
    const double settle = moveSettleSec();
    struct Blocked {
        double lo, hi;
    };
    std::vector<Blocked> blocked;
    blocked.reserve(transitions.size());
    for (const ScreenTransition& t : transitions)
        blocked.push_back({t.atSec - transitionGuardSec, t.revealSec + transitionGuardSec});

    for (auto& move : moves) {
        double t = move.startSec;
        for (int attempt = 0; attempt < maxShiftsPerMove; ++attempt) {
            // The motion covers lead to lead + settle, and touching a window's edge is allowed.
            // For a transition from 5.0 to 5.4 the window is 4.9 to 5.5: a park at 5.2 would move
            // from 4.75 to about 5.64, so it goes to about 4.46, while a centre move goes to 5.95.
            double lead = std::max(t - moveLeadSec, minKeyframeSec);
            auto hit = std::find_if(blocked.begin(), blocked.end(),
                                    [&](const Blocked& b) { return lead < b.hi && b.lo < lead + settle; });
            if (hit == blocked.end()) break;
            if (move.move == PhoneMove::center) {
                t = hit->hi + moveLeadSec;
            } else {
                double before = hit->lo - settle + moveLeadSec;  // the motion ends as the window begins
                // Falls back to after the window when the early motion would start too soon. A
                // window from 0.5 to 1.0 would need a motion start of about −0.39, so the park
                // goes to 1.45.
                t = before - moveLeadSec >= minKeyframeSec ? before : hit->hi + moveLeadSec;
            }
        }
        move.startSec = t;
    }
    return moves;
}

std::string seed(const Narration& narration) {
    std::string text;
    for (std::size_t i = 0; i < narration.captions.size(); ++i) {
        if (i > 0) text += '|';
        text += narration.captions[i].text;
    }
    return text;
}

bool seededFirstParkLeft(std::string_view seed) { return SeededRandom(seed).nextBool(); }

bool isAutoTrack(const std::optional<DevicePlacementSpec>& placement) {
    if (!placement) return true;
    // An empty track counts as automatic too, while one keyframe without a move name makes the
    // track not automatic.
    return std::all_of(placement->track.begin(), placement->track.end(),
                       [](const DevicePlacementKeyframe& k) { return k.move && isAutomatic(*k.move); });
}

std::optional<PhoneMove> parkMove(const std::vector<DevicePlacementKeyframe>& track, const TimeRangeSec& window) {
    const double mid = (window.startSec + window.endSec) / 2;
    const DevicePlacementKeyframe* current = nullptr;
    // Finds the latest keyframe at or before the midpoint without needing a sorted track; of
    // keyframes with equal times, the first in the list wins.
    for (const DevicePlacementKeyframe& k : track)
        if (k.tSec <= mid && (!current || k.tSec > current->tSec)) current = &k;
    if (!current || !current->move) return std::nullopt;
    if (*current->move == "park-left") return PhoneMove::parkLeft;
    if (*current->move == "park-right") return PhoneMove::parkRight;
    return std::nullopt;
}

double parkedMarginCenterX(PhoneMove park, const EffectsSpec& spec) {
    const double W = static_cast<double>(spec.output.widthPx);
    const double H = static_cast<double>(spec.output.heightPx);
    const auto placement = ChoreographyAuthor::resolvePlacement(park, W, H);
    const double s = std::max(placement.scale, DevicePlacementKeyframe::minScale);

    double left = 0, right = 0;  // fractions of the output width
    if (spec.deviceScene && spec.deviceScene->enabled) {
        const double widthUnits = std::max(W, 1.0);
        double pw = s * 0.83 * 1.04 * 0.46 * H / widthUnits;
        left = 0.5 + placement.offset.x * H / widthUnits - pw / 2;
        right = left + pw;
    } else {
        const auto [x, y, w, h] = CanvasGeometry::deviceFrameRect(spec);
        double leftPx = x + w / 2 - s * w / 2 + placement.offset.x * H;
        left = leftPx / W;
        right = (leftPx + s * w) / W;
    }
    // The free margin runs from the phone to the far edge. A left-parked phone ending at 0.4 gives
    // 0.7; a right-parked one starting at 0.6 gives 0.3.
    double center = park == PhoneMove::parkLeft ? (right + 1) / 2 : left / 2;
    return marginCenterRange.clamp(center);
}

std::optional<NormalizedPoint> effectivePosition(const TimeRangeSec& window, const EffectsSpec& spec) {
    if (!isLandscape(spec) || !spec.devicePlacement || spec.devicePlacement->track.empty()) return std::nullopt;
    auto park = parkMove(spec.devicePlacement->track, window);
    if (!park) return std::nullopt;
    return NormalizedPoint{parkedMarginCenterX(*park, spec), 0.5};
}

std::string defaultKineticZone(std::size_t captionIndex, const std::vector<TimeRangeSec>& windows,
                               const EffectsSpec& spec) {
    if (!isLandscape(spec) || !spec.sideCaptions || !spec.sideCaptions->enabled || captionIndex >= windows.size())
        return "lower";
    const auto groups = clusters(windows, spec.sideCaptions->gapSec);
    for (std::size_t k = 0; k < groups.size(); ++k)
        if (std::find(groups[k].begin(), groups[k].end(), captionIndex) != groups[k].end())
            return parksLeft(k, spec.sideCaptions->firstParkLeft) ? "right" : "left";
    return "lower";
}

// Overwrites the position of each kinetic caption without checking the output shape;
// replanForLandscape checks it before calling.
void reseatKineticBesideParks(EffectsSpec& spec) {
    if (!spec.sideCaptions || !spec.narration) return;
    Narration& narration = *spec.narration;
    const auto groups = clusters(captionWindows(narration), spec.sideCaptions->gapSec);
    for (std::size_t k = 0; k < groups.size(); ++k) {
        PhoneMove park = parksLeft(k, spec.sideCaptions->firstParkLeft) ? PhoneMove::parkLeft : PhoneMove::parkRight;
        double x = parkedMarginCenterX(park, spec);
        for (std::size_t i : groups[k])
            if (narration.captions[i].kinetic) narration.captions[i].position = NormalizedPoint{x, 0.5};
    }
}

void replanForLandscape(EffectsSpec& spec) {
    if (!isLandscape(spec) || !spec.sideCaptions || !spec.sideCaptions->enabled || !spec.narration ||
        spec.narration->captions.empty())
        return;

    const std::vector<DevicePlacementKeyframe> old =
        spec.devicePlacement ? spec.devicePlacement->track : std::vector<DevicePlacementKeyframe>{};
    const bool splice =
        std::any_of(old.begin(), old.end(), [](const auto& k) { return k.move && isSpliceTag(*k.move); });
    // An unnamed keyframe marks the track as hand-made only when no clip tag is present; beside a
    // clip it is kept. A hand-made track ends the call before the captions are reseated too.
    const bool handMade = std::any_of(old.begin(), old.end(), [&](const DevicePlacementKeyframe& k) {
        if (!k.move) return !splice;
        return !isAutomatic(*k.move) && !isSpliceTag(*k.move);
    });
    if (handMade) return;

    // Old automatic moves are left out first, so planning again replaces them instead of adding a
    // second set.
    std::vector<DevicePlacementKeyframe> track;
    for (const DevicePlacementKeyframe& k : old)
        if (!(k.move && isAutomatic(*k.move))) track.push_back(k);

    const bool heroRise = std::any_of(old.begin(), old.end(), [](const auto& k) { return k.move == "hero-rise"; });
    const double entranceEnd = heroRise ? TeaserChoreography::heroRise().durationSec : 0;
    double exitStart = std::numeric_limits<double>::infinity();
    auto exit = std::find_if(old.begin(), old.end(), [](const auto& k) { return k.move == "exit-up"; });
    if (exit != old.end()) exitStart = exit->tSec;

    const MoveList planned =
        planMoves(captionWindows(*spec.narration), *spec.sideCaptions, spec.transitions, entranceEnd > 0);
    const double W = static_cast<double>(spec.output.widthPx);
    const double H = static_cast<double>(spec.output.heightPx);
    // Only planned keyframes strictly between the clips survive. With an entrance of 1.0 s and an
    // exit at 20, keyframes at 1.0 and 20 are dropped and one at 19.9 stays.
    for (const DevicePlacementKeyframe& k : ChoreographyAuthor::placementTrack(planned, false, W, H)) {
        if (entranceEnd > 0 && k.tSec <= entranceEnd) continue;
        if (k.tSec >= exitStart) continue;
        track.push_back(k);
    }
    // Clip keyframes were added first, so the stable sort keeps them ahead of planned ones at the
    // same time.
    std::stable_sort(track.begin(), track.end(),
                     [](const auto& a, const auto& b) { return orderKey(a.tSec) < orderKey(b.tSec); });

    if (track.empty()) {
        spec.setDevicePlacement(std::nullopt);
    } else {
        DevicePlacementSpec placement;
        placement.track = std::move(track);
        placement.responseSec = std::max(spec.devicePlacement ? spec.devicePlacement->responseSec
                                                              : ChoreographyAuthor::placementResponseSec,
                                         DevicePlacementSpec::minResponseSec);
        placement.damping = spec.devicePlacement ? spec.devicePlacement->damping : ChoreographyAuthor::placementDamping;
        spec.setDevicePlacement(std::move(placement));
    }
    reseatKineticBesideParks(spec);
}

void resetForPortrait(EffectsSpec& spec) {
    if (spec.devicePlacement) {
        // Works on a copy, stored only when something was removed, so a track without automatic
        // moves is not touched.
        DevicePlacementSpec placement = *spec.devicePlacement;
        auto& track = placement.track;
        auto kept = std::remove_if(track.begin(), track.end(),
                                   [](const DevicePlacementKeyframe& k) { return k.move && isAutomatic(*k.move); });
        if (kept != track.end()) {
            track.erase(kept, track.end());
            if (track.empty()) {
                spec.setDevicePlacement(std::nullopt);
            } else {
                placement.responseSec = std::max(placement.responseSec, DevicePlacementSpec::minResponseSec);
                spec.setDevicePlacement(std::move(placement));
            }
        }
    }

    if (!spec.narration) return;
    const double H = static_cast<double>(spec.output.heightPx);
    const PixelRect frame = CanvasGeometry::deviceFrameRect(spec);
    const double lowerY = (frame.maxY() + H - 0.04 * H) / (2 * H);
    // reseatKineticBesideParks writes y as 0.5, so a height within 0.01 of it marks a side seat;
    // captions at other heights stay where they are.
    for (Caption& caption : spec.narration->captions)
        if (caption.kinetic && caption.position && std::abs(caption.position->y - 0.5) <= 0.01)
            caption.position = NormalizedPoint{0.5, lowerY};
}

}  // namespace klipo::SideCaptionChoreography
