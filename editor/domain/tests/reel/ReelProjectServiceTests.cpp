#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <limits>

#include "core/support/Failure.hpp"
#include "core/support/Files.hpp"
#include "core/support/JsonCoding.hpp"
#include "editor/domain/reel/ReelProjectService.hpp"
#include "editor/domain/tests/reel/ReelTesting.hpp"
#include "editor/domain/tests/support/EditorTesting.hpp"
#include "render/services/RenderServices.hpp"

namespace fs = std::filesystem;

namespace klipo {
namespace {

using testing::FakeProbeService;

TEST(ReelProjectBundle, RecognisesFoldersByExactExtensionAndRawMovie) {
    const fs::path root = testing::makeTemporaryFolder("reel-bundle");
    fs::create_directories(root / "A.klipoproj");
    testing::writeText(root / "A.klipoproj" / "raw.mov", "x");
    fs::create_directories(root / "Empty.klipoproj");
    fs::create_directories(root / "Caps.KLIPOPROJ");
    testing::writeText(root / "Caps.KLIPOPROJ" / "raw.mov", "x");
    fs::create_directories(root / "Dir.klipoproj" / "raw.mov");
    testing::writeText(root / "movie.mov", "x");

    struct Case {
        fs::path url;
        bool isBundle;
    } cases[] = {{root / "A.klipoproj", true},        {root / "A.klipoproj/", true},
                 {root / "Empty.klipoproj", false},   {root / "Caps.KLIPOPROJ", false},
                 {root / "Dir.klipoproj", true},      {root / "movie.mov", false}};
    for (const Case& c : cases) EXPECT_EQ(ReelProjectBundle::isBundle(c.url), c.isBundle) << c.url;

    const ServiceContainer services;
    const ReelProjectServiceImpl service(services);
    EXPECT_EQ(service.rawVideoURL(root / "A.klipoproj"), root / "A.klipoproj" / "raw.mov");
    EXPECT_EQ(service.rawVideoURL(root / "Empty.klipoproj"), root / "Empty.klipoproj");
    EXPECT_EQ(service.rawVideoURL(root / "movie.mov"), root / "movie.mov");
    EXPECT_EQ(ReelProjectBundle::timelineSidecar("/d/run.mov"), fs::path("/d/run.timeline.json"));
    EXPECT_EQ(ReelProjectBundle::effectsSidecar("/d/run.mov"), fs::path("/d/run.effects.json"));
    EXPECT_EQ(ReelProjectBundle::timelineSidecar("/d/run"), fs::path("/d/run.timeline.json"));
    EXPECT_EQ(ReelProjectBundle::effectsURL("/d/P.klipoproj"), fs::path("/d/P.klipoproj/effects.json"));
    fs::remove_all(root);
}

TEST(ReelProjectService, FootageStartsAfterTheFlashAndOneAndAHalfFrames) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::optional<double> sync;
        double fps;
        double trimStart;
    } cases[] = {{2.0, 60, 2.085}, {std::nullopt, 60, 0}, {1.0, 30, 1.11},
                 // A rate that is no positive number counts as 60.
                 {2.0, 0, 2.085},  {2.0, -30, 2.085},   {2.0, nan, 2.085}, {2.0, INFINITY, 2.085}};
    for (const Case& c : cases) {
        VideoProbe probe;
        probe.fps = c.fps;
        probe.syncSeconds = c.sync;
        EXPECT_NEAR(ReelProjectServiceImpl::trimStart(probe), c.trimStart, 1e-12) << c.fps;
    }
}

// A recording of 1 s at 30 fps; the probe is faked, the duration is read.
class ReelProjectLoading : public ::testing::Test {
protected:
    void SetUp() override {
        root = testing::makeTemporaryFolder("reel-load");
        probe = std::make_shared<FakeProbeService>();
        probe->result.widthPx = 64;
        probe->result.heightPx = 128;
        probe->result.fps = 30;
        probe->result.syncSeconds = 0.2;
        services.add(RenderServices::videoProbeService, [p = probe] { return p; });
        testing::writeRecording(root / "movie.mov", 64, 128, 30, 30, 6, 2);
        timeline.video = {64, 128, 30};
        timeline.events.push_back(Timeline::Event(1, "tap", 0.5, PixelRect{10, 10, 20, 20}, "Go", 0.55, 0.6));
    }
    void TearDown() override { fs::remove_all(root); }

    fs::path bundle(bool withTimeline, std::optional<std::string> effects) {
        const fs::path folder = root / "Demo.klipoproj";
        fs::create_directories(folder);
        fs::copy_file(root / "movie.mov", folder / "raw.mov", fs::copy_options::overwrite_existing);
        if (withTimeline) writeJSON(timeline, folder / "timeline.json");
        if (effects) testing::writeText(folder / "effects.json", *effects);
        return folder;
    }
    EffectsSpec authoredFrom(const Timeline& t) const { return ReelProjectServiceImpl::authored(t, probe->result); }

