// Shared by the sources of TRedarAzProc: the operation frame as a template.
#pragma once

#include <string>

#include "imaging/processing/proc.h"
#include "platform/core/sysutils.h"

namespace ie {

template <class F>
bool TRedarAzProc::RunFrame(TIEPixelFormatSet allowed, const std::string& Caption, F&& Worker) {
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  TIEBitmap* proc = nullptr;
  TIEMask* mask = nullptr;
  if (!BeginImageProcessing(allowed, x1, y1, x2, y2, Caption, proc, mask)) return false;
  try {
    Worker(proc, x1, y1, x2, y2);
  } catch (...) {
    EndImageAnalysis(proc);  // frees the work bitmap without writing it back
    throw;
  }
  EndImageProcessing(proc, mask);
  DoFinishWork();
  return true;
}

}  // namespace ie
