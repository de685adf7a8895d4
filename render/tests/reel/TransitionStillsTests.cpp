#include "render/reel/TransitionStills.hpp"

#include <gtest/gtest.h>

#include "render/reel/CameraRenderer.hpp"
#include "render/tests/reel/ReelTestSupport.hpp"

namespace klipo {
namespace {

using testing::kRawHeight;
using testing::kRawWidth;
using testing::numberedRecording;

int number(const Image& image) {
    ImageContext context(1);
    return testing::readFrameNumber(context.render(image, {0, 0, kRawWidth, kRawHeight}));
}

TEST(TransitionStills, AStillIsDecodedWhenFirstDrawnTogetherWithItsPairAndOnlyAFewStay) {
    auto stills = std::make_shared<TransitionStills>(numberedRecording(), kRawWidth, kRawHeight);
    const Image outgoing = TransitionStills::still(stills, 1.0, 1.5);
    const Image incoming = TransitionStills::still(stills, 1.5, 1.0);
    EXPECT_EQ(outgoing.extent(), ImageRect::xywh(0, 0, kRawWidth, kRawHeight));
    EXPECT_EQ(stills->keptCount(), 0u) << "nothing is decoded before a frame draws it";
    EXPECT_EQ(number(outgoing), 60);
    EXPECT_EQ(stills->keptCount(), 2u) << "the pair is decoded in the same pass";
    EXPECT_EQ(number(incoming), 90);
    // Another transition showing the same moment shares the decoded still.
    EXPECT_EQ(number(TransitionStills::still(stills, 1.5, 1.0)), 90);
    EXPECT_EQ(stills->keptCount(), 2u);

    for (double t : {2.0, 3.0, 4.0, 5.0}) {
        EXPECT_EQ(number(TransitionStills::still(stills, t, t + 0.25)), int(t * 60));
        EXPECT_LE(stills->keptCount(), TransitionStills::keptStills);
    }
    // A still that was let go is decoded again when it is drawn again.
    EXPECT_EQ(number(outgoing), 60);
    EXPECT_LE(stills->keptCount(), TransitionStills::keptStills);
}

TEST(TransitionStills, APrefetchedStillIsDecodedOnce) {
    auto stills = std::make_shared<TransitionStills>(numberedRecording(), kRawWidth, kRawHeight);
    const Image outgoing = TransitionStills::still(stills, 2.0, 2.5);
    TransitionStills::prefetch(outgoing);
    // Whether the prefetch has run or not, the draw waits for one decoding.
    const auto pixels = TransitionStills::resolved(outgoing);
    ASSERT_TRUE(pixels);
    EXPECT_EQ(number(*pixels), 120);
    EXPECT_EQ(stills->keptCount(), 2u);
    // Other images resolve to themselves; prefetching them does nothing.
    const Image grey = Image::constant(RGBAColor(0.5, 0.5, 0.5, 1)).cropped(ImageRect::xywh(0, 0, 4, 4));
    TransitionStills::prefetch(grey);
    EXPECT_TRUE(TransitionStills::resolved(grey)->sharesRecipeWith(grey));
}

// A still the recording cannot give leaves its transition out of the frame,
// as a transition whose stills could not be taken at all.
TEST(TransitionStills, ATransitionWithoutItsStillsIsLeftOut) {
    auto stills = std::make_shared<TransitionStills>("/nonexistent/raw.mov", kRawWidth, kRawHeight);
    const Image outgoing = TransitionStills::still(stills, 1.0, 1.5);
    EXPECT_FALSE(TransitionStills::resolved(outgoing));
    ImageContext context(1);
    const Raster drawn = context.render(outgoing, {0, 0, 8, 8});
    EXPECT_EQ(drawn.at(4, 4), 0u);

    const EffectsSpec spec = testing::plainSpec();
    ScreenTransition wipe;
    wipe.atSec = 1;
    wipe.revealSec = 2;
    wipe.style = TransitionStyle::wipe;
    CameraRenderer renderer(spec, kRawWidth, kRawHeight,
                            {{wipe, outgoing, TransitionStills::still(stills, 1.5, 1.0)}}, {}, {}, nullptr);
    CameraRenderer plain(spec, kRawWidth, kRawHeight, {}, {}, {}, nullptr);
    const Image live = Image::constant(RGBAColor(0.5, 0.5, 0.5, 1)).cropped(ImageRect::xywh(0, 0, kRawWidth, kRawHeight));
    EXPECT_EQ(testing::paint(renderer, renderer.footageFrame(live, 1.5, 1.5)),
              testing::paint(plain, plain.footageFrame(live, 1.5, 1.5)));
}

}  // namespace
}  // namespace klipo
