#pragma once

#include <optional>

#include "editor/design/Color.hpp"
#include "editor/design/SurfaceStyle.hpp"

class QWidget;

namespace klipo {

// Spacing scale of a theme: `card` between a card's caption and content,
// `section` between sections. Compact is 7 and 11, not 8 and 12.
class Density {
public:
    enum class Case { compact, regular, roomy };

    constexpr Density(Case c = Case::compact) : kind(c) {}
    static const Density compact;
    static const Density regular;
    static const Density roomy;

    constexpr double card() const { return kind == Case::compact ? 7 : kind == Case::regular ? 9 : 12; }
    constexpr double section() const { return kind == Case::compact ? 11 : kind == Case::regular ? 14 : 20; }

    Case kind;
    bool operator==(const Density&) const = default;
};
inline constexpr Density Density::compact{Density::Case::compact};
inline constexpr Density Density::regular{Density::Case::regular};
inline constexpr Density Density::roomy{Density::Case::roomy};

// The look of cards. Sizes are points (= logical pixels).
struct CardStyle {
    SurfaceStyle fill;
    Color stroke;
    double strokeWidth = 0;
    double cornerRadius = 16;  // continuous corners
    Color shadow;
    double shadowRadius = 8;
    double shadowY = 3;  // positive is downwards
    bool highlight = false;  // white top-to-bottom ring inside the edge
    double padding = 12;
    bool operator==(const CardStyle&) const = default;
};

// The frame of an input control such as the scrub field.
struct ControlChrome {
    SurfaceStyle fill;
    Color stroke;
    double strokeWidth = 1;
    double cornerRadius = 8;
    bool operator==(const ControlChrome&) const = default;
};

// The whole look of the editor's own views. Its colours are dynamic, so one
// value serves light and dark; it is copied, never compared.
//
// Where a widget finds its theme: ControlTheme::of(widget) walks up the
// parents to the nearest container given one with setFor(); with none it is
// ControlTheme::theme(). Themed controls read it when they paint, so a theme
// set on a container reaches everything already inside it.
struct ControlTheme {
    Color accent;
    Color accentGradientEnd;
    Color onAccent;
    Color workspaceColor;
    Color panelColor;
    CardStyle card;
    ControlChrome control;
    Color labelColor;
    Color valueColor;
    Color secondaryColor;
    Density density = Density::compact;
    // Appearance forced on the views that honour it; none follows the desktop.
    std::optional<ColorScheme> forcedScheme;

    // The default theme, built once on first use.
    static const ControlTheme& theme();

    // The panel colour as a surface.
    SurfaceStyle panel() const { return SurfaceStyle::solid(panelColor); }

    // The theme in force for `widget` (the default theme for null).
    static ControlTheme of(const QWidget* widget);
    // Gives `container` and everything inside it `theme`, and tells them.
    static void setFor(QWidget* container, const ControlTheme& theme);
    // Lets `container` read its surroundings' theme again.
    static void clearFor(QWidget* container);
};

}  // namespace klipo
