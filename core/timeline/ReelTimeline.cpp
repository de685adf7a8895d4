/*
 * Lays out a reel as one ordered list of footage pieces and cards, and converts times across it.
 * Cards are first clamped and sorted by `resolvedTimings`, then `segments` splits the retimed
 * footage around them; it does neither itself, so it relies on that order. The other functions
 * take the finished list and add up durations from the front. Segments carry no composition start,
 * so a position is a running sum that shifts when an earlier segment changes.
 */
#include "core/timeline/ReelTimeline.hpp"

#include <algorithm>

namespace klipo {

namespace {

// A pre-cut gap smaller than this between two pieces is no jump.
constexpr double seamTolerance = 0.000001;

}  // namespace

double ReelTimeline::ReelSegment::durationSec() const {
    // The variant has two alternatives, so `cardInfo` is not null once the footage test has
    // failed.
    if (const auto* piece = footagePiece()) return piece->compositionDurationSec();
    return cardInfo()->durationSec;
}

std::vector<ReelTimeline::ResolvedCard> ReelTimeline::resolvedTimings(const std::vector<ResolvedCard>& cards,
                                                                      double preCutDuration) {
    // A negative or NaN duration gives a limit of 0, which puts the cards at the start.
    double limit = preCutDuration > 0 ? preCutDuration : 0;
    std::vector<ResolvedCard> out;
    for (const auto& card : cards) {
        // Negated so that a NaN duration is dropped too.
        if (!(card.durationSec > 0)) continue;
        double at = card.insertionSec > 0 ? card.insertionSec : 0;  // NaN too
        out.push_back({card.index, std::min(at, limit), card.durationSec});
    }
    // `std::sort` is not stable, so the index decides between cards at the same second. NaN
    // insertions were replaced above; the comparator could not order them.
    std::sort(out.begin(), out.end(), [](const ResolvedCard& a, const ResolvedCard& b) {
        if (a.insertionSec != b.insertionSec) return a.insertionSec < b.insertionSec;
        return a.index < b.index;
    });
    return out;
}

std::vector<ReelTimeline::ReelSegment> ReelTimeline::segments(const std::vector<TimeRangeSec>& keptRanges,
                                                              const std::vector<RetimeSegment>& retime,
                                                              const std::vector<ResolvedCard>& cards) {
    std::vector<ReelSegment> list;
    for (const auto& piece : RetimePlan::segments(keptRanges, retime)) list.push_back(ReelSegment::footage(piece));

    for (const auto& card : cards) {
        double x = card.insertionSec;
        ReelSegment cardSegment{card};
        // Finds the first piece that ends after the card. With pieces 0–4 and 6–10, a card at 5
        // falls in the cut and lands before the second piece, as does one at 4.
        auto it = std::find_if(list.begin(), list.end(), [x](const ReelSegment& s) {
            const auto* piece = s.footagePiece();
            return piece && x < piece->range.endSec;
        });
        if (it == list.end()) {
            list.push_back(cardSegment);
            continue;
        }
        // A copy, because `*it` is overwritten below while the second half still needs the old end
        // and speed.
        RetimedSegment piece = *it->footagePiece();
        // Also keeps cards at the same second in order: the first one at 3 splits 0–4 into 0–3 and
        // 3–4, and the next goes in front of 3–4, behind the first.
        if (x <= piece.range.startSec) {
            list.insert(it, cardSegment);
            continue;
        }
        *it = ReelSegment::footage({TimeRangeSec(piece.range.startSec, x), piece.speed});
        ReelSegment after = ReelSegment::footage({TimeRangeSec(x, piece.range.endSec), piece.speed});
        // Inserting may move the vector's storage, so the second insert works from the returned
        // iterator.
        auto cardAt = list.insert(it + 1, cardSegment);
        list.insert(cardAt + 1, after);
    }
    return list;
}

double ReelTimeline::outputDuration(const std::vector<ReelSegment>& segments) {
    double total = 0;
    for (const auto& s : segments) total += s.durationSec();
    return total;
}

std::vector<double> ReelTimeline::cutSeams(const std::vector<ReelSegment>& segments) {
    std::vector<double> seams;
    double start = 0;
    // Starts as true so that the first piece is not taken for a jump.
    bool previousWasCard = true;
    double previousEnd = 0;
    for (const auto& s : segments) {
        if (const auto* piece = s.footagePiece()) {
            // Pieces 0–4 and 6–10 at speed 1 give a seam at 4. Pieces split only by a speed change
            // share a bound and give none, nor does a step backwards.
            if (!previousWasCard && piece->range.startSec > previousEnd + seamTolerance) seams.push_back(start);
            previousWasCard = false;
            previousEnd = piece->range.endSec;
        } else {
            previousWasCard = true;
            previousEnd = 0;
        }
        start += s.durationSec();
    }
    return seams;
}

ReelTimeline::SegmentTime ReelTimeline::locate(double compositionSec, const std::vector<ReelSegment>& segments) {
    if (segments.empty()) return SegmentTime::footage(0);
    double total = outputDuration(segments);
    double t = compositionSec > 0 ? compositionSec : 0;
    if (t > total) t = total;

    double a = 0;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const auto& s = segments[i];
        double b = a + s.durationSec();
        bool last = i + 1 == segments.size();
        // A time on a boundary belongs to the later segment; only the very end falls to the last
        // one. `total` is summed in the same order as `b`, so a time clamped to it meets the last
        // `b`.
        if (t < b || (t == b && last)) {
            if (const auto* card = s.cardInfo())
                return SegmentTime::card(card->index, std::min(std::max(t - a, 0.0), card->durationSec));
            const auto* piece = s.footagePiece();
            // Output seconds times speed give recording seconds: 1 s into a piece from 0 at speed
            // 2 is second 2.
            return SegmentTime::footage(piece->range.startSec + (t - a) * piece->speed);
        }
        a = b;
    }
    return SegmentTime::footage(0);
}

