/*
 * Implements tabs with pages, a track bar, an up-down button pair, a status bar, a tool bar and a
 * tree view, painted by the controls themselves on their canvases. Setters store a value and then
 * ask for a repaint, or for a new layout where sizes depend on it. Geometry is computed on demand
 * by functions that painting and hit testing share, so the two agree as long as both keep calling
 * them. User input is offered to a veto event where there is one, then applied, then reported.
 * Event handlers may destroy the control, hence the IsAlive tests after calls that can run them.
 */
#include "platform/services/comctrls.h"

#include <algorithm>

#include "platform/core/exceptions.h"
#include "platform/core/sysutils.h"
#include "platform/graphics/blit.h"
#include "platform/windowing/controlsupport.h"

namespace plat {

namespace {

// Leaves the brush solid and in this colour; code that draws text afterwards sets the brush to
// clear again.
void Fill(TCanvas* C, const TRect& R, TColor Color) {
  C->Brush()->SetStyle(bsSolid);
  C->Brush()->SetColor(Color);
  C->FillRect(R);
}

// Measures on a one-pixel bitmap, so it works before the control has a window. The result is at
// least 1, which keeps row heights usable as divisors.
int32_t FontHeightOf(const TFont* F) {
  TBitmap b(1, 1);
  b.Canvas()->SetFont(const_cast<TFont*>(F));
  return std::max(1, b.Canvas()->TextHeight("Wg"));
}

// Being noreturn, it can stand as the last statement of a function that returns a value, as in
// TTreeNodes::Item.
[[noreturn]] void IndexError(int32_t Index) { throw EListError(Format(msg::ListIndexError, {Index})); }

}  // namespace

// ---------------------------------------------------------------------------
// TTabSheet

TTabSheet::TTabSheet(TComponent* AOwner) : TCustomControl(AOwner) {
  SetControlStyle({csAcceptsControls, csCaptureMouse, csClickEvents, csSetCaption, csDoubleClicks, csOpaque});
  fColor = clBtnFace;
  // A sheet stays hidden until its page control makes it the active page.
  fVisible = false;
}

// Takes the sheet out of the page list while it is still a whole object, so the control does not
// keep a dead pointer.
TTabSheet::~TTabSheet() {
  Destroying();
  if (fPageControl != nullptr) fPageControl->RemovePage(this);
}

// The order counts: the old control lets go first, then the parent changes, and InsertPage comes
// last because it may show the sheet at once. InsertPage and RemovePage are what set fPageControl.
void TTabSheet::SetPageControl(TPageControl* v) {
  if (v == fPageControl) return;
  if (fPageControl != nullptr) fPageControl->RemovePage(this);
  SetParent(v);
  if (v != nullptr) v->InsertPage(this);
}

// Counts sheets with hidden tabs, unlike TabIndex. For A, B with its tab hidden, and C, sheet C
// has PageIndex 2 and TabIndex 1. It is -1 without a page control.
int32_t TTabSheet::PageIndex() const {
  if (fPageControl == nullptr) return -1;
  const auto& p = fPageControl->fPages;
  return static_cast<int32_t>(std::find(p.begin(), p.end(), this) - p.begin());
}

// The sheet is taken out before v is clamped, so v is its final place. Moving the first of three
// sheets to 2 leaves two in the list and inserts at 2, the end. Larger values also mean the end,
// negative ones the front.
void TTabSheet::SetPageIndex(int32_t v) {
  if (fPageControl == nullptr) return;
  auto& p = fPageControl->fPages;
  p.erase(std::find(p.begin(), p.end(), this));
  v = std::clamp(v, 0, static_cast<int32_t>(p.size()));
  p.insert(p.begin() + v, this);
  fPageControl->PagesChanged();
}

// Visible tabs before this one are counted; a sheet whose own tab is hidden has no tab index and
// gives -1.
int32_t TTabSheet::TabIndex() const {
  if (fPageControl == nullptr || !fTabVisible) return -1;
  int32_t n = 0;
  for (TTabSheet* s : fPageControl->fPages) {
    if (s == this) return n;
    if (s->fTabVisible) ++n;
  }
  return -1;
}

// When the active sheet's tab is hidden, PagesChanged moves on to another sheet. Showing a tab
// again does not activate its sheet.
void TTabSheet::SetTabVisible(bool v) {
  if (v == fTabVisible) return;
  fTabVisible = v;
  if (fPageControl != nullptr) fPageControl->PagesChanged();
}

void TTabSheet::SetImageIndex(int32_t v) {
  fImageIndex = v;
  if (fPageControl != nullptr) fPageControl->Invalidate();
}

// Tab widths are measured from the captions at each use, so a repaint is enough to lay the tabs
// out again.
void TTabSheet::CMTextChanged(TMessage& M) {
  (void)M;
  if (fPageControl != nullptr) fPageControl->Invalidate();
}

// ---------------------------------------------------------------------------
// TCustomTabControl

TCustomTabControl::TCustomTabControl(TComponent* AOwner) : TCustomControl(AOwner) {
  SetControlStyle({csAcceptsControls, csCaptureMouse, csDoubleClicks, csOpaque});
  fColor = clBtnFace;
  fWidth = 289;
  fHeight = 193;
  SetTabStop(true);
}

// Zero, also used for negative values, means that each tab is as wide as its caption and picture
// need.
void TCustomTabControl::SetTabWidth(int32_t v) {
  fTabWidth = std::max(v, 0);
  Realign();
  Invalidate();
}

// Zero means a height worked out from the font and images. The pages begin below the tab row, so
// they have to be aligned again.
void TCustomTabControl::SetTabHeight(int32_t v) {
  fTabHeight = std::max(v, 0);
  Realign();
  Invalidate();
}

void TCustomTabControl::SetOwnerDraw(bool v) {
  fOwnerDraw = v;
  Invalidate();
}

// The old list's notification is removed before the new one is asked for, so setting the same list
// twice still leaves it registered. Without the notification, Notification could not clear fImages
// when the list is destroyed.
void TCustomTabControl::SetImages(TCustomImageList* v) {
  if (fImages != nullptr) RemoveFreeNotification(fImages);
  fImages = v;
  if (v != nullptr) FreeNotification(v);
  Realign();
  Invalidate();
}

void TCustomTabControl::Notification(TComponent* AComponent, TOperation Operation) {
  TCustomControl::Notification(AComponent, Operation);
  // The list is not owned here and may go first; clearing the pointer stops later painting from
  // using it.
  if (Operation == opRemove && AComponent == fImages) fImages = nullptr;
}

void TCustomTabControl::CMFontChanged(TMessage& M) {
  TCustomControl::CMFontChanged(M);
  Realign();
  Invalidate();
}

// A fixed height wins. Otherwise text 13 pixels high gives 13 + 6 = 19, and images 16 high need 16
// + 4 = 20, so the row is 20.
int32_t TCustomTabControl::RowHeight() const {
  if (fTabHeight > 0) return fTabHeight;
  int32_t h = FontHeightOf(Font()) + 6;
  if (fImages != nullptr) h = std::max(h, fImages->Height() + 4);
  return h;
}

// Adds up the widths of the tabs before Index, starting at x = 2. With a fixed width of 50, tab 2
// spans 102 to 152. An index outside the tabs gives an empty rectangle, which hit testing does not
// match.
TRect TCustomTabControl::TabRect(int32_t Index) const {
  if (Index < 0 || Index >= TabCount()) return Rect(0, 0, 0, 0);
  TBitmap scratch(1, 1);
  TCanvas* c = scratch.Canvas();
  c->SetFont(Font());
  int32_t x = 2;
  const int32_t h = RowHeight();
  for (int32_t i = 0; i <= Index; ++i) {
    int32_t w = fTabWidth;
    if (w <= 0) {
      // The caption is measured without its hotkey mark. The margins and the picture's extra 4
      // pixels must stay in line with the offsets used in DrawTab.
      w = c->TextWidth(StripHotkey(TabCaption(i))) + 12;
      if (fImages != nullptr && TabImage(i) >= 0) w += fImages->Width() + 4;
    }
    if (i == Index) return Rect(x, 2, x + w, 2 + h);
    x += w;
  }
  return Rect(0, 0, 0, 0);
}

// The area for pages: below the tab row when there are tabs, then 4 pixels in on all sides. A
// client of 289 by 193 with 19-pixel tabs gives 4, 25, 285, 189. In a very small control the sides
// are pulled together so that width and height do not turn negative.
TRect TCustomTabControl::DisplayRect() const {
  const int32_t top = TabCount() > 0 ? RowHeight() + 2 : 0;
  TRect r = Rect(0, top, ClientWidth(), ClientHeight());
  ctrls::Inflate(r, -4, -4);
  if (r.Right < r.Left) r.Right = r.Left;
  if (r.Bottom < r.Top) r.Bottom = r.Top;
  return r;
}

int32_t TCustomTabControl::IndexOfTabAt(int32_t X, int32_t Y) const {
  for (int32_t i = 0; i < TabCount(); ++i)
    if (ctrls::Contains(TabRect(i), Point(X, Y))) return i;
  return -1;
}

// Asks OnChanging whether the user may leave the current tab; without a handler the answer is yes.
// Like Change, it is called from UserSelectTab, so setting ActivePage from code raises neither
// event.
bool TCustomTabControl::CanChange() {
  bool allow = true;
  if (OnChanging) OnChanging(this, allow);
  return allow;
}

void TCustomTabControl::Change() {
  if (OnChange) OnChange(this);
}

void TCustomTabControl::DrawTab(int32_t TabIndex, const TRect& R, bool Active) {
  TCanvas* C = Canvas();
  // With owner draw and a handler, the handler draws the whole content; picture, caption and focus
  // rectangle below are skipped.
  if (fOwnerDraw && OnDrawTab) {
    OnDrawTab(this, TabIndex, R, Active);
    return;
  }
  int32_t x = R.Left + 6;
  if (fImages != nullptr && TabImage(TabIndex) >= 0) {
    fImages->Draw(C, x, R.Top + (R.Height() - fImages->Height()) / 2, TabImage(TabIndex), Enabled());
    x += fImages->Width() + 4;
  }
  TRect t = Rect(x, R.Top, R.Right - 2, R.Bottom);
  C->Brush()->SetStyle(bsClear);
  // Captions are centred when there are no images and start right after the picture otherwise.
  C->DrawText(TabCaption(TabIndex), t, DT_SINGLELINE | DT_VCENTER | (fImages == nullptr ? DT_CENTER : 0u));
  if (Active && Focused()) {
    TRect f = R;
    ctrls::Inflate(f, -3, -3);
    DrawFocusRect(C, f);
  }
}

void TCustomTabControl::Paint() {
  TCanvas* C = Canvas();
  const TRect client = Rect(0, 0, ClientWidth(), ClientHeight());
  Fill(C, client, Color());
  TRect page = DisplayRect();
  // The frame lies 2 pixels outside the page area, so the pages do not cover it.
  ctrls::Inflate(page, 2, 2);
  DrawEdge(C, page, EDGE_RAISED, BF_RECT);
  const int32_t cur = CurrentTab();
  for (int32_t i = 0; i < TabCount(); ++i) {
    TRect r = TabRect(i);
    const bool active = i == cur;
    // The current tab is enlarged so that it seems joined to the page. With 19-pixel tabs the page
    // frame starts at row 23 and the enlarged tab ends at 24, so its fill wipes the first row of
    // the frame beneath it.
    if (active) {
      ctrls::Inflate(r, 2, 2);
      r.Bottom += 1;
    }
    C->SetFont(Font());
    C->Brush()->SetStyle(bsSolid);
    C->Brush()->SetColor(Color());
    C->FillRect(r);
    if (!fOwnerDraw) {
      TRect e = r;
      DrawEdge(C, e, EDGE_RAISED, BF_LEFT | BF_TOP | BF_RIGHT);
    }
    DrawTab(i, r, active);
    // OnDrawTab runs inside DrawTab and may destroy the control; the loop must not go on then.
    if (!IsAlive(this)) return;
  }
}

void TCustomTabControl::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (Button == mbLeft && Enabled()) {
    const int32_t i = IndexOfTabAt(X, Y);
    if (i >= 0) {
      if (CanFocus() && !Focused()) SetFocus();
      // A press on the current tab just takes the focus and raises no change events.
      if (i != CurrentTab()) UserSelectTab(i);
    }
  }
  if (IsAlive(this)) TCustomControl::MouseDown(Button, Shift, X, Y);
}

