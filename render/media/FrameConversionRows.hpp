#pragma once

// Internal to FrameConversion: the row loops that turn YUV samples into
// opaque BGRA pixels, written once over a small set of vector operations and
// built once for each set of instructions (FrameConversionSse2.cpp:
// portable and SSE2; FrameConversionAvx2.cpp and FrameConversionAvx512.cpp:
// built for those). In 16-bit integers alone, so every version gives the
// same pixels.
//
// A source built for AVX2 must define nothing another source could link to
// by chance: everything here with code is internal to the source that
// includes it, and no standard library header is included.

#include <cstddef>
#include <cstdint>

namespace klipo::ff::rows {

// Where one component's samples lie in a picture.
struct Samples {
    const std::uint8_t* plane = nullptr;
    std::ptrdiff_t linesize = 0;
    int offset = 0;  // bytes before a row's first sample
    int step = 0;    // bytes from one sample to the next
    int shift = 0;
    unsigned mask = 0;
};

// Where a chroma sample sits among the luma samples it covers, across or
// down: on the first, between the two, on the last. `whole`: chroma is not
// subsampled that way.
enum class Siting : std::uint8_t { whole, first, between, last };

// A YUV picture and what its rows turn into.
//
// Units: luma is taken to 15 bits (a sample << (15 - depth)); chroma to 12
// bits, weighted 4 down and 4 across and centred, so that it spans the
// int16 range; the colour terms come out in 32nds of an 8-bit step.
struct YuvRows {
    int width = 0, height = 0;
    int chromaWidth = 0, chromaHeight = 0;
    Siting across = Siting::first, down = Siting::between;
    int depth = 8;
    bool wide = false;  // two bytes a sample
    Samples y, u, v;
    // Luma factor and offset (15-bit units), and the chroma factors, each
    // taken as (a × k) >> 16.
    std::int16_t ky = 0, yOffset = 0, rv = 0, gu = 0, gv = 0, bu = 0;
    std::uint32_t* out = nullptr;
    std::ptrdiff_t outStride = 0;  // pixels
    // Room for the rows' work: `scratchElements(width)` elements.
    std::int16_t* scratch = nullptr;
};

// Elements of scratch rows `width` wide need: chroma rows of two components
// and their samples as read, a luma row, each with room around it.
constexpr std::size_t scratchElements(int width) { return 5 * (std::size_t(width) + 72); }

// Rows [first, first + count) of `j`, one version for each set of
// instructions.
void yuvRowsPortable(const YuvRows& j, int first, int count);
void yuvRowsSse2(const YuvRows& j, int first, int count);
void yuvRowsAvx2(const YuvRows& j, int first, int count);
void yuvRowsAvx512(const YuvRows& j, int first, int count);

namespace {

inline int mulhi(int a, int k) { return (a * k) >> 16; }

inline const std::uint8_t* rowOf(const Samples& s, int y) { return s.plane + std::ptrdiff_t(y) * s.linesize + s.offset; }

inline bool packedBytes(const Samples& s, bool wide) { return !wide && s.step == 1 && s.shift == 0; }
inline bool packedWords(const Samples& s, bool wide) { return wide && s.step == 2; }

// A row's samples, as stored, into `to`: for the components the vector
// loops cannot read in place.
inline void readRow(const Samples& s, bool wide, int y, int count, std::uint16_t* to) {
    const std::uint8_t* row = rowOf(s, y);
    for (int x = 0; x < count; ++x) {
        const std::uint8_t* at = row + std::ptrdiff_t(x) * s.step;
        const unsigned v = wide ? unsigned(at[0] | at[1] << 8) : at[0];
        to[x] = std::uint16_t((v >> s.shift) & s.mask);
    }
}

// Where chroma row `y` of the picture takes its chroma from: its own
// chroma row `k` by `weight` quarters and `other` by the rest.
struct Down {
    int k = 0, other = 0, weight = 4;
};

inline Down downOf(const YuvRows& j, int y) {
    if (j.down == Siting::whole) return {y, y, 4};
    const int k = y >> 1;
    const bool second = y & 1;
    auto clamped = [&](int r) { return r < 0 ? 0 : r >= j.chromaHeight ? j.chromaHeight - 1 : r; };
    switch (j.down) {
    case Siting::first: return second ? Down{k, clamped(k + 1), 2} : Down{k, k, 4};
    case Siting::between: return second ? Down{k, clamped(k + 1), 3} : Down{k, clamped(k - 1), 3};
    default: return second ? Down{k, k, 4} : Down{k, clamped(k - 1), 2};
    }
}

// Chroma of one component between rows: to[i] for i in [0, n), and one
// sample repeated on each side, so that the taps across need no bounds.
// `a` and `b` are the two rows' samples, as bytes or as 16-bit words.
template <class S>
void chromaDown(const void* a, const void* b, bool words, int shift, int mask, int weight, int zero4, int scale,
                int n, std::int16_t* to) {
    int i = 0;
    if constexpr (S::lanes > 0) {
        using V = typename S::V;
        const V wa = S::set1(std::int16_t(weight)), wb = S::set1(std::int16_t(4 - weight)),
                z = S::set1(std::int16_t(zero4)), m = S::set1(std::int16_t(mask));
        for (; i + S::lanes <= n; i += S::lanes) {
            V va, vb;
            if (words) {
                va = S::andv(S::srl(S::load(static_cast<const std::uint16_t*>(a) + i), shift), m);
                vb = S::andv(S::srl(S::load(static_cast<const std::uint16_t*>(b) + i), shift), m);
            } else {
                va = S::loadBytes(static_cast<const std::uint8_t*>(a) + i);
                vb = S::loadBytes(static_cast<const std::uint8_t*>(b) + i);
            }
            S::store(to + i, S::sll(S::sub(S::add(S::mullo(va, wa), S::mullo(vb, wb)), z), scale));
        }
    }
    for (; i < n; ++i) {
        int va, vb;
        if (words) {
            va = (static_cast<const std::uint16_t*>(a)[i] >> shift) & mask;
            vb = (static_cast<const std::uint16_t*>(b)[i] >> shift) & mask;
        } else {
            va = static_cast<const std::uint8_t*>(a)[i];
            vb = static_cast<const std::uint8_t*>(b)[i];
        }
        to[i] = std::int16_t((weight * va + (4 - weight) * vb - zero4) * (1 << scale));
    }
    to[-1] = to[0];
    to[n] = to[n - 1];
}

// Chroma of pixel x from the chroma between rows, weighted 4 across.
inline int chromaAcross(Siting across, const std::int16_t* c, int x) {
    if (across == Siting::whole) return c[x] * 4;
    const int i = x >> 1, a = c[i];
    const bool second = x & 1;
    switch (across) {
    case Siting::first: return second ? 2 * (a + c[i + 1]) : 4 * a;
    case Siting::between: return 3 * a + (second ? c[i + 1] : c[i - 1]);
    default: return second ? 4 * a : 2 * (a + c[i - 1]);
    }
}

inline std::uint32_t pixelOf(const YuvRows& j, int luma, int u, int v) {
    const int y = std::int16_t(mulhi(luma - j.yOffset, j.ky) + 16);
    auto eight = [](int c) { return std::uint32_t(c < 0 ? 0 : c > 255 ? 255 : c); };
    const std::uint32_t r = eight((y + mulhi(v, j.rv)) >> 5);
    const std::uint32_t g = eight((y - mulhi(u, j.gu) - mulhi(v, j.gv)) >> 5);
    const std::uint32_t b = eight((y + mulhi(u, j.bu)) >> 5);
    return 0xFF000000u | r << 16 | g << 8 | b;
}

// Across, the pair of pixels x and x + 1 in the order the vector loops
// keep them (see S::pair).
template <class S, Siting across>
void chromaPairs(const std::int16_t* c, int x, typename S::V& lo, typename S::V& hi) {
    using V = typename S::V;
    if constexpr (across == Siting::whole) {
        S::pair(S::slli2(S::load(c + x)), S::slli2(S::load(c + x + S::lanes)), lo, hi);
    } else {
        const int i = x >> 1;
        const V a = S::load(c + i);
        V even, odd;
        if constexpr (across == Siting::first) {
            even = S::slli2(a);
            odd = S::slli1(S::add(a, S::load(c + i + 1)));
        } else if constexpr (across == Siting::between) {
            const V a3 = S::add(S::slli1(a), a);
            even = S::add(a3, S::load(c + i - 1));
            odd = S::add(a3, S::load(c + i + 1));
        } else {
            even = S::slli1(S::add(a, S::load(c + i - 1)));
            odd = S::slli2(a);
        }
        S::interleave(even, odd, lo, hi);
    }
}

// One row's pixels: luma from bytes or words in place, or from `words`.
template <class S, Siting across>
void pixelRow(const YuvRows& j, const void* luma, bool words, int shift, int mask, const std::int16_t* u,
              const std::int16_t* v, std::uint32_t* out) {
    const int scale = 15 - j.depth;
    int x = 0;
    if constexpr (S::lanes > 0) {
        using V = typename S::V;
        const V ky = S::set1(j.ky), yOffset = S::set1(j.yOffset), half = S::set1(16), rv = S::set1(j.rv),
                gu = S::set1(j.gu), gv = S::set1(j.gv), bu = S::set1(j.bu), m = S::set1(std::int16_t(mask));
        for (; x + 2 * S::lanes <= j.width; x += 2 * S::lanes) {
            V l0, l1;
            if (words) {
                const auto* w = static_cast<const std::uint16_t*>(luma) + x;
                S::pair(S::sll(S::andv(S::srl(S::load(w), shift), m), scale),
                        S::sll(S::andv(S::srl(S::load(w + S::lanes), shift), m), scale), l0, l1);
            } else {
                S::bytePairs(static_cast<const std::uint8_t*>(luma) + x, l0, l1);
                l0 = S::sll(l0, 7);
                l1 = S::sll(l1, 7);
            }
            V u0, u1, v0, v1;
            chromaPairs<S, across>(u, x, u0, u1);
            chromaPairs<S, across>(v, x, v0, v1);
            const V y0 = S::add(S::mulhi(S::sub(l0, yOffset), ky), half);
            const V y1 = S::add(S::mulhi(S::sub(l1, yOffset), ky), half);
            S::storePixels(out + x, S::sra5(S::add(y0, S::mulhi(v0, rv))), S::sra5(S::add(y1, S::mulhi(v1, rv))),
                           S::sra5(S::sub(S::sub(y0, S::mulhi(u0, gu)), S::mulhi(v0, gv))),
                           S::sra5(S::sub(S::sub(y1, S::mulhi(u1, gu)), S::mulhi(v1, gv))),
                           S::sra5(S::add(y0, S::mulhi(u0, bu))), S::sra5(S::add(y1, S::mulhi(u1, bu))));
        }
    }
    for (; x < j.width; ++x) {
        const int l = words ? ((static_cast<const std::uint16_t*>(luma)[x] >> shift) & mask) << scale
                            : static_cast<const std::uint8_t*>(luma)[x] << 7;
        out[x] = pixelOf(j, l, chromaAcross(across, u, x), chromaAcross(across, v, x));
    }
}

template <class S>
void yuvRows(const YuvRows& j, int first, int count) {
    const int width = j.width, n = j.chromaWidth;
    const int pad = 32;  // elements before each buffer, for the taps and loads before it
    std::int16_t* cu = j.scratch + pad;
    std::int16_t* cv = cu + n + 2 * pad;
    auto* lumaWords = reinterpret_cast<std::uint16_t*>(cv + n + 2 * pad);
    auto* above = lumaWords + width + pad;
    auto* below = above + n + pad;
    const int chromaScale = 12 - j.depth, zero4 = 4 << (j.depth - 1);
    const bool lumaInPlace = packedBytes(j.y, j.wide) || packedWords(j.y, j.wide);
    const bool chromaInPlace = (packedBytes(j.u, j.wide) || packedWords(j.u, j.wide)) &&
                               (packedBytes(j.v, j.wide) || packedWords(j.v, j.wide));
    for (int y = first; y < first + count; ++y) {
        const Down d = downOf(j, y);
        for (int c = 0; c < 2; ++c) {
            const Samples& s = c ? j.v : j.u;
            std::int16_t* to = c ? cv : cu;
            if (chromaInPlace) {
                chromaDown<S>(rowOf(s, d.k), rowOf(s, d.other), j.wide, s.shift, int(s.mask), d.weight, zero4,
                              chromaScale, n, to);
            } else {
                readRow(s, j.wide, d.k, n, above);
                readRow(s, j.wide, d.other, n, below);
                chromaDown<S>(above, below, true, 0, 0xFFFF, d.weight, zero4, chromaScale, n, to);
            }
        }
        const void* luma = rowOf(j.y, y);
        bool words = j.wide;
        int shift = j.y.shift, mask = int(j.y.mask);
        if (!lumaInPlace) {
            readRow(j.y, j.wide, y, width, lumaWords);
            luma = lumaWords;
            words = true;
            shift = 0;
            mask = 0xFFFF;
        }
        std::uint32_t* out = j.out + std::ptrdiff_t(y) * j.outStride;
        switch (j.across) {
        case Siting::whole: pixelRow<S, Siting::whole>(j, luma, words, shift, mask, cu, cv, out); break;
        case Siting::first: pixelRow<S, Siting::first>(j, luma, words, shift, mask, cu, cv, out); break;
        case Siting::between: pixelRow<S, Siting::between>(j, luma, words, shift, mask, cu, cv, out); break;
        case Siting::last: pixelRow<S, Siting::last>(j, luma, words, shift, mask, cu, cv, out); break;
        }
    }
}

}  // namespace

}  // namespace klipo::ff::rows
