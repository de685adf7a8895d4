#pragma once

#include <memory>

#include "editor/domain/export/CompositionExport.hpp"

namespace klipo {

class Device3DLayerFactory;

// Exports through the composition renderer and the audio muxer. 3D layers
// are built for each export, without the preview's pool.
class RendererExportEngine final : public CompositionExport::Engine {
public:
    explicit RendererExportEngine(std::shared_ptr<const Device3DLayerFactory> device3D = nullptr)
        : device3D_(std::move(device3D)) {}

    void checkOutput(const CompositionOutput& output) const override;
    void render(const CompositionExport::Render& render, const CompositionExport::Progress& progress,
                std::stop_token stop) override;
    MovieSound mux(const std::filesystem::path& visual, const CompositionAudio& audio,
                   const std::optional<std::filesystem::path>& assetRoot, double totalSec, HeldFile& output,
                   OutputConfig::Container container, std::stop_token stop) override;

private:
    std::shared_ptr<const Device3DLayerFactory> device3D_;
};

}  // namespace klipo
