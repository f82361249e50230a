// List boxes and combo boxes (the classes are declared in stdctrls.h).
#include "platform/services/stdctrls.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <algorithm>

#include "platform/core/exceptions.h"
#include "platform/core/sysutils.h"
#include "platform/graphics/blit.h"
#include "platform/services/controls_p.h"
#include "platform/services/textfield_p.h"
#include "platform/windowing/application.h"
#include "platform/windowing/controlsupport.h"
#include "platform/windowing/qtkeys.h"
#include "platform/windowing/qtwindows.h"

namespace plat {

using namespace ctrl_detail;

// ---------------------------------------------------------------------------
// TCustomListBox

TCustomListBox::TCustomListBox(TComponent* AOwner) : TCustomControl(AOwner) {
  // Changes the list reports arrive in ItemsChanged, which brings the selection flags, the current
  // item, the top row and the scroll bar back in line with the items.
  fItems = std::make_unique<TStringList>();
  fItems->OnChange = [this](TObject*) { ItemsChanged(); };
  SetControlStyle({csCaptureMouse, csSetCaption, csDoubleClicks, csOpaque});
  fColor = clWindow;
  fWidth = 121;
  fHeight = 97;
  SetTabStop(true);
  SetBorderStyle(bsSingle);
}

TCustomListBox::~TCustomListBox() {
  Destroying();
  // The callback captures this, so it is cut before the members and the base class are torn down.
  fItems->OnChange = nullptr;
}

void TCustomListBox::CreateParams(TCreateParams& Params) {
  TCustomControl::CreateParams(Params);
  Params.WindowClass.style |= CS_VREDRAW | CS_HREDRAW;
}

void TCustomListBox::SetStyle(TListBoxStyle v) {
  if (v == fStyle) return;
  fStyle = v;
  // The style decides whether rows are of fixed or measured height, so the number of rows on a
  // page may change with it.
  UpdateScrollBar();
  Invalidate();
}

int32_t TCustomListBox::ItemHeight() const {
  // Zero means no explicit height was set, and the row height then follows the font.
  if (fItemHeight > 0) return fItemHeight;
  return FontLineHeight(Font());
}

void TCustomListBox::SetItemHeight(int32_t v) {
  if (v <= 0 || v == fItemHeight) return;
  fItemHeight = v;
  UpdateScrollBar();
  Invalidate();
}

void TCustomListBox::SetSorted(bool v) {
  if (v == fSorted) return;
  fSorted = v;
  fItems->SetSorted(v);
}

void TCustomListBox::MeasureItem(int32_t Index, int32_t& Height) {
  if (OnMeasureItem) OnMeasureItem(this, Index, Height);
}

int32_t TCustomListBox::HeightOf(int32_t Index) const {
  int32_t h = ItemHeight();
  // MeasureItem runs an event handler and so is not const. The handler starts from the common
  // height and may leave it as it is.
  if (fStyle == lbOwnerDrawVariable) const_cast<TCustomListBox*>(this)->MeasureItem(Index, h);
  // A row is at least one pixel high, so the loops that add up heights keep moving down.
  return std::max(h, 1);
}

// Gives the row's offset in pixels from the top of the client area, negative for rows scrolled off
// above. With fTopIndex 5 and rows of 16, item 7 is at 32 and item 3 at -32. Measured rows have to
// be added up one by one between the top row and Index.
int32_t TCustomListBox::ItemTop(int32_t Index) const {
  if (fStyle != lbOwnerDrawVariable) return (Index - fTopIndex) * ItemHeight();
  int32_t y = 0;
  if (Index >= fTopIndex) {
    for (int32_t i = fTopIndex; i < Index; ++i) y += HeightOf(i);
  } else {
    for (int32_t i = Index; i < fTopIndex; ++i) y -= HeightOf(i);
  }
  return y;
}

TRect TCustomListBox::ItemRect(int32_t Index) const {
  const int32_t top = ItemTop(Index);
  return Rect(0, top, ClientWidth(), top + HeightOf(Index));
}

// Counts the rows that fit whole, but at least one, since callers page and scroll by this number.
// A client height of 97 with rows of 16 gives 6. With measured rows the count starts at fTopIndex,
// so it can change as the list scrolls.
int32_t TCustomListBox::VisibleCount() const {
  const int32_t ch = ClientHeight();
  if (fStyle != lbOwnerDrawVariable) return std::max(1, ch / ItemHeight());
  int32_t n = 0, y = 0;
  for (int32_t i = fTopIndex; i < Count() && y + HeightOf(i) <= ch; ++i, ++n) y += HeightOf(i);
  return std::max(n, 1);
}

// Walks down from the top row, adding heights until the point falls inside a row. A point left,
// right or above the client area gives -1 whatever Existing says; below the last item the answer
// is -1 when Existing is true and Count() otherwise.
int32_t TCustomListBox::ItemAtPos(const TPoint& Pos, bool Existing) const {
  if (Pos.X < 0 || Pos.X >= ClientWidth() || Pos.Y < 0) return -1;
  int32_t y = 0;
  for (int32_t i = fTopIndex; i < Count(); ++i) {
    const int32_t h = HeightOf(i);
    if (Pos.Y >= y && Pos.Y < y + h) return i;
    y += h;
    if (y > ClientHeight()) break;
  }
  return Existing ? -1 : Count();
}

bool TCustomListBox::Selected(int32_t Index) const {
  if (Index < 0 || Index >= Count()) throw EListError(Format(msg::ListIndexError, {Index}));
  // A flag vector shorter than the list counts as not selected for the items beyond its end.
  if (fMultiSelect) return Index < static_cast<int32_t>(fSelected.size()) && fSelected[static_cast<size_t>(Index)] != 0;
  return Index == fItemIndex;
}

void TCustomListBox::SetSelected(int32_t Index, bool v) {
  if (Index < 0 || Index >= Count()) throw EListError(Format(msg::ListIndexError, {Index}));
  if (fMultiSelect) {
    // Makes sure there is a flag for Index before it is written.
    fSelected.resize(static_cast<size_t>(Count()), 0);
    fSelected[static_cast<size_t>(Index)] = v ? 1 : 0;
  } else if (v) {
    // With single selection, selecting an item replaces the current one, while deselecting has an
    // effect only on the item that is current.
    fItemIndex = Index;
  } else if (fItemIndex == Index) {
    fItemIndex = -1;
  }
  Invalidate();
}

// Returns -1 for a single-selection list, where the question does not apply; otherwise it counts
// the flags set to 1.
int32_t TCustomListBox::SelCount() const {
  if (!fMultiSelect) return -1;
  return static_cast<int32_t>(std::count(fSelected.begin(), fSelected.end(), 1));
}

void TCustomListBox::ClearSelection() {
  std::fill(fSelected.begin(), fSelected.end(), 0);
  // A multi-selection list keeps its current item, which there only marks the focused row.
  if (!fMultiSelect) fItemIndex = -1;
  Invalidate();
}

void TCustomListBox::SelectAll() {
  if (!fMultiSelect) return;
  fSelected.assign(static_cast<size_t>(Count()), 1);
  Invalidate();
}

void TCustomListBox::SetMultiSelect(bool v) {
  if (v == fMultiSelect) return;
  fMultiSelect = v;
  // The flags start afresh on each switch. Turning multiple selection on carries the current item
  // over as the one selected row.
  fSelected.assign(static_cast<size_t>(Count()), 0);
  if (v && fItemIndex >= 0) fSelected[static_cast<size_t>(fItemIndex)] = 1;
  Invalidate();
}

// Any index outside the list becomes -1, meaning no item. The anchor moves along, so a later Shift
// selection starts here, and in a multi-selection list the whole previous selection is replaced.
// Click is not called: it is left to user actions.
void TCustomListBox::SetItemIndex(int32_t v) {
  if (v < -1 || v >= Count()) v = -1;
  fItemIndex = v;
  fAnchor = v;
  if (fMultiSelect) {
    fSelected.assign(static_cast<size_t>(Count()), 0);
    if (v >= 0) fSelected[static_cast<size_t>(v)] = 1;
  }
  if (v >= 0) {
    // Scrolls no further than needed. An item above the page becomes the top row and one below it
    // the last visible row: with 6 visible rows, item 10 gives top row 5, showing 5 to 10.
    if (v < fTopIndex)
      SetTopIndex(v);
    else if (v >= fTopIndex + VisibleCount())
      SetTopIndex(v - VisibleCount() + 1);
  }
  Invalidate();
}

void TCustomListBox::SetTopIndex(int32_t v) {
  // The last page stays full: 20 items with 6 visible allow a top row of at most 14, and a list
  // that fits whole stays at 0.
  v = std::clamp(v, 0, std::max(0, Count() - VisibleCount()));
  if (v == fTopIndex) return;
  fTopIndex = v;
  UpdateScrollBar();
  Invalidate();
}

// Trims everything that refers to items by index: flags are added clear or cut off, and indexes
// past the end become -1. The top row is clamped here instead of through SetTopIndex, which
// returns early when the row stays the same and would leave the scroll bar with the old item
// count.
void TCustomListBox::ItemsChanged() {
  if (ComponentState().Contains(csDestroying)) return;
  fSelected.resize(static_cast<size_t>(Count()), 0);
  if (fItemIndex >= Count()) fItemIndex = -1;
  if (fAnchor >= Count()) fAnchor = -1;
  fTopIndex = std::clamp(fTopIndex, 0, std::max(0, Count() - VisibleCount()));
  UpdateScrollBar();
  Invalidate();
}

void TCustomListBox::UpdateScrollBar() {
  if (!HandleAllocated()) return;
  TScrollInfo si;
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  si.nMin = 0;
  // The range is inclusive, so it ends at the last index, not at the count.
  si.nMax = std::max(0, Count() - 1);
  si.nPage = static_cast<uint32_t>(VisibleCount());
  si.nPos = fTopIndex;
  SetScrollInfo(SB_VERT, si, true);
}

void TCustomListBox::WMSize(TMessage& M) {
  TCustomControl::WMSize(M);
  // A higher window shows more rows, which lowers the largest top row allowed.
  fTopIndex = std::clamp(fTopIndex, 0, std::max(0, Count() - VisibleCount()));
  UpdateScrollBar();
}

void TCustomListBox::WMVScroll(TMessage& M) {
  // An empty result means the message asks for no new position.
  if (const auto top = ScrollRequestPos(M.WParam, fTopIndex, 1, VisibleCount(), Count())) SetTopIndex(*top);
}

bool TCustomListBox::DoMouseWheel(TShiftState Shift, int32_t WheelDelta, TPoint MousePos) {
  if (TCustomControl::DoMouseWheel(Shift, WheelDelta, MousePos)) return true;
  // A full notch scrolls three rows, and a positive delta moves towards the start: a delta of 240
  // lowers the top row by 6. SetTopIndex clamps the result.
  SetTopIndex(fTopIndex - WheelDelta / WHEEL_DELTA * 3);
  return true;
}

// Claims the arrow keys and characters, which dialog navigation would otherwise use to move
// between controls.
void TCustomListBox::WMGetDlgCode(TMessage& M) { M.Result = DLGC_WANTARROWS | DLGC_WANTCHARS; }

void TCustomListBox::DrawItem(int32_t Index, const TRect& Rect, TOwnerDrawState State) {
  TCanvas* c = Canvas();
  // An owner-drawn list without a handler falls through to the plain drawing below.
  if ((fStyle == lbOwnerDrawFixed || fStyle == lbOwnerDrawVariable || fStyle == lbVirtualOwnerDraw) && OnDrawItem) {
    OnDrawItem(this, Index, Rect, State);
    return;
  }
  // The brush and font were set by Paint for this row, already in the highlight colours if it is
  // selected.
  c->FillRect(Rect);
  if (Index >= 0 && Index < Count()) c->TextOut(Rect.Left + 2, Rect.Top, fItems->Strings(Index));
}

void TCustomListBox::Paint() {
  TCanvas* c = Canvas();
  const TRect client = Rect(0, 0, ClientWidth(), ClientHeight());
  SetBrush(c, Color());
  c->FillRect(client);
  const bool focused = Focused();
  // The paint's clip, put back for every item (a handler may change it).
  const bool hasClip = c->HasClipRegion();
  const TRegion clip = c->ClipRegion();
  for (int32_t i = fTopIndex; i < Count(); ++i) {
    const TRect r = ItemRect(i);
    // Rows are drawn as long as they start above the bottom edge, so a partly visible last row is
    // painted too.
    if (r.Top >= client.Bottom) break;
    TOwnerDrawState st;
    const bool sel = Selected(i);
    if (sel) st.Include(odSelected);
    if (focused && i == fItemIndex) st.Include(odFocused);
    if (!Enabled()) st.Include(odDisabled);
    // Font, brush and colours are set again for each row because an OnDrawItem handler may have
    // changed them for the one before.
    c->SetFont(Font());
    SetBrush(c, sel ? clHighlight : Color());
    c->Font()->SetColor(!Enabled() ? clGrayText : sel ? clHighlightText : Font()->Color());
    c->SelectClipRgn(hasClip ? &clip : nullptr);
    DrawItem(i, r, st);
    // The drawing handler may have freed the control, and then no member may be touched.
    if (!IsAlive(this)) return;
    if (st.Contains(odFocused)) DrawFocusRect(c, r);
  }
}

// The common path for clicks, drags and keys. A simple multi-selection list toggles the row on a
// click, while keys only move the focus. With extended selection, Shift selects from the anchor to
// Index, Ctrl with a click toggles one row, and anything else replaces the selection by this row.
void TCustomListBox::UserSelect(int32_t Index, TShiftState Shift, bool FromKey) {
  if (Index < 0 || Index >= Count()) return;
  const int32_t old = fItemIndex;
  bool changed = Index != old;
  if (!fMultiSelect) {
    fItemIndex = Index;
  } else {
    fSelected.resize(static_cast<size_t>(Count()), 0);
    // Kept for comparison: the selection can change while the current item stays the same, as when
    // a row is toggled twice.
    const std::vector<uint8_t> before = fSelected;
    if (!fExtendedSelect) {
      if (!FromKey) fSelected[static_cast<size_t>(Index)] ^= 1;
    } else if (Shift.Contains(ssShift) && fAnchor >= 0) {
      // Ctrl together with Shift adds the range to what is already selected.
      if (!Shift.Contains(ssCtrl)) std::fill(fSelected.begin(), fSelected.end(), 0);
      // The range runs in either direction. With the anchor at 2, Shift and a click on 5 selects 2
      // to 5, and a following one on 0 selects 0 to 2.
      for (int32_t i = std::min(fAnchor, Index); i <= std::max(fAnchor, Index); ++i)
        fSelected[static_cast<size_t>(i)] = 1;
    } else if (Shift.Contains(ssCtrl) && !FromKey) {
      fSelected[static_cast<size_t>(Index)] ^= 1;
      fAnchor = Index;
    } else {
      std::fill(fSelected.begin(), fSelected.end(), 0);
      fSelected[static_cast<size_t>(Index)] = 1;
      fAnchor = Index;
    }
    fItemIndex = Index;
    changed = changed || before != fSelected;
  }
  // While Shift extends a multiple selection the anchor stays put, so the next range starts from
  // the same row.
  if (!fMultiSelect || !Shift.Contains(ssShift)) fAnchor = Index;
  if (Index < fTopIndex)
    SetTopIndex(Index);
  else if (Index >= fTopIndex + VisibleCount())
    SetTopIndex(Index - VisibleCount() + 1);
  // State and repaint request are complete before Click, whose handler may look at the selection
  // or free the control.
  Invalidate();
  // A click on an item always reports; keys only when they moved.
  if (changed || !FromKey) Click();
}

void TCustomListBox::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (Button == mbLeft && Enabled()) {
    if (CanFocus() && !Focused()) SetFocus();
    const int32_t i = ItemAtPos(Point(X, Y), true);
    // The second press of a double click does not select again; the first one already did, and a
    // toggled row would flip back.
    if (i >= 0 && !Shift.Contains(ssDouble)) {
      // Dragging moves the selection only in a single-selection list.
      fMouseSelecting = !fMultiSelect;
      UserSelect(i, Shift, false);
      if (!IsAlive(this)) return;  // freed by OnClick
    }
  }
  if (IsAlive(this)) TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TCustomListBox::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  if (fMouseSelecting && Shift.Contains(ssLeft)) {
    // The horizontal position is pulled into the client area, so the drag goes on when the mouse
    // strays to the side.
    const int32_t i = ItemAtPos(Point(std::clamp(X, 0, std::max(0, ClientWidth() - 1)), Y), true);
    // Passed as a key action, so Click is called only when the drag reaches another item.
    if (i >= 0 && i != fItemIndex) UserSelect(i, {}, true);
  }
  if (IsAlive(this)) TCustomControl::MouseMove(Shift, X, Y);
}

