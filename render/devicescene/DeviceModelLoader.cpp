// The glTF parser is compiled here, once, without its file access and image
// decoders: the model is read from memory and nothing it names is fetched.
#define TINYGLTF_IMPLEMENTATION
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#define TINYGLTF_NO_FS
#include <fstream>  // the parser's writer needs it even without file access
#include <tiny_gltf.h>

#include "render/devicescene/DeviceModelLoader.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include <fmt/format.h>
#include <glm/gtc/type_ptr.hpp>
#define GLM_ENABLE_EXPERIMENTAL
#include <glm/gtx/matrix_decompose.hpp>

#include "core/support/Failure.hpp"
#include "core/support/Files.hpp"
#include "render/assets/ResourceLocator.hpp"
#include "render/devicescene/SceneGraph.hpp"

namespace klipo {

namespace {

// Limits both the nodes listed in the file and the entities made from them. A node reached through
// two parents is made, and counted, twice.
constexpr size_t kMaxNodes = 4096;
constexpr int kMaxDepth = 64;
// A total over the meshes converted so far, 16,777,216 vertices. A mesh used by several nodes
// counts once, because mesh() caches it.
constexpr size_t kMaxVertices = size_t(1) << 24;
// Serves twice: as the total of triangle indices over the meshes, and in view() as the limit on
// the elements of a single accessor.
constexpr size_t kMaxIndices = size_t(1) << 26;

// Being noreturn, it lets the checks below carry on as if their condition held, with no return
// value to invent.
[[noreturn]] void fail(const std::string& reason) { throw Failure("The phone model could not be read: " + reason); }

// Linear light to sRGB, with the input limited to 0..1 first. A linear 0.5 becomes 1.055 *
// 0.5^(1/2.4) - 0.055, about 0.735.
double srgbEncode(double c) {
    c = std::clamp(c, 0.0, 1.0);
    return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
}

// Turns one parsed model into an entity tree: convert() picks the roots, node() recurses through
// the children, and mesh() and materials() fill in what a node shows. It holds a reference, so the
// model must outlive it. The totals are never reset, so one converter serves one conversion.
class Converter {
public:
    explicit Converter(const tinygltf::Model& model) : m_(model) {}

    std::shared_ptr<Entity> convert() {
        if (m_.nodes.size() > kMaxNodes) fail("too many nodes");
        // An empty URI means the binary chunk of the file itself and a data: URI carries its bytes
        // inline. rfind from position 0 tests for the prefix without searching the rest.
        for (const auto& buffer : m_.buffers)
            if (!buffer.uri.empty() && buffer.uri.rfind("data:", 0) != 0) fail("a buffer refers to another file");
        auto root = std::make_shared<Entity>("root");
        std::vector<int> roots;
        if (!m_.scenes.empty()) {
            // A default scene that is unset (-1) or past the end falls back to the first one.
            size_t scene = m_.defaultScene >= 0 && size_t(m_.defaultScene) < m_.scenes.size() ? m_.defaultScene : 0;
            roots = m_.scenes[scene].nodes;
        } else {
            // Without scenes, the roots are the nodes that no other node names as a child.
            std::vector<bool> isChild(m_.nodes.size(), false);
            for (const auto& node : m_.nodes)
                for (int c : node.children)
                    if (c >= 0 && size_t(c) < isChild.size()) isChild[c] = true;
            for (size_t i = 0; i < m_.nodes.size(); ++i)
                if (!isChild[i]) roots.push_back(static_cast<int>(i));
        }
        for (int n : roots) root->addChild(node(n, 0));
        return root;
    }

private:
    const tinygltf::Model& m_;
    std::map<int, std::shared_ptr<const MeshResource>> meshes_;
    std::map<int, std::vector<Material>> materials_;
    size_t vertices_ = 0;
    size_t indices_ = 0;
    size_t nodesMade_ = 0;

    std::shared_ptr<Entity> node(int index, int depth) {
        if (index < 0 || size_t(index) >= m_.nodes.size()) fail("a node index is out of range");
        // A cycle in the node graph runs into the depth or node limit.
        if (depth > kMaxDepth || ++nodesMade_ > kMaxNodes) fail("the node hierarchy is too deep");
        const tinygltf::Node& n = m_.nodes[index];
        std::shared_ptr<Entity> e;
        if (n.mesh >= 0) {
            auto model = std::make_shared<ModelEntity>(n.name);
            // Braces evaluate left to right, so mesh() has checked the index before materials()
            // uses it without a check. Swapping the two would lose that protection.
            model->model = ModelComponent{mesh(n.mesh), materials(n.mesh)};
            e = model;
        } else {
            e = std::make_shared<Entity>(n.name);
        }
        e->transform = transform(n);
        for (int c : n.children) e->addChild(node(c, depth + 1));
        return e;
    }

