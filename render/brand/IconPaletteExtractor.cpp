/*
 * Picks the likeliest icon image in a folder and boils it down to a few dominant colours, a mean
 * luminance and an accent. dominantColors has sample shrink the image to a small square, groups
 * the sampled pixels into coarse colour cells and returns the average of the fullest ones.
 * pickAccent then works on such a list alone, relying on its order to settle ties and for its
 * fallback. Pixels are taken as premultiplied by alpha until dominantColors divides it out.
 */
#include "render/brand/IconPaletteExtractor.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "core/support/Text.hpp"
#include "core/theme/BrandKit.hpp"
#include "render/brand/AppFolder.hpp"

namespace klipo {

namespace fs = std::filesystem;

namespace {

bool isImageExtension(const std::string& ext) { return ext == "png" || ext == "jpg" || ext == "jpeg" || ext == "heic"; }

// For each of `out` cells along an axis of `in` pixels, the source pixels it
// covers and each one's share of the cell (shares sum to 1).
struct Coverage {
    // weights[k] belongs to source pixel first + k.
    int first = 0;
    std::vector<double> weights;
};

// Both sizes must be positive. For in = 3 and out = 2 the scale is 1.5: cell 0 takes pixel 0 with
// 2/3 and pixel 1 with 1/3, cell 1 takes pixel 1 with 1/3 and pixel 2 with 2/3. An image smaller
// than the grid works too, its pixels being spread over several cells.
std::vector<Coverage> coverage(int in, int out) {
    std::vector<Coverage> cells(static_cast<std::size_t>(out));
    double scale = double(in) / out;
    for (int o = 0; o < out; ++o) {
        double lo = o * scale, hi = (o + 1) * scale;
        int first = int(std::floor(lo));
        // The pixel starting exactly at hi is left out, and the cap stops rounding in hi from
        // reaching past the last pixel.
        int last = std::min(int(std::ceil(hi)) - 1, in - 1);
        Coverage& c = cells[std::size_t(o)];
        c.first = first;
        for (int i = first; i <= last; ++i) {
            double covered = std::min(hi, double(i + 1)) - std::max(lo, double(i));
            c.weights.push_back(covered / scale);
        }
    }
    return cells;
}

}  // namespace

std::optional<fs::path> IconPaletteExtractor::findIconImage(const fs::path& under) {
    // A path with an image extension is returned as it is, without a look at the disk.
    if (isImageExtension(AppFolder::lowercaseExtension(under))) return under;
    if (!AppFolder::isFolder(under)) return std::nullopt;
    struct Candidate {
        fs::path path;
        int score = 0;
        std::uintmax_t size = 0;
    };
    std::vector<Candidate> candidates;
    for (const AppFolder::Entry& e : AppFolder::walk(under)) {
        if (!e.isRegularFile || !isImageExtension(AppFolder::lowercaseExtension(e.path))) continue;
        std::string fullPath = Text::lowercased(e.path.string());
        std::string name = Text::lowercased(e.path.filename().string());
        // "AppIcon.appiconset/icon.png" scores 2 + 2 + 1 = 5 and a bare "AppIcon60x60.png" 2 + 1 =
        // 3. An image scoring 0 stays a candidate, so any image serves as a last resort.
        int score = 0;
        if (fullPath.find("appicon") != std::string::npos) score += 2;
        if (fullPath.find(".appiconset") != std::string::npos) score += 2;
        if (name.find("icon") != std::string::npos) score += 1;
        candidates.push_back({e.path, score, e.size});
    }
    // Between equal scores the larger file wins; the stable sort leaves full ties in the walk's
    // path order.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.score != b.score) return a.score > b.score;
        return a.size > b.size;
    });
    if (candidates.empty()) return std::nullopt;
    return candidates.front().path;
}

