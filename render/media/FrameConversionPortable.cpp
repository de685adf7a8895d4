// The converter's row loops without instructions of their own: what every
// processor but x86 runs. Each pass is a plain loop over a row in 16-bit
// lanes, with no branch and no pointer that may alias another, so that the
// compiler vectorises it for the processor it builds for.

#include <cstring>

#include "render/media/FrameConversionRows.hpp"

namespace klipo::ff::rows {

namespace {

using i16 = std::int16_t;
using u16 = std::uint16_t;

struct Portable {
    using V = int;
    static constexpr int lanes = 0;
};

// Chroma at each of the row's `width` pixels, weighted 4 across.
template <Siting across>
void chromaAt(const i16* __restrict c, int width, i16* __restrict to) {
    if constexpr (across == Siting::whole) {
        for (int x = 0; x < width; ++x) to[x] = i16(4 * c[x]);
    } else {
        const int pairs = width / 2;
        for (int i = 0; i < pairs; ++i) {
            to[2 * i] = i16(evenAt<across>(c, i));
            to[2 * i + 1] = i16(oddAt<across>(c, i));
        }
        if (width & 1) to[width - 1] = i16(evenAt<across>(c, pairs));
    }
}

void chromaAt(Siting across, const i16* c, int width, i16* to) {
    switch (across) {
    case Siting::whole: chromaAt<Siting::whole>(c, width, to); break;
    case Siting::first: chromaAt<Siting::first>(c, width, to); break;
    case Siting::between: chromaAt<Siting::between>(c, width, to); break;
    case Siting::last: chromaAt<Siting::last>(c, width, to); break;
    }
}

// Luma less its offset (15 bits), and 8-bit alpha, of a row stored as
// `read`.
template <Read read>
void lumaRow(const void* __restrict luma, int shift, u16 mask, int scale, i16 offset, int width, i16* __restrict to) {
    const auto times = u16(1 << (scale & 15));
    shift &= 15;
    for (int x = 0; x < width; ++x) to[x] = i16(u16(sample16<read>(luma, x, false, shift, mask) * times) - offset);
}

template <Read read>
void alphaRow(const void* __restrict alpha, int shift, u16 mask, int scale, u16 factor, int width,
              u16* __restrict to) {
    const auto times = u16(1 << (scale & 15));
    shift &= 15;
    for (int x = 0; x < width; ++x) {
        const auto top = u16(sample16<read>(alpha, x, false, shift, mask) * times);
        to[x] = u16(u16(u16((unsigned(top) * factor) >> 16) + 64) >> 7);
    }
}

// The colour sums of YuvRows (32 bits) taken as 16-bit halves: a product's
// high half (floored) and low half, and the carry out of adding low halves,
// as 0 or −1, from the first and the sum.
inline i16 high(i16 a, i16 k) { return i16((a * k) >> 16); }
inline u16 low(i16 a, i16 k) { return u16(unsigned(u16(a)) * unsigned(u16(k))); }
inline i16 carried(u16 first, u16 sum) { return i16(-i16(i16(first ^ 0x8000) > i16(sum ^ 0x8000))); }
inline u16 eight(i16 c) { return u16(c < 0 ? 0 : c > 255 ? 255 : c); }

// The factors, as locals the stores cannot touch.
struct Factors {
    i16 ky, rv, gu, gv, bu;
};

template <bool withAlpha>
void pixels(Factors f, const i16* __restrict luma, const i16* __restrict u, const i16* __restrict v,
            const u16* __restrict alpha, unsigned char* __restrict out, int width) {
    for (int x = 0; x < width; ++x) {
        const i16 y = luma[x], cu = u[x], cv = v[x];
        // The sum of half a step and luma's product, in halves.
        const auto yh = i16(high(y, f.ky) + (colourHalf >> 16));
        const u16 yl = low(y, f.ky);
        const auto rl = u16(yl + low(cv, f.rv));
        const auto r = i16(i16(yh + high(cv, f.rv)) - carried(yl, rl));
        const auto bl = u16(yl + low(cu, f.bu));
        const auto b = i16(i16(yh + high(cu, f.bu)) - carried(yl, bl));
        const auto gl = u16(yl + low(cu, f.gu));
        const auto gll = u16(gl + low(cv, f.gv));
        const auto g = i16(i16(i16(yh + high(cu, f.gu)) + high(cv, f.gv)) - i16(carried(yl, gl) + carried(gl, gll)));
        constexpr int shift = colourShift - 16;
        u16 r8 = eight(i16(r >> shift)), g8 = eight(i16(g >> shift)), b8 = eight(i16(b >> shift)), a8 = 255;
        if constexpr (withAlpha) {
            a8 = alpha[x];
            r8 = u16(premultiplied(r8, a8));
            g8 = u16(premultiplied(g8, a8));
            b8 = u16(premultiplied(b8, a8));
        }
        // Stored as bytes: the pixel's BGRA in two halves.
        const auto bg = u16(b8 | g8 << 8), ra = u16(r8 | a8 << 8);
        std::memcpy(out + 4 * x, &bg, 2);
        std::memcpy(out + 4 * x + 2, &ra, 2);
    }
}

}  // namespace

void yuvRowsPortable(const YuvRows& j, int first, int count) {
    const Scratch s(j);
    i16* luma = s.py;
    u16* alpha = s.pa;
    const Factors f{j.ky, j.rv, i16(-j.gu), i16(-j.gv), j.bu};
    const int scale = 15 - j.depth;
    for (int y = first; y < first + count; ++y) {
        chromaRows<Portable>(j, y, s.cu, s.cv, s.above, s.below);
        chromaAt(j.across, s.cu, j.width, s.pu);
        chromaAt(j.across, s.cv, j.width, s.pv);
        const LumaRow l = lumaOf(j, y, s.lumaWords);
        if (l.words)
            lumaRow<Read::words>(l.row, l.shift, u16(l.mask), scale, j.yOffset, j.width, luma);
        else
            lumaRow<Read::bytes>(l.row, 0, 0xFF, 7, j.yOffset, j.width, luma);
        auto* out = reinterpret_cast<unsigned char*>(j.out + std::ptrdiff_t(y) * j.outStride);
        if (j.alpha) {
            const auto mask = u16(j.a.mask), factor = u16(alphaFactor(j.depth));
            if (j.wide)
                alphaRow<Read::words>(rowOf(j.a, y), j.a.shift, mask, 16 - j.depth, factor, j.width, alpha);
            else
                alphaRow<Read::bytes>(rowOf(j.a, y), 0, 0xFF, 8, factor, j.width, alpha);
            pixels<true>(f, luma, s.pu, s.pv, alpha, out, j.width);
        } else {
            pixels<false>(f, luma, s.pu, s.pv, nullptr, out, j.width);
        }
    }
}

}  // namespace klipo::ff::rows