// The base class goes first, so a key handler that sets Key to 0 keeps the tabs from moving. With
// no current tab (-1), either arrow selects tab 0.
void TCustomTabControl::KeyDown(uint16_t& Key, TShiftState Shift) {
  TCustomControl::KeyDown(Key, Shift);
  const int32_t n = TabCount();
  if (n == 0) return;
  int32_t i = CurrentTab();
  if (Key == VK_LEFT)
    i = std::max(0, i - 1);
  else if (Key == VK_RIGHT)
    i = std::min(n - 1, i + 1);
  else
    return;
  // The arrow counts as handled even at the first or last tab, where nothing moves.
  Key = 0;
  if (i != CurrentTab()) UserSelectTab(i);
}

// ---------------------------------------------------------------------------
// TPageControl

TPageControl::TPageControl(TComponent* AOwner) : TCustomTabControl(AOwner) {}

// Sheets can outlive this destructor; with their pointer cleared, their own destructors do not
// call back into a dead control.
TPageControl::~TPageControl() {
  Destroying();
  for (TTabSheet* s : fPages) s->fPageControl = nullptr;
}

TTabSheet* TPageControl::Pages(int32_t Index) const {
  if (Index < 0 || Index >= PageCount()) IndexError(Index);
  return fPages[static_cast<size_t>(Index)];
}

// A new sheet goes to the end and starts hidden. It becomes active if no sheet is and its tab is
// visible; otherwise the tabs are just laid out again.
void TPageControl::InsertPage(TTabSheet* Page) {
  fPages.push_back(Page);
  Page->fPageControl = this;
  Page->SetVisible(false);
  if (fActivePage == nullptr && Page->TabVisible())
    SetActivePage(Page);
  else
    PagesChanged();
}

void TPageControl::RemovePage(TTabSheet* Page) {
  auto it = std::find(fPages.begin(), fPages.end(), Page);
  if (it == fPages.end()) return;
  // The successor is looked up before the erase, because FindNextPage starts from the leaving
  // sheet's index.
  TTabSheet* next = fActivePage == Page ? FindNextPage(Page, true, true) : fActivePage;
  fPages.erase(it);
  Page->fPageControl = nullptr;
  // The search wraps round, so when no other tab is visible it comes back to the leaving sheet
  // itself; that means no successor.
  if (next == Page) next = nullptr;
  if (ComponentState().Contains(csDestroying)) return;
  if (fActivePage == Page) {
    // Cleared first so that SetActivePage sees no old page: the leaving sheet may be in its
    // destructor and must not be told to hide.
    fActivePage = nullptr;
    SetActivePage(next);
  }
  PagesChanged();
}

void TPageControl::PagesChanged() {
  if (ComponentState().Contains(csDestroying)) return;
  // The active sheet must have a visible tab. If its tab was hidden, the next visible one takes
  // over, wrapping past the end, or none if all are hidden.
  if (fActivePage != nullptr && !fActivePage->TabVisible()) {
    TTabSheet* next = FindNextPage(fActivePage, true, true);
    SetActivePage(next == fActivePage ? nullptr : next);
  }
  Realign();
  Invalidate();
}

int32_t TPageControl::TabCount() const {
  return static_cast<int32_t>(
      std::count_if(fPages.begin(), fPages.end(), [](TTabSheet* s) { return s->TabVisible(); }));
}

// The inverse of TTabSheet::TabIndex. The counter advances just for sheets with visible tabs,
// since && skips n++ for the others; an index past the last tab gives null.
TTabSheet* TPageControl::VisiblePage(int32_t TabIndex) const {
  int32_t n = 0;
  for (TTabSheet* s : fPages)
    if (s->TabVisible() && n++ == TabIndex) return s;
  return nullptr;
}

std::string TPageControl::TabCaption(int32_t Index) const {
  TTabSheet* s = VisiblePage(Index);
  return s != nullptr ? s->Caption() : std::string();
}

int32_t TPageControl::TabImage(int32_t Index) const {
  TTabSheet* s = VisiblePage(Index);
  return s != nullptr ? s->ImageIndex() : -1;
}

int32_t TPageControl::CurrentTab() const { return fActivePage != nullptr ? fActivePage->TabIndex() : -1; }

// Ignores a sheet of another control. The new page gets its bounds and is shown on top before the
// old one is hidden, so the bare control does not show through between them. The old page is
// tested again because showing the new one may have run code that destroyed it.
void TPageControl::SetActivePage(TTabSheet* Page) {
  if (Page != nullptr && Page->fPageControl != this) return;
  if (Page == fActivePage) return;
  TTabSheet* old = fActivePage;
  fActivePage = Page;
  if (Page != nullptr) {
    Page->SetBoundsRect(DisplayRect());
    Page->SetVisible(true);
    Page->BringToFront();
  }
  if (old != nullptr && IsAlive(old)) old->SetVisible(false);
  Invalidate();
}

int32_t TPageControl::ActivePageIndex() const { return fActivePage != nullptr ? fActivePage->PageIndex() : -1; }

// An index outside the pages deactivates the current page instead of raising an error, unlike
// Pages.
void TPageControl::SetActivePageIndex(int32_t v) {
  if (v < 0 || v >= PageCount()) {
    SetActivePage(nullptr);
    return;
  }
  SetActivePage(fPages[static_cast<size_t>(v)]);
}

TTabSheet* TPageControl::FindNextPage(TTabSheet* CurrentPage, bool GoForward, bool CheckTabVisible) const {
  if (fPages.empty()) return nullptr;
  const int32_t n = PageCount();
  // Without a current page the start lies one step before the first candidate: forward from n - 1
  // tries page 0 first, backward from 0 tries the last page.
  int32_t start = CurrentPage != nullptr ? CurrentPage->PageIndex() : (GoForward ? n - 1 : 0);
  if (start < 0) start = GoForward ? n - 1 : 0;
  int32_t i = start;
  // Makes n steps, so the start page is the last one tried. With three pages, going forward from 2
  // tries 0, 1 and then 2. The caller must therefore expect to get CurrentPage back.
  for (int32_t k = 0; k < n; ++k) {
    // Adding n before the subtraction keeps the remainder from becoming negative at page 0.
    i = GoForward ? (i + 1) % n : (i + n - 1) % n;
    TTabSheet* s = fPages[static_cast<size_t>(i)];
    if (!CheckTabVisible || s->TabVisible()) return s;
  }
  return nullptr;
}

