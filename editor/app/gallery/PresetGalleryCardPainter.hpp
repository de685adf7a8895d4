#pragma once

#include <QHash>
#include <QImage>
#include <QRectF>
#include <QString>

#include "editor/design/Color.hpp"

class QPainter;

namespace klipo {

struct ControlTheme;
struct PresetGalleryItem;

// Paints the gallery's poster cards. The picture behind the texts (accent
// gradient, bloom, thumbnail, the frosted band) depends only on the accent,
// the thumbnail, the size and the scheme, so it is made once per such key and
// each repaint is one image draw plus the texts.
class PresetGalleryCardPainter {
public:
    static constexpr double cornerRadius = 16;
    static constexpr double bandHeight = 132;
    static constexpr double hoverScale = 1.012;

    struct State {
        bool selected = false;
        double hover = 0;  // 0 resting … 1 hovered, eased
    };

    // Paints the card filling `rect` (before its hover scale), its shadow
    // reaching outside.
    void paint(QPainter& painter, const QRectF& rect, const PresetGalleryItem& item, State state,
               const ControlTheme& theme, ColorScheme scheme, double devicePixelRatio);

    // How far the card's paint reaches beyond its rectangle.
    static double paintReach(const ControlTheme& theme);
    // Pictures made so far (for tests).
    int cachedPosters() const { return int(posters_.size()); }

private:
    QImage poster(const PresetGalleryItem& item, QSize size, ColorScheme scheme, double devicePixelRatio);
    const QImage* thumbnail(const QString& name);

    QHash<QString, QImage> posters_;
    QHash<QString, QImage> thumbnails_;  // decoded once; a null image when missing
};

}  // namespace klipo
