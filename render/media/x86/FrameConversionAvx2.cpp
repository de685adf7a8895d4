// The converter's row loops with AVX2; built for it, and run only where the
// processor has it.

#include <immintrin.h>

#include "render/media/FrameConversionRows.hpp"

namespace klipo::ff::rows {

namespace {

// Sixteen 16-bit lanes in two halves the unpacking instructions keep apart:
// a pair of vectors holds pixels 0–7 and 16–23 in one, 8–15 and 24–31 in
// the other.
struct Avx2 {
    using V = __m256i;
    // A pair of vectors covers 32 pixels, which is what one `storePixels` call writes.
    static constexpr int lanes = 16;

    static V set1(std::int16_t v) { return _mm256_set1_epi16(v); }
    // Even lanes get `lo` and odd lanes `hi`, the layout `madd` needs against `interleave`'s
    // output. The casts to unsigned keep a negative `lo` from spreading its sign bits over `hi`:
    // (-1, 2) gives 0x0002FFFF.
    static V pairs(std::int16_t lo, std::int16_t hi) {
        return _mm256_set1_epi32(int(std::uint16_t(lo) | std::uint32_t(std::uint16_t(hi)) << 16));
    }
    static V load(const std::int16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static V load(const std::uint16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static void store(std::int16_t* p, V v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    // Reads 16 bytes. The widening crosses the halves, so unlike `bytePairs` the lanes come out in
    // plain pixel order.
    static V loadBytes(const std::uint8_t* p) {
        return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    }
    static V loadPairedBytes(const std::uint8_t* p, bool second) {
        const V w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        return second ? _mm256_srli_epi16(w, 8) : _mm256_and_si256(w, _mm256_set1_epi16(0xFF));
    }
    // Packing works within halves: the halves are put back in order.
    static V loadPairedWords(const std::uint16_t* p, bool second) {
        // Reads 32 words. The wanted word must end up sign-extended, because the pack saturates as
        // signed: 0xFFC0 taken as 65472 would become 32767, while as -64 it keeps its bits.
        V a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        V b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 16));
        if (!second) a = _mm256_slli_epi32(a, 16), b = _mm256_slli_epi32(b, 16);
        // The pack leaves the quarters as a0 b0 a1 b1; 0xD8 picks quarters 0, 2, 1, 3 and so
        // restores a0 a1 b0 b1.
        return _mm256_permute4x64_epi64(_mm256_packs_epi32(_mm256_srai_epi32(a, 16), _mm256_srai_epi32(b, 16)), 0xD8);
    }
    static void bytePairs(const std::uint8_t* p, V& lo, V& hi) {
        const V b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        lo = _mm256_unpacklo_epi8(b, _mm256_setzero_si256());
        hi = _mm256_unpackhi_epi8(b, _mm256_setzero_si256());
    }
    // With pixels 0–15 in `a` and 16–31 in `b`, 0x20 joins the two low halves (0–7, 16–23) and
    // 0x31 the two high ones (8–15, 24–31), matching `bytePairs`.
    static void pair(V a, V b, V& lo, V& hi) {
        lo = _mm256_permute2x128_si256(a, b, 0x20);
        hi = _mm256_permute2x128_si256(a, b, 0x31);
    }
    static void interleave(V even, V odd, V& lo, V& hi) {
        lo = _mm256_unpacklo_epi16(even, odd);
        hi = _mm256_unpackhi_epi16(even, odd);
    }
    static V add(V a, V b) { return _mm256_add_epi16(a, b); }
    static V sub(V a, V b) { return _mm256_sub_epi16(a, b); }
    static V mullo(V a, V b) { return _mm256_mullo_epi16(a, b); }
    static V mulhiu(V a, V b) { return _mm256_mulhi_epu16(a, b); }
    static V andv(V a, V b) { return _mm256_and_si256(a, b); }
    // The count travels in a register because `n` is only known at run time; a count above 15
    // clears every lane.
    static V sll(V v, int n) { return _mm256_sll_epi16(v, _mm_cvtsi32_si128(n)); }
    static V srl(V v, int n) { return _mm256_srl_epi16(v, _mm_cvtsi32_si128(n)); }
    static V slli1(V v) { return _mm256_slli_epi16(v, 1); }
    static V slli2(V v) { return _mm256_slli_epi16(v, 2); }
    static V srli7(V v) { return _mm256_srli_epi16(v, 7); }
    static V srli8(V v) { return _mm256_srli_epi16(v, 8); }
    // Compares as signed, so -5 becomes 0 and 300 becomes 255; the lanes stay 16 bits wide.
    static V clamp8(V v) {
        return _mm256_min_epi16(_mm256_max_epi16(v, _mm256_setzero_si256()), _mm256_set1_epi16(255));
    }
    // Packs within halves, which turns the split order of `pair` and `bytePairs` back into pixel
    // order without a permute.
    static V packus(V a, V b) { return _mm256_packus_epi16(a, b); }
    static V madd(V a, V b) { return _mm256_madd_epi16(a, b); }
    static V add32(V a, V b) { return _mm256_add_epi32(a, b); }
    static V sra32(V v, int n) { return _mm256_srai_epi32(v, n); }
    // Undoes `interleave`: sums 0–3 and 8–11 from `a` with 4–7 and 12–15 from `b` come out as
    // lanes 0–15 in order. Sums outside 16 bits saturate.
    static V packs32(V a, V b) { return _mm256_packs_epi32(a, b); }
    static void storePixels(std::uint32_t* out, V r0, V r1, V g0, V g1, V b0, V b1, V a) {
        // Packed, each colour is in pixel order; unpacked to words, each
        // half holds four pixels of its own sixteen.
        const V r = _mm256_packus_epi16(r0, r1), g = _mm256_packus_epi16(g0, g1), b = _mm256_packus_epi16(b0, b1);
        const V bgLo = _mm256_unpacklo_epi8(b, g), bgHi = _mm256_unpackhi_epi8(b, g);
        const V raLo = _mm256_unpacklo_epi8(r, a), raHi = _mm256_unpackhi_epi8(r, a);
        // After this step q0 holds pixels 0–3 and 16–19, q1 4–7 and 20–23, q2 8–11 and 24–27, q3
        // 12–15 and 28–31.
        const V q0 = _mm256_unpacklo_epi16(bgLo, raLo), q1 = _mm256_unpackhi_epi16(bgLo, raLo);
        const V q2 = _mm256_unpacklo_epi16(bgHi, raHi), q3 = _mm256_unpackhi_epi16(bgHi, raHi);
        auto* o = reinterpret_cast<__m256i*>(out);
        // Low halves give pixels 0–7 and 8–15, high halves 16–23 and 24–31, so the four stores
        // must keep this pairing to write the 32 pixels in sequence.
        _mm256_storeu_si256(o, _mm256_permute2x128_si256(q0, q1, 0x20));
        _mm256_storeu_si256(o + 1, _mm256_permute2x128_si256(q2, q3, 0x20));
        _mm256_storeu_si256(o + 2, _mm256_permute2x128_si256(q0, q1, 0x31));
        _mm256_storeu_si256(o + 3, _mm256_permute2x128_si256(q2, q3, 0x31));
    }
};

}  // namespace

// `Avx2` is local to this file, so this instantiation is too, and no other file can be linked to a
// copy holding AVX2 instructions.
void yuvRowsAvx2(const YuvRows& j, int first, int count) { yuvRows<Avx2>(j, first, count); }

}  // namespace klipo::ff::rows