void TCustomListBox::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (Button == mbLeft) fMouseSelecting = false;
  TCustomControl::MouseUp(Button, Shift, X, Y);
}

void TCustomListBox::KeyDown(uint16_t& Key, TShiftState Shift) {
  // The inherited handling comes first and gets Key by reference, so the switch sees the key as it
  // was left.
  TCustomControl::KeyDown(Key, Shift);
  if (Count() == 0) return;
  int32_t i = fItemIndex;
  switch (Key) {
    // Without a current item i is -1, and both Up and Down then lead to item 0.
    case VK_UP: i = std::max(0, i - 1); break;
    case VK_DOWN: i = std::min(Count() - 1, i + 1); break;
    case VK_HOME: i = 0; break;
    case VK_END: i = Count() - 1; break;
    case VK_PRIOR: i = std::max(0, i - VisibleCount() + 1); break;
    // A page moves by one row less than is visible, which keeps one row in view: with 6 visible
    // rows, item 3 leads to item 8.
    case VK_NEXT: i = std::min(Count() - 1, std::max(i, 0) + VisibleCount() - 1); break;
    case VK_SPACE:
      Key = 0;
      if (fMultiSelect && fItemIndex >= 0) {
        fSelected[static_cast<size_t>(fItemIndex)] ^= 1;
        Invalidate();
        Click();
      }
      return;
    default: return;
  }
  // Zero marks the key as used.
  Key = 0;
  UserSelect(std::max(i, 0), Shift, true);
}

