// Every control of the editor's design system in one window, following the
// desktop's light or dark appearance live. Prints "ready" once the window is
// on screen and "scheme light" / "scheme dark" after each repaint for a new
// appearance, so a script can take screenshots at the right moments.
#include <cstdio>

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "editor/design/ControlTheme.hpp"
#include "editor/design/Painting.hpp"
#include "editor/design/PlatformLook.hpp"
#include "editor/design/ScrubField.hpp"
#include "editor/design/Surfaces.hpp"
#include "editor/design/Symbols.hpp"
#include "editor/design/SystemAppearance.hpp"
#include "editor/design/ThemeEnvironment.hpp"
#include "editor/design/ThemedButtonStyle.hpp"
#include "editor/design/ThemedCard.hpp"
#include "editor/design/ThemedLabel.hpp"
#include "editor/design/ThemedSegmented.hpp"
#include "editor/design/ThemedSlider.hpp"
#include "editor/design/ThemedToggle.hpp"
#include "editor/design/Typography.hpp"
#include "editor/design/WindowAccessor.hpp"

using namespace klipo;

namespace {

// The working area: the workspace colour behind everything.
class Workspace : public QWidget {
protected:
    // Theme and scheme are looked up at each paint, so a repaint is enough to show a new
    // appearance.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), qcolor(ControlTheme::of(this).workspaceColor, colorScheme(this)));
    }
};

// Stacks the children from top to bottom without outer margins. The returned widget has no parent
// yet: it takes over the children through its layout, and the layout or widget it is placed in
// becomes its owner in turn.
QWidget* column(std::initializer_list<QWidget*> children, int spacing) {
    auto* w = new QWidget;
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    for (QWidget* c : children) l->addWidget(c);
    return w;
}

// The sideways twin of column(), with the same ownership. The trailing stretch takes the spare
// width and packs the children at the leading edge; without it they share the whole width.
QWidget* row(std::initializer_list<QWidget*> children, int spacing, bool trailingStretch = true) {
    auto* w = new QWidget;
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    for (QWidget* c : children) l->addWidget(c);
    if (trailingStretch) l->addStretch(1);
    return w;
}

// The role is a pointer to a ControlTheme member, so a caller names a field of the theme and not a
// fixed colour. A weight of -1 keeps the style's own.
ThemedLabel* text(const QString& s, TextStyle style, ThemedLabel::ColorRole role = &ControlTheme::labelColor,
                  int weight = -1) {
    return new ThemedLabel(s, Typography::font(style, weight), role);
}

// Builds the tree inside out: controls go into rows, rows into a column, columns into cards and
// the cards into one panel. The number after a segment list is the value of the selected segment,
// not its position; the first picker's 1 is the value paired with "Line rise".
QWidget* inspector() {
    auto* textCard = new ThemedCard(
        QStringLiteral("Text animation"),
        column({new ThemedSegmented({{QStringLiteral("Word pop"), 0}, {QStringLiteral("Line rise"), 1},
                                     {QStringLiteral("Fade up"), 2}},
                                    1),
                row({new ScrubField(QStringLiteral("Duration"), 2.5, {0.5, 30}, QStringLiteral("%.1fs")),
                     new ScrubField(QStringLiteral("Angle"), 45, {0, 360}, QStringLiteral("%.0f°"))},
                    8),
                row({ScrubField::integer(QStringLiteral("X"), 540, -960, 1920, QStringLiteral("%.0f")),
                     ScrubField::integer(QStringLiteral("Y"), 960, -540, 1080, QStringLiteral("%.0f"))},
                    8),
                new ThemedToggle(QStringLiteral("Loop words"), true)},
               8));
    auto* audioCard = new ThemedCard(
        QStringLiteral("Audio"),
        column({new ThemedToggle(QStringLiteral("Mute"), false),
                new ScrubField(QStringLiteral("Volume"), 0.8, {0, 1.5}, QStringLiteral("%.2f")),
                new ThemedSlider(QStringLiteral("Ducking"), 0.35, {0, 1}, QStringLiteral("%.2f"))},
               8));
    auto* fillCard = new ThemedCard(
        QStringLiteral("Background"),
        column({new ThemedSegmented({{QStringLiteral("Solid"), 0}, {QStringLiteral("Gradient"), 1},
                                     {QStringLiteral("Image"), 2}},
                                    1),
                new ScrubField(std::nullopt, 0.25, {0, 1})},
               8));
    auto* content = column({text(QStringLiteral("Inspector"), TextStyle::headline), textCard, audioCard, fillCard}, 10);
    content->layout()->setContentsMargins(12, 14, 12, 14);
    // The cast holds because column() installs a QVBoxLayout. The stretch takes the spare height,
    // so the cards stay together at the top.
    static_cast<QVBoxLayout*>(content->layout())->addStretch(1);
    auto* panel = floatingPanelBackground(content, ControlTheme::theme());
    panel->setFixedWidth(300);
    return panel;
}

