/*
 * Sets the canvas size and aspect, the device frame and the background of an effects document. The
 * canvas format itself is not stored by this code: setCanvasFormat writes pixel sizes, and
 * canvasFormat recognises the format again from them. A change of format also carries over to the
 * caption bar width and the side captions, which depend on the orientation.
 */
#include "core/reelediting/LookEdits.hpp"

#include "core/effects/SideCaptionChoreography.hpp"
#include "core/theme/BackgroundCatalog.hpp"

namespace klipo {
namespace {

// setCanvasFormat compares stored widths with these values exactly. After a change here, documents
// holding the old width would count as set by the user and stop switching.
constexpr double landscapeBarWidth = 0.55;
constexpr double portraitBarWidth = 1.0;

}  // namespace

std::string_view LookEdits::rawValue(CanvasFormat format) {
    switch (format) {
        case CanvasFormat::device: return "Device";
        case CanvasFormat::vertical: return "9:16";
        case CanvasFormat::horizontal: return "16:9";
    }
    // Reached only for a value outside the enum; every listed case returns above.
    return "Device";
}

std::optional<LookEdits::CanvasFormat> LookEdits::canvasFormat(std::string_view raw) {
    // The match is exact, including case: "device" finds nothing.
    for (auto format : allCanvasFormats)
        if (rawValue(format) == raw) return format;
    return std::nullopt;
}

LookEdits::CanvasFormat LookEdits::canvasFormat(const EffectsOutput& output) {
    // Both sides must match; 1080 × 1080, for example, reads as device.
    if (output.widthPx == 1920 && output.heightPx == 1080) return CanvasFormat::horizontal;
    if (output.widthPx == 1080 && output.heightPx == 1920) return CanvasFormat::vertical;
    return CanvasFormat::device;
}

void LookEdits::setCanvasFormat(EffectsSpec& spec, CanvasFormat format, std::int64_t recordingWidthPx,
                                std::int64_t recordingHeightPx) {
    switch (format) {
        case CanvasFormat::device:
            spec.output.widthPx = recordingWidthPx;
            spec.output.heightPx = recordingHeightPx;
            break;
        case CanvasFormat::vertical:
            spec.output.widthPx = 1080;
            spec.output.heightPx = 1920;
            break;
        case CanvasFormat::horizontal:
            spec.output.widthPx = 1920;
            spec.output.heightPx = 1080;
            break;
    }
    bool landscape = format == CanvasFormat::horizontal;
    spec.output.aspect = landscape ? OutputConfig::Aspect::landscape : OutputConfig::Aspect::vertical;
    if (spec.narration) {
        // Only the two widths this switch itself sets; one the user chose stays.
        double& width = spec.narration->style.maxBarWidthFraction;
        // A width of 1.0 becomes 0.55 in landscape and 1.0 again on the way back, while 0.7 stays
        // 0.7 both ways.
        if (landscape && width == portraitBarWidth)
            width = landscapeBarWidth;
        else if (!landscape && width == landscapeBarWidth)
            width = portraitBarWidth;
    }
    // Comes last because both calls take the whole document, which by now has its new size, aspect
    // and bar width.
    if (spec.sideCaptions) {
        if (landscape)
            SideCaptionChoreography::replanForLandscape(spec);
        else
            SideCaptionChoreography::resetForPortrait(spec);
    }
}

DeviceMockup LookEdits::importedDevice(const std::string& framePath, const NormalizedRect& screen,
                                       double cornerRadiusFraction) {
    DeviceMockup device;
    device.framePath = framePath;
    device.screen = screen;
    device.screenCornerRadiusFraction = cornerRadiusFraction;
    device.bundledID.reset();
    return device;
}

void LookEdits::setBackgroundImage(EffectsSpec& spec, std::optional<std::string> path) {
    // Starts from a fresh image, so settings of the previous background image do not carry over.
    BackgroundImage image;
    image.path = std::move(path);
    spec.background.fill = BackgroundFill::image(std::move(image));
}

void LookEdits::setBundledBackground(EffectsSpec& spec, const BundledBackground& background) {
    spec.background.fill = BackgroundFill::image(BackgroundImage::bundled(background));
}

}  // namespace klipo
