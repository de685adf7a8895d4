/*
 * Computes where a phone sits and how it turns during a reel. Named moves become offsets and
 * scales for one output size, timed moves become a placement track, and flip times become a yaw
 * track. applyEntranceExit then fits opening and closing clips around finished pose and placement
 * tracks. The functions keep no state between calls, and those that sort work on a copy.
 */
#include "core/choreography/ChoreographyAuthor.hpp"

#include <algorithm>
#include <cmath>

#include "core/support/TimeOrder.hpp"

namespace klipo {

namespace {

using M = ChoreographyAuthor::PhoneMove;

// Height of the 3D phone at scale 1 as a share of the canvas height (0.83 of
// the canvas, enlarged by 4%), and its width as a share of that height.
constexpr double phoneHeightFraction = 0.8632;
constexpr double phoneWidthPerCanvasAspect = 0.397072;  // 0.8632 × 0.46
// A worked-out literal: a change to parkHeightCap or to the phone's height has to be carried over
// here by hand.
constexpr double parkScaleCap = 1.0426320667284523;     // parkHeightCap / 0.8632
// With its centre here, a phone at scale 0.9 has its top edge exactly on the bottom edge of the
// canvas.
constexpr double offscreenBottomY = 0.88844;            // 0.5 + 0.9 × 0.8632 / 2
constexpr double heroZoomY = -0.02;
constexpr double heroZoomScale = 1.15;
constexpr double offscreenScale = 0.9;
constexpr double maxScanScale = 2.4;

// Canvas height over width; a width below 1 (or not a number) counts as 1.
double aspectOf(double outputWidthPx, double outputHeightPx) {
    return outputHeightPx / timeorder::atLeast(outputWidthPx, 1);
}

// Puts the phone's outer edge 0.05 of the canvas width from the side, then turns the distance from
// the middle into canvas heights and pulls it inwards. For parkLeft at 1080 × 1920 with a parked
// width of 0.43, the centre is 0.265 and the offset is -0.235 / 1.7778 × 0.8 ≈ -0.106.
double parkedOffsetX(M move, double parkedWidth, double r) {
    double centre = move == M::parkLeft ? 0.05 + parkedWidth / 2 : 0.95 - parkedWidth / 2;
    double x = (centre - 0.5) / r * ChoreographyAuthor::parkInsetFactor;
    // A canvas without height has no offset to speak of; an infinite one would
    // poison every baked frame after it.
    return std::isfinite(x) ? x : 0;
}

bool isPark(const std::optional<std::string>& move) {
    return move && (*move == "park-left" || *move == "park-right");
}

}  // namespace

std::optional<ChoreographyAuthor::PhoneMove> ChoreographyAuthor::phoneMove(std::string_view rawValue) {
    return enumFromName<PhoneMove>(rawValue);
}

std::string_view ChoreographyAuthor::rawValue(PhoneMove move) { return enumName(move); }

ChoreographyAuthor::ResolvedPlacement ChoreographyAuthor::resolvePlacement(PhoneMove move, double outputWidthPx,
                                                                           double outputHeightPx) {
    double r = aspectOf(outputWidthPx, outputHeightPx);
    // Phone width at scale 1 as a share of the canvas width: 1080 × 1920 gives 1.7778 × 0.397072 ≈
    // 0.706.
    double w1 = r * phoneWidthPerCanvasAspect;
    switch (move) {
        case M::center: return {{0, 0}, 1};
        case M::heroZoom: return {{0, heroZoomY}, heroZoomScale};
        case M::offscreenBottom: return {{0, offscreenBottomY}, offscreenScale};
        case M::parkLeft:
        case M::parkRight: {
            // Shrinks the phone to 43% of the canvas width: 0.43 / 0.706 ≈ 0.609 in portrait. On
            // 1920 × 1080 the quotient is about 1.93 and the result ends at 1. The test avoids
            // dividing by a width near zero.
            double s = w1 >= 0.0001 ? std::min(0.43 / w1, parkScaleCap) : parkScaleCap;
            s = std::min(s, 1.0);
            return {{parkedOffsetX(move, w1 * s, r), 0}, s};
        }
        case M::scanTop:
        case M::scanBottom: {
            double s = w1 >= 0.0001 ? std::min(0.88 / w1, maxScanScale) : maxScanScale;
            double h = s * phoneHeightFraction;
            // The named edge rests 0.05 inside the canvas and the rest may run past the other
            // side. At 1080 × 1920 the scale is about 1.247 and h about 1.076, so scanTop gives y
            // ≈ 0.088 and scanBottom -0.088.
            double y = move == M::scanTop ? h / 2 + 0.05 - 0.5 : 0.45 - h / 2;
            return {{0, y}, s};
        }
    }
    return {{0, 0}, 1};
}

ChoreographyAuthor::ResolvedPlacement ChoreographyAuthor::resolvePlacement2D(PhoneMove move,
                                                                             const PixelRect& frame,
                                                                             double outputWidthPx,
                                                                             double outputHeightPx) {
    double r = aspectOf(outputWidthPx, outputHeightPx);
    // The flat frame is measured from its own rectangle, where the 3D version relies on fixed
    // proportions.
    double fw = frame.width / timeorder::atLeast(outputWidthPx, 1);
    double fh = frame.height / timeorder::atLeast(outputHeightPx, 1);
    switch (move) {
        case M::center:
        case M::heroZoom: return resolvePlacement(move, outputWidthPx, outputHeightPx);
        case M::offscreenBottom: return {{0, 0.5 + fh * 0.9 / 2}, offscreenScale};
        case M::parkLeft:
        case M::parkRight: {
            // The tighter of the height limit 0.9 and the width limit 0.43 wins, and the frame is
            // not enlarged. With fh 0.8 and fw 0.6 the quotients are 1.125 and 0.717, so s is
            // 0.717.
            double s = std::min(std::min(0.9 / std::max(fh, 0.0001), 0.43 / std::max(fw, 0.0001)), 1.0);
            return {{parkedOffsetX(move, fw * s, r), 0}, s};
        }
        case M::scanTop:
        case M::scanBottom: {
            double s = std::min(0.88 / std::max(fw, 0.0001), maxScanScale);
            double h = fh * s;
            double y = move == M::scanTop ? h / 2 + 0.05 - 0.5 : 0.45 - h / 2;
            return {{0, y}, s};
        }
    }
    return {{0, 0}, 1};
}

std::vector<DevicePlacementKeyframe> ChoreographyAuthor::placementTrack(const std::vector<TimedMove>& moves,
                                                                        bool entrance, double outputWidthPx,
                                                                        double outputHeightPx) {
    std::vector<DevicePlacementKeyframe> track;
    // Starts as the opening key's move, so a first move that repeats it adds no key.
    PhoneMove previous = entrance ? M::offscreenBottom : M::center;
    if (entrance)
        track.emplace_back(0, NormalizedVec2{0, offscreenBottomY}, offscreenScale, "offscreen-bottom");
    else
        track.emplace_back(0, NormalizedVec2{0, 0}, 1, "center");

    // The stable sort keeps the given order for moves with equal times; the later one in the list
    // then gets the later key.
    std::vector<TimedMove> sorted = moves;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const TimedMove& a, const TimedMove& b) { return timeorder::earlier(a.startSec, b.startSec); });
    for (const auto& timed : sorted) {
        if (timed.move == previous) continue;
        auto placement = resolvePlacement(timed.move, outputWidthPx, outputHeightPx);
        // A move at 2 s gets its key at 1.55 s. One at 0.3 s would fall before the start and is
        // held at 0.05 s, behind the opening key at 0.
        track.emplace_back(timeorder::atLeast(timed.startSec - moveLeadSec, 0.05), placement.offset,
                           placement.scale, std::string(rawValue(timed.move)));
        previous = timed.move;
    }
    return smoothCenterJitter(track);
}

