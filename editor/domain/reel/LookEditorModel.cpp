/*
 * Turns each choice about the reel's look into a change of the document's spec. The canvas, device
 * and background edits go through update(), with LookEdits working out the less direct ones. The
 * live tilt instead stores a changed copy of the spec and passes the tilt straight to the built
 * preview, so a drag needs no new build.
 */
#include "editor/domain/reel/LookEditorModel.hpp"

#include "core/theme/DeviceCatalog.hpp"
#include "editor/domain/reel/DeviceFrameCutoutService.hpp"
#include "editor/domain/reel/ReelServices.hpp"

namespace klipo {

LookEditorModel::LookEditorModel(ReelEditingContext context, ServiceContainer& services)
    : context_(std::move(context)), services_(services) {}

void LookEditorModel::setCanvasFormat(CanvasFormat format) {
    const auto& probe = context_.document->probe();
    if (format == CanvasFormat::device && !probe) return;
    // Without a probe, formats other than device go on with a size of 0 by 0.
    std::int64_t width = probe ? probe->widthPx : 0;
    std::int64_t height = probe ? probe->heightPx : 0;
    update([&](EffectsSpec& spec) { LookEdits::setCanvasFormat(spec, format, width, height); });
}

void LookEditorModel::setBundledDevice(const BundledDevice& device) {
    update([&](EffectsSpec& spec) { spec.background.device = DeviceMockup::bundled(device); });
}

std::string LookEditorModel::importDeviceFrame(const std::filesystem::path& url) {
    // Detection comes before the update, so a throw leaves the spec as it was.
    auto cutout = services_.resolve(ReelServices::deviceFrameCutoutService)->detect(url);
    auto device = LookEdits::importedDevice(url.string(), cutout.screen, cutout.cornerRadiusFraction);
    update([&](EffectsSpec& spec) { spec.background.device = device; });
    return url.filename().string();
}

void LookEditorModel::setBackgroundImage(const std::optional<std::filesystem::path>& url) {
    std::optional<std::string> path;
    if (url) path = url->string();
    update([&](EffectsSpec& spec) { LookEdits::setBackgroundImage(spec, path); });
}

void LookEditorModel::setBundledBackground(const BundledBackground& background) {
    update([&](EffectsSpec& spec) { LookEdits::setBundledBackground(spec, background); });
}

void LookEditorModel::liveSetDeviceTilt(const Vector3& tilt) {
    auto& document = *context_.document;
    const auto& scene = document.spec().deviceScene;
    if (!scene || !scene->enabled) return;
    EffectsSpec spec = document.spec();
    spec.deviceScene->setBaseTilt(tilt);
    document.setSpec(std::move(spec));
    auto& preview = *context_.preview;
    // Before the first install there is no build to tilt; the tilt is then only stored in the
    // spec.
    if (preview.built()) preview.built()->liveSetDeviceTilt(tilt);
    // Has an effect only while the player is paused.
    preview.redrawCurrentFrame();
}

}  // namespace klipo
