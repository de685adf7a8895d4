/*
 * Turns a picture of the surroundings into light tables by numerical integration on the CPU. The
 * pixels are first decoded to linear light as level 0. A box-filtered pyramid of that level then
 * feeds the sampling of the rougher reflection levels, while the diffuse terms are summed from
 * level 0 directly. The mapping between directions and picture positions exists in both senses,
 * and the two must stay exact inverses, or reflections and diffuse light would disagree about
 * where a lamp is.
 */
#include "render/devicescene/StudioEnvironment.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <glm/geometric.hpp>

#include "render/devicescene/DeviceStudio.hpp"
#include "render/image/ImageContext.hpp"
#include "render/image/ImageGeometry.hpp"

namespace klipo {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// The sRGB decoding curve, linear near black: 0.5 becomes about 0.214.
float srgbToLinear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }

// Bilinear lookup, wrapping around in u and held at the poles in v.
glm::vec3 bilinear(const StudioEnvironment::Level& level, float u, float v) {
    // Texel centres lie at half positions. With a width of 512, u = 0 gives x = −0.5, an even mix
    // of columns 511 and 0, which hides the seam.
    float x = u * level.width - 0.5f, y = v * level.height - 0.5f;
    float fx = std::floor(x), fy = std::floor(y);
    float ax = x - fx, ay = y - fy;
    auto texel = [&](int ix, int iy) {
        // The remainder of a negative number is negative in C++, so the width is added and the
        // remainder taken again: −1 becomes 511.
        ix = ((ix % level.width) + level.width) % level.width;
        iy = std::clamp(iy, 0, level.height - 1);
        const float* p = &level.rgba[(size_t(iy) * level.width + ix) * 4];
        return glm::vec3(p[0], p[1], p[2]);
    };
    int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
    glm::vec3 bottom = texel(x0, y0) * (1 - ax) + texel(x0 + 1, y0) * ax;
    glm::vec3 top = texel(x0, y0 + 1) * (1 - ax) + texel(x0 + 1, y0 + 1) * ax;
    return bottom * (1 - ay) + top * ay;
}

glm::vec2 equirect(const glm::vec3& d) {
    float u = 0.5f + std::atan2(d.x, -d.z) / (2 * kPi);
    // Rounding can push a unit vector's y just past 1, where asin would give NaN.
    float v = 0.5f + std::asin(std::clamp(d.y, -1.0f, 1.0f)) / kPi;
    return {u, v};
}

StudioEnvironment::Level halve(const StudioEnvironment::Level& in) {
    StudioEnvironment::Level out;
    out.width = std::max(in.width / 2, 1);
    out.height = std::max(in.height / 2, 1);
    out.rgba.assign(size_t(out.width) * out.height * 4, 0.0f);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            for (int c = 0; c < 4; ++c) {
                float s = 0;
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx) {
                        // The limits matter only for a side that is already 1 long, whose single
                        // texel is then read twice. With an odd side above 1 the last row or
                        // column is left out.
                        int sx = std::min(2 * x + dx, in.width - 1), sy = std::min(2 * y + dy, in.height - 1);
                        s += in.rgba[(size_t(sy) * in.width + sx) * 4 + c];
                    }
                out.rgba[(size_t(y) * out.width + x) * 4 + c] = s * 0.25f;
            }
    return out;
}

glm::vec2 hammersley(uint32_t i, uint32_t n) {
    // Reverses the 32 bits of i and reads them as a binary fraction, the factor being 2⁻³².
    // Indices 1, 2 and 3 give 0.5, 0.25 and 0.75, so the points spread evenly and are the same on
    // each run.
    uint32_t bits = i;
    bits = (bits << 16u) | (bits >> 16u);
    bits = ((bits & 0x55555555u) << 1u) | ((bits & 0xAAAAAAAAu) >> 1u);
    bits = ((bits & 0x33333333u) << 2u) | ((bits & 0xCCCCCCCCu) >> 2u);
    bits = ((bits & 0x0F0F0F0Fu) << 4u) | ((bits & 0xF0F0F0F0u) >> 4u);
    bits = ((bits & 0x00FF00FFu) << 8u) | ((bits & 0xFF00FF00u) >> 8u);
    return {float(i) / float(n), float(bits) * 2.3283064365386963e-10f};
}

}  // namespace

glm::vec3 StudioEnvironment::direction(double u, double v) {
    double phi = (u - 0.5) * 2 * std::numbers::pi, theta = (v - 0.5) * std::numbers::pi;
    return glm::vec3(static_cast<float>(std::sin(phi) * std::cos(theta)), static_cast<float>(std::sin(theta)),
                     static_cast<float>(-std::cos(phi) * std::cos(theta)));
}