// The path for a change made by the user: OnChanging may refuse or destroy the control, then the
// page changes, then OnChange is raised. Index counts visible tabs, not pages.
void TPageControl::UserSelectTab(int32_t Index) {
  TTabSheet* page = VisiblePage(Index);
  if (page == nullptr || page == fActivePage) return;
  if (!CanChange() || !IsAlive(this)) return;
  SetActivePage(page);
  Change();
}

void TPageControl::SelectNextPage(bool GoForward) {
  TTabSheet* p = FindNextPage(fActivePage, GoForward, true);
  if (p != nullptr && p != fActivePage) UserSelectTab(p->TabIndex());
}

// Narrows R to the page area before the base class aligns other children. Hidden sheets are sized
// as well, so they already fit when they are activated.
void TPageControl::AlignControls(TControl* AControl, TRect& R) {
  (void)AControl;
  R = DisplayRect();
  for (TTabSheet* s : fPages) s->SetBoundsRect(R);
  TCustomTabControl::AlignControls(AControl, R);
}

void TPageControl::WMSize(TMessage& M) {
  TCustomTabControl::WMSize(M);
  for (TTabSheet* s : fPages) s->SetBoundsRect(DisplayRect());
}

// ---------------------------------------------------------------------------
// TTrackBar

TTrackBar::TTrackBar(TComponent* AOwner) : TCustomControl(AOwner) {
  SetControlStyle({csCaptureMouse, csDoubleClicks, csOpaque});
  fColor = clBtnFace;
  fWidth = 150;
  fHeight = 45;
  SetTabStop(true);
}

void TTrackBar::Changed() {
  if (OnChange) OnChange(this);
}

// Keeps fMin <= fMax by dragging the other limit along; std::clamp in SetPosition is undefined
// otherwise. Setting a minimum of 20 on a range of 0 to 10 gives 20 to 20 and moves the position
// there, which raises OnChange.
void TTrackBar::SetMin(int32_t v) {
  fMin = v;
  if (fMax < fMin) fMax = fMin;
  SetPosition(fPosition);
  Invalidate();
}

void TTrackBar::SetMax(int32_t v) {
  fMax = v;
  if (fMin > fMax) fMin = fMax;
  SetPosition(fPosition);
  Invalidate();
}

// Raises OnChange for changes from code as well as from the user, but not when the clamped value
// equals the present one. At a maximum of 10, setting 15 twice raises it at most once.
void TTrackBar::SetPosition(int32_t v) {
  v = std::clamp(v, fMin, fMax);
  if (v == fPosition) return;
  fPosition = v;
  Invalidate();
  Changed();
}

void TTrackBar::SetFrequency(int32_t v) {
  fFrequency = v;
  Invalidate();
}

// Width and height change places, so a bar of 150 by 45 becomes 45 by 150 and keeps its top left
// corner.
void TTrackBar::SetOrientation(TTrackBarOrientation v) {
  if (v == fOrientation) return;
  fOrientation = v;
  SetBounds(Left(), Top(), Height(), Width());
  Invalidate();
}

void TTrackBar::SetTickMarks(TTickMark v) {
  fTickMarks = v;
  Invalidate();
}

void TTrackBar::SetTickStyle(TTickStyle v) {
  fTickStyle = v;
  Invalidate();
}

void TTrackBar::SetThumbLength(int32_t v) {
  // The lower limit of 4 keeps a thumb that can be seen and hit.
  fThumbLength = std::max(v, 4);
  Invalidate();
}

void TTrackBar::SetSliderVisible(bool v) {
  fSliderVisible = v;
  Invalidate();
}

// Takes values strictly inside the range; the two ends are drawn by Paint whenever ticks are
// shown. Ticks add up, as nothing here removes earlier ones.
void TTrackBar::SetTick(int32_t Value) {
  if (Value > fMin && Value < fMax) fTicks.push_back(Value);
  Invalidate();
}

// Decides where the thumb starts as well as where marks go: ChannelRect and ThumbRect leave 8
// pixels instead of 2 when there are ticks on this side.
bool TTrackBar::TicksBefore() const {
  return fTickStyle != tsNone && (fTickMarks == tmTopLeft || fTickMarks == tmBoth);
}
bool TTrackBar::TicksAfter() const {
  return fTickStyle != tsNone && (fTickMarks == tmBottomRight || fTickMarks == tmBoth);
}

// The thumb's extent along the channel.
int32_t TTrackBar::ThumbBreadth() const { return std::max(5, fThumbLength / 2 + 1); }

// The channel is 4 pixels thick, centred on the thumb, with 8 pixels free at either end. For a
// width of 150, a thumb length of 20 and no ticks before, it is 8, 10, 142, 14. The inner max
// keeps it from turning inside out in a tiny control.
TRect TTrackBar::ChannelRect() const {
  const bool h = fOrientation == trHorizontal;
  const int32_t along = h ? ClientWidth() : ClientHeight();
  const int32_t start = (TicksBefore() ? 8 : 2);
  const int32_t mid = start + fThumbLength / 2;
  const int32_t inset = 8;
  if (h) return Rect(inset, mid - 2, std::max(inset, along - inset), mid + 2);
  return Rect(mid - 2, inset, mid + 2, std::max(inset, along - inset));
}

// The thumb travels the channel's length less its own breadth. In the channel from 8 to 142 a
// thumb of length 20 has breadth 11 and 123 pixels of travel; position 5 of 0 to 10 gives 5 * 123
// / 10 = 61, so it starts at 69. The product is taken in 64 bits, and an empty range puts the
// thumb at the start.
TRect TTrackBar::ThumbRect() const {
  const bool h = fOrientation == trHorizontal;
  const TRect ch = ChannelRect();
  const int32_t b = ThumbBreadth();
  const int32_t len = (h ? ch.Width() : ch.Height()) - b;
  const int32_t range = fMax - fMin;
  const int32_t off =
      range > 0 ? static_cast<int32_t>(static_cast<int64_t>(fPosition - fMin) * std::max(len, 0) / range) : 0;
  const int32_t start = (TicksBefore() ? 8 : 2);
  if (h) return Rect(ch.Left + off, start, ch.Left + off + b, start + fThumbLength);
  return Rect(start, ch.Top + off, start + fThumbLength, ch.Top + off + b);
}

// The inverse of ThumbRect's offset, measured from the channel's start to the thumb's leading
// edge. Adding len / 2 rounds to the nearest position: for 123 pixels over 0 to 10, offset 61
// gives (610 + 61) / 123 = 5, where plain division would give 4.
int32_t TTrackBar::PositionAt(int32_t Offset) const {
  const TRect ch = ChannelRect();
  const int32_t len = (fOrientation == trHorizontal ? ch.Width() : ch.Height()) - ThumbBreadth();
  const int32_t range = fMax - fMin;
  if (len <= 0 || range <= 0) return fMin;
  const int64_t o = std::clamp(Offset, 0, len);
  return fMin + static_cast<int32_t>((o * range + len / 2) / len);
}

void TTrackBar::Dispatch(TMessage& M) {
  // LParam carries the address of the caller's TRect, which is filled in directly. With a zero
  // address the message goes on to the base class.
  if ((M.Msg == TBM_GETCHANNELRECT || M.Msg == TBM_GETTHUMBRECT) && M.LParam != 0) {
    *reinterpret_cast<TRect*>(M.LParam) = M.Msg == TBM_GETCHANNELRECT ? ChannelRect() : ThumbRect();
    M.Result = 1;
    return;
  }
  TCustomControl::Dispatch(M);
}

void TTrackBar::Paint() {
  TCanvas* C = Canvas();
  const TRect client = Rect(0, 0, ClientWidth(), ClientHeight());
  Fill(C, client, Color());
  TRect ch = ChannelRect();
  DrawEdge(C, ch, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
  Fill(C, ch, clWindow);
  const bool h = fOrientation == trHorizontal;
  // Asked for again because BF_ADJUST has shrunk ch, while the ticks must use the same full
  // channel as ThumbRect.
  const TRect c = ChannelRect();
  const TRect th0 = ThumbRect();
  const int32_t b = ThumbBreadth();
  // Uses the thumb's formula plus half its breadth, so a tick meets the centre of the thumb at
  // that value. With the channel at 8, breadth 11 and 123 pixels of travel, value 5 lands on 8 + 5
  // + 61 = 74, the middle of a thumb that starts at 69.
  auto tickAt = [&](int32_t v, int32_t size) {
    const int32_t len = (h ? c.Width() : c.Height()) - b;
    // The end ticks are drawn even when fMin equals fMax; at least 1 avoids a division by zero.
    const int32_t range = std::max(1, fMax - fMin);
    const int32_t p = (h ? c.Left : c.Top) + b / 2 + static_cast<int32_t>(static_cast<int64_t>(v - fMin) * len / range);
    C->Pen()->SetStyle(psSolid);
    C->Pen()->SetColor(clBtnText);
    if (TicksBefore()) {
      const int32_t e = h ? th0.Top : th0.Left;
      if (h) {
        C->MoveTo(p, e - 2 - size);
        C->LineTo(p, e - 1);
      } else {
        C->MoveTo(e - 2 - size, p);
        C->LineTo(e - 1, p);
      }
    }
    if (TicksAfter()) {
      const int32_t e = h ? th0.Bottom : th0.Right;
      if (h) {
        C->MoveTo(p, e + 1);
        C->LineTo(p, e + 2 + size);
      } else {
        C->MoveTo(e + 1, p);
        C->LineTo(e + 2 + size, p);
      }
    }
  };
  if (fTickStyle == tsAuto && fFrequency > 0 && fMax > fMin) {
    // Counted in 64 bits: near the largest 32-bit maximum the step past fMax would overflow an
    // int32_t.
    for (int64_t v = fMin; v <= fMax; v += fFrequency) tickAt(static_cast<int32_t>(v), 3);
  }
  if (fTickStyle != tsNone) {
    // The end is drawn separately because the steps may miss it: 0 to 10 by 3 marks 0, 3, 6 and 9,
    // and 10 comes from here.
    tickAt(fMin, 3);
    tickAt(fMax, 3);
    for (int32_t v : fTicks) tickAt(v, 3);
  }
  if (fSliderVisible) {
    TRect t = ThumbRect();
    DrawFrameControl(C, t, DFC_BUTTON, DFCS_BUTTONPUSH | (Enabled() ? 0u : DFCS_INACTIVE));
  }
  if (Focused()) {
    TRect f = client;
    DrawFocusRect(C, f);
  }
}

void TTrackBar::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TCustomControl::MouseDown(Button, Shift, X, Y);
  // The base class may have run a handler that destroyed the control, so this test comes before
  // its state is used further.
  if (Button != mbLeft || !Enabled() || !IsAlive(this)) return;
  if (CanFocus() && TabStop() && !Focused()) SetFocus();
  const TRect t = ThumbRect();
  const bool h = fOrientation == trHorizontal;
  const int32_t v = h ? X : Y;
  if (ctrls::Contains(t, Point(X, Y))) {
    fDragging = true;
    // Remembers where in the thumb it was grabbed; without this its edge would jump to the mouse
    // at the first move.
    fDragOffset = v - (h ? t.Left : t.Top);
    return;
  }
  // A click beside the thumb moves it a page that way.
  if (v < (h ? t.Left : t.Top))
    SetPosition(fPosition - fPageSize);
  else
    SetPosition(fPosition + fPageSize);
}

