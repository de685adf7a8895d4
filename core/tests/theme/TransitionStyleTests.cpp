/*
 * Fixes the set of transition styles, their spelling in JSON and which of them count as accents.
 * The order of allTransitionStyles matters, because names and accents are compared position by
 * position. An unknown name gives nullopt from transitionStyle but a dataCorrupted error when a
 * style is decoded on its own.
 */
#include <gtest/gtest.h>

#include "core/support/JsonCoding.hpp"
#include "core/tests/support/DecodingErrors.hpp"
#include "core/theme/TransitionStyle.hpp"

namespace klipo {
namespace {

TEST(TransitionStyle, OnlyThreeStylesAreAccents) {
    std::vector<TransitionStyle> accents;
    for (TransitionStyle s : allTransitionStyles)
        if (isAccent(s)) accents.push_back(s);
    EXPECT_EQ(accents, (std::vector{TransitionStyle::dreamyZoom, TransitionStyle::crosswarp, TransitionStyle::ripple}));
    EXPECT_FALSE(isAccent(TransitionStyle::fade));
    EXPECT_FALSE(isAccent(TransitionStyle::crossZoom));
}

TEST(TransitionStyle, ParsesOnlyExactRawValues) {
    // Must follow the order of allTransitionStyles and be at least as long, since the loop is
    // bounded by that list's size and not by this array's.
    const char* names[] = {"flip", "wipe", "push", "crossZoom", "dreamyZoom", "crosswarp", "ripple", "fade"};
    for (std::size_t i = 0; i < allTransitionStyles.size(); ++i) {
        EXPECT_EQ(rawValue(allTransitionStyles[i]), names[i]);
        EXPECT_EQ(transitionStyle(names[i]), allTransitionStyles[i]);
    }
    for (const char* other : {"Fade", "cross-zoom", "crossWarp", " flip", ""})
        EXPECT_EQ(transitionStyle(other), std::nullopt) << other;
}

TEST(TransitionStyle, StandaloneUnknownNameFailsToDecode) {
    EXPECT_EQ(decode<TransitionStyle>(R"("ripple")"), TransitionStyle::ripple);
    EXPECT_EQ(encodedJSON(TransitionStyle::crossZoom), R"("crossZoom")");
    EXPECT_EQ(testing::decodingError<TransitionStyle>(R"("Fade")").kind, DecodingError::Kind::dataCorrupted);
}

}  // namespace
}  // namespace klipo