// ---------------------------------------------------------------------------
// The drop-down list of a combo box: a pop-up window that closes when the
// user clicks outside it.

class TComboListPopup : public TCustomControl {
 public:
  // The combo box owns the pop-up, so the pop-up does not outlive it.
  explicit TComboListPopup(TCustomComboBox* Combo) : TCustomControl(Combo), fCombo(Combo) {
    SetControlStyle({csCaptureMouse, csOpaque});
    fColor = clWindow;
    fVisible = false;
  }
  int32_t Hot() const { return fHot; }
  // Moves the highlight and scrolls just enough to show it. In an empty list both limits are -1,
  // so nothing is highlighted. The combo box's own item index is left alone until the user picks.
  void SetHot(int32_t v) {
    v = std::clamp(v, -1, fCombo->Items()->Count() - 1);
    if (v == fHot) return;
    fHot = v;
    if (v >= 0 && v < fTop) fTop = v;
    if (v >= fTop + Rows()) fTop = v - Rows() + 1;
    SyncBar();
    Invalidate();
  }
  // Sizes and places the list anew each time, since the items or the width of the combo box may
  // have changed while it was closed.
  void Open() {
    const int32_t n = fCombo->Items()->Count();
    fHot = fCombo->ItemIndex();
    const int32_t rows = std::max(1, std::min(n, fCombo->DropDownCount()));
    // The current item becomes the top row unless that would leave the page short: with 20 items
    // and 8 rows, item 15 gives top row 12.
    fTop = std::clamp(fHot, 0, std::max(0, n - rows));
    int32_t h = 0;
    for (int32_t i = fTop; i < fTop + rows && i < n; ++i) h += RowHeight(i);
    // An empty list still opens, with the height of one blank row.
    if (n == 0) h = fCombo->ItemHeight();
    const TPoint p = fCombo->ClientToScreen(Point(0, fCombo->Height()));
    SetBounds(p.X, p.Y, fCombo->Width(), h + 2);
    SetVisible(true);
    SyncBar();
    Invalidate();
  }
  int32_t ItemAt(int32_t Y) const {
    int32_t y = 0;
    for (int32_t i = fTop; i < fCombo->Items()->Count(); ++i) {
      const int32_t h = RowHeight(i);
      if (Y >= y && Y < y + h) return i;
      y += h;
    }
    return -1;
  }

