/*
 * Changes the tone and colours of a bitmap in place, mainly inside a rectangle whose x2 and y2 are
 * exclusive. An operation builds a function for one pixel, or a 256-entry table per channel, and
 * hands it down to shared walkers that cut the rectangle to the bitmap, visit the rows and report
 * progress. The 24-bit walker does nothing for other pixel formats, so operations built on it
 * leave those bitmaps as they are. Gamma correction has its own walker over the whole bitmap.
 * Local equalisation and merging read from copies made before the first write.
 */
#include "imaging/routines/tone.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "imaging/routines/pixelhelpers.h"
#include "imaging/routines/resample.h"
#include "platform/core/sysutils.h"

namespace ie {

namespace {

inline uint8_t ClampB(int64_t v) { return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255)); }

using TLut = std::array<uint8_t, 256>;

// Calls fn(y, xa, xb) for each row of the rectangle cut to the bitmap
// (columns xa..xb - 1), with the rectangle workers' progress after each row.
template <class Fn>
void ForRows(TIEBitmap* b, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const TIEProgressEvent& OnProgress,
             TObject* Sender, Fn&& fn) {
  if (!b) return;
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, b->Width());
  y2 = std::min(y2, b->Height());
  // An empty rectangle ends here, before fn or the progress event is called.
  if (x2 <= x1 || y2 <= y1) return;
  // The half keeps the divisor above zero when the rectangle is a single row.
  const double per = 100.0 / ((y2 - 1) - y1 + 0.5);
  for (int32_t y = y1; y < y2; ++y) {
    fn(y, x1, x2);
    if (OnProgress) OnProgress(Sender, static_cast<int32_t>(Trunc((y - y1 + 1) * per)));
  }
}

// fn(TRGB&) on each 24-bit pixel of the rectangle.
template <class Fn>
void ForPixels24(TIEBitmap* b, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const TIEProgressEvent& OnProgress,
                 TObject* Sender, Fn&& fn) {
  // The format test is what makes the cast of a row to TRGB valid.
  if (!b || b->PixelFormat() != ie24RGB) return;
  ForRows(b, x1, y1, x2, y2, OnProgress, Sender, [&](int32_t y, int32_t xa, int32_t xb) {
    TRGB* p = static_cast<TRGB*>(b->ScanLine(y));
    for (int32_t x = xa; x < xb; ++x) fn(p[x]);
  });
}

// One lookup per channel and pixel, so the maths behind a table runs 256 times, whatever the size
// of the rectangle.
void ApplyLuts(TIEBitmap* b, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const TLut& tr, const TLut& tg,
               const TLut& tb, const TIEProgressEvent& OnProgress, TObject* Sender) {
  ForPixels24(b, x1, y1, x2, y2, OnProgress, Sender, [&](TRGB& p) {
    p.r = tr[p.r];
    p.g = tg[p.g];
    p.b = tb[p.b];
  });
}

// Both ends belong to the range and each channel is tested alone; a channel whose low end lies
// above its high end matches nothing.
bool InRange(const TRGB& p, const TRGB& a, const TRGB& b) {
  return a.r <= p.r && p.r <= b.r && a.g <= p.g && p.g <= b.g && a.b <= p.b && p.b <= b.b;
}

// TRGB is initialised in the order blue, green, red.
inline TRGB Complement(TRGB p) { return TRGB{uint8_t(255 - p.b), uint8_t(255 - p.g), uint8_t(255 - p.r)}; }

}  // namespace

void IEApplyHSLVar(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t oHue, int32_t oSat,
                   int32_t oLum, const TIEProgressEvent& OnProgress, TObject* Sender) {
  ForPixels24(Bitmap, x1, y1, x2, y2, OnProgress, Sender, [&](TRGB& p) {
    double H, S, L;
    IERGBToHSL(p, H, S, L);
    // The offsets become fractions: an oHue of 90 adds a quarter turn, an oSat of 50 adds 0.5.
    p = IEHSLToRGB(H + oHue / 360.0, S + oSat / 100.0, L + oLum / 100.0);
  });
}

void IEApplyHSVVar(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t oHue, int32_t oSat,
                   int32_t oVal, const TIEProgressEvent& OnProgress, TObject* Sender) {
  ForPixels24(Bitmap, x1, y1, x2, y2, OnProgress, Sender, [&](TRGB& p) {
    int32_t H, S, V;
    IERGBToHSV(p, H, S, V);
    // The hue wraps around 360 and saturation and value clamp to 0..99, so
    // the offsets count as much as they can move them.
    p = IEHSVToRGB(H + oHue % 360, S + std::clamp(oSat, -99, 99), V + std::clamp(oVal, -99, 99));
  });
}

