#include "editor/app/views/AgentPickerSheet.hpp"

#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVariantAnimation>

#include "editor/design/ControlTheme.hpp"
#include "editor/design/Painting.hpp"
#include "editor/design/ThemeEnvironment.hpp"
#include "editor/design/ThemedLabel.hpp"
#include "editor/design/Typography.hpp"
#include "editor/toolchain/sheet/AgentPickerModel.hpp"

namespace klipo {
namespace {

QString text(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

AgentPickerSheet::AgentPickerSheet(AgentPickerModel& model, QWidget* parent)
    : QWidget(parent),
      model_(model),
      rows_(new QVBoxLayout),
      cancel_(new QPushButton(text(AgentPickerModel::cancelTitle))),
      project_(new QPushButton(text(AgentPickerModel::installForProjectTitle))),
      global_(new QPushButton(text(AgentPickerModel::installGloballyTitle))) {
    setFixedWidth(440);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 22, 24, 20);
    column->setSpacing(10);
    auto* title = new ThemedLabel(text(AgentPickerModel::title), Typography::font(TextStyle::title3, QFont::Bold));
    auto* subtitle = new ThemedLabel(text(AgentPickerModel::subtitle), Typography::font(TextStyle::callout),
                                     &ControlTheme::secondaryColor);
    subtitle->setWordWrap(true);
    subtitle->setFixedWidth(440 - 2 * 24);
    column->addWidget(title);
    column->addWidget(subtitle);
    rows_->setSpacing(4);
    rows_->setContentsMargins(0, 6, 0, 6);
    column->addLayout(rows_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addWidget(cancel_);
    buttons->addStretch(1);
    buttons->addWidget(project_);
    buttons->addWidget(global_);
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

QCheckBox* AgentPickerSheet::checkBox(const std::string& id) const {
    auto it = boxes_.find(id);
    return it == boxes_.end() ? nullptr : it->second;
}

void AgentPickerSheet::rebuildRows() {
    for (auto& [id, box] : boxes_) box->deleteLater();
    boxes_.clear();
    for (const DetectedAgent& agent : model_.agents()) {
        auto* box = new QCheckBox(QString::fromStdString(agent.label) + QStringLiteral("  \u2014  ") +
                                  text(AgentPickerModel::statusText(agent)));
        box->setAccessibleName(QString::fromStdString(agent.label));
        connect(box, &QCheckBox::clicked, this, [this, id = agent.id] { model_.toggle(id); });
        rows_->addWidget(box);
        boxes_.emplace(agent.id, box);
    }
    refresh();
    adjustSize();
}

void AgentPickerSheet::refresh() {
    for (const DetectedAgent& agent : model_.agents()) {
        QCheckBox* box = checkBox(agent.id);
        if (!box) continue;
        const QSignalBlocker quiet(box);
        box->setChecked(model_.isSelected(agent.id));
        box->setEnabled(AgentPickerModel::canToggle(agent) && !model_.isInstalling());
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
    p.fillPath(continuousRoundedRect(rect(), 16), qcolor(theme.panelColor, scheme));
    strokeInside(p, rect(), 16, 1, qcolor(theme.labelColor.opacity(0.12), scheme));
}

AgentSetupOverlay::AgentSetupOverlay(AgentPickerModel& model, QWidget* parent)
    : QWidget(parent), model_(model), sheet_(new AgentPickerSheet(model, this)) {
    parent->installEventFilter(this);
    hide();
}

void AgentSetupOverlay::present(bool shown) {
    if (shown) {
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

void AgentSetupOverlay::fadeTo(double target) {
    // The effect lives only while fading: a resting overlay draws directly.
    auto* effect = new QGraphicsOpacityEffect(this);
    effect->setOpacity(opacity_);
    setGraphicsEffect(effect);
    auto* fade = new QVariantAnimation(this);
    fade->setDuration(150);
    fade->setEasingCurve(QEasingCurve::InOutQuad);
    fade->setStartValue(opacity_);
    fade->setEndValue(target);
    connect(fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        opacity_ = value.toDouble();
        if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect())) effect->setOpacity(opacity_);
    });
    connect(fade, &QVariantAnimation::finished, this, [this, target] {
        opacity_ = target;
        setGraphicsEffect(nullptr);
        if (target == 0) hide();
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void AgentSetupOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, static_cast<int>(0.4 * 255)));
}

void AgentSetupOverlay::mousePressEvent(QMouseEvent* event) {
    if (!sheet_->geometry().contains(event->position().toPoint())) emit dismissed();
}

bool AgentSetupOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) {
        setGeometry(parentWidget()->rect());
        sheet_->move((width() - sheet_->width()) / 2, (height() - sheet_->height()) / 2);
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace klipo
