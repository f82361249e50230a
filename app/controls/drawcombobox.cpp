/*
 * Keeps the chosen line width apart from the list selection, so that it survives a rebuild of the
 * entries, and maps width w to entry w - 1 both when set and when clicked.
 */
#include "app/controls/drawcombobox.h"

#include <string>

namespace hair {

TLineWidthComboBox::TLineWidthComboBox(TComponent* AOwner) : TCustomComboBox(AOwner) {
  SetStyle(csOwnerDrawFixed);
  SetItemHeight(17);
  SetHeight(23);
}

void TLineWidthComboBox::SetLineWidth(int32_t v) {
  FLineWidth = v;
  // With five entries, width 5 selects index 4; width 6 fails the test and selects -1, while
  // FLineWidth still holds 6.
  SetItemIndex(v - 1 < Items()->Count() ? v - 1 : -1);
}

void TLineWidthComboBox::SetMaxLineWidth(int32_t v) {
  const int32_t width = LineWidth();
  FMaxLineWidth = v;
  BuildItems();
  SetLineWidth(width);
}

void TLineWidthComboBox::BuildItems() {
  TStrings* items = Items();
  items->BeginUpdate();
  items->Clear();
  for (int32_t i = 1; i <= FMaxLineWidth; ++i) items->Add("Ancho " + std::to_string(i));
  items->EndUpdate();
}

void TLineWidthComboBox::CreateWnd() {
  TCustomComboBox::CreateWnd();
  BuildItems();
  // Has to follow BuildItems, because SetLineWidth checks the width against the item count.
  SetLineWidth(FLineWidth);
}

void TLineWidthComboBox::Click() {
  if (ItemIndex() >= 0) FLineWidth = ItemIndex() + 1;
  TCustomComboBox::Click();
}

void TLineWidthComboBox::DrawItem(int32_t Index, const TRect& R, TOwnerDrawState State) {
  // The texts are never painted: an entry is a framed line Index + 1 pixels
  // thick.
  TCanvas* c = Canvas();
  c->FillRect(R);
  c->Pen()->SetStyle(psSolid);
  c->Pen()->SetWidth(1);
  c->Pen()->SetColor(clGray);
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(Color());
  c->Rectangle(R.Left + 4, R.Top + 2, R.Right - 4, R.Bottom - 2);
  c->Pen()->SetWidth(Index + 1);
  const int32_t y = R.Top + (R.Bottom - R.Top) / 2;
  // Index 4 gives a 5-pixel pen and ends inset by 11 pixels, so thicker lines start further in.
  c->MoveTo(R.Left + 6 + (Index + 1), y);
  c->LineTo(R.Right - 6 - (Index + 1), y);
}

}  // namespace hair