void IEApplyContrast(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, double vv, int32_t avgR,
                     int32_t avgG, int32_t avgB, const TIEProgressEvent& OnProgress, TObject* Sender) {
  // Positive vv steepens the ramp in a straight line (10 gives 2), negative vv flattens it by its
  // root: -25 gives 0.5 and -100 gives 0, where every value becomes the average. Below -100 the
  // factor is negative and the ramp runs backwards.
  const double k = vv >= 0 ? vv / 10.0 + 1.0 : 1.0 - std::sqrt(-vv) / 10.0;
  // The average m is the fixed point and other values move away from it or towards it. With m =
  // 100 and k = 2, 120 becomes 140, and 40 would become -20 and ends at 0.
  auto table = [k](int32_t m) {
    TLut t{};
    // A factor that sends values far beyond the byte's range (a huge vv)
    // clamps them, as any value past it does.
    for (int i = 0; i < 256; ++i) t[i] = ClampB(Round(std::clamp((i - m) * k + m, -1.0, 256.0)));
    return t;
  };
  ApplyLuts(Bitmap, x1, y1, x2, y2, table(avgR), table(avgG), table(avgB), OnProgress, Sender);
}

void IEApplyIntensityRGB(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t r, int32_t g,
                         int32_t b, const TIEProgressEvent& OnProgress, TObject* Sender) {
  // The offset is widened to 64 bits so that i + d cannot overflow before ClampB cuts it to a
  // byte.
  auto table = [](int64_t d) {
    TLut t{};
    for (int i = 0; i < 256; ++i) t[i] = ClampB(i + d);
    return t;
  };
  ApplyLuts(Bitmap, x1, y1, x2, y2, table(r), table(g), table(b), OnProgress, Sender);
}

void IEApplyThreshold2(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t LoThreshold,
                       int32_t HiThreshold, bool Red, bool Green, bool Blue, const TIEProgressEvent& OnProgress,
                       TObject* Sender) {
  // A threshold of 0 would divide by zero, so it gets the factor that a threshold of 1 has.
  const double k1 = LoThreshold == 0 ? 255.0 : 255.0 / LoThreshold;
  const double k2 = HiThreshold == 0 ? 255.0 : 255.0 / HiThreshold;
  TLut t{}, id{};
  for (int i = 0; i < 256; ++i) {
    // Adds LoThreshold / 255 of the distance to white, which lifts the range to start at
    // LoThreshold: with 51, k1 is 5, so 0 becomes 51 and 100 becomes 131. Results above
    // LoThreshold are then scaled by HiThreshold / 255: with 204, k2 is 1.25 and 131 becomes 104.
    int64_t v = ClampB(Trunc((255 - i) / k1 + i));
    if (v > LoThreshold) v = Trunc(v / k2);
    t[i] = ClampB(v);
    // The identity table serves the channels that are switched off, so one pass handles any choice
    // of them.
    id[i] = static_cast<uint8_t>(i);
  }
  ApplyLuts(Bitmap, x1, y1, x2, y2, Red ? t : id, Green ? t : id, Blue ? t : id, OnProgress, Sender);
}

void IEApplyHistEqualize(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TRGB LoThresh,
                         TRGB HiThresh, const TIEProgressEvent& OnProgress, TObject* Sender) {
  // The upper threshold divides in the table below, so it is raised to at least 1.
  const TRGB hi{std::max<uint8_t>(HiThresh.b, 1), std::max<uint8_t>(HiThresh.g, 1), std::max<uint8_t>(HiThresh.r, 1)};
  if (hi == LoThresh) return;
  // Two stretches in a row: lo..255 is spread over 0..255, then the result is scaled so that h
  // reaches 255. With lo = 55 and h = 170, 135 becomes 102 and then 153. Values below lo end at 0,
  // and h is measured on the stretched scale, not on the original one.
  auto table = [](int32_t lo, int32_t h) {
    // With lo at 255 the span would be 0, so 1 replaces it as the divisor.
    const double d = lo == 255 ? 1.0 : 255.0 - lo;
    TLut t{};
    for (int i = 0; i < 256; ++i) {
      const uint8_t a = ClampB(Round((i - lo) / d * 255.0));
      t[i] = ClampB(Round(a / static_cast<double>(h) * 255.0));
    }
    return t;
  };
  ApplyLuts(Bitmap, x1, y1, x2, y2, table(LoThresh.r, hi.r), table(LoThresh.g, hi.g), table(LoThresh.b, hi.b),
            OnProgress, Sender);
}

