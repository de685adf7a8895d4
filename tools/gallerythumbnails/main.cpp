// Draws the motion preset gallery's thumbnails into <resources>/gallery:
// each card's own demonstration, rendered by the composition renderer at a
// representative moment on a clear backdrop and reduced to the card's
// picture height. Deterministic: the same catalog gives the same pictures.
#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "core/choreography/DeviceMotionReferenceCatalog.hpp"
#include "editor/domain/gallery/PresetGalleryCatalog.hpp"
#include "editor/domain/gallery/PresetGalleryModel.hpp"
#include "render/assets/BundledImages.hpp"
#include "render/composition/CompositionRenderer.hpp"

namespace {

using namespace klipo;
namespace fs = std::filesystem;

// The card's picture area is 214 high; the demonstration is 9 : 16.
constexpr int kThumbnailWidth = 120, kThumbnailHeight = 214;
// Coverage below this is a blur's fringe, not a phone.
constexpr std::uint32_t kVisibleAlpha = 40;

// The moments worth a poster, best first: the middle of the demonstration
// (for an exit, the phone at rest just before it leaves, since halfway it is
// half gone), then the final pose, then the start, then along the way.
std::vector<double> posterTimes(const PresetGalleryItem& item, const CompositionSpec& spec) {
    double total = 0;
    for (const auto& scene : spec.scenes) total += scene.durationSec;
    const double end = total - PresetGalleryItem::previewEndHoldSec / 2;
    const auto* preset = std::get_if<DeviceMotionPreset>(&item.source);
    std::vector<double> times = {total / 2, end, 0};
    if (preset && preset->metadata().category == DeviceMotionCategory::exit)
        times = {PresetGalleryItem::previewExitLeadInSec, total / 2, 0};
    // A phone that only crosses the frame is caught on its way.
    for (int step = 1; step < 48; ++step) times.push_back(total * step / 48);
    return times;
}

// Whether anything was drawn: a phone that has left the frame at that
// moment leaves the picture clear.
bool showsSomething(cairo_surface_t* picture) {
    cairo_surface_flush(picture);
    const int w = cairo_image_surface_get_width(picture), h = cairo_image_surface_get_height(picture);
    const int stride = cairo_image_surface_get_stride(picture);
    const unsigned char* data = cairo_image_surface_get_data(picture);
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::ptrdiff_t(y) * stride);
        for (int x = 0; x < w; ++x) {
            const std::uint32_t p = row[x];
            if ((p >> 24) > kVisibleAlpha) return true;
        }
    }
    return false;
}

// Cairo's "good" filter averages the source area under each pixel, so the
// threefold reduction does not alias the phone's edges.
bool reduce(cairo_surface_t* source, const fs::path& to) {
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kThumbnailWidth, kThumbnailHeight);
    cairo_t* cr = cairo_create(target);
    cairo_scale(cr, double(kThumbnailWidth) / cairo_image_surface_get_width(source),
                double(kThumbnailHeight) / cairo_image_surface_get_height(source));
    cairo_set_source_surface(cr, source, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint(cr);
    cairo_destroy(cr);
    const bool ok = cairo_surface_write_to_png(target, to.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(target);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <resources folder>\n", argv[0]);
        return 2;
    }
    const fs::path folder = fs::path(argv[1]) / "gallery";
    std::error_code ec;
    fs::create_directories(folder, ec);
    const fs::path full = folder / ".full-size.png";
    for (const auto& item : PresetGalleryCatalog::all()) {
        const auto artwork = BundledBackgrounds::url(PresetGalleryModel::previewBackground(item));
        if (!artwork) {
            std::fprintf(stderr, "no artwork for %s\n", item.id.c_str());
            return 1;
        }
        CompositionRenderer::Config config;
        config.spec = item.previewSpec(artwork->filename().string(), PresetGalleryModel::previewOutput);
        config.assetRoot = artwork->parent_path();
        // The card's own gradient shows around the phone.
        config.spec.background = BackgroundFill::solid(RGBAColor(0, 0, 0, 0));
        const fs::path out = folder / (item.thumbnailAssetName() + ".png");
        const auto times = posterTimes(item, config.spec);
        bool written = false;
        for (std::size_t i = 0; i < times.size() && !written; ++i) {
            try {
                CompositionRenderer::renderStill(config, times[i], full);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "%s: %s\n", item.id.c_str(), e.what());
                return 1;
            }
            cairo_surface_t* picture = cairo_image_surface_create_from_png(full.c_str());
            if (cairo_surface_status(picture) != CAIRO_STATUS_SUCCESS) {
                cairo_surface_destroy(picture);
                std::fprintf(stderr, "cannot read %s\n", full.c_str());
                return 1;
            }
            if (showsSomething(picture) || i + 1 == times.size()) {
                if (!reduce(picture, out)) {
                    cairo_surface_destroy(picture);
                    std::fprintf(stderr, "cannot write %s\n", out.c_str());
                    return 1;
                }
                written = true;
            }
            cairo_surface_destroy(picture);
        }
    }
    fs::remove(full, ec);
    return 0;
}
