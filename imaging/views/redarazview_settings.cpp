// TRedarAzView settings that only store a value and refresh the view, the
// highlighted pixel and the interaction hint.
#include "imaging/model/drawhelpers.h"
#include "imaging/views/redarazview.h"
#include "imaging/views/viewglobals.h"
#include "platform/windowing/scrollbars.h"

namespace ie {

void TRedarAzView::SetGradientEndColor(TColor Value) {
  fGradientEndColor = Value;
  // The reason is stored before Update so that it is already in place when the refresh runs.
  fUpdateReason = ieurComponentStuffChanged;
  Update();
}

// The picture is created on first use and owned by the view, so callers get a valid pointer and
// must not delete it.
TPicture* TRedarAzView::WallPaper() {
  if (!fWallPaper) fWallPaper = std::make_unique<TPicture>();
  return fWallPaper.get();
}

void TRedarAzView::SetWallPaper(TPicture* Value) {
  WallPaper()->Assign(Value);
  fUpdateReason = ieurComponentStuffChanged;
  Update();
}

void TRedarAzView::SetWallPaperStyle(TIEWallPaperStyle Value) {
  // Setting the present style again costs no repaint.
  if (Value == fWallPaperStyle) return;
  fWallPaperStyle = Value;
  fUpdateReason = ieurComponentStuffChanged;
  Update();
}

void TRedarAzView::SetSoftCrop(TIESoftCropMode Value) {
  fSoftCrop = Value;
  fUpdateReason = ieurComponentStuffChanged;
  Update();
}

void TRedarAzView::SetSoftCropValue(int32_t Value) {
  fSoftCropValue = Value;
  fUpdateReason = ieurComponentStuffChanged;
  Update();
}

void TRedarAzView::SetDrawVersion(bool Value) {
  fDrawVersion = Value;
  PaintNow();
}

void TRedarAzView::SetFlatScrollBars(bool Value) {
  if (Value == fFlatScrollBars) return;
  fFlatScrollBars = Value;
  // When the new style was applied, both bars are marked as not visible, whatever their state was.
  if (ApplyFlatScrollBars(Value, 0)) fHScrollBarVisible = fVScrollBarVisible = false;
}

// Stores the values without a repaint, so a caller who wants them shown at once must refresh the
// view.
void TRedarAzView::SetSelectionMarkOuterStyle(int32_t Alpha, TColor Color) {
  fMarkOuterAlpha = Alpha;
  fMarkOuterColor = Color;
}

void TRedarAzView::SetInteractionHint(const std::string& Text, int32_t x, int32_t y, const std::string& minText) {
  fInteractionHint = Text;
  fInteractionHintPos = Point(x, y);
  fInteractionHintMinText = minText;
}

void TRedarAzView::SetHighlightedPixel(TPoint Value) {
  // A negative coordinate means no highlighted pixel. The old spot is invalidated while its
  // position is still known.
  if (fHighlightedPixel.X >= 0 && fHighlightedPixel.Y >= 0) {
    const int32_t x1 = XBmp2Scr(fHighlightedPixel.X), y1 = YBmp2Scr(fHighlightedPixel.Y);
    const int32_t x2 = XBmp2Scr(fHighlightedPixel.X + 1), y2 = YBmp2Scr(fHighlightedPixel.Y + 1);
    // The margin is 5 screen pixels on each side: a pixel drawn from 40 to 50 refreshes 35 to 55.
    UpdateRect(Rect(x1 - 5, y1 - 5, x2 + 5, y2 + 5));
    fHighlightedPixel = Point(-1, -1);
  }
  fHighlightedPixel = Value;
  PaintNow();
}

}  // namespace ie