void IEApplyHistAutoEqualize(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                             const TIEProgressEvent& OnProgress, TObject* Sender) {
  if (!Bitmap || Bitmap->PixelFormat() != ie24RGB || Bitmap->Width() <= 0 || Bitmap->Height() <= 0) return;
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  // The unchanged source, read while the rectangle is rewritten.
  std::vector<TRGB> src(static_cast<size_t>(w) * static_cast<size_t>(h));
  // The histogram covers the whole bitmap, even when only a small rectangle is rewritten.
  std::array<int64_t, 256> hist{};
  for (int32_t y = 0; y < h; ++y) {
    const TRGB* p = static_cast<const TRGB*>(Bitmap->ScanLine(y));
    std::copy_n(p, w, src.begin() + static_cast<ptrdiff_t>(static_cast<size_t>(y) * w));
    for (int32_t x = 0; x < w; ++x) ++hist[IERGBToGray(p[x])];
  }
  // The number of pixels each of the 256 output levels would hold if they were shared out evenly.
  const double avg = static_cast<double>(w) * h / 256.0;
  std::array<uint8_t, 256> L{}, U{};
  int64_t R = 0;
  double acc = 0;
  // Gives each grey level z a span of output levels, L[z]..U[z]. R moves up one level for each avg
  // pixels counted, and what is left in acc carries over to the next z. In a 16 x 16 bitmap avg is
  // 1: three pixels of grey 0 give the span 0..2 and leave 1 over, and one pixel of grey 1 then
  // gives 2..3.
  for (int z = 0; z < 256; ++z) {
    L[z] = ClampB(R);
    acc += static_cast<double>(hist[z]);
    while (acc > avg) {
      acc -= avg;
      ++R;
    }
    U[z] = ClampB(R);
  }
  auto at = [&](int32_t x, int32_t y) -> const TRGB& { return src[static_cast<size_t>(y) * w + x]; };
  ForRows(Bitmap, x1, y1, x2, y2, OnProgress, Sender, [&](int32_t y, int32_t xa, int32_t xb) {
    TRGB* out = static_cast<TRGB*>(Bitmap->ScanLine(y));
    // Neighbours are limited to the bitmap, not to the rectangle, so pixels outside the rectangle
    // count too. At the bitmap's edge the border pixel is repeated, which keeps the sample count
    // at nine for the division below.
    const int32_t rows[3] = {std::max(y - 1, 0), y, std::min(y + 1, h - 1)};
    for (int32_t x = xa; x < xb; ++x) {
      const int32_t cols[3] = {std::max(x - 1, 0), x, std::min(x + 1, w - 1)};
      int32_t sr = 0, sg = 0, sb = 0;
      for (int32_t ry : rows)
        for (int32_t cx : cols) {
          const TRGB& q = at(cx, ry);
          sr += q.r, sg += q.g, sb += q.b;
        }
      const TRGB mean{uint8_t(sb / 9), uint8_t(sg / 9), uint8_t(sr / 9)};
      const TRGB self = at(x, y);
      const int32_t gm = IERGBToGray(mean), z = IERGBToGray(self);
      // The pixel's grey level picks the span and the grey of the 3x3 mean picks the place in it.
      // A mean inside the span is stored as it is; one outside it gives way to the nearer bound's
      // table, looked up with the pixel's own channels. A span of one level leaves no choice, so
      // its table is used directly.
      if (L[z] == U[z])
        out[x] = TRGB{L[self.b], L[self.g], L[self.r]};
      else if (gm > U[z])
        out[x] = TRGB{U[self.b], U[self.g], U[self.r]};
      else if (gm < L[z])
        out[x] = TRGB{L[self.b], L[self.g], L[self.r]};
      else
        out[x] = mean;
    }
  });
}

