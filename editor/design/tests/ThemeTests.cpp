/*
 * Exercises themes, colour schemes and the painting that depends on them with real widgets and
 * small images. Widgets look up their theme and scheme through their parents and end at shared
 * defaults, so the tests build short parent chains and change one link at a time. Painting is
 * judged by sampled pixels, and work that widgets post for later is run by hand with
 * processEvents. Tests that switch the shared scheme use a fixture that restores it.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include "editor/design/ControlTheme.hpp"
#include "editor/design/Painting.hpp"
#include "editor/design/Surfaces.hpp"
#include "editor/design/Symbols.hpp"
#include "editor/design/SystemAppearance.hpp"
#include "editor/design/ThemeEnvironment.hpp"
#include "editor/design/ThemedCard.hpp"
#include "editor/design/ThemedLabel.hpp"
#include "editor/design/WindowAccessor.hpp"
#include "editor/design/tests/WidgetTestSupport.hpp"

namespace klipo {
namespace {

// Leaves the desktop light for the next test whatever happens.
struct Appearance : ::testing::Test {
    // gtest runs this after a failed ASSERT too, and the singleton would otherwise carry the dark
    // scheme into later tests.
    void TearDown() override { SystemAppearance::instance().setScheme(ColorScheme::light); }
};

TEST_F(Appearance, SwitchingTheDesktopRepaintsWithTheSameTheme) {
    // Full blocks give a solid run of ink, so the sampled pixel shows the text colour and not a
    // gap between strokes. The colour is named by a member pointer, not passed as a fixed value.
    ThemedLabel label(QStringLiteral("██████"), QFont(), &ControlTheme::labelColor);
    label.resize(60, 20);
    const QColor light = test::pixel(&label, {10, 10});
    SystemAppearance::instance().setScheme(ColorScheme::dark);
    const QColor dark = test::pixel(&label, {10, 10});
    EXPECT_LT(light.lightness(), 60);
    EXPECT_GT(dark.lightness(), 190);
}

// 1 means dark and 2 means light, whatever the second argument says. Other numbers, such as 0 for
// no preference or the unknown 7, keep the scheme passed in.
TEST(SystemAppearance, PortalNumbersMapToSchemes) {
    EXPECT_EQ(SystemAppearance::schemeFromPortal(1, ColorScheme::light), ColorScheme::dark);
    EXPECT_EQ(SystemAppearance::schemeFromPortal(2, ColorScheme::dark), ColorScheme::light);
    EXPECT_EQ(SystemAppearance::schemeFromPortal(0, ColorScheme::dark), ColorScheme::dark);
    EXPECT_EQ(SystemAppearance::schemeFromPortal(7, ColorScheme::light), ColorScheme::light);
}

TEST_F(Appearance, ThemeAndSchemeComeFromTheNearestContainer) {
    QWidget root;
    auto* inner = new QWidget(&root);
    auto* leaf = new QWidget(inner);
    EXPECT_EQ(ControlTheme::of(leaf).labelColor, ControlTheme::theme().labelColor);
    EXPECT_EQ(ControlTheme::of(nullptr).accent, ControlTheme::theme().accent);

    ControlTheme roomy = ControlTheme::theme();
    roomy.density = Density::roomy;
    ControlTheme::setFor(&root, roomy);
    // The leaf finds this through inner, which has no theme of its own yet.
    EXPECT_EQ(ControlTheme::of(leaf).density, Density::roomy);
    ControlTheme red = ControlTheme::theme();
    red.accent = Color::hex(0xFF0000);
    ControlTheme::setFor(inner, red);
    EXPECT_EQ(ControlTheme::of(leaf).accent, Color::hex(0xFF0000));
    EXPECT_EQ(ControlTheme::of(&root).density, Density::roomy);
    // Clearing uncovers the root's theme again, not the default one.
    ControlTheme::clearFor(inner);
    EXPECT_EQ(ControlTheme::of(leaf).density, Density::roomy);

    EXPECT_EQ(colorScheme(leaf), ColorScheme::light);
    // The override reaches the widgets below inner, while root keeps following the desktop.
    OptionalColorScheme::apply(inner, ColorScheme::dark);
    EXPECT_EQ(colorScheme(leaf), ColorScheme::dark);
    EXPECT_EQ(colorScheme(&root), ColorScheme::light);
    OptionalColorScheme::apply(inner, std::nullopt);
    // The desktop turns dark so that the next check can tell a removed override from one still in
    // force.
    SystemAppearance::instance().setScheme(ColorScheme::dark);
    EXPECT_EQ(colorScheme(leaf), ColorScheme::dark);
    OptionalColorScheme::apply(inner, ColorScheme::light);
    EXPECT_EQ(colorScheme(leaf), ColorScheme::light);
}

TEST(ThemedCard, CaptionIsTheTitleInCapitals) {
    EXPECT_EQ(ThemedCard::caption(QStringLiteral("Text animation")), "TEXT ANIMATION");
    EXPECT_EQ(ThemedCard::caption(QString::fromUtf8("Straße")), "STRASSE");
    EXPECT_EQ(ThemedCard::caption(QString::fromUtf8("istanbul")), "ISTANBUL");
    ThemedCard card(QStringLiteral("Scene"), new QWidget);
    EXPECT_EQ(card.findChild<ThemedLabel*>()->text(), "SCENE");
}

TEST(ThemedCard, DensityChangesOnlyTheGapAndTheCardSpansItsColumn) {
    QWidget column;
    auto* layout = new QVBoxLayout(&column);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget;
    content->setFixedSize(40, 20);
    auto* card = new ThemedCard(QStringLiteral("Appearance"), content);
    layout->addWidget(card);
    column.resize(400, 200);
    column.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(card->width(), 400);
    // Centred in the 376 points between the paddings, the content would start at 180 instead.
    EXPECT_EQ(content->x(), 12);  // leading edge, inside the padding
    EXPECT_EQ(card->layout()->spacing(), 7);
    EXPECT_EQ(card->layout()->contentsMargins(), QMargins(12, 12, 12, 12));

    ControlTheme roomy = ControlTheme::theme();
    roomy.density = Density::roomy;
    // No events are processed after this, so the card has to update its layout within the call.
    ControlTheme::setFor(&column, roomy);
    EXPECT_EQ(card->layout()->spacing(), 12);
    EXPECT_EQ(card->layout()->contentsMargins(), QMargins(12, 12, 12, 12));
}

// Built first and handed to a themed container afterwards, as a section
// made in one piece and then placed: the container's padding from the start.
TEST(ThemedCard, TakesTheThemeOfTheContainerItIsPlacedInAfterBuilding) {
    ControlTheme flat = ControlTheme::theme();
    flat.card.padding = 4;
    QWidget column;
    ControlTheme::setFor(&column, flat);
    auto* layout = new QVBoxLayout(&column);
    auto* section = new QWidget;
    // At this point section has no themed parent, so the card can only see the default padding of
    // 12. It comes under column when section is added to the layout below.
    auto* card = new ThemedCard(QStringLiteral("Text"), new QWidget, section);
    (new QVBoxLayout(section))->addWidget(card);
    layout->addWidget(section);
    column.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(card->layout()->contentsMargins(), QMargins(4, 4, 4, 4));
}

// A new QImage holds undefined pixels. Starting from full transparency means that any alpha found
// later was painted by the code under test.
QImage canvas(QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// The card covers 10 to 110 across and 10 to 70 down. A stroke of 4 centred on the edge would
// start at 8 and colour pixel 9, while one drawn inside covers 10 to 14.
TEST(CardChrome, StrokeStaysInsideAndTheRingOnlyWhenAskedFor) {
    ControlTheme t = ControlTheme::theme();
    t.card.fill = SurfaceStyle::clear();
    t.card.stroke = Color::hex(0xFF0000);
    t.card.strokeWidth = 4;
    QImage image = canvas({120, 80});
    {
        // The inner scope ends the painter before the image is read.
        QPainter p(&image);
        themedCardChrome(p, QRectF(10, 10, 100, 60), t, 16, ColorScheme::light);
    }
    EXPECT_EQ(qAlpha(image.pixel(9, 40)), 0);
    EXPECT_EQ(qAlpha(image.pixel(111, 40)), 0);
    EXPECT_EQ(qAlpha(image.pixel(60, 9)), 0);
    EXPECT_GT(qRed(image.pixel(11, 40)), 200);
    EXPECT_GT(qRed(image.pixel(60, 12)), 200);

    // With a clear fill and no stroke, the ring is the one thing left that can leave alpha. White
    // at 0.4 is an alpha of about 102, so the limit of 60 leaves room for antialiasing.
    t.card.strokeWidth = 0;
    t.card.highlight = true;
    QImage ring = canvas({120, 80});
    {
        QPainter p(&ring);
        themedCardChrome(p, QRectF(10, 10, 100, 60), t, 16, ColorScheme::light);
    }
    EXPECT_GT(qAlpha(ring.pixel(60, 10)), 60);  // top edge: white at 0.4
    EXPECT_LT(qAlpha(ring.pixel(60, 69)), 10);  // bottom edge: gone
    t.card.highlight = false;
    QImage none = canvas({120, 80});
    {
        QPainter p(&none);
        themedCardChrome(p, QRectF(10, 10, 100, 60), t, 16, ColorScheme::light);
    }
    EXPECT_EQ(qAlpha(none.pixel(60, 10)), 0);
}

TEST(SurfaceFill, OpaqueTintHidesTheMaterialAndGradientsFollowTheAngle) {
    QImage image = canvas({40, 40});
    {
        QPainter p(&image);
        paintSurface(p, continuousRoundedRect(QRectF(0, 0, 40, 40), 0),
                     SurfaceStyle::material(MaterialKind::thin, Color::hex(0x00FF00), 1), ColorScheme::light);
    }
    EXPECT_EQ(image.pixelColor(20, 20), QColor(0, 255, 0));

    QImage down = canvas({40, 40});
    {
        QPainter p(&down);
        paintSurface(p, continuousRoundedRect(QRectF(0, 0, 40, 40), 0),
                     SurfaceStyle::gradient({Color::hex(0x000000), Color::hex(0xFFFFFF)}, 90), ColorScheme::light);
    }
    // A ramp over 40 rows gives about 10 in row 1 and 245 in row 38, so the limits of 20 and 235
    // allow for small differences in sampling.
    EXPECT_LT(down.pixelColor(20, 1).red(), 20);
    EXPECT_GT(down.pixelColor(20, 38).red(), 235);
    // At 90 degrees the colour runs downwards, so both ends of a row must match.
    EXPECT_NEAR(down.pixelColor(1, 20).red(), down.pixelColor(38, 20).red(), 2);
}

TEST(FloatingPanel, CastsAShadowBelowAndClipsItsChildren) {
    QWidget workspace;
    workspace.resize(200, 160);
    workspace.setAutoFillBackground(true);
    workspace.setPalette(QPalette(Qt::white));
    auto* opaque = new QWidget;
    opaque->setAutoFillBackground(true);
    opaque->setPalette(QPalette(Qt::red));
    FloatingPanel* panel = floatingPanelBackground(opaque, ControlTheme::theme());
    // Joining the workspace before it is shown makes the panel appear along with it.
    panel->setParent(&workspace);
    panel->setGeometry(40, 40, 120, 80);
    workspace.show();
    QCoreApplication::processEvents();

    QImage image(workspace.size(), QImage::Format_ARGB32_Premultiplied);
    workspace.render(&image);
    // The child's red is cut off at the rounded corner (only the faint
    // shadow shows there), kept in the middle.
    EXPECT_GT(image.pixelColor(41, 41).green(), 200);
    EXPECT_EQ(image.pixelColor(100, 80), QColor(Qt::red));
    // Shadow: darker just below the panel than just above it.
    EXPECT_LT(image.pixelColor(100, 124).lightness(), 250);
    // The panel fills rows 40 to 119. The sample below is five rows away and the one above only
    // three, yet the lower one must be darker, which shows that the shadow is shifted down.
    EXPECT_LT(image.pixelColor(100, 124).lightness(), image.pixelColor(100, 37).lightness());
    EXPECT_EQ(image.pixelColor(5, 5), QColor(Qt::white));
}

TEST(Symbols, KnownNamesDrawAndUnknownOnesDrawNothing) {
    EXPECT_TRUE(Symbols::exists(QStringLiteral("folder")));
    EXPECT_TRUE(Symbols::exists(QStringLiteral("magnifyingglass")));
    EXPECT_FALSE(Symbols::exists(QStringLiteral("no.such.symbol")));
    QImage drawn = canvas({32, 32}), blank = canvas({32, 32});
    {
        QPainter p(&drawn);
        Symbols::paint(p, QStringLiteral("folder"), QRectF(0, 0, 32, 32), Qt::red);
        QPainter q(&blank);
        Symbols::paint(q, QStringLiteral("no.such.symbol"), QRectF(0, 0, 32, 32), Qt::red);
    }
    int inked = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const QColor c = drawn.pixelColor(x, y);
            // Faint antialiased edge pixels are skipped, since their colour loses precision in the
            // premultiplied format.
            if (c.alpha() > 200) {
                ++inked;
                EXPECT_EQ(c.rgb(), QColor(Qt::red).rgb());
            }
            EXPECT_EQ(qAlpha(blank.pixel(x, y)), 0);
        }
    EXPECT_GT(inked, 50);
}

TEST(WindowAccessor, ReportsItsWindowOnceAfterItSitsInOne) {
    // Declared before the windows, so it outlives them and the accessor that ends up as their
    // child and holds a reference to it.
    std::vector<QWidget*> reported;
    auto* accessor = new WindowAccessor([&](QWidget* w) { reported.push_back(w); });
    QCoreApplication::processEvents();
    EXPECT_TRUE(reported.empty());  // created outside any window

    QWidget window;
    window.show();
    accessor->setParent(&window);  // a parent change posts a step
    accessor->show();              // so does showing: two steps pending
    EXPECT_TRUE(reported.empty());  // nothing before the posted step runs
    QCoreApplication::processEvents();
    // Two pending steps must still give a single report. The ASSERT also guards the read of the
    // first element below.
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], &window);

    QWidget other;
    other.show();
    // Once it has reported, the accessor stays silent even when it moves to another window.
    accessor->setParent(&other);
    QCoreApplication::processEvents();
    EXPECT_EQ(reported.size(), 1u);
}

TEST(WindowAccessor, ContentBuiltBeforeItsWindowWaitsForIt) {
    int calls = 0;
    QWidget* resolved = nullptr;
    auto* content = new QWidget;  // built before it is placed
    auto* accessor = new WindowAccessor([&](QWidget* w) {
        ++calls;
        resolved = w;
    }, content);
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 0);  // the creation step ran and found no window

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // This gives content a new parent but not the accessor inside it, so the accessor gets no
    // parent change of its own to react to.
    layout->addWidget(content);
    EXPECT_EQ(calls, 0);
    window.show();  // the first update after placement posts the step
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(resolved, &window);
    EXPECT_TRUE(accessor->isResolved());
}

}  // namespace
}  // namespace klipo
