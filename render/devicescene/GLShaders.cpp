/*
 * Holds the GLSL sources of the device scene's passes as plain strings, to be compiled at run
 * time. The depth pair draws the scene from the light, and the lit scene pair compares its
 * fragments with such a shadow map; the unlit fragment shader reads only the texture coordinate
 * that sceneVertex writes. The remaining fragment shaders take no inputs from a vertex stage, so
 * they fit fullscreenVertex, which makes its triangle from gl_VertexID without vertex attributes.
 * They find their texels from gl_FragCoord, so the viewport sets which pixels they produce.
 * Attribute locations, uniform names and matching in and out names form the contract with the
 * calling code.
 */
#include "render/devicescene/GLShaders.hpp"

namespace klipo::glsl {

// Passes on world-space values, the space in which sceneFragment measures distances to the camera
// and lights. vNormal leaves here unnormalised, since interpolation would change its length
// anyway, and the fragment shader normalises it. vLightClip also keeps its w: keyShadow divides
// per fragment, which stays correct across a triangle, and treats w at or below zero as lit. A
// light clip position of (1, 0, 0, 2), for instance, becomes (0.75, 0.5, 0.5) there: three
// quarters across the map, half way up, at depth 0.5. uNormalMatrix is separate from uModel
// because a non-uniform scale would tilt normals off the surface.
const char* const sceneVertex = R"(#version 450 core
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aTexCoord;
uniform mat4 uModel;
uniform mat3 uNormalMatrix;
uniform mat4 uViewProjection;
uniform mat4 uLightViewProjection;
out vec3 vWorld;
out vec3 vNormal;
out vec2 vTexCoord;
out vec4 vLightClip;
void main() {
    vec4 world = uModel * vec4(aPosition, 1.0);
    vWorld = world.xyz;
    vNormal = uNormalMatrix * aNormal;
    vTexCoord = aTexCoord;
    vLightClip = uLightViewProjection * world;
    gl_Position = uViewProjection * world;
}
)";

// GGX metallic-roughness with a clear coat, lit by a shadowed spot (key), a
// point (fill), a directional rim and the prefiltered studio. The body is
// tone-mapped with an ACES fit and encoded as sRGB.
const char* const sceneFragment = R"(#version 450 core
in vec3 vWorld;
in vec3 vNormal;
in vec2 vTexCoord;
in vec4 vLightClip;
out vec4 fragColor;

uniform vec3 uBaseColor;  // linear
uniform float uMetallic;
uniform float uRoughness;
uniform float uSpecular;
uniform float uClearcoat;
uniform float uClearcoatRoughness;
uniform bool uToneMap;
uniform vec3 uCameraPosition;

uniform vec3 uKeyPosition;
uniform vec3 uKeyDirection;
uniform vec3 uKeyRadiance;
uniform float uKeyCosInner;
uniform float uKeyCosOuter;
uniform float uKeyRange;
uniform float uKeyFalloff;
uniform vec3 uFillPosition;
uniform vec3 uFillRadiance;
uniform float uFillRange;
uniform float uFillFalloff;
uniform vec3 uRimDirection;
uniform vec3 uRimRadiance;
uniform sampler2D uEnvironment;
uniform float uEnvironmentMaxLevel;
uniform float uEnvironmentScale;
uniform vec3 uIrradiance[9];
uniform sampler2DShadow uShadowMap;
uniform float uShadowTexel;

const float PI = 3.14159265358979;

vec3 linearToSrgb(vec3 c) {
    c = clamp(c, 0.0, 1.0);
    return mix(c * 12.92, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, step(vec3(0.0031308), c));
}

// Stephen Hill's fit of the ACES reference and output transforms.
vec3 acesFitted(vec3 c) {
    const mat3 inputMatrix = mat3(0.59719, 0.07600, 0.02840, 0.35458, 0.90834, 0.13383, 0.04823, 0.01566, 0.83777);
    const mat3 outputMatrix = mat3(1.60475, -0.10208, -0.00327, -0.53108, 1.10813, -0.07276, -0.07367, -0.00605, 1.07602);
    c = inputMatrix * c;
    vec3 a = c * (c + 0.0245786) - 0.000090537;
    vec3 b = c * (0.983729 * c + 0.4329510) + 0.238081;
    return clamp(outputMatrix * (a / b), 0.0, 1.0);
}

