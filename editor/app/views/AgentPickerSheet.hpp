#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <map>
#include <string>

#include "editor/toolchain/installer/AgentDetect.hpp"

class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace klipo {

class AgentPickerModel;

// One agent of the checklist: the tick symbol, the agent's name and, at the
// far end, whether it was found, on a rounded background tinted while it is
// ticked. The whole row is the button. An absent agent's row is disabled and
// drawn at 0.4 opacity, in its usual colours.
class AgentRow : public QAbstractButton {
    Q_OBJECT
public:
    AgentRow(const DetectedAgent& agent, QWidget* parent = nullptr);

    const DetectedAgent& agent() const { return agent_; }
    // The opacity the row draws at.
    double contentOpacity() const { return agent_.installed ? 1.0 : 0.4; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DetectedAgent agent_;
};

// The agent setup panel: a card with the title, the checklist of agents
// (scrolling past 260 points) and the install buttons. It draws from the
// model and forwards clicks; the host shows it centred over a dimmed
// backdrop.
class AgentPickerSheet : public QWidget {
    Q_OBJECT
public:
    explicit AgentPickerSheet(AgentPickerModel& model, QWidget* parent = nullptr);

    AgentRow* row(const std::string& id) const;
    QScrollArea& checklist() const { return *checklist_; }
    QPushButton& cancelButton() const { return *cancel_; }
    QPushButton& projectButton() const { return *project_; }
    QPushButton& globalButton() const { return *global_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuildRows();
    void refresh();

    AgentPickerModel& model_;
    QScrollArea* checklist_;
    QVBoxLayout* rows_;
    std::map<std::string, AgentRow*, std::less<>> byId_;
    QPushButton* cancel_;
    QPushButton* project_;
    QPushButton* global_;
};

// The dimmed backdrop with the sheet in its middle, over the whole window.
// A click on the dim area closes it; it fades in and out.
class AgentSetupOverlay : public QWidget {
    Q_OBJECT
public:
    AgentSetupOverlay(AgentPickerModel& model, QWidget* parent);

    // Shows it (the model detects the agents afresh) or hides it, fading.
    void present(bool shown);
    AgentPickerSheet& sheet() const { return *sheet_; }
    double opacity() const { return opacity_; }

signals:
    void dismissed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fadeTo(double target);

    AgentPickerModel& model_;
    AgentPickerSheet* sheet_;
    QPointer<QVariantAnimation> fade_;
    double opacity_ = 0;
};

}  // namespace klipo
