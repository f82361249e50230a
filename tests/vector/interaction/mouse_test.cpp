// The mouse on a vector view, with real Qt events: putting objects by click
// and by drag, selecting by click, Shift-click and rectangle, moving and
// resizing by grips, polylines point by point and freehand, angles, the
// length drag, editing polyline points, and how the vector modes and the
// view's own modes exclude each other.
#include <cmath>
#include <vector>

#include "mousefixture.h"

using namespace ie;
using namespace drawtest;
using namespace mousetest;

using VectMouse = TMouseFixture;

TEST_F(VectMouse, ModesReplaceEachOther) {
  // A put mode clears the view's own mode.
  v->SetMouseInteract(TIEMouseInteract{miZoom});
  Mode({miPutLine});
  EXPECT_TRUE(v->MouseInteract().Empty());
  // The item the old set lacks wins.
  Mode({miPutBox, miPutLine});
  EXPECT_EQ(v->MouseInteractVt(), TIEMouseInteractVt({miPutBox}));
  // From nothing, the first of the priority list: a line before a box.
  Mode({});
  Mode({miPutBox, miPutLine});
  EXPECT_EQ(v->MouseInteractVt(), TIEMouseInteractVt({miPutLine}));
  // A measuring mode keeps the view's own mode (which draws the selection).
  v->SetMouseInteract(TIEMouseInteract{miSelect});
  Mode({miArea});
  EXPECT_EQ(v->MouseInteractVt(), TIEMouseInteractVt({miArea}));
  EXPECT_TRUE(v->MouseInteract().Contains(miSelect));
  // Setting the view's mode drops every vector mode but the measuring ones
  // and the no-stamp modifier.
  Mode({miObjectSelect, miUnStampMode});
  v->SetMouseInteract(TIEMouseInteract{miSelect});
  EXPECT_EQ(v->MouseInteractVt(), TIEMouseInteractVt({miUnStampMode}));
}

TEST_F(VectMouse, PuttingABox) {
  Mode({miPutBox});
  std::vector<int32_t> made;
  v->OnNewObject = [&](TObject*, int32_t h) { made.push_back(h); };
  // A click puts a box of the template's size with its top-left at the click.
  Click(20, 30);
  ASSERT_EQ(v->ObjectsCount(), 1);
  EXPECT_EQ(Frame(Top()), Rect(20, 30, 83, 93));
  EXPECT_EQ(v->ObjKind(Top()), iekBOX);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0], Top());
  EXPECT_TRUE(v->IsSelObject(Top()));
  // Centred on the click.
  v->SetCenterNewObjects(true);
  Click(150, 100);
  EXPECT_EQ(Frame(Top()), Rect(119, 69, 182, 132));
  v->SetCenterNewObjects(false);
  // A drag spans the box from the press to the release, also dragged up
  // and left.
  Drag(200, 150, 240, 190);
  EXPECT_EQ(Frame(Top()), Rect(200, 150, 240, 190));
  Drag(100, 180, 60, 150);
  TRect f = Frame(Top());
  EXPECT_EQ(
      Rect(std::min(f.Left, f.Right), std::min(f.Top, f.Bottom), std::max(f.Left, f.Right), std::max(f.Top, f.Bottom)),
      Rect(60, 150, 100, 180));
  EXPECT_EQ(v->ObjectsCount(), 4);
  EXPECT_EQ(v->SelObjectsCount(), 1);
  // Without stamping a click puts nothing; a drag still does.
  Mode({miPutBox, miUnStampMode});
  Click(10, 10);
  EXPECT_EQ(v->ObjectsCount(), 4);
  Drag(10, 10, 30, 30);
  EXPECT_EQ(v->ObjectsCount(), 5);
}

TEST_F(VectMouse, ATemplateThatCannotBeSizedGoesWhereThePointerEnds) {
  TIEVStyle s = v->ObjStyle(-1);
  s.Exclude(ievsSizeable);
  v->SetObjStyle(-1, s);
  Mode({miPutEllipse});
  Drag(20, 20, 120, 90);
  ASSERT_EQ(v->ObjectsCount(), 1);
  EXPECT_EQ(Frame(Top()), Rect(120, 90, 183, 153));
}

