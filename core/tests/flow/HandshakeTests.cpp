/*
 * Pins the file names, environment keys and JSON forms used in the handshake, along with the
 * colour test for the sync flash. Reports and signals are decoded from a fixture or a literal,
 * compared with values built in code, and encoded again to check the keys. The sync flash test
 * stands apart and needs no JSON.
 */
#include <gtest/gtest.h>

#include <limits>

#include "core/flow/Handshake.hpp"
#include "core/flow/SyncFlash.hpp"
#include "core/support/JsonCoding.hpp"

namespace klipo {
namespace {

const std::string doneFixture = std::string(KLIPO_FIXTURES_DIR) + "/flow/done.json";

std::vector<std::string> keysOf(const std::string& json) { return JsonReader(JsonNode::parse(json)).keys(); }

TEST(Handshake, NamesAreFixed) {
    // The literals are repeated on purpose instead of derived, so that changing a constant fails
    // here.
    EXPECT_EQ(HandshakeFile::spec, "spec.json");
    EXPECT_EQ(HandshakeFile::ready, "ready.json");
    EXPECT_EQ(HandshakeFile::go, "go.json");
    EXPECT_EQ(HandshakeFile::done, "done.json");
    EXPECT_EQ(klipoDrivenEnvKey, "KLIPO_DRIVEN");
    EXPECT_EQ(klipoSnapshotEnvKey, "KLIPO_SNAP_TO");
}

TEST(Handshake, DoneReportDecodesFixtureAndRoundTrips) {
    DoneReport report = decodeFromFile<DoneReport>(doneFixture);
    EXPECT_EQ(report.displayScale, 3.0);
    EXPECT_EQ(report.logicalSize, (LogicalSize{393, 852}));
    ASSERT_EQ(report.steps.size(), 4u);
    // The marks are built by position, and neighbouring arguments of one type would still compile
    // if swapped.
    EXPECT_EQ(report.steps[1], DoneReport::StepMark(1, 101.5, 102.0, LogicalRect{10, 20, 30, 40}, std::nullopt,
                                                    "Sign in", 101.75, std::nullopt));
    EXPECT_EQ(report.steps[2].rect, std::nullopt);
    EXPECT_EQ(report.steps[2].type, std::nullopt);
    EXPECT_EQ(decode<DoneReport>(encodedJSON(report)), report);

    // Fills each optional, so a field forgotten by the writer or the reader breaks equality.
    // Values such as 1.1 have no exact binary form, so the writer must also print enough digits to
    // read back the same double.
    DoneReport full(1, 2, {DoneReport::StepMark(0, 1.1, 1.2, LogicalRect{1, 2, 3, 4}, "tap", "Go", 1.15, 1.18)}, 2.0,
                    LogicalSize{10, 20});
    EXPECT_EQ(decode<DoneReport>(encodedJSON(full)), full);
}

TEST(Handshake, AbsentOptionalsAreLeftOut) {
    DoneReport::StepMark bare(4, 1, 2, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(keysOf(encodedJSON(bare)), (std::vector<std::string>{"endedAt", "index", "startedAt"}));
    std::string empty = encodedJSON(DoneReport(1, 2, {}, std::nullopt, std::nullopt));
    EXPECT_EQ(keysOf(empty), (std::vector<std::string>{"flowEnd", "flowStart", "steps"}));
    // The empty list has to be written, since a report without steps is refused on reading.
    EXPECT_NE(empty.find("\"steps\": []"), std::string::npos);
}

TEST(Handshake, StrictDecodingFailures) {
    // One fault per text. The last two show that an optional rect or logicalSize, once present,
    // must be complete.
    const char* bad[] = {
        R"({"flowStart": 1, "flowEnd": 2})",
        R"({"flowStart": 1, "flowEnd": 2, "steps": null})",
        R"({"flowStart": "1", "flowEnd": 2, "steps": []})",
        R"({"flowStart": 1, "flowEnd": 2, "steps": [{"index": 0, "startedAt": 1}]})",
        R"({"flowStart": 1, "flowEnd": 2, "steps": [{"index": 0.5, "startedAt": 1, "endedAt": 2}]})",
        R"({"flowStart": 1, "flowEnd": 2, "steps": [{"index": 0, "startedAt": 1, "endedAt": 2,
            "rect": {"x": 0, "y": 0, "width": 1}}]})",
        R"({"flowStart": 1, "flowEnd": 2, "steps": [], "logicalSize": {"width": 1}})",
    };
    for (const char* json : bad) EXPECT_THROW(decode<DoneReport>(json), DecodingError) << json;
    EXPECT_TRUE(decode<DoneReport>(R"({"flowStart": 1, "flowEnd": 2, "steps": []})").steps.empty());

    EXPECT_EQ(decode<GoSignal>(R"({"issuedAt": 12.5})"), GoSignal(12.5));
    EXPECT_EQ(keysOf(encodedJSON(GoSignal(7.25))), std::vector<std::string>{"issuedAt"});
    EXPECT_EQ(decode<GoSignal>(encodedJSON(GoSignal(7.25))), GoSignal(7.25));
    EXPECT_THROW(decode<GoSignal>("{}"), DecodingError);
}

TEST(SyncFlash, MatchesTheMarkColourWithinTolerance) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Magenta is the target. A channel may be off by 0.18 but not by 0.2, and a value above 1 such
    // as 1.1 still matches. NaN must fail in each channel; a test written as "reject if the
    // distance is too large" would let it through, because comparisons with NaN are false.
    struct Case {
        double r, g, b;
        bool matches;
    } cases[] = {
        {1, 0, 1, true},      {0.9, 0.1, 0.95, true}, {1.1, 0, 1, true},  {1, 0.18, 1, true},
        {0.83, 0.17, 0.83, true}, {1, 0.2, 1, false},  {1, 0, 0, false},   {1, 1, 1, false},
        {0.8, 0, 1, false},   {nan, 0, 1, false},     {1, nan, 1, false}, {1, 0, nan, false},
    };
    for (const auto& c : cases) EXPECT_EQ(SyncFlash::matches(c.r, c.g, c.b), c.matches) << c.r << " " << c.g << " " << c.b;
    EXPECT_EQ(SyncFlash::holdMs, 60);
}

}  // namespace
}  // namespace klipo
