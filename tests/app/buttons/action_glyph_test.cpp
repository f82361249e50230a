#include <gtest/gtest.h>

#include <memory>

#include "app/controls/colorpickerbutton.h"
#include "app/controls/lbbutton.h"
#include "app/controls/lbspeedbutton.h"
#include "platform/services/actnlist.h"
#include "platform/services/imglist.h"
#include "platform/windowing/forms.h"

namespace hair {
namespace {

// An action list whose 12 x 10 pictures are: 0 green, 1 blue with a
// transparent (olive) left half.
struct Actions {
  std::unique_ptr<TForm> Form = std::make_unique<TForm>(nullptr);
  plat::TImageList* Images = new plat::TImageList(Form.get(), 12, 10);
  plat::TActionList* List = new plat::TActionList(Form.get());
  plat::TAction* Action = new plat::TAction(Form.get());
  Actions() {
    for (TColor c : {clLime, clBlue}) {
      TBitmap b(12, 10, pf24bit);
      b.Canvas()->Brush()->SetColor(c);
      b.Canvas()->FillRect(Rect(0, 0, 12, 10));
      if (c == clBlue) {
        b.Canvas()->Brush()->SetColor(clOlive);
        b.Canvas()->FillRect(Rect(0, 0, 6, 10));
      }
      Images->AddMasked(&b, clOlive);
    }
    List->SetImages(Images);
    Action->SetActionList(List);
    Action->SetCaption("Tint");
  }
};

TBitmap* GlyphOf(TControl* C) {
  if (auto* b = dynamic_cast<TLbButton*>(C)) return b->Glyph();
  if (auto* b = dynamic_cast<TLbSpeedButton*>(C)) return b->Glyph();
  return dynamic_cast<TColorPickerButton*>(C)->Glyph();
}

int32_t CellsOf(TControl* C) {
  if (auto* b = dynamic_cast<TLbButton*>(C)) return b->NumGlyphs();
  if (auto* b = dynamic_cast<TLbSpeedButton*>(C)) return b->NumGlyphs();
  return dynamic_cast<TColorPickerButton*>(C)->NumGlyphs();
}

// A linked action with a valid picture gives an empty glyph that picture on
// the key colour; a glyph of the button's own, an index outside the list or
// a list without pictures leave the glyph alone.
TEST(ActionGlyphs, AnEmptyGlyphTakesTheActionsPicture) {
  enum Kind { kPush, kSpeed, kPicker };
  for (Kind kind : {kPush, kSpeed, kPicker}) {
    SCOPED_TRACE(kind);
    Actions a;
    a.Action->SetImageIndex(1);
    auto make = [&]() -> TControl* {
      TControl* c = kind == kPush    ? static_cast<TControl*>(new TLbButton(a.Form.get()))
                    : kind == kSpeed ? static_cast<TControl*>(new TLbSpeedButton(a.Form.get()))
                                     : static_cast<TControl*>(new TColorPickerButton(a.Form.get()));
      c->SetParent(a.Form.get());
      return c;
    };

    TControl* linked = make();
    linked->SetAction(a.Action);
    EXPECT_EQ(linked->Caption(), "Tint");
    TBitmap* g = GlyphOf(linked);
    ASSERT_EQ(g->Width(), 12);
    ASSERT_EQ(g->Height(), 10);
    EXPECT_EQ(g->Canvas()->Pixels(2, 5), static_cast<TColor>(RGB(255, 0, 255)));  // transparent half
    EXPECT_EQ(g->Canvas()->Pixels(9, 5), clBlue);
    EXPECT_EQ(CellsOf(linked), 1);

    // The glyph is taken once: a later picture index leaves it.
    a.Action->SetImageIndex(0);
    EXPECT_EQ(GlyphOf(linked)->Canvas()->Pixels(9, 5), clBlue);

    TControl* own = make();
    TBitmap mine(20, 20, pf24bit);
    mine.Canvas()->Brush()->SetColor(clRed);
    mine.Canvas()->FillRect(Rect(0, 0, 20, 20));
    if (kind == kPush) dynamic_cast<TLbButton*>(own)->SetGlyph(&mine);
    if (kind == kSpeed) dynamic_cast<TLbSpeedButton*>(own)->SetGlyph(&mine);
    if (kind == kPicker) dynamic_cast<TColorPickerButton*>(own)->SetGlyph(&mine);
    own->SetAction(a.Action);
    EXPECT_EQ(GlyphOf(own)->Width(), 20);

    a.Action->SetImageIndex(2);  // outside the list
    TControl* outside = make();
    outside->SetAction(a.Action);
    EXPECT_TRUE(GlyphOf(outside)->Empty());

    a.Action->SetImageIndex(0);
    a.List->SetImages(nullptr);
    TControl* noImages = make();
    noImages->SetAction(a.Action);
    EXPECT_TRUE(GlyphOf(noImages)->Empty());
  }
}

}  // namespace
}  // namespace hair
