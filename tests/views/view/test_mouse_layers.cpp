// Mouse gestures on layers: moving, resizing by each grip, rotating and
// moving the rotation centre, with the cursors, hints, notifications and
// undo steps they give.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "imaging/model/strutils.h"
#include "imaging/processing/proc.h"
#include "mousefixture.h"

using namespace ie;
using namespace viewtest;

namespace {

// A 200 x 150 image at 100 % with a red 40 x 30 layer at (50, 40): its
// client box is (50, 40, 90, 70) and its rotation centre (70, 55).
struct LayerView {
  ShownView s;
  CountingView& v;
  std::vector<std::pair<int32_t, TIELayerEvent>> events;
  explicit LayerView(TIEMouseInteract Mode) : s(200, 150), v(*s.view) {
    v.SetScrollBars(ssNone);
    s.SetImage(200, 150);
    v.SetMouseInteract(Mode);
    v.LayersAdd(40, 30, ie24RGB, 50, 40);
    v.IEBitmap()->Fill(static_cast<double>(0x0000FF));
    v.Update();
    v.OnLayerNotify = [this](TObject*, int32_t l, TIELayerEvent e) { events.emplace_back(l, e); };
  }
  TIELayer* L() { return v.Layer(1); }
  int Count(TIELayerEvent e) const {
    int n = 0;
    for (const auto& ev : events) n += ev.second == e;
    return n;
  }
};

TIEMouseInteract MoveResize() {
  TIEMouseInteract m{miMoveLayers};
  m.Include(miResizeLayers);
  return m;
}

TIEMouseInteract MoveRotate() {
  TIEMouseInteract m{miMoveLayers};
  m.Include(miRotateLayers);
  return m;
}

}  // namespace

TEST(MouseLayers, DragMovesTheLayerWithHintsAndNotifications) {
  LayerView lv(MoveResize());
  lv.v.SetLayersCurrent(0);
  MouseDriver d(&lv.v);
  d.Press({60, 50});
  EXPECT_EQ(lv.v.LayersCurrent(), 1);  // the layer under the pointer
  EXPECT_EQ(lv.v.Cursor(), 1790);
  d.Move({75, 58});
  EXPECT_EQ(lv.v.InteractionHint(), "X=65 Y=48");
  EXPECT_EQ(lv.v.InteractionHintMinText(), "X=000 Y=000");
  d.Move({90, 65});
  d.Release({90, 65});
  EXPECT_EQ(lv.L()->PosX, 80);
  EXPECT_EQ(lv.L()->PosY, 55);
  EXPECT_EQ(lv.v.InteractionHint(), "");
  EXPECT_EQ(lv.v.Cursor(), 1785);
  EXPECT_EQ(lv.v.MovingLayer(), -1);
  const std::vector<std::pair<int32_t, TIELayerEvent>> want = {
      {1, ielSelected}, {1, ielBeginMoving}, {1, ielMoving}, {1, ielMoving}, {1, ielMoved}};
  EXPECT_EQ(lv.events, want);

  // A locked layer is chosen but stays where it is.
  lv.L()->Locked = true;
  d.Drag({{90, 75}, {120, 90}});
  EXPECT_EQ(lv.L()->PosX, 80);
  lv.L()->Locked = false;

  // With iesoRightButtonSelectLayers the right button moves layers too, and
  // its release ends the gesture.
  lv.v.SetSelectionOptions(lv.v.SelectionOptions() + iesoRightButtonSelectLayers);
  d.right = true;
  d.Send(WM_RBUTTONDOWN, {90, 75});
  d.Send(WM_MOUSEMOVE, {100, 80});
  d.right = false;
  d.Send(WM_RBUTTONUP, {100, 80});
  EXPECT_EQ(lv.L()->PosX, 90);
  EXPECT_EQ(lv.L()->PosY, 60);
  EXPECT_EQ(lv.v.MovingLayer(), -1);
}

// With LayersAutoUndo a gesture is one undo step of the view's processor,
// saved at its first move.
TEST(MouseLayers, AutoUndoSavesOneStepPerGesture) {
  LayerView lv(MoveResize());
  lv.v.SetLayersAutoUndo(true);
  MouseDriver d(&lv.v);
  d.Click({60, 50});
  auto* proc = dynamic_cast<TRedarAzProc*>(lv.v.Proc());
  ASSERT_NE(proc, nullptr);
  EXPECT_EQ(proc->UndoCount(), 0);  // no move, no step
  d.Drag({{60, 50}, {70, 55}, {80, 60}, {90, 65}});
  EXPECT_EQ(proc->UndoCount(), 1);
  EXPECT_EQ(lv.L()->PosX, 80);
  proc->Undo();
  EXPECT_EQ(lv.L()->PosX, 50);
  EXPECT_EQ(lv.L()->PosY, 40);
}

