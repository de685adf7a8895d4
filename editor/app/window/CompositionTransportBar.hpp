#pragma once

#include <QWidget>

class QLabel;
class QSlider;

namespace klipo {

class CompositionEditorModel;
class SymbolButton;
struct ControlTheme;

// Play/pause, the playhead, a scrub slider and the duration. The slider
// follows the playhead without seeking; only the user's moves seek.
class CompositionTransportBar : public QWidget {
    Q_OBJECT
public:
    CompositionTransportBar(CompositionEditorModel& model, const ControlTheme& theme, QWidget* parent = nullptr);
    void refresh();
    SymbolButton* playButton() const { return play_; }
    QLabel* playheadLabel() const { return playhead_; }
    QLabel* durationLabel() const { return duration_; }
    QSlider* slider() const { return slider_; }
    // The slider counts milliseconds.
    static constexpr double ticksPerSecond = 1000;

private:
    CompositionEditorModel& model_;
    SymbolButton* play_;
    QLabel* playhead_;
    QSlider* slider_;
    QLabel* duration_;
};

}  // namespace klipo
