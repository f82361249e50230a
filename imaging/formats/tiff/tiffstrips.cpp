// TIFF strip and tile decoding: reads a page's strips or tiles, undoes the
// compression row by row, unpacks the samples, undoes the horizontal
// predictor and converts each row into the bitmap's pixel format, alpha
// going to the reader's mask.
//
// Every read stays inside its buffer: a strip is read as far as the stream
// holds it, rows the data does not cover are left as allocated (or zero),
// inflated data is limited to the rows the strip can hold, and combinations
// of samples this reader cannot convert set the abort flag rather than
// leaving blank rows behind.
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/formats/codecframe.h"
#include "imaging/formats/inflate.h"
#include "imaging/formats/jpeg/jpeg.h"
#include "imaging/formats/tiff/bitreverse_p.h"
#include "imaging/formats/tiff/ccitt.h"
#include "imaging/formats/tiff/tiffdecode_p.h"
#include "imaging/formats/tiff/tifflzw.h"
#include "imaging/io/colorrowplain.h"
#include "imaging/io/iccprofile.h"
#include "imaging/io/ioparams.h"
#include "imaging/model/iebitmap.h"
#include "imaging/model/iemask.h"

namespace ie {

namespace {

const auto& kReverse = IEReverseBits;

// The largest row and strip this decoder handles (the coders take 32-bit
// lengths).
constexpr int64_t kMaxBytes = 0x7FFFFFF0;

bool IsGrey(const TTIFFVars& V) { return V.PhotometricInterpretation == 0 || V.PhotometricInterpretation == 1; }

bool IsYCbCr21(const TTIFFVars& V) {
  return V.PhotometricInterpretation == 6 && V.SamplesPerPixel == 3 && V.BitsPerSample == 8 &&
         V.YCbCrSubSampling[0] == 2 && V.YCbCrSubSampling[1] == 1;
}

// Bytes of one stored row of Width pixels (Samples samples a pixel).
int64_t StoredRowBytes(const TTIFFVars& V, int32_t Width, int32_t Samples) {
  if (Samples == V.SamplesPerPixel && IsYCbCr21(V)) return (static_cast<int64_t>(Width) + 1) / 2 * 4;
  return (static_cast<int64_t>(Samples) * Width * V.BitsPerSample + 7) / 8;
}

// Buffers the row sources of one page share, so that each strip does not
// allocate its own.
struct TRowBuffers {
  std::vector<uint8_t> Inflated;
  std::unique_ptr<TIEInflater> Inflater;
  // The compressed strip or tile read last.
  std::vector<uint8_t> Chunk;
};

// One strip or tile (or one plane of it) held in memory, decompressed row by
// row.
class TRowSource {
 public:
  TRowSource(const TTIFFVars& V, const uint8_t* Data, int64_t Size, int32_t Width, int32_t Samples, int32_t Rows,
             TRowBuffers& Shared)
      : fV(V),
        fData(Data),
        fSize(Size),
        fWidth(Width),
        fRows(Rows),
        fInflated(Shared.Inflated),
        fInflater(Shared.Inflater) {
    fB = StoredRowBytes(V, Width, Samples);
    fBuf.resize(static_cast<size_t>(fB) + 8, 0);
  }
  ~TRowSource() {
    if (fLZWRows)
      IEEndTIFFLZW(fLZW);
    else if (fLZW != nullptr && fV.LZWDecompFunc != nullptr)
      fV.LZWDecompFunc(nullptr, 0, fLZW, fV.FillOrder);
  }
  TRowSource(const TRowSource&) = delete;
  TRowSource& operator=(const TRowSource&) = delete;

  int64_t RowBytes() const { return fB; }
  // The input is used up (the bilevel loop stops there).
  bool Exhausted() const {
    if (fV.Compression == 3 || fV.Compression == 4) return fBitPos >= fSize * 8;
    if (fV.Compression == 1 || fV.Compression == 2 || fV.Compression == 32773) return fConsumed >= fSize;
    return false;
  }
  // A data error that ends the strip after the rows decoded.
  bool DataError() const { return fDataError; }

  // The next stored row (RowBytes bytes, 8 more readable); nullptr when the
  // data cannot be decoded at all (the strip ends with the abort flag).
  const uint8_t* Next() {
    fWritable = true;
    const uint8_t* row = nullptr;
    int32_t fill = fV.FillOrder;
    switch (fV.Compression) {
      case 1: {
        // Whole rows of whole bytes are read where they are (and changed in
        // the buffer); others are copied and completed with zeros.
        const int64_t n = std::clamp<int64_t>(fSize - fConsumed, 0, fB);
        const bool reverse = fill == 2;
        if (fV.BitsPerSample >= 8 && n == fB && !reverse) {
          row = fData + fConsumed;
          fWritable = false;
        } else {
          if (n > 0) std::memcpy(fBuf.data(), fData + fConsumed, static_cast<size_t>(n));
          std::memset(fBuf.data() + n, 0, static_cast<size_t>(fB - n));
          if (reverse)
            for (int64_t i = 0; i < fB; ++i) fBuf[static_cast<size_t>(i)] = kReverse[fBuf[static_cast<size_t>(i)]];
          row = fBuf.data();
        }
        fConsumed += fB;
        break;
      }
      case 2: {
        int64_t left = std::max<int64_t>(fSize - fConsumed, 0);
        fConsumed += IEDecodeCCITTRowMH(fBuf.data(), fData + std::min(fConsumed, fSize), static_cast<int32_t>(left),
                                        fWidth, fill);
        row = fBuf.data();
        break;
      }
      case 3:
        if (fV.T4Options & 1)
          fBitPos =
              IEDecodeCCITTRow2D(fBuf.data(), fData, static_cast<int32_t>(fSize), fWidth, fRef, fBitPos, fill, true);
        else
          fBitPos = IEDecodeCCITTRow1D(fBuf.data(), fData, static_cast<int32_t>(fSize), fWidth, fBitPos, fill);
        row = fBuf.data();
        break;
      case 4:
        fBitPos = IEDecodeCCITTRow2D(fBuf.data(), fData, static_cast<int32_t>(fSize), fWidth, fRef, fBitPos, fill,
                                     (fV.T4Options & 4) != 0);
        row = fBuf.data();
        break;
      case 5: row = NextLZW(); break;
      case 8:
      case 32946: row = NextInflated(); break;
      case 32773: row = NextPackBits(); break;
      default: return nullptr;
    }
    ++fRow;
    return row;
  }

  // Where the row Next gave may be changed: the row itself, or a buffer of
  // RowBytes + 8 bytes when the row is the decoder's own.
  uint8_t* Writable(const uint8_t* Row) { return fWritable ? const_cast<uint8_t*>(Row) : fBuf.data(); }

 private:
  const uint8_t* NextLZW() {
    if (fV.LZWDecompFunc == nullptr) return nullptr;
    if (fLZW == nullptr && fRow == 0) {
      if (fV.LZWDecompFunc == IEDecompressTIFFLZW) {
        // Our own decoder: its rows are read where it decoded them.
        fLZW = IEBeginTIFFLZW(fData, static_cast<size_t>(fSize), static_cast<int32_t>(fB), fV.FillOrder);
        fLZWRows = true;
      } else {
        // A replaced decoder knows no length: it gets the strip followed
        // by zero bytes.
        fPadded.assign(fData, fData + fSize);
        fPadded.resize(static_cast<size_t>(fSize) + 16, 0);
      }
    }
    if (fLZWRows) {
      fWritable = false;
      return IENextTIFFLZWRow(fLZW);
    }
    // (A null buffer would be the decoder's closing call: an empty strip
    // passes a buffer of its own.)
    uint8_t* src = !fPadded.empty() ? fPadded.data() : fEmpty;
    uint8_t* out = fV.LZWDecompFunc(src, static_cast<int32_t>(fB), fLZW, fV.FillOrder);
    if (out == nullptr) return nullptr;
    std::memcpy(fBuf.data(), out, static_cast<size_t>(fB));
    return fBuf.data();
  }

