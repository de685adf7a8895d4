#include "core/flow/PixelMarkAlignment.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "core/support/TimeOrder.hpp"

namespace klipo {

namespace {

// Weight of the size of the shifts against their change from mark to mark.
constexpr double offsetSizeWeight = 0.05;
// Smallest action-to-end gap the repair pass creates, seconds.
constexpr double minimumGapSec = 0.01;
constexpr double noScore = std::numeric_limits<double>::max();

struct Anchor {
    std::size_t event;
    bool isEnd;
    double time;
};

// The best pairing of the shorter list with the longer one, leaving out
// `leftOutCount` positions of the longer one; the kept positions in ascending
// order, or nothing when every candidate is rejected.
//
// Candidates are the left-out subsets in reverse lexicographic order, and
// earlier candidates win ties. A depth-first walk over the longer list that
// tries "keep" before "leave out" at every position visits the subsets in
// exactly that order, so no subset is ever stored. A prefix whose offset is
// out of range, or whose running score already reaches the best, is cut off
// with everything below it: the score only grows along a pairing, so nothing
// under it could be taken.
std::optional<std::vector<std::size_t>> bestKeptPositions(const std::vector<Anchor>& anchors,
                                                          const std::vector<double>& blips, std::size_t leftOutCount,
                                                          double maxOffset) {
    const bool leaveOutAnchors = anchors.size() > blips.size();
    const std::size_t n = std::max(anchors.size(), blips.size());
    auto offsetOf = [&](std::size_t position, std::size_t k) {
        return leaveOutAnchors ? blips[k] - anchors[position].time : blips[position] - anchors[k].time;
    };

    struct Frame {
        double sumAbs = 0, sumDelta = 0, previous = 0;
        std::size_t kept = 0, leftOut = 0;
        int tried = 0;  // 0: nothing yet, 1: keep tried, 2: both tried
    };
    std::vector<Frame> frames(n + 1);
    std::vector<bool> keptAt(n, false);
    std::optional<std::vector<std::size_t>> best;
    double bestScore = noScore;

    std::size_t p = 0;
    while (true) {
        if (p == n) {
            const Frame& leaf = frames[n];
            double total = offsetSizeWeight * leaf.sumAbs + leaf.sumDelta;
            if (total < bestScore) {
                bestScore = total;
                best.emplace();
                for (std::size_t q = 0; q < n; ++q)
                    if (keptAt[q]) best->push_back(q);
            }
            --p;
            continue;
        }
        Frame& f = frames[p];
        if (f.tried == 0) {
            f.tried = 1;
            // Keeping p must still leave room for the remaining leave-outs.
            if (n - p - 1 >= leftOutCount - f.leftOut) {
                double offset = offsetOf(p, f.kept);
                if (std::fabs(offset) <= maxOffset) {
                    Frame next{f.sumAbs + std::fabs(offset), f.sumDelta, offset, f.kept + 1, f.leftOut, 0};
                    if (f.kept > 0) next.sumDelta += std::fabs(offset - f.previous);
                    if (offsetSizeWeight * next.sumAbs + next.sumDelta < bestScore) {
                        frames[p + 1] = next;
                        keptAt[p] = true;
                        ++p;
                        continue;
                    }
                }
            }
        }
        if (f.tried == 1) {
            f.tried = 2;
            if (f.leftOut < leftOutCount) {
                Frame next = f;
                next.leftOut = f.leftOut + 1;
                next.tried = 0;
                frames[p + 1] = next;
                keptAt[p] = false;
                ++p;
                continue;
            }
        }
        if (p == 0) break;
        --p;
    }
    return best;
}

}  // namespace

PixelMarkAlignment::Result PixelMarkAlignment::align(const Timeline& timeline, const std::vector<double>& blipSeconds,
                                                     double maxOffset, std::int64_t maxGaps) {
    const auto& input = timeline.events;
    std::vector<Anchor> anchors;
    for (std::size_t i = 0; i < input.size(); ++i) {
        if (input[i].actionSec) anchors.push_back({i, false, *input[i].actionSec});
        if (input[i].endSec) anchors.push_back({i, true, *input[i].endSec});
    }
    std::stable_sort(anchors.begin(), anchors.end(), [](const Anchor& a, const Anchor& b) {
        // A NaN time sorts last and can never pair, as its offset is rejected.
        return timeorder::earlier(a.time, b.time);
    });
    std::vector<double> blips = blipSeconds;
    std::sort(blips.begin(), blips.end(), timeorder::earlier);

    const std::size_t anchorCount = anchors.size(), blipCount = blips.size();
    Result unchanged{timeline, 0, static_cast<std::int64_t>(anchorCount)};
    if (anchorCount == 0 || blipCount == 0) return unchanged;
    const std::size_t d = anchorCount > blipCount ? anchorCount - blipCount : blipCount - anchorCount;
    if (maxGaps < 0 || d > static_cast<std::uint64_t>(maxGaps)) return unchanged;

    auto kept = bestKeptPositions(anchors, blips, d, maxOffset);
    if (!kept) return unchanged;
    // Pairs of (anchor position, blip position) of the chosen pairing.
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    for (std::size_t k = 0; k < kept->size(); ++k) {
        if (anchorCount > blipCount)
            pairs.emplace_back((*kept)[k], k);
        else
            pairs.emplace_back(k, (*kept)[k]);
    }

    std::vector<Timeline::Event> events = input;
    std::vector<bool> actionMatched(events.size(), false), endMatched(events.size(), false);
    for (const auto& [anchorAt, blipAt] : pairs) {
        const Anchor& anchor = anchors[anchorAt];
        double t = blips[blipAt];
        auto& event = events[anchor.event];
        if (anchor.isEnd) {
            event.endSec = t;
            endMatched[anchor.event] = true;
        } else {
            event.actionSec = t;
            event.tSec = t - (anchor.time - input[anchor.event].tSec);
            actionMatched[anchor.event] = true;
        }
    }

    // An end at or before its action cannot be right: keep the side that was
    // matched and rebuild the other from the input's gap.
    std::int64_t restored = 0;
    for (std::size_t i = 0; i < events.size(); ++i) {
        auto& event = events[i];
        if (!event.actionSec || !event.endSec || *event.endSec > *event.actionSec) continue;
        const auto& original = input[i];
        double gap = *original.endSec - *original.actionSec;
        if (actionMatched[i] && !endMatched[i]) {
            event.endSec = *event.actionSec + (std::isnan(gap) ? minimumGapSec : std::max(gap, minimumGapSec));
        } else if (endMatched[i] && !actionMatched[i]) {
            double g = gap >= minimumGapSec ? gap : minimumGapSec;
            event.actionSec = *event.endSec - g;
            event.tSec = *event.actionSec - (*original.actionSec - original.tSec);
        } else {
            event = original;
            ++restored;
        }
    }

    return {Timeline{timeline.video, std::move(events)}, static_cast<std::int64_t>(pairs.size()) - restored,
            static_cast<std::int64_t>(anchorCount)};
}

}  // namespace klipo