void TTrackBar::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  if (fDragging) {
    const TRect ch = ChannelRect();
    const bool h = fOrientation == trHorizontal;
    // Turns the mouse position into the offset PositionAt expects. A thumb at 69 grabbed at 72 has
    // a drag offset of 3; with the mouse at 85 and the channel at 8, the offset is 85 - 3 - 8 =
    // 74.
    SetPosition(PositionAt((h ? X : Y) - fDragOffset - (h ? ch.Left : ch.Top)));
  }
  // SetPosition may have raised OnChange, whose handler can destroy the bar.
  if (IsAlive(this)) TCustomControl::MouseMove(Shift, X, Y);
}

void TTrackBar::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (Button == mbLeft) fDragging = false;
  TCustomControl::MouseUp(Button, Shift, X, Y);
}

// Left and up lower the value, right and down raise it, in both orientations. The base class sees
// the key first and may set it to 0, which falls to the default case; a key not handled here is
// left unchanged for the caller.
void TTrackBar::KeyDown(uint16_t& Key, TShiftState Shift) {
  TCustomControl::KeyDown(Key, Shift);
  switch (Key) {
    case VK_LEFT:
    case VK_UP:
      SetPosition(fPosition - fLineSize);
      break;
    case VK_RIGHT:
    case VK_DOWN:
      SetPosition(fPosition + fLineSize);
      break;
    case VK_PRIOR:
      SetPosition(fPosition - fPageSize);
      break;
    case VK_NEXT:
      SetPosition(fPosition + fPageSize);
      break;
    case VK_HOME:
      SetPosition(fMin);
      break;
    case VK_END:
      SetPosition(fMax);
      break;
    default:
      return;
  }
  Key = 0;
}

// Asks for the arrow keys, which a dialog would otherwise use to move the focus.
void TTrackBar::WMGetDlgCode(TMessage& M) { M.Result = DLGC_WANTARROWS; }

// ---------------------------------------------------------------------------
// TUpDown

namespace {
constexpr uintptr_t kRepeatTimer = 1;
}

TUpDown::TUpDown(TComponent* AOwner) : TCustomControl(AOwner) {
  SetControlStyle({csCaptureMouse, csOpaque});
  fColor = clBtnFace;
  fWidth = 17;
  fHeight = 25;
}

void TUpDown::SetPosition(int32_t v) {
  // fMin may be the larger of the two, so the limits are sorted first. Setting the position from
  // code raises no event.
  fPosition = std::clamp(v, std::min(fMin, fMax), std::max(fMin, fMax));
  Invalidate();
}

void TUpDown::SetOrientation(TUDOrientation v) {
  fOrientation = v;
  Invalidate();
}

// Splits the control at the half that Paint also uses: at a height of 25, rows 0 to 11 are "next"
// and the rest "previous".
TUDBtnType TUpDown::ButtonAt(int32_t X, int32_t Y) const {
  // Up (or right) is "next".
  if (fOrientation == udVertical) return Y < Height() / 2 ? btNext : btPrev;
  return X >= Width() / 2 ? btNext : btPrev;
}

// One step, from a press or from the repeat timer. OnChanging may refuse it before anything moves;
// OnClick comes last and is raised even when the position stayed at a limit.
void TUpDown::ButtonPressed(TUDBtnType Button) {
  bool allow = true;
  if (OnChanging) OnChanging(this, allow);
  if (!allow || !IsAlive(this)) return;
  const int32_t lo = std::min(fMin, fMax), hi = std::max(fMin, fMax);
  // With fMin above fMax the step is reversed, so "next" still leads towards fMax: from 100 down
  // to 0 with increment 1, it takes 50 to 49.
  const int64_t step = static_cast<int64_t>(fIncrement) * (fMin <= fMax ? 1 : -1);
  // The sum is made in 64 bits and brought back into range before it is stored, so it cannot
  // overflow.
  int64_t p = static_cast<int64_t>(fPosition) + (Button == btNext ? step : -step);
  // Overshoot is dropped, not carried over. For 0 to 10 by 3, "next" at 9 gives 12, which becomes
  // 0 with wrapping and 10 without.
  if (p > hi) p = fWrap ? lo : hi;
  if (p < lo) p = fWrap ? hi : lo;
  fPosition = static_cast<int32_t>(p);
  Invalidate();
  if (OnClick) OnClick(this, Button);
}

void TUpDown::Paint() {
  TCanvas* C = Canvas();
  const int32_t w = ClientWidth(), h = ClientHeight();
  const bool v = fOrientation == udVertical;
  const TRect a = v ? Rect(0, 0, w, h / 2) : Rect(w / 2, 0, w, h);
  const TRect b = v ? Rect(0, h / 2, w, h) : Rect(0, 0, w / 2, h);
  // Pass 0 draws the "next" button and pass 1 the other, the same numbers that fPressed holds; -1
  // matches neither.
  for (int k = 0; k < 2; ++k) {
    TRect r = k == 0 ? a : b;
    const bool pushed = fPressed == k;
    DrawFrameControl(C, r, DFC_BUTTON,
                     DFCS_BUTTONPUSH | (pushed ? DFCS_PUSHED : 0u) | (Enabled() ? 0u : DFCS_INACTIVE));
    const TRect rr = k == 0 ? a : b;
    const int32_t cx = (rr.Left + rr.Right) / 2 + (pushed ? 1 : 0), cy = (rr.Top + rr.Bottom) / 2 + (pushed ? 1 : 0);
    C->Pen()->SetStyle(psSolid);
    C->Pen()->SetColor(Enabled() ? clBtnText : clGrayText);
    // Three lines of 1, 3 and 5 pixels build the arrow from its tip, since LineTo leaves out the
    // end point. The direction in which they stack makes it point up, down, right or left.
    for (int32_t i = 0; i < 3; ++i) {
      if (v) {
        const int32_t y = k == 0 ? cy - 1 + i : cy + 1 - i;
        C->MoveTo(cx - i, y);
        C->LineTo(cx + i + 1, y);
      } else {
        const int32_t x = k == 0 ? cx + 1 - i : cx - 1 + i;
        C->MoveTo(x, cy - i);
        C->LineTo(x, cy + i + 1);
      }
    }
  }
}

void TUpDown::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TCustomControl::MouseDown(Button, Shift, X, Y);
  if (Button != mbLeft || !Enabled() || !IsAlive(this)) return;
  const TUDBtnType b = ButtonAt(X, Y);
  // Set before the step is made, so the button is already marked as pressed while the handlers
  // run.
  fPressed = b == btNext ? 0 : 1;
  Invalidate();
  ButtonPressed(b);
  // The first repeat waits longer than later ones, so a short click makes one step. Handlers have
  // run by now, hence the check that the control and its window still exist.
  if (IsAlive(this) && HandleAllocated()) SetTimer(kRepeatTimer, 400);
}

void TUpDown::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (Button == mbLeft && fPressed >= 0) {
    fPressed = -1;
    if (HandleAllocated()) KillTimer(kRepeatTimer);
    Invalidate();
  }
  TCustomControl::MouseUp(Button, Shift, X, Y);
}

void TUpDown::WMTimer(TMessage& M) {
  // A tick still under way when the button was released finds fPressed at -1 and does nothing.
  if (M.WParam != kRepeatTimer || fPressed < 0) return;
  // Held down: repeat faster.
  SetTimer(kRepeatTimer, 100);
  ButtonPressed(fPressed == 0 ? btNext : btPrev);
}

// ---------------------------------------------------------------------------
// TStatusBar

void TStatusPanel::SetText(const std::string& v) {
  fText = v;
  // AddPanel sets fBar; a panel that belongs to no bar just keeps the value.
  if (fBar != nullptr) fBar->Invalidate();
}

