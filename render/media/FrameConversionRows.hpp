#pragma once

// Internal to FrameConversion: the row loops that turn YUV samples into
// premultiplied BGRA pixels, in integers alone, so that every version gives
// the same pixels. FrameConversionPortable.cpp builds them as plain loops
// over rows the compiler vectorises for whatever processor it builds for;
// on x86 alone, x86/FrameConversionSse2.cpp, x86/FrameConversionAvx2.cpp and
// x86/FrameConversionAvx512.cpp build them once each over a small set of
// vector operations.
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
// int16 range. A colour is then, in 8-bit steps,
//   (ky × (luma − yOffset) + kv × v + ku × u + 2^20) >> 21
// summed exactly in 32 bits: rounded once, as a conversion in real numbers
// would round it, but for the factors' own rounding.
struct YuvRows {
    int width = 0, height = 0;
    int chromaWidth = 0, chromaHeight = 0;
    Siting across = Siting::first, down = Siting::between;
    int depth = 8;
    bool wide = false;  // two bytes a sample
    Samples y, u, v;
    // Alpha, when the picture has it: the same depth, luma's size.
    bool alpha = false;
    Samples a;
    std::int16_t ky = 0, yOffset = 0, rv = 0, gu = 0, gv = 0, bu = 0;
    std::uint32_t* out = nullptr;
    std::ptrdiff_t outStride = 0;  // pixels
    // Room for the rows' work: `scratchElements(width)` elements.
    std::int16_t* scratch = nullptr;
};

// Elements of scratch rows `width` wide need: chroma rows of two components
// as read, between rows and at each pixel, and luma and alpha rows, each
// with room around it.
constexpr std::size_t scratchElements(int width) { return 9 * (std::size_t(width) + 72); }

// Rows [first, first + count) of `j`, one version for each set of
// instructions.
void yuvRowsPortable(const YuvRows& j, int first, int count);
// The build has the x86 versions exactly where the compiler targets x86.
#if defined(__x86_64__) || defined(__i386__)
#define KLIPO_X86_ROWS 1
void yuvRowsSse2(const YuvRows& j, int first, int count);
void yuvRowsAvx2(const YuvRows& j, int first, int count);
void yuvRowsAvx512(const YuvRows& j, int first, int count);
#else
#define KLIPO_X86_ROWS 0
#endif

