/*
 * Assembles a runnable editor: creates the shared objects first, passes them into the model's
 * dependencies, and builds the model last. The player and the renderer pool stay reachable through
 * the returned `Editor`, while the model works with the same instances through its adapters.
 */
#include "editor/domain/runtime/EditorRuntime.hpp"

#include "editor/domain/runtime/LiveEditorPlayer.hpp"
#include "editor/domain/runtime/LivePreviewFactory.hpp"
#include "editor/domain/runtime/RendererExportEngine.hpp"
#include "editor/domain/services/DesktopFileRevealer.hpp"
#include "player/qt/QtPlayback.hpp"
#include "render/composition/Composition3D.hpp"

namespace klipo {

EditorRuntime::Editor EditorRuntime::make(Options options) {
    Editor editor;
    editor.context = std::make_unique<QObject>();
    editor.player = std::shared_ptr<PreviewPlayer>(QtPlayback::makePlayer(QtPlayback::Options{options.sound}));
    editor.rendererPool = std::make_shared<Composition3DRendererPool>();

    CompositionEditorModel::Dependencies d;
    d.services = options.services;
    // Bound to the context object, which `Editor` declares before the model so that it is
    // destroyed after it.
    d.scheduler = std::make_shared<QtEditorScheduler>(editor.context.get());
    d.background = std::make_shared<ThreadPoolBackgroundWork>();
    d.player = std::make_shared<LiveEditorPlayer>(editor.player);
    // Gets the same pool that `Editor` exposes, so live device edits reach the renderers the
    // preview draws with.
    d.previews = std::make_shared<LivePreviewFactory>(
        LivePreviewFactory::Options{editor.rendererPool, options.device3D, {}});
    d.revealer = std::make_shared<DesktopFileRevealer>();
    d.exporter = std::make_shared<RendererExportEngine>(options.device3D);
    d.carrier = std::move(options.carrier);
    editor.model = std::make_unique<CompositionEditorModel>(std::move(d));
    return editor;
}

}  // namespace klipo
