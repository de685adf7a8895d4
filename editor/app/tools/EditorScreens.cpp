// Puts the editor application into one state for a screenshot and prints
// "ready" once it is on screen:
//   klipo_editor_screens welcome|menu|bubble|editor[@seconds]|alert|export-quit|agents|presets [bundle]
//                        [recent bundles...]
// "editor" shows the bundle at 1.2 s, or at the seconds given, once that
// frame is on screen. "presets" opens the gallery with the welcome screen's
// Presets button and plays a card's preview; "export-quit" quits while the
// bundle exports into its own folder; "menu" opens the welcome screen's menu.
// The caller gives it a private HOME and runtime folder; the agent setup
// sheet finds the agents whose folders it made there.
#include <cstdio>

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "core/composition/CompositionSpec.hpp"
#include "editor/app/gallery/PresetGalleryView.hpp"
#include "editor/app/preview/VideoPreviewView.hpp"
#include "editor/app/views/AgentPickerSheet.hpp"
#include "editor/app/views/ContentView.hpp"
#include "editor/app/views/WelcomeView.hpp"
#include "editor/app/views/AppIcon.hpp"
#include "editor/app/views/KlipoEditorApp.hpp"
#include "editor/design/PlatformLook.hpp"
#include "editor/design/SystemAppearance.hpp"
#include "editor/domain/gallery/PresetGalleryModel.hpp"
#include "editor/domain/models/CompositionEditorModel.hpp"
#include "editor/domain/services/RecentProjects.hpp"

using namespace klipo;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() < 2) {
        std::fprintf(stderr,
                     "usage: klipo_editor_screens "
                     "welcome|menu|bubble|editor[@seconds]|alert|export-quit|agents|presets [bundle] [recents...]\n");
        return 2;
    }
    const QString scene = arguments[1].section(QLatin1Char('@'), 0, 0);
    // Where the headline of the test fixture has come in.
    const double at =
        arguments[1].contains(QLatin1Char('@')) ? arguments[1].section(QLatin1Char('@'), 1).toDouble() : 1.2;
    const std::string bundle = arguments.size() > 2 ? arguments[2].toStdString() : std::string();
    for (qsizetype i = 3; i < arguments.size(); ++i) RecentProjects::add(arguments[i].toStdString());

    PlatformLook::install(app);
    QApplication::setWindowIcon(AppIcon::icon());
    // Agents are looked for in the caller's private home only: no system
    // folder and no command on PATH shows up in a screenshot.
    KlipoEditorApp::Options options;
    ToolchainPlaces places = ToolchainPlaces::current();
    places.home = QDir::homePath().toStdString();
    places.systemRoot = places.home / "system";
    places.searchPath.clear();
    options.toolchainPlaces = places;
    KlipoEditorApp editor(std::move(options));
    auto ready = [] {
        QTimer::singleShot(800, [] {
            std::printf("ready\n");
            std::fflush(stdout);
        });
    };
    QObject::connect(&SystemAppearance::instance(), &SystemAppearance::schemeChanged, [](ColorScheme scheme) {
        QTimer::singleShot(300, [scheme] {
            std::printf("scheme %s\n", scheme == ColorScheme::dark ? "dark" : "light");
            std::fflush(stdout);
        });
    });

    if (scene == QLatin1String("bubble")) editor.openFiles({std::filesystem::path(bundle) / "notes.txt"});
    if (scene == QLatin1String("editor") || scene == QLatin1String("alert") || scene == QLatin1String("export-quit"))
        editor.openFiles({bundle});
    bool exportStarted = false;
    QObject::connect(&editor.model(), &CompositionEditorModel::statusMessageChanged, [&] {
        if (scene == QLatin1String("editor") && editor.model().currentTime() != at) {
            const QPointer<VideoPreviewView> preview = editor.content().editor()->findChild<VideoPreviewView*>();
            const int shown = preview ? preview->framesPresented() : 0;
            editor.model().seek(at);
            auto* drawn = new QTimer(&app);
            QObject::connect(drawn, &QTimer::timeout, [=] {
                if (preview && preview->framesPresented() == shown) return;
                drawn->stop();
                ready();
            });
            drawn->start(50);
        }
        if (scene == QLatin1String("export-quit") && !exportStarted) {
            exportStarted = true;
            editor.model().exportTo(std::filesystem::path(bundle).parent_path() / "Demo.mp4");
            ready();
            QTimer::singleShot(0, [&] { editor.requestQuit(); });
        }
        if (scene != QLatin1String("alert") || editor.model().hasUnsavedChanges()) return;
        editor.model().update([](CompositionSpec& spec) { spec.scenes.front().durationSec = 3; });
        ready();
        QTimer::singleShot(0, [&] { editor.window().close(); });
    });
    QObject::connect(&editor, &KlipoEditorApp::handedOff, [&] {
        if (scene == QLatin1String("welcome") || scene == QLatin1String("bubble")) ready();
        if (scene == QLatin1String("menu")) {
            // Once the window is placed, so the menu opens beside its button.
            QTimer::singleShot(500, [&] { editor.content().welcome().menuButton().click(); });
            ready();
        }
        if (scene == QLatin1String("agents")) {
            editor.agentOverlay().present(true);
            ready();
        }
        if (scene == QLatin1String("presets")) {
            editor.content().welcome().presetsButton().click();
            PresetGalleryView* gallery = PresetGalleryView::open();
            gallery->move(0, 0);
            for (const auto& item : gallery->model().items())
                if (item.id == "motion.rise-up") gallery->model().select(item);
            // Time for the preview to build and loop a while.
            QTimer::singleShot(5000, ready);
        }
    });
    editor.showWindow();
    return app.exec();
}
