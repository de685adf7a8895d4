#include "player/playback/FramePacer.hpp"

#include <algorithm>
#include <vector>

#include "core/support/TimeTicks.hpp"

namespace klipo {

namespace {
// Costs kept: the latest three, so that a scene drawn slower or faster soon speaks.
constexpr std::size_t kept = 3;
// Two costs within this factor of each other are alike.
constexpr double alikeFactor = 3;
// Votes kept on which forecast came nearer.
constexpr std::size_t votesKept = 6;
// Forecasts closer than this to each other tell nothing apart.
constexpr std::chrono::milliseconds voteMargin{5};
// A forecast that missed by more than this share of the round trip was not near.
constexpr double nearFraction = 0.25;
constexpr double epsilon = 1e-9;

double seconds(std::chrono::nanoseconds d) { return std::chrono::duration<double>(d).count(); }
std::chrono::nanoseconds nanos(double sec) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(sec));
}

// What the next frame costs, from the latest costs: the two latest when they
// are alike (the pace changed or held), otherwise the latest three's median
// and those of them within reach of it (one far off the rest is passed over).
double follow(const std::deque<double>& costs) {
    const std::size_t n = costs.size();
    if (n == 0) return 0;
    if (n == 1) return costs.back();
    const double older = costs[n - 2], latest = costs[n - 1];
    if (std::max(older, latest) <= alikeFactor * std::min(older, latest)) return std::max(older, latest);
    std::vector<double> last(costs.end() - std::ptrdiff_t(std::min<std::size_t>(n, 3)), costs.end());
    std::sort(last.begin(), last.end());
    const double median = last[(last.size() - 1) / 2];
    double cost = median;
    for (double c : last)
        if (c <= alikeFactor * median) cost = std::max(cost, c);
    return cost;
}

void keep(std::deque<double>& costs, double cost) {
    costs.push_back(cost);
    if (costs.size() > kept) costs.pop_front();
}
}  // namespace

FramePacer::Ticket FramePacer::asked(Nanos at, bool inOrder) {
    Out o{nextTicket_++, at, inOrder, std::nullopt, std::nullopt};
    if (!out_.empty() && knowsPace()) {
        o.oneAtATime = oneAtATimeBack(at);
        o.sideBySide = sideBySideBack(at);
    }
    out_.push_back(o);
    return o.ticket;
}

void FramePacer::back(Ticket ticket, Nanos at, bool drawn) {
    auto found = std::find_if(out_.begin(), out_.end(), [&](const Out& o) { return o.ticket == ticket; });
    if (found == out_.end()) return;
    const Out o = *found;
    out_.erase(found);
    const bool sinceMove = o.ticket >= movedAt_;
    if (drawn && sinceMove && o.inOrder && !learntSinceMove_) {
        draws_.clear();
        trips_.clear();
        lastInOrderDraw_ = 0;
        learntSinceMove_ = true;
        jumpCap_.reset();
    }
    // A jump costs at least what drawing its frame does: one cheaper than
    // the pace from before went somewhere faster (a flat scene after a lit
    // one), which the frames asked for until one in order is back allow for.
    if (drawn && sinceMove && !o.inOrder && !learntSinceMove_)
        jumpCap_ = seconds(at - (drawsOneAtATime() ? std::max(o.asked, lastBack_.value_or(o.asked)) : o.asked));
    // The seek's own frame is a jump, which may cost a decoder's seek from
    // its key frame besides: the frames after it in order tell the pace. One
    // asked for before the move and back after one since was drawn elsewhere.
    const bool learn = sinceMove ? o.inOrder || learntSinceMove_ : !learntSinceMove_;
    if (drawn && learn) {
        keep(trips_, seconds(at - o.asked));
        keep(draws_, seconds(at - std::max(o.asked, lastBack_.value_or(o.asked))));
        if (o.inOrder) lastInOrderDraw_ = draws_.back();
        if (o.oneAtATime && o.sideBySide) {
            // Only a forecast that came near while the other did not tells
            // them apart: where the pace changed, both miss.
            const double oneMissed = std::abs(seconds(at - *o.oneAtATime));
            const double sideMissed = std::abs(seconds(at - *o.sideBySide));
            const double nearer = std::min(oneMissed, sideMissed), further = std::max(oneMissed, sideMissed);
            const double trip = seconds(at - o.asked);
            if (further - nearer > seconds(voteMargin) && nearer <= nearFraction * trip && nearer <= further / 2) {
                votes_.push_back(oneMissed < sideMissed);
                if (votes_.size() > votesKept) votes_.pop_front();
            }
        }
    }
    lastBack_ = std::max(lastBack_.value_or(at), at);
}

