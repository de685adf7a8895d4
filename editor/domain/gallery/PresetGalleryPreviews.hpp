#pragma once

#include <filesystem>
#include <memory>

#include "render/preview/CompositionPreview.hpp"

namespace klipo {

struct CompositionSpec;
class Composition3DRendererPool;
class Device3DLayerFactory;

// How the gallery builds a demonstration's live preview. Both calls block;
// the model makes them on its background work.
class PresetGalleryPreviews {
public:
    virtual ~PresetGalleryPreviews() = default;
    // A carrier clip of at least `seconds` − 0.5 s among those beside `at`.
    virtual std::filesystem::path ensureCarrier(double seconds, const std::filesystem::path& at) = 0;
    // The preview of `spec` over the carrier, its 3D layers taking their
    // renderers from `pool`.
    virtual CompositionPreview::Built make(const CompositionSpec& spec, const std::filesystem::path& assetRoot,
                                           const std::filesystem::path& carrier,
                                           const std::shared_ptr<Composition3DRendererPool>& pool) = 0;
};

// Builds with the composition renderer, as the editor's preview does.
class RenderedPresetGalleryPreviews final : public PresetGalleryPreviews {
public:
    // Without a 3D layer factory, 3D phones draw as flat mockups.
    explicit RenderedPresetGalleryPreviews(std::shared_ptr<const Device3DLayerFactory> device3D = nullptr);
    std::filesystem::path ensureCarrier(double seconds, const std::filesystem::path& at) override;
    CompositionPreview::Built make(const CompositionSpec& spec, const std::filesystem::path& assetRoot,
                                   const std::filesystem::path& carrier,
                                   const std::shared_ptr<Composition3DRendererPool>& pool) override;

private:
    std::shared_ptr<const Device3DLayerFactory> device3D_;
};

}  // namespace klipo
