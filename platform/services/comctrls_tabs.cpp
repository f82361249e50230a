// Tab sheets, tab controls and page controls (declared in comctrls.h).
#include "platform/services/comctrls.h"

#include <algorithm>
#include <vector>

#include "platform/core/exceptions.h"
#include "platform/core/sysutils.h"
#include "platform/graphics/blit.h"
#include "platform/graphics/region.h"
#include "platform/services/controls_p.h"
#include "platform/windowing/controlsupport.h"

namespace plat {

using namespace ctrl_detail;

// ---------------------------------------------------------------------------
// TTabSheet

TTabSheet::TTabSheet(TComponent* AOwner) : TCustomControl(AOwner) {
  SetControlStyle({csAcceptsControls, csCaptureMouse, csClickEvents, csSetCaption, csDoubleClicks, csOpaque});
  fColor = clBtnFace;
  // A sheet starts hidden; SetActivePage of the page control shows it when its turn comes.
  fVisible = false;
}

void TTabSheet::Paint() {
  Canvas()->Brush()->SetColor(Color());
  Canvas()->Brush()->SetStyle(bsSolid);
  Canvas()->FillRect(ClientRect());
}

TTabSheet::~TTabSheet() {
  // A sheet freed on its own must leave its page control's list, or fPages would keep a dangling
  // pointer. When the page control goes first, its destructor has already cleared fPageControl and
  // nothing is left to do here.
  Destroying();
  if (fPageControl != nullptr) fPageControl->RemovePage(this);
}

// fPageControl is not assigned here: RemovePage clears it and InsertPage sets it, so the pointer
// and the page list change together. The parent is set before InsertPage because that call may
// activate and show the sheet at once. A null v just detaches it.
void TTabSheet::SetPageControl(TPageControl* v) {
  if (v == fPageControl) return;
  if (fPageControl != nullptr) fPageControl->RemovePage(this);
  SetParent(v);
  if (v != nullptr) v->InsertPage(this);
}

// Position among all pages, hidden tabs included, whereas TabIndex counts only the tabs that show.
// Without a page control the result is -1.
int32_t TTabSheet::PageIndex() const {
  if (fPageControl == nullptr) return -1;
  const auto& p = fPageControl->fPages;
  return static_cast<int32_t>(std::find(p.begin(), p.end(), this) - p.begin());
}

void TTabSheet::SetPageIndex(int32_t v) {
  if (fPageControl == nullptr) return;
  auto& p = fPageControl->fPages;
  // The sheet is taken out before v is clamped, so v is its index in the finished list. Moving A
  // to 2 in A, B, C leaves B, C, which allows 0 to 2, and gives B, C, A.
  p.erase(std::find(p.begin(), p.end(), this));
  v = std::clamp(v, 0, static_cast<int32_t>(p.size()));
  p.insert(p.begin() + v, this);
  fPageControl->PagesChanged();
}

// Counts the pages with a visible tab that stand before this one. With three pages and the second
// tab hidden, the results are 0, -1 and 1. TPageControl::VisiblePage does the reverse lookup.
int32_t TTabSheet::TabIndex() const {
  if (fPageControl == nullptr || !fTabVisible) return -1;
  int32_t n = 0;
  for (TTabSheet* s : fPageControl->fPages) {
    if (s == this) return n;
    if (s->fTabVisible) ++n;
  }
  return -1;
}

void TTabSheet::SetTabVisible(bool v) {
  if (v == fTabVisible) return;
  fTabVisible = v;
  // PagesChanged moves the activation to another page if this was the active one and its tab has
  // just gone.
  if (fPageControl != nullptr) fPageControl->PagesChanged();
}

void TTabSheet::SetImageIndex(int32_t v) {
  fImageIndex = v;
  if (fPageControl != nullptr) fPageControl->Invalidate();
}

void TTabSheet::CMTextChanged(TMessage& M) {
  (void)M;
  // The sheet's caption is the text of its tab, which the page control paints, so the page control
  // has to be redrawn rather than the sheet.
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

// Zero means that each tab takes its width from its caption and image; a positive value fixes the
// width of all tabs. The width can change the number of rows and so the page area, hence the
// Realign.
void TCustomTabControl::SetTabWidth(int32_t v) {
  fTabWidth = std::max(v, 0);
  Realign();
  Invalidate();
}

void TCustomTabControl::SetTabHeight(int32_t v) {
  fTabHeight = std::max(v, 0);
  Realign();
  Invalidate();
}

void TCustomTabControl::SetOwnerDraw(bool v) {
  fOwnerDraw = v;
  Invalidate();
}

void TCustomTabControl::SetImages(TCustomImageList* v) {
  // The old list's notification is dropped before the new one is requested, so that only the list
  // in use reports its end to Notification.
  if (fImages != nullptr) RemoveFreeNotification(fImages);
  fImages = v;
  if (v != nullptr) FreeNotification(v);
  Realign();
  Invalidate();
}

void TCustomTabControl::Notification(TComponent* AComponent, TOperation Operation) {
  TCustomControl::Notification(AComponent, Operation);
  // The image list belongs to someone else and may be freed first; forgetting it here keeps Layout
  // and DrawTab from using a dead pointer.
  if (Operation == opRemove && AComponent == fImages) fImages = nullptr;
}

void TCustomTabControl::CMFontChanged(TMessage& M) {
  TCustomControl::CMFontChanged(M);
  Realign();
  Invalidate();
}

// An explicit tab height wins. Otherwise the row fits the taller of text and image: a 13 pixel
// line gives 19, and a 16 pixel image raises that to 20.
int32_t TCustomTabControl::RowHeight() const {
  if (fTabHeight > 0) return fTabHeight;
  int32_t h = FontLineHeight(Font()) + 6;
  if (fImages != nullptr) h = std::max(h, fImages->Height() + 4);
  return h;
}

namespace {

// The side of the two square arrow buttons of a scrolled row.
int32_t ArrowSide(int32_t RowHeight) { return std::clamp(RowHeight - 2, 12, 17); }

}  // namespace

void TCustomTabControl::SetMultiLine(bool v) {
  if (v == fMultiLine) return;
  fMultiLine = v;
  // The scroll offset has meaning only for a single row, so it starts over when the mode changes.
  fFirstTab = 0;
  Realign();
  Invalidate();
}

TCustomTabControl::TTabLayout TCustomTabControl::Layout() const { return Layout(fFirstTab); }

// Computes all tab rectangles afresh from captions, images, font and client size; nothing is
// cached. Painting, hit testing and DisplayRect all go through it, so they agree on the geometry.
// FirstTab matters only for a single row too wide for the control. With no tabs the default layout
// is returned.
TCustomTabControl::TTabLayout TCustomTabControl::Layout(int32_t FirstTab) const {
  TTabLayout l;
  const int32_t n = TabCount();
  if (n <= 0) return l;
  // The natural width of every tab.
  std::vector<int32_t> widths(static_cast<size_t>(n));
  {
    // Text is measured on a bitmap of its own, so a layout can be computed outside of painting.
    TBitmap scratch(1, 1);
    TCanvas* c = scratch.Canvas();
    c->SetFont(Font());
    for (int32_t i = 0; i < n; ++i) {
      int32_t w = fTabWidth;
      if (w <= 0) {
        // The hotkey mark is stripped because it takes no room when drawn. The 12 pixels are
        // padding around the text, and the image adds the same 4 pixel gap that DrawTab leaves.
        w = c->TextWidth(StripHotkey(TabCaption(i))) + 12;
        if (fImages != nullptr && TabImage(i) >= 0) w += fImages->Width() + 4;
      }
      widths[static_cast<size_t>(i)] = w;
    }
  }
  const int32_t h = RowHeight();
  const int32_t right = std::max(ClientWidth() - 2, 3);
  l.Tabs.resize(static_cast<size_t>(n));
  l.RowRight = right;

  if (fMultiLine) {
    // Rows filled left to right; a tab wider than the row has one alone.
    std::vector<int32_t> rowOf(static_cast<size_t>(n));
    std::vector<int32_t> rowStart{0};
    int32_t x = 2;
    for (int32_t i = 0; i < n; ++i) {
      const int32_t w = widths[static_cast<size_t>(i)];
      // The test x > 2 keeps a tab that is too wide from opening another row while its own is
      // still empty.
      if (x > 2 && x + w > right) {
        rowStart.push_back(i);
        x = 2;
      }
      rowOf[static_cast<size_t>(i)] = static_cast<int32_t>(rowStart.size()) - 1;
      x += w;
    }
    l.Rows = static_cast<int32_t>(rowStart.size());
    // An end mark, so that row r always spans rowStart[r] to rowStart[r + 1], the last row
    // included.
    rowStart.push_back(n);
    // The row of the current tab stands last, next to the page; the rows
    // after it follow from the top, as on a turning cylinder.
    const int32_t cur = CurrentTab();
    const int32_t curRow = cur >= 0 && cur < n ? rowOf[static_cast<size_t>(cur)] : l.Rows - 1;
    for (int32_t r = 0; r < l.Rows; ++r) {
      const int32_t line = (r + l.Rows - 1 - curRow) % l.Rows;
      const int32_t top = 2 + line * h;
      const int32_t first = rowStart[static_cast<size_t>(r)], last = rowStart[static_cast<size_t>(r) + 1];
      int32_t sum = 0;
      for (int32_t i = first; i < last; ++i) sum += widths[static_cast<size_t>(i)];
      // With more than one row every row stretches to the width.
      const int32_t extra = l.Rows > 1 ? std::max(0, right - 2 - sum) : 0;
      const int32_t count = last - first;
      int32_t xx = 2;
      for (int32_t i = first; i < last; ++i) {
        const int32_t k = i - first;
        // Taking differences of running shares loses no pixel to rounding. An extra of 10 over
        // three tabs adds 3, 3 and 4, so the row ends exactly at the right edge.
        const int32_t w = widths[static_cast<size_t>(i)] + extra * (k + 1) / count - extra * k / count;
        l.Tabs[static_cast<size_t>(i)] = Rect(xx, top, xx + w, top + h);
        xx += w;
      }
    }
    return l;
  }

  l.Rows = 1;
  int32_t total = 0;
  for (int32_t w : widths) total += w;
  if (2 + total > right) {
    // The arrows take the row's right end; the tabs scroll left of them.
    l.Arrows = true;
    l.RowRight = std::max(3, right - 2 * ArrowSide(h));
    int32_t tail = 0;
    l.MaxFirst = n - 1;
    // Walks back from the last tab to find the smallest first tab that still shows the row's end.
    // Five tabs of 60 in a row ending at 164: two need 122 and fit, three need 182 and do not, so
    // MaxFirst is 3. A last tab too wide to fit still leaves n - 1.
    for (int32_t i = n - 1; i >= 0; --i) {
      tail += widths[static_cast<size_t>(i)];
      if (2 + tail > l.RowRight) break;
      l.MaxFirst = i;
    }
  }
  const int32_t first = l.Arrows ? std::clamp(FirstTab, 0, l.MaxFirst) : 0;
  int32_t x = 2;
  // Tabs scrolled off get rectangles left of the row. With 60 pixel tabs and first 1, x starts at
  // -58 and tab 1 begins at 2.
  for (int32_t i = 0; i < first; ++i) x -= widths[static_cast<size_t>(i)];
  for (int32_t i = 0; i < n; ++i) {
    const int32_t w = widths[static_cast<size_t>(i)];
    l.Tabs[static_cast<size_t>(i)] = Rect(x, 2, x + w, 2 + h);
    x += w;
  }
  return l;
}

void TCustomTabControl::ClampFirstTab() {
  // Whether arrows are needed and how far the row may scroll do not depend on the offset, so the
  // layout for 0 is enough to check fFirstTab.
  const TTabLayout l = Layout(0);
  fFirstTab = l.Arrows ? std::clamp(fFirstTab, 0, l.MaxFirst) : 0;
}

// An index out of range gives an empty rectangle. A tab scrolled out of view still has one, lying
// outside the visible part of the row.
TRect TCustomTabControl::TabRect(int32_t Index) const {
  if (Index < 0 || Index >= TabCount()) return Rect(0, 0, 0, 0);
  return Layout().Tabs[static_cast<size_t>(Index)];
}

int32_t TCustomTabControl::RowCount() const { return Layout().Rows; }

TRect TCustomTabControl::ScrollButtonRect(bool Forward) const { return ArrowRect(Layout(), Forward); }

TRect TCustomTabControl::ArrowRect(const TTabLayout& L, bool Forward) const {
  if (!L.Arrows) return Rect(0, 0, 0, 0);
  const int32_t s = ArrowSide(RowHeight());
  // The back button begins where the visible tabs end and the forward button follows it directly;
  // Layout has reserved room for both.
  const int32_t left = L.RowRight + (Forward ? s : 0);
  const int32_t top = 2 + std::max(0, RowHeight() - s) / 2;
  return Rect(left, top, left + s, top + s);
}

// Changes fFirstTab no more than needed to show the tab. A row without arrows, which includes
// every multi-line layout, or an invalid index resets the offset to 0.
void TCustomTabControl::ScrollTabIntoView(int32_t Index) {
  const TTabLayout all = Layout(0);
  if (Index < 0 || Index >= TabCount() || !all.Arrows) {
    fFirstTab = 0;
    return;
  }
  // After a resize the old offset may lie past the new MaxFirst, so it is brought into range
  // before it is compared.
  fFirstTab = std::clamp(fFirstTab, 0, all.MaxFirst);
  if (Index < fFirstTab) fFirstTab = Index;
  // Forward until the tab's right edge is left of the arrows. Starting the
  // row with tab f moves every tab left by tab f's offset in the unscrolled
  // row.
  const auto at = [&all](int32_t i) { return all.Tabs[static_cast<size_t>(i)]; };
  while (fFirstTab < all.MaxFirst && at(Index).Right - (at(fFirstTab).Left - 2) > all.RowRight) ++fFirstTab;
  Invalidate();
}

// The area for the pages: below the tab rows, with a margin of 4 on each side. One row of 19 in a
// 289 by 193 client area gives 4, 25, 285, 189. Without tabs no row space is taken.
TRect TCustomTabControl::DisplayRect() const {
  const int32_t rows = TabCount() > 0 ? std::max(1, RowCount()) : 0;
  const int32_t top = rows > 0 ? rows * RowHeight() + 2 : 0;
  TRect r = Rect(0, top, ClientWidth(), ClientHeight());
  Inflate(r, -4, -4);
  // In a very small control the margins would turn the rectangle inside out; it collapses to zero
  // size instead.
  if (r.Right < r.Left) r.Right = r.Left;
  if (r.Bottom < r.Top) r.Bottom = r.Top;
  return r;
}

int32_t TCustomTabControl::IndexOfTabAt(int32_t X, int32_t Y) const { return TabAt(Layout(), X, Y); }

int32_t TCustomTabControl::TabAt(const TTabLayout& L, int32_t X, int32_t Y) {
  // The rectangles of a scrolled row reach under the arrows and past the left end, where no tab is
  // shown, so points there hit nothing.
  if (L.Arrows && (X >= L.RowRight || X < 2)) return -1;
  for (size_t i = 0; i < L.Tabs.size(); ++i)
    if (Contains(L.Tabs[i], Point(X, Y))) return static_cast<int32_t>(i);
  return -1;
}

void TCustomTabControl::WMSize(TMessage& M) {
  TCustomControl::WMSize(M);
  // A wider control may show more of the row: the current tab stays shown.
  if (CurrentTab() >= 0)
    ScrollTabIntoView(CurrentTab());
  else
    ClampFirstTab();
}

// Without an OnChanging handler the change is allowed.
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
  // An owner-draw handler replaces image, caption and focus rectangle alike. With owner draw on
  // but no handler set, the standard drawing below still applies.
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
  // With an image list the captions start at the left, next to the picture; without one they are
  // centered.
  C->DrawText(TabCaption(TabIndex), t, DT_SINGLELINE | DT_VCENTER | (fImages == nullptr ? DT_CENTER : 0u));
  if (Active && Focused()) {
    TRect f = R;
    Inflate(f, -3, -3);
    DrawFocusRect(C, f);
  }
}

void TCustomTabControl::Paint() {
  TCanvas* C = Canvas();
  const TRect client = Rect(0, 0, ClientWidth(), ClientHeight());
  Fill(C, client, Color());
  TRect page = DisplayRect();
  // The frame is drawn in the margin that DisplayRect leaves, so pages placed in that rectangle do
  // not cover it.
  Inflate(page, 2, 2);
  DrawEdge(C, page, EDGE_RAISED, BF_RECT);
  const TTabLayout l = Layout();
  const int32_t cur = CurrentTab();
  // The rows far from the page first; in a row, left to right.
  std::vector<int32_t> order;
  for (int32_t i = 0; i < static_cast<int32_t>(l.Tabs.size()); ++i) order.push_back(i);
  std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
    return l.Tabs[static_cast<size_t>(a)].Top < l.Tabs[static_cast<size_t>(b)].Top;
  });
  for (int32_t i : order) {
    TRect r = l.Tabs[static_cast<size_t>(i)];
    // A scrolled row shows the tabs between its left end and the arrows;
    // a tab cut by either end shows its visible part.
    if (l.Arrows && (r.Right <= 2 || r.Left >= l.RowRight)) continue;
    const bool active = i == cur;
    if (active) {
      Inflate(r, 2, 2);
      // The current tab grows over the page frame so the two look joined. With a row height of 19
      // its bottom moves from 21 to 24, while the frame starts at 23, so the frame's top line is
      // painted over.
      r.Bottom += 1;
    }
    // The clip region is remembered for each tab because the narrowing for a scrolled row must not
    // carry over to the next tab or to the arrows.
    const bool hadClip = C->HasClipRegion();
    const TRegion savedClip = C->ClipRegion();
    if (l.Arrows) C->IntersectClipRect(Rect(0, 0, l.RowRight, ClientHeight()));
    C->SetFont(Font());
    C->Brush()->SetStyle(bsSolid);
    C->Brush()->SetColor(Color());
    C->FillRect(r);
    if (!fOwnerDraw) {
      TRect e = r;
      DrawEdge(C, e, EDGE_RAISED, BF_LEFT | BF_TOP | BF_RIGHT);
    }
    DrawTab(i, r, active);
    // An owner-draw handler may have freed the control; neither the canvas nor any field may be
    // touched after that.
    if (!IsAlive(this)) return;
    C->SelectClipRgn(hadClip ? &savedClip : nullptr);
  }
  if (l.Arrows) {
    for (bool forward : {false, true}) {
      TRect b = ArrowRect(l, forward);
      // An arrow is greyed when the row cannot move further that way.
      const bool enabled = forward ? fFirstTab < l.MaxFirst : fFirstTab > 0;
      DrawFrameControl(C, b, DFC_BUTTON, DFCS_BUTTONPUSH | (enabled ? 0u : DFCS_INACTIVE));
      const int32_t cx = (b.Left + b.Right) / 2, cy = (b.Top + b.Bottom) / 2;
      const TPoint tri[] = {forward ? Point(cx - 2, cy - 4) : Point(cx + 2, cy - 4),
                            forward ? Point(cx + 2, cy) : Point(cx - 2, cy),
                            forward ? Point(cx - 2, cy + 4) : Point(cx + 2, cy + 4)};
      const TColor arrow = enabled ? clBtnText : clBtnShadow;
      C->Pen()->SetColor(arrow);
      C->Brush()->SetStyle(bsSolid);
      C->Brush()->SetColor(arrow);
      C->Polygon(tri);
    }
  }
}