 protected:
  void CreateParams(TCreateParams& P) override {
    TCustomControl::CreateParams(P);
    // Assigned, not added, so that the styles of a child window set by the base class do not
    // remain.
    P.Style = WS_POPUP | WS_BORDER;
    // The window takes no activation when shown, so the combo box can keep the focus while its
    // list is open.
    P.ExStyle |= WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE;
    P.ClosesOnClickOutside = true;
  }
  void Paint() override {
    TCanvas* c = Canvas();
    const TRect client = Rect(0, 0, ClientWidth(), ClientHeight());
    SetBrush(c, Color());
    c->FillRect(client);
    int32_t y = 0;
    for (int32_t i = fTop; i < fCombo->Items()->Count() && y < client.Bottom; ++i) {
      const int32_t h = RowHeight(i);
      TOwnerDrawState st;
      if (i == fHot) st.Include(odSelected);
      if (i == fHot) st.Include(odFocused);
      // The combo box draws the rows, so its handler, font and colours serve both the list and the
      // closed box.
      fCombo->DrawItemOn(c, i, Rect(0, y, client.Right, y + h), st);
      if (!IsAlive(this)) return;
      y += h;
    }
  }
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override {
    const int32_t i = ItemAt(Y);
    if (i >= 0 && X >= 0 && X < ClientWidth()) SetHot(i);
    TCustomControl::MouseMove(Shift, X, Y);
  }
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override {
    TCustomControl::MouseUp(Button, Shift, X, Y);
    if (Button != mbLeft || X < 0 || X >= ClientWidth()) return;
    const int32_t i = ItemAt(Y);
    if (i < 0) return;
    // A local copy is needed because an OnCloseUp handler may free the combo box and this pop-up
    // with it, after which fCombo could not be read.
    TCustomComboBox* combo = fCombo;
    combo->SetDroppedDown(false);  // frees nothing but may run OnCloseUp
    if (IsAlive(combo)) combo->UserPick(i);
  }
  void KeyDown(uint16_t& Key, TShiftState Shift) override {
    // Keys reach the pop-up while it holds the input: the combo box decides.
    fCombo->KeyDown(Key, Shift);
  }
  void WMClose(TMessage& M) override {
    (void)M;
    // Closing goes through the combo box, so the window is only hidden for reuse and CloseUp is
    // called.
    fCombo->SetDroppedDown(false);
  }
  void WMVScroll(TMessage& M) override {
    const int32_t last = std::max(0, fCombo->Items()->Count() - Rows());
    const auto top = ScrollRequestPos(M.WParam, fTop, 1, Rows(), last);
    if (!top) return;
    fTop = std::clamp(*top, 0, last);
    SyncBar();
    Invalidate();
  }
  bool DoMouseWheel(TShiftState Shift, int32_t WheelDelta, TPoint MousePos) override {
    (void)Shift;
    (void)MousePos;
    // One row for each notch, kept within the last full page.
    fTop = std::clamp(fTop - WheelDelta / WHEEL_DELTA, 0, std::max(0, fCombo->Items()->Count() - Rows()));
    SyncBar();
    Invalidate();
    return true;
  }

