#include "imaging/routines/rotate.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "imaging/model/bitmapaccess.h"
#include "imaging/model/threadpool.h"
#include "imaging/routines/pixelhelpers.h"

namespace ie {

namespace {

// Round to nearest with ties to even (the default rounding mode).
inline int64_t RoundEven(double v) { return static_cast<int64_t>(std::nearbyint(v)); }
inline int64_t Trunc(double v) { return static_cast<int64_t>(v); }

// The same turn by an angle within -360 .. 360 (fmod is exact): a huge angle
// would overflow the products the engines form from it (1e308 x pi is not a
// number), and its sine and cosine would say nothing of the angle anyway.
inline double Reduced(double angle) { return std::fmod(angle, 360.0); }

// Every row of a bitmap held at once for the length of a scope, with the
// given access (a file-backed bitmap maps each row separately and writes it
// back on release when iedWrite is in the set).
class HeldRows {
 public:
  HeldRows(TIEBitmap* b, TIEDataAccess access) : b_(b), saved_(b->Access()) {
    b_->SetAccess(access);
    const int32_t h = b_->IsEmpty() ? 0 : b_->Height();
    rows_.resize(static_cast<size_t>(h));
    for (int32_t r = 0; r < h; ++r) rows_[static_cast<size_t>(r)] = static_cast<uint8_t*>(b_->GetRow(r));
    for (uint8_t* p : rows_)
      if (!p) ok_ = false;
  }
  ~HeldRows() {
    for (size_t r = rows_.size(); r-- > 0;) b_->FreeRow(static_cast<int32_t>(r));
    b_->SetAccess(saved_);
  }
  HeldRows(const HeldRows&) = delete;
  HeldRows& operator=(const HeldRows&) = delete;
  bool ok() const { return ok_ && !rows_.empty(); }
  uint8_t* const* data() const { return rows_.data(); }

 private:
  TIEBitmap* b_;
  TIEDataAccess saved_;
  std::vector<uint8_t*> rows_;
  bool ok_ = true;
};

// A packed pixel plane in memory (rows of w x bpp bytes, no padding).
struct Plane {
  int32_t w = 0;
  int32_t h = 0;
  int32_t bpp = 0;
  std::vector<uint8_t> px;
  Plane() = default;
  Plane(int32_t W, int32_t H, int32_t Bpp) : w(W), h(H), bpp(Bpp) {
    px.resize(static_cast<size_t>(static_cast<int64_t>(W) * H * Bpp));
  }
  uint8_t* Row(int32_t y) { return px.data() + static_cast<int64_t>(y) * w * bpp; }
  const uint8_t* Row(int32_t y) const { return px.data() + static_cast<int64_t>(y) * w * bpp; }
  void FillWith(const uint8_t* v) {
    if (bpp == 1) {
      std::memset(px.data(), v[0], px.size());
      return;
    }
    for (size_t i = 0; i < px.size(); i += static_cast<size_t>(bpp)) std::memcpy(&px[i], v, static_cast<size_t>(bpp));
  }
};

Plane LoadPlane(TIEBitmap* b, int32_t bpp) {
  Plane p(b->Width(), b->Height(), bpp);
  AccessScope access(b, TIEDataAccess{iedRead});
  for (int32_t y = 0; y < p.h; ++y)
    if (const void* s = b->GetScanLine(y))
      std::memcpy(p.Row(y), s, static_cast<size_t>(static_cast<int64_t>(p.w) * bpp));
  return p;
}

// The palette of an ie8p bitmap (empty for other formats).
std::vector<TRGB> SavePalette(TIEBitmap* b) {
  std::vector<TRGB> pal;
  if (b->PixelFormat() != ie8p) return pal;
  const int32_t n = b->PaletteLength();
  if (const TRGB* p = b->PaletteBuffer()) pal.assign(p, p + n);
  return pal;
}

void RestorePalette(TIEBitmap* b, const std::vector<TRGB>& pal) {
  const int32_t n = std::min<int32_t>(static_cast<int32_t>(pal.size()), b->PaletteLength());
  for (int32_t i = 0; i < n; ++i) b->SetPalette(i, pal[static_cast<size_t>(i)]);
}

// Bitmap takes the plane's size and pixels in format pf, keeping its palette.
// False (bitmap emptied by the failed allocation) when storage cannot be had.
bool StorePlane(const Plane& p, TIEBitmap* b, TIEPixelFormat pf) {
  const std::vector<TRGB> pal = SavePalette(b);
  if (!b->Allocate(p.w, p.h, pf)) return false;
  RestorePalette(b, pal);
  AccessScope access(b, TIEDataAccess{iedWrite});
  for (int32_t y = 0; y < p.h; ++y)
    if (void* d = b->GetScanLine(y)) std::memcpy(d, p.Row(y), static_cast<size_t>(static_cast<int64_t>(p.w) * p.bpp));
  return true;
}

// The tiles of the quarter turns: kTurnRows target rows by kTurnColumns
// target columns (source rows). A target row of a tile reads one pixel from
// each of its source rows; long runs of source rows keep the reads of the
// next target rows in lines already fetched, and a limit on them keeps the
// rows' pages within the address cache.
constexpr int32_t kTurnRows = 32;
constexpr int32_t kTurnColumns = 1024;

// Target rows y0..y1-1, columns x0..x1-1 of a quarter turn (Kind 1 counter-
// clockwise: target (x, y) = source (W-1-y, x); Kind 3 clockwise: target
// (x, y) = source (y, H-1-x)) of B bytes per pixel. Along a target row the
// source pixels lie down one source column, so each target row of the tile
// reads one pixel from each of the tile's source rows.
template <int32_t B>
void TurnTile(uint8_t* const* src, int32_t W, int32_t H, uint8_t* const* dst, int Kind, int32_t x0, int32_t x1,
              int32_t y0, int32_t y1) {
  for (int32_t y = y0; y < y1; ++y) {
    uint8_t* d = dst[y] + static_cast<int64_t>(x0) * B;
    if (Kind == 1) {
      const int64_t sx = static_cast<int64_t>(W - 1 - y) * B;
      for (int32_t x = x0; x < x1; ++x, d += B) std::memcpy(d, src[x] + sx, B);
    } else {
      const int64_t sx = static_cast<int64_t>(y) * B;
      for (int32_t x = x0; x < x1; ++x, d += B) std::memcpy(d, src[H - 1 - x] + sx, B);
    }
  }
}

#if defined(__x86_64__)
bool TurnHasAVX2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

// The quarter turns of 3- and 4-byte pixels in blocks of 8 x 8 pixels: eight
// source rows of eight pixels are loaded (3-byte pixels spread to 32-bit
// lanes by a byte shuffle), transposed as 32-bit values in eight AVX2
// registers and stored as eight target rows of eight pixels (3-byte pixels
// packed back). Every byte read or written lies inside the block's pixels.
// The blocks are walked in tiles of kBlockTile x kBlockTile pixels, whose
// source and target rows (12 KB each at 3 bytes a pixel) stay in the first
// level cache while the tile is turned.
constexpr int32_t kBlockTile = 64;

#define IE_TURN_AVX2 __attribute__((target("avx2"), always_inline)) inline

// Eight pixels of a row as eight 32-bit lanes (the high byte of a 3-byte
// pixel's lane is 0).
template <int32_t B>
IE_TURN_AVX2 __m256i LoadEight(const uint8_t* p) {
  if constexpr (B == 4) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  } else {
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));       // bytes 0 .. 15
    const __m128i hi = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 16));  // bytes 16 .. 23
    const __m128i a = _mm_shuffle_epi8(lo, spread), b = _mm_shuffle_epi8(_mm_alignr_epi8(hi, lo, 12), spread);
    return _mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1);
  }
}

