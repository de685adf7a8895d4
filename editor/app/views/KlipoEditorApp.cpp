/*
 * Builds the editor program around one window and one model, and joins the parts with signals and
 * callbacks. The constructor creates them in dependency order, but documents wait until
 * showWindow, whose queued handOff gives the delegate an opener and installs the quit and close
 * guards. Dropped files, second launches and the caller's paths all go through openFiles. Ending
 * has two routes: requestQuit asks first and may be refused, while quitNow stops the work and
 * leaves without a question. Several callbacks read members that are set later in the constructor,
 * which works because they run only when invoked.
 */
#include "editor/app/views/KlipoEditorApp.hpp"

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QSessionManager>
#include <QSettings>
#include <QTimer>

#include "core/support/KlipoVersion.hpp"
#include "core/support/ServiceContainer.hpp"
#include "editor/app/editing/ChooserFolder.hpp"
#include "editor/app/shell/ExportPanel.hpp"
#include "editor/app/shell/WelcomeModel.hpp"
#include "editor/app/views/AgentPickerSheet.hpp"
#include "editor/app/views/AppIcon.hpp"
#include "editor/app/views/ContentView.hpp"
#include "editor/app/preview/VideoPreviewView.hpp"
#include "editor/design/ControlTheme.hpp"
#include "editor/app/window/CompositionEditorView.hpp"
#include "editor/timeline/views/CompositionTimelineView.hpp"
#include "editor/app/views/WelcomeView.hpp"
#include "editor/app/gallery/PresetGalleryView.hpp"
#include "editor/domain/models/CompositionEditorModel.hpp"
#include "editor/domain/services/EditorServices.hpp"
#include "editor/toolchain/installer/CLIInstaller.hpp"
#include "editor/toolchain/sheet/AgentPickerModel.hpp"

namespace klipo {
namespace {

// The installed tool gets this long to tell its version, then it is
// stopped and counts as having none.
constexpr std::chrono::seconds engineVersionTimeout{5};

// Keeps the order of the dragged URLs and skips those that are not local, so a drag of one folder
// and one web link gives one path. Null data or data without URLs gives an empty list. Both drag
// handlers use it, so what is accepted on entry and what is taken on the drop follow the same
// rule.
std::vector<std::filesystem::path> localPaths(const QMimeData* data) {
    std::vector<std::filesystem::path> paths;
    if (!data || !data->hasUrls()) return paths;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) paths.emplace_back(url.toLocalFile().toStdString());
    return paths;
}

}  // namespace

EditorWindow::EditorWindow() {
    setObjectName(QStringLiteral("editor"));
    setWindowTitle(QStringLiteral("Klipo"));
    setAcceptDrops(true);
}

// Qt delivers the drop only if the drag was accepted here. One local file among other URLs is
// enough, as dropEvent filters the list again.
void EditorWindow::dragEnterEvent(QDragEnterEvent* event) {
    // Only files on this machine; anything else is not offered to the opener.
    if (!localPaths(event->mimeData()).empty()) event->acceptProposedAction();
}

void EditorWindow::dropEvent(QDropEvent* event) {
    const auto paths = localPaths(event->mimeData());
    if (paths.empty()) return;
    event->acceptProposedAction();
    emit filesDropped(paths);
}