  uint8_t* NextInflated() {
    if (fRow == 0) {
      // Inflated at once, but never past the rows the strip can hold.
      const int64_t want = fB * fRows;
      // (8 bytes of slack: unpacking reads a byte past a row.)
      if (fInflated.size() < static_cast<size_t>(want) + 8) fInflated.resize(static_cast<size_t>(want) + 8);
      if (!fInflater) fInflater = std::make_unique<TIEInflater>();
      int64_t outDone = 0;
      // Bytes of fill order 2 hold their bits in reverse: they are put back
      // in order before inflating.
      const uint8_t* in = fData;
      if (fV.FillOrder == 2 && fSize > 0) {
        fPadded.resize(static_cast<size_t>(fSize));
        for (int64_t i = 0; i < fSize; ++i) fPadded[static_cast<size_t>(i)] = kReverse[fData[i]];
        in = fPadded.data();
      }
      if (fSize == 0) {
        // An empty strip is refused, as zlib refuses input that lets it make
        // no progress.
        fDataError = want > 0;
      } else if (size_t whole = 0; fInflater->InflateWholeZlib(in, static_cast<size_t>(fSize), fInflated.data(),
                                                               static_cast<size_t>(want), whole)) {
        // A sound strip at once; a damaged one below, kept up to its fault.
        outDone = static_cast<int64_t>(whole);
      } else {
        // Whatever libdeflate refused: the rows are kept up to the fault.
        // A stream that ends (early or with its rows) must carry the
        // checksum of its bytes, as a whole strip through libdeflate must: a
        // wrong one is damage the rows do not show. Only a stream longer
        // than the strip, whose end is not read, goes unchecked.
        const TIEInflateResult r = fInflater->Inflate(in, static_cast<size_t>(fSize), fInflated.data(),
                                                      static_cast<size_t>(want), iiwZlibChecked);
        outDone = static_cast<int64_t>(r.OutUsed);
        if (r.Status == iisBadData || r.Status == iisNeedDictionary) fDataError = true;
      }
      // Rows the data does not reach are zero.
      std::memset(fInflated.data() + outDone, 0, static_cast<size_t>(want + 8 - outDone));
    }
    int64_t at = static_cast<int64_t>(fRow) * fB;
    if (at + fB + 8 > static_cast<int64_t>(fInflated.size())) return nullptr;
    return fInflated.data() + at;
  }

  uint8_t* NextPackBits() {
    uint8_t* out = fBuf.data();
    int64_t n = 0;
    bool reverse = fV.FillOrder == 2;
    auto in = [&](int64_t i) { return reverse ? kReverse[fData[i]] : fData[i]; };
    while (n < fB && fConsumed < fSize) {
      auto c = static_cast<int8_t>(in(fConsumed++));
      if (c >= 0) {
        int64_t count = c + 1;
        for (int64_t i = 0; i < count && fConsumed < fSize; ++i) {
          uint8_t b = in(fConsumed++);
          if (n < fB) out[n++] = b;
        }
      } else if (c != -128) {
        if (fConsumed >= fSize) break;
        uint8_t b = in(fConsumed++);
        int64_t count = 1 - c;
        for (int64_t i = 0; i < count && n < fB; ++i) out[n++] = b;
      }
    }
    std::memset(out + n, 0, static_cast<size_t>(fB - n));
    return out;
  }

  const TTIFFVars& fV;
  const uint8_t* fData;
  int64_t fSize;
  int32_t fWidth, fRows;
  int64_t fB = 0;
  int64_t fConsumed = 0, fBitPos = 0;
  int32_t fRow = 0;
  bool fDataError = false;
  bool fWritable = true;
  std::vector<uint8_t> fBuf, fPadded;
  // The fax decoders' reference row (all white at the start of a strip).
  TCCITTReference fRef;
  std::vector<uint8_t>& fInflated;
  std::unique_ptr<TIEInflater>& fInflater;
  void* fLZW = nullptr;
  bool fLZWRows = false;
  uint8_t fEmpty[16] = {};
};

#if defined(__SSE2__)
// The predictor over blocks of whole pixels (16 bytes, or 15 for 3 samples):
// the running sums of each block by doubling shifts, plus the block before's
// last pixel repeated. Out[0, N) is done. Returns where the rest starts.
template <int N>
int64_t UndoPredictor8Blocks(const uint8_t* In, uint8_t* Out, int64_t Count) {
  constexpr int kBlock = 16 / N * N;
  // A pixel's bytes repeated over a vector: V holds them in its first N bytes.
  auto repeat = [](__m128i V) {
    V = _mm_or_si128(V, _mm_slli_si128(V, N));
    V = _mm_or_si128(V, _mm_slli_si128(V, 2 * N));
    if constexpr (4 * N < 16) V = _mm_or_si128(V, _mm_slli_si128(V, 4 * N));
    if constexpr (8 * N < 16) V = _mm_or_si128(V, _mm_slli_si128(V, 8 * N));
    return V;
  };
  int64_t i = N;
  if (Count < N + 16) return i;
  alignas(16) uint8_t first[16] = {};
  std::memcpy(first, Out, N);
  __m128i carry = repeat(_mm_load_si128(reinterpret_cast<const __m128i*>(first)));
  const __m128i pixelMask = _mm_srli_si128(_mm_set1_epi32(-1), 16 - N);
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(In + i));
  uint8_t spill = 0;
  for (; i + 16 <= Count; i += kBlock) {
    v = _mm_add_epi8(v, _mm_slli_si128(v, N));
    v = _mm_add_epi8(v, _mm_slli_si128(v, 2 * N));
    if constexpr (4 * N < 16) v = _mm_add_epi8(v, _mm_slli_si128(v, 4 * N));
    if constexpr (8 * N < 16) v = _mm_add_epi8(v, _mm_slli_si128(v, 8 * N));
    v = _mm_add_epi8(v, carry);
    // What follows the block is read before the block is stored: with 3
    // samples the store reaches the next byte, which may be In's.
    __m128i next = v;
    if (i + kBlock + 16 <= Count) next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(In + i + kBlock));
    if constexpr (kBlock < 16) spill = In[i + kBlock];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + i), v);
    carry = repeat(_mm_and_si128(_mm_srli_si128(v, kBlock - N), pixelMask));
    v = next;
  }
  if constexpr (kBlock < 16) {
    // The byte the last store reached, from its saved value.
    Out[i] = static_cast<uint8_t>(spill + Out[i - N]);
    ++i;
  }
  return i;
}
#endif

// Undoes the horizontal predictor on a row of Count 8-bit samples, Samples a
// pixel: Out[i] = In[i] + Out[i - Samples] (In and Out the same row or apart).
void UndoPredictor8(const uint8_t* In, uint8_t* Out, int64_t Count, int32_t Samples) {
  if (In != Out) std::memcpy(Out, In, static_cast<size_t>(std::min<int64_t>(Samples, Count)));
  int64_t i = Samples;
#if defined(__SSE2__)
  switch (Samples) {
    case 1: i = UndoPredictor8Blocks<1>(In, Out, Count); break;
    case 3: i = UndoPredictor8Blocks<3>(In, Out, Count); break;
    case 4: i = UndoPredictor8Blocks<4>(In, Out, Count); break;
    default: break;
  }
#endif
  for (; i < Count; ++i) Out[i] = static_cast<uint8_t>(In[i] + Out[i - Samples]);
}

// Undoes the horizontal predictor of a row of Count bytes of 8-bit RGB (a
// multiple of 3) and writes it into Out in BGR order: what UndoPredictor8
// followed by the swap of red and blue gives, in one pass (In and Out apart).
#if defined(__x86_64__) || defined(__i386__)
bool TiffCpuSsse3() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0;
  }();
  return has;
}