    fs::path root;
    ServiceContainer services;
    std::shared_ptr<FakeProbeService> probe;
    Timeline timeline;
};

TEST_F(ReelProjectLoading, FolderWithAllThreeDocuments) {
    EffectsSpec saved = authoredFrom(timeline);
    saved.output.widthPx = 720;
    const fs::path folder = bundle(true, encodedJSON(saved));
    const LoadedReelProject loaded = ReelProjectServiceImpl(services).load(folder);
    EXPECT_EQ(loaded.bundleURL, folder);
    EXPECT_EQ(loaded.rawVideoURL, folder / "raw.mov");
    EXPECT_EQ(loaded.probe, probe->result);
    EXPECT_NEAR(loaded.rawDuration, 1.0, 0.05);
    EXPECT_EQ(loaded.timeline, timeline);
    EXPECT_EQ(loaded.spec, saved);
    EXPECT_NEAR(loaded.trimStart, 0.2 + 0.06 + 0.05, 1e-12);
}

TEST_F(ReelProjectLoading, MissingInvalidOrOversizedEffectsAreAuthoredAndLeftAlone) {
    for (const std::optional<std::string>& effects :
         {std::optional<std::string>{}, std::optional<std::string>{"{ not json"},
          std::optional<std::string>{R"({"schemaVersion": 4})"}}) {
        fs::remove_all(root / "Demo.klipoproj");
        const fs::path folder = bundle(true, effects);
        const LoadedReelProject loaded = ReelProjectServiceImpl(services).load(folder);
        EXPECT_EQ(loaded.spec, authoredFrom(timeline));
        EXPECT_EQ(fs::exists(folder / "effects.json"), effects.has_value());
        if (effects) {
            EXPECT_EQ(readFile(folder / "effects.json"), *effects);
        }
    }
    // Past the cap the file counts as unreadable, even when it would decode.
    fs::remove_all(root / "Demo.klipoproj");
    const fs::path folder = bundle(true, encodedJSON(authoredFrom(timeline)));
    fs::resize_file(folder / "effects.json", ReelProjectServiceImpl::maxDocumentBytes + 1);
    fs::resize_file(folder / "timeline.json", ReelProjectServiceImpl::maxDocumentBytes + 1);
    const LoadedReelProject loaded = ReelProjectServiceImpl(services).load(folder);
    EXPECT_FALSE(loaded.timeline);
    EXPECT_EQ(loaded.spec, authoredFrom(Timeline{{64, 128, 30}, {}}));
}

TEST_F(ReelProjectLoading, BareMovieReadsItsSidecarsOnly) {
    writeJSON(timeline, root / "movie.timeline.json");
    LoadedReelProject loaded = ReelProjectServiceImpl(services).load(root / "movie.mov");
    EXPECT_FALSE(loaded.bundleURL);
    EXPECT_EQ(loaded.rawVideoURL, root / "movie.mov");
    EXPECT_EQ(loaded.timeline, timeline);
    EXPECT_EQ(loaded.spec, authoredFrom(timeline));

    fs::remove(root / "movie.timeline.json");
    probe->result.syncSeconds.reset();
    loaded = ReelProjectServiceImpl(services).load(root / "movie.mov");
    EXPECT_FALSE(loaded.timeline);
    EXPECT_EQ(loaded.spec, authoredFrom(Timeline{{64, 128, 30}, {}}));
    EXPECT_EQ(loaded.trimStart, 0);
}

TEST_F(ReelProjectLoading, AFolderWithoutRawMovieIsProbedAsAMovie) {
    services.add(RenderServices::videoProbeService, [] { return std::make_shared<VideoProbeServiceImpl>(); });
    fs::create_directories(root / "Empty.klipoproj");
    std::string probeMessage;
    try {
        VideoProbeServiceImpl().probe(root / "Empty.klipoproj");
    } catch (const std::exception& error) {
        probeMessage = error.what();
    }
    ASSERT_FALSE(probeMessage.empty());
    try {
        ReelProjectServiceImpl(services).load(root / "Empty.klipoproj");
        FAIL() << "loaded a folder without a recording";
    } catch (const std::exception& error) {
        EXPECT_EQ(error.what(), probeMessage) << "the probe's error reaches the caller unchanged";
    }
}

TEST_F(ReelProjectLoading, ARecordingThatIsAFifoFailsAtOnceInsteadOfProbingForever) {
    services.add(RenderServices::videoProbeService, [] { return std::make_shared<VideoProbeServiceImpl>(); });
    const fs::path folder = root / "Piped.klipoproj";
    fs::create_directories(folder);
    ASSERT_EQ(::mkfifo((folder / "raw.mov").c_str(), 0600), 0);
    ASSERT_TRUE(ReelProjectBundle::isBundle(folder));
    try {
        ReelProjectServiceImpl(services).load(folder);
        ADD_FAILURE() << "loaded";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.message(), "\"raw.mov\" is not a regular file.");
    }
}

}  // namespace
}  // namespace klipo
