#pragma once

#include <QObject>

#include <filesystem>
#include <optional>
#include <string>

#include "core/reelediting/LookEdits.hpp"
#include "core/support/ServiceContainer.hpp"
#include "editor/domain/reel/ReelEditingContext.hpp"

namespace klipo {

// Edits the canvas format, the device frame, the background image and,
// live while the user drags, the 3D device's tilt. Every edit but the live
// tilt is one document update.
class LookEditorModel : public QObject {
    Q_OBJECT

public:
    using CanvasFormat = LookEdits::CanvasFormat;

    LookEditorModel(ReelEditingContext context, ServiceContainer& services);

    CanvasFormat canvasFormat() const { return LookEdits::canvasFormat(context_.document->spec().output); }
    // `device` needs a recording; without one nothing happens.
    void setCanvasFormat(CanvasFormat format);
    void setBundledDevice(const BundledDevice& device);
    // Finds the frame's screen hole and takes the frame; returns its file
    // name. Throws the detection's Failure and changes nothing then.
    std::string importDeviceFrame(const std::filesystem::path& url);
    // None: the default background image.
    void setBackgroundImage(const std::optional<std::filesystem::path>& url);
    void setBundledBackground(const BundledBackground& background);
    // Stores the tilt without a rebuild and hands it to the live renderer;
    // nothing without an enabled device scene.
    void liveSetDeviceTilt(const Vector3& tilt);

private:
    void update(const std::function<void(EffectsSpec&)>& change) { context_.document->update(change); }

    ReelEditingContext context_;
    ServiceContainer& services_;
};

}  // namespace klipo