// Blocks of five pixels: each block's running sums by doubling shifts, plus
// the last pixel before it repeated (one byte shuffle from the block
// before), red and blue swapped by a second shuffle. A store writes a 16th
// byte that the next block (or the tail) writes again. Returns where the
// rest starts.
__attribute__((target("ssse3"))) int64_t UndoPredictorSwapRBBlocks(const uint8_t* In, uint8_t* Out, int64_t Count) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
  const __m128i last = _mm_setr_epi8(12, 13, 14, 12, 13, 14, 12, 13, 14, 12, 13, 14, 12, 13, 14, 12);
  const __m128i first = _mm_setr_epi8(0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0);
  int64_t i = 3;
  if (Count < 3 + 16) return i;
  __m128i carry = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(In)), first);
  for (; i + 16 <= Count; i += 15) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(In + i));
    v = _mm_add_epi8(v, _mm_slli_si128(v, 3));
    v = _mm_add_epi8(v, _mm_slli_si128(v, 6));
    v = _mm_add_epi8(v, _mm_slli_si128(v, 12));
    v = _mm_add_epi8(v, carry);
    carry = _mm_shuffle_epi8(v, last);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + i), _mm_shuffle_epi8(v, order));
  }
  return i;
}
#endif

void UndoPredictorSwapRB8(const uint8_t* In, uint8_t* Out, int64_t Count) {
  if (Count < 3) return;
  Out[0] = In[2], Out[1] = In[1], Out[2] = In[0];
  int64_t i = 3;
#if defined(__x86_64__) || defined(__i386__)
  if (TiffCpuSsse3()) i = UndoPredictorSwapRBBlocks(In, Out, Count);
#endif
  // Out holds the pixel before as blue, green, red.
  for (; i + 3 <= Count; i += 3) {
    const auto r = static_cast<uint8_t>(In[i] + Out[i - 1]), g = static_cast<uint8_t>(In[i + 1] + Out[i - 2]),
               b = static_cast<uint8_t>(In[i + 2] + Out[i - 3]);
    Out[i] = b, Out[i + 1] = g, Out[i + 2] = r;
  }
}

// Unpacks samples of 2 to 7 bits to one byte each and scales grey values;
// puts 16-bit words of a Motorola file into machine order; undoes the
// predictor. Row (RowBytes stored bytes) is read-only; a step that changes
// it writes into Own (Row itself when that may change, else a buffer of the
// row's size). Returns the row to convert.
const uint8_t* PrepareRow(const TTIFFVars& V, const uint8_t* Row, int64_t RowBytes, uint8_t* Own,
                          std::vector<uint8_t>& Work, int32_t Width, int32_t Samples) {
  int32_t bps = V.BitsPerSample;
  int64_t count = static_cast<int64_t>(Width) * Samples;
  const uint8_t* in = Row;
  uint8_t* out = Own;
  if (bps >= 2 && bps <= 7) {
    Work.resize(static_cast<size_t>(count) + 8);
    int64_t bit = 0;
    uint32_t mask = (1u << bps) - 1;
    for (int64_t i = 0; i < count; ++i, bit += bps) {
      uint32_t two = (static_cast<uint32_t>(Row[bit >> 3]) << 8) | Row[(bit >> 3) + 1];
      Work[static_cast<size_t>(i)] = static_cast<uint8_t>((two >> (16 - bps - (bit & 7))) & mask);
    }
    in = out = Work.data();
    if (IsGrey(V)) {
      for (int64_t i = 0; i < count; ++i) {
        uint32_t v = out[i];
        switch (bps) {
          case 4: v *= 17; break;
          case 2: v *= 85; break;
          case 7: v *= 2; break;
          default: v = v * 255 / mask; break;
        }
        out[i] = static_cast<uint8_t>(v);
      }
    }
  }
  // Byte order and predictor stay inside the stored row (subsampled YCbCr
  // rows hold fewer bytes than three samples a pixel).
  if (bps == 8) count = std::min(count, RowBytes);
  if (bps == 16) count = std::min(count, RowBytes / 2);
  if (bps == 16 && !V.intel) {
    for (int64_t i = 0; i < count; ++i) {
      const uint8_t hi = in[2 * i], lo = in[2 * i + 1];
      out[2 * i] = lo;
      out[2 * i + 1] = hi;
    }
    in = out;
  }
  if (V.Predictor == 2 && (V.Compression == 5 || V.Compression == 8 || V.Compression == 32946)) {
    if (bps == 8) {
      UndoPredictor8(in, out, count, Samples);
      in = out;
    } else if (bps == 16) {
      if (in != out) std::memcpy(out, in, static_cast<size_t>(std::min<int64_t>(Samples, count)) * 2);
      for (int64_t i = Samples; i < count; ++i) {
        uint16_t a, b;
        std::memcpy(&a, in + 2 * i, 2);
        std::memcpy(&b, out + 2 * (i - Samples), 2);
        a = static_cast<uint16_t>(a + b);
        std::memcpy(out + 2 * i, &a, 2);
      }
      in = out;
    }
  }
  return in;
}

uint16_t Word(const uint8_t* p, int64_t i) {
  uint16_t w;
  std::memcpy(&w, p + 2 * i, 2);
  return w;
}

void Convert(const void* In, int32_t InFormat, uint8_t* Out, TTIFFVars& V, int32_t Width) {
  IEColorRowConverterHook(In, InFormat, Out, V.RefParams, Width, iesfBGR);
}

// A colour sample premultiplied by alpha A (both of Max levels) divided out,
// rounded and clamped; alpha 0 gives 0.
uint32_t Unpremultiply(uint32_t C, uint32_t A, uint32_t Max) {
  return A == 0 ? 0 : std::min<uint32_t>(Max, (C * Max + A / 2) / A);
}