namespace {
// T is the channel type and selects the layout. The table needs an entry for every value of T, 256
// or 65536, because the lookups are not checked.
template <class T>
void GammaRows(TIEBitmap* Bitmap, TIEChannels Channel, const std::vector<T>& t, const TIEProgressEvent& OnProgress,
               TObject* Sender) {
  // Stored channel order: 24-bit blue, green, red; 48-bit red, green, blue.
  const bool is24 = sizeof(T) == 1;
  const bool doR = Channel.Contains(iecRed), doG = Channel.Contains(iecGreen), doB = Channel.Contains(iecBlue);
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  for (int32_t y = 0; y < h; ++y) {
    T* p = static_cast<T*>(Bitmap->ScanLine(y));
    for (int32_t x = 0; x < w; ++x, p += 3) {
      // Only red and blue change places between the two layouts; green is in the middle in both.
      T& r = is24 ? p[2] : p[0];
      T& b = is24 ? p[0] : p[2];
      if (doR) r = t[r];
      if (doG) p[1] = t[p[1]];
      if (doB) b = t[b];
    }
    // Counts the rows before this one, so the reports start at 0 and stay below 100, unlike those
    // of ForRows.
    if (OnProgress) OnProgress(Sender, static_cast<int32_t>(Trunc(y * (100.0 / h))));
  }
}
}  // namespace

void IEApplyGammaCorrect24(TIEBitmap* Bitmap, TIEChannels Channel, double Gamma, const TIEProgressEvent& OnProgress,
                           TObject* Sender) {
  // Written as a negated test so that a NaN gamma is refused along with zero and negative ones.
  if (!Bitmap || Bitmap->PixelFormat() != ie24RGB || !(Gamma > 0)) return;
  std::vector<uint8_t> t(256);
  // Gamma above 1 brightens the middle tones and leaves 0 and 255 in place: with 2, 64 becomes
  // 128.
  for (int i = 0; i < 256; ++i) t[i] = ClampB(Round(std::pow(i / 255.0, 1.0 / Gamma) * 255.0));
  GammaRows<uint8_t>(Bitmap, Channel, t, OnProgress, Sender);
}

void IEApplyGammaCorrect48(TIEBitmap* Bitmap, TIEChannels Channel, double Gamma, const TIEProgressEvent& OnProgress,
                           TObject* Sender) {
  if (!Bitmap || Bitmap->PixelFormat() != ie48RGB || !(Gamma > 0)) return;
  // The same curve at 16 bits; filling the table takes 65536 powers, however small the image is.
  std::vector<uint16_t> t(65536);
  for (int i = 0; i < 65536; ++i)
    t[i] = static_cast<uint16_t>(std::clamp<int64_t>(Round(std::pow(i / 65535.0, 1.0 / Gamma) * 65535.0), 0, 65535));
  GammaRows<uint16_t>(Bitmap, Channel, t, OnProgress, Sender);
}

void IEApplyTemperature(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t temperature,
                        const TIEProgressEvent& OnProgress, TObject* Sender) {
  const int32_t t = std::clamp(temperature, 1000, 40000);
  // One step for each 100 of temperature, counted from 1000: 1000 gives 0, 6500 gives 55 and 40000
  // gives 390.
  const int32_t k = std::min(static_cast<int32_t>(Trunc(t / 100.0 - 10.0)), 390);
  const TRGB c = IEBlackBodyColor(k);
  TLut tr{}, tg{}, tb{};
  for (int i = 0; i < 256; ++i) {
    // The colour works as a filter: a channel at 255 passes values unchanged, one at 128 turns 200
    // into 100. The quotient cannot exceed 255, so no clamp is needed.
    tr[i] = static_cast<uint8_t>(c.r * i / 255);
    tg[i] = static_cast<uint8_t>(c.g * i / 255);
    tb[i] = static_cast<uint8_t>(c.b * i / 255);
  }
  int32_t last = -1;
  TIEProgressEvent changed;
  // Wraps the event so that a percentage equal to the last one is not reported again; last starts
  // at -1 to let the first report through. Without a handler the wrapper stays empty, which
  // ForRows tests for. It holds references to locals, so it must not outlive this call.
  if (OnProgress)
    changed = [&](TObject* s, int32_t per) {
      if (per != last) OnProgress(s, per);
      last = per;
    };
  ApplyLuts(Bitmap, x1, y1, x2, y2, tr, tg, tb, changed, Sender);
}