void TCustomTabControl::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (Button == mbLeft && Enabled()) {
    const TTabLayout l = Layout();
    bool arrow = false;
    for (bool forward : {false, true})
      if (l.Arrows && Contains(ArrowRect(l, forward), Point(X, Y))) {
        arrow = true;
        // At either end the clamp returns the same offset, so the click does nothing but still
        // counts as an arrow click and picks no tab.
        const int32_t first = std::clamp(fFirstTab + (forward ? 1 : -1), 0, l.MaxFirst);
        if (first != fFirstTab) {
          fFirstTab = first;
          Invalidate();
        }
      }
    const int32_t i = arrow ? -1 : TabAt(l, X, Y);
    if (i >= 0) {
      if (CanFocus() && !Focused()) SetFocus();
      if (i != CurrentTab()) UserSelectTab(i);
      // Runs even if the tab was already current, so clicking a tab cut off at the end brings it
      // fully into view. Selecting may run handlers that free the control, hence the check.
      if (IsAlive(this)) ScrollTabIntoView(CurrentTab());
    }
  }
  if (IsAlive(this)) TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TCustomTabControl::KeyDown(uint16_t& Key, TShiftState Shift) {
  TCustomControl::KeyDown(Key, Shift);
  const int32_t n = TabCount();
  if (n == 0) return;
  int32_t i = CurrentTab();
  // With no current tab, i is -1 and either key leads to tab 0.
  if (Key == VK_LEFT)
    i = std::max(0, i - 1);
  else if (Key == VK_RIGHT)
    i = std::min(n - 1, i + 1);
  else
    return;
  // The key is used up even at the end of the row, where the selection stays as it is.
  Key = 0;
  if (i != CurrentTab()) UserSelectTab(i);
}

