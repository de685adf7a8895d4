/*
 * Checks the text form of a CompositionSpec in both directions: text() writes it, and decode()
 * returns a variant holding either the spec or a message for the user. The failure cases go
 * through messageOf(), which reduces that variant to one string. The decoding cases pass
 * std::nullopt as the second argument, so they run without a bundle.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/authoring/SpecJsonText.hpp"
#include "core/project/CompositionProjectBundle.hpp"

namespace klipo {
namespace {

// Text that unexpectedly decodes gives "(decoded)", so a failed comparison prints something
// readable instead of throwing from std::get.
std::string messageOf(std::string_view text) {
    auto result = SpecJsonText::decode(text, std::nullopt);
    const std::string* message = std::get_if<std::string>(&result);
    return message ? *message : "(decoded)";
}

CompositionSpec sample() {
    CompositionSpec spec;
    spec.output = {1920, 1080, 30};
    CompositionScene scene;
    scene.durationSec = 2.5;
    CompositionLayer layer;
    ImageContent image;
    image.path = "assets/shot.png";
    layer.content = {image};
    scene.layers.push_back(layer);
    // Both entries are copies, so changing the second duration below leaves the first at 2.5 s.
    spec.scenes = {scene, scene};
    spec.scenes[1].durationSec = 2;
    return spec;
}

TEST(SpecJsonText, TextRoundTripsAndIsTheBundleForm) {
    const CompositionSpec spec = sample();
    const std::string text = SpecJsonText::text(spec);
    EXPECT_NE(text.find("assets\\/shot.png"), std::string::npos);  // the bundle escapes "/"
    EXPECT_NE(text.find("\n  \""), std::string::npos);             // indented
    EXPECT_LT(text.find("\"output\""), text.find("\"scenes\""));  // sorted
    auto decoded = SpecJsonText::decode(text, std::nullopt);
    ASSERT_TRUE(std::holds_alternative<CompositionSpec>(decoded));
    EXPECT_EQ(std::get<CompositionSpec>(decoded), spec);
}

TEST(SpecJsonText, ADocumentJsonCannotHoldGivesAnEmptyObject) {
    CompositionSpec spec = sample();
    // JSON has no notation for NaN, so one such number makes text() give up the whole document
    // without throwing.
    spec.scenes[0].durationSec = std::nan("");
    EXPECT_EQ(SpecJsonText::text(spec), "{}");
}

TEST(SpecJsonText, MessagesForTextThatDoesNotDecode) {
    // rfind with position 0 matches only a prefix, which leaves the parser's own wording after the
    // dash open.
    EXPECT_EQ(messageOf("{").rfind("Invalid JSON \u2014 ", 0), 0u) << messageOf("{");
    EXPECT_EQ(messageOf(R"({"scenes":[{"durationSec":2,"layers":[{"kind":"image"}]}]})"),
              "Missing key \"image\" at scenes.Index 0.layers.Index 0.");
    const std::string fps = messageOf(R"({"output":{"fps":"60"}})");
    EXPECT_NE(fps.find(" (at output.fps)"), std::string::npos) << fps;
    // The message must be longer than its location suffix, so a reason has to stand in front of
    // it.
    EXPECT_GT(fps.size(), std::string(" (at output.fps)").size());
    const std::string root = messageOf("[]");
    EXPECT_NE(root.find("(at root)"), std::string::npos) << root;
    EXPECT_EQ(messageOf("{\"seed\":\"\xff\"}"), "Text is not valid UTF-8.");
}

TEST(SpecJsonText, TextAboveTheBundleCapIsRefused) {
    // Spaces between the braces keep this syntactically valid JSON, so the one byte above the cap
    // is what gets it refused.
    std::string huge(CompositionProjectBundle::maxSpecBytes + 1, ' ');
    huge.front() = '{';
    huge.back() = '}';
    EXPECT_EQ(messageOf(huge), "The composition document is larger than 64 MiB.");
}

TEST(SpecJsonText, MarksStayUnresolvedWithoutABundle) {
    const std::string text = R"({"scenes":[{"durationSec":3,"layers":[{"kind":"shape",
        "fromMark":{"layer":"phone","mark":"tap"}}]}]})";
    auto decoded = SpecJsonText::decode(text, std::nullopt);
    // The streamed std::get runs only when the assertion fails; on success it would throw, because
    // the variant then holds the spec.
    ASSERT_TRUE(std::holds_alternative<CompositionSpec>(decoded)) << std::get<std::string>(decoded);
    EXPECT_TRUE(std::get<CompositionSpec>(decoded).scenes[0].layers[0].fromMark.has_value());
}

TEST(SpecJsonText, BeatsResolveAgainstTheMusicBed) {
    const std::string text = R"({"audio":{"music":{"path":"a.m4a","bpm":120}},
        "scenes":[{"durationBeats":4,"layers":[]}]})";
    auto decoded = SpecJsonText::decode(text, std::nullopt);
    ASSERT_TRUE(std::holds_alternative<CompositionSpec>(decoded)) << std::get<std::string>(decoded);
    // Four beats at 120 bpm last 4 × 60 / 120 = 2 seconds.
    EXPECT_EQ(std::get<CompositionSpec>(decoded).scenes[0].durationSec, 2);
}

TEST(SpecJsonText, InMemoryStatus) {
    CompositionSpec spec = sample();
    // The time is the sum of the scene durations, 2.5 + 2, printed with two decimals.
    EXPECT_EQ(SpecJsonText::inMemoryStatus(spec), "1920\u00d71080 \u2014 4.50s");
}

}  // namespace
}  // namespace klipo
