// Object undo: snapshots in the view's own list or in the processor's undo.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "imaging/processing/proc.h"
#include "imaging/vector/redarazvect.h"
#include "tests/vector/clipundo/libfixture.h"
#include "tests/vector/objects/vectfixture.h"

using namespace ie;
using namespace vecttest;

using VectUndo = VectLibTest;

namespace {

struct UndoLog {
  std::vector<TIEUndoSource> sources;
  void Attach(TRedarAzVect& v) {
    v.SetOnSaveUndo([this](TObject*, TIEUndoSource s) { sources.push_back(s); });
  }
};

std::vector<TRect> Frames(TRedarAzVect& v) {
  std::vector<TRect> r;
  for (int32_t h : ZOrder(v)) {
    const TIEVObject& o = v.GetObjRecord(h);
    r.push_back(TRect{o.x1, o.y1, o.x2, o.y2});
  }
  return r;
}

}  // namespace

// With the default limit every snapshot replaces the last; undo restores it
// as often as asked, and the snapshot stays.
TEST_F(VectUndo, LimitOneKeepsTheNewestSnapshot) {
  TTestVect v;
  UndoLog log;
  log.Attach(v);
  v.AddNewObject(iekLINE, TRect{0, 0, 10, 10}, clRed);
  v.ObjSaveUndo();
  v.AddNewObject(iekBOX, TRect{5, 5, 20, 20}, clBlue);
  v.ObjSaveUndo();
  const std::vector<TRect> saved = Frames(v);
  EXPECT_EQ(v.ObjUndoCount(), 1);
  EXPECT_EQ(log.sources, (std::vector<TIEUndoSource>{ieuObject, ieuObject}));
  for (int round = 0; round < 2; ++round) {
    v.AddNewObject(iekELLIPSE, TRect{1, 1, 4, 4}, clGreen);
    v.ObjUndo();
    EXPECT_EQ(Frames(v), saved) << round;
    EXPECT_TRUE(v.ObjCanUndo());
  }
  v.ObjClearUndo();
  EXPECT_FALSE(v.ObjCanUndo());
}

// Positions count back from the newest; one past the oldest does nothing.
TEST_F(VectUndo, PositionsCountFromTheNewest) {
  TTestVect v;
  v.SetObjUndoLimit(3);
  for (int32_t i = 1; i <= 4; ++i) {
    v.AddNewObject(iekBOX, TRect{0, 0, i, i}, clRed);
    v.ObjSaveUndo();
  }
  ASSERT_EQ(v.ObjUndoCount(), 3);
  v.ObjUndoAt(3);
  EXPECT_EQ(v.ObjectsCount(), 4);
  v.ObjUndoAt(2);  // the oldest kept: two objects
  EXPECT_EQ(v.ObjectsCount(), 2);
  v.ObjUndoAt(0);
  EXPECT_EQ(v.ObjectsCount(), 4);
  v.ObjClearAllUndo();
  EXPECT_EQ(v.ObjUndoCount(), 0);
}

// Limit 0 switches saving off: no snapshot and no event, by hand or at the
// automatic point.
TEST_F(VectUndo, LimitZeroSavesNothing) {
  TTestVect v;
  UndoLog log;
  log.Attach(v);
  v.SetObjUndoLimit(0);
  v.SetObjAutoUndo(true);
  const int32_t h = v.AddNewObject(iekLINE, TRect{0, 0, 10, 10}, clRed);
  v.ObjSaveUndo();
  v.RemoveObject(h);
  EXPECT_EQ(v.ObjUndoCount(), 0);
  EXPECT_TRUE(log.sources.empty());
}

// The automatic point saves before a removal, so undo brings the object
// back, restoring does not save on its own, and pictures come back too.
TEST_F(VectUndo, AutomaticSnapshotBeforeRemoval) {
  auto pic = MakeBitmap(5, 5, 0x0000FF, 7);
  TTestVect v;
  v.SetObjAutoUndo(true);
  const int32_t h = v.AddNewObject(iekBITMAP, TRect{2, 3, 12, 13}, clBlack);
  v.SetObjBitmap(h, pic.get());
  v.RemoveAllObjects();
  EXPECT_EQ(v.ObjectsCount(), 0);
  ASSERT_EQ(v.ObjUndoCount(), 1);
  v.ObjUndo();
  EXPECT_EQ(v.ObjUndoCount(), 1);
  ASSERT_EQ(v.ObjectsCount(), 1);
  const int32_t back = v.GetObjFromIndex(0);
  EXPECT_EQ(Frames(v)[0], (TRect{2, 3, 12, 13}));
  ASSERT_NE(v.ObjBitmap(back), nullptr);
  EXPECT_EQ(v.ObjBitmap(back)->GetPixels(2, 1), pic->GetPixels(2, 1));
}

// Shared mode keeps the snapshot in the processor's undo, which restores
// it; the view's own list stays empty.
TEST_F(VectUndo, SharedModeUsesTheProcessor) {
  TTestVect v;
  v.SetObjAutoUndo(true);
  v.SetObjUndoMode(ieumShared);
  const int32_t h = v.AddNewObject(iekBOX, TRect{0, 0, 30, 30}, clRed);
  v.RemoveObject(h);
  EXPECT_FALSE(v.ObjCanUndo());
  auto* proc = dynamic_cast<TRedarAzProc*>(v.Proc());
  ASSERT_NE(proc, nullptr);
  ASSERT_EQ(proc->UndoCount(), 1);
  proc->Undo();
  EXPECT_EQ(v.ObjectsCount(), 1);
}
