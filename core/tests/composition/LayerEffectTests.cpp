/*
 * Exercises the layer effect variant, in which a kind string selects the alternative and so
 * decides which other keys are read. LayerEffect::kinds ties the tests together: its order is
 * matched against hand-written effects and range counts by index. Names are case-sensitive, and an
 * unknown kind decodes without error to an effect that has a name but no parameters.
 */
#include "core/composition/LayerEffect.hpp"

#include <gtest/gtest.h>

#include "core/support/JsonCoding.hpp"

namespace klipo {
namespace {

// Decodes and encodes again, so the result shows which defaults were filled in and which keys were
// dropped.
std::string roundTrip(std::string_view json) { return encodedJSON(decode<LayerEffect>(json)); }

// Contrast 9 survives although its legal maximum is 4, because decoding does not enforce ranges.
// Noise writes a seed only if one was given. The unknown "Blur" keeps its name but loses its
// radius, and a missing or null kind becomes the empty string.
TEST(LayerEffectTests, KindOnlyObjectsTakeDefaultsAndWriteEveryKey) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {R"({"kind": "blur"})", "{\n  \"kind\": \"blur\",\n  \"radiusFraction\": 0.01\n}"},
        {R"({"kind": "noise"})", "{\n  \"amount\": 0.08,\n  \"kind\": \"noise\"\n}"},
        {R"({"kind": "noise", "seed": 42})", "{\n  \"amount\": 0.08,\n  \"kind\": \"noise\",\n  \"seed\": 42\n}"},
        {R"({"kind": "colorControls", "contrast": 9})",
         "{\n  \"brightness\": 0,\n  \"contrast\": 9,\n  \"kind\": \"colorControls\",\n  \"saturation\": 1\n}"},
        {R"({"kind": "Blur", "radiusFraction": 0.02})", "{\n  \"kind\": \"Blur\"\n}"},
        {R"({})", "{\n  \"kind\": \"\"\n}"},
        {R"({"kind": null})", "{\n  \"kind\": \"\"\n}"},
    };
    for (const auto& c : cases) EXPECT_EQ(roundTrip(c.in), c.out) << c.in;
}

TEST(LayerEffectTests, KeysOfOtherKindsAreIgnored) {
    auto tint = decode<LayerEffect>(R"({"kind": "tint", "radiusFraction": 0.02})");
    // A radius on a tint leaves it equal to the default tint, and the key is gone when the effect
    // is written again.
    EXPECT_EQ(tint.value, LayerEffect::Value(LayerEffect::Tint{}));
    EXPECT_EQ(encodedJSON(tint).find("radiusFraction"), std::string::npos);
    EXPECT_THROW(decode<LayerEffect>(R"({"kind": "tint", "intensity": "high"})"), DecodingError);
    // A wrong type under a key of another kind is never looked at.
    EXPECT_NO_THROW(decode<LayerEffect>(R"({"kind": "blur", "intensity": "high"})"));
}

TEST(LayerEffectTests, EveryKindRoundTripsWithNonDefaultValues) {
    // The entries must stay in the order of LayerEffect::kinds, since the loop pairs the two by
    // index.
    std::vector<LayerEffect> effects{
        {LayerEffect::Blur{0.02}},
        {LayerEffect::ColorControls{0.1, 1.2, 0.5}},
        {LayerEffect::Tint{RGBAColor(1, 0, 0, 1), 0.3}},
        {LayerEffect::Duotone{RGBAColor(0, 0, 0.2, 1), RGBAColor(1, 0.9, 0.5, 1)}},
        {LayerEffect::Vignette{1, 2}},
        {LayerEffect::Glow{1, 0.02}},
        {LayerEffect::Noise{0.1, -7}},
        {LayerEffect::Pixelate{0.05}},
        {LayerEffect::ChromaticAberration{0.005}},
    };
    for (std::size_t i = 0; i < effects.size(); ++i) {
        EXPECT_EQ(effects[i].kindName(), LayerEffect::kinds[i]);
        EXPECT_EQ(decode<LayerEffect>(encodedJSON(effects[i])), effects[i]) << LayerEffect::kinds[i];
    }
}

TEST(LayerEffectTests, ParamsAndLegalRangesShareNamesAndOrder) {
    // Counts follow the order of kinds. Duotone, the fourth, has only colours and so no numeric
    // ranges, and the tint's single range is its intensity, not its colour.
    std::size_t rangeCounts[] = {1, 3, 1, 0, 2, 2, 1, 1, 1};
    for (std::size_t i = 0; i < LayerEffect::kinds.size(); ++i) {
        auto effect = decode<LayerEffect>("{\"kind\": \"" + std::string(LayerEffect::kinds[i]) + "\"}");
        auto params = effect.params();
        auto ranges = LayerEffect::legalRanges(LayerEffect::kinds[i]);
        ASSERT_EQ(ranges.size(), rangeCounts[i]);
        ASSERT_EQ(params.size(), ranges.size());
        // Parameters and ranges are matched by position, so both lists must use one order. Each
        // default must also lie inside its own range, or a freshly made effect would already be
        // out of bounds.
        for (std::size_t k = 0; k < params.size(); ++k) {
            EXPECT_EQ(params[k].first, ranges[k].param);
            EXPECT_TRUE(ranges[k].min <= params[k].second && params[k].second <= ranges[k].max)
                << "default outside its range: " << ranges[k].param;
        }
    }
    auto cc = LayerEffect::legalRanges("colorControls");
    EXPECT_EQ(cc[1], (LayerEffect::Range{"contrast", 0.25, 4}));
    EXPECT_TRUE(LayerEffect::legalRanges("").empty());
    // Range lookup is case-sensitive and returns an empty list for a name it does not know, so
    // callers need no separate check before looping.
    EXPECT_TRUE(LayerEffect::legalRanges("Blur").empty());
    LayerEffect unknown = decode<LayerEffect>("{}");
    EXPECT_EQ(unknown.kindName(), "");
    EXPECT_TRUE(unknown.params().empty());
}

}  // namespace
}  // namespace klipo
