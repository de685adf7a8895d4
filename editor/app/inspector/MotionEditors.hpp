/*
 * Declares the widgets that edit motion through bindings, which are pairs of get and set
 * functions. Each widget is built once around its binding and brought up to date by refresh().
 * PhaseEditor contains an EaseControl bound to the curve inside its own phase.
 */
#pragma once

#include <QWidget>

#include <optional>

#include "core/composition/TextContent.hpp"
#include "core/typography/KineticPhases.hpp"
#include "editor/app/inspector/FillEditors.hpp"

class QToolButton;
class QPushButton;

namespace klipo {

class Picker;
class ScrubField;
class ThemedLabel;
class ThemedToggle;

// Edits one timing curve, with a menu of presets and number fields for a spring or for custom
// Bezier handles.
class EaseControl : public QWidget {
    Q_OBJECT
public:
    explicit EaseControl(EditorBinding<TimingCurve> ease, QWidget* parent = nullptr);
    void refresh();
    QToolButton* menuButton() const { return menu_; }
    QWidget* springRow() const { return springRow_; }
    QWidget* bezierRows() const { return bezierRows_; }
    ScrubField* field(int index) const { return fields_[index]; }  // response, damping, x1, y1, x2, y2

private:
    EditorBinding<TimingCurve> ease_;
    QToolButton* menu_;
    QWidget* springRow_;
    QWidget* bezierRows_;
    ScrubField* fields_[6];
};

// One optional phase: a switch, then its values while it exists.
class PhaseEditor : public QWidget {
    Q_OBJECT
public:
    PhaseEditor(const QString& title, EditorBinding<std::optional<KineticPhase>> phase, KineticPhase seed,
                QWidget* parent = nullptr);
    void refresh();
    ThemedToggle* toggle() const { return toggle_; }
    QWidget* body() const { return body_; }
    // The index runs from 0 to 7: Duration, Opacity, X, Y, Scale, Rotation, Blur, Motion blur.
    ScrubField* field(int index) const { return fields_[index]; }  // in table order
    EaseControl* ease() const { return ease_; }

private:
    void edit(const std::function<void(KineticPhase&)>& change);
    EditorBinding<std::optional<KineticPhase>> phase_;
    // Not changed after construction, so each switch-on without a stored phase starts from the
    // same values.
    KineticPhase seed_;
    ThemedToggle* toggle_;
    QWidget* body_;
    ScrubField* fields_[8];
    EaseControl* ease_;
};

// The kinetic preset reference of a text layer, or a note and "Use preset"
// for a hand-authored style.
class TextKineticControls : public QWidget {
    Q_OBJECT
public:
    // showsDivider is used only during construction; the line cannot be added or removed later.
    TextKineticControls(EditorBinding<KineticSelector> kinetic, bool showsDivider, QWidget* parent = nullptr);
    void refresh();
    Picker* picker(int index) const { return pickers_[index]; }  // kinetic, speed, intensity, weight
    QWidget* presetLayout() const { return presetBox_; }
    QWidget* styleLayout() const { return styleBox_; }
    QPushButton* usePresetButton() const { return usePreset_; }

private:
    void setKinetic(const std::function<void(KineticPresetRef&)>& change);
    EditorBinding<KineticSelector> kinetic_;
    QWidget* presetBox_;
    QWidget* styleBox_;
    Picker* pickers_[4];
    QPushButton* usePreset_;
};

}  // namespace klipo
