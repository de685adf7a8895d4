/*
 * Shows a sheet of agents to tick, with cancel and two install buttons, centred over a dimmed
 * window. The model holds the state: a click on a row or button calls it, and its signals bring
 * the sheet up to date, with new rows when the agents change and new ticks and button states
 * otherwise. The overlay owns the dimming, the shadow, the placing and the fade. It reports a
 * click beside the sheet as dismissed and leaves it to the listener to call present(false).
 */
#include "editor/app/views/AgentPickerSheet.hpp"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVariantAnimation>

#include <algorithm>

#include "editor/design/ControlTheme.hpp"
#include "editor/design/Painting.hpp"
#include "editor/design/Symbols.hpp"
#include "editor/design/ThemeEnvironment.hpp"
#include "editor/design/ThemedButtonStyle.hpp"
#include "editor/design/ThemedLabel.hpp"
#include "editor/design/Typography.hpp"
#include "editor/toolchain/sheet/AgentPickerModel.hpp"

namespace klipo {
namespace {

// The length is passed along because a string_view need not end in a null character.
QString qtext(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

constexpr int sheetWidth = 440;
constexpr int sheetMargin = 22;
constexpr int cornerRadius = 16;
// Eight rows have seven gaps of 2, 14 in all. With a 16 pixel text line a row is 16 + 2 * 7 = 30
// high and the list 254, which fits; with a 17 pixel line it is 262 and scrolls.
constexpr int checklistCap = 260;

// A row's insets, gap and tick symbol, in points.
constexpr int rowInsetV = 7;
constexpr int rowInsetH = 10;
constexpr int rowGap = 10;
constexpr int tickSize = 16;

// 13.5 points, to the whole pixel below: at 14 the eight rows would overrun
// the list's cap by two pixels and scroll, which at 13.5 they don't.
QFont labelFont() { return Typography::systemFont(13, QFont::Medium); }
QFont statusFont() { return Typography::font(TextStyle::caption); }

}  // namespace

// An agent that isn't installed gets a disabled row: it is still listed with its status but can't
// be ticked.
AgentRow::AgentRow(const DetectedAgent& agent, QWidget* parent) : QAbstractButton(parent), agent_(agent) {
    setCheckable(true);
    setEnabled(agent.installed);
    setAccessibleName(QString::fromStdString(agent.label));
    setText(QString::fromStdString(agent.label));
    // Reached with the tab key; a click doesn't leave a focus ring behind.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The tallest of label, status and tick sets the height, so neither font is cut off. rebuildRows
// adds up these heights to size the list.
QSize AgentRow::sizeHint() const {
    const int line = std::max(QFontMetrics(labelFont()).height(), QFontMetrics(statusFont()).height());
    return {sheetWidth - 2 * sheetMargin, std::max(line, tickSize) + 2 * rowInsetV};
}

void AgentRow::paintEvent(QPaintEvent*) {
    const ControlTheme& theme = ControlTheme::theme();
    const ColorScheme scheme = colorScheme(this);
    const bool ticked = isChecked();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(contentOpacity());
    if (ticked) p.fillPath(continuousRoundedRect(rect(), 8), qcolor(theme.accent.opacity(0.08), scheme));
    if (hasFocus()) strokeInside(p, rect(), 8, 2, qcolor(theme.accent.opacity(0.5), scheme));

    const QRectF inner = QRectF(rect()).adjusted(rowInsetH, rowInsetV, -rowInsetH, -rowInsetV);
    const QRectF tick(inner.left(), inner.center().y() - tickSize / 2.0, tickSize, tickSize);
    Symbols::paint(p, ticked ? QStringLiteral("checkmark.square.fill") : QStringLiteral("square"), tick,
                   qcolor(ticked ? theme.accent : theme.secondaryColor, scheme));

    const QString status = qtext(AgentPickerModel::statusText(agent_));
    const QFont statusFace = statusFont();
    // The status is measured first and kept whole; the label gets what is left and is shortened.
    // In a row 396 wide with a status of 60, the status starts at 326 and the label runs from 36
    // to 316.
    const double statusWidth = QFontMetricsF(statusFace).horizontalAdvance(status);
    p.setFont(statusFace);
    p.setPen(qcolor(agent_.installed ? theme.accent : theme.secondaryColor, scheme));
    p.drawText(QRectF(inner.right() - statusWidth, inner.top(), statusWidth, inner.height()),
               Qt::AlignRight | Qt::AlignVCenter, status);

    const QFont labelFace = labelFont();
    const QRectF label(tick.right() + rowGap, inner.top(), inner.right() - statusWidth - rowGap - tick.right() - rowGap,
                       inner.height());
    p.setFont(labelFace);
    p.setPen(qcolor(theme.labelColor, scheme));
    p.drawText(label, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(labelFace).elidedText(text(), Qt::ElideRight, label.width()));
}

AgentPickerSheet::AgentPickerSheet(AgentPickerModel& model, QWidget* parent)
    : QWidget(parent),
      model_(model),
      checklist_(new QScrollArea),
      rows_(new QVBoxLayout),
      cancel_(new QPushButton(qtext(AgentPickerModel::cancelTitle))),
      project_(new QPushButton(qtext(AgentPickerModel::installForProjectTitle))),
      global_(new QPushButton(qtext(AgentPickerModel::installGloballyTitle))) {
    setFixedWidth(sheetWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(sheetMargin, sheetMargin, sheetMargin, sheetMargin);
    column->setSpacing(0);
    auto* title = new ThemedLabel(qtext(AgentPickerModel::title), Typography::systemFont(16, QFont::DemiBold));
    auto* subtitle = new ThemedLabel(qtext(AgentPickerModel::subtitle), Typography::font(TextStyle::callout),
                                     &ControlTheme::secondaryColor);
    subtitle->setWordWrap(true);
    subtitle->setFixedWidth(sheetWidth - 2 * sheetMargin);
    column->addWidget(title);
    column->addSpacing(4);
    column->addWidget(subtitle);
    column->addSpacing(14);

    auto* list = new QWidget;
    list->setAutoFillBackground(false);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(2);
    list->setLayout(rows_);
    checklist_->setWidget(list);
    checklist_->setWidgetResizable(true);
    checklist_->setFrameShape(QFrame::NoFrame);
    // No sideways scrolling: the rows take the viewport's width and shorten their labels instead.
    checklist_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    checklist_->viewport()->setAutoFillBackground(false);
    column->addWidget(checklist_);
    column->addSpacing(16);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addWidget(cancel_);
    buttons->addStretch(1);
    buttons->addWidget(project_);
    buttons->addWidget(global_);
    // The prominent one, as the export sheet's.
    ThemedButtonStyle::apply(global_);
    global_->setDefault(true);
    column->addLayout(buttons);

    connect(cancel_, &QPushButton::clicked, &model_, &AgentPickerModel::cancel);
    connect(project_, &QPushButton::clicked, &model_, &AgentPickerModel::installForProject);
    connect(global_, &QPushButton::clicked, &model_, &AgentPickerModel::installGlobally);
    connect(&model_, &AgentPickerModel::agentsChanged, this, &AgentPickerSheet::rebuildRows);
    connect(&model_, &AgentPickerModel::selectionChanged, this, &AgentPickerSheet::refresh);
    connect(&model_, &AgentPickerModel::installingChanged, this, &AgentPickerSheet::refresh);
    rebuildRows();
}

// Null for an unknown id. The pointer is good only until the next rebuildRows, which deletes the
// rows.
AgentRow* AgentPickerSheet::row(const std::string& id) const {
    auto it = byId_.find(id);
    return it == byId_.end() ? nullptr : it->second;
}

// Deleting a row also takes it out of the layout. It happens at once, so this must not run inside
// a row's own clicked signal. Ids must be unique, since byId_ holds one row for each and is what
// refresh and the next rebuild go through.
void AgentPickerSheet::rebuildRows() {
    for (auto& [id, row] : byId_) delete row;
    byId_.clear();
    int height = 0;
    for (const DetectedAgent& agent : model_.agents()) {
        auto* row = new AgentRow(agent);
        connect(row, &AgentRow::clicked, this, [this, id = agent.id] { model_.toggle(id); });
        rows_->addWidget(row);
        byId_.emplace(agent.id, row);
        // The gap counts from the second row on: three rows of 30 give 30 + 32 + 32 = 94.
        height += (height > 0 ? rows_->spacing() : 0) + row->sizeHint().height();
    }
    // As tall as the rows, up to the cap; past it the list scrolls.
    checklist_->setFixedHeight(std::min(height, checklistCap));
    refresh();
    adjustSize();
}

// The rows stay clickable while an install runs; the ticks then no longer
// change what it installs.
void AgentPickerSheet::refresh() {
    for (auto& [id, row] : byId_) {
        // A click has already flipped the row by itself; this sets it to the model's answer.
        // Blocking keeps setChecked from emitting toggled for a change that came from the model.
        const QSignalBlocker quiet(row);
        row->setChecked(model_.isSelected(id));
    }
    cancel_->setEnabled(model_.canCancel());
    project_->setEnabled(model_.canInstall());
    global_->setEnabled(model_.canInstall());
}

void AgentPickerSheet::paintEvent(QPaintEvent*) {
    // Opaque: the sheet sits over a dimmed window, not over a backdrop blur.
    const ControlTheme& theme = ControlTheme::theme();
    const ColorScheme scheme = colorScheme(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(continuousRoundedRect(rect(), cornerRadius), qcolor(theme.panelColor, scheme));
    strokeInside(p, rect(), cornerRadius, 1, qcolor(theme.control.stroke, scheme));
}

// The parent must not be null. Its resizes are watched because no layout here keeps the overlay at
// its size. The explicit hide keeps it from appearing along with the parent.
AgentSetupOverlay::AgentSetupOverlay(AgentPickerModel& model, QWidget* parent)
    : QWidget(parent), model_(model), sheet_(new AgentPickerSheet(model, this)) {
    parent->installEventFilter(this);
    hide();
}

void AgentSetupOverlay::present(bool shown) {
    if (shown) {
        // The model goes first, so that rows it may change are in place before the sheet is
        // measured and centred.
        model_.show();
        setGeometry(parentWidget()->rect());
        sheet_->adjustSize();
        sheet_->move((width() - sheet_->width()) / 2, (height() - sheet_->height()) / 2);
        show();
        raise();
        sheet_->setFocus();
    }
    fadeTo(shown ? 1 : 0);
}

// Starts from the current opacity, so a fade turned round halfway doesn't jump: dismissed at 0.6,
// it runs from 0.6 to 0, still over 150 ms. Hiding waits for the end of the fade, so until then
// the overlay stays visible and takes clicks.
void AgentSetupOverlay::fadeTo(double target) {
    // A fade still running would end in its own state (hidden) over this one.
    if (fade_) fade_->stop();
    // The effect lives only while fading: a resting overlay draws directly.
    auto* effect = new QGraphicsOpacityEffect(this);
    effect->setOpacity(opacity_);
    setGraphicsEffect(effect);
    auto* fade = new QVariantAnimation(this);
    fade_ = fade;
    fade->setDuration(150);
    fade->setEasingCurve(QEasingCurve::InOutQuad);
    fade->setStartValue(opacity_);
    fade->setEndValue(target);
    connect(fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        opacity_ = value.toDouble();
        // Looked up anew on each step, because a later fade replaces the effect and Qt deletes the
        // old one.
        if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect())) effect->setOpacity(opacity_);
    });
    connect(fade, &QVariantAnimation::finished, this, [this, target] {
        opacity_ = target;
        setGraphicsEffect(nullptr);
        if (target == 0) hide();
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

// The shadow is drawn here because the sheet can't paint outside its own rectangle. The sheet, as
// a child, is painted afterwards and covers the middle.
void AgentSetupOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, static_cast<int>(0.4 * 255)));
    // The sheet's shadow: black at 0.35, blurred by 30, 10 points down.
    paintShadow(p, sheet_->geometry(), cornerRadius, QColor(0, 0, 0, static_cast<int>(0.35 * 255)), 30, 10);
}

// Presses the sheet doesn't handle come up to here too, so the position is checked. Both it and
// the sheet's geometry are in the overlay's coordinates.
void AgentSetupOverlay::mousePressEvent(QMouseEvent* event) {
    if (!sheet_->geometry().contains(event->position().toPoint())) emit dismissed();
}

// A hidden overlay is left alone, as present sets its geometry anyway. The event is passed on, so
// the parent still handles its own resize.
bool AgentSetupOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) {
        setGeometry(parentWidget()->rect());
        sheet_->move((width() - sheet_->width()) / 2, (height() - sheet_->height()) / 2);
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace klipo
