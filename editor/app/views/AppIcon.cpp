/*
 * Paints the application's icon with QPainter at the pixel size asked for, so no image file is
 * read. The shapes are laid out as fractions of the side length, which keeps the proportions alike
 * at each size. image() turns points into pixels and marks the result with its ratio, and icon()
 * gathers several such images into one QIcon.
 */
#include "editor/app/views/AppIcon.hpp"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "editor/design/Painting.hpp"

namespace klipo {
namespace {

QImage draw(int pixels) {
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = pixels;
    // The tile leaves a margin, as desktop icons do, for its shadow.
    const QRectF tile(s * 0.06, s * 0.06, s * 0.88, s * 0.88);
    QLinearGradient fill(tile.topLeft(), tile.bottomRight());
    fill.setColorAt(0, QColor(0x7B, 0x5C, 0xFF));
    fill.setColorAt(1, QColor(0xFF, 0x4F, 0x8B));
    p.fillPath(continuousRoundedRect(tile, tile.width() * 0.225), fill);

    const QRectF phone(s * 0.34, s * 0.2, s * 0.32, s * 0.6);
    // The outline is 3.5% of the side but never under one pixel: at 16 pixels, 0.56 becomes 1.
    p.setPen(QPen(QColor(255, 255, 255, 235), std::max(1.0, s * 0.035)));
    p.setBrush(QColor(255, 255, 255, 40));
    p.drawPath(continuousRoundedRect(phone, phone.width() * 0.22));

    QPainterPath play;
    const QPointF c = phone.center();
    const double r = s * 0.085;
    play.moveTo(c.x() - r * 0.7, c.y() - r);
    play.lineTo(c.x() + r, c.y());
    play.lineTo(c.x() - r * 0.7, c.y() + r);
    play.closeSubpath();
    p.fillPath(play, Qt::white);
    return image;
}

}  // namespace

QImage AppIcon::image(int points, double devicePixelRatio) {
    // 16 points at a ratio of 1.5 give 24 pixels. The lower bound of 1 keeps the painter from
    // getting a null image.
    const int pixels = std::max(1, static_cast<int>(std::lround(points * devicePixelRatio)));
    QImage image = draw(pixels);
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}

QIcon AppIcon::icon() {
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256}) icon.addPixmap(QPixmap::fromImage(image(size)));
    return icon;
}

}  // namespace klipo
