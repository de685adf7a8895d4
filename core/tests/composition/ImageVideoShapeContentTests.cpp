/*
 * Fixes how image, video and shape payloads, and the fill inside a shape, read and write JSON.
 * Empty objects give the defaults, unknown names fall back, and wrongly typed values mostly fail.
 * What is written differs by type: a value left out at its default in one payload can be a fixed
 * key in another, so the tests compare exact text. Round trips then confirm that the omitted keys
 * lose nothing but the video's start mark.
 */
#include "core/composition/ImageVideoShapeContent.hpp"

#include <gtest/gtest.h>

#include "core/support/JsonCoding.hpp"

namespace klipo {
namespace {

TEST(ImageVideoShapeContentTests, EmptyObjectsReadDefaultsAndWriteTheirKeptKeys) {
    auto image = decode<ImageContent>("{}");
    EXPECT_EQ(image, ImageContent{});
    EXPECT_EQ(encodedJSON(image), "{\n  \"cornerRadiusFraction\": 0,\n  \"path\": \"\"\n}");

    auto video = decode<VideoContent>("{}");
    EXPECT_EQ(video, VideoContent{});
    EXPECT_TRUE(video.holdLastFrame);
    // The corner radius is left out for a default video, though a default image writes it as 0.
    // Holding the last frame is on by default, so that key appears only when it is off.
    EXPECT_EQ(encodedJSON(video), "{\n  \"fit\": \"cover\",\n  \"path\": \"\"\n}");

    auto shape = decode<ShapeContent>("{}");
    EXPECT_EQ(shape, ShapeContent{});
    EXPECT_EQ(encodedJSON(shape),
              "{\n  \"blurRadiusFraction\": 0,\n  \"cornerRadiusFraction\": 0,\n  \"fill\": {\n"
              "    \"color\": {\n      \"a\": 1,\n      \"b\": 1,\n      \"g\": 1,\n      \"r\": 1\n    },\n"
              "    \"kind\": \"solid\"\n  },\n  \"heightFraction\": 0.3,\n  \"shape\": \"rect\",\n"
              "  \"widthFraction\": 0.3\n}");
}

TEST(ImageVideoShapeContentTests, VideoWritesOnlyNonDefaultsAndDropsTheStartMark) {
    VideoContent video;
    // The clip type can hold a start mark, but the video payload does not store one, so it is
    // expected to be lost on the way through.
    video.clip = VideoClip{"clips/a.mov", 1.5, 4.0, MarkRef{"Tap", std::nullopt, 0}};
    video.fit = VideoFit::contain;
    video.rect = NormalizedRect{0.1, 0.2, 0.5, 0.5};
    // Negative zero compares equal to 0 and therefore counts as the default. Writing it would add
    // a key that carries no information.
    video.cornerRadiusFraction = -0.0;
    video.holdLastFrame = false;
    std::string json = encodedJSON(video);
    for (const char* key : {"trimStartSec", "trimEndSec", "rect", "holdLastFrame"})
        EXPECT_NE(json.find(key), std::string::npos) << key;
    EXPECT_EQ(json.find("cornerRadiusFraction"), std::string::npos);
    EXPECT_EQ(json.find("trimStartMark"), std::string::npos);
    auto back = decode<VideoContent>(json);
    EXPECT_FALSE(back.clip.trimStartMark);
    // The mark is the one intended difference, so it is cleared here before the whole values are
    // compared.
    video.clip.trimStartMark.reset();
    EXPECT_EQ(back, video);
    // A start mark in the payload object is ignored on reading too.
    EXPECT_FALSE(decode<VideoContent>(R"({"trimStartMark": "Tap"})").clip.trimStartMark);
}

TEST(ImageVideoShapeContentTests, DiscriminatorsFallBackInsteadOfFailing) {
    // An unknown string falls back to cover, whereas a number in the same place is an error.
    EXPECT_EQ(decode<VideoContent>(R"({"fit": "Contain"})").fit, VideoFit::cover);
    EXPECT_EQ(decode<VideoContent>(R"({"fit": "contain"})").fit, VideoFit::contain);
    EXPECT_THROW(decode<VideoContent>(R"({"fit": 1})"), DecodingError);
    EXPECT_EQ(decode<ShapeContent>(R"({"shape": "circle"})").shape, ShapeKind::rect);
    EXPECT_EQ(decode<ShapeContent>(R"({"shape": "ellipse"})").shape, ShapeKind::ellipse);

    // Only the exact kind "gradient" selects a gradient. A gradient object without a kind still
    // reads as solid white, and a numeric kind falls back to solid yet keeps its colour. With kind
    // "gradient", a missing gradient takes the standard one and any colour is ignored.
    struct Case {
        const char* json;
        ShapeFill expected;
    } fills[] = {
        {R"({"gradient": {"stops": [], "angleDegrees": 90}})", ShapeFill::solid(RGBAColor::white)},
        {R"({"kind": 3, "color": {"r": 1, "g": 0, "b": 0, "a": 1}})", ShapeFill::solid(RGBAColor(1, 0, 0, 1))},
        {R"({"kind": "Gradient"})", ShapeFill::solid(RGBAColor::white)},
        {R"({"kind": "gradient"})", ShapeFill::gradient(LinearGradient::standard())},
        {R"({"kind": "gradient", "color": {"r": 1, "g": 0, "b": 0, "a": 1}})",
         ShapeFill::gradient(LinearGradient::standard())},
    };
    for (const auto& c : fills) EXPECT_EQ(decode<ShapeFill>(c.json), c.expected) << c.json;
    EXPECT_THROW(decode<ShapeFill>("[]"), DecodingError);
    // Leniency stops at the kind: a colour that is present must have all its components.
    EXPECT_THROW(decode<ShapeFill>(R"({"kind": "solid", "color": {"r": 1}})"), DecodingError);

    std::string gradient = encodedJSON(decode<ShapeFill>(R"({"kind": "gradient"})"));
    EXPECT_NE(gradient.find("\"stops\""), std::string::npos);
    EXPECT_EQ(decode<ShapeFill>(gradient), ShapeFill::gradient(LinearGradient::standard()));
}

TEST(ImageVideoShapeContentTests, ImageRoundTripsAndWrongTypesFail) {
    // The optional rect is set so that the round trip covers it as well as the keys that are
    // written regardless.
    ImageContent image{"shots/a.png", 0.4, 0.05, NormalizedRect{0, 0.1, 1, 0.8}};
    EXPECT_EQ(decode<ImageContent>(encodedJSON(image)), image);
    EXPECT_THROW(decode<ImageContent>(R"({"path": 5})"), DecodingError);
    EXPECT_THROW(decode<ShapeContent>(R"({"widthFraction": "wide"})"), DecodingError);
}

}  // namespace
}  // namespace klipo
