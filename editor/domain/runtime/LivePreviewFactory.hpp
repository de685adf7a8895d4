#pragma once

#include <memory>

#include "editor/domain/models/EditorPreview.hpp"
#include "render/preview/CompositionPreview.hpp"

namespace klipo {

class Composition3DRendererPool;
class Device3DLayerFactory;

// A frame source of the live preview, as the model passes it around.
class LiveFrameSource final : public EditorFrameSource {
public:
    explicit LiveFrameSource(std::shared_ptr<const CompositionFrameSource> source) : source_(std::move(source)) {}
    const std::shared_ptr<const CompositionFrameSource>& source() const { return source_; }

private:
    std::shared_ptr<const CompositionFrameSource> source_;
};

// One built live preview: the player item's content and its frame box.
class LivePreview final : public EditorPreview {
public:
    explicit LivePreview(CompositionPreview::Built built) : built_(std::move(built)) {}

    double totalSec() const override { return built_.totalSec; }
    // Sources of another kind are ignored.
    void setFrameSource(std::shared_ptr<EditorFrameSource> source) override;
    void setScrubQuality(bool on) override { built_.setScrubQuality(on); }
    // Waits for the frame, or for `stop`; never call it on the thread that
    // owns the 3D renderers.
    Image renderLiveFrame(double seconds, std::stop_token stop) override;

    const CompositionPreview::Built& built() const { return built_; }

private:
    CompositionPreview::Built built_;
};

// Builds live previews and frame sources of the composition renderer, with
// the model's 3D renderer pool.
class LivePreviewFactory final : public EditorPreviewFactory {
public:
    struct Options {
        std::shared_ptr<Composition3DRendererPool> rendererPool;  // none: 3D layers keep no renderers
        std::shared_ptr<const Device3DLayerFactory> device3D;     // none: the phone renderer's layers
        FrameSourceBox::Threads threads;
    };

    LivePreviewFactory() = default;
    explicit LivePreviewFactory(Options options) : options_(std::move(options)) {}

    std::filesystem::path ensureCarrier(double seconds, const std::filesystem::path& at, std::stop_token stop,
                                        const std::function<void()>& writing,
                                        const std::function<void(const std::string&)>& kept) override;
    std::shared_ptr<EditorPreview> make(const CompositionSpec& spec,
                                        const std::optional<std::filesystem::path>& assetRoot,
                                        const std::filesystem::path& carrier, const EditorPreview* current,
                                        std::stop_token stop) override;
    std::shared_ptr<EditorFrameSource> makeFrameSource(const CompositionSpec& spec,
                                                       const std::optional<std::filesystem::path>& assetRoot,
                                                       const EditorPreview* current, std::stop_token stop) override;
    void removeAllRenderers() override;
    // On the pool; nothing without one.
    void setLiveMode(bool on) override;
    void liveApply(const std::string& key, const DeviceScene3D& scene3D,
                   const std::optional<DevicePlacementSpec>& placement) override;

private:
    Options options_;
};

}  // namespace klipo
