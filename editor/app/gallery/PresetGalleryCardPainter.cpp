/*
 * Draws a gallery card in two layers: a stored picture of all that lies behind the texts, and the
 * shadow, hint chip, texts and selection stroke painted anew at each call. paint() asks poster()
 * for the picture, and poster() composes it only when posters_ has none under its key. thumbnail()
 * supplies both a part of that key and the image to compose, and also remembers names that gave no
 * image. Hover and selection stay out of the key, so a hover animation keeps drawing the same
 * picture.
 */
#include "editor/app/gallery/PresetGalleryCardPainter.hpp"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "editor/design/ControlTheme.hpp"
#include "editor/design/Painting.hpp"
#include "editor/design/Symbols.hpp"
#include "editor/domain/gallery/PresetGalleryItem.hpp"
#include "editor/app/galleryrules/PresetGalleryTexts.hpp"
#include "editor/app/gallery/GalleryFonts.hpp"
#include "render/assets/ResourceLocator.hpp"
#include "render/image/ImageContext.hpp"
#include "render/image/ImageFilters.hpp"
#include "render/image/ImageGeometry.hpp"

namespace klipo {

namespace {

// Scales the colour's own alpha instead of replacing it: 0.9 of a colour at alpha 0.5 gives 0.45.
// The clamp keeps the result in the range setAlphaF accepts.
QColor at(QColor c, double fraction) {
    c.setAlphaF(float(std::clamp(c.alphaF() * fraction, 0.0, 1.0)));
    return c;
}

// Maps the index through accentPaletteIndex, as the key in poster() does, so items that land on
// the same palette entry also share a poster.
QColor accentColor(const PresetGalleryItem& item) {
    const auto& rgb = PresetGalleryTexts::accents[PresetGalleryTexts::accentPaletteIndex(item.accentIndex)];
    return QColor(rgb.red, rgb.green, rgb.blue);
}

// Callers thin this further with at(): the meta line's 0.58 comes out as 0.58 on dark but 0.82 *
// 0.58 = 0.48 on light.
QColor ink(ColorScheme scheme) { return scheme == ColorScheme::dark ? QColor(Qt::white) : at(Qt::black, 0.82); }

// Gradient, bloom and thumbnail of the area, in pixels of `image`.
void paintThumbnailArea(QPainter& p, const QRectF& area, const QColor& accent, ColorScheme scheme,
                        const QImage* thumbnail) {
    const bool dark = scheme == ColorScheme::dark;
    QLinearGradient wash(area.topLeft(), area.bottomRight());
    if (dark) {
        wash.setStops({{0, at(accent, 0.92)}, {0.5, at(accent, 0.38)}, {1, at(Qt::black, 0.86)}});
    } else {
        // The light wash is translucent and needs white beneath it. The dark one is translucent
        // too and blends with the black that poster() fills in.
        p.fillRect(area, Qt::white);
        wash.setStops({{0, at(accent, 0.46)}, {0.5, at(accent, 0.22)}, {1, at(Qt::white, 0.68)}});
    }
    p.fillRect(area, wash);

    // The glow sits near the top left corner. Its radius is in the painter's logical units, so it
    // looks the same size at every pixel ratio.
    QRadialGradient bloom(area.left() + 0.04 * area.width(), area.top() + 0.02 * area.height(), 180);
    const double strong = dark ? 0.20 : 0.76, soft = dark ? 0.05 : 0.22;
    bloom.setStops({{0, at(Qt::white, strong)}, {0.5, at(Qt::white, soft)}, {1, QColor(255, 255, 255, 0)}});
    p.fillRect(area, bloom);

    if (thumbnail && !thumbnail->isNull()) {
        // Fits the whole thumbnail without distortion, enlarging a small one: 400 x 300 in an area
        // of 200 x 300 becomes 200 x 150, centred with 75 free above and below.
        QSizeF fitted = thumbnail->size().scaled(area.size().toSize(), Qt::KeepAspectRatio);
        QRectF target(0, 0, fitted.width(), fitted.height());
        target.moveCenter(area.center());
        p.save();
        p.setClipRect(area);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target, *thumbnail);
        p.restore();
    }
}

// `image` blurred by `radius` pixels, edges extended, same size.
QImage blurred(const ImageContext& context, const QImage& image, double radius) {
    // Rows are copied one by one, so the image's line stride need not equal its width. The offset
    // counts pixels and the length counts bytes, so `image` must have four bytes per pixel.
    Raster raster(image.width(), image.height());
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(raster.pixels.data() + std::size_t(y) * std::size_t(image.width()), image.constScanLine(y),
                    std::size_t(image.width()) * 4);
    const Image blur = ImageFilters::gaussianBlur(Image::fromRaster(std::move(raster)).clampedToExtent(), radius);
    // Rendering exactly the input's rectangle gives the width times height pixels that the copy
    // below reads.
    const Raster out = context.render(blur, PixelRegion{0, 0, image.width(), image.height()});
    QImage result(image.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(result.scanLine(y), out.pixels.data() + std::size_t(y) * std::size_t(image.width()),
                    std::size_t(image.width()) * 4);
    return result;
}

// Transparent above `clearUntil`, 38 % after 0.22 more, opaque at the bottom.
QLinearGradient bottomFade(const QRectF& band, double clearUntil) {
    // Only the alpha matters, as the fade serves as a mask. With `clearUntil` 0.34 it is 0 down to
    // 0.34, 0.38 at 0.56 and 1 at the bottom.
    QLinearGradient fade(band.topLeft(), band.bottomLeft());
    fade.setColorAt(clearUntil, at(Qt::black, 0));
    fade.setColorAt(std::min(1.0, clearUntil + 0.22), at(Qt::black, 0.38));
    fade.setColorAt(1, Qt::black);
    return fade;
}

}  // namespace

// Takes the theme's full card shadow, which paint() reaches when the lift is 1. The offset counts
// by its size, as it may point up or down, and the result is never below 8.
double PresetGalleryCardPainter::paintReach(const ControlTheme& theme) {
    return std::max(shadowReach(theme.card.shadowRadius) + std::abs(theme.card.shadowY), 8.0);
}

// A file that is missing or can't be decoded is stored as a null image, so the disk is tried once
// per name. The pointer leads into the hash: use it before the next call, whose insert may move
// the entries.
const QImage* PresetGalleryCardPainter::thumbnail(const QString& name) {
    auto it = thumbnails_.find(name);
    if (it == thumbnails_.end()) {
        QImage image;
        if (auto file = ResourceLocator::find("gallery/" + name.toStdString() + ".png"))
            image = QImage(QString::fromStdString(file->string())).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        it = thumbnails_.insert(name, image);
    }
    return it->isNull() ? nullptr : &*it;
}

QImage PresetGalleryCardPainter::poster(const PresetGalleryItem& item, QSize size, ColorScheme scheme,
                                        double devicePixelRatio) {
    const QString thumb = QString::fromStdString(item.thumbnailAssetName());
    const QImage* picture = thumbnail(thumb);
    // Without a picture the name is left out, so items lacking a thumbnail share one poster per
    // accent. The pixel ratio belongs in the key because it sets how many pixels the poster has.
    const QString key = QStringLiteral("%1|%2|%3x%4|%5|%6")
                            .arg(PresetGalleryTexts::accentPaletteIndex(item.accentIndex))
                            .arg(picture ? thumb : QString())
                            .arg(size.width())
                            .arg(size.height())
                            .arg(scheme == ColorScheme::dark ? 1 : 0)
                            .arg(devicePixelRatio);
    if (auto it = posters_.find(key); it != posters_.end()) return *it;

    const bool dark = scheme == ColorScheme::dark;
    QImage image(size * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(dark ? Qt::black : Qt::white);
    const QRectF area(0, 0, size.width(), size.height());
    {
        // This painter must end with the block, before the band is copied out of the image.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        paintThumbnailArea(p, area, accentColor(item), scheme, picture);
    }

    // The band's three materials: the area behind it blurred more strongly
    // towards the bottom, each faded in by its mask, then a tint.
    const QRectF band(0, area.height() - bandHeight, area.width(), bandHeight);
    // copy() counts in pixels, hence the ratio: a 200 x 300 card at ratio 2 has its band at y 336,
    // 264 high. Taken before any material is drawn, so each one blurs the plain picture and not
    // the layers before it.
    const QImage behind = image.copy(QRectF(band.topLeft() * devicePixelRatio, band.size() * devicePixelRatio).toRect());
    struct Material {
        double clearUntil, radius, tint;
    };
    // The clear part is a fraction of the band's height: 0.34 * 132 leaves the second material
    // invisible for the first 45 units. Later rows start lower and blur more, so the frosting
    // builds up downwards.
    const Material materials[] = {{0.02, 6, 0.18}, {0.34, 12, 0.30}, {0.66, 20, 0.42}};
    const ImageContext context(std::make_shared<InlineBandExecutor>());
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    for (const auto& m : materials) {
        QImage layer = blurred(context, behind, m.radius * devicePixelRatio);
        layer.setDevicePixelRatio(devicePixelRatio);
        {
            QPainter lp(&layer);
            const QRectF local(0, 0, band.width(), band.height());
            // The tint goes on before the mask, so DestinationIn fades blur and tint together by
            // the mask's alpha.
            lp.fillRect(local, at(dark ? QColor(30, 30, 32) : QColor(250, 250, 252), m.tint));
            lp.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            lp.fillRect(local, bottomFade(local, m.clearUntil));
        }
        p.drawImage(band.topLeft(), layer);
    }
    QLinearGradient veil(band.topLeft(), band.bottomLeft());
    veil.setColorAt(0, at(dark ? Qt::black : Qt::white, 0));
    veil.setColorAt(1, dark ? at(Qt::black, 0.72) : at(Qt::white, 0.78));
    p.fillRect(band, veil);
    // Painting ends first, so that the stored and the returned image can share the finished
    // pixels.
    p.end();
    posters_.insert(key, image);
    return image;
}

void PresetGalleryCardPainter::paint(QPainter& painter, const QRectF& cardRect, const PresetGalleryItem& item,
                                     State state, const ControlTheme& theme, ColorScheme scheme,
                                     double devicePixelRatio) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const double scale = 1 + (hoverScale - 1) * state.hover;
    // With the origin at the centre the card grows evenly: 200 wide at full hover gains 1.2 on
    // each side. All coordinates below are relative to this centre.
    painter.translate(cardRect.center());
    painter.scale(scale, scale);
    const QRectF rect(-cardRect.width() / 2, -cardRect.height() / 2, cardRect.width(), cardRect.height());

    // The shadow moves from the resting one to the theme's card shadow.
    const double lift = std::max(state.hover, state.selected ? 1.0 : 0.0);
    const QColor shadow = qcolor(theme.card.shadow, scheme);
    // A selected card has lift 1 even without hover. For a theme radius of 11, a lift of 0.5 gives
    // 3 + 8 * 0.5 = 7, and the shadow's opacity factor is then 0.66.
    const double radius = 3 + (theme.card.shadowRadius - 3) * lift;
    const double offsetY = 1 + (theme.card.shadowY - 1) * lift;
    // Must come before the clip below, which would cut off the shadow outside the card.
    paintShadow(painter, rect, cornerRadius, at(shadow, 0.42 + (0.90 - 0.42) * lift), radius, offsetY);

    const QPainterPath shape = continuousRoundedRect(rect, cornerRadius);
    painter.setClipPath(shape);
    // The size is the unscaled one, so hovering needs no new poster; the painter's transform
    // enlarges the picture.
    painter.drawImage(rect.topLeft(), poster(item, rect.size().toSize(), scheme, devicePixelRatio));

    // The hint chip, 12 from the top and leading edges.
    const QFont hintFont = galleryFont(8, QFont::Bold, FontDesign::standard, 0.5);
    const QString hint = QStringLiteral("CLICK TO PREVIEW");
    const QFontMetricsF hm(hintFont);
    const double iconSize = 8;
    const QRectF chip(rect.left() + 12, rect.top() + 12, 7 + iconSize + 4 + hm.horizontalAdvance(hint) + 7,
                      4 + hm.height() + 4);
    painter.setPen(Qt::NoPen);
    painter.setBrush(at(Qt::black, 0.38));
    painter.drawRoundedRect(chip, chip.height() / 2, chip.height() / 2);
    Symbols::paint(painter, QStringLiteral("play.fill"),
                   QRectF(chip.left() + 7, chip.center().y() - iconSize / 2, iconSize, iconSize), Qt::white);
    painter.setFont(hintFont);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(chip.left() + 7 + iconSize + 4, chip.top(), hm.horizontalAdvance(hint) + 2, chip.height()),
                     Qt::AlignVCenter | Qt::AlignLeft, hint);

