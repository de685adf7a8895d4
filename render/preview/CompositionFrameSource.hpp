#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

#include "render/image/Image.hpp"

namespace klipo {

struct CompositionSpec;
class Composition3DRendererPool;
class Device3DLayerFactory;

// What a frame source draws with: a resolved composition, or in the box's
// tests a stand-in whose build time and completion they control. Not safe
// for two frames at once; the preview's box serialises.
class PreviewFrameDrawer {
public:
    virtual ~PreviewFrameDrawer() = default;
    // True when a layer must render on the render owner (a 3D device layer).
    virtual bool needsMainActorRender() const = 0;
    // Synchronous, on the caller's thread.
    virtual Image frame(double t) = 0;
    // `done` is called with the frame, on the thread that owns the 3D
    // renderers, possibly after this returns. Once `stop` is requested a
    // frame not begun yet is dropped: `done` goes uncalled.
    virtual void frameAsync(double t, std::function<void(Image)> done, std::stop_token stop) = 0;
    virtual void setScrubQuality(bool on) = 0;
    // The frames drawn afterwards show the pictures as their files are then
    // (`ResolvedComposition::lookAgainAtPictures`). Any thread.
    virtual void lookAgainAtPictures() = 0;
};

// What the live preview draws from: one resolved composition with the
// composition's length, frame rate and output size. Never changed after it
// is built but for its open decoders, which the source built to replace it
// takes over; a preview refresh builds a new one and swaps it in.
class CompositionFrameSource {
public:
    struct Size {
        double width = 0;
        double height = 0;
        bool operator==(const Size&) const = default;
    };

    // Resolves `spec` for drawing frames only. Throws Failure for an output
    // the renderer refuses (size, rate), before anything is allocated.
    // Without `device3D`, 3D device layers draw as the lit phone on the GL
    // thread (flat mockups when there is none).
    // With `previous`, the source it replaces, layers that did not change
    // share that source's prepared images and take over its idle decoders
    // (`ResolvedComposition`). Once `stop` is requested the resolution ends
    // with the Failure "The render was cancelled.".
    CompositionFrameSource(const CompositionSpec& spec, const std::optional<std::filesystem::path>& assetRoot,
                           std::shared_ptr<Composition3DRendererPool> rendererPool,
                           std::shared_ptr<const Device3DLayerFactory> device3D = nullptr,
                           const CompositionFrameSource* previous = nullptr, std::stop_token stop = {});
    CompositionFrameSource(std::shared_ptr<PreviewFrameDrawer> resolved, double totalSec, int fps, Size size);

    const std::shared_ptr<PreviewFrameDrawer>& resolved() const { return resolved_; }
    double totalSec() const { return totalSec_; }
    int fps() const { return fps_; }
    Size size() const { return size_; }

    Image frame(double t) const { return resolved_->frame(t); }
    void frameAsync(double t, std::function<void(Image)> done, std::stop_token stop = {}) const {
        resolved_->frameAsync(t, std::move(done), std::move(stop));
    }
    bool needsMainActorRender() const { return resolved_->needsMainActorRender(); }
    // Takes no lock and touches no preview state.
    void setScrubQuality(bool on) const { resolved_->setScrubQuality(on); }
    void lookAgainAtPictures() const { resolved_->lookAgainAtPictures(); }

private:
    std::shared_ptr<PreviewFrameDrawer> resolved_;
    double totalSec_;
    int fps_;
    Size size_;
};

}  // namespace klipo