void TStatusPanel::SetWidth(int32_t v) {
  fWidth = std::max(v, 0);
  if (fBar != nullptr) fBar->Invalidate();
}

void TStatusPanel::SetAlignment(TAlignment v) {
  fAlignment = v;
  if (fBar != nullptr) fBar->Invalidate();
}

TStatusBar::TStatusBar(TComponent* AOwner) : TCustomControl(AOwner) {
  SetControlStyle({csCaptureMouse, csClickEvents, csDoubleClicks, csOpaque});
  fColor = clBtnFace;
  fHeight = 19;
  fWidth = 200;
  SetAlign(alBottom);
}

TStatusBar::~TStatusBar() = default;

TStatusPanel* TStatusBar::Panels(int32_t Index) const {
  if (Index < 0 || Index >= PanelCount()) IndexError(Index);
  return fPanels[static_cast<size_t>(Index)].get();
}

// The bar owns its panels. They are allocated singly, so the returned pointer survives the
// addition of others and ends with DeletePanel, ClearPanels or the bar itself.
TStatusPanel* TStatusBar::AddPanel() {
  fPanels.push_back(std::make_unique<TStatusPanel>());
  fPanels.back()->fBar = this;
  Invalidate();
  return fPanels.back().get();
}

void TStatusBar::DeletePanel(int32_t Index) {
  if (Index < 0 || Index >= PanelCount()) IndexError(Index);
  fPanels.erase(fPanels.begin() + Index);
  Invalidate();
}

void TStatusBar::ClearPanels() {
  fPanels.clear();
  Invalidate();
}

void TStatusBar::SetSimplePanel(bool v) {
  fSimplePanel = v;
  Invalidate();
}

void TStatusBar::SetSimpleText(const std::string& v) {
  fSimpleText = v;
  Invalidate();
}

void TStatusBar::SetSizeGrip(bool v) {
  fSizeGrip = v;
  Invalidate();
}

// The last panel runs to the right edge whatever its own width. Widths of 50, 80 and 30 in a bar
// of 200 give 0 to 50, 50 to 130 and 130 to 200. If the panels before it already pass the edge, it
// gets zero width, not a negative one.
TRect TStatusBar::PanelRect(int32_t Index) const {
  if (Index < 0 || Index >= PanelCount()) return Rect(0, 0, 0, 0);
  int32_t x = 0;
  for (int32_t i = 0; i < Index; ++i) x += fPanels[static_cast<size_t>(i)]->Width();
  const int32_t right = Index == PanelCount() - 1 ? ClientWidth() : x + fPanels[static_cast<size_t>(Index)]->Width();
  return Rect(x, 2, std::max(x, right), ClientHeight());
}

void TStatusBar::Paint() {
  TCanvas* C = Canvas();
  Fill(C, Rect(0, 0, ClientWidth(), ClientHeight()), Color());
  C->SetFont(Font());
  // Takes the rectangle by value and draws its text inside the sunken edge, with & shown as it is
  // and long text ending in dots.
  auto text = [&](TRect r, const std::string& s, TAlignment a) {
    TRect e = r;
    DrawEdge(C, e, BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
    ctrls::Inflate(e, -2, 0);
    C->Brush()->SetStyle(bsClear);
    C->DrawText(s, e,
                DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS |
                    (a == taCenter         ? DT_CENTER
                     : a == taRightJustify ? DT_RIGHT
                                           : 0u));
  };
  if (fSimplePanel) {
    text(Rect(0, 2, ClientWidth(), ClientHeight()), fSimpleText, taLeftJustify);
    return;
  }
  for (int32_t i = 0; i < PanelCount(); ++i) text(PanelRect(i), Panels(i)->Text(), Panels(i)->Alignment());
}

// ---------------------------------------------------------------------------
// TToolButton and TToolBar

TToolButton::TToolButton(TComponent* AOwner) : TGraphicControl(AOwner) {
  // MouseUp calls Click itself when the release is inside the button.
  SetControlStyle({csCaptureMouse, csSetCaption});
  fWidth = 23;
  fHeight = 22;
  fParentColor = true;
}

// Null when the parent is not a tool bar; callers treat that as a button without images or layout.
TToolBar* TToolButton::ToolBar() const { return dynamic_cast<TToolBar*>(Parent()); }

void TToolButton::SetStyle(TToolButtonStyle v) {
  fStyle = v;
  // The bar's layout keeps the width of separators and dividers, while it forces the common width
  // on other buttons.
  if (v == tbsSeparator || v == tbsDivider) SetWidth(8);
  if (TToolBar* tb = ToolBar()) tb->Realign();
  Invalidate();
}

void TToolButton::SetImageIndex(int32_t v) {
  fImageIndex = v;
  Invalidate();
}

void TToolButton::SetDown(bool v) {
  if (v == fDown) return;
  // In a group that must keep one button down, the pressed one cannot be released directly; it
  // comes up when a neighbour goes down.
  if (fStyle == tbsCheck && fGrouped && fDown && !v && !fAllowAllUp) return;
  fDown = v;
  Invalidate();
  if (!v || !fGrouped || fStyle != tbsCheck) return;
  // Grouped check buttons side by side act as one radio group.
  TToolBar* tb = ToolBar();
  if (tb == nullptr) return;
  std::vector<TToolButton*> row;
  // Neighbours are judged by position from left to right, the order in which Buttons returns them,
  // and not by the order of creation.
  for (int32_t i = 0; i < tb->ButtonCount(); ++i) row.push_back(tb->Buttons(i));
  auto me = std::find(row.begin(), row.end(), this);
  if (me == row.end()) return;
  auto sameGroup = [](TToolButton* b) { return b->fStyle == tbsCheck && b->fGrouped; };
  // Walks outwards on both sides until a button that is not a grouped check button. With A, B, a
  // separator, C and D, pressing B releases A and leaves C and D alone. fDown is written directly
  // because SetDown would refuse to release a button of such a group.
  for (auto it = me; it != row.begin() && sameGroup(*(it - 1)); --it)
    (*(it - 1))->fDown = false, (*(it - 1))->Invalidate();
  for (auto it = me + 1; it != row.end() && sameGroup(*it); ++it) (*it)->fDown = false, (*it)->Invalidate();
}

void TToolButton::Click() {
  // Switches before the base class handles the click, so code that it runs reads the new state.
  if (fStyle == tbsCheck) SetDown(!fDown);
  TGraphicControl::Click();
}

void TToolButton::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TGraphicControl::MouseDown(Button, Shift, X, Y);
  if (Button == mbLeft && Enabled() && fStyle != tbsSeparator && fStyle != tbsDivider) {
    fPressing = true;
    Invalidate();
  }
}

void TToolButton::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TGraphicControl::MouseUp(Button, Shift, X, Y);
  if (Button != mbLeft || !fPressing) return;
  // The button is finished with its own state before Click, whose handler may destroy it; nothing
  // touches it afterwards.
  fPressing = false;
  Invalidate();
  // Letting go outside the button cancels the click.
  if (X >= 0 && Y >= 0 && X < Width() && Y < Height()) Click();
}

void TToolButton::CMMouseEnter(TMessage& M) {
  TGraphicControl::CMMouseEnter(M);
  fHot = true;
  Invalidate();
}

void TToolButton::CMMouseLeave(TMessage& M) {
  TGraphicControl::CMMouseLeave(M);
  fHot = false;
  Invalidate();
}

void TToolButton::CMTextChanged(TMessage& M) {
  (void)M;
  Invalidate();
}

void TToolButton::Paint() {
  TCanvas* C = Canvas();
  TRect r = Rect(0, 0, Width(), Height());
  TToolBar* tb = ToolBar();
  if (fStyle == tbsSeparator) return;
  if (fStyle == tbsDivider) {
    TRect d = Rect(Width() / 2 - 1, 0, Width() / 2 + 1, Height());
    DrawEdge(C, d, EDGE_ETCHED, BF_LEFT);
    return;
  }
  // A flat button shows its raised edge just while the mouse is over it and it is enabled; a
  // pushed or checked one is sunken in either style.
  const bool flat = tb == nullptr || tb->Flat();
  const bool pushed = fPressing || fDown;
  if (pushed)
    DrawEdge(C, r, BDR_SUNKENOUTER, BF_RECT);
  else if (!flat || (fHot && Enabled()))
    DrawEdge(C, r, BDR_RAISEDINNER, BF_RECT);
  TCustomImageList* images = tb != nullptr ? tb->Images() : nullptr;
  // Picture and caption move one pixel right and down while pushed.
  const int32_t off = pushed ? 1 : 0;
  int32_t textTop = 2;
  if (images != nullptr && fImageIndex >= 0) {
    const bool showCaptions = tb != nullptr && tb->ShowCaptions();
    const int32_t x = (Width() - images->Width()) / 2 + off;
    const int32_t y = (showCaptions ? 3 : (Height() - images->Height()) / 2) + off;
    TCustomImageList* il =
        !Enabled() && tb != nullptr && tb->DisabledImages() != nullptr ? tb->DisabledImages() : images;
    // A separate list of disabled pictures is drawn as it is. When the normal list has to serve
    // for a disabled button, the false flag asks for the disabled look instead.
    il->Draw(C, x, y, fImageIndex, Enabled() || il != images);
    textTop = y + images->Height() + 1;
  }
  if (tb != nullptr && tb->ShowCaptions() && !Caption().empty()) {
    C->SetFont(Font());
    C->Brush()->SetStyle(bsClear);
    if (!Enabled()) C->Font()->SetColor(clGrayText);
    TRect t = Rect(off, textTop, Width() + off, Height());
    C->DrawText(Caption(), t, DT_CENTER | DT_SINGLELINE);
  }
}

