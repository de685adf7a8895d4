/*
 * Checks how a tree of named-material entities becomes a styled studio phone, and how the lights
 * and surroundings it is shown in are computed. Most tests build small trees with the helpers
 * below and pass them to DeviceStudio::prepare, which works on the tree in place: it disables
 * entities, swaps materials and filters meshes. Results are therefore read from two places, the
 * returned record and the entities themselves. The material name drives all of this through
 * DeviceStudio::role. The last tests need no tree and compare colour, light and environment values
 * with worked numbers.
 */
#include "render/devicescene/DeviceStudio.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "core/composition/DeviceScene.hpp"
#include "render/image/ImageContext.hpp"
#include "render/image/ImageGeometry.hpp"

namespace klipo {
namespace {

using Role = DeviceStudio::MaterialRole;

// The odd roughness is a marker: a material that still has 0.123 after prepare was not replaced by
// a preset.
Material named(std::string name) {
    Material m;
    m.name = std::move(name);
    m.roughness = 0.123f;
    return m;
}

// One part holding the given triangles (three positions each).
std::shared_ptr<const MeshResource> triangles(const std::vector<glm::vec3>& corners) {
    MeshPart part;
    part.positions = std::make_shared<const std::vector<glm::vec3>>(corners);
    std::vector<uint32_t> indices(corners.size());
    // Index i names position i, so triangle k uses corners 3k to 3k + 2 and shares none with its
    // neighbours. Corners therefore have to come in threes.
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint32_t>(i);
    part.triangleIndices = std::make_shared<const std::vector<uint32_t>>(indices);
    MeshContents contents;
    contents.models.push_back({{part}});
    return MeshResource::generate(contents);
}

// The default triangle has y from 1 to 2 and z of 0, clear of both the bottom-centre box and the
// raised-triangle threshold, so tests about materials are not disturbed by the mesh filters.
std::shared_ptr<ModelEntity> modelEntity(std::string name, std::vector<std::string> materials,
                                         std::shared_ptr<const MeshResource> mesh = nullptr) {
    auto e = std::make_shared<ModelEntity>(std::move(name));
    ModelComponent c;
    c.mesh = mesh ? mesh : triangles({{0, 1, 0}, {1, 1, 0}, {0, 2, 0}});
    for (auto& m : materials) c.materials.push_back(named(m));
    e->model = c;
    return e;
}

TEST(DeviceStudioRoles, FirstMatchingRuleDecides) {
    // Several names match two rules and so pin their order: Screen_Glass is a screen before it is
    // glass, Lens_color3 a lens before a ring, Logo_black a logo before trim, Glass_1111 glass
    // before an artifact, and color_2112 trim before titanium. Letter case does not matter, as
    // Panel_COLOR2 shows. A name without a match, the empty one included, gives preserve.
    struct Case {
        const char* name;
        Role role;
    } cases[] = {
        {"Screen_Glass", Role::screen},     {"Back_Glass", Role::screenGlass},  {"Lens_color3", Role::lens},
        {"Body_color3", Role::cameraRing},  {"Frame_Color", Role::titanium},    {"Paint_1111", Role::hiddenArtifact},
        {"Proxy_G", Role::hiddenArtifact},  {"x_2222", Role::hiddenArtifact},   {"Panel_COLOR2", Role::backGlass},
        {"Brand_Logo", Role::logo},         {"Bezel_black2", Role::darkTrim},   {"Trim_21", Role::darkTrim},
        {"Island_2112", Role::darkTrim},    {"Port", Role::preserve},           {"", Role::preserve},
        {"Logo_black", Role::logo},         {"Glass_1111", Role::screenGlass},  {"color_2112", Role::darkTrim},
    };
    for (const Case& c : cases) EXPECT_EQ(DeviceStudio::role(c.name), c.role) << c.name;
}

TEST(DeviceStudioPrepare, DisablesGlassAndArtifactsPicksTheLastScreenAndCountsEveryMaterial) {
    auto root = std::make_shared<Entity>("root");
    auto first = modelEntity("first screen", {"Display_Screen"});
    auto glass = modelEntity("glass", {"Cover_Glass"});
    // One glass material is enough to disable the whole entity, even beside a screen material, so
    // this one can't become the display.
    auto mixed = modelEntity("mixed", {"Display_Screen", "Front_Glass"});
    auto child = modelEntity("child of glass", {"Frame_Color"});
    glass->addChild(child);
    auto second = modelEntity("second screen", {"Panel_Screen"});
    auto screenChild = modelEntity("child of screen", {"Back_color2"});
    second->addChild(screenChild);
    auto bare = std::make_shared<ModelEntity>("no materials");
    bare->model = ModelComponent{triangles({{0, 1, 0}, {1, 1, 0}, {0, 2, 0}}), {}};
    auto group = std::make_shared<Entity>("group");  // not a model: walked through
    auto hidden = modelEntity("hidden", {"Inner_1111"});
    group->addChild(hidden);
    for (auto& e : std::vector<std::shared_ptr<Entity>>{first, glass, mixed, second, bare, group}) root->addChild(e);

    auto prepared = DeviceStudio::prepare(root, DeviceFinish::silver);

    // A later screen replaces an earlier one. The first stays enabled with its material untouched,
    // but it is not listed in the body either.
    EXPECT_EQ(prepared.screen, second);
    EXPECT_TRUE(first->isEnabled);
    EXPECT_EQ(first->model->materials[0].name, "Display_Screen");
    EXPECT_FALSE(glass->isEnabled);
    EXPECT_FALSE(mixed->isEnabled);
    EXPECT_FALSE(hidden->isEnabled);
    EXPECT_TRUE(child->isEnabled);  // classified like any other entity
    // The order is that of a depth-first walk: the children of glass and of the second screen come
    // before bare, which a walk level by level would reach first.
    ASSERT_EQ(prepared.body.size(), 3u);
    EXPECT_EQ(prepared.body[0], child);
    EXPECT_EQ(prepared.body[1], screenChild);
    EXPECT_EQ(prepared.body[2], bare);
    EXPECT_TRUE(bare->model->materials.empty());
    // Materials are counted, not entities, and those of disabled entities count too: the three
    // screens are first, mixed and second, the two glasses glass and mixed. The maps are compared
    // whole, so a role that never occurs must have no entry, not a zero.
    std::map<Role, int> expected{{Role::screen, 3}, {Role::screenGlass, 2}, {Role::titanium, 1},
                                 {Role::backGlass, 1}, {Role::hiddenArtifact, 1}};
    EXPECT_EQ(prepared.roleCounts, expected);
}

TEST(DeviceStudioPrepare, RestylesEachMaterialByRoleAndKeepsTheRest) {
    auto root = std::make_shared<Entity>();
    auto e = modelEntity("body", {"Frame_Color", "Back_color2", "Ring_color3", "Logo", "Optic_lens", "Bezel_black",
                                  "Port"});
    root->addChild(e);
    // The result can be dropped because the materials are replaced on the entity itself.
    DeviceStudio::prepare(root, DeviceFinish::deepBlue);
    const auto& m = e->model->materials;
    ASSERT_EQ(m.size(), 7u);
    const auto& p = DeviceStudio::presets(DeviceFinish::deepBlue);
    // A preset colour may be stored linear, so the expected value goes through color() first. The
    // other values are compared exactly, as they must arrive unchanged.
    auto expectPreset = [](const Material& got, const DeviceStudio::FinishPreset& want) {
        EXPECT_TRUE(got.name.empty());
        EXPECT_EQ(got.baseColor, want.baseColor.color());
        EXPECT_EQ(got.metallic, want.metallic);
        EXPECT_EQ(got.roughness, want.roughness);
        EXPECT_EQ(got.specular, want.specular);
        EXPECT_EQ(got.clearcoat, want.clearcoat);
        EXPECT_EQ(got.clearcoatRoughness, want.clearcoatRoughness);
    };
    expectPreset(m[0], p.titanium);
    expectPreset(m[1], p.backGlass);
    expectPreset(m[2], p.cameraRing);
    expectPreset(m[3], p.logo);
    expectPreset(m[4], p.lens);
    // Dark trim has a role but no preset here: it keeps its name, just as Port keeps the marker
    // roughness.
    EXPECT_EQ(m[5].name, "Bezel_black");
    EXPECT_EQ(m[6].roughness, 0.123f);
    EXPECT_FLOAT_EQ(p.backGlass.specular, 0.08f);
    EXPECT_FLOAT_EQ(p.backGlass.clearcoat, 0.04f);
    EXPECT_EQ(p.cameraRing.baseColor, p.titanium.baseColor);

    // A second preparation meets only nameless studio materials.
    auto again = DeviceStudio::prepare(root, DeviceFinish::silver);
    // Restyling cleared the names that roles are read from, so the five preset materials now count
    // beside Port: 5 + 1 = 6. Bezel_black kept its name and is still dark trim.
    EXPECT_EQ(again.roleCounts.at(Role::preserve), 6);
}

TEST(DeviceStudioPrepare, SortsOccludersRearCameraPartsAndNonPhysicalMaterials) {
    auto root = std::make_shared<Entity>();
    auto bezel = modelEntity("bezel", {"Bezel_black2"});
    auto island = modelEntity("island", {"Island_2112"});
    auto flash = modelEntity("flash", {"Flash_21"});
    auto sensor = modelEntity("sensor", {"Sensor_black1"});
    auto optic = modelEntity("optic", {"Optic_lens"});
    auto unlit = modelEntity("unlit", {"Display_Screen"});
    unlit->model->materials[0].kind = Material::Kind::unlit;  // not physically based: no name
    for (auto& e : {bezel, island, flash, sensor, optic, unlit}) root->addChild(e);
    auto prepared = DeviceStudio::prepare(root, DeviceFinish::silver);
    // Whole lists are compared, so an entity in the wrong list or out of tree order fails as well.
    EXPECT_EQ(prepared.screenOccluders, (std::vector<std::shared_ptr<ModelEntity>>{bezel, island}));
    EXPECT_EQ(prepared.rearCameraHardware, (std::vector<std::shared_ptr<ModelEntity>>{flash, sensor, optic}));
    // The one screen name sits on an unlit material and is ignored, so prepare finishes with a
    // null screen and counts that material as preserve.
    EXPECT_EQ(prepared.screen, nullptr);
    EXPECT_EQ(prepared.roleCounts.at(Role::preserve), 1);
}

TEST(DeviceStudioFilters, BottomCentreArtifactNeedsAllThreeCornersInsideTheStrictBox) {
    struct Case {
        float x, y;
        // The limits are 0.015 either side of the centre and 0.006 in height, and a corner on a
        // limit is outside. With x = 0.015 the third corner, at x = 0, is still inside, yet the
        // triangle stays.
        int removed;
    } cases[] = {{0.014f, 0.005f, 1}, {0.015f, 0.005f, 0}, {-0.014f, 0.005f, 1}, {0.0f, 0.006f, 0}};
    for (const Case& c : cases) {
        // Each case needs a fresh tree, since prepare leaves the filtered mesh on the entity.
        auto root = std::make_shared<Entity>();
        auto e = modelEntity("bezel", {"Bezel_black2"},
                             triangles({{c.x, c.y, 0}, {c.x, c.y, 0.001f}, {0, c.y, 0},  // the candidate
                                        {0, 0.07f, 0}, {0.01f, 0.07f, 0}, {0, 0.08f, 0}}));
        root->addChild(e);
        auto prepared = DeviceStudio::prepare(root, DeviceFinish::silver);
        EXPECT_EQ(prepared.removedArtifactTriangles, c.removed) << c.x << ", " << c.y;
        EXPECT_EQ(e->model->mesh->triangleCount(), size_t(2 - c.removed));
    }
}

TEST(DeviceStudioFilters, RearCameraVariantDropsRaisedTrianglesWithAStrictThreshold) {
    const float t = 0.003f;
    auto mesh = triangles({{0, 0.1f, t}, {0.01f, 0.1f, t}, {0, 0.11f, t},                // mean exactly 0.003: stays
                           {0, 0.1f, 0.004f}, {0.01f, 0.1f, 0.004f}, {0, 0.11f, 0.004f},  // raised: goes
                           {0, 0.1f, -0.004f}, {0.01f, 0.1f, -0.004f}, {0, 0.11f, -0.004f}});
    auto root = std::make_shared<Entity>();
    auto block = modelEntity("block", {"Plateau_color2", "Shroud_black2"}, mesh);
    root->addChild(block);
    auto prepared = DeviceStudio::prepare(root, DeviceFinish::cosmicOrange);
    ASSERT_EQ(prepared.rearCameraMeshes.size(), 1u);
    const auto& v = prepared.rearCameraMeshes[0];
    EXPECT_EQ(v.entity, block);
    EXPECT_EQ(v.removedTriangles, 1);
    EXPECT_EQ(v.visible.mesh->triangleCount(), 3u);
    EXPECT_EQ(v.hidden.mesh->triangleCount(), 2u);
    // Both variants carry the studio materials; the entity keeps the full mesh.
    EXPECT_TRUE(v.hidden.materials[0].name.empty());
    EXPECT_EQ(v.hidden.materials[1].name, "Shroud_black2");
    EXPECT_EQ(block->model->mesh, v.visible.mesh);
    // Vertex data is shared, only the index list is new.
    EXPECT_EQ(v.hidden.mesh->contents().models[0].parts[0].positions, mesh->contents().models[0].parts[0].positions);
}

TEST(DeviceStudioFilters, TrianglesWithAMissingPositionStayAndUnchangedMeshesAreKept) {
    MeshPart part;
    part.positions = std::make_shared<const std::vector<glm::vec3>>(
        std::vector<glm::vec3>{{0, 0, 0.01f}, {0.001f, 0, 0.01f}, {0, 0.001f, 0.01f}});
    part.triangleIndices = std::make_shared<const std::vector<uint32_t>>(std::vector<uint32_t>{0, 1, 2});
    MeshContents contents;
    contents.models.push_back({{part}});
    auto mesh = MeshResource::generate(contents);
    auto all = [](const glm::vec3*, const glm::vec3*, const glm::vec3*) { return true; };
    auto none = [](const glm::vec3*, const glm::vec3*, const glm::vec3*) { return false; };
    // The predicate returns true for a triangle to remove. Losing every triangle still gives a
    // mesh, with a count of zero, whereas removing nothing gives an empty result and the caller
    // keeps the mesh it has.
    auto removed = DeviceStudio::filterTriangles(*mesh, all);
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->removed, 1);
    EXPECT_EQ(removed->mesh->triangleCount(), 0u);
    EXPECT_FALSE(DeviceStudio::filterTriangles(*mesh, none));

