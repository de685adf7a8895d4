// The editor as the program assembles it, opened on a composition, for the
// benches that time a user's edit end to end.
#pragma once

#include <QSettings>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "bench/BenchSupport.hpp"
#include "bench/EventLoopSupport.hpp"
#include "bench/ReferenceComposition.hpp"
#include "core/project/CompositionProjectBundle.hpp"
#include "core/support/ServiceContainer.hpp"
#include "editor/domain/runtime/EditorRuntime.hpp"
#include "editor/domain/services/EditorServices.hpp"

namespace klipo::bench {

struct OpenedEditor {
    ServiceContainer services;  // the runtime points at it: never moved
    EditorRuntime::Editor editor;
};

// Saves `spec` as `<dir>/<name>.klipocomp` with the reference screenshot in
// it, keeps the settings inside `dir`, and opens it in a real editor without
// sound. Null, with the reason printed, when it did not open.
inline std::unique_ptr<OpenedEditor> openInEditor(const std::filesystem::path& dir, const std::string& name,
                                                  const CompositionSpec& spec) {
    const std::filesystem::path bundle = dir / (name + ".klipocomp");
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(bundle);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString((dir / "settings").string()));
    CompositionProjectBundle::save(spec, bundle);
    referencedetail::writeScreenshot(bundle / "screen.png");

    auto opened = std::make_unique<OpenedEditor>();
    EditorServices::registerAll(opened->services);
    EditorRuntime::Options options;
    options.services = &opened->services;
    options.sound = false;
    options.carrier = dir / "carrier.mov";
    opened->editor = EditorRuntime::make(std::move(options));
    CompositionEditorModel& model = *opened->editor.model;
    bool done = false;
    model.open(bundle, [&] { done = true; });
    if (!spinUntil([&] { return done; }, 120) || model.errorMessage()) {
        std::printf("the composition did not open: %s\n", model.errorMessage().value_or("timed out").c_str());
        return nullptr;
    }
    return opened;
}

}  // namespace klipo::bench
