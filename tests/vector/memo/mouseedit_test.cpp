// In-place editing started and ended with the mouse: a double-click on a
// text opens its editor, a press elsewhere ends it keeping what was typed,
// and a memo put with the mouse opens its editor at once.
#include <gtest/gtest.h>

#include "imaging/vector/textcontrol.h"
#include "tests/platform/controls/controls_helpers.h"
#include "tests/vector/interaction/mousefixture.h"

using namespace ie;

namespace {

class MouseEdit : public mousetest::TMouseFixture {};

}  // namespace

TEST_F(MouseEdit, DoubleClickOpensTheEditorAndAPressElsewhereEndsIt) {
  Mode({miObjectSelect});
  const int32_t h = v->AddNewObject(iekMEMO, TRect{20, 20, 150, 80}, clBlack);
  v->SetObjText(h, "memo");
  Click(60, 50);
  DoubleClick(60, 50);
  Release(60, 50);
  plat::test::Flush();
  ASSERT_TRUE(v->IsEditMode());
  EXPECT_EQ(v->ObjTextEditMode(), h);
  TIETextControl* m = v->MemoEdit();
  ASSERT_TRUE(m->Visible());
  QWidget* w = WidgetOf(m);
  plat::test::KeyTo(w, Qt::Key_End, QString(), Qt::ControlModifier);
  plat::test::TypeInto(w, " typed");
  Click(250, 150);
  EXPECT_FALSE(v->IsEditMode());
  EXPECT_FALSE(m->Visible());
  EXPECT_EQ(v->ObjText(h), "memo typed");
}

TEST_F(MouseEdit, AMemoPutWithTheMouseIsEditedAtOnce) {
  ASSERT_TRUE(v->ObjEditOnNewText());
  Mode({miPutMemo});
  Drag(30, 30, 200, 120);
  ASSERT_EQ(v->ObjectsCount(), 1);
  const int32_t h = Top();
  EXPECT_EQ(v->ObjTextEditMode(), h);
  ASSERT_TRUE(v->MemoEdit()->Visible());
  plat::test::TypeInto(WidgetOf(v->MemoEdit()), "new");
  v->SetObjTextEditMode(-1);
  EXPECT_EQ(v->ObjText(h), "new");
}
