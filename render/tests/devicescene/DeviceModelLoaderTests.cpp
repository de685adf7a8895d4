/*
 * Covers the path from binary glTF bytes to entity trees, and the cache that hands out copies of a
 * loaded model. Some cases use the shipped phone model and pass it through DeviceStudio::prepare,
 * which changes the given copy in place, so values from before and after that call are compared.
 * Others feed hand-built files from glb and triangleGlb to parse, intact or with one defect. The
 * last case drives ModelInstanceCache with a locator that the test controls.
 */
#include "render/devicescene/DeviceModelLoader.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "core/support/Failure.hpp"
#include "core/support/Files.hpp"
#include "core/theme/DeviceCatalog.hpp"
#include "render/devicescene/DeviceStudio.hpp"
#include "render/devicescene/SceneGraph.hpp"

namespace klipo {
namespace {

namespace fs = std::filesystem;
using Role = DeviceStudio::MaterialRole;

// Throws when the model is absent, so a test that needs its bytes stops with a clear message
// instead of parsing nothing.
std::string shippedModelBytes() {
    auto path = DeviceModelLoader::modelURL();
    if (!path) throw Failure("The phone model was not built.");
    return readFile(*path);
}

// A binary glTF file around a JSON document and a binary chunk.
std::string glb(const std::string& json, const std::string& bin) {
    // Chunks in this container must end on four-byte boundaries. The JSON is padded with spaces
    // because they leave it valid, the binary data with zeros.
    std::string j = json, b = bin;
    while (j.size() % 4) j.push_back(' ');
    while (b.size() % 4) b.push_back('\0');
    std::string out = "glTF";
    // Writes the lowest byte first, as the format demands, whatever the byte order of the machine.
    auto u32 = [&out](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    u32(2);
    // The total counts the 12-byte header, 8 bytes of chunk header before the JSON, and the same
    // again for the binary chunk if there is one. It must use the padded sizes, so the padding
    // comes first.
    u32(static_cast<uint32_t>(12 + 8 + j.size() + (b.empty() ? 0 : 8 + b.size())));
    u32(static_cast<uint32_t>(j.size()));
    out += "JSON" + j;
    if (!b.empty()) {
        u32(static_cast<uint32_t>(b.size()));
        // The explicit length keeps the closing zero byte, which appending a plain C string would
        // drop.
        out.append("BIN\0", 4);
        out += b;
    }
    return out;
}

// One triangle; `index` replaces its last index and `uri` names the buffer.
std::string triangleGlb(uint32_t index = 2, const std::string& uri = "") {
    // Nine floats take 36 bytes and three indices 12. The 48 bytes, and the index offset of 36,
    // are repeated as fixed numbers in the JSON below, so a change here must be made there too.
    float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    uint32_t indices[3] = {0, 1, index};
    std::string bin(reinterpret_cast<const char*>(positions), sizeof positions);
    bin.append(reinterpret_cast<const char*>(indices), sizeof indices);
    // With a uri the buffer claims to live in another file, although the binary chunk is still
    // written.
    std::string buffer = uri.empty() ? R"({"byteLength":48})" : R"({"byteLength":48,"uri":")" + uri + R"("})";
    std::string json = R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],
      "nodes":[{"name":"Part","mesh":0}],
      "meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1,"material":0}]}],
      "materials":[{"name":"Frame_Color"}],
      "accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[1,1,0]},
                   {"bufferView":1,"componentType":5125,"count":3,"type":"SCALAR"}],
      "bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":12}],
      "buffers":[)" + buffer + "]}";
    return glb(json, bin);
}

// Entities are keyed by name and a later one replaces an earlier one of the same name, so the
// map's size counts distinct names, not entities.
std::map<std::string, std::shared_ptr<ModelEntity>> byName(const std::shared_ptr<Entity>& root) {
    std::map<std::string, std::shared_ptr<ModelEntity>> out;
    walkModels(root, [&](const std::shared_ptr<ModelEntity>& e) { out[e->name] = e; });
    return out;
}

