/*
 * Small painted widgets: a labelled pill, a control-style box, an empty-state message, a spinner
 * and a button. Most read the theme and colour scheme anew in each paint, while the spinner draws
 * in the colour it was given. The size hints of the pill and the button add up the same margins,
 * icon width and gap that their painting uses, so the two must change together.
 */
#include "editor/app/gallery/GalleryWidgets.hpp"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QTimer>

#include "editor/design/ControlTheme.hpp"
#include "editor/design/Painting.hpp"
#include "editor/design/Symbols.hpp"
#include "editor/design/ThemeEnvironment.hpp"
#include "editor/app/gallery/GalleryFonts.hpp"

namespace klipo {

// QAbstractButton clicks on Space by itself but not on Return, hence this helper. It reports the
// key as handled even when the button is disabled, so the caller does not pass it on.
bool clickOnReturn(QAbstractButton& button, QKeyEvent* event) {
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) return false;
    if (button.isEnabled()) button.click();
    return true;
}

namespace {

QFont pillFont() { return galleryFont(TextStyle::caption2, QFont::Medium); }
constexpr double pillIcon = 10, pillGap = 4;

}  // namespace

GalleryPill::GalleryPill(const QString& text, const QString& icon, QWidget* parent)
    : QWidget(parent), text_(text), icon_(icon) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text);
}

// The text sets the pill's width, so a change must tell the layout as well as repaint. Equal
// values return early and cost neither.
void GalleryPill::set(const QString& text, const QString& icon) {
    if (text == text_ && icon == icon_) return;
    text_ = text;
    icon_ = icon;
    setAccessibleName(text);
    updateGeometry();
    update();
}

// Rounding to whole pixels can lose up to half a pixel, so one is added to keep the last letter
// from being cut: a width of 70.4 becomes 70, then 71.
QSize GalleryPill::sizeHint() const {
    const QFontMetricsF m(pillFont());
    return QSizeF(8 + pillIcon + pillGap + m.horizontalAdvance(text_) + 8, 5 + m.height() + 5).toSize() +
           QSize(1, 0);
}

