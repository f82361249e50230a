// The colour picker popup and button.
#include <cmath>
#include <numbers>

#include "app/controls/colorpickerbutton.h"
#include "tests/app/pickers/pickers_helpers.h"

namespace hair::test {
namespace {

constexpr TColor Col(uint8_t r, uint8_t g, uint8_t b) { return static_cast<TColor>(RGB(r, g, b)); }

struct PickerFixture : ::testing::Test {
  std::unique_ptr<TForm> form = ShownForm(400, 300);
  TColorPickerButton* button = nullptr;
  TColorPopup* popup = nullptr;
  int clicks = 0, changes = 0, defaults = 0, dropChanges = 0;
  void SetUp() override {
    button = new TColorPickerButton(form.get());
    button->SetParent(form.get());
    button->SetBounds(20, 20, 105, 46);
    button->OnClick = [this](TObject*) { ++clicks; };
    button->OnChange = [this](TObject*) { ++changes; };
    button->OnDefaultSelect = [this](TObject*) { ++defaults; };
    button->OnDropChanged = [this](TObject*) { ++dropChanges; };
    popup = button->Popup();
    Flush();
  }
  void TearDown() override {
    if (button->DroppedDown()) button->SetDroppedDown(false);
  }
  // A press and release at a client point of the button (through the form).
  void ClickButton(int X, int Y) {
    const TPoint s = button->ClientToScreen(Point(X, Y));
    SendMouse(form.get(), QEvent::MouseButtonPress, s, Qt::LeftButton, Qt::LeftButton);
    // Once the popup is open it holds the mouse: the release reaches it.
    TWinControl* w = button->DroppedDown() ? static_cast<TWinControl*>(popup) : form.get();
    SendMouse(w, QEvent::MouseButtonRelease, s, Qt::LeftButton, Qt::NoButton);
    Flush();
  }
  void OpenPopup() { ClickButton(button->Width() - 5, 10); }
  // A press and release at a client point of the popup.
  void ClickPopup(int X, int Y) {
    const TPoint s = popup->ClientToScreen(Point(X, Y));
    SendMouse(popup, QEvent::MouseMove, s, Qt::NoButton, Qt::NoButton);
    SendMouse(popup, QEvent::MouseButtonPress, s, Qt::LeftButton, Qt::LeftButton);
    if (button->DroppedDown()) SendMouse(popup, QEvent::MouseButtonRelease, s, Qt::LeftButton, Qt::NoButton);
    Flush();
  }
  TPoint CentreOf(const TRect& R) { return Point((R.Left + R.Right) / 2, (R.Top + R.Bottom) / 2); }
};

// ---- Layout and hit tests

TEST_F(PickerFixture, WindowSizesFollowTheEntries) {
  EXPECT_EQ(popup->Margin(), 2);
  EXPECT_EQ(popup->WindowRect(), Rect(0, 0, 164, 98));
  EXPECT_EQ(popup->Radius(), 63);
  EXPECT_EQ(popup->CombSize(), 11);
  button->SetShowSystemColors(true);
  EXPECT_EQ(popup->WindowRect(), Rect(0, 0, 164, 174));
  EXPECT_EQ(popup->Width(), 164);
  EXPECT_EQ(popup->Height(), 174);
  // The combs lie below the window.
  EXPECT_EQ(popup->ColorCombRect(), Rect(10, 174, 10 + 126, 174 + 126));
  EXPECT_EQ(
      popup->BWCombRect(),
      Rect(10, 300 - 4, static_cast<int>(std::nearbyint(std::cos(std::numbers::pi / 6) * 17 * 11 / 2)) + 66, 300 + 22));
  EXPECT_EQ(popup->SliderRect(), Rect(136, 174 + 11, 156, 300 - 11));

  button->SetDefaultText("Automatic");
  button->SetCustomText("More Colors...");
  const TRect d = popup->DefaultTextRect(), u = popup->CustomTextRect();
  const int TH = d.Height();
  // (Margin + Spacing, 2 Margin, Margin - Spacing + width - 2 Margin, ...)
  EXPECT_EQ(d, Rect(10, 4, 2 - 8 + 160, 4 + TH));
  EXPECT_EQ(u.Height(), TH);
  EXPECT_EQ(u.Top, 174 + TH + 4);
  EXPECT_EQ(popup->WindowRect().Bottom, 174 + TH + 4 + TH + 4);
  // The swatch sits at the right of the custom entry, centred.
  EXPECT_EQ(popup->CustomColorRect().Width(), 18 - 6);
  EXPECT_EQ(popup->CustomColorRect().Left, u.Right - 18 - 2 + 3);
  // Cells move below the default entry.
  EXPECT_EQ(popup->EntryRect(0), Rect(10, d.Bottom, 28, d.Bottom + 18));
  EXPECT_EQ(popup->EntryRect(40), Rect(10, d.Bottom + 5 * 18 + 6, 28, d.Bottom + 6 * 18 + 6));
}

TEST_F(PickerFixture, EntryRectsAndHitTests) {
  button->SetShowSystemColors(true);
  struct Case {
    int x, y, entry;
  } cases[] = {
      {8, 20, NoEntry},  // left of the grid (x <= Spacing)
      {12, 6, 0},        {30, 6, 1},     {150, 6, 7},   {12, 80, 32},       {150, 93, 39},
      {12, 96, NoEntry},  // the gap above the system colours
      {12, 101, 40},     {150, 101, 47}, {12, 155, 64}, {30, 155, NoEntry}, {12, 2, NoEntry},
  };
  for (const Case& c : cases) EXPECT_EQ(popup->EntryAtPoint(c.x, c.y), c.entry) << c.x << "," << c.y;
  // Every cell's centre hits the cell.
  for (int i = 0; i < 65; ++i) {
    const TPoint p = CentreOf(popup->EntryRect(i));
    EXPECT_EQ(popup->EntryAtPoint(p.X, p.Y), i) << i;
  }
  EXPECT_EQ(popup->EntryAt(-2, 0), NoEntry);  // no custom entry
  button->SetCustomText("Custom");
  button->SetDefaultText("Default");
  EXPECT_EQ(popup->EntryAt(-2, 0), CustomEntry);
  EXPECT_EQ(popup->EntryAt(0, -3), DefaultEntry);
  EXPECT_EQ(popup->EntryAtPoint(CentreOf(popup->DefaultTextRect()).X, CentreOf(popup->DefaultTextRect()).Y),
            DefaultEntry);
  EXPECT_EQ(popup->EntryAtPoint(CentreOf(popup->CustomTextRect()).X, CentreOf(popup->CustomTextRect()).Y), CustomEntry);
  for (int i : {0, 13, 39, 40, 64}) {
    const TPoint p = CentreOf(popup->EntryRect(i));
    EXPECT_EQ(popup->EntryAtPoint(p.X, p.Y), i) << i << " below the default entry";
  }
  // Without the system colours the rows below the grid hit nothing.
  button->SetShowSystemColors(false);
  EXPECT_EQ(popup->EntryAt(5, 0), NoEntry);
}

// ---- Combs against a direct computation of their formulas

struct Rgbd {
  double r, g, b;
};

TEST_F(PickerFixture, ColourCombsMatchTheirFormulas) {
  const double pi = std::numbers::pi;
  const Rgbd corners[6] = {{1, 0, 1}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 1, 1}, {0, 0, 1}};
  for (double centreLevel : {1.0, 0.0, 0.5}) {
    const float cl = static_cast<float>(centreLevel);
    const TCombArray combs = BuildColorCombs(7, 63, TPickerRgb{cl, cl, cl});
    ASSERT_EQ(combs.size(), 127u);
    const auto level = static_cast<uint8_t>(std::nearbyint(centreLevel * 255));
    EXPECT_EQ(combs[0].Color, RGB(level, level, level));
    EXPECT_EQ(combs[0].Position, Point(0, 0));
    const double s = std::cos(pi / 6) * 2 * 63;
    size_t n = 1;
    for (int j = 0; j < 6; ++j) {
      const int jn = (j + 1) % 6;
      const double aj = (90.0 - 60.0 * j) * pi / 180, an = (90.0 - 60.0 * jn) * pi / 180;
      // Corners with the axes exchanged: (s * 0.5 sin, s * 0.5 cos).
      const double pjx = s * 0.5 * std::sin(aj), pjy = s * 0.5 * std::cos(aj);
      const double pnx = s * 0.5 * std::sin(an), pny = s * 0.5 * std::cos(an);
      for (int k = 1; k <= 6; ++k)
        for (int m = 0; m < k; ++m, ++n) {
          const double f = k / 6.0, t = static_cast<double>(m) / k;
          const double x = pjx * f + (pnx - pjx) * f * t, y = pjy * f + (pny - pjy) * f * t;
          auto chan = [&](double cj, double cn) {
            const double a = centreLevel + (cj - centreLevel) * f, b = centreLevel + (cn - centreLevel) * f;
            return a + (b - a) * t;
          };
          const double r = chan(corners[j].r, corners[jn].r), g = chan(corners[j].g, corners[jn].g),
                       b = chan(corners[j].b, corners[jn].b);
          const TCombEntry& e = combs[n];
          // Steps are accumulated, so a value may land on the other side of
          // a half; never further.
          EXPECT_NEAR(e.Position.X, x, 0.5 + 1e-6) << j << "/" << k << "/" << m;
          EXPECT_NEAR(e.Position.Y, y, 0.5 + 1e-6) << j << "/" << k << "/" << m;
          EXPECT_NEAR(GetRValue(e.Color), r * 255, 0.5 + 1e-3) << j << "/" << k << "/" << m;
          EXPECT_NEAR(GetGValue(e.Color), g * 255, 0.5 + 1e-3) << j << "/" << k << "/" << m;
          EXPECT_NEAR(GetBValue(e.Color), b * 255, 0.5 + 1e-3) << j << "/" << k << "/" << m;
          // Each outer ring side starts at its pure corner colour.
          if (k == 6 && m == 0) {
            EXPECT_EQ(e.Color, RGB(static_cast<uint8_t>(corners[j].r * 255), static_cast<uint8_t>(corners[j].g * 255),
                                   static_cast<uint8_t>(corners[j].b * 255)))
                << j;
            EXPECT_EQ(e.Position, Point(static_cast<int>(std::nearbyint(pjx)), static_cast<int>(std::nearbyint(pjy))));
          }
        }
    }
    EXPECT_EQ(n, 127u);
  }
  EXPECT_EQ(BuildColorCombs(1, 63, {}).size(), 1u);
  EXPECT_EQ(BuildColorCombs(0, 63, {}).size(), 1u);
  EXPECT_EQ(BuildColorCombs(2, 63, {}).size(), 7u);
}

TEST_F(PickerFixture, GreyCombsRunFromWhiteToBlack) {
  const TCombArray g = BuildBWCombs(11);
  ASSERT_EQ(g.size(), 17u);
  EXPECT_EQ(g[0].Position, Point(11, 11));
  EXPECT_EQ(g[0].Color, RGB(255, 255, 255));
  // dx = rnd(cos 30 * 5.5) = 5, dy = rnd(1.5 * 5.5) = 8, base y = 3 * (11 div 4) = 6.
  for (int n = 1; n <= 15; ++n) {
    const auto level = static_cast<uint8_t>((16 - n) * 15);
    EXPECT_EQ(g[n].Position, Point(33 + (n - 1) * 5, n % 2 ? 6 : 14)) << n;
    EXPECT_EQ(g[n].Color, RGB(level, level, level)) << n;
  }
  EXPECT_EQ(g[16].Position, Point(16 * 5 + 44, 11));
  EXPECT_EQ(g[16].Color, RGB(0, 0, 0));
}

// ---- Finding colours

TEST_F(PickerFixture, FindColorIndexTable) {
  const TCombArray& combs = popup->ColorCombs();
  const TCombArray& greys = popup->BWCombs();
  struct Case {
    bool sys;
    TColor color;
    int selected, custom;
  } cases[] = {
      {false, clDefault, DefaultEntry, 0},
      {false, clNone, NoEntry, 0},
      {false, Col(255, 102, 0), 9, 0},
      {false, Col(0, 0, 0), 0, 0},
      {false, Col(255, 255, 255), 39, 0},
      {true, clBtnFace, 40 + 15, 0},
      {true, clWindow, 40 + 5, 0},
      {true, static_cast<TColor>(ColorToRGBValue(clInfoBk)), 40 + 24, 0},
      {false, static_cast<TColor>(combs[5].Color), CustomEntry, 6},
      {false, static_cast<TColor>(greys[3].Color), CustomEntry, -4},
      {false, Col(1, 2, 3), NoEntry, 0},
  };
  for (const Case& c : cases) {
    button->SetShowSystemColors(c.sys);
    popup->SetSelectedColor(c.color);
    EXPECT_EQ(popup->SelectedIndex(), c.selected) << std::hex << c.color;
    if (c.selected == CustomEntry || c.selected == NoEntry) {
      EXPECT_EQ(popup->CustomIndex(), c.custom) << std::hex << c.color;
    }
  }
}

// ---- Keyboard

TEST_F(PickerFixture, ArrowNavigationTable) {
  struct Case {
    bool sys, def, cus;
    int start;  // hovered entry (NoEntry: none hovered or selected)
    uint16_t key;
    int next;
  } cases[] = {
      // From nothing: row 0, column -1.
      {false, false, false, NoEntry, VK_RIGHT, 0},
      {false, false, false, NoEntry, VK_LEFT, 39},
      {false, true, true, NoEntry, VK_LEFT, DefaultEntry},
      {false, false, true, NoEntry, VK_UP, CustomEntry},
      {false, true, true, NoEntry, VK_DOWN, CustomEntry},
      {false, true, false, NoEntry, VK_DOWN, DefaultEntry},
      {false, false, false, NoEntry, VK_DOWN, 0},
      // Inside the grid.
      {false, false, false, 9, VK_LEFT, 8},
      {false, false, false, 8, VK_LEFT, 7},
      {false, false, false, 7, VK_RIGHT, 8},
      {false, false, false, 12, VK_UP, 4},
      {false, false, false, 12, VK_DOWN, 20},
      {true, false, false, 36, VK_DOWN, 44},
      {true, false, false, 44, VK_UP, 36},
      // Leaving the grid.
      {false, true, false, 0, VK_LEFT, DefaultEntry},
      {false, false, true, 0, VK_LEFT, CustomEntry},
      {true, false, false, 0, VK_LEFT, 64},
      {false, false, false, 3, VK_UP, 39},
      {false, true, true, 3, VK_UP, DefaultEntry},
      {false, false, false, 39, VK_RIGHT, 0},
      {true, true, true, 64, VK_RIGHT, CustomEntry},
      {false, true, false, 39, VK_RIGHT, DefaultEntry},
      {false, false, false, 35, VK_DOWN, 0},
      {true, true, false, 60, VK_DOWN, DefaultEntry},
      {true, false, true, 57, VK_DOWN, CustomEntry},
      // From the text entries.
      {true, true, true, CustomEntry, VK_LEFT, 64},
      {false, true, true, CustomEntry, VK_UP, 39},
      {false, true, true, CustomEntry, VK_RIGHT, DefaultEntry},
      {false, false, true, CustomEntry, VK_DOWN, 0},
      {false, true, true, DefaultEntry, VK_LEFT, CustomEntry},
      {false, true, false, DefaultEntry, VK_UP, 39},
      {false, true, true, DefaultEntry, VK_RIGHT, 0},
      {false, true, true, DefaultEntry, VK_DOWN, 0},
  };
  for (const Case& c : cases) {
    button->SetShowSystemColors(c.sys);
    button->SetDefaultText(c.def ? "Default" : "");
    button->SetCustomText(c.cus ? "Custom" : "");
    button->SetSelectionColor(Col(1, 2, 3));  // matches nothing
    OpenPopup();
    ASSERT_TRUE(button->DroppedDown());
    ASSERT_EQ(popup->SelectedIndex(), NoEntry);
    QWidget* w = WidgetOf(popup);
    // The pointer rests on the start entry.
    if (c.start != NoEntry) {
      const TPoint p = popup->ClientToScreen(CentreOf(popup->EntryRect(c.start)));
      SendMouse(popup, QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton);
      ASSERT_EQ(popup->HoverIndex(), c.start);
    }
    const int qtKey = c.key == VK_LEFT    ? Qt::Key_Left
                      : c.key == VK_RIGHT ? Qt::Key_Right
                      : c.key == VK_UP    ? Qt::Key_Up
                                          : Qt::Key_Down;
    KeyTo(w, qtKey);
    EXPECT_EQ(popup->HoverIndex(), c.next)
        << "sys " << c.sys << " def " << c.def << " cus " << c.cus << " from " << c.start << " key " << c.key;
    button->SetDroppedDown(false);
  }
}

TEST_F(PickerFixture, ReturnEscapeAndAccelerators) {
  button->SetSelectionColor(Col(255, 0, 0));
  OpenPopup();
  QWidget* w = WidgetOf(popup);
  // Return with nothing hovered: the default selection.
  KeyTo(w, Qt::Key_Return);
  EXPECT_FALSE(button->DroppedDown());
  EXPECT_EQ(defaults, 1);
  EXPECT_EQ(button->SelectionColor(), Col(255, 0, 0));
  // Arrows (from the selected red, 16) then Space choose the hovered cell.
  OpenPopup();
  KeyTo(w, Qt::Key_Right);
  KeyTo(w, Qt::Key_Right);
  KeyTo(WidgetOf(popup), Qt::Key_Space, " ");
  EXPECT_FALSE(button->DroppedDown());
  EXPECT_EQ(button->SelectionColor(), StandardColor(18));
  EXPECT_EQ(changes, 2);
  // Escape cancels.
  OpenPopup();
  KeyTo(WidgetOf(popup), Qt::Key_Right);
  KeyTo(WidgetOf(popup), Qt::Key_Escape);
  EXPECT_FALSE(button->DroppedDown());
  EXPECT_EQ(button->SelectionColor(), StandardColor(18));
  // Alt and the accelerators of the text entries.
  button->SetDefaultText("&Automatic");
  button->SetCustomText("&More");
  OpenPopup();
  KeyTo(WidgetOf(popup), Qt::Key_M, "m", Qt::AltModifier);
  EXPECT_TRUE(button->DroppedDown());
  EXPECT_EQ(popup->SelectedIndex(), CustomEntry);
  EXPECT_EQ(popup->Height(), 2 * 2 + popup->BWCombRect().Bottom);
  KeyTo(WidgetOf(popup), Qt::Key_A, "a", Qt::AltModifier);
  EXPECT_FALSE(button->DroppedDown());
  EXPECT_EQ(defaults, 2);
}

// ---- The button and the popup together

TEST_F(PickerFixture, ZonesClicksAndChoosing) {
  // The main zone clicks once; the drop zone opens without a click.
  ClickButton(10, 10);
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(button->DroppedDown());
  OpenPopup();
  EXPECT_TRUE(button->DroppedDown());
  EXPECT_TRUE(popup->Visible());
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(dropChanges, 1);
  EXPECT_EQ(button->State(), bsDown);
  // The popup opens under the button, one pixel to the left.
  EXPECT_EQ(popup->ClientToScreen(Point(0, 0)), button->ClientToScreen(Point(-1, button->Height())));
  // Choosing a cell sets the colour and closes.
  const TPoint red = CentreOf(popup->EntryRect(16));
  ClickPopup(red.X, red.Y);
  EXPECT_FALSE(button->DroppedDown());
  EXPECT_FALSE(popup->Visible());
  EXPECT_EQ(button->SelectionColor(), Col(255, 0, 0));
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(dropChanges, 2);
  // The same colour again: no change.
  OpenPopup();
  EXPECT_EQ(popup->SelectedIndex(), 16);
  ClickPopup(red.X, red.Y);
  EXPECT_EQ(changes, 1);
  // A click outside closes without a change.
  OpenPopup();
  ClickPopup(-30, 40);
  EXPECT_FALSE(button->DroppedDown());
  EXPECT_EQ(button->SelectionColor(), Col(255, 0, 0));
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(defaults, 0);
  // Losing the application's activation cancels too.
  OpenPopup();
  popup->Perform(WM_ACTIVATEAPP, 0, 0);
  EXPECT_FALSE(button->DroppedDown());
  // The default entry raises the default selection.
  button->SetDefaultText("Automatic");
  OpenPopup();
  const TPoint d = CentreOf(popup->DefaultTextRect());
  ClickPopup(d.X, d.Y);
  EXPECT_FALSE(button->DroppedDown());
  EXPECT_EQ(defaults, 1);
}

TEST_F(PickerFixture, DropChangingMayRefuse) {
  bool allow = false;
  int asked = 0;
  button->OnDropChanging = [&](TObject*, bool& Allowed) {
    ++asked;
    Allowed = allow;
  };
  OpenPopup();
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(button->DroppedDown());
  EXPECT_FALSE(popup->Visible());
  EXPECT_EQ(dropChanges, 0);
  allow = true;
  button->SetDroppedDown(true);
  EXPECT_TRUE(popup->Visible());
  allow = false;
  button->SetDroppedDown(false);
  EXPECT_TRUE(button->DroppedDown());
  allow = true;
}

// The custom entry opens the combs; the slider sets the centre's
// brightness; a comb chooses its colour.
TEST_F(PickerFixture, CustomModeSliderAndCombs) {
  button->SetCustomText("More Colors...");
  button->SetSelectionColor(Col(1, 2, 3));
  OpenPopup();
  const TPoint u = CentreOf(popup->CustomTextRect());
  ClickPopup(u.X, u.Y);
  ASSERT_TRUE(button->DroppedDown());
  EXPECT_EQ(popup->SelectedIndex(), CustomEntry);
  EXPECT_EQ(popup->Height(), 2 * 2 + popup->BWCombRect().Bottom);
  EXPECT_EQ(popup->ColorCombs()[0].Color, RGB(255, 255, 255));

  // The slider's bottom: a black centre, combs from black to the corners.
  const TRect s = popup->SliderRect();
  ClickPopup(s.Left + 5, s.Bottom - 1);
  EXPECT_TRUE(button->DroppedDown());
  EXPECT_NEAR(popup->CenterIntensity(), 1.0f / s.Height(), 1e-6);
  // Dragged from the slider to below it (within its span) the ramp
  // follows and stops at black.
  const TPoint top = popup->ClientToScreen(Point(s.Left + 5, s.Top + 5));
  SendMouse(popup, QEvent::MouseButtonPress, top, Qt::LeftButton, Qt::LeftButton);
  EXPECT_NEAR(popup->CenterIntensity(), 1.0f - 5.0f / s.Height(), 1e-6);
  const TPoint below = popup->ClientToScreen(Point(s.Left + 5, s.Bottom + 5));
  SendMouse(popup, QEvent::MouseMove, below, Qt::NoButton, Qt::LeftButton);
  SendMouse(popup, QEvent::MouseButtonRelease, below, Qt::LeftButton, Qt::NoButton);
  EXPECT_TRUE(button->DroppedDown());
  EXPECT_FLOAT_EQ(popup->CenterIntensity(), 0.0f);
  const TCombArray& combs = popup->ColorCombs();
  EXPECT_EQ(combs[0].Color, RGB(0, 0, 0));
  EXPECT_EQ(combs[1 + 15].Color, RGB(255, 0, 255));         // the outer ring of sector 0
  EXPECT_EQ(combs[1 + 21 + 15].Color, RGB(255, 0, 0));      // of sector 1
  EXPECT_EQ(combs[1 + 5 * 21 + 15].Color, RGB(0, 0, 255));  // of sector 5

  // A click on a colour comb chooses it and closes.
  const TCombEntry e = combs[1 + 21 + 15];
  const TRect cr = popup->ColorCombRect();
  ClickPopup(cr.Left + popup->Radius() + e.Position.X, cr.Top + popup->Radius() + e.Position.Y);
  EXPECT_FALSE(button->DroppedDown());
  EXPECT_EQ(button->SelectionColor(), Col(255, 0, 0));

  // Reopened on a comb colour it starts in custom mode with the comb chosen;
  // a grey comb chooses its grey.
  button->SetSelectionColor(static_cast<TColor>(popup->ColorCombs()[30].Color));
  OpenPopup();
  EXPECT_EQ(popup->SelectedIndex(), CustomEntry);
  EXPECT_EQ(popup->CustomIndex(), 31);
  const TCombEntry g = popup->BWCombs()[5];
  ClickPopup(popup->BWCombRect().Left + g.Position.X, popup->BWCombRect().Top + g.Position.Y);
  EXPECT_FALSE(button->DroppedDown());
  EXPECT_EQ(button->SelectionColor(), static_cast<TColor>(g.Color));
}

TEST_F(PickerFixture, HintsOfEntriesSliderAndCombs) {
  THintInfo info;
  button->SetShowHint(false);
  EXPECT_FALSE(popup->HintAt(CentreOf(popup->EntryRect(3)), info));
  button->SetShowHint(true);
  button->SetHint("Pick a colour");
  button->SetShowSystemColors(true);
  button->SetCustomText("Custom");
  button->SetDefaultText("Default");
  ASSERT_TRUE(popup->HintAt(CentreOf(popup->EntryRect(3)), info));
  EXPECT_EQ(info.HintStr, "Dark Green");
  EXPECT_EQ(info.CursorRect, popup->EntryRect(3));
  ASSERT_TRUE(popup->HintAt(CentreOf(popup->EntryRect(40 + 21)), info));
  EXPECT_EQ(info.HintStr, "system color: 3D dark shadow");
  button->OnHint = [](TObject*, int32_t Cell, std::string& Hint) {
    if (Cell == DefaultEntry) Hint = "No colour";
  };
  ASSERT_TRUE(popup->HintAt(CentreOf(popup->DefaultTextRect()), info));
  EXPECT_EQ(info.HintStr, "No colour");
  ASSERT_TRUE(popup->HintAt(CentreOf(popup->CustomTextRect()), info));
  EXPECT_EQ(info.HintStr, "Pick a colour");
  EXPECT_FALSE(popup->HintAt(Point(3, 3), info));

  popup->SelectEntry(CustomEntry);
  popup->SetBounds(popup->Left(), popup->Top(), popup->Width(), 2 * 2 + popup->BWCombRect().Bottom);
  const TRect s = popup->SliderRect();
  info = THintInfo();
  ASSERT_TRUE(popup->HintAt(Point(s.Left + 3, s.Top + 20), info));
  EXPECT_EQ(info.HintStr, "Intensity: 100%");
  EXPECT_EQ(info.HideTimeout, 5000);
  EXPECT_EQ(info.HintPos, popup->ClientToScreen(Point(s.Right, s.Top + 12)));
  const TCombEntry e = popup->ColorCombs()[1 + 15];
  const TRect cr = popup->ColorCombRect();
  ASSERT_TRUE(popup->HintAt(Point(cr.Left + 63 + e.Position.X, cr.Top + 63 + e.Position.Y), info));
  EXPECT_EQ(info.HintStr, "red: 255, green: 0, blue: 255");
}

// Through the application's hint machinery: each cell shows its own name.
TEST_F(PickerFixture, HintWindowFollowsTheCells) {
  button->SetShowHint(true);
  Application->SetHintPause(5);
  OpenPopup();
  for (int cell : {3, 4, 39}) {
    SendMouse(popup, QEvent::MouseMove, popup->ClientToScreen(CentreOf(popup->EntryRect(cell))), Qt::NoButton,
              Qt::NoButton);
    const std::string want = StandardColorName(cell);
    ASSERT_TRUE(ProcessUntil([&] {
      return Application->HintWindow() != nullptr && Application->HintWindow()->Text() == want;
    })) << want;
  }
  Application->CancelHint();
  Application->SetHintPause(500);
}

TEST_F(PickerFixture, PlacementKeepsThePopupOnTheScreen) {
  const int sw = Screen->Width(), sh = Screen->Height();
  // Near the bottom edge the popup goes above the button.
  form->SetBounds(sw - 200, sh - 100, 200, 100);
  Flush();
  button->SetBounds(150, 40, 45, 22);
  OpenPopup();
  const TPoint b = button->ClientToScreen(Point(0, 0));
  EXPECT_EQ(popup->Top(), b.Y - popup->Height());
  EXPECT_EQ(popup->Left(), sw - popup->Width());
  button->SetDroppedDown(false);
  // Near the top-left corner it stays under the button, never left of 0.
  form->SetBounds(0, 0, 200, 100);
  Flush();
  button->SetBounds(-form->ClientOrigin().X, 0, 45, 22);
  ASSERT_EQ(button->ClientToScreen(Point(0, 0)).X, 0);
  OpenPopup();
  EXPECT_EQ(popup->Left(), 0);
  EXPECT_EQ(popup->Top(), button->ClientToScreen(Point(0, 22)).Y);
}

// ---- Button properties and painting

TEST_F(PickerFixture, PropertyRulesAndGroups) {
  TColorPickerButton fresh(nullptr);
  EXPECT_EQ(fresh.Width(), 45);
  EXPECT_EQ(fresh.Height(), 22);
  EXPECT_EQ(fresh.DropDownWidth(), 15);
  EXPECT_EQ(fresh.PopupSpacing(), 8);
  EXPECT_EQ(fresh.SelectionColor(), clBlack);
  EXPECT_EQ(fresh.IndicatorBorder(), ibFlat);
  EXPECT_TRUE(fresh.Transparent());
  fresh.SetNumGlyphs(7);
  EXPECT_EQ(fresh.NumGlyphs(), 4);
  fresh.SetMargin(-2);
  EXPECT_EQ(fresh.Margin(), -1);
  fresh.SetMargin(3);
  fresh.SetMargin(-5);
  EXPECT_EQ(fresh.Margin(), 3);
  fresh.SetPopupSpacing(-4);
  EXPECT_EQ(fresh.PopupSpacing(), 0);
  fresh.SetDown(true);
  EXPECT_FALSE(fresh.Down());  // no group

  auto* other = new TColorPickerButton(form.get());
  other->SetParent(form.get());
  other->SetBounds(200, 20, 45, 22);
  button->SetGroupIndex(1);
  other->SetGroupIndex(1);
  button->SetDown(true);
  EXPECT_TRUE(button->Down());
  other->SetDown(true);
  EXPECT_TRUE(other->Down());
  EXPECT_FALSE(button->Down());
  EXPECT_EQ(button->State(), bsUp);
  // A down button stays down unless the group allows all up.
  other->SetDown(false);
  EXPECT_TRUE(other->Down());
  other->SetAllowAllUp(true);
  EXPECT_TRUE(button->AllowAllUp());
  other->SetDown(false);
  EXPECT_FALSE(other->Down());
  // A click in the main zone toggles a grouped button.
  ClickButton(10, 10);
  EXPECT_TRUE(button->Down());
  EXPECT_EQ(clicks, 1);
}

TEST_F(PickerFixture, IndicatorRectangles) {
  button->SetBounds(20, 20, 60, 30);
  EXPECT_EQ(button->IndicatorRect(), Rect(2, 2, 60 - 15 - 4, 28));
  auto glyph = std::make_unique<TBitmap>(32, 16, pf24bit);  // two cells
  button->SetGlyph(glyph.get());
  EXPECT_EQ(button->NumGlyphs(), 2);
  struct Case {
    TButtonLayout layout;
  } cases[] = {{blGlyphLeft}, {blGlyphRight}, {blGlyphTop}, {blGlyphBottom}};
  for (const Case& c : cases) {
    button->SetLayout(c.layout);
    button->SetMargin(2);
    const TRect r = button->IndicatorRect();
    // Beside the glyph, measured with the whole strip (32 x 16).
    TPoint gp;
    TRect tr;
    TBitmap probe(1, 1, pf24bit);
    TRect area = Rect(2, 2, 60 - 2 - 15, 28);
    LayoutButtonFace(probe.Canvas(), area, "", 16, 16, c.layout, 2, 4, gp, tr);
    switch (c.layout) {
      case blGlyphLeft: EXPECT_EQ(r, Rect(gp.X + 36, gp.Y, 60 - 19, gp.Y + 16)); break;
      case blGlyphRight: EXPECT_EQ(r, Rect(2, gp.Y, gp.X - 4, gp.Y + 16)); break;
      case blGlyphTop: EXPECT_EQ(r, Rect(2, gp.Y + 20, 60 - 19, 28)); break;
      case blGlyphBottom: EXPECT_EQ(r, Rect(2, 2, 60 - 19, gp.Y - 4)); break;
    }
  }
  // With a caption, a 6-pixel band under it.
  button->SetGlyph(nullptr);
  button->SetCaption("Mix");
  const TRect r = button->IndicatorRect();
  EXPECT_EQ(r.Height(), std::min(6, 28 - r.Top));
}

TEST_F(PickerFixture, PaintedIndicatorArrowAndSeparator) {
  button->SetBounds(20, 20, 60, 30);
  button->SetSelectionColor(Col(0, 200, 0));
  auto face = [&] {
    TBitmap all;
    form->PaintTo(all);
    auto out = std::make_unique<TBitmap>(60, 30, pf32bit);
    out->Canvas()->CopyRect(Rect(0, 0, 60, 30), all.Canvas(), Rect(20, 20, 80, 50));
    return out;
  };
  auto b = face();
  // The flat indicator: a shadow outline around the colour.
  EXPECT_EQ(Px(*b, 2, 10), Rgb(clBtnShadow));
  EXPECT_EQ(Px(*b, 10, 10), Col(0, 200, 0));
  // The separator: highlight at W - 15, shadow left of it.
  EXPECT_EQ(Px(*b, 45, 10), Rgb(clBtnHighlight));
  EXPECT_EQ(Px(*b, 44, 10), Rgb(clBtnShadow));
  // The arrow's top row: x = W + (15 + 5) div 2 - 15 - 6 = 49, y = 15.
  for (int x = 49; x <= 55; ++x) EXPECT_EQ(Px(*b, x, 15), clBlack) << x;
  button->SetDropDownArrowColor(clRed);
  button->SetEnabled(false);
  b = face();
  EXPECT_EQ(Px(*b, 52, 15), Rgb(clBtnShadow));
  button->SetEnabled(true);
  b = face();
  EXPECT_EQ(Px(*b, 52, 15), Rgb(clRed));
  button->SetIndicatorBorder(ibNone);
  b = face();
  EXPECT_EQ(Px(*b, 2, 10), Col(0, 200, 0));
}

TEST_F(PickerFixture, GoldenButtonAndPopups) {
  button->SetBounds(20, 20, 105, 46);
  button->SetCaption("Colour");
  button->SetIndicatorBorder(ibSunken);
  button->SetSelectionColor(Col(160, 60, 40));
  {
    TBitmap all;
    form->PaintTo(all);
    TBitmap b(105, 46, pf32bit);
    b.Canvas()->CopyRect(Rect(0, 0, 105, 46), all.Canvas(), Rect(20, 20, 125, 66));
    ExpectGolden(b, "picker_button");
  }
  button->SetSelectionColor(Col(51, 153, 102));
  OpenPopup();
  {
    TBitmap b;
    popup->PaintTo(b);
    ExpectGolden(b, "picker_popup");
  }
  button->SetDroppedDown(false);
  button->SetShowSystemColors(true);
  button->SetDefaultText("Automatic");
  button->SetCustomText("More Colors...");
  button->SetSelectionColor(Col(1, 2, 3));
  OpenPopup();
  const TPoint u = CentreOf(popup->CustomTextRect());
  ClickPopup(u.X, u.Y);
  const TCombEntry e = popup->ColorCombs()[40];
  const TRect cr = popup->ColorCombRect();
  // Choose a comb without letting go (the button stays held on it).
  SendMouse(popup, QEvent::MouseButtonPress,
            popup->ClientToScreen(Point(cr.Left + 63 + e.Position.X, cr.Top + 63 + e.Position.Y)), Qt::LeftButton,
            Qt::LeftButton);
  {
    TBitmap b;
    popup->PaintTo(b);
    ExpectGolden(b, "picker_popup_custom");
  }
}

}  // namespace
}  // namespace hair::test
