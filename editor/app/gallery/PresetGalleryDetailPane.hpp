#pragma once

#include <QWidget>


class QLabel;
class QScrollArea;
class QStackedLayout;

namespace klipo {

class GalleryButton;
class GalleryPill;
class PresetGalleryModel;
class PreviewPlayer;
class SpinnerView;
class ThemedLabel;
class UnavailableContentView;
class VideoPreviewView;

// The selected preset's looping preview in a black 9:16 box, with its
// loading and error overlays, a faint edge and a shadow.
class PresetGalleryPreviewBox : public QWidget {
    Q_OBJECT
public:
    explicit PresetGalleryPreviewBox(QWidget* parent = nullptr);
    // Takes the player's frame output; none gives it back empty.
    void setPlayer(PreviewPlayer* player);
    void setLoading(bool loading);
    // Shown unless loading.
    void setError(const QString& message);
    bool loadingShown() const;
    bool errorShown() const;
    QString errorText() const;
    VideoPreviewView& video() const { return *video_; }

    // The height of the whole 9:16 box at a width, its shadow included. The
    // box takes the height the column leaves, up to that.
    static int fullHeight(int width);
    QSize sizeHint() const override { return {330, fullHeight(330)}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QRectF boxRect() const;
    void refreshOverlays();

    VideoPreviewView* video_;
    QWidget* edge_;
    bool loading_ = false;
    QString error_;
    QWidget* loadingOverlay_;
    QWidget* errorOverlay_;
    QLabel* errorLabel_;
};

// The detail pane of the gallery: the placeholder while nothing is
// selected, else the selected preset's preview, transport, facts and
// authoring name. Follows the model; keeps no state of its own.
class PresetGalleryDetailPane : public QWidget {
    Q_OBJECT
public:
    explicit PresetGalleryDetailPane(PresetGalleryModel& model, QWidget* parent = nullptr);
    ~PresetGalleryDetailPane() override;

    bool placeholderShown() const;
    const UnavailableContentView& placeholder() const { return *placeholder_; }
    PresetGalleryPreviewBox& previewBox() const { return *preview_; }
    GalleryButton& playButton() const { return *play_; }
    GalleryButton& restartButton() const { return *restart_; }
    QString durationText() const;
    QString titleText() const;
    QString authoringText() const;
    QLabel& authoringLabel() const { return *authoring_; }
    GalleryPill& pill(int index) const { return *pills_[index]; }
    bool loopBadgeShown() const;

protected:
    bool event(QEvent* event) override;

private:
    QWidget* makeColumn();
    void refresh();
    void refreshColors();

    PresetGalleryModel& model_;
    QStackedLayout* stack_;
    UnavailableContentView* placeholder_;
    QScrollArea* scroll_;
    PresetGalleryPreviewBox* preview_;
    GalleryButton* play_;
    GalleryButton* restart_;
    ThemedLabel* duration_;
    ThemedLabel* title_;
    GalleryPill* pills_[3];
    QLabel* authoring_;
    QWidget* loopBadge_;
};

}  // namespace klipo
