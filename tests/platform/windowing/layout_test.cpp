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

// A resize handler lays out what depends on the aligned children (a button
// pinned to the bottom of a client-aligned view, a page drawn to its size):
// it runs once they fill the new size, whichever way the size came: set by
// the program before or after the window exists, or given by the window
// manager to the window (a form's), and for a form as for a panel in it.
TEST(Layout, ResizeHandlersSeeTheChildrenAlignedToTheNewSize) {
  struct Way {
    const char* name;
    bool shown, formOnly;
    std::function<void(TWinControl*, int, int)> size;
  } ways[] = {
      {"set before the window exists", false, false,
       [](TWinControl* c, int w, int h) { c->SetBounds(c->Left(), c->Top(), w, h); }},
      {"set on the shown window", true, false,
       [](TWinControl* c, int w, int h) { c->SetBounds(c->Left(), c->Top(), w, h); }},
      {"given by the window system", true, true,
       [](TWinControl* c, int w, int h) {
         WidgetOf(c)->resize(w, h);
         test::Flush();
       }},
  };
  for (const Way& way : ways) {
    for (const bool panel : {false, true}) {
      if (panel && way.formOnly) continue;
      SCOPED_TRACE(std::string(way.name) + (panel ? ", a panel" : ", a form"));
      TForm form(nullptr);
      form.SetBounds(10, 10, 400, 300);
      TWinControl* holder = &form;
      if (panel) {
        holder = new TCustomControl(&form);
        holder->SetParent(&form);
        holder->SetBounds(0, 0, 300, 200);
      }
      auto* band = new TCustomControl(&form);
      band->SetParent(holder);
      band->SetBounds(0, 0, 10, 40);
      band->SetAlign(alTop);
      auto* view = new TCustomControl(&form);
      view->SetParent(holder);
      view->SetAlign(alClient);
      if (way.shown) {
        form.Show();
        test::Flush();
      }
      TRect seen;
      holder->OnResize = [&](TObject*) { seen = view->BoundsRect(); };
      way.size(holder, 250, 180);
      EXPECT_EQ(seen, Rect(0, 40, 250, 180));
      EXPECT_EQ(view->BoundsRect(), Rect(0, 40, 250, 180));
    }
  }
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