// Eight 32-bit lanes stored as eight pixels (3-byte pixels packed: 24
// bytes written).
template <int32_t B>
IE_TURN_AVX2 void StoreEight(uint8_t* p, __m256i v) {
  if constexpr (B == 4) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
  } else {
    const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m128i a = _mm_shuffle_epi8(_mm256_castsi256_si128(v), pack);
    const __m128i b = _mm_shuffle_epi8(_mm256_extracti128_si256(v, 1), pack);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_or_si128(a, _mm_slli_si128(b, 12)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 16), _mm_srli_si128(b, 4));
  }
}

// r[k] lane j becomes r[j] lane k.
IE_TURN_AVX2 void Transpose8(__m256i* r) {
  const __m256i t0 = _mm256_unpacklo_epi32(r[0], r[1]), t1 = _mm256_unpackhi_epi32(r[0], r[1]);
  const __m256i t2 = _mm256_unpacklo_epi32(r[2], r[3]), t3 = _mm256_unpackhi_epi32(r[2], r[3]);
  const __m256i t4 = _mm256_unpacklo_epi32(r[4], r[5]), t5 = _mm256_unpackhi_epi32(r[4], r[5]);
  const __m256i t6 = _mm256_unpacklo_epi32(r[6], r[7]), t7 = _mm256_unpackhi_epi32(r[6], r[7]);
  const __m256i u0 = _mm256_unpacklo_epi64(t0, t2), u1 = _mm256_unpackhi_epi64(t0, t2);
  const __m256i u2 = _mm256_unpacklo_epi64(t1, t3), u3 = _mm256_unpackhi_epi64(t1, t3);
  const __m256i u4 = _mm256_unpacklo_epi64(t4, t6), u5 = _mm256_unpackhi_epi64(t4, t6);
  const __m256i u6 = _mm256_unpacklo_epi64(t5, t7), u7 = _mm256_unpackhi_epi64(t5, t7);
  r[0] = _mm256_permute2x128_si256(u0, u4, 0x20);
  r[1] = _mm256_permute2x128_si256(u1, u5, 0x20);
  r[2] = _mm256_permute2x128_si256(u2, u6, 0x20);
  r[3] = _mm256_permute2x128_si256(u3, u7, 0x20);
  r[4] = _mm256_permute2x128_si256(u0, u4, 0x31);
  r[5] = _mm256_permute2x128_si256(u1, u5, 0x31);
  r[6] = _mm256_permute2x128_si256(u2, u6, 0x31);
  r[7] = _mm256_permute2x128_si256(u3, u7, 0x31);
}

// Target rows y0..y1-1, columns x0..x1-1 as TurnTile, both ranges whole
// blocks of 8.
template <int32_t B>
__attribute__((target("avx2"))) void TurnBlocksAVX2(uint8_t* const* src, int32_t W, int32_t H, uint8_t* const* dst,
                                                    int Kind, int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
  for (int32_t ty = y0; ty < y1; ty += kBlockTile) {
    const int32_t ty1 = std::min(y1, ty + kBlockTile);
    for (int32_t tx = x0; tx < x1; tx += kBlockTile) {
      const int32_t tx1 = std::min(x1, tx + kBlockTile);
      for (int32_t by = ty; by < ty1; by += 8) {
        // Target rows by..by+7 are source columns c..c+7 (counter-clockwise:
        // c = W-8-by, the rows in reverse column order; clockwise: c = by).
        const int64_t c = static_cast<int64_t>(Kind == 1 ? W - 8 - by : by) * B;
        for (int32_t bx = tx; bx < tx1; bx += 8) {
          __m256i r[8];
          for (int k = 0; k < 8; ++k) r[k] = LoadEight<B>(src[Kind == 1 ? bx + k : H - 1 - bx - k] + c);
          Transpose8(r);
          const int64_t d = static_cast<int64_t>(bx) * B;
          for (int j = 0; j < 8; ++j) StoreEight<B>(dst[by + (Kind == 1 ? 7 - j : j)] + d, r[j]);
        }
      }
    }
  }
}
#undef IE_TURN_AVX2
#endif

// A tile of the quarter turn (as TurnTile): whole blocks of 8 x 8 pixels by
// AVX2 where the processor has it and the pixels are 3 or 4 bytes, the
// edges that end inside a block pixel by pixel.
template <int32_t B>
void TurnTileFast(uint8_t* const* src, int32_t W, int32_t H, uint8_t* const* dst, int Kind, int32_t x0, int32_t x1,
                  int32_t y0, int32_t y1) {
#if defined(__x86_64__)
  if constexpr (B == 3 || B == 4) {
    if (TurnHasAVX2()) {
      const int32_t xb = x0 + (x1 - x0) / 8 * 8, yb = y0 + (y1 - y0) / 8 * 8;
      if (xb > x0 && yb > y0) TurnBlocksAVX2<B>(src, W, H, dst, Kind, x0, xb, y0, yb);
      if (xb < x1) TurnTile<B>(src, W, H, dst, Kind, xb, x1, y0, y1);
      if (yb < y1) TurnTile<B>(src, W, H, dst, Kind, x0, xb, yb, y1);
      return;
    }
  }
#endif
  TurnTile<B>(src, W, H, dst, Kind, x0, x1, y0, y1);
}

void TurnTileBytes(uint8_t* const* src, int32_t W, int32_t H, uint8_t* const* dst, int Kind, int32_t x0, int32_t x1,
                   int32_t y0, int32_t y1, int32_t B) {
  for (int32_t y = y0; y < y1; ++y) {
    uint8_t* d = dst[y] + static_cast<int64_t>(x0) * B;
    const int64_t sx = static_cast<int64_t>(Kind == 1 ? W - 1 - y : y) * B;
    for (int32_t x = x0; x < x1; ++x, d += B)
      std::memcpy(d, src[Kind == 1 ? x : H - 1 - x] + sx, static_cast<size_t>(B));
  }
}

