// Tab sheets, tab controls and page controls (declared in comctrls.h).
#include "platform/services/comctrls.h"

#include <algorithm>

#include "platform/core/exceptions.h"
#include "platform/core/sysutils.h"
#include "platform/graphics/blit.h"
#include "platform/services/controls_p.h"
#include "platform/windowing/controlsupport.h"

namespace plat {

using namespace ctrl_detail;

// ---------------------------------------------------------------------------
// TTabSheet

TTabSheet::TTabSheet(TComponent* AOwner) : TCustomControl(AOwner) {
  SetControlStyle({csAcceptsControls, csCaptureMouse, csClickEvents, csSetCaption, csDoubleClicks, csOpaque});
  fColor = clBtnFace;
  fVisible = false;
}

TTabSheet::~TTabSheet() {
  Destroying();
  if (fPageControl != nullptr) fPageControl->RemovePage(this);
}

void TTabSheet::SetPageControl(TPageControl* v) {
  if (v == fPageControl) return;
  if (fPageControl != nullptr) fPageControl->RemovePage(this);
  SetParent(v);
  if (v != nullptr) v->InsertPage(this);
}

int32_t TTabSheet::PageIndex() const {
  if (fPageControl == nullptr) return -1;
  const auto& p = fPageControl->fPages;
  return static_cast<int32_t>(std::find(p.begin(), p.end(), this) - p.begin());
}

void TTabSheet::SetPageIndex(int32_t v) {
  if (fPageControl == nullptr) return;
  auto& p = fPageControl->fPages;
  p.erase(std::find(p.begin(), p.end(), this));
  v = std::clamp(v, 0, static_cast<int32_t>(p.size()));
  p.insert(p.begin() + v, this);
  fPageControl->PagesChanged();
}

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
  if (fPageControl != nullptr) fPageControl->PagesChanged();
}

void TTabSheet::SetImageIndex(int32_t v) {
  fImageIndex = v;
  if (fPageControl != nullptr) fPageControl->Invalidate();
}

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
  if (fImages != nullptr) RemoveFreeNotification(fImages);
  fImages = v;
  if (v != nullptr) FreeNotification(v);
  Realign();
  Invalidate();
}

void TCustomTabControl::Notification(TComponent* AComponent, TOperation Operation) {
  TCustomControl::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == fImages) fImages = nullptr;
}

void TCustomTabControl::CMFontChanged(TMessage& M) {
  TCustomControl::CMFontChanged(M);
  Realign();
  Invalidate();
}

int32_t TCustomTabControl::RowHeight() const {
  if (fTabHeight > 0) return fTabHeight;
  int32_t h = FontLineHeight(Font()) + 6;
  if (fImages != nullptr) h = std::max(h, fImages->Height() + 4);
  return h;
}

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
      w = c->TextWidth(StripHotkey(TabCaption(i))) + 12;
      if (fImages != nullptr && TabImage(i) >= 0) w += fImages->Width() + 4;
    }
    if (i == Index) return Rect(x, 2, x + w, 2 + h);
    x += w;
  }
  return Rect(0, 0, 0, 0);
}

TRect TCustomTabControl::DisplayRect() const {
  const int32_t top = TabCount() > 0 ? RowHeight() + 2 : 0;
  TRect r = Rect(0, top, ClientWidth(), ClientHeight());
  Inflate(r, -4, -4);
  if (r.Right < r.Left) r.Right = r.Left;
  if (r.Bottom < r.Top) r.Bottom = r.Top;
  return r;
}

int32_t TCustomTabControl::IndexOfTabAt(int32_t X, int32_t Y) const {
  for (int32_t i = 0; i < TabCount(); ++i)
    if (Contains(TabRect(i), Point(X, Y))) return i;
  return -1;
}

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
  Inflate(page, 2, 2);
  DrawEdge(C, page, EDGE_RAISED, BF_RECT);
  const int32_t cur = CurrentTab();
  for (int32_t i = 0; i < TabCount(); ++i) {
    TRect r = TabRect(i);
    const bool active = i == cur;
    if (active) {
      Inflate(r, 2, 2);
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
    if (!IsAlive(this)) return;
  }
}

void TCustomTabControl::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (Button == mbLeft && Enabled()) {
    const int32_t i = IndexOfTabAt(X, Y);
    if (i >= 0) {
      if (CanFocus() && !Focused()) SetFocus();
      if (i != CurrentTab()) UserSelectTab(i);
    }
  }
  if (IsAlive(this)) TCustomControl::MouseDown(Button, Shift, X, Y);
}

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
  Key = 0;
  if (i != CurrentTab()) UserSelectTab(i);
}

// ---------------------------------------------------------------------------
// TPageControl

TPageControl::TPageControl(TComponent* AOwner) : TCustomTabControl(AOwner) {}

TPageControl::~TPageControl() {
  Destroying();
  for (TTabSheet* s : fPages) s->fPageControl = nullptr;
}

TTabSheet* TPageControl::Pages(int32_t Index) const {
  if (Index < 0 || Index >= PageCount()) IndexError(Index);
  return fPages[static_cast<size_t>(Index)];
}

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
  TTabSheet* next = fActivePage == Page ? FindNextPage(Page, true, true) : fActivePage;
  fPages.erase(it);
  Page->fPageControl = nullptr;
  if (next == Page) next = nullptr;
  if (ComponentState().Contains(csDestroying)) return;
  if (fActivePage == Page) {
    fActivePage = nullptr;
    SetActivePage(next);
  }
  PagesChanged();
}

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
  if (!CanChange() || !IsAlive(this)) return;
  SetActivePage(page);
  Change();
}

void TPageControl::SelectNextPage(bool GoForward) {
  TTabSheet* p = FindNextPage(fActivePage, GoForward, true);
  if (p != nullptr && p != fActivePage) UserSelectTab(p->TabIndex());
}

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

}  // namespace plat
