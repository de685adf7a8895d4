/*
 * Builds the hand-written device motions as tracks of timed keys. build turns the direction into a
 * sign and the wanted duration into a stretch factor, asks recipeFor for a table of rows at
 * natural times, and splits each row into pose, depth and placement keys. closeUpScan takes a
 * separate path because its keys carry a move name and it has no pose or depth keys. The parts are
 * joined only by the preset id, so a new table recipe needs an entry in recipeIDs as well as a
 * branch in recipeFor.
 */
#include "core/choreography/DeviceMotionRecipes.hpp"
#include "core/choreography/SignedZero.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace klipo {

namespace {

struct Placement {
    double x = 0, y = 0, scale = 1;
};

// One natural time with the keys the tracks have there.
struct Row {
    // Seconds at the natural length, before stretching. Rows are listed in rising order, and the
    // tracks inherit that order.
    double T = 0;
    // None adds no key to that track at this time, which differs from a key holding zeros. The
    // three tracks can therefore have different numbers of keys.
    std::optional<Vector3> pose;
    std::optional<double> depth;
    std::optional<Placement> placement;
};

// naturalSec must equal the T of the last row, so that the last key falls exactly on the end of
// the scene after both are stretched and rounded.
struct Settings {
    double naturalSec;
    double poseResponseSec, poseDamping, fovDegrees, motionBlur;
    double placementResponseSec, placementDamping;
};

struct Recipe {
    Settings settings;
    std::vector<Row> rows;
};

// Short name that keeps the tables readable; it converts to whichever optional the column holds.
constexpr std::nullopt_t none = std::nullopt;

// Whole milliseconds, halves away from zero, in the order k × T × 1000.
double keyTime(double k, double T) { return std::round(k * T * 1000) / 1000; }

Recipe recipeFor(std::string_view id, double s, double I) {
    using std::max;
    using std::min;
    // The natural length of 0 is a placeholder that each user must replace through with, because
    // build divides by it when a duration is given.
    const Settings standard{0, 0.5, 0.7, 24, 0.1, 0.9, 0.85};
    auto with = [&](double naturalSec, Settings base) {
        base.naturalSec = naturalSec;
        return base;
    };
    if (id == "reveal") {
        Settings st = with(2.4, standard);
        st.motionBlur = 0.18;
        // At intensity 1 the depth rises from 0.5 to 0.8, and at 1.6 to 0.98, just under the cap.
        // The last two rows repeat the end values so that the motion comes to rest before the
        // scene ends.
        const double lift = min(0.5 + 0.3 * I, 1.0);
        return {st,
                {{0, Vector3{0, 105 * s, 0}, 0.5, Placement{0, 0, 0.62}},
                 {1.0, Vector3{0, 230 * s, 0}, none, none},
                 {1.5, Vector3{0, 230 * s, 0}, none, none},
                 {1.7, none, 0.5, Placement{0, 0, 0.62}},
                 {2.1, Vector3{0, 360 * s, 0}, lift, Placement{0, 0.22 * I, 0.62}},
                 {2.4, Vector3{0, 360 * s, 0}, lift, Placement{0, 0.22 * I, 0.62}}}};
    }
    if (id == "heroRise") {
        // The turn ends on 360 * s rather than 0, which looks the same but makes the device go all
        // the way round. The opening depth has no cap, unlike in most other recipes: intensity 1.6
        // gives 1.3.
        return {with(2.9, standard),
                {{0, Vector3{78, 0, 0}, 0.5 + 0.5 * I, Placement{0, 0.28, 0.57}},
                 {0.5, Vector3{78, 0, 0}, none, none},
                 {0.88, Vector3{43.6, 0, 0}, none, none},
                 {1.0, none, none, Placement{0, 0, 0.62}},
                 {2.0, none, 0.5, none},
                 {2.6, Vector3{0, 360 * s, 0}, none, none},
                 {2.9, Vector3{0, 360 * s, 0}, 0.5, Placement{0, 0, 0.9}}}};
    }
    if (id == "dollyHero") {
        Settings st = with(2.5, standard);
        st.fovDegrees = 34;
        // 0.85 at intensity 1, and exactly the cap of 1.0 at the top intensity of 1.6.
        const double push = min(0.6 + 0.25 * I, 1.0);
        return {st,
                {{0, Vector3{8, -22 * s, 0}, 0.42, Placement{0, 0, 0.66}},
                 {2.2, Vector3{6, -12 * s, 0}, push, none},
                 {2.5, Vector3{6, -12 * s, 0}, push, Placement{0, 0, 0.66}}}};
    }
    if (id == "spinIn") {
        // Mirrors its yaw only, and ignores the intensity.
        const double y0 = -337 * s;
        // The offsets carry no s, so a reversed motion still comes in from the same corner and
        // only turns the other way.
        return {with(1.5, standard),
                {{0, Vector3{0, y0, 0}, 0.4, Placement{0.597, 0.378, 1.406}},
                 {0.773, Vector3{0, y0, 0}, 0.427, Placement{0.161, 0.146, 1.164}},
                 {1.5, Vector3{0, 0, 0}, 0.55, Placement{0, 0, 0.62}}}};
    }
    if (id == "beautyTurn") {
        const double near = min(0.48 + 0.16 * I, 0.82);
        return {{2.6, 0.48, 0.86, 20, 0.22, 0.5, 0.88},
                {{0, Vector3{7, 168 * s, -3 * s}, 0.42, Placement{0.07 * s, 0.01, 0.5}},
                 {0.55, Vector3{7, 154 * s, -3 * s}, none, none},
                 {1.15, Vector3{6, 94 * s, -2 * s}, none, Placement{-0.03 * s, 0, 0.52}},
                 {1.75, Vector3{5, 34 * s, -s}, none, none},
                 {2.25, Vector3{4, -8 * s, 0}, near, none},
                 {2.6, Vector3{4, -8 * s, 0}, near, Placement{0, 0, 0.56}}}};
    }
    if (id == "whipSwap") {
        // Sideways swing of the whip: -n * s on one key and n * s on a later one, 0.035 to each
        // side at intensity 1.
        const double n = 0.035 * I;
        // The fifth value is the motion blur, which follows the intensity here: 1.10 at 1 and 1.31
        // at 1.6. The yaw begins at -18 and ends at 360, so the first and last views differ by 18
        // degrees.
        return {{1.15, 0.24, 0.82, 22, max(min(0.75 + 0.35 * I, 1.5), 0.0), 0.25, 0.9},
                {{0, Vector3{5, -18 * s, 0}, 0.56, Placement{0, 0, 0.72}},
                 {0.22, Vector3{5, -25 * s, -2 * s}, none, none},
                 {0.48, Vector3{3, 82 * s, 3 * s}, none, Placement{-n * s, 0, 0.74}},
                 {0.58, none, min(0.66 + 0.16 * I, 1.05), none},
                 {0.68, Vector3{2, 210 * s, 4 * s}, none, Placement{n * s, 0, 0.74}},
                 {0.92, Vector3{4, 342 * s, -s}, none, none},
                 {1.15, Vector3{5, 360 * s, 0}, 0.56, Placement{0, 0, 0.72}}}};
    }
    if (id == "portalDive") {
        // The pose is already square at 1.05 and stays so while the scale grows from 0.78 to 2.5 +
        // 0.85 * I, which is 3.35 at intensity 1.
        return {{2.2, 0.42, 0.92, 20, 0.3, 0.55, 0.96},
                {{0, Vector3{15, -54 * s, -6 * s}, 0.3, Placement{0.15 * s, 0.035, 0.54}},
                 {0.62, Vector3{7, 16 * s, 2 * s}, none, Placement{-0.055 * s, -0.01, 0.68}},
                 {1.05, Vector3{0, 0, 0}, none, none},
                 {1.2, none, 0.62, Placement{0, 0, 0.78}},
                 {1.35, Vector3{0, 0, 0}, none, none},
                 {2.2, Vector3{0, 0, 0}, min(0.92 + 0.18 * I, 1.28), Placement{0, 0, max(2.5 + 0.85 * I, 0.05)}}}};
    }
    if (id == "macroOrbit") {
        return {{3.4, 0.62, 0.9, 22, 0.12, 0.7, 0.9},
                {{0, Vector3{14, -66 * s, -7 * s}, 0.54, Placement{0.16 * I * s, 0.025, 0.61}},
                 {0.75, Vector3{9, -42 * s, -4 * s}, none, none},
                 {1.55, Vector3{2, -8 * s, s}, min(0.78 + 0.12 * I, 1.02), Placement{-0.055 * s, -0.02, 0.66}},
                 {2.35, Vector3{-5, 34 * s, 5 * s}, min(0.84 + 0.12 * I, 1.08), Placement{-0.16 * I * s, 0.015, 0.64}},
                 {3.05, Vector3{7, 52 * s, 3 * s}, none, none},
                 {3.4, Vector3{10, 28 * s, s}, 0.64, Placement{-0.04 * s, 0, 0.62}}}};
    }
    if (id == "edgeReveal") {
        const double e = min(0.58 + 0.18 * I, 0.9);
        return {{1.8, 0.42, 0.9, 22, 0.28, 0.46, 0.9},
                {{0, Vector3{7, 88 * s, 5 * s}, 0.3, Placement{0.18 * I * s, 0.035, 0.47}},
                 // The second offset is 72 per cent of the first.
                 {0.48, Vector3{6, 74 * s, 4 * s}, none, Placement{0.1296 * I * s, 0.02, 0.5}},
                 {1.18, Vector3{4, 12 * s, s}, none, none},
                 {1.55, Vector3{4, -6 * s, 0}, e, Placement{0, 0, 0.66}},
                 {1.8, Vector3{4, -6 * s, 0}, e, Placement{0, 0, 0.66}}}};
    }
    if (id == "gimbalArc") {
        // Intensity widens the swing itself: the first yaw is 42 degrees at 1 and 67.2 at 1.6.
        // Roll and the resting poses are not scaled.
        return {{2.8, 0.58, 0.92, 24, 0.2, 0.66, 0.92},
                {{0, Vector3{4, -8 * s, 0}, 0.54, Placement{0, 0, 0.66}},
                 {0.78, Vector3{-12 * I, 42 * s * I, 5 * s}, min(0.56 + 0.14 * I, 0.9),
                  Placement{-0.08 * I * s, -0.025, 0.68}},
                 {1.72, Vector3{9 * I, -34 * s * I, -4 * s}, 0.62, Placement{0.08 * I * s, 0.02, 0.65}},
                 {2.48, Vector3{5, -10 * s, 0}, none, none},
                 {2.8, Vector3{5, -10 * s, 0}, 0.56, Placement{0, 0, 0.66}}}};
    }
    if (id == "tiltShowcase") {
        // b is the backward tilt, 54 degrees at intensity 1. It meets its cap of 64 at 1.5, so
        // more intensity than that tilts no further.
        const double b = min(34 + 20 * I, 64.0), e = min(0.62 + 0.12 * I, 0.9);
        return {{2.6, 0.54, 0.9, 24, 0.18, 0.58, 0.92},
                {{0, Vector3{3, -8 * s, 0}, 0.5, Placement{0, 0, 0.65}},
                 {0.68, Vector3{-b, -5 * s, 2 * s}, e, Placement{0, 0.055, 0.72}},
                 {1.62, Vector3{-b, -5 * s, 2 * s}, e, Placement{0, 0.055, 0.72}},
                 {2.35, Vector3{4, -8 * s, 0}, none, none},
                 {2.6, Vector3{4, -8 * s, 0}, 0.52, Placement{0, 0, 0.65}}}};
    }
    if (id == "stepBackPresent") {
        // w is the final turn, 20 degrees at intensity 1 and 24.8 at 1.6; the cap of 28 would need
        // an intensity of 2.
        const double w = min(12 + 8 * I, 28.0), e = min(0.68 + 0.14 * I, 0.95);
        return {{2.2, 0.58, 0.94, 24, 0.14, 0.64, 0.96},
                {{0, Vector3{1, 0, 0}, e, Placement{0, 0.05, 1.12}},
                 {0.42, Vector3{1, 0, 0}, e, Placement{0, 0.05, 1.12}},
                 {1.75, Vector3{6, -w * s, -2 * s}, 0.44, Placement{0.3 * I * s, 0, 0.58}},
                 {2.2, Vector3{6, -w * s, -2 * s}, 0.44, Placement{0.3 * I * s, 0, 0.58}}}};
    }
    // An empty table with a natural length of 0. build keeps it from being reached by testing has
    // first and sending closeUpScan elsewhere.
    return {};
}

// The ids that build accepts. The size is written out: an extra id fails to compile until it is
// raised, but removing an id without lowering it leaves an empty entry at the end.
constexpr std::array<std::string_view, 13> recipeIDs = {
    "reveal",    "heroRise",   "dollyHero",  "spinIn",      "beautyTurn",   "whipSwap",       "portalDive",
    "macroOrbit", "edgeReveal", "closeUpScan", "gimbalArc", "tiltShowcase", "stepBackPresent"};

// Values shared by all recipes; only the pose spring, field of view and motion blur come from the
// settings. The placement pair is left for the caller to hand to DevicePlacementSpec.
DeviceScene3D baseScene(const Settings& st) {
    DeviceScene3D scene;
    scene.finish = DeviceFinish::silver;
    scene.tiltDegrees = Vector3{8, -14, 0};
    scene.poseResponseSec = st.poseResponseSec;
    scene.poseDamping = st.poseDamping;
    scene.driftDegrees = 0;
    scene.driftPeriodSec = 7.0;
    scene.cameraDistance = 3.2;
    scene.fovDegrees = st.fovDegrees;
    scene.lightIntensity = 1.0;
    scene.keyLightDegrees = Vector3{-35, 30, 0};
    scene.motionBlur = st.motionBlur;
    return scene;
}

// Enlarged to read the top of the screen, then the bottom, then restored.
DeviceMotion closeUpScan(double k, double s, double I) {
    const Settings st{4.6, 0.5, 0.7, 24, 0.1, 0.9, 0.85};
    DeviceMotion motion;
    motion.scene3D = baseScene(st);
    motion.scene3D.tiltDegrees = Vector3{0, 0, 0};
    const double z = std::max(1.15 + 0.35 * I, 0.05);
    // The offset grows in step with the enlargement, so the same part of the screen stays in view:
    // 0.25 at scale 1.5 (intensity 1), 0.285 at scale 1.71 (intensity 1.6).
    const double d = (1.15 + 0.35 * I) / 1.5 * 0.25;
    // Reversing flips the sign of the offsets, so the names swap as well, to keep each label with
    // the end it shows.
    const std::string m1 = s > 0 ? "scan-top" : "scan-bottom";
    const std::string m2 = s > 0 ? "scan-bottom" : "scan-top";
    struct Key {
        double T, y, scale;
        std::optional<std::string> move;
    };
    // Pairs of equal keys make the pauses: at the first end until 1.1, at the other from 2.6 to
    // 3.4, and at normal size from 4.3 on.
    const Key keys[] = {{0, d * s, z, m1},     {1.1, d * s, z, m1}, {2.6, -d * s, z, m2},
                        {3.4, -d * s, z, m2}, {4.3, 0, 0.62, none}, {4.6, 0, 0.62, none}};
    std::vector<DevicePlacementKeyframe> track;
    for (const Key& key : keys)
        track.emplace_back(keyTime(k, key.T), unsignedZero(NormalizedVec2{0, key.y}), key.scale, key.move);
    motion.placement = DevicePlacementSpec(std::move(track), st.placementResponseSec, st.placementDamping);
    motion.sceneDurationSec = keyTime(k, st.naturalSec);
    return motion;
}

}  // namespace