bool FramePacer::drawsOneAtATime() const {
    const auto ones = std::count(votes_.begin(), votes_.end(), true);
    return 2 * std::size_t(ones) >= votes_.size();
}

double FramePacer::capped(double cost) const { return jumpCap_ ? std::min(cost, *jumpCap_) : cost; }

FramePacer::Nanos FramePacer::oneAtATimeBack(Nanos now) const {
    const double cost = capped(follow(draws_));
    if (out_.empty()) return now + nanos(cost);
    // The oldest out is being drawn since the return before it, or since it
    // was asked for, and costs at least what the latest frame in order did:
    // frames next to each other show the same scene.
    const Out& drawing = out_.front();
    Nanos done = std::max(drawing.asked, lastBack_.value_or(drawing.asked)) + nanos(capped(std::max(cost, lastInOrderDraw_)));
    done = std::max(done, now);
    for (std::size_t i = 1; i < out_.size(); ++i) done += nanos(cost);
    return done + nanos(cost);
}

FramePacer::Nanos FramePacer::sideBySideBack(Nanos now) const { return now + nanos(capped(follow(trips_))); }

FramePacer::Nanos FramePacer::expectedBack(Nanos now) const {
    if (!knowsPace()) return now;
    return drawsOneAtATime() ? oneAtATimeBack(now) : sideBySideBack(now);
}

std::int64_t FramePacer::frameAt(double sec, double frameSec) {
    return checkedTicks(sec / frameSec + epsilon, TickRounding::down);
}

std::optional<std::int64_t> FramePacer::nextInOrder(const Choice& c, std::int64_t earliest) {
    std::optional<std::int64_t> after = c.shown;
    if (c.lastAsked) after = std::max(after.value_or(*c.lastAsked), *c.lastAsked);
    std::int64_t k = after ? std::max(earliest, *after + 1) : earliest;
    while (c.had && c.had(k)) ++k;
    if (double(k) * c.frameSec >= c.durationSec - epsilon) return std::nullopt;
    return k;
}

std::optional<std::int64_t> FramePacer::choose(const Choice& c) {
    const double wanted = std::max(c.wantedSec, 0.0);
    if (wanted >= c.durationSec) return std::nullopt;
    const std::int64_t earliest = frameAt(wanted, c.frameSec);
    if (auto k = nextInOrder(c, earliest); k && double(*k) * c.frameSec <= wanted + framesAhead * c.frameSec + epsilon)
        return k;

    // Far enough ahead in order. A gap before the next frame coming is filled.
    const bool inside = double(earliest) * c.frameSec < c.durationSec - epsilon;
    if ((c.shown && earliest <= *c.shown) || (c.had && c.had(earliest)) || !inside) return std::nullopt;
    const double next = c.coming ? double(*c.coming) * c.frameSec : c.durationSec;
    if (next - double(earliest) * c.frameSec > std::max(refillFrames * c.frameSec, c.tripSec) + epsilon) return earliest;
    return std::nullopt;
}

std::optional<std::int64_t> FramePacer::late(const Choice& c, double clockSec) {
    if (c.coming) return std::nullopt;
    return nextInOrder(c, frameAt(clockSec, c.frameSec) + 1);
}

}  // namespace klipo
