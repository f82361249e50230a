// TRedarAzProc: brightness, contrast, saturation, tint, intensity and
// channel operations, each in the operation frame around its routine.
#include <algorithm>

#include "imaging/processing/proc_p.h"
#include "imaging/routines/adjust.h"

namespace ie {

void TRedarAzProc::AdjustBrightnessContrastSaturation(int32_t Brightness, int32_t Contrast, int32_t Saturation) {
  // The percentage becomes a multiplier scaled by 256, so 0 gives 256, 50 gives 384 and -100 gives
  // 0. Nothing clamps it: a value below -100 goes on to the routine as a negative factor.
  const int32_t B = static_cast<int32_t>(Trunc((Brightness / 100.0 + 1.0) * 256.0));
  const int32_t S = static_cast<int32_t>(Trunc((Saturation / 100.0 + 1.0) * 256.0));
  RunFrame({ie24RGB}, Format("AdjustBrightnessContrastSaturation %d, %d, %d", {Brightness, Contrast, Saturation}),
           [&](TIEBitmap* bmp, int32_t, int32_t, int32_t, int32_t) {
             // Contrast goes in as the caller gave it, while B and S are already scaled by 256.
             // The frame's label keeps the three unscaled arguments.
             IEApplyBrightnessContrastSaturation(bmp, B, Contrast, S, this, OnProgress);
           });
}

void TRedarAzProc::Contrast2(double Amount) {
  // The check comes before RunFrame, so a NaN or infinite amount is refused while the picture is
  // still untouched.
  IERequireFinite("Contrast2", "the amount", Amount);
  // The lambda captures the parameters by reference, so it is valid only while this call is
  // running. The four integers the frame hands over are ignored by each callback in this group of
  // methods.
  RunFrame({ie24RGB}, Format("Contrast2 %f", {Amount}), [&](TIEBitmap* bmp, int32_t, int32_t, int32_t, int32_t) {
    IEApplyContrast2(bmp, Amount, this, OnProgress);
  });
}

void TRedarAzProc::Contrast3(int32_t Change, int32_t Midpoint, bool DoRed, bool DoGreen, bool DoBlue) {
  RunFrame({ie24RGB}, "Contrast3", [&](TIEBitmap* bmp, int32_t, int32_t, int32_t, int32_t) {
    IEApplyContrast3(bmp, Change, Midpoint, DoRed, DoGreen, DoBlue, this, OnProgress);
  });
}

void TRedarAzProc::AdjustSaturation(int32_t Amount) {
  RunFrame({ie24RGB}, Format("AdjustSaturation %d", {Amount}), [&](TIEBitmap* bmp, int32_t, int32_t, int32_t, int32_t) {
    IEApplySaturation(bmp, Amount, this, OnProgress);
  });
}

void TRedarAzProc::AdjustTint(int32_t Amount) {
  RunFrame({ie24RGB}, Format("AdjustTint %d", {Amount}),
           [&](TIEBitmap* bmp, int32_t, int32_t, int32_t, int32_t) { IEApplyTint(bmp, Amount, this, OnProgress); });
}

void TRedarAzProc::AdjustLumSatHistogram(double Saturation, double Luminance) {
  // Refused before the frame converts the picture.
  IERequireFinite("AdjustLumSatHistogram", "the saturation exponent", Saturation);
  // Both exponents need the check: std::max(0.0, Saturation) below would quietly turn a NaN into
  // 0, and Luminance is passed on with no clamp at all.
  IERequireFinite("AdjustLumSatHistogram", "the luminance exponent", Luminance);
  RunFrame({ie24RGB}, Format("AdjustLumSatHistogram %f, %f", {Saturation, Luminance}),
           [&](TIEBitmap* bmp, int32_t, int32_t, int32_t, int32_t) {
             // The routine reads a negative Saturation as "leave saturation";
             // here negative exponents mean 0 like the luminance one.
             IEApplyLumSatHistogram(bmp, std::max(0.0, Saturation), Luminance, this, OnProgress);
           });
}

void TRedarAzProc::Intensity(int32_t LoLimit, int32_t HiLimit, int32_t Change, bool UseAverageRGB, bool DoRed,
                             bool DoGreen, bool DoBlue) {
  RunFrame({ie24RGB}, "Intensity", [&](TIEBitmap* bmp, int32_t, int32_t, int32_t, int32_t) {
    IEApplyIntensity(bmp, LoLimit, HiLimit, Change, UseAverageRGB, DoRed, DoGreen, DoBlue, this, OnProgress);
  });
}

void TRedarAzProc::ShiftChannel(int32_t offsetX, int32_t offsetY, int32_t channel, int32_t fillValue) {
  // With two formats listed, the routine can receive 8-bit or 16-bit samples and must look at the
  // bitmap's pixel format before it touches pixels or uses fillValue.
  RunFrame({ie24RGB, ie48RGB}, Format("ShiftChannel %d, %d, %d, %d", {offsetX, offsetY, channel, fillValue}),
           [&](TIEBitmap* bmp, int32_t, int32_t, int32_t, int32_t) {
             IEApplyShiftChannel(bmp, offsetX, offsetY, channel, fillValue, this, OnProgress);
           });
}

void TRedarAzProc::DisposeChannels(const std::string& newDispo) {
  RunFrame({ie24RGB, ie48RGB}, Format("DisposeChannels %s", {newDispo}),
           [&](TIEBitmap* bmp, int32_t, int32_t, int32_t, int32_t) {
             // newDispo is handed over unparsed, so judging its length and letters is left to the
             // routine.
             IEApplyDisposeChannels(bmp, newDispo, this, OnProgress);
           });
}

}  // namespace ie