bool DeviceMotionRecipes::has(std::string_view presetID) {
    return std::find(recipeIDs.begin(), recipeIDs.end(), presetID) != recipeIDs.end();
}

// Duration and intensity are used as given, without clamping, so callers should pass values
// already held to the ranges of DeviceMotionParams.
std::optional<DeviceMotion> DeviceMotionRecipes::build(std::string_view presetID, std::optional<double> durationSec,
                                                       DeviceMotionDirection direction, double intensity) {
    if (!has(presetID)) return std::nullopt;
    const double s = direction == DeviceMotionDirection::reversed ? -1.0 : 1.0;
    // Stretch factor relative to the recipe's own natural length. For heroRise, 5.8 seconds gives
    // 5.8 / 2.9 = 2, which moves the key at 2.6 to 5.2.
    auto scaleFor = [&](double naturalSec) { return durationSec ? *durationSec / naturalSec : 1.0; };

    if (presetID == "closeUpScan") return closeUpScan(scaleFor(4.6), s, intensity);

    const Recipe recipe = recipeFor(presetID, s, intensity);
    const double k = scaleFor(recipe.settings.naturalSec);
    DeviceMotion motion;
    motion.scene3D = baseScene(recipe.settings);
    // Lighting is not part of the tables, so it is set here. The light's sideways angle is
    // mirrored along with the motion, to keep it on the matching side.
    if (presetID == "macroOrbit") {
        motion.scene3D.lightIntensity = 1.25;
        motion.scene3D.keyLightDegrees = Vector3{-28, 42 * s, 0};
    }
    std::vector<DevicePlacementKeyframe> placement;
    for (const Row& row : recipe.rows) {
        const double t = keyTime(k, row.T);
        if (row.pose) motion.scene3D.poseTrack.push_back({t, unsignedZero(*row.pose)});
        if (row.depth) motion.scene3D.depthTrack.push_back({t, *row.depth});
        if (row.placement)
            placement.emplace_back(t, unsignedZero(NormalizedVec2{row.placement->x, row.placement->y}),
                                   row.placement->scale);
    }
    motion.placement = DevicePlacementSpec(std::move(placement), recipe.settings.placementResponseSec,
                                           recipe.settings.placementDamping);
    if (presetID == "reveal") {
        KineticPhase enter;
        // The entrance lasts until the row at 1.0, where the first part of the turn ends, and is
        // stretched by the same k so that both still meet at other durations.
        enter.durationSec = std::max(keyTime(k, 1.0), 0.0);
        enter.curve = TimingCurve::linear();
        enter.offset = NormalizedVec2{0, 0.95};
        motion.enter = enter;
    }
    motion.uses3D = true;
    // Goes through keyTime like the keys, so the last key and the scene end round to the same
    // number.
    motion.sceneDurationSec = keyTime(k, recipe.settings.naturalSec);
    return motion;
}

}  // namespace klipo
