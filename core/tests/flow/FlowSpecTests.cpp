/*
 * Checks that FlowSpec and its parts survive the trip from JSON text to values and back, and that
 * malformed documents fail with the right kind of error. Text from the fixture or a literal goes
 * through decode, the value is compared field by field or as a whole, and encodedJSON turns it
 * back into text whose keys are listed by keysOf. Faulty documents go through decodingError, which
 * hands back the error for inspection. The Step tests also cover lookups that turn free words into
 * enum values or timings. The tests share constants but no changing state, so their order does not
 * matter.
 */
#include <gtest/gtest.h>

#include "core/flow/FlowSpec.hpp"
#include "core/tests/support/DecodingErrors.hpp"
#include "core/support/JsonCoding.hpp"

namespace klipo {
namespace {

// The build must define KLIPO_FIXTURES_DIR as a string literal; the slash is added here.
const std::string specFixture = std::string(KLIPO_FIXTURES_DIR) + "/flow/spec.json";

// Parses the text again and lists the keys of the outermost object; keys of nested objects do not
// appear. The expected vectors are in alphabetical order and compared element by element, so a
// changed key order fails just like a missing key.
std::vector<std::string> keysOf(const std::string& json) { return JsonReader(JsonNode::parse(json)).keys(); }

// Holds the required keys and no optional ones. The version of -1 is accepted on reading, which
// shows that the number is not range-checked.
const char* minimal = R"({"name": "n", "schemaVersion": -1,
    "output": {"aspect": "landscape", "width": 1920, "height": 1080, "fps": 30, "container": "mp4", "codec": "h264"},
    "entry": {"rootViewType": "Root"}, "steps": []})";

TEST(FlowSpec, DecodesTheFixture) {
    FlowSpec spec = decodeFromFile<FlowSpec>(specFixture);
    EXPECT_EQ(spec.output, OutputConfig(OutputConfig::Aspect::vertical, 1080, 1920, 60, 12.5,
                                        OutputConfig::Container::mov, OutputConfig::Codec::hevc));
    // Has to be an ASSERT: the next line dereferences both optionals, which is undefined behaviour
    // if either is empty.
    ASSERT_TRUE(spec.entry.initialState && spec.entry.initialState->payload);
    const auto& payload = *spec.entry.initialState->payload;
    // A null inside the free-form payload stays as an entry with a null value, unlike a null on an
    // optional field such as direction, which reads as absent.
    EXPECT_TRUE(payload.at("user").isNull());
    EXPECT_EQ(payload.at("count"), JSONValue(3.0));
    // Stops the test here on a wrong count, since the lines below index steps 0 and 1 without a
    // bounds check.
    ASSERT_EQ(spec.steps.size(), 2u);
    EXPECT_EQ(spec.steps[0].target, Target(Target::Kind::accessibilityId, "signIn", "Sign in", std::nullopt));
    EXPECT_EQ(spec.steps[0].direction, SwipeDirection::left);  // accepted on a tap
    EXPECT_EQ(spec.steps[0].typography->emphasis[0].token, "accent");
    EXPECT_EQ(spec.steps[1].state, MockState{});
    EXPECT_EQ(spec.steps[1].caption, std::nullopt);
    EXPECT_EQ(spec.steps[1].animated, false);
    EXPECT_EQ(spec.motion->targetZoom, 1.3);
    // The expected value is read from the screenStudio preset instead of being spelt out, so a
    // change to the preset moves this expectation along.
    EXPECT_EQ(spec.motion->maxZoom, MotionSpec::screenStudio().maxZoom);
    EXPECT_TRUE(spec.hasTypography());
}

