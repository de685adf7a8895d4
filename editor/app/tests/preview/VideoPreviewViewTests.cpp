/*
 * Checks how the preview widget places, clips and counts frames by handing it solid pictures and
 * reading back the painted pixels. Frames go in through present(), and a player is attached only
 * to see when a held frame is kept or dropped.
 */
#include <gtest/gtest.h>

#include <QImage>

#include "editor/app/preview/VideoPreviewView.hpp"
#include "player/testing/FakePreviewPlayer.hpp"
#include "render/image/Raster.hpp"

namespace klipo {
namespace {

// Makes a picture of one colour, so a single pixel tells whether video or background was painted
// there. The colour reads as alpha, red, green, blue: 0xFFFF0000 is opaque red.
std::shared_ptr<const Raster> frame(int width, int height, std::uint32_t colour) {
    auto raster = std::make_shared<Raster>(width, height);
    std::fill(raster->pixels.begin(), raster->pixels.end(), colour);
    return raster;
}

TEST(VideoPreviewView, FitsTheFrameWholeWithTheBackgroundInTheBars) {
    VideoPreviewView view(nullptr, QColor(0, 0, 255));
    view.resize(200, 200);
    EXPECT_FALSE(view.hasFrame());
    view.present(frame(160, 90, 0xFFFF0000));
    // The smaller of 200 / 160 and 200 / 90 is 1.25, which makes the height 112.5 and leaves 43.75
    // above and below.
    EXPECT_EQ(view.videoRect(), QRectF(0, 43.75, 200, 112.5));
    const QImage shot = view.grab().toImage();
    EXPECT_EQ(shot.pixelColor(100, 100), QColor(255, 0, 0));
    EXPECT_EQ(shot.pixelColor(100, 10), QColor(0, 0, 255));
    EXPECT_EQ(shot.pixelColor(100, 190), QColor(0, 0, 255));
    // Square corners unless a radius is given.
    EXPECT_EQ(shot.pixelColor(0, 0), QColor(0, 0, 255));
}

TEST(VideoPreviewView, ARadiusClipsBackgroundAndVideo) {
    VideoPreviewView view(nullptr, QColor(0, 0, 255), 14);
    view.resize(160, 90);
    view.present(frame(160, 90, 0xFF00FF00));
    // Starts out transparent, so a corner with alpha 0 was painted by neither background nor
    // video.
    QImage shot(160, 90, QImage::Format_ARGB32_Premultiplied);
    shot.fill(Qt::transparent);
    view.render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);  // no window background
    EXPECT_EQ(shot.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(shot.pixelColor(159, 89).alpha(), 0);
    EXPECT_EQ(shot.pixelColor(80, 45), QColor(0, 255, 0));
    // One pixel below the top edge but away from the corners, where the clip must not cut.
    EXPECT_EQ(shot.pixelColor(80, 1), QColor(0, 255, 0));
}

TEST(VideoPreviewView, RepaintsForNewFramesOnlyAndKeepsTheSamePlayer) {
    FakePreviewPlayer player;
    VideoPreviewView view(&player);
    const auto first = frame(16, 9, 0xFF000000);
    view.present(first);
    view.present(first);
    EXPECT_EQ(view.framesPresented(), 1);
    // Equal pixels in a new object count as a new frame: the frame's identity decides, not its
    // content.
    view.present(frame(16, 9, 0xFF000000));
    EXPECT_EQ(view.framesPresented(), 2);
    view.setPlayer(&player);  // the same player: nothing is dropped
    EXPECT_TRUE(view.hasFrame());
    view.setPlayer(nullptr);
    EXPECT_FALSE(view.hasFrame());
}

}  // namespace
}  // namespace klipo
