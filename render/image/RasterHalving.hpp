#pragma once

#include "render/image/Raster.hpp"

namespace klipo {

// How the renderer shrinks a raster: beyond `kShrinkFilterThreshold` source
// pixels per output pixel along an axis it samples a level halved along that
// axis (at most `kMaxShrinkLevels` times: a shrink beyond 384× aliases),
// both axes together while both need it. A picture kept smaller ahead of
// time halves the same way, so that the renderer lands on the same pixels.
inline constexpr double kShrinkFilterThreshold = 1.5;
inline constexpr int kMaxShrinkLevels = 8;

// The size of `src` halved along x and/or y.
inline int halvedSide(int side, bool along) { return along ? (side + 1) / 2 : side; }

// Rows [first, end) of `src` halved along x and/or y into `out`, which is
// halvedSide(width) × halvedSide(height): each pixel the mean of the two or
// four it stands for (an odd last column or row stands for itself twice).
void halveRows(const Raster& src, bool alongX, bool alongY, Raster& out, int first, int end);

// `src` halved `levelsX` times along x and `levelsY` times along y, in the
// renderer's order: both axes at once while both have levels left.
Raster halvedLevels(Raster src, int levelsX, int levelsY);

}  // namespace klipo
