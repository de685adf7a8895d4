/*
 * Checks JSON coding on a small set of sample types: decoding text or files into them, encoding
 * them back, and saving the result to disk. The samples plug into the coding layer through
 * JsonEnum specialisations and through paired read and write functions, so one decode of a
 * Document runs through its layers down to enum strings and points. Reading tests pin which input
 * falls back to a default and which raises an error, and with what path. Writing tests pin the
 * exact bytes, and the file tests run in a folder of their own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sys/stat.h>
#include <fstream>

#include "core/support/JsonCoding.hpp"
#include "core/tests/support/DecodingErrors.hpp"
#include "core/tests/support/FileTesting.hpp"

namespace klipo {
namespace {

enum class Shade { light, dark };
enum class Weight { regular, bold };

}  // namespace

// The unnamed namespace is closed around these specialisations because a template can't be
// specialised from inside a namespace nested in its own. Shade declares no fallback, so a string
// outside its cases is an error: "Dark" fails, since matching respects case.
template <>
struct JsonEnum<Shade> {
    static constexpr std::string_view typeName = "Shade";
    static constexpr std::pair<Shade, std::string_view> cases[] = {{Shade::light, "light"}, {Shade::dark, "dark"}};
};

template <>
struct JsonEnum<Weight> {
    static constexpr std::string_view typeName = "Weight";
    static constexpr std::pair<Weight, std::string_view> cases[] = {{Weight::regular, "regular"},
                                                                     {Weight::bold, "bold"}};
    // This member is what makes Weight lenient: "Bold" matches no case and decodes to regular
    // instead of throwing. It covers unknown strings only; a number such as 3 is still a type
    // mismatch.
    static constexpr Weight fallback = Weight::regular;
};

namespace {

// A strict record: every key required.
struct Point {
    double x = 0, y = 0;
    bool operator==(const Point&) const = default;
};
void read(const JsonReader& r, Point& v) {
    r.required("x", v.x);
    r.required("y", v.y);
}
void write(JsonWriter& w, const Point& v) {
    w.field("x", v.x);
    w.field("y", v.y);
}

// A lenient record with defaults, optionals and "written only when" rules.
struct Layer {
    std::string name = "layer";
    double opacity = 1;
    int count = 3;
    bool visible = true;
    Shade shade = Shade::light;
    Weight weight = Weight::regular;
    std::optional<Point> anchor;
    std::vector<Point> path;
    std::string url;
    // Equality compares every member, doubles exactly, so the tests below notice a single field
    // that was lost or rounded.
    bool operator==(const Layer&) const = default;
};
void read(const JsonReader& r, Layer& v) {
    r.optional("name", v.name);
    // The conversion clamps negative opacity, so -2 is stored as 0. It isn't run for a missing or
    // null key, which leaves the member's default of 1.
    r.optional("opacity", v.opacity, [](double o) { return o < 0 ? 0.0 : o; });
    r.optional("count", v.count);
    r.optional("visible", v.visible);
    r.optional("shade", v.shade);
    r.optional("weight", v.weight);
    r.optional("anchor", v.anchor);
    r.optional("path", v.path);
    r.optional("url", v.url);
}
void write(JsonWriter& w, const Layer& v) {
    w.field("name", v.name);
    // The value skipped here must stay the same as the default in Layer. If that default became
    // 0.5 alone, a layer with opacity 1 would be written without the key and read back as 0.5.
    w.fieldUnlessEqual("opacity", v.opacity, 1.0);
    w.field("count", v.count);
    w.field("visible", v.visible);
    w.field("shade", v.shade);
    w.field("weight", v.weight);
    w.field("anchor", v.anchor);
    // An empty list or string leaves its key out, which reads back the same because both members
    // start out empty.
    w.fieldUnlessEmpty("path", v.path);
    w.fieldUnlessEmpty("url", v.url);
}

struct Document {
    std::vector<Layer> layers;
    bool operator==(const Document&) const = default;
};
void read(const JsonReader& r, Document& v) { r.optional("layers", v.layers); }
// Unlike a layer's path, the list of layers is written even when empty, so an empty document is
// still an object with a "layers" key.
void write(JsonWriter& w, const Document& v) { w.field("layers", v.layers); }

TEST(JsonReading, MissingOrNullKeysKeepDefaultsAndUnknownKeysAreIgnored) {
    auto doc = decode<Document>(R"({"layers":[{}, {"name":null,"opacity":null,"extra":[1,2]}]})");
    ASSERT_EQ(doc.layers.size(), 2u);
    EXPECT_EQ(doc.layers[0], Layer{});
    EXPECT_EQ(doc.layers[1], Layer{});
}

TEST(JsonReading, NestedRecordsTakeTheirOwnDefaultsNotTheEnclosingFields) {
    struct Holder {
        Layer layer;
    };
    // The holder's default layer differs from Layer{}; a present layer object
    // must still fill its missing keys from Layer's own defaults.
    JsonNode root = JsonNode::parse(R"({"layer":{"count":9}})");
    Holder holder;
    holder.layer.name = "custom";
    holder.layer.opacity = 0.25;
    // The reader is called directly so that it meets a holder already changed from its defaults.
    // Name and opacity must go back to "layer" and 1, showing that a present object is read into a
    // fresh Layer and not merged into the old one.
    JsonReader(root).optional("layer", holder.layer);
    Layer expected;
    expected.count = 9;
    EXPECT_EQ(holder.layer, expected);
}

TEST(JsonReading, DecoderConversionAppliesOnlyToPresentValues) {
    auto doc = decode<Document>(R"({"layers":[{"opacity":-2}]})");
    EXPECT_EQ(doc.layers[0].opacity, 0.0);
}

TEST(JsonReading, ErrorsCarryKindAndCodingPath) {
    struct Case {
        const char* text;
        DecodingError::Kind kind;
        std::string path;
    };
    // A missing key is reported at the object that lacks it, so the path ends at anchor, while a
    // null value is reported at the key itself, anchor.y. A wrong JSON type is a mismatch, but a
    // value of the right type that doesn't fit, such as 2.5 for an int or an unknown shade, is
    // corrupted data. An empty path prints as "root".
    const Case cases[] = {
        {R"({"layers":[{},{"opacity":"high"}]})", DecodingError::Kind::typeMismatch, "layers.Index 1.opacity"},
        {R"({"layers":[{"visible":1}]})", DecodingError::Kind::typeMismatch, "layers.Index 0.visible"},
        {R"({"layers":[{"count":true}]})", DecodingError::Kind::typeMismatch, "layers.Index 0.count"},
        {R"({"layers":[{"count":2.5}]})", DecodingError::Kind::dataCorrupted, "layers.Index 0.count"},
        {R"({"layers":[{"anchor":{"x":1}}]})", DecodingError::Kind::keyNotFound, "layers.Index 0.anchor"},
        {R"({"layers":[{"anchor":{"x":1,"y":null}}]})", DecodingError::Kind::valueNotFound,
         "layers.Index 0.anchor.y"},
        {R"({"layers":[{"shade":"Dark"}]})", DecodingError::Kind::dataCorrupted, "layers.Index 0.shade"},
        {R"({"layers":[null]})", DecodingError::Kind::valueNotFound, "layers.Index 0"},
        {R"({"layers":{}})", DecodingError::Kind::typeMismatch, "layers"},
        {R"([])", DecodingError::Kind::typeMismatch, "root"},
        {R"({"layers":[)", DecodingError::Kind::dataCorrupted, "root"},
    };
    for (const auto& c : cases) {
        auto e = testing::decodingError<Document>(c.text);
        EXPECT_EQ(e.kind, c.kind) << c.text;
        EXPECT_EQ(e.pathString(), c.path) << c.text;
    }
}

TEST(JsonReading, MissingKeyNamesTheKeyAndTheObjectThatLacksIt) {
    auto e = testing::decodingError<Document>(R"({"layers":[{"anchor":{"x":1}}]})");
    EXPECT_EQ(e.key, "y");
    EXPECT_STREQ(e.what(), "Missing key \"y\" at layers.Index 0.anchor.");
}

// 9007199254740993 is 2^53 + 1, which a double can't hold: a detour through one would yield a
// value ending in 992. 4294967296 is 2^32, too large for a 32-bit int, and must throw rather than
// wrap to 0.
TEST(JsonReading, IntegersAreExactAndWholeFloatsCountAsIntegers) {
    EXPECT_EQ(decode<std::int64_t>("9007199254740993"), 9007199254740993LL);
    EXPECT_EQ(decode<std::uint64_t>("18446744073709551615"), 18446744073709551615ULL);
    EXPECT_EQ(decode<int>("3.0"), 3);
    EXPECT_THROW(decode<int>("4294967296"), DecodingError);
    EXPECT_THROW(decode<std::uint64_t>("-1"), DecodingError);
    EXPECT_DOUBLE_EQ(decode<double>("7"), 7.0);
}

TEST(JsonReading, EnumWithFallbackTakesItForUnknownStringsOnly) {
    EXPECT_EQ(decode<Weight>(R"("bold")"), Weight::bold);
    EXPECT_EQ(decode<Weight>(R"("Bold")"), Weight::regular);
    EXPECT_THROW(decode<Weight>("3"), DecodingError);
    EXPECT_THROW(decode<Shade>(R"("Dark")"), DecodingError);
}

TEST(JsonReading, MalformedTextFails) {
    // Besides broken syntax, the list holds a second value after the first, a byte that isn't
    // valid UTF-8 and a number beyond the range of a double, which must fail rather than become
    // infinity.
    for (const char* text : {"", "{", "[1,]", "{\"a\":1,}", "nul", "1 2", "\"\xff\"", "1e400", "NaN"})
        EXPECT_THROW(JsonNode::parse(text), DecodingError) << text;
}

TEST(JsonReading, NestingIsCappedSoHostileInputCannotExhaustTheStack) {
    // Nesting of exactly maxDepth is still accepted. The deeper text below is just as well formed,
    // so its depth alone is the reason it fails.
    std::string ok(JsonNode::maxDepth, '[');
    ok += std::string(JsonNode::maxDepth, ']');
    EXPECT_NO_THROW(JsonNode::parse(ok));

    std::string deep(100000, '[');
    deep += std::string(100000, ']');
    EXPECT_EQ(testing::decodingError([&] { JsonNode::parse(deep); }).kind, DecodingError::Kind::dataCorrupted);
}

TEST(JsonWriting, KeysSortedByCodePointAtEveryLevelWithWholeDoublesBare) {
    Layer layer;
    layer.name = "a/b";
    layer.opacity = 0.5;
    layer.anchor = Point{4.0, 0.1};
    // Layer's write function emits name first and anchor near the end, so the expected text shows
    // keys sorted by the encoder, not kept in call order. The path and url keys are absent because
    // both are empty.
    std::string json = encodedJSON(Document{{layer}});
    EXPECT_EQ(json,
              "{\n"
              "  \"layers\": [\n"
              "    {\n"
              "      \"anchor\": {\n"
              "        \"x\": 4,\n"
              "        \"y\": 0.1\n"
              "      },\n"
              "      \"count\": 3,\n"
              "      \"name\": \"a/b\",\n"
              "      \"opacity\": 0.5,\n"
              "      \"shade\": \"light\",\n"
              "      \"visible\": true,\n"
              "      \"weight\": \"regular\"\n"
              "    }\n"
              "  ]\n"
              "}");
}

TEST(JsonWriting, OnlyTheBundleConfigurationEscapesSlashes) {
    Layer layer;
    layer.url = "assets/clip.mov";
    EXPECT_NE(JsonEncoder::klipo().encode(layer).find("\"assets/clip.mov\""), std::string::npos);
    EXPECT_NE(JsonEncoder::bundle().encode(layer).find(R"("assets\/clip.mov")"), std::string::npos);
}

TEST(JsonWriting, CodePointOrderPutsUppercaseBeforeLowercaseAndAsciiBeforeAccents) {
    // The code points run B 0x42, b 0x62, z 0x7A and é 0xE9, the last written as two UTF-8 bytes.
    // A locale-aware order would place them differently.
    std::map<std::string, int> members{{"b", 1}, {"B", 2}, {"\xC3\xA9", 3}, {"z", 4}};
    EXPECT_EQ(encodedJSON(members), "{\n  \"B\": 2,\n  \"b\": 1,\n  \"z\": 4,\n  \"\xC3\xA9\": 3\n}");
}

TEST(JsonWriting, CompactFormAddsNoWhiteSpaceAtAnyLevel) {
    // The space inside "x y" must survive, since only white space between tokens is dropped. The
    // slash stays bare in this configuration too.
    std::map<std::string, std::vector<std::string>> members{{"b", {"x y", "/z"}}, {"a", {}}};
    EXPECT_EQ(JsonEncoder{.compact = true}.encode(members), R"({"a":[],"b":["x y","/z"]})");
}

TEST(JsonWriting, EmptyRecordIsAnObjectAndEmptyListIsAnArray) {
    EXPECT_EQ(encodedJSON(Document{}), "{\n  \"layers\": []\n}");
    EXPECT_EQ(encodedJSON(std::vector<int>{}), "[]");
}

TEST(JsonWriting, NonFiniteNumbersAreRefusedWithTheirPath) {
    Layer layer;
    layer.opacity = std::nan("");
    try {
        encodedJSON(Document{{layer}});
        FAIL() << "NaN encoded";
    } catch (const EncodingError& e) {
        EXPECT_EQ(joinCodingPath(e.codingPath), "layers.Index 0.opacity");
    }
}

TEST(JsonWriting, NegativeZeroIsWrittenAsZeroSoSavesAreByteStable) {
    // Minus zero equals zero in comparisons, so only the text can show the difference. Encoding
    // the decoded result again must give the same bytes.
    std::string once = encodedJSON(std::vector<double>{-0.0, 0.0, -1.5});
    EXPECT_EQ(once, "[\n  0,\n  0,\n  -1.5\n]");
    EXPECT_EQ(encodedJSON(decode<std::vector<double>>(once)), once);
}

TEST(JsonWriting, StringsEscapeControlCharactersAndKeepUnicode) {
    EXPECT_EQ(encodedJSON(std::string("a\"b\\c\n\x01\xE2\x80\x94")), "\"a\\\"b\\\\c\\n\\u0001\xE2\x80\x94\"");
}

TEST(JsonRoundTrip, DocumentSurvivesWriteAndRead) {
    Layer a;
    a.name = "Hello";
    a.opacity = 0.25;
    a.count = -7;
    a.visible = false;
    a.shade = Shade::dark;
    a.weight = Weight::bold;
    // A very small number and one with twelve significant digits check that the text keeps enough
    // precision to restore the same double.
    a.anchor = Point{1e-7, 123456789.125};
    a.path = {{0, 0}, {1.5, -2}};
    // The second layer keeps its defaults, so the keys left out on writing are covered beside a
    // layer whose opacity and path are written.
    Document doc{{a, Layer{}}};
    EXPECT_EQ(decode<Document>(encodedJSON(doc)), doc);
    EXPECT_EQ(decode<Document>(JsonEncoder::bundle().encode(doc)), doc);
}

class JsonFiles : public testing::FolderPerTest {
protected:
    JsonFiles() : FolderPerTest("klipo-json-") {}
};

TEST_F(JsonFiles, WriteReplacesAnExistingFileWholeAndLeavesNoTemporary) {
    auto file = dir / "doc.json";
    // The old content is far longer than the new document, so any tail left behind would break the
    // decode. The unnamed stream closes at the end of the statement, before the write starts.
    std::ofstream(file) << std::string(10000, 'x');
    Document doc{{Layer{}}};
    writeJSON(doc, file);
    EXPECT_EQ(decodeFromFile<Document>(file), doc);
    // One entry means the document alone: a leftover temporary file would make it two.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
}

TEST_F(JsonFiles, WriteKeepsPermissionsAndWritesThroughALink) {
    auto target = dir / "real.json";
    auto link = dir / "doc.json";
    std::ofstream(target) << "{}";
    std::filesystem::permissions(target, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::filesystem::create_symlink(target, link);

    Document doc{{Layer{}}};
    writeJSON(doc, link);
    // Renaming a new file over the link's own path would turn the link into a regular file and
    // leave the target at "{}". The link must survive and the new content must be found in the
    // target.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(decodeFromFile<Document>(target), doc);
    // The target was limited to its owner beforehand, so a replacement file created with ordinary
    // default permissions would show up here.
    EXPECT_EQ(std::filesystem::status(target).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(JsonFiles, WriteIntoAMissingFolderFailsWithoutCreatingIt) {
    EXPECT_THROW(writeJSON(Document{}, dir / "missing" / "doc.json"), std::filesystem::filesystem_error);
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST_F(JsonFiles, ReadingIsBoundedAndNeverBlocksOnAFifo) {
    auto file = dir / "big.json";
    std::ofstream(file) << std::string(100, ' ');
    // The limit is inclusive: 100 bytes pass with a cap of 100 and fail with a cap of 99.
    EXPECT_EQ(readFile(file, 100).size(), 100u);
    try {
        readFile(file, 99);
        FAIL() << "cap ignored";
    } catch (const std::filesystem::filesystem_error& e) {
        EXPECT_EQ(e.code().value(), EFBIG);
    }
    auto fifo = dir / "pipe";
    // Nobody opens this pipe for writing, so a plain blocking open for reading would hang the
    // test. The read must instead fail with ENODEV.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    try {
        readFile(fifo);
        FAIL() << "FIFO read";
    } catch (const std::filesystem::filesystem_error& e) {
        EXPECT_EQ(e.code().value(), ENODEV);
    }
}

TEST_F(JsonFiles, ReadingAFolderOrMissingFileFails) {
    // Trouble with the file itself surfaces as a filesystem_error, distinct from the DecodingError
    // that bad content raises.
    EXPECT_THROW(decodeFromFile<Document>(dir), std::filesystem::filesystem_error);
    EXPECT_THROW(decodeFromFile<Document>(dir / "nope.json"), std::filesystem::filesystem_error);
}

}  // namespace
}  // namespace klipo