 private:
  int32_t RowHeight(int32_t i) const {
    int32_t h = fCombo->ItemHeight();
    if (fCombo->Style() == csOwnerDrawVariable) fCombo->MeasureItem(i, h);
    return std::max(h, 1);
  }
  int32_t Rows() const { return std::max(1, std::min(fCombo->Items()->Count(), fCombo->DropDownCount())); }
  void SyncBar() {
    if (!HandleAllocated()) return;
    TScrollInfo si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMax = std::max(0, fCombo->Items()->Count() - 1);
    si.nPage = static_cast<uint32_t>(Rows());
    si.nPos = fTop;
    SetScrollInfo(SB_VERT, si, true);
  }
  TCustomComboBox* fCombo;
  int32_t fHot = -1;
  int32_t fTop = 0;
};

// ---------------------------------------------------------------------------
// TCustomComboBox

namespace {
constexpr int32_t kComboButton = 17;
}

TCustomComboBox::TCustomComboBox(TComponent* AOwner) : TCustomControl(AOwner) {
  fItems = std::make_unique<TStringList>();
  fItems->OnChange = [this](TObject*) { ItemsChanged(); };
  fItemCanvas = std::make_unique<TCanvas>();
  fField = std::make_unique<TextFieldHost>(this);
  // Takes over what the user typed into the field: checks the length, finds the matching item,
  // then stores the text in the control.
  fField->OnUserEdit = [this] {
    std::string t = fField->StdText();
    // Lengths are in code points. Text over the limit is refused only if it also grew: with a
    // limit of 5 and a text of 8 set by the program, deleting down to 7 is accepted and typing a
    // ninth character is undone.
    if (fMaxLength > 0 && CodePointCount(t) > static_cast<size_t>(fMaxLength) &&
        CodePointCount(t) > CodePointCount(Text())) {
      fField->SetText(Text());
      return;
    }
    // Tells CMTextChanged that the change comes from the user, which is what makes it call Change.
    // The item index is set before the text so that the OnChange handler sees both in step.
    fUserTyping = true;
    fItemIndex = fItems->IndexOf(t);
    TControl::SetText(t);
    fUserTyping = false;
  };
  SetControlStyle({csCaptureMouse, csSetCaption, csDoubleClicks, csOpaque, csFixedHeight});
  fColor = clWindow;
  fWidth = 145;
  fHeight = 21;
  SetTabStop(true);
}

TCustomComboBox::~TCustomComboBox() {
  Destroying();
  fItems->OnChange = nullptr;
  fField->OnUserEdit = nullptr;
  fField->Release();
}