void IEApplyNegative(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                     const TIEProgressEvent& OnProgress, TObject* Sender) {
  if (!Bitmap) return;
  const TIEPixelFormat pf = Bitmap->PixelFormat();
  // Pixels share the palette, so the whole image is inverted here: the rectangle is ignored and no
  // progress is reported.
  if (pf == ie8p) {
    for (int32_t i = 0; i < Bitmap->PaletteLength(); ++i) Bitmap->SetPalette(i, Complement(Bitmap->GetPalette(i)));
    return;
  }
  ForRows(Bitmap, x1, y1, x2, y2, OnProgress, Sender, [&](int32_t y, int32_t xa, int32_t xb) {
    void* row = Bitmap->ScanLine(y);
    for (int32_t x = xa; x < xb; ++x) {
      switch (pf) {
        case ie1g: Bitmap->SetPixels_ie1g(x, y, !Bitmap->GetPixels_ie1g(x, y)); break;
        case ie8g: static_cast<uint8_t*>(row)[x] = static_cast<uint8_t>(255 - static_cast<uint8_t*>(row)[x]); break;
        case ie16g: {
          uint16_t& v = static_cast<uint16_t*>(row)[x];
          v = static_cast<uint16_t>(65535 - v);
          break;
        }
        case ie24RGB: static_cast<TRGB*>(row)[x] = Complement(static_cast<TRGB*>(row)[x]); break;
        case ie32f: {
          float& v = static_cast<float*>(row)[x];
          // Mirrors around 0.5 without a clamp, so a value outside 0..1 stays outside: 1.5 becomes
          // -0.5.
          v = 1.0f - v;
          break;
        }
        case ieCMYK:
          // The complement is taken in RGB, so the value makes a round trip through 8-bit channels
          // and can pick up rounding.
          Bitmap->SetPixels_ieCMYK(x, y, IERGBToCMYK(Complement(IECMYKToRGB(Bitmap->GetPixels_ieCMYK(x, y)))));
          break;
        case ie48RGB: {
          uint16_t* p = static_cast<uint16_t*>(row) + static_cast<size_t>(x) * 3;
          for (int c = 0; c < 3; ++c) p[c] = static_cast<uint16_t>(65535 - p[c]);
          break;
        }
        case ieCIELab:
          Bitmap->SetPixels_ieCIELab(x, y, IERGB2CIELab(Complement(IECIELab2RGB(Bitmap->GetPixels_ieCIELab(x, y)))));
          break;
        case ie32RGB: {
          uint8_t* p = static_cast<uint8_t*>(row) + static_cast<size_t>(x) * 4;
          // Only the first three bytes are inverted; the fourth keeps its value.
          for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(255 - p[c]);
          break;
        }
        // Leaves the row function only: ForRows goes on to the next row and still reports
        // progress.
        default: return;
      }
    }
  });
}

void IEApplyGray(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const TIEProgressEvent& OnProgress,
                 TObject* Sender) {
  ForPixels24(Bitmap, x1, y1, x2, y2, OnProgress, Sender, [](TRGB& p) {
    // The pixel stays 24-bit, with its grey level in all three channels.
    const auto g = static_cast<uint8_t>(IERGBToGray(p));
    p = TRGB{g, g, g};
  });
}

void IEApplyGrayToColorMap(TIEBitmap* Bitmap, const TRGB* Map, int32_t MapCount, int32_t x1, int32_t y1, int32_t x2,
                           int32_t y2) {
  // The map is indexed by a grey level of 0..255, so a shorter one is refused and the image stays
  // as it is.
  if (!Map || MapCount < 256) return;
  ForPixels24(Bitmap, x1, y1, x2, y2, {}, nullptr, [&](TRGB& p) { p = Map[IERGBToGray(p)]; });
}

void IEApplyThreshold(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TRGB DownLimit, TRGB UpLimit,
                      TRGB DownVal, TRGB UpVal, const TIEProgressEvent& OnProgress, TObject* Sender) {
  // Full-range limits mean no threshold. Without this return a channel at 0 would still take
  // DownVal, because the lower test includes its limit.
  if (DownLimit == TRGB{0, 0, 0} && UpLimit == TRGB{255, 255, 255}) return;
  // The lower limit is inclusive, the upper one exclusive. The second test sees the value the
  // first one stored, so a downVal above up ends as upVal.
  auto one = [](uint8_t v, uint8_t down, uint8_t up, uint8_t downVal, uint8_t upVal) {
    if (v <= down) v = downVal;
    if (v > up) v = upVal;
    return v;
  };
  ForPixels24(Bitmap, x1, y1, x2, y2, OnProgress, Sender, [&](TRGB& p) {
    p.r = one(p.r, DownLimit.r, UpLimit.r, DownVal.r, UpVal.r);
    p.g = one(p.g, DownLimit.g, UpLimit.g, DownVal.g, UpVal.g);
    p.b = one(p.b, DownLimit.b, UpLimit.b, DownVal.b, UpVal.b);
  });
}