// Turns of a W x H source of Bits bits per pixel into a target whose rows
// are given (the target is H x W for a quarter turn, W x H for a half turn).
// Kind 1: counter-clockwise, 2: half turn, 3: clockwise. 1-bit target rows
// must be cleared beforehand.
void TurnRows(uint8_t* const* src, int32_t W, int32_t H, int32_t Bits, uint8_t* const* dst, int Kind) {
  const int32_t tw = Kind == 2 ? W : H;
  const int32_t th = Kind == 2 ? H : W;
  auto srcOf = [&](int32_t x, int32_t y, int32_t& sx, int32_t& sy) {
    if (Kind == 1) {
      sx = W - 1 - y;
      sy = x;
    } else if (Kind == 3) {
      sx = y;
      sy = H - 1 - x;
    } else {
      sx = W - 1 - x;
      sy = H - 1 - y;
    }
  };
  if (Bits == 1) {
    for (int32_t y = 0; y < th; ++y)
      for (int32_t x = 0; x < tw; ++x) {
        int32_t sx, sy;
        srcOf(x, y, sx, sy);
        if (IEGetBit(src[sy], sx)) IESetBit(dst[y], x, true);
      }
    return;
  }
  const int32_t B = Bits / 8;
  if (Kind == 2) {
    // Half turn: each target row is its source row reversed.
    IERunBands(th, IEBandThreads(static_cast<int64_t>(tw) * th), [&](int32_t First, int32_t Number) {
      for (int32_t y = First; y < First + Number; ++y) {
        const uint8_t* s = src[H - 1 - y] + static_cast<int64_t>(W - 1) * B;
        uint8_t* d = dst[y];
        for (int32_t x = 0; x < tw; ++x, s -= B, d += B) std::memcpy(d, s, static_cast<size_t>(B));
      }
    });
    return;
  }
  // Quarter turns: tiles, so that both the source rows and the target rows
  // of a tile stay in the cache; bands of tile rows on the cores.
  const int32_t tileRows = (th + kTurnRows - 1) / kTurnRows;
  IERunBands(tileRows, IEBandThreads(static_cast<int64_t>(tw) * th), [&](int32_t First, int32_t Number) {
    for (int32_t y0 = First * kTurnRows; y0 < std::min(th, (First + Number) * kTurnRows); y0 += kTurnRows) {
      const int32_t y1 = std::min(th, y0 + kTurnRows);
      for (int32_t x0 = 0; x0 < tw; x0 += kTurnColumns) {
        const int32_t x1 = std::min(tw, x0 + kTurnColumns);
        switch (B) {
          case 1: TurnTile<1>(src, W, H, dst, Kind, x0, x1, y0, y1); break;
          case 3: TurnTileFast<3>(src, W, H, dst, Kind, x0, x1, y0, y1); break;
          case 4: TurnTileFast<4>(src, W, H, dst, Kind, x0, x1, y0, y1); break;
          default: TurnTileBytes(src, W, H, dst, Kind, x0, x1, y0, y1, B); break;
        }
      }
    }
  });
}

Plane TurnPlane(const Plane& p, int Kind) {
  Plane t(Kind == 2 ? p.w : p.h, Kind == 2 ? p.h : p.w, p.bpp);
  std::vector<uint8_t*> s(static_cast<size_t>(p.h)), d(static_cast<size_t>(t.h));
  for (int32_t y = 0; y < p.h; ++y) s[static_cast<size_t>(y)] = const_cast<uint8_t*>(p.Row(y));
  for (int32_t y = 0; y < t.h; ++y) d[static_cast<size_t>(y)] = t.Row(y);
  TurnRows(s.data(), p.w, p.h, p.bpp * 8, d.data(), Kind);
  return t;
}

// Target becomes Source turned (Kind as TurnRows), in Source's format with
// its palette. False when Source is empty or storage cannot be had.
bool TurnBitmap(TIEBitmap* Source, TIEBitmap* Target, int Kind) {
  if (!Source || !Target || Source == Target || Source->IsEmpty()) return false;
  const TIEPixelFormat pf = Source->PixelFormat();
  if (pf == ienull || pf == ieVirtual) return false;
  const int32_t W = Source->Width(), H = Source->Height();
  const int32_t tw = Kind == 2 ? W : H, th = Kind == 2 ? H : W;
  if (!Target->Allocate(tw, th, pf)) return false;
  if (pf == ie8p) Source->CopyPaletteTo(Target);
  HeldRows s(Source, TIEDataAccess{iedRead});
  HeldRows d(Target, TIEDataAccess{iedWrite});
  if (!s.ok() || !d.ok()) return false;
  if (pf == ie1g)
    for (int32_t y = 0; y < th; ++y) std::memset(d.data()[y], 0, static_cast<size_t>(Target->RowLen()));
  TurnRows(s.data(), W, H, IEBitsPerPixel[pf], d.data(), Kind);
  return true;
}

// A scratch bitmap that can later take Bitmap's place: the same storage
// settings, in memory unless its size sends it to a file.
void PrepareScratch(TIEBitmap* Bitmap, TIEBitmap& T) {
  T.SetMinFileSize(Bitmap->MinFileSize());
  T.SetMemoryAllocator(Bitmap->MemoryAllocator());
  T.SetBitAlignment(Bitmap->BitAlignment());
  T.SetDefaultDitherMethod(Bitmap->DefaultDitherMethod());
  T.SetLocation(ieMemory);
}

// Bitmap's pixels become T's. The storage itself changes hands where nothing
// else depends on it (saving a copy); a platform bitmap, a caller's memory
// block or an alpha channel is copied into instead. The alpha channel is the
// caller's business (an alpha channel Bitmap still has is left as
// AssignImage leaves it).
void ReplaceImage(TIEBitmap* Bitmap, TIEBitmap& T) {
  if (T.IsEmpty()) return;
  if (Bitmap->Location() == ieTBitmap || Bitmap->EncapsulatedFromMemory() || Bitmap->EncapsulatedFromTBitmap() ||
      Bitmap->IsAlpha() || T.IsAlpha() || Bitmap->HasAlphaChannel()) {
    Bitmap->AssignImage(&T);
    return;
  }
  T.SwitchTo(Bitmap);
}

