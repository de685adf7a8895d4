#include "render/compositor/CameraRendererImages.hpp"

#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <numbers>
#include <string>
#include <unordered_map>

#include "core/theme/BackgroundCatalog.hpp"
#include "core/theme/BackgroundFill.hpp"
#include "core/theme/DeviceCatalog.hpp"
#include "core/theme/DeviceMockup.hpp"
#include "render/assets/ResourceLocator.hpp"
#include "render/image/ImageFile.hpp"
#include "render/image/ImageFilters.hpp"
#include "render/image/ImageNode.hpp"

namespace klipo {

namespace {

// Frame images that every catalog row shares: width ÷ height.
constexpr double kCatalogFrameAspect = 0.4982;

std::string expandTilde(const std::string& path) {
    if (path.empty() || path[0] != '~') return path;
    if (path.size() > 1 && path[1] != '/') return path;  // "~user" is not expanded
    const char* home = std::getenv("HOME");
    if (!home) return path;
    return std::string(home) + path.substr(1);
}

std::optional<Image> loadUserFile(const std::optional<std::string>& path,
                                  const std::optional<ImageFile::DrawSize>& size = std::nullopt) {
    if (!path) return std::nullopt;
    return ImageFile::loadNamed(expandTilde(*path), size);
}

// Process-wide cache of frame images. Keys come from documents (frame
// paths), so the cache is bounded: past 64 pictures the oldest entry goes,
// and only a key that has left the cache is ever loaded again.
struct FrameImageCache {
    static constexpr size_t kMaxEntries = 64;

    std::mutex mutex;
    std::unordered_map<std::string, Image> images;
    std::deque<std::string> order;  // oldest first

    std::optional<Image> find(const std::string& key) {
        std::lock_guard lock(mutex);
        if (auto it = images.find(key); it != images.end()) return it->second;
        return std::nullopt;
    }

    Image store(const std::string& key, const Image& image) {
        std::lock_guard lock(mutex);
        auto [it, inserted] = images.try_emplace(key, image);
        if (inserted) {
            order.push_back(key);
            if (order.size() > kMaxEntries) {
                images.erase(order.front());
                order.pop_front();
            }
        }
        // A concurrent first load may have stored the same picture already.
        return images.count(key) ? images.at(key) : image;
    }