TEST(FlowSpec, RoundTripDropsUnknownAndNullKeysOnly) {
    FlowSpec spec = decodeFromFile<FlowSpec>(specFixture);
    std::string json = encodedJSON(spec);
    // Unknown keys are read over without an error and are not remembered, so a rewritten file
    // loses them.
    EXPECT_EQ(json.find("extraTopLevel"), std::string::npos);
    // The only null left is the payload's own value.
    EXPECT_EQ(json.find("null"), json.rfind("null"));
    // The check above would also hold with no null at all, because find and rfind would both
    // return npos. This line proves that the one null exists and belongs to the payload.
    EXPECT_NE(json.find("\"user\": null"), std::string::npos);
    EXPECT_EQ(decode<FlowSpec>(json), spec);

    FlowSpec bare = decode<FlowSpec>(minimal);
    EXPECT_FALSE(bare.hasTypography());
    // Absent optional parts leave no key behind, not even one with a null value.
    EXPECT_EQ(keysOf(encodedJSON(bare)),
              (std::vector<std::string>{"entry", "name", "output", "schemaVersion", "steps"}));
    EXPECT_EQ(keysOf(encodedJSON(bare.entry)), std::vector<std::string>{"rootViewType"});
}

TEST(FlowSpec, KeyOrderDoesNotMatterButFieldsDo) {
    FlowSpec a = decode<FlowSpec>(minimal);
    // Same content as minimal with the keys reversed, both at the top level and inside output.
    FlowSpec b = decode<FlowSpec>(R"({"steps": [], "entry": {"rootViewType": "Root"}, "schemaVersion": -1,
        "output": {"codec": "h264", "container": "mp4", "fps": 30, "height": 1080, "width": 1920,
                   "aspect": "landscape"}, "name": "n"})");
    EXPECT_EQ(a, b);
    FlowSpec c = decodeFromFile<FlowSpec>(specFixture);
    FlowSpec d = c;
    // One number deep in a list must be enough to break equality. This relies on the fixture
    // holding a value other than 1 in that place.
    d.steps[1].dwellAfterMs = 1;
    EXPECT_NE(c, d);
}

TEST(FlowSpec, HasTypographyFromEitherBlock) {
    FlowSpec spec = decode<FlowSpec>(minimal);
    Step step;
    // Default steps carry no typography, so having steps is not enough for a true answer.
    spec.steps = {step, step};
    EXPECT_FALSE(spec.hasTypography());
    // The block is present but empty: presence counts, not content.
    spec.steps[1].typography = StepTypography{};
    EXPECT_TRUE(spec.hasTypography());
    // Clears the step's block again so that the next true can come from the flow's own block
    // alone.
    spec.steps[1].typography.reset();
    spec.typography = FlowTypography{};
    EXPECT_TRUE(spec.hasTypography());
}