std::vector<std::uint8_t> IconPaletteExtractor::sample(const Raster& image) {
    constexpr int side = sampleSide;
    std::vector<std::uint8_t> out(std::size_t(side) * side * 4, 0);
    if (image.width <= 0 || image.height <= 0) return out;
    std::vector<Coverage> columns = coverage(image.width, side), rows = coverage(image.height, side);
    // Horizontal pass: every source row averaged into 48 cells.
    std::vector<double> narrow(std::size_t(image.height) * side * 4, 0.0);
    for (int y = 0; y < image.height; ++y) {
        const std::uint32_t* src = image.pixels.data() + std::size_t(y) * std::size_t(image.width);
        double* dst = narrow.data() + std::size_t(y) * side * 4;
        for (int x = 0; x < side; ++x) {
            const Coverage& c = columns[std::size_t(x)];
            double r = 0, g = 0, b = 0, a = 0;
            for (std::size_t k = 0; k < c.weights.size(); ++k) {
                std::uint32_t p = src[std::size_t(c.first) + k];
                double w = c.weights[k];
                r += w * redOf(p);
                g += w * greenOf(p);
                b += w * blueOf(p);
                a += w * alphaOf(p);
            }
            dst[4 * x] = r;
            dst[4 * x + 1] = g;
            dst[4 * x + 2] = b;
            dst[4 * x + 3] = a;
        }
    }
    // Vertical pass over the narrowed rows. Together the two passes weight each source pixel by
    // the area it shares with the cell, and values stay unrounded until the end.
    for (int y = 0; y < side; ++y) {
        const Coverage& c = rows[std::size_t(y)];
        for (int x = 0; x < side; ++x) {
            double v[4] = {0, 0, 0, 0};
            for (std::size_t k = 0; k < c.weights.size(); ++k) {
                const double* src = narrow.data() + (std::size_t(c.first) + k) * side * 4 + std::size_t(x) * 4;
                for (int ch = 0; ch < 4; ++ch) v[ch] += c.weights[k] * src[ch];
            }
            std::uint8_t* dst = out.data() + (std::size_t(y) * side + std::size_t(x)) * 4;
            // Weights may sum to slightly more than 1, so the clamp comes before the narrowing to
            // a byte, which could otherwise wrap.
            for (int ch = 0; ch < 4; ++ch) dst[ch] = std::uint8_t(std::lround(std::clamp(v[ch], 0.0, 255.0)));
        }
    }
    return out;
}

IconPaletteExtractor::Palette IconPaletteExtractor::dominantColors(const Raster& image, int maxColors) {
    Palette palette;
    if (image.width <= 0 || image.height <= 0) return palette;
    std::vector<std::uint8_t> pixels = sample(image);
    struct Cell {
        double r = 0, g = 0, b = 0;
        long count = 0;
    };
    std::map<int, Cell> cells;  // by key, so equal counts fall in key order
    double luminanceSum = 0;
    long counted = 0;
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        double a = pixels[i + 3] / 255.0;
        // An alpha byte of 127 is skipped and 128 counts, which keeps transparent margins and
        // faint edges out of both the palette and the luminance.
        if (a <= 0.5) continue;
        // Undoes the premultiplication: a byte of 100 under alpha 200 gives 0.5. The cap absorbs
        // rounding that would lift a channel above 1.
        double r = std::min(pixels[i] / 255.0 / a, 1.0);
        double g = std::min(pixels[i + 1] / 255.0 / a, 1.0);
        double b = std::min(pixels[i + 2] / 255.0 / a, 1.0);
        // Each channel falls into one of 16 steps, the top one reached only at exactly 1, and
        // takes its own four bits: (1, 0.5, 0) gives 15 * 256 + 7 * 16 + 0 = 3952.
        int key = int(r * 15) * 256 + int(g * 15) * 16 + int(b * 15);
        Cell& cell = cells[key];
        cell.r += r;
        cell.g += g;
        cell.b += b;
        ++cell.count;
        luminanceSum += 0.2126 * r + 0.7152 * g + 0.0722 * b;
        ++counted;
    }
    std::vector<const Cell*> ordered;
    // The pointers stay valid because the map is not changed from here on.
    for (const auto& [key, cell] : cells) ordered.push_back(&cell);
    std::stable_sort(ordered.begin(), ordered.end(), [](const Cell* a, const Cell* b) { return a->count > b->count; });
    // A negative maxColors counts as 0; the luminance still covers every counted pixel, not just
    // the kept cells.
    std::size_t keep = std::min(ordered.size(), std::size_t(std::max(maxColors, 0)));
    for (std::size_t i = 0; i < keep; ++i) {
        const Cell& c = *ordered[i];
        double n = double(c.count);
        // The mean of the cell's own pixels, so the coarse steps do not show in the colour.
        palette.colors.emplace_back(c.r / n, c.g / n, c.b / n, 1.0);
    }
    palette.weightedLuminance = counted > 0 ? luminanceSum / double(counted) : 0.5;
    return palette;
}

std::optional<RGBAColor> IconPaletteExtractor::pickAccent(const std::vector<RGBAColor>& colors) {
    if (colors.empty()) return std::nullopt;
    const RGBAColor* best = nullptr;
    for (const RGBAColor& c : colors) {
        double y = luminance(c);
        // Near-black and near-white are passed over; if that rules out the whole list, its first
        // colour is returned.
        if (!(y > 0.08 && y < 0.95)) continue;
        // The strict comparison keeps the earlier colour on equal saturation, which in a
        // dominantColors palette is the one at least as frequent.
        if (!best || saturation(c) > saturation(*best)) best = &c;
    }
    return best ? *best : colors.front();
}

}  // namespace klipo
