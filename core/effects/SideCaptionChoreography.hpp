#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/captions/Narration.hpp"
#include "core/choreography/ChoreographyAuthor.hpp"
#include "core/effects/EffectsSpec.hpp"

namespace klipo {

// In landscape reels the phone parks to one side while a cluster of captions
// plays and the captions sit in the free margin on the other side; between
// clusters it returns to the centre, and the sides alternate. Only a
// placement track made of its own moves (plus entrance and exit clips) is
// ever rewritten; a hand-built track is left alone.
//
// Timing: a phone move starts moving `moveLeadSec` before its start and
// takes the settle time of the placement spring (0.9 s, damping 0.85), about
// 0.893 s. A screen transition blocks the phone from 0.1 s before its start
// to 0.1 s after its reveal.
namespace SideCaptionChoreography {

using PhoneMove = ChoreographyAuthor::PhoneMove;
using MoveList = std::vector<ChoreographyAuthor::TimedMove>;

// The largest pause between captions that keeps them in one cluster.
inline constexpr double defaultClusterGapSec = 4.0;
// How long after a cluster's last caption the phone starts back.
inline constexpr double centerReturnDelaySec = 0.2;
inline constexpr double moveLeadSec = 0.45;

// Indices into `windows`, grouped in time order.
std::vector<std::vector<std::size_t>> clusters(const std::vector<TimeRangeSec>& windows, double gapSec);

// A park and a return to the centre per cluster, alternating sides.
MoveList moves(const std::vector<TimeRangeSec>& windows, double gapSec, bool firstParkLeft);

// `moves` starting no earlier than 0.5 s (1.5 s after a hero-rise entrance),
// the first park exactly then, shifted off the transitions' windows.
MoveList planMoves(const std::vector<TimeRangeSec>& windows, const SideCaptionSettings& settings,
                   const std::vector<ScreenTransition>& transitions, bool entrance);

// Moves each move so its motion stays out of every transition's window:
// parks before it when their lead stays at or after `minKeyframeSec`, else
// after it; centre moves always after. At most four shifts per move.
MoveList avoidTransitions(MoveList moves, const std::vector<ScreenTransition>& transitions, double minKeyframeSec);

// The captions' texts joined by "|".
std::string seed(const Narration& narration);
// The same captions always park the first cluster on the same side.
bool seededFirstParkLeft(std::string_view seed);

// No placement, or one whose every keyframe names centre or a park.
bool isAutoTrack(const std::optional<DevicePlacementSpec>& placement);

// The park in effect at the window's midpoint, if any.
std::optional<PhoneMove> parkMove(const std::vector<DevicePlacementKeyframe>& track, const TimeRangeSec& window);

// The centre of the free margin beside the parked phone, as a fraction of the
// output width, held to 0.05…0.95.
double parkedMarginCenterX(PhoneMove park, const EffectsSpec& spec);

// Where a caption sits while a park is active (landscape with a placement
// track only); none keeps the caption's own position.
std::optional<NormalizedPoint> effectivePosition(const TimeRangeSec& window, const EffectsSpec& spec);

// "left", "right" or "lower": the side opposite the phone's park for the
// caption's cluster in a landscape reel with side captions, else "lower".
std::string defaultKineticZone(std::size_t captionIndex, const std::vector<TimeRangeSec>& windows,
                               const EffectsSpec& spec);

// Seats every kinetic caption in the margin beside its cluster's park.
void reseatKineticBesideParks(EffectsSpec& spec);

// Rewrites the automatic placement track from the captions, keeping entrance
// and exit clips, then reseats the kinetic captions.
void replanForLandscape(EffectsSpec& spec);

// Removes the automatic moves and returns side-seated kinetic captions to the
// lower zone. Callers run it for vertical outputs.
void resetForPortrait(EffectsSpec& spec);

}  // namespace SideCaptionChoreography

}  // namespace klipo
