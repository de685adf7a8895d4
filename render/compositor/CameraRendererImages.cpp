#include "render/compositor/CameraRendererImages.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <numbers>
#include <ranges>
#include <string>
#include <unordered_map>
#include <vector>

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

const CameraRendererImages::PictureLoader& namedFileLoader() {
    static const CameraRendererImages::PictureLoader load = [](const std::string& file,
                                                               const std::optional<ImageFile::DrawSize>& size) {
        return ImageFile::loadNamed(file, size);
    };
    return load;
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

// A linear gradient painted from a table of its colours along the axis.
// A pixel's place on the axis steps by a constant along a row, so a row
// costs one table read a pixel: a canvas paints in about a millisecond,
// where Cairo's walker takes ten for any angle but a right one. Colours are
// mixed unpremultiplied and premultiplied after, as Cairo mixes them.
class LinearGradientPainter {
public:
    // Table steps along the axis: within a level of the exact colour for
    // stops down to a hundredth of the axis apart.
    static constexpr int kSteps = 16384;

    // `stops` sorted, locations within 0…1; `axis` from its start to its
    // end in the picture's pixels, rows running down. False `valid()` when
    // the axis has no length.
    LinearGradientPainter(const std::vector<GradientStop>& stops, const std::array<double, 4>& axis)
        : x0_(axis[0]), y0_(axis[1]), dx_(axis[2] - axis[0]), dy_(axis[3] - axis[1]) {
        const double length2 = dx_ * dx_ + dy_ * dy_;
        scale_ = length2 > 0 && std::isfinite(length2) ? kSteps / length2 : 0;
        table_.resize(kSteps + 1);
        std::size_t next = 0;  // the first stop after t
        for (int k = 0; k <= kSteps; ++k) {
            const double t = double(k) / kSteps;
            while (next < stops.size() && stops[next].location <= t) ++next;
            if (next == 0 || next == stops.size()) {
                const RGBAColor& end = stops[next == 0 ? 0 : next - 1].color;
                table_[std::size_t(k)] = pixel(end, end, 0);
                continue;
            }
            const GradientStop &a = stops[next - 1], &b = stops[next];
            table_[std::size_t(k)] = pixel(a.color, b.color, (t - a.location) / (b.location - a.location));
        }
    }

    bool valid() const { return scale_ > 0; }

    // Rows firstRow… and columns firstColumn… of the picture (row 0 at the top).
    void paint(RasterView out, int firstColumn, int firstRow) const {
        constexpr double kOne = 4294967296.0;  // positions in 32.32 fixed point
        const std::int64_t step = std::llround(dx_ * scale_ * kOne);
        for (int v = 0; v < out.height; ++v) {
            // The row's place at column 0, so any part of it paints the same pixels.
            const double y = firstRow + v + 0.5;
            const double atZero = ((0.5 - x0_) * dx_ + (y - y0_) * dy_) * scale_ + 0.5;
            const std::int64_t start = std::llround(atZero * kOne) + step * firstColumn;
            auto index = [&](int i) { return (start + step * i) >> 32; };
            // The index is monotone along the row: pixels before `inside`
            // and from `beyond` on are past the ends of the table.
            const auto columns = std::views::iota(0, out.width);
            const bool rising = step >= 0;
            const int inside = *std::ranges::partition_point(
                columns, [&](int i) { return rising ? index(i) < 0 : index(i) > kSteps; });
            const int beyond = *std::ranges::partition_point(
                std::views::iota(inside, out.width), [&](int i) { return rising ? index(i) <= kSteps : index(i) >= 0; });
            std::uint32_t* row = out.row(v);
            std::fill(row, row + inside, rising ? table_.front() : table_.back());
            // Four pixels a store: the loop is bound by its stores.
            std::array<std::int64_t, 4> at{};
            for (int k = 0; k < 4; ++k) at[std::size_t(k)] = start + step * (inside + k);
            int i = inside;
            for (; i + 4 <= beyond; i += 4) {
                const std::array<std::uint32_t, 4> four{table_[std::size_t(at[0] >> 32)], table_[std::size_t(at[1] >> 32)],
                                                        table_[std::size_t(at[2] >> 32)], table_[std::size_t(at[3] >> 32)]};
                std::memcpy(row + i, four.data(), sizeof four);
                for (auto& a : at) a += 4 * step;
            }
            for (; i < beyond; ++i) row[i] = table_[std::size_t((start + step * i) >> 32)];
            std::fill(row + beyond, row + out.width, rising ? table_.back() : table_.front());
        }
    }

private:
    static std::uint32_t pixel(const RGBAColor& a, const RGBAColor& b, double f) {
        auto unit = [](double c) { return std::isnan(c) ? 0.0 : std::clamp(c, 0.0, 1.0); };
        auto mix = [&](double p, double q) { return unit(p) + (unit(q) - unit(p)) * f; };
        const double alpha = mix(a.a, b.a) * 255;
        auto byte = [](double c) { return std::uint32_t(c + 0.5); };
        return packPixel(byte(alpha), byte(alpha * mix(a.r, b.r)), byte(alpha * mix(a.g, b.g)),
                         byte(alpha * mix(a.b, b.b)));
    }

    double x0_, y0_, dx_, dy_, scale_ = 0;
    std::vector<std::uint32_t> table_;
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
    return resolveBackgroundImage(image, size, namedFileLoader());
}

Image CameraRendererImages::resolveBackgroundImage(const BackgroundImage& image,
                                                   const std::optional<ImageFile::DrawSize>& size,
                                                   const PictureLoader& load) {
    if (auto file = backgroundImageFile(image))
        if (auto user = load(*file, size)) return *user;
    if (image.bundledID) {
        if (auto row = BackgroundCatalog::background(*image.bundledID))
            if (auto img = loadBundled(row->resourceName, row->fileExtension)) return *img;
    }
    const auto& fallback = BackgroundCatalog::defaultBackground();
    if (auto img = loadBundled(fallback.resourceName, fallback.fileExtension)) return *img;
    return Image::constant({0.1, 0.1, 0.12, 1});
}

Image CameraRendererImages::resolveBackgroundFill(const BackgroundFill& fill, const ImageRect& bounds) {
    return resolveBackgroundFill(fill, bounds, namedFileLoader());
}

Image CameraRendererImages::resolveBackgroundFill(const BackgroundFill& fill, const ImageRect& bounds,
                                                  const PictureLoader& load) {
    if (const auto* image = fill.asImage()) {
        Image img = resolveBackgroundImage(*image, ImageFile::DrawSize{bounds.width(), bounds.height()}, load);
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
    // Stops at one place keep the document's order: the later one shows from there on.
    for (auto& stop : stops)
        stop.location = std::clamp(std::isnan(stop.location) ? 0.0 : stop.location, 0.0, 1.0);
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
    // The angle is y-up; the picture's rows run down.
    std::array<double, 4> axis{cx - dx * L / 2, h - (cy - dy * L / 2), cx + dx * L / 2, h - (cy + dy * L / 2)};
    auto painter = std::make_shared<const LinearGradientPainter>(stops, axis);
    if (!painter->valid()) return solidOver(first, bounds);

    PixelRegion area{static_cast<int>(std::round(bounds.minX)), static_cast<int>(std::round(bounds.minY)), w, h};
    // Painted again each frame rather than held: a frame's worth of pixels
    // for each gradient on show costs an export more than the painting.
    Image picture = makePaintedImage(area, [painter](RasterView out, int firstColumn, int firstRow) {
        painter->paint(out, firstColumn, firstRow);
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