glm::vec3 StudioEnvironment::irradianceAt(const glm::vec3& n) const {
    // Expects a unit vector. The terms must keep the order of the basis in prefilter, whose
    // constants are already folded into k.
    const auto& k = irradiance;
    return k[0] + k[1] * n.y + k[2] * n.z + k[3] * n.x + k[4] * (n.x * n.y) + k[5] * (n.y * n.z) +
           k[6] * (3 * n.z * n.z - 1) + k[7] * (n.x * n.z) + k[8] * (n.x * n.x - n.y * n.y);
}

StudioEnvironment StudioEnvironment::prefilter(const Raster& picture, const BandExecutor& executor) {
    StudioEnvironment env;
    Level base;
    base.width = picture.width;
    base.height = picture.height;
    base.rgba.resize(size_t(base.width) * base.height * 4);
    for (int y = 0; y < base.height; ++y) {
        for (int x = 0; x < base.width; ++x) {
            // The picture has its top row first and the levels their bottom row first, so the rows
            // are flipped.
            uint32_t p = picture.at(x, base.height - 1 - y);
            float a = alphaOf(p) / 255.0f;
            // Alpha is divided out before decoding, because the curve is not linear: 64 at alpha
            // 128 is 0.5, not 0.25. Fully transparent pixels give black instead of a division by
            // zero.
            auto channel = [&](uint32_t c) { return a > 0 ? srgbToLinear(std::min(c / 255.0f / a, 1.0f)) : 0.0f; };
            float* out = &base.rgba[(size_t(y) * base.width + x) * 4];
            out[0] = channel(redOf(p));
            out[1] = channel(greenOf(p));
            out[2] = channel(blueOf(p));
            out[3] = 1;
        }
    }

    // A box pyramid to read wide lobes from without noise.
    std::vector<Level> pyramid{base};
    while (pyramid.back().width > 8 && pyramid.back().height > 4) pyramid.push_back(halve(pyramid.back()));
    auto sample = [&](const glm::vec3& d, float lod) {
        glm::vec2 uv = equirect(d);
        // A 512 × 256 picture has seven pyramid levels down to 8 × 4, so lod ends at 6. There l1
        // equals l0.
        lod = std::clamp(lod, 0.0f, float(pyramid.size() - 1));
        int l0 = static_cast<int>(lod);
        int l1 = std::min(l0 + 1, int(pyramid.size() - 1));
        float t = lod - l0;
        return bilinear(pyramid[l0], uv.x, uv.y) * (1 - t) + bilinear(pyramid[l1], uv.x, uv.y) * t;
    };

    env.levels.push_back(base);
    const uint32_t samples = 128;
    // The mean over the sphere; texels near the poles really cover less.
    const float texelSolidAngle = 4 * kPi / float(base.width * base.height);
    for (int i = 1; i < levelCount; ++i) {
        Level level;
        level.width = std::max(base.width >> i, 1);
        level.height = std::max(base.height >> i, 1);
        level.rgba.resize(size_t(level.width) * level.height * 4);
        float roughness = float(i) / float(levelCount - 1);
        // Squaring gives the GGX width: level 1 has roughness 0.2 and alpha 0.04, level 5 has 1
        // for both.
        float alpha = roughness * roughness;
        float alpha2 = alpha * alpha;
        // Each band writes only its own rows and reads the finished pyramid. The level is moved
        // away right afterwards, so this relies on forBands returning after the last band is done.
        executor.forBands(level.height, [&](int first, int end) {
            for (int y = first; y < end; ++y) {
                for (int x = 0; x < level.width; ++x) {
                    glm::vec3 n = direction((x + 0.5) / level.width, (y + 0.5) / level.height);
                    // Near the poles the y axis is almost parallel to n and the cross product
                    // would shrink towards zero, so the x axis takes over.
                    glm::vec3 up = std::fabs(n.y) < 0.999f ? glm::vec3(0, 1, 0) : glm::vec3(1, 0, 0);
                    glm::vec3 tx = glm::normalize(glm::cross(up, n));
                    glm::vec3 ty = glm::cross(n, tx);
                    glm::vec3 sum(0);
                    float weight = 0;
                    for (uint32_t s = 0; s < samples; ++s) {
                        glm::vec2 xi = hammersley(s, samples);
                        float phi = 2 * kPi * xi.x;
                        // Picks half vectors in proportion to the GGX distribution. For xi.y = 0
                        // the cosine is 1, so the first sample looks straight along n.
                        float cosTheta = std::sqrt((1 - xi.y) / (1 + (alpha2 - 1) * xi.y));
                        float sinTheta = std::sqrt(std::max(1 - cosTheta * cosTheta, 0.0f));
                        glm::vec3 h = tx * (sinTheta * std::cos(phi)) + ty * (sinTheta * std::sin(phi)) + n * cosTheta;
                        // The viewer is taken to look along n, since the view direction is not
                        // known here. This is also why the density below is simply d / 4.
                        glm::vec3 l = 2 * glm::dot(n, h) * h - n;
                        float nl = glm::dot(n, l);
                        if (nl <= 0) continue;
                        // Read each sample from the level whose texels cover its share of the lobe.
                        float f = (cosTheta * alpha2 - cosTheta) * cosTheta + 1;
                        float d = alpha2 / (kPi * f * f);
                        float pdf = d * 0.25f;
                        float sampleSolidAngle = 1.0f / (float(samples) * pdf + 1e-6f);
                        // One level up makes a texel four times as large, hence half the
                        // logarithm. A sample covering 16 texels gives 2, and the added 1 reads
                        // one level blurrier to smooth out noise.
                        float lod = 0.5f * std::log2(sampleSolidAngle / texelSolidAngle) + 1;
                        sum += sample(l, lod) * nl;
                        weight += nl;
                    }
                    // Dividing by the summed weights keeps a uniform picture at its brightness,
                    // however many samples fell below the horizon.
                    glm::vec3 c = weight > 0 ? sum / weight : glm::vec3(0);
                    float* out = &level.rgba[(size_t(y) * level.width + x) * 4];
                    out[0] = c.x;
                    out[1] = c.y;
                    out[2] = c.z;
                    out[3] = 1;
                }
            }
        });
        env.levels.push_back(std::move(level));
    }

    // Irradiance: project the radiance onto the first nine harmonics and
    // fold in the cosine lobe (π, 2π/3, π/4 per band).
    std::array<glm::vec3, 9> l{};
    const float dPhi = 2 * kPi / base.width, dTheta = kPi / base.height;
    for (int y = 0; y < base.height; ++y) {
        for (int x = 0; x < base.width; ++x) {
            double v = (y + 0.5) / base.height;
            glm::vec3 d = direction((x + 0.5) / base.width, v);
            // The solid angle of the texel. Rows shrink with the cosine of their latitude, and
            // without it the poles would count far too much.
            float w = std::cos(float((v - 0.5) * std::numbers::pi)) * dPhi * dTheta;
            const float* p = &base.rgba[(size_t(y) * base.width + x) * 4];
            glm::vec3 c(p[0], p[1], p[2]);
            const float basis[9] = {0.282095f,
                                    0.488603f * d.y,
                                    0.488603f * d.z,
                                    0.488603f * d.x,
                                    1.092548f * d.x * d.y,
                                    1.092548f * d.y * d.z,
                                    0.315392f * (3 * d.z * d.z - 1),
                                    1.092548f * d.x * d.z,
                                    0.546274f * (d.x * d.x - d.y * d.y)};
            for (int k = 0; k < 9; ++k) l[k] += c * (basis[k] * w);
        }
    }
    const float band[9] = {kPi, 2 * kPi / 3, 2 * kPi / 3, 2 * kPi / 3, kPi / 4, kPi / 4, kPi / 4, kPi / 4, kPi / 4};
    const float constant[9] = {0.282095f, 0.488603f, 0.488603f, 0.488603f, 1.092548f,
                               1.092548f, 0.315392f, 1.092548f, 0.546274f};
    // The basis constant enters a second time so that irradianceAt needs only plain polynomials.
    // For a uniform radiance of 1, l[0] is about 3.545, and times π · 0.282095 that makes π, the
    // expected irradiance.
    for (int k = 0; k < 9; ++k) env.irradiance[k] = l[k] * (band[k] * constant[k]);
    return env;
}

const StudioEnvironment& StudioEnvironment::studio() {
    // The first caller pays for the whole computation, and threads arriving meanwhile wait for it
    // to finish.
    static const StudioEnvironment env = [] {
        ImageContext context;
        Raster picture = context.render(DeviceStudio::environmentImage(), PixelRegion{0, 0, 512, 256});
        return prefilter(picture, context.executor());
    }();
    return env;
}

}  // namespace klipo
