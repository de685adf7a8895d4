#pragma once

#include <QIcon>
#include <QImage>

namespace klipo {

// The application's icon, drawn rather than shipped: a rounded tile with the
// accent gradient and a white play mark framed like a phone screen.
struct AppIcon {
    // `points` square at `devicePixelRatio`, drawn afresh: callers keep it.
    static QImage image(int points, double devicePixelRatio = 1.0);
    static QIcon icon();
};

}  // namespace klipo