    // The texts, 13 from the bottom and leading edges, 5 apart.
    const QColor inkColor = ink(scheme);
    const QFont collectionFont = galleryFont(9, QFont::Bold, FontDesign::standard, 0.8);
    const QFont titleFont = galleryFont(19, QFont::Bold, FontDesign::rounded);
    const QFont metaFont = galleryFont(TextStyle::caption2, QFont::Normal);
    const QFontMetricsF cm(collectionFont), tm(titleFont), mm(metaFont);
    const double width = rect.width() - 26;
    // The lines are stacked upwards, `y` being the top of the current one. With a bottom of 150, a
    // meta height of 14 and a title height of 24, they start at 123 and then at 94.
    double y = rect.bottom() - 13 - mm.height();
    painter.setFont(metaFont);
    painter.setPen(at(inkColor, 0.58));
    painter.drawText(QRectF(rect.left() + 13, y, width, mm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     mm.elidedText(QString::fromStdString(PresetGalleryTexts::metaLine(item)), Qt::ElideRight, width));
    y -= 5 + tm.height();
    painter.setFont(titleFont);
    painter.setPen(inkColor);
    painter.drawText(QRectF(rect.left() + 13, y, width, tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     tm.elidedText(QString::fromStdString(item.title), Qt::ElideRight, width));
    y -= 5 + cm.height();
    painter.setFont(collectionFont);
    painter.setPen(at(inkColor, 0.72));
    painter.drawText(QRectF(rect.left() + 13, y, width, cm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     QString::fromStdString(PresetGalleryTexts::collectionLine(item)));

    painter.setClipping(false);
    if (state.selected) strokeInside(painter, rect, cornerRadius, 2, qcolor(theme.accent, scheme));
    painter.restore();
}

}  // namespace klipo
