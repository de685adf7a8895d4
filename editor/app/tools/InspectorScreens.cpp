// Opens a bundle in the editor application, selects what one screenshot
// shows and prints "ready" once it is on screen:
//   klipo_inspector_screens general|scene|text|image|video|device|shape|sheet|flow <bundle> [export file]
// "flow" edits as a person would (types into the copy, changes the colour
// and the ease, switches a phone to 3D) and exports, printing "exported".
#include <cstdio>
#include <filesystem>

#include <QApplication>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "editor/app/inspector/CompositionInspectorView.hpp"
#include "editor/app/inspector/InspectorControls.hpp"
#include "editor/app/inspector/InspectorSections.hpp"
#include "editor/app/inspector/MotionEditors.hpp"
#include "editor/app/views/KlipoEditorApp.hpp"
#include "editor/app/views/ContentView.hpp"
#include "editor/app/window/CompositionEditorView.hpp"
#include "editor/app/window/CompositionExportModal.hpp"
#include "editor/design/PlatformLook.hpp"
#include "editor/design/SystemAppearance.hpp"
#include "editor/design/ThemedToggle.hpp"
#include "editor/domain/models/CompositionEditorModel.hpp"

using namespace klipo;

namespace {

// Flushed at once: output into a pipe is buffered, and the program stays in its event loop after
// printing, so a waiting script would not see the line.
void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// Null when the current section is not a BasicLayerInspector. The flow calls this again after each
// selection and a short wait instead of keeping the earlier layer's pointer.
BasicLayerInspector* layerSection(CompositionEditorView* editor) {
    return dynamic_cast<BasicLayerInspector*>(editor->inspector()->currentSection());
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() < 3) {
        std::fprintf(stderr, "usage: klipo_inspector_screens <scene> <bundle> [export file]\n");
        return 2;
    }
    const QString scene = arguments[1];
    const std::filesystem::path bundle = arguments[2].toStdString();
    const std::filesystem::path exportFile = arguments.size() > 3 ? arguments[3].toStdString() : "";
    PlatformLook::install(app);
    KlipoEditorApp editor({});
    CompositionEditorModel& model = editor.model();
    QObject::connect(&SystemAppearance::instance(), &SystemAppearance::schemeChanged, [](ColorScheme scheme) {
        QTimer::singleShot(300, [scheme] { say(scheme == ColorScheme::dark ? "scheme dark" : "scheme light"); });
    });
    bool started = false;
    QObject::connect(&model, &CompositionEditorModel::statusMessageChanged, [&] {
        // The status message may change before the bundle is loaded and again afterwards. The
        // first change with a loaded model does the work, and the flag keeps later ones from
        // repeating it.
        if (started || !model.isLoaded()) return;
        started = true;
        auto* view = qobject_cast<CompositionEditorView*>(editor.content().editor());
        // The two arrays pair up by index within scene 0: "device" is kinds[3], so it selects
        // layer 3. The bundle needs its layers in this order. "general" matches no name and leaves
        // the selection alone.
        const std::int64_t layers[] = {0, 1, 2, 3, 4};
        const QString kinds[] = {"text", "image", "video", "device", "shape"};
        for (int i = 0; i < 5; ++i)
            if (scene == kinds[i]) model.selectLayer(0, layers[i]);
        if (scene == QLatin1String("scene")) model.selectScene(1, true);
        if (scene == QLatin1String("sheet")) model.setExportSheetPresented(true);
        if (scene != QLatin1String("flow")) {
            QTimer::singleShot(1200, [] { say("ready"); });
            return;
        }
        model.selectLayer(0, 0);
        // view is copied because it is a local of the handler, which has returned when the timer
        // fires. What is captured by reference lives in main and outlasts the event loop.
        QTimer::singleShot(300, [&, view] {
            BasicLayerInspector* text = layerSection(view);
            QPlainTextEdit* copy = text->copyField();
            copy->setFocus();
            copy->moveCursor(QTextCursor::End);
            QTest::keyClicks(copy, " now");
            text->textColor()->colorEdited(RGBAColor(1, 0.8, 0.2, 1));
            text->enterEditor()->toggle()->switchButton()->click();
            // Picked by position, the fifth entry, so reordering the menu changes the ease chosen
            // here.
            text->enterEditor()->ease()->menuButton()->menu()->actions().at(4)->trigger();  // Overshoot
            model.selectLayer(0, 3);
            QTimer::singleShot(300, [&, view] {
                layerSection(view)->toggle3D()->switchButton()->click();
                QTimer::singleShot(1500, [&] {
                    say("ready");
                    // Connected before exportTo so the end can't be missed. A change to exporting
                    // is passed over; the change back reports, judging by whether the file exists.
                    QObject::connect(&model, &CompositionEditorModel::isExportingChanged, [&] {
                        if (model.isExporting()) return;
                        say(std::filesystem::exists(exportFile) ? "exported" : "export failed");
                        if (model.errorMessage()) std::fprintf(stderr, "%s\n", model.errorMessage()->c_str());
                    });
                    model.exportTo(exportFile);
                });
            });
        });
    });
    QObject::connect(&editor, &KlipoEditorApp::handedOff, [&] { editor.openFiles({bundle}); });
    editor.showWindow();
    return app.exec();
}
