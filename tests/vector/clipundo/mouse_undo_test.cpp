// The automatic undo snapshot the mouse takes at a press: kept when the
// gesture changed objects, taken back when it changed nothing.
#include <gtest/gtest.h>

#include "imaging/processing/proc.h"
#include "tests/vector/interaction/mousefixture.h"

using namespace mousetest;

using VectMouseUndo = TMouseFixture;

TEST_F(VectMouseUndo, DragIsUndoneAndAPlainClickLeavesNoSnapshot) {
  for (TIEVUndoMode mode : {ieumSeparated, ieumShared}) {
    SCOPED_TRACE(mode);
    v->RemoveAllObjects();
    v->ObjClearAllUndo();
    v->SetObjAutoUndo(true);
    v->SetObjUndoMode(mode);
    const int32_t b = v->AddNewObject(iekBOX, Rect(150, 100, 200, 140), 0);
    v->SetObjBrushStyle(b, bsSolid);
    Mode({miObjectSelect});
    auto undoCount = [&] {
      return mode == ieumSeparated ? v->ObjUndoCount() : dynamic_cast<TRedarAzProc*>(v->Proc())->UndoCount();
    };
    auto undo = [&] {
      if (mode == ieumSeparated)
        v->ObjUndo();
      else
        dynamic_cast<TRedarAzProc*>(v->Proc())->Undo();
    };
    const int32_t before = undoCount();
    // Selecting changes no object: the press's snapshot is withdrawn.
    Click(170, 120);
    ASSERT_TRUE(v->IsSelObject(b));
    EXPECT_EQ(undoCount(), before);
    Drag(170, 120, 180, 110);
    EXPECT_EQ(Frame(b), Rect(160, 90, 210, 130));
    EXPECT_EQ(undoCount(), before + 1);
    undo();
    ASSERT_EQ(v->ObjectsCount(), 1);
    EXPECT_EQ(Frame(Top()), Rect(150, 100, 200, 140));
    if (mode == ieumShared) {
      EXPECT_EQ(v->ObjUndoCount(), 0);
    }
  }
}