namespace {

// The rounding of a colour's sum, and where its 8-bit steps start.
constexpr int colourShift = 21;
constexpr int colourHalf = 1 << (colourShift - 1);

// An alpha sample of `depth` bits to 8 bits, rounded: the sample at the top
// of 16 bits, (that × alphaFactor >> 16 + 64) >> 7 is a × 255 / (2^depth − 1)
// rounded for every sample of 8 to 12 bits.
constexpr unsigned alphaFactor(int depth) { return 255 * 128 + (1u << (15 - depth)); }

inline unsigned alphaOf(unsigned sample, int depth) {
    return ((((sample << (16 - depth)) * alphaFactor(depth)) >> 16) + 64) >> 7;
}

inline int clamped8(int c) { return c < 0 ? 0 : c > 255 ? 255 : c; }

// `c` × `a` ÷ 255, rounded, as the engine premultiplies (both 0 to 255).
inline unsigned premultiplied(unsigned c, unsigned a) {
    const auto t = std::uint16_t(c * a + 128);
    return std::uint16_t(t + (t >> 8)) >> 8u;
}

// The pixel of luma `luma` (15 bits), chroma `u` and `v` (int16 units) and
// 8-bit alpha `alpha`.
template <bool withAlpha>
inline std::uint32_t pixelOf(const YuvRows& j, int luma, int u, int v, unsigned alpha) {
    const int y = j.ky * std::int16_t(luma - j.yOffset) + colourHalf;
    unsigned r = unsigned(clamped8((y + j.rv * v) >> colourShift));
    unsigned g = unsigned(clamped8((y - j.gu * u - j.gv * v) >> colourShift));
    unsigned b = unsigned(clamped8((y + j.bu * u) >> colourShift));
    if constexpr (withAlpha) {
        r = premultiplied(r, alpha);
        g = premultiplied(g, alpha);
        b = premultiplied(b, alpha);
        return std::uint32_t(alpha << 24 | r << 16 | g << 8 | b);
    } else {
        return std::uint32_t(0xFF000000u | r << 16 | g << 8 | b);
    }
}

inline const std::uint8_t* rowOf(const Samples& s, int y) { return s.plane + std::ptrdiff_t(y) * s.linesize + s.offset; }

// How a component's samples are read: one after the other as bytes or
// 16-bit words, or every other one of a plane two components share (the
// second of each pair or the first), from the row as it was stored; or, for
// every other layout, from a row of words `readRow` made.
enum class Read : std::uint8_t { bytes, words, pairedBytes, pairedWords };

inline Read readOf(const Samples& s, bool wide) {
    const int size = wide ? 2 : 1;
    if (s.step == size) return wide ? Read::words : Read::bytes;
    return wide ? Read::pairedWords : Read::pairedBytes;
}

// Whether the rows can be read where they are stored: bytes whole, words
// shifted and masked.
inline bool readInPlace(const Samples& s, bool wide) {
    const int size = wide ? 2 : 1;
    const bool whole = wide || (s.shift == 0 && s.mask == 0xFF);
    return whole && (s.step == size || (s.step == 2 * size && s.offset % size == 0));
}

// Where `s`'s row `y` is read from: its first sample, or for a shared plane
// the first pair's; and whether its samples are the second of each pair.
inline const std::uint8_t* readFrom(const Samples& s, bool wide, int y, bool* second) {
    const int size = wide ? 2 : 1;
    *second = s.step == 2 * size && s.offset % s.step >= size;
    return rowOf(s, y) - (*second ? size : 0);
}

// Sample `i` as stored in a row read as `read`.
template <Read read>
inline std::uint16_t sampleAt(const void* row, int i, bool second) {
    if constexpr (read == Read::bytes) return static_cast<const std::uint8_t*>(row)[i];
    if constexpr (read == Read::words) return static_cast<const std::uint16_t*>(row)[i];
    if constexpr (read == Read::pairedBytes) return static_cast<const std::uint8_t*>(row)[2 * i + second];
    return static_cast<const std::uint16_t*>(row)[2 * i + second];
}

// A row's samples, as stored, into `to`: for the components the loops
// cannot read in place.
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

// What chromaDown needs of a component's two rows.
struct DownRows {
    const void* a = nullptr;  // the row weighted `weight` quarters
    const void* b = nullptr;
    bool second = false;
    int shift = 0, mask = 0;
    int weight = 4, zero4 = 0, scale = 0;
};

// Sample `i` of a row read as `read`, shifted (by less than 16) and masked
// (bytes are read in place only whole). The loops over these keep every value in 16 bits, and shift left
// by a product, so that a compiler vectorises them in 16-bit lanes.
template <Read read>
inline std::uint16_t sample16(const void* row, int i, bool second, int shift, std::uint16_t mask) {
    if constexpr (read == Read::bytes || read == Read::pairedBytes) return sampleAt<read>(row, i, second);
    else return std::uint16_t(std::uint16_t(sampleAt<read>(row, i, second) >> shift) & mask);
}

// chromaDown's samples [i, n) without vectors.
template <Read read>
void chromaDownPlain(const void* __restrict a, const void* __restrict b, bool second, int shift, std::uint16_t mask,
                     std::uint16_t weight, std::uint16_t zero4, int scale, int i, int n, std::int16_t* __restrict to) {
    const auto other = std::uint16_t(4 - weight), times = std::uint16_t(1 << (scale & 15));
    shift &= 15;
    for (; i < n; ++i) {
        const std::uint16_t va = sample16<read>(a, i, second, shift, mask);
        const std::uint16_t vb = sample16<read>(b, i, second, shift, mask);
        const auto sum = std::uint16_t(std::uint16_t(weight * va) + std::uint16_t(other * vb) - zero4);
        to[i] = std::int16_t(std::uint16_t(sum * times));
    }
}

// Chroma of one component between rows: to[i] for i in [0, n), and one
// sample repeated on each side, so that the taps across need no bounds.
template <class S, Read read>
void chromaDown(const DownRows& d, int n, std::int16_t* to) {
    int i = 0;
    if constexpr (S::lanes > 0) {
        using V = typename S::V;
        const V wa = S::set1(std::int16_t(d.weight)), wb = S::set1(std::int16_t(4 - d.weight)),
                z = S::set1(std::int16_t(d.zero4)), m = S::set1(std::int16_t(d.mask));
        for (; i + S::lanes <= n; i += S::lanes) {
            V va, vb;
            if constexpr (read == Read::bytes) {
                va = S::loadBytes(static_cast<const std::uint8_t*>(d.a) + i);
                vb = S::loadBytes(static_cast<const std::uint8_t*>(d.b) + i);
            } else if constexpr (read == Read::pairedBytes) {
                va = S::loadPairedBytes(static_cast<const std::uint8_t*>(d.a) + 2 * i, d.second);
                vb = S::loadPairedBytes(static_cast<const std::uint8_t*>(d.b) + 2 * i, d.second);
            } else {
                if constexpr (read == Read::words) {
                    va = S::load(static_cast<const std::uint16_t*>(d.a) + i);
                    vb = S::load(static_cast<const std::uint16_t*>(d.b) + i);
                } else {
                    va = S::loadPairedWords(static_cast<const std::uint16_t*>(d.a) + 2 * i, d.second);
                    vb = S::loadPairedWords(static_cast<const std::uint16_t*>(d.b) + 2 * i, d.second);
                }
                va = S::andv(S::srl(va, d.shift), m);
                vb = S::andv(S::srl(vb, d.shift), m);
            }
            S::store(to + i, S::sll(S::sub(S::add(S::mullo(va, wa), S::mullo(vb, wb)), z), d.scale));
        }
    }
    chromaDownPlain<read>(d.a, d.b, d.second, d.shift, std::uint16_t(d.mask), std::uint16_t(d.weight),
                          std::uint16_t(d.zero4), d.scale, i, n, to);
    to[-1] = to[0];
    to[n] = to[n - 1];
}

// Across, the chroma of pixels 2i and 2i + 1 from the chroma between rows
// `c`, weighted 4 (with `whole`, of pixel i).
template <Siting across>
inline int evenAt(const std::int16_t* c, int i) {
    if constexpr (across == Siting::whole || across == Siting::first) return 4 * c[i];
    else if constexpr (across == Siting::between) return 3 * c[i] + c[i - 1];
    else return 2 * (c[i] + c[i - 1]);
}

template <Siting across>
inline int oddAt(const std::int16_t* c, int i) {
    if constexpr (across == Siting::first) return 2 * (c[i] + c[i + 1]);
    else if constexpr (across == Siting::between) return 3 * c[i] + c[i + 1];
    else return 4 * c[i];
}

template <Siting across>
inline int chromaAcross(const std::int16_t* c, int x) {
    if constexpr (across == Siting::whole) return 4 * c[x];
    else return x & 1 ? oddAt<across>(c, x >> 1) : evenAt<across>(c, x >> 1);
}

// Across, the pair of pixels x and x + 1 in the order the vector loops
// keep them (see S::pair).
template <class S, Siting across>
[[gnu::always_inline]] inline void chromaPairs(const std::int16_t* c, int x, typename S::V& lo, typename S::V& hi) {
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

// Pixels [x, x + lanes) of samples stored as words or bytes, in the order
// of S::pair: luma as 15 bits, alpha at the top of 16.
template <class S>
[[gnu::always_inline]] inline void samplePairs(const void* row, bool words, int x, int shift, int mask, int scale,
                                               typename S::V& lo, typename S::V& hi) {
    if (words) {
        const auto* w = static_cast<const std::uint16_t*>(row) + x;
        const typename S::V m = S::set1(std::int16_t(mask));
        S::pair(S::sll(S::andv(S::srl(S::load(w), shift), m), scale),
                S::sll(S::andv(S::srl(S::load(w + S::lanes), shift), m), scale), lo, hi);
    } else {
        S::bytePairs(static_cast<const std::uint8_t*>(row) + x, lo, hi);
        lo = S::sll(lo, scale);
        hi = S::sll(hi, scale);
    }
}

// The factors of the colours, each pair of 16-bit lanes taken as (u, v),
// and luma's as (luma, c): ky × luma + c × y[1] comes to ky × (luma −
// yOffset) + 2^20, half a step (the offset divides 2^20).
template <class S>
struct VectorFactors {
    using V = typename S::V;
    V y, r, g, b, c, alpha, alphaHalf;
    explicit VectorFactors(const YuvRows& j)
        : y(j.yOffset ? S::pairs(j.ky, std::int16_t(colourHalf / j.yOffset - j.ky)) : S::pairs(j.ky, 1 << 14)),
          r(S::pairs(0, j.rv)),
          g(S::pairs(std::int16_t(-j.gu), std::int16_t(-j.gv))),
          b(S::pairs(j.bu, 0)),
          c(S::set1(j.yOffset ? j.yOffset : std::int16_t(colourHalf >> 14))),
          alpha(S::set1(std::int16_t(alphaFactor(j.depth)))),
          alphaHalf(S::set1(64)) {}
};

// One colour of `lanes` pixels from luma's terms and the (u, v) pairs.
template <class S>
[[gnu::always_inline]] inline typename S::V colourOf(typename S::V yLo, typename S::V yHi, typename S::V uvLo,
                                                     typename S::V uvHi, typename S::V k) {
    return S::packs32(S::sra32(S::add32(yLo, S::madd(uvLo, k)), colourShift),
                      S::sra32(S::add32(yHi, S::madd(uvHi, k)), colourShift));
}

template <class S>
[[gnu::always_inline]] inline void coloursOf(const VectorFactors<S>& f, typename S::V luma, typename S::V u,
                                             typename S::V v, typename S::V& r, typename S::V& g, typename S::V& b) {
    using V = typename S::V;
    V yLo, yHi, uvLo, uvHi;
    S::interleave(luma, f.c, yLo, yHi);
    yLo = S::madd(yLo, f.y);
    yHi = S::madd(yHi, f.y);
    S::interleave(u, v, uvLo, uvHi);
    r = colourOf<S>(yLo, yHi, uvLo, uvHi, f.r);
    g = colourOf<S>(yLo, yHi, uvLo, uvHi, f.g);
    b = colourOf<S>(yLo, yHi, uvLo, uvHi, f.b);
}

// A colour of 8 bits (0 to 255) × alpha ÷ 255, rounded.
template <class S>
[[gnu::always_inline]] inline typename S::V premultipliedLanes(typename S::V c, typename S::V alpha) {
    const typename S::V t = S::add(S::mullo(c, alpha), S::set1(128));
    return S::srli8(S::add(t, S::srli8(t)));
}

// One row's pixels: luma and alpha from bytes or words in place, or luma
// from `words`.
template <class S, Siting across, bool withAlpha>
void pixelRow(const YuvRows& j, const void* luma, bool words, int shift, int mask, const void* alpha,
              const std::int16_t* u, const std::int16_t* v, std::uint32_t* out) {
    const int scale = 15 - j.depth;
    int x = 0;
    if constexpr (S::lanes > 0) {
        using V = typename S::V;
        const VectorFactors<S> f(j);
        for (; x + 2 * S::lanes <= j.width; x += 2 * S::lanes) {
            V l0, l1;
            samplePairs<S>(luma, words, x, shift, mask, words ? scale : 7, l0, l1);
            V u0, u1, v0, v1;
            chromaPairs<S, across>(u, x, u0, u1);
            chromaPairs<S, across>(v, x, v0, v1);
            V r0, g0, b0, r1, g1, b1;
            coloursOf<S>(f, l0, u0, v0, r0, g0, b0);
            coloursOf<S>(f, l1, u1, v1, r1, g1, b1);
            if constexpr (withAlpha) {
                V a0, a1;
                samplePairs<S>(alpha, j.wide, x, j.a.shift, int(j.a.mask), 16 - j.depth, a0, a1);
                a0 = S::srli7(S::add(S::mulhiu(a0, f.alpha), f.alphaHalf));
                a1 = S::srli7(S::add(S::mulhiu(a1, f.alpha), f.alphaHalf));
                auto times = [&](V& c0, V& c1) {
                    c0 = premultipliedLanes<S>(S::clamp8(c0), a0);
                    c1 = premultipliedLanes<S>(S::clamp8(c1), a1);
                };
                times(r0, r1);
                times(g0, g1);
                times(b0, b1);
                S::storePixels(out + x, r0, r1, g0, g1, b0, b1, S::packus(a0, a1));
            } else {
                S::storePixels(out + x, r0, r1, g0, g1, b0, b1, S::set1(-1));
            }
        }
    }
    for (; x < j.width; ++x) {
        const int l = words ? int(((static_cast<const std::uint16_t*>(luma)[x] >> shift) & unsigned(mask)) << scale)
                            : static_cast<const std::uint8_t*>(luma)[x] << 7;
        unsigned a = 255;
        if constexpr (withAlpha) {
            const unsigned sample =
                j.wide ? static_cast<const std::uint16_t*>(alpha)[x] : static_cast<const std::uint8_t*>(alpha)[x];
            a = alphaOf((sample >> j.a.shift) & j.a.mask, j.depth);
        }
        out[x] = pixelOf<withAlpha>(j, l, chromaAcross<across>(u, x), chromaAcross<across>(v, x), a);
    }
}

template <class S, Siting across>
void pixelRowOf(const YuvRows& j, const void* luma, bool words, int shift, int mask, const void* alpha,
                const std::int16_t* u, const std::int16_t* v, std::uint32_t* out) {
    if (alpha)
        pixelRow<S, across, true>(j, luma, words, shift, mask, alpha, u, v, out);
    else
        pixelRow<S, across, false>(j, luma, words, shift, mask, alpha, u, v, out);
}

// Chroma of both components between rows for picture row `y`, into `cu`
// and `cv`; `above` and `below` hold rows read with `readRow`.
template <class S>
void chromaRows(const YuvRows& j, int y, std::int16_t* cu, std::int16_t* cv, std::uint16_t* above,
                std::uint16_t* below) {
    const Down d = downOf(j, y);
    const int n = j.chromaWidth;
    for (int c = 0; c < 2; ++c) {
        const Samples& s = c ? j.v : j.u;
        std::int16_t* to = c ? cv : cu;
        DownRows rows;
        rows.weight = d.weight;
        rows.zero4 = 4 << (j.depth - 1);
        rows.scale = 12 - j.depth;
        rows.shift = s.shift;
        rows.mask = int(s.mask);
        if (!readInPlace(s, j.wide)) {
            readRow(s, j.wide, d.k, n, above);
            readRow(s, j.wide, d.other, n, below);
            rows.a = above;
            rows.b = below;
            rows.shift = 0;
            rows.mask = 0xFFFF;
            chromaDown<S, Read::words>(rows, n, to);
            continue;
        }
        rows.a = readFrom(s, j.wide, d.k, &rows.second);
        rows.b = readFrom(s, j.wide, d.other, &rows.second);
        switch (readOf(s, j.wide)) {
        case Read::bytes: chromaDown<S, Read::bytes>(rows, n, to); break;
        case Read::words: chromaDown<S, Read::words>(rows, n, to); break;
        case Read::pairedBytes: chromaDown<S, Read::pairedBytes>(rows, n, to); break;
        case Read::pairedWords: chromaDown<S, Read::pairedWords>(rows, n, to); break;
        }
    }
}

// The scratch rows: chroma between rows of both components, rows of words
// for samples read with `readRow`, and chroma, luma and alpha at each pixel.
struct Scratch {
    std::int16_t *cu, *cv;
    std::uint16_t *lumaWords, *above, *below;
    std::int16_t *pu, *pv, *py;
    std::uint16_t* pa;

    explicit Scratch(const YuvRows& j) {
        const int width = j.width, n = j.chromaWidth;
        const int pad = 32;  // elements before each buffer, for the taps and loads before it
        cu = j.scratch + pad;
        cv = cu + n + 2 * pad;
        lumaWords = reinterpret_cast<std::uint16_t*>(cv + n + 2 * pad);
        above = lumaWords + width + pad;
        below = above + n + pad;
        pu = reinterpret_cast<std::int16_t*>(below + n + pad);
        pv = pu + width + pad;
        py = pv + width + pad;
        pa = reinterpret_cast<std::uint16_t*>(py + width + pad);
    }
};

// Where row `y`'s luma is read from, and how.
struct LumaRow {
    const void* row;
    bool words;
    int shift, mask;
};

inline LumaRow lumaOf(const YuvRows& j, int y, std::uint16_t* lumaWords) {
    if (readInPlace(j.y, j.wide) && j.y.step == (j.wide ? 2 : 1))
        return {rowOf(j.y, y), j.wide, j.y.shift, int(j.y.mask)};
    readRow(j.y, j.wide, y, j.width, lumaWords);
    return {lumaWords, true, 0, 0xFFFF};
}

template <Siting siting>
struct SitingIs {
    static constexpr Siting value = siting;
};

template <class S>
void yuvRows(const YuvRows& j, int first, int count) {
    const Scratch s(j);
    for (int y = first; y < first + count; ++y) {
        chromaRows<S>(j, y, s.cu, s.cv, s.above, s.below);
        const LumaRow l = lumaOf(j, y, s.lumaWords);
        const void* alpha = j.alpha ? rowOf(j.a, y) : nullptr;
        std::uint32_t* out = j.out + std::ptrdiff_t(y) * j.outStride;
        auto row = [&](auto across) {
            pixelRowOf<S, decltype(across)::value>(j, l.row, l.words, l.shift, l.mask, alpha, s.cu, s.cv, out);
        };
        switch (j.across) {
        case Siting::whole: row(SitingIs<Siting::whole>{}); break;
        case Siting::first: row(SitingIs<Siting::first>{}); break;
        case Siting::between: row(SitingIs<Siting::between>{}); break;
        case Siting::last: row(SitingIs<Siting::last>{}); break;
        }
    }
}

}  // namespace

}  // namespace klipo::ff::rows
