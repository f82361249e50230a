// TRedarAzProc: measurements of the image (imaging/routines/analysis.h) and the
// extraction of colour and hue/saturation/value planes.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <unordered_map>

#include "imaging/processing/proc_p.h"
#include "imaging/routines/analysis.h"
#include "imaging/routines/pixelhelpers.h"

namespace ie {

namespace {

// Fills up to three 24-bit gray planes of Source's size in one pass; fn(p)
// gives the three plane values of pixel p. Progress Trunc(row x (100 / Height)).
template <class Fn>
void FillPlanes(TIEBitmap* Source, std::array<TIEBitmap*, 3> planes, const TIEProgressEvent& OnProgress,
                TObject* Sender, Fn&& fn) {
  const int32_t w = Source->Width(), h = Source->Height();
  // The outputs are allocated before the first source row is read, so none of them may be Source
  // itself. A null entry means that plane is not wanted.
  for (TIEBitmap* p : planes)
    if (p) p->Allocate(w, h, ie24RGB);
  for (int32_t y = 0; y < h; ++y) {
    const TRGB* s = static_cast<const TRGB*>(Source->ScanLine(y));
    std::array<TRGB*, 3> out{};
    // Row pointers are fetched once per row, and a null one makes the pixel loop skip that plane.
    for (int i = 0; i < 3; ++i) out[i] = planes[i] ? static_cast<TRGB*>(planes[i]->ScanLine(y)) : nullptr;
    for (int32_t x = 0; x < w; ++x) {
      // fn runs once per pixel and yields all three values, even when a single plane is stored.
      const std::array<uint8_t, 3> v = fn(s[x]);
      for (int i = 0; i < 3; ++i)
        if (out[i]) out[i][x] = TRGB{v[i], v[i], v[i]};
    }
    // With 3 rows this reports 0, 33 and 66, so 100 is never reached here. A height of 0 skips the
    // loop and with it the division.
    if (OnProgress) OnProgress(Sender, static_cast<int32_t>(Trunc(y * (100.0 / h))));
  }
}

// Stretches hue from 0..359 and saturation and value from 0..99 over the full byte range,
// truncating: hue 180 gives 127, saturation 50 gives 128, and the top of each range gives exactly
// 255. Larger inputs would not fit the byte.
std::array<uint8_t, 3> HSVPlanes(const TRGB& p) {
  int32_t H, S, V;
  IERGBToHSV(p, H, S, V);
  return {static_cast<uint8_t>(Trunc(H / 359.0 * 255.0)), static_cast<uint8_t>(Trunc(S / 99.0 * 255.0)),
          static_cast<uint8_t>(Trunc(V / 99.0 * 255.0))};
}

std::array<uint8_t, 3> RGBPlanes(const TRGB& p) { return {p.r, p.g, p.b}; }

// Distance 0..1 (covariance: unbounded) of one counter of two histograms.
double HistDistance(const THistogramItem* a, const THistogramItem* b, uint32_t THistogramItem::*c, TIECmpMode Mode) {
  switch (Mode) {
    // The share of bins whose counts differ, however small the difference: 64 differing bins give
    // 0.25.
    case iecmpHamming: {
      int n = 0;
      for (int i = 0; i < 256; ++i) n += a[i].*c != b[i].*c;
      return n / 256.0;
    }
    case iecmpCovariance: {
      double ma = 0, mb = 0;
      for (int i = 0; i < 256; ++i) ma += a[i].*c, mb += b[i].*c;
      ma /= 256, mb /= 256;
      double cov = 0;
      for (int i = 0; i < 256; ++i) cov += (a[i].*c - ma) * (b[i].*c - mb);
      return cov / 256;
    }
    // Root mean square difference of the bins, divided by the spread between the largest and
    // smallest count in either histogram. No single difference exceeds that spread, which keeps
    // the result within 0..1. Ten pixels all in bin 0 against ten all in bin 1 give sqrt(200 /
    // 256) / 10, about 0.088.
    default: {
      double sum = 0;
      uint32_t mx = 0, mn = UINT32_MAX;
      for (int i = 0; i < 256; ++i) {
        // Converted before subtracting, because the counts are unsigned and 3 - 5 would wrap to a
        // huge number.
        const double d = static_cast<double>(a[i].*c) - static_cast<double>(b[i].*c);
        sum += d * d;
        mx = std::max({mx, a[i].*c, b[i].*c});
        mn = std::min({mn, a[i].*c, b[i].*c});
      }
      // All 512 counts equal: the histograms are the same.
      return mx == mn ? 0.0 : std::sqrt(sum / 256) / (mx - mn);
    }
  }
}

}  // namespace

TRGB TRedarAzProc::CalcAverageRGB() {
  int32_t x1, y1, x2, y2;
  TIEBitmap* proc = nullptr;
  TIEMask* mask = nullptr;
  if (!BeginImageAnalysis({ie24RGB}, x1, y1, x2, y2, proc, mask)) return TRGB{};
  // The mask is consulted only when the analysis runs on a bitmap other than fIEBitmap; otherwise
  // every pixel of proc counts.
  const bool masked = proc != fIEBitmap && mask && !mask->IsEmpty();
  // proc starts at the mask's top left corner, so its column 0 is tested against mask column X1.
  const int32_t ox = masked ? mask->X1() : 0, oy = masked ? mask->Y1() : 0;
  // 64-bit sums are needed: a white picture of about 8.5 million pixels would already overflow a
  // signed 32-bit total.
  int64_t sr = 0, sg = 0, sb = 0, n = 0;
  for (int32_t y = 0; y < proc->Height(); ++y) {
    const TRGB* p = static_cast<const TRGB*>(proc->ScanLine(y));
    for (int32_t x = 0; x < proc->Width(); ++x) {
      if (masked && mask->GetPixel(x + ox, y + oy) == 0) continue;
      sr += p[x].r, sg += p[x].g, sb += p[x].b, ++n;
    }
  }
  EndImageAnalysis(proc);
  DoFinishWork();
  // A mask that excludes every pixel leaves n at 0, and this return avoids dividing by it.
  if (n == 0) return TRGB{};
  // TRGB is initialised in the order blue, green, red. The integer division drops the fraction.
  return TRGB{static_cast<uint8_t>(sb / n), static_cast<uint8_t>(sg / n), static_cast<uint8_t>(sr / n)};
}

void TRedarAzProc::GetHistogram(THistogramItem* Hist) {
  std::unique_ptr<TIEBitmap> copy;
  // copy owns any converted bitmap and must live until the histogram is done. With a null Hist or
  // no bitmap, the method returns without writing anything.
  TIEBitmap* b = Hist ? AnalysisBitmap({ie24RGB}, copy) : nullptr;
  if (!b) return;
  int32_t x1, y1, x2, y2, n;
  TPoint* poly;
  TIEMask* mask;
  const bool selected = GetReSel(x1, y1, x2, y2, poly, n, mask);
  IECalcHistogram(b, Hist, x1, y1, x2, y2, selected ? mask : nullptr);
}

int32_t TRedarAzProc::CalcImageNumColors() {
  if (!PrepareWorkBitmap({})) return 0;
  // A 1-bit image is reported as 2 colours without a count, even if all its pixels are equal.
  if (fIEBitmap->PixelFormat() == ie1g) return 2;
  int32_t x1, y1, x2, y2, n;
  TPoint* poly;
  TIEMask* mask;
  GetReSel(x1, y1, x2, y2, poly, n, mask);
  // Only the rectangle from GetReSel is used; the mask is not passed on, so pixels outside an
  // irregular selection but inside its rectangle are counted too.
  return IECountColors(fIEBitmap, x1, y1, x2, y2);
}

void TRedarAzProc::CalcDensityHistogram(int32_t* VertHist, int32_t* HorizHist, int32_t norm_vert, int32_t norm_horiz) {
  if (!PrepareWorkBitmap({})) return;
  int32_t x1, y1, x2, y2, n;
  TPoint* poly;
  TIEMask* mask;
  GetReSel(x1, y1, x2, y2, poly, n, mask);
  IECalcDensityHistogram(fIEBitmap, x1, y1, x2, y2, norm_vert, norm_horiz, VertHist, HorizHist, OnProgress, this);
  DoFinishWork();
}

bool TRedarAzProc::ComputeImageEquality(TIEBitmap* SecondImage, double& psnr_min, double& psnr_max, double& mse_min,
                                        double& mse_max, double& rmse_min, double& rmse_max, double& pae_min,
                                        double& pae_max, double& mae_min, double& mae_max) {
  // False has two meanings: the images differ, or they could not be compared. Nothing is converted
  // here, and in the second case the ten outputs keep their old values.
  if (!SecondImage || !PrepareWorkBitmap({})) return false;
  TIEBitmap* a = fIEBitmap;
  if (a->PixelFormat() != ie24RGB || SecondImage->PixelFormat() != ie24RGB || a->Width() != SecondImage->Width() ||
      a->Height() != SecondImage->Height())
    return false;
  // Starting values for the running minimum and maximum; each channel then narrows them through
  // update.
  psnr_min = mse_min = rmse_min = pae_min = mae_min = 1000000000;
  psnr_max = mse_max = rmse_max = pae_max = mae_max = 0;
  bool equal = true;
  const int32_t w = a->Width(), h = a->Height();
  const double count = static_cast<double>(w) * h;
  std::array<double, 3> sq{}, ab{};
  std::array<int32_t, 3> pae{};
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* p = static_cast<const uint8_t*>(a->ScanLine(y));
    const uint8_t* q = static_cast<const uint8_t*>(SecondImage->ScanLine(y));
    // Walks the w * 3 pixel bytes only, leaving out any row padding. i % 3 is the channel, in the
    // byte order blue, green, red.
    for (int32_t i = 0; i < w * 3; ++i) {
      const int32_t d = q[i] - p[i];
      sq[i % 3] += static_cast<double>(d) * d;
      ab[i % 3] += std::abs(d);
      pae[i % 3] = std::max(pae[i % 3], std::abs(d));
    }
  }
  auto update = [](double v, double& mn, double& mx) {
    mn = std::min(mn, v);
    mx = std::max(mx, v);
  };
  for (int c = 0; c < 3; ++c) {
    const double mse = count > 0 ? sq[c] / count : 0;
    update(mse, mse_min, mse_max);
    // A channel without error is entered as 0 instead of infinity, so one identical channel pulls
    // psnr_min down to 0. An mse of 1 gives about 48.13.
    update(mse != 0 ? 20 * std::log10(255 / std::sqrt(mse)) : 0, psnr_min, psnr_max);
    update(std::sqrt(mse), rmse_min, rmse_max);
    update(pae[c], pae_min, pae_max);
    update(count > 0 ? ab[c] / count : 0, mae_min, mae_max);
    // One differing byte is enough to make the result false.
    if (pae[c] != 0) equal = false;
  }
  DoFinishWork();
  return equal;
}

