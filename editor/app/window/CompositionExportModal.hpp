#pragma once

#include <QDialog>

#include <cstdint>
#include <vector>

class QLabel;
class QPushButton;

namespace klipo {

class CompositionEditorModel;
class Picker;
class ScrubField;
class ThemedLabel;
class ThemedSegmented;

// The export settings sheet. Export records the request on the model and
// closes; the editor window hands over to the save panel once it has gone.
// Canvas and frame rate are document edits, kept on Cancel.
class CompositionExportModal : public QDialog {
    Q_OBJECT
public:
    explicit CompositionExportModal(CompositionEditorModel& model, QWidget* parent = nullptr);
    void refresh();
    ThemedSegmented* formatSwitch() const { return format_; }
    Picker* codecPicker() const { return codec_; }
    ThemedSegmented* containerSwitch() const { return container_; }
    Picker* canvasPicker() const { return canvas_; }
    ScrubField* widthField() const { return width_; }
    ScrubField* heightField() const { return height_; }
    Picker* resolutionPicker() const { return resolution_; }
    ThemedSegmented* fpsSwitch() const { return fps_; }
    QLabel* sizeLabel() const { return size_; }
    ThemedLabel* gifNote() const { return gifNote_; }
    QPushButton* exportButton() const { return export_; }
    QPushButton* cancelButton() const { return cancel_; }

private:
    void requestExport();
    // The FPS row's picker, made again when its rates change.
    void showFpsOptions(const std::vector<std::int64_t>& options);
    CompositionEditorModel& model_;
    ThemedSegmented* format_;
    QWidget* codecRow_;
    QWidget* containerRow_;
    Picker* codec_;
    ThemedSegmented* container_;
    ThemedLabel* gifNote_;
    Picker* canvas_;
    ScrubField* width_;
    ScrubField* height_;
    Picker* resolution_;
    QWidget* fpsRow_;
    ThemedSegmented* fps_;
    std::vector<std::int64_t> fpsOptions_;
    QLabel* size_;
    QPushButton* export_;
    QPushButton* cancel_;
};

}  // namespace klipo
