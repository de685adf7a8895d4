#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

namespace klipo {

// How long a frame asked for now takes to come back, and which frame to ask
// for next while playing.
//
// The compositor draws on threads the player does not see: one frame at a
// time (a lit phone's GL thread, an inline build under its lock) or two side
// by side. The pacer forecasts both ways, a frame asked for behind one being
// drawn waiting for it or not, and follows whichever foretold the latest
// returns better. What a frame costs follows a change of pace within two
// frames either way and passes over one frame far off the rest; the frame
// being drawn is taken to cost at least what the one before it did, as
// frames next to each other show the same scene.
class FramePacer {
public:
    using Nanos = std::chrono::nanoseconds;
    using Ticket = std::uint64_t;

    // A request made at `at`; its ticket names it to back(). One out of
    // order (a seek's own frame, one asked for again before those asked
    // already) may cost a jump besides (a clip decoder seeking from its key
    // frame), which the frame after it in order does not pay.
    Ticket asked(Nanos at, bool inOrder = true);
    // The request came back at `at`, drawn or failed.
    void back(Ticket ticket, Nanos at, bool drawn);
    // A seek moved the frames asked for elsewhere, whose pace the frames
    // drawn there tell: the first of them back replaces what was learnt, and
    // until then what was learnt holds.
    void moved() {
        movedAt_ = nextTicket_;
        learntSinceMove_ = false;
        jumpCap_.reset();
    }
    // When a request made at `now` is expected back: `now` until a frame
    // has come back.
    Nanos expectedBack(Nanos now) const;
    bool knowsPace() const { return !draws_.empty(); }
    // A frame drawn since the latest move has told the pace there.
    bool knowsPaceSinceMove() const { return learntSinceMove_; }
    bool drawsOneAtATime() const;
    int inFlight() const { return int(out_.size()); }

    // What the choice of the next frame while playing needs, on the item's
    // frame grid (frame k starts at k × frameSec).
    struct Choice {
        // The earliest media time a frame asked for now can be on screen.
        double wantedSec = 0;
        double frameSec = 1.0 / 30;
        double durationSec = 0;
        // The newest asked for in this pass, and the one on screen of it.
        std::optional<std::int64_t> lastAsked;
        std::optional<std::int64_t> shown;
        // The earliest frame of this pass asked for or waiting to go on
        // screen that is newer than the one shown.
        std::optional<std::int64_t> coming;
        // Frames of this pass asked for already or waiting.
        std::function<bool(std::int64_t)> had;
        // When a frame asked for now is expected back, in seconds from now.
        double tripSec = 0;
    };
    // Frames are asked for in order, the earliest that can be on screen in
    // its time, up to a few beyond: a clip drawn on a phone's screen decodes
    // on from where it was. When the frames asked for stand far ahead (they
    // were asked for while frames were slower) and nothing comes before
    // them for longer than a frame asked for now takes to come back, one
    // before them is asked for again: a decoder seeking back then costs less
    // than the picture standing; over a shorter gap the frame would come too
    // late to fill it.
    static std::optional<std::int64_t> choose(const Choice& choice);
    // Where choose() has none, no frame can be back in its time (frames far
    // slower than the pace foretold, a scene slower than the last) and none
    // is coming, the next after the clock at `clockSec`: it shows late,
    // where the picture has stood as long, rather than the picture standing
    // for good.
    static std::optional<std::int64_t> late(const Choice& choice, double clockSec);
    // The first frame at or after `sec` on a grid of `frameSec`.
    static std::int64_t frameAt(double sec, double frameSec);

    // Frames asked for up to this many beyond the earliest that can be back
    // in time: enough for a build and a paint that overlap the next build.
    static constexpr int framesAhead = 3;
    // A gap before the next frame coming this long is filled by asking
    // again before frames asked for already.
    static constexpr int refillFrames = 4;  // at least

private:
    // The first frame inside the item at or after `earliest` that is newer
    // than those asked for and shown, and not had already.
    static std::optional<std::int64_t> nextInOrder(const Choice& choice, std::int64_t earliest);

    struct Out {
        Ticket ticket;
        Nanos asked;
        bool inOrder;
        // Forecasts made when it was asked, where another was out already.
        std::optional<Nanos> oneAtATime;
        std::optional<Nanos> sideBySide;
    };
    double capped(double cost) const;
    Nanos oneAtATimeBack(Nanos now) const;
    Nanos sideBySideBack(Nanos now) const;

    std::deque<Out> out_;  // in the order asked
    Ticket nextTicket_ = 1;
    // The first request after the latest move, and whether one of those is back.
    Ticket movedAt_ = 0;
    bool learntSinceMove_ = true;
    // What the seek's own frame took, until a frame in order is back there.
    std::optional<double> jumpCap_;
    std::optional<Nanos> lastBack_;
    // Seconds, the latest last: from a request (or the return before it,
    // when it waited behind that one) to its return, and from request to
    // return.
    std::deque<double> draws_;
    std::deque<double> trips_;
    // The latest drawing of a frame asked for in order.
    double lastInOrderDraw_ = 0;
    // Which forecast came nearer, latest last: true for one at a time.
    std::deque<bool> votes_;
};

}  // namespace klipo