    static FrameImageCache& shared() {
        static FrameImageCache cache;
        return cache;
    }
};

Image solidOver(const RGBAColor& color, const ImageRect& bounds) { return Image::constant(color).cropped(bounds); }

}  // namespace

Image CameraRendererImages::place(const Image& image, const PixelRect& r, const ImageRect& bounds) {
    ImageRect e = image.extent();
    if (!(e.width() > 0) || !(e.height() > 0) || e.isInfinite()) return image;
    double sx = r.width / e.width(), sy = r.height / e.height();
    double tx = r.x - e.minX * sx;
    double ty = bounds.height() - (r.y + r.height) - e.minY * sy;
    return image.transformed(ImageTransform::affine(sx, 0, 0, sy, tx, ty));
}

Image CameraRendererImages::resolveFrameImage(const DeviceMockup& mockup) {
    std::string key = mockup.framePath ? *mockup.framePath
                      : mockup.bundledID ? *mockup.bundledID
                                         : DeviceCatalog::defaultDevice().id;
    auto& cache = FrameImageCache::shared();
    if (auto cached = cache.find(key)) return *cached;
    std::optional<Image> image = loadUserFile(mockup.framePath);
    if (!image && mockup.bundledID) {
        if (auto row = DeviceCatalog::device(*mockup.bundledID)) image = loadBundled(row->resourceName, "png");
    }
    if (!image) image = loadBundled(DeviceCatalog::defaultDevice().resourceName, "png");
    return cache.store(key, image.value_or(Image()));
}

CameraRendererImages::ResolvedDevice CameraRendererImages::resolveDevice(const DeviceMockup& device,
                                                                        const PixelRect& avail,
                                                                        const ImageRect& bounds) {
    Image frame = resolveFrameImage(device);
    ImageRect e = frame.extent();
    bool usable = e.width() > 0 && e.height() > 0 && !e.isInfinite();
    double ew = usable ? e.width() : kCatalogFrameAspect, eh = usable ? e.height() : 1.0;
    double s = std::min(avail.width / ew, avail.height / eh);
    double fw = ew * s, fh = eh * s;
    double fx = avail.x + (avail.width - fw) / 2, fy = avail.y + (avail.height - fh) / 2;
    PixelRect frameRect{fx, fy, fw, fh};
    Image placed = usable ? place(frame, frameRect, bounds) : Image();
    PixelRect screen{fx + fw * device.screen.x, fy + fh * device.screen.y, fw * device.screen.width,
                     fh * device.screen.height};
    return {screen, device.screenCornerRadiusFraction * std::min(screen.width, screen.height), placed, placed, frameRect};
}

std::optional<std::string> CameraRendererImages::backgroundImageFile(const BackgroundImage& image) {
    if (!image.path) return std::nullopt;
    return expandTilde(*image.path);
}

Image CameraRendererImages::resolveBackgroundImage(const BackgroundImage& image,
                                                   const std::optional<ImageFile::DrawSize>& size) {
    if (auto user = loadUserFile(image.path, size)) return *user;
    if (image.bundledID) {
        if (auto row = BackgroundCatalog::background(*image.bundledID))
            if (auto img = loadBundled(row->resourceName, row->fileExtension)) return *img;
    }
    const auto& fallback = BackgroundCatalog::defaultBackground();
    if (auto img = loadBundled(fallback.resourceName, fallback.fileExtension)) return *img;
    return Image::constant({0.1, 0.1, 0.12, 1});
}

Image CameraRendererImages::resolveBackgroundFill(const BackgroundFill& fill, const ImageRect& bounds) {
    if (const auto* image = fill.asImage()) {
        Image img = resolveBackgroundImage(*image, ImageFile::DrawSize{bounds.width(), bounds.height()});
        ImageRect e = img.extent();
        if (e.isInfinite() || e.isEmpty()) return img.cropped(bounds);
        double s = std::max(bounds.width() / e.width(), bounds.height() / e.height());
        double w = e.width() * s, h = e.height() * s;
        // Centred on the bounds' centre, in document coordinates.
        PixelRect r{bounds.midX() - w / 2, (bounds.height() - bounds.midY()) - h / 2, w, h};
        return place(img, r, bounds).cropped(bounds);
    }
    if (const auto* color = fill.asSolid()) return solidOver(*color, bounds);
    return renderGradient(*fill.asGradient(), bounds);
}

Image CameraRendererImages::renderGradient(const LinearGradient& gradient, const ImageRect& bounds) {
    std::vector<GradientStop> stops = gradient.stops;
    std::stable_sort(stops.begin(), stops.end(),
                     [](const GradientStop& a, const GradientStop& b) { return a.location < b.location; });
    // The fallback colour is the document's first stop, before sorting.
    RGBAColor first = gradient.stops.empty() ? RGBAColor::black : gradient.stops.front().color;
    if (stops.empty()) stops = {{RGBAColor::black, 0}, {RGBAColor::black, 1}};

    auto pixels = [](double v) {
        double r = std::round(v);
        return std::isfinite(r) ? std::max(r, 1.0) : 1.0;
    };
    double wd = pixels(bounds.width()), hd = pixels(bounds.height());
    // A bitmap beyond the decoder's own cap is refused like a failed context.
    if (wd * hd > double(ImageFile::kMaxPixels)) return solidOver(first, bounds);
    int w = static_cast<int>(wd), h = static_cast<int>(hd);

    double theta = gradient.angleDegrees * std::numbers::pi / 180;
    double dx = std::sin(theta), dy = std::cos(theta);
    double L = std::fabs(dx * w) + std::fabs(dy * h);
    double cx = w / 2.0, cy = h / 2.0;
    // The axis is in y-up bitmap space; Cairo's rows run down.
    std::array<double, 4> axis{cx - dx * L / 2, h - (cy - dy * L / 2), cx + dx * L / 2, h - (cy + dy * L / 2)};
    // Everything the pixels depend on, bit for bit, names the cached picture.
    std::string key = "linear gradient";
    auto add = [&key](double v) { key.append(reinterpret_cast<const char*>(&v), sizeof v); };
    for (double v : axis) add(v);
    add(w);
    add(h);
    for (auto& stop : stops) {
        stop.location = std::clamp(std::isnan(stop.location) ? 0.0 : stop.location, 0.0, 1.0);
        for (double v : {stop.location, stop.color.r, stop.color.g, stop.color.b, stop.color.a}) add(v);
    }
    auto makePattern = [axis, stops] {
        cairo_pattern_t* pattern = cairo_pattern_create_linear(axis[0], axis[1], axis[2], axis[3]);
        for (const auto& stop : stops)
            cairo_pattern_add_color_stop_rgba(pattern, stop.location, stop.color.r, stop.color.g, stop.color.b,
                                              stop.color.a);
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
        return pattern;
    };
    cairo_pattern_t* probe = makePattern();
    bool ok = cairo_pattern_status(probe) == CAIRO_STATUS_SUCCESS;
    cairo_pattern_destroy(probe);
    if (!ok) return solidOver(first, bounds);

    PixelRegion area{static_cast<int>(std::round(bounds.minX)), static_cast<int>(std::round(bounds.minY)), w, h};
    Image picture = makeCachedImage(area, std::move(key), [makePattern](RasterView band, int firstRow) {
        cairo_surface_t* surface =
            cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(band.pixels), CAIRO_FORMAT_ARGB32,
                                                band.width, band.height, band.stride * 4);
        cairo_t* cr = cairo_create(surface);
        // The band's rows, in the whole picture's coordinates.
        cairo_translate(cr, 0, -firstRow);
        cairo_pattern_t* pattern = makePattern();
        cairo_set_source(cr, pattern);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        bool painted = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
        cairo_pattern_destroy(pattern);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        cairo_surface_destroy(surface);
        // A context that failed leaves its band transparent, never undefined.
        if (!painted)
            for (int v = 0; v < band.height; ++v) std::fill(band.row(v), band.row(v) + band.width, 0u);
    });
    return picture.cropped(bounds);
}