// Each grip moves its own edges; Alt (or iearAlways) keeps the aspect
// ratio; a side dragged past the opposite one leaves one pixel in place.
TEST(MouseLayers, EachGripResizesToTheExpectedGeometry) {
  struct Case {
    const char* name;
    std::vector<TPoint> path;
    bool alt;
    TIELayersResizeAspectRatio rule;
    int32_t posX, posY, width, height;
  } cases[] = {
      {"top-left", {{50, 40}, {45, 37}, {40, 35}}, false, iearALTKey, 40, 35, 50, 35},
      {"top-right", {{90, 40}, {95, 37}, {100, 35}}, false, iearALTKey, 50, 35, 50, 35},
      {"bottom-right", {{90, 70}, {95, 75}, {100, 80}}, false, iearALTKey, 50, 40, 50, 40},
      {"bottom-left", {{50, 70}, {45, 75}, {40, 80}}, false, iearALTKey, 40, 40, 50, 40},
      {"left", {{50, 55}, {45, 55}, {40, 55}}, false, iearALTKey, 40, 40, 50, 30},
      {"right", {{90, 55}, {95, 55}, {100, 55}}, false, iearALTKey, 50, 40, 50, 30},
      {"top", {{70, 40}, {70, 37}, {70, 35}}, false, iearALTKey, 50, 35, 40, 35},
      {"bottom", {{70, 70}, {70, 75}, {70, 80}}, false, iearALTKey, 50, 40, 40, 40},
      {"bottom-right with Alt keeps 3:4", {{90, 70}, {110, 70}}, true, iearALTKey, 50, 40, 60, 45},
      {"Alt ignored when disabled", {{90, 70}, {110, 70}}, true, iearDisabled, 50, 40, 60, 30},
      {"left side always keeping the ratio", {{50, 55}, {30, 55}}, false, iearAlways, 30, 40, 60, 45},
      {"left side past the right one", {{50, 55}, {120, 55}}, false, iearALTKey, 50, 40, 1, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LayerView lv(MoveResize());
    lv.v.SetLayersResizeAspectRatio(c.rule);
    MouseDriver d(&lv.v);
    d.alt = c.alt;
    d.Drag(c.path);
    TIELayer* l = lv.L();
    EXPECT_EQ(l->PosX, c.posX);
    EXPECT_EQ(l->PosY, c.posY);
    EXPECT_EQ(l->Width(), c.width);
    EXPECT_EQ(l->Height(), c.height);
    EXPECT_EQ(lv.v.LayerResizing(), ieNone);
    EXPECT_EQ(lv.Count(ielBeginResizing), 1);
    EXPECT_EQ(lv.Count(ielResizing), static_cast<int>(c.path.size()) - 1);
    EXPECT_EQ(lv.Count(ielResized), 1);
    EXPECT_EQ(lv.v.InteractionHint(), "");
  }
}

// Dragging outside the layer turns it a quarter degree per pixel, snapping
// to LayersRotateStep with Shift.
TEST(MouseLayers, RotationAndItsStep) {
  struct Case {
    bool shift;
    int32_t step, travel;
    double rotation;
  } cases[] = {{false, 45, 176, -44},
               {true, 45, 176, 0},
               {true, 45, 184, -45},
               {false, 45, -40, 10},
               {true, 0, 176, -44}};  // a step of 0 does not snap
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.shift << " " << c.step << " " << c.travel);
    LayerView lv(MoveRotate());
    lv.v.SetLayersRotateStep(c.step);
    MouseDriver d(&lv.v);
    d.shift = c.shift;
    // Right of the centre (70, 55): moving down turns clockwise.
    d.Press({150, 55});
    EXPECT_EQ(lv.v.RotatingLayer(), 1);
    d.Move({150, 55 + c.travel / 2});
    d.Move({150, 55 + c.travel});
    EXPECT_EQ(lv.v.InteractionHint(), IEFloatToStr(c.rotation) + "\u00B0");
    d.Release({150, 55 + c.travel});
    EXPECT_DOUBLE_EQ(lv.L()->Rotate(), c.rotation);
    EXPECT_EQ(lv.Count(ielRotating), 2);
    EXPECT_EQ(lv.Count(ielRotated), 1);
    EXPECT_EQ(lv.v.RotatingLayer(), -1);
  }
}

TEST(MouseLayers, RotationCentreMovesAndClicksSelectLayers) {
  LayerView lv(MoveRotate());
  MouseDriver d(&lv.v);
  d.Drag({{70, 55}, {65, 50}, {60, 45}});
  EXPECT_DOUBLE_EQ(lv.L()->RotateCenterX, 10.0 / 40);
  EXPECT_DOUBLE_EQ(lv.L()->RotateCenterY, 5.0 / 30);
  EXPECT_EQ(lv.L()->PosX, 50);  // the layer itself stays

  // A second layer is current; a plain click on the first selects it.
  lv.v.LayersAdd(20, 20, ie24RGB, 150, 100);
  lv.v.Update();
  d.Render();
  lv.events.clear();
  d.Click({55, 45});
  EXPECT_EQ(lv.v.LayersCurrent(), 1);
  EXPECT_EQ(lv.Count(ielSelected), 1);
  EXPECT_DOUBLE_EQ(lv.v.Layer(2)->Rotate(), 0);
}

TEST(MouseLayers, HoverCursors) {
  struct Case {
    TIEMouseInteract mode;
    TPoint at;
    TCursor cursor;
  } cases[] = {
      {MoveResize(), {50, 40}, 1786},   {MoveResize(), {90, 40}, 1788},  {MoveResize(), {90, 55}, 1789},
      {MoveResize(), {70, 70}, 1787},   {MoveResize(), {70, 57}, 1790},  {MoveResize(), {10, 10}, 1785},
      {MoveRotate(), {20, 20}, 1814},   {MoveRotate(), {20, 100}, 1811}, {MoveRotate(), {150, 20}, 1812},
      {MoveRotate(), {150, 100}, 1813}, {MoveRotate(), {60, 60}, 1785},
  };
  for (const Case& c : cases) {
    LayerView lv(c.mode);
    MouseDriver d(&lv.v);
    d.Move(c.at);
    EXPECT_EQ(lv.v.Cursor(), c.cursor) << c.at.X << "," << c.at.Y;
  }
}
