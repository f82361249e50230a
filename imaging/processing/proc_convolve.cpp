// TRedarAzProc: convolution and the 3x3 filters.
#include <string>

#include "imaging/processing/proc.h"
#include "imaging/processing/proc_p.h"
#include "imaging/routines/convolve.h"
#include "imaging/routines/graphfilter.h"
#include "platform/core/exceptions.h"

namespace ie {

void TRedarAzProc::Convolve(std::span<const double> kernel, int32_t kWidth, int32_t kHeight, double factor) {
  IERequireFinite("Convolve", "the factor", factor);
  // Factor and entries are all checked before RunFrame, so a rejected value stops the call before
  // the frame is started.
  for (const double v : kernel) IERequireFinite("Convolve", "a kernel entry", v);
  RunFrame({ie24RGB}, "Convolve", [&](TIEBitmap* bmp, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    IEConvolve(bmp, kernel, kWidth, kHeight, factor, x1, y1, x2, y2, OnProgress, this);
  });
}

void TRedarAzProc::ApplyFilter(TGraphFilter filter) {
  RunFrame({ie24RGB}, "ApplyFilter", [&](TIEBitmap* bmp, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    // The record is passed with only its handler and sender set here; no per-row step is worked
    // out as the black-and-white conversions do.
    TProgressRec progress;
    progress.fOnProgress = OnProgress;
    progress.Sender = this;
    IEApplyGraphFilter(bmp, filter, x1, y1, x2, y2, progress);
  });
}

void TRedarAzProc::ApplyFilterPreset(int32_t filter) {
  const int32_t count = IEFilterPresetCount();
  // Valid presets run from 0 to count - 1: with 10 presets, 9 passes and 10 raises. The check
  // comes before the lookup, so a bad index never reaches the list or starts a frame.
  if (filter < 0 || filter >= count)
    throw EListError("ApplyFilterPreset: the preset " + std::to_string(filter) + " is not in the list of " +
                     std::to_string(count) + " presets");
  ApplyFilter(IEGetFilterPreset(filter));
}

}  // namespace ie
