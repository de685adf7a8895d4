/*
 * Forwards the gallery's two blocking build steps to the shared composition preview code, adding
 * the 3D layer factory given at construction. The carrier path that ensureCarrier returns is what
 * the caller then hands to make.
 */
#include "editor/domain/gallery/PresetGalleryPreviews.hpp"

#include "render/composition/Composition3D.hpp"

namespace klipo {

RenderedPresetGalleryPreviews::RenderedPresetGalleryPreviews(std::shared_ptr<const Device3DLayerFactory> device3D)
    : device3D_(std::move(device3D)) {}

std::filesystem::path RenderedPresetGalleryPreviews::ensureCarrier(double seconds, const std::filesystem::path& at) {
    return CompositionPreview::ensureCarrier(seconds, at);
}

CompositionPreview::Built RenderedPresetGalleryPreviews::make(const CompositionSpec& spec,
                                                              const std::filesystem::path& assetRoot,
                                                              const std::filesystem::path& carrier,
                                                              const std::shared_ptr<Composition3DRendererPool>& pool) {
    // The factory may be null here, in which case 3D phones come out as flat mockups.
    return CompositionPreview::make(spec, assetRoot, carrier, pool, device3D_);
}

}  // namespace klipo
