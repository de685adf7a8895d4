#include "render/image/TransitionBlend.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/theme/RGBAColor.hpp"
#include "render/image/ImageFilters.hpp"
#include "render/image/ImageNode.hpp"

namespace klipo {

namespace {

// Bilinear sample at a canvas point of a kernel input, with 8-bit weights.
uint32_t sampleAt(const KernelInput& in, double x, double y) {
    float fx = static_cast<float>(x - in.region.x - 0.5), fy = static_cast<float>(in.region.maxY() - y - 0.5);
    float x0f = std::floor(fx), y0f = std::floor(fy);
    const Raster& r = in.raster;
    if (x0f < -1 || y0f < -1 || x0f >= r.width || y0f >= r.height) return 0;
    int x0 = static_cast<int>(x0f), y0 = static_cast<int>(y0f);
    uint32_t tx = static_cast<uint32_t>((fx - x0f) * 256.0f + 0.5f), ty = static_cast<uint32_t>((fy - y0f) * 256.0f + 0.5f);
    auto px = [&](int u, int v) -> uint32_t {
        if (u < 0 || v < 0 || u >= r.width || v >= r.height) return 0;
        return r.at(u, v);
    };
    if (tx == 0 && ty == 0) return px(x0, y0);
    uint32_t p00 = px(x0, y0), p10 = px(x0 + 1, y0), p01 = px(x0, y0 + 1), p11 = px(x0 + 1, y0 + 1);
    uint32_t w00 = (256 - tx) * (256 - ty), w10 = tx * (256 - ty), w01 = (256 - tx) * ty, w11 = tx * ty;
    uint32_t out = 0;
    for (int s = 0; s < 32; s += 8) {
        uint32_t c = ((p00 >> s) & 0xFF) * w00 + ((p10 >> s) & 0xFF) * w10 + ((p01 >> s) & 0xFF) * w01 +
                     ((p11 >> s) & 0xFF) * w11;
        out |= ((c + 32768) >> 16) << s;
    }
    return out;
}

uint32_t mixPixels(uint32_t a, uint32_t b, double t) {
    if (t <= 0) return a;
    if (t >= 1) return b;
    uint32_t k = static_cast<uint32_t>(t * 256.0 + 0.5);
    uint32_t out = 0;
    for (int s = 0; s < 32; s += 8) out |= ((((a >> s) & 0xFF) * (256 - k) + ((b >> s) & 0xFF) * k + 128) >> 8) << s;
    return out;
}

double smoothstep(double e0, double e1, double x) {
    double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

// A kernel over both frames with the whole output as region of interest.
// `pixel(from, to, u, v)` gets positions in fractions of the rect (0…1,
// y up) and samples the frames with `at`.
template <class PixelFn>
Image twoFrameKernel(const Image& from, const Image& to, const ImageRect& rect, PixelFn pixel) {
    KernelSpec spec;
    spec.inputs = {from, to};
    spec.extent = rect;
    PixelRegion whole = PixelRegion::covering(rect);
    spec.regionOfInterest = [whole](const PixelRegion&, size_t) { return whole; };
    spec.apply = [rect, pixel](const std::vector<KernelInput>& ins, const PixelRegion& out, RasterView dst,
                               const ImageContext& context) {
        double W = rect.width(), H = rect.height();
        context.executor().forBands(out.height, [&](int first, int end) {
            for (int v = first; v < end; ++v) {
                double cy = out.maxY() - v - 0.5;
                for (int u = 0; u < out.width; ++u) {
                    double cx = out.x + u + 0.5;
                    // Displaced samples that leave the frame take its edge.
                    auto at = [&](int input, double px, double py) {
                        double x = std::clamp(rect.minX + px * W, rect.minX + 0.5, rect.maxX - 0.5);
                        double y = std::clamp(rect.minY + py * H, rect.minY + 0.5, rect.maxY - 0.5);
                        return sampleAt(ins[input], x, y);
                    };
                    dst.row(v)[u] = pixel((cx - rect.minX) / W, (cy - rect.minY) / H, at);
                }
            }
        });
    };
    return makeKernelImage(std::move(spec));
}

// The two frames pull apart towards the centre and swap along a diagonal
// front that sweeps from the left.
Image crosswarpKernel(const Image& from, const Image& to, const ImageRect& rect, const float* args, int count) {
    if (count < 1) return Image();
    double progress = args[0];
    return twoFrameKernel(from, to, rect, [progress](double px, double py, auto at) {
        double x = smoothstep(0, 1, progress * 2 + px - 1);
        if (x <= 0) return at(0, px, py);
        if (x >= 1) return at(1, px, py);
        uint32_t a = at(0, (px - 0.5) * (1 - x) + 0.5, (py - 0.5) * (1 - x) + 0.5);
        uint32_t b = at(1, (px - 0.5) * x + 0.5, (py - 0.5) * x + 0.5);
        return mixPixels(a, b, x);
    });
}

// Rings travel out from the centre while the frames cross-fade; the
// displacement swells and dies with sin(π·progress).
Image rippleKernel(const Image& from, const Image& to, const ImageRect& rect, const float* args, int count) {
    if (count < 3) return Image();
    double progress = args[0], amplitude = args[1], speed = args[2];
    double strength = std::sin(std::numbers::pi * std::clamp(progress, 0.0, 1.0)) * 0.03;
    double t = smoothstep(0, 1, progress);
    return twoFrameKernel(from, to, rect, [=](double px, double py, auto at) {
        double dx = px - 0.5, dy = py - 0.5, dist = std::sqrt(dx * dx + dy * dy);
        double wave = strength == 0 ? 0 : std::sin(dist * amplitude - progress * speed) * strength;
        double qx = px, qy = py;
        if (dist > 0 && wave != 0) {
            qx += dx / dist * wave;
            qy += dy / dist * wave;
        }
        if (t <= 0) return at(0, qx, qy);
        if (t >= 1) return at(1, qx, qy);
        return mixPixels(at(0, qx, qy), at(1, qx, qy), t);
    });
}

// Scale by s about the point c.
ImageTransform scaleAbout(ImagePoint c, double s) {
    return ImageTransform::translation(-c.x, -c.y).then(ImageTransform::scale(s, s)).then(ImageTransform::translation(c.x, c.y));
}

Image blurred(const Image& image, double radius, const ImageRect& rect) {
    if (!(radius > 0.01)) return image;
    // The frames are moving: the coarse blur is the one to pay for.
    return ImageFilters::coarseFrameBlur(image, radius).cropped(rect);
}

}  // namespace

const TransitionKernels& TransitionKernels::builtIn() {
    static const TransitionKernels kernels{named("crosswarp"), named("ripple")};
    return kernels;
}

std::optional<TransitionKernel> TransitionKernels::named(std::string_view functionName) {
    if (functionName == "crosswarp") return &crosswarpKernel;
    if (functionName == "ripple") return &rippleKernel;
    return std::nullopt;
}

Image TransitionBlend::blend(const Image& outgoing, const Image& incoming, const ImageRect& rect, double e,
                             TransitionStyle style, const std::optional<TransitionParams>& params,
                             const TransitionKernels& kernels) {
    double W = rect.width(), H = rect.height();
    ImagePoint C{rect.midX(), rect.midY()};
    Image out = outgoing.cropped(rect), in = incoming.cropped(rect);
    auto param = [&](std::optional<double> TransitionParams::*field, double fallback) {
        return params && (*params).*field ? *((*params).*field) : fallback;
    };

    switch (style) {
    case TransitionStyle::flip:
    case TransitionStyle::wipe: {
        double b = 0.06 * W;
        double x = (W + 2 * b) * e - b;
        Image mask = ImageFilters::smoothLinearGradient({rect.minX + x - b, C.y}, {rect.minX + x + b, C.y},
                                                        RGBAColor::white, RGBAColor::black)
                         .cropped(rect);
        return ImageFilters::blendWithMask(in, out, mask).cropped(rect);
    }
    case TransitionStyle::push: {
        Image movedIn = in.translated((1 - e) * W, 0).cropped(rect);
        Image movedOut = out.translated(-e * W, 0).cropped(rect);
        return movedIn.over(movedOut);
    }
    case TransitionStyle::crossZoom: {
        double z = param(&TransitionParams::scale, 1.4);
        Image o = out.transformed(scaleAbout(C, 1 + (z - 1) * e)).cropped(rect);
        o = blurred(o, 0.03 * H * e, rect);
        Image i = in.transformed(scaleAbout(C, z - (z - 1) * e)).cropped(rect);
        i = blurred(i, 0.03 * H * (1 - e), rect);
        return ImageFilters::alphaMultiplied(i, e).over(o).cropped(rect);
    }
    case TransitionStyle::dreamyZoom: {
        double rot = param(&TransitionParams::rotation, 6);
        double s = param(&TransitionParams::scale, 1.2);
        double p, zoom;
        const Image* image;
        if (e < 0.5) {
            p = 2 * e;
            image = &out;
            zoom = 1 + p * (s - 1);
        } else {
            double q = 2 * (e - 0.5);
            p = 1 - q;
            image = &in;
            zoom = s - q * (s - 1);
        }
        double angle = p * rot * std::numbers::pi / 180;
        // Core Image's rotation is counter-clockwise in y-up space, as ours.
        ImageTransform t = ImageTransform::translation(-C.x, -C.y)
                               .then(ImageTransform::scale(zoom, zoom))
                               .then(ImageTransform::rotation(angle))
                               .then(ImageTransform::translation(C.x, C.y));
        Image result = image->transformed(t).clampedToExtent().cropped(rect);
        if (p > 0.001) result = Image::constant({1, 1, 1, p}).cropped(rect).over(result);
        return result;
    }
    case TransitionStyle::crosswarp:
    case TransitionStyle::ripple: {
        const auto& kernel = style == TransitionStyle::crosswarp ? kernels.crosswarp : kernels.ripple;
        Image result;
        if (kernel) {
            float args[3] = {static_cast<float>(e), static_cast<float>(param(&TransitionParams::amplitude, 30)),
                             static_cast<float>(param(&TransitionParams::speed, 30))};
            result = (*kernel)(out, in, rect, args, style == TransitionStyle::crosswarp ? 1 : 3);
        }
        if (!kernel || result.isEmpty())
            return blend(outgoing, incoming, rect, e, TransitionStyle::wipe, std::nullopt, kernels);
        return result;
    }
    case TransitionStyle::fade:
        return ImageFilters::alphaMultiplied(in, e).over(out).cropped(rect);
    }
    return out;
}

}  // namespace klipo