// The member order in the class matters here: editor_ takes its value out of options_, and model_
// is a plain pointer into editor_, so both must be declared in that sequence. The optional in
// options_ still holds a moved-from editor afterwards and must not be used again.
KlipoEditorApp::KlipoEditorApp(Options options)
    : options_(std::move(options)),
      editor_(options_.editor ? std::move(*options_.editor) : EditorRuntime::make()),
      model_(editor_.model.get()) {
    // One service stands for the whole set: a container that already has it is taken as filled and
    // keeps its registrations. This has to come before the welcome model receives the container
    // below.
    if (!ServiceContainer::shared().contains(EditorServices::recentProjectsService.name)) EditorServices::registerAll();

    // The installer borrows prompts_ by address. That member is declared before installer_, so it
    // is destroyed after it.
    CLIInstaller::Services services{options_.toolchainPlaces ? *options_.toolchainPlaces : ToolchainPlaces::current(),
                                    &prompts_};
    services.versionTimeout = engineVersionTimeout;
    installer_ = std::make_shared<CLIInstaller>(std::move(services));
    // Supplied tools replace the installer for the welcome screen, the flags and the launch
    // refresh; the agent sheet below still works on installer_ itself.
    setup_ = options_.tools ? std::shared_ptr<ToolSetup>(std::move(options_.tools))
                            : std::make_shared<InstallerToolSetup>(installer_);
    flags_.readFrom(*setup_);

    // value_or evaluates its argument first, so the setting is read even when the option is given;
    // the option still wins.
    const QString feed = options_.updateFeed.value_or(
        QSettings(QStringLiteral("Klipo"), QStringLiteral("Klipo"))
            .value(QString::fromUtf8(Updater::feedSettingKey.data(), Updater::feedSettingKey.size()))
            .toString());
    updater_ = std::make_unique<Updater>(feed,
                                         options_.updateFetch ? options_.updateFetch : Updater::networkFetch(network_),
                                         std::string(KlipoVersion::current));
    updater_->start();
    if (!options_.quit) options_.quit = [] { QCoreApplication::exit(0); };

    window_ = new EditorWindow;
    window_->setAttribute(Qt::WA_DeleteOnClose, false);
    // Defaults are written back into options_, so later code calls these without testing them.
    // This one must be filled before opener_ is built from it.
    if (!options_.ask)
        options_.ask = [this](const UnsavedChangesQuestion& q) { return Dialogs::askUnsavedChanges(q, window_); };
    if (!options_.askStopExport)
        options_.askStopExport = [this] { return Dialogs::askStopExport(*model_, window_); };
    // The opener's work is posted to the model, so it runs on a later turn of the event loop, and
    // Qt drops it if the model is destroyed before then.
    opener_ = std::make_unique<DocumentOpener>(*model_, options_.ask, [this](std::function<void()> work) {
        QMetaObject::invokeMethod(model_, std::move(work), Qt::QueuedConnection);
    });

    welcome_ = std::make_unique<WelcomeModel>(setup_, flags_, ServiceContainer::shared());
    WelcomeView::Actions actions;
    actions.open = [this] { presentOpenPanel(); };
    actions.openRecent = [this](const std::filesystem::path& url) { opener_->openDocument(url); };
    actions.close = [this] { content_->closeHostWindow(); };
    actions.setupAgents = [this] { overlay_->present(true); };
    actions.openPresets = [] { PresetGalleryView::open(); };
    auto* welcome = new WelcomeView(*welcome_, std::move(actions));
    PreviewPlayer* player = editor_.player.get();
    // Builds the editing view for the content when it asks for one. The toolbar belongs to the
    // editor view's controls but is placed in the main window.
    content_ = new ContentView(*model_, welcome, [this, player](CompositionEditorModel& model) {
        const ControlTheme& theme = ControlTheme::theme();
        // The editor's panel, light or dark, shows through the bars.
        auto* preview = new VideoPreviewView(player, Qt::transparent, 0);
        auto* editor = new CompositionEditorView(
            model, [this] { presentOpenPanel(); }, preview, new CompositionTimelineView(model), theme);
        window_->addToolBar(editor->toolbar());
        return editor;
    });
    // The window takes ownership of the content, so deleting window_ deletes content_ too.
    window_->setCentralWidget(content_);
    window_->setWindowIcon(AppIcon::icon());

    AgentPickerModel::Bindings bindings;
    // What the sheet changes goes into the same flags_ the welcome model was given.
    bindings.setCliInstalled = [this](bool v) { flags_.setCliInstalled(v); };
    bindings.setInstalledGlobally = [this](bool v) { flags_.setInstalledGlobally(v); };
    bindings.setFirstSetupDone = [this](bool v) { flags_.setFirstSetupDone(v); };
    bindings.close = [this] { overlay_->present(false); };
    picker_ = std::make_unique<AgentPickerModel>(*installer_, std::move(bindings));
    overlay_ = new AgentSetupOverlay(*picker_, window_);
    connect(overlay_, &AgentSetupOverlay::dismissed, this, [this] { overlay_->present(false); });

    buildMenus();
    connect(window_, &EditorWindow::filesDropped, this, &KlipoEditorApp::openFiles);
    // The window comes forward first, so a second launch without paths still shows the running
    // editor.
    connect(&listener_, &LaunchListener::received, this, [this](const std::vector<std::filesystem::path>& paths) {
        bringForward();
        openFiles(paths);
    });
    // Waiting one turn lets the model finish emitting before a dialog opens. The flag may change
    // meanwhile, so presentExportPanel tests it again.
    connect(model_, &CompositionEditorModel::exportPanelPresentedChanged, this, [this] {
        if (model_->exportPanelPresented()) QTimer::singleShot(0, this, &KlipoEditorApp::presentExportPanel);
    });
    connect(updater_.get(), &Updater::checked, this,
            [this](const UpdateOutcome& outcome) { Dialogs::showUpdateOutcome(outcome, window_); });
    // The order of the test matters: where the session manager forbids interaction, no question is
    // put and the log-out is not cancelled.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& session) {
        if (session.allowsInteraction() && !delegate_.shouldTerminate()) session.cancel();
    });
    if (!options_.socketPath.isEmpty()) listener_.listen(options_.socketPath);
}