    // A full matrix takes precedence over separate translation, rotation and scale. Parts the node
    // does not give keep the defaults of Transform.
    static Transform transform(const tinygltf::Node& n) {
        Transform t;
        if (n.matrix.size() == 16) {
            // glTF stores matrices column by column, as glm does, so the sixteen numbers need no
            // transposing.
            glm::dmat4 dm = glm::make_mat4(n.matrix.data());
            glm::mat4 matrix(dm);
            glm::vec3 skew;
            glm::vec4 perspective;
            // A matrix that cannot be taken apart, for instance one with a zero scale, gives the
            // default transform. Skew and perspective are dropped, since Transform is filled from
            // scale, rotation and translation alone.
            if (!glm::decompose(matrix, t.scale, t.rotation, t.translation, skew, perspective)) return Transform{};
            return t;
        }
        if (n.translation.size() == 3) t.translation = glm::vec3(n.translation[0], n.translation[1], n.translation[2]);
        // glTF orders a quaternion x, y, z, w, while this glm constructor takes w first.
        if (n.rotation.size() == 4)
            t.rotation = glm::normalize(glm::quat(static_cast<float>(n.rotation[3]), static_cast<float>(n.rotation[0]),
                                                  static_cast<float>(n.rotation[1]), static_cast<float>(n.rotation[2])));
        if (n.scale.size() == 3) t.scale = glm::vec3(n.scale[0], n.scale[1], n.scale[2]);
        return t;
    }

    // The bytes of an accessor, checked against its buffer.
    struct View {
        // Points into the model's own buffer, so it must not be kept longer than the model.
        const unsigned char* data = nullptr;
        size_t count = 0;
        // Bytes from the start of one element to the start of the next.
        size_t stride = 0;
    };

    // The readers below do no bounds checks of their own: they rely on this having checked the
    // index, the element type and the whole byte range. New accessor reads should go through here
    // too.
    View view(int accessorIndex, int type, const std::vector<int>& componentTypes) const {
        if (accessorIndex < 0 || size_t(accessorIndex) >= m_.accessors.size()) fail("an accessor index is out of range");
        const tinygltf::Accessor& a = m_.accessors[accessorIndex];
        if (a.sparse.isSparse) fail("sparse accessors are not supported");
        if (a.type != type) fail("an accessor has an unexpected type");
        if (std::find(componentTypes.begin(), componentTypes.end(), a.componentType) == componentTypes.end())
            fail("an accessor has an unexpected component type");
        if (a.bufferView < 0 || size_t(a.bufferView) >= m_.bufferViews.size()) fail("an accessor has no data");
        const tinygltf::BufferView& bv = m_.bufferViews[a.bufferView];
        if (bv.buffer < 0 || size_t(bv.buffer) >= m_.buffers.size()) fail("a buffer view has no buffer");
        const tinygltf::Buffer& buffer = m_.buffers[bv.buffer];
        size_t element = size_t(tinygltf::GetComponentSizeInBytes(a.componentType)) *
                         size_t(tinygltf::GetNumComponentsInType(a.type));
        // A stride of 0 means tightly packed elements, so three floats advance by 12 bytes.
        size_t stride = bv.byteStride ? bv.byteStride : element;
        if (stride < element) fail("an accessor's stride is shorter than its elements");
        // Compares by subtraction because offset plus length could wrap around. The first test
        // makes sure that the subtraction cannot.
        if (bv.byteOffset > buffer.data.size() || bv.byteLength > buffer.data.size() - bv.byteOffset)
            fail("a buffer view reaches past its buffer");
        if (a.count > kMaxIndices) fail("an accessor is too large");
        if (a.count > 0) {
            // The last element needs its own bytes but no padding after it. With offset 4, 10
            // elements of 12 bytes and stride 16, that is 4 + 9 * 16 + 12 = 160. An empty accessor
            // is left out because count - 1 would wrap.
            size_t need = a.byteOffset + (a.count - 1) * stride + element;
            // The offset is also tested alone, since a huge one could wrap the sum to a small
            // number.
            if (a.byteOffset > bv.byteLength || need > bv.byteLength) fail("an accessor reaches past its buffer view");
        }
        return {buffer.data.data() + bv.byteOffset + a.byteOffset, a.count, stride};
    }

