#pragma once

#include <QString>

#include "core/composition/CompositionLayer.hpp"
#include "editor/design/Color.hpp"

namespace klipo {

struct ControlTheme;

// The timeline's own colours, light / dark: the layer kinds (text takes the
// theme's accent) and the transition marker.
struct TimelinePalette {
    static Color kind(const CompositionLayer& layer, const ControlTheme& theme);
    static Color teal();
};

// At most `maxGraphemes` user-perceived characters of `text`, cut on a
// character boundary: labels from the document are measured and elided
// after this, so a huge text costs no more than a long one.
QString boundedText(const QString& text, int maxGraphemes = 256);

}  // namespace klipo