// While DrawItemOn is at work, the canvas must keep the target, clip and origin set there, so a
// handler using Canvas() draws into the open list when a list row is due. At other times it is
// pointed at the control's own buffer.
TCanvas* TCustomComboBox::Canvas() {
  if (!fDrawing) {
    fItemCanvas->SetTarget(BufferCanvas()->Target());
    fItemCanvas->SelectClipRgn(nullptr);
    fItemCanvas->SetViewportOrg(Point(0, 0));
  }
  return fItemCanvas.get();
}

void TCustomComboBox::SetStyle(TComboBoxStyle v) {
  if (v == fStyle) return;
  fStyle = v;
  // The text field is made in CreateWnd only for styles that have one, so a change of style needs
  // a new window.
  if (HandleAllocated()) RecreateWnd();
  if (!HasEdit()) SyncTextFromIndex();
  Invalidate();
}

void TCustomComboBox::SetSorted(bool v) {
  if (v == fSorted) return;
  fSorted = v;
  fItems->SetSorted(v);
}

int32_t TCustomComboBox::ItemHeight() const {
  if (fItemHeight > 0) return fItemHeight;
  return FontLineHeight(Font()) + 2;
}

void TCustomComboBox::SetItemHeight(int32_t v) {
  if (v <= 0) return;
  fItemHeight = v;
  // An owner-drawn combo box is as high as its item plus the frame.
  if (OwnerDraw()) SetHeight(v + 6);
  Invalidate();
}

void TCustomComboBox::SetMaxLength(int32_t v) { fMaxLength = std::max(v, 0); }

// Calls the base SetText on purpose: for a style without a text field, this class's own SetText
// goes to SetItemIndex, which calls this method again without end.
void TCustomComboBox::SyncTextFromIndex() {
  const std::string t = fItemIndex >= 0 ? fItems->Strings(fItemIndex) : std::string();
  TControl::SetText(t);
}

void TCustomComboBox::SetItemIndex(int32_t v) {
  if (v < -1 || v >= fItems->Count()) v = -1;
  fItemIndex = v;
  SyncTextFromIndex();
  Invalidate();
}

void TCustomComboBox::SetText(const std::string& v) {
  const int32_t i = fItems->IndexOf(v);
  if (!HasEdit()) {
    SetItemIndex(i);
    return;
  }
  // The comparison demands the exact spelling, whatever looser match IndexOf may have made. Text
  // that is no item is kept, with no current item.
  fItemIndex = i >= 0 && fItems->Strings(i) == v ? i : -1;
  TControl::SetText(v);
  Invalidate();
}

void TCustomComboBox::Clear() {
  fItems->Clear();
  fItemIndex = -1;
  TControl::SetText("");
}

void TCustomComboBox::ItemsChanged() {
  if (ComponentState().Contains(csDestroying)) return;
  if (fItemIndex >= fItems->Count()) fItemIndex = -1;
  // Without a text field the text must be that of the current item; an editable text is left as
  // the user has it.
  if (!HasEdit()) SyncTextFromIndex();
  if (fPopup != nullptr && fPopup->Visible()) fPopup->Invalidate();
  Invalidate();
}

void TCustomComboBox::CMTextChanged(TMessage& M) {
  (void)M;
  // Text that came from the field is already there, and writing it back could disturb the cursor.
  if (fField->Exists() && fField->StdText() != Text()) fField->SetText(Text());
  Invalidate();
  if (fUserTyping) Change();
}

void TCustomComboBox::CMEnabledChanged(TMessage& M) {
  TCustomControl::CMEnabledChanged(M);
  fField->ApplyLook(this);
  Invalidate();
}

void TCustomComboBox::CMFontChanged(TMessage& M) {
  TCustomControl::CMFontChanged(M);
  fField->ApplyLook(this);
}

void TCustomComboBox::DefaultHandler(TMessage& M) {
  // Records that a key or character got this far, which is how the field's event filter knows it
  // may hand it to the field.
  fField->NoteDefault(M);
  if (fField->Line) {
    switch (M.Msg) {
      case WM_CUT: fField->Line->cut(); break;
      case WM_COPY: fField->Line->copy(); return;
      case WM_PASTE: fField->Line->paste(); break;
      case WM_UNDO: fField->Line->undo(); break;
      default: TCustomControl::DefaultHandler(M); return;
    }
    // The field changed as if typed.
    if (fField->StdText() != Text()) fField->UserEdited();
    return;
  }
  TCustomControl::DefaultHandler(M);
}

void TCustomComboBox::Notification(TComponent* AComponent, TOperation Operation) {
  TCustomControl::Notification(AComponent, Operation);
  // The pop-up may be freed on its own. With the pointer cleared, the next drop-down makes a new
  // one.
  if (Operation == opRemove && AComponent == fPopup) fPopup = nullptr;
}

TRect TCustomComboBox::ButtonRect() const {
  const int32_t w = ClientWidth(), h = ClientHeight();
  // For a client area of 145 by 21 this is (126, 2, 143, 19). The lower limit of 2 keeps the left
  // edge inside a very narrow box.
  return Rect(std::max(2, w - 2 - kComboButton), 2, w - 2, h - 2);
}

void TCustomComboBox::CreateWnd() {
  TCustomControl::CreateWnd();
  if (!HasEdit()) return;
  QWidget* host = ExistingWidgetOf(this);
  if (host == nullptr) return;
  fField->Create(host, false);
  // The control holds the text while there is no window, and the new field is filled from it.
  fField->SetText(Text());
  fField->ApplyLook(this);
  const TRect b = ButtonRect();
  fField->Place(Rect(3, 3, b.Left, ClientHeight() - 3));
}

