#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/choreography/TeaserChoreography.hpp"
#include "core/composition/DevicePlacementSpec.hpp"
#include "core/composition/DevicePoseKeyframe.hpp"
#include "core/geometry/GeometryTypes.hpp"
#include "core/support/JsonEnum.hpp"

namespace klipo {

// Named phone moves and the arithmetic that turns them into placement and
// pose keys. Placement units: offset y in canvas heights (positive down),
// offset x in canvas heights too, scale 1 = base size. At scale 1 the 3D
// phone covers 0.8632 of the canvas height and 0.46 of that in width.
struct ChoreographyAuthor {
    enum class PhoneMove { center, parkLeft, parkRight, heroZoom, offscreenBottom, scanTop, scanBottom };

    static constexpr std::array<PhoneMove, 7> allPhoneMoves = {
        PhoneMove::center,          PhoneMove::parkLeft, PhoneMove::parkRight,  PhoneMove::heroZoom,
        PhoneMove::offscreenBottom, PhoneMove::scanTop,  PhoneMove::scanBottom};

    // Exact, case-sensitive match of the raw values.
    static std::optional<PhoneMove> phoneMove(std::string_view rawValue);
    static std::string_view rawValue(PhoneMove move);

    struct ResolvedPlacement {
        NormalizedVec2 offset;
        double scale = 1;
        bool operator==(const ResolvedPlacement&) const = default;
    };

    struct TimedMove {
        double startSec = 0;
        PhoneMove move = PhoneMove::center;
    };

    struct SplicedTracks {
        std::vector<DevicePoseKeyframe> poseTrack;
        std::vector<DevicePlacementKeyframe> placementTrack;
        bool operator==(const SplicedTracks&) const = default;
    };

    static constexpr double flipTapHoldSec = 0.3;
    static constexpr double flipSkipOpeningSec = 0.3;
    static constexpr double flipResponseSec = 0.7;
    static constexpr double placementResponseSec = 0.9;
    static constexpr double placementDamping = 0.85;
    static constexpr double moveLeadSec = 0.45;
    static constexpr double minMoveSpacingSec = 1.5;
    static constexpr double minCenterHoldSec = 3.0;
    static constexpr double parkTextColumnFraction = 0.52;
    static constexpr double parkEdgeMarginFraction = 0.05;
    static constexpr double parkHeightCap = 0.9;
    static constexpr double parkInsetFactor = 0.8;
    static constexpr double scanSideMarginFraction = 0.06;
    static constexpr double scanBandInsetFraction = 0.05;
    static constexpr double parkYawDegrees = 30;
    static constexpr double parkPitchDegrees = 2;
    static constexpr double parkPoseBlendStart = 0.03;
    static constexpr double parkPoseBlendFull = 0.14;

    // Resting placement of the 3D phone for a move at one output size.
    static ResolvedPlacement resolvePlacement(PhoneMove move, double outputWidthPx, double outputHeightPx);
    // The same for a flat device frame whose rectangle at identity placement
    // is `identityFrameRect` (output pixels).
    static ResolvedPlacement resolvePlacement2D(PhoneMove move, const PixelRect& identityFrameRect,
                                                double outputWidthPx, double outputHeightPx);

    // Opens at offscreen-bottom (entrance) or centre, then one key per change
    // of move, `moveLeadSec` ahead of its start; short centre visits dropped.
    static std::vector<DevicePlacementKeyframe> placementTrack(const std::vector<TimedMove>& moves,
                                                               bool entrance, double outputWidthPx,
                                                               double outputHeightPx);
    // Drops a centre key and the key after it when the phone would leave a
    // park and come back to the same park within `minCenterHoldSec`.
    static std::vector<DevicePlacementKeyframe> smoothCenterJitter(
        const std::vector<DevicePlacementKeyframe>& track);

    // A key at 0 s with `base`, then one more full yaw turn per flip.
    static std::vector<DevicePoseKeyframe> flipTrack(const std::vector<double>& flipTimes, const Vector3& base);

    // 0 … 1: how far a phone parked at `offsetX` turns towards the text.
    static double parkPoseBlend(double offsetX);
    static double parkPoseBlend(double offsetX, double basePitchDegrees);
    static Vector3 parkedPose(const Vector3& basePose, double offsetX);

    // The phone parks on the side opposite the text: "left" → park-right,
    // "right" → park-left, anything else → centre.
    static PhoneMove moveForZone(std::string_view zone);

    // Splices an entrance clip at 0 s and an exit clip ending at `reelEndSec`
    // around the given tracks; nothing when the clips do not fit.
    static std::optional<SplicedTracks> applyEntranceExit(
        const std::vector<DevicePoseKeyframe>& poseTrack,
        const std::vector<DevicePlacementKeyframe>& placementTrack, const Vector3& baseTilt,
        double reelEndSec, const TeaserChoreography::Clip& entrance, const TeaserChoreography::Clip& exit);
};

template <>
struct JsonEnum<ChoreographyAuthor::PhoneMove> {
    using M = ChoreographyAuthor::PhoneMove;
    static constexpr std::string_view typeName = "PhoneMove";
    static constexpr std::pair<M, std::string_view> cases[] = {
        {M::center, "center"},
        {M::parkLeft, "park-left"},
        {M::parkRight, "park-right"},
        {M::heroZoom, "hero-zoom"},
        {M::offscreenBottom, "offscreen-bottom"},
        {M::scanTop, "scan-top"},
        {M::scanBottom, "scan-bottom"},
    };
};

}  // namespace klipo