TToolBar::TToolBar(TComponent* AOwner) : TCustomControl(AOwner) {
  SetControlStyle({csAcceptsControls, csCaptureMouse, csClickEvents, csDoubleClicks, csOpaque});
  fColor = clBtnFace;
  fWidth = 150;
  fHeight = 29;
  SetAlign(alTop);
}

void TToolBar::SetImages(TCustomImageList* v) {
  if (fImages != nullptr) RemoveFreeNotification(fImages);
  fImages = v;
  if (v != nullptr) FreeNotification(v);
  Invalidate();
}

// Registered separately from the main list, so that either one may be destroyed without leaving a
// dead pointer in the bar.
void TToolBar::SetDisabledImages(TCustomImageList* v) {
  if (fDisabledImages != nullptr) RemoveFreeNotification(fDisabledImages);
  fDisabledImages = v;
  if (v != nullptr) FreeNotification(v);
  Invalidate();
}

void TToolBar::Notification(TComponent* AComponent, TOperation Operation) {
  TCustomControl::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  // Two separate tests without else, since one list may serve in both places.
  if (AComponent == fImages) fImages = nullptr;
  if (AComponent == fDisabledImages) fDisabledImages = nullptr;
}

void TToolBar::SetButtonWidth(int32_t v) {
  fButtonWidth = std::max(v, 1);
  Realign();
}

void TToolBar::SetButtonHeight(int32_t v) {
  fButtonHeight = std::max(v, 1);
  Realign();
}

void TToolBar::SetFlat(bool v) {
  fFlat = v;
  Invalidate();
}

void TToolBar::SetShowCaptions(bool v) {
  fShowCaptions = v;
  Invalidate();
}

void TToolBar::SetIndent(int32_t v) {
  fIndent = std::max(v, 0);
  Realign();
}

void TToolBar::SetWrapable(bool v) {
  fWrapable = v;
  Realign();
}

void TToolBar::SetDrawingStyle(TTBDrawingStyle v) {
  fDrawingStyle = v;
  Invalidate();
}

void TToolBar::SetGradientStartColor(TColor v) {
  fGradientStart = v;
  Invalidate();
}

void TToolBar::SetGradientEndColor(TColor v) {
  fGradientEnd = v;
  Invalidate();
}

int32_t TToolBar::ButtonCount() const {
  int32_t n = 0;
  // Counts tool buttons among the children, hidden ones too; other controls placed on the bar are
  // left out.
  for (int32_t i = 0; i < ControlCount(); ++i)
    if (dynamic_cast<TToolButton*>(Controls(i)) != nullptr) ++n;
  return n;
}

// Collects and sorts the buttons by their left edge on every call; equal positions keep the order
// of the children. The index therefore follows the layout and can change when a button moves, and
// a loop over all buttons does this work each time.
TToolButton* TToolBar::Buttons(int32_t Index) const {
  std::vector<TToolButton*> list;
  for (int32_t i = 0; i < ControlCount(); ++i)
    if (auto* b = dynamic_cast<TToolButton*>(Controls(i))) list.push_back(b);
  std::stable_sort(list.begin(), list.end(), [](TToolButton* a, TToolButton* b) { return a->Left() < b->Left(); });
  if (Index < 0 || Index >= static_cast<int32_t>(list.size())) IndexError(Index);
  return list[static_cast<size_t>(Index)];
}

// Lays out the visible children that have no alignment of their own, in rows from left to right by
// their present left edge. Moving a button left of another thus changes their order at the next
// layout.
void TToolBar::AlignControls(TControl* AControl, TRect& R) {
  (void)AControl;
  std::vector<TControl*> list;
  for (int32_t i = 0; i < ControlCount(); ++i)
    if (Controls(i)->Visible() && Controls(i)->Align() == alNone) list.push_back(Controls(i));
  std::stable_sort(list.begin(), list.end(), [](TControl* a, TControl* b) { return a->Left() < b->Left(); });
  int32_t x = R.Left + fIndent, y = R.Top, rowH = 0;
  for (TControl* c : list) {
    auto* tb = dynamic_cast<TToolButton*>(c);
    int32_t w = c->Width(), h = c->Height();
    // Ordinary buttons take the bar's common size, separators and dividers just its height, and
    // other controls keep their own size.
    if (tb != nullptr && tb->Style() != tbsSeparator && tb->Style() != tbsDivider) {
      w = fButtonWidth;
      h = fButtonHeight;
    } else if (tb != nullptr) {
      h = fButtonHeight;
    }
    // Wraps when the control would cross the right edge, but not at the start of a row, so one
    // that is too wide still gets a place. In 60 pixels with no indent, buttons of 23 stand at 0
    // and 23; the third would end at 69 and starts a new row.
    if (fWrapable && x > R.Left + fIndent && x + w > R.Right) {
      x = R.Left + fIndent;
      y += rowH;
      rowH = 0;
    }
    c->SetBounds(x, y, w, h);
    x += w;
    // The tallest control of a row decides how far down the next row begins.
    rowH = std::max(rowH, h);
  }
}

void TToolBar::Paint() {
  TCanvas* C = Canvas();
  const TRect client = Rect(0, 0, ClientWidth(), ClientHeight());
  // A gradient needs two columns at least: the mixing below divides by the width less 1.
  if (fDrawingStyle != tbdsGradient || client.Width() <= 1) {
    Fill(C, client, Color());
    return;
  }
  // Left to right, one column at a time.
  const TColorRef a = ColorToRGB(fGradientStart), b = ColorToRGB(fGradientEnd);
  const int32_t w = client.Width();
  for (int32_t x = 0; x < w; ++x) {
    // Column 0 has exactly the start colour and the last column exactly the end colour. From 100
    // to 200 over 101 columns, column 50 gives 150. Signed arithmetic lets a channel fall as well
    // as rise.
    auto mix = [&](uint8_t p, uint8_t q) {
      return static_cast<uint8_t>(p + (static_cast<int32_t>(q) - p) * x / (w - 1));
    };
    const TColor c = static_cast<TColor>(
        RGB(mix(GetRValue(a), GetRValue(b)), mix(GetGValue(a), GetGValue(b)), mix(GetBValue(a), GetBValue(b))));
    Fill(C, Rect(x, 0, x + 1, client.Bottom), c);
  }
}

// ---------------------------------------------------------------------------
// Tree nodes

TTreeNode::~TTreeNode() = default;

void TTreeNode::SetText(const std::string& v) {
  fText = v;
  fOwner->Changed();
}

TTreeNode* TTreeNode::Item(int32_t Index) const {
  if (Index < 0 || Index >= Count()) IndexError(Index);
  return fChildren[static_cast<size_t>(Index)].get();
}

// A linear search among the siblings; GetNextSibling and GetPrevSibling use it, so stepping
// through a very long level costs a search at each step.
int32_t TTreeNode::Index() const {
  const auto& sib = fOwner->SiblingsOf(fParent);
  for (size_t i = 0; i < sib.size(); ++i)
    if (sib[i].get() == this) return static_cast<int32_t>(i);
  return -1;
}

// Roots have level 0.
int32_t TTreeNode::Level() const {
  int32_t n = 0;
  for (TTreeNode* p = fParent; p != nullptr; p = p->fParent) ++n;
  return n;
}

// The place in the depth-first order of GetNext, counting nodes inside collapsed branches, so it
// is not the row number on screen.
int32_t TTreeNode::AbsoluteIndex() const {
  int32_t n = 0;
  for (TTreeNode* p = fOwner->GetFirstNode(); p != nullptr; p = p->GetNext(), ++n)
    if (p == this) return n;
  return -1;
}

// Goes through the view, which raises the events and may refuse. Without a view the flag is simply
// stored.
void TTreeNode::SetExpanded(bool v) {
  if (v == fExpanded) return;
  if (TTreeView* tv = fOwner->Owner())
    tv->ChangeExpansion(this, v);
  else
    fExpanded = v;
}

void TTreeNode::Expand(bool Recurse) {
  SetExpanded(true);
  if (Recurse)
    for (auto& c : fChildren) c->Expand(true);
}

void TTreeNode::Collapse(bool Recurse) {
  SetExpanded(false);
  if (Recurse)
    for (auto& c : fChildren) c->Collapse(true);
}

bool TTreeNode::Selected() const { return fOwner->Owner() != nullptr && fOwner->Owner()->Selected() == this; }

void TTreeNode::SetSelected(bool v) {
  TTreeView* tv = fOwner->Owner();
  if (tv == nullptr) return;
  if (v)
    tv->SetSelected(this);
  else if (tv->Selected() == this)
    tv->SetSelected(nullptr);
}

void TTreeNode::SetImageIndex(int32_t v) {
  fImageIndex = v;
  fOwner->Changed();
}

TTreeNode* TTreeNode::GetNextSibling() const {
  const auto& sib = fOwner->SiblingsOf(fParent);
  const int32_t i = Index();
  return i >= 0 && i + 1 < static_cast<int32_t>(sib.size()) ? sib[static_cast<size_t>(i + 1)].get() : nullptr;
}

TTreeNode* TTreeNode::GetPrevSibling() const {
  const auto& sib = fOwner->SiblingsOf(fParent);
  const int32_t i = Index();
  return i > 0 ? sib[static_cast<size_t>(i - 1)].get() : nullptr;
}