std::optional<Image> CameraRendererImages::castShadow(const Image& silhouette, const Shadow& shadow,
                                                      const ImageRect& bounds) {
    if (!(shadow.opacity > 0) || !(shadow.radius > 0)) return std::nullopt;
    const RGBAColor& c = shadow.color;
    double a = shadow.opacity * c.a;
    ColorMatrix m;
    m.r = {0, 0, 0, c.r * a};
    m.g = {0, 0, 0, c.g * a};
    m.b = {0, 0, 0, c.b * a};
    m.a = {0, 0, 0, a};
    Image flat = ImageFilters::colorMatrix(silhouette, m).translated(0, -shadow.offsetY);
    // Not clamped to its extent before blurring: a frame whose bezel touches
    // the picture's edge would smear that edge across the whole canvas. The
    // silhouette's own transparent surroundings are what the blur needs.
    return ImageFilters::gaussianBlur(flat, shadow.radius).cropped(bounds);
}

Image CameraRendererImages::makeRoundedRectMask(const PixelRect& rect, double cornerRadius, const ImageRect& bounds) {
    double y = bounds.height() - (rect.y + rect.height);
    ImageRect r = ImageRect::xywh(rect.x, y, rect.width, rect.height);
    double radius = std::min(cornerRadius, std::min(rect.width, rect.height) * 0.5);
    Image mask = ImageFilters::roundedRectangle(r, radius, RGBAColor::white);
    if (mask.isEmpty()) mask = Image::constant(RGBAColor::white).cropped(r);
    return mask.over(Image::constant({0, 0, 0, 0})).cropped(bounds);
}

std::optional<Image> CameraRendererImages::loadBundled(std::string_view name, std::string_view ext) {
    if (name.empty() || name.find('/') != std::string_view::npos || name.find("..") != std::string_view::npos)
        return std::nullopt;
    std::string file = std::string(name) + "." + std::string(ext);
    for (const char* folder : {"devices/", "backgrounds/"}) {
        if (auto path = ResourceLocator::find(folder + file)) return ImageFile::load(*path);
    }
    return std::nullopt;
}

}  // namespace klipo
