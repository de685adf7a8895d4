// The timeline over the fixture composition, three times: as the editor
// first shows it; zoomed in and scrolled with a scene collapsed; at full
// zoom scrolled down the rows. Follows the
// desktop's light or dark appearance like the design gallery, and prints
// "ready", then "scheme light" / "scheme dark" after each change, for
// scripts/design-gallery.sh.

#include <QApplication>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

#include "editor/design/ControlTheme.hpp"
#include "editor/design/PlatformLook.hpp"
#include "editor/design/Surfaces.hpp"
#include "editor/design/SystemAppearance.hpp"
#include "editor/domain/tests/support/EditorTesting.hpp"
#include "editor/timeline/tests/support/TimelineFixture.hpp"
#include "editor/timeline/views/CompositionTimelineView.hpp"
#include "editor/timeline/views/TimelineCanvas.hpp"

using namespace klipo;

namespace {

void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Klipo timeline demo"));
    PlatformLook::install(app);

    testing::EditorHarness harness;
    CompositionEditorModel& model = *harness.model;
    model.loadInMemory(timelinefixture::demoComposition(), harness.root);
    harness.settle();
    if (model.errorMessage()) std::fprintf(stderr, "model: %s\n", model.errorMessage()->c_str());

    // The platform palette paints the window, light or dark.
    QWidget window;
    window.setWindowTitle(QStringLiteral("Klipo timeline"));
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(20);
    auto* overview = new CompositionTimelineView(model);
    auto* zoomed = new CompositionTimelineView(model);
    auto* deep = new CompositionTimelineView(model);
    for (auto* view : {overview, zoomed, deep}) {
        view->setFixedHeight(240);
        column->addWidget(floatingPanelBackground(view, ControlTheme::theme()));
    }
    column->addStretch(1);

    window.resize(1180, 800);
    window.show();
    QTimer::singleShot(100, [&] {
        model.selectLayer(1, 0);
        model.seek(5.4);
        zoomed->setZoom(3.5);
        zoomed->canvas()->toggleCollapsed(0);
        zoomed->canvas()->horizontalScrollBar()->setValue(420);
        deep->setZoom(8);
        // Around the short scene and the transition into the end card.
        deep->canvas()->horizontalScrollBar()->setValue(5900);
        deep->canvas()->verticalScrollBar()->setValue(6 * 26);
    });

    QObject::connect(&SystemAppearance::instance(), &SystemAppearance::schemeChanged, [] {
        QTimer::singleShot(150, [] {
            say(SystemAppearance::instance().scheme() == ColorScheme::dark ? "scheme dark" : "scheme light");
        });
    });
    QTimer::singleShot(400, [] { say("ready"); });
    return app.exec();
}
