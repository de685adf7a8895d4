#include "core/flow/PixelMarkAlignment.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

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

// The score of pairing anchors[anchorAt(k)] with blips[blipAt(k)], k < count,
// or nullopt when an offset is out of range or NaN. Scoring stops once the
// running score reaches `stopAt`: the sum only grows, so such a pairing can
// never beat the one that set `stopAt`.
template <class AnchorAt, class BlipAt>
std::optional<double> score(const std::vector<Anchor>& anchors, const std::vector<double>& blips, std::size_t count,
                            AnchorAt anchorAt, BlipAt blipAt, double maxOffset, double stopAt) {
    double sumAbs = 0, sumDelta = 0, previous = 0;
    for (std::size_t k = 0; k < count; ++k) {
        double offset = blips[blipAt(k)] - anchors[anchorAt(k)].time;
        if (!(std::fabs(offset) <= maxOffset)) return std::nullopt;
        sumAbs += std::fabs(offset);
        if (k > 0) sumDelta += std::fabs(offset - previous);
        previous = offset;
        if (offsetSizeWeight * sumAbs + sumDelta >= stopAt) return std::nullopt;
    }
    return offsetSizeWeight * sumAbs + sumDelta;
}

}  // namespace

PixelMarkAlignment::Subsets::Subsets(std::size_t n, std::size_t d) : n_(n), d_(d) {
    if (d_ > n_) done_ = true;
}

bool PixelMarkAlignment::Subsets::next(std::vector<std::size_t>& subset) {
    if (done_) return false;
    if (!started_) {
        // The lexicographically largest subset: the top d values.
        started_ = true;
        current_.resize(d_);
        for (std::size_t k = 0; k < d_; ++k) current_[k] = n_ - d_ + k;
        subset = current_;
        return true;
    }
    // Step to the lexicographic predecessor: lower the rightmost element that
    // can go down, then raise everything after it as high as it can go.
    for (std::size_t j = d_; j-- > 0;) {
        std::size_t floor = j == 0 ? 0 : current_[j - 1] + 1;
        if (current_[j] > floor) {
            --current_[j];
            for (std::size_t k = j + 1; k < d_; ++k) current_[k] = n_ - d_ + k;
            subset = current_;
            return true;
        }
    }
    done_ = true;
    return false;
}

PixelMarkAlignment::Result PixelMarkAlignment::align(const Timeline& timeline, const std::vector<double>& blipSeconds,
                                                     double maxOffset, std::int64_t maxGaps) {
    const auto& input = timeline.events;
    std::vector<Anchor> anchors;
    for (std::size_t i = 0; i < input.size(); ++i) {
        if (input[i].actionSec) anchors.push_back({i, false, *input[i].actionSec});
        if (input[i].endSec) anchors.push_back({i, true, *input[i].endSec});
    }
    std::stable_sort(anchors.begin(), anchors.end(), [](const Anchor& a, const Anchor& b) { return a.time < b.time; });
    std::vector<double> blips = blipSeconds;
    std::sort(blips.begin(), blips.end());

    const std::size_t anchorCount = anchors.size(), blipCount = blips.size();
    Result unchanged{timeline, 0, static_cast<std::int64_t>(anchorCount)};
    if (anchorCount == 0 || blipCount == 0) return unchanged;
    const std::size_t d = anchorCount > blipCount ? anchorCount - blipCount : blipCount - anchorCount;
    if (maxGaps < 0 || d > static_cast<std::uint64_t>(maxGaps)) return unchanged;

    // Pairs of (anchor position, blip position) of the chosen pairing.
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    const std::size_t count = std::min(anchorCount, blipCount);
    auto identity = [](std::size_t k) { return k; };

    if (d == 0) {
        auto s = score(anchors, blips, count, identity, identity, maxOffset, noScore);
        if (!s) return unchanged;
        for (std::size_t k = 0; k < count; ++k) pairs.emplace_back(k, k);
    } else {
        // The kept positions of the longer list, for one left-out subset.
        const std::size_t n = std::max(anchorCount, blipCount);
        std::vector<std::size_t> leftOut, kept, bestKept;
        double best = noScore;
        Subsets subsets(n, d);
        while (subsets.next(leftOut)) {
            kept.clear();
            std::size_t skip = 0;
            for (std::size_t p = 0; p < n; ++p) {
                if (skip < leftOut.size() && leftOut[skip] == p)
                    ++skip;
                else
                    kept.push_back(p);
            }
            auto keptAt = [&kept](std::size_t k) { return kept[k]; };
            std::optional<double> s = anchorCount > blipCount
                                          ? score(anchors, blips, count, keptAt, identity, maxOffset, best)
                                          : score(anchors, blips, count, identity, keptAt, maxOffset, best);
            if (s && *s < best) {
                best = *s;
                bestKept = kept;
            }
        }
        if (bestKept.empty()) return unchanged;
        for (std::size_t k = 0; k < count; ++k) {
            if (anchorCount > blipCount)
                pairs.emplace_back(bestKept[k], k);
            else
                pairs.emplace_back(k, bestKept[k]);
        }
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
