/*
 * Builds the default theme in a function-local static, so the first call runs the lambda, C++
 * guards that step between threads, and later calls return the same const object.
 */
#include "editor/design/ControlTheme.hpp"

namespace klipo {

const ControlTheme& ControlTheme::theme() {
    static const ControlTheme defaultTheme = [] {
        ControlTheme t;
        t.accent = Color::dynamic(0x007AFF, 0x0A84FF);
        t.accentGradientEnd = Color::dynamic(0x0A84FF, 0x409CFF);
        t.onAccent = Color::white();
        t.workspaceColor = Color::dynamic(0xFFFFFF, 0x292A2F);
        t.panelColor = Color::dynamic(0xF7F7F7, 0x1D2022);
        t.card.fill = SurfaceStyle::blur(MaterialKind::regular, Color::dynamic(0xF4F4F6, 0x292A2F), 0.3);
        t.card.stroke = Color::clear();
        t.card.strokeWidth = 0;
        t.card.cornerRadius = 16;
        // Black in both appearances; only the opacity differs, 0.14 in light and 0.32 in dark.
        t.card.shadow = Color::dynamic(0x000000, 0.14, 0x000000, 0.32);
        t.card.shadowRadius = 8;
        t.card.shadowY = 3;
        t.card.highlight = false;
        t.card.padding = 12;
        t.control.fill = SurfaceStyle::solid(Color::dynamic(0xEFEFF1, 0x323536));
        // Black lines in light, white in dark. Both start at opacity 1, so the factor leaves each
        // at 0.08.
        t.control.stroke = Color::dynamic(0x000000, 0xFFFFFF).opacity(0.08);
        t.control.strokeWidth = 1;
        t.control.cornerRadius = 8;
        t.labelColor = Color::dynamic(0x1C1C1E, 0xE6E6E6);
        t.valueColor = Color::dynamic(0x61656A, 0xAFB0B0);
        t.secondaryColor = Color::dynamic(0x6C7075, 0x8E8F90);
        t.density = Density::compact;
        t.forcedScheme = std::nullopt;
        return t;
    }();
    return defaultTheme;
}

}  // namespace klipo
