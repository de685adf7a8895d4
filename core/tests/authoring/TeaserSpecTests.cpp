/*
 * Covers reading and writing TeaserSpec as JSON, from strings and from files. Small inline
 * documents establish which keys are required and which defaults apply, and a fixture file
 * exercises the optional fields of a beat. The remaining tests hold two separate limits: a byte
 * cap checked by the file overload of decode, and a beat count checked while decoding.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/support/Failure.hpp"
#include "core/support/Files.hpp"
#include "core/support/JsonCoding.hpp"
#include "core/authoring/TeaserSpec.hpp"

namespace klipo {
namespace {

// The directory comes from a macro the build has to define. The missing-file test also uses its
// parent folder.
const std::filesystem::path fixture = std::filesystem::path(KLIPO_FIXTURES_DIR) / "titlecards" / "teaser-full.json";

TEST(TeaserSpec, OnlyTheOutputIsRequired) {
    const TeaserSpec teaser = decode<TeaserSpec>(R"({"output": {"widthPx": 1920, "heightPx": 1080, "fps": 60}})");
    EXPECT_EQ(teaser.output.widthPx, 1920);
    EXPECT_EQ(teaser.background, BackgroundFill::solid(RGBAColor::black));
    EXPECT_TRUE(teaser.beats.empty());
    // The default background is written back explicitly.
    const JsonNode node = JsonWriter::encode(teaser);
    ASSERT_NE(node.find("background"), nullptr);
    // An empty beat list is written out too, not left out as a default.
    ASSERT_NE(node.find("beats"), nullptr);
    EXPECT_EQ(decode<TeaserSpec>(encodedJSON(teaser)), teaser);

    // A missing output and a null one fail alike, and beats must be an array when present.
    EXPECT_THROW(decode<TeaserSpec>(R"({"beats": []})"), DecodingError);
    EXPECT_THROW(decode<TeaserSpec>(R"({"output": null})"), DecodingError);
    EXPECT_THROW(decode<TeaserSpec>(R"({"output": {"widthPx": 1, "heightPx": 1, "fps": 1}, "beats": {}})"),
                 DecodingError);
}

TEST(TeaserSpec, AnEmptyBeatIsAnEmptyTextHeldForTheDefault) {
    const auto beat = decode<TeaserSpec::Beat>("{}");
    EXPECT_EQ(beat, TeaserSpec::Beat());
    EXPECT_EQ(beat.holdSec, 2.5);
    const JsonNode node = JsonWriter::encode(beat);
    // Unset optional fields are omitted from the output instead of being written as null.
    EXPECT_EQ(node.objectValue().size(), 2u);  // "text" and "holdSec"
    EXPECT_THROW(decode<TeaserSpec::Beat>(R"({"holdSec": "2"})"), DecodingError);
}

TEST(TeaserSpec, AFullFileRoundTrips) {
    const TeaserSpec teaser = TeaserSpec::decode(fixture);
    ASSERT_EQ(teaser.beats.size(), 3u);
    const auto& first = teaser.beats[0];
    EXPECT_EQ(first.subline, "do more");
    EXPECT_EQ(first.preset, "slam");
    EXPECT_EQ(first.sizeFraction, 0.09);
    EXPECT_EQ(first.font, "Futura-Bold");
    EXPECT_EQ(first.fontPath, "fonts/Futura.ttf");
    // asGradient() gives null for other kinds of fill, so this checks the kind of background as
    // well.
    ASSERT_NE(teaser.background.asGradient(), nullptr);
    EXPECT_EQ(decode<TeaserSpec>(encodedJSON(teaser)), teaser);
}

TEST(TeaserSpec, AMissingFileFails) {
    EXPECT_ANY_THROW(TeaserSpec::decode(fixture.parent_path() / "no-such-teaser.json"));
    // A directory exists but is not a readable document, and has to fail like a missing file.
    EXPECT_ANY_THROW(TeaserSpec::decode(fixture.parent_path()));
}

TEST(TeaserSpec, AFileOverTheCapIsRefusedEvenWhenValid) {
    // The process id keeps test runs going on at the same time out of each other's files.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("klipo-teaser-cap-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string teaser = R"({"output": {"widthPx": 1080, "heightPx": 1920, "fps": 30}})";
    // Trailing white space keeps it a valid document of the given size.
    writeFileAtomically(dir / "at-cap.json", teaser + std::string(TeaserSpec::maxFileBytes - teaser.size(), ' '));
    writeFileAtomically(dir / "over-cap.json", teaser + std::string(TeaserSpec::maxFileBytes + 1 - teaser.size(), ' '));
    // The cap is inclusive: exactly maxFileBytes still reads, and one byte more throws. EXPECT
    // instead of ASSERT lets the clean-up below run after a mismatch.
    EXPECT_EQ(TeaserSpec::decode(dir / "at-cap.json").output.widthPx, 1080);
    EXPECT_THROW(TeaserSpec::decode(dir / "over-cap.json"), std::filesystem::filesystem_error);
    std::filesystem::remove_all(dir);
}

std::string teaserWithEmptyBeats(std::size_t count) {
    std::string json = R"({"output": {"widthPx": 1080, "heightPx": 1920, "fps": 30}, "beats": [)";
    // The first beat takes two bytes and later ones three with their comma, so three beats give
    // "{},{},{}".
    for (std::size_t i = 0; i < count; ++i) json += i ? ",{}" : "{}";
    return json + "]}";
}

TEST(TeaserSpec, MoreBeatsThanAnyReelCanShowAreRefused) {
    EXPECT_EQ(decode<TeaserSpec>(teaserWithEmptyBeats(TeaserSpec::maxBeats)).beats.size(), 1000u);
    // The fuzzed file: 1.4 million empty beats within the 4 MiB cap.
    for (std::size_t count : {std::size_t{1001}, (TeaserSpec::maxFileBytes - 80) / 3}) {
        try {
            decode<TeaserSpec>(teaserWithEmptyBeats(count));
            // Reached only if decoding did not throw, which would otherwise pass unnoticed because
            // the check sits in the catch block.
            ADD_FAILURE() << count << " beats read";
        } catch (const Failure& f) {
            EXPECT_EQ(f.message(), "A teaser holds at most 1000 beats; this one has " + std::to_string(count) + ".");
        }
    }
}

}  // namespace
}  // namespace klipo
