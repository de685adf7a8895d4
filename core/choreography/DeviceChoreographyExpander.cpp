/*
 * Replaces device layers that name a choreography preset with the cloned layers of a formation.
 * bake walks the scenes and calls expand for such a layer, and expand passes it to the preset's
 * builder. The helpers ahead of them turn keys on a reference timeline into motions, property
 * tracks and clones. bake also keeps the layer count within the limit and stretches scenes to fit
 * their formations.
 */
#include "core/choreography/DeviceChoreographyExpander.hpp"

#include <algorithm>
#include <cmath>

#include "core/choreography/DeviceChoreographyBuilding.hpp"
#include "core/choreography/SignedZero.hpp"
#include "core/composition/CompositionSpec.hpp"
#include "core/support/Failure.hpp"

namespace klipo {

namespace choreography {

double scaledTime(double t, double duration, double referenceDuration) {
    // Stretches the reference timeline to the real duration: a key at 1 s of a 3 s reference
    // played over 5 s lands at 1.667. The floor of 0.001 prevents a division by zero.
    const double factor = duration / std::max(referenceDuration, 0.001);
    return std::round(factor * t * 1000) / 1000;
}

DeviceMotion makeMotion(double duration, const std::vector<PoseKey>& pose,
                        const std::vector<PlacementKey>& placement, const std::vector<ScalarKey>& depth,
                        double referenceDuration, double fovDegrees, double motionBlur) {
    auto time = [&](double t) { return scaledTime(t, duration, referenceDuration); };
    DeviceMotion motion;
    DeviceScene3D& scene = motion.scene3D;
    scene.finish = DeviceFinish::silver;
    scene.tiltDegrees = Vector3{8, -14, 0};
    scene.poseResponseSec = 0.42;
    scene.poseDamping = 0.84;
    scene.driftDegrees = 0;
    scene.driftPeriodSec = 7;
    scene.cameraDistance = 3.2;
    scene.fovDegrees = fovDegrees;
    scene.lightIntensity = 1.0;
    scene.keyLightDegrees = Vector3{-35, 30, 0};
    // The comparison also turns a negative or non-number blur into 0.
    scene.motionBlur = motionBlur > 0 ? motionBlur : 0.0;
    for (const PoseKey& key : pose) scene.poseTrack.push_back({time(key.t), unsignedZero(key.tilt)});
    for (const ScalarKey& key : depth) scene.depthTrack.push_back({time(key.t), unsignedZero(key.value)});
    std::vector<DevicePlacementKeyframe> track;
    for (const PlacementKey& key : placement) track.emplace_back(time(key.t), unsignedZero(key.offset), key.scale);
    motion.placement = DevicePlacementSpec(std::move(track), 0.48, 0.86);
    motion.uses3D = true;
    // The duration is stored as given, without the rounding that key times get; deviceLayer makes
    // it the clone's length.
    motion.sceneDurationSec = duration;
    return motion;
}

std::string suffixed(const std::optional<std::string>& id, std::string_view suffix) {
    if (id && !id->empty()) return *id + "-" + std::string(suffix);
    return std::string(suffix);
}

CompositionLayer deviceLayer(const CompositionLayer& source, std::string_view idSuffix, const DeviceMotion& motion) {
    const DeviceContent* sourceDevice = source.content.asDevice();
    if (!sourceDevice) return source;
    // Starts from a default layer and copies field by field, so a field added to CompositionLayer
    // stays at its default in clones until it is copied here.
    CompositionLayer clone;
    clone.id = suffixed(source.id, idSuffix);
    clone.fromSec = source.fromSec;
    clone.durationSec = motion.sceneDurationSec;
    // Clones start at the source's seconds as read; mark anchoring is not carried.
    clone.fromBeat = source.fromBeat;
    clone.toBeat = source.toBeat;
    clone.position = source.position;
    clone.opacity = source.opacity;
    // The entrance comes from the motion; the source layer's own is not carried over.
    clone.enter = motion.enter;
    clone.effects = source.effects;
    // choreographyPreset is left out of this copy, so a clone does not take the source's preset
    // into another bake.
    DeviceContent device;
    device.mockup = sourceDevice->mockup;
    device.screen = sourceDevice->screen;
    device.basePaddingPx = sourceDevice->basePaddingPx;
    device.screenOpacity = sourceDevice->screenOpacity;
    device.placement = motion.placement;
    device.scene3D = motion.scene3D;
    clone.content.value = std::move(device);
    return clone;
}

PropertyTrack track(AnimProperty property, const std::vector<ScalarKey>& points, double duration,
                    double referenceDuration) {
    PropertyTrack out{property, {}};
    // All keys share this one curve, which starts fast and settles slowly without overshooting.
    const TimingCurve ease = TimingCurve::bezier(0.16, 1.0, 0.3, 1.0);
    for (const ScalarKey& p : points)
        out.keyframes.push_back({scaledTime(p.t, duration, referenceDuration), unsignedZero(p.value), ease, {}, {}});
    return out;
}

// Natural values fill in only what is missing; an explicit zero is used as given. With n = 5, u
// runs -1, -0.5, 0, 0.5, 1. params is held by reference and has to outlive this object.
Inputs::Inputs(DeviceChoreographyPreset preset, const DeviceChoreographyParams& params)
    : d(params.durationSec.value_or(DeviceChoreographyPresets::naturalDurationSec(preset))),
      n(params.count.value_or(DeviceChoreographyPresets::naturalCount(preset))),
      s(params.direction == DeviceMotionDirection::reversed ? -1.0 : 1.0),
      params(params) {}

}  // namespace choreography

std::optional<DeviceChoreography> DeviceChoreographyExpander::expand(DeviceChoreographyPreset preset,
                                                                     const CompositionLayer& source,
                                                                     const CompositionOutput& output,
                                                                     const DeviceChoreographyParams& params) {
    // Tested before the switch, so a layer that is not a device gives none whatever the preset.
    if (!source.content.asDevice()) return std::nullopt;
    namespace c = choreography;
    switch (preset) {
        case DeviceChoreographyPreset::fanDeck: return c::fanDeck(source, params);
        case DeviceChoreographyPreset::uiBurst:
            // The one builder here that needs the output's pixel size.
            return c::uiBurst(source, double(output.widthPx), double(output.heightPx), params);
        case DeviceChoreographyPreset::orbitCarousel: return c::orbitCarousel(source, params);
        case DeviceChoreographyPreset::colorwayDomino: return c::colorwayDomino(source, params);
        case DeviceChoreographyPreset::ecosystemHandoff: return c::ecosystemHandoff(source, params);
        case DeviceChoreographyPreset::infiniteTunnel: return c::infiniteTunnel(source, params);
        case DeviceChoreographyPreset::screenCascade: return c::screenCascade(source, params);
        case DeviceChoreographyPreset::splitFocus: return c::splitFocus(source, params);
        case DeviceChoreographyPreset::depthWave: return c::depthWave(source, params);
    }
    return std::nullopt;
}

// Works on its own copy of the spec, whose layers are moved from list to list rather than copied.
CompositionSpec DeviceChoreographyExpander::bake(CompositionSpec spec) {
    // Counted as the expansion goes, so an oversized document fails before
    // its clones take the memory.
    std::size_t total = 0;
    for (const CompositionScene& scene : spec.scenes) total += scene.layers.size();
    const auto refuseAbove = [](std::size_t count) {
        if (count > CompositionSpec::maxLayers)
            throw Failure("The composition holds more than " + std::to_string(CompositionSpec::maxLayers) +
                          " layers once its device choreographies are expanded.");
    };
    // Applies even when no layer has a preset: a document already over the limit fails here.
    refuseAbove(total);
    for (CompositionScene& scene : spec.scenes) {
        std::vector<CompositionLayer> layers;
        layers.reserve(scene.layers.size());
        double longest = scene.durationSec;
        for (CompositionLayer& layer : scene.layers) {
            const DeviceContent* device = layer.content.asDevice();
            if (!device || !device->choreographyPreset) {
                // Plain layers keep their place in the order, and clones later go in where their
                // source stood.
                layers.push_back(std::move(layer));
                continue;
            }
            const DeviceChoreographyRef ref = *device->choreographyPreset;
            auto result = expand(ref.preset, layer, spec.output, ref.params);
            if (!result) continue;  // unreachable: the layer is a device
            // The formation counts from its layer's start: a layer at 2 s with a 6 s formation
            // takes a 5 s scene to 8 s. Starting from the scene's own length means that a short
            // formation does not cut it.
            longest = std::max(longest, layer.fromSec + result->durationSec);
            // The source layer leaves and its clones arrive: 10 layers, one of them expanding to
            // 5, make 14. total still counts the source, so the subtraction cannot go below zero.
            total = total - 1 + result->layers.size();
            refuseAbove(total);
            for (CompositionLayer& clone : result->layers) layers.push_back(std::move(clone));
        }
        scene.layers = std::move(layers);
        // A scene measured in beats keeps its seconds, even when a formation runs longer.
        if (!scene.durationBeats) scene.durationSec = longest;
    }
    return spec;
}

}  // namespace klipo