// Asks for the arrow keys, which dialog navigation would otherwise take before KeyDown sees them.
void TCustomTabControl::WMGetDlgCode(TMessage& M) { M.Result = DLGC_WANTARROWS; }

// ---------------------------------------------------------------------------
// TPageControl

TPageControl::TPageControl(TComponent* AOwner) : TCustomTabControl(AOwner) {}

TPageControl::~TPageControl() {
  Destroying();
  // Sheets destroyed after this point find no page control and do not call back into a
  // half-destroyed object.
  for (TTabSheet* s : fPages) s->fPageControl = nullptr;
}

TTabSheet* TPageControl::Pages(int32_t Index) const {
  if (Index < 0 || Index >= PageCount()) IndexError(Index);
  return fPages[static_cast<size_t>(Index)];
}

void TPageControl::InsertPage(TTabSheet* Page) {
  fPages.push_back(Page);
  Page->fPageControl = this;
  // The page is hidden first, and only SetActivePage shows it again. The first page with a visible
  // tab becomes active by itself when none is.
  Page->SetVisible(false);
  if (fActivePage == nullptr && Page->TabVisible())
    SetActivePage(Page);
  else
    PagesChanged();
}

void TPageControl::RemovePage(TTabSheet* Page) {
  auto it = std::find(fPages.begin(), fPages.end(), Page);
  if (it == fPages.end()) return;
  // The successor must be found while Page is still in the list, since the search starts from its
  // index. It wraps around: removing the last of three pages leads to the first.
  TTabSheet* next = fActivePage == Page ? FindNextPage(Page, true, true) : fActivePage;
  fPages.erase(it);
  Page->fPageControl = nullptr;
  // The search comes back to Page itself when no other tab is visible; then no page stays active.
  if (next == Page) next = nullptr;
  if (ComponentState().Contains(csDestroying)) return;
  if (fActivePage == Page) {
    // Cleared first so that SetActivePage does not treat the removed sheet as the old page and
    // hide it or move focus on its account.
    fActivePage = nullptr;
    SetActivePage(next);
  }
  PagesChanged();
}

