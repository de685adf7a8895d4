#include <gtest/gtest.h>

#include <cmath>

#include "core/tests/support/LogLinesTesting.hpp"
#include "core/timeline/ReelTimeline.hpp"
#include "render/reel/EffectsComposition.hpp"
#include "render/reel/PreviewFrameProvider.hpp"
#include "render/tests/reel/ReelTestSupport.hpp"
#include "render/tests/support/GoldenTesting.hpp"

namespace klipo {
namespace {

using testing::matchesGolden;

// The fixture reel over the numbered recording: 0…1 s footage, the card
// 1…2.2 s, footage to the cut's seam at 3.2 s, the doubled stretch
// 3.7…4.2 s, the wipe over composition 4.7…5.2 s.
class ReelGolden : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        built_ = new EffectsComposition::Built(EffectsComposition::make(
            testing::numberedRecording(), 0, 6, testing::reelFixture(), testing::kRawWidth, testing::kRawHeight));
        provider_ = new PreviewFrameProvider(*built_);
    }
    static void TearDownTestSuite() {
        delete provider_;
        delete built_;
    }
    static EffectsComposition::Built* built_;
    static PreviewFrameProvider* provider_;
};
EffectsComposition::Built* ReelGolden::built_ = nullptr;
PreviewFrameProvider* ReelGolden::provider_ = nullptr;

TEST_F(ReelGolden, TheFixtureReelHasItsStretches) {
    EXPECT_NEAR(built_->outputDuration, 6.2, 1e-9);
    EXPECT_EQ(built_->renderer->cutDressingOverlay()->seams, std::vector<double>{3.2});
    EXPECT_EQ(built_->renderer->flatTransitions().size(), 1u);
    EXPECT_EQ(built_->composition->audio.tracks().size(), 1u);
}

// Each frame is drawn from exact source frames at a fixed time, so two runs
// give the same pixels; the tolerance covers glyph and resampling rounding
// between machines.
TEST_F(ReelGolden, FramesOfTheFixtureReel) {
    struct Case {
        const char* name;
        double t;
    } cases[] = {
        {"reel-footage-caption", 0.5},
        {"reel-card-entering", 1.1},
        {"reel-card-at-rest", 1.8},
        {"reel-seam-flash", 3.2},
        {"reel-mid-wipe", 4.95},
    };
    for (const auto& c : cases) {
        auto frame = provider_->image(c.t);
        ASSERT_TRUE(frame);
        EXPECT_TRUE(matchesGolden(*frame, c.name)) << c.name;
        // The same request again draws the same pixels.
        EXPECT_EQ(*provider_->image(c.t), *frame) << c.name;
    }
}

// A reel editor keeps stills (thumbnails, a scrub strip) as long as it likes.
TEST_F(ReelGolden, ACallerMayKeepTenStills) {
    std::vector<std::shared_ptr<const Raster>> kept;
    for (int i = 0; i < 10; ++i) kept.push_back(provider_->image(0.6 * i));
    ASSERT_EQ(kept.size(), 10u);
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(kept[std::size_t(i)]);
        EXPECT_EQ(kept[std::size_t(i)]->width, 320);
    }
    EXPECT_EQ(*kept[9], *provider_->image(5.4));
    EXPECT_NE(*kept[0], *kept[9]);
}

TEST_F(ReelGolden, StillsAreHeldWithinTheReel) {
    const double d = built_->outputDuration;
    EXPECT_DOUBLE_EQ(provider_->heldTime(d), d - 0.002);
    EXPECT_DOUBLE_EQ(provider_->heldTime(d + 5), d - 0.002);
    EXPECT_DOUBLE_EQ(provider_->heldTime(std::nan("")), d - 0.002);
    EXPECT_DOUBLE_EQ(provider_->heldTime(-1), 0);
    EXPECT_EQ(*provider_->image(d + 5), *provider_->image(d - 0.002));
    EXPECT_EQ(*provider_->image(-3), *provider_->image(0));
}

}  // namespace
}  // namespace klipo

namespace klipo {
namespace {

// The lit phone drawn on the GL thread through the reel's compositor: the
// frame source waits for the 3D thread to finish each request.
TEST(ReelGolden3D, APhoneSceneFrameComesFromTheThreeDThread) {
    EffectsSpec spec = testing::plainSpec();
    spec.output = {160, 90, 30, OutputConfig::Aspect::landscape};
    spec.deviceScene = DeviceScene();
    spec.deviceScene->enabled = true;
    testing::captureStandardOutput();
    auto built = EffectsComposition::make(testing::numberedRecording(), 0, 6, spec, testing::kRawWidth,
                                          testing::kRawHeight, std::vector<TransitionSource>{});
    const std::string said = testing::capturedStandardOutput();
    ASSERT_TRUE(built.renderer->deviceSceneRenderer()) << said;
    auto frames = built.frameSource();
    auto first = frames->frameAt(0.5);
    auto second = frames->frameAt(1.0);
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(testing::matchesGolden(*first, "reel-3d-phone", 4));
    // Later footage shows on the phone: the frames differ.
    EXPECT_NE(*first, *second);
}

}  // namespace
}  // namespace klipo
