// The converter's row loops with AVX-512 (F and BW); built for it, and run
// only where the processor has it.

#include <immintrin.h>

#include "render/media/FrameConversionRows.hpp"

namespace klipo::ff::rows {

namespace {

// Thirty-two 16-bit lanes in four quarters the unpacking instructions keep
// apart: a pair of vectors holds pixels 16q to 16q + 7 of each quarter q in
// one, 16q + 8 to 16q + 15 in the other.
struct Avx512 {
    using V = __m512i;
    static constexpr int lanes = 32;

    static V set1(std::int16_t v) { return _mm512_set1_epi16(v); }
    static V pairs(std::int16_t lo, std::int16_t hi) {
        return _mm512_set1_epi32(int(std::uint16_t(lo) | std::uint32_t(std::uint16_t(hi)) << 16));
    }
    static V load(const std::int16_t* p) { return _mm512_loadu_si512(p); }
    static V load(const std::uint16_t* p) { return _mm512_loadu_si512(p); }
    static void store(std::int16_t* p, V v) { _mm512_storeu_si512(p, v); }
    static V loadBytes(const std::uint8_t* p) {
        return _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
    }
    static V loadPairedBytes(const std::uint8_t* p, bool second) {
        const V w = _mm512_loadu_si512(p);
        return second ? _mm512_srli_epi16(w, 8) : _mm512_and_si512(w, _mm512_set1_epi16(0xFF));
    }
    static V loadPairedWords(const std::uint16_t* p, bool second) {
        const V first = _mm512_set_epi16(62, 60, 58, 56, 54, 52, 50, 48, 46, 44, 42, 40, 38, 36, 34, 32, 30, 28, 26, 24,
                                         22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2, 0);
        const V index = _mm512_add_epi16(first, _mm512_set1_epi16(second));
        return _mm512_permutex2var_epi16(_mm512_loadu_si512(p), index, _mm512_loadu_si512(p + 32));
    }
    static void bytePairs(const std::uint8_t* p, V& lo, V& hi) {
        const V b = _mm512_loadu_si512(p);
        lo = _mm512_unpacklo_epi8(b, _mm512_setzero_si512());
        hi = _mm512_unpackhi_epi8(b, _mm512_setzero_si512());
    }
    static void pair(V a, V b, V& lo, V& hi) {
        lo = _mm512_permutex2var_epi64(a, _mm512_setr_epi64(0, 1, 4, 5, 8, 9, 12, 13), b);
        hi = _mm512_permutex2var_epi64(a, _mm512_setr_epi64(2, 3, 6, 7, 10, 11, 14, 15), b);
    }
    static void interleave(V even, V odd, V& lo, V& hi) {
        lo = _mm512_unpacklo_epi16(even, odd);
        hi = _mm512_unpackhi_epi16(even, odd);
    }
    static V add(V a, V b) { return _mm512_add_epi16(a, b); }
    static V sub(V a, V b) { return _mm512_sub_epi16(a, b); }
    static V mullo(V a, V b) { return _mm512_mullo_epi16(a, b); }
    static V mulhiu(V a, V b) { return _mm512_mulhi_epu16(a, b); }
    static V andv(V a, V b) { return _mm512_and_si512(a, b); }
    static V sll(V v, int n) { return _mm512_sll_epi16(v, _mm_cvtsi32_si128(n)); }
    static V srl(V v, int n) { return _mm512_srl_epi16(v, _mm_cvtsi32_si128(n)); }
    static V slli1(V v) { return _mm512_slli_epi16(v, 1); }
    static V slli2(V v) { return _mm512_slli_epi16(v, 2); }
    static V srli7(V v) { return _mm512_srli_epi16(v, 7); }
    static V srli8(V v) { return _mm512_srli_epi16(v, 8); }
    static V clamp8(V v) {
        return _mm512_min_epi16(_mm512_max_epi16(v, _mm512_setzero_si512()), _mm512_set1_epi16(255));
    }
    static V packus(V a, V b) { return _mm512_packus_epi16(a, b); }
    static V madd(V a, V b) { return _mm512_madd_epi16(a, b); }
    static V add32(V a, V b) { return _mm512_add_epi32(a, b); }
    // Masked with every lane: GCC 12's unmasked form reads an undefined
    // vector its own warnings then report.
    static V sra32(V v, int n) { return _mm512_mask_srai_epi32(v, __mmask16(0xFFFF), v, unsigned(n)); }
    static V packs32(V a, V b) { return _mm512_packs_epi32(a, b); }
    static void storePixels(std::uint32_t* out, V r0, V r1, V g0, V g1, V b0, V b1, V a) {
        // Packed, each colour is in pixel order; unpacked to words, each
        // quarter holds four pixels of its own sixteen: the quarters are
        // transposed into place.
        const V r = _mm512_packus_epi16(r0, r1), g = _mm512_packus_epi16(g0, g1), b = _mm512_packus_epi16(b0, b1);
        const V bgLo = _mm512_unpacklo_epi8(b, g), bgHi = _mm512_unpackhi_epi8(b, g);
        const V raLo = _mm512_unpacklo_epi8(r, a), raHi = _mm512_unpackhi_epi8(r, a);
        const V q0 = _mm512_unpacklo_epi16(bgLo, raLo), q1 = _mm512_unpackhi_epi16(bgLo, raLo);
        const V q2 = _mm512_unpacklo_epi16(bgHi, raHi), q3 = _mm512_unpackhi_epi16(bgHi, raHi);
        const V halves = _mm512_setr_epi64(0, 1, 2, 3, 8, 9, 10, 11), otherHalves = _mm512_setr_epi64(4, 5, 6, 7, 12, 13, 14, 15);
        V out0, out1, out2, out3;
        pair(_mm512_permutex2var_epi64(q0, halves, q1), _mm512_permutex2var_epi64(q2, halves, q3), out0, out1);
        pair(_mm512_permutex2var_epi64(q0, otherHalves, q1), _mm512_permutex2var_epi64(q2, otherHalves, q3), out2, out3);
        _mm512_storeu_si512(out, out0);
        _mm512_storeu_si512(out + 16, out1);
        _mm512_storeu_si512(out + 32, out2);
        _mm512_storeu_si512(out + 48, out3);
    }
};

}  // namespace

void yuvRowsAvx512(const YuvRows& j, int first, int count) { yuvRows<Avx512>(j, first, count); }

}  // namespace klipo::ff::rows
