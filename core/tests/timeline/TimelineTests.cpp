/*
 * Checks reading and writing of a recorded timeline, which holds the video's size and frame rate
 * and a list of events. Optional event fields without a value read as nullopt and are left out on
 * writing. The expected values repeat the fixture file, so the two must change together.
 */
#include <gtest/gtest.h>

#include "core/support/JsonCoding.hpp"
#include "core/timeline/Timeline.hpp"

namespace klipo {
namespace {

const std::string fixture = std::string(KLIPO_FIXTURES_DIR) + "/timeline/recording.timeline.json";

TEST(Timeline, DecodesFixtureWithNullOptionalsAsAbsentAndUnknownTypesCarried) {
    Timeline t = decodeFromFile<Timeline>(fixture);
    EXPECT_EQ(t.video.widthPx, 1179);
    EXPECT_EQ(t.video.heightPx, 2556);
    EXPECT_DOUBLE_EQ(t.video.fps, 59.94);
    // Stops the test if the count is wrong, because the lines below index the list and would read
    // past its end.
    ASSERT_EQ(t.events.size(), 3u);
    EXPECT_EQ(t.events[0], Timeline::Event(0, "tap", 1.25, PixelRect{30, 60, 300.5, 132}, "Sign in", 1.4, std::nullopt));
    EXPECT_EQ(t.events[1], Timeline::Event(1, "scroll", 2.5, std::nullopt, std::nullopt, std::nullopt, 3.75));
    EXPECT_EQ(t.events[2].type, "pinch");
    EXPECT_EQ(t.events[2].label, t.events[0].label);  // duplicate labels decode; marks judge them
}

TEST(Timeline, RoundTripsAndNeverWritesNull) {
    Timeline t = decodeFromFile<Timeline>(fixture);
    std::string json = encodedJSON(t);
    // This searches the whole text, so it holds only while no label or type in the fixture
    // contains the word null.
    EXPECT_EQ(json.find("null"), std::string::npos);
    EXPECT_EQ(decode<Timeline>(json), t);

    Timeline empty{{640, 480, 30}, {}};
    std::string emptyJson = encodedJSON(empty);
    // An empty list must still be written, because the reader refuses a timeline without the
    // events key.
    EXPECT_NE(emptyJson.find("\"events\": []"), std::string::npos);
    EXPECT_EQ(decode<Timeline>(emptyJson), empty);
}

TEST(Timeline, StrictReadingFailsTheWholeFile) {
    // One bad value anywhere rejects the whole timeline; no event is skipped. The last two entries
    // concern optional fields: they may be absent, but a value that is present and has the wrong
    // shape still fails. A width of 1.5 is refused, not rounded.
    const char* bad[] = {
        R"({"events": []})",
        R"({"video": {"widthPx": 1, "heightPx": 2, "fps": "30"}, "events": []})",
        R"({"video": {"widthPx": 1, "heightPx": 2}, "events": []})",
        R"({"video": {"widthPx": 1.5, "heightPx": 2, "fps": 30}, "events": []})",
        R"({"video": {"widthPx": 1, "heightPx": 2, "fps": 30}})",
        R"({"video": {"widthPx": 1, "heightPx": 2, "fps": 30}, "events": [{"index": 0, "tSec": 1}]})",
        R"({"video": {"widthPx": 1, "heightPx": 2, "fps": 30}, "events": [{"index": 0, "type": "tap", "tSec": 1,
            "regionPx": {"x": 0, "y": 0, "width": 1, "height": 1}}]})",
        R"({"video": {"widthPx": 1, "heightPx": 2, "fps": 30}, "events": [{"index": 0, "type": "tap", "tSec": 1,
            "label": 3}]})",
    };
    for (const char* json : bad) EXPECT_THROW(decode<Timeline>(json), DecodingError) << json;
}

}  // namespace
}  // namespace klipo