// Converts one prepared row of Width pixels into Out (the bitmap's format,
// Width pixels) and Alpha (Width bytes, or nullptr). False for a combination
// this reader does not convert.
bool ConvertRow(TTIFFVars& V, TIEPixelFormat Format, const uint8_t* S, uint8_t* Out, uint8_t* Alpha, int32_t Width,
                std::vector<uint8_t>& Tmp) {
  const int32_t P = V.PhotometricInterpretation, N = V.SamplesPerPixel, b = V.BitsPerSample;
  const bool wiz = P == 0;
  const int64_t w = Width;
  if (P == 2 && N == 4 && b == 8 && V.AlphaSample == 3 && V.AlphaAssociated) {
    // Premultiplied colours are divided out, as for five samples and more.
    for (int64_t x = 0; x < w; ++x) {
      const uint8_t* p = S + 4 * x;
      const uint32_t a = p[3];
      Out[3 * x] = static_cast<uint8_t>(Unpremultiply(p[2], a, 255));
      Out[3 * x + 1] = static_cast<uint8_t>(Unpremultiply(p[1], a, 255));
      Out[3 * x + 2] = static_cast<uint8_t>(Unpremultiply(p[0], a, 255));
      if (Alpha != nullptr) Alpha[x] = p[3];
    }
    return true;
  }
  if (P == 2 && (N == 3 || N == 4) && b == 8) {
    if (Alpha != nullptr && V.AlphaSample == 3) {
      for (int64_t x = 0; x < w; ++x) {
        Out[3 * x] = S[4 * x + 2];
        Out[3 * x + 1] = S[4 * x + 1];
        Out[3 * x + 2] = S[4 * x];
        Alpha[x] = S[4 * x + 3];
      }
    } else if (N == 3) {
      Convert(S, iesfRGB, Out, V, Width);
    } else {
      Tmp.resize(static_cast<size_t>(w) * 3);
      for (int64_t x = 0; x < w; ++x) std::memcpy(&Tmp[static_cast<size_t>(3 * x)], S + 4 * x, 3);
      Convert(Tmp.data(), iesfRGB, Out, V, Width);
    }
    return true;
  }
  if (P == 2 && N >= 5 && b == 8 && V.ExtraSamplesCount > 0) {
    const int32_t alphaIndex = V.AlphaSample;
    const bool associated = V.AlphaAssociated;
    for (int64_t x = 0; x < w; ++x) {
      const uint8_t* p = S + N * x;
      uint8_t bgr[3] = {p[2], p[1], p[0]};
      if (alphaIndex >= 0 && associated) {
        // Undo the premultiplication, clamped (alpha 0 gives black).
        for (uint8_t& c : bgr) c = static_cast<uint8_t>(Unpremultiply(c, p[alphaIndex], 255));
      }
      std::memcpy(Out + 3 * x, bgr, 3);
      if (Alpha != nullptr && alphaIndex >= 0) Alpha[x] = p[alphaIndex];
    }
    return true;
  }
  if (P == 2 && (N == 3 || N == 4) && b == 16) {
    if (Format == ie48RGB && N == 3) {
      std::memcpy(Out, S, static_cast<size_t>(w) * 6);
    } else {
      Tmp.resize(static_cast<size_t>(w) * 6);
      for (int64_t x = 0; x < w; ++x) std::memcpy(&Tmp[static_cast<size_t>(6 * x)], S + 2 * N * x, 6);
      if (V.AlphaSample == 3 && V.AlphaAssociated) {
        for (int64_t x = 0; x < w; ++x) {
          const uint32_t a = Word(S, 4 * x + 3);
          for (int64_t c = 0; c < 3; ++c) {
            const auto v = static_cast<uint16_t>(Unpremultiply(Word(S, 4 * x + c), a, 65535));
            std::memcpy(&Tmp[static_cast<size_t>(6 * x + 2 * c)], &v, 2);
          }
        }
      }
      Convert(Tmp.data(), iesfRGB48, Out, V, Width);
    }
    // The alpha sample's high byte, as the colours keep theirs.
    if (Alpha != nullptr && V.AlphaSample == 3)
      for (int64_t x = 0; x < w; ++x) Alpha[x] = static_cast<uint8_t>(Word(S, 4 * x + 3) >> 8);
    return true;
  }
  if (P == 2 && N == 1 && b == 16) {
    // 5-5-5 words (red in bits 10-14, blue in 0-4): each field's bits
    // repeated below themselves, so 31 is 255, as BMP pixels of the same
    // layout are widened.
    uint8_t five[32];
    for (uint32_t v = 0; v < 32; ++v) five[v] = IECodecRepeatBits(v, 5);
    for (int64_t x = 0; x < w; ++x) {
      const uint16_t v = Word(S, x);
      Out[3 * x] = five[v & 31];
      Out[3 * x + 1] = five[(v >> 5) & 31];
      Out[3 * x + 2] = five[(v >> 10) & 31];
    }
    return true;
  }
  if (P == 3) {
    auto put = [&](int64_t x, uint32_t index) {
      const TRGB& c = V.ColorMap[index & 255];
      std::memcpy(Out + 3 * x, &c, 3);
    };
    if (N == 1 && b == 1) {
      for (int64_t x = 0; x < w; ++x) put(x, (S[x >> 3] >> (7 - (x & 7))) & 1);
      return true;
    }
    if (N == 2 && b == 8) {
      // The second sample is alpha as stored (255 opaque), as in every
      // other layout.
      for (int64_t x = 0; x < w; ++x) {
        put(x, S[2 * x]);
        if (Alpha != nullptr && V.AlphaSample == 1) Alpha[x] = S[2 * x + 1];
      }
      return true;
    }
    if (N == 1 && b <= 8) {
      if (Format == ie8p)
        std::memcpy(Out, S, static_cast<size_t>(w));
      else
        for (int64_t x = 0; x < w; ++x) put(x, S[x]);
      return true;
    }
    return false;
  }
  if (IsGrey(V)) {
    if (N == 1 && b >= 2 && b <= 8) {
      for (int64_t x = 0; x < w; ++x) {
        uint8_t v = wiz ? static_cast<uint8_t>(255 - S[x]) : S[x];
        if (Format == ie8g)
          Out[x] = v;
        else
          Out[3 * x] = Out[3 * x + 1] = Out[3 * x + 2] = v;
      }
      return true;
    }
    if (N >= 2 && (b == 8 || b == 16)) {
      // Grey and alpha: 16-bit samples keep their high bytes; associated
      // (premultiplied) grey is divided out at the samples' own depth.
      // Without an alpha sample the further samples are skipped.
      const int32_t alphaAt = V.AlphaSample;
      const bool associated = alphaAt >= 1 && V.AlphaAssociated;
      Tmp.resize(static_cast<size_t>(w) * 2);
      for (int64_t x = 0; x < w; ++x) {
        uint32_t g, a = 255;
        if (b == 8) {
          g = S[N * x];
          if (alphaAt >= 1) a = S[N * x + alphaAt];
          if (associated) g = Unpremultiply(g, a, 255);
        } else {
          g = Word(S, N * x);
          if (alphaAt >= 1) a = Word(S, N * x + alphaAt);
          if (associated) g = Unpremultiply(g, a, 65535);
          g >>= 8, a >>= 8;
        }
        Tmp[static_cast<size_t>(x)] = static_cast<uint8_t>(wiz ? 255 - g : g);
        Tmp[static_cast<size_t>(w + x)] = static_cast<uint8_t>(a);
      }
      // The value in all three channels; the plain converter has no grey
      // input and leaves them so, a colour-managed one overwrites them.
      for (int64_t x = 0; x < w; ++x) Out[3 * x] = Out[3 * x + 1] = Out[3 * x + 2] = Tmp[static_cast<size_t>(x)];
      if (!wiz && !IEColorRowConvertsPlainly(V.RefParams)) Convert(Tmp.data(), iesfGray, Out, V, Width);
      if (Alpha != nullptr && alphaAt >= 1) std::memcpy(Alpha, Tmp.data() + w, static_cast<size_t>(w));
      return true;
    }
    if (N == 1 && b == 16) {
      int shift = V.Software.compare(0, 15, "Look@Molli v1.1") == 0 ? 4 : 8;
      for (int64_t x = 0; x < w; ++x) {
        uint16_t v = Word(S, x);
        if (wiz) v = static_cast<uint16_t>(65535 - v);
        if (Format == ie16g) {
          std::memcpy(Out + 2 * x, &v, 2);
        } else {
          auto g = static_cast<uint8_t>(v >> shift);
          Out[3 * x] = Out[3 * x + 1] = Out[3 * x + 2] = g;
        }
      }
      return true;
    }
    if (N == 1 && b == 12) {
      for (int64_t x = 0; x < w; ++x) {
        const uint8_t* p = S + (x / 2) * 3;
        uint32_t v = (x & 1) == 0 ? (p[0] << 4) | (p[1] >> 4) : ((p[1] & 15) << 8) | p[2];
        if (Format == ie16g) {
          auto v16 = static_cast<uint16_t>(v << 4);
          if (wiz) v16 = static_cast<uint16_t>(~v16);
          std::memcpy(Out + 2 * x, &v16, 2);
        } else {
          auto g = static_cast<uint8_t>(v >> 4);
          if (wiz) g = static_cast<uint8_t>(255 - g);
          Out[3 * x] = Out[3 * x + 1] = Out[3 * x + 2] = g;
        }
      }
      return true;
    }
    if (N == 1 && b == 1) {
      int64_t bytes = (w + 7) / 8;
      // The fax coders give 1 for a white run, whatever the photometric
      // interpretation; stored bits give 1 for the photometric's 1.
      const bool fax = V.Compression >= 2 && V.Compression <= 4;
      const bool invert = wiz ? !fax : fax;
      for (int64_t i = 0; i < bytes; ++i) Out[i] = invert ? static_cast<uint8_t>(~S[i]) : S[i];
      return true;
    }
    return false;
  }
  if (P == 5 && N >= 4 && (b == 8 || (b == 16 && N == 4))) {
    Tmp.resize(static_cast<size_t>(w) * 4);
    for (int64_t x = 0; x < w; ++x)
      for (int c = 0; c < 4; ++c) {
        uint8_t v = b == 8 ? S[N * x + c] : static_cast<uint8_t>(Word(S, 4 * x + c) >> 8);
        Tmp[static_cast<size_t>(4 * x + c)] = static_cast<uint8_t>(255 - v);
      }
    if (Format == ieCMYK)
      std::memcpy(Out, Tmp.data(), static_cast<size_t>(w) * 4);
    else
      Convert(Tmp.data(), iesfCMYKInv, Out, V, Width);
    if (Alpha != nullptr && b == 8 && V.AlphaSample >= 4 && !V.AlphaAssociated)
      for (int64_t x = 0; x < w; ++x) Alpha[x] = S[N * x + V.AlphaSample];
    return true;
  }
  if (P == 8 && N == 3 && b == 8) {
    Convert(S, iesfCIELab, Out, V, Width);
    return true;
  }
  if (P == 8 && N >= 4 && b == 8) {
    // L, a, b, then further samples, among them the alpha (colours of an
    // associated one are taken as they are).
    Tmp.resize(static_cast<size_t>(w) * 3);
    for (int64_t x = 0; x < w; ++x) std::memcpy(&Tmp[static_cast<size_t>(3 * x)], S + N * x, 3);
    Convert(Tmp.data(), iesfCIELab, Out, V, Width);
    if (Alpha != nullptr && V.AlphaSample >= 3)
      for (int64_t x = 0; x < w; ++x) Alpha[x] = S[N * x + V.AlphaSample];
    return true;
  }
  if (P == 6 && N == 3 && b == 8) {
    if (IsYCbCr21(V)) {
      Tmp.resize(static_cast<size_t>(w + 1) * 3);
      for (int64_t x = 0; x < w; x += 2) {
        const uint8_t* p = S + (x / 2) * 4;
        uint8_t* t = &Tmp[static_cast<size_t>(3 * x)];
        t[0] = p[0], t[1] = p[2], t[2] = p[3];
        t[3] = p[1], t[4] = p[2], t[5] = p[3];
      }
      Convert(Tmp.data(), iesfThreeChannel, Out, V, Width);
      return true;
    }
    if (V.YCbCrSubSampling[0] == 1 && V.YCbCrSubSampling[1] == 1) {
      Convert(S, iesfThreeChannel, Out, V, Width);
      return true;
    }
  }
  return false;
}

