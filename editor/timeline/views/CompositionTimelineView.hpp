#pragma once

#include <QString>
#include <QWidget>

namespace klipo {

class CompositionEditorModel;
class ThemedLabel;
class ThemedSlider;
class TimelineCanvas;

// The timeline panel: a header with the selection summary and the zoom
// slider over the timeline canvas. Borrows the model; keeps only the zoom
// and the collapsed scenes. Backspace and Delete delete the selected layer
// anywhere in the window, unless a text field has focus and takes the key.
class CompositionTimelineView : public QWidget {
    Q_OBJECT
public:
    explicit CompositionTimelineView(CompositionEditorModel& model, QWidget* parent = nullptr);

    TimelineCanvas* canvas() const { return canvas_; }
    ThemedSlider* zoomSlider() const { return zoomSlider_; }
    double zoom() const;
    // Held to 1 … 8, as the slider would set it.
    void setZoom(double zoom);
    QString selectionSummary() const;
    // Deletes the selected layer; a scene selected alone stays.
    void deleteSelectedLayer();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshSummary();

    CompositionEditorModel& model_;
    ThemedLabel* summary_;
    ThemedSlider* zoomSlider_;
    TimelineCanvas* canvas_;
};

}  // namespace klipo