void TCustomComboBox::DestroyWnd() {
  // The field is a child of the window's widget and is let go before that widget is taken down.
  fField->Release();
  TCustomControl::DestroyWnd();
}

void TCustomComboBox::WMSize(TMessage& M) {
  TCustomControl::WMSize(M);
  const TRect b = ButtonRect();
  fField->Place(Rect(3, 3, b.Left, ClientHeight() - 3));
}

void TCustomComboBox::WMGetDlgCode(TMessage& M) {
  M.Result = DLGC_WANTARROWS | DLGC_WANTCHARS;
  // With the list open, Enter and Escape must come here to pick or close instead of working the
  // buttons of a dialog.
  if (DroppedDown()) M.Result |= DLGC_WANTALLKEYS;
}

void TCustomComboBox::WMKillFocus(TMessage& M) {
  TCustomControl::WMKillFocus(M);
  Invalidate();
}

int32_t TCustomComboBox::SelStart() const {
  int32_t s = 0, l = 0;
  if (fField->Exists()) fField->GetSel(s, l);
  return s;
}

int32_t TCustomComboBox::SelLength() const {
  int32_t s = 0, l = 0;
  if (fField->Exists()) fField->GetSel(s, l);
  return l;
}

// Sets the cursor and drops any selection, so the start has to be set before the length.
void TCustomComboBox::SetSelStart(int32_t v) {
  if (fField->Exists()) fField->SetSel(v, 0);
}

void TCustomComboBox::SetSelLength(int32_t v) {
  if (fField->Exists()) fField->SetSel(SelStart(), v);
}

void TCustomComboBox::SelectAll() {
  if (fField->Exists()) fField->SetSel(0, static_cast<int32_t>(CodePointCount(Text())));
}

bool TCustomComboBox::DroppedDown() const { return fPopup != nullptr && fPopup->Visible(); }

void TCustomComboBox::SetDroppedDown(bool v) {
  if (v == DroppedDown()) return;
  if (v) {
    // Runs before the list is measured, so a handler can still fill in the items. It may also free
    // the control.
    DropDown();
    if (!IsAlive(this)) return;
    if (fPopup == nullptr) {
      fPopup = new TComboListPopup(this);
      FreeNotification(fPopup);
    }
    fPopup->Open();
  } else {
    // Hidden before CloseUp, so its handler already finds DroppedDown() false.
    fPopup->SetVisible(false);
    Invalidate();
    CloseUp();
  }
}

void TCustomComboBox::Change() {
  if (OnChange) OnChange(this);
}

void TCustomComboBox::Select() {
  // A pick is reported through OnSelect or, without such a handler, through OnChange, not both.
  if (OnSelect)
    OnSelect(this);
  else
    Change();
}

void TCustomComboBox::DropDown() {
  if (OnDropDown) OnDropDown(this);
}

void TCustomComboBox::CloseUp() {
  if (OnCloseUp) OnCloseUp(this);
}

void TCustomComboBox::MeasureItem(int32_t Index, int32_t& Height) {
  if (OnMeasureItem) OnMeasureItem(this, Index, Height);
}

// Index and text are in place before the events run, so the handlers see the new item. Setting the
// text here does not count as typing; Select makes the report instead.
void TCustomComboBox::UserPick(int32_t Index) {
  if (Index < 0 || Index >= fItems->Count()) return;
  fItemIndex = Index;
  SyncTextFromIndex();
  // With the whole text selected, the next typed character replaces it.
  if (fField->Exists()) SelectAll();
  Invalidate();
  Click();
  if (IsAlive(this)) Select();
}

void TCustomComboBox::DrawItem(int32_t Index, const TRect& Rect, TOwnerDrawState State) {
  if (OwnerDraw() && OnDrawItem) {
    OnDrawItem(this, Index, Rect, State);
    return;
  }
  TCanvas* c = fItemCanvas.get();
  c->FillRect(Rect);
  if (Index >= 0 && Index < fItems->Count()) {
    const std::string& s = fItems->Strings(Index);
    // Centres the text in the row: a height of 18 and a text of 14 leave 2 pixels above.
    c->TextOut(Rect.Left + 2, Rect.Top + (Rect.Height() - c->TextHeight(s)) / 2, s);
  }
}

// Borrows the target, origin and clip of the given canvas, so the same drawing code and handler
// work for the closed box and for the pop-up's window.
void TCustomComboBox::DrawItemOn(TCanvas* ACanvas, int32_t Index, const TRect& Rect, TOwnerDrawState State) {
  TCanvas* c = fItemCanvas.get();
  c->SetTarget(ACanvas->Target());
  c->SetViewportOrg(ACanvas->ViewportOrg());
  if (ACanvas->HasClipRegion())
    c->SelectClipRgn(&ACanvas->ClipRegion());
  else
    c->SelectClipRgn(nullptr);
  c->SetFont(Font());
  const bool sel = State.Contains(odSelected);
  SetBrush(c, sel ? clHighlight : Color());
  c->Font()->SetColor(!Enabled() ? clGrayText : sel ? clHighlightText : Font()->Color());
  c->Pen()->SetColor(c->Font()->Color());
  fDrawing = true;
  struct Reset {
    bool& f;
    ~Reset() { f = false; }
  } reset{fDrawing};
  // With no current item an owner-drawn box shows just its background; the handler is not asked to
  // draw index -1.
  if (Index < 0 && OwnerDraw())
    c->FillRect(Rect);
  else
    DrawItem(Index, Rect, State);
}