TEST(FlowSpec, StrictReadingErrors) {
    using Kind = DecodingError::Kind;
    // A complete, valid output member including its key, so that cases about other parts cannot
    // fail here.
    const std::string output =
        R"("output": {"aspect": "landscape", "width": 1, "height": 1, "fps": 30, "container": "mp4", "codec": "h264"})";
    // Builds a step with its required keys. The extra text lands just before the closing brace, so
    // it must begin with a comma.
    auto stepWith = [](const std::string& interaction, const std::string& extra = "") {
        return R"({"index": 0, "interaction": ")" + interaction +
               R"(", "target": {"kind": "viewId", "identifier": "x"}, "dwellBeforeMs": 0, "dwellAfterMs": 0)" + extra +
               "}";
    };
    // Takes the output part with its key but the steps part as a bare value, which lets a case
    // pass null in place of the array.
    auto doc = [&](const std::string& outputPart, const std::string& stepsPart) {
        return R"({"name": "n", "schemaVersion": 1, )" + outputPart + R"(, "entry": {"rootViewType": "R"}, "steps": )" +
               stepsPart + "}";
    };
    // Each document has a single fault, so the kind can be traced to it. A missing key gives
    // keyNotFound, null for a required key gives valueNotFound, a wrong JSON type gives
    // typeMismatch, and a word outside an enumeration gives dataCorrupted. Keys and words are
    // case-sensitive: "Name" counts as a missing name, and "Tap" and "MP4" as unknown words.
    struct Case {
        std::string json;
        Kind kind;
    } cases[] = {
        {R"({"name": "n", "schemaVersion": 1, )" + output + R"(, "steps": []})", Kind::keyNotFound},
        {doc(output, "null"), Kind::valueNotFound},
        {R"({"Name": "n", "schemaVersion": 1, )" + output + R"(, "entry": {"rootViewType": "R"}, "steps": []})",
         Kind::keyNotFound},
        {R"({"name": "n", "schemaVersion": "1", )" + output + R"(, "entry": {"rootViewType": "R"}, "steps": []})",
         Kind::typeMismatch},
        {doc(output, R"([{"index": 0, "interaction": "tap", "target": {"kind": "viewId", "identifier": "x"},
            "dwellAfterMs": 0}])"), Kind::keyNotFound},
        {doc(output, "[" + stepWith("Tap") + "]"), Kind::dataCorrupted},
        {doc(output, "[" + stepWith("pinch") + "]"), Kind::dataCorrupted},
        {doc(output, "[" + stepWith("swipe", R"(, "direction": "north")") + "]"), Kind::dataCorrupted},
        {doc(output, "[" + stepWith("tap", R"(, "transitionTiming": {"kind": "spring"})") + "]"), Kind::typeMismatch},
        {doc(output, "[" + stepWith("tap", R"(, "typography": {"emphasis": {}})") + "]"), Kind::typeMismatch},
        {doc(R"("output": {"aspect": "landscape", "width": 1, "height": 1, "container": "mp4", "codec": "h264"})",
             "[]"), Kind::keyNotFound},
        {doc(R"("output": {"aspect": "landscape", "width": 1, "height": 1, "fps": 30, "container": "mp4",
             "codec": null})", "[]"), Kind::valueNotFound},
        {doc(R"("output": {"aspect": "landscape", "width": 1, "height": 1, "fps": 30, "container": "MP4",
             "codec": "h264"})", "[]"), Kind::dataCorrupted},
        {doc(R"("output": {"aspect": "landscape", "width": 1, "height": 1, "fps": 30, "container": "mp4",
             "codec": "vp9"})", "[]"), Kind::dataCorrupted},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(testing::decodingError<FlowSpec>(c.json).kind, c.kind) << c.json;
    }
    // Fractional integers fail too; the exact error kind is the reader's.
    std::string fractional = stepWith("tap");
    fractional.replace(fractional.find("\"index\": 0"), 11, "\"index\": 1.5");
    EXPECT_THROW(decode<FlowSpec>(doc(output, "[" + fractional + "]")), DecodingError);
    // A step with a swipe distance and a direction on a tap: no combination is checked.
    FlowSpec loose = decode<FlowSpec>(doc(output, "[" + stepWith("tap", R"(, "direction": "up")") + ", " +
                                               stepWith("swipe", R"(, "direction": null, "distance": 3)") + "]"));
    EXPECT_EQ(loose.steps[0].direction, SwipeDirection::up);
    // Null on an optional key reads as absent, whereas null on a required one such as codec is a
    // valueNotFound error above.
    EXPECT_EQ(loose.steps[1].direction, std::nullopt);
    EXPECT_EQ(loose.steps[1].distance, 3.0);
}

TEST(FlowSpec, EnumerationErrorsNameTheTypeAndTheString) {
    {
        const DecodingError e = testing::decodingError<OutputConfig>(
            R"({"aspect": "square", "width": 1, "height": 1, "fps": 1, "container": "mp4", "codec": "h264"})");
        // Looks for fragments only, so the message may be reworded as long as it keeps the type
        // name and the rejected word.
        EXPECT_NE(e.debugDescription.find("Aspect"), std::string::npos);
        EXPECT_NE(e.debugDescription.find("square"), std::string::npos);
    }
}