double ReelTimeline::compositionSec(double preCutSec, const std::vector<ReelSegment>& segments) {
    double c = 0;
    for (const auto& s : segments) {
        if (const auto* piece = s.footagePiece()) {
            // A second that was cut away maps to the start of the next piece.
            if (piece->range.startSec > preCutSec) return c;
            if (piece->range.endSec > preCutSec)
                return c + (preCutSec - piece->range.startSec) / std::max(piece->speed, RetimePlan::minimumSpeed);
            c += piece->compositionDurationSec();
        } else {
            const auto* card = s.cardInfo();
            // An exact match lands on the card's start, not on the footage after it.
            if (card->insertionSec == preCutSec) return c;
            c += card->durationSec;
        }
    }
    return c;
}

// Not a full inverse of `compositionSec`: all times within a card give its one insertion second.
double ReelTimeline::preCutSec(double compositionSec, const std::vector<ReelSegment>& segments) {
    SegmentTime located = locate(compositionSec, segments);
    if (const auto* footage = std::get_if<SegmentTime::Footage>(&located.value)) return footage->originalSeconds;
    std::int64_t index = std::get<SegmentTime::Card>(located.value).index;
    for (const auto& s : segments)
        if (const auto* card = s.cardInfo(); card && card->index == index) return card->insertionSec;
    return 0;
}

std::optional<TimeRangeSec> ReelTimeline::compositionRange(std::int64_t cardIndex,
                                                           const std::vector<ReelSegment>& segments) {
    double c = 0;
    for (const auto& s : segments) {
        if (const auto* card = s.cardInfo(); card && card->index == cardIndex)
            return TimeRangeSec(c, c + card->durationSec);
        c += s.durationSec();
    }
    // Reached also for a card that `resolvedTimings` dropped for its duration.
    return std::nullopt;
}

}  // namespace klipo
