/*
 * Builds checked mesh data and keeps the tree of entities that places it in space. Mesh contents
 * pass through generate, which rejects inconsistent lists before the private constructor works out
 * the bounds from them. Ownership runs down the tree through shared child pointers, while a plain
 * parent pointer leads back up for world matrices and the enabled test. Bounds, clones and model
 * walks recurse downwards from a given entity.
 */
#include "render/devicescene/SceneGraph.hpp"

#include <algorithm>

#include <glm/gtc/matrix_transform.hpp>

#include "core/support/Failure.hpp"

namespace klipo {

void BoundingBox::include(const glm::vec3& p) {
    if (empty) {
        min = max = p;
        empty = false;
        return;
    }
    min = glm::min(min, p);
    max = glm::max(max, p);
}

void BoundingBox::include(const BoundingBox& other) {
    // An empty box still has both corners at zero, so including them would stretch this box to the
    // origin.
    if (other.empty) return;
    include(other.min);
    include(other.max);
}

BoundingBox BoundingBox::transformed(const glm::mat4& m) const {
    BoundingBox out;
    if (empty) return out;
    // The three bits of i choose max or min per axis: i = 5 takes max.x, min.y and max.z. After a
    // rotation the box can be larger than before, as a unit square turned by 45° gets a box √2
    // wide.
    for (int i = 0; i < 8; ++i) {
        glm::vec3 corner((i & 1) ? max.x : min.x, (i & 2) ? max.y : min.y, (i & 4) ? max.z : min.z);
        out.include(glm::vec3(m * glm::vec4(corner, 1.0f)));
    }
    return out;
}

// Visual bounds: the corners of the triangles drawn, so vertices a filter
// has cut out of the triangle list no longer count.
MeshResource::MeshResource(MeshContents contents) : contents_(std::move(contents)) {
    for (const auto& model : contents_.models) {
        for (const auto& part : model.parts) {
            if (!part.positions) continue;
            if (!part.triangleIndices) {
                for (const auto& p : *part.positions) bounds_.include(p);
                continue;
            }
            for (uint32_t i : *part.triangleIndices)
                if (i < part.positions->size()) bounds_.include((*part.positions)[i]);
        }
    }
}

std::shared_ptr<const MeshResource> MeshResource::generate(MeshContents contents) {
    for (const auto& model : contents.models) {
        for (const auto& part : model.parts) {
            // A part without positions has n = 0, so a non-empty normal list or even a triangle
            // index of 0 fails.
            size_t n = part.vertexCount();
            if (part.normals && !part.normals->empty() && part.normals->size() != n)
                throw Failure("A mesh part has a different number of normals than positions.");
            if (part.textureCoordinates && !part.textureCoordinates->empty() && part.textureCoordinates->size() != n)
                throw Failure("A mesh part has a different number of texture coordinates than positions.");
            if (part.triangleIndices) {
                if (part.triangleIndices->size() % 3 != 0)
                    throw Failure("A mesh part's triangle list is not a whole number of triangles.");
                for (uint32_t i : *part.triangleIndices)
                    if (i >= n) throw Failure("A mesh part has a triangle index past its vertices.");
            }
        }
    }
    return std::shared_ptr<const MeshResource>(new MeshResource(std::move(contents)));
}

size_t MeshResource::triangleCount() const {
    size_t n = 0;
    for (const auto& model : contents_.models)
        for (const auto& part : model.parts)
            if (part.triangleIndices) n += part.triangleIndices->size() / 3;
    return n;
}

glm::mat4 Transform::matrix() const {
    // A point is scaled first, then rotated, then moved: with scale 2, no rotation and translation
    // 3, x = 1 lands at 5.
    glm::mat4 m = glm::translate(glm::mat4(1.0f), translation);
    m *= glm::mat4_cast(rotation);
    return glm::scale(m, scale);
}

void Entity::addChild(const std::shared_ptr<Entity>& child) {
    if (!child || child.get() == this) return;
    // The old list must drop the child first, or it would hang in the tree twice. Adding a child
    // to the parent it already has moves it to the end.
    if (Entity* old = child->parent_) {
        auto& list = old->children_;
        list.erase(std::remove(list.begin(), list.end(), child), list.end());
    }
    child->parent_ = this;
    children_.push_back(child);
}

bool Entity::isEnabledInHierarchy() const {
    for (const Entity* e = this; e; e = e->parent_)
        if (!e->isEnabled) return false;
    return true;
}

glm::mat4 Entity::worldMatrix() const {
    glm::mat4 m = transform.matrix();
    // Parents multiply from the left, so a point goes through the entity's own transform first and
    // the root's last.
    for (const Entity* e = parent_; e; e = e->parent_) m = e->transform.matrix() * m;
    return m;
}

void Entity::copyBaseInto(Entity& target) const {
    target.name = name;
    target.transform = transform;
    target.isEnabled = isEnabled;
}

std::shared_ptr<Entity> Entity::cloneSelf() const {
    auto copy = std::make_shared<Entity>();
    copyBaseInto(*copy);
    return copy;
}

std::shared_ptr<Entity> ModelEntity::cloneSelf() const {
    auto copy = std::make_shared<ModelEntity>();
    copyBaseInto(*copy);
    copy->model = model;
    return copy;
}

std::shared_ptr<Entity> Entity::clone() const {
    // The virtual call keeps a model entity a model entity. The top copy has no parent, and its
    // transform stays relative to the original's parent.
    auto copy = cloneSelf();
    for (const auto& child : children_) copy->addChild(child->clone());
    return copy;
}

namespace {

void collectBounds(const Entity& e, const glm::mat4& parentToRoot, BoundingBox& out) {
    glm::mat4 m = parentToRoot * e.transform.matrix();
    if (const ModelEntity* model = e.asModel(); model && model->model && model->model->mesh)
        out.include(model->model->mesh->bounds().transformed(m));
    for (const auto& child : e.children()) collectBounds(*child, m, out);
}

void walk(const std::shared_ptr<Entity>& e, const std::function<void(const std::shared_ptr<ModelEntity>&)>& visit) {
    // The pointer handed to visit shares ownership with e, so a visitor that keeps it also keeps
    // the entity alive.
    if (ModelEntity* model = e->asModel(); model && model->model)
        visit(std::shared_ptr<ModelEntity>(e, model));
    for (const auto& child : e->children()) walk(child, visit);
}

}  // namespace

BoundingBox Entity::visualBounds() const {
    BoundingBox out;
    glm::mat4 parentWorld(1.0f);
    // Starting from the parent's world matrix puts the box in world space, even for an entity deep
    // in the tree.
    if (parent_) parentWorld = parent_->worldMatrix();
    collectBounds(*this, parentWorld, out);
    return out;
}

void walkModels(const std::shared_ptr<Entity>& root,
                const std::function<void(const std::shared_ptr<ModelEntity>&)>& visit) {
    if (root) walk(root, visit);
}

}  // namespace klipo