float distributionGGX(float nh, float a) {
    float a2 = a * a;
    float f = (nh * a2 - nh) * nh + 1.0;
    return a2 / (PI * f * f);
}
float visibilitySmithGGX(float nv, float nl, float a) {
    float a2 = a * a;
    float gv = nl * sqrt(nv * nv * (1.0 - a2) + a2);
    float gl = nv * sqrt(nl * nl * (1.0 - a2) + a2);
    return 0.5 / max(gv + gl, 1e-5);
}
vec3 fresnelSchlick(vec3 f0, float vh) { return f0 + (1.0 - f0) * pow(1.0 - vh, 5.0); }
float fresnelSchlick(float f0, float vh) { return f0 + (1.0 - f0) * pow(1.0 - vh, 5.0); }

// Karis's analytic stand-in for the split-sum lookup.
vec3 environmentBRDF(vec3 f0, float roughness, float nv) {
    const vec4 c0 = vec4(-1.0, -0.0275, -0.572, 0.022);
    const vec4 c1 = vec4(1.0, 0.0425, 1.04, -0.04);
    vec4 r = roughness * c0 + c1;
    float a004 = min(r.x * r.x, exp2(-9.28 * nv)) * r.x + r.y;
    vec2 ab = vec2(-1.04, 1.04) * a004 + r.zw;
    return f0 * ab.x + ab.y;
}

vec2 equirect(vec3 d) {
    return vec2(0.5 + atan(d.x, -d.z) / (2.0 * PI), 0.5 + asin(clamp(d.y, -1.0, 1.0)) / PI);
}
vec3 environment(vec3 d, float roughness) {
    return textureLod(uEnvironment, equirect(d), roughness * uEnvironmentMaxLevel).rgb * uEnvironmentScale;
}
vec3 irradiance(vec3 n) {
    vec3 e = uIrradiance[0] + uIrradiance[1] * n.y + uIrradiance[2] * n.z + uIrradiance[3] * n.x
           + uIrradiance[4] * (n.x * n.y) + uIrradiance[5] * (n.y * n.z) + uIrradiance[6] * (3.0 * n.z * n.z - 1.0)
           + uIrradiance[7] * (n.x * n.z) + uIrradiance[8] * (n.x * n.x - n.y * n.y);
    return max(e, 0.0) * uEnvironmentScale;
}

float windowed(float d, float range, float falloff) {
    float w = clamp(1.0 - pow(d / range, 4.0), 0.0, 1.0);
    return pow(w, falloff) / max(d * d, 1e-4);
}

// Four bilinear comparisons: a soft 4 × 4 texel footprint.
float keyShadow() {
    vec3 p = vLightClip.xyz / vLightClip.w * 0.5 + 0.5;
    if (vLightClip.w <= 0.0 || any(lessThan(p, vec3(0.0))) || any(greaterThan(p, vec3(1.0)))) return 1.0;
    float z = p.z - 0.0015;
    float d = 1.0 * uShadowTexel;
    return 0.25 * (texture(uShadowMap, vec3(p.xy + vec2(-d, -d), z)) + texture(uShadowMap, vec3(p.xy + vec2(d, -d), z))
                 + texture(uShadowMap, vec3(p.xy + vec2(-d, d), z)) + texture(uShadowMap, vec3(p.xy + vec2(d, d), z)));
}

struct Surface {
    vec3 n, v;
    vec3 diffuse, f0;
    float a, nv;
    float coat, coatA;
};

vec3 directLight(Surface s, vec3 l, vec3 radiance) {
    float nl = dot(s.n, l);
    if (nl <= 0.0) return vec3(0.0);
    vec3 h = normalize(s.v + l);
    float nh = max(dot(s.n, h), 0.0), vh = max(dot(s.v, h), 0.0);
    vec3 f = fresnelSchlick(s.f0, vh);
    vec3 specular = distributionGGX(nh, s.a) * visibilitySmithGGX(s.nv, nl, s.a) * f;
    vec3 diffuse = s.diffuse * (1.0 - f) / PI;
    vec3 color = diffuse + specular;
    if (s.coat > 0.0) {
        float fc = fresnelSchlick(0.04, vh) * s.coat;
        float coat = distributionGGX(nh, s.coatA) * 0.25 / max(vh * vh, 1e-4) * fc;
        color = color * (1.0 - fc) + coat;
    }
    return color * radiance * nl;
}

