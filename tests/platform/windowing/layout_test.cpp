#include <gtest/gtest.h>

#include "tests/platform/windowing/helpers.h"

namespace plat {
namespace {

TEST(Layout, AlignmentFillsTheClientAreaInOrder) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 300, 200);
  auto make = [&](TAlign a, int w, int h) {
    auto* c = new TCustomControl(&form);
    c->SetBounds(0, 0, w, h);
    c->SetParent(&form);
    c->SetAlign(a);
    return c;
  };
  TControl* top = make(alTop, 10, 30);
  TControl* bottom = make(alBottom, 10, 20);
  TControl* left = make(alLeft, 40, 10);
  TControl* right = make(alRight, 50, 10);
  TControl* client = make(alClient, 1, 1);
  struct Case {
    TControl* c;
    TRect want;
  } cases[] = {{top, Rect(0, 0, 300, 30)},
               {bottom, Rect(0, 180, 300, 200)},
               {left, Rect(0, 30, 40, 180)},
               {right, Rect(250, 30, 300, 180)},
               {client, Rect(40, 30, 250, 180)}};
  for (const Case& k : cases) EXPECT_EQ(k.c->BoundsRect(), k.want);
  form.SetClientSize(400, 300);
  EXPECT_EQ(client->BoundsRect(), Rect(40, 30, 350, 280));
  right->SetVisible(false);
  EXPECT_EQ(client->BoundsRect(), Rect(40, 30, 400, 280));
}

TEST(Layout, AnchorsKeepDistancesToTheRightAndBottom) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 300, 200);
  auto* pinned = new TCustomControl(&form);
  pinned->SetParent(&form);
  pinned->SetBounds(250, 150, 30, 20);
  pinned->SetAnchors({akRight, akBottom});
  auto* stretched = new TCustomControl(&form);
  stretched->SetParent(&form);
  stretched->SetBounds(10, 10, 100, 50);
  stretched->SetAnchors({akLeft, akTop, akRight});
  form.SetBounds(0, 0, 400, 260);
  EXPECT_EQ(pinned->BoundsRect(), Rect(350, 210, 380, 230));
  EXPECT_EQ(stretched->BoundsRect(), Rect(10, 10, 210, 60));
}

TEST(Layout, BordersParentColourFontAndResize) {
  TForm form(nullptr);
  auto* c = new TCustomControl(&form);
  c->SetParent(&form);
  c->SetBounds(5, 6, 100, 50);
  struct Case {
    TBorderStyle style;
    bool ctl3d;
    int client;
  } cases[] = {{bsNone, true, 100}, {bsSingle, true, 96}, {bsSingle, false, 98}};
  for (const Case& k : cases) {
    c->SetBorderStyle(k.style);
    c->SetCtl3D(k.ctl3d);
    EXPECT_EQ(c->ClientWidth(), k.client);
  }
  // Setting the client size sizes the control around it.
  c->SetClientWidth(50);
  EXPECT_EQ(c->Width(), 52);

  c->SetParentColor(true);
  form.SetColor(clMoneyGreen);
  EXPECT_EQ(c->Color(), clMoneyGreen);
  c->SetColor(clRed);  // an own colour stops following the parent
  EXPECT_FALSE(c->ParentColor());
  form.SetColor(clWhite);
  EXPECT_EQ(c->Color(), clRed);

  EXPECT_TRUE(c->ParentFont());
  form.Font()->SetHeight(-20);
  EXPECT_EQ(c->Font()->Height(), -20);
  c->Font()->SetHeight(-9);
  EXPECT_FALSE(c->ParentFont());
  form.Font()->SetHeight(-30);
  EXPECT_EQ(c->Font()->Height(), -9);

  int resized = 0;
  c->OnResize = [&](TObject*) { ++resized; };
  c->SetBounds(0, 0, 60, 60);
  c->SetLeft(3);  // a move is no resize
  EXPECT_EQ(resized, 1);
  EXPECT_EQ(c->ClientToScreen(Point(1, 1)).X - form.ClientToScreen(Point(0, 0)).X, 3 + 1 + 1);
  EXPECT_EQ(GetParentForm(c), &form);
}

}  // namespace
}  // namespace plat
