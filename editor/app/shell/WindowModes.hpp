#pragma once

#include <QRect>
#include <QSize>

#include <optional>

namespace klipo {

// How the editor window looks in its two modes: the welcome panel while no
// composition is open, the editor afterwards.
struct WindowMode {
    bool frameless = false;     // no title bar or window buttons
    bool resizable = true;
    bool menuBarVisible = true;
    bool draggableBackground = false;
    QSize minimumSize;
    std::optional<QSize> fixedSize;
    // The frame to take; none keeps where the window is.
    std::optional<QRect> frame;

    bool operator==(const WindowMode&) const = default;

    static constexpr QSize welcomeSize{780, 500};
    static constexpr QSize editorMinimumSize{1000, 680};

    // `available` is the usable part of the window's screen (without panels);
    // none when there is no screen at all.
    static WindowMode forState(bool isLoaded, const std::optional<QRect>& available);
};

}  // namespace klipo