// The pixel-format size of a row of Width pixels.
int64_t FormatRowBytes(TIEPixelFormat Format, int64_t Width) {
  switch (Format) {
    case ie1g: return (Width + 7) / 8;
    case ie8g:
    case ie8p: return Width;
    case ie16g: return Width * 2;
    case ie48RGB: return Width * 6;
    case ieCMYK: return Width * 4;
    default: return Width * 3;
  }
}

// Writes converted rows into the bitmap and the mask at (X, FirstRow),
// clipped to the bitmap.
class TRowSink {
 public:
  TRowSink(TTIFFVars& V, TIEBitmap* Bitmap, int32_t X, int32_t FirstRow, int32_t Width)
      : fV(V), fBitmap(Bitmap), fX(X), fFirstRow(FirstRow), fWidth(Width) {
    fFormat = Bitmap->PixelFormat();
    fPixelBytes = FormatRowBytes(fFormat, 1);
    // Rows of whole bytes that the bitmap holds entirely (a partial last
    // byte of a 1-bit row is written as a whole byte, as the copy does).
    fWhole = X >= 0 && static_cast<int64_t>(X) + Width <= Bitmap->Width() && (fFormat != ie1g || X % 8 == 0);
    fOut.resize(static_cast<size_t>(FormatRowBytes(fFormat, Width)) + 8, 0);
    if (V.AlphaChannel != nullptr && !V.IgnoreAlpha) fAlpha.assign(static_cast<size_t>(Width), 255);
  }
  // Where row R of the strip or tile lands whole in the bitmap with no alpha
  // to keep, its first pixel there; else nullptr (then Put).
  uint8_t* DirectRow(int32_t R) {
    const int32_t y = fFirstRow + R;
    if (!fWhole || !fAlpha.empty() || fFormat == ie1g || y < 0 || y >= fBitmap->Height() || fX >= fBitmap->Width())
      return nullptr;
    return static_cast<uint8_t*>(fBitmap->ScanLine(y)) + fX * fPixelBytes;
  }
  // Converts and stores row R of the strip or tile; false when the
  // combination is not converted.
  bool Put(int32_t R, const uint8_t* Prepared) {
    int32_t y = fFirstRow + R;
    const bool inside = y >= 0 && y < fBitmap->Height() && fX < fBitmap->Width();
    uint8_t* alpha = fAlpha.empty() ? nullptr : fAlpha.data();
    if (inside && fWhole) {
      // The whole row lands in the bitmap: converted straight into it.
      auto* dst = static_cast<uint8_t*>(fBitmap->ScanLine(y));
      if (!ConvertRow(fV, fFormat, Prepared, dst + (fFormat == ie1g ? fX / 8 : fX * fPixelBytes), alpha, fWidth, fTmp))
        return false;
      if (alpha != nullptr)
        std::memcpy(static_cast<uint8_t*>(fV.AlphaChannel->GetScanLine(y)) + fX, alpha, static_cast<size_t>(fWidth));
      return true;
    }
    if (!ConvertRow(fV, fFormat, Prepared, fOut.data(), alpha, fWidth, fTmp)) return false;
    if (!inside) return true;
    int32_t visible = std::min(fWidth, fBitmap->Width() - fX);
    auto* dst = static_cast<uint8_t*>(fBitmap->ScanLine(y));
    if (fFormat == ie1g) {
      std::memcpy(dst + fX / 8, fOut.data(), static_cast<size_t>((visible + 7) / 8));
    } else {
      int64_t bpp = FormatRowBytes(fFormat, 1);
      std::memcpy(dst + fX * bpp, fOut.data(), static_cast<size_t>(visible * bpp));
    }
    if (!fAlpha.empty()) {
      auto* a = static_cast<uint8_t*>(fV.AlphaChannel->GetScanLine(y));
      std::memcpy(a + fX, fAlpha.data(), static_cast<size_t>(visible));
    }
    return true;
  }

 private:
  TTIFFVars& fV;
  TIEBitmap* fBitmap;
  int32_t fX, fFirstRow, fWidth;
  TIEPixelFormat fFormat;
  int64_t fPixelBytes = 0;
  bool fWhole = false;
  std::vector<uint8_t> fOut, fAlpha, fTmp;
};

// Copies the rows of a decoded JPEG into the bitmap at (X, FirstRow),
// clipped. Same pixel formats are copied as rows; any other source goes
// through its RGB pixels into an ie24RGB bitmap. False when neither fits.
bool PlaceRows(TIEBitmap* Src, TIEBitmap* Dst, int32_t X, int32_t FirstRow) {
  const TIEPixelFormat sf = Src->PixelFormat(), df = Dst->PixelFormat();
  if (sf != df && df != ie24RGB) return false;
  int32_t w = std::min(Src->Width(), Dst->Width() - X);
  for (int32_t y = 0; y < Src->Height() && FirstRow + y < Dst->Height() && w > 0; ++y) {
    if (FirstRow + y < 0) continue;
    if (sf == df) {
      int64_t bpp = FormatRowBytes(df, 1);
      std::vector<uint8_t> row(static_cast<size_t>(FormatRowBytes(sf, w)));
      std::memcpy(row.data(), Src->ScanLine(y), row.size());
      std::memcpy(static_cast<uint8_t*>(Dst->ScanLine(FirstRow + y)) + (df == ie1g ? X / 8 : X * bpp), row.data(),
                  row.size());
    } else {
      std::vector<TRGB> row(static_cast<size_t>(w));
      for (int32_t x = 0; x < w; ++x) row[static_cast<size_t>(x)] = Src->GetPixels(x, y);
      std::memcpy(static_cast<uint8_t*>(Dst->ScanLine(FirstRow + y)) + X * 3, row.data(), row.size() * 3);
    }
  }
  return true;
}