void GalleryPill::paintEvent(QPaintEvent*) {
    const ControlTheme theme = ControlTheme::of(this);
    const ColorScheme scheme = colorScheme(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    QPainterPath capsule;
    capsule.addRoundedRect(r, r.height() / 2, r.height() / 2);
    paintSurface(p, capsule, theme.control.fill, scheme);
    const double w = theme.control.strokeWidth;
    p.setPen(QPen(qcolor(theme.control.stroke, scheme), w));
    p.setBrush(Qt::NoBrush);
    // A pen draws half its width on each side of the path, so the outline is moved in by half a
    // stroke to stay inside the widget.
    const QRectF inner = r.adjusted(w / 2, w / 2, -w / 2, -w / 2);
    p.drawRoundedRect(inner, inner.height() / 2, inner.height() / 2);
    const QColor value = qcolor(theme.valueColor, scheme);
    Symbols::paint(p, icon_, QRectF(8, (r.height() - pillIcon) / 2, pillIcon, pillIcon), value);
    p.setFont(pillFont());
    p.setPen(value);
    p.drawText(r.adjusted(8 + pillIcon + pillGap, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, text_);
}

ControlChromeBox::ControlChromeBox(std::optional<double> cornerRadius, QWidget* parent)
    : QWidget(parent), cornerRadius_(cornerRadius) {}

void ControlChromeBox::paintEvent(QPaintEvent*) {
    const ControlTheme theme = ControlTheme::of(this);
    const ColorScheme scheme = colorScheme(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A radius given at construction wins; otherwise the theme's own applies, and follows the
    // theme when it changes.
    const double r = cornerRadius_.value_or(theme.control.cornerRadius);
    paintSurface(p, continuousRoundedRect(rect(), r), theme.control.fill, scheme);
    strokeInside(p, rect(), r, theme.control.strokeWidth, qcolor(theme.control.stroke, scheme));
}

UnavailableContentView::UnavailableContentView(const QString& title, const QString& symbol,
                                               const QString& description, QWidget* parent)
    : QWidget(parent), title_(title), symbol_(symbol), description_(description) {
    // Clicks and drags pass through to whatever lies beneath, since the message itself offers
    // nothing to press.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(title);
    setAccessibleDescription(description);
}

// Measures the whole block first, then draws symbol, title and description downwards from a start
// that centres it vertically. A block taller than the widget runs over equally at top and bottom.
void UnavailableContentView::paintEvent(QPaintEvent*) {
    const ControlTheme theme = ControlTheme::of(this);
    const ColorScheme scheme = colorScheme(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFont titleFont = galleryFont(TextStyle::title2, QFont::Bold);
    const QFont bodyFont = galleryFont(TextStyle::body, QFont::Normal);
    // Leaves 12 pixels on each side but stays between 40 and 320: a 200 pixel wide widget gives
    // 176, a 500 pixel one gives 320.
    const double width = std::max(40.0, std::min<double>(this->width() - 24, 320));
    const QFontMetricsF tm(titleFont), bm(bodyFont);
    // Measured with the same font, width and wrapping as the drawing below; if they differed, the
    // lines would break elsewhere and the block would no longer be centred.
    const QRectF descriptionBox =
        bm.boundingRect(QRectF(0, 0, width, 1000), Qt::AlignHCenter | Qt::TextWordWrap, description_);
    const double symbol = 40, gap = 10;
    const double total = symbol + gap + tm.height() + 6 + descriptionBox.height();
    double y = (height() - total) / 2;
    const double x = (this->width() - width) / 2;
    Symbols::paint(p, symbol_, QRectF((this->width() - symbol) / 2, y, symbol, symbol),
                   qcolor(theme.secondaryColor, scheme));
    y += symbol + gap;
    p.setFont(titleFont);
    p.setPen(qcolor(theme.labelColor, scheme));
    p.drawText(QRectF(x, y, width, tm.height()), Qt::AlignHCenter | Qt::AlignVCenter, title_);
    y += tm.height() + 6;
    p.setFont(bodyFont);
    p.setPen(qcolor(theme.secondaryColor, scheme));
    p.drawText(QRectF(x, y, width, descriptionBox.height()), Qt::AlignHCenter | Qt::TextWordWrap, description_);
}

SpinnerView::SpinnerView(QColor color, QWidget* parent) : QWidget(parent), color_(color), timer_(new QTimer(this)) {
    setFixedSize(sizeHint());
    timer_->setInterval(16);
    connect(timer_, &QTimer::timeout, this, [this] {
        // Twelve degrees a tick makes a full turn in 30 ticks, about half a second at 16 ms each.
        // The remainder keeps the angle below 360.
        angle_ = (angle_ + 12) % 360;
        update();
    });
}

// The timer runs only between show and hide, so a hidden spinner causes no wakeups or repaints.
void SpinnerView::showEvent(QShowEvent*) { timer_->start(); }
void SpinnerView::hideEvent(QHideEvent*) { timer_->stop(); }

void SpinnerView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The inset leaves room for the 2.2 wide pen, which reaches 1.1 beyond the circle.
    const QRectF r = QRectF(rect()).adjusted(2, 2, -2, -2);
    QColor faint = color_;
    faint.setAlphaF(0.25f);
    p.setPen(QPen(faint, 2.2, Qt::SolidLine, Qt::RoundCap));
    p.drawEllipse(r);
    p.setPen(QPen(color_, 2.2, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, anticlockwise. The negated start therefore
    // makes the 100 degree arc turn clockwise as the angle grows.
    p.drawArc(r, -angle_ * 16, 100 * 16);
}

namespace {

QFont buttonFont() { return galleryFont(11, QFont::Medium); }
constexpr double buttonIcon = 10;

}  // namespace

GalleryButton::GalleryButton(Kind kind, const QString& text, const QString& symbol, QWidget* parent)
    : QAbstractButton(parent), kind_(kind), symbol_(symbol) {
    setText(text);
    setAccessibleName(text);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The icon's space is fixed, so a new symbol needs a repaint but no new layout.
void GalleryButton::setSymbol(const QString& symbol) {
    if (symbol == symbol_) return;
    symbol_ = symbol;
    update();
}

QSize GalleryButton::sizeHint() const {
    const QFontMetricsF m(buttonFont());
    return QSizeF(8 + buttonIcon + 5 + m.horizontalAdvance(text()) + 9, 22).toSize() + QSize(1, 0);
}

// Keys other than Return and Enter go to the base class, which keeps Space working.
void GalleryButton::keyPressEvent(QKeyEvent* event) {
    if (!clickOnReturn(*this, event)) QAbstractButton::keyPressEvent(event);
}

void GalleryButton::paintEvent(QPaintEvent*) {
    const ControlTheme theme = ControlTheme::of(this);
    const ColorScheme scheme = colorScheme(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Disabled is tested before pressed, so it decides the look if both hold. The opacity applies
    // to everything painted after it, the focus ring included.
    if (!isEnabled()) p.setOpacity(0.45);
    else if (isDown()) p.setOpacity(0.8);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = continuousRoundedRect(r, 6);
    QColor ink;
    // The ink is chosen together with the face, since a prominent button needs a colour that reads
    // on the accent gradient; icon and label then share it.
    if (kind_ == Kind::prominent) {
        QLinearGradient fill(r.topLeft(), r.bottomLeft());
        fill.setColorAt(0, qcolor(theme.accent, scheme));
        fill.setColorAt(1, qcolor(theme.accentGradientEnd, scheme));
        p.fillPath(shape, fill);
        ink = qcolor(theme.onAccent, scheme);
    } else {
        paintSurface(p, shape, theme.control.fill, scheme);
        strokeInside(p, r, 6, theme.control.strokeWidth, qcolor(theme.control.stroke, scheme));
        ink = qcolor(theme.labelColor, scheme);
    }
    // The ring follows the full widget edge, half a pixel outside the face, and its radius is one
    // larger to match.
    if (hasFocus()) strokeInside(p, QRectF(rect()), 7, 2, qcolor(theme.accent, scheme));
    Symbols::paint(p, symbol_, QRectF(8, (height() - buttonIcon) / 2, buttonIcon, buttonIcon), ink);
    p.setFont(buttonFont());
    p.setPen(ink);
    // The text starts at 23, the 8, 10 and 5 that sizeHint counts before the label.
    p.drawText(QRectF(8 + buttonIcon + 5, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

}  // namespace klipo