// Reports Trunc(k x 100 / total) when it changed (or every time).
class Progress {
 public:
  Progress(const TIEProgressEvent& ev, TObject* sender, bool onChange)
      : ev_(ev), sender_(sender), onChange_(onChange) {}
  void Report(int64_t per) {
    if (!ev_) return;
    if (onChange_ && per == last_) return;
    last_ = per;
    ev_(sender_, static_cast<int32_t>(per));
  }

 private:
  const TIEProgressEvent& ev_;
  TObject* sender_;
  bool onChange_;
  int64_t last_ = -1;
};

// ---------------------------------------------------------------------------
// Three-shear engine

// Writes the N-pixel line Src (sstep bytes between pixels) into the M-pixel
// line Dst (dstep bytes) shifted by n pixels. With blending each output pixel
// is (previous x q + current x (4096 - q) + 2048) div 4096, previous being the
// pixel before it on the line (the background before the first); when q > 0
// one more pixel past the line's end blends the last pixel with the
// background.
void ShearLine(const uint8_t* Src, int64_t sstep, int32_t N, uint8_t* Dst, int64_t dstep, int32_t M, int64_t n,
               int32_t q, bool blend, const uint8_t* bg, int32_t C) {
  auto put = [&](int64_t pos, const uint8_t* prev, const uint8_t* cur) {
    if (pos < 0 || pos >= M) return;
    uint8_t* d = Dst + pos * dstep;
    if (!blend) {
      for (int32_t c = 0; c < C; ++c) d[c] = cur[c];
      return;
    }
    for (int32_t c = 0; c < C; ++c) {
      const int32_t v = (prev[c] * q + cur[c] * (4096 - q) + 2048) / 4096;
      d[c] = static_cast<uint8_t>(IEClampByte(v));
    }
  };
  // Only the part of the line that lands inside Dst (and the pixel before
  // it, for blending) matters.
  const int64_t first = std::max<int64_t>(0, -n);
  const int64_t last = std::min<int64_t>(N - 1, M - 1 - n);
  for (int64_t i = first; i <= last; ++i) {
    const uint8_t* cur = Src + i * sstep;
    const uint8_t* prev = i == 0 ? bg : Src + (i - 1) * sstep;
    put(i + n, prev, cur);
  }
  if (blend && q > 0) put(N + n, Src + static_cast<int64_t>(N - 1) * sstep, bg);
}

// In place on Bitmap (C bytes per pixel: 3 for ie24RGB, 1 for 8-bit planes).
void ShearRotate(TIEBitmap* Bitmap, int32_t C, double angle, const uint8_t* bg, bool antialias,
                 const TIEProgressEvent& OnProgress, TObject* Sender, bool reportOnChange) {
  if (angle == 0 || !std::isfinite(angle) || Bitmap->IsEmpty()) return;
  // Thousandths of a degree, reduced modulo 360 with the sign of the angle.
  double a = std::fmod(std::trunc(Reduced(angle) * 1000), 360000.0) / 1000;
  const TIEPixelFormat pf = Bitmap->PixelFormat();
  // Quarter turns counter-clockwise that bring the angle into -45..45.
  int turns = 0;
  while (a > 45) {
    a -= 90;
    ++turns;
  }
  while (a < -45) {
    a += 90;
    --turns;
  }
  turns = ((turns % 4) + 4) % 4;
  if (a == 0) {
    // Whole quarter turns only: straight from the bitmap.
    if (turns == 0) return;
    TIEBitmap T;
    PrepareScratch(Bitmap, T);
    if (TurnBitmap(Bitmap, &T, turns == 1 ? 1 : turns == 2 ? 2 : 3)) ReplaceImage(Bitmap, T);
    return;
  }
  Plane P = LoadPlane(Bitmap, C);
  if (turns != 0) P = TurnPlane(P, turns == 1 ? 1 : turns == 2 ? 2 : 3);
  const double rad = a * std::numbers::pi / 180;
  const double t = std::fabs(std::sin(rad / 2) / std::cos(rad / 2));
  const double d = std::fabs(std::sin(rad));
  const int64_t W = P.w, H = P.h;
  const int64_t W1 = RoundEven(static_cast<double>(H) * t + static_cast<double>(W) + 1);
  const int64_t f = RoundEven(static_cast<double>(W1 - W) * d);
  const int64_t L = RoundEven(d * static_cast<double>(W1) + static_cast<double>(H) + 1);
  const int64_t m = RoundEven(t * static_cast<double>(L - H - f));
  const int64_t H2 = L - 2 * f;
  const int64_t W3 = RoundEven(t * static_cast<double>(H2) + static_cast<double>(W1) + 1 - 2 * static_cast<double>(m));
  if (W1 < 1 || H2 < 1 || W3 < 1 || W1 > INT32_MAX || H2 > INT32_MAX || W3 > INT32_MAX) return;

  Progress prog(OnProgress, Sender, reportOnChange);
  const double total = static_cast<double>(H + W1 + H2);
  auto report = [&](int64_t k) { prog.Report(Trunc(static_cast<double>(k) * 100 / total)); };

  // Rows of Src shifted right into Dst by s = row x t (angle > 0) or
  // (rows - row) x t, less Offset; pass 1 truncates the fraction, pass 3
  // rounds it.
  auto shearRows = [&](const Plane& Src, Plane& Dst, bool truncFraction, int64_t Offset, int64_t ReportBase) {
    for (int32_t y = 0; y < Src.h; ++y) {
      const double s = a > 0 ? y * t : static_cast<double>(Src.h - y) * t;
      const int64_t n = RoundEven(s);
      const double frac = (s - static_cast<double>(n)) * 4096;
      const int32_t q = static_cast<int32_t>(truncFraction ? Trunc(frac) : RoundEven(frac));
      ShearLine(Src.Row(y), C, Src.w, Dst.Row(y), C, Dst.w, n - Offset, q, antialias, bg, C);
      report(ReportBase + y);
    }
  };

  // Pass 1: rows shifted right.
  Plane B1(static_cast<int32_t>(W1), static_cast<int32_t>(H), C);
  B1.FillWith(bg);
  shearRows(P, B1, true, 0, 0);
  P = Plane();

  // Pass 2: columns shifted down.
  Plane B2(static_cast<int32_t>(W1), static_cast<int32_t>(H2), C);
  B2.FillWith(bg);
  const int64_t stride = W1 * C;
  for (int32_t c = 0; c < W1; ++c) {
    const double s = a > 0 ? static_cast<double>(W1 - c) * d : c * d;
    const int64_t n = RoundEven(s);
    const int32_t q = static_cast<int32_t>(RoundEven((s - static_cast<double>(n)) * 4096));
    ShearLine(B1.px.data() + static_cast<int64_t>(c) * C, stride, static_cast<int32_t>(H),
              B2.px.data() + static_cast<int64_t>(c) * C, stride, static_cast<int32_t>(H2), n - f, q, antialias, bg, C);
    report(H + c);
  }
  B1 = Plane();

  // Pass 3: rows shifted right into the result.
  Plane R(static_cast<int32_t>(W3), static_cast<int32_t>(H2), C);
  R.FillWith(bg);
  shearRows(B2, R, false, m, H + W1);
  B2 = Plane();
  StorePlane(R, Bitmap, pf);
}

