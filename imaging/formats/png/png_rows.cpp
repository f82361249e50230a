// Undoing the row filters of 8-bit, three- and four-sample rows, and their
// copy into the bitmap's blue-green-red rows and alpha rows, for the reader's
// whole-image path (png_read.cpp). The results are the bytes libpng makes of
// the same rows: the filters' arithmetic is exact (modulo 256), whatever the
// order of the work.
#include <bit>
#include <cstdlib>
#include <cstring>

#include "imaging/formats/png/png_p.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ie::pngcodec {

namespace {

uint8_t PaethOf(int A, int B, int C) {
  const int p = A + B - C;
  const int pa = std::abs(p - A), pb = std::abs(p - B), pc = std::abs(p - C);
  if (pa <= pb && pa <= pc) return static_cast<uint8_t>(A);
  return static_cast<uint8_t>(pb <= pc ? B : C);
}

// Any pixel size, a byte at a time: the first pixel and rows of odd sizes.
void UnfilterScalar(uint8_t Filter, uint8_t* Row, const uint8_t* Prev, size_t Bytes, size_t Bpp, size_t From) {
  for (size_t i = From; i < Bytes; ++i) {
    const int a = i >= Bpp ? Row[i - Bpp] : 0;
    const int b = Prev ? Prev[i] : 0;
    const int c = i >= Bpp && Prev ? Prev[i - Bpp] : 0;
    switch (Filter) {
      case 1: Row[i] = static_cast<uint8_t>(Row[i] + a); break;
      case 2: Row[i] = static_cast<uint8_t>(Row[i] + b); break;
      case 3: Row[i] = static_cast<uint8_t>(Row[i] + ((a + b) >> 1)); break;
      case 4: Row[i] = static_cast<uint8_t>(Row[i] + PaethOf(a, b, c)); break;
      default: break;
    }
  }
}

#if defined(__SSE2__)
inline __m128i Load32(const uint8_t* P) {
  uint32_t v;
  std::memcpy(&v, P, 4);
  return _mm_cvtsi32_si128(static_cast<int>(v));
}
inline void Store32(uint8_t* P, __m128i V) {
  const auto v = static_cast<uint32_t>(_mm_cvtsi128_si32(V));
  std::memcpy(P, &v, 4);
}

// The left-dependent filters (sub, average, Paeth) one pixel at a time in
// the low lanes of a vector. Pixels of three bytes load and store four; the
// fourth lane's addend is masked to 0, so the next pixel's filtered byte is
// written back unchanged. The last pixel of a three-byte row goes through
// the scalar loop, which stays inside the row.
template <int Filter, size_t Bpp>
void UnfilterPixels(uint8_t* Row, const uint8_t* Prev, size_t Bytes) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i keep = _mm_cvtsi32_si128(0x00FFFFFF);
  const __m128i one = _mm_set1_epi8(1);
  __m128i a = zero, c = zero;  // left and upper left, as bytes
  size_t i = 0;
  for (; i + 4 <= Bytes; i += Bpp) {
    const __m128i x = Load32(Row + i);
    const __m128i b = Prev ? Load32(Prev + i) : zero;
    __m128i add;
    if constexpr (Filter == 1) {
      add = a;
    } else if constexpr (Filter == 3) {
      // The floor of (a + b) / 2: the rounded-up average less the odd bit.
      add = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
    } else {
      const __m128i a16 = _mm_unpacklo_epi8(a, zero), b16 = _mm_unpacklo_epi8(b, zero);
      const __m128i c16 = _mm_unpacklo_epi8(c, zero);
      const __m128i bc = _mm_sub_epi16(b16, c16), ac = _mm_sub_epi16(a16, c16);
      const __m128i sum = _mm_add_epi16(bc, ac);
      const __m128i pa = _mm_max_epi16(bc, _mm_sub_epi16(zero, bc));
      const __m128i pb = _mm_max_epi16(ac, _mm_sub_epi16(zero, ac));
      const __m128i pc = _mm_max_epi16(sum, _mm_sub_epi16(zero, sum));
      const __m128i least = _mm_min_epi16(pa, _mm_min_epi16(pb, pc));
      const __m128i isA = _mm_cmpeq_epi16(least, pa);
      const __m128i isB = _mm_andnot_si128(isA, _mm_cmpeq_epi16(least, pb));
      const __m128i isC = _mm_andnot_si128(_mm_or_si128(isA, isB), _mm_set1_epi16(-1));
      const __m128i pick = _mm_or_si128(_mm_or_si128(_mm_and_si128(isA, a16), _mm_and_si128(isB, b16)),
                                        _mm_and_si128(isC, c16));
      add = _mm_packus_epi16(pick, zero);
    }
    if constexpr (Bpp == 4) {
      // Every lane above the pixel's four is 0 in x, b and so in a and c.
      a = _mm_add_epi8(x, add);
      Store32(Row + i, a);
      c = b;
    } else {
      a = _mm_and_si128(_mm_add_epi8(x, _mm_and_si128(add, keep)), keep);
      Store32(Row + i, _mm_or_si128(a, _mm_andnot_si128(keep, x)));
      c = _mm_and_si128(b, keep);
    }
  }
  UnfilterScalar(Filter, Row, Prev, Bytes, Bpp, i);
}
#endif

}  // namespace

