#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

#include <cstdint>
#include <memory>

namespace klipo {

class PreviewPlayer;
struct PresentedFrame;
struct Raster;

// Shows a preview player's picture: the latest frame, fitted whole and
// centred, the background colour in the bars and before the first frame,
// everything clipped to rounded corners when the radius is above 0. It only
// displays: playback belongs to whoever owns the player. Repaints when a new
// frame arrives, not on every tick.
class VideoPreviewView : public QWidget {
    Q_OBJECT
public:
    explicit VideoPreviewView(PreviewPlayer* player = nullptr, QColor background = Qt::black, double cornerRadius = 0,
                              QWidget* parent = nullptr);
    ~VideoPreviewView() override;

    // Takes the player's frame output; the same player again changes nothing.
    // Going, or leaving for another player, it releases that output only
    // while it is still its own: a newer view of the same player keeps it.
    void setPlayer(PreviewPlayer* player);
    PreviewPlayer* player() const { return player_; }
    void setBackgroundColor(const QColor& color);
    QColor backgroundColor() const { return background_; }
    void setCornerRadius(double radius);
    double cornerRadius() const { return cornerRadius_; }

    // Shows `frame` (the player calls this; so may a host without a player).
    void present(std::shared_ptr<const Raster> frame);
    bool hasFrame() const { return frame_ != nullptr; }
    // Where the frame is drawn in the view.
    QRectF videoRect() const;
    int framesPresented() const { return presented_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PreviewPlayer* player_ = nullptr;
    std::uint64_t output_ = 0;  // the player's token for this view's output
    QColor background_;
    double cornerRadius_ = 0;
    std::shared_ptr<const Raster> frame_;
    QImage image_;  // borrows frame_'s pixels
    int presented_ = 0;
};

}  // namespace klipo