// ---------------------------------------------------------------------------
// The 1-bit engine and its 8-bit companion (Bits 1 or 8)

void NearestRotate(TIEBitmap* Bitmap, double a, int32_t Bits, uint8_t bg, const TIEProgressEvent& OnProgress,
                   TObject* Sender) {
  if (a == 0 || !std::isfinite(a) || Bitmap->IsEmpty()) return;
  a = Reduced(a);
  const TIEPixelFormat pf = Bitmap->PixelFormat();
  const std::vector<TRGB> pal = SavePalette(Bitmap);
  TIEBitmap T;
  PrepareScratch(Bitmap, T);
  int kind = 0;
  if (a == 90)
    kind = 1;
  else if (a == -90 || a == 270)
    kind = 3;
  else if (a == 180 || a == -180)
    kind = 2;
  if (kind != 0) {
    if (!TurnBitmap(Bitmap, &T, kind)) return;
  } else {
    const int32_t W = Bitmap->Width(), H = Bitmap->Height();
    const double r = -a * std::numbers::pi / 180;
    const double cs = static_cast<double>(Trunc(std::cos(r) * 10000)) / 10000;
    const double sn = static_cast<double>(Trunc(std::sin(r) * 10000)) / 10000;
    // A tiny angle can truncate a side to 0; the picture keeps at least a
    // pixel.
    const int64_t w = std::max<int64_t>(1, Trunc(std::fabs(W * cs) + std::fabs(H * sn)));
    const int64_t h = std::max<int64_t>(1, Trunc(std::fabs(W * sn) + std::fabs(H * cs)));
    if (w > INT32_MAX || h > INT32_MAX) return;
    if (!T.Allocate(static_cast<int32_t>(w), static_cast<int32_t>(h), pf)) return;
    RestorePalette(&T, pal);
    T.Fill(Bits == 1 ? 0 : bg);
    HeldRows s(Bitmap, TIEDataAccess{iedRead});
    HeldRows d(&T, TIEDataAccess{iedRead, iedWrite});
    if (!s.ok() || !d.ok()) return;
    const bool white = Bits == 1 && bg != 0;
    const double hw = W / 2.0 - 0.5, hh = H / 2.0 - 0.5;
    std::vector<int64_t> ox(static_cast<size_t>(w)), oy(static_cast<size_t>(w));
    for (int64_t i = 0; i < w; ++i) {
      const double o = static_cast<double>(i) - (static_cast<double>(w) / 2 - 0.5);
      ox[static_cast<size_t>(i)] = Trunc(cs * o);
      oy[static_cast<size_t>(i)] = Trunc(-sn * o);
    }
    Progress prog(OnProgress, Sender, true);
    for (int64_t j = 0; j < h; ++j) {
      const double u = static_cast<double>(j) - (static_cast<double>(h) / 2 - 0.5);
      const int64_t bx = Trunc(sn * u + hw);
      const int64_t by = Trunc(cs * u + hh);
      uint8_t* drow = d.data()[j];
      for (int64_t i = 0; i < w; ++i) {
        const int64_t x = bx + ox[static_cast<size_t>(i)];
        const int64_t y = by + oy[static_cast<size_t>(i)];
        const bool inside = x >= 0 && x < W && y >= 0 && y < H;
        if (Bits == 1) {
          if (inside ? IEGetBit(s.data()[y], x) : white) IESetBit(drow, i, true);
        } else if (inside) {
          drow[i] = s.data()[y][x];
        }
      }
      prog.Report(Trunc(static_cast<double>(j) * 100 / static_cast<double>(h)));
    }
  }
  ReplaceImage(Bitmap, T);
}

// ---------------------------------------------------------------------------
// Antialiased inverse mapping (C bytes per pixel)

double Cubic(double t, int i) {
  switch (i) {
    case -1: return -t * (1 - t) * (1 - t);
    case 0: return 1 - 2 * t * t + t * t * t;
    case 1: return t * (1 + t - t * t);
    default: return t * t * (t - 1);
  }
}

void AntialiasedRotate(TIEBitmap* Bitmap, int32_t C, double angle, const uint8_t* bg, TIEAntialiasMode Mode,
                       const TIEProgressEvent& OnProgress, TObject* Sender) {
  if (Bitmap->IsEmpty() || !std::isfinite(angle)) return;
  const TIEPixelFormat pf = Bitmap->PixelFormat();
  // The source with a 3-pixel background border on every side.
  const int32_t W = Bitmap->Width(), H = Bitmap->Height();
  if (W > INT32_MAX - 6 || H > INT32_MAX - 6) return;
  const int32_t Wb = W + 6, Hb = H + 6;
  Plane S(Wb, Hb, C);
  S.FillWith(bg);
  {
    const Plane src = LoadPlane(Bitmap, C);
    for (int32_t y = 0; y < H; ++y)
      std::memcpy(S.Row(y + 3) + 3 * C, src.Row(y), static_cast<size_t>(static_cast<int64_t>(W) * C));
  }
  const double r = Reduced(angle) * std::numbers::pi / 180;
  const double sr = std::sin(r), cr = std::cos(r);
  const int64_t w = RoundEven(std::fabs(sr * (Hb - 1)) + std::fabs(cr * (Wb - 1)));
  const int64_t h = RoundEven(std::fabs(cr * (Hb - 1)) + std::fabs(sr * (Wb - 1)));
  // The result is the target without its 3-pixel frame (at least a pixel).
  const int64_t rw = std::max<int64_t>(1, w - 6), rh = std::max<int64_t>(1, h - 6);
  if (rw > INT32_MAX || rh > INT32_MAX) return;
  const double cx = (Wb - 1) / 2.0, cy = (Hb - 1) / 2.0;
  const double tx = (static_cast<double>(w) - 1) / 2, ty = (static_cast<double>(h) - 1) / 2;
  auto sample = [&](int64_t x, int64_t y, int32_t c) -> double {
    if (x < 0 || y < 0 || x >= Wb || y >= Hb) return bg[c];
    return S.Row(static_cast<int32_t>(y))[x * C + c];
  };
  Plane R(static_cast<int32_t>(rw), static_cast<int32_t>(rh), C);
  Progress prog(OnProgress, Sender, false);
  for (int64_t ry = 0; ry < rh; ++ry) {
    const int64_t y = ry + 3;
    uint8_t* out = R.Row(static_cast<int32_t>(ry));
    for (int64_t rx = 0; rx < rw; ++rx) {
      const int64_t x = rx + 3;
      const double sx = (x - tx) * cr + cx - (y - ty) * sr;
      const double sy = (x - tx) * sr + cy + (y - ty) * cr;
      const int64_t x0 = Trunc(sx), y0 = Trunc(sy);
      for (int32_t c = 0; c < C; ++c) {
        int32_t v;
        if (Mode == ierBicubic) {
          const double fx = sx - static_cast<double>(x0), fy = sy - static_cast<double>(y0);
          double sum = 0;
          for (int j = -1; j <= 2; ++j) {
            double row = 0;
            for (int i = -1; i <= 2; ++i) row += Cubic(fx, i) * sample(x0 + i, y0 + j, c);
            sum += Cubic(fy, j) * row;
          }
          // The weights sum to 1 only up to rounding, so a flat area could
          // truncate to one below its value: a millionth is added first. An
          // overshoot below black is black (not its mirror image).
          v = IEClampByte(static_cast<int32_t>(std::clamp(sum + 1e-6, -1.0, 256.0)));
        } else {
          const double fx = sx - std::floor(sx), fy = sy - std::floor(sy);
          const double l0 = sample(x0, y0, c), r0 = sample(x0 + 1, y0, c);
          const double l1 = sample(x0, y0 + 1, c), r1 = sample(x0 + 1, y0 + 1, c);
          const double top = l0 + (r0 - l0) * fx;
          const double bottom = l1 + (r1 - l1) * fx;
          v = IEClampByte(static_cast<int32_t>(top + (bottom - top) * fy));
        }
        out[rx * C + c] = static_cast<uint8_t>(v);
      }
    }
    // Progress counts rows of the whole target, frame included.
    prog.Report(Trunc(static_cast<double>(y) * 100 / static_cast<double>(h)));
  }
  StorePlane(R, Bitmap, pf);
}

