#pragma once

#include <QPalette>

#include "editor/design/Color.hpp"

class QApplication;
class QStyle;

namespace klipo {

// What stands in for the desktop's own controls: the Fusion style with a
// light or dark palette drawn from the default theme, a quieter slider and
// Inter as the interface face. Plain Qt widgets (buttons, sliders, combo
// boxes, scroll bars) then sit beside the themed ones without clashing.
struct PlatformLook {
    // Sets style, font and palette on `app`, follows the desktop appearance
    // (SystemAppearance::followDesktop) and keeps the palette in step.
    static void install(QApplication& app);
    // The style install() sets, new.
    static QStyle* makeStyle();
    // The palette of plain Qt widgets in `scheme`.
    static QPalette palette(ColorScheme scheme);

    // A push button or a menu's action that deletes: the style draws its
    // label in the platform's red.
    static void markDestructive(QObject* buttonOrAction);
    static bool isDestructive(const QObject* buttonOrAction);
    static const Color& destructiveColor();
};

}  // namespace klipo