// Places the rows of a four-component JPEG of red, green, blue and alpha
// (as ieCMYK rows, untouched) into an ie24RGB bitmap and the reader's alpha
// mask at (X, FirstRow), clipped.
void PlaceRGBARows(TTIFFVars& V, TIEBitmap* Src, TIEBitmap* Dst, int32_t X, int32_t FirstRow) {
  const int32_t w = std::min(Src->Width(), Dst->Width() - X);
  TIEMask* mask = V.IgnoreAlpha || V.AlphaSample != 3 ? nullptr : V.AlphaChannel;
  std::vector<uint8_t> row(static_cast<size_t>(std::max(w, 0)) * 4);
  for (int32_t y = 0; y < Src->Height() && FirstRow + y < Dst->Height() && w > 0; ++y) {
    if (FirstRow + y < 0 || X < 0) continue;
    std::memcpy(row.data(), Src->ScanLine(y), row.size());
    auto* d = static_cast<uint8_t*>(Dst->ScanLine(FirstRow + y)) + 3 * static_cast<int64_t>(X);
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t* s = row.data() + 4 * static_cast<size_t>(x);
      d[3 * x] = s[2], d[3 * x + 1] = s[1], d[3 * x + 2] = s[0];
    }
    if (mask != nullptr && FirstRow + y < mask->Height()) {
      auto* a = static_cast<uint8_t*>(mask->GetScanLine(FirstRow + y)) + X;
      for (int32_t x = 0; x < std::min(w, mask->Width() - X); ++x) a[x] = row[4 * static_cast<size_t>(x) + 3];
    }
  }
}

// A progress record for one of several JPEG strips: no callback, the
// caller's abort flag.
TProgressRec SharedAbort(TProgressRec& Progress) {
  TProgressRec r;
  r.Aborting = Progress.Aborting;
  return r;
}

// One strip or tile of compression 7: a JPEG, with the page's tables read
// first when there are any; at most MaxRows of its rows are decoded (-1:
// all).
bool DecodeJpegChunk(TTIFFVars& V, TIEBitmap* Bitmap, int32_t FirstRow, int32_t X, std::vector<uint8_t>& Data,
                     TProgressRec& Progress, bool Single, int32_t MaxRows) {
  plat::TMemoryStream strip, tables;
  if (!Data.empty()) strip.Write(Data.data(), static_cast<int64_t>(Data.size()));
  strip.SetPosition(0);
  const bool haveTables = !V.JPEGTables.empty();
  if (haveTables) {
    tables.Write(V.JPEGTables.data(), static_cast<int64_t>(V.JPEGTables.size()));
    tables.SetPosition(0);
  }
  TIOParamsVals& P = *V.RefParams;
  // The JPEG reader writes the size and resolution of the strip; the page's
  // stay.
  const int32_t count = P.ImageCount(), dx = P.DpiX(), dy = P.DpiY(), w = P.Width(), h = P.Height(),
                ow = P.OriginalWidth(), oh = P.OriginalHeight();
  TIEBitmap tmp;
  TProgressRec shared = SharedAbort(Progress);
  // RGB with an extra (alpha) sample: a JPEG of four components stored
  // without colour transform, which the JPEG reader hands over untouched as
  // its four-component (CMYK) rows: red, green, blue, alpha.
  const bool rgba =
      V.PhotometricInterpretation == 2 && V.SamplesPerPixel == 4 && V.BitsPerSample == 8 && V.PlanarConfiguration != 2;
  // (CMYK samples are stored as the page holds them, 0 for no ink; the
  // colour and alpha samples untouched.)
  IEDecodeJpeg(&strip, haveTables ? &tables : nullptr, &tmp, P, Single ? Progress : shared, false,
               V.PhotometricInterpretation == 2 && haveTables, false, !rgba, false, true, MaxRows,
               rgba || P.IsNativePixelFormat());
  P.SetImageCount(count);
  P.SetDpiX(dx);
  P.SetDpiY(dy);
  P.SetWidth(w);
  P.SetHeight(h);
  P.SetOriginalWidth(ow);
  P.SetOriginalHeight(oh);
  if (IECodecAborting(Progress)) return false;
  if (tmp.IsEmpty()) {
    IECodecFail(Progress, "A JPEG strip or tile could not be read");
    return false;
  }
  if (rgba) {
    if (tmp.PixelFormat() != ieCMYK || Bitmap->PixelFormat() != ie24RGB) {
      IECodecFail(Progress, "A JPEG strip of colour and alpha does not hold four components");
      return false;
    }
    PlaceRGBARows(V, &tmp, Bitmap, X, FirstRow);
    return true;
  }
  if (!PlaceRows(&tmp, Bitmap, X, FirstRow)) {
    IECodecFail(Progress, IEReasonUnsupported);
    return false;
  }
  return true;
}

// Reads Count bytes at StreamBase + Offset, as far as the stream holds them.
std::vector<uint8_t> ReadChunk(TTIFFEnv& Env, int64_t Offset, int64_t Count) {
  int64_t size = Env.Stream->Size();
  int64_t at = Env.StreamBase + Offset;
  if (Offset < 0 || at >= size) return {};
  Count = std::min({Count, size - at, kMaxBytes});
  std::vector<uint8_t> buf(static_cast<size_t>(std::max<int64_t>(Count, 0)));
  int64_t got = IETIFFReadAt(Env, Offset, buf.data(), Count);
  buf.resize(static_cast<size_t>(got));
  return buf;
}

// The Count bytes at StreamBase + Offset, as far as the stream holds them:
// where a memory stream keeps them, else read into Buffers.Chunk (which
// keeps its size from one strip to the next). Returns their number.
int64_t ChunkAt(TTIFFEnv& Env, int64_t Offset, int64_t Count, TRowBuffers& Buffers, const uint8_t*& Data) {
  Data = nullptr;
  const int64_t size = Env.Stream->Size();
  const int64_t at = Env.StreamBase + Offset;
  if (Offset < 0 || at < 0 || at >= size) return 0;
  Count = std::clamp<int64_t>(std::min({Count, size - at, kMaxBytes}), 0, kMaxBytes);
  if (const auto* memory = dynamic_cast<const plat::TCustomMemoryStream*>(Env.Stream);
      memory != nullptr && memory->Memory() != nullptr) {
    Data = static_cast<const uint8_t*>(memory->Memory()) + at;
    return Count;
  }
  if (Buffers.Chunk.size() < static_cast<size_t>(Count)) Buffers.Chunk.resize(static_cast<size_t>(Count));
  Data = Buffers.Chunk.data();
  if (Env.Stream->Seek(at, plat::soBeginning) != at) return 0;
  int64_t got = 0;
  while (got < Count) {
    const int64_t n = Env.Stream->Read(Buffers.Chunk.data() + got, Count - got);
    if (n <= 0) break;
    got += n;
  }
  // (Count is what the stream's size says is there.)
  if (got < Count) Env.ShortRead = true;
  return got;
}

int64_t Entry(const std::vector<int32_t>& A, size_t i) {
  return i < A.size() ? static_cast<int64_t>(static_cast<uint32_t>(A[i])) : 0;
}