// A flat button that paints its symbol itself. The widget is 12 wider and higher than the symbol,
// 6 on each side, so size 16 gives a 28 by 28 button around a 16 by 16 symbol.
class IconButton : public QPushButton {
public:
    IconButton(const QString& symbol, int size) : symbol_(symbol), size_(size) {
        setFixedSize(size + 12, size + 12);
        setFlat(true);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ControlTheme theme = ControlTheme::of(this);
        const ColorScheme scheme = colorScheme(this);
        if (underMouse() || isDown()) {
            QColor hover = qcolor(theme.labelColor, scheme);
            hover.setAlphaF(isDown() ? 0.14f : 0.07f);
            p.fillPath(continuousRoundedRect(rect(), 7), hover);
        }
        Symbols::paint(p, symbol_, QRectF(rect()).adjusted(6, 6, -6, -6), qcolor(theme.labelColor, scheme));
    }

private:
    QString symbol_;
    int size_;
};

QWidget* transportBar() {
    auto* time = text(QStringLiteral("00:04.20 / 00:15.00"), TextStyle::caption, &ControlTheme::valueColor);
    // Replaces the caption font with its monospaced form, so a time with the same number of
    // characters has the same width whatever its digits.
    time->setFont(Typography::font(TextStyle::caption, -1, FontDesign::monospaced));
    // No trailing stretch here, so the slider can take the width that the button and the time
    // leave over.
    auto* content = row({new IconButton(QStringLiteral("play.fill"), 16), time,
                         new ThemedSlider(std::nullopt, 0.28, {0, 1}, std::nullopt)},
                        10, false);
    content->layout()->setContentsMargins(14, 7, 14, 7);
    return themedBarCardBackground(content, ControlTheme::theme());
}

QWidget* surfaces() {
    auto* grid = new QWidget;
    auto* g = new QHBoxLayout(grid);
    g->setContentsMargins(0, 0, 0, 0);
    g->setSpacing(10);
    const ControlTheme& t = ControlTheme::theme();
    struct Swatch {
        const char* name;
        SurfaceStyle style;
    } swatches[] = {
        {"ultraThin", SurfaceStyle::blur(MaterialKind::ultraThin, t.accent, 0.12)},
        {"regular", t.card.fill},
        {"bar", SurfaceStyle::blur(MaterialKind::bar, Color::clear(), 0)},
        {"solid", t.control.fill},
        {"gradient 45°", SurfaceStyle::gradient({t.accent, Color::dynamic(0xAF52DE, 0xBF5AF2)}, 45)},
        {"gradient 90°", SurfaceStyle::gradient({Color::hex(0xFF9F0A), Color::hex(0xFF375F)}, 90)},
    };
    for (const Swatch& s : swatches) {
        auto* fill = new SurfaceFill(s.style);
        fill->setCornerRadius(10);
        fill->setFixedSize(64, 44);
        // The names go through fromUtf8() because two of them contain a degree sign, which is more
        // than one byte in UTF-8.
        auto* cell = column({fill, text(QString::fromUtf8(s.name), TextStyle::caption2, &ControlTheme::secondaryColor)},
                            4);
        g->addWidget(cell);
    }
    g->addStretch(1);
    return grid;
}

QWidget* symbolGrid() {
    auto* w = new QWidget;
    auto* g = new QGridLayout(w);
    g->setContentsMargins(0, 0, 0, 0);
    g->setHorizontalSpacing(14);
    g->setVerticalSpacing(10);
    const QStringList names = Symbols::names();
    const int columns = 9;
    for (int i = 0; i < names.size(); ++i) {
        auto* symbol = new SymbolView(names[i], 18, &ControlTheme::labelColor);
        symbol->setToolTip(names[i]);
        // Fills row by row: with nine columns, index 20 lands in row 2, column 2, both counted
        // from 0.
        g->addWidget(symbol, i / columns, i % columns, Qt::AlignCenter);
    }
    return w;
}

