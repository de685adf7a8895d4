/*
 * Derives the window's look and frame from two inputs: whether a composition is loaded, and the
 * usable screen area. Without an area no frame is set.
 */
#include "editor/app/shell/WindowModes.hpp"

namespace klipo {

WindowMode WindowMode::forState(bool isLoaded, const std::optional<QRect>& available) {
    WindowMode mode;
    if (isLoaded) {
        mode.minimumSize = editorMinimumSize;
        if (available) mode.frame = *available;
        return mode;
    }
    mode.frameless = true;
    mode.resizable = false;
    mode.menuBarVisible = false;
    mode.draggableBackground = true;
    mode.minimumSize = welcomeSize;
    mode.fixedSize = welcomeSize;
    if (available) {
        // Centred on the usable area; integer halves round towards the top left.
        const QPoint centre(available->x() + available->width() / 2, available->y() + available->height() / 2);
        // An area of 1920x1080 at 0,0 has its centre at 960,540, so the panel starts at 570,290.
        mode.frame = QRect(centre.x() - welcomeSize.width() / 2, centre.y() - welcomeSize.height() / 2,
                           welcomeSize.width(), welcomeSize.height());
    }
    return mode;
}

}  // namespace klipo
