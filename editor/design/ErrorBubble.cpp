/*
 * Draws a message box that floats over its parent without a layout, sizing itself from the wrapped
 * text. A new message or a parent resize, seen through an event filter, leads to place(), which
 * sets the geometry that paintEvent() fills.
 */
#include "editor/design/ErrorBubble.hpp"

#include <QEvent>
#include <QPainter>

#include "editor/design/Painting.hpp"
#include "editor/design/Typography.hpp"

namespace klipo {

namespace {

constexpr int padding = 8;
constexpr int sideMargin = 24;

}  // namespace

ErrorBubble::ErrorBubble(Edge edge, int gap, QWidget* parent) : QWidget(parent), edge_(edge), gap_(gap) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (parent) parent->installEventFilter(this);
    setFont(Typography::font(TextStyle::callout));
    hide();
}

void ErrorBubble::setMessage(const QString& message) {
    // Callers pass the model's error on every refresh (each exported frame):
    // the same text changes nothing, and the parent's resizes place it.
    if (message == message_) return;
    message_ = message;
    setAccessibleName(message);
    setVisible(!message.isEmpty());
    if (parentWidget()) place(parentWidget()->rect());
    update();
}

void ErrorBubble::place(const QRect& area) {
    // In an area 400 wide the text gets 400 - 48 - 16 = 336; the floor of 40 keeps the wrap width
    // positive in a very narrow parent.
    const int maxText = std::max(40, area.width() - 2 * sideMargin - 2 * padding);
    const QRect text = fontMetrics().boundingRect(QRect(0, 0, maxText, 10000), Qt::TextWordWrap, message_);
    const QSize size(text.width() + 2 * padding, text.height() + 2 * padding);
    // QRect::bottom() is the last row inside, hence the + 1: in an area 600 high from 0, with a
    // gap of 10 and a bubble of 30, y is 560.
    const int y = edge_ == Edge::top ? area.top() + gap_ : area.bottom() + 1 - gap_ - size.height();
    setGeometry(area.x() + (area.width() - size.width()) / 2, y, size.width(), size.height());
    raise();
}

bool ErrorBubble::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize && !message_.isEmpty())
        place(parentWidget()->rect());
    // The base class returns false, so the parent still gets its own resize.
    return QWidget::eventFilter(watched, event);
}

void ErrorBubble::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(continuousRoundedRect(rect(), 8), QColor(0xFF, 0x3B, 0x30, static_cast<int>(0.85 * 255)));
    p.setPen(Qt::white);
    p.drawText(rect().adjusted(padding, padding, -padding, -padding), Qt::TextWordWrap | Qt::AlignCenter, message_);
}

}  // namespace klipo