TEST(Step, ResolvedTransitionStyleAndTiming) {
    // A transition word takes precedence over flip, even when the word is unknown: "Flip" with
    // flip set to true gives no style instead of falling back to flip. The flag counts only while
    // transition is absent, and then only when true.
    struct Case {
        std::optional<std::string> transition;
        std::optional<bool> flip;
        std::optional<TransitionStyle> style;
    } styles[] = {
        {"fade", true, TransitionStyle::fade},
        {"Flip", true, std::nullopt},
        {std::nullopt, true, TransitionStyle::flip},
        {std::nullopt, false, std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},
        {"crosswarp", std::nullopt, TransitionStyle::crosswarp},
    };
    for (const auto& c : styles) {
        // A fresh step for each row keeps the previous row's transition and flip from leaking in.
        Step s;
        s.transition = c.transition;
        s.flip = c.flip;
        EXPECT_EQ(s.resolvedTransitionStyle(), c.style) << c.transition.value_or("-");
    }

    Step s;
    s.transitionTiming = "snappy";
    EXPECT_EQ(s.resolvedTransitionTiming(), TransitionTimingSpec(TransitionTimingSpec::Kind::spring, 0.35, 0.9));
    // The match is exact, and an unknown word gives the same empty result as no word. A caller
    // that must tell the two apart has to look at transitionTiming itself.
    for (const char* word : {"Snappy", "linear", ""}) {
        s.transitionTiming = word;
        EXPECT_EQ(s.resolvedTransitionTiming(), std::nullopt) << word;
    }
    s.transitionTiming.reset();
    EXPECT_EQ(s.resolvedTransitionTiming(), std::nullopt);
}

TEST(Step, MinimalStepAndTargetWriteOnlyRequiredKeys) {
    Step s;
    s.index = 3;
    s.target = Target(Target::Kind::viewId, "x", std::nullopt, std::nullopt);
    std::string json = encodedJSON(s);
    // Both dwell times and the interaction are written although the test never set them: required
    // fields appear even at their default, because the reader refuses a step without them.
    EXPECT_EQ(keysOf(json), (std::vector<std::string>{"dwellAfterMs", "dwellBeforeMs", "index", "interaction",
                                                      "target"}));
    EXPECT_EQ(keysOf(encodedJSON(s.target)), (std::vector<std::string>{"identifier", "kind"}));
    EXPECT_EQ(decode<Step>(json), s);
    // The id is the index given in the document, not the step's position in a list.
    EXPECT_EQ(s.id(), 3);
}

TEST(Step, CaseListsInDeclarationOrder) {
    // Joining the words with a space after each checks order, count and spelling in one
    // comparison; hence the trailing space in the expected text.
    std::string names;
    for (Interaction i : allInteractions) names += std::string(rawValue(i)) + " ";
    EXPECT_EQ(names, "tap longPress navPush navPop sheetPresent sheetDismiss toggle textEntry scroll swipe "
                     "listSelection ");
    names.clear();
    for (SwipeDirection d : allSwipeDirections) names += std::string(rawValue(d)) + " ";
    EXPECT_EQ(names, "left right up down ");
    EXPECT_EQ(interaction("listSelection"), Interaction::listSelection);
    // Lookup by word returns an empty optional for an unknown spelling and does not throw; turning
    // that into an error is left to the reader.
    EXPECT_EQ(interaction("Tap"), std::nullopt);
    EXPECT_EQ(swipeDirection("down"), SwipeDirection::down);
}

TEST(OutputConfig, OptionalLengthAndNoCorrection) {
    OutputConfig withLength = decode<OutputConfig>(
        R"({"aspect": "vertical", "width": 1920, "height": 1080, "fps": 30, "targetLengthSec": 9, "container": "mov",
            "codec": "hevc"})");
    EXPECT_EQ(withLength.width, 1920);  // not corrected for the aspect
    // Six required keys plus targetLengthSec; after the reset below, the optional key disappears
    // and six remain.
    EXPECT_EQ(keysOf(encodedJSON(withLength)).size(), 7u);
    OutputConfig without = withLength;
    without.targetLengthSec.reset();
    EXPECT_NE(without, withLength);
    EXPECT_EQ(keysOf(encodedJSON(without)).size(), 6u);
    EXPECT_EQ(decode<OutputConfig>(encodedJSON(without)), without);
}

}  // namespace
}  // namespace klipo
