// In-place editing of text and memo objects in a shown vector view: the
// editor laid over the object under zoom and scroll, typing through key
// events, Enter and Escape, the text written back, the memo's format
// exchange and the memo's grown height.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "imaging/model/iebitmap.h"
#include "imaging/vector/redarazvect.h"
#include "imaging/vector/textcontrol.h"
#include "imaging/vector/textobjects.h"
#include "imaging/vector/vectorunit.h"
#include "tests/platform/controls/controls_helpers.h"

using namespace ie;
using namespace plat;
using plat::test::Flush;
using plat::test::KeyTo;
using plat::test::LineOf;
using plat::test::TypeInto;

namespace {

const bool kUnitStarted = (IEInitVectorUnit(), true);

class TEditVect : public TRedarAzVect {
 public:
  using TRedarAzVect::TRedarAzVect;
  TIEEdit* TextEdit() const { return fTextEdit; }
};

// A 300 x 200 view in a shown form over a 400 x 300 white image, with a
// log of the editing events.
struct Shown {
  std::unique_ptr<TForm> form;
  TEditVect* v = nullptr;
  std::vector<std::string> log;
  Shown() {
    form = std::make_unique<TForm>(nullptr);
    form->SetBounds(0, 0, 400, 300);
    v = new TEditVect(form.get());
    v->SetBorderStyle(bsNone);
    v->SetParent(form.get());
    v->SetBounds(0, 0, 300, 200);
    form->Show();
    Flush();
    v->IEBitmap()->Allocate(400, 300, ie24RGB);
    v->IEBitmap()->Fill(0xFFFFFF);
    v->Update();
    v->SetObjFontName(-1, "DejaVu Sans");
    v->SetObjFontHeight(-1, -20);
    v->OnActivateTextEdit = [this](TObject*) { log.push_back("activate"); };
    v->OnTextEdit = [this](TObject*, int32_t h, TWinControl*) { log.push_back("edit " + std::to_string(h)); };
    v->OnDeactivateTextEdit = [this](TObject*) { log.push_back("deactivate"); };
    v->OnVectorialChanged = [this](TObject*) { log.push_back("changed"); };
    Flush();
  }
  TRect Bounds(TWinControl* c) const { return TRect{c->Left(), c->Top(), c->Left() + c->Width(), c->Top() + c->Height()}; }
};

}  // namespace

TEST(InPlaceEdit, TextEditorFollowsZoomAndScrollAndEnterWritesTheText) {
  Shown s;
  TEditVect& v = *s.v;
  const int32_t h = v.AddNewObject(iekTEXT, TRect{100, 100, 180, 130}, clBlack);
  v.SetObjText(h, "abc");
  v.SetZoom(200);
  v.SetViewX(100);
  v.SetViewY(80);
  Flush();
  v.SetObjTextEditMode(h);
  Flush();
  TIEEdit* e = v.TextEdit();
  ASSERT_TRUE(e->Visible());
  EXPECT_TRUE(v.IsEditMode());
  EXPECT_EQ(v.ObjTextEditMode(), h);
  EXPECT_EQ(v.SelObjectsCount(), 1);
  const int32_t left = v.ObjXBmp2Scr(100, 0), top = v.ObjYBmp2Scr(100, 0);
  EXPECT_EQ(s.Bounds(e), (TRect{left, top, left + 160, top + 60}));
  EXPECT_EQ(e->Font()->Height(), -40);
  EXPECT_EQ(e->Text(), "abc");
  // The focus the view gains goes on to the editor.
  v.SetFocus();
  Flush();
  EXPECT_TRUE(e->Focused());
  // Scrolling moves the editor with the object.
  v.SetViewX(120);
  Flush();
  EXPECT_EQ(e->Left(), left - 20);

  KeyTo(LineOf(e), Qt::Key_End);
  TypeInto(LineOf(e), "de");
  EXPECT_EQ(v.ObjText(h), "abc");  // written back when the edit ends
  KeyTo(LineOf(e), Qt::Key_Return);
  EXPECT_FALSE(v.IsEditMode());
  EXPECT_FALSE(e->Visible());
  EXPECT_EQ(v.ObjText(h), "abcde");
  ASSERT_GE(s.log.size(), 4u);
  EXPECT_EQ(s.log[0], "activate");
  EXPECT_EQ(s.log[1], "edit " + std::to_string(h));
  EXPECT_EQ(s.log[2], "deactivate");
  EXPECT_EQ(s.log[3], "changed");
}

TEST(InPlaceEdit, EscapeUndoesTheTextEditorsLastChange) {
  Shown s;
  TEditVect& v = *s.v;
  const int32_t h = v.AddNewObject(iekTEXT, TRect{10, 10, 150, 40}, clBlack);
  v.SetObjText(h, "abc");
  v.SetObjTextEditMode(h);
  Flush();
  TIEEdit* e = v.TextEdit();
  KeyTo(LineOf(e), Qt::Key_End);
  TypeInto(LineOf(e), "x");
  EXPECT_EQ(e->Text(), "abcx");
  KeyTo(LineOf(e), Qt::Key_Escape);
  EXPECT_FALSE(v.IsEditMode());
  EXPECT_EQ(v.ObjText(h), "abc");
}

