// Track bars and up-down buttons (declared in comctrls.h).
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

void TTrackBar::SetMin(int32_t v) {
  fMin = v;
  // The opposite limit is dragged along because std::clamp in SetPosition needs fMin at or below
  // fMax. With a range of 0 to 10 and position 3, SetMin(5) also moves the position to 5 and fires
  // OnChange.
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

void TTrackBar::SetPosition(int32_t v) {
  v = std::clamp(v, fMin, fMax);
  // An unchanged value ends here, so OnChange reports real moves. The new value is stored before
  // Changed runs, so a handler reads it.
  if (v == fPosition) return;
  fPosition = v;
  Invalidate();
  Changed();
}

void TTrackBar::SetFrequency(int32_t v) {
  fFrequency = v;
  Invalidate();
}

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
  fThumbLength = std::max(v, 4);
  Invalidate();
}

void TTrackBar::SetSliderVisible(bool v) {
  fSliderVisible = v;
  Invalidate();
}

void TTrackBar::SetTick(int32_t Value) {
  // Ticks at the limits are left out because Paint draws those two itself; repeated values are
  // kept.
  if (Value > fMin && Value < fMax) fTicks.push_back(Value);
  Invalidate();
}

bool TTrackBar::TicksBefore() const {
  return fTickStyle != tsNone && (fTickMarks == tmTopLeft || fTickMarks == tmBoth);
}
bool TTrackBar::TicksAfter() const {
  return fTickStyle != tsNone && (fTickMarks == tmBottomRight || fTickMarks == tmBoth);
}

// The thumb's extent along the channel.
int32_t TTrackBar::ThumbBreadth() const { return std::max(5, fThumbLength / 2 + 1); }

// The offset of 8 or 2 must match the one in ThumbRect, or the channel leaves the middle of the
// thumb; 8 makes room for ticks on the near side. Thumb length 20 without those ticks gives a
// middle of 2 + 10 = 12 and a channel from 10 to 14.
TRect TTrackBar::ChannelRect() const {
  const bool h = fOrientation == trHorizontal;
  const int32_t along = h ? ClientWidth() : ClientHeight();
  const int32_t start = (TicksBefore() ? 8 : 2);
  const int32_t mid = start + fThumbLength / 2;
  const int32_t inset = 8;
  if (h) return Rect(inset, mid - 2, std::max(inset, along - inset), mid + 2);
  return Rect(mid - 2, inset, mid + 2, std::max(inset, along - inset));
}

// Maps the position onto the channel length less the thumb's breadth, so at fMax the thumb ends
// flush with the channel. In a channel 134 long, thumb length 20 means breadth 11 and travel 123;
// position 5 of 0 to 10 gives 5 * 123 / 10 = 61. The product is 64-bit because it can exceed 32
// bits before the division.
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

// The inverse of ThumbRect, taking an offset from the channel's start. Adding len / 2 rounds to
// the nearest position: with travel 123 and range 10, offset 61 gives (610 + 61) / 123 = 5.
// Without travel or range it returns fMin, which avoids a division by zero.
int32_t TTrackBar::PositionAt(int32_t Offset) const {
  const TRect ch = ChannelRect();
  const int32_t len = (fOrientation == trHorizontal ? ch.Width() : ch.Height()) - ThumbBreadth();
  const int32_t range = fMax - fMin;
  if (len <= 0 || range <= 0) return fMin;
  const int64_t o = std::clamp(Offset, 0, len);
  return fMin + static_cast<int32_t>((o * range + len / 2) / len);
}