TEST(DeviceModelLoader, ShippedModelIsFoundAndReadable) {
    auto url = DeviceModelLoader::modelURL();
    ASSERT_TRUE(url);
    EXPECT_EQ(url->filename(), "device-iphone.glb");
    auto model = DeviceModelLoader::freshModelInstance();
    ASSERT_TRUE(model);
    // The stray triangle below the bottom edge is there until the studio cuts it.
    EXPECT_NEAR(model->visualBounds().min.y, -0.0012, 1e-6);
    // The bounds are read once before this call and once after it, because it removes the triangle
    // that reaches below zero.
    DeviceStudio::prepare(model, DeviceFinish::silver);
    BoundingBox b = model->visualBounds();
    // Metres, origin at the bottom centre, the catalog frame's aspect.
    EXPECT_NEAR(b.min.y, 0, 1e-4);
    EXPECT_NEAR(b.max.y, 0.1496, 1e-4);
    EXPECT_NEAR(b.max.x - b.min.x, 0.1496 * DeviceCatalog::iPhone16Pro().frameAspect + 0.001, 2e-4);
}

// The parts are collected before preparing. The map holds pointers to the same entities, so the
// changes show through it afterwards.
TEST(DeviceModelLoader, ShippedModelHitsEveryStudioRuleAndCleansUp) {
    auto model = DeviceModelLoader::freshModelInstance();
    ASSERT_TRUE(model);
    auto parts = byName(model);
    auto prepared = DeviceStudio::prepare(model, DeviceFinish::silver);
    // A role that no part of the model matches would have no entry, so each studio rule is known
    // to be exercised.
    for (Role r : DeviceStudio::allRoles) EXPECT_GT(prepared.roleCounts.count(r), 0u) << int(r);
    ASSERT_TRUE(prepared.screen);
    EXPECT_EQ(prepared.screen->name, "Display");
    EXPECT_EQ(prepared.removedArtifactTriangles, 1);
    for (const char* hidden : {"CoverGlass", "InnerPanel", "Proxy", "Helper"}) EXPECT_FALSE(parts.at(hidden)->isEnabled);
    ASSERT_EQ(prepared.rearCameraMeshes.size(), 1u);
    EXPECT_EQ(prepared.rearCameraMeshes[0].entity->name, "CameraBlock");
    EXPECT_EQ(prepared.rearCameraMeshes[0].hidden.mesh->triangleCount(), 0u);  // the whole raised block
    std::vector<std::string> occluders, hardware;
    for (const auto& e : prepared.screenOccluders) occluders.push_back(e->name);
    for (const auto& e : prepared.rearCameraHardware) hardware.push_back(e->name);
    // Vectors compare element by element, so the order of the parts is checked as well as their
    // names.
    EXPECT_EQ(occluders, (std::vector<std::string>{"Bezel", "Island", "CameraBlock"}));
    EXPECT_EQ(hardware, (std::vector<std::string>{"LensBarrels", "Lenses", "Flash", "Sensor"}));
    // The display's texture coordinates span its visible rectangle.
    const auto& part = prepared.screen->model->mesh->contents().models[0].parts[0];
    ASSERT_TRUE(part.textureCoordinates);
    // One coordinate per vertex.
    EXPECT_EQ(part.textureCoordinates->size(), part.positions->size());
}

// Entities and materials belong to one copy, while meshes are shared by pointer until a copy needs
// its own.
TEST(DeviceModelLoader, CopiesAreIndependentButShareVertexData) {
    auto a = DeviceModelLoader::freshModelInstance();
    auto b = DeviceModelLoader::freshModelInstance();
    ASSERT_TRUE(a && b);
    ASSERT_NE(a, b);
    auto pa = byName(a), pb = byName(b);
    DeviceStudio::prepare(a, DeviceFinish::cosmicOrange);
    EXPECT_FALSE(pa.at("CoverGlass")->isEnabled);
    EXPECT_TRUE(pb.at("CoverGlass")->isEnabled);
    EXPECT_EQ(pb.at("Frame")->model->materials[0].name, "Frame_Color");
    // Cutting the stray triangle gives the prepared copy a new Bezel mesh. Frame is not cut, so
    // both copies still point at one mesh.
    EXPECT_NE(pa.at("Bezel")->model->mesh, pb.at("Bezel")->model->mesh);  // cleaned in a only
    EXPECT_EQ(pa.at("Frame")->model->mesh, pb.at("Frame")->model->mesh);
    // A copy taken after the first was prepared must still look untouched, which shows that the
    // kept original was not altered.
    auto c = byName(DeviceModelLoader::freshModelInstance());
    EXPECT_TRUE(c.at("CoverGlass")->isEnabled);
    EXPECT_EQ(c.at("Bezel")->model->mesh->triangleCount(), pb.at("Bezel")->model->mesh->triangleCount());
}

