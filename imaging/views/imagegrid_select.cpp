// Thumbnail grid: keyboard moves of the selection.
#include <algorithm>

#include "imaging/views/imagegrid.h"
#include "platform/windowing/keys.h"

namespace ie {

void TRedarAzMView::SelectSeek(TIESeek pos) {
  const int32_t n = ImageCount();
  if (n == 0) return;
  const int32_t w = std::max(CalcGridWidth(), 1);
  const int32_t page = w * std::max((GetClientHeight() - fVertBorder) / (fVertBorder + fThumbHeight), 0);
  const int32_t cur = fSelectedImage;
  int32_t sel = -1;
  switch (pos) {
    case iskLeft: sel = cur >= 0 ? cur - 1 : -1; break;
    case iskRight: sel = cur >= 0 ? cur + 1 : 0; break;
    case iskUp:
      if (cur >= 0) sel = fGridWidth == 0 ? cur - 1 : (cur - w >= 0 ? cur - w : cur);
      break;
    case iskDown:
      if (fGridWidth == 0)
        sel = cur + 1;
      else
        sel = cur + w < n ? cur + w : cur;
      break;
    case iskFirst: sel = 0; break;
    case iskLast: sel = n - 1; break;
    case iskPagDown: sel = std::min(cur + page, n - 1); break;
    case iskPagUp: sel = cur >= 0 ? std::max(cur - page, 0) : -1; break;
  }
  if (sel < 0 || sel >= n) return;
  const bool keep = fSelectedImageAlwaysVisible;
  fSelectedImageAlwaysVisible = false;
  SetSelectedImage(sel);
  fSelectedImageAlwaysVisible = keep;
  if (GetImageVisibility(sel) == 2) return;
  const int32_t X = ImageX(sel), Y = ImageY(sel);
  const int32_t cw = GetClientWidth(), ch = GetClientHeight();
  switch (pos) {
    case iskLeft: SetViewXY(X - fHorizBorder, Y - fVertBorder); break;
    case iskRight: SetViewXY(X + fThumbWidth + fHorizBorder - cw, Y + fThumbHeight + fVertBorder - ch); break;
    case iskUp:
    case iskPagUp:
      SetViewY(Y - fVertBorder);
      if (GetImageVisibility(sel) != 2) SetViewX(X - fHorizBorder);
      break;
    case iskFirst: SetViewXY(0, 0); break;
    default:
      SetViewY(Y + fThumbHeight + fVertBorder - ch);
      if (GetImageVisibility(sel) != 2) SetViewX(X + fThumbWidth + fHorizBorder - cw);
      break;
  }
}

void TRedarAzMView::WMKeyDown(TMessage& Message) {
  TIEView::WMKeyDown(Message);
  if (fPlaying || !fKeyInteract.Contains(mkiMoveSelected)) return;
  const bool saveUser = fUserAction;
  fUserAction = true;
  const bool shift = GetKeyState(VK_SHIFT) < 0 || GetKeyState(VK_CONTROL) < 0;
  const bool saveMulti = MultiSelecting;
  if (fEnableMultiSelect && shift) MultiSelecting = true;
  bool handled = true;
  switch (static_cast<uint16_t>(Message.WParam)) {
    case VK_PRIOR: SelectSeek(iskPagUp); break;
    case VK_NEXT: SelectSeek(iskPagDown); break;
    case VK_END: SelectSeek(iskLast); break;
    case VK_HOME: SelectSeek(iskFirst); break;
    case VK_LEFT: SelectSeek(iskLeft); break;
    case VK_UP: SelectSeek(iskUp); break;
    case VK_RIGHT: SelectSeek(iskRight); break;
    case VK_DOWN: SelectSeek(iskDown); break;
    default: handled = false;
  }
  if (handled) DoViewChange(0);
  MultiSelecting = saveMulti;
  fUserAction = saveUser;
  if (handled) Update();
}

}  // namespace ie

