#pragma once

#include <array>
#include <vector>

#include <glm/vec3.hpp>

#include "render/image/Raster.hpp"

namespace klipo {

class BandExecutor;

// The studio picture made ready for image-based light: a chain of
// equirectangular levels in linear light, level i blurred for a GGX lobe of
// perceptual roughness i / (levels − 1), and the diffuse irradiance as nine
// spherical-harmonic terms. Directions map to (u, v) with u = 0.5 +
// atan2(x, −z) / 2π and v = 0.5 + asin(y) / π; rows run from the bottom.
struct StudioEnvironment {
    static constexpr int levelCount = 6;

    struct Level {
        int width = 0, height = 0;
        std::vector<float> rgba;  // linear, alpha 1
    };
    std::vector<Level> levels;
    // E(n) = k0 + k1·y + k2·z + k3·x + k4·xy + k5·yz + k6·(3z² − 1) + k7·xz + k8·(x² − y²)
    std::array<glm::vec3, 9> irradiance{};

    // From a picture of the studio (premultiplied, opaque, sRGB, top row first).
    static StudioEnvironment prefilter(const Raster& picture, const BandExecutor& executor);
    // DeviceStudio::environmentImage() prefiltered, once per process.
    static const StudioEnvironment& studio();

    static glm::vec3 direction(double u, double v);
    glm::vec3 irradianceAt(const glm::vec3& n) const;
};

}  // namespace klipo