// Common follow-up to a change in the list or in tab visibility: moves the activation off a page
// whose tab is hidden, then lays out and repaints.
void TPageControl::PagesChanged() {
  if (ComponentState().Contains(csDestroying)) return;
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

// Maps a tab index, which skips hidden tabs, to its page. The counter goes up only for visible
// tabs because the left side of the && is tested first. Returns null past the end.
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

// Switches pages without asking or telling the change handlers; UserSelectTab adds those for the
// user's actions. A page of another control is ignored, and null leaves no page shown.
void TPageControl::SetActivePage(TTabSheet* Page) {
  if (Page != nullptr && Page->fPageControl != this) return;
  if (Page == fActivePage) return;
  TTabSheet* old = fActivePage;
  TWinControl* focused = FindControl(GetFocus());
  // The keyboard focus never stays on a control of the page that hides.
  const bool focusLeaves = old != nullptr && focused != nullptr && old->ContainsControl(focused);
  fActivePage = Page;
  if (Page != nullptr) {
    // The new page gets its bounds before it is shown, so it does not appear at an old size.
    Page->SetBoundsRect(DisplayRect());
    Page->SetVisible(true);
    Page->BringToFront();
  }
  if (focusLeaves) {
    // The new page's first control, else the tab row.
    TWinControl* first = Page != nullptr ? Page->FindNextControl(nullptr, true, true, false) : nullptr;
    if (first != nullptr && first->CanFocus())
      first->SetFocus();
    else if (CanFocus())
      SetFocus();
  }
  // Hidden only after the focus has moved away. Focus changes can run handlers, so the old page
  // may be gone by now.
  if (old != nullptr && IsAlive(old)) old->SetVisible(false);
  // The current tab always shows: its row goes next to the page, a
  // scrolled row brings it into view (the row order can change the page
  // area of a multi-line control).
  if (Page != nullptr) ScrollTabIntoView(Page->TabIndex());
  if (MultiLine() && Page != nullptr) Page->SetBoundsRect(DisplayRect());
  Invalidate();
}

int32_t TPageControl::ActivePageIndex() const { return fActivePage != nullptr ? fActivePage->PageIndex() : -1; }

void TPageControl::SetActivePageIndex(int32_t v) {
  if (v < 0 || v >= PageCount()) {
    // An index out of range deactivates the current page instead of raising an error, unlike
    // Pages.
    SetActivePage(nullptr);
    return;
  }
  SetActivePage(fPages[static_cast<size_t>(v)]);
}

// Searches cyclically and tries the starting page last, so it can return CurrentPage when nothing
// else qualifies. Without a current page the start is chosen so that the first step lands on page
// 0 going forward, or on the last page going back.
TTabSheet* TPageControl::FindNextPage(TTabSheet* CurrentPage, bool GoForward, bool CheckTabVisible) const {
  if (fPages.empty()) return nullptr;
  const int32_t n = PageCount();
  int32_t start = CurrentPage != nullptr ? CurrentPage->PageIndex() : (GoForward ? n - 1 : 0);
  if (start < 0) start = GoForward ? n - 1 : 0;
  int32_t i = start;
  for (int32_t k = 0; k < n; ++k) {
    i = GoForward ? (i + 1) % n : (i + n - 1) % n;
    TTabSheet* s = fPages[static_cast<size_t>(i)];
    if (!CheckTabVisible || s->TabVisible()) return s;
  }
  return nullptr;
}

void TPageControl::UserSelectTab(int32_t Index) {
  TTabSheet* page = VisiblePage(Index);
  if (page == nullptr || page == fActivePage) return;
  // OnChanging can refuse the switch, or its handler can free the control; both end it before
  // anything has changed.
  if (!CanChange() || !IsAlive(this)) return;
  SetActivePage(page);
  Change();
}

void TPageControl::SelectNextPage(bool GoForward) {
  TTabSheet* p = FindNextPage(fActivePage, GoForward, true);
  if (p != nullptr && p != fActivePage) UserSelectTab(p->TabIndex());
}

void TPageControl::CMDialogKey(TMessage& M) {
  TWinControl* focused = FindControl(GetFocus());
  if (M.WParam == VK_TAB && GetKeyState(VK_CONTROL) < 0 && focused != nullptr &&
      (focused == this || ContainsControl(focused))) {
    // A negative key state means the key is down. Ctrl+Tab goes forward, Ctrl+Shift+Tab back, and
    // only while the focus is on this control or inside it.
    SelectNextPage(GetKeyState(VK_SHIFT) >= 0);
    M.Result = 1;
    return;
  }
  TCustomTabControl::CMDialogKey(M);
}

void TPageControl::AlignControls(TControl* AControl, TRect& R) {
  (void)AControl;
  R = DisplayRect();
  // Hidden sheets are sized too, so every page already fits when it is activated.
  for (TTabSheet* s : fPages) s->SetBoundsRect(R);
  TCustomTabControl::AlignControls(AControl, R);
}

void TPageControl::WMSize(TMessage& M) {
  TCustomTabControl::WMSize(M);
  for (TTabSheet* s : fPages) s->SetBoundsRect(DisplayRect());
}

}  // namespace plat
