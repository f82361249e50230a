// Thumbnail grid: the selection (set by program, the multi-selection rules,
// batches, ranges and regions) and the keyboard moves of the selection.
#include <algorithm>

#include "imaging/views/imagegrid.h"
#include "imaging/views/imagegrid_guard_p.h"
#include "platform/windowing/keys.h"

namespace ie {

// ---------------------------------------------------------------------------
// Primitives

bool TRedarAzMView::IsSelectedInList(int32_t idx) const {
  return std::find(fMultiSelectedImages.begin(), fMultiSelectedImages.end(), idx) != fMultiSelectedImages.end();
}

// Does nothing between BeginSelectImages and EndSelectImages, where the list alone holds the
// selection.
void TRedarAzMView::SyncMultiSelection() {
  // Inserts, removals and moves set the selected image alone; the
  // multi-selection counts it as soon as it is used.
  if (fEnableMultiSelect && !fSelectImages && Entry(fSelectedImage) != nullptr && !IsSelectedInList(fSelectedImage))
    fMultiSelectedImages.push_back(fSelectedImage);
}

// The step that the other selecting methods go through. Without MultiSelecting the image replaces
// the list; with it the image is added, or taken out if already there. fChangedSel reports whether
// anything changed: MouseUp reads it to avoid selecting a second time after the press has done so.
void TRedarAzMView::SelectImageInternal(int32_t idx) {
  fChangedSel = false;
  if (fPlaying || Entry(idx) == nullptr) return;
  ReleaseSelectedBitmap();
  if (fEnableMultiSelect) {
    SyncMultiSelection();
    if (!MultiSelecting) {
      // A copy, so that a change to the list during DoImageDeselect cannot invalidate the loop.
      const std::vector<int32_t> old = fMultiSelectedImages;
      for (int32_t e : old) DoImageDeselect(e);
      fMultiSelectedImages.assign(1, idx);
    } else {
      // With iemoLeaveOneSelected the last image cannot be toggled off: if the list is {4},
      // choosing 4 again keeps it.
      const bool toggle = !fSelectImages && IsSelectedInList(idx) &&
                          (!MultiSelectionOptions.Contains(iemoLeaveOneSelected) || fMultiSelectedImages.size() > 1);
      if (toggle) {
        DoImageDeselect(idx);
        std::erase(fMultiSelectedImages, idx);
        fChangedSel = true;
        // With fSelectInclusive the image taken out is put back at the end and becomes current:
        // choosing 5 in {2, 5, 7} gives {2, 7, 5}.
        if (!fSelectInclusive) {
          fSelectedImage = -1;
          return;
        }
      }
      if (!IsSelectedInList(idx)) fMultiSelectedImages.push_back(idx);
    }
  }
  fChangedSel = true;
  // In a batch only the list grows; EndSelectImages picks the current image and sends the change
  // event.
  if (fSelectImages) {
    fSelectedImage = -1;
    return;
  }
  fSelectedImage = idx;
  CallBitmapChangeEvents();
  DoImageSelect(idx);
}

// Neither repaints nor calls CallBitmapChangeEvents; that is left to the caller. The list is
// synchronised first, so that a selected image missing from it is also passed to DoImageDeselect.
void TRedarAzMView::DeselectAll() {
  ReleaseSelectedBitmap();
  if (fEnableMultiSelect) {
    SyncMultiSelection();
    const std::vector<int32_t> old = fMultiSelectedImages;
    fMultiSelectedImages.clear();
    for (int32_t e : old) DoImageDeselect(e);
  } else if (fSelectedImage >= 0) {
    DoImageDeselect(fSelectedImage);
  }
  fSelectedImage = -1;
}

// ---------------------------------------------------------------------------
// Program interface

void TRedarAzMView::SetSelectedImage(int32_t Value) {
  if (fPlaying || Entry(Value) == nullptr) return;
  // While MultiSelecting, choosing the current image again is no empty step, since it may toggle
  // it off.
  if (Value == fSelectedImage && !MultiSelecting) return;
  SelectImageInternal(Value);
  if (fSelectImages) return;
  if (fSelectedImageAlwaysVisible) ScrollSelectedIntoView();
  UpdateEx(false);
}

void TRedarAzMView::SetSelectedImageAlwaysVisible(bool Value) {
  fSelectedImageAlwaysVisible = Value;
  if (Value) ScrollSelectedIntoView();
}

// Moves the view by the least that shows the cell. With a view at 0, a client width of 300 and a
// cell 100 wide at X 250, the right edge at 350 lies outside, so the view goes to 50. A cell
// before the view is aligned to its left or top edge instead.
void TRedarAzMView::ScrollSelectedIntoView() {
  const TIEMRedarAztry* e = Entry(fSelectedImage);
  if (e == nullptr || MultiSelecting) return;
  UpdateCoords();
  int32_t x = fViewX, y = fViewY;
  const int32_t cw = GetClientWidth(), ch = GetClientHeight();
  if (e->X < x)
    x = e->X;
  else if (e->X + fThumbWidth > x + cw)
    x = e->X + fThumbWidth - cw;
  if (e->Y < y)
    y = e->Y;
  else if (e->Y + fThumbHeight > y + ch)
    y = e->Y + fThumbHeight - ch;
  SetViewXY(x, y);
}

void TRedarAzMView::Deselect() {
  DeselectAll();
  Update();
}

void TRedarAzMView::UnSelectImage(int32_t idx) {
  if (TIEMRedarAztry* rec = Entry(idx)) {
    SyncMultiSelection();
    if (idx == fSelectedImage) {
      ReleaseSelectedBitmap();
      TCriticalSectionGuard lock(fThreadCS);
      DropCacheImage(rec);
      fSelectedImage = -1;
    }
    std::erase(fMultiSelectedImages, idx);
    DoImageDeselect(idx);
  }
  UpdateEx(false);
}

void TRedarAzMView::SelectAll() {
  if (!fEnableMultiSelect || fPlaying) return;
  DeselectAll();
  {
    TFlagGuard multi(MultiSelecting, true);
    // All but the last image go straight into the list, without DoImageSelect; the last goes
    // through SelectImageInternal, so it becomes current and the change event comes once. For 5
    // images, 0 to 3 are pushed and 4 is selected.
    for (int32_t i = 0; i + 1 < ImageCount(); ++i) fMultiSelectedImages.push_back(i);
    SelectImageInternal(ImageCount() - 1);
  }
  UpdateEx(false);
}

// Must be paired with EndSelectImages. DeselectAll comes first because SyncMultiSelection adds
// nothing once fSelectImages is set.
void TRedarAzMView::BeginSelectImages() {
  DeselectAll();
  fSelectImages = true;
  MultiSelecting = true;
}

void TRedarAzMView::EndSelectImages() {
  fSelectImages = false;
  MultiSelecting = false;
  // The image added last becomes current; after an empty batch fSelectedImage stays -1.
  if (!fMultiSelectedImages.empty()) {
    ReleaseSelectedBitmap();
    fSelectedImage = fMultiSelectedImages.back();
  }
  CallBitmapChangeEvents();
  UpdateEx(false);
}

void TRedarAzMView::SetEnableMultiSelect(bool Value) { StoreRepaintIfDifferent(fEnableMultiSelect, Value); }

void TRedarAzMView::MultiSelectImage(int32_t idx) {
  if (Entry(idx) == nullptr) return;
  if (IsSelected(idx) && idx == fSelectedImage) return;
  // Adds without toggling: an image already in the list only becomes current.
  TFlagGuard multi(MultiSelecting, true);
  TFlagGuard inclusive(fSelectInclusive, true);
  SelectImageInternal(idx);
  UpdateEx(false);
}

// The current image counts even before SyncMultiSelection has put it in the list.
bool TRedarAzMView::IsSelected(int32_t idx) const {
  if (idx < 0) return false;
  return idx == fSelectedImage || (fEnableMultiSelect && IsSelectedInList(idx));
}

int32_t TRedarAzMView::MultiSelectedImages(int32_t i) const {
  return i >= 0 && i < MultiSelectedImagesCount() ? fMultiSelectedImages[static_cast<size_t>(i)] : -1;
}

// Until sorted, the list is in order of selection. EndSelectImages takes its last element as
// current, so sorting inside a batch makes that the highest index.
void TRedarAzMView::MultiSelectSortList() { std::sort(fMultiSelectedImages.begin(), fMultiSelectedImages.end()); }

// Copies by index, hence the equal counts. The images are added in ascending order, so the highest
// selected index becomes current here, whichever is current in the source.
void TRedarAzMView::CopySelection(TRedarAzMView* SourceMView) {
  if (SourceMView == nullptr || SourceMView->ImageCount() != ImageCount() || !fEnableMultiSelect || fPlaying) return;
  DeselectAll();
  {
    TFlagGuard multi(MultiSelecting, true);
    for (int32_t i = 0; i < ImageCount(); ++i)
      if (SourceMView->IsSelected(i)) SelectImageInternal(i);
  }
  UpdateEx(false);
}

int32_t TRedarAzMView::Seek(TIEIOSeekDestination Destination) {
  const int32_t n = ImageCount();
  if (n == 0) return -1;
  // With nothing selected cur is -1, and both Prior and Next lead to image 0.
  const int32_t cur = fDisplayMode == mdSingle ? fVisibleFrame : fSelectedImage;
  int32_t r = 0;
  switch (Destination) {
    case ieioSeekFirst: r = 0; break;
    case ieioSeekPrior: r = std::max(0, cur - 1); break;
    case ieioSeekNext: r = std::min(n - 1, cur + 1); break;
    case ieioSeekLast: r = n - 1; break;
  }
  if (fDisplayMode == mdSingle) {
    SetVisibleFrame(r);
  } else {
    SetSelectedImage(r);
    // Needed here because SetSelectedImage scrolls only with fSelectedImageAlwaysVisible, and
    // returns early when the image is already current.
    ScrollSelectedIntoView();
  }
  return r;
}

// ---------------------------------------------------------------------------
// Clicks and drags: ranges and regions

int32_t TRedarAzMView::ImageAtClick(int32_t x, int32_t y) {
  int32_t idx = ImageAtPos(x, y, CheckThumbBoundsOnSelect);
  if (OnImageAtPos) OnImageAtPos(this, idx, x, y);
  return idx;
}

// The press is placed with the view offset it was made at, the other corner with the present one,
// so the rectangle grows as the view scrolls. A press at 50 with the view at 0, then the pointer
// at 80 with the view at 200, spans 50 to 280.
void TRedarAzMView::SelectRegion(int32_t x, int32_t y) {
  DeselectAll();
  // The rectangle from the press to (x, y), on the plane.
  int32_t x1 = fHSX1 + fHSVX1, y1 = fHSY1 + fHSVY1, x2 = x + fViewX, y2 = y + fViewY;
  if (x2 < x1) std::swap(x1, x2);
  if (y2 < y1) std::swap(y1, y2);
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  // After the clamp, a rectangle wholly outside the plane is inverted: -30 to -10 becomes 0 to -10
  // and selects nothing.
  if (x2 < x1 || y2 < y1) return;
  // Every cell the rectangle touches, row by row, left to right (the
  // records are in that order; a single-image display has one cell).
  auto touches = [&](const TIEMRedarAztry* e) {
    // Both edges are inclusive: a cell at 100 that is 80 wide covers 100 to 179.
    return e->X <= x2 && e->X + fThumbWidth - 1 >= x1 && e->Y <= y2 && e->Y + fThumbHeight - 1 >= y1;
  };
  if (fDisplayMode == mdSingle) {
    const TIEMRedarAztry* e = Entry(fVisibleFrame);
    if (e != nullptr && touches(e) && !IsSelected(fVisibleFrame)) SelectImageInternal(fVisibleFrame);
    return;
  }
  for (int32_t i = 0; i < ImageCount(); ++i)
    if (touches(Entry(i)) && !IsSelected(i)) SelectImageInternal(i);
}

// Selects what lies between the current image and idx, without either end; SelectAtPos adds idx
// itself. In 4 columns from image 1 to 6, a region adds 2 and 5, a plain range 2, 3, 4 and 5.
void TRedarAzMView::SelectRange(int32_t idx) {
  // Kept because each SelectImageInternal below moves fSelectedImage. In a plain range, -1 (no
  // current image) makes the run start at image 0.
  const int32_t from = fSelectedImage;
  if (MultiSelectionOptions.Contains(iemoRegion)) {
    // The block of rows and columns between the two images.
    const int32_t r1 = std::min(ImageRow(from), ImageRow(idx)), r2 = std::max(ImageRow(from), ImageRow(idx));
    const int32_t c1 = std::min(ImageCol(from), ImageCol(idx)), c2 = std::max(ImageCol(from), ImageCol(idx));
    for (int32_t i = 0; i < ImageCount(); ++i) {
      const TIEMRedarAztry* e = Entry(i);
      // Images already selected are skipped, since selecting them again could toggle them off.
      if (i != from && i != idx && e->Row >= r1 && e->Row <= r2 && e->Col >= c1 && e->Col <= c2 && !IsSelected(i))
        SelectImageInternal(i);
    }
    return;
  }
  if (from == idx) return;
  const int32_t step = idx > from ? 1 : -1;
  for (int32_t i = from + step; i != idx; i += step)
    if (!IsSelected(i)) SelectImageInternal(i);
}

// Ctrl or Shift turns MultiSelecting on for this call only. A region needs the pointer to have
// left the press point; otherwise this is a click on one image.
void TRedarAzMView::SelectAtPos(int32_t x, int32_t y, TShiftState Shift) {
  TFlagGuard multi(MultiSelecting, MultiSelecting || Shift.Contains(ssCtrl) || Shift.Contains(ssShift));
  if (MultiSelectionOptions.Contains(iemoRegion) && (x != fHSX1 || y != fHSY1)) {
    SelectRegion(x, y);
  } else {
    const int32_t idx = ImageAtClick(x, y);
    if (idx < 0) return;
    if (fEnableMultiSelect && Shift.Contains(ssShift) && (idx != fSelectedImage || MultiSelecting)) SelectRange(idx);
    // Comes after SelectRange, which leaves idx out, so the clicked image ends as the current one.
    SelectImageInternal(idx);
  }
  if (fVisibleSelection) UpdateEx(false);
  CallBitmapChangeEvents();
}

// ---------------------------------------------------------------------------
// Keyboard

void TRedarAzMView::SelectSeek(TIESeek pos) {
  const int32_t n = ImageCount();
  if (n == 0) return;
  const int32_t w = std::max(CalcGridWidth(), 1);
  // A negative gap may cancel the cell height: the row step is at least 1.
  const int32_t page = w * std::max((GetClientHeight() - fVertBorder) / std::max(fVertBorder + fThumbHeight, 1), 0);
  const int32_t cur = fSelectedImage;
  int32_t sel = -1;
  switch (pos) {
    case iskLeft: sel = cur >= 0 ? cur - 1 : -1; break;
    case iskRight: sel = cur >= 0 ? cur + 1 : 0; break;
    case iskUp:
      // In a grid with rows, a step past the first or last row stays put: with 4 columns, Up from
      // image 2 keeps 2. With fGridWidth 0 it moves by one image.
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
    // A page is whole rows: 4 columns, client height 500, gap 10 and cell height 90 give 4 * (490
    // / 100) = 16 images.
    case iskPagDown: sel = std::min(cur + page, n - 1); break;
    case iskPagUp: sel = cur >= 0 ? std::max(cur - page, 0) : -1; break;
  }
  // Left from the first image and Right from the last end here, with selection and view unchanged.
  if (sel < 0 || sel >= n) return;
  SetSelectedImage(sel);
  if (GetImageVisibility(sel) == 2) return;
  const int32_t X = ImageX(sel), Y = ImageY(sel);
  const int32_t cw = GetClientWidth(), ch = GetClientHeight();
  switch (pos) {
    case iskLeft: SetViewXY(X - fHorizBorder, Y - fVertBorder); break;
    // The far edge plus the gap meets the client edge: X 300, width 90, gap 10 and client width
    // 320 put the view at 80.
    case iskRight: SetViewXY(X + fThumbWidth + fHorizBorder - cw, Y + fThumbHeight + fVertBorder - ch); break;
    case iskUp:
    case iskPagUp:
      SetViewY(Y - fVertBorder);
      // Sideways only if the vertical move was not enough, so the column position is kept where
      // possible.
      if (GetImageVisibility(sel) != 2) SetViewX(X - fHorizBorder);
      break;
    case iskFirst: SetViewXY(0, 0); break;
    default:
      SetViewY(Y + fThumbHeight + fVertBorder - ch);
      if (GetImageVisibility(sel) != 2) SetViewX(X + fThumbWidth + fHorizBorder - cw);
      break;
  }
}

void TRedarAzMView::WMGetDlgCode(TMessage& Message) {
  TIEView::WMGetDlgCode(Message);
  // Without this flag a dialog uses the arrow keys to move the focus, and they do not arrive as
  // key presses. The base class's flags are kept.
  Message.Result |= DLGC_WANTARROWS;
}

void TRedarAzMView::WMKeyDown(TMessage& Message) {
  TIEView::WMKeyDown(Message);
  if (fPlaying || !fKeyInteract.Contains(mkiMoveSelected)) return;
  TFlagGuard user(fUserAction, true);
  const uint16_t key = static_cast<uint16_t>(Message.WParam);
  if (fAnimation) {
    // Stepping past either end gives an index without a record, which SetSelectedImage ignores.
    if (key == VK_LEFT || key == VK_UP) SetSelectedImage(fSelectedImage - 1);
    if (key == VK_RIGHT || key == VK_DOWN) SetSelectedImage(fSelectedImage + 1);
    return;
  }
  // GetKeyState is negative while the key is down; Ctrl counts here as Shift does.
  const bool shift = GetKeyState(VK_SHIFT) < 0 || GetKeyState(VK_CONTROL) < 0;
  {
    const bool extend = fEnableMultiSelect && shift;
    TFlagGuard multi(MultiSelecting, MultiSelecting || extend);
    // Extending over an image already selected keeps it instead of toggling it off.
    TFlagGuard inclusive(fSelectInclusive, fSelectInclusive || extend);
    switch (key) {
      case VK_PRIOR: SelectSeek(iskPagUp); break;
      case VK_NEXT: SelectSeek(iskPagDown); break;
      case VK_END: SelectSeek(iskLast); break;
      case VK_HOME: SelectSeek(iskFirst); break;
      case VK_LEFT: SelectSeek(iskLeft); break;
      case VK_UP: SelectSeek(iskUp); break;
      case VK_RIGHT: SelectSeek(iskRight); break;
      case VK_DOWN: SelectSeek(iskDown); break;
      default: return;
    }
    DoViewChange(0);
  }
  // A plain move also moves the anchor from which a later Shift+click selects its range; an
  // extending move leaves it.
  if (fEnableMultiSelect && !shift) fHSIDX2 = fSelectedImage;
  UpdateEx(false);
}

}  // namespace ie