double TRedarAzProc::CompareWith(TIEBitmap* SecondImage, TIEBitmap* DiffBitmap) {
  if (!PrepareWorkBitmap({})) return 0;
  const double r = IECompareImages(fIEBitmap, SecondImage, DiffBitmap);
  DoFinishWork();
  return r;
}

double TRedarAzProc::GetDominantColor(TRGB& Color) {
  // The result is a percentage from 0 to 100. It is -1, with Color left alone, for a missing or
  // empty image and for formats other than 1-bit and 24-bit.
  if (!PrepareWorkBitmap({}) || fIEBitmap->Width() <= 0 || fIEBitmap->Height() <= 0) return -1;
  TIEBitmap* b = fIEBitmap;
  const int32_t w = b->Width(), h = b->Height();
  double result = -1;
  if (b->PixelFormat() == ie1g) {
    int64_t white = 0;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) white += b->GetPixels_ie1g(x, y);
    const int64_t black = static_cast<int64_t>(w) * h - white;
    // An even split counts as white: 2 black pixels out of 4 give white and 50.
    const bool isBlack = black > white;
    Color = isBlack ? TRGB{0, 0, 0} : TRGB{255, 255, 255};
    result = static_cast<double>(isBlack ? black : white) / (static_cast<double>(w) * h) * 100;
  } else if (b->PixelFormat() == ie24RGB) {
    // Ties go to the colour met first in row order.
    std::unordered_map<uint32_t, int64_t> counts;
    counts.reserve(1 << 13);
    uint32_t best = 0;
    int64_t bestCount = 0;
    for (int32_t y = 0; y < h; ++y) {
      const TRGB* p = static_cast<const TRGB*>(b->ScanLine(y));
      for (int32_t x = 0; x < w; ++x) {
        const uint32_t key = (uint32_t(p[x].r) << 16) | (uint32_t(p[x].g) << 8) | p[x].b;
        const int64_t c = ++counts[key];
        // The strict comparison lets the colour that first reaches the top count keep it: for
        // pixels A B B A the result is B.
        if (c > bestCount) bestCount = c, best = key;
      }
    }
    // Unpacks the key from its lowest byte, which holds blue, to match the field order of TRGB.
    Color = TRGB{uint8_t(best), uint8_t(best >> 8), uint8_t(best >> 16)};
    result = static_cast<double>(bestCount) / (static_cast<double>(w) * h) * 100;
  }
  DoFinishWork();
  return result;
}

