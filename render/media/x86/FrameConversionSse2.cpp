// The converter's row loops with the SSE2 every x86-64 processor has.

#include <emmintrin.h>

#include "render/media/FrameConversionRows.hpp"

namespace klipo::ff::rows {

namespace {

// Eight 16-bit lanes.
struct Sse2 {
    using V = __m128i;
    static constexpr int lanes = 8;

    static V set1(std::int16_t v) { return _mm_set1_epi16(v); }
    // Each pair of 16-bit lanes (lo, hi).
    static V pairs(std::int16_t lo, std::int16_t hi) {
        return _mm_set1_epi32(int(std::uint16_t(lo) | std::uint32_t(std::uint16_t(hi)) << 16));
    }
    static V load(const std::int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static V load(const std::uint16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static void store(std::int16_t* p, V v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    static V loadBytes(const std::uint8_t* p) {
        return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
    }
    // The first or second byte of each of `lanes` pairs.
    static V loadPairedBytes(const std::uint8_t* p, bool second) {
        const V w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        return second ? _mm_srli_epi16(w, 8) : _mm_and_si128(w, _mm_set1_epi16(0xFF));
    }
    // The first or second word of each of `lanes` pairs: each pair a 32-bit
    // lane, its word sign-extended so that packing keeps it.
    static V loadPairedWords(const std::uint16_t* p, bool second) {
        V a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        V b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
        if (!second) a = _mm_slli_epi32(a, 16), b = _mm_slli_epi32(b, 16);
        return _mm_packs_epi32(_mm_srai_epi32(a, 16), _mm_srai_epi32(b, 16));
    }
    // Pixels [0, 2 × lanes) as two vectors, in the order `pair` and
    // `interleave` give them: here simply the first half and the second.
    static void bytePairs(const std::uint8_t* p, V& lo, V& hi) {
        const V b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        lo = _mm_unpacklo_epi8(b, _mm_setzero_si128());
        hi = _mm_unpackhi_epi8(b, _mm_setzero_si128());
    }
    static void pair(V a, V b, V& lo, V& hi) { lo = a, hi = b; }
    static void interleave(V even, V odd, V& lo, V& hi) {
        lo = _mm_unpacklo_epi16(even, odd);
        hi = _mm_unpackhi_epi16(even, odd);
    }
    static V add(V a, V b) { return _mm_add_epi16(a, b); }
    static V sub(V a, V b) { return _mm_sub_epi16(a, b); }
    static V mullo(V a, V b) { return _mm_mullo_epi16(a, b); }
    static V mulhiu(V a, V b) { return _mm_mulhi_epu16(a, b); }
    static V andv(V a, V b) { return _mm_and_si128(a, b); }
    static V sll(V v, int n) { return _mm_sll_epi16(v, _mm_cvtsi32_si128(n)); }
    static V srl(V v, int n) { return _mm_srl_epi16(v, _mm_cvtsi32_si128(n)); }
    static V slli1(V v) { return _mm_slli_epi16(v, 1); }
    static V slli2(V v) { return _mm_slli_epi16(v, 2); }
    static V srli7(V v) { return _mm_srli_epi16(v, 7); }
    static V srli8(V v) { return _mm_srli_epi16(v, 8); }
    static V clamp8(V v) { return _mm_min_epi16(_mm_max_epi16(v, _mm_setzero_si128()), _mm_set1_epi16(255)); }
    static V packus(V a, V b) { return _mm_packus_epi16(a, b); }
    // 32-bit lanes: pairs of 16-bit lanes multiplied and summed, and back
    // to 16 bits (the order of `interleave`'s two halves kept).
    static V madd(V a, V b) { return _mm_madd_epi16(a, b); }
    static V add32(V a, V b) { return _mm_add_epi32(a, b); }
    static V sra32(V v, int n) { return _mm_srai_epi32(v, n); }
    static V packs32(V a, V b) { return _mm_packs_epi32(a, b); }
    // Red, green and blue of pixels [0, 2 × lanes) as pairs, and their
    // alpha as bytes, saturated to bytes, to BGRA words.
    static void storePixels(std::uint32_t* out, V r0, V r1, V g0, V g1, V b0, V b1, V a) {
        const V r = _mm_packus_epi16(r0, r1), g = _mm_packus_epi16(g0, g1), b = _mm_packus_epi16(b0, b1);
        const V bgLo = _mm_unpacklo_epi8(b, g), bgHi = _mm_unpackhi_epi8(b, g);
        const V raLo = _mm_unpacklo_epi8(r, a), raHi = _mm_unpackhi_epi8(r, a);
        auto* o = reinterpret_cast<__m128i*>(out);
        _mm_storeu_si128(o, _mm_unpacklo_epi16(bgLo, raLo));
        _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(bgLo, raLo));
        _mm_storeu_si128(o + 2, _mm_unpacklo_epi16(bgHi, raHi));
        _mm_storeu_si128(o + 3, _mm_unpackhi_epi16(bgHi, raHi));
    }
};

}  // namespace

void yuvRowsSse2(const YuvRows& j, int first, int count) { yuvRows<Sse2>(j, first, count); }

}  // namespace klipo::ff::rows