std::vector<DevicePlacementKeyframe> ChoreographyAuthor::smoothCenterJitter(
    const std::vector<DevicePlacementKeyframe>& track) {
    std::vector<DevicePlacementKeyframe> kept;
    kept.reserve(track.size());
    for (std::size_t i = 0; i < track.size(); ++i) {
        const auto& key = track[i];
        // Compares with the last kept key, not the last read one. After a dropped visit the same
        // park key still stands, so a chain of short visits is measured from the first arrival.
        // Park at 1 s, centre at 2 s and the same park at 3.5 s span 2.5 s, and the last two keys
        // go.
        bool isCentreVisit = key.move == "center" && !kept.empty() && isPark(kept.back().move) &&
                             i + 1 < track.size() && track[i + 1].move == kept.back().move &&
                             track[i + 1].tSec - kept.back().tSec < minCenterHoldSec;
        if (isCentreVisit) {
            ++i;  // the return to the same park goes too
            continue;
        }
        kept.push_back(key);
    }
    return kept;
}

std::vector<DevicePoseKeyframe> ChoreographyAuthor::flipTrack(const std::vector<double>& flipTimes,
                                                              const Vector3& base) {
    std::vector<DevicePoseKeyframe> track;
    // Without flips there is no track at all, not even the key at 0 s.
    if (flipTimes.empty()) return track;
    std::vector<double> times = flipTimes;
    std::stable_sort(times.begin(), times.end(), timeorder::earlier);
    track.reserve(times.size() + 1);
    track.push_back({0, base});
    // Yaw adds up instead of wrapping, because a wrapped angle would equal the one before and show
    // no turn. A base yaw of -14 gives 346 and then 706.
    for (std::size_t i = 0; i < times.size(); ++i)
        track.push_back({timeorder::atLeast(times[i], 0.05),
                         {base.x, base.y + 360.0 * static_cast<double>(i + 1), base.z}});
    return track;
}

