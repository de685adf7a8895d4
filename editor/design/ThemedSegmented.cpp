/*
 * Shows the options as a row of checkable buttons and keeps the stored value and the checked
 * button in step. A button's id in the group is its option's index, which links a click to its
 * value and a value to its button. A click stores the value and then emits selectionEdited();
 * setSelection() stores the value and checks the matching button with signals blocked. The widget
 * itself paints the track and the dividers, and the segments, being its children, paint their
 * pills and labels on top.
 */
#include "editor/design/ThemedSegmented.hpp"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPainter>
#include <QSignalBlocker>

#include "editor/design/ControlTheme.hpp"
#include "editor/design/Painting.hpp"
#include "editor/design/ThemeEnvironment.hpp"

namespace klipo {

namespace {

constexpr double trackRadius = 7;
// The pill's corner radius is the track's less this inset, 7 - 2 = 5, so the two curves run
// parallel.
constexpr int trackInset = 2;

// One segment: its label, and when selected the raised pill behind it.
class Segment : public QAbstractButton {
public:
    Segment(const QString& label, QWidget* parent) : QAbstractButton(parent) {
        setText(label);
        setCheckable(true);
        setAccessibleName(label);
        setFocusPolicy(Qt::TabFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // The height is fixed, so the whole control comes to 22 + 2 × 2 = 26. A label 40 wide asks for
    // 60 and can be squeezed to 50.
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(text()) + 20, 22}; }
    QSize minimumSizeHint() const override { return {fontMetrics().horizontalAdvance(text()) + 10, 22}; }

protected:
    // Being checked outranks hover and press, so the selected segment keeps its pill unchanged
    // under the mouse. The focus ring and the label go on top of either background.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const ColorScheme scheme = colorScheme(this);
        const bool dark = scheme == ColorScheme::dark;
        const ControlTheme& theme = ControlTheme::theme();
        const QRectF pill = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (isChecked()) {
            painter.setPen(Qt::NoPen);
            // The same shape in translucent black, 0.6 lower, shows as a thin shadow under the
            // pill. It must be painted before the pill, which covers the rest of it.
            painter.setBrush(QColor(0, 0, 0, dark ? 60 : 22));
            painter.drawPath(continuousRoundedRect(pill.translated(0, 0.6), trackRadius - trackInset));
            painter.setBrush(dark ? QColor(0x5A, 0x5D, 0x62) : QColor(Qt::white));
            painter.drawPath(continuousRoundedRect(pill, trackRadius - trackInset));
        } else if (underMouse() || isDown()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(dark ? QColor(255, 255, 255, isDown() ? 26 : 14) : QColor(0, 0, 0, isDown() ? 20 : 10));
            painter.drawPath(continuousRoundedRect(pill, trackRadius - trackInset));
        }
        if (hasFocus()) {
            QColor ring = qcolor(theme.accent, scheme);
            ring.setAlphaF(0.55f);
            strokeInside(painter, rect(), trackRadius - trackInset, 1.5, ring);
        }
        QFont f = font();
        f.setWeight(isChecked() ? QFont::Medium : QFont::Normal);
        painter.setFont(f);
        QColor text = qcolor(theme.labelColor, scheme);
        if (!isEnabled()) text.setAlphaF(0.4f);
        painter.setPen(text);
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine,
                         fontMetrics().elidedText(this->text(), Qt::ElideRight, width() - 8));
    }
    // The hover fill is read from underMouse() while painting, so entering and leaving each have
    // to ask for a repaint.
    void enterEvent(QEnterEvent* event) override {
        update();
        QAbstractButton::enterEvent(event);
    }
    void leaveEvent(QEvent* event) override {
        update();
        QAbstractButton::leaveEvent(event);
    }
};

}  // namespace

ThemedSegmented::ThemedSegmented(std::vector<Option> options, const QVariant& selection, QWidget* parent)
    : QWidget(parent), options_(std::move(options)), group_(new QButtonGroup(this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(trackInset, trackInset, trackInset, trackInset);
    row->setSpacing(1);
    for (int i = 0; i < count(); ++i) {
        auto* segment = new Segment(options_[std::size_t(i)].first, this);
        group_->addButton(segment, i);
        row->addWidget(segment);
    }
    group_->setExclusive(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // idClicked comes from the user only: programmatic checks never emit it.
    connect(group_, &QButtonGroup::idClicked, this, [this](int index) {
        // Stored before the signal goes out, so a listener that asks selection() gets the new
        // value. A click on the segment already selected is reported too.
        selection_ = options_[std::size_t(index)].second;
        update();
        emit selectionEdited(selection_);
    });
    selection_ = QVariant();
    setSelection(selection);
}

// A value without a match is still stored, so selection() can return it while selectedIndex() is
// -1. When several options share the value, the first one is checked.
void ThemedSegmented::setSelection(const QVariant& selection) {
    selection_ = selection;
    int index = -1;
    for (int i = 0; i < count() && index < 0; ++i)
        if (options_[std::size_t(i)].second == selection) index = i;
    check(index);
}

int ThemedSegmented::selectedIndex() const { return group_->checkedId(); }

// Null when no option has this index.
QAbstractButton* ThemedSegmented::segment(int index) const { return group_->button(index); }

// Goes through all the buttons, so an index of -1 unchecks every one. The group and each button
// are blocked, so toggled signals stay silent as well as clicks.
void ThemedSegmented::check(int index) {
    const QSignalBlocker block(group_);
    // An exclusive group refuses to uncheck its last button.
    group_->setExclusive(false);
    for (QAbstractButton* b : group_->buttons()) {
        const QSignalBlocker blockButton(b);
        b->setChecked(group_->id(b) == index);
    }
    // Back to exclusive before the user can click again, so that the next click unchecks the
    // previous segment.
    group_->setExclusive(true);
    update();
}

void ThemedSegmented::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ColorScheme scheme = colorScheme(this);
    const ControlTheme& theme = ControlTheme::theme();
    const QPainterPath track = continuousRoundedRect(rect(), trackRadius);
    paintSurface(painter, track, theme.control.fill, scheme);
    strokeInside(painter, rect(), trackRadius, theme.control.strokeWidth, qcolor(theme.control.stroke, scheme));
    // Hairlines between unselected neighbours.
    const int selected = selectedIndex();
    QColor divider = qcolor(theme.secondaryColor, scheme);
    divider.setAlphaF(0.25f);
    painter.setPen(QPen(divider, 1));
    for (int i = 1; i < count(); ++i) {
        // A divider touching the selected segment is left out on both sides. With four segments
        // and index 1 selected, only the line before index 3 is drawn; with none selected, all
        // three are.
        if (i == selected || i - 1 == selected) continue;
        const QRect g = segment(i)->geometry();
        // The layout leaves one pixel between segments. Half a pixel left of the segment is the
        // middle of that gap, so the one-pixel line fills it: a segment at 40 gets its line at
        // 39.5.
        const double x = g.left() - 0.5;
        // bottom() is the last row inside the segment, one less than top plus height, so 5 and 4
        // leave equal margins of 5 above and below.
        painter.drawLine(QPointF(x, g.top() + 5), QPointF(x, g.bottom() - 4));
    }
}

}  // namespace klipo