// Depth-first order: the first child, else the next sibling of the node or of its nearest ancestor
// that has one. For A with children B and C, followed by D, it runs A, B, C, D, null. Collapsed
// branches are visited too.
TTreeNode* TTreeNode::GetNext() const {
  if (!fChildren.empty()) return fChildren.front().get();
  for (const TTreeNode* n = this; n != nullptr; n = n->fParent)
    if (TTreeNode* s = n->GetNextSibling()) return s;
  return nullptr;
}

void TTreeNode::Delete() { fOwner->Delete(this); }

// Expands the ancestors, not the node itself. The view's OnExpanding can refuse, in which case the
// node stays hidden.
void TTreeNode::MakeVisible() {
  for (TTreeNode* p = fParent; p != nullptr; p = p->fParent) p->SetExpanded(true);
}

TTreeNodes::TTreeNodes(TTreeView* Owner) : fOwner(Owner) {}

TTreeNodes::~TTreeNodes() {
  // Cleared first, so that nothing reports to a view which may itself be in its destructor.
  fOwner = nullptr;
  fRoots.clear();
}

// Gives the vector that owns the nodes of one level: the parent's children, or the roots for null.
// Erasing an entry destroys that node and everything beneath it.
std::vector<std::unique_ptr<TTreeNode>>& TTreeNodes::SiblingsOf(TTreeNode* Parent) {
  return Parent != nullptr ? Parent->fChildren : fRoots;
}

int32_t TTreeNodes::Count() const {
  int32_t n = 0;
  for (TTreeNode* p = GetFirstNode(); p != nullptr; p = p->GetNext()) ++n;
  return n;
}

// Walks from the first node on every call, so a loop over all items by index takes quadratic time;
// GetNext is the cheaper way.
TTreeNode* TTreeNodes::Item(int32_t Index) const {
  int32_t n = 0;
  for (TTreeNode* p = GetFirstNode(); p != nullptr; p = p->GetNext(), ++n)
    if (n == Index) return p;
  IndexError(Index);
}

TTreeNode* TTreeNodes::Root(int32_t Index) const {
  if (Index < 0 || Index >= RootCount()) IndexError(Index);
  return fRoots[static_cast<size_t>(Index)].get();
}

// At is limited to the end of the level. The raw pointer is taken before ownership moves into the
// vector and stays valid until the node is deleted, as later insertions move the owners and not
// the nodes.
TTreeNode* TTreeNodes::Insert(TTreeNode* Parent, size_t At, const std::string& S, void* Ptr) {
  auto& sib = SiblingsOf(Parent);
  std::unique_ptr<TTreeNode> n(new TTreeNode(this, Parent));
  n->fText = S;
  n->fData = Ptr;
  TTreeNode* raw = n.get();
  sib.insert(sib.begin() + static_cast<std::ptrdiff_t>(std::min(At, sib.size())), std::move(n));
  Changed();
  return raw;
}

TTreeNode* TTreeNodes::Add(TTreeNode* Sibling, const std::string& S) { return AddObject(Sibling, S, nullptr); }

TTreeNode* TTreeNodes::AddObject(TTreeNode* Sibling, const std::string& S, void* Ptr) {
  // The new node goes to the end of Sibling's level, not right after Sibling; null means the
  // roots.
  TTreeNode* parent = Sibling != nullptr ? Sibling->fParent : nullptr;
  return Insert(parent, SiblingsOf(parent).size(), S, Ptr);
}

TTreeNode* TTreeNodes::AddChild(TTreeNode* Parent, const std::string& S) { return AddChildObject(Parent, S, nullptr); }

TTreeNode* TTreeNodes::AddChildObject(TTreeNode* Parent, const std::string& S, void* Ptr) {
  return Insert(Parent, SiblingsOf(Parent).size(), S, Ptr);
}

TTreeNode* TTreeNodes::AddChildFirst(TTreeNode* Parent, const std::string& S) { return Insert(Parent, 0, S, nullptr); }

// The view is told first, while the node still exists, so that it can drop a selection inside the
// branch. The children go with the node. Null and nodes of another list are ignored.
void TTreeNodes::Delete(TTreeNode* Node) {
  if (Node == nullptr || Node->fOwner != this) return;
  if (fOwner != nullptr) fOwner->NodeDeleting(Node);
  auto& sib = SiblingsOf(Node->fParent);
  auto it = std::find_if(sib.begin(), sib.end(), [Node](const auto& p) { return p.get() == Node; });
  if (it != sib.end()) sib.erase(it);
  Changed();
}

void TTreeNodes::Clear() {
  if (fRoots.empty()) return;
  if (fOwner != nullptr && fOwner->Selected() != nullptr) fOwner->SetSelected(nullptr);
  fRoots.clear();
  Changed();
}

void TTreeNodes::EndUpdate() {
  // Nested updates count, and the one report to the view comes when the last ends; a surplus call
  // does nothing.
  if (fUpdate > 0 && --fUpdate == 0) Changed();
}

// The common exit for changes to nodes. Inside an update the view is not told, so many additions
// cost one refresh.
void TTreeNodes::Changed() {
  if (fUpdate == 0 && fOwner != nullptr) fOwner->NodesChanged();
}

// ---------------------------------------------------------------------------
// TTreeView

TTreeView::TTreeView(TComponent* AOwner) : TCustomControl(AOwner), fItems(std::make_unique<TTreeNodes>(this)) {
  SetControlStyle({csCaptureMouse, csClickEvents, csDoubleClicks, csOpaque});
  fColor = clWindow;
  fWidth = 121;
  fHeight = 97;
  SetTabStop(true);
  SetBorderStyle(bsSingle);
}

TTreeView::~TTreeView() {
  // The nodes are freed while the view is marked as being destroyed, so that NodesChanged and
  // OnChange stay quiet.
  Destroying();
  fSelected = nullptr;
  fItems.reset();
}

void TTreeView::SetImages(TCustomImageList* v) {
  if (fImages != nullptr) RemoveFreeNotification(fImages);
  fImages = v;
  if (v != nullptr) FreeNotification(v);
  Invalidate();
}

void TTreeView::Notification(TComponent* AComponent, TOperation Operation) {
  TCustomControl::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == fImages) fImages = nullptr;
}

void TTreeView::SetShowLines(bool v) {
  fShowLines = v;
  Invalidate();
}

void TTreeView::SetShowButtons(bool v) {
  fShowButtons = v;
  Invalidate();
}

void TTreeView::SetShowRoot(bool v) {
  fShowRoot = v;
  Invalidate();
}

void TTreeView::SetIndent(int32_t v) {
  fIndent = std::max(v, 1);
  Invalidate();
}

// At least 3, since FontHeightOf gives no less than 1, so the many divisions by it are valid.
int32_t TTreeView::RowHeight() const {
  int32_t h = FontHeightOf(Font()) + 2;
  if (fImages != nullptr) h = std::max(h, fImages->Height());
  return h;
}

// Lists the nodes that have a row on screen or could be scrolled to: roots, and children of
// expanded nodes. The index in the list is the row number that fTopRow counts in. It is built
// afresh by each caller.
void TTreeView::Rows(std::vector<TTreeNode*>& Out) const {
  Out.clear();
  // The destructor resets fItems before the base class is torn down; a late request then finds no
  // rows.
  if (!fItems) return;
  std::function<void(const std::vector<std::unique_ptr<TTreeNode>>&)> walk = [&](const auto& list) {
    for (const auto& n : list) {
      Out.push_back(n.get());
      if (n->fExpanded) walk(n->fChildren);
    }
  };
  walk(fItems->fRoots);
}

int32_t TTreeView::VisibleRowCount() const {
  std::vector<TTreeNode*> rows;
  Rows(rows);
  return static_cast<int32_t>(rows.size());
}

TTreeNode* TTreeView::GetNodeAt(int32_t X, int32_t Y) const {
  if (X < 0 || Y < 0 || X >= ClientWidth()) return nullptr;
  std::vector<TTreeNode*> rows;
  Rows(rows);
  // With rows 16 pixels high and fTopRow 3, Y = 40 is row 3 + 2 = 5. A point below the last row
  // gives null.
  const int32_t r = fTopRow + Y / RowHeight();
  return r < static_cast<int32_t>(rows.size()) ? rows[static_cast<size_t>(r)] : nullptr;
}

// OnChanging may refuse before anything changes. The selection is stored first, then its ancestors
// are expanded and its row is scrolled into view; OnChange comes last. Null clears the selection
// by the same path.
void TTreeView::SetSelected(TTreeNode* Node) {
  if (Node == fSelected) return;
  bool allow = true;
  if (OnChanging) OnChanging(this, Node, allow);
  if (!allow || !IsAlive(this)) return;
  fSelected = Node;
  if (Node != nullptr) {
    Node->MakeVisible();
    std::vector<TTreeNode*> rows;
    Rows(rows);
    auto it = std::find(rows.begin(), rows.end(), Node);
    // The row may be missing if an ancestor's expansion was refused; the node is then selected
    // without scrolling.
    if (it != rows.end()) MakeRowVisible(static_cast<int32_t>(it - rows.begin()));
  }
  Invalidate();
  if (OnChange) OnChange(this, Node);
}

