/*
 * Turns a loaded phone model and a scene's light settings into what a lit render needs. The model
 * path reads each material's name into a role, and the roles decide which entities are switched
 * off, which becomes the screen and which get a preset material for the finish; triangle filters
 * then cut geometry out of rebuilt meshes. The light path is separate: it paints a reflection
 * picture and computes positions, directions and radiances from the scene and a profile. Nothing
 * is kept between calls except constant tables built on first use, but preparing a model edits its
 * entities in place.
 */
#include "render/devicescene/DeviceStudio.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <glm/gtc/matrix_transform.hpp>

#include "core/composition/DeviceScene.hpp"
#include "core/theme/RGBAColor.hpp"
#include "render/image/ImageFilters.hpp"

namespace klipo {

namespace {

using Role = DeviceStudio::MaterialRole;

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }
bool endsWith(std::string_view s, std::string_view tail) { return s.ends_with(tail); }

// Material names are ASCII by convention; lowering bytes leaves any other
// text as it is, which no rule fragment can match anyway.
std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool anyName(const std::vector<std::string>& names, const std::function<bool(std::string_view)>& test) {
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return test(n); });
}

// Both name tests below compare lowercase fragments, so names must be lowered first. A name ending
// in "_2112" counts as an occluder but not as rear hardware, because its tail is not "_21".
bool isOccluderName(std::string_view n) { return contains(n, "black2") || endsWith(n, "_2112"); }
bool isRearHardwareName(std::string_view n) {
    return contains(n, "black1") || endsWith(n, "_21") || endsWith(n, "_lens");
}

double toRadians(double degrees) { return degrees * std::numbers::pi / 180.0; }

}  // namespace

// Values already encoded pass through unchanged. Linear ones go through the sRGB curve, which is a
// straight line near black and a power above it: linear 0.5 becomes about 0.735.
glm::vec3 DeviceStudio::RGB::color() const {
    auto encode = [this](double c) {
        if (!linear) return c;
        return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
    };
    return {static_cast<float>(encode(r)), static_cast<float>(encode(g)), static_cast<float>(encode(b))};
}

// The first matching rule wins, so order carries meaning. "screen" comes before "glass", so a name
// holding both is the screen. The "_color2" and "_color3" tails must come before the general
// "color" test, or the back glass and camera ring would be read as titanium. A name that matches
// nothing keeps its own material.
DeviceStudio::MaterialRole DeviceStudio::role(std::string_view materialName) {
    std::string n = lowered(materialName);
    if (contains(n, "screen")) return Role::screen;
    if (contains(n, "glass")) return Role::screenGlass;
    if (contains(n, "lens")) return Role::lens;
    if (endsWith(n, "_1111") || endsWith(n, "_g") || endsWith(n, "_2222")) return Role::hiddenArtifact;
    if (endsWith(n, "_color2")) return Role::backGlass;
    if (endsWith(n, "_color3")) return Role::cameraRing;
    if (contains(n, "logo")) return Role::logo;
    if (contains(n, "black")) return Role::darkTrim;
    if (endsWith(n, "_21") || endsWith(n, "_2112")) return Role::darkTrim;
    if (contains(n, "color")) return Role::titanium;
    return Role::preserve;
}

const DeviceStudio::FinishPresets& DeviceStudio::presets(DeviceFinish finish) {
    // The values after each colour are, in order, metallic, roughness, specular, clearcoat and
    // clearcoat roughness. The camera ring reuses the titanium colour with a more metallic,
    // smoother surface, and the lens is the same for all finishes. The colours leave the linear
    // flag false, so they are taken as already encoded.
    auto make = [](RGB titanium, RGB back, RGB logo, float backSpecular, float backClearcoat) {
        FinishPresets p;
        p.titanium = {titanium, 0.64f, 0.52f, 0.0f, 0.0f, 0.01f};
        p.backGlass = {back, 0.02f, 0.64f, backSpecular, backClearcoat, 0.36f};
        p.cameraRing = {titanium, 0.82f, 0.27f, 0.18f, 0.06f, 0.18f};
        p.logo = {logo, 0.05f, 0.58f, 0.20f, 0.04f, 0.36f};
        p.lens = {{0.012, 0.022, 0.06}, 0.10f, 0.035f, 0.80f, 1.0f, 0.05f};
        return p;
    };
    static const FinishPresets silver =
        make({0.675, 0.675, 0.67}, {0.675, 0.675, 0.67}, {0.59, 0.59, 0.585}, 0.40f, 0.14f);
    static const FinishPresets cosmicOrange =
        make({0.92, 0.46, 0.23}, {0.90, 0.44, 0.23}, {0.80, 0.38, 0.19}, 0.28f, 0.10f);
    static const FinishPresets deepBlue =
        make({0.28, 0.30, 0.39}, {0.20, 0.22, 0.30}, {0.085, 0.105, 0.17}, 0.08f, 0.04f);
    switch (finish) {
        case DeviceFinish::cosmicOrange: return cosmicOrange;
        case DeviceFinish::deepBlue: return deepBlue;
        case DeviceFinish::silver: break;
    }
    // Silver leaves the switch by break, so it shares this return with a finish value outside the
    // listed cases.
    return silver;
}