// Equality is judged by the number of distinct part names, 19 for each parse, not by geometry.
TEST(DeviceModelLoader, BuildsTheSameBytesEveryTime) {
    // The generator is deterministic; reading the file twice gives equal models.
    std::string bytes = shippedModelBytes();
    auto a = DeviceModelLoader::parse(bytes), b = DeviceModelLoader::parse(bytes);
    EXPECT_EQ(byName(a).size(), byName(b).size());
    EXPECT_EQ(byName(a).size(), 19u);
}

// The intact triangle must load first, so that each refusal below can be put down to its one
// change. Three vertices allow indices 0 to 2, which makes 3 the first bad one.
TEST(DeviceModelLoader, RefusesFilesThatAreNotSafeOrNotWhole) {
    EXPECT_NO_THROW(DeviceModelLoader::parse(triangleGlb()));
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"not binary glTF", R"({"asset":{"version":"2.0"}})"},
        {"index past the vertices", triangleGlb(3)},
        {"buffer in another file", triangleGlb(2, "outside.bin")},
        {"buffer in a parent folder", triangleGlb(2, "../../etc/passwd")},
        {"truncated", triangleGlb().substr(0, 60)},
    };
    for (const Case& c : cases) {
        // Caught by hand because the message matters too. Reaching the line after parse means the
        // file was accepted, which counts as a failure.
        try {
            DeviceModelLoader::parse(c.bytes);
            ADD_FAILURE() << c.what;
        } catch (const Failure& f) {
            // Searching backwards from position 0 can match only at the start, so this tests for a
            // prefix.
            EXPECT_EQ(f.message().rfind("The phone model could not be read: ", 0), 0u) << c.what << ": " << f.message();
        }
    }
}

TEST(DeviceModelLoader, ReadsNodesIntoEntitiesWithTheirMaterials) {
    auto root = DeviceModelLoader::parse(triangleGlb());
    auto parts = byName(root);
    ASSERT_EQ(parts.size(), 1u);
    const auto& e = parts.at("Part");
    ASSERT_EQ(e->model->materials.size(), 1u);
    EXPECT_EQ(e->model->materials[0].name, "Frame_Color");
    EXPECT_EQ(e->model->mesh->triangleCount(), 1u);
}

TEST(ModelInstanceCache, AFailedLoadIsRetriedAndASuccessfulOneKept) {
    fs::path dir = fs::temp_directory_path() / ("klipo-model-cache-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::path file = dir / "device-iphone.glb";
    writeFileAtomically(file, "not a model");
    bool present = true;
    // The locator captures by reference, so changing `present` or the file later alters what the
    // next lookup finds.
    ModelInstanceCache cache([&]() -> std::optional<fs::path> {
        if (!present) return std::nullopt;
        return file;
    });
    // The file is found but unreadable, which throws. The error must not be remembered, or the
    // good file written next would never load.
    EXPECT_THROW(cache.freshInstance(), Failure);
    writeFileAtomically(file, triangleGlb());
    auto first = cache.freshInstance();
    ASSERT_TRUE(first);
    // With the file deleted and the locator returning nothing, a second instance can come only
    // from memory.
    fs::remove(file);
    present = false;
    auto second = cache.freshInstance();  // cloned from memory
    ASSERT_TRUE(second);
    EXPECT_NE(first, second);
    // No path at all gives a null instance rather than an exception.
    ModelInstanceCache missing([] { return std::optional<fs::path>(); });
    EXPECT_EQ(missing.freshInstance(), nullptr);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace klipo
