/*
 * Holds what the welcome screen shows, and runs installs and engine checks behind it. The cards
 * are computed on request from the shared flags and two fields kept here, and a change to any of
 * these emits cardsChanged(). An engine check goes out through offThread_ and comes back through
 * post_. One runs at a time, and work waiting for it stays queued until no further check is
 * wanted.
 */
#include "editor/app/shell/WelcomeModel.hpp"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include "core/support/ServiceContainer.hpp"
#include "editor/app/shell/ToolSetup.hpp"
#include "editor/domain/services/EditorServices.hpp"

namespace klipo {

WelcomeModel::WelcomeModel(std::shared_ptr<ToolSetup> setup, ToolFlags& flags, ServiceContainer& services,
                           OffThread offThread, Post post, QObject* parent)
    : QObject(parent),
      setup_(std::move(setup)),
      flags_(flags),
      services_(services),
      offThread_(std::move(offThread)),
      post_(std::move(post)) {
    connect(&flags_, &ToolFlags::changed, this, &WelcomeModel::cardsChanged);
}

WelcomeModel::WelcomeModel(std::shared_ptr<ToolSetup> setup, ToolFlags& flags, ServiceContainer& services,
                           QObject* parent)
    : WelcomeModel(
          std::move(setup), flags, services, [](Work work) { QThreadPool::globalInstance()->start(std::move(work)); },
          [](Work work) {
              // Posted to the application object, so the work runs on that object's thread even
              // when the model is gone by then.
              QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
          },
          parent) {}

std::vector<WelcomeRules::Card> WelcomeModel::cards() const {
    return WelcomeRules::cards(
        {flags_.firstSetupDone(), engineUpdateAvailable_, flags_.installedGlobally(), installing_});
}

void WelcomeModel::appear() {
    recents_ = services_.resolve(EditorServices::recentProjectsService)->list();
    emit recentsChanged();
    checkEngine({}, false);
}

void WelcomeModel::installAll(bool global) {
    if (installing_) return;
    // Set before the installer calls, which keep the event loop turning: a second request arriving
    // meanwhile returns at the guard above.
    setInstalling(true);
    const std::vector<std::string> ids = setup_->detectedAgentIDs();
    if (!global) {
        setup_->installIntoProject(ids);
        setInstalling(false);
        return;
    }
    if (!setup_->installGloballyInto(ids)) {
        setInstalling(false);
        return;
    }
    flags_.setCliInstalled(setup_->isInstalled());
    flags_.setInstalledGlobally(setup_->isGloballySetUp());
    checkEngine([this] { setInstalling(false); }, true);
}

void WelcomeModel::setInstalling(bool value) {
    if (installing_ == value) return;
    installing_ = value;
    emit cardsChanged();
}

void WelcomeModel::setEngineUpdateAvailable(bool value) {
    if (engineUpdateAvailable_ == value) return;
    engineUpdateAvailable_ = value;
    emit cardsChanged();
}

void WelcomeModel::checkEngine(Work then, bool fresh) {
    if (then) afterCheck_.push_back(std::move(then));
    if (checking_) {
        // The check under way may have looked before the install ended, so a fresh request makes
        // checkEnded() start one more.
        recheck_ = recheck_ || fresh;
        return;
    }
    startCheck();
}

void WelcomeModel::startCheck() {
    checking_ = true;
    recheck_ = false;
    // The worker shares ownership of the setup and reaches the model only through the QPointer in
    // the posted step, so the model may go while a check runs.
    offThread_([setup = setup_, post = post_, self = QPointer<WelcomeModel>(this)] {
        const bool available = setup->engineUpdateAvailable();
        post([self, available] {
            if (self) self->checkEnded(available);
        });
    });
}

void WelcomeModel::checkEnded(bool available) {
    checking_ = false;
    setEngineUpdateAvailable(available);
    if (recheck_) {
        startCheck();
        return;
    }
    std::vector<Work> waiting;
    // Swapped out first, as the work may call checkEngine() and append to afterCheck_ during the
    // loop.
    waiting.swap(afterCheck_);
    for (auto& work : waiting) work();
}

}  // namespace klipo
