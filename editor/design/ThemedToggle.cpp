/*
 * Draws a small on/off switch by hand and puts it in a row behind a title. The checked state lives
 * in the switch alone: painting, isOn() and setOn() go to it, and the row keeps no copy. A user's
 * click leaves through clicked() as isOnEdited(), while a value set from code changes the state
 * and the picture without a signal.
 */
#include "editor/design/ThemedToggle.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QSignalBlocker>

#include "editor/design/ControlTheme.hpp"
#include "editor/design/Painting.hpp"
#include "editor/design/ThemeEnvironment.hpp"
#include "editor/design/ThemedLabel.hpp"

namespace klipo {

Switch::Switch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    // Tab reaches the switch, but a click does not move the keyboard focus to it, so a text field
    // being edited keeps its focus.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize Switch::sizeHint() const { return {30, 18}; }

void Switch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ColorScheme scheme = colorScheme(this);
    const bool dark = scheme == ColorScheme::dark;
    const ControlTheme theme = ControlTheme::of(this);
    // The half-pixel inset keeps the antialiased edge inside the widget. At 30 by 18 the track is
    // 29 by 17 with a radius of 8.5, and the 14-wide knob starts at x 2 when off and x 14 when on.
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double r = track.height() / 2;

    QColor fill = isChecked() ? qcolor(theme.accent, scheme) : (dark ? QColor(0x48, 0x4B, 0x50) : QColor(0xD9, 0xD9, 0xDE));
    if (!isEnabled()) fill.setAlphaF(fill.alphaF() * 0.45f);
    if (isDown()) fill = fill.darker(108);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(track, r, r);

    const double inset = 1.5;
    const double d = track.height() - 2 * inset;
    const double x = isChecked() ? track.right() - inset - d : track.left() + inset;
    const QRectF knob(x, track.top() + inset, d, d);
    painter.setBrush(QColor(0, 0, 0, dark ? 70 : 38));
    painter.drawEllipse(knob.translated(0, 0.6));
    painter.setBrush(isEnabled() ? QColor(Qt::white) : QColor(0xF2, 0xF2, 0xF2));
    painter.drawEllipse(knob);
    if (hasFocus()) {
        QColor ring = qcolor(theme.accent, scheme);
        ring.setAlphaF(0.5f);
        painter.setPen(QPen(ring, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(track.adjusted(-1.5, -1.5, 1.5, 1.5), r + 1.5, r + 1.5);
    }
}

ThemedToggle::ThemedToggle(const QString& title, bool isOn, QWidget* parent) : QWidget(parent) {
    title_ = new ThemedLabel(title, &ControlTheme::labelColor, this);
    switch_ = new Switch(this);
    switch_->setChecked(isOn);
    switch_->setAccessibleName(title);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(title_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(switch_, 0, Qt::AlignVCenter);
    // clicked() comes from the user only; a programmatic setChecked never
    // emits it.
    connect(switch_, &QAbstractButton::clicked, this, [this](bool on) { emit isOnEdited(on); });
}

bool ThemedToggle::isOn() const { return switch_->isChecked(); }

void ThemedToggle::setOn(bool on) {
    // setChecked() would emit toggled() on a change; blocking it keeps listeners connected to the
    // switch itself quiet as well.
    const QSignalBlocker block(switch_);
    switch_->setChecked(on);
}

}  // namespace klipo
