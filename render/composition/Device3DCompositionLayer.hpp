#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "core/composition/DeviceContent.hpp"
#include "core/composition/DeviceScene3D.hpp"
#include "render/composition/Composition3D.hpp"
#include "render/composition/CompositionLayerContentRenderer.hpp"
#include "render/image/Image.hpp"
#include "render/image/ImageContext.hpp"
#include "render/image/ImageFile.hpp"
#include "render/image/Raster.hpp"

namespace klipo {

class Entity;
class GLRenderThread;
class RealityDeviceSceneRenderer;

// A device layer drawn as the lit 3D phone: its screen (a still, read as the
// layer is made, or a clip frame, cropped to the display's aspect, held
// while scrubbing) goes onto a pooled or own phone renderer, which draws at
// twice the layer's size (up to 2048 pixels on the long side; exports beyond
// that too) and reduces to it on the GPU. Frames are drawn on the GL
// thread, the composition's render owner; a frame read back stays valid as
// long as anyone holds it.
class Device3DCompositionLayer final : public CompositionLayerContentRenderer {
public:
    // The GL thread and the image context every 3D layer and renderer shares.
    struct GPU {
        std::shared_ptr<GLRenderThread> thread;
        ImageContext context;
    };
    // Made once; none when no GL context can be made.
    static const std::optional<GPU>& sharedGPU();

    // Steady time for the timing line.
    using Clock = std::function<std::chrono::nanoseconds()>;
    struct Options {
        Clock clock;  // the steady clock when empty
        // Where a new renderer takes its phone from; the shipped model when
        // empty.
        std::function<std::shared_ptr<Entity>()> modelSource;
    };

    // None when the 3D pass cannot be set up: no GL, no phone model, bounds
    // not at the origin, or render targets beyond GL's limits or the memory
    // budget. With a pool (and a key not claimed before in the same
    // composition) the renderer of the key is reused when built for the same
    // output size, frame rate, phone rectangle and finish; else a new one is
    // built and kept there.
    static std::unique_ptr<Device3DCompositionLayer> make(const Device3DLayerRequest& request, Options options = {});
    // The factory resolved compositions use when the job names none.
    static std::shared_ptr<const Device3DLayerFactory> factory();

    ~Device3DCompositionLayer() override;

    // Nothing: the layer draws only on the render owner.
    std::optional<Image> contentImage(double) override { return std::nullopt; }
    bool needsMainActorRender() const override { return true; }
    // The layer at `u` seconds into it (the clip's time and the renderer's),
    // within the bounds (the part where the phone shows); nothing without a
    // screen picture.
    std::optional<Image> contentImageAsync(double u) override;
    void setScrubQuality(bool on) override { scrubQuality_.store(on); }
    bool scrubQuality() const { return scrubQuality_.load(); }
    bool holdsOpenMedia() const override { return clip_ && clip_->isOpen(); }

    // 2 up to 2048 pixels on the long side, else 1.
    static double renderScaleFor(const ImageRect& bounds);
    // The supersample of an export's own renderer: whatever the output's
    // size, the phone is drawn at twice it, 4 multisamples a drawn pixel
    // (16 coverage samples an output pixel), as the preview draws it up to
    // 2048 pixels. Four times the output per axis (as exports were drawn)
    // costs four times as much on the CPU rasterizer for differences at
    // single pixels of the phone's outline: within 33 of 255 levels there,
    // a mean below 0.1 level over the phone at 1080p.
    static double exportSupersample(const ImageRect& bounds);
    // Fills `aspect` (width ÷ height) by cropping the middle, never scaling;
    // the result starts at the origin. Unchanged within 0.001 of the aspect,
    // for an image without area or an aspect not above 0.
    static Image coverCrop(const Image& image, double aspect);
    // While scrubbing, a screen prepared less than this far from a request's
    // time is shown again instead of decoding another.
    static constexpr double heldScreenReach = 0.12;

    const std::shared_ptr<RealityDeviceSceneRenderer>& renderer() const { return renderer_; }
    double renderScale() const { return renderScale_; }
    double screenAspect() const { return screenAspect_; }
    const Composition3DRendererPool::Invariants& invariants() const { return invariants_; }
    // How many screen pictures were prepared (decoded and cropped).
    int screenPreparations() const { return screenPreparations_; }

private:
    Device3DCompositionLayer() = default;
    // The screen at `u`, fitted to the display: one picture while it stays the same.
    std::optional<Image> screenAt(double u);
    // Whether the media draws another version of the still now than the
    // screen prepared from it: a screen held while scrubbing is not shown
    // then.
    bool stillMoved();
    // Reads the still's version the media draws now and fits it to the
    // display.
    void readStill();
    std::shared_ptr<Raster> nextRingBuffer(int width, int height);

    std::shared_ptr<RealityDeviceSceneRenderer> renderer_;
    LayerMedia media_;
    std::optional<FileStamp> stillAsked_;  // the still as the layer was made
    std::optional<FileStamp> stillDrawn_;  // the version `stillScreen_` is of, once read
    std::optional<Image> stillScreen_;     // fitted to the display; absent when the still cannot be read
    std::shared_ptr<SharedClip> clip_;  // when the screen is a clip
    std::shared_ptr<const Raster> clipFrame_;  // the clip's frame `clipScreen_` shows
    Image clipScreen_;                         // fitted to the display
    double screenAspect_ = 1;
    ImageFile::DrawSize screenSize_;  // the screen on the canvas at rest, in rendered pixels
    ImageRect bounds_;
    DeviceScene3D scene3D_;
    std::optional<DevicePlacementSpec> placement_;
    double renderScale_ = 1;
    Composition3DRendererPool::Invariants invariants_;
    Clock clock_;
    std::atomic<bool> scrubQuality_{false};

    // Render owner only.
    bool needsApplyScene_ = false;
    struct Held {
        Image fitted;
        double u = 0;
    };
    std::optional<Held> heldScreen_;
    std::array<std::shared_ptr<Raster>, 4> ring_;
    int ringIndex_ = 0;
    int screenPreparations_ = 0;
};

}  // namespace klipo