TEST_F(VectMouse, SelectMoveAndResize) {
  const int32_t a = v->AddNewObject(iekBOX, Rect(20, 20, 80, 60), 0);
  const int32_t b = v->AddNewObject(iekBOX, Rect(150, 100, 200, 140), 0);
  v->SetObjBrushStyle(a, bsSolid);
  v->SetObjBrushStyle(b, bsSolid);
  Mode({miObjectSelect});
  // A click selects; another click moves the selection to the other.
  Click(50, 40);
  EXPECT_TRUE(v->IsSelObject(a));
  Click(170, 120);
  EXPECT_FALSE(v->IsSelObject(a));
  EXPECT_TRUE(v->IsSelObject(b));
  // Shift adds; Shift-click on a selected object removes it.
  Click(50, 40, Qt::ShiftModifier);
  EXPECT_EQ(v->SelObjectsCount(), 2);
  Click(170, 120, Qt::ShiftModifier);
  EXPECT_EQ(v->SelObjectsCount(), 1);
  EXPECT_TRUE(v->IsSelObject(a));
  // A plain click on one of several selected objects keeps only it.
  Click(170, 120, Qt::ShiftModifier);
  ASSERT_EQ(v->SelObjectsCount(), 2);
  Click(170, 120);
  EXPECT_EQ(v->SelObjectsCount(), 1);
  EXPECT_TRUE(v->IsSelObject(b));
  // Dragging the body moves it; its size stays.
  Drag(170, 120, 180, 110);
  EXPECT_EQ(Frame(b), Rect(160, 90, 210, 130));
  EXPECT_EQ(v->ObjGripping(), iegrNone);
  // Dragging the bottom-right grip resizes.
  Drag(210, 130, 230, 150);
  EXPECT_EQ(Frame(b), Rect(160, 90, 230, 150));
  // Without a limit a click anywhere picks the nearest object; within a
  // limit, a click on empty space clears the selection.
  Click(280, 10);
  EXPECT_TRUE(v->IsSelObject(b));
  v->SetMaxSelectionDistance(5);
  Click(280, 10);
  EXPECT_EQ(v->SelObjectsCount(), 0);
}

TEST_F(VectMouse, AltKeepsTheAspectRatio) {
  const int32_t b = v->AddNewObject(iekBOX, Rect(100, 50, 200, 100), 0);
  v->SetObjBrushStyle(b, bsSolid);
  Mode({miObjectSelect});
  Click(150, 75);
  ASSERT_TRUE(v->IsSelObject(b));
  // The left side grip, pulled 50 to the left: the width grows to 150, so
  // the height follows to 75 by moving the bottom.
  Drag(100, 75, 50, 75, Qt::AltModifier);
  EXPECT_EQ(Frame(b), Rect(50, 50, 200, 125));
}

TEST_F(VectMouse, MoveResizeEventMayFreezeTheDrag) {
  const int32_t b = v->AddNewObject(iekBOX, Rect(100, 50, 150, 100), 0);
  v->SetObjBrushStyle(b, bsSolid);
  Mode({miObjectSelect});
  Click(125, 75);
  std::vector<int32_t> grips;
  v->OnObjectMoveResize = [&](TObject*, int32_t, int32_t Grip, int32_t& dx, int32_t& dy) {
    grips.push_back(Grip);
    dx = 0;
    dy = 0;
  };
  Drag(125, 75, 145, 95);
  EXPECT_EQ(Frame(b), Rect(100, 50, 150, 100));
  ASSERT_FALSE(grips.empty());
  EXPECT_EQ(grips[0], static_cast<int32_t>(iegrTranslation));
}

TEST_F(VectMouse, MovingStaysInsideTheImageWhenAsked) {
  v->SetAllowOutOfBitmapMoving(false);
  const int32_t b = v->AddNewObject(iekBOX, Rect(250, 50, 299, 100), 0);
  v->SetObjBrushStyle(b, bsSolid);
  Mode({miObjectSelect});
  Click(270, 75);
  // Touching the right edge: it cannot go further right, but left it can.
  Drag(270, 75, 280, 75);
  EXPECT_EQ(Frame(b), Rect(250, 50, 299, 100));
  Drag(270, 75, 260, 75);
  EXPECT_EQ(Frame(b), Rect(240, 50, 289, 100));
  // Allowed, it leaves the image.
  v->SetAllowOutOfBitmapMoving(true);
  Drag(260, 75, 290, 75);
  EXPECT_EQ(Frame(b), Rect(270, 50, 319, 100));
}

TEST_F(VectMouse, RectangleSelection) {
  const int32_t inside = v->AddNewObject(iekBOX, Rect(20, 20, 60, 60), 0);
  const int32_t juts = v->AddNewObject(iekBOX, Rect(70, 20, 101, 60), 0);
  const int32_t far = v->AddNewObject(iekBOX, Rect(200, 150, 250, 190), 0);
  Mode({miObjectSelect});
  Drag(10, 10, 100, 70);
  EXPECT_TRUE(v->IsSelObject(inside));
  EXPECT_FALSE(v->IsSelObject(juts));  // one pixel beyond the rectangle
  EXPECT_FALSE(v->IsSelObject(far));
  // With Shift the next rectangle adds to the selection.
  Drag(190, 140, 260, 195, Qt::ShiftModifier);
  EXPECT_TRUE(v->IsSelObject(inside));
  EXPECT_TRUE(v->IsSelObject(far));
}

