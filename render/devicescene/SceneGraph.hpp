#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

namespace klipo {

class GLTexture;

// A surface description as the studio and the shaders read it. Colours are
// sRGB-encoded, as the studio presets are written.
struct Material {
    enum class Kind { physicallyBased, unlit, other };

    Kind kind = Kind::physicallyBased;
    std::string name;  // studio materials have none
    glm::vec3 baseColor{1, 1, 1};
    float metallic = 0;
    float roughness = 1;
    float specular = 0.5f;
    float clearcoat = 0;
    float clearcoatRoughness = 0;
    // Unlit only: the colour texture (the phone's display), shown as it is.
    std::shared_ptr<const GLTexture> texture;

    // The name the material rules read: physically based materials only.
    std::string ruleName() const { return kind == Kind::physicallyBased ? name : std::string(); }
};

struct BoundingBox {
    glm::vec3 min{0};
    glm::vec3 max{0};
    bool empty = true;

    void include(const glm::vec3& p);
    void include(const BoundingBox& other);
    glm::vec3 center() const { return (min + max) * 0.5f; }
    glm::vec3 extents() const { return max - min; }
    // The box around the eight mapped corners.
    BoundingBox transformed(const glm::mat4& m) const;
};

// One drawable piece of a mesh: its own vertices, an optional triangle list
// and the index of its material in the model component's list. Vertex
// arrays are shared between copies of a model; only index lists are ever
// rewritten.
struct MeshPart {
    std::shared_ptr<const std::vector<glm::vec3>> positions;
    std::shared_ptr<const std::vector<glm::vec3>> normals;             // empty or one per position
    std::shared_ptr<const std::vector<glm::vec2>> textureCoordinates;  // empty or one per position
    std::shared_ptr<const std::vector<uint32_t>> triangleIndices;      // null when the part has none
    int materialIndex = 0;

    size_t vertexCount() const { return positions ? positions->size() : 0; }
};

struct MeshModel {
    std::vector<MeshPart> parts;
};

struct MeshContents {
    std::vector<MeshModel> models;
};

// Immutable mesh data, shared by every model component that shows it.
class MeshResource {
public:
    // Fails with a Failure when an index points past its part's vertices or
    // a normal or texture coordinate list does not match the positions.
    static std::shared_ptr<const MeshResource> generate(MeshContents contents);

    const MeshContents& contents() const { return contents_; }
    // The box around the corners of the part's triangles (all positions of
    // a part without a triangle list).
    const BoundingBox& bounds() const { return bounds_; }
    size_t triangleCount() const;

private:
    explicit MeshResource(MeshContents contents);
    MeshContents contents_;
    BoundingBox bounds_;
};

struct ModelComponent {
    std::shared_ptr<const MeshResource> mesh;
    std::vector<Material> materials;
};

struct Transform {
    glm::vec3 translation{0};
    glm::quat rotation{1, 0, 0, 0};
    glm::vec3 scale{1};

    glm::mat4 matrix() const;
};

class ModelEntity;

// A node of the phone's scene: a name, a local transform, an enabled flag
// and children. An entity that is disabled hides its whole subtree.
class Entity {
public:
    Entity() = default;
    explicit Entity(std::string name) : name(std::move(name)) {}
    virtual ~Entity() = default;
    Entity(const Entity&) = delete;
    Entity& operator=(const Entity&) = delete;

    std::string name;
    Transform transform;
    bool isEnabled = true;

    const std::vector<std::shared_ptr<Entity>>& children() const { return children_; }
    Entity* parent() const { return parent_; }
    // Takes the child out of any previous parent; its local transform stays.
    void addChild(const std::shared_ptr<Entity>& child);

    bool isEnabledInHierarchy() const;
    glm::mat4 worldMatrix() const;

    // The entity and all its descendants, each with copies of its
    // components; mesh data is shared.
    std::shared_ptr<Entity> clone() const;

    // The box around every mesh of the subtree, inactive parts included, in
    // the parent space of this entity's root (world space for a root).
    BoundingBox visualBounds() const;

    virtual ModelEntity* asModel() { return nullptr; }
    virtual const ModelEntity* asModel() const { return nullptr; }

protected:
    virtual std::shared_ptr<Entity> cloneSelf() const;
    void copyBaseInto(Entity& target) const;

private:
    std::vector<std::shared_ptr<Entity>> children_;
    Entity* parent_ = nullptr;
};

class ModelEntity : public Entity {
public:
    using Entity::Entity;
    std::optional<ModelComponent> model;

    ModelEntity* asModel() override { return this; }
    const ModelEntity* asModel() const override { return this; }

protected:
    std::shared_ptr<Entity> cloneSelf() const override;
};

// Depth first, pre-order, children in their order: calls `visit` for every
// model entity that has a model component. Disabled entities are visited
// too, and the walk goes on into every entity's children.
void walkModels(const std::shared_ptr<Entity>& root,
                const std::function<void(const std::shared_ptr<ModelEntity>&)>& visit);

}  // namespace klipo
