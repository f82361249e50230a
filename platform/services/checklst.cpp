/*
 * Draws a check box column beside an ordinary list and flips an item's mark from the mouse or the
 * Space key. Marks sit in a byte vector indexed like the items; it may be shorter than the list,
 * and a missing entry reads as unchecked. Input goes through Toggle, which stores the mark through
 * SetChecked and then raises OnClickCheck. That handler may destroy the control, so the input
 * methods test IsAlive before going on.
 */
#include "platform/services/checklst.h"

#include "platform/graphics/blit.h"
#include "platform/services/controls_p.h"
#include "platform/windowing/controlsupport.h"

namespace plat {

using namespace ctrl_detail;

namespace {
constexpr int32_t kBox = 13;  // the check box's side
}

TCheckListBox::TCheckListBox(TComponent* AOwner) : TCustomListBox(AOwner) {
  // Items removed take their marks with them (a cleared and refilled list
  // starts unchecked).
  TNotifyEvent listChanged = fItems->OnChange;
  fItems->OnChange = [this, listChanged](TObject* Sender) {
    if (fChecked.size() > static_cast<size_t>(Count())) fChecked.resize(static_cast<size_t>(Count()));
    if (listChanged) listChanged(Sender);
  };
}

bool TCheckListBox::Checked(int32_t Index) const {
  return Index >= 0 && Index < Count() && static_cast<size_t>(Index) < fChecked.size() &&
         fChecked[static_cast<size_t>(Index)] != 0;
}

void TCheckListBox::SetChecked(int32_t Index, bool Value) {
  if (Index < 0 || Index >= Count()) return;
  // The vector grows at the first change, not when items are added; new entries start at 0.
  if (fChecked.size() < static_cast<size_t>(Count())) fChecked.resize(static_cast<size_t>(Count()), 0);
  if ((fChecked[static_cast<size_t>(Index)] != 0) == Value) return;
  fChecked[static_cast<size_t>(Index)] = Value ? 1 : 0;
  Invalidate();
}

int32_t TCheckListBox::CheckWidth() const { return kBox + 4; }

void TCheckListBox::Toggle(int32_t Index) {
  SetChecked(Index, !Checked(Index));
  if (OnClickCheck) OnClickCheck(this);
}

void TCheckListBox::DrawItem(int32_t Index, const TRect& Rect, TOwnerDrawState State) {
  TCanvas* c = Canvas();
  // Fill changes the brush, so the item's background colour is kept here and put back before the
  // base class draws the text.
  const TColor itemBrush = c->Brush()->Color();
  // The box column keeps the list's own colour; the text part shows the
  // selection.
  Fill(c, TRect{Rect.Left, Rect.Top, Rect.Left + CheckWidth(), Rect.Bottom}, Color());
  const int32_t top = Rect.Top + (Rect.Bottom - Rect.Top - kBox) / 2;
  TRect b{Rect.Left + 2, top, Rect.Left + 2 + kBox, top + kBox};
  // BF_ADJUST shrinks b to the area inside the edge, which the next fill and the tick's
  // coordinates rely on.
  DrawEdge(c, b, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
  Fill(c, b, Enabled() ? clWindow : clBtnFace);
  if (Checked(Index)) {
    c->Pen()->SetStyle(psSolid);
    c->Pen()->SetWidth(1);
    c->Pen()->SetColor(Enabled() ? clWindowText : clGrayText);
    const int32_t x = b.Left + 1, y = b.Top + 3;
    // Three strokes, one pixel further down each time, make a thick tick.
    for (int32_t k = 0; k < 3; ++k) {
      c->MoveTo(x, y + 2 + k);
      c->LineTo(x + 2, y + 4 + k);
      c->LineTo(x + 7, y - 1 + k);
    }
  }
  TRect text = Rect;
  text.Left += CheckWidth();
  SetBrush(c, itemBrush);
  TCustomListBox::DrawItem(Index, text, State);
}

void TCheckListBox::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  const int32_t i = Button == mbLeft && Enabled() ? ItemAtPos(Point(X, Y), true) : -1;
  // The second press of a double click carries ssDouble and does not toggle again.
  if (i >= 0 && X < CheckWidth() && !Shift.Contains(ssDouble)) {
    Toggle(i);
    if (!IsAlive(this)) return;
  }
  TCustomListBox::MouseDown(Button, Shift, X, Y);
}

void TCheckListBox::KeyDown(uint16_t& Key, TShiftState Shift) {
  if (Key == VK_SPACE && !MultiSelect() && ItemIndex() >= 0) {
    Key = 0;
    Toggle(ItemIndex());
    if (IsAlive(this)) Click();
    return;
  }
  TCustomListBox::KeyDown(Key, Shift);
}

}  // namespace plat
