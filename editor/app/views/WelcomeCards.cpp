/*
 * Paints the welcome screen's buttons by hand: action cards, recent-project rows and the round
 * close button. HoverButton keeps the hover flag and asks for a repaint, and the subclasses read
 * it in their paint handlers, while clicks and keyboard handling stay with QAbstractButton. Theme
 * and colour scheme are looked up on each paint and not stored, so a repaint is enough to follow a
 * change of either. Positions are computed from fixed margins and the current width.
 */
#include "editor/app/views/WelcomeCards.hpp"

#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>

#include "editor/app/shell/WelcomeRules.hpp"
#include "editor/app/views/AppIcon.hpp"
#include "editor/design/Painting.hpp"
#include "editor/design/Symbols.hpp"
#include "editor/design/ThemeEnvironment.hpp"
#include "editor/design/Typography.hpp"

namespace klipo {
namespace {

// The symbol's glyph box for a font size: symbols sit a little larger than
// the text's cap height.
QRectF symbolBox(QPointF centre, double fontPoints) {
    // A 15-point symbol gets a box 17.25 wide; centred on (23, 18), it starts at (14.375, 9.375).
    const double side = fontPoints * 1.15;
    return {centre.x() - side / 2, centre.y() - side / 2, side, side};
}

}  // namespace

// Reduces a surface to one colour for a plain fill: a material gives its tint, a gradient its
// first colour. A gradient without colours, like any other kind of surface, gives clear, so
// nothing visible is painted.
Color flatColor(const SurfaceStyle& style) {
    return std::visit(
        [](const auto& value) -> Color {
            using T = std::decay_t<decltype(value)>;
            // The branches must be constexpr, as each reads a field that the other alternatives
            // need not have. The decay above strips const and the reference, without which no
            // comparison would match.
            if constexpr (std::is_same_v<T, SurfaceStyle::Material>)
                return value.tint;
            else if constexpr (std::is_same_v<T, SurfaceStyle::Solid>)
                return value.color;
            else if constexpr (std::is_same_v<T, SurfaceStyle::Gradient>)
                return value.colors.empty() ? Color::clear() : value.colors.front();
            else
                return Color::clear();
        },
        style.value);
}

void HoverButton::enterEvent(QEnterEvent* event) {
    // Asked on entry only: a button whose answer changes under the pointer keeps its flag until
    // the pointer leaves and returns.
    hovered_ = takesHover();
    update();
    QAbstractButton::enterEvent(event);
}

void HoverButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

ActionCard::ActionCard(QString icon, const QString& title, QWidget* parent)
    : HoverButton(parent), icon_(std::move(icon)) {
    // The text is stored in the button although it is painted by hand; paintEvent reads it back.
    setText(title);
    setAccessibleName(title);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(36);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
}

QFont ActionCard::titleFont() { return Typography::systemFont(13, QFont::DemiBold); }

void ActionCard::setDone(bool done) {
    if (done_ == done) return;
    done_ = done;
    update();
}

void ActionCard::changeEvent(QEvent* event) {
    // The tint shows only while enabled; the flag itself changes on entry.
    if (event->type() == QEvent::EnabledChange) update();
    // The base class must see the event too: it releases a button that is disabled while held
    // down.
    QAbstractButton::changeEvent(event);
}

// Layers go from back to front: capsule, hover tint, focus ring, then symbol and title. The
// opacity set at the start dims them all when the card is disabled.
void ActionCard::paintEvent(QPaintEvent*) {
    const ControlTheme& theme = ControlTheme::theme();
    const ColorScheme scheme = colorScheme(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(isEnabled() ? 1.0 : 0.45);
    const QRectF box = rect();
    const QPainterPath capsule = continuousRoundedRect(box, box.height() / 2);
    p.fillPath(capsule, qcolor(flatColor(theme.control.fill), scheme));
    if (isHovered() && isEnabled()) p.fillPath(capsule, qcolor(theme.labelColor.opacity(0.05), scheme));
    if (hasFocus()) {
        p.setPen(QPen(qcolor(theme.accent, scheme), 2));
        // A pen 2 wide reaches 1 to each side of its path, so the path is inset by 1 to keep the
        // ring inside the card. The radius shrinks equally, from 18 to 17 at height 36, to stay
        // parallel to the edge.
        p.drawPath(continuousRoundedRect(box.adjusted(1, 1, -1, -1), box.height() / 2 - 1));
    }

    const double midY = box.center().y();
    Symbols::paint(p, icon_, symbolBox({12 + 11, midY}, 15), qcolor(theme.secondaryColor, scheme));
    const double textX = 12 + 22 + 10;
    double trailing = box.width() - 16;
    // The check mark takes its room from the title. In a card 300 wide, trailing starts at 284;
    // the mark is centred on 276 with its left edge at 267.95, so the title ends at 257.95 and has
    // 213.95 left of its 240.
    if (done_) {
        const QRectF check = symbolBox({trailing - 8, midY}, 14);
        Symbols::paint(p, QStringLiteral("checkmark.circle.fill"), check, qcolor(theme.accent, scheme));
        trailing = check.left() - 10;
    }
    p.setFont(titleFont());
    p.setPen(qcolor(theme.labelColor, scheme));
    // In a very narrow card trailing falls left of textX; the width is then held at 0 and not
    // negative.
    p.drawText(QRectF(textX, 0, std::max(0.0, trailing - textX), box.height()), Qt::AlignLeft | Qt::AlignVCenter,
               text());
}

RecentRow::RecentRow(RecentProjects::Item item, const std::filesystem::path& home, QWidget* parent)
    : HoverButton(parent), item_(std::move(item)) {
    // Reads item_, as the parameter has been moved from. The texts are worked out once here, and
    // painting only shortens them to fit.
    const WelcomeRules::RowText text = WelcomeRules::rowText(item_.url, home);
    name_ = QString::fromStdString(text.name);
    folder_ = QString::fromStdString(text.folder);
    setText(name_);
    setAccessibleName(name_);
    setAccessibleDescription(folder_);
    // A tooltip reads markup when it looks like some; a path is always text.
    setToolTip(QStringLiteral("<p style=\"white-space:pre\">%1</p>").arg(folder_.toHtmlEscaped()));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(48);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
}

void RecentRow::paintEvent(QPaintEvent*) {
    const ControlTheme& theme = ControlTheme::theme();
    const ColorScheme scheme = colorScheme(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box = rect();
    // Keyboard focus looks the same as hover, so the row needs no separate ring. The text colours
    // below follow this flag to stay readable on the accent fill.
    const bool lit = isHovered() || hasFocus();
    if (lit) p.fillPath(continuousRoundedRect(box, 10), qcolor(theme.accent, scheme));

    const double midY = box.center().y();
    // The icon is kept between paints and made again when the pixel ratio differs, as after a move
    // to another screen.
    if (icon_.isNull() || icon_.devicePixelRatio() != devicePixelRatioF()) icon_ = AppIcon::image(28, devicePixelRatioF());
    // The icon, 28 wide, sits in a slot of 30, hence the extra 1; the text begins 10 after the
    // slot, at 52.
    p.drawImage(QRectF(12 + 1, midY - 14, 28, 28), icon_);
    const double textX = 12 + 30 + 10;
    const double width = std::max(0.0, box.width() - 12 - textX);
    const QFont nameFont = Typography::systemFont(13, QFont::DemiBold);
    const QFont folderFont = Typography::systemFont(11, QFont::Normal);
    const QFontMetricsF nameMetrics(nameFont), folderMetrics(folderFont);
    // Centres both lines as one block with a gap of 2. With line heights of 16 and 14 the block is
    // 32 high, so in a row of 48 the name starts at 8 and the folder at 26.
    const double top = midY - (nameMetrics.height() + 2 + folderMetrics.height()) / 2;

    p.setFont(nameFont);
    p.setPen(qcolor(lit ? theme.onAccent : theme.labelColor, scheme));
    p.drawText(QRectF(textX, top, width, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
               nameMetrics.elidedText(name_, Qt::ElideRight, width));
    p.setFont(folderFont);
    p.setPen(qcolor(lit ? theme.onAccent.opacity(0.8) : theme.secondaryColor, scheme));
    // The folder is shortened in the middle, so both the start of the path and its last part stay
    // visible; the name loses its end.
    p.drawText(QRectF(textX, top + nameMetrics.height() + 2, width, folderMetrics.height()),
               Qt::AlignLeft | Qt::AlignVCenter, folderMetrics.elidedText(folder_, Qt::ElideMiddle, width));
}

CloseButton::CloseButton(QWidget* parent) : HoverButton(parent) {
    setAccessibleName(QStringLiteral("Close"));
    setToolTip(QStringLiteral("Close"));
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(22, 22);
    setAttribute(Qt::WA_Hover);
}

// Limits clicks to the circle: in the square of 22, point (1, 1) gives 200, above 121, and misses,
// while (11, 1) gives 100 and hits. The centre is taken from a QRectF because the integer
// rectangle would round it to 10 instead of 11. Hover still follows the whole square.
bool CloseButton::hitButton(const QPoint& position) const {
    const QPointF d = QPointF(position) - QRectF(rect()).center();
    return d.x() * d.x() + d.y() * d.y() <= 11.0 * 11.0;
}

void CloseButton::paintEvent(QPaintEvent*) {
    const ControlTheme& theme = ControlTheme::theme();
    const ColorScheme scheme = colorScheme(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(0, 0, 22, 22);
    // Without this the painter's default pen would outline the circle.
    p.setPen(Qt::NoPen);
    p.setBrush(qcolor(flatColor(theme.control.fill), scheme));
    p.drawEllipse(circle);
    // Hover and keyboard focus share one faint layer over the fill.
    if (isHovered() || hasFocus()) {
        p.setBrush(qcolor(theme.labelColor.opacity(0.08), scheme));
        p.drawEllipse(circle);
    }
    Symbols::paint(p, QStringLiteral("xmark"), symbolBox(circle.center(), 9), qcolor(theme.secondaryColor, scheme));
}

}  // namespace klipo
