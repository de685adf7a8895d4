/*
 * Holds six hand-written motion clips and hands them out by function or by label. makeClip turns
 * the compact tables into keyframes, and each clip is built once, on first use, then shared by
 * reference. In each clip both tracks start at 0 s and end at durationSec, so a change of length
 * has to touch the duration and the last key of both tracks. shifted returns a moved copy and
 * leaves the shared clip alone.
 */
#include "core/choreography/TeaserChoreography.hpp"

#include <initializer_list>

namespace klipo {

namespace {

struct PlacementRow {
    double tSec, x, y, scale;
};

TeaserChoreography::Clip makeClip(const char* label, double durationSec,
                                  std::initializer_list<DevicePoseKeyframe> pose,
                                  std::initializer_list<PlacementRow> placement) {
    TeaserChoreography::Clip clip;
    clip.durationSec = durationSec;
    clip.pose = pose;
    bool first = true;
    for (const auto& row : placement) {
        clip.placement.emplace_back(row.tSec, NormalizedVec2{row.x, row.y}, row.scale,
                                    first ? std::optional<std::string>(label) : std::nullopt);
        first = false;
    }
    return clip;
}

}  // namespace

// Only key times move; durationSec stays a length, so hero-rise shifted by 2 s runs from 2 to 3 s
// and still reports 1.0.
TeaserChoreography::Clip TeaserChoreography::Clip::shifted(double dt) const {
    Clip out;
    out.durationSec = durationSec;
    out.pose.reserve(pose.size());
    for (const auto& key : pose) out.pose.push_back({key.tSec + dt, key.tiltDegrees});
    out.placement.reserve(placement.size());
    for (const auto& key : placement)
        out.placement.emplace_back(key.tSec + dt, key.offset, key.scale, key.move);
    return out;
}

const TeaserChoreography::Clip& TeaserChoreography::heroRise() {
    // The scale overshoots to 1.02 at 0.8 s before settling at 1.0, and the x tilt dips to 4
    // before coming back to 8.
    static const Clip clip = makeClip(
        "hero-rise", 1.0,
        {{0, {60, -8, 0}}, {0.4, {20, -4, 0}}, {0.6, {8, -3, 0}}, {0.8, {4, -2, 0}}, {1.0, {8, -3, 0}}},
        {{0, -0.05, -0.55, 0.55}, {0.4, -0.02, -0.15, 0.88}, {0.8, 0, 0.01, 1.02}, {1.0, 0, 0, 1.0}});
    return clip;
}

const TeaserChoreography::Clip& TeaserChoreography::scrollLean() {
    // Starts on hero-rise's last tilt and placement, so the two can follow each other without a
    // jump.
    static const Clip clip = makeClip("scroll-lean", 2.8, {{0, {8, -3, 0}}, {2.8, {10, 14, 2}}},
                                      {{0, 0, 0, 1.0}, {2.8, 0, -0.08, 1.18}});
    return clip;
}

const TeaserChoreography::Clip& TeaserChoreography::exitUp() {
    // Tilt and scale take up where scroll-lean ends: 10, 14, 2 and 1.18.
    static const Clip clip =
        makeClip("exit-up", 0.8, {{0, {10, 14, 2}}, {0.8, {10, 18, 4}}},
                 {{0, 0, 0.08, 1.18}, {0.4, -0.08, 0.55, 1.16}, {0.8, -0.1, 1.0, 1.15}});
    return clip;
}

const TeaserChoreography::Clip& TeaserChoreography::growFromDepth() {
    static const Clip clip = makeClip(
        "grow-from-depth", 1.1, {{0, {0, 0, 0}}, {1.1, {0, -2, 0}}},
        {{0, 0, -0.05, 0.28}, {0.3, 0, -0.04, 0.38}, {0.7, 0, -0.02, 0.52}, {1.1, 0, 0, 0.62}});
    return clip;
}

const TeaserChoreography::Clip& TeaserChoreography::tiltAwayExit() {
    static const Clip clip = makeClip(
        "tilt-away", 1.1,
        {{0, {-2, -6, -2}}, {0.4, {-4, -14, -4}}, {0.8, {-6, -22, -6}}, {1.1, {-6, -26, -7}}},
        {{0, -0.06, 0.06, 0.8}, {0.4, -0.14, 0.16, 1.05}, {0.8, -0.25, 0.35, 1.25}, {1.1, -0.5, 0.8, 1.3}});
    return clip;
}

const TeaserChoreography::Clip& TeaserChoreography::presentPairLeft() {
    static const Clip clip =
        makeClip("present-pair", 2.4, {{0, {0, 0, 0}}, {0.3, {0, 5, 0}}, {2.4, {0, 7, 0}}},
                 {{0, 0, 0, 0.6}, {0.3, -0.15, 0, 0.6}, {2.4, -0.17, 0, 0.72}});
    return clip;
}

const std::map<std::string, TeaserChoreography::Clip>& TeaserChoreography::all() {
    // The map holds copies of the clips, and its keys repeat the labels passed to makeClip, so the
    // two must be changed together.
    static const std::map<std::string, Clip> clips = {
        {"hero-rise", heroRise()},         {"scroll-lean", scrollLean()},
        {"exit-up", exitUp()},             {"grow-from-depth", growFromDepth()},
        {"tilt-away", tiltAwayExit()},     {"present-pair", presentPairLeft()},
    };
    return clips;
}

}  // namespace klipo
