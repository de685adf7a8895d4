/*
 * Checks the window's shape in its two modes, chosen by the first argument of forState: the fixed
 * welcome panel or the resizable editor. The second argument is the screen's usable area, and
 * without one no frame is given.
 */
#include <gtest/gtest.h>

#include "editor/app/shell/WindowModes.hpp"

namespace klipo {
namespace {

TEST(WindowMode, TheWelcomePanelIsFixedFramelessAndCentredOnTheUsableArea) {
    struct Case {
        std::optional<QRect> available;
        std::optional<QRect> frame;
    };
    // The panel is centred within the area and then moved by the area's origin. In the second case
    // x is (1280 - 780) / 2 = 250 and y is 32 + (768 - 500) / 2 = 166.
    const Case cases[] = {
        {QRect(0, 0, 1920, 1080), QRect(570, 290, 780, 500)},
        {QRect(0, 32, 1280, 768), QRect(250, 166, 780, 500)},  // a panel above
        {QRect(1920, 0, 2560, 1440), QRect(2810, 470, 780, 500)},  // the second screen
        {std::nullopt, std::nullopt},  // no screen: size only, where it is
    };
    for (const Case& c : cases) {
        const WindowMode mode = WindowMode::forState(false, c.available);
        EXPECT_TRUE(mode.frameless);
        EXPECT_FALSE(mode.resizable);
        EXPECT_FALSE(mode.menuBarVisible);
        EXPECT_TRUE(mode.draggableBackground);
        EXPECT_EQ(mode.fixedSize, QSize(780, 500));
        EXPECT_EQ(mode.frame, c.frame);
    }
}

TEST(WindowMode, TheEditorFillsTheUsableAreaAboveItsMinimum) {
    const WindowMode mode = WindowMode::forState(true, QRect(0, 32, 1920, 1048));
    EXPECT_FALSE(mode.frameless);
    EXPECT_TRUE(mode.resizable);
    EXPECT_TRUE(mode.menuBarVisible);
    EXPECT_FALSE(mode.draggableBackground);
    EXPECT_EQ(mode.fixedSize, std::nullopt);
    EXPECT_EQ(mode.minimumSize, QSize(1000, 680));
    EXPECT_EQ(mode.frame, QRect(0, 32, 1920, 1048));
    EXPECT_EQ(WindowMode::forState(true, std::nullopt).frame, std::nullopt);
}

}  // namespace
}  // namespace klipo