void main() {
    Surface s;
    s.n = normalize(vNormal);
    s.v = normalize(uCameraPosition - vWorld);
    if (!gl_FrontFacing) s.n = -s.n;
    s.nv = max(dot(s.n, s.v), 1e-4);
    vec3 base = uBaseColor;
    float perceptual = clamp(uRoughness, 0.045, 1.0);
    s.a = perceptual * perceptual;
    s.diffuse = base * (1.0 - uMetallic);
    s.f0 = mix(vec3(0.08 * uSpecular), base, uMetallic);
    s.coat = clamp(uClearcoat, 0.0, 1.0);
    float coatPerceptual = clamp(uClearcoatRoughness, 0.045, 1.0);
    s.coatA = coatPerceptual * coatPerceptual;

    vec3 color = vec3(0.0);
    vec3 toKey = uKeyPosition - vWorld;
    float keyDistance = length(toKey);
    vec3 l = toKey / max(keyDistance, 1e-5);
    float cone = smoothstep(uKeyCosOuter, uKeyCosInner, dot(-l, uKeyDirection));
    if (cone > 0.0)
        color += directLight(s, l, uKeyRadiance * (cone * windowed(keyDistance, uKeyRange, uKeyFalloff) / (4.0 * PI)))
               * keyShadow();
    vec3 toFill = uFillPosition - vWorld;
    float fillDistance = length(toFill);
    color += directLight(s, toFill / max(fillDistance, 1e-5),
                         uFillRadiance * (windowed(fillDistance, uFillRange, uFillFalloff) / (4.0 * PI)));
    color += directLight(s, -uRimDirection, uRimRadiance);

    vec3 r = reflect(-s.v, s.n);
    vec3 specularIBL = environment(r, perceptual) * environmentBRDF(s.f0, perceptual, s.nv);
    vec3 diffuseIBL = irradiance(s.n) * s.diffuse / PI;
    vec3 ambient = diffuseIBL + specularIBL;
    if (s.coat > 0.0) {
        float fc = fresnelSchlick(0.04, s.nv) * s.coat;
        ambient = ambient * (1.0 - fc) + environment(r, coatPerceptual) * fc;
    }
    color += ambient;

    color = uToneMap ? acesFitted(color) : color;
    fragColor = vec4(linearToSrgb(color), 1.0);
}
)";

// Unlit parts (the display): the texture's pixels or the colour as they are,
// never lit or tone-mapped. A shader of its own keeps the display as cheap
// as a copy on a CPU rasterizer, which would run every branch of the lit one.
const char* const unlitFragment = R"(#version 450 core
in vec2 vTexCoord;
out vec4 fragColor;
uniform bool uTextured;
uniform vec3 uBaseColor;
uniform sampler2D uColorTexture;
void main() { fragColor = vec4(uTextured ? texture(uColorTexture, vTexCoord).rgb : uBaseColor, 1.0); }
)";

// Reads only the position, at the same location 0 as sceneVertex, so one mesh layout serves both
// passes. uModel and uLightViewProjection must hold the same values here as in the lit pass, or
// its shadow lookups land on the wrong texels. The matrices are multiplied together first here,
// while sceneVertex goes through the world position, so the two depths can differ by rounding. The
// 0.0015 that keyShadow subtracts covers that as well as the map's coarse steps: a surface stored
// at 0.5 is compared at 0.4985 and so does not shadow itself under a less-or-equal comparison.
const char* const depthVertex = R"(#version 450 core
layout(location = 0) in vec3 aPosition;
uniform mat4 uModel;
uniform mat4 uLightViewProjection;
void main() { gl_Position = uLightViewProjection * uModel * vec4(aPosition, 1.0); }
)";

// Empty because the rasterizer writes depth from gl_Position by itself, yet still needed as the
// fragment source that linkProgram asks for. It declares no output, so a colour attachment left
// writable during this pass would receive undefined values. With no discard and no write to
// gl_FragDepth, the driver is free to test depth before running it, which keeps the shadow pass
// cheap.
const char* const depthFragment = R"(#version 450 core
void main() {}
)";

// One triangle that covers the viewport.
const char* const fullscreenVertex = R"(#version 450 core
void main() {
    vec2 p = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Copies texels one to one, shifted: with source-over blending this lays
// one premultiplied picture over another.
const char* const copyFragment = R"(#version 450 core
uniform sampler2D uSource;
uniform ivec2 uOffset;  // source texel = fragment + offset
out vec4 fragColor;
void main() { fragColor = texelFetch(uSource, ivec2(gl_FragCoord.xy) + uOffset, 0); }
)";

