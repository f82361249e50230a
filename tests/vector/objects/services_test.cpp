// The vector view's services that later parts of the library provide fail
// with a clear "not available" error and change nothing; the pieces of them
// that need no such service work: the interaction reset, the view-mode
// override, the key and size messages, Assign without objects to copy, the
// undo list's counts and the coordinates of objects through layers.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "imaging/vector/textobjects.h"
#include "platform/core/exceptions.h"
#include "platform/core/streams.h"
#include "platform/windowing/messages.h"
#include "vectfixture.h"

using namespace ie;
using namespace vecttest;

TEST(VectServices, UnbuiltServicesSayWhatIsMissing) {
  TTestVect v;
  const int32_t h = v.AddNewObject(iekPOLYLINE, Rect(0, 0, 9, 9), 0);
  TMemoryStream s;
  const std::vector<std::pair<std::string, std::function<void()>>> calls = {
      {"GetMemoFormattedString", [&] { v.GetMemoFormattedString(h); }},
      {"RotateObject", [&] { v.RotateObject(h, 90, ierObject); }},
      {"ObjTextEditMode", [&] { v.SetObjTextEditMode(h); }},
      {"SaveToStreamIEV", [&] { v.SaveToStreamIEV(&s, -3); }},
      {"LoadFromStreamIEV", [&] { v.LoadFromStreamIEV(&s, false); }},
      {"SaveToStreamIEV", [&] { v.SaveObjectsToStream(&s); }},
      {"ObjCopyToClipboard", [&] { v.ObjCopyToClipboard(); }},
      {"CopyObjectTo", [&] {
         TTestVect other;
         v.CopyObjectTo(h, &other);
       }},
  };
  for (const auto& [member, call] : calls) {
    SCOPED_TRACE(member);
    try {
      call();
      ADD_FAILURE() << "no error";
    } catch (const ENotImplemented& e) {
      EXPECT_EQ(e.Message(), "TRedarAzVect." + member + " is not available in this build");
    }
  }
  EXPECT_THROW(IEIsIEVStream(&s), ENotImplemented);
  EXPECT_EQ(v.ObjectsCount(), 1);
}

TEST(VectServices, AutomaticUndoIsNotPretended) {
  TTestVect v;
  const int32_t h = v.AddNewObject();
  v.SetObjAutoUndo(true);
  // The snapshot cannot be taken yet: the removal is refused, not done
  // without its undo step.
  EXPECT_THROW(v.RemoveObject(h), ENotImplemented);
  EXPECT_EQ(v.ObjectsCount(), 1);
  EXPECT_THROW(v.ObjSaveUndo(), ENotImplemented);
  // A limit of 0 saves nothing in the view's own list: nothing is missing.
  v.SetObjUndoLimit(0);
  v.ObjSaveUndo();
  v.RemoveObject(h);
  EXPECT_EQ(v.ObjectsCount(), 0);
  EXPECT_EQ(v.ObjUndoCount(), 0);
  EXPECT_FALSE(v.ObjCanUndo());
  // An empty list has nothing to undo or clear, at any position.
  v.ObjUndo();
  v.ObjUndoAt(-1);
  v.ObjUndoAt(3);
  v.ObjClearUndo();
  v.ObjClearAllUndo();
}

TEST(VectServices, AssignWithoutObjectsToCopy) {
  TTestVect v;
  TTestVect other;
  v.AddNewObject();
  other.AddNewObject();
  // Another vector view's objects cannot be copied yet: nothing changes.
  EXPECT_THROW(v.Assign(&other), ENotImplemented);
  EXPECT_EQ(v.ObjectsCount(), 1);
  // Nil clears the image and removes every object.
  TEventLog log;
  log.Attach(v);
  v.Assign(nullptr);
  EXPECT_EQ(v.ObjectsCount(), 0);
  EXPECT_EQ(log.after, 1);
  // A plain view's image is taken, the objects stay.
  TRedarAzView plain(nullptr);
  plain.IEBitmap()->Allocate(12, 8, ie24RGB);
  v.AddNewObject();
  v.Assign(&plain);
  EXPECT_EQ(v.IEBitmap()->Width(), 12);
  EXPECT_EQ(v.ObjectsCount(), 1);
}

TEST(VectServices, ViewModesMessagesAndEditing) {
  TTestVect v;
  v.SetVectModes({miPutBox, miArea, miUnStampMode});
  v.SetMouseInteract({miSelect});
  EXPECT_EQ(v.MouseInteractVt(), (TIEMouseInteractVt{miArea, miUnStampMode}));
  v.SetMouseInteract({});
  EXPECT_EQ(v.MouseInteractVt(), (TIEMouseInteractVt{miArea, miUnStampMode}));
  TMessage m;
  v.WMGetDlgCode(m);
  EXPECT_EQ(m.Result, 129);
  v.CancelInteracts();
  EXPECT_FALSE(v.IsEditMode());
  EXPECT_EQ(v.ObjTextEditMode(), -1);
  EXPECT_EQ(v.MemoEdit(), nullptr);
  // Without an edited memo the format exchange holds defaults and does nothing.
  auto info = v.MemoEditingGetCharInfo();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->Align, iejLeft);
  v.MemoEditingSetCharInfo(info.get());
  // Curves are plain data: points appended.
  const int32_t t = v.AddNewObject(iekTEXT, Rect(0, 0, 9, 9), 0);
  v.SetObjTextCurve(t, 0.5, 0.25);
  ASSERT_EQ(v.GetObjRecord(t).CurvedLen(), 1);
  EXPECT_EQ(v.GetObjRecord(t).CurvedPos[0], (TDPoint{0.5, 0.25}));
  EXPECT_TRUE(v.PointInGrip(10, 10, 5, 14));
  EXPECT_FALSE(v.PointInGrip(10, 10, 15, 10));  // right edge excluded
  EXPECT_EQ(v.ObjDrawed(), 0);
  EXPECT_EQ(v.ObjLockPaintCount(), 0);
  v.ObjLockPaint();
  v.ObjUnLockPaint();
  v.ObjUnLockPaint();
  EXPECT_EQ(v.ObjLockPaintCount(), 0);
}

TEST(VectServices, ObjectCoordinatesThroughLayers) {
  TTestVect v;
  v.SetBounds(0, 0, 300, 200);
  v.IEBitmap()->Allocate(100, 80, ie24RGB);
  v.SetZoom(200);
  v.Update();
  const int32_t l = v.LayersAdd(40, 20, ie24RGB, 10, 5);
  v.Update();
  // Anchored: through the object's layer; unanchored or a bad index: the view.
  EXPECT_EQ(v.ObjXBmp2Scr(3, l), v.Layer(l)->ConvXBmp2Scr(3));
  EXPECT_EQ(v.ObjYScr2Bmp(50, l), v.Layer(l)->ConvYScr2Bmp(50));
  EXPECT_EQ(v.ObjXBmp2Scr(3, 7), v.XBmp2Scr(3));
  v.SetObjAnchorToLayers(false);
  EXPECT_EQ(v.ObjXBmp2Scr(3, l), v.XBmp2Scr(3));
  EXPECT_EQ(v.ObjYBmp2Scr(4, l), v.YBmp2Scr(4));
  EXPECT_EQ(v.GetObjDrawArea(l),
            Rect(v.OffsetX(), v.OffsetY(), v.OffsetX() + v.ExtentX(), v.OffsetY() + v.ExtentY()));
  EXPECT_EQ(v.LayerIndexAt(-100, -100), 0);  // no layer there
}