bool UnfilterRow(uint8_t Filter, uint8_t* Row, const uint8_t* Prev, size_t Bytes, size_t Bpp) {
  if (Filter > 4) return false;
  if (Filter == 0 || (Filter == 2 && Prev == nullptr)) return true;
  if (Filter == 2) {
    size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= Bytes; i += 16)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(Row + i),
                       _mm_add_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Row + i)),
                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(Prev + i))));
#endif
    for (; i < Bytes; ++i) Row[i] = static_cast<uint8_t>(Row[i] + Prev[i]);
    return true;
  }
#if defined(__SSE2__)
  if (Bpp == 3 || Bpp == 4) {
    auto run = [&]<size_t N>() {
      if (Filter == 1) UnfilterPixels<1, N>(Row, Prev, Bytes);
      if (Filter == 3) UnfilterPixels<3, N>(Row, Prev, Bytes);
      if (Filter == 4) UnfilterPixels<4, N>(Row, Prev, Bytes);
    };
    if (Bpp == 4)
      run.template operator()<4>();
    else
      run.template operator()<3>();
    return true;
  }
#endif
  UnfilterScalar(Filter, Row, Prev, Bytes, Bpp, 0);
  return true;
}

namespace {

// Reverse: red first in, blue first out; otherwise the order is kept.
template <bool Reverse>
void Split(const uint8_t* __restrict In, uint8_t* __restrict Colour, uint8_t* __restrict Alpha, uint32_t Width) {
  uint32_t x = 0;
  // Four pixels at a time through 32-bit words (little-endian byte order): a
  // pixel R G B A read as a word, byte-reversed and shifted, is B G R.
  auto three = [](uint32_t P) { return Reverse ? __builtin_bswap32(P) >> 8 : P & 0xFFFFFF; };
  for (; std::endian::native == std::endian::little && x + 4 <= Width; x += 4, In += 16, Colour += 12, Alpha += 4) {
    uint32_t p[4];
    std::memcpy(p, In, 16);
    const uint32_t q0 = three(p[0]), q1 = three(p[1]), q2 = three(p[2]), q3 = three(p[3]);
    const uint32_t c0 = q0 | (q1 << 24);
    const uint32_t c1 = (q1 >> 8) | (q2 << 16);
    const uint32_t c2 = (q2 >> 16) | (q3 << 8);
    std::memcpy(Colour, &c0, 4);
    std::memcpy(Colour + 4, &c1, 4);
    std::memcpy(Colour + 8, &c2, 4);
    Alpha[0] = static_cast<uint8_t>(p[0] >> 24);
    Alpha[1] = static_cast<uint8_t>(p[1] >> 24);
    Alpha[2] = static_cast<uint8_t>(p[2] >> 24);
    Alpha[3] = static_cast<uint8_t>(p[3] >> 24);
  }
  for (; x < Width; ++x, In += 4, Colour += 3) {
    Colour[0] = In[Reverse ? 2 : 0];
    Colour[1] = In[1];
    Colour[2] = In[Reverse ? 0 : 2];
    *Alpha++ = In[3];
  }
}

}  // namespace

void SplitAlpha(const uint8_t* In, uint8_t* Colour, uint8_t* Alpha, uint32_t Width, bool Reverse) {
  if (Reverse)
    Split<true>(In, Colour, Alpha, Width);
  else
    Split<false>(In, Colour, Alpha, Width);
}

void RGBToBGR(const uint8_t* __restrict In, uint8_t* __restrict Out, uint32_t Width) {
  for (uint32_t x = 0; x < Width; ++x, In += 3, Out += 3) {
    Out[0] = In[2];
    Out[1] = In[1];
    Out[2] = In[0];
  }
}

}  // namespace ie::pngcodec
