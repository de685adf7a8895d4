/*
 * A number field whose title can be dragged to change the value. Dragging and typing both end in
 * write(), which stores the value and emits valueEdited(); setValue() is the model's way in and
 * emits nothing, so an answer from the model can't loop. Mouse events on the title and focus
 * events on the text field arrive through eventFilter(), which drives scrubTo(), endScrub() and
 * commit(). While the field has focus, value changes leave its text alone until it is committed or
 * focus leaves.
 */
#include "editor/design/ScrubField.hpp"

#include <cmath>

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>

#include "editor/design/ControlTheme.hpp"
#include "editor/design/Painting.hpp"
#include "editor/design/ThemeEnvironment.hpp"
#include "editor/design/ThemedLabel.hpp"
#include "editor/design/Typography.hpp"

namespace klipo {

namespace {

// The text field: 36 to 76 points wide, ideally 60.
class ScrubLineEdit : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    QSize sizeHint() const override { return {60, QLineEdit::sizeHint().height()}; }
    QSize minimumSizeHint() const override { return {36, QLineEdit::minimumSizeHint().height()}; }
};

std::optional<std::string> utf8(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    return text->toStdString();
}

// Focus that leaves only because the window or a popup changed hands comes
// back to the same field: the field keeps it meanwhile.
bool windowOnly(const QEvent* event) {
    // The cast is valid for focus events alone; eventFilter() checks the type before calling.
    const auto reason = static_cast<const QFocusEvent*>(event)->reason();
    return reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason;
}

}  // namespace

// decimals_ is computed from format_, because the parameter has been moved from by then; format_
// must therefore be declared before decimals_ in the class.
ScrubField::ScrubField(std::optional<QString> title, double value, ClosedRange range, std::optional<QString> format,
                       QWidget* parent)
    : QWidget(parent),
      range_(range),
      format_(std::move(format)),
      decimals_(ScrubMath::decimals(utf8(format_))),
      value_(value) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(7);
    if (title) {
        title_ = new ThemedLabel(*title, Typography::font(TextStyle::caption, QFont::Medium, FontDesign::rounded),
                                 &ControlTheme::labelColor, this);
        title_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        title_->setCursor(Qt::SizeHorCursor);
        title_->installEventFilter(this);
        row->addWidget(title_);
    }
    field_ = new ScrubLineEdit(this);
    field_->setFrame(false);
    field_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    field_->setFont(Typography::font(TextStyle::caption, -1, FontDesign::monospaced));
    field_->setMaximumWidth(76);
    field_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    field_->setAccessibleName(title.value_or(QString()));
    field_->installEventFilter(this);
    row->addWidget(field_, 1);
    row->addStretch(0);

    setMinimumSize(84, 26);
    setMaximumWidth(160);
    // Wider up to 160 when offered; as tall as its content, at least 26.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleName(title.value_or(QString()));

    // textEdited fires for the user's changes but not for setText(), so refreshText() never marks
    // the field as edited.
    connect(field_, &QLineEdit::textEdited, this, [this] { edited_ = true; });
    // Return commits without giving up focus. commit() clears edited_, so leaving the field
    // afterwards doesn't write the same text again.
    connect(field_, &QLineEdit::returnPressed, this, [this] { commit(); });
    refreshText();
    refreshColors();
}

ScrubField* ScrubField::integer(std::optional<QString> title, int value, int lower, int upper, const QString& format,
                                QWidget* parent) {
    auto* field = new ScrubField(std::move(title), double(value), {double(lower), double(upper)}, format, parent);
    // The flag acts in write(), where a value of 2.6, typed or scrubbed, is stored and emitted as
    // 3.
    field->integer_ = true;
    field->refreshText();
    return field;
}

QWidget* ScrubField::titleHandle() const { return title_; }

// The value is taken as given, without clamping to the range or rounding.
void ScrubField::setValue(double value) {
    if (value == value_) return;
    value_ = value;
    if (!focused_) refreshText();
}

void ScrubField::write(double value) {
    if (integer_) value = ScrubMath::roundHalfAwayFromZero(value);
    const double before = value_;
    value_ = value;
    // The model may answer through setValue() before this returns.
    emit valueEdited(value);
    // Compares value_, not `value`, since the model may have replaced it meanwhile. If it put the
    // old value back, setValue() has already refreshed the text and nothing is left to do.
    if (value_ != before && !focused_) refreshText();
}

