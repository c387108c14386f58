/*
 * Works out a 64-byte window's separator, digit, point and minus masks with SSE2, AVX2 or AVX-512
 * byte compares, and lists the forms this processor can run. Each form sets bit k of a mask for
 * byte k of the window; FastMasks uses the last form listed, chosen once when kMasks is
 * initialised.
 */
#include "TDecimalScanner.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KARTLO_X86 1
#endif

namespace kartlo {
namespace {

#if defined(KARTLO_X86)

/// Bit k for each byte k of the 16 at `v` that the compare marks, moved to `shift`.
std::uint64_t Bits(__m128i marked, unsigned shift) {
  return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(marked))) << shift;
}

TDecimalScanner::Masks Sse2Masks(const char* p) {
  TDecimalScanner::Masks m;
  const __m128i space = _mm_set1_epi8(0x21);
  const __m128i del = _mm_set1_epi8(0x7F);
  const __m128i comma = _mm_set1_epi8(',');
  const __m128i belowZero = _mm_set1_epi8('0' - 1);
  const __m128i aboveNine = _mm_set1_epi8('9' + 1);
  const __m128i point = _mm_set1_epi8('.');
  const __m128i minus = _mm_set1_epi8('-');
  // Four 16-byte loads cover the window; quarter q's sixteen bits land at bits 16q to 16q + 15.
  for (unsigned q = 0; q < TDecimalScanner::kWindow / 16; ++q) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * q));
    // Signed: bytes from 0x80 up are below 0x21, and separators as well.
    const __m128i separator = _mm_or_si128(
        _mm_cmplt_epi8(v, space), _mm_or_si128(_mm_cmpeq_epi8(v, del), _mm_cmpeq_epi8(v, comma)));
    // A byte is a digit when strictly between '0' - 1 and '9' + 1; both bounds are below 0x80, so
    // the signed compare agrees with the unsigned one.
    const __m128i digit =
        _mm_and_si128(_mm_cmpgt_epi8(v, belowZero), _mm_cmplt_epi8(v, aboveNine));
    m.separators |= Bits(separator, 16 * q);
    m.digits |= Bits(digit, 16 * q);
    m.points |= Bits(_mm_cmpeq_epi8(v, point), 16 * q);
    m.minus |= Bits(_mm_cmpeq_epi8(v, minus), 16 * q);
  }
  return m;
}

__attribute__((target("avx2"))) TDecimalScanner::Masks Avx2Masks(const char* p) {
  TDecimalScanner::Masks m;
  const __m256i space = _mm256_set1_epi8(0x21);
  const __m256i del = _mm256_set1_epi8(0x7F);
  const __m256i comma = _mm256_set1_epi8(',');
  const __m256i belowZero = _mm256_set1_epi8('0' - 1);
  const __m256i aboveNine = _mm256_set1_epi8('9' + 1);
  const __m256i point = _mm256_set1_epi8('.');
  const __m256i minus = _mm256_set1_epi8('-');
  for (unsigned h = 0; h < 2; ++h) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * h));
    // AVX2 has only a greater-than byte compare, so "v below 0x21" is written as "0x21 greater
    // than v".
    const __m256i separator =
        _mm256_or_si256(_mm256_cmpgt_epi8(space, v),
                        _mm256_or_si256(_mm256_cmpeq_epi8(v, del), _mm256_cmpeq_epi8(v, comma)));
    const __m256i digit =
        _mm256_and_si256(_mm256_cmpgt_epi8(v, belowZero), _mm256_cmpgt_epi8(aboveNine, v));
    const unsigned shift = 32 * h;
    // _mm256_movemask_epi8 returns an int whose top bit is byte 31's; going through unsigned keeps
    // it from sign-extending over bits 32 to 63.
    m.separators |= std::uint64_t{static_cast<unsigned>(_mm256_movemask_epi8(separator))} << shift;
    m.digits |= std::uint64_t{static_cast<unsigned>(_mm256_movemask_epi8(digit))} << shift;
    m.points |= std::uint64_t{static_cast<unsigned>(
                    _mm256_movemask_epi8(_mm256_cmpeq_epi8(v, point)))}
                << shift;
    m.minus |= std::uint64_t{static_cast<unsigned>(
                   _mm256_movemask_epi8(_mm256_cmpeq_epi8(v, minus)))}
               << shift;
  }
  return m;
}

__attribute__((target("avx512f,avx512bw"))) TDecimalScanner::Masks Avx512Masks(const char* p) {
  TDecimalScanner::Masks m;
  // One 64-byte load covers the whole window, and the mask compares give its 64 bits directly.
  const __m512i v = _mm512_loadu_si512(p);
  m.separators = _mm512_cmplt_epi8_mask(v, _mm512_set1_epi8(0x21)) |
                 _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(0x7F)) |
                 _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(','));
  m.digits = _mm512_cmpgt_epi8_mask(v, _mm512_set1_epi8('0' - 1)) &
             _mm512_cmplt_epi8_mask(v, _mm512_set1_epi8('9' + 1));
  m.points = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('.'));
  m.minus = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('-'));
  return m;
}

#endif

}  // namespace

std::vector<TDecimalScanner::MaskLevel> TDecimalScanner::MaskLevels() {
  // The plain form is always listed first, so the list is never empty and back() in ChooseMasks
  // always finds a form.
  std::vector<MaskLevel> levels = {{"plain", &PlainMasks}};
#if defined(KARTLO_X86)
  levels.push_back({"sse2", &Sse2Masks});
  // kMasks is set during static initialisation, possibly before the runtime's own constructors
  // run, and GCC requires this call before __builtin_cpu_supports in that case.
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) levels.push_back({"avx2", &Avx2Masks});
  if (__builtin_cpu_supports("avx512bw")) levels.push_back({"avx512bw", &Avx512Masks});
#endif
  return levels;
}

TDecimalScanner::MaskFunction TDecimalScanner::ChooseMasks() { return MaskLevels().back().masks; }

}  // namespace kartlo