// A straight ramp on the distance from the middle, the same on both sides: 0 up to 0.03, 0.5 at
// 0.085 and 1 from 0.14.
double ChoreographyAuthor::parkPoseBlend(double offsetX) {
    // The literal 0.11: the difference of the two constants rounds to 0.11000000000000001.
    double b = (std::fabs(offsetX) - parkPoseBlendStart) / 0.11;
    if (!(b > 0)) return 0;  // also a non-number
    return std::min(b, 1.0);
}

double ChoreographyAuthor::parkPoseBlend(double offsetX, double basePitchDegrees) {
    // A steep base pitch weakens the parked turn: full effect up to 15 degrees either way, half at
    // 30, none from 45.
    double fade = (std::fabs(basePitchDegrees) - 15) / 30;
    fade = fade > 0 ? std::min(fade, 1.0) : 0;
    if (std::isnan(basePitchDegrees)) fade = 1;  // an unknown pitch keeps the phone as it is
    return parkPoseBlend(offsetX) * (1 - fade);
}

Vector3 ChoreographyAuthor::parkedPose(const Vector3& basePose, double offsetX) {
    double b = parkPoseBlend(offsetX, basePose.x);
    if (!(b > 0)) return basePose;
    double yaw = offsetX < 0 ? parkYawDegrees : -parkYawDegrees;
    // Blends pitch and yaw towards the parked angles and roll towards 0. A base of {8, -14, 0} at
    // offset -0.106 has b ≈ 0.69, which gives a pitch of about 3.9 and a yaw of about 16.3.
    return {basePose.x + (parkPitchDegrees - basePose.x) * b, basePose.y + (yaw - basePose.y) * b,
            (1 - b) * basePose.z};
}

ChoreographyAuthor::PhoneMove ChoreographyAuthor::moveForZone(std::string_view zone) {
    if (zone == "left") return M::parkRight;
    if (zone == "right") return M::parkLeft;
    return M::center;
}

std::optional<ChoreographyAuthor::SplicedTracks> ChoreographyAuthor::applyEntranceExit(
    const std::vector<DevicePoseKeyframe>& poseTrack, const std::vector<DevicePlacementKeyframe>& placementTrack,
    const Vector3& baseTilt, double reelEndSec, const TeaserChoreography::Clip& entrance,
    const TeaserChoreography::Clip& exit) {
    // More than half a second has to remain between the clips: 2 s and 1.5 s need a reel longer
    // than 4 s. Written as a negation so that a time that is not a number is refused too.
    if (!(entrance.durationSec + exit.durationSec + 0.5 < reelEndSec)) return std::nullopt;

    SplicedTracks out;
    if (!entrance.pose.empty()) {
        const Vector3& last = entrance.pose.back().tiltDegrees;
        // Shifts the whole clip so that its last tilt equals baseTilt; the exit is shifted by its
        // first tilt. Both seams then meet the base pose without a jump.
        Vector3 d{baseTilt.x - last.x, baseTilt.y - last.y, baseTilt.z - last.z};
        for (const auto& key : entrance.pose)
            out.poseTrack.push_back({key.tSec, {key.tiltDegrees.x + d.x, key.tiltDegrees.y + d.y,
                                                key.tiltDegrees.z + d.z}});
    }

    double exitStart = reelEndSec - exit.durationSec;
    // Both ends are exclusive, so a key exactly on a seam gives way to the clips. This holds even
    // for a clip that has no keys of its own.
    auto inside = [&](double t) { return entrance.durationSec < t && t < exitStart; };
    for (const auto& key : poseTrack)
        if (inside(key.tSec)) out.poseTrack.push_back(key);
    if (!exit.pose.empty()) {
        const Vector3& first = exit.pose.front().tiltDegrees;
        Vector3 d{baseTilt.x - first.x, baseTilt.y - first.y, baseTilt.z - first.z};
        for (const auto& key : exit.pose)
            out.poseTrack.push_back({key.tSec + exitStart, {key.tiltDegrees.x + d.x, key.tiltDegrees.y + d.y,
                                                            key.tiltDegrees.z + d.z}});
    }

    // Placement keys are taken over as they are, with no shift like the one for tilt. Exit keys
    // only get their times moved, since they count from the clip's start.
    out.placementTrack = entrance.placement;
    for (const auto& key : placementTrack)
        if (inside(key.tSec)) out.placementTrack.push_back(key);
    for (const auto& key : exit.placement)
        out.placementTrack.emplace_back(key.tSec + exitStart, key.offset, key.scale, key.move);
    return out;
}

}  // namespace klipo
