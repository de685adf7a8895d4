/*
 * Checks the document behind the reel editor: its spec, trim window and load state, and which
 * changes clamp, notify or ask for a new preview. A counting preview takes the rebuild requests
 * and signal spies count the notifications. update(), bindings and setTrim() schedule a rebuild
 * even if the value stays the same, whereas the plain setters, setSpec() and load() leave that to
 * the caller.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "editor/domain/reel/EditorDocument.hpp"
#include "editor/domain/tests/reel/ReelTesting.hpp"

namespace fs = std::filesystem;

namespace klipo {
namespace {

struct CountingPreview final : PreviewControlling {
    void scheduleRebuild() override { ++scheduled; }
    void rebuildImmediately() override { ++immediate; }
    int scheduled = 0;
    int immediate = 0;
};

struct DocumentFixture : ::testing::Test {
    // Runs after all members are built, so the preview exists although it is declared after the
    // document.
    void SetUp() override { document.setPreview(preview); }
    EditorDocument document;
    std::shared_ptr<CountingPreview> preview = std::make_shared<CountingPreview>();
};

// The spec can be read before any load: it describes a 1×1 output at 30 fps, and the trim window
// is empty.
TEST_F(DocumentFixture, StartsAsThePlaceholder) {
    EXPECT_FALSE(document.isLoaded());
    EXPECT_EQ(document.spec().schemaVersion, 4);
    EXPECT_EQ(document.spec().output, (EffectsOutput{1, 1, 30, OutputConfig::Aspect::vertical}));
    EXPECT_TRUE(document.spec().motion.isSpring());
    EXPECT_FALSE(document.spec().narration);
    EXPECT_EQ(document.trimEnd(), 0);
}

// The start is settled first, against the old end, and the end then follows it. With a trim of 0
// to 20 s, asking for 10 and 5 keeps the start at 10 and raises the end to 10.1. The raw duration
// is the last limit: from 4.95 s in a 5 s recording the end stays at 5, although that leaves under
// 0.1 s.
TEST_F(DocumentFixture, SetTrimClampsEachEndAndAlwaysRebuilds) {
    struct Case {
        double trimStart, trimEnd, rawDuration;
        // The arguments of setTrim(); an empty one leaves that end as it is.
        std::optional<double> start, end;
        double wantStart, wantEnd;
    } cases[] = {
        {0, 0, 0, 3, std::nullopt, 0, 0},            // before any load
        {0, 10, 30, 9.95, std::nullopt, 9.9, 10},    // keeps 0.1 s
        {0, 10, 30, -2, std::nullopt, 0, 10},
        {2, 10, 30, std::nullopt, 1, 2, 2.1},
        {2, 10, 30, std::nullopt, 50, 2, 30},
        {0, 20, 30, 10, 5, 10, 10.1},
        {4.95, 5, 5, std::nullopt, 6, 4.95, 5},      // the recording's end wins
        {1, 4, 30, std::nullopt, std::nullopt, 1, 4},
    };
    int rebuilds = 0;
    for (const Case& c : cases) {
        document.setRawDuration(c.rawDuration);
        document.setTrimStart(c.trimStart);
        document.setTrimEnd(c.trimEnd);
        EXPECT_EQ(preview->scheduled, rebuilds) << "direct writes never rebuild";
        document.setTrim(c.start, c.end);
        EXPECT_NEAR(document.trimStart(), c.wantStart, 1e-12);
        EXPECT_NEAR(document.trimEnd(), c.wantEnd, 1e-12);
        // Each call adds exactly one rebuild, even the last case, which passes neither end.
        EXPECT_EQ(preview->scheduled, ++rebuilds);
    }
}

TEST_F(DocumentFixture, KeptRangesAndSegmentsUseTheTrimmedLengthOfAtLeastATenth) {
    // The plain setters accept an end before the start. The length would be −1 s, and is raised to
    // 0.1 s so that there is still a range to keep.
    document.setTrimStart(5);
    document.setTrimEnd(4);
    EXPECT_EQ(document.preCutDuration(), 0.1);
    EXPECT_EQ(document.keptRangesPreCut(), (std::vector<TimeRangeSec>{{0, 0.1}}));

    document.setTrimStart(1);
    document.setTrimEnd(11);
    document.update([](EffectsSpec& spec) {
        spec.cuts.push_back(Cut{Cut::Kind::trim, {2, 3}});
        TitleCard card;
        card.insertionSec = 5;
        card.durationSec = 2;
        spec.titleCards.push_back(card);
    });
    // These times count from the trim start, not from the recording's: 1 to 11 s gives 10 s, and
    // the cut takes 2 to 3 s out of it.
    EXPECT_EQ(document.keptRangesPreCut(), (std::vector<TimeRangeSec>{{0, 2}, {3, 10}}));
    const auto segments = document.reelSegments();
    // The card splits the second kept range, so the order is clip, clip, card, clip. The total is
    // 2 + 7 s of kept video plus the 2 s card, 11 s.
    ASSERT_EQ(segments.size(), 4u);
    EXPECT_TRUE(segments[2].isCard());
    EXPECT_NEAR(ReelTimeline::outputDuration(segments), 11, 1e-9);
}

TEST_F(DocumentFixture, UpdateAndBindingsAlwaysNotifyAndRebuild) {
    QSignalSpy about(&document, &EditorDocument::specAboutToChange);
    QSignalSpy changed(&document, &EditorDocument::specChanged);
    // An edit that does nothing still counts as one, as update() does not compare the spec before
    // and after.
    document.update([](EffectsSpec&) {});
    EXPECT_EQ(about.count(), 1);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(preview->scheduled, 1);

    // The function returns a reference into the spec, so the same one serves for reading and for
    // writing.
    DocumentBinding<std::int64_t> width =
        document.binding<std::int64_t>([](EffectsSpec& spec) -> std::int64_t& { return spec.output.widthPx; });
    EXPECT_EQ(width.get(), 1);
    width.set(1);
    EXPECT_EQ(changed.count(), 2);
    width.set(720);
    EXPECT_EQ(document.spec().output.widthPx, 720);
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(preview->scheduled, 3);

    // A whole-document store compares first and never rebuilds.
    document.setSpec(document.spec());
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(preview->scheduled, 3);
}

TEST_F(DocumentFixture, EditsWorkWithoutAPreview) {
    preview.reset();
    document.update([](EffectsSpec& spec) { spec.output.fps = 24; });
    document.setRawDuration(10);
    document.setTrimEnd(10);
    document.setTrim(2, std::nullopt);
    EXPECT_EQ(document.spec().output.fps, 24);
    EXPECT_EQ(document.trimStart(), 2);
}

TEST_F(DocumentFixture, LoadTakesTheProjectAndNotifiesOnlyWhatChangedExceptProbeAndRate) {
    const LoadedReelProject loaded = testing::loadedProject("/p/raw.mov");
    const std::uint64_t token = document.loadToken();
    // The second argument is the frame rate the loaded spec ends up with.
    document.load(loaded, 60);
    EXPECT_TRUE(document.isLoaded());
    EXPECT_NE(document.loadToken(), token);
    EXPECT_EQ(document.rawVideoURL(), fs::path("/p/raw.mov"));
    EXPECT_EQ(document.spec().output.fps, 60);
    EXPECT_EQ(document.trimStart(), 2.085);
    EXPECT_EQ(document.trimEnd(), 30);
    EXPECT_EQ(preview->scheduled, 0) << "the facade rebuilds after a load itself";

    QSignalSpy probe(&document, &EditorDocument::probeChanged);
    QSignalSpy spec(&document, &EditorDocument::specChanged);
    QSignalSpy url(&document, &EditorDocument::rawVideoURLChanged);
    QSignalSpy duration(&document, &EditorDocument::rawDurationChanged);
    QSignalSpy trimEnd(&document, &EditorDocument::trimEndChanged);
    QSignalSpy loadedFlag(&document, &EditorDocument::isLoadedChanged);
    // Loads the same project again, so values that are merely stored anew stay silent. The probe
    // is announced regardless.
    document.load(loaded, 60);
    EXPECT_EQ(probe.count(), 1);
    EXPECT_EQ(spec.count(), 1) << "only the rate step";
    EXPECT_EQ(url.count() + duration.count() + trimEnd.count() + loadedFlag.count(), 0);

    // Marking it closed changes the token too, so late work can tell.
    const std::uint64_t before = document.loadToken();
    // Closing only drops the loaded state: the trim window keeps its values.
    document.setIsLoaded(false);
    EXPECT_NE(document.loadToken(), before);
    EXPECT_EQ(document.trimEnd(), 30);
}

}  // namespace
}  // namespace klipo
