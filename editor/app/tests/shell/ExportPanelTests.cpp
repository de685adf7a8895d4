/*
 * Checks what the export panel proposes and what happens to the path chosen in it.
 * ExportPanel::forModel turns the model's export settings into a file name, a filter and a suffix,
 * destination() completes a chosen path with that suffix, and complete() starts the export or,
 * given no path, does nothing. Each test first opens a one-scene bundle in an EditorHarness. The
 * tests of complete() call settle() before they look at files, messages or the fake exporter's
 * renders.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "editor/app/shell/ExportPanel.hpp"
#include "editor/domain/tests/support/EditorTesting.hpp"

namespace klipo {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using Container = OutputConfig::Container;

TEST(ExportPanel, ProposesTheNameAndTypeTheExportSettingsGive) {
    struct Case {
        ExportFormat format;
        VideoCodec codec;
        Container container;
        const char* name;
        const char* filter;
    };
    // Format decides first, then codec, then container: gif ignores the other two, and ProRes
    // yields .mov although the container asks for mp4. Only the last two rows follow the container
    // setting.
    const Case cases[] = {
        {ExportFormat::gif, VideoCodec::h264, Container::mp4, "Demo.gif", "GIF image (*.gif)"},
        {ExportFormat::video, VideoCodec::proRes422HQ, Container::mp4, "Demo.mov", "QuickTime movie (*.mov)"},
        {ExportFormat::video, VideoCodec::hevc, Container::mov, "Demo.mov", "QuickTime movie (*.mov)"},
        {ExportFormat::video, VideoCodec::h264, Container::mp4, "Demo.mp4", "MPEG-4 movie (*.mp4)"},
    };
    EditorHarness h;
    h.openBundle(h.writeBundle(composition({scene(1)}), "Demo.klipocomp"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h.model->setExportFormat(c.format);
        h.model->setExportVideoCodec(c.codec);
        h.model->setExportContainer(c.container);
        const ExportPanel panel = ExportPanel::forModel(*h.model);
        EXPECT_EQ(panel.defaultFilename, c.name);
        EXPECT_EQ(panel.filter, c.filter);
        // The suffix is added when missing and not doubled when present: with gif, both
        // "/out/Reel" and "/out/Reel.gif" must give "/out/Reel.gif".
        EXPECT_EQ(panel.destination("/out/Reel"), fs::path("/out/Reel." + panel.suffix));
        EXPECT_EQ(panel.destination("/out/Reel." + panel.suffix), fs::path("/out/Reel." + panel.suffix));
    }
}

TEST(ExportPanel, ACancelledPanelWritesAndExportsNothing) {
    EditorHarness h;
    h.openBundle(h.writeBundle(composition({scene(1)}), "Demo.klipocomp"));
    // Taken after the bundle is written, so any difference later comes from complete() alone.
    const auto before = namesIn(h.root);
    ExportPanel::complete(*h.model, std::nullopt);
    h.settle();
    EXPECT_EQ(namesIn(h.root), before);
    EXPECT_TRUE(h.exporter->renders.empty());
    EXPECT_FALSE(h.model->isExporting());
}

TEST(ExportPanel, AnOldFileSurvivesAFailedExportAndIsReplacedByASuccessfulOne) {
    EditorHarness h;
    // With sound, the model stages the movie itself; the renderer stages its
    // own file too, which the fake engine does not.
    CompositionSpec spec = composition({scene(1)});
    spec.audio = CompositionAudio{};
    h.openBundle(h.writeBundle(spec, "Demo.klipocomp"));
    const fs::path old = h.root / "Demo.mp4";
    writeText(old, "the old movie");

    h.exporter->failRender = true;
    ExportPanel::complete(*h.model, old);
    h.settle();
    EXPECT_TRUE(h.model->errorMessage()->starts_with("Export failed: "));
    std::ifstream kept(old);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "the old movie");

    // The same model exports again to the same path, so a failed export must leave it able to
    // start another.
    h.exporter->failRender = false;
    ExportPanel::complete(*h.model, old);
    h.settle();
    EXPECT_EQ(h.model->statusMessage(), "Exported Demo.mp4.");
    std::ifstream replaced(old);
    EXPECT_NE(std::string(std::istreambuf_iterator<char>(replaced), {}), "the old movie");
}

}  // namespace
}  // namespace klipo