void IEApplyCastColorRange(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TRGB BeginColor,
                           TRGB EndColor, TRGB CastColor, const TIEProgressEvent& OnProgress, TObject* Sender) {
  ForPixels24(Bitmap, x1, y1, x2, y2, OnProgress, Sender, [&](TRGB& p) {
    if (InRange(p, BeginColor, EndColor)) p = CastColor;
  });
}

int32_t IEApplyMatchHSVRange(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t HueBegin,
                             int32_t HueEnd, int32_t SatBegin, int32_t SatEnd, int32_t ValBegin, int32_t ValEnd,
                             bool ColorizeMatched, TRGB MatchColor, bool ColorizeNonMatched, TRGB NonMatchColor,
                             const TIEProgressEvent& OnProgress, TObject* Sender) {
  // Matches are counted even when neither colouring flag is set, so the call can be used just to
  // count. Formats other than ie24RGB give 0.
  int32_t count = 0;
  ForPixels24(Bitmap, x1, y1, x2, y2, OnProgress, Sender, [&](TRGB& p) {
    int32_t H, S, V;
    IERGBToHSV(p, H, S, V);
    // A range does not wrap around: a hue range from 350 to 10 matches nothing and has to be split
    // into two calls.
    if (HueBegin <= H && H <= HueEnd && SatBegin <= S && S <= SatEnd && ValBegin <= V && V <= ValEnd) {
      ++count;
      if (ColorizeMatched) p = MatchColor;
    } else if (ColorizeNonMatched) {
      p = NonMatchColor;
    }
  });
  return count;
}

void IEApplyFill(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TRGB FillColor,
                 const TIEProgressEvent& OnProgress, TObject* Sender) {
  if (!Bitmap) return;
  switch (Bitmap->PixelFormat()) {
    case ie1g:
      ForRows(Bitmap, x1, y1, x2, y2, OnProgress, Sender, [&](int32_t y, int32_t xa, int32_t xb) {
        // The red channel alone decides the bit; green and blue play no part.
        for (int32_t x = xa; x < xb; ++x) Bitmap->SetPixels_ie1g(x, y, FillColor.r != 0);
      });
      break;
    case ie8g: {
      const auto g = static_cast<uint8_t>(IERGBToGray(FillColor));
      ForRows(Bitmap, x1, y1, x2, y2, OnProgress, Sender, [&](int32_t y, int32_t xa, int32_t xb) {
        std::fill(static_cast<uint8_t*>(Bitmap->ScanLine(y)) + xa, static_cast<uint8_t*>(Bitmap->ScanLine(y)) + xb, g);
      });
      break;
    }
    case ie24RGB: ForPixels24(Bitmap, x1, y1, x2, y2, OnProgress, Sender, [&](TRGB& p) { p = FillColor; }); break;
    default:
      // FillRect gets the last column and row, hence the - 1. The colour is packed with red in the
      // low byte: red 1, green 2, blue 3 give 197121. This path reports no progress.
      Bitmap->FillRect(x1, y1, x2 - 1, y2 - 1,
                       static_cast<double>(FillColor.r | (FillColor.g << 8) | (FillColor.b << 16)));
      break;
  }
}

void IEApplyTransparentColors(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TRGB MinColor,
                              TRGB MaxColor, int32_t Alpha, const TIEProgressEvent& OnProgress, TObject* Sender) {
  if (!Bitmap) return;
  const TIEPixelFormat pf = Bitmap->PixelFormat();
  if (pf != ie24RGB && pf != ie1g) return;
  TIEBitmap* alpha = Bitmap->AlphaChannel();
  // The cast keeps the low eight bits, so 256 would become 0.
  const auto a = static_cast<uint8_t>(Alpha);
  // For ie1g, MinColor's red channel picks which bit value is matched, and MaxColor is not used.
  const bool wantSet = MinColor.r != 0;
  ForRows(Bitmap, x1, y1, x2, y2, OnProgress, Sender, [&](int32_t y, int32_t xa, int32_t xb) {
    uint8_t* arow = static_cast<uint8_t*>(alpha->ScanLine(y));
    for (int32_t x = xa; x < xb; ++x) {
      const bool hit = pf == ie24RGB ? InRange(static_cast<const TRGB*>(Bitmap->ScanLine(y))[x], MinColor, MaxColor)
                                     : Bitmap->GetPixels_ie1g(x, y) == wantSet;
      if (hit) arow[x] = a;
    }
  });
  // The alpha values were written straight into the rows, so this has to come after the last of
  // them.
  alpha->SyncFull();
}

