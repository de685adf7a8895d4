/*
 * Plain arithmetic for placing text around the device frame, with no state kept between calls. The
 * frame rectangle and the estimated block size are meant to feed the zone test, which returns a
 * centre as canvas fractions and whether the block fits; the fallback chain gives the order of
 * zones to try.
 */
#include "core/geometry/CanvasGeometry.hpp"

#include <algorithm>
#include <cmath>

#include "core/support/Text.hpp"

namespace klipo::CanvasGeometry {

PixelRect deviceFrameRect(double outputWidthPx, double outputHeightPx, double padding, double frameAspect) {
    double availW = std::max(outputWidthPx - 2 * padding, 1.0);
    double availH = std::max(outputHeightPx - 2 * padding, 1.0);
    double aspect = std::max(frameAspect, 0.01);
    // The tighter side decides: a 1080 × 1920 canvas with padding 100 and aspect 0.5 leaves 880 ×
    // 1720, so the height is min(1720, 1760) = 1720, the width 860 and the left edge 110.
    double height = std::min(availH, availW / aspect);
    double width = aspect * height;
    return {padding + (availW - width) * 0.5, padding + (availH - height) * 0.5, width, height};
}

BlockSize blockSize(std::string_view text, double fontSizeFraction, double maxTextWidthPx, double outputHeightPx) {
    double fontPx = fontSizeFraction * outputHeightPx;
    double total = 0;
    for (const std::string& word : Text::words(text))
        total += 0.52 * fontPx * static_cast<double>(Text::graphemeCount(word) + 1);
    double w = std::max(maxTextWidthPx, 1.0);
    // At least one line, so empty text has width 0 but still 2.3 font sizes of height. A total of
    // 312 px in a width of 200 makes 2 lines.
    double lines = std::max(std::ceil(total / w), 1.0);
    return {std::min(w, total), fontPx + fontPx * (lines * 1.3)};
}

ZonePlacement zonePlacement(std::string_view zone, double blockWidthPx, double blockHeightPx,
                            const PixelRect& frameRect, double outputWidthPx, double outputHeightPx) {
    const double W = outputWidthPx, H = outputHeightPx;
    const auto [fx, fy, fw, fh] = frameRect;
    // The side zones use this height-based margin too. With H = 1000 and the frame's top at 300,
    // "upper" centres at 340 / 2000 = 0.17 and takes blocks up to 250 px high.
    const double m = 0.04 * H;
    if (zone == "upper") return {{0.5, (fy + m) / (2 * H)}, blockHeightPx + 0.01 * H <= fy - m};
    if (zone == "lower")
        return {{0.5, (fy + fh + H - m) / (2 * H)}, blockHeightPx + 0.01 * H <= H - m - (fy + fh)};
    if (zone == "left") return {{(fx + m) / (2 * W), 0.5}, blockWidthPx + 0.01 * W <= fx - m};
    if (zone == "right")
        return {{(fx + fw + W - m) / (2 * W), 0.5}, blockWidthPx + 0.01 * W <= W - m - (fx + fw)};
    return {{0.5, 0.5}, true};
}

std::vector<std::string> fallbackChain(std::string_view zone) {
    std::vector<std::string> chain;
    for (std::string_view name : {zone, std::string_view("lower"), std::string_view("upper"),
                                  std::string_view("center")})
        if (std::find(chain.begin(), chain.end(), name) == chain.end()) chain.emplace_back(name);
    return chain;
}

}  // namespace klipo::CanvasGeometry
