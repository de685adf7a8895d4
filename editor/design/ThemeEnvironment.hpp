#pragma once

#include <optional>

#include <QEvent>

#include "editor/design/Color.hpp"

class QWidget;

namespace klipo {

// Sent to every widget whose theme or appearance may have changed (a new
// desktop scheme, a theme or forced scheme set on a container). Widgets that
// cache anything derived from the theme refresh it here; painting reads the
// theme afresh anyway.
struct ThemeEvent {
    static QEvent::Type type();
    // Sends the event to `root` and everything inside it, then repaints it.
    static void notify(QWidget* root);
    // The same for every widget of the application.
    static void notifyAll();
};

// The appearance `widget` draws in: the scheme forced on its nearest
// container that has one, else the desktop's.
ColorScheme colorScheme(const QWidget* widget);

// Forces `scheme` on `container` and everything inside it, or with none lets
// it follow its surroundings again. The container's palette follows too, so
// plain Qt widgets inside match. The window's own appearance is untouched.
struct OptionalColorScheme {
    static void apply(QWidget* container, std::optional<ColorScheme> scheme);
};

}  // namespace klipo