TEST_F(VectMouse, PolylinePointByPoint) {
  Mode({miPutPolyLine});
  std::vector<int32_t> made;
  v->OnNewObject = [&](TObject*, int32_t h) { made.push_back(h); };
  Click(10, 10);
  Move(60, 10, false);
  Click(60, 10);
  Move(60, 60, false);
  Press(60, 60);
  Release(60, 60);
  EXPECT_TRUE(made.empty());
  // The double-click at the last point ends it without a second copy of it.
  DoubleClick(60, 60);
  Release(60, 60);
  ASSERT_EQ(made.size(), 1u);
  const int32_t h = made[0];
  ASSERT_EQ(v->ObjPolylinePointsCount(h), 3);
  EXPECT_EQ(v->ObjPolylinePoints(h, 0), Point(10, 10));
  EXPECT_EQ(v->ObjPolylinePoints(h, 2), Point(60, 60));
  EXPECT_EQ(Frame(h), Rect(10, 10, 60, 60));
  EXPECT_TRUE(v->IsSelObject(h));
}

TEST_F(VectMouse, FreehandPolylineEndsAtTheRelease) {
  v->SetPolylineEndingMode(ieemMouseUp);
  Mode({miPutPolyLine});
  int32_t made = 0;
  v->OnNewObject = [&](TObject*, int32_t) { ++made; };
  Press(20, 20);
  for (int i = 1; i <= 10; ++i) Move(20 + 10 * i, 20 + 3 * i);
  Release(120, 50);
  EXPECT_EQ(made, 1);
  ASSERT_EQ(v->ObjectsCount(), 1);
  EXPECT_GE(v->ObjPolylinePointsCount(Top()), 10);
  EXPECT_EQ(Frame(Top()), Rect(20, 20, 120, 50));
}

TEST_F(VectMouse, AngleTakesThreePresses) {
  Mode({miPutAngle});
  int32_t made = 0;
  v->OnNewObject = [&](TObject*, int32_t) { ++made; };
  Click(100, 20);
  Move(100, 100, false);
  Click(100, 100);
  EXPECT_EQ(made, 0);
  Move(180, 100, false);
  Click(180, 100);
  EXPECT_EQ(made, 1);
  const TIEVObject& o = v->GetObjRecord(Top());
  EXPECT_EQ(o.Kind, iekANGLE);
  EXPECT_EQ(o.AnglePoints[0], Point(100, 20));
  EXPECT_EQ(o.AnglePoints[1], Point(100, 100));
  EXPECT_EQ(o.AnglePoints[2], Point(180, 100));
  // A fourth press starts the next angle.
  Click(10, 10);
  EXPECT_EQ(v->ObjectsCount(), 2);
  EXPECT_EQ(made, 1);
}

TEST_F(VectMouse, DragLengthAddsNothing) {
  Mode({miDragLen});
  double length = -1;
  v->OnDragLenEnd = [&](TObject*, double Value) { length = Value; };
  Drag(10, 10, 40, 50);
  EXPECT_EQ(v->ObjectsCount(), 0);
  // The hint measures from the press with both ends counted: 31 x 41 pixels.
  EXPECT_NEAR(length, std::hypot(31.0, 41.0), 1e-9);
}

TEST_F(VectMouse, EditingPolylinePoints) {
  const int32_t h = v->AddNewObject(iekPOLYLINE, Rect(0, 0, 1, 1), 0);
  v->SetObjPolylinePoints(h, {Point(20, 20), Point(120, 20), Point(120, 120)});
  v->Update();
  Flush();
  v->AddSelObject(h);
  Mode({miEditPolyline});
  shown->Render();  // the points as drawn
  // Dragging a point moves it.
  Drag(120, 120, 130, 110);
  EXPECT_EQ(v->ObjPolylinePoints(h, 2), Point(130, 110));
  shown->Render();
  // A click on a segment inserts a point there.
  Click(70, 20);
  ASSERT_EQ(v->ObjPolylinePointsCount(h), 4);
  EXPECT_EQ(v->ObjPolylinePoints(h, 1), Point(70, 20));
  shown->Render();
  // Ctrl-click deletes one while more than two are left.
  Click(70, 20, Qt::ControlModifier);
  EXPECT_EQ(v->ObjPolylinePointsCount(h), 3);
  shown->Render();
  Click(20, 20, Qt::ControlModifier);
  ASSERT_EQ(v->ObjPolylinePointsCount(h), 2);
  shown->Render();
  Click(120, 20, Qt::ControlModifier);
  EXPECT_EQ(v->ObjPolylinePointsCount(h), 2);
}

