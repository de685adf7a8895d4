#pragma once

#include <QWidget>

#include <filesystem>
#include <functional>
#include <vector>

#include "editor/app/shell/WelcomeRules.hpp"

class QMenu;
class QScrollArea;
class QPushButton;
class QVBoxLayout;

namespace klipo {

class ActionCard;
class CloseButton;
class RecentRow;
class ThemedLabel;
class WelcomeModel;

// The start screen while no composition is open: the application's icon,
// name and version, the action cards, the recent projects and the way into
// the preset gallery, with a round close button in the top-left corner and,
// beside the presets button, a menu button for the items the hidden menu bar
// holds. It opens nothing itself: its host's actions do, and the host fills
// the menu.
class WelcomeView : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> open;
        std::function<void(const std::filesystem::path&)> openRecent;
        std::function<void()> close;
        std::function<void()> setupAgents;
        // None while the preset gallery is not part of the program: the
        // button is then shown disabled.
        std::function<void()> openPresets;
    };

    WelcomeView(WelcomeModel& model, Actions actions, QWidget* parent = nullptr);

    const std::vector<ActionCard*>& cards() const { return cards_; }
    const std::vector<RecentRow*>& rows() const { return rows_; }
    CloseButton& closeButton() const { return *close_; }
    QPushButton& presetsButton() const { return *presets_; }
    QPushButton& menuButton() const { return *menuButton_; }
    QMenu& menu() const { return *menu_; }
    bool showsEmptyState() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* makeLeftPane();
    QWidget* makeRightPane();
    void refreshCards();
    void refreshRecents();
    void reorderTabs();
    void refreshBarIcons();
    void run(WelcomeRules::CardAction action);

    WelcomeModel& model_;
    Actions actions_;
    QVBoxLayout* cardColumn_ = nullptr;
    std::vector<ActionCard*> cards_;
    std::vector<WelcomeRules::CardAction> cardActions_;
    QScrollArea* recentScroll_ = nullptr;
    QWidget* recentList_ = nullptr;
    ThemedLabel* emptyState_ = nullptr;
    std::vector<RecentRow*> rows_;
    QPushButton* presets_ = nullptr;
    QPushButton* menuButton_ = nullptr;
    QMenu* menu_ = nullptr;
    CloseButton* close_ = nullptr;
};

}  // namespace klipo