// Decodes Rows rows of Width pixels from one chunky strip or tile into the
// bitmap at (X, FirstRow). False ends the page (abort flag set).
bool DecodeRows(TTIFFVars& V, TIEBitmap* Bitmap, int32_t FirstRow, int32_t X, const uint8_t* Data, int64_t Size,
                int32_t Width, int32_t Rows, TIECodecProgress& Progress, TRowBuffers& Buffers) {
  TRowSource src(V, Data, Size, Width, V.SamplesPerPixel, Rows, Buffers);
  TRowSink sink(V, Bitmap, X, FirstRow, Width);
  std::vector<uint8_t> work;
  bool bilevel = IsGrey(V) && V.SamplesPerPixel == 1 && V.BitsPerSample == 1;
  // 8-bit RGB with the predictor into a 24-bit bitmap, converted plainly:
  // the predictor and the swap into BGR in one pass, straight into the
  // bitmap's row.
  const bool fused = V.Predictor == 2 && (V.Compression == 5 || V.Compression == 8 || V.Compression == 32946) &&
                     V.BitsPerSample == 8 && V.SamplesPerPixel == 3 && V.PhotometricInterpretation == 2 &&
                     Bitmap->PixelFormat() == ie24RGB && src.RowBytes() == 3 * static_cast<int64_t>(Width) &&
                     IEColorRowConvertsPlainly(V.RefParams);
  for (int32_t r = 0; r < Rows; ++r) {
    if (bilevel && src.Exhausted()) break;
    const uint8_t* row = src.Next();
    if (fused && row != nullptr) {
      if (uint8_t* dst = sink.DirectRow(r)) {
        UndoPredictorSwapRB8(row, dst, src.RowBytes());
        if (!Progress.Advance()) return false;
        continue;
      }
    }
    if (row == nullptr ||
        !sink.Put(r, PrepareRow(V, row, src.RowBytes(), src.Writable(row), work, Width, V.SamplesPerPixel))) {
      IECodecFail(Progress.Progress(), IEReasonDamaged);
      return false;
    }
    if (!Progress.Advance()) return false;
  }
  if (src.DataError()) {
    IECodecFail(Progress.Progress(), IEReasonDamaged);
    return false;
  }
  return true;
}

// One strip of every plane: each plane row is decompressed and prepared,
// then the samples are interleaved into a chunky row.
// (Planes and Sizes: each plane's strip; Buffers: one set per plane, kept
// for the page.)
bool DecodePlanarRows(TTIFFVars& V, TIEBitmap* Bitmap, int32_t FirstRow, const std::vector<const uint8_t*>& Planes,
                      const std::vector<int64_t>& Sizes, int32_t Width, int32_t Rows, TIECodecProgress& Progress,
                      std::vector<TRowBuffers>& Buffers) {
  const int32_t n = V.SamplesPerPixel;
  const int32_t bytes = V.BitsPerSample / 8;
  std::vector<std::unique_ptr<TRowSource>> src;
  for (size_t p = 0; p < Planes.size(); ++p)
    src.push_back(std::make_unique<TRowSource>(V, Planes[p], Sizes[p], Width, 1, Rows, Buffers[p]));
  TRowSink sink(V, Bitmap, 0, FirstRow, Width);
  std::vector<uint8_t> work, chunky(static_cast<size_t>(Width) * static_cast<size_t>(n * bytes));
  for (int32_t r = 0; r < Rows; ++r) {
    for (int32_t p = 0; p < n; ++p) {
      TRowSource& plane = *src[static_cast<size_t>(p)];
      const uint8_t* row = plane.Next();
      if (row == nullptr) {
        IECodecFail(Progress.Progress(), IEReasonDamaged);
        return false;
      }
      const uint8_t* prepared = PrepareRow(V, row, plane.RowBytes(), plane.Writable(row), work, Width, 1);
      for (int64_t x = 0; x < Width; ++x)
        std::memcpy(&chunky[static_cast<size_t>((x * n + p) * bytes)], prepared + x * bytes,
                    static_cast<size_t>(bytes));
    }
    if (!sink.Put(r, chunky.data())) {
      IECodecFail(Progress.Progress(), IEReasonDamaged);
      return false;
    }
    if (!Progress.Advance()) return false;
  }
  return true;
}

}  // namespace

void IEDecodeTIFFStrips(TTIFFEnv& Env, TTIFFVars& V, TIEBitmap* Bitmap, TProgressRec& Progress) {
  const size_t strips = V.StripOffsets.size();
  const int32_t rps = std::max(V.RowsPerStrip, 1);
  const int64_t streamSize = Env.Stream->Size();
  if (V.Compression == 7) {
    // JPEG strips: progress counts strips.
    TIECodecProgress progress(Progress, static_cast<int64_t>(strips), iecpOnChange);
    if (V.PlanarConfiguration == 2 && V.SamplesPerPixel > 1) {
      IECodecFail(Progress, IEReasonUnsupported);
      return;
    }
    int32_t first = 0;
    for (size_t s = 0; s < strips && first < V.ImageHeight; ++s, first += rps) {
      int64_t count = Entry(V.StripByteCounts, s);
      if (count == 0) count = streamSize - Env.StreamBase - Entry(V.StripOffsets, s);
      std::vector<uint8_t> data = ReadChunk(Env, Entry(V.StripOffsets, s), count);
      if (!DecodeJpegChunk(V, Bitmap, first, 0, data, Progress, strips == 1, std::min(rps, V.ImageHeight - first)))
        return;
      if (strips > 1 && !progress.Advance()) return;
    }
    return;
  }
  TIECodecProgress progress(Progress, V.ImageHeight, iecpOnChange);
  if (V.PlanarConfiguration == 2 && V.SamplesPerPixel > 1) {
    if (V.BitsPerSample < 8) {
      IECodecFail(Progress, IEReasonUnsupported);
      return;
    }
    const auto planeCount = static_cast<size_t>(V.SamplesPerPixel);
    const size_t perPlane = strips / planeCount;
    std::vector<TRowBuffers> buffers(planeCount);
    std::vector<const uint8_t*> planes(planeCount);
    std::vector<int64_t> sizes(planeCount);
    int32_t first = 0;
    for (size_t s = 0; s < perPlane && first < V.ImageHeight; ++s) {
      for (size_t p = 0; p < planeCount; ++p) {
        size_t i = p * perPlane + s;
        int64_t count = Entry(V.StripByteCounts, i);
        if (count == 0) count = streamSize - Env.StreamBase - Entry(V.StripOffsets, i);
        sizes[p] = ChunkAt(Env, Entry(V.StripOffsets, i), count, buffers[p], planes[p]);
      }
      if (!DecodePlanarRows(V, Bitmap, first, planes, sizes, V.ImageWidth, std::min(rps, V.ImageHeight - first),
                            progress, buffers))
        return;
      first += rps;
    }
    return;
  }
  int32_t first = 0;
  const int64_t rowLen = StoredRowBytes(V, V.ImageWidth, V.SamplesPerPixel);
  TRowBuffers buffers;
  for (size_t s = 0; s < strips && first < V.ImageHeight; ++s) {
    int64_t offset = Entry(V.StripOffsets, s);
    int64_t count = Entry(V.StripByteCounts, s);
    int32_t rows = std::min(rps, V.ImageHeight - first);
    if (Env.StreamBase + offset >= streamSize) {
      // Decoding ends where the data do: the rows read stay.
      IECodecFail(Progress, IEReasonCut);
      return;
    }
    if (V.Compression == 1) count = std::max(count, rowLen * rows);
    if (count == 0) count = streamSize - Env.StreamBase - offset;
    if (count > 0) {
      if (V.Compression == 1 && V.BitsPerSample >= 8 && rows > 1 && count > (8 << 20)) {
        // A large uncompressed strip is read a row at a time, so the page is
        // never held twice.
        for (int32_t r = 0; r < rows; ++r) {
          std::vector<uint8_t> row = ReadChunk(Env, offset + r * rowLen, rowLen);
          row.resize(static_cast<size_t>(rowLen), 0);
          if (!DecodeRows(V, Bitmap, first + r, 0, row.data(), rowLen, V.ImageWidth, 1, progress, buffers)) return;
        }
      } else {
        const uint8_t* data;
        const int64_t size = ChunkAt(Env, offset, count, buffers, data);
        if (!DecodeRows(V, Bitmap, first, 0, data, size, V.ImageWidth, rows, progress, buffers)) return;
      }
    }
    first += rps;
    if (IECodecAborting(Progress)) return;
  }
}