// Takes the alpha channel out of Bitmap (null when it has none).
std::unique_ptr<TIEBitmap> DetachAlpha(TIEBitmap* Bitmap) {
  if (!Bitmap->HasAlphaChannel()) return nullptr;
  auto alpha = Bitmap->SetAlphaChannel(TIEBitmap::CreateAsAlphaChannel(1, 1, ieMemory));
  Bitmap->RemoveAlphaChannel(false, 0);
  return alpha;
}

void AttachAlpha(TIEBitmap* Bitmap, std::unique_ptr<TIEBitmap> Alpha) {
  if (!Alpha) return;
  if (Alpha->Width() != Bitmap->Width() || Alpha->Height() != Bitmap->Height()) {
    // The image could not be rotated (or came out another size): an alpha
    // channel of another size would be read out of bounds.
    Alpha->Allocate(Bitmap->Width(), Bitmap->Height(), ie8g);
    Alpha->Fill(255);
  }
  Alpha->SyncFull();
  Bitmap->SetAlphaChannel(std::move(Alpha));
}

bool Is8BitPlane(TIEBitmap* b) { return b && !b->IsEmpty() && (b->PixelFormat() == ie8g || b->PixelFormat() == ie8p); }

// The background of a non-24-bit, non-1-bit image for IERotateFilled.
double BackgroundValueFor(TIEBitmap* b, TRGB bg) {
  const int32_t gray = IERGBToGray(bg);
  switch (b->PixelFormat()) {
    case ie8g: return gray;
    case ie16g: return gray * 257;
    case ie32f: return gray / 255.0;
    case ie8p: return IENearestPaletteIndex(b->PaletteBuffer(), b->PaletteLength(), bg);
    default: return IERGBToColor(bg);
  }
}

}  // namespace

// ---------------------------------------------------------------------------

bool IEIsRightAngleMultiple(double angle) {
  return std::isfinite(angle) && angle == std::trunc(angle) && std::fmod(angle, 90.0) == 0;
}

void IERotate90CW24(TIEBitmap* Source, TIEBitmap* Target) {
  if (Source && Source->PixelFormat() == ie24RGB) TurnBitmap(Source, Target, 3);
}
void IERotate90CCW24(TIEBitmap* Source, TIEBitmap* Target) {
  if (Source && Source->PixelFormat() == ie24RGB) TurnBitmap(Source, Target, 1);
}
void IERotate90CW8(TIEBitmap* Source, TIEBitmap* Target) {
  if (Is8BitPlane(Source)) TurnBitmap(Source, Target, 3);
}
void IERotate90CCW8(TIEBitmap* Source, TIEBitmap* Target) {
  if (Is8BitPlane(Source)) TurnBitmap(Source, Target, 1);
}

void IERotateAnyFormat(TIEBitmap* Source, TIEBitmap* Target, double BackgroundValue, double angle,
                       const TIEProgressEvent& OnProgress, TObject* Sender) {
  if (!Source || !Target || Source == Target || Source->IsEmpty() || !std::isfinite(angle)) return;
  const TIEPixelFormat pf = Source->PixelFormat();
  if (pf == ienull || pf == ieVirtual) return;
  if (IEIsRightAngleMultiple(angle)) {
    double q = std::fmod(angle, 360.0);
    if (q < 0) q += 360;
    if (q == 0)
      Target->Assign(Source);
    else
      TurnBitmap(Source, Target, q == 90 ? 1 : q == 180 ? 2 : 3);
    return;
  }
  const TIENearestTurn turn(Source->Width(), Source->Height(), angle);
  const int64_t w = turn.Width(), h = turn.Height();
  if (w == 0 || h == 0) return;
  if (!Target->Allocate(static_cast<int32_t>(w), static_cast<int32_t>(h), pf)) return;
  if (pf == ie8p) Source->CopyPaletteTo(Target);
  Target->Fill(pf == ie1g ? 0 : BackgroundValue);

  HeldRows s(Source, TIEDataAccess{iedRead});
  HeldRows d(Target, TIEDataAccess{iedRead, iedWrite});
  if (!s.ok() || !d.ok()) return;
  const int32_t bits = IEBitsPerPixel[pf];
  const int32_t B = bits / 8;
  // Each target row is independent of the others: without progress to
  // report in order, pieces of rows run on the library's threads.
  auto row = [&](int64_t y) {
    const TIENearestTurn::TRow r = turn.Row(y);
    uint8_t* drow = d.data()[y];
    for (int32_t x = 0; x < w; ++x) {
      int32_t sx, sy;
      if (!turn.Source(x, r, sx, sy)) continue;
      if (bits == 1) {
        if (IEGetBit(s.data()[sy], sx)) IESetBit(drow, x, true);
      } else {
        std::memcpy(drow + int64_t{x} * B, s.data()[sy] + int64_t{sx} * B, static_cast<size_t>(B));
      }
    }
  };
  if (!OnProgress) {
    const int32_t threads = IEBandThreads(w * h);
    IERunPieces(static_cast<int32_t>(h), threads, threads * 4, [&](int32_t First, int32_t Number) {
      for (int64_t y = First; y < int64_t{First} + Number; ++y) row(y);
    });
    return;
  }
  Progress prog(OnProgress, Sender, true);
  for (int64_t y = 0; y < h; ++y) {
    row(y);
    prog.Report(Trunc(static_cast<double>(y) * 100 / static_cast<double>(h)));
  }
}