// A polyline squeezed to no width shows its points on one column (two of
// them on one spot): a point inserted there keeps its segment's stored x
// instead of dividing by the zero scale.
TEST_F(VectMouse, InsertingAPointIntoASqueezedPolyline) {
  const int32_t h = v->AddNewObject(iekPOLYLINE, Rect(0, 0, 1, 1), 0);
  v->SetObjPolylinePoints(h, {Point(20, 20), Point(120, 20), Point(120, 120)});
  TIEVObject& o = v->GetObjRecord(h);
  o.x1 = o.x2 = 70;
  v->Update();
  Flush();
  v->AddSelObject(h);
  Mode({miEditPolyline});
  shown->Render();
  Click(70, 70);
  ASSERT_EQ(v->ObjPolylinePointsCount(h), 4);
  EXPECT_EQ(o.PolyPoints[2], Point(120, 70));
  EXPECT_EQ(v->ObjPolylinePoints(h, 2), Point(70, 70));
}

TEST_F(VectMouse, TheMoveAfterADoubleClickIsIgnored) {
  Mode({miPutBox});
  Click(20, 20);
  DoubleClick(20, 20);
  // Taken, this move would size the box to (100, 100); ignored, the
  // release at the press puts one of the template's size.
  Move(100, 100);
  Release(20, 20);
  ASSERT_EQ(v->ObjectsCount(), 2);
  EXPECT_EQ(Frame(Top()), Rect(20, 20, 83, 83));
}

TEST_F(VectMouse, RubberBandIsAnOverlay) {
  Mode({miPutBox});
  const auto before = shown->Render();
  Press(20, 20);
  Move(80, 60);
  Flush();
  // The image under the band is unchanged: the band is painted over the
  // window's content, not into the image.
  const auto during = shown->Render();
  EXPECT_TRUE(IsWhite(Px(*during, 80, 40)));
  Release(80, 60);
  EXPECT_EQ(v->ObjectsCount(), 1);
}

TEST_F(VectMouse, CursorsShowWhatAPressWouldDo) {
  const int32_t b = v->AddNewObject(iekBOX, Rect(100, 50, 200, 150), 0);
  v->SetObjBrushStyle(b, bsSolid);
  v->AddSelObject(b);
  Mode({miObjectSelect});
  const TCursor base = v->Cursor();
  struct Case {
    int32_t x, y;
    TCursor cursor;
  };
  const Case cases[] = {{200, 150, 1786}, {150, 100, 1790}, {200, 50, 1788},
                        {100, 100, 1789}, {150, 50, 1787},  {280, 190, base}};
  for (const Case& c : cases) {
    Move(c.x, c.y, false);
    EXPECT_EQ(v->Cursor(), c.cursor) << c.x << "," << c.y;
  }
}

TEST_F(VectMouse, CtrlSnapsANewLine) {
  Mode({miPutLine});
  // Nearly diagonal: Ctrl makes it exactly diagonal.
  Drag(50, 50, 110, 106, Qt::ControlModifier);
  ASSERT_EQ(v->ObjectsCount(), 1);
  const TRect f = Frame(Top());
  EXPECT_EQ(f.Left, 50);
  EXPECT_EQ(f.Top, 50);
  EXPECT_EQ(f.Right - f.Left, f.Bottom - f.Top);
  // Nearly level: it becomes level.
  Drag(50, 150, 150, 153, Qt::ControlModifier);
  EXPECT_EQ(Frame(Top()).Bottom, 150);
}

TEST_F(VectMouse, MeasureHintFollowsTheLengthDrag) {
  Mode({miDragLen});
  std::vector<double> values;
  std::string last;
  v->OnMeasureHint = [&](TObject*, std::string& Text, double Value) {
    values.push_back(Value);
    last = Text;
  };
  Press(10, 10);
  Move(40, 10);
  Move(70, 10);
  ASSERT_FALSE(values.empty());
  EXPECT_NEAR(values.back(), std::hypot(61.0, 1.0), 1e-9);
  EXPECT_NE(last.find("pixels"), std::string::npos) << last;
  Release(70, 10);
  EXPECT_EQ(v->ObjectsCount(), 0);
}
