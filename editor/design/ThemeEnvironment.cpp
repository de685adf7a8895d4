/*
 * Keeps a table of theme and scheme overrides per container and resolves a widget's look by
 * climbing its parent chain to the first entry that carries the value asked for. Theme and scheme
 * are looked up separately, so one widget can take them from different ancestors; with no match
 * the general theme or the desktop's scheme applies. The setters change the table first and then
 * send a ThemeEvent through the container's subtree, so a handler that resolves its look again
 * already gets the new one.
 */
#include "editor/design/ThemeEnvironment.hpp"

#include <QApplication>
#include <QHash>
#include <QWidget>

#include "editor/design/ControlTheme.hpp"
#include "editor/design/PlatformLook.hpp"
#include "editor/design/SystemAppearance.hpp"

namespace klipo {

namespace {

// What containers have been given: a theme, a forced scheme or both. Entries
// leave with their widget. Main thread only, like every widget.
struct Environment {
    std::optional<ControlTheme> theme;
    std::optional<ColorScheme> scheme;
    QMetaObject::Connection onDestroyed;
};

QHash<const QWidget*, Environment>& environments() {
    static QHash<const QWidget*, Environment> table;
    return table;
}

// Makes the entry on first use, with one destroyed connection that removes it, so a later widget
// at the same address cannot inherit old overrides. The reference points into the hash: use it
// before anything else is inserted or removed.
Environment& environmentOf(QWidget* container) {
    auto& table = environments();
    auto it = table.find(container);
    if (it == table.end()) {
        it = table.insert(container, {});
        it->onDestroyed =
            QObject::connect(container, &QObject::destroyed, [container] { environments().remove(container); });
    }
    return *it;
}

// The destroyed connection goes with the entry. Otherwise each round of setting and clearing would
// leave another connection on the container.
void dropIfEmpty(QWidget* container) {
    auto& table = environments();
    auto it = table.find(container);
    if (it != table.end() && !it->theme && !it->scheme) {
        QObject::disconnect(it->onDestroyed);
        table.erase(it);
    }
}

}  // namespace

QEvent::Type ThemeEvent::type() {
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

void ThemeEvent::notify(QWidget* root) {
    if (!root) return;
    QEvent event(type());
    QApplication::sendEvent(root, &event);
    for (QWidget* child : root->findChildren<QWidget*>()) QApplication::sendEvent(child, &event);
    root->update();
}

// A dialog with a parent window is reached twice, as a top-level widget and as a descendant of its
// parent, so handlers must bear repeated events.
void ThemeEvent::notifyAll() {
    for (QWidget* top : QApplication::topLevelWidgets()) notify(top);
}

ColorScheme colorScheme(const QWidget* widget) {
    const auto& table = environments();
    if (!table.isEmpty()) {
        for (const QWidget* w = widget; w; w = w->parentWidget()) {
            auto it = table.constFind(w);
            if (it != table.constEnd() && it->scheme) return *it->scheme;
        }
    }
    return SystemAppearance::instance().scheme();
}

ControlTheme ControlTheme::of(const QWidget* widget) {
    const auto& table = environments();
    if (!table.isEmpty()) {
        for (const QWidget* w = widget; w; w = w->parentWidget()) {
            auto it = table.constFind(w);
            if (it != table.constEnd() && it->theme) return *it->theme;
        }
    }
    return theme();
}

void ControlTheme::setFor(QWidget* container, const ControlTheme& theme) {
    if (!container) return;
    environmentOf(container).theme = theme;
    ThemeEvent::notify(container);
}

void ControlTheme::clearFor(QWidget* container) {
    auto& table = environments();
    auto it = table.find(container);
    if (it == table.end() || !it->theme) return;
    it->theme.reset();
    dropIfEmpty(container);
    ThemeEvent::notify(container);
}

void OptionalColorScheme::apply(QWidget* container, std::optional<ColorScheme> scheme) {
    if (!container) return;
    if (scheme) {
        environmentOf(container).scheme = scheme;
        container->setPalette(PlatformLook::palette(*scheme));
    } else {
        auto& table = environments();
        auto it = table.find(container);
        // Clearing a scheme that was never forced stops here, which leaves a palette set by other
        // code in place.
        if (it == table.end() || !it->scheme) return;
        it->scheme.reset();
        dropIfEmpty(container);
        // A default-constructed palette sets no roles of its own, so the container inherits its
        // surroundings' palette again.
        container->setPalette(QPalette());
    }
    ThemeEvent::notify(container);
}

}  // namespace klipo
