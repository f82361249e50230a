/*
 * Reduces bitmaps to one bit per pixel, either by comparing each pixel's grey with a single
 * threshold or by ordered dithering. The threshold comes from the caller or from an extra pass
 * over the source, which takes channel means or looks for the entropy maximum in the grey
 * histogram. A shared pixel reader brings the differing formats to 0..255 colours, so the
 * histogram and the final comparison see the same greys. The two in-place conversions take ie24RGB
 * only and build their result in a scratch bitmap, which then replaces the picture.
 */
#include "imaging/routines/bwconvert.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/model/bitmapaccess.h"
#include "imaging/routines/pixelhelpers.h"
#include "platform/core/exceptions.h"

namespace ie {

// Holds 0..63 once each. Because the dither test is a strict "greater than", a level L from 0 to
// 64 sets exactly L cells of an 8 x 8 tile: 0 sets none, 32 sets half, 64 sets all. Repeating or
// dropping a value would break that proportion.
const uint8_t IEBayerMatrix[8][8] = {{0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
                                     {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
                                     {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
                                     {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};

namespace {

template <typename T>
T LoadAt(const uint8_t* p) {
  // Copied bytewise because samples in packed rows, such as 3-byte or 6-byte pixels, need not be
  // aligned for T.
  T v;
  std::memcpy(&v, p, sizeof(T));
  return v;
}

// A float sample on the 0..255 scale, kept inside it.
inline uint8_t FloatLevel(float v) {
  const double s = static_cast<double>(v) * 255;
  // Written as a negated test so that NaN also ends here; casting NaN or an out-of-range value to
  // a byte would be undefined. In range the cast truncates: 0.5 gives 127.5 and so 127.
  if (!(s > 0)) return 0;
  if (s >= 255) return 255;
  return static_cast<uint8_t>(s);
}

// Pixel x of a row as a colour on the 0..255 scale, 16-bit samples by their
// high byte. ie1g reads a set bit as white.
TRGB RowColour(TIEPixelFormat pf, const uint8_t* row, int32_t x, const TRGB* pal) {
  switch (pf) {
    case ie1g: {
      const uint8_t v = IEGetBit(row, x) ? 255 : 0;
      return IECreateRGB(v, v, v);
    }
    // Without a palette the index itself serves as the grey level. With one, pal must cover each
    // index found in the row.
    case ie8p: return pal ? pal[row[x]] : IECreateRGB(row[x], row[x], row[x]);
    case ie8g: return IECreateRGB(row[x], row[x], row[x]);
    case ie16g: {
      const uint8_t v = static_cast<uint8_t>(LoadAt<uint16_t>(row + 2 * static_cast<int64_t>(x)) >> 8);
      return IECreateRGB(v, v, v);
    }
    case ie24RGB: return LoadAt<TRGB>(row + 3 * static_cast<int64_t>(x));
    case ie32f: {
      const uint8_t v = FloatLevel(LoadAt<float>(row + 4 * static_cast<int64_t>(x)));
      return IECreateRGB(v, v, v);
    }
    case ieCMYK: return IECMYKToRGB(LoadAt<TCMYK>(row + 4 * static_cast<int64_t>(x)));
    case ieCIELab: return IECIELab2RGB(LoadAt<TCIELab>(row + 3 * static_cast<int64_t>(x)));
    case ie48RGB: {
      const TRGB48 c = LoadAt<TRGB48>(row + 6 * static_cast<int64_t>(x));
      return IECreateRGB(static_cast<uint8_t>(c.r >> 8), static_cast<uint8_t>(c.g >> 8),
                         static_cast<uint8_t>(c.b >> 8));
    }
    // Takes the first three bytes of the 4-byte pixel and ignores the fourth.
    case ie32RGB: return LoadAt<TRGB>(row + 4 * static_cast<int64_t>(x));
    default: return TRGB{};
  }
}

bool Readable(TIEBitmap* b) {
  if (!b || b->IsEmpty()) return false;
  const TIEPixelFormat pf = b->PixelFormat();
  return pf != ienull && pf != ieVirtual;
}

// Integer channel means of the whole bitmap: each row's sums divided by the
// width, the totals by the height. 16-bit samples count as
// Trunc(v / 65535 x 255). 128 for every channel when the pixels cannot be
// converted (a colour conversion that is not available); a row that the
// bitmap's temporary file cannot give raises its reason.
void ChannelAverages(TIEBitmap* b, int32_t& r, int32_t& g, int32_t& bl) {
  r = g = bl = 128;
  const TIEPixelFormat pf = b->PixelFormat();
  const int32_t W = b->Width(), H = b->Height();
  const TRGB* pal = pf == ie8p ? b->PaletteBuffer() : nullptr;
  // Scales by value rather than taking the high byte as RowColour does, so results can differ by
  // one: 32768 gives 127 here and 128 there.
  auto w16 = [](uint16_t v) { return static_cast<int64_t>(v / 65535.0 * 255); };
  try {
    AccessScope access(b, TIEDataAccess{iedRead});
    int64_t tr = 0, tg = 0, tb = 0;
    for (int32_t y = 0; y < H; ++y) {
      const auto* row = static_cast<const uint8_t*>(b->GetScanLine(y));
      if (!row) continue;
      int64_t sr = 0, sg = 0, sb = 0;
      for (int32_t x = 0; x < W; ++x) {
        if (pf == ie16g) {
          const int64_t v = w16(LoadAt<uint16_t>(row + 2 * static_cast<int64_t>(x)));
          sr += v;
          sg += v;
          sb += v;
        } else if (pf == ie48RGB) {
          const TRGB48 c = LoadAt<TRGB48>(row + 6 * static_cast<int64_t>(x));
          sr += w16(c.r);
          sg += w16(c.g);
          sb += w16(c.b);
        } else {
          const TRGB c = RowColour(pf, row, x, pal);
          sr += c.r;
          sg += c.g;
          sb += c.b;
        }
      }
      // Integer division drops the fraction for each row before the rows are added: a row of two
      // pixels valued 1 and 2 contributes 1, not 1.5.
      tr += sr / W;
      tg += sg / W;
      tb += sb / W;
    }
    r = static_cast<int32_t>(tr / H);
    g = static_cast<int32_t>(tg / H);
    bl = static_cast<int32_t>(tb / H);
  } catch (const plat::EStreamError&) {
    throw;  // a row its temporary file cannot give: the reason, never mid-grey
  } catch (const plat::Exception&) {
    r = g = bl = 128;
  }
}

// The maximum-entropy threshold of the grey histogram, or -1 when no
// threshold scores above 0.
int32_t MaxEntropyThreshold(TIEBitmap* b) {
  int32_t hist[256];
  IEGrayFrequencyTable(b, hist);
  // Widened to double before multiplying, since the pixel count of a large bitmap can exceed 32
  // bits.
  const double N = static_cast<double>(b->Width()) * b->Height();
  double p[256];
  double HT = 0;
  for (int i = 0; i < 256; ++i) {
    p[i] = hist[i] / N;
    if (p[i] != 0) HT -= p[i] * std::log(p[i]);
  }
  double best = 0;
  int32_t T = -1;
  double P = 0, Ht = 0;
  // A candidate t splits the levels into 0 .. t - 1 and t .. 255, matching the ">= T is white"
  // test of the caller. P and Ht are the running probability and entropy sum of the lower part, so
  // each candidate costs constant time.
  for (int t = 1; t <= 255; ++t) {
    P += p[t - 1];
    if (p[t - 1] > 0) Ht -= p[t - 1] * std::log(p[t - 1]);
    // Both parts must hold pixels, otherwise the logarithm and one of the divisions have no finite
    // value.
    if (P > 0 && P < 1) {
      // Two equally common levels give ln(0.25) + ln 2 + ln 2 = 0, so such a picture yields -1.
      // Three equally common levels 10, 20 and 30 score ln 2 at 11..20 and again at 21..30; the
      // first of equal scores wins, giving 11.
      const double s = std::log(P - P * P) + Ht / P + (HT - Ht) / (1 - P);
      // Scores that are 0 in exact arithmetic come out as rounding noise;
      // they must not pick a threshold.
      if (s > best + 1e-9) {
        best = s;
        T = t;
      }
    }
  }
  return T;
}

}  // namespace

// Table must have room for 256 entries. It is cleared before the bitmap is checked, so an
// unreadable bitmap leaves all zeros. For ie1g only entries 0 and 1 are used, not 0 and 255.
void IEGrayFrequencyTable(TIEBitmap* Bitmap, int32_t* Table) {
  std::memset(Table, 0, 256 * sizeof(int32_t));
  if (!Readable(Bitmap)) return;
  const TIEPixelFormat pf = Bitmap->PixelFormat();
  const int32_t W = Bitmap->Width(), H = Bitmap->Height();
  const TRGB* pal = pf == ie8p ? Bitmap->PaletteBuffer() : nullptr;
  AccessScope access(Bitmap, TIEDataAccess{iedRead});
  for (int32_t y = 0; y < H; ++y) {
    const auto* row = static_cast<const uint8_t*>(Bitmap->GetScanLine(y));
    if (!row) continue;
    for (int32_t x = 0; x < W; ++x) {
      if (pf == ie1g)
        ++Table[IEGetBit(row, x) ? 1 : 0];
      else if (pf == ie8g)
        ++Table[row[x]];
      else
        ++Table[IERGBToGray(RowColour(pf, row, x, pal))];
    }
  }
}

// Threshold -1 selects the weighted channel mean and -2 the entropy search; other values are
// compared as given, so 0 or less turns every readable pixel white. An ie1g source is copied
// whatever the threshold, without progress calls. Dest must be a different bitmap and is
// reallocated only when its size or format does not fit.
void IEThresholdTo1Bit(TIEBitmap* Source, TIEBitmap* Dest, int32_t Threshold, TProgressRec& Progress) {
  if (!Readable(Source) || !Dest || Dest == Source) return;
  const TIEPixelFormat pf = Source->PixelFormat();
  if (pf == ie1g) {
    Dest->AssignImage(Source);
    return;
  }
  const int32_t W = Source->Width(), H = Source->Height();
  if (Dest->PixelFormat() != ie1g || Dest->Width() != W || Dest->Height() != H)
    if (!Dest->Allocate(W, H, ie1g)) return;
  int32_t T = Threshold;
  if (Threshold == -1) {
    int32_t r, g, b;
    ChannelAverages(Source, r, g, b);
    T = (IEGrayWeightRed * r + IEGrayWeightGreen * g + IEGrayWeightBlue * b) / 100;
  } else if (Threshold == -2) {
    T = MaxEntropyThreshold(Source);
    if (T < 0) {
      // At most two grey levels: split halfway between the darkest and the
      // lightest, so that a black-and-white picture stays what it is.
      int32_t hist[256];
      IEGrayFrequencyTable(Source, hist);
      int lo = 0, hi = 255;
      while (lo < 255 && hist[lo] == 0) ++lo;
      while (hi > 0 && hist[hi] == 0) --hi;
      // Adding 1 rounds up, which keeps the darker of two levels below T: levels 10 and 11 give
      // 11, levels 0 and 255 give 128.
      T = (lo + hi + 1) / 2;
    }
  }
  const TRGB* pal = pf == ie8p ? Source->PaletteBuffer() : nullptr;
  // The extra half row keeps the reported percentage below 100: with 4 rows each step is 22.2 and
  // the last call reports 88.
  Progress.per1 = 100 / (H + 0.5);
  AccessScope sa(Source, TIEDataAccess{iedRead});
  AccessScope da(Dest, TIEDataAccess{iedWrite});
  const int64_t dlen = Dest->RowLen();
  std::vector<uint8_t> out(static_cast<size_t>(dlen));
  for (int32_t y = 0; y < H; ++y) {
    // The buffer is reused between rows and the loop only sets white bits, so black pixels and the
    // padding at the row's end depend on this clearing.
    std::memset(out.data(), 0, out.size());
    if (const auto* row = static_cast<const uint8_t*>(Source->GetScanLine(y))) {
      for (int32_t x = 0; x < W; ++x)
        if (IERGBToGray(RowColour(pf, row, x, pal)) >= T) IESetBit(out.data(), x, true);
    }
    if (void* d = Dest->GetScanLine(y)) std::memcpy(d, out.data(), out.size());
    if (Progress.fOnProgress) Progress.fOnProgress(Progress.Sender, static_cast<int32_t>((y + 1) * Progress.per1));
  }
}

// Works through a separate scratch bitmap because IEThresholdTo1Bit refuses to write onto its own
// source. The special values -1 and -2 pass straight through.
void IEConvertToBWThreshold(TIEBitmap* Bitmap, int32_t Threshold, TProgressRec& Progress) {
  if (!Readable(Bitmap) || Bitmap->PixelFormat() != ie24RGB) return;
  TIEBitmap scratch;
  scratch.SetLocation(ieMemory);
  if (!scratch.Allocate(Bitmap->Width(), Bitmap->Height(), ie1g)) return;
  IEThresholdTo1Bit(Bitmap, &scratch, Threshold, Progress);
  Bitmap->AssignImage(&scratch);
}

void IEConvertToBWOrdered(TIEBitmap* Bitmap, TProgressRec& Progress) {
  if (!Readable(Bitmap) || Bitmap->PixelFormat() != ie24RGB) return;
  const int32_t W = Bitmap->Width(), H = Bitmap->Height();
  TIEBitmap scratch;
  scratch.SetLocation(ieMemory);
  if (!scratch.Allocate(W, H, ie1g)) return;
  Progress.per1 = 100 / (H + 0.5);
  {
    // The inner block ends read access to Bitmap before AssignImage replaces its contents.
    AccessScope sa(Bitmap, TIEDataAccess{iedRead});
    for (int32_t y = 0; y < H; ++y) {
      const auto* row = static_cast<const uint8_t*>(Bitmap->GetScanLine(y));
      auto* out = static_cast<uint8_t*>(scratch.GetScanLine(y));
      if (!row || !out) continue;
      std::memset(out, 0, static_cast<size_t>(scratch.RowLen()));
      for (int32_t x = 0; x < W; ++x) {
        const uint8_t* p = row + 3 * static_cast<int64_t>(x);
        // The masks repeat the matrix every 8 pixels in both directions, with the column as first
        // index: pixel x = 9, y = 2 is compared with entry [1][2], which is 56, and turns white
        // from level 57 up.
        if (IEOrderedLevel(p[2], p[1], p[0]) > IEBayerMatrix[x & 7][y & 7]) IESetBit(out, x, true);
      }
      if (Progress.fOnProgress) Progress.fOnProgress(Progress.Sender, static_cast<int32_t>((y + 1) * Progress.per1));
    }
  }
  Bitmap->AssignImage(&scratch);
}

}  // namespace ie
