/*
 * Draws text either wrapped or as a single elided line, with its colour looked up at each paint.
 * The single line is kept laid out and reused as long as laidOutWidth_ equals the widget's width;
 * a new text or font sets that mark to -1, and the next paint lays the line out again. Colour is
 * no part of the stored layout, so a change of colour needs only a repaint, while changes of text,
 * font or wrapping also make the parent layout ask for sizes again.
 */
#include "editor/design/ThemedLabel.hpp"

#include <QEvent>
#include <QPainter>

#include "editor/design/Painting.hpp"
#include "editor/design/ThemeEnvironment.hpp"

namespace klipo {

ThemedLabel::ThemedLabel(const QString& text, const QFont& font, ColorRole role, QWidget* parent)
    : ThemedLabel(text, role, parent) {
    setFont(font);
}

ThemedLabel::ThemedLabel(const QString& text, ColorRole role, QWidget* parent)
    : QWidget(parent), text_(text), role_(role) {
    // Left to detect the format itself, QStaticText would read text that looks like markup as rich
    // text.
    line_.setTextFormat(Qt::PlainText);
    line_.setPerformanceHint(QStaticText::AggressiveCaching);
    setAccessibleName(text);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ThemedLabel::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    laidOutWidth_ = -1;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void ThemedLabel::setColorRole(ColorRole role) {
    role_ = role;
    // A fixed colour wins over the role when painting, so it has to go for the new role to show.
    color_.reset();
    update();
}

void ThemedLabel::setColor(std::optional<Color> color) {
    color_ = color;
    update();
}

void ThemedLabel::setAlignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    update();
}

void ThemedLabel::setWordWrap(bool wrap) {
    wrap_ = wrap;
    setSizePolicy(QSizePolicy::Preferred, wrap ? QSizePolicy::Preferred : QSizePolicy::Fixed);
    updateGeometry();
}

QSize ThemedLabel::sizeHint() const {
    const QFontMetrics fm = fontMetrics();
    return {fm.horizontalAdvance(text_) + 1, fm.height()};
}

QSize ThemedLabel::minimumSizeHint() const {
    const QFontMetrics fm = fontMetrics();
    if (wrap_) return {0, fm.height()};
    // A squeezed line may shrink to the width of three ellipses, but a shorter text asks for no
    // more than its full hint. With an ellipsis 10 wide, a text of 80 gives 30 and a text of 20
    // gives 21.
    return {std::min(sizeHint().width(), fm.horizontalAdvance(QStringLiteral("…")) * 3), fm.height()};
}

int ThemedLabel::heightForWidth(int width) const {
    if (!wrap_) return sizeHint().height();
    // The box is tall enough not to limit the wrapped text, and a width of zero or less is
    // measured as 1.
    return fontMetrics().boundingRect(QRect(0, 0, std::max(1, width), 100000), Qt::TextWordWrap, text_).height();
}

void ThemedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    const Color color = color_ ? *color_ : ControlTheme::of(this).*role_;
    painter.setPen(qcolor(color, colorScheme(this)));
    if (wrap_) {
        painter.drawText(rect(), int(alignment_) | Qt::TextWordWrap, text_);
        return;
    }
    // Shaping is the costly part of drawing text: lay the line out once per
    // text, font and width, then only draw it.
    if (laidOutWidth_ != width()) {
        laidOutWidth_ = width();
        line_.setText(fontMetrics().elidedText(text_, Qt::ElideRight, width()));
        // Prepared for the same font the painter was given above; drawing with another one would
        // make QStaticText lay the line out again.
        line_.prepare(QTransform(), font());
    }
    // Placed as drawText places one line: by the font's line height.
    const double lineWidth = line_.size().width();
    const double lineHeight = QFontMetricsF(font()).height();
    double x = 0;
    if (alignment_ & Qt::AlignRight) x = width() - lineWidth;
    else if (alignment_ & Qt::AlignHCenter) x = (width() - lineWidth) / 2;
    double y = (height() - lineHeight) / 2;
    if (alignment_ & Qt::AlignTop) y = 0;
    else if (alignment_ & Qt::AlignBottom) y = height() - lineHeight;
    painter.drawStaticText(QPointF(x, y), line_);
}

void ThemedLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        laidOutWidth_ = -1;
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

}  // namespace klipo
