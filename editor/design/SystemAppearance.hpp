#pragma once

#include <QObject>

#include "editor/design/Color.hpp"

namespace klipo {

// The desktop's light or dark appearance: the one owner of it in the
// process. followDesktop() reads the XDG Settings portal's
// "org.freedesktop.appearance" "color-scheme" over the session bus and follows
// its SettingChanged signal; without a portal (or with "no preference") the
// application palette's lightness decides. A change repaints every window and
// tells every widget (ThemeEvent); nothing is rebuilt.
class SystemAppearance : public QObject {
    Q_OBJECT
public:
    static SystemAppearance& instance();

    ColorScheme scheme() const { return scheme_; }
    // Compares before it emits; tests and the portal reader set it here.
    void setScheme(ColorScheme scheme);

    // Starts reading the portal; a second call does nothing.
    void followDesktop();

    // The portal's color-scheme number (1 prefers dark, 2 prefers light,
    // anything else no preference) as a scheme, `fallback` for no preference.
    static ColorScheme schemeFromPortal(unsigned value, ColorScheme fallback);
    // Applies a color-scheme value as the portal sends it (a number, perhaps
    // wrapped in variants).
    void applyPortalValue(const QVariant& value);

signals:
    void schemeChanged(klipo::ColorScheme scheme);

private:
    SystemAppearance() = default;
    ColorScheme paletteScheme() const;
    void listen(int attempt);

    ColorScheme scheme_ = ColorScheme::light;
    ColorScheme fallback_ = ColorScheme::light;
    bool following_ = false;
    QObject* listener_ = nullptr;
};

}  // namespace klipo