TEST(InPlaceEdit, EditedTextShowsOnlyAFrameAndLockedTextStartsNoEditor) {
  Shown s;
  TEditVect& v = *s.v;
  const int32_t h = v.AddNewObject(iekTEXT, TRect{20, 20, 120, 60}, clBlack);
  v.SetObjText(h, "HHHH");
  v.SetObjPenStyle(h, psClear);
  v.SetObjBrushStyle(h, bsClear);
  v.SetObjTextEditMode(h);
  TIEBitmap b(200, 100, ie24RGB);
  b.Fill(0xFFFFFF);
  v.DrawObjectsToBitmap(&b, false, false);
  // Nothing inside the frame: the editor shows the text.
  for (int32_t y = 25; y < 55; ++y)
    for (int32_t x = 25; x < 115; ++x) ASSERT_EQ(b.GetPixels_ie24RGB(x, y).r, 255) << x << "," << y;
  v.SetObjTextEditMode(-1);
  EXPECT_FALSE(v.IsEditMode());

  v.SetObjTextEditable(h, false);
  v.SetObjTextEditMode(h);
  EXPECT_FALSE(v.IsEditMode());
  EXPECT_FALSE(v.TextEdit()->Visible());
  EXPECT_TRUE(s.log.empty() || s.log.back() != "activate");
}

TEST(InPlaceEdit, MemoIsLentToTheEditorAndTakenBackWithItsFormats) {
  Shown s;
  TEditVect& v = *s.v;
  const int32_t h = v.AddNewObject(iekMEMO, TRect{20, 20, 140, 50}, clBlack);
  v.SetObjText(h, "hi");
  v.SetObjTextAutoSize(h, true);
  v.SetZoom(200);
  Flush();
  v.SetObjTextEditMode(h);
  Flush();
  TIETextControl* m = v.MemoEdit();
  ASSERT_TRUE(m->Visible());
  EXPECT_EQ(m->Text(), "hi");
  EXPECT_DOUBLE_EQ(m->Zoom, 2.0);
  EXPECT_EQ(m->Width(), 241);
  // While lent, the object holds nothing of the text.
  EXPECT_EQ(v.ObjText(h), "");

  bool moved = false;
  v.SetOnTextEditCursorMoved([&](TObject*) { moved = true; });
  ASSERT_TRUE(v.OnTextEditCursorMoved());
  v.OnTextEditCursorMoved()(nullptr);
  EXPECT_TRUE(moved);

  QWidget* w = WidgetOf(m);
  KeyTo(w, Qt::Key_End, QString(), Qt::ControlModifier);
  KeyTo(w, Qt::Key_Return);  // a new line in a memo
  // The format exchange: what the editor inserts, and a new format for
  // what is typed next.
  std::unique_ptr<TIEMemoEditCharInfo> info = v.MemoEditingGetCharInfo();
  EXPECT_EQ(info->Font->Name(), "DejaVu Sans");
  EXPECT_EQ(info->Font->Height(), -20);
  EXPECT_EQ(info->Align, iejLeft);
  info->Font->SetStyle({fsBold});
  info->Align = iejCenter;
  v.MemoEditingSetCharInfo(info.get());
  EXPECT_TRUE(v.MemoEditingGetCharInfo()->Font->Style().Contains(fsBold));
  EXPECT_EQ(v.MemoEditingGetCharInfo()->Align, iejCenter);

  TypeInto(w, "more words to grow the memo well beyond its box");
  EXPECT_TRUE(v.IsEditMode());
  KeyTo(w, Qt::Key_Escape);
  EXPECT_FALSE(v.IsEditMode());
  EXPECT_FALSE(m->Visible());
  EXPECT_EQ(m->TextLength(), 0);
  const TIEVObject& o = v.GetObjRecord(h);
  EXPECT_EQ(*o.Text, "hi\nmore words to grow the memo well beyond its box");
  ASSERT_TRUE(o.TextFormat.has_value());
  EXPECT_GE(o.TextFormat->size(), 2u);
  EXPECT_NE(o.TextFormatRef->front(), o.TextFormatRef->back());
  EXPECT_EQ(o.TextFormatRef->size(), o.Text->size());
  // Auto-size: the frame takes the editor's grown height (in bitmap units).
  EXPECT_GT(o.y2, 50);
  EXPECT_EQ(s.log.back(), "changed");
}

TEST(InPlaceEdit, ViewGoesAwayWhileAMemoIsEdited) {
  Shown s;
  const int32_t h = s.v->AddNewObject(iekMEMO, TRect{20, 20, 140, 50}, clBlack);
  s.v->SetObjText(h, "kept");
  s.v->SetObjTextEditMode(h);
  Flush();
  ASSERT_TRUE(s.v->IsEditMode());
  s.log.clear();
  s.form.reset();
  EXPECT_EQ(s.log, (std::vector<std::string>{"deactivate", "changed"}));
}

TEST(InPlaceEdit, AutoSizedTextGrowsWhileTypedAndFitsItsTextAtTheEnd) {
  Shown s;
  TEditVect& v = *s.v;
  const int32_t h = v.AddNewObject(iekTEXT, TRect{10, 10, 30, 40}, clBlack);
  v.SetObjText(h, "ab");
  v.SetObjTextAutoSize(h, true);
  v.SetObjTextEditMode(h);
  Flush();
  TIEEdit* e = v.TextEdit();
  KeyTo(LineOf(e), Qt::Key_End);
  TypeInto(LineOf(e), "WWWW");
  // While typing the box keeps one "M" of room past the text.
  const int32_t typing = v.GetObjRecord(h).x2;
  EXPECT_GT(typing, 60);
  KeyTo(LineOf(e), Qt::Key_Return);
  const int32_t ended = v.GetObjRecord(h).x2;
  EXPECT_LT(ended, typing);
  v.StretchTextRect(h);
  EXPECT_EQ(v.GetObjRecord(h).x2, ended);
  EXPECT_EQ(v.ObjText(h), "abWWWW");
}
