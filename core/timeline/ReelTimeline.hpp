#pragma once

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "core/timeline/RetimePlan.hpp"
#include "core/timeline/TimeRanges.hpp"

namespace klipo {

// The output timeline of a reel: footage pieces with title cards between them,
// back to back without gaps. Maps between pre-cut seconds (the trimmed
// recording before cuts) and composition seconds (the built reel).
struct ReelTimeline {
    // A title card as laid out: its position in the document's card list, the
    // pre-cut second it stands at and its length in output seconds.
    struct ResolvedCard {
        std::int64_t index = 0;
        double insertionSec = 0;
        double durationSec = 0;
        bool operator==(const ResolvedCard&) const = default;
    };

    struct ReelSegment {
        std::variant<RetimedSegment, ResolvedCard> value;

        static ReelSegment footage(RetimedSegment piece) { return {piece}; }
        static ReelSegment card(std::int64_t index, double insertionSec, double durationSec) {
            return {ResolvedCard{index, insertionSec, durationSec}};
        }

        bool isCard() const { return std::holds_alternative<ResolvedCard>(value); }
        const RetimedSegment* footagePiece() const { return std::get_if<RetimedSegment>(&value); }
        const ResolvedCard* cardInfo() const { return std::get_if<ResolvedCard>(&value); }
        // Composition seconds.
        double durationSec() const;

        bool operator==(const ReelSegment&) const = default;
    };

    struct SegmentTime {
        struct Footage {
            double originalSeconds = 0;  // pre-cut seconds
            bool operator==(const Footage&) const = default;
        };
        struct Card {
            std::int64_t index = 0;
            double localSeconds = 0;  // since the card's start
            bool operator==(const Card&) const = default;
        };
        std::variant<Footage, Card> value;

        static SegmentTime footage(double originalSeconds) { return {Footage{originalSeconds}}; }
        static SegmentTime card(std::int64_t index, double localSeconds) { return {Card{index, localSeconds}}; }

        bool operator==(const SegmentTime&) const = default;
    };

    // Cards of the effects document (any type with `insertionSec` and
    // `durationSec`), their insertion clamped into 0…preCutDuration; cards
    // without a positive duration are dropped. Sorted by insertion, then index.
    template <class TitleCardType>
    static std::vector<ResolvedCard> resolvedCards(const std::vector<TitleCardType>& cards, double preCutDuration) {
        std::vector<ResolvedCard> timing;
        timing.reserve(cards.size());
        for (std::size_t i = 0; i < cards.size(); ++i)
            timing.push_back({static_cast<std::int64_t>(i), cards[i].insertionSec, cards[i].durationSec});
        return resolvedTimings(timing, preCutDuration);
    }
    // The same over cards given as (position, insertion, duration).
    static std::vector<ResolvedCard> resolvedTimings(const std::vector<ResolvedCard>& cards, double preCutDuration);

    static std::vector<ReelSegment> segments(const std::vector<TimeRangeSec>& keptRanges,
                                             const std::vector<RetimeSegment>& retime,
                                             const std::vector<ResolvedCard>& cards);

    static double outputDuration(const std::vector<ReelSegment>& segments);
    // Composition seconds at which the footage jumps forward inside the
    // recording with no card between; ascending.
    static std::vector<double> cutSeams(const std::vector<ReelSegment>& segments);
    static SegmentTime locate(double compositionSec, const std::vector<ReelSegment>& segments);
    static double compositionSec(double preCutSec, const std::vector<ReelSegment>& segments);
    static double preCutSec(double compositionSec, const std::vector<ReelSegment>& segments);
    static std::optional<TimeRangeSec> compositionRange(std::int64_t cardIndex,
                                                        const std::vector<ReelSegment>& segments);
};

}  // namespace klipo
