// The retouch tools on the program's windows, driven by mouse messages on
// the main view: tool choice (flags, cursors, mouse modes), clone, haircut,
// paint bucket, eyedropper, spray, the smudge cursor, crop and Escape under
// the lasso. Pixels are checked against the layer as it was before the
// stroke and against points worked out by hand.
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <cstdlib>

#include "app/controls/colorpickerbutton.h"
#include "app/controls/drawcombobox.h"
#include "app/controls/jantracker.h"
#include "app/controls/lbspeedbutton.h"
#include "imaging/routines/pixelhelpers.h"
#include "imaging/views/ielayer.h"
#include "tests/support/hair_app_fixture.h"

namespace hair::test {
namespace {

using ie::TIEBitmap;

class Retouch : public HairAppFixture {
 protected:
  void Ready(QColor StyleColour = QColor(90, 60, 30)) { ReadyWithFlatStyle(StyleColour); }
  // The photo layer current, holding a patterned picture of its size.
  void PatternedPhoto() {
    ie::TIELayer* l = main->Image1->Layer(0);
    TIEBitmap* b = l->Bitmap();
    for (int y = 0; y < b->Height(); ++y)
      for (int x = 0; x < b->Width(); ++x) {
        ie::TRGB c;
        c.r = static_cast<uint8_t>(x * 3 + y);
        c.g = static_cast<uint8_t>(y * 5);
        c.b = static_cast<uint8_t>(x ^ y);
        b->SetPixels(x, y, c);
      }
    main->Image1->SetLayersCurrent(0);
    main->Image1->Update();
  }
  // The client point of a bitmap point of layer L.
  TPoint At(int L, int X, int Y) {
    ie::TIELayer* l = main->Image1->Layer(L);
    return {l->ConvXBmp2Scr(X), l->ConvYBmp2Scr(Y)};
  }
};

bool Same(const ie::TRGB& a, const ie::TRGB& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

TEST_F(Retouch, ChoosingAToolSetsItsFlagCursorAndMouseMode) {
  Ready();
  const THairState& S = main->State();
  // The toolbar button shown pressed is the tool's (the bucket has none).
  const struct {
    void (TF_HAIR::*Choose)(TObject*);
    const bool THairState::*Flag;
    TCursor Cursor;
    TLbSpeedButton* TF_HAIR::*Button;
  } tools[] = {
      {&TF_HAIR::BT_DRAWClick, &THairState::PINTA, 2, &TF_HAIR::BT_DRAW},
      {&TF_HAIR::Balde1Click, &THairState::BALDE, 3, nullptr},
      {&TF_HAIR::BT_BLURClick, &THairState::SMOOTH, 4, &TF_HAIR::BT_BLUR},
      {&TF_HAIR::BT_CLONEClick, &THairState::CLONE, 5, &TF_HAIR::BT_CLONE},
      {&TF_HAIR::BT_SMUDGEClick, &THairState::SMUDGE, 6, &TF_HAIR::BT_SMUDGE},
      {&TF_HAIR::BT_CONTAGOTASClick, &THairState::GOTAS, 10, &TF_HAIR::BT_CONTAGOTAS},
      {&TF_HAIR::BT_SPRAYClick, &THairState::SPRAY, 11, &TF_HAIR::BT_SPRAY},
  };
  for (const auto& t : tools) {
    (main.get()->*t.Choose)(main.get());
    EXPECT_TRUE(S.*t.Flag) << t.Cursor;
    for (TLbSpeedButton* b : main->ToolButtons)
      if (b->GroupIndex() != 0) {
        EXPECT_EQ(b->Down(), t.Button != nullptr && b == main.get()->*t.Button) << b->Hint() << ", cursor " << t.Cursor;
      }
    EXPECT_EQ(main->Image1->ViewCursor(), t.Cursor);
    EXPECT_TRUE(main->Image1->MouseInteract().Empty()) << t.Cursor;
    int on = S.PINTA + S.BALDE + S.SMOOTH + S.CLONE + S.SMUDGE + S.GOTAS + S.SPRAY;
    EXPECT_EQ(on, 1) << "the move mode clears the other tools, cursor " << t.Cursor;
  }
  main->BT_LACOClick(main->BT_LACO);
  EXPECT_TRUE(S.LACO);
  EXPECT_EQ(main->Image1->ViewCursor(), 1785);
  EXPECT_TRUE(main->Image1->MouseInteract().Contains(ie::miSelectLasso));
  EXPECT_FALSE(main->Image1->Layer(1)->Visible);
  // Under the lasso the eyedropper and the bucket keep the lasso.
  main->ContaGotas1Click(main->ContaGotas1);
  main->Balde1Click(main->Balde1);
  EXPECT_TRUE(S.LACO && S.GOTAS && S.BALDE);
  main->BT_SQUAREClick(main->BT_SQUARE);
  EXPECT_FALSE(S.LACO);
  EXPECT_EQ(main->Image1->ViewCursor(), crCross);
  EXPECT_EQ(main->Image1->LayersCurrent(), 0);
  EXPECT_TRUE(main->Image1->MouseInteract().Contains(ie::miSelect));
}

TEST_F(Retouch, SmudgeRightClicksCycleTheCursor) {
  Ready();
  main->RetoqSmudgeClick(main->RetoqSmudge);
  ViewMouse m(main->Image1);
  const TPoint p = At(1, 20, 20);
  std::vector<TCursor> seen;
  for (int i = 0; i < 4; ++i) {
    m.Send(WM_RBUTTONDOWN, MK_RBUTTON, p);
    m.Send(WM_RBUTTONUP, 0, p);
    seen.push_back(main->Image1->ViewCursor());
  }
  EXPECT_EQ(seen, (std::vector<TCursor>{9, 7, 8, 6}));
}

TEST_F(Retouch, CloneCopiesTheSquareBySourceOffset) {
  Ready();
  PatternedPhoto();
  main->RetoqCloneClick(main->RetoqClone);
  TIEBitmap before;
  before.Assign(main->Image1->Layer(0)->Bitmap());
  ViewMouse m(main->Image1);
  m.Send(WM_RBUTTONDOWN, MK_RBUTTON, At(0, 100, 100));
  m.Send(WM_RBUTTONUP, 0, At(0, 100, 100));
  m.Drag({At(0, 300, 100), At(0, 310, 100)});
  const int LW = main->LineWidthComboBox1->LineWidth();
  ASSERT_EQ(LW, 10);
  TIEBitmap* after = main->Image1->Layer(0)->Bitmap();
  for (int y = 90; y < 125; ++y)
    for (int x = 290; x < 330; ++x) {
      const bool inSquare = x >= 310 && x < 310 + LW && y >= 100 && y < 100 + LW;
      const ie::TRGB want = inSquare ? before.GetPixels(x - 200, y) : before.GetPixels(x, y);
      ASSERT_TRUE(Same(after->GetPixels(x, y), want)) << x << "," << y;
    }
  // The press kept the photo as it was as its restore base.
  EXPECT_TRUE(SamePixels(main->IEV_FotoOrig->IEBitmap(), &before));
}

TEST_F(Retouch, HaircutCutsTheStyleAndLeavesThePhotosAlpha) {
  Ready(QColor(252, 251, 250));  // a near-white style
  main->BT_DRAWClick(main->BT_DRAW);
  ASSERT_EQ(main->Image1->LayersCurrent(), 1);
  ViewMouse m(main->Image1);
  m.Drag({At(1, 15, 20), At(1, 20, 20)});
  TIEBitmap* s = main->Image1->Layer(1)->Bitmap();
  // Every near-white pixel of the style goes, the stroke with them.
  for (int y = 0; y < s->Height(); ++y)
    for (int x = 0; x < s->Width(); ++x) ASSERT_EQ(s->GetAlpha(x, y), 0) << x << "," << y;
  // On the photo the white line stays and nothing turns transparent.
  main->Image1->SetLayersCurrent(0);
  main->Image1->Layer(1)->Visible = true;
  TIEBitmap* p = main->Image1->Layer(0)->Bitmap();
  m.Drag({At(0, 40, 40), At(0, 60, 40)});
  ie::TRGB white;
  white.r = white.g = white.b = 255;
  EXPECT_TRUE(Same(p->GetPixels(50, 40), white));
  if (p->HasAlphaChannel()) {
    for (int y = 0; y < p->Height(); y += 3)
      for (int x = 0; x < p->Width(); x += 3) ASSERT_EQ(p->GetAlpha(x, y), 255) << x << "," << y;
  }
}

TEST_F(Retouch, BucketPicksWithTheRightButtonAndFillsWithinTolerance) {
  Ready();
  ie::TIELayer* l = main->Image1->Layer(0);
  TIEBitmap* b = l->Bitmap();
  // Left half grey 100 with a stripe 10 levels lighter, right half red.
  for (int y = 0; y < b->Height(); ++y)
    for (int x = 0; x < b->Width(); ++x) {
      ie::TRGB c;
      if (x < 100) {
        c.r = c.g = c.b = static_cast<uint8_t>(y % 20 < 5 ? 110 : 100);
      } else {
        c.r = 200;
        c.g = c.b = 30;
      }
      b->SetPixels(x, y, c);
    }
  main->Image1->SetLayersCurrent(0);
  main->Image1->Update();
  main->Balde1Click(main->Balde1);
  ViewMouse m(main->Image1);
  m.Send(WM_RBUTTONDOWN, MK_RBUTTON, At(0, 150, 50));
  m.Send(WM_RBUTTONUP, 0, At(0, 150, 50));
  EXPECT_EQ(main->OvalButton1->SelectionColor(), static_cast<TColor>(0x1E1EC8));
  m.Send(WM_LBUTTONDOWN, MK_LBUTTON, At(0, 20, 50));
  m.Send(WM_LBUTTONUP, 0, At(0, 20, 50));
  ie::TRGB red;
  red.r = 200;
  red.g = red.b = 30;
  for (int y = 0; y < 60; y += 3)
    for (int x = 0; x < 110; x += 3) ASSERT_TRUE(Same(b->GetPixels(x, y), red)) << x << "," << y;
}

TEST_F(Retouch, EyedropperFeedsThePickerAndSprayAtZeroPaintsNothing) {
  Ready();
  PatternedPhoto();
  main->ContaGotas1Click(main->ContaGotas1);
  ViewMouse m(main->Image1);
  const ie::TRGB under = main->Image1->Layer(0)->Bitmap()->GetPixels(70, 30);
  m.Send(WM_LBUTTONDOWN, MK_LBUTTON, At(0, 70, 30));
  m.Send(WM_LBUTTONUP, 0, At(0, 70, 30));
  EXPECT_EQ(main->OvalButton1->SelectionColor(), ie::IERGBToColor(under));
  // The spray at intensity 0 leaves the photo alone; above 0 it paints.
  main->Maquiagem1Click(main->Maquiagem1);
  main->SprayDial->SetValue(0);
  TIEBitmap before;
  before.Assign(main->Image1->Layer(0)->Bitmap());
  m.Drag({At(0, 80, 80), At(0, 90, 80), At(0, 100, 80)});
  EXPECT_TRUE(SamePixels(&before, main->Image1->Layer(0)->Bitmap()));
  main->SprayDial->SetValue(10);
  m.Drag({At(0, 80, 80), At(0, 90, 80), At(0, 100, 80)});
  EXPECT_FALSE(SamePixels(&before, main->Image1->Layer(0)->Bitmap()));
}

// The spray in the picker's colour at start, white, lightens what it passes
// over (the air brush itself paints nothing in pure white).
TEST_F(Retouch, SprayInTheStartColourWhitePaints) {
  Ready(QColor(60, 40, 20));
  ASSERT_EQ(ColorToRGB(main->OvalButton1->SelectionColor()) & 0xFFFFFF, 0xFFFFFFu);
  main->Maquiagem1->Click();
  main->SprayDial->SetValue(10);
  TIEBitmap before;
  before.Assign(main->Image1->Layer(1)->Bitmap());
  {
    ViewMouse m(main->Image1);
    m.Drag({At(1, 20, 25), At(1, 30, 25), At(1, 40, 25)});
  }
  TIEBitmap* s = main->Image1->Layer(1)->Bitmap();
  const ie::TRGB was = before.GetPixels(30, 25), now = s->GetPixels(30, 25);
  EXPECT_GT(now.r, was.r);
  EXPECT_GT(now.g, was.g);
  EXPECT_GT(now.b, was.b);
}

// Blur, smudge (left button held, no press needed) and spray paint around
// the stroke only: within the brush's reach of the points passed, nothing
// beyond it; the photo stays opaque.
TEST_F(Retouch, BrushesPaintOnlyAroundTheStroke) {
  const struct {
    void (TF_HAIR::*Choose)(TObject*);
    bool Press;
  } tools[] = {{&TF_HAIR::Manchar1Click, true}, {&TF_HAIR::RetoqSmudgeClick, false},
               {&TF_HAIR::Maquiagem1Click, true}};
  for (const auto& t : tools) {
    Ready();
    PatternedPhoto();
    (main.get()->*t.Choose)(main.get());
    main->OvalButton1->SetSelectionColor(0x00FF00);
    TIEBitmap before;
    before.Assign(main->Image1->Layer(0)->Bitmap());
    {
      ViewMouse m(main->Image1);
      if (t.Press) m.Send(WM_LBUTTONDOWN, MK_LBUTTON, At(0, 100, 80));
      for (int x = 100; x <= 140; x += 4) m.Send(WM_MOUSEMOVE, MK_LBUTTON, At(0, x, 80));
      m.Send(WM_LBUTTONUP, 0, At(0, 140, 80));
    }
    TIEBitmap* p = main->Image1->Layer(0)->Bitmap();
    int changed = 0;
    for (int y = 40; y < 120; ++y)
      for (int x = 60; x < 180; ++x) {
        const bool same = Same(p->GetPixels(x, y), before.GetPixels(x, y));
        const bool near = x >= 100 - 6 && x <= 140 + 6 && y >= 80 - 6 && y <= 80 + 6;
        if (!near) {
          ASSERT_TRUE(same) << x << "," << y;
        }
        changed += same ? 0 : 1;
      }
    EXPECT_GT(changed, 20);
    if (p->HasAlphaChannel()) {
      EXPECT_EQ(p->GetAlpha(120, 80), 255);
    }
    TearDown();
    SetUp();
  }
}

// At 200 % with the layer moved, a pick lands on the pixel under the pointer
// (the layer's place is scaled by the zoom before the mapping).
TEST_F(Retouch, PicksLandUnderThePointerAtOtherZoomsWithTheLayerMoved) {
  Ready();
  PatternedPhoto();
  main->Image1->SetAutoFit(false);
  main->Image1->SetAutoStretch(false);
  main->Image1->SetAutoShrink(false);
  main->Image1->SetZoom(200);
  main->Image1->Layer(0)->PosX = 40;
  main->Image1->Layer(0)->PosY = 16;
  main->Image1->SetViewXY(0, 0);
  main->Image1->Update();
  main->ContaGotas1Click(main->ContaGotas1);
  ViewMouse m(main->Image1);
  for (const TPoint b : {TPoint{70, 30}, TPoint{5, 90}, TPoint{150, 12}}) {
    const TPoint c = At(0, b.X, b.Y);
    EXPECT_EQ(main->Image1->ZoomX(), 200.0);
    m.Send(WM_LBUTTONDOWN, MK_LBUTTON, c);
    m.Send(WM_LBUTTONUP, 0, c);
    EXPECT_EQ(main->State().BX, b.X);
    EXPECT_EQ(main->State().BY, b.Y);
    EXPECT_EQ(main->OvalButton1->SelectionColor(),
              ie::IERGBToColor(main->Image1->Layer(0)->Bitmap()->GetPixels(b.X, b.Y)));
  }
}

TEST_F(Retouch, CropNeedsARectangleAndKeepsTheCropAsThePhotosBase) {
  Ready();
  main->BT_LACOClick(main->BT_LACO);
  main->Image1->Select(10, 10, 50, 40);
  scripted->ExpectMessage(mrOk, "You must select a rectangle before you crop it.");
  main->BT_CROPClick(main->BT_CROP);
  EXPECT_EQ(scripted->Pending(), 0u);
  TIEBitmap hair;
  hair.Assign(main->IEV_HairOrig->IEBitmap());
  main->BT_SQUAREClick(main->BT_SQUARE);
  PatternedPhoto();
  TIEBitmap before;
  before.Assign(main->Image1->Layer(0)->Bitmap());
  main->Image1->Select(10, 20, 50, 45);
  main->BT_CROPClick(main->BT_CROP);
  TIEBitmap* p = main->Image1->Layer(0)->Bitmap();
  const ie::TIERectangle r{10, 20, 40, 25};
  ASSERT_EQ(p->Width(), r.width);
  ASSERT_EQ(p->Height(), r.height);
  EXPECT_TRUE(Same(p->GetPixels(0, 0), before.GetPixels(10, 20)));
  EXPECT_TRUE(Same(p->GetPixels(39, 24), before.GetPixels(49, 44)));
  EXPECT_TRUE(main->Image1->Layer(1)->Visible);
  EXPECT_TRUE(SamePixels(main->IEV_FotoOrig->IEBitmap(), p));
  EXPECT_TRUE(SamePixels(main->IEV_HairOrig->IEBitmap(), &hair));
}

// The crop (a rectangle drawn on the photo, F10) takes the style along: the
// style stays on the same spot of the photo, on screen and in the saved
// file, which is exactly that part of the picture before the crop, at its
// own pixels, while the view shows the crop enlarged to fill it; Ctrl+Z
// gives photo and place back, Ctrl+Y the crop again. The rectangle drawn on
// the photo is a square (the photo layer keeps the aspect key pressed).
TEST_F(Retouch, CropMovesTheStyleWithThePhoto) {
  Ready();
  main->Show();
  PatternedPhoto();
  ie::TIELayer* photo = main->Image1->Layer(0);
  ie::TIELayer* style = main->Image1->Layer(1);
  style->PosX = 70;
  style->PosY = 90;
  main->Image1->Update();
  ASSERT_TRUE(main->ComposeInto(main->IEV_Aux));
  TIEBitmap whole;
  whole.Assign(main->IEV_Aux->IEBitmap());
  TIEBitmap uncut;
  uncut.Assign(photo->Bitmap());

  main->BT_SQUAREClick(main->BT_SQUARE);
  {
    ViewMouse m(main->Image1);
    m.Drag({At(0, 40, 60), At(0, 90, 100), At(0, 160, 130)});
  }
  const ie::TIERectangle r = main->Image1->GetSelectedRect();
  ASSERT_GT(r.width, 20);
  EXPECT_EQ(r.width, r.height) << "the rectangle on the photo is a square";
  main->CropPhoto1->Click();
  ASSERT_EQ(photo->Bitmap()->Width(), r.width);
  main->Image1->Update();
  EXPECT_GT(main->Image1->ZoomX(), 100.0) << "the crop is not shown enlarged";
  EXPECT_EQ(photo->Width(), r.width) << "the crop is not kept at its own pixels";
  EXPECT_EQ(style->PosX, 70 - r.x);
  EXPECT_EQ(style->PosY, 90 - r.y);

  const fs::path saved = root / "cropped.png";
  TScriptedFileAnswer answer;
  answer.Files = {saved.string()};
  scripted->ExpectFileDialog(answer);
  main->Salvarcomo1->Click();
  const QImage out(QString::fromStdString(saved.string()));
  ASSERT_EQ(out.width(), r.width);
  ASSERT_EQ(out.height(), r.height);
  int off = 0;
  for (int y = 0; y < r.height; ++y)
    for (int x = 0; x < r.width; ++x) {
      const ie::TRGB w = whole.GetPixels(r.x + x, r.y + y);
      const QColor c = out.pixelColor(x, y);
      off += c.red() != w.r || c.green() != w.g || c.blue() != w.b;
    }
  EXPECT_EQ(off, 0) << "pixels of the saved crop differ from the picture before the crop";

  main->Desfazer1->Click();
  EXPECT_TRUE(SamePixels(photo->Bitmap(), &uncut));
  EXPECT_EQ(style->PosX, 70);
  EXPECT_EQ(style->PosY, 90);
  main->Refazer1->Click();
  EXPECT_EQ(photo->Bitmap()->Width(), r.width);
  EXPECT_EQ(style->PosX, 70 - r.x);
  EXPECT_EQ(style->PosY, 90 - r.y);
  main->Hide();
}

// The colour mix under the lasso tints only the selection of the photo.
TEST_F(Retouch, ColourMixUnderTheLassoTintsTheSelection) {
  Ready();
  PatternedPhoto();
  main->BT_LACOClick(main->BT_LACO);  // keeps the patterned photo as its base
  TIEBitmap before;
  before.Assign(main->Image1->Layer(0)->Bitmap());
  main->Image1->Select(10, 10, 30, 30);
  main->ColorMixDial->SetValue(40);
  main->OvalButton1->SetSelectionColor(0x0000FF);
  TIEBitmap* p = main->Image1->Layer(0)->Bitmap();
  auto mix = [](uint8_t v, int c) { return static_cast<int>(std::nearbyint(v * 0.6 + c * 0.4)); };
  for (const TPoint q : {TPoint{12, 12}, TPoint{20, 25}, TPoint{28, 14}}) {
    const ie::TRGB b = before.GetPixels(q.X, q.Y), a = p->GetPixels(q.X, q.Y);
    EXPECT_EQ(int(a.r), mix(b.r, 255)) << q.X << "," << q.Y;
    EXPECT_EQ(int(a.g), mix(b.g, 0)) << q.X << "," << q.Y;
    EXPECT_EQ(int(a.b), mix(b.b, 0)) << q.X << "," << q.Y;
  }
  for (const TPoint q : {TPoint{5, 5}, TPoint{40, 20}, TPoint{20, 40}})
    EXPECT_TRUE(Same(p->GetPixels(q.X, q.Y), before.GetPixels(q.X, q.Y))) << q.X << "," << q.Y;
}

TEST_F(Retouch, EscapeUnderTheLassoWhitensTheSelection) {
  Ready();
  main->BT_LACOClick(main->BT_LACO);
  PatternedPhoto();
  TIEBitmap before;
  before.Assign(main->Image1->Layer(0)->Bitmap());
  main->Image1->Select(10, 10, 30, 30);
  uint16_t key = 27;
  main->Image1KeyDown(main->Image1, key, {});
  TIEBitmap* p = main->Image1->Layer(0)->Bitmap();
  ie::TRGB white;
  white.r = white.g = white.b = 255;
  EXPECT_TRUE(Same(p->GetPixels(15, 15), white));
  EXPECT_TRUE(Same(p->GetPixels(40, 40), before.GetPixels(40, 40)));
  // Without the lasso Escape does nothing.
  main->BT_SCROLLClick(main->BT_SCROLL);
  before.Assign(p);
  main->Image1->Select(50, 50, 70, 70);
  main->Image1KeyDown(main->Image1, key, {});
  EXPECT_TRUE(SamePixels(&before, p));
}

// The rectangle and the lasso hide the style only while they are in use:
// the move tool, or any other tool, shows it again. A style hidden with
// "Hide Hairstyle" stays hidden.
TEST_F(Retouch, ToolsHideTheStyleOnlyWhileInUse) {
  Ready();
  ie::TIELayer* style = main->Image1->Layer(1);
  const struct {
    const char* Name;
    void (TF_HAIR::*Tool)(TObject*);
    void (TF_HAIR::*Next)(TObject*);
  } cases[] = {{"rectangle, move", &TF_HAIR::BT_SQUAREClick, &TF_HAIR::BT_SCROLLClick},
               {"rectangle, haircut", &TF_HAIR::BT_SQUAREClick, &TF_HAIR::BT_DRAWClick},
               {"lasso, move", &TF_HAIR::BT_LACOClick, &TF_HAIR::BT_SCROLLClick},
               {"lasso, spray", &TF_HAIR::BT_LACOClick, &TF_HAIR::BT_SPRAYClick}};
  for (const auto& c : cases) {
    (main.get()->*c.Tool)(main.get());
    EXPECT_FALSE(style->Visible) << c.Name;
    (main.get()->*c.Next)(main.get());
    EXPECT_TRUE(style->Visible) << c.Name;
  }
  main->ApagarCabelo1Click(main.get());
  main->BT_SQUAREClick(main->BT_SQUARE);
  main->BT_SCROLLClick(main->BT_SCROLL);
  EXPECT_FALSE(style->Visible) << "a tool showed the style the user hid";
}

}  // namespace
}  // namespace hair::test