TIENearestTurn::TIENearestTurn(int32_t W, int32_t H, double angle) : fSW(W), fSH(H) {
  if (W <= 0 || H <= 0 || !std::isfinite(angle)) return;
  const double r = Reduced(angle) * std::numbers::pi / 180;
  fSin = std::sin(r);
  fCos = std::cos(r);
  const int64_t w = std::max<int64_t>(1, RoundEven(std::fabs(fSin * H) + std::fabs(fCos * W)));
  const int64_t h = std::max<int64_t>(1, RoundEven(std::fabs(fSin * W) + std::fabs(fCos * H)));
  if (w > INT32_MAX || h > INT32_MAX) return;
  fW = static_cast<int32_t>(w);
  fH = static_cast<int32_t>(h);
  const double cx = (W - 1) / 2.0, cy = (H - 1) / 2.0;
  const double tx = (static_cast<double>(w) - 1) / 2;
  fTy = (static_cast<double>(h) - 1) / 2;
  fX0.resize(static_cast<size_t>(w));
  fY0.resize(static_cast<size_t>(w));
  for (int64_t x = 0; x < w; ++x) {
    fX0[static_cast<size_t>(x)] = RoundEven((static_cast<double>(x) - tx) * fCos + cx);
    fY0[static_cast<size_t>(x)] = RoundEven((static_cast<double>(x) - tx) * fSin + cy);
  }
}

TIENearestTurn::TRow TIENearestTurn::Row(int64_t y) const {
  return TRow{RoundEven((static_cast<double>(y) - fTy) * fSin), RoundEven((static_cast<double>(y) - fTy) * fCos)};
}

TRect TIENearestTurn::CanvasBounds(const TRect& SourceRect) const {
  const TRect r{std::max(SourceRect.Left, 0), std::max(SourceRect.Top, 0), std::min(SourceRect.Right, fSW),
                std::min(SourceRect.Bottom, fSH)};
  if (r.IsEmpty() || fW == 0 || fH == 0) return TRect{0, 0, 0, 0};
  // A canvas pixel (x, y) takes the source pixel (u, v) with
  //   u = Round((x - tx) cos + cx) - Round((y - ty) sin),
  //   v = Round((x - tx) sin + cy) + Round((y - ty) cos),
  // each within 1 of the exact turn; so the canvas pixels of the source
  // pixels r lie in the exact turn back of r grown by 1 on every side.
  const double cx = (fSW - 1) / 2.0, cy = (fSH - 1) / 2.0, tx = (fW - 1) / 2.0;
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  for (const double u : {r.Left - 1.0, static_cast<double>(r.Right)})
    for (const double v : {r.Top - 1.0, static_cast<double>(r.Bottom)}) {
      const double du = u - cx, dv = v - cy;
      const double x = du * fCos + dv * fSin + tx, y = -du * fSin + dv * fCos + fTy;
      x0 = std::min(x0, x);
      x1 = std::max(x1, x);
      y0 = std::min(y0, y);
      y1 = std::max(y1, y);
    }
  auto cut = [](double v, int32_t limit) {
    return static_cast<int32_t>(std::clamp(v, 0.0, static_cast<double>(limit)));
  };
  const TRect c{cut(std::floor(x0) - 1, fW), cut(std::floor(y0) - 1, fH), cut(std::ceil(x1) + 2, fW),
                cut(std::ceil(y1) + 2, fH)};
  return c.IsEmpty() ? TRect{0, 0, 0, 0} : c;
}

bool IERotateAnyFormatRect(TIEBitmap* Source, TIEBitmap* Target, double BackgroundValue, double angle,
                           const TRect& Rect) {
  if (!Source || !Target || Source == Target || Source->IsEmpty() || !std::isfinite(angle) ||
      IEIsRightAngleMultiple(angle))
    return false;
  const TIEPixelFormat pf = Source->PixelFormat();
  if (pf == ienull || pf == ieVirtual || Target->PixelFormat() != pf || IEBitsPerPixel[pf] % 8 != 0) return false;
  const TIENearestTurn turn(Source->Width(), Source->Height(), angle);
  if (turn.Width() == 0 || turn.Width() != Target->Width() || turn.Height() != Target->Height()) return false;
  const TRect r{std::max(Rect.Left, 0), std::max(Rect.Top, 0), std::min(Rect.Right, turn.Width()),
                std::min(Rect.Bottom, turn.Height())};
  if (r.IsEmpty()) return true;
  const int32_t B = IEBitsPerPixel[pf] / 8;
  // The background pixel as Fill makes it.
  TIEBitmap one(1, 1, pf);
  if (one.IsEmpty()) return false;
  one.Fill(BackgroundValue);
  std::vector<uint8_t> bg(static_cast<size_t>(B));
  std::memcpy(bg.data(), one.GetScanLine(0), bg.size());
  // Every source row may be read; only the rectangle's rows are written.
  HeldRows s(Source, TIEDataAccess{iedRead});
  if (!s.ok()) return false;
  std::vector<uint8_t*> d(static_cast<size_t>(r.Height()));
  {
    AccessScope write(Target, TIEDataAccess{iedRead, iedWrite});
    for (int32_t y = r.Top; y < r.Bottom; ++y) {
      d[static_cast<size_t>(y - r.Top)] = static_cast<uint8_t*>(Target->GetRow(y));
      if (!d[static_cast<size_t>(y - r.Top)]) {
        for (int32_t k = r.Top; k < y; ++k) Target->FreeRow(k);
        return false;
      }
    }
  }
  auto rows = [&](int32_t First, int32_t Number) {
    for (int32_t y = r.Top + First; y < r.Top + First + Number; ++y) {
      const TIENearestTurn::TRow tr = turn.Row(y);
      uint8_t* drow = d[static_cast<size_t>(y - r.Top)];
      for (int32_t x = r.Left; x < r.Right; ++x) {
        int32_t sx, sy;
        const uint8_t* px = turn.Source(x, tr, sx, sy) ? s.data()[sy] + int64_t{sx} * B : bg.data();
        std::memcpy(drow + int64_t{x} * B, px, static_cast<size_t>(B));
      }
    }
  };
  const int64_t work = int64_t{r.Width()} * r.Height();
  const int32_t threads = Target->Location() == ieFile ? 1 : IEBandThreads(work);
  if (threads <= 1)
    rows(0, r.Height());
  else
    IERunPieces(r.Height(), threads, threads * 4, rows);
  {
    AccessScope write(Target, TIEDataAccess{iedRead, iedWrite});
    for (int32_t y = r.Bottom; y-- > r.Top;) Target->FreeRow(y);
  }
  return true;
}