double TRedarAzProc::CompareHistogramWith(TIEBitmap* SecondImage, TIECmpMode Mode, bool GrayScale) {
  std::unique_ptr<TIEBitmap> own;
  TIEBitmap* first = SecondImage ? AnalysisBitmap({ie24RGB}, own) : nullptr;
  if (!first) return 0;
  // A second image of another format is compared through a 24-bit copy; both
  // histograms cover the area the two images have in common.
  TIEBitmap copy;
  TIEBitmap* second = SecondImage;
  if (second->PixelFormat() != ie24RGB) {
    // Converting a private copy leaves the caller's SecondImage in its own format.
    copy.SetLocation(ieMemory);
    copy.Assign(SecondImage);
    copy.SetPixelFormat(ie24RGB);
    second = &copy;
  }
  // For 100 x 50 against 80 x 60 this is 80 x 50, taken from the top left corner. The selection
  // plays no part.
  const int32_t w = std::min(first->Width(), second->Width());
  const int32_t h = std::min(first->Height(), second->Height());
  THistogram ha, hb;
  IECalcHistogram(first, ha, 0, 0, w, h, nullptr);
  IECalcHistogram(second, hb, 0, 0, w, h, nullptr);
  double r;
  if (GrayScale)
    r = 1 - HistDistance(ha, hb, &THistogramItem::Gray, Mode);
  else
    r = 1 - (HistDistance(ha, hb, &THistogramItem::r, Mode) + HistDistance(ha, hb, &THistogramItem::g, Mode) +
             HistDistance(ha, hb, &THistogramItem::b, Mode)) /
                3;
  DoFinishWork();
  return r;
}