// The window has no parent, so it is deleted by hand. Doing so in the body removes the widgets
// while the models they refer to still exist, since members are destroyed only afterwards.
KlipoEditorApp::~KlipoEditorApp() {
    delete window_;
}

// Needs window_, content_ and updater_ to exist already; overlay_ is read only when its item is
// triggered.
void KlipoEditorApp::buildMenus() {
    QMenu* file = window_->menuBar()->addMenu(tr("&File"));
    open_ = file->addAction(tr("Open\u2026"), this, &KlipoEditorApp::presentOpenPanel);
    open_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    file->addSeparator();
    quit_ = file->addAction(tr("Quit"), this, &KlipoEditorApp::requestQuit);
    quit_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit_->setMenuRole(QAction::QuitRole);

    QMenu* help = window_->menuBar()->addMenu(tr("&Help"));
    about_ = help->addAction(tr("About Klipo"), this, [this] { Dialogs::showAbout(window_); });
    checkUpdates_ = help->addAction(tr("Check for Updates\u2026"), updater_.get(), &Updater::checkForUpdates);
    // Sets the starting state, since the signal connected next reports later changes only.
    checkUpdates_->setEnabled(updater_->canCheckForUpdates());
    connect(updater_.get(), &Updater::canCheckForUpdatesChanged, checkUpdates_,
            [this] { checkUpdates_->setEnabled(updater_->canCheckForUpdates()); });
    setupAgents_ = help->addAction(tr("Set up Agents\u2026"), this, [this] { overlay_->present(true); });

    // The welcome panel hides the menu bar: the window keeps the shortcuts
    // and the panel offers the same items in its menu button and on a right
    // click.
    const QList<QAction*> all{open_, quit_, about_, checkUpdates_, setupAgents_};
    window_->addActions(all);
    WelcomeView& welcome = content_->welcome();
    welcome.setContextMenuPolicy(Qt::ActionsContextMenu);
    // These are the same QAction objects as in the menu bar, so disabling the update check
    // disables it in every place at once.
    welcome.addActions(all);
    QMenu& menu = welcome.menu();
    menu.addAction(open_);
    menu.addSeparator();
    menu.addActions({about_, checkUpdates_, setupAgents_});
    menu.addSeparator();
    menu.addAction(quit_);
}

