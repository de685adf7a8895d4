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
    setAccessibleName(text);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ThemedLabel::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void ThemedLabel::setColorRole(ColorRole role) {
    role_ = role;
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
    return {std::min(sizeHint().width(), fm.horizontalAdvance(QStringLiteral("…")) * 3), fm.height()};
}

int ThemedLabel::heightForWidth(int width) const {
    if (!wrap_) return sizeHint().height();
    return fontMetrics().boundingRect(QRect(0, 0, std::max(1, width), 100000), Qt::TextWordWrap, text_).height();
}

void ThemedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    const Color color = color_ ? *color_ : ControlTheme::of(this).*role_;
    painter.setPen(qcolor(color, colorScheme(this)));
    if (wrap_) {
        painter.drawText(rect(), int(alignment_) | Qt::TextWordWrap, text_);
    } else {
        painter.drawText(rect(), int(alignment_) | Qt::TextSingleLine,
                         fontMetrics().elidedText(text_, Qt::ElideRight, width()));
    }
}

void ThemedLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) updateGeometry();
    QWidget::changeEvent(event);
}

}  // namespace klipo
