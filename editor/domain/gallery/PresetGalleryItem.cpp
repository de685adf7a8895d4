/*
 * Turns a gallery card into the names and the composition that show it. The card's source holds
 * either a motion or a formation preset, and that choice picks the preview path: a motion is
 * expanded into a finished spec that is then adjusted, while a formation starts from one device
 * layer that the expander turns into a scene. Both paths hold the end for the same extra time and
 * share one background gradient.
 */
#include "editor/domain/gallery/PresetGalleryItem.hpp"

#include <algorithm>

#include "core/choreography/DeviceChoreographyExpander.hpp"
#include "core/choreography/DeviceMotionExpander.hpp"
#include "core/choreography/DeviceMotionReferenceCatalog.hpp"
#include "core/composition/DeviceContent.hpp"
#include "editor/domain/gallery/PresetGalleryCatalog.hpp"

namespace klipo {

namespace {

// Halved as doubles, so an odd side keeps its half pixel: a width of 1081 gives 540.5.
PixelPoint centre(const CompositionOutput& output) {
    return {double(output.widthPx) / 2, double(output.heightPx) / 2};
}

CompositionSpec motionPreview(const DeviceMotionPreset& preset, const std::string& screenPath,
                              const CompositionOutput& output) {
    // Only exit motions get a lead-in, which leaves time before the device starts to go; other
    // categories start at 0.
    const double leadIn =
        preset.metadata().category == DeviceMotionCategory::exit ? PresetGalleryItem::previewExitLeadInSec : 0;
    const DeviceMotionParams params(std::nullopt, 1, DeviceMotionDirection::forward, 0, 0, leadIn);
    CompositionSpec spec = DeviceMotionExpander::expand(preset, params).previewSpec(screenPath, output);
    // Relies on the expanded spec having at least one scene, and that scene at least one layer,
    // since front on an empty vector is undefined.
    CompositionScene& scene = spec.scenes.front();
    scene.durationSec += PresetGalleryItem::previewEndHoldSec;
    scene.id = preset.rawValue();
    CompositionLayer& layer = scene.layers.front();
    layer.id = "preview-device";
    layer.position = centre(output);
    spec.background = BackgroundFill::gradient(PresetGalleryItem::galleryGradient());
    return spec;
}

CompositionSpec formationPreview(DeviceChoreographyPreset formation, const std::string& screenPath,
                                 const CompositionOutput& output) {
    DeviceContent device;
    device.mockup = DeviceMockup::iPhone16Pro();
    device.screen = ScreenSource::still(screenPath);
    device.basePaddingPx = 82;
    CompositionLayer source;
    source.id = "preview-source";
    source.fromSec = 0;
    source.position = centre(output);
    source.opacity = 1;
    source.content.value = std::move(device);

    // Duration and count come from the catalogue's table, so uiBurst is expanded with 3.2 seconds
    // and 4 elements.
    const double durationSec = PresetGalleryCatalog::formationDurationSec(formation);
    const DeviceChoreographyParams params(durationSec, 1, DeviceMotionDirection::forward,
                                          PresetGalleryCatalog::formationPreviewCount(formation), 1, 0.14);

    // Must run before the source layer is moved into the scene on the next step, because the
    // expansion reads it.
    auto expanded = DeviceChoreographyExpander::expand(formation, source, output, params);
    CompositionScene scene = PresetGalleryItem::formationScene(formation, std::move(source), std::move(expanded));

    CompositionSpec spec;
    spec.schemaVersion = 1;
    spec.output = output;
    spec.background = BackgroundFill::gradient(PresetGalleryItem::galleryGradient());
    spec.scenes.push_back(std::move(scene));
    spec.seed = 0;
    return spec;
}

}  // namespace

std::string PresetGalleryItem::authoringName() const {
    if (const auto* preset = std::get_if<DeviceMotionPreset>(&source)) return preset->rawValue();
    return std::string(DeviceChoreographyPresets::rawValue(std::get<DeviceChoreographyPreset>(source)));
}

// Replaces every dot in the id, not just the one after the prefix: "motion.a.b" would become
// "preset-gallery-motion-a-b".
std::string PresetGalleryItem::thumbnailAssetName() const {
    std::string name = id;
    std::replace(name.begin(), name.end(), '.', '-');
    return "preset-gallery-" + name;
}

// A source that is not a motion is read as a formation; std::get throws if it holds neither.
CompositionSpec PresetGalleryItem::previewSpec(const std::string& screenPath, const CompositionOutput& output) const {
    if (const auto* preset = std::get_if<DeviceMotionPreset>(&source)) return motionPreview(*preset, screenPath, output);
    return formationPreview(std::get<DeviceChoreographyPreset>(source), screenPath, output);
}

// Takes the layers and duration of the expansion when there is one. Otherwise the untouched source
// layer stands alone for the table's duration, so the scene is never without a layer. The end hold
// is added in both cases: the fallback for fanDeck lasts 2.8 seconds plus the hold.
CompositionScene PresetGalleryItem::formationScene(DeviceChoreographyPreset formation, CompositionLayer source,
                                                  std::optional<DeviceChoreography> expanded) {
    CompositionScene scene;
    scene.id = std::string(DeviceChoreographyPresets::rawValue(formation));
    if (expanded) {
        scene.layers = std::move(expanded->layers);
        scene.durationSec = expanded->durationSec + previewEndHoldSec;
    } else {
        scene.layers.push_back(std::move(source));
        scene.durationSec = PresetGalleryCatalog::formationDurationSec(formation) + previewEndHoldSec;
    }
    return scene;
}

// Built on first use and then shared by the previews, which both set it as their background.
const LinearGradient& PresetGalleryItem::galleryGradient() {
    static const LinearGradient gradient{
        {GradientStop{RGBAColor(0.07, 0.055, 0.14, 1), 0}, GradientStop{RGBAColor(0.012, 0.016, 0.04, 1), 1}}, 24};
    return gradient;
}

}  // namespace klipo
