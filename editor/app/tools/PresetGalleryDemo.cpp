// The gallery window over the application's model, for screenshots. Mode
// (first argument, or KLIPO_PRESET_DEMO): "empty" searches for nothing,
// "placeholder" selects nothing, "preview" (default) selects a card (second
// argument or KLIPO_PRESET_DEMO_PICK), whose preview then loops. Follows the
// desktop's light or dark appearance and prints "ready", then
// "scheme light" / "scheme dark" after each change, for
// scripts/design-gallery.sh.
#include <QApplication>
#include <QScrollBar>
#include <QTimer>

#include <cstdio>
#include <cstring>

#include "editor/design/PlatformLook.hpp"
#include "editor/design/SystemAppearance.hpp"
#include "editor/domain/gallery/PresetGalleryModel.hpp"
#include "editor/app/gallery/PresetGalleryGrid.hpp"
#include "editor/app/gallery/PresetGalleryView.hpp"

using namespace klipo;

namespace {

void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Klipo preset gallery demo"));
    PlatformLook::install(app);
    const QByteArray modeEnv = qgetenv("KLIPO_PRESET_DEMO"), pickEnv = qgetenv("KLIPO_PRESET_DEMO_PICK");
    const char* mode = argc > 1 ? argv[1] : modeEnv.isEmpty() ? "preview" : modeEnv.constData();
    const char* pick = argc > 2 ? argv[2] : pickEnv.isEmpty() ? "motion.rise-up" : pickEnv.constData();

    PresetGalleryView* gallery = PresetGalleryView::open();
    gallery->move(0, 0);
    if (std::strcmp(mode, "empty") == 0) {
        gallery->setQuery(QStringLiteral("zebra"));
    } else if (std::strcmp(mode, "preview") == 0) {
        for (const auto& item : gallery->model().items())
            if (item.id == pick) gallery->model().select(item);
        gallery->grid().verticalScrollBar()->setValue(0);
    }
    QObject::connect(&SystemAppearance::instance(), &SystemAppearance::schemeChanged, [] {
        QTimer::singleShot(400, [] {
            say(SystemAppearance::instance().scheme() == ColorScheme::dark ? "scheme dark" : "scheme light");
        });
    });
    // Long enough for a preview to build and loop a while.
    QTimer::singleShot(std::strcmp(mode, "preview") == 0 ? 6000 : 600, [] { say("ready"); });
    return app.exec();
}
