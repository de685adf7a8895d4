/*
 * Declares the widgets that edit a background fill, and the pair of functions that links each of
 * them to the value it edits. The widgets hold controls but no value, so whoever owns one must
 * call refresh after the value has changed. The accessors hand out the inner controls, which stay
 * owned by the widgets.
 */
#pragma once

#include <QWidget>

#include <functional>
#include <vector>

#include "core/theme/BackgroundFill.hpp"

class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace klipo {

class ColorWell;
class FilePathField;
class Picker;
class ScrubField;
class ThemedSegmented;

// A value the editors read and write; `set` is one model edit.
template <class T>
struct EditorBinding {
    // Returns a copy, so changes to it count for nothing until they go through set. The editors
    // call it while being constructed, so it must be filled in by then; calling an empty
    // std::function throws.
    std::function<T()> get;
    std::function<void(T)> set;
};

// Edits the angle and the stops, with one row of controls per stop.
class GradientEditor : public QWidget {
    Q_OBJECT
public:
    explicit GradientEditor(EditorBinding<LinearGradient> gradient, QWidget* parent = nullptr);
    void refresh();
    ScrubField* angleField() const { return angle_; }
    // Counts the rows built, hidden ones included, so it can exceed the number of stops: after 4
    // stops shrink to 2 it still gives 4.
    int stopRows() const { return int(rows_.size()); }
    // The index is not checked here or in the two accessors below; it must be from 0 to stopRows()
    // - 1.
    QToolButton* removeButton(int index) const { return rows_[std::size_t(index)].remove; }
    ScrubField* locationField(int index) const { return rows_[std::size_t(index)].location; }
    ColorWell* colorWell(int index) const { return rows_[std::size_t(index)].color; }
    QPushButton* addButton() const { return add_; }

private:
    struct StopRow {
        QWidget* row;
        ColorWell* color;
        ScrubField* location;
        QToolButton* remove;
    };
    void editStop(std::size_t index, const std::function<void(GradientStop&)>& change);
    EditorBinding<LinearGradient> gradient_;
    ScrubField* angle_;
    QVBoxLayout* stopsLayout_;
    // Row i edits stop i. The vector holds bare pointers and deletes nothing.
    std::vector<StopRow> rows_;
    QPushButton* add_;
};

// The file path and the bundled id are separate optional parts of the image; editing one leaves
// the other as it was.
class ImageFillEditor : public QWidget {
    Q_OBJECT
public:
    explicit ImageFillEditor(EditorBinding<BackgroundImage> image, QWidget* parent = nullptr);
    void refresh();
    FilePathField* fileField() const { return file_; }
    Picker* bundledPicker() const { return bundled_; }

private:
    EditorBinding<BackgroundImage> image_;
    FilePathField* file_;
    Picker* bundled_;
};

// The kind switch over solid, gradient and image, and the kind's editor,
// each built once and shown while the fill is of its kind.
class BackgroundFillEditor : public QWidget {
    Q_OBJECT
public:
    explicit BackgroundFillEditor(EditorBinding<BackgroundFill> fill, QWidget* parent = nullptr);
    void refresh();
    ThemedSegmented* kindSwitch() const { return kinds_; }
    ColorWell* solidWell() const { return solid_; }
    GradientEditor* gradientEditor() const { return gradient_; }
    ImageFillEditor* imageEditor() const { return image_; }

private:
    // The gradient and image editors reach the value through this member too, by way of lambdas
    // that capture the widget.
    EditorBinding<BackgroundFill> fill_;
    ThemedSegmented* kinds_;
    ColorWell* solid_;
    GradientEditor* gradient_;
    ImageFillEditor* image_;
};

}  // namespace klipo