TIEBitmap* TRedarAzProc::GetRGBChannel(int32_t ch) {
  std::unique_ptr<TIEBitmap> copy;
  TIEBitmap* b = AnalysisBitmap({ie24RGB}, copy);
  if (!b) return nullptr;
  // 0 blue, 1 green, 2 red: the byte's offset in the pixel, kept inside it.
  const int32_t plane = 2 - std::clamp(ch, 0, 2);
  // The caller receives this bitmap as a raw pointer and has to delete it.
  auto* result = new TIEBitmap();
  FillPlanes(b, {result, nullptr, nullptr}, OnProgress, this, [plane](const TRGB& p) {
    const std::array<uint8_t, 3> v = RGBPlanes(p);
    return std::array<uint8_t, 3>{v[plane], 0, 0};
  });
  DoFinishWork();
  return result;
}

TIEBitmap* TRedarAzProc::GetHSVChannel(int32_t ch) {
  std::unique_ptr<TIEBitmap> copy;
  TIEBitmap* b = AnalysisBitmap({ie24RGB}, copy);
  if (!b) return nullptr;
  // Unlike GetRGBChannel, which clamps, any ch other than 1 or 2 selects hue here, so 7 gives
  // plane 0.
  const int32_t plane = ch == 1 || ch == 2 ? ch : 0;
  auto* result = new TIEBitmap();
  FillPlanes(b, {result, nullptr, nullptr}, OnProgress, this, [plane](const TRGB& p) {
    return std::array<uint8_t, 3>{HSVPlanes(p)[plane], 0, 0};
  });
  DoFinishWork();
  return result;
}

void TRedarAzProc::GetRGBChannelAll(TIEBitmap* BitmapR, TIEBitmap* BitmapG, TIEBitmap* BitmapB) {
  std::unique_ptr<TIEBitmap> copy;
  TIEBitmap* b = AnalysisBitmap({ie24RGB}, copy);
  if (!b) return;
  // Any of the three bitmaps may be null, and that plane is then skipped. Those given are
  // reallocated to the source size, so their earlier contents are lost.
  FillPlanes(b, {BitmapR, BitmapG, BitmapB}, OnProgress, this, RGBPlanes);
  DoFinishWork();
}

void TRedarAzProc::GetHSVChannelAll(TIEBitmap* BitmapH, TIEBitmap* BitmapS, TIEBitmap* BitmapV) {
  std::unique_ptr<TIEBitmap> copy;
  TIEBitmap* b = AnalysisBitmap({ie24RGB}, copy);
  if (!b) return;
  // One pass converts each pixel to HSV once, where three GetHSVChannel calls would repeat the
  // conversion for each plane.
  FillPlanes(b, {BitmapH, BitmapS, BitmapV}, OnProgress, this, HSVPlanes);
  DoFinishWork();
}

}  // namespace ie
