/*
 * Finds where the camera is at a given time and turns that into a scale and offset for the source
 * picture. sample eases between the two keyframes around the time; frameTransform takes a zoom and
 * a focal point and keeps no state.
 */
#include "core/camera/CameraTransform.hpp"

#include <algorithm>
#include <cmath>

namespace klipo::CameraTransform {

Sample sample(const std::vector<CameraKeyframe>& track, double atSec) {
    if (track.empty()) return {};
    const CameraKeyframe& first = track.front();
    const CameraKeyframe& last = track.back();
    if (track.size() == 1 || std::isnan(atSec) || atSec <= first.tSec) return {first.scale, first.centerPx};
    if (atSec >= last.tSec) return {last.scale, last.centerPx};

    // Stops at the first key at or after atSec, so a time exactly on a key gives that key's own
    // values.
    std::size_t i = 1;
    while (i + 1 < track.size() && track[i].tSec < atSec) ++i;
    const CameraKeyframe& a = track[i - 1];
    const CameraKeyframe& b = track[i];
    double span = b.tSec - a.tSec;
    double u = span > 0 ? (atSec - a.tSec) / span : 1;
    double e = apply(b.easing, u);
    return {a.scale + (b.scale - a.scale) * e,
            {a.centerPx.x + (b.centerPx.x - a.centerPx.x) * e, a.centerPx.y + (b.centerPx.y - a.centerPx.y) * e}};
}

CameraFrameTransform frameTransform(double sourceWidth, double sourceHeight, const PixelRect& contentRect,
                                    double cameraScale, const PixelPoint& focal) {
    const auto [x, y, w, h] = contentRect;
    double cover = std::max(w / sourceWidth, h / sourceHeight);
    double s = cover * std::max(cameraScale, 1.0);
    double tx = x + w / 2 - s * focal.x;
    double ty = y + h / 2 - s * focal.y;
    // Covering wins over centring: a 1000×2000 source in a 500×500 rectangle at the origin with
    // focal y 200 wants ty 150, but is held to 0.
    tx = std::min(std::max(tx, x + w - s * sourceWidth), x);
    ty = std::min(std::max(ty, y + h - s * sourceHeight), y);
    return {s, tx, ty};
}

}  // namespace klipo::CameraTransform