Material DeviceStudio::pbr(const FinishPreset& preset) {
    Material m;
    m.baseColor = preset.baseColor.color();
    m.metallic = preset.metallic;
    m.roughness = preset.roughness;
    m.specular = preset.specular;
    m.clearcoat = preset.clearcoat;
    m.clearcoatRoughness = preset.clearcoatRoughness;
    return m;
}

// Rebuilds the index lists and leaves the vertex positions alone, so the kept indices still point
// at the same vertices. The work is done on the mesh's contents, and an edited part gets a new
// index vector instead of a change to the shared one.
std::optional<DeviceStudio::FilteredMesh> DeviceStudio::filterTriangles(const MeshResource& mesh,
                                                                       const TrianglePredicate& drop) {
    MeshContents contents = mesh.contents();
    int removed = 0;
    for (auto& model : contents.models) {
        for (auto& part : model.parts) {
            if (!part.triangleIndices || part.triangleIndices->size() < 3) continue;
            const auto& indices = *part.triangleIndices;
            static const std::vector<glm::vec3> none;
            const auto& positions = part.positions ? *part.positions : none;
            // An index past the end of the positions, or a part without positions, reaches the
            // predicate as null, so each predicate must handle null.
            auto at = [&](uint32_t i) { return i < positions.size() ? &positions[i] : nullptr; };
            std::vector<uint32_t> kept;
            kept.reserve(indices.size());
            int partRemoved = 0;
            // Steps over whole triangles: with 7 indices it visits those starting at 0 and 3, and
            // the leftover index is lost if the part is rewritten.
            for (size_t i = 0; i + 2 < indices.size(); i += 3) {
                if (drop(at(indices[i]), at(indices[i + 1]), at(indices[i + 2]))) {
                    ++partRemoved;
                    continue;
                }
                kept.insert(kept.end(), {indices[i], indices[i + 1], indices[i + 2]});
            }
            // A part that loses no triangle keeps its existing index buffer.
            if (partRemoved > 0) {
                part.triangleIndices = std::make_shared<const std::vector<uint32_t>>(std::move(kept));
                removed += partRemoved;
            }
        }
    }
    if (removed == 0) return std::nullopt;
    try {
        return FilteredMesh{MeshResource::generate(std::move(contents)), removed};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// All three corners must lie inside the region, so a triangle that crosses its edge stays, as does
// one with a missing position. A corner at x 0.01, y 0.002 is inside; one at x 0.02 is not.
int DeviceStudio::removeBottomCenterArtifact(ModelEntity& entity) {
    if (!entity.model || !entity.model->mesh) return 0;
    auto below = [](const glm::vec3* p) { return p && p->y < 0.006f && std::fabs(p->x) < 0.015f; };
    auto filtered = filterTriangles(*entity.model->mesh, [&](const glm::vec3* a, const glm::vec3* b, const glm::vec3* c) {
        return below(a) && below(b) && below(c);
    });
    if (!filtered) return 0;
    entity.model->mesh = filtered->mesh;
    return filtered->removed;
}

std::optional<DeviceStudio::RearCameraMesh> DeviceStudio::rearCameraMeshVariant(
    const std::shared_ptr<ModelEntity>& entity) {
    if (!entity || !entity->model || !entity->model->mesh) return std::nullopt;
    auto filtered = filterTriangles(*entity->model->mesh, [](const glm::vec3* a, const glm::vec3* b, const glm::vec3* c) {
        // The mean is undefined with a corner missing, so such a triangle is kept. Otherwise the
        // mean decides, not each corner: z values of 0.002, 0.003 and 0.005 average about 0.0033,
        // and the triangle goes although one corner is below the threshold.
        if (!a || !b || !c) return false;
        // Exact mean against the single-precision threshold: a triangle
        // lying exactly on it stays.
        return (double(a->z) + double(b->z) + double(c->z)) / 3.0 > double(0.003f);
    });
    if (!filtered) return std::nullopt;
    RearCameraMesh variant;
    variant.entity = entity;
    // Both variants start as copies of the entity's current component, so materials and mesh edits
    // must be final before this call; later changes to the entity do not reach the copies' own
    // material lists.
    variant.visible = *entity->model;
    variant.hidden = *entity->model;
    variant.hidden.mesh = filtered->mesh;
    variant.removedTriangles = filtered->removed;
    return variant;
}

DeviceStudio::PreparedModel DeviceStudio::prepare(const std::shared_ptr<Entity>& model, DeviceFinish finish) {
    const FinishPresets& p = presets(finish);
    PreparedModel out;
    walkModels(model, [&](const std::shared_ptr<ModelEntity>& e) {
        std::vector<std::string> names;
        std::vector<Role> roles;
        for (const Material& m : e->model->materials) {
            // Names are collected before any restyling, since a preset material carries no name to
            // classify afterwards. The lowered form is also what the name tests further down
            // expect.
            names.push_back(lowered(m.ruleName()));
            roles.push_back(role(names.back()));
        }
        for (Role r : roles) ++out.roleCounts[r];
        auto has = [&](Role r) { return std::find(roles.begin(), roles.end(), r) != roles.end(); };
        // Glass or an artifact on one material disables the whole entity, even if another of its
        // materials is the screen. It joins no list, though its roles have already been counted.
        if (has(Role::screenGlass) || has(Role::hiddenArtifact)) {
            e->isEnabled = false;
            return;
        }
        if (has(Role::screen)) {
            // If several entities have a screen material, the last one visited is kept. The screen
            // is left out of the body list and is not restyled.
            out.screen = e;
            return;
        }
        bool black2 = anyName(names, [](std::string_view n) { return contains(n, "black2"); });
        if (black2) out.removedArtifactTriangles += removeBottomCenterArtifact(*e);
        out.body.push_back(e);
        if (anyName(names, isOccluderName)) out.screenOccluders.push_back(e);
        if (anyName(names, isRearHardwareName)) out.rearCameraHardware.push_back(e);
        for (size_t i = 0; i < roles.size(); ++i) {
            Material& m = e->model->materials[i];
            switch (roles[i]) {
                case Role::titanium: m = pbr(p.titanium); break;
                case Role::backGlass: m = pbr(p.backGlass); break;
                case Role::cameraRing: m = pbr(p.cameraRing); break;
                case Role::logo: m = pbr(p.logo); break;
                case Role::lens: m = pbr(p.lens); break;
                // Dark trim and preserved materials keep what the model came with.
                default: break;
            }
        }
        // Runs after the artifact cut and the restyling, so the visible and hidden variants both
        // include them.
        if (black2)
            if (auto variant = rearCameraMeshVariant(e)) out.rearCameraMeshes.push_back(std::move(*variant));
    });
    return out;
}

// ---- light and environment

Image DeviceStudio::environmentImage() {
    const ImageRect canvas = ImageRect::xywh(0, 0, 512, 256);
    // The gradient runs from the top edge, y 256, down to y 0, so the dark colour is at the top.
    Image image = ImageFilters::smoothLinearGradient({0, 256}, {0, 0}, RGBAColor(0.025, 0.03, 0.04, 1),
                                                     RGBAColor(0.36, 0.37, 0.39, 1))
                      .cropped(canvas);
    struct Softbox {
        RGBAColor color;
        ImageRect rect;
        double blur;
    };
    const Softbox softboxes[] = {
        {{0.88, 0.88, 0.86, 1}, ImageRect::xywh(46, 38, 58, 182), 12},
        {{0.64, 0.66, 0.70, 1}, ImageRect::xywh(282, 62, 28, 144), 10},
        {{0.82, 0.84, 0.88, 1}, ImageRect::xywh(438, 50, 16, 164), 7},
        {{0.72, 0.72, 0.70, 1}, ImageRect::xywh(130, 224, 248, 18), 10},
    };
    for (const Softbox& box : softboxes) {
        // The crop before the blur gives the constant colour edges to soften; the crop after it
        // cuts off any spread beyond the canvas.
        Image panel = ImageFilters::gaussianBlur(Image::constant(box.color).cropped(box.rect), box.blur).cropped(canvas);
        image = panel.over(image);
    }
    return image.cropped(canvas);
}

// Zero angles put the light straight in front at (0, 0, 1.1). Positive yaw moves it towards −x and
// positive pitch lowers it: a pitch of −30 with no yaw gives y 0.55 and z about 0.95.
glm::vec3 DeviceStudio::keyPosition(const Vector3& keyLightDegrees) {
    double pitch = toRadians(keyLightDegrees.x);
    double yaw = toRadians(keyLightDegrees.y);
    return {static_cast<float>(-1.1 * std::sin(yaw) * std::cos(pitch)), static_cast<float>(-1.1 * std::sin(pitch)),
            static_cast<float>(1.1 * std::cos(pitch) * std::cos(yaw))};
}

const DeviceStudio::Profile& DeviceStudio::Profile::studio() {
    static const Profile profile;
    return profile;
}

DeviceStudio::Lights DeviceStudio::lights(const DeviceScene& scene, const Profile& profile) {
    Lights l;
    const double intensity = scene.lightIntensity;
    // Key, fill and rim all scale with the scene's light intensity here; the environment scale
    // below does not, so an intensity of 0 still leaves the reflections' scale unchanged.
    auto radiance = [&](const glm::vec3& color, double lumens) {
        return color * static_cast<float>(lumens * intensity * exposure);
    };
    l.keyPosition = keyPosition(scene.keyLightDegrees);
    glm::vec3 toTarget = profile.keyTarget - l.keyPosition;
    float length = glm::length(toTarget);
    // Guards the division when a profile puts the target exactly at the light. With the default
    // target, 0.24 from the origin, the distance is at least 0.86.
    l.keyDirection = length > 0 ? toTarget / length : glm::vec3(0, 0, -1);
    l.keyRadiance = radiance(profile.keyColor, profile.keyIntensity);
    // Cone angles are full apertures.
    l.keyCosInner = static_cast<float>(std::cos(toRadians(profile.keyInnerAngleDegrees * 0.5)));
    // Half of 62 degrees is 31, a cosine of about 0.857; the inner 28 degrees give about 0.970.
    // The inner cosine is the larger one because cosine falls as the angle grows.
    l.keyCosOuter = static_cast<float>(std::cos(toRadians(profile.keyOuterAngleDegrees * 0.5)));
    l.keyRange = static_cast<float>(profile.keyAttenuationRadius);
    l.keyFalloff = static_cast<float>(profile.keyAttenuationFalloffExponent);
    l.fillPosition = profile.fillPosition;
    l.fillRadiance = radiance(profile.fillColor, profile.fillIntensity);
    l.fillRange = static_cast<float>(profile.fillAttenuationRadius);
    l.fillFalloff = static_cast<float>(profile.fillAttenuationFalloffExponent);
    // A directional light shines along its local −z; q_x · q_y turns it.
    glm::quat qy = glm::angleAxis(static_cast<float>(toRadians(scene.keyLightDegrees.y + profile.rimYawOffsetDegrees)),
                                  glm::vec3(0, 1, 0));
    // The yaw is applied first and the pitch then tilts about the fixed x axis. At key yaw 0 the
    // light travels along about (−0.42, −0.31, 0.85), forwards and down from behind the phone;
    // with the product reversed, y would turn positive and the light would travel upwards. The rim
    // follows the key's yaw but not its pitch.
    glm::quat qx = glm::angleAxis(static_cast<float>(toRadians(profile.rimPitchDegrees)), glm::vec3(1, 0, 0));
    l.rimDirection = glm::normalize((qx * qy) * glm::vec3(0, 0, -1));
    l.rimRadiance = radiance(profile.rimColor, profile.rimIntensity);
    // The exponent counts in powers of two: 0.15 gives a factor of about 1.11, and 0 would give 1.
    l.environmentScale = static_cast<float>(std::exp2(profile.environmentIntensityExponent));
    return l;
}

}  // namespace klipo
