// TRedarAzProc: automatic enhancement, white balance and colour casts
// (operations in the frame around their workers) and the skew and
// orientation measures (analysis only, no undo step).
#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "imaging/processing/enhance.h"
#include "imaging/processing/proc_p.h"
#include "imaging/routines/analysis.h"
#include "imaging/routines/whitebalance.h"

namespace ie {

// --- Automatic enhancement ------------------------------------------------------

void TRedarAzProc::AutoRedarAzhance1(int32_t SubsampledSize, int32_t Slope, int32_t Cut, int32_t Neightbour) {
  // No subsampled copy can be made, or the slope and cut give no gain and
  // limit: refused before any undo step.
  if (SubsampledSize < 1 || Slope <= 0 || Slope >= 90 || Cut < 0) return;
  RunFrame({ie24RGB}, Format("AutoRedarAzhance1 %d, %d, %d, %d", {SubsampledSize, Slope, Cut, Neightbour}),
           [&](TIEBitmap* bmp, int32_t, int32_t, int32_t, int32_t) {
             IEAutoEnhanceEqualize(bmp, SubsampledSize, Slope, Cut, Neightbour, this, OnProgress);
           });
}

void TRedarAzProc::AutoRedarAzhance2(int32_t ScaleCount, int32_t ScaleCurve, double Variance, int32_t ScaleHigh,
                                     bool Luminance) {
  IERequireFinite("AutoRedarAzhance2", "the variance", Variance);
  // Each scale is a blur of every plane of the picture.
  if (ScaleCount > IERetinexMaxScales)
    IERefuseParameter("AutoRedarAzhance2", std::to_string(ScaleCount) + " scales are more than the " +
                                               std::to_string(IERetinexMaxScales) + " the retinex takes");
  RunFrame({ie24RGB}, "AutoRedarAzhance2", [&](TIEBitmap* bmp, int32_t, int32_t, int32_t, int32_t) {
    const double limit = std::numeric_limits<float>::max();
    IEMultiScaleRetinex(bmp, ScaleCount, ScaleCurve, static_cast<float>(std::clamp(Variance, -limit, limit)), ScaleHigh,
                        Luminance, OnProgress, this);
  });
}

void TRedarAzProc::AutoRedarAzhance3(double Gamma, int32_t Saturation) {
  IERequireFinite("AutoRedarAzhance3", "the gamma", Gamma);
  if (!(Gamma > 0)) return;
  RunFrame({ie24RGB}, Format("AutoRedarAzhance3 %f, %d", {Gamma, Saturation}),
           [&](TIEBitmap* bmp, int32_t, int32_t, int32_t, int32_t) {
             IEAdaptiveToneMap(bmp, Saturation, this, Gamma, OnProgress);
           });
}

void TRedarAzProc::AutoSharp(int32_t Intensity, double rate) {
  IERequireFinite("AutoSharp", "the rate", rate);
  RunFrame({ie24RGB}, Format("AutoSharp %d, %f", {Intensity, rate}),
           [&](TIEBitmap* bmp, int32_t, int32_t, int32_t, int32_t) {
             IEAutoSharpen(bmp, Intensity, rate, this, OnProgress);
           });
}

// --- White balance and colour casts ----------------------------------------------

void TRedarAzProc::WhiteBalance_coef(double Red, double Green, double Blue) {
  IERequireFinite("WhiteBalance_coef", {{"the red coefficient", Red},
                                        {"the green coefficient", Green},
                                        {"the blue coefficient", Blue}});
  RunFrame({ie24RGB}, Format("WhiteBalance_coef %f, %f, %f", {Red, Green, Blue}),
           [&](TIEBitmap* bmp, int32_t, int32_t, int32_t, int32_t) {
             IEApplyChannelCoefficients(bmp, Blue, Green, Red, this, OnProgress);
           });
}

void TRedarAzProc::WhiteBalance_GrayWorld() {
  RunFrame({ie24RGB}, "WhiteBalance_GrayWorld", [&](TIEBitmap* bmp, int32_t, int32_t, int32_t, int32_t) {
    IEWhiteBalanceGrayWorld(bmp, this, OnProgress);
  });
}

void TRedarAzProc::WhiteBalance_WhiteAt(int32_t WhiteX, int32_t WhiteY) {
  RunFrame({ie24RGB}, Format("WhiteBalance_WhiteAt %d, %d", {WhiteX, WhiteY}),
           [&](TIEBitmap* bmp, int32_t, int32_t, int32_t, int32_t) {
             IEWhiteBalanceWhiteAt(bmp, WhiteX, WhiteY, this, OnProgress);
           });
}

void TRedarAzProc::WhiteBalance_AutoWhite() {
  RunFrame({ie24RGB}, "WhiteBalance_AutoWhite", [&](TIEBitmap* bmp, int32_t, int32_t, int32_t, int32_t) {
    IEWhiteBalanceAutoWhite(bmp, this, OnProgress);
  });
}

void TRedarAzProc::AdjustGainOffset() {
  RunFrame({ie24RGB, ie48RGB}, "AdjustGainOffset", [&](TIEBitmap* bmp, int32_t, int32_t, int32_t, int32_t) {
    IEAdjustGainOffset(bmp, this, OnProgress);
  });
}

void TRedarAzProc::Colorize(int32_t hue, int32_t saturation, double luminosity) {
  IERequireFinite("Colorize", "the luminosity", luminosity);
  RunFrame({ie8p, ie24RGB}, Format("Colorize %d, %d, %f", {hue, saturation, luminosity}),
           [&](TIEBitmap* bmp, int32_t, int32_t, int32_t, int32_t) {
             // A palette serves the whole image: it is tinted whatever the
             // selection (the box's own copy would not be written back).
             IEApplyColorize(bmp->PixelFormat() == ie8p ? fIEBitmap : bmp, hue, saturation, luminosity, this,
                             OnProgress);
           });
}

// --- Skew and orientation ---------------------------------------------------------

double TRedarAzProc::SkewDetection(int32_t ResampleWidth, int32_t AngleRange, double Precision, bool EdgeDetect) {
  IERequireFinite("SkewDetection", "the precision", Precision);
  int32_t x1, y1, x2, y2;
  TIEBitmap* proc = nullptr;
  TIEMask* mask = nullptr;
  // The page is measured on a copy ResampleWidth wide (its edges worked out
  // in colour): the library's image limit bounds the copy, checked before
  // the frame converts the picture.
  if (fIEBitmap && ResampleWidth >= 1) {
    TPoint* poly = nullptr;
    int32_t polyCount = 0;
    TIEMask* sel = nullptr;
    GetReSel(x1, y1, x2, y2, poly, polyCount, sel);
    const int64_t w = x2 - x1, h = y2 - y1;
    if (w > 0 && h > 0 && ResampleWidth != w) {
      const int64_t copyH = std::max<int64_t>(1, ResampleWidth * h / w);
      IERequireScreenPicture("SkewDetection", "the copy to measure", ResampleWidth, copyH, w * h);
      IERequireImageSize("SkewDetection", "the copy to measure", ResampleWidth, copyH, ie24RGB);
    }
  }
  if (!BeginImageAnalysis({ie1g, ie24RGB}, x1, y1, x2, y2, proc, mask)) return 0;
  double angle = 0;
  try {
    angle = IESkewDetect(proc, ResampleWidth, AngleRange, this, OnProgress, EdgeDetect, Precision);
  } catch (...) {
    EndImageAnalysis(proc);
    throw;
  }
  EndImageAnalysis(proc);
  DoFinishWork();
  return angle;
}

double TRedarAzProc::SkewDetectionFine(double StartingAngle, double resolution, int32_t range, bool maxQuality) {
  IERequireFinite("SkewDetectionFine", {{"the starting angle", StartingAngle}, {"the resolution", resolution}});
  // Each step rotates a copy of the page: the step count the resolution and
  // the range ask for is bounded.
  if (IESkewFineSteps(resolution, range) > IESkewFineMaxSteps)
    IERefuseParameter("SkewDetectionFine", "a range of " + std::to_string(range) + " degrees in steps of " +
                                               FloatToStr(resolution) + " asks for more than " +
                                               std::to_string(IESkewFineMaxSteps) + " rotations");
  int32_t x1, y1, x2, y2;
  TIEBitmap* proc = nullptr;
  TIEMask* mask = nullptr;
  if (!BeginImageAnalysis({ie1g, ie24RGB}, x1, y1, x2, y2, proc, mask)) return StartingAngle;
  double angle = StartingAngle;
  try {
    angle = IESkewDetectFine(proc, range, maxQuality, resolution, StartingAngle);
  } catch (...) {
    EndImageAnalysis(proc);
    throw;
  }
  EndImageAnalysis(proc);
  DoFinishWork();
  return angle;
}

int32_t TRedarAzProc::CalcOrientation() {
  if (!PrepareWorkBitmap({})) return 0;
  TIEBitmap* bmp = fIEBitmap;
  // The profiles read grey levels or bits; other formats are measured on a
  // 24-bit copy.
  TIEBitmap copy;
  if (bmp->PixelFormat() != ie24RGB && bmp->PixelFormat() != ie1g) {
    copy.SetLocation(ieMemory);
    copy.Assign(bmp);
    copy.SetPixelFormat(ie24RGB);
    bmp = &copy;
  }
  const int32_t W = bmp->Width(), H = bmp->Height();
  if (W <= 0 || H <= 0) return 0;
  std::vector<int32_t> rows(static_cast<size_t>(H)), cols(static_cast<size_t>(W));
  IECalcDensityHistogram(bmp, 0, 0, W, H, 1000, 1000, rows.data(), cols.data(), OnProgress, this);
  auto variation = [](const std::vector<int32_t>& v) {
    double sum = 0;
    for (size_t i = 0; i + 1 < v.size(); ++i) sum += static_cast<double>(v[i + 1] - v[i]) * (v[i + 1] - v[i]);
    return sum;
  };
  const double colVar = variation(cols), rowVar = variation(rows);
  DoFinishWork();
  return colVar > rowVar ? 90 : 0;
}

}  // namespace ie
