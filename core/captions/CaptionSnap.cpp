/*
 * Pulls a dragged rectangle onto nearby guide lines. Each axis lists three candidate moves, picks
 * the shortest one in reach and records the guide it landed on. The axes are independent, so a
 * corner can snap both ways at once.
 */
#include "core/captions/CaptionSnap.hpp"

#include <cmath>
#include <optional>

namespace klipo {

namespace {

struct Candidate {
    double distance;  // how far the rectangle must move
    CaptionSnap::Guide guide;
};

// The nearest candidate within the threshold; the earliest wins a tie.
std::optional<Candidate> nearest(const Candidate (&candidates)[3], double threshold) {
    std::optional<Candidate> best;
    for (const auto& candidate : candidates) {
        double away = std::fabs(candidate.distance);
        // The negated test also rejects a NaN distance.
        if (!(away <= threshold)) continue;
        // Strictly less, so the order of the candidate arrays decides ties.
        if (!best || away < std::fabs(best->distance)) best = candidate;
    }
    return best;
}

}  // namespace

CaptionSnap::Result CaptionSnap::resolve(const PixelRect& proposed, double canvasW, double canvasH, double safeInset,
                                         double threshold) {
    using enum GuideKind;
    const double x = proposed.x, y = proposed.y, w = proposed.width, h = proposed.height;
    Result result{proposed, {}};

    // Distances are signed moves: with canvas width 1000, inset 50 and a rectangle at x 60 of
    // width 200, the left edge is -10 away, and a threshold of 12 puts x at 50.
    const Candidate horizontal[3] = {
        {canvasW / 2 - (x + w / 2), {centerX, canvasW / 2}},
        {safeInset - x, {leftEdge, safeInset}},
        {(canvasW - safeInset) - (x + w), {rightEdge, canvasW - safeInset}},
    };
    if (auto snap = nearest(horizontal, threshold)) {
        result.rect.x += snap->distance;
        result.guides.push_back(snap->guide);
    }

    const Candidate vertical[3] = {
        {canvasH / 2 - (y + h / 2), {centerY, canvasH / 2}},
        {safeInset - y, {topEdge, safeInset}},
        {(canvasH - safeInset) - (y + h), {bottomEdge, canvasH - safeInset}},
    };
    if (auto snap = nearest(vertical, threshold)) {
        result.rect.y += snap->distance;
        result.guides.push_back(snap->guide);
    }
    return result;
}

}  // namespace klipo