    // N is the number of floats in V and has to agree with `type`, because view() checks the range
    // by `type` while the copy reads N floats.
    template <class V, int N>
    std::shared_ptr<const std::vector<V>> floats(int accessor, int type) const {
        View v = view(accessor, type, {TINYGLTF_COMPONENT_TYPE_FLOAT});
        auto out = std::make_shared<std::vector<V>>(v.count);
        for (size_t i = 0; i < v.count; ++i) {
            float f[N];
            // Copied rather than cast, as the source bytes need not be aligned for floats.
            std::memcpy(f, v.data + i * v.stride, sizeof f);
            // NaN and infinity become 0, so one bad number does not spread through the geometry.
            for (int k = 0; k < N; ++k) (*out)[i][k] = std::isfinite(f[k]) ? f[k] : 0.0f;
        }
        return out;
    }

    // Widens 8 and 16 bit indices to 32 bits, so a mesh part has one index format whatever the
    // file uses.
    std::shared_ptr<const std::vector<uint32_t>> indexList(int accessor) const {
        View v = view(accessor, TINYGLTF_TYPE_SCALAR,
                      {TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT,
                       TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT});
        int componentType = m_.accessors[accessor].componentType;
        auto out = std::make_shared<std::vector<uint32_t>>(v.count);
        for (size_t i = 0; i < v.count; ++i) {
            const unsigned char* p = v.data + i * v.stride;
            if (componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE) {
                (*out)[i] = *p;
            } else if (componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT) {
                uint16_t s;
                std::memcpy(&s, p, 2);
                (*out)[i] = s;
            } else {
                std::memcpy(&(*out)[i], p, 4);
            }
        }
        return out;
    }

    // An unset mode (-1) means triangles in glTF. mesh() and materials() must both filter with
    // this test, or parts and materials would no longer pair up.
    static bool isTriangles(const tinygltf::Primitive& p) { return p.mode == -1 || p.mode == TINYGLTF_MODE_TRIANGLES; }

    // Converted once per mesh index and then shared between nodes. A negative index does not get
    // here, because node() calls this only for 0 and above.
    std::shared_ptr<const MeshResource> mesh(int index) {
        if (auto it = meshes_.find(index); it != meshes_.end()) return it->second;
        if (size_t(index) >= m_.meshes.size()) fail("a mesh index is out of range");
        MeshModel model;
        for (const auto& prim : m_.meshes[index].primitives) {
            if (!isTriangles(prim)) continue;
            auto pos = prim.attributes.find("POSITION");
            if (pos == prim.attributes.end()) fail("a primitive has no positions");
            MeshPart part;
            // This is the position in the list from materials(), not the file's material number.
            // For primitives of triangles, lines, triangles, the parts get 0 and 1, and
            // materials() likewise returns two entries.
            part.materialIndex = static_cast<int>(model.parts.size());
            part.positions = floats<glm::vec3, 3>(pos->second, TINYGLTF_TYPE_VEC3);
            vertices_ += part.positions->size();
            if (vertices_ > kMaxVertices) fail("the model has too many vertices");
            if (auto n = prim.attributes.find("NORMAL"); n != prim.attributes.end())
                part.normals = floats<glm::vec3, 3>(n->second, TINYGLTF_TYPE_VEC3);
            if (auto uv = prim.attributes.find("TEXCOORD_0"); uv != prim.attributes.end())
                part.textureCoordinates = floats<glm::vec2, 2>(uv->second, TINYGLTF_TYPE_VEC2);
            if (prim.indices >= 0) {
                part.triangleIndices = indexList(prim.indices);
            } else {
                // Without indices, each three vertices in a row form a triangle. Rounding down
                // drops an incomplete last one: 8 vertices give 8 / 3 * 3 = 6 indices.
                auto all = std::make_shared<std::vector<uint32_t>>(part.positions->size() / 3 * 3);
                for (size_t i = 0; i < all->size(); ++i) (*all)[i] = static_cast<uint32_t>(i);
                part.triangleIndices = all;
            }
            indices_ += part.triangleIndices->size();
            if (indices_ > kMaxIndices) fail("the model has too many triangles");
            model.parts.push_back(std::move(part));
        }
        MeshContents contents;
        contents.models.push_back(std::move(model));
        // Failures from building the mesh are raised again through fail(), so they get the same
        // opening words as the others.
        try {
            return meshes_[index] = MeshResource::generate(std::move(contents));
        } catch (const Failure& f) {
            fail(f.message());
        }
    }

    // One material for each triangle primitive, in file order. Primitives that name the same
    // material each get their own copy.
    std::vector<Material> materials(int meshIndex) {
        if (auto it = materials_.find(meshIndex); it != materials_.end()) return it->second;
        std::vector<Material> list;
        for (const auto& prim : m_.meshes[meshIndex].primitives)
            if (isTriangles(prim)) list.push_back(material(prim.material));
        return materials_[meshIndex] = list;
    }

