#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/geometry/GeometryTypes.hpp"
#include "core/theme/DeviceFinish.hpp"
#include "render/devicescene/SceneGraph.hpp"
#include "render/image/Image.hpp"

namespace klipo {

struct DeviceScene;

// The photo studio of the lit phone: how the model's materials are read and
// restyled for a finish, the environment the phone reflects, and the light
// rig around it.
struct DeviceStudio {
    enum class MaterialRole {
        screen,
        screenGlass,
        titanium,
        backGlass,
        darkTrim,
        logo,
        cameraRing,
        lens,
        hiddenArtifact,
        preserve,
    };
    static constexpr std::array<MaterialRole, 10> allRoles = {
        MaterialRole::screen,   MaterialRole::screenGlass, MaterialRole::titanium,   MaterialRole::backGlass,
        MaterialRole::darkTrim, MaterialRole::logo,        MaterialRole::cameraRing, MaterialRole::lens,
        MaterialRole::hiddenArtifact, MaterialRole::preserve};

    struct RGB {
        double r = 0, g = 0, b = 0;
        bool linear = false;

        // sRGB-encoded components.
        glm::vec3 color() const;
        bool operator==(const RGB&) const = default;
    };

    struct FinishPreset {
        RGB baseColor;
        float metallic = 0;
        float roughness = 0;
        float specular = 0;
        float clearcoat = 0;
        float clearcoatRoughness = 0;
        bool operator==(const FinishPreset&) const = default;
    };

    struct FinishPresets {
        FinishPreset titanium, backGlass, cameraRing, logo, lens;
    };

    struct RearCameraMesh {
        std::shared_ptr<ModelEntity> entity;
        ModelComponent visible;
        ModelComponent hidden;  // without the raised camera block
        int removedTriangles = 0;
    };

    struct PreparedModel {
        std::shared_ptr<ModelEntity> screen;
        std::vector<std::shared_ptr<ModelEntity>> body;
        std::vector<std::shared_ptr<ModelEntity>> screenOccluders;
        std::vector<std::shared_ptr<ModelEntity>> rearCameraHardware;
        std::vector<RearCameraMesh> rearCameraMeshes;
        std::map<MaterialRole, int> roleCounts;
        int removedArtifactTriangles = 0;
    };

    // Classifies every material of the model, disables glass and artifact
    // parts, picks the screen, restyles the body for `finish`, cuts the
    // bottom-centre artifact and prepares the rear camera variants. Changes
    // the model in place; meant for a fresh copy. Never fails.
    static PreparedModel prepare(const std::shared_ptr<Entity>& model, DeviceFinish finish);

    static MaterialRole role(std::string_view materialName);
    static const FinishPresets& presets(DeviceFinish finish);
    // A new studio material: no name, the preset's values.
    static Material pbr(const FinishPreset& preset);

    // Triangles whose three positions all lie at y < 0.006 and |x| < 0.015
    // (model units) are removed; the count removed, 0 when the mesh is left
    // as it was.
    static int removeBottomCenterArtifact(ModelEntity& entity);
    // The entity's model component as it is and without the triangles whose
    // mean z exceeds 0.003; nothing when no triangle goes.
    static std::optional<RearCameraMesh> rearCameraMeshVariant(const std::shared_ptr<ModelEntity>& entity);

    // A triangle as the filters see it: a missing position is null.
    using TrianglePredicate = std::function<bool(const glm::vec3* a, const glm::vec3* b, const glm::vec3* c)>;
    struct FilteredMesh {
        std::shared_ptr<const MeshResource> mesh;
        int removed = 0;
    };
    // The mesh without the triangles `drop` marks; nothing when none is
    // marked or the edited mesh cannot be made.
    static std::optional<FilteredMesh> filterTriangles(const MeshResource& mesh, const TrianglePredicate& drop);

    // ---- light and environment

    // The studio as an equirectangular picture, 512 × 256, y up: a dark
    // ceiling fading to a grey floor with four soft light panels.
    static Image environmentImage();

    // The key light on a sphere of radius 1.1 around the phone: pitch (x)
    // and yaw (y) in degrees; roll is ignored.
    static glm::vec3 keyPosition(const Vector3& keyLightDegrees);

    // The light rig's values, in the lighting framework's units.
    struct Profile {
        glm::vec3 keyColor{1.0f, 0.99f, 0.98f};
        double keyIntensity = 8000;  // × scene light intensity
        double keyInnerAngleDegrees = 28;
        double keyOuterAngleDegrees = 62;
        double keyAttenuationRadius = 3;
        double keyAttenuationFalloffExponent = 2.2;
        glm::vec3 keyTarget{0.0f, 0.24f, 0.0f};
        glm::vec3 fillColor{0.82f, 0.88f, 1.0f};
        double fillIntensity = 1050;
        double fillAttenuationRadius = 6;
        double fillAttenuationFalloffExponent = 1.4;
        glm::vec3 fillPosition{1.3f, 0.35f, 1.8f};
        glm::vec3 rimColor{0.92f, 0.94f, 0.98f};
        double rimIntensity = 180;
        double rimYawOffsetDegrees = 155;
        double rimPitchDegrees = 20;
        double environmentIntensityExponent = 0.15;

        static const Profile& studio();
    };

    // Maps the lighting framework's units (lumens, lux) onto the shaders'
    // linear radiance. The key's 8000 lm (8000 / 4π cd) give about 526 lx at
    // 1.1 m; this factor makes that about 4.8, a key clearly brighter than
    // the environment's panels (at most 0.75 once linearised), so the body
    // shows a lit side and a shaded side before the tone map.
    static constexpr double exposure = 1.0 / 110.0;

    // The light rig for a scene, in the rig's space (the key's pose is set
    // once from world space while the rig sits at the origin).
    struct Lights {
        glm::vec3 keyPosition{0};
        glm::vec3 keyDirection{0, 0, -1};  // where the cone points
        glm::vec3 keyRadiance{0};          // colour × intensity × exposure
        float keyCosInner = 1, keyCosOuter = 0;
        float keyRange = 3, keyFalloff = 2.2f;
        glm::vec3 fillPosition{0};
        glm::vec3 fillRadiance{0};
        float fillRange = 6, fillFalloff = 1.4f;
        glm::vec3 rimDirection{0, 0, -1};  // the way the light travels
        glm::vec3 rimRadiance{0};
        float environmentScale = 1;
    };
    static Lights lights(const DeviceScene& scene, const Profile& profile = Profile::studio());
};

}  // namespace klipo