namespace ie {

namespace {

// Sets flag for the lifetime of the guard and restores it.
class TFlagGuard {
 public:
  TFlagGuard(bool& flag, bool value) : fFlag(flag), fOld(flag) { fFlag = value; }
  ~TFlagGuard() { fFlag = fOld; }
  TFlagGuard(const TFlagGuard&) = delete;
  TFlagGuard& operator=(const TFlagGuard&) = delete;

 private:
  bool& fFlag;
  bool fOld;
};

}  // namespace

bool TRedarAzMView::IsSelectedInList(int32_t idx) const {
  return std::find(fMultiSelectedImages.begin(), fMultiSelectedImages.end(), idx) != fMultiSelectedImages.end();
}

void TRedarAzMView::SelectAtPos(int32_t x, int32_t y, TShiftState Shift) {
  int32_t idx = ImageAtPos(x, y, CheckThumbBoundsOnSelect);
  if (OnImageAtPos) OnImageAtPos(this, idx, x, y);
  if (idx < 0 || idx >= ImageCount()) return;
  const int32_t before = fSelectedImage;
  const size_t countBefore = fMultiSelectedImages.size();
  // With multi-selection the current image is always one of the selected.
  if (fEnableMultiSelect && fSelectedImage >= 0 && !IsSelectedInList(fSelectedImage))
    fMultiSelectedImages.push_back(fSelectedImage);
  if (fEnableMultiSelect && Shift.Contains(ssShift) && fSelectedImage >= 0 && idx != fSelectedImage) {
    const int32_t from = fSelectedImage, step = idx > from ? 1 : -1;
    for (int32_t i = from + step; i != idx; i += step)
      if (!IsSelected(i)) MultiSelectImage(i);
    MultiSelectImage(idx);
  } else if (fEnableMultiSelect && Shift.Contains(ssCtrl)) {
    MultiSelectImage(idx);
  } else {
    if (fEnableMultiSelect && !fMultiSelectedImages.empty()) Deselect();
    SetSelectedImage(idx);
  }
  fChangedSel = fChangedSel || before != fSelectedImage || countBefore != fMultiSelectedImages.size();
  if (fVisibleSelection) Update();
}

void TRedarAzMView::WMLButtonDblClk(TMessage& Message) {
  fDoubleClicking = true;
  TIEView::WMLButtonDblClk(Message);
}

void TRedarAzMView::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TIEView::MouseDown(Button, Shift, X, Y);
  if (fDoubleClicking) {
    fDoubleClicking = false;
    return;
  }
  TFlagGuard user(fUserAction, true);
  if (CanFocus()) SetFocus();
  fHSX1 = X;
  fHSY1 = Y;
  fHSIDX = ImageAtPos(X, Y, CheckThumbBoundsOnSelect);
  if (OnImageAtPos) OnImageAtPos(this, fHSIDX, X, Y);
  fMDown = true;
  fChangedSel = false;
  if (MultiSelectionOptions.Contains(iemoSelectOnMouseUp) || Button != mbLeft ||
      !fMouseInteract.Contains(mmiSelect))
    return;
  if (fHSIDX >= 0 && IsSelected(fHSIDX) && !Shift.Contains(ssShift)) {
    fHSIDX2 = fHSIDX;  // a press on a selection keeps it (for dragging)
    return;
  }
  if (!Shift.Contains(ssShift)) fHSIDX2 = fHSIDX;
  SelectAtPos(X, Y, Shift);
}

void TRedarAzMView::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TIEView::MouseUp(Button, Shift, X, Y);
  if (!fMDown) return;
  fMDown = false;
  if (fPlaying || Button != mbLeft) return;
  TFlagGuard user(fUserAction, true);
  if (MultiSelectionOptions.Contains(iemoSelectOnMouseUp)) {
    if (fMouseInteract.Contains(mmiSelect)) SelectAtPos(X, Y, Shift);
  } else if (!fChangedSel) {
    SelectAtPos(X, Y, Shift);
  }
}

}  // namespace ie
