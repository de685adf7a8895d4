/*
 * Paints the newest frame of a preview player into a widget. The player pushes frames through a
 * callback into present(), which keeps the shared raster and wraps it in a QImage; paintEvent()
 * then draws that image at videoRect() over the background. The token from setFrameOutput() ties
 * the view to its player and is handed back to release the output.
 */
#include "editor/app/preview/VideoPreviewView.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include "editor/design/Painting.hpp"
#include "player/playback/PreviewPlayer.hpp"
#include "render/image/Raster.hpp"

namespace klipo {

VideoPreviewView::VideoPreviewView(PreviewPlayer* player, QColor background, double cornerRadius, QWidget* parent)
    : QWidget(parent), background_(background), cornerRadius_(cornerRadius) {
    // The clip in paintEvent() leaves the rounded corners unpainted, so Qt has to paint what lies
    // beneath them first.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setPlayer(player);
}

VideoPreviewView::~VideoPreviewView() {
    // player_ is a plain pointer: the player must outlive the view or be replaced through
    // setPlayer() first.
    if (player_) player_->clearFrameOutput(output_);
}

void VideoPreviewView::setPlayer(PreviewPlayer* player) {
    if (player == player_) return;
    if (player_) player_->clearFrameOutput(output_);
    player_ = player;
    frame_.reset();
    image_ = QImage();
    if (!player_) {
        update();
        return;
    }
    // Frames come on the player's thread, which is this one.
    output_ = player_->setFrameOutput([self = QPointer<VideoPreviewView>(this)](const PresentedFrame& frame) {
        if (self) self->present(frame.pixels);
    });
    if (auto shown = player_->presentedFrame()) present(shown->pixels);
    update();
}

void VideoPreviewView::setBackgroundColor(const QColor& color) {
    if (color == background_) return;
    background_ = color;
    update();
}

void VideoPreviewView::setCornerRadius(double radius) {
    if (radius == cornerRadius_) return;
    cornerRadius_ = radius;
    update();
}

void VideoPreviewView::present(std::shared_ptr<const Raster> frame) {
    if (frame == frame_) return;
    // image_ borrows these pixels, so the raster must be held for as long as the image is in use.
    frame_ = std::move(frame);
    // Premultiplied BGRA words are Qt's ARGB32_Premultiplied: no copy.
    image_ = frame_ && frame_->width > 0 && frame_->height > 0
                 ? QImage(reinterpret_cast<const uchar*>(frame_->pixels.data()), frame_->width, frame_->height,
                          frame_->width * 4, QImage::Format_ARGB32_Premultiplied)
                 : QImage();
    ++presented_;
    update();
}

QRectF VideoPreviewView::videoRect() const {
    if (image_.isNull()) return {};
    // A 1920x1080 frame in an 800x600 view becomes 800x450 and sits at y = (600 - 450) / 2 = 75.
    const QSizeF fitted = QSizeF(image_.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    return {(width() - fitted.width()) / 2, (height() - fitted.height()) / 2, fitted.width(), fitted.height()};
}

void VideoPreviewView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Set before the fill, so that the background is rounded along with the picture.
    if (cornerRadius_ > 0) p.setClipPath(continuousRoundedRect(rect(), cornerRadius_));
    p.fillRect(rect(), background_);
    if (!image_.isNull()) p.drawImage(videoRect(), image_);
}

}  // namespace klipo