void KlipoEditorApp::openFiles(const std::vector<std::filesystem::path>& paths) {
    delegate_.openFiles(paths);
}

void KlipoEditorApp::showWindow() {
    window_->show();
    // The content is on screen: the hand-off, then the tool refresh.
    QTimer::singleShot(0, this, &KlipoEditorApp::handOff);
}

void KlipoEditorApp::handOff() {
    delegate_.handOff([this](const std::filesystem::path& url) { opener_->openDocument(url); });
    // The unsaved-changes question comes first. If the user cancels there, && skips the export
    // question and the export keeps running.
    delegate_.setTerminationDecision([this] { return opener_->resolveUnsavedChanges() && settleRunningExport(); });
    // Closing the editor window ends the program.
    delegate_.closeGuard().setShouldClose(
        [this] { return opener_->shouldCloseWindow([this] { return settleRunningExport(); }); });
    // Attached after its decision is set, so the guard never watches the window without one.
    delegate_.closeGuard().attach(window_);
    emit handedOff();
    QTimer::singleShot(0, this, &KlipoEditorApp::refreshTools);
}

void KlipoEditorApp::refreshTools() {
    // Runs before the flags are read, so that whatever it has changed by its return shows in them.
    setup_->autoUpdateIfNeeded();
    flags_.setCliInstalled(setup_->isInstalled());
    flags_.setInstalledGlobally(setup_->isGloballySetUp());
}

// A refusal leaves the program running and raises the window, so the user sees what kept it open.
// Consent reaches quitNow, which asks nothing more.
bool KlipoEditorApp::requestQuit() {
    if (!delegate_.shouldTerminate()) {
        bringForward();
        return false;
    }
    quitNow();
    return true;
}

// With the default quit, this returns to its caller: the event loop is told to end and does so
// once the current handler is done.
void KlipoEditorApp::quitNow() {
    // What still runs ends early; the model's background work is joined as
    // the model goes, before anything its results are posted to.
    model_->stopWork();
    // Not quit(): that would close the windows and ask again.
    options_.quit();
}

// Without an export it agrees at once and asks nothing. A refusal returns false and leaves the
// export running; consent stops the model's work before returning true, so the caller may go on to
// close or quit.
bool KlipoEditorApp::settleRunningExport() {
    if (!model_->isExporting()) return true;
    if (!options_.askStopExport()) return false;
    model_->stopWork();
    return true;
}

// Showing comes first, as a hidden window can be neither raised nor activated.
void KlipoEditorApp::bringForward() {
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void KlipoEditorApp::presentOpenPanel() {
    std::unique_ptr<QFileDialog> picker(Dialogs::compositionPicker(window_));
    picker->exec();
    // The result of exec is not examined: chosenComposition decides, and an empty optional opens
    // nothing.
    if (const auto bundle = Dialogs::chosenComposition(*picker)) opener_->openDocument(*bundle);
}

void KlipoEditorApp::presentExportPanel() {
    // This call was queued, so the request may have been withdrawn since.
    if (!model_->exportPanelPresented()) return;
    ExportPanel panel = ExportPanel::forModel(*model_);
    ChooserFolder& folders = ChooserFolder::exports();
    panel.folder = folders.start(ChooserFolder::compositionFolder(model_->bundleURL()));
    const auto destination = Dialogs::chooseExportDestination(panel, window_);
    // Only a real choice is remembered as the next starting folder; a cancelled chooser leaves it
    // as it was.
    if (destination) folders.chose(*destination);
    // Cleared on a cancel too, so that the next request is a change again and gets signalled. The
    // completion then receives the destination, which is empty after a cancel.
    model_->setExportPanelPresented(false);
    ExportPanel::complete(*model_, destination);
}

}  // namespace klipo
