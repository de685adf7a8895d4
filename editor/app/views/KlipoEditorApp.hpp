#pragma once

#include <QMainWindow>
#include <QNetworkAccessManager>
#include <QObject>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "editor/app/shell/AppDelegate.hpp"
#include "editor/app/shell/DocumentOpener.hpp"
#include "editor/app/shell/LaunchForwarding.hpp"
#include "editor/app/shell/ToolSetup.hpp"
#include "editor/app/shell/Updater.hpp"
#include "editor/app/views/Dialogs.hpp"
#include "editor/domain/models/CompositionEditorModel.hpp"
#include "editor/domain/runtime/EditorRuntime.hpp"
#include "editor/toolchain/installer/ToolchainPlaces.hpp"

class QAction;
class QApplication;

namespace klipo {

class AgentPickerModel;
class AgentSetupOverlay;
class CLIInstaller;
class ContentView;
class WelcomeModel;

// The window "editor": titled "Klipo", it takes folders dropped on it.
class EditorWindow : public QMainWindow {
    Q_OBJECT
public:
    EditorWindow();

signals:
    void filesDropped(const std::vector<std::filesystem::path>& paths);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

// The application: one editor model for the whole run, the editor window
// with its menus, the document opener and its guards, the tool flags and
// installer, the updater and the second-launch listener.
class KlipoEditorApp : public QObject {
    Q_OBJECT
public:
    struct Options {
        // Where second launches find this one; empty: not listened for.
        QString socketPath;
        // Asks the unsaved-changes question; the alert by default.
        DocumentOpener::Ask ask;
        // The editor model with its player, whose frames the editor mode
        // shows; the application's assembly of them by default.
        std::optional<EditorRuntime::Editor> editor;
        // The command-line tool's installer as the welcome screen and the
        // launch refresh use it; the real one by default.
        std::unique_ptr<ToolSetup> tools;
        // Where the installer and the agent setup sheet look (home, system
        // folders, the tool's archive); the system's by default.
        std::optional<ToolchainPlaces> toolchainPlaces;
        // The update feed's address (the "updateFeedURL" setting by default)
        // and how it is fetched (over the network by default).
        std::optional<QString> updateFeed;
        Updater::Fetch updateFetch;
        // Ends the program; QCoreApplication::exit(0) by default.
        std::function<void()> quit;
        // While an export runs, a quit or a close asks whether to stop it;
        // true goes ahead, stopping it should it still run. The alert, which
        // follows the export, by default.
        std::function<bool()> askStopExport;
    };

    explicit KlipoEditorApp(Options options);
    ~KlipoEditorApp() override;

    // Files to open: now, or once the window's content has been shown.
    void openFiles(const std::vector<std::filesystem::path>& paths);
    // Shows the editor window; its content then takes over the queued files.
    void showWindow();
    // Ctrl+Q and log-out: true when the program may end now. Work still
    // running (an export the user chose to stop, a preview build) is stopped.
    bool requestQuit();
    // SIGTERM: stops the running work and ends the program without a
    // question.
    void quitNow();

    CompositionEditorModel& model() const { return *model_; }
    PreviewPlayer* previewPlayer() const { return editor_.player.get(); }
    EditorWindow& window() const { return *window_; }
    ContentView& content() const { return *content_; }
    AppDelegate& delegate() { return delegate_; }
    DocumentOpener& opener() { return *opener_; }
    LaunchListener& listener() { return listener_; }
    AgentSetupOverlay& agentOverlay() const { return *overlay_; }
    QAction& checkForUpdatesAction() const { return *checkUpdates_; }
    Updater& updater() { return *updater_; }

signals:
    // The content has taken over the queued files (after each showing).
    void handedOff();

private:
    void buildMenus();
    void handOff();
    void refreshTools();
    void presentOpenPanel();
    void presentExportPanel();
    void bringForward();
    // True when no export runs, or the user chose to stop it (it then is).
    bool settleRunningExport();

    Options options_;
    AppDelegate delegate_;
    EditorRuntime::Editor editor_;
    CompositionEditorModel* model_;
    ToolFlags flags_;
    WidgetInstallerPrompts prompts_;
    std::shared_ptr<CLIInstaller> installer_;
    std::shared_ptr<ToolSetup> setup_;
    QNetworkAccessManager network_;
    std::unique_ptr<Updater> updater_;
    std::unique_ptr<DocumentOpener> opener_;
    std::unique_ptr<WelcomeModel> welcome_;
    std::unique_ptr<AgentPickerModel> picker_;
    LaunchListener listener_;
    EditorWindow* window_ = nullptr;
    ContentView* content_ = nullptr;
    AgentSetupOverlay* overlay_ = nullptr;
    QAction* open_ = nullptr;
    QAction* quit_ = nullptr;
    QAction* about_ = nullptr;
    QAction* checkUpdates_ = nullptr;
    QAction* setupAgents_ = nullptr;
};

}  // namespace klipo
