#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/choreography/DeviceChoreography.hpp"
#include "core/choreography/DeviceChoreographyPreset.hpp"
#include "core/choreography/DeviceMotion.hpp"

namespace klipo::choreography {

// Keys on a builder's own reference timeline, in reference seconds.
struct PoseKey {
    double t;
    Vector3 tilt;
};
struct PlacementKey {
    double t;
    NormalizedVec2 offset;
    double scale;
};
struct ScalarKey {
    double t;
    double value;
};

// factor × t in whole milliseconds, halves away from zero.
double scaledTime(double t, double duration, double referenceDuration);

// The 3D look, springs and timing every 3D formation shares.
DeviceMotion makeMotion(double duration, const std::vector<PoseKey>& pose,
                        const std::vector<PlacementKey>& placement, const std::vector<ScalarKey>& depth,
                        double referenceDuration, double fovDegrees, double motionBlur);

// The clone of a device layer carrying `motion`; any other layer unchanged.
CompositionLayer deviceLayer(const CompositionLayer& source, std::string_view idSuffix, const DeviceMotion& motion);

// "id-suffix", or the suffix alone when the id is absent or empty.
std::string suffixed(const std::optional<std::string>& id, std::string_view suffix);

// A property track of eased keys at scaled times.
PropertyTrack track(AnimProperty property, const std::vector<ScalarKey>& points, double duration,
                    double referenceDuration);

// A builder's shared inputs: the duration and count with the preset's natural
// values filled in, and the direction as a sign.
struct Inputs {
    double d;
    std::int64_t n;
    double s;
    const DeviceChoreographyParams& params;

    Inputs(DeviceChoreographyPreset preset, const DeviceChoreographyParams& params);
    // The clone's place in the lineup: −1 for the first, +1 for the last.
    double u(std::int64_t i) const { return n > 1 ? 2.0 * double(i) / double(n - 1) - 1 : 0.0; }
};

DeviceChoreography fanDeck(const CompositionLayer& source, const DeviceChoreographyParams& params);
DeviceChoreography orbitCarousel(const CompositionLayer& source, const DeviceChoreographyParams& params);
DeviceChoreography colorwayDomino(const CompositionLayer& source, const DeviceChoreographyParams& params);
DeviceChoreography depthWave(const CompositionLayer& source, const DeviceChoreographyParams& params);
DeviceChoreography ecosystemHandoff(const CompositionLayer& source, const DeviceChoreographyParams& params);
DeviceChoreography infiniteTunnel(const CompositionLayer& source, const DeviceChoreographyParams& params);
DeviceChoreography uiBurst(const CompositionLayer& source, double outputWidthPx, double outputHeightPx,
                           const DeviceChoreographyParams& params);
DeviceChoreography screenCascade(const CompositionLayer& source, const DeviceChoreographyParams& params);
DeviceChoreography splitFocus(const CompositionLayer& source, const DeviceChoreographyParams& params);

}  // namespace klipo::choreography
