/*
 * Checks the pool that keeps 3D device renderers alive between uses, so that a new composition can
 * take over an existing one. A renderer is stored under a key together with the invariants it was
 * built for, and a checkout returns it while those are equal. The pool also passes live edits and
 * the live mode on to the renderers it holds, and drops idle ones when it grows past its budget.
 * The tests that need a renderer use a real one on the GL thread.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/composition/DeviceScene3D.hpp"
#include "core/theme/RGBAColor.hpp"
#include "render/composition/Composition3D.hpp"
#include "render/devicescene/RealityDeviceSceneRenderer.hpp"
#include "render/tests/devicescene/GLTesting.hpp"

namespace klipo {
namespace {

using Invariants = Composition3DRendererPool::Invariants;

// The reference entry; tests change one field at a time against it.
const Invariants kBase{320, 180, 30, {120, 18, 72, 144}, DeviceFinish::silver};

std::shared_ptr<RealityDeviceSceneRenderer> makeRenderer(std::shared_ptr<GLRenderThread> gl) {
    RealityDeviceSceneRenderer::Setup s;
    // Kept tiny, as the pool tests need no real picture. The size need not agree with kBase,
    // because the pool compares the invariants given to it and not the renderer's own setup.
    s.device = std::move(gl);
    s.outputWidth = 32;
    s.outputHeight = 18;
    s.deviceRect = {12, 2, 7, 14};
    s.backdrop = Image::constant(RGBAColor(0, 0, 0, 0)).cropped(ImageRect::xywh(0, 0, 32, 18));
    return RealityDeviceSceneRenderer::create(std::move(s));
}

TEST(Composition3DRendererPool, KeysJoinSceneAndIdOrLayerIndex) {
    EXPECT_EQ(Composition3DRendererPool::key(0, 3, std::nullopt), "0.3");
    EXPECT_EQ(Composition3DRendererPool::key(2, 3, "phone"), "2.phone");
    // An id that is set but empty still counts as an id; the layer index is used just when there
    // is none. An id of "3" therefore gives the same key as a layer without an id at index 3.
    EXPECT_EQ(Composition3DRendererPool::key(2, 3, ""), "2.");
    EXPECT_EQ(Composition3DRendererPool::key(1, 0, "a.b"), "1.a.b");
}

TEST(Composition3DRendererPool, EqualInvariantsReuseAndAnyDifferenceEvicts) {
    KLIPO_REQUIRE_GL(gl);
    Composition3DRendererPool pool;
    EXPECT_EQ(pool.checkout("0.0", kBase), nullptr);  // never stored

    auto renderer = makeRenderer(gl);
    ASSERT_TRUE(renderer);
    pool.store("0.0", kBase, renderer);
    EXPECT_EQ(pool.checkout("0.0", kBase), renderer);
    EXPECT_EQ(pool.checkout("0.0", kBase), renderer);  // a checkout leaves the entry
    EXPECT_EQ(pool.checkout("0.1", kBase), nullptr);

    Invariants differing[] = {kBase, kBase, kBase, kBase, kBase};
    // Numbers are compared exactly, without a tolerance, so even a difference of 1e-9 makes the
    // stored renderer unfit.
    differing[0].fps = 30.000001;
    differing[1].canvasW = 320 + 1e-9;
    differing[2].deviceRect.height = 144.0000001;
    differing[3].deviceRect.x = 120.5;
    differing[4].finish = DeviceFinish::deepBlue;
    for (const Invariants& other : differing) {
        // The mismatch below removes the entry, so it has to be stored anew for each case.
        pool.store("0.0", kBase, renderer);
        EXPECT_EQ(pool.checkout("0.0", other), nullptr);
        EXPECT_EQ(pool.checkout("0.0", kBase), nullptr);  // the entry went with the mismatch
    }
    // The pool held the only other reference.
    EXPECT_EQ(renderer.use_count(), 1);
}

TEST(Composition3DRendererPool, RemoveAllEmptiesEveryKey) {
    KLIPO_REQUIRE_GL(gl);
    Composition3DRendererPool pool;
    for (const char* key : {"0.0", "0.phone", "3."}) pool.store(key, kBase, makeRenderer(gl));
    pool.removeAll();
    for (const char* key : {"0.0", "0.phone", "3."}) EXPECT_EQ(pool.checkout(key, kBase), nullptr) << key;
}

TEST(Composition3DRendererPool, PastTheBudgetRenderersNoLayerHoldsGo) {
    KLIPO_REQUIRE_GL(gl);
    Composition3DRendererPool pool;
    const std::size_t budget = Device3DBudget::maxLayers;
    std::vector<std::shared_ptr<RealityDeviceSceneRenderer>> held;
    for (std::size_t i = 0; i < budget + 3; ++i) {
        auto renderer = makeRenderer(gl);
        // Layers still hold the first two.
        if (i < 2) held.push_back(renderer);
        // Moving the pointer leaves the pool as the only owner of all but the first two, and that
        // is what marks the others as idle.
        pool.store("0." + std::to_string(i), kBase, std::move(renderer));
    }
    // Over the budget at the store after it: the idle ones stored before go.
    for (std::size_t i = 0; i < budget + 3; ++i) {
        // Storing index budget makes budget + 1 entries, so the idle ones from 2 to budget − 1 are
        // dropped. The two held ones and the new one stay, and the two stores after that fit
        // again.
        const bool kept = i < 2 || i >= budget;
        EXPECT_EQ(pool.checkout("0." + std::to_string(i), kBase) != nullptr, kept) << i;
    }
}

TEST(Composition3DRendererPool, LiveApplyReachesOnlyThePooledRenderer) {
    KLIPO_REQUIRE_GL(gl);
    Composition3DRendererPool pool;
    auto renderer = makeRenderer(gl);
    pool.store("1.hero", kBase, renderer);

    DeviceScene3D edited;
    edited.tiltDegrees = {20, 30, 0};
    edited.motionBlur = 0;
    edited.depthTrack = {{0, 0.7}};
    pool.liveApply("1.other", edited, std::nullopt);  // not pooled: nothing happens
    // The future from inspect is waited for, so the comparison sees the renderer's actual state.
    // It must still differ from the edit, since the key belonged to another layer.
    EXPECT_NE(renderer->inspect().get().state.scene().tiltDegrees, edited.tiltDegrees);

    DevicePlacementSpec placement({}, 0.4, 0.8);
    pool.liveApply("1.hero", edited, placement);
    auto state = renderer->inspect().get().state;
    EXPECT_EQ(state.scene().tiltDegrees, edited.tiltDegrees);
    EXPECT_EQ(state.motionBlurGain(), 0);
    EXPECT_EQ(state.depthTrack(), edited.depthTrack);
    // The placement passed along becomes an override in the renderer's state, next to the edited
    // scene, blur and depth track.
    ASSERT_TRUE(state.placementOverride());
    EXPECT_EQ(state.placementOverride()->responseSec, 0.4);
}

TEST(Composition3DRendererPool, LiveModeKeepsTheUploadTimeUntilItChanges) {
    KLIPO_REQUIRE_GL(gl);
    Composition3DRendererPool pool;
    auto renderer = makeRenderer(gl);
    pool.store("0.0", kBase, renderer);
    const Image screen = Image::constant(RGBAColor(1, 0, 0, 1)).cropped(ImageRect::xywh(0, 0, 9, 19));

    // The renderer was stored before the switch, so the mode has to reach entries already in the
    // pool.
    pool.setLiveMode(true);
    renderer->renderAsync(screen, 1.5).get();
    ASSERT_EQ(renderer->inspect().get().lastBlitTime, 1.5);
    // Setting the same mode again must not clear the recorded time, while the real change below
    // does.
    pool.setLiveMode(true);  // already live
    EXPECT_EQ(renderer->inspect().get().lastBlitTime, 1.5);
    EXPECT_TRUE(renderer->liveMode());
    pool.setLiveMode(false);
    EXPECT_FALSE(renderer->inspect().get().lastBlitTime);
    EXPECT_FALSE(renderer->liveMode());
}

}  // namespace
}  // namespace klipo