QWidget* exportSheet() {
    auto* exportButton = new QPushButton(QStringLiteral("Export"));
    ThemedButtonStyle::apply(exportButton, QStringLiteral("square.and.arrow.up"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    auto* sizes = row({ScrubField::integer(QStringLiteral("W"), 1080, 320, 4096, QStringLiteral("%.0f")),
                       ScrubField::integer(QStringLiteral("H"), 1920, 320, 4096, QStringLiteral("%.0f"))},
                      8);
    auto* card = new ThemedCard(
        QStringLiteral("Output"),
        column({new ThemedSegmented({{QStringLiteral("H.264"), 0}, {QStringLiteral("HEVC"), 1},
                                     {QStringLiteral("ProRes 422 HQ"), 2}},
                                    0),
                sizes},
               8));
    auto* buttons = new QWidget;
    auto* b = new QHBoxLayout(buttons);
    b->setContentsMargins(0, 0, 0, 0);
    b->addWidget(cancel);
    b->addStretch(1);
    // The spacer and the button share the spare width evenly until the button reaches 200; the
    // spacer then takes the rest. Cancel stays at the leading edge and Export at the trailing one.
    exportButton->setMaximumWidth(200);
    b->addWidget(exportButton, 1);
    return column({card, buttons}, 12);
}

QWidget* forcedDark() {
    auto* content = column({text(QStringLiteral("Always dark"), TextStyle::callout, &ControlTheme::labelColor,
                                 QFont::DemiBold),
                            new ThemedToggle(QStringLiteral("Forced scheme"), true),
                            new ScrubField(QStringLiteral("Gain"), 1, {0, 2})},
                           8);
    content->layout()->setContentsMargins(14, 12, 14, 12);
    auto* panel = floatingPanelBackground(content, ControlTheme::theme());
    // Set on this panel and not on the window, so it stays dark while the rest follows the
    // desktop.
    OptionalColorScheme::apply(panel, ColorScheme::dark);
    return panel;
}

}  // namespace

// The QApplication comes first since no widget may exist before it, and it outlives the window,
// which is destroyed before it together with its children. The look is installed before the first
// widget is built.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Klipo design gallery"));
    PlatformLook::install(app);

    Workspace window;
    window.setWindowTitle(QStringLiteral("Klipo design gallery"));
    auto* root = new QHBoxLayout(&window);
    root->setContentsMargins(24, 24, 24, 24);
    root->setSpacing(24);
    root->addWidget(inspector());

    // This layout has no parent until root takes it below; its widgets get the window as their
    // parent at that point.
    auto* right = new QVBoxLayout;
    right->setSpacing(14);
    right->addWidget(text(QStringLiteral("Design system"), TextStyle::title, &ControlTheme::labelColor, QFont::DemiBold));
    right->addWidget(text(QStringLiteral("Cards, surfaces, symbols and controls in the current appearance."),
                          TextStyle::callout, &ControlTheme::secondaryColor));
    right->addWidget(transportBar());
    right->addWidget(text(QStringLiteral("Surfaces"), TextStyle::headline));
    right->addWidget(surfaces());
    right->addWidget(text(QStringLiteral("Symbols"), TextStyle::headline));
    right->addWidget(symbolGrid());
    auto* lower = new QHBoxLayout;
    lower->setSpacing(20);
    lower->addWidget(exportSheet(), 3);
    lower->addWidget(forcedDark(), 2);
    right->addLayout(lower);
    right->addStretch(1);
    root->addLayout(right, 1);

    // Owned by the window and placed in no layout. It is made before show(), so the step it posts
    // runs once the event loop turns, finds the window visible and prints its title a single time.
    new WindowAccessor(
        [](QWidget* w) {
            std::printf("window %s\n", qPrintable(w->windowTitle()));
            // Output to a pipe is usually buffered in blocks, so without the flush a waiting
            // script would not see the line in time.
            std::fflush(stdout);
        },
        &window);

    // The scheme is read when the timer fires, not when the signal arrives. Changes to dark at 0
    // ms and back to light at 100 ms print "scheme light" twice, at about 150 and 250 ms.
    auto announce = [] {
        // After the repaint the new appearance caused.
        QTimer::singleShot(150, [] {
            std::printf("scheme %s\n", SystemAppearance::instance().scheme() == ColorScheme::dark ? "dark" : "light");
            std::fflush(stdout);
        });
    };
    // Only a change is announced; the appearance found at the start prints no scheme line by
    // itself.
    QObject::connect(&SystemAppearance::instance(), &SystemAppearance::schemeChanged, announce);

    window.resize(1180, 800);
    window.show();
    // The delay leaves time for the first paint. The timer needs the event loop, so it fires
    // within exec().
    QTimer::singleShot(300, [] {
        std::printf("ready\n");
        std::fflush(stdout);
    });
    return app.exec();
}
