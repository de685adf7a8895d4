/*
 * Checks an equirectangular light environment at three points: the mapping from picture position
 * to direction, the levels and irradiance prefiltered from a known picture, and the balance of the
 * built-in studio. The first two compare against values worked out independently. The studio's
 * light is only compared between directions, so its absolute strength may change as long as the
 * balance holds.
 */
#include "render/devicescene/StudioEnvironment.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include <glm/geometric.hpp>

#include "render/image/ImageContext.hpp"

namespace klipo {
namespace {

// The middle of the picture looks along −z, u grows towards +x, and v = 1 is straight up. At v = 0
// and v = 1 the direction must not depend on u, so any u, such as 0.3, will do there.
TEST(StudioEnvironment, DirectionsFollowTheEquirectangularLayout) {
    struct Case {
        double u, v;
        glm::vec3 d;
    } cases[] = {{0.5, 0.5, {0, 0, -1}}, {0.75, 0.5, {1, 0, 0}}, {0.0, 0.5, {0, 0, 1}}, {0.3, 1.0, {0, 1, 0}},
                 {0.3, 0.0, {0, -1, 0}}};
    for (const Case& c : cases) {
        glm::vec3 d = StudioEnvironment::direction(c.u, c.v);
        EXPECT_NEAR(d.x, c.d.x, 1e-6);
        EXPECT_NEAR(d.y, c.d.y, 1e-6);
        EXPECT_NEAR(d.z, c.d.z, 1e-6);
    }
}

// An even grey surround: every level keeps the grey and the irradiance is
// π times the radiance in every direction.
TEST(StudioEnvironment, UniformSurroundStaysUniform) {
    Raster grey(64, 32);
    for (auto& p : grey.pixels) p = packPixel(255, 188, 188, 188);  // sRGB 188 ≈ linear 0.5
    InlineBandExecutor inline_;
    StudioEnvironment env = StudioEnvironment::prefilter(grey, inline_);
    ASSERT_EQ(env.levels.size(), size_t(StudioEnvironment::levelCount));
    // The sRGB decoding curve above its linear toe: 188 / 255 ≈ 0.737 decodes to about 0.503, so
    // the irradiance expected below is about 1.58.
    const float radiance = std::pow((188 / 255.0f + 0.055f) / 1.055f, 2.4f);
    for (const auto& level : env.levels)
        for (size_t i = 0; i < level.rgba.size(); i += 4) ASSERT_NEAR(level.rgba[i], radiance, 1e-3);
    for (glm::vec3 n : {glm::vec3(0, 1, 0), glm::vec3(1, 0, 0), glm::normalize(glm::vec3(-1, -2, 3))})
        EXPECT_NEAR(env.irradianceAt(n).x, std::numbers::pi * radiance, 0.02);
}

TEST(StudioEnvironment, StudioIsLitFromBelowAndTheSidesMoreThanFromAbove) {
    const StudioEnvironment& env = StudioEnvironment::studio();
    EXPECT_EQ(env.levels[0].width, 512);
    EXPECT_EQ(env.levels[0].height, 256);
    EXPECT_EQ(env.levels.back().width, 16);
    EXPECT_GT(env.irradianceAt({0, -1, 0}).x, env.irradianceAt({0, 1, 0}).x);
    // The big panel sits front left (towards −x, +z).
    EXPECT_GT(env.irradianceAt(glm::normalize(glm::vec3(-1, 0, 1))).x, env.irradianceAt({0, 1, 0}).x);
}

}  // namespace
}  // namespace klipo