// One direction of a reduction by a whole factor: output pixel i weighs
// source texels i·factor + first … + count − 1 (held at the edges) with the
// given weights, the same for every pixel.
const char* const reduceFragment = R"(#version 450 core
uniform sampler2D uSource;
uniform int uFactor;
uniform ivec2 uAxis;  // (1, 0) or (0, 1)
uniform int uFirst;
uniform int uCount;
uniform float uWeights[32];
out vec4 fragColor;
void main() {
    ivec2 size = textureSize(uSource, 0);
    ivec2 o = ivec2(gl_FragCoord.xy);
    bool rows = uAxis.x == 1;
    int base = (rows ? o.x : o.y) * uFactor + uFirst;
    int limit = (rows ? size.x : size.y) - 1;
    vec4 sum = vec4(0.0);
    for (int i = 0; i < uCount; ++i) {
        int j = clamp(base + i, 0, limit);
        sum += texelFetch(uSource, rows ? ivec2(j, o.y) : ivec2(o.x, j), 0) * uWeights[i];
    }
    sum.a = clamp(sum.a, 0.0, 1.0);
    fragColor = vec4(clamp(sum.rgb, vec3(0.0), vec3(sum.a)), sum.a);
}
)";

// The average of 2·steps + 1 samples on the line through the pixel at
// `uDirection`, out to ±uRadius pixels; edges are held.
const char* const motionBlurFragment = R"(#version 450 core
uniform sampler2D uSource;
uniform vec2 uDirection;
uniform float uRadius;
uniform int uSteps;
out vec4 fragColor;
void main() {
    vec2 size = vec2(textureSize(uSource, 0));
    vec2 centre = gl_FragCoord.xy;
    vec4 sum = vec4(0.0);
    for (int k = -uSteps; k <= uSteps; ++k) {
        vec2 p = centre + uDirection * (uRadius * float(k) / float(uSteps));
        sum += texture(uSource, p / size);
    }
    fragColor = sum / float(2 * uSteps + 1);
}
)";

// Reduces a picture to a smaller size by averaging, for every output pixel,
// the source texels under its footprint weighted by the area they cover.
const char* const shrinkFragment = R"(#version 450 core
uniform sampler2D uSource;
uniform vec2 uScale;  // source texels per output pixel, each at least 1
out vec4 fragColor;
void main() {
    ivec2 size = textureSize(uSource, 0);
    vec2 lo = floor(gl_FragCoord.xy) * uScale, hi = lo + uScale;
    ivec2 first = ivec2(floor(lo)), last = min(ivec2(ceil(hi)) - 1, size - 1);
    vec4 sum = vec4(0.0);
    float total = 0.0;
    for (int y = first.y; y <= last.y; ++y) {
        float wy = min(hi.y, float(y + 1)) - max(lo.y, float(y));
        for (int x = first.x; x <= last.x; ++x) {
            float w = wy * (min(hi.x, float(x + 1)) - max(lo.x, float(x)));
            sum += texelFetch(uSource, ivec2(x, y), 0) * w;
            total += w;
        }
    }
    fragColor = sum / max(total, 1e-6);
}
)";

// The frame over the backdrop, written upside down so that a read-back
// starts with the top row.
const char* const finalFragment = R"(#version 450 core
uniform sampler2D uFrame;     // rows from the bottom
uniform sampler2D uBackdrop;  // rows from the top
uniform bool uHasBackdrop;
uniform ivec4 uFrameBox;      // where the frame holds pixels: x0, y0, x1, y1
out vec4 fragColor;
void main() {
    ivec2 o = ivec2(gl_FragCoord.xy);
    ivec2 size = textureSize(uFrame, 0);
    ivec2 p = ivec2(o.x, size.y - 1 - o.y);
    bool inside = all(greaterThanEqual(p, uFrameBox.xy)) && all(lessThan(p, uFrameBox.zw));
    vec4 frame = inside ? texelFetch(uFrame, p, 0) : vec4(0.0);
    vec4 back = uHasBackdrop ? texelFetch(uBackdrop, o, 0) : vec4(0.0);
    fragColor = frame + back * (1.0 - frame.a);
}
)";

}  // namespace klipo::glsl