    Material material(int index) const {
        Material out;
        // Covers a primitive without a material (-1) as well as an index past the end.
        if (index < 0 || size_t(index) >= m_.materials.size()) {
            out.metallic = 1;  // glTF's default material
            return out;
        }
        const tinygltf::Material& g = m_.materials[index];
        out.name = g.name;
        const auto& pbr = g.pbrMetallicRoughness;
        // glTF gives the factor in linear light and it is stored sRGB encoded. A fourth component,
        // the alpha, is not used.
        if (pbr.baseColorFactor.size() >= 3)
            out.baseColor = glm::vec3(srgbEncode(pbr.baseColorFactor[0]), srgbEncode(pbr.baseColorFactor[1]),
                                      srgbEncode(pbr.baseColorFactor[2]));
        out.metallic = static_cast<float>(std::clamp(pbr.metallicFactor, 0.0, 1.0));
        out.roughness = static_cast<float>(std::clamp(pbr.roughnessFactor, 0.0, 1.0));
        // The presence of the extension is enough; its contents are not looked at.
        if (g.extensions.count("KHR_materials_unlit")) out.kind = Material::Kind::unlit;
        if (auto cc = g.extensions.find("KHR_materials_clearcoat"); cc != g.extensions.end()) {
            // Falls back when the key is missing or is not a number. Whole numbers are accepted
            // and converted.
            auto number = [&](const char* key, double fallback) {
                return cc->second.Has(key) && cc->second.Get(key).IsNumber() ? cc->second.Get(key).GetNumberAsDouble()
                                                                           : fallback;
            };
            out.clearcoat = static_cast<float>(std::clamp(number("clearcoatFactor", 0), 0.0, 1.0));
            out.clearcoatRoughness = static_cast<float>(std::clamp(number("clearcoatRoughnessFactor", 0), 0.0, 1.0));
        }
        return out;
    }
};

}  // namespace

// The size limit comes first and also guarantees that the length fits the unsigned int the parser
// takes. Names, vertices and indices are copied out during conversion, so the returned tree does
// not depend on the local model.
std::shared_ptr<Entity> DeviceModelLoader::parse(std::string_view glbBytes) {
    if (glbBytes.size() > maxModelBytes) fail("the file is larger than 64 MiB");
    // 12 bytes is the length of the fixed GLB header, which starts with this magic word.
    if (glbBytes.size() < 12 || std::memcmp(glbBytes.data(), "glTF", 4) != 0) fail("not a binary glTF file");
    tinygltf::TinyGLTF reader;
    tinygltf::Model model;
    std::string err, warn;
    bool ok = reader.LoadBinaryFromMemory(&model, &err, &warn, reinterpret_cast<const unsigned char*>(glbBytes.data()),
                                          static_cast<unsigned int>(glbBytes.size()));
    // The parser's message can end in line breaks, which are trimmed to fit it into one sentence.
    if (!ok) {
        while (!err.empty() && (err.back() == '\n' || err.back() == ' ')) err.pop_back();
        fail(err.empty() ? std::string("the file is damaged") : err);
    }
    return Converter(model).convert();
}

std::shared_ptr<Entity> DeviceModelLoader::load(const std::filesystem::path& path) {
    std::string bytes;
    try {
        bytes = readFile(path, maxModelBytes);
    } catch (const std::filesystem::filesystem_error& e) {
        // Names just the file, not its full path, and turns the file system error into the same
        // Failure that parse() raises.
        fail(fmt::format("{} ({})", path.filename().string(), e.code().message()));
    }
    return parse(bytes);
}

std::optional<std::filesystem::path> DeviceModelLoader::modelURL() { return ResourceLocator::find(resourcePath); }

std::shared_ptr<Entity> DeviceModelLoader::freshModelInstance() {
    // A function-local static is initialised once even when several threads arrive together. The
    // path is looked up inside the cache, until a load succeeds.
    static ModelInstanceCache cache([] { return modelURL(); });
    return cache.freshInstance();
}

std::shared_ptr<Entity> ModelInstanceCache::freshInstance() {
    // Held through loading and cloning, so threads that arrive during the first load wait for it
    // instead of parsing the file again.
    std::lock_guard lock(mutex_);
    if (!master_) {
        auto path = locate_();
        // A missing model is not remembered, so a file that appears later is found by the next
        // call.
        if (!path) return nullptr;
        master_ = DeviceModelLoader::load(*path);
    }
    return master_->clone();
}

}  // namespace klipo
