#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

#include "editor/app/shell/WelcomeRules.hpp"
#include "editor/domain/services/RecentProjects.hpp"

namespace klipo {

class ServiceContainer;
class ToolFlags;
class ToolSetup;

// The welcome screen's own state and its setup actions: the recent projects
// (reloaded each time the screen comes into view), the install run and the
// engine version check, which runs off the main thread with at most one in
// flight. It outlives the screen's visits, so an install run that is still
// going when a composition opens still writes the application's flags.
class WelcomeModel : public QObject {
    Q_OBJECT
public:
    using Work = std::function<void()>;
    // Runs `work` away from the main thread.
    using OffThread = std::function<void(Work work)>;
    // Queues `work` on the main thread; safe from any thread.
    using Post = std::function<void(Work work)>;

    // The version check shares `setup`, so a check still running when the
    // model or the application goes away finds it alive.
    WelcomeModel(std::shared_ptr<ToolSetup> setup, ToolFlags& flags, ServiceContainer& services, OffThread offThread,
                 Post post, QObject* parent = nullptr);
    // The thread pool and the application's event loop.
    WelcomeModel(std::shared_ptr<ToolSetup> setup, ToolFlags& flags, ServiceContainer& services,
                 QObject* parent = nullptr);

    const std::vector<RecentProjects::Item>& recents() const { return recents_; }
    bool installing() const { return installing_; }
    bool engineUpdateAvailable() const { return engineUpdateAvailable_; }
    bool isCheckingEngine() const { return checking_; }
    std::vector<WelcomeRules::Card> cards() const;

    // The screen came into view: reload the recent projects and check the
    // installed tool's version (unless a check is already under way).
    void appear();
    // An install run: system-wide (also "Update Engine") or into a project.
    void installAll(bool global);

signals:
    void recentsChanged();
    void cardsChanged();

private:
    void setInstalling(bool value);
    void setEngineUpdateAvailable(bool value);
    // `then` runs once a check has ended; `fresh` asks for a check that
    // starts after this call even when one is under way.
    void checkEngine(Work then, bool fresh);
    void startCheck();
    void checkEnded(bool available);

    std::shared_ptr<ToolSetup> setup_;
    ToolFlags& flags_;
    ServiceContainer& services_;
    OffThread offThread_;
    Post post_;
    std::vector<RecentProjects::Item> recents_;
    bool installing_ = false;
    bool engineUpdateAvailable_ = false;
    bool checking_ = false;
    bool recheck_ = false;
    std::vector<Work> afterCheck_;
};

}  // namespace klipo
