// TRedarAzProc: object separation.
#include "imaging/processing/objects.h"
#include "imaging/processing/proc.h"
#include "imaging/processing/proc_p.h"

namespace ie {

namespace {

// Shared body of both overloads. nullopt means that nothing was analysed (Quality below 1, no
// bitmap, or the analysis did not begin), while an empty vector means that the search ran and
// found no rectangle.
std::optional<std::vector<TRect>> Separate(TRedarAzProc* p, int32_t Quality, bool Merge, bool UseRange, TRGB lo,
                                           TRGB hi) {
  if (Quality < 1) return std::nullopt;
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  TIEBitmap* bmp = nullptr;
  TIEMask* mask = nullptr;
  if (!p->IEBitmap() || !p->BeginImageAnalysis({}, x1, y1, x2, y2, bmp, mask)) return std::nullopt;
  std::vector<TRect> rects;
  try {
    // The contours are traced on a grid of Quality x Quality cells a pixel:
    // the library's image limit bounds it.
    const int64_t gw = static_cast<int64_t>(Quality) * (x2 - x1) + 4, gh = static_cast<int64_t>(Quality) * (y2 - y1) + 4;
    // The grid sides are computed in 64 bits because Quality times a side can pass the 32-bit
    // range. With Quality 4, a 100 x 50 area gives 404 x 204 cells against 5000 own pixels. Either
    // check may throw after the analysis has begun, hence their place inside the try.
    IERequireMadePicture("SeparateObjects", "the tracing grid", gw, gh, static_cast<int64_t>(x2 - x1) * (y2 - y1));
    IERequireImageSize("SeparateObjects", "the tracing grid", gw, gh, ie8g);
    rects = IESeparateObjects(bmp, Quality, Merge, UseRange, lo, hi);
  } catch (...) {
    p->EndImageAnalysis(bmp);
    throw;
  }
  p->EndImageAnalysis(bmp);
  // Reached on success alone: a refusal or an exception leaves without it.
  p->DoFinishWork();
  return rects;
}

}  // namespace

std::optional<std::vector<TRect>> TRedarAzProc::SeparateObjects(int32_t Quality, bool MergeCommonAreas) {
  return Separate(this, Quality, MergeCommonAreas, false, {}, {});
}

std::optional<std::vector<TRect>> TRedarAzProc::SeparateObjects(int32_t Quality, bool MergeCommonAreas,
                                                                TRGB BackgroundColorBegin, TRGB BackgroundColorEnd) {
  return Separate(this, Quality, MergeCommonAreas, true, BackgroundColorBegin, BackgroundColorEnd);
}

}  // namespace ie