void ScrubField::commit() {
    edited_ = false;
    // With a range of 0 to 100, a typed 250 is written as 100. Text that doesn't parse writes
    // nothing, and the refresh below puts the current value back.
    if (auto number = ScrubMath::parse(field_->text().toStdString())) write(ScrubMath::clamp(*number, range_));
    // Needed even after write(), which skips the text while the field has focus.
    refreshText();
}

void ScrubField::refreshText() {
    const QString text = QString::fromStdString(ScrubMath::plain(value_, decimals_));
    // setText() moves the cursor and drops the selection and undo history, so it is avoided when
    // the text is already right.
    if (field_->text() != text) field_->setText(text);
}

void ScrubField::refreshColors() {
    const ControlTheme theme = ControlTheme::of(this);
    const ColorScheme scheme = colorScheme(this);
    QPalette palette = field_->palette();
    // Lets the surface drawn by paintEvent() show through the line edit.
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, qcolor(theme.labelColor, scheme));
    // Selected text keeps the label colour because the highlight behind it is just a 30% accent
    // tint.
    palette.setColor(QPalette::HighlightedText, qcolor(theme.labelColor, scheme));
    palette.setColor(QPalette::Highlight, qcolor(theme.accent.opacity(0.3), scheme));
    field_->setPalette(palette);
}

void ScrubField::scrubTo(double delta, bool fine) {
    if (!scrubbing_) {
        scrubbing_ = true;
        scrubStart_ = value_;
        emit editingChanged(true);
    }
    // `delta` is the whole travel since the press, applied to the value at the start of the scrub.
    // Rounding errors therefore don't add up from one move to the next.
    write(ScrubMath::scrubbed(scrubStart_, delta, fine, range_, decimals_));
}

void ScrubField::endScrub() {
    pressed_ = false;
    // A press that never became a scrub sent no editingChanged(true), so it must not send the
    // closing false either.
    if (!scrubbing_) return;
    scrubbing_ = false;
    emit editingChanged(false);
}

bool ScrubField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == title_) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton) {
                pressed_ = true;
                pressAt_ = mouse->position();
            }
            return true;
        }
        case QEvent::MouseMove: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (!pressed_) break;
            const QPointF travel = mouse->position() - pressAt_;
            // A travel of (2, 2) is 2.8 points and still counts as a click; (3, 0) starts the
            // scrub. From then on this test is skipped and just the horizontal travel counts, so
            // dragging back to the start works.
            if (!scrubbing_ && std::hypot(travel.x(), travel.y()) < 3) return true;
            scrubTo(travel.x(), mouse->modifiers() & Qt::ShiftModifier);
            return true;
        }
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) endScrub();
            return true;
        default: break;
        }
    } else if (watched == field_) {
        if (event->type() == QEvent::FocusIn && focused_) {
            // Back from another window or a popup: nothing changed hands.
        } else if (event->type() == QEvent::FocusIn) {
            focused_ = true;
            edited_ = false;
            // Posted, so the click that gave focus has placed its cursor
            // before the whole text is selected.
            QMetaObject::invokeMethod(
                field_, [field = field_] { if (field->hasFocus()) field->selectAll(); }, Qt::QueuedConnection);
            update();
        } else if (event->type() == QEvent::FocusOut && !windowOnly(event)) {
            // Not reached when a window or popup takes the focus: focused_ and edited_ then
            // survive, and half-typed text is still there on return.
            focused_ = false;
            // Passing through without typing must not write: a value of 0.123 shown as 0.12 would
            // otherwise be cut to what is displayed.
            if (edited_)
                commit();
            else
                refreshText();
            update();
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The line edit's palette holds copies of the theme's colours, so it has to be refilled when the
// theme or parent changes. paintEvent() looks the theme up afresh each time.
bool ScrubField::event(QEvent* event) {
    // Polish: the field may have been built before its themed container took it in.
    if (event->type() == ThemeEvent::type() || event->type() == QEvent::ParentChange ||
        event->type() == QEvent::Polish)
        refreshColors();
    return QWidget::event(event);
}

void ScrubField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const ControlTheme theme = ControlTheme::of(this);
    const ColorScheme scheme = colorScheme(this);
    const double radius = theme.control.cornerRadius;
    paintSurface(painter, continuousRoundedRect(rect(), radius), theme.control.fill, scheme);
    // The focus ring replaces the normal stroke. Because focused_ survives a switch to another
    // window, the ring stays visible there too.
    if (focused_)
        strokeInside(painter, rect(), radius, 1.5, qcolor(theme.accent.opacity(0.65), scheme));
    else
        strokeInside(painter, rect(), radius, theme.control.strokeWidth, qcolor(theme.control.stroke, scheme));
}

}  // namespace klipo
