#pragma once

#include <QWidget>

#include <cstddef>
#include <functional>
#include <memory>

#include "editor/app/editing/PictureFileCheck.hpp"

class QPlainTextEdit;
class QPushButton;

namespace klipo {

class BackgroundFillEditor;
class ColorWell;
class CompositionEditorModel;
class FilePathField;
class PhaseEditor;
class Picker;
class ScrubField;
class TextKineticControls;
class ThemedSegmented;
class ThemedToggle;

// A section of the inspector column, built once for its kind and refreshed
// from the model after every change. A refresh writes nothing back.
class InspectorSectionView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    virtual void refresh(std::size_t scene, std::size_t layer) = 0;
signals:
    // A control of the section removed what the section shows; the focus it
    // holds has nothing left to act on.
    void removed();
};

// The General section: theme and background, then the music bed.
class GeneralCompositionInspector : public InspectorSectionView {
    Q_OBJECT
public:
    explicit GeneralCompositionInspector(CompositionEditorModel& model, QWidget* parent = nullptr);
    void refresh(std::size_t, std::size_t) override;
    Picker* themePicker() const { return theme_; }
    BackgroundFillEditor* fillEditor() const { return fill_; }
    FilePathField* trackField() const { return track_; }
    ThemedToggle* muteToggle() const { return mute_; }
    ScrubField* volumeField() const { return volume_; }

private:
    CompositionEditorModel& model_;
    Picker* theme_;
    BackgroundFillEditor* fill_;
    FilePathField* track_;
    ThemedToggle* mute_;
    ScrubField* volume_;
    std::unique_ptr<PictureFileCheck> backgroundCheck_;
};

class BasicSceneInspector : public InspectorSectionView {
    Q_OBJECT
public:
    explicit BasicSceneInspector(CompositionEditorModel& model, QWidget* parent = nullptr);
    void refresh(std::size_t scene, std::size_t) override;
    ScrubField* durationField() const { return duration_; }
    QPushButton* duplicateButton() const { return duplicate_; }
    QPushButton* deleteButton() const { return delete_; }

protected:
    bool event(QEvent* event) override;

private:
    void applyIcons();
    CompositionEditorModel& model_;
    std::size_t si_ = 0;
    ScrubField* duration_ = nullptr;
    QPushButton* duplicate_ = nullptr;
    QPushButton* delete_ = nullptr;
};

// The card of one content kind, then the layer's motion card.
class BasicLayerInspector : public InspectorSectionView {
    Q_OBJECT
public:
    BasicLayerInspector(CompositionEditorModel& model, std::size_t kind, QWidget* parent = nullptr);
    void refresh(std::size_t scene, std::size_t layer) override;
    std::size_t kind() const { return kind_; }

    // Text.
    QPlainTextEdit* copyField() const { return copy_; }
    ThemedSegmented* alignment() const { return alignment_; }
    ColorWell* textColor() const { return textColor_; }
    Picker* fontPicker() const { return font_; }
    Picker* weightPicker() const { return weight_; }
    // Image, video and device.
    FilePathField* fileField() const { return file_; }
    Picker* framePicker() const { return frame_; }
    ThemedToggle* toggle3D() const { return toggle3D_; }
    Picker* finishPicker() const { return finish_; }
    // Fields by title, for the kind's card and the position row.
    ScrubField* field(const QString& title) const;
    TextKineticControls* kinetics() const { return kinetics_; }
    PhaseEditor* enterEditor() const { return enter_; }
    PhaseEditor* exitEditor() const { return exit_; }

private:
    QWidget* buildText();
    QWidget* buildImage();
    QWidget* buildVideo();
    QWidget* buildDevice();
    QWidget* buildPosition();
    ScrubField* addField(const QString& title, double lower, double upper, const QString& format);
    // Whether the picture a file field names can be read, against the bundle.
    std::function<QString(const QString&)> pictureCheck();
    void refreshKindCard();
    void fitCopyField();

    CompositionEditorModel& model_;
    std::size_t kind_;
    std::size_t si_ = 0, li_ = 0;
    std::vector<ScrubField*> fields_;
    QPlainTextEdit* copy_ = nullptr;
    ThemedSegmented* alignment_ = nullptr;
    ColorWell* textColor_ = nullptr;
    Picker* font_ = nullptr;
    Picker* weight_ = nullptr;
    FilePathField* file_ = nullptr;
    Picker* frame_ = nullptr;
    ThemedToggle* toggle3D_ = nullptr;
    Picker* finish_ = nullptr;
    QWidget* finishRow_ = nullptr;
    TextKineticControls* kinetics_ = nullptr;
    PhaseEditor* enter_ = nullptr;
    PhaseEditor* exit_ = nullptr;
    std::unique_ptr<PictureFileCheck> pictureCheck_;
};

}  // namespace klipo
