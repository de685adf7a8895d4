#pragma once

#include <QObject>

#include <filesystem>
#include <memory>

#include "editor/domain/models/CompositionEditorModel.hpp"

namespace klipo {

class Composition3DRendererPool;
class Device3DLayerFactory;
class PreviewPlayer;
class ServiceContainer;

// The editor model as the application runs it: the Qt preview player with
// sound, the live preview build, export through the composition renderer
// and the audio muxer, timers on the calling thread's event loop, blocking
// work on the shared thread pool, files revealed by the desktop.
struct EditorRuntime {
    struct Options {
        ServiceContainer* services = nullptr;  // null: the process's container
        bool sound = true;                     // off: pictures on the steady clock
        std::shared_ptr<const Device3DLayerFactory> device3D;  // none: the phone renderer's layers
        std::filesystem::path carrier = CompositionEditorModel::carrierURL();
    };

    // Destroy it on the thread that made it.
    struct Editor {
        std::unique_ptr<QObject> context;  // where the model's timers and posts run; outlives the model
        std::shared_ptr<PreviewPlayer> player;  // the frames the preview view shows
        // The preview's live 3D renderers, for live device edits; exports
        // build their own.
        std::shared_ptr<Composition3DRendererPool> rendererPool;
        std::unique_ptr<CompositionEditorModel> model;
    };

    // Call it on the model's thread, which runs a Qt event loop.
    static Editor make(Options options);
    static Editor make() { return make(Options{}); }
};

}  // namespace klipo