void TCustomComboBox::Paint() {
  // The base class canvas is named because Canvas() here returns the one kept for items.
  TCanvas* C = TCustomControl::Canvas();
  TRect r = Rect(0, 0, ClientWidth(), ClientHeight());
  SetBrush(C, Enabled() ? Color() : clBtnFace);
  C->FillRect(r);
  TRect frame = r;
  DrawEdge(C, frame, EDGE_SUNKEN, BF_RECT);
  TRect b = ButtonRect();
  TRect bb = b;
  DrawFrameControl(C, bb, DFC_BUTTON, DFCS_BUTTONPUSH | (DroppedDown() ? DFCS_PUSHED : 0u));
  // The arrow: a small triangle pointing down.
  const int32_t cx = (b.Left + b.Right) / 2, cy = (b.Top + b.Bottom) / 2 - 1;
  C->Pen()->SetStyle(psSolid);
  C->Pen()->SetColor(Enabled() ? clBtnText : clGrayText);
  for (int32_t k = 0; k < 4; ++k) {
    // The end point is not drawn, so the four lines are 7, 5, 3 and 1 pixels wide.
    C->MoveTo(cx - 3 + k, cy + k);
    C->LineTo(cx + 4 - k, cy + k);
  }
  if (HasEdit()) return;
  const TRect item = Rect(3, 3, b.Left - 1, r.Bottom - 3);
  TOwnerDrawState st{odComboBoxEdit};
  // While the list is open the highlight is shown there, not in the box.
  if (Focused() && !DroppedDown()) {
    st.Include(odSelected);
    st.Include(odFocused);
  }
  if (!Enabled()) st.Include(odDisabled);
  DrawItemOn(C, fItemIndex, item, st);
  if (!IsAlive(this)) return;
  if (st.Contains(odFocused)) DrawFocusRect(C, item);
}

void TCustomComboBox::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (Button == mbLeft && Enabled()) {
    if (CanFocus() && !Focused()) SetFocus();
    // Without a text field a click anywhere opens or closes the list; with one, only a click on
    // the button does.
    if (!HasEdit() || Contains(ButtonRect(), Point(X, Y))) SetDroppedDown(!DroppedDown());
  }
  if (IsAlive(this)) TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TCustomComboBox::KeyDown(uint16_t& Key, TShiftState Shift) {
  TCustomControl::KeyDown(Key, Shift);
  const int32_t n = fItems->Count();
  if (DroppedDown()) {
    switch (Key) {
      case VK_UP: fPopup->SetHot(std::max(0, fPopup->Hot() - 1)); break;
      case VK_DOWN: fPopup->SetHot(std::min(n - 1, fPopup->Hot() + 1)); break;
      case VK_HOME: fPopup->SetHot(0); break;
      case VK_END: fPopup->SetHot(n - 1); break;
      case VK_RETURN: {
        // Read before closing, because OnCloseUp may free the combo box together with its pop-up.
        const int32_t i = fPopup->Hot();
        SetDroppedDown(false);
        if (i >= 0 && IsAlive(this)) UserPick(i);
        break;
      }
      case VK_ESCAPE:
      case VK_F4: SetDroppedDown(false); break;
      default: return;
    }
    Key = 0;
    return;
  }
  if (Key == VK_F4 || (Key == VK_DOWN && Shift.Contains(ssAlt))) {
    SetDroppedDown(true);
    Key = 0;
    return;
  }
  int32_t i = fItemIndex;
  switch (Key) {
    case VK_UP: i = std::max(0, i - 1); break;
    case VK_DOWN: i = std::min(n - 1, i + 1); break;
    case VK_HOME:
      // Home and End are left unused so that they can move the cursor in the text field.
      if (HasEdit()) return;
      i = 0;
      break;
    case VK_END:
      if (HasEdit()) return;
      i = n - 1;
      break;
    default: return;
  }
  Key = 0;
  // Up on the first item or Down on the last changes nothing and so raises no events, though the
  // key is still used up.
  if (n > 0 && i >= 0 && i != fItemIndex) UserPick(i);
}

void TCustomComboBox::KeyPress(char32_t& Key) {
  TCustomControl::KeyPress(Key);
  if (HasEdit() || Key < 32) return;
  // A drop-down list jumps to the next item starting with the character.
  const int32_t n = fItems->Count();
  for (int32_t k = 1; k <= n; ++k) {
    // The search starts after the current item and wraps round, trying that item last: from item 2
    // of 5 the order is 3, 4, 0, 1, 2. Pressing the same letter again thus steps through the
    // matches.
    const int32_t i = (std::max(fItemIndex, -1) + k) % n;
    const std::string& s = fItems->Strings(i);
    if (s.empty()) continue;
    size_t p = 0;
    // Compares whole code points, ignoring case for ASCII letters only.
    if (LowerAscii(NextCodePoint(s, p)) == LowerAscii(Key)) {
      if (i != fItemIndex) UserPick(i);
      break;
    }
  }
  Key = 0;
}

}  // namespace plat
