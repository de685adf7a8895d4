/*
 * Maps a range of real numbers onto an integer slider and reports the user's changes as edits. A
 * move of the slider turns the position into a value, updates the label and emits valueEdited();
 * setValue() goes the other way with the slider's signals blocked, so it is not reported as an
 * edit. While dragValue_ is set, a value from outside is stored without moving the handle, and the
 * end of the drag clears it and refreshes.
 */
#include "editor/design/ThemedSlider.hpp"

#include <cmath>

#include <functional>

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <fmt/printf.h>

#include "editor/design/ControlTheme.hpp"
#include "editor/design/ThemedLabel.hpp"
#include "editor/design/Typography.hpp"

namespace klipo {

namespace {

// Positions of the underlying integer slider: fine enough to be continuous.
constexpr int positions = 10000;

// Frames a press-drag-release as one edit: the start is told before the
// press moves the value (a click on the track jumps there), the end after
// the release.
class EditSlider : public QSlider {
public:
    using QSlider::QSlider;
    // Must be set before the slider takes mouse input, since calling an empty std::function
    // throws.
    std::function<void(bool)> onEditing;
    // True from the left press to its release; the valueChanged handler reads it to tell a drag
    // from a key or wheel step.
    bool editing = false;

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && !editing) {
            editing = true;
            onEditing(true);
        }
        QSlider::mousePressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        QSlider::mouseReleaseEvent(event);
        if (event->button() == Qt::LeftButton && editing) {
            editing = false;
            onEditing(false);
        }
    }
};

}  // namespace

QString ThemedSlider::formatted(const QString& format, double value) {
    // fmt reports a format it cannot use by throwing. That yields an empty text here, so the
    // exception does not escape into Qt's event handling.
    try {
        return QString::fromStdString(fmt::sprintf(format.toStdString(), value));
    } catch (const std::exception&) {
        return {};
    }
}

ThemedSlider::ThemedSlider(std::optional<QString> title, double value, ClosedRange range,
                           std::optional<QString> format, QWidget* parent)
    : QWidget(parent), range_(range), format_(std::move(format)), value_(value) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    if (title || format_) {
        auto* header = new QHBoxLayout;
        header->setContentsMargins(0, 0, 0, 0);
        if (title) header->addWidget(new ThemedLabel(*title, Typography::font(TextStyle::caption)));
        header->addStretch(1);
        if (format_) {
            valueLabel_ = new ThemedLabel({}, Typography::font(TextStyle::caption, -1, FontDesign::monospaced),
                                          &ControlTheme::valueColor);
            valueLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            header->addWidget(valueLabel_);
        }
        column->addLayout(header);
    }
    auto* slider = new EditSlider(Qt::Horizontal, this);
    slider->onEditing = [this](bool editing) {
        if (!editing) {
            // The drag's value is dropped and the slider refreshed before the end is announced, so
            // listeners find the control settled.
            dragValue_.reset();
            refresh();
        }
        emit editingChanged(editing);
    };
    slider_ = slider;
    slider_->setRange(0, positions);
    slider_->setAccessibleName(title.value_or(QString()));
    column->addWidget(slider_);

    connect(slider_, &QSlider::valueChanged, this, [this](int position) {
        const double v = valueAt(position);
        dragValue_ = v;
        // Set before valueEdited() goes out, so a listener that hands the same value back to
        // setValue() is stopped by the comparison there. A different value handed back during a
        // drag is kept and waits for the release.
        value_ = v;
        if (valueLabel_) valueLabel_->setText(valueText());
        emit valueEdited(v);
        // A step taken without the mouse (keys, wheel) is an edit of its own.
        if (!static_cast<EditSlider*>(slider_)->editing) {
            dragValue_.reset();
            refresh();
        }
    });
    refresh();
}

void ThemedSlider::setValue(double value) {
    if (value == value_) return;
    value_ = value;
    if (!dragValue_) refresh();
}

QString ThemedSlider::valueText() const { return format_ ? formatted(*format_, shownValue()) : QString(); }

// Linear between the ends: in a range from 0.5 to 2.5, position 2500 gives 0.5 + 2 × 0.25 = 1.
double ThemedSlider::valueAt(int position) const {
    return range_.lower + (range_.upper - range_.lower) * position / positions;
}

// The inverse of valueAt(), rounded to the nearest position: 1 in a range from 0.5 to 2.5 gives
// 2500. Values outside the range sit at the nearer end, 3 at 10000, and an empty or reversed range
// gives 0 instead of a division by zero.
int ThemedSlider::positionOf(double value) const {
    const double span = range_.upper - range_.lower;
    if (!(span > 0)) return 0;
    return int(std::lround(std::clamp((value - range_.lower) / span, 0.0, 1.0) * positions));
}

void ThemedSlider::refresh() {
    // Unblocked, the move would come back through valueChanged, replace value_ with the value of
    // the rounded position and be reported as an edit.
    const QSignalBlocker block(slider_);
    slider_->setValue(positionOf(shownValue()));
    if (valueLabel_) valueLabel_->setText(valueText());
}

}  // namespace klipo
