/*
 * Takes over a button's painting with an event filter and animates its press with a spring. The
 * pressed and released signals set the spring's target and start the timer; each tick advances the
 * spring by the time measured and asks for a repaint, and the filter then draws the button from
 * the spring's current value. The style is a child of the button and the timer a child of the
 * style, so both are destroyed with the button.
 */
#include "editor/design/ThemedButtonStyle.hpp"

#include <QAbstractButton>
#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QTimer>

#include "editor/design/ControlTheme.hpp"
#include "editor/design/Painting.hpp"
#include "editor/design/Symbols.hpp"
#include "editor/design/ThemeEnvironment.hpp"
#include "editor/design/Typography.hpp"

namespace klipo {

namespace {
constexpr int padV = 7;
constexpr int padH = 12;
constexpr int symbolGap = 6;
}  // namespace

ThemedButtonStyle* ThemedButtonStyle::apply(QAbstractButton* button, const QString& symbol) {
    return new ThemedButtonStyle(button, symbol);
}

ThemedButtonStyle::ThemedButtonStyle(QAbstractButton* button, const QString& symbol)
    : QObject(button), button_(button), symbol_(symbol), timer_(new QTimer(this)) {
    spring_.reset(0);
    timer_->setInterval(8);
    connect(timer_, &QTimer::timeout, this, &ThemedButtonStyle::tick);
    connect(button, &QAbstractButton::pressed, this, [this] { pressedChanged(true); });
    connect(button, &QAbstractButton::released, this, [this] { pressedChanged(false); });
    const QFont font = Typography::font(TextStyle::body, QFont::DemiBold);
    button->setFont(font);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The height follows the font: one 17 pixels high gives 17 + 2 × 7 = 31.
    button->setMinimumHeight(QFontMetrics(font).height() + 2 * padV);
    button->setMaximumWidth(QWIDGETSIZE_MAX);
    button->setCursor(Qt::ArrowCursor);
    button->installEventFilter(this);
    button->update();
}

void ThemedButtonStyle::pressedChanged(bool down) {
    spring_.setTarget(down ? 1 : 0);
    // The clock has run on since the last tick of an earlier animation. Starting it afresh keeps
    // that idle time out of the first step.
    clock_.start();
    timer_->start();
}

void ThemedButtonStyle::tick() {
    // restart() returns the milliseconds since the last measurement and begins the next, so a late
    // tick takes a longer step: 16 ms advances the spring by 0.016 s.
    spring_.advance(clock_.restart() / 1000.0);
    if (spring_.isSettled()) timer_->stop();
    button_->update();
}

bool ThemedButtonStyle::eventFilter(QObject* watched, QEvent* event) {
    if (watched == button_ && event->type() == QEvent::Paint) {
        paint();
        // Returning true keeps the event from the button, whose own paintEvent would otherwise
        // draw its native look as well.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void ThemedButtonStyle::paint() {
    QPainter painter(button_);
    painter.setRenderHint(QPainter::Antialiasing);
    const ControlTheme theme = ControlTheme::of(button_);
    const ColorScheme scheme = colorScheme(button_);
    const double p = spring_.value();
    const QRectF bounds = button_->rect();
    painter.setOpacity(opacityAt(p));
    // Moving the centre to the origin and back makes the scaling work about the centre. At full
    // press a button 200 wide is drawn 196 wide, 2 less on each side.
    painter.translate(bounds.center());
    painter.scale(scaleAt(p), scaleAt(p));
    painter.translate(-bounds.center());

    QLinearGradient fill(bounds.topLeft(), bounds.bottomLeft());
    fill.setColorAt(0, qcolor(theme.accent, scheme));
    fill.setColorAt(1, qcolor(theme.accentGradientEnd, scheme));
    painter.fillPath(continuousRoundedRect(bounds, theme.control.cornerRadius), fill);

    const QColor ink = qcolor(theme.onAccent, scheme);
    const QFontMetricsF fm(button_->font());
    const QString text = button_->text();
    const double symbolSide = symbol_.isEmpty() ? 0 : fm.height() * 0.95;
    // The text gets what the padding and symbol leave. In a button 100 wide that is 76 without a
    // symbol, and 51 beside a symbol of 19 with its gap of 6.
    const double textWidth = std::min(fm.horizontalAdvance(text),
                                      bounds.width() - 2 * padH - (symbolSide > 0 ? symbolSide + symbolGap : 0));
    const double total = symbolSide + (symbolSide > 0 && !text.isEmpty() ? symbolGap : 0) + textWidth;
    // Symbol, gap and text are centred as one group: 19 + 6 + 50 = 75 in a button 200 wide starts
    // at 62.5.
    double x = bounds.center().x() - total / 2;
    if (symbolSide > 0) {
        Symbols::paint(painter, symbol_, QRectF(x, bounds.center().y() - symbolSide / 2, symbolSide, symbolSide), ink);
        x += symbolSide + symbolGap;
    }
    painter.setFont(button_->font());
    painter.setPen(ink);
    painter.drawText(QRectF(x, bounds.top(), textWidth + 1, bounds.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     fm.elidedText(text, Qt::ElideRight, textWidth + 1));
}

}  // namespace klipo
