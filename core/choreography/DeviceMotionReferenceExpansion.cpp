/*
 * Turns a preset's stored reference frames into the tracks of a playable motion. Frame fractions
 * become key times in seconds, and values are converted from reference units and adjusted for
 * intensity and direction where those apply. Pose and depth go to the 3D scene, translation goes
 * either to placement keys or to plain x and y tracks, and the other properties get a track only
 * if some frame departs from neutral.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "core/choreography/DeviceMotion.hpp"
#include "core/choreography/DeviceMotionReferenceCatalog.hpp"
#include "core/choreography/DeviceMotionReferenceFrames.hpp"
#include "core/choreography/SignedZero.hpp"

namespace klipo {

namespace {

constexpr double unitsPerOffset = 172;  // reference units per canvas height (and per unit of blur)
constexpr double depthUnitsPerHalf = 600;
// Applied on both translation paths, as part of each placement key or as a constant scale track.
constexpr double placementScale = 0.62;
constexpr double changeThreshold = 0.0001;

// 2D rows whose translation follows the frame times exactly as x and y
// property tracks instead of the placement spring.
constexpr std::array<std::string_view, 11> timestampedTranslationPresets = {
    "rise-up",   "rise-spin", "corner-lb", "slide-left",    "roll-in",  "cartwheel",
    "skew-slide", "orbit-in", "sink-down", "shrink-corner", "push-swap"};

bool isTimestamped(std::string_view id) {
    return std::find(timestampedTranslationPresets.begin(), timestampedTranslationPresets.end(), id) !=
           timestampedTranslationPresets.end();
}

}  // namespace

// Reversing mirrors left and right only: x, yaw, roll and skewX change sign, while y, z, pitch,
// skewY, scale, opacity and blur stay as stored.
DeviceMotion DeviceMotionReferenceCatalog::expand(const DeviceMotionPreset& preset, const DeviceMotionParams& params) {
    const DeviceMotionMetadata& meta = metadata(preset);
    const auto frames = DeviceMotionReferenceFrames::frames(preset.rawValue());
    const double D = params.durationSec.value_or(meta.naturalDurationSec);
    const double I = params.intensity;
    const double s = params.direction == DeviceMotionDirection::reversed ? -1.0 : 1.0;
    const bool uses3D = meta.uses3D;
    // Key times are rounded to whole milliseconds: t = 0.875 over 1.5 s is 1.3125 s and becomes
    // 1.313.
    auto time = [&](const DeviceMotionFrame& f) { return std::round(D * f.t * 1000) / 1000; };
    auto anyFrame = [&](auto test) { return std::any_of(frames.begin(), frames.end(), test); };

    DeviceMotion motion;
    DeviceScene3D& scene = motion.scene3D;
    scene.finish = DeviceFinish::silver;
    scene.tiltDegrees = Vector3{0, 0, 0};
    scene.poseResponseSec = 0.22;
    scene.poseDamping = 0.92;
    scene.driftDegrees = 0;
    scene.driftPeriodSec = 7;
    scene.cameraDistance = 3.2;
    scene.fovDegrees = 24;
    scene.lightIntensity = 1;
    scene.keyLightDegrees = Vector3{-35, 30, 0};
    scene.motionBlur = anyFrame([](const DeviceMotionFrame& f) { return f.blur > 0; }) ? 0.7 : 0.22;

    for (const DeviceMotionFrame& f : frames) {
        // Roll goes into the pose for 3D rows and into the rotationDeg track for the others, so it
        // is applied once.
        const double roll = uses3D ? s * f.rz * I : 0;
        scene.poseTrack.push_back({time(f), unsignedZero(Vector3{f.rx * I, s * f.ry * I, roll})});
        // Depth rests at 0.5 and is held within 0 to 1. At intensity 1, z = 180 gives 0.8, while z
        // = 420 gives 1.2 and is stored as 1.
        scene.depthTrack.push_back({time(f), std::min(std::max(0.5 + f.z * I / depthUnitsPerHalf, 0.0), 1.0)});
    }

    const TimingCurve ease = TimingCurve::bezier(0.3, 0.7, 0.3, 1.0);
    // Writes a key for every frame, even where the value does not change, so holds survive and the
    // tracks share their key times.
    auto appendTrack = [&](AnimProperty property, auto value) {
        PropertyTrack track{property, {}};
        for (const DeviceMotionFrame& f : frames) track.keyframes.push_back({time(f), unsignedZero(value(f)), ease, {}, {}});
        motion.tracks.push_back(std::move(track));
    };

    std::vector<DevicePlacementKeyframe> placement;
    if (!isTimestamped(preset.rawValue())) {
        for (const DeviceMotionFrame& f : frames)
            placement.emplace_back(time(f),
                                   unsignedZero(NormalizedVec2{s * f.x * I / unitsPerOffset, f.y * I / unitsPerOffset}),
                                   placementScale);
    } else {
        // The placement list stays empty on this path, so the base scale needs its own single-key
        // track.
        motion.tracks.push_back({AnimProperty::scale, {{0, placementScale, TimingCurve::linear(), {}, {}}}});
        if (anyFrame([](const DeviceMotionFrame& f) { return std::abs(f.x) > changeThreshold; }))
            appendTrack(AnimProperty::x, [&](const DeviceMotionFrame& f) { return s * f.x * I / unitsPerOffset; });
        if (anyFrame([](const DeviceMotionFrame& f) { return std::abs(f.y) > changeThreshold; }))
            appendTrack(AnimProperty::y, [&](const DeviceMotionFrame& f) { return f.y * I / unitsPerOffset; });
    }
    motion.placement = DevicePlacementSpec(std::move(placement), 0.22, 0.92);

    // The tests read the frames as stored, before the intensity.
    if (anyFrame([](const DeviceMotionFrame& f) { return std::abs(f.sx - 1) > changeThreshold; }))
        appendTrack(AnimProperty::scaleX,
                    [&](const DeviceMotionFrame& f) { return std::max((f.sx - 1) * I + 1, 0.05); });
    // Intensity scales the distance from 1, not the factor itself. The floor keeps strong
    // intensities from reaching zero or flipping the device: 0.2 at intensity 2 gives -0.6, stored
    // as 0.05.
    if (anyFrame([](const DeviceMotionFrame& f) { return std::abs(f.sy - 1) > changeThreshold; }))
        appendTrack(AnimProperty::scaleY,
                    [&](const DeviceMotionFrame& f) { return std::max((f.sy - 1) * I + 1, 0.05); });
    if (!uses3D && anyFrame([](const DeviceMotionFrame& f) { return std::abs(f.rz) > changeThreshold; }))
        appendTrack(AnimProperty::rotationDeg, [&](const DeviceMotionFrame& f) { return s * f.rz * I; });
    if (anyFrame([](const DeviceMotionFrame& f) { return std::abs(f.skewX) > changeThreshold; }))
        appendTrack(AnimProperty::skewXDeg, [&](const DeviceMotionFrame& f) { return s * f.skewX * I; });
    if (anyFrame([](const DeviceMotionFrame& f) { return std::abs(f.skewY) > changeThreshold; }))
        appendTrack(AnimProperty::skewYDeg, [&](const DeviceMotionFrame& f) { return f.skewY * I; });
    // Opacity and blur ignore intensity, so a fade still runs from 0 to 1 in a weakened motion.
    if (anyFrame([](const DeviceMotionFrame& f) { return std::abs(f.opacity - 1) > changeThreshold; }))
        appendTrack(AnimProperty::opacity, [](const DeviceMotionFrame& f) { return f.opacity; });
    if (anyFrame([](const DeviceMotionFrame& f) { return std::abs(f.blur) > changeThreshold; }))
        appendTrack(AnimProperty::blur, [](const DeviceMotionFrame& f) { return f.blur / unitsPerOffset; });

    motion.enter.reset();
    motion.uses3D = uses3D;
    motion.sceneDurationSec = D;
    return motion;
}

}  // namespace klipo
