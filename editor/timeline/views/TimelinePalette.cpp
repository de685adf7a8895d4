#include "editor/timeline/views/TimelinePalette.hpp"

#include <QTextBoundaryFinder>

#include "editor/design/ControlTheme.hpp"

namespace klipo {

Color TimelinePalette::kind(const CompositionLayer& layer, const ControlTheme& theme) {
    // In case order of the layer content; text is the accent.
    static const Color colors[] = {
        Color(),
        Color::dynamic(0xAF52DE, 0xBF5AF2),  // device: purple
        Color::dynamic(0xFF9500, 0xFF9F0A),  // image: orange
        Color::dynamic(0xFF2D55, 0xFF375F),  // video: pink
        Color::dynamic(0x34C759, 0x30D158),  // shape: green
        Color::dynamic(0x8E8E93, 0x98989D),  // fill: gray
    };
    const std::size_t index = layer.content.value.index();
    return index == 0 ? theme.accent : colors[index];
}

Color TimelinePalette::teal() { return Color::dynamic(0x30B0C7, 0x40C8E0); }

QString boundedText(const QString& text, int maxGraphemes) {
    if (text.size() <= maxGraphemes) return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1)
        if (++count == maxGraphemes) return text.left(finder.position());
    return text;
}

}  // namespace klipo
