// While the left button is held the view draws its objects fast (no
// smoothing, no transparency pass); once the button is up the mouse-stable
// timer restores full quality.
#include "drawfixture.h"
#include "platform/windowing/keys.h"

using namespace ie;
using namespace drawtest;

TEST(VectFastDrawing, DraggingDrawsOpaqueUntilTheButtonIsUp) {
  ShownVect s(120, 80, 120, 80);
  TDrawVect& v = *s.view;
  PlainTemplate(v);
  const int32_t h = v.AddNewObject(iekBOX, Rect(20, 20, 80, 60), 0);
  v.SetObjBrushStyle(h, bsSolid);
  v.SetObjBrushColor(h, 0x000000);
  v.SetObjTransparency(h, 128);
  auto grey = [](const TRGB& c) { return c.r > 100 && c.r < 160; };
  EXPECT_TRUE(grey(Px(*s.Render(), 50, 40)));
  // The button down at a paint: fast drawing, the half transparent box
  // drawn opaque.
  plat::SetInputKeyState(plat::VK_LBUTTON, true);
  v.Paint();
  EXPECT_TRUE(IsDark(Px(*s.Render(), 50, 40)));
  // The timer keeps it while the button is held ...
  v.MouseStableTimerTick();
  EXPECT_TRUE(IsDark(Px(*s.Render(), 50, 40)));
  // ... and ends it after.
  plat::SetInputKeyState(plat::VK_LBUTTON, false);
  v.MouseStableTimerTick();
  EXPECT_TRUE(grey(Px(*s.Render(), 50, 40)));
  // Drawing into a bitmap is always at full quality.
  plat::SetInputKeyState(plat::VK_LBUTTON, true);
  v.Paint();
  auto b = Sheet(120, 80);
  v.DrawObjectsToBitmap(b.get(), false, false);
  EXPECT_TRUE(grey(Px(*b, 50, 40)));
  plat::SetInputKeyState(plat::VK_LBUTTON, false);
  v.MouseStableTimerTick();
}
