/*
 * Keeps a play button, two time labels and a slider in step with the model in both directions.
 * Model signals for time, duration and play state run refresh(), which writes to the widgets with
 * the slider's signals blocked. User moves go the other way, from valueChanged to the model's
 * seek(). While the slider is held, refresh() leaves its value alone, and the release signal
 * brings it back to the playhead.
 */
#include "editor/app/window/CompositionTransportBar.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>

#include <cmath>

#include "editor/app/editing/EditorWindowRules.hpp"
#include "editor/app/inspector/InspectorControls.hpp"
#include "editor/design/ControlTheme.hpp"
#include "editor/design/Surfaces.hpp"
#include "editor/domain/models/CompositionEditorModel.hpp"

namespace klipo {

namespace {

QLabel* timeLabel() {
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setFont(Typography::font(TextStyle::caption, -1, FontDesign::monospaced));
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

}  // namespace

CompositionTransportBar::CompositionTransportBar(CompositionEditorModel& model, const ControlTheme& theme,
                                                 QWidget* parent)
    : QWidget(parent), model_(model) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 8, 0, 8);
    auto* content = new QWidget;
    auto* layout = new QHBoxLayout(content);
    layout->setContentsMargins(14, 7, 14, 7);
    layout->setSpacing(12);
    play_ = new SymbolButton(QStringLiteral("play.fill"), QStringLiteral("Play"), 15);
    play_->setColorRole(&ControlTheme::accent);
    play_->setFixedWidth(22);
    playhead_ = timeLabel();
    slider_ = new QSlider(Qt::Horizontal);
    slider_->setAccessibleName(QStringLiteral("Playhead"));
    slider_->setFocusPolicy(Qt::NoFocus);
    duration_ = timeLabel();
    layout->addWidget(play_);
    layout->addWidget(playhead_);
    layout->addWidget(slider_, 1);
    layout->addWidget(duration_);
    outer->addWidget(themedBarCardBackground(content, theme));

    connect(play_, &QToolButton::clicked, this, [this] { model_.togglePlay(); });
    // valueChanged also fires for changes made by code, so refresh() must block it or playhead
    // updates would seek. A value of 1500 seeks to 1.5 seconds.
    connect(slider_, &QSlider::valueChanged, this, [this](int value) { model_.seek(value / ticksPerSecond); });
    connect(slider_, &QSlider::sliderReleased, this, &CompositionTransportBar::refresh);
    connect(&model_, &CompositionEditorModel::currentTimeChanged, this, &CompositionTransportBar::refresh);
    connect(&model_, &CompositionEditorModel::outputDurationChanged, this, &CompositionTransportBar::refresh);
    connect(&model_, &CompositionEditorModel::isPlayingChanged, this, &CompositionTransportBar::refresh);
    refresh();
}

void CompositionTransportBar::refresh() {
    const bool playing = model_.isPlaying();
    play_->setSymbol(playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"));
    play_->setAccessibleName(playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
    playhead_->setText(QString::fromStdString(timecode(model_.currentTime())));
    duration_->setText(QString::fromStdString(timecode(model_.outputDuration())));
    // The floor of 0.1 s keeps a range of 0 to 100 ticks when the duration is zero.
    const double upper = std::max(model_.outputDuration(), 0.1);
    // Comes before setRange() because a shorter range can clamp the value and emit valueChanged;
    // it holds until the method returns.
    const QSignalBlocker blocker(slider_);
    slider_->setRange(0, int(std::lround(upper * ticksPerSecond)));
    // The knob stays under the pointer that holds it, while the playhead
    // plays on from the seek the drag made.
    if (slider_->isSliderDown()) return;
    // Rounding a time that is not finite gives no usable integer, so the knob goes to the start.
    const double now = std::isfinite(model_.currentTime()) ? model_.currentTime() : 0;
    slider_->setValue(int(std::lround(now * ticksPerSecond)));
}

}  // namespace klipo
