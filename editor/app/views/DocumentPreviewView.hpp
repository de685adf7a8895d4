#pragma once

#include <QWidget>

namespace klipo {

class CompositionEditorModel;
class PreviewPlayer;
class ThemedLabel;
class VideoPreviewView;

// The editor mode's content until the composition editor takes its place:
// the document's name, the preview and the model's status or error line.
class DocumentPreviewView : public QWidget {
    Q_OBJECT
public:
    DocumentPreviewView(CompositionEditorModel& model, PreviewPlayer* player, QWidget* parent = nullptr);

    VideoPreviewView& preview() const { return *preview_; }
    QString nameText() const;
    QString statusText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    CompositionEditorModel& model_;
    ThemedLabel* name_;
    ThemedLabel* status_;
    VideoPreviewView* preview_;
};

}  // namespace klipo
