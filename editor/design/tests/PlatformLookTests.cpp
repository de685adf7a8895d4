#include <gtest/gtest.h>

#include <QComboBox>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>

#include <memory>

#include "editor/design/Painting.hpp"
#include "editor/design/PlatformLook.hpp"

namespace klipo {
namespace {

// Pixels of the platform's red (anti-aliased text keeps its hue).
int redPixels(const QImage& image, const QRect& area) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 200 && c.green() < 130 && c.blue() < 130) ++count;
        }
    return count;
}

// A button or menu item that deletes shows its label in red; the others,
// and a selected item's highlighted text, do not.
TEST(PlatformLook, DestructiveButtonsAndMenuItemsDrawTheirLabelInRed) {
    const std::unique_ptr<QStyle> style(PlatformLook::makeStyle());
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(scheme == ColorScheme::dark ? "dark" : "light");
        QPushButton plain(QStringLiteral("Duplicate")), remove(QStringLiteral("Delete"));
        PlatformLook::markDestructive(&remove);
        for (QPushButton* button : {&plain, &remove}) {
            button->setStyle(style.get());
            button->setPalette(PlatformLook::palette(scheme));
            button->resize(120, 28);
        }
        EXPECT_EQ(redPixels(plain.grab().toImage(), plain.rect()), 0);
        EXPECT_GT(redPixels(remove.grab().toImage(), remove.rect()), 10);

        QMenu menu;
        menu.setStyle(style.get());
        menu.setPalette(PlatformLook::palette(scheme));
        QAction* extend = menu.addAction(QStringLiteral("Extend to Scene End"));
        QAction* deleteLayer = menu.addAction(QStringLiteral("Delete Layer"));
        PlatformLook::markDestructive(deleteLayer);
        menu.adjustSize();
        const QImage shot = menu.grab().toImage();
        EXPECT_EQ(redPixels(shot, menu.actionGeometry(extend)), 0);
        EXPECT_GT(redPixels(shot, menu.actionGeometry(deleteLayer)), 10);
    }
    EXPECT_FALSE(PlatformLook::isDestructive(nullptr));
}

// A pop-up too narrow for its text shows the text cut short with an
// ellipsis, exactly as it shows that shortened text itself; one wide enough
// shows the whole text.
TEST(PlatformLook, PopUpTextTooLongForItsBoxEndsInAnEllipsis) {
    const std::unique_ptr<QStyle> style(PlatformLook::makeStyle());
    const QString name = QStringLiteral("Playfair Display Black Italic");
    const auto shot = [&](const QString& text, int width) {
        QComboBox box;
        box.setStyle(style.get());
        box.addItem(text);
        box.resize(width, 26);
        return box.grab().toImage();
    };
    QComboBox probe;
    probe.setStyle(style.get());
    probe.addItem(name);
    probe.resize(120, 26);
    QStyleOptionComboBox option;
    option.initFrom(&probe);
    option.currentText = name;
    option.frame = true;
    const int room = style->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &probe).width();
    const QString elided = probe.fontMetrics().elidedText(name, Qt::ElideRight, room - 2);
    ASSERT_TRUE(elided.endsWith(QChar(0x2026)));
    EXPECT_EQ(shot(name, 120), shot(elided, 120));
    EXPECT_NE(shot(name, 400), shot(elided, 400));
}

}  // namespace
}  // namespace klipo
