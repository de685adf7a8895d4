#pragma once

#include <QWidget>

#include <map>
#include <string>

class QCheckBox;
class QPushButton;
class QVBoxLayout;

namespace klipo {

class AgentPickerModel;

// The agent setup panel: a card with the title, the checklist of agents
// (absent ones greyed out) and the install buttons. It draws from the model
// and forwards clicks; the host shows it centred over a dimmed backdrop.
class AgentPickerSheet : public QWidget {
    Q_OBJECT
public:
    explicit AgentPickerSheet(AgentPickerModel& model, QWidget* parent = nullptr);

    QCheckBox* checkBox(const std::string& id) const;
    QPushButton& cancelButton() const { return *cancel_; }
    QPushButton& projectButton() const { return *project_; }
    QPushButton& globalButton() const { return *global_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuildRows();
    void refresh();

    AgentPickerModel& model_;
    QVBoxLayout* rows_;
    std::map<std::string, QCheckBox*, std::less<>> boxes_;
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
    double opacity_ = 0;
};

}  // namespace klipo