void IEDecodeTIFFTiles(TTIFFEnv& Env, TTIFFVars& V, TIEBitmap* Bitmap, TProgressRec& Progress) {
  const int32_t tw = V.TileWidth, tl = V.TileLength;
  if (tw <= 0 || tl <= 0 || (V.PlanarConfiguration == 2 && V.SamplesPerPixel > 1) ||
      (Bitmap->PixelFormat() == ie1g && tw % 8 != 0)) {
    IECodecFail(Progress, IEReasonUnsupported);
    return;
  }
  const int64_t across = (static_cast<int64_t>(V.ImageWidth) + tw - 1) / tw;
  const int64_t down = (static_cast<int64_t>(V.ImageHeight) + tl - 1) / tl;
  const size_t tiles = std::min<size_t>(V.TileOffsets.size(), static_cast<size_t>(across * down));
  const int64_t streamSize = Env.Stream->Size();
  size_t first = 0, last = tiles;
  if (V.GetTile >= 0) {
    if (static_cast<size_t>(V.GetTile) >= V.TileOffsets.size()) {
      IECodecFail(Progress, IEReasonNoFrame);
      return;
    }
    first = static_cast<size_t>(V.GetTile);
    last = first + 1;
  }
  // Where tile I lands and how many of its rows are decoded: the whole tile
  // when one tile is asked for (the bitmap is the tile), else only the rows
  // inside the image. A tile's rows below the image's last are padding that
  // no pixel shows, however tall the tile says it is.
  auto place = [&](size_t I, int32_t& X, int32_t& Y) {
    X = Y = 0;
    if (V.GetTile >= 0) return tl;
    X = static_cast<int32_t>(static_cast<int64_t>(I % static_cast<size_t>(across)) * tw);
    const int64_t y = static_cast<int64_t>(I / static_cast<size_t>(across)) * tl;
    Y = static_cast<int32_t>(y);
    return static_cast<int32_t>(std::min<int64_t>(tl, V.ImageHeight - y));
  };
  int64_t total = 0;
  for (size_t i = first; i < last; ++i) {
    int32_t x, y;
    total += place(i, x, y);
  }
  TIECodecProgress progress(Progress, total, iecpOnChange);
  const int64_t rowBytes = StoredRowBytes(V, tw, V.SamplesPerPixel);
  TRowBuffers buffers;
  for (size_t i = first; i < last; ++i) {
    int64_t offset = Entry(V.TileOffsets, i);
    int64_t count = Entry(V.TileByteCounts, i);
    if (Env.StreamBase + offset >= streamSize) {
      IECodecFail(Progress, IEReasonCut);
      return;
    }
    int32_t x, y;
    const int32_t rows = place(i, x, y);
    // (Uncompressed: the tile's rows, as far as the stream holds them; a
    // row counted at most kMaxBytes keeps the product inside 64 bits.)
    if (V.Compression == 1) count = std::max(count, std::min(rowBytes, kMaxBytes) * rows);
    if (count == 0) count = streamSize - Env.StreamBase - offset;
    if (V.Compression == 7) {
      std::vector<uint8_t> data = ReadChunk(Env, offset, count);
      if (!DecodeJpegChunk(V, Bitmap, y, x, data, Progress, last - first == 1, V.GetTile >= 0 ? -1 : rows)) return;
      continue;
    }
    const uint8_t* data;
    const int64_t size = ChunkAt(Env, offset, count, buffers, data);
    if (!DecodeRows(V, Bitmap, y, x, data, size, tw, rows, progress, buffers)) return;
  }
}

void IEDecodeTIFFOldJpeg(TTIFFEnv& Env, TTIFFVars& V, TIEBitmap* Bitmap, TProgressRec& Progress) {
  const int64_t streamSize = Env.Stream->Size();
  const bool native = V.RefParams != nullptr && V.RefParams->IsNativePixelFormat();
  if (!V.StripByteCounts.empty() && !V.StripOffsets.empty()) {
    // Each strip is a JPEG of its own: the interchange stream's header (the
    // tables), for later strips the first marker segment of strip 0, then
    // the strip.
    if (!IECodecAllocate(Bitmap, V.ImageWidth, V.ImageHeight, ie24RGB)) {
      IECodecFail(Progress, IEReasonTooLarge);
      return;
    }
    const int32_t rps = std::max(V.RowsPerStrip, 1);
    const size_t strips = V.StripOffsets.size();
    std::vector<uint8_t> head;
    if (V.JPEGInterchangeFormatLength > 0)
      head = ReadChunk(Env, static_cast<uint32_t>(V.JPEGInterchangeFormat),
                       static_cast<uint32_t>(V.JPEGInterchangeFormatLength));
    std::vector<uint8_t> firstSegment;
    {
      std::vector<uint8_t> start = ReadChunk(Env, Entry(V.StripOffsets, 0), 4);
      if (start.size() == 4) {
        int64_t len = (start[2] << 8) | start[3];
        firstSegment = ReadChunk(Env, Entry(V.StripOffsets, 0), len + 2);
      }
    }
    for (size_t s = 0; s < strips && static_cast<int64_t>(s) * rps < V.ImageHeight; ++s) {
      plat::TMemoryStream js;
      if (!head.empty()) js.Write(head.data(), static_cast<int64_t>(head.size()));
      if (s > 0 && !firstSegment.empty()) js.Write(firstSegment.data(), static_cast<int64_t>(firstSegment.size()));
      std::vector<uint8_t> data = ReadChunk(Env, Entry(V.StripOffsets, s), Entry(V.StripByteCounts, s));
      if (!data.empty()) js.Write(data.data(), static_cast<int64_t>(data.size()));
      js.SetPosition(0);
      TIEBitmap tmp;
      TIOParamsVals fresh;
      TProgressRec shared = SharedAbort(Progress);
      int32_t rows = IEDecodeJpeg(&js, nullptr, &tmp, fresh, strips == 1 ? Progress : shared, false, false, false, true,
                                  true, false, rps, native);
      if (IECodecAborting(Progress) && rows > rps / 2 && Progress.Aborting != nullptr) Progress.Aborting->store(false);
      if (IECodecAborting(Progress)) return;
      if (!tmp.IsEmpty()) PlaceRows(&tmp, Bitmap, 0, static_cast<int32_t>(s) * rps);
      if (Progress.fOnProgress)
        Progress.fOnProgress(Progress.Sender, static_cast<int32_t>(static_cast<double>(s) / strips * 100));
    }
    return;
  }
  // One JPEG stream for the page.
  int64_t at = V.JPEGInterchangeFormat != 0 ? static_cast<uint32_t>(V.JPEGInterchangeFormat)
                                            : (V.StripOffsets.empty() ? -1 : Entry(V.StripOffsets, 0));
  if (at < 0 || Env.StreamBase + at >= streamSize) {
    IECodecFail(Progress, IEReasonCut);
    return;
  }
  Env.Stream->SetPosition(Env.StreamBase + at);
  int64_t length = IEGetJpegLength(Env.Stream);
  std::vector<uint8_t> data = ReadChunk(Env, at, length);
  plat::TMemoryStream js;
  if (!data.empty()) js.Write(data.data(), static_cast<int64_t>(data.size()));
  js.SetPosition(0);
  TIOParamsVals fresh;
  IEDecodeJpeg(&js, nullptr, Bitmap, fresh, Progress, false, false, false, true, true, true, -1, native);
}

}  // namespace ie