void IERotateFilled(TIEBitmap* Bitmap, double BackgroundValue, TObject* Sender, double angle,
                    const TIEProgressEvent& OnProgress) {
  if (!Bitmap || Bitmap->IsEmpty()) return;
  TIEBitmap T;
  T.SetLocation(ieMemory);
  IERotateAnyFormat(Bitmap, &T, BackgroundValue, angle, OnProgress, Sender);
  if (!T.IsEmpty()) Bitmap->AssignImage(&T);
}

void IERotateGray8(TIEBitmap* Bitmap, bool antialias, TObject* Sender, double angle, uint8_t Background,
                   const TIEProgressEvent& OnProgress) {
  if (!Is8BitPlane(Bitmap)) return;
  ShearRotate(Bitmap, 1, angle, &Background, antialias, OnProgress, Sender, false);
}

void IERotate8BitNearest(TIEBitmap* Bitmap, double angle, uint8_t Background) {
  if (!Is8BitPlane(Bitmap)) return;
  NearestRotate(Bitmap, angle, 8, Background, nullptr, nullptr);
}

void IERotateBitmap(TIEBitmap* Bitmap, bool antialias, TObject* Sender, double angle, TRGB Background,
                    const TIEProgressEvent& OnProgress) {
  if (!Bitmap || Bitmap->IsEmpty() || angle == 0 || !std::isfinite(angle)) return;
  const TIEPixelFormat pf = Bitmap->PixelFormat();
  if (pf == ienull || pf == ieVirtual) return;
  std::unique_ptr<TIEBitmap> alpha = DetachAlpha(Bitmap);
  if (alpha) {
    if (pf == ie1g)
      IERotate8BitNearest(alpha.get(), angle, 0);
    else if (pf == ie24RGB)
      IERotateGray8(alpha.get(), antialias, Sender, angle, 0, OnProgress);
    else
      IERotateFilled(alpha.get(), 0, nullptr, angle, nullptr);
  }
  if (pf == ie24RGB) {
    const uint8_t bg[3] = {Background.b, Background.g, Background.r};
    ShearRotate(Bitmap, 3, angle, bg, antialias, OnProgress, Sender, true);
  } else if (pf == ie1g) {
    const bool white = Background.r != 0 && Background.g != 0 && Background.b != 0;
    NearestRotate(Bitmap, angle, 1, white ? 1 : 0, OnProgress, Sender);
  } else {
    // Other formats keep their format: the nearest-pixel engine handles them
    // all (reading them as bits would turn the picture into noise).
    IERotateFilled(Bitmap, BackgroundValueFor(Bitmap, Background), Sender, angle, OnProgress);
  }
  AttachAlpha(Bitmap, std::move(alpha));
}

void IERotateAntialiased24(TIEBitmap* Bitmap, double angle, TColor Background, TIEAntialiasMode Mode,
                           const TIEProgressEvent& OnProgress, TObject* Sender) {
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->PixelFormat() != ie24RGB) return;
  const TRGB c = IEColorToRGB(Background);
  const uint8_t bg[3] = {c.b, c.g, c.r};
  AntialiasedRotate(Bitmap, 3, angle, bg, Mode, OnProgress, Sender);
}

void IERotateAntialiased8(TIEBitmap* Bitmap, double angle, uint8_t Background, TIEAntialiasMode Mode) {
  if (!Is8BitPlane(Bitmap)) return;
  AntialiasedRotate(Bitmap, 1, angle, &Background, Mode, nullptr, nullptr);
}

void IERotateImage(TIEBitmap* Bitmap, double angle, bool antialias, TIEAntialiasMode Mode, TColor BackgroundColor,
                   const TIEProgressEvent& OnProgress, TObject* Sender) {
  if (!Bitmap || Bitmap->IsEmpty() || angle == 0) return;
  const TIEPixelFormat pf = Bitmap->PixelFormat();
  if (antialias && (pf == ie24RGB || pf == ie1g) &&
      !(Mode != ierFast && !IEIsRightAngleMultiple(angle) && pf == ie24RGB)) {
    // The shear and 1-bit engines rotate the alpha channel themselves.
    IERotateBitmap(Bitmap, antialias, Sender, angle, IEColorToRGB(BackgroundColor), OnProgress);
    return;
  }
  std::unique_ptr<TIEBitmap> alpha = DetachAlpha(Bitmap);
  if (!antialias || (pf != ie24RGB && pf != ie1g)) {
    if (alpha) IERotateFilled(alpha.get(), 0, nullptr, angle, nullptr);
    IERotateFilled(Bitmap, BackgroundValueFor(Bitmap, IEColorToRGB(BackgroundColor)), Sender, angle, OnProgress);
  } else {
    if (alpha) IERotateAntialiased8(alpha.get(), angle, 0, Mode);
    IERotateAntialiased24(Bitmap, angle, BackgroundColor, Mode, OnProgress, Sender);
  }
  AttachAlpha(Bitmap, std::move(alpha));
}

bool IERotateAndCropSize(int32_t OldWidth, int32_t OldHeight, double Angle, int32_t& Width, int32_t& Height) {
  Width = 0;
  Height = 0;
  if (OldWidth < 1 || OldHeight < 1 || !std::isfinite(Angle)) return false;
  const double r = std::fabs(Reduced(Angle)) * std::numbers::pi / 180;
  const double c = std::cos(r), s = std::sin(r);
  const int64_t n =
      Trunc(std::sqrt(static_cast<double>(OldWidth) * OldWidth + static_cast<double>(OldHeight) * OldHeight));
  for (int64_t i = 1; i <= n; ++i)
    for (int64_t k = 1; k <= n; ++k) {
      const int64_t a = Trunc(c * static_cast<double>(i) + s * static_cast<double>(k));
      const int64_t b = Trunc(c * static_cast<double>(k) + s * static_cast<double>(i));
      if (std::llabs(a - OldWidth) <= 1 && std::llabs(b - OldHeight) <= 1) {
        Width = static_cast<int32_t>(i);
        Height = static_cast<int32_t>(k);
        return true;
      }
    }
  return false;
}

}  // namespace ie