void TTrackBar::Dispatch(TMessage& M) {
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
  // BF_ADJUST shrinks ch to the inside of the edge, so the fill leaves the edge standing. Ticks
  // need the full channel, fetched again into c.
  DrawEdge(C, ch, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
  Fill(C, ch, clWindow);
  const bool h = fOrientation == trHorizontal;
  const TRect c = ChannelRect();
  const TRect th0 = ThumbRect();
  const int32_t b = ThumbBreadth();
  auto tickAt = [&](int32_t v, int32_t size) {
    const int32_t len = (h ? c.Width() : c.Height()) - b;
    const int32_t range = std::max(1, fMax - fMin);
    // Half the thumb's breadth puts the mark where the thumb's centre stands at value v.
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
    // The counter is 64-bit so that stepping past a limit near the largest int32_t ends the loop
    // instead of overflowing. A range of 0 to 10 with frequency 3 marks 0, 3, 6 and 9; the mark at
    // 10 comes from the block below.
    for (int64_t v = fMin; v <= fMax; v += fFrequency) tickAt(static_cast<int32_t>(v), 3);
  }
  if (fTickStyle != tsNone) {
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
  if (Button != mbLeft || !Enabled() || !IsAlive(this)) return;
  if (CanFocus() && TabStop() && !Focused()) SetFocus();
  const TRect t = ThumbRect();
  const bool h = fOrientation == trHorizontal;
  const int32_t v = h ? X : Y;
  if (Contains(t, Point(X, Y))) {
    fDragging = true;
    // Remembers where the thumb was grabbed, so it does not jump under the pointer: with the thumb
    // at 69 and a press at 73 this is 4.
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
    // Taking off the grab offset and the channel's start gives the offset PositionAt expects: 73 -
    // 4 - 8 = 61.
    SetPosition(PositionAt((h ? X : Y) - fDragOffset - (h ? ch.Left : ch.Top)));
  }
  // OnChange may have destroyed the control during SetPosition.
  if (IsAlive(this)) TCustomControl::MouseMove(Shift, X, Y);
}

void TTrackBar::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (Button == mbLeft) fDragging = false;
  TCustomControl::MouseUp(Button, Shift, X, Y);
}

void TTrackBar::KeyDown(uint16_t& Key, TShiftState Shift) {
  // The base class sees the key first, and what it leaves in Key is acted on.
  TCustomControl::KeyDown(Key, Shift);
  switch (Key) {
    case VK_LEFT:
    case VK_UP: SetPosition(fPosition - fLineSize); break;
    case VK_RIGHT:
    case VK_DOWN: SetPosition(fPosition + fLineSize); break;
    case VK_PRIOR: SetPosition(fPosition - fPageSize); break;
    case VK_NEXT: SetPosition(fPosition + fPageSize); break;
    case VK_HOME: SetPosition(fMin); break;
    case VK_END: SetPosition(fMax); break;
    default: return;
  }
  Key = 0;
}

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
  // fMin above fMax is allowed and reverses the direction, so the limits are put in order before
  // clamping. Neither OnChanging nor OnClick fires here.
  fPosition = std::clamp(v, std::min(fMin, fMax), std::max(fMin, fMax));
  Invalidate();
}

void TUpDown::SetOrientation(TUDOrientation v) {
  fOrientation = v;
  Invalidate();
}

TUDBtnType TUpDown::ButtonAt(int32_t X, int32_t Y) const {
  // Up (or right) is "next".
  if (fOrientation == udVertical) return Y < Height() / 2 ? btNext : btPrev;
  return X >= Width() / 2 ? btNext : btPrev;
}

// OnChanging can refuse the step. With fMin above fMax the step changes sign, so btNext still
// moves towards fMax. Passing a limit lands on the opposite one when wrapping: in 0 to 10 with
// increment 3, position 9 goes to 12 and then to 0, or to 10 without fWrap. OnClick fires even
// when the position stays put.
void TUpDown::ButtonPressed(TUDBtnType Button) {
  bool allow = true;
  if (OnChanging) OnChanging(this, allow);
  if (!allow || !IsAlive(this)) return;
  const int32_t lo = std::min(fMin, fMax), hi = std::max(fMin, fMax);
  const int64_t step = static_cast<int64_t>(fIncrement) * (fMin <= fMax ? 1 : -1);
  int64_t p = static_cast<int64_t>(fPosition) + (Button == btNext ? step : -step);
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
  // Index 0 is the btNext button and 1 the btPrev one, the same numbering as fPressed, where -1
  // means none.
  for (int k = 0; k < 2; ++k) {
    TRect r = k == 0 ? a : b;
    const bool pushed = fPressed == k;
    DrawFrameControl(C, r, DFC_BUTTON,
                     DFCS_BUTTONPUSH | (pushed ? DFCS_PUSHED : 0u) | (Enabled() ? 0u : DFCS_INACTIVE));
    const TRect rr = k == 0 ? a : b;
    const int32_t cx = (rr.Left + rr.Right) / 2 + (pushed ? 1 : 0), cy = (rr.Top + rr.Bottom) / 2 + (pushed ? 1 : 0);
    C->Pen()->SetStyle(psSolid);
    C->Pen()->SetColor(Enabled() ? clBtnText : clGrayText);
    // Three strokes widen away from the tip, which points up or right for index 0 and down or left
    // for index 1.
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
  fPressed = b == btNext ? 0 : 1;
  Invalidate();
  ButtonPressed(b);
  // The first step was immediate; repeating starts after 400 ms, unless a handler destroyed the
  // control.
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
  // A tick that arrives after the release finds fPressed at -1 and is dropped.
  if (M.WParam != kRepeatTimer || fPressed < 0) return;
  // Held down: repeat faster.
  SetTimer(kRepeatTimer, 100);
  // Comes after the timer is reset because its handlers may destroy the control.
  ButtonPressed(fPressed == 0 ? btNext : btPrev);
}

}  // namespace plat