// Returns false when a handler refuses or destroys the view, with the node unchanged. The flag is
// set before the selection and the rows are brought into line, as both depend on it.
bool TTreeView::ChangeExpansion(TTreeNode* Node, bool Expand) {
  bool allow = true;
  if (Expand && OnExpanding) OnExpanding(this, Node, allow);
  if (!Expand && OnCollapsing) OnCollapsing(this, Node, allow);
  if (!allow || !IsAlive(this)) return false;
  Node->fExpanded = Expand;
  // The selection moves up out of a collapsed branch.
  if (!Expand && fSelected != nullptr)
    for (TTreeNode* p = fSelected->fParent; p != nullptr; p = p->fParent)
      if (p == Node) {
        // SetSelected raises its own events, so the view may be gone afterwards. One ancestor
        // matches at most, hence the break.
        SetSelected(Node);
        if (!IsAlive(this)) return true;
        break;
      }
  // Rows have appeared or vanished, so the scroll position and range have to be worked out again.
  NodesChanged();
  if (Expand && OnExpanded) OnExpanded(this, Node);
  if (!Expand && OnCollapsed) OnCollapsed(this, Node);
  return true;
}

// Climbs from the selected node, so a deletion of the node itself or of an ancestor is caught.
// fSelected is cleared directly because a deletion cannot be refused through OnChanging.
void TTreeView::NodeDeleting(TTreeNode* Node) {
  if (fSelected == nullptr) return;
  for (TTreeNode* p = fSelected; p != nullptr; p = p->fParent)
    if (p == Node) {
      fSelected = nullptr;
      if (OnChange && !ComponentState().Contains(csDestroying)) OnChange(this, nullptr);
      return;
    }
}

void TTreeView::NodesChanged() {
  if (ComponentState().Contains(csDestroying)) return;
  // Keeps the last page filled: with 20 rows and 5 on a page the top row is 15 at most, and with
  // fewer rows than a page it is 0.
  fTopRow = std::clamp(fTopRow, 0, std::max(0, VisibleRowCount() - ClientHeight() / RowHeight()));
  UpdateScrollBar();
  Invalidate();
}

// GetNext visits collapsed branches as well, so changing the flags does not disturb the walk.
void TTreeView::FullExpand() {
  for (TTreeNode* p = fItems->GetFirstNode(); p != nullptr; p = p->GetNext())
    if (p->HasChildren()) p->SetExpanded(true);
}

void TTreeView::FullCollapse() {
  for (TTreeNode* p = fItems->GetFirstNode(); p != nullptr; p = p->GetNext())
    if (p->HasChildren()) p->SetExpanded(false);
}

void TTreeView::UpdateScrollBar() {
  if (!HandleAllocated()) return;
  TScrollInfo si;
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  // The range is inclusive, so its end is the index of the last row and not the number of rows.
  si.nMax = std::max(0, VisibleRowCount() - 1);
  si.nPage = static_cast<uint32_t>(std::max(1, ClientHeight() / RowHeight()));
  si.nPos = fTopRow;
  SetScrollInfo(SB_VERT, si, true);
}

// Scrolls as little as needed. With 5 rows on a page and the top at 0, row 7 makes the top 7 - 5 +
// 1 = 3. A page of at least 1 keeps this sound in a very low window.
void TTreeView::MakeRowVisible(int32_t Row) {
  const int32_t page = std::max(1, ClientHeight() / RowHeight());
  if (Row < fTopRow) fTopRow = Row;
  if (Row >= fTopRow + page) fTopRow = Row - page + 1;
  UpdateScrollBar();
}

void TTreeView::WMVScroll(TMessage& M) {
  const int32_t page = std::max(1, ClientHeight() / RowHeight());
  const int32_t last = std::max(0, VisibleRowCount() - page);
  const auto top = ScrollRequestPos(M.WParam, fTopRow, 1, page, last);
  // No value means that the request does not move the list.
  if (!top) return;
  fTopRow = std::clamp(*top, 0, last);
  UpdateScrollBar();
  Invalidate();
}

void TTreeView::WMSize(TMessage& M) {
  TCustomControl::WMSize(M);
  // The number of rows that fit has changed, and with it the highest top row and the scroll bar's
  // page.
  NodesChanged();
}

void TTreeView::WMGetDlgCode(TMessage& M) { M.Result = DLGC_WANTARROWS | DLGC_WANTCHARS; }

void TTreeView::Paint() {
  TCanvas* C = Canvas();
  const TRect client = Rect(0, 0, ClientWidth(), ClientHeight());
  Fill(C, client, Color());
  std::vector<TTreeNode*> rows;
  Rows(rows);
  const int32_t rh = RowHeight();
  C->SetFont(Font());
  for (int32_t r = fTopRow; r < static_cast<int32_t>(rows.size()); ++r) {
    const int32_t y = (r - fTopRow) * rh;
    if (y >= client.Bottom) break;
    TTreeNode* n = rows[static_cast<size_t>(r)];
    // Showing the root column shifts the levels by one indent. MouseDown makes the same
    // calculation, so the two must change together.
    const int32_t level = n->Level() + (fShowRoot ? 1 : 0);
    int32_t x = level * fIndent;
    // At level 0 there is no column to the left of the node, so no button is drawn for it.
    if (fShowButtons && n->HasChildren() && level > 0) {
      // Centres the 9-pixel box in the indent column before the node. With an indent of 19 at
      // level 1, x is 19 and the box runs from 6 to 15.
      const int32_t bx = x - fIndent / 2 - 4, by = y + rh / 2 - 4;
      C->Pen()->SetStyle(psSolid);
      C->Pen()->SetColor(clGrayText);
      C->Brush()->SetStyle(bsSolid);
      C->Brush()->SetColor(clWindow);
      C->Rectangle(bx, by, bx + 9, by + 9);
      C->Pen()->SetColor(clWindowText);
      C->MoveTo(bx + 2, by + 4);
      C->LineTo(bx + 7, by + 4);
      // The upright stroke turns the minus into a plus for a collapsed node.
      if (!n->Expanded()) {
        C->MoveTo(bx + 4, by + 2);
        C->LineTo(bx + 4, by + 7);
      }
    }
    if (fImages != nullptr) {
      // A selected node uses its own picture if it has one, else the ordinary one; a negative
      // index draws none but still takes up the space, so texts stay in line.
      const int32_t img = n == fSelected && n->SelectedIndex() >= 0 ? n->SelectedIndex() : n->ImageIndex();
      if (img >= 0) fImages->Draw(C, x, y + (rh - fImages->Height()) / 2, img, Enabled());
      x += fImages->Width() + 2;
    }
    const int32_t tw = C->TextWidth(n->Text()) + 4;
    // The highlight covers the text with 2 pixels on either side, not the whole row.
    const TRect tr = Rect(x, y, x + tw, y + rh);
    const bool sel = n == fSelected;
    Fill(C, tr, sel ? clHighlight : Color());
    C->Brush()->SetStyle(bsClear);
    C->Font()->SetColor(!Enabled() ? clGrayText : sel ? clHighlightText : Font()->Color());
    C->TextOut(x + 2, y + 1, n->Text());
    // Puts the font colour back, so the highlight colour does not stay on the canvas.
    C->Font()->SetColor(Font()->Color());
    if (sel && Focused()) DrawFocusRect(C, tr);
  }
}

void TTreeView::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (Enabled() && (Button == mbLeft || Button == mbRight)) {
    if (CanFocus() && !Focused()) SetFocus();
    if (TTreeNode* n = GetNodeAt(X, Y)) {
      const int32_t level = n->Level() + (fShowRoot ? 1 : 0);
      const int32_t buttonRight = level * fIndent;
      // A left press before the node's content, or a double click anywhere on its row, opens or
      // closes a node with children. At level 1 with an indent of 19 that is X below 19. Other
      // presses select the node if they are no further left than its own indent column.
      if (Button == mbLeft && n->HasChildren() && (X < buttonRight || Shift.Contains(ssDouble)))
        n->SetExpanded(!n->Expanded());
      else if (X >= buttonRight - fIndent)
        SetSelected(n);
    }
  }
  // Selecting and expanding raise events, so the view may be gone by now.
  if (IsAlive(this)) TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TTreeView::KeyDown(uint16_t& Key, TShiftState Shift) {
  TCustomControl::KeyDown(Key, Shift);
  std::vector<TTreeNode*> rows;
  Rows(rows);
  if (rows.empty()) return;
  auto it = std::find(rows.begin(), rows.end(), fSelected);
  // With nothing selected this is -1, so the down key gives row 0 and the up key is limited to row
  // 0 as well.
  const int32_t cur = it == rows.end() ? -1 : static_cast<int32_t>(it - rows.begin());
  const int32_t last = static_cast<int32_t>(rows.size()) - 1;
  switch (Key) {
    case VK_UP:
      SetSelected(rows[static_cast<size_t>(std::max(0, cur - 1))]);
      break;
    case VK_DOWN:
      SetSelected(rows[static_cast<size_t>(std::min(last, cur + 1))]);
      break;
    case VK_HOME:
      SetSelected(rows.front());
      break;
    case VK_END:
      SetSelected(rows.back());
      break;
    // The first press opens the node and the next one goes to its first child. The left key does
    // the reverse: it closes an open node, then moves to the parent.
    case VK_RIGHT:
      if (fSelected != nullptr && fSelected->HasChildren()) {
        if (!fSelected->Expanded())
          fSelected->SetExpanded(true);
        else
          SetSelected(fSelected->GetFirstChild());
      }
      break;
    case VK_LEFT:
      if (fSelected != nullptr) {
        if (fSelected->Expanded())
          fSelected->SetExpanded(false);
        else if (fSelected->Parent() != nullptr)
          SetSelected(fSelected->Parent());
      }
      break;
    default:
      return;
  }
  // The keys above count as handled even when nothing moved, for example at the last row; other
  // keys return earlier and keep their value.
  Key = 0;
}

}  // namespace plat
