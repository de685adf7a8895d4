/*
 * Pins down two rules of the timeline palette: which colour each kind of layer gets, and where
 * text from a document is cut. Both work on plain values, with no widget.
 */
#include <gtest/gtest.h>

#include "editor/design/ControlTheme.hpp"
#include "editor/timeline/tests/support/TimelineFixture.hpp"
#include "editor/timeline/views/TimelinePalette.hpp"

namespace klipo {
namespace {

// Text must match the accent exactly. The other five kinds are compared with the accent but not
// with one another, and each has to be dynamic, so that it can differ between light and dark.
TEST(TimelinePalette, KindsHaveALightAndADarkColourAndTextTakesTheAccent) {
    using namespace timelinefixture;
    const ControlTheme& theme = ControlTheme::theme();
    EXPECT_EQ(TimelinePalette::kind(layer(text("a")), theme), theme.accent);
    const LayerContent others[] = {device("d.png"), image("i.png"), video("v.mov"), shape(), fill()};
    for (const LayerContent& content : others) {
        SCOPED_TRACE(std::string(content.kindName()));
        const Color color = TimelinePalette::kind(layer(content), theme);
        EXPECT_TRUE(color.isDynamic());
        EXPECT_NE(color, theme.accent);
    }
    EXPECT_TRUE(TimelinePalette::teal().isDynamic());
}

// The bound counts characters as a reader sees them, not QChars. Two joined emoji followed by an
// x, cut to 2, keep both emoji whole and lose only the x.
TEST(TimelinePalette, DocumentTextIsBoundedOnCharacterBoundaries) {
    const QString family = QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");
    const QString accented = QString::fromUtf8("e\xCC\x81");
    struct Case {
        const char* name;
        QString text;
        int max;
        QString expected;
    } cases[] = {
        {"cut after three", QStringLiteral("Hello"), 3, QStringLiteral("Hel")},
        {"within the bound", QStringLiteral("Hi"), 3, QStringLiteral("Hi")},
        {"a joined emoji is one character", family + family + QStringLiteral("x"), 2, family + family},
        {"a combining mark stays with its letter", accented.repeated(4), 2, accented.repeated(2)},
        {"a megabyte", QString(1 << 20, QLatin1Char('w')), 256, QString(256, QLatin1Char('w'))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(boundedText(c.text, c.max), c.expected);
    }
}

}  // namespace
}  // namespace klipo