void IEApplyRemoveRedEyes(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                          const TIEProgressEvent& OnProgress, TObject* Sender) {
  ForPixels24(Bitmap, x1, y1, x2, y2, OnProgress, Sender, [](TRGB& p) {
    const double R = p.r, G = p.g, B = p.b;
    // Keeps the division for q valid when green and blue are both 0.
    const double s = std::max(G + B, 1.0);
    // Blue against green, or blue itself when green is too small to divide by.
    const double t = p.g > 1 ? B / G : B;
    const double k = std::clamp(std::sqrt(t), 0.5, 1.5);
    // Measures how far red outweighs green and blue, with more weight for bluish pixels. A grey
    // pixel scores 0.5 and is left alone.
    const double q = R / s * k;
    if (q <= 0.7) return;
    // At q = 0.7 this is 1, so the correction sets in without a visible step. It is held at 0
    // because squaring a negative value would bring the red back.
    const double m = std::max(1.775 - (0.75 * q + 0.25), 0.0);
    const double o = m * m;
    // Red takes the full reduction, blue half of it and green a quarter. For red 200, green 50 and
    // blue 50, q is 2 and o about 0.0006, which gives 0, 38 and 25.
    p.r = ClampB(Round(R * o));
    p.b = ClampB(Round(B * (1 - (1 - o) / 2)));
    p.g = ClampB(Round(G * (1 - (1 - o) / 4)));
  });
}

void IEApplyMerge(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TIEBitmap* DBitmap, int32_t pcf,
                  const TIEProgressEvent& OnProgress, TObject* Sender) {
  if (!Bitmap || !DBitmap || Bitmap->PixelFormat() != ie24RGB || DBitmap->Width() <= 0 || DBitmap->Height() <= 0)
    return;
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  // The size is taken after the cut to the bitmap, so DBitmap is stretched over the visible part
  // of the rectangle only.
  const int32_t w = std::min(x2, Bitmap->Width()) - x1, h = std::min(y2, Bitmap->Height()) - y1;
  if (w <= 0 || h <= 0) return;
  TIEBitmap source;
  TIEBitmap* from = DBitmap;
  // The conversion is done on a copy, so the caller's bitmap keeps its format.
  if (DBitmap->PixelFormat() != ie24RGB) {
    source.SetLocation(ieMemory);
    source.Assign(DBitmap);
    source.SetPixelFormat(ie24RGB);
    from = &source;
  }
  TIEBitmap scratch;
  scratch.SetLocation(ieMemory);
  if (!scratch.Allocate(w, h, ie24RGB)) return;
  IEStretchNearest(from, &scratch);
  // pcf is the percentage of Bitmap that is kept: at 75, 200 merged with 100 gives 175. Beyond
  // 0..100 one weight turns negative and ClampB limits the result.
  const double a = pcf / 100.0, b = (100.0 - pcf) / 100.0;
  ForRows(Bitmap, x1, y1, x1 + w, y1 + h, OnProgress, Sender, [&](int32_t y, int32_t xa, int32_t xb) {
    TRGB* p = static_cast<TRGB*>(Bitmap->ScanLine(y));
    // The scratch bitmap starts at the rectangle's corner, so x1 and y1 are subtracted. They must
    // be the cut values, or the index would run outside it.
    const TRGB* s = static_cast<const TRGB*>(scratch.ScanLine(y - y1));
    for (int32_t x = xa; x < xb; ++x) {
      const TRGB o = s[x - x1];
      p[x].r = ClampB(Round(p[x].r * a + o.r * b));
      p[x].g = ClampB(Round(p[x].g * a + o.g * b));
      p[x].b = ClampB(Round(p[x].b * a + o.b * b));
    }
  });
}

}  // namespace ie
