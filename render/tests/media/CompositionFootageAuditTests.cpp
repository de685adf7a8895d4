#include "render/media/CompositionFootageAudit.hpp"

#include <gtest/gtest.h>

#include "render/media/FrameSequenceEncoder.hpp"
#include "render/tests/support/MediaTestSupport.hpp"

namespace klipo {
namespace {

namespace fs = std::filesystem;

CompositionLayer videoLayer(const std::string& path, double trimStart, std::optional<double> trimEnd, bool hold,
                            std::optional<double> duration, double from = 0) {
    VideoContent v;
    v.clip.path = path;
    v.clip.trimStartSec = trimStart;
    v.clip.trimEndSec = trimEnd;
    v.holdLastFrame = hold;
    CompositionLayer l;
    l.fromSec = from;
    l.durationSec = duration;
    l.content.value = v;
    return l;
}

CompositionLayer deviceLayer(const std::string& path, double trimStart, std::optional<double> duration) {
    DeviceContent d;
    VideoClip clip;
    clip.path = path;
    clip.trimStartSec = trimStart;
    d.screen = ScreenSource::video(clip);
    CompositionLayer l;
    l.durationSec = duration;
    l.content.value = d;
    return l;
}

class FootageAuditTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = testing::freshFolder("audit");
        FrameSequenceEncoder e(dir / "four.mov", 64, 48, 10, CompositionVideoCodec::h264, OutputContainer::mov);
        for (int i = 0; i < 40; ++i) {  // 4 s
            Raster f = testing::testFrame(64, 48, i);
            e.append(f.view(), i);
        }
        e.finish();
    }
    static void TearDownTestSuite() { fs::remove_all(dir); }
    static fs::path dir;
};
fs::path FootageAuditTest::dir;

TEST_F(FootageAuditTest, ReportsFootageThatEndsBeforeItsWindow) {
    CompositionSpec spec;
    CompositionScene intro;
    intro.id = "intro";
    intro.durationSec = 6;
    intro.layers = {videoLayer("four.mov", 1, std::nullopt, false, 5)};
    CompositionScene second;
    second.durationSec = 8;
    second.layers = {
        videoLayer("four.mov", 0, std::nullopt, true, 7),        // holds its last frame on purpose
        deviceLayer("four.mov", 0, 7),                            // devices always hold: reported
        videoLayer("four.mov", 1, 3.5, false, 2.55),              // 2.5 usable: within 0.1
        videoLayer("four.mov", 0, 9, false, std::nullopt, 2),     // trim end past the file; window to the scene end
        videoLayer("missing.mov", 0, std::nullopt, false, 9),     // unreadable: no finding
        videoLayer((dir / "four.mov").string(), 2, std::nullopt, false, 3),  // absolute path
    };
    spec.scenes = {intro, second};

    auto found = CompositionFootageAudit::findings(spec, dir);
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found[0].level, CompositionLint::Level::warning);
    EXPECT_EQ(found[0].path, "scenes[0].layers[0]");
    EXPECT_EQ(found[0].message,
              "intro: the video's footage ends 3.00s into the layer window but the window runs to 5.00s — the last "
              "frame freezes for 2.00s.");
    EXPECT_EQ(found[0].suggestion.value_or(""),
              "Shorten the scene/window (durationSec/durationBeats) to fit the footage, trim later, or re-record a "
              "longer segment — recordings never stretch.");
    EXPECT_EQ(found[1].path, "scenes[1].layers[1]");
    EXPECT_EQ(found[1].message,
              "scene-1: the device screen's footage ends 4.00s into the layer window but the window runs to 7.00s — "
              "the last frame freezes for 3.00s.");
    EXPECT_EQ(found[2].path, "scenes[1].layers[3]");
    EXPECT_NE(found[2].message.find("ends 4.00s into the layer window but the window runs to 6.00s"), std::string::npos);
    EXPECT_EQ(found[3].path, "scenes[1].layers[5]");
}

}  // namespace
}  // namespace klipo
