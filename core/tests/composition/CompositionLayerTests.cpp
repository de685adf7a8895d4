/*
 * Checks how a layer and its content are read from JSON and written back. The kind string picks
 * which payload key is read, and the payload becomes one case of a variant. Decoding fails on
 * unknown kinds, wrong types and missing required payloads, but accepts odd or contradictory
 * timing values as they are. Most tests decode a short literal, then look at the fields, the keys
 * written or the error's kind and path.
 */
#include "core/composition/CompositionLayer.hpp"
#include "core/tests/support/DecodingErrors.hpp"

#include <gtest/gtest.h>

#include "core/support/JsonCoding.hpp"

namespace klipo {
namespace {

// Lists the top-level keys a layer is written with. Callers sort them before comparing, so that
// the tests do not depend on key order.
std::vector<std::string> writtenKeys(const CompositionLayer& layer) {
    JsonNode node = JsonWriter::encode(layer);
    return JsonReader(node).keys();
}

std::vector<std::string> sorted(std::vector<std::string> keys) {
    std::sort(keys.begin(), keys.end());
    return keys;
}

// Begins with the quote that closes the offending kind in the message.
const std::string kindMessageTail = "\" \u2014 must be one of text, device, image, video, shape, fill.";

TEST(CompositionLayerTests, KindOnlyShapeReadsEveryDefault) {
    auto layer = decode<CompositionLayer>(R"({"kind": "shape"})");
    CompositionLayer expected;
    expected.content.value = ShapeContent{};
    EXPECT_EQ(layer, expected);
    EXPECT_EQ(layer.position, (PixelPoint{960, 540}));
    // The position and the payload are written even when they hold defaults; the other default
    // fields are left out.
    EXPECT_EQ(sorted(writtenKeys(layer)), (std::vector<std::string>{"kind", "position", "shape"}));
    EXPECT_EQ(decode<CompositionLayer>(encodedJSON(layer)), layer);
}

TEST(CompositionLayerTests, WritesOnlyTheKeysThatDifferFromTheirDefaults) {
    auto layer = decode<CompositionLayer>(
        R"({"kind": "shape", "fromSec": 2, "durationSec": 3, "fromBeat": 4, "opacity": 0.5, "tracks": [], "effects": []})");
    EXPECT_EQ(sorted(writtenKeys(layer)), (std::vector<std::string>{"durationSec", "fromBeat", "fromSec", "kind",
                                                                    "opacity", "position", "shape"}));
    // Negative zero compares equal to 0, so it counts as the default and the key disappears.
    layer.fromSec = -0.0;
    layer.opacity = 1;
    EXPECT_EQ(sorted(writtenKeys(layer)),
              (std::vector<std::string>{"durationSec", "fromBeat", "kind", "position", "shape"}));
}

TEST(CompositionLayerTests, NothingIsClampedOrCrossChecked) {
    // Three ways of ending the layer at once, a negative start and an opacity of 3 all survive
    // decoding and a round trip.
    auto layer = decode<CompositionLayer>(
        R"({"kind": "shape", "fromSec": -1, "opacity": 3, "durationSec": 2, "toBeat": 8, "toMark": "Done"})");
    EXPECT_EQ(layer.fromSec, -1);
    EXPECT_EQ(layer.opacity, 3);
    EXPECT_EQ(layer.durationSec, 2);
    EXPECT_EQ(layer.toBeat, 8);
    EXPECT_EQ(decode<CompositionLayer>(encodedJSON(layer)), layer);
}

TEST(CompositionLayerTests, NullTakesTheDefaultAndWrongTypesFailAtTheKey) {
    EXPECT_EQ(decode<CompositionLayer>(R"({"kind": "shape", "opacity": null})").opacity, 1);
    {
        // Both values are wrong and opacity stands first in the text, but fields are read in a
        // fixed order, so fromSec is the one reported.
        const DecodingError e =
            testing::decodingError<CompositionLayer>(R"({"kind": "shape", "opacity": "half", "fromSec": "x"})");
        EXPECT_EQ(e.kind, DecodingError::Kind::typeMismatch);
        EXPECT_EQ(e.codingPath, std::vector<std::string>{"fromSec"});  // first in reading order
    }
    {
        const DecodingError e = testing::decodingError<CompositionLayer>(R"({"kind": "shape", "opacity": "half"})");
        EXPECT_EQ(e.codingPath, std::vector<std::string>{"opacity"});
    }
}

TEST(CompositionLayerTests, KeysOutsideTheLayerAreDropped) {
    // Unknown keys and payloads of other kinds are ignored on reading, so they are lost once the
    // layer is written again.
    auto layer = decode<CompositionLayer>(R"({"kind": "shape", "screen": {"path": "a.png"}, "text": {"text": "x"}})");
    EXPECT_EQ(sorted(writtenKeys(layer)), (std::vector<std::string>{"kind", "position", "shape"}));
}

TEST(LayerContentTests, UnknownKindsFailWithTheAcceptedList) {
    // The kind is matched exactly, with no trimming or case folding. A null or missing kind is
    // shown as an empty string and gives the same error, even when a payload key would hint at the
    // kind.
    struct Case {
        const char* json;
        std::string kindShown;
    } cases[] = {
        {R"({"kind": "Text"})", "Text"},
        {R"({"kind": " text"})", " text"},
        {R"({"kind": "video "})", "video "},
        {R"({"kind": ""})", ""},
        {R"({"kind": null, "image": {"path": "a.png"}})", ""},
        {R"({"image": {"path": "a.png"}})", ""},
    };
    for (const auto& c : cases) {
        const DecodingError e = testing::decodingError<CompositionLayer>(c.json);
        EXPECT_EQ(e.kind, DecodingError::Kind::dataCorrupted) << c.json;
        EXPECT_EQ(e.debugDescription, "Unknown layer kind \"" + c.kindShown + kindMessageTail) << c.json;
        EXPECT_EQ(e.codingPath, std::vector<std::string>{"kind"}) << c.json;
    }
    // A kind that is not a string fails earlier, as a type mismatch, before the list of names
    // matters.
    EXPECT_EQ(testing::decodingError<CompositionLayer>(R"({"kind": 4})").kind, DecodingError::Kind::typeMismatch);
}

TEST(LayerContentTests, RequiredPayloadsFailAndOptionalOnesDefault) {
    // An absent payload and a null one fail with different error kinds. The text payload beside it
    // does not stand in for the missing image.
    EXPECT_EQ(testing::decodingError<CompositionLayer>(R"({"kind": "image", "text": {"text": "x"}})").kind,
              DecodingError::Kind::keyNotFound);
    EXPECT_EQ(testing::decodingError<CompositionLayer>(R"({"kind": "fill", "fill": null})").kind,
              DecodingError::Kind::valueNotFound);
    EXPECT_THROW(decode<CompositionLayer>(R"({"kind": "video"})"), DecodingError);

    // For shape, a null payload means the same as an absent one: the defaults.
    EXPECT_EQ(decode<CompositionLayer>(R"({"kind": "shape", "shape": null})").content.value,
              LayerContent{ShapeContent{}}.value);
    EXPECT_EQ(*decode<CompositionLayer>(R"({"kind": "text"})").content.asText(), TextContent{});
    EXPECT_EQ(*decode<CompositionLayer>(R"({"kind": "device"})").content.asDevice(), DeviceContent{});
    // A defaulted payload is written out in full.
    std::string json = encodedJSON(decode<CompositionLayer>(R"({"kind": "text"})"));
    EXPECT_NE(json.find("\"text\": {"), std::string::npos);
    EXPECT_NE(json.find("\"sizeFraction\": 0.045"), std::string::npos);

    auto fill = decode<CompositionLayer>(
        R"({"kind": "fill", "fill": {"kind": "gradient", "gradient": {"stops": [], "angleDegrees": 30}}})");
    ASSERT_TRUE(fill.content.asFill());
    ASSERT_TRUE(fill.content.asFill()->asGradient());
    EXPECT_EQ(fill.content.asFill()->asGradient()->angleDegrees, 30);
}

TEST(LayerContentTests, EveryKindReadsBackToItsCase) {
    // The order must follow LayerContent::kinds, since entry i is the payload for kind i.
    const char* payloads[] = {R"({"text": "hi"})", "{}", R"({"path": "a.png"})", R"({"path": "a.mov"})", "{}",
                              R"({"kind": "solid", "color": {"r": 0, "g": 0, "b": 0, "a": 1}})"};
    for (std::size_t i = 0; i < LayerContent::kinds.size(); ++i) {
        std::string kind(LayerContent::kinds[i]);
        auto layer = decode<CompositionLayer>("{\"kind\": \"" + kind + "\", \"" + kind + "\": " + payloads[i] + "}");
        EXPECT_EQ(layer.content.kindName(), kind);
        // The variant's cases must stay in the same order as the kind names; reordering one list
        // without the other breaks this.
        EXPECT_EQ(layer.content.value.index(), i);
        EXPECT_EQ(decode<CompositionLayer>(encodedJSON(layer)), layer) << kind;
    }
}

}  // namespace
}  // namespace klipo