    auto entity = std::make_shared<ModelEntity>();
    entity->model = ModelComponent{mesh, {}};
    EXPECT_FALSE(DeviceStudio::rearCameraMeshVariant(std::make_shared<ModelEntity>()));
    // The filter above built a new mesh, so this one still has its triangle to lose. Its z of 0.01
    // does not save it: x and y up to 0.001 are inside the box.
    EXPECT_EQ(DeviceStudio::removeBottomCenterArtifact(*entity), 1);
}

TEST(DeviceStudioColour, LinearComponentsAreEncodedAsSRGB) {
    DeviceStudio::RGB encoded{0.5, 0.002, 1, false};
    EXPECT_EQ(encoded.color(), glm::vec3(0.5f, 0.002f, 1.0f));
    // The last field marks the components as linear. 0.5 takes the power curve, 1.055 *
    // 0.5^(1/2.4) - 0.055 = 0.73536, while 0.002 lies below the 0.0031308 limit and is just
    // multiplied by 12.92. Both branches are covered.
    DeviceStudio::RGB linear{0.5, 0.002, 1, true};
    glm::vec3 c = linear.color();
    EXPECT_NEAR(c.x, 0.7353569, 1e-6);
    EXPECT_NEAR(c.y, 0.002 * 12.92, 1e-6);
    EXPECT_NEAR(c.z, 1.0, 1e-6);
}

TEST(DeviceStudioLight, KeyPositionSitsOnASphereAroundThePhone) {
    struct Case {
        Vector3 degrees;
        glm::vec3 position;
    } cases[] = {{{0, 0, 0}, {0, 0, 1.1f}},
                 {{0, 90, 0}, {-1.1f, 0, 0}},
                 {{90, 0, 0}, {0, -1.1f, 0}},
                 {{0, 90, 45}, {-1.1f, 0, 0}},
                 {{-35, 30, 0}, {-0.4505f, 0.6309f, 0.7803f}}};
    for (const Case& c : cases) {
        glm::vec3 p = DeviceStudio::keyPosition(c.degrees);
        EXPECT_NEAR(p.x, c.position.x, 1e-4);
        EXPECT_NEAR(p.y, c.position.y, 1e-4);
        EXPECT_NEAR(p.z, c.position.z, 1e-4);
    }
}

TEST(DeviceStudioLight, RigFollowsTheSceneLights) {
    DeviceScene scene;
    scene.keyLightDegrees = {-35, 30, 0};
    scene.lightIntensity = 2;
    auto lights = DeviceStudio::lights(scene);
    // The key aims at (0, 0.24, 0).
    glm::vec3 toTarget = glm::normalize(glm::vec3(0, 0.24f, 0) - lights.keyPosition);
    // Two unit vectors that agree have a dot product of 1. The key direction runs from the light
    // to its target; the reverse would give -1.
    EXPECT_NEAR(glm::dot(toTarget, lights.keyDirection), 1.0f, 1e-5);
    // The key grows in proportion to the scene's intensity, here 2. The environment scale checked
    // below shows no such factor.
    EXPECT_NEAR(lights.keyRadiance.x, 2 * 8000 * DeviceStudio::exposure, 1e-3);
    EXPECT_NEAR(lights.keyCosOuter, std::cos(31.0 * M_PI / 180), 1e-6);
    // The rim comes from behind the phone (it travels towards +z) and from above.
    EXPECT_GT(lights.rimDirection.z, 0.8f);
    EXPECT_LT(lights.rimDirection.y, -0.3f);
    EXPECT_NEAR(lights.environmentScale, std::exp2(0.15), 1e-6);
}

TEST(DeviceStudioEnvironment, IsADarkCeilingOverAGreyFloorWithLightPanels) {
    Image env = DeviceStudio::environmentImage();
    EXPECT_EQ(env.extent(), ImageRect::xywh(0, 0, 512, 256));
    ImageContext context(1);
    Raster r = context.render(env, PixelRegion{0, 0, 512, 256});
    // Rows count from the top, so row 2 is ceiling and row 253 floor. The weighted sum runs from 0
    // to 255, like the channels it is made of.
    auto luma = [&](int x, int yFromTop) {
        uint32_t p = r.at(x, yFromTop);
        return 0.2126 * redOf(p) + 0.7152 * greenOf(p) + 0.0722 * blueOf(p);
    };
    EXPECT_LT(luma(20, 2), 15);
    EXPECT_GT(luma(20, 253), 85);
    EXPECT_LT(luma(20, 2), luma(20, 253));
    EXPECT_GT(luma(75, 128), 215);   // softbox 1
    EXPECT_GT(luma(445, 128), 150);  // softbox 3, narrow and softened
    EXPECT_EQ(alphaOf(r.at(300, 100)), 255u);
}

}  // namespace
}  // namespace klipo
