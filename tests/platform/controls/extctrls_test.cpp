// Panels, images, splitters, scroll boxes and image lists.
#include "platform/services/extctrls.h"

#include <gtest/gtest.h>

#include "platform/services/imglist.h"
#include "platform/services/stdctrls.h"
#include "tests/platform/controls/controls_helpers.h"

namespace plat {
namespace {

using test::Flush;
using test::PixelOf;

// Lays out and paints container and graphic controls, then compares rectangles and single pixels
// with computed values. Painting tests render into a bitmap with PaintTo or Draw, read it with
// PixelOf and compare against Rgb, which resolves system colours such as clBtnShadow and keeps the
// low 24 bits so that both sides have the same form. Filled supplies plain bitmaps as pictures,
// image strips and masks. Splitter and scroll box tests move things and check the limits.
TColor Rgb(TColor c) { return static_cast<TColor>(ColorToRGB(c) & 0xFFFFFF); }

// The caller owns the bitmap. Its brush still holds C afterwards, so set another colour before
// drawing a pattern on it.
std::unique_ptr<TBitmap> Filled(int32_t W, int32_t H, TColor C) {
  auto b = std::make_unique<TBitmap>(W, H);
  b->Canvas()->Brush()->SetColor(C);
  b->Canvas()->FillRect(Rect(0, 0, W, H));
  return b;
}

TEST(Panel, ChildrenAlignInsideBevelsAndBorder) {
  auto form = test::ShownForm();
  auto* p = new TPanel(form.get());
  p->SetParent(form.get());
  p->SetBounds(10, 10, 200, 100);
  p->SetBorderWidth(4);
  p->SetBevelInner(bvLowered);
  auto* child = new TPanel(form.get());
  child->SetParent(p);
  child->SetAlign(alClient);
  // Border 4 plus one pixel for each of the two bevels makes 6, which leaves 6 to 194 of the 200
  // pixels for the child.
  EXPECT_EQ(p->FrameWidth(), 6);
  EXPECT_EQ(child->BoundsRect(), Rect(6, 6, 194, 94));
  // Dropping the bevels must realign the child at once: only the border of 4 remains.
  p->SetBevelOuter(bvNone);
  p->SetBevelInner(bvNone);
  EXPECT_EQ(child->BoundsRect(), Rect(4, 4, 196, 96));
  // A raised bevel: highlight at the top-left, shadow at the bottom-right.
  p->SetBorderWidth(0);
  p->SetBevelOuter(bvRaised);
  child->SetVisible(false);
  TBitmap out;
  p->PaintTo(out);
  // Row 50 is clear of the corners, so columns 0 and 199 show the left and right bevel lines.
  EXPECT_EQ(PixelOf(out, 0, 50), Rgb(clBtnHighlight));
  EXPECT_EQ(PixelOf(out, 199, 50), Rgb(clBtnShadow));
}

TEST(Label, AutoSizeTransparencyAndAccelerator) {
  auto form = test::ShownForm();
  form->SetColor(clBlue);
  auto* l = new TLabel(form.get());
  l->SetParent(form.get());
  // Deliberately too small, so the size checked below must come from AutoSize.
  l->SetBounds(10, 10, 5, 5);
  l->SetCaption("&Name:");
  TBitmap probe(1, 1);
  probe.Canvas()->SetFont(l->Font());
  TRect r = Rect(0, 0, 0, 0);
  // DT_CALCRECT measures without drawing, and the & counts as a prefix, not as a character. Using
  // the label's own font makes the sizes comparable.
  probe.Canvas()->DrawText("&Name:", r, DT_CALCRECT);
  EXPECT_EQ(l->Width(), r.Width());
  EXPECT_EQ(l->Height(), r.Height());
  // An opaque label fills with its colour (the parent's); a transparent one
  // leaves the parent's pixels.
  TBitmap out;
  form->PaintTo(out);
  // The form's picture includes its border, so client coordinates shift by this much.
  const int32_t b = form->BorderWidthNC();
  // The label's top right pixel, which the text leaves free, shows the background.
  EXPECT_EQ(PixelOf(out, b + 10 + l->Width() - 1, b + 10), Rgb(clBlue));
  l->SetColor(clYellow);
  form->PaintTo(out);
  EXPECT_EQ(PixelOf(out, b + 10 + l->Width() - 1, b + 10), Rgb(clYellow));
  l->SetTransparent(true);
  form->PaintTo(out);
  EXPECT_EQ(PixelOf(out, b + 10 + l->Width() - 1, b + 10), Rgb(clBlue));
  // Its accelerator focuses the FocusControl.
  auto* e = new TEdit(form.get());
  e->SetParent(form.get());
  e->SetBounds(10, 40, 100, 21);
  auto* other = new TEdit(form.get());
  other->SetParent(form.get());
  other->SetBounds(10, 70, 100, 21);
  l->SetFocusControl(e);
  Flush();
  // Focus starts elsewhere, so e can get it only through the accelerator.
  other->SetFocus();
  // Sent to the form's window, not to an edit: the form has to find the label whose caption marks
  // N.
  test::KeyTo(WidgetOf(form.get()), Qt::Key_N, "n", Qt::AltModifier);
  EXPECT_TRUE(e->Focused());
  delete e;
  // Deleting the target clears the label's reference, so no dangling pointer is left.
  EXPECT_EQ(l->FocusControl(), nullptr);
}

TEST(GroupBox, ChildrenAlignBelowTheCaption) {
  auto form = test::ShownForm();
  auto* g = new TGroupBox(form.get());
  g->SetParent(form.get());
  g->SetBounds(10, 10, 200, 120);
  g->SetCaption(" Gradient Box ");
  auto* c = new TPanel(form.get());
  c->SetParent(g);
  c->SetAlign(alClient);
  // The top depends on the caption's font, so it has just a lower bound; the other sides are inset
  // by exactly 2 pixels.
  EXPECT_GT(c->Top(), 8);
  EXPECT_EQ(c->Left(), 2);
  EXPECT_EQ(c->Left() + c->Width(), 198);
  EXPECT_EQ(c->Top() + c->Height(), 118);
}

TEST(Image, PlacesThePicture) {
  struct Case {
    const char* Name;
    bool Stretch, Center, Proportional;
    TRect Expected;
  };
  // The picture is 40 by 20 in a box of 100 by 100. Centred, it starts at (100 - 40) / 2 = 30 and
  // (100 - 20) / 2 = 40. Proportional scaling takes the smaller factor, 100 / 40 = 2.5, giving 100
  // by 50, which centres at top 25.
  const Case cases[] = {
      {"plain", false, false, false, Rect(0, 0, 40, 20)},
      {"centred", false, true, false, Rect(30, 40, 70, 60)},
      {"stretched", true, false, false, Rect(0, 0, 100, 100)},
      {"proportional", true, true, true, Rect(0, 25, 100, 75)},
  };
  auto form = test::ShownForm();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto* img = new TImage(form.get());
    img->SetParent(form.get());
    img->SetBounds(0, 0, 100, 100);
    auto pic = Filled(40, 20, clRed);
    img->Picture()->SetBitmap(pic.get());
    img->SetStretch(c.Stretch);
    img->SetCenter(c.Center);
    img->SetProportional(c.Proportional);
    EXPECT_EQ(img->DestRect(), c.Expected);
    // Removed so that the images of earlier cases don't pile up on the form.
    delete img;
  }
}

TEST(Image, TransparentPictureLetsTheParentShowThrough) {
  auto form = test::ShownForm();
  form->SetColor(clBlue);
  auto* img = new TImage(form.get());
  img->SetParent(form.get());
  img->SetBounds(0, 0, 20, 20);
  auto pic = Filled(20, 20, clWhite);  // bottom-left white: the key
  pic->Canvas()->Brush()->SetColor(clRed);
  pic->Canvas()->FillRect(Rect(5, 5, 10, 10));
  img->Picture()->SetBitmap(pic.get());
  img->SetTransparent(true);
  TBitmap out;
  form->PaintTo(out);
  const int32_t b = form->BorderWidthNC();
  // Offset (1, 1) lies in the white area and shows the form's blue; (6, 6) lies in the red square
  // and stays.
  EXPECT_EQ(PixelOf(out, b + 1, b + 1), Rgb(clBlue));
  EXPECT_EQ(PixelOf(out, b + 6, b + 6), Rgb(clRed));
  // With AutoSize on, assigning a picture of another size resizes the control.
  img->SetAutoSize(true);
  auto big = Filled(33, 44, clRed);
  img->Picture()->SetBitmap(big.get());
  EXPECT_EQ(img->Width(), 33);
  EXPECT_EQ(img->Height(), 44);
}

TEST(Splitter, DragResizesTheNeighbourWithinMinSize) {
  auto form = test::ShownForm(400, 200);
  auto* left = new TPanel(form.get());
  left->SetParent(form.get());
  left->SetWidth(100);
  left->SetAlign(alLeft);
  auto* split = new TSplitter(form.get());
  // Placed to the right of the 100 pixel wide panel before it gets a parent, so that left
  // alignment puts it after that panel.
  split->SetLeft(150);
  split->SetParent(form.get());
  split->SetMinSize(30);
  auto* rest = new TPanel(form.get());
  rest->SetParent(form.get());
  rest->SetAlign(alClient);
  int moved = 0;
  split->OnMoved = [&](TObject*) { ++moved; };
  Flush();
  // The drags need this layout: the splitter directly beside the panel it resizes.
  ASSERT_EQ(split->Left(), 100);
  ASSERT_EQ(split->FindControl(), left);
  // Starts from the splitter's present place, so drags can follow one another. Points are screen
  // coordinates, which stay valid while the splitter moves.
  auto drag = [&](int32_t dx) {
    const TPoint a = split->ClientToScreen(Point(1, 50));
    const TPoint b = Point(a.X + dx, a.Y);
    test::SendMouse(form.get(), QEvent::MouseButtonPress, a, Qt::LeftButton, Qt::LeftButton);
    test::SendMouse(form.get(), QEvent::MouseMove, b, Qt::NoButton, Qt::LeftButton);
    test::SendMouse(form.get(), QEvent::MouseButtonRelease, b, Qt::LeftButton, Qt::NoButton);
    Flush();
  };
  drag(50);
  EXPECT_EQ(left->Width(), 150);
  EXPECT_EQ(moved, 1);
  // 150 - 500 would be negative; the width stops at MinSize.
  drag(-500);
  EXPECT_EQ(left->Width(), 30);
  drag(1000);  // the rest keeps MinSize too
  EXPECT_EQ(rest->Width(), 30);
}

TEST(ScrollBox, ScrollsChildrenIntoView) {
  auto form = test::ShownForm(300, 300);
  auto* box = new TScrollBox(form.get());
  box->SetParent(form.get());
  box->SetBounds(10, 10, 150, 150);
  auto* far = new TPanel(form.get());
  far->SetParent(box);
  // Ends at 450 in a box 150 high, so the vertical bar must appear.
  far->SetBounds(10, 400, 50, 50);
  Flush();
  box->UpdateScrollBars();
  EXPECT_TRUE(box->ScrollBarVisible(SB_VERT));
  box->ScrollInView(far);
  EXPECT_GE(far->Top(), 0);
  EXPECT_LE(far->Top() + far->Height(), box->ClientHeight());
  // Scrolling moves the children themselves: Top is the unscrolled position minus the scroll
  // position, so the sum stays 400.
  EXPECT_EQ(far->Top() + box->VertPosition(), 400);
  box->ScrollBy(0, -10000);
  // Scrolling past the start stops at 0 and puts the child back where it was.
  EXPECT_EQ(box->VertPosition(), 0);
  EXPECT_EQ(far->Top(), 400);
}

TEST(ImageList, AddMaskedReplaceDeleteAndDraw) {
  TImageList il(nullptr, 4, 4);
  // A strip of two cells: red on a fuchsia key, then green.
  auto strip = Filled(8, 4, clFuchsia);
  strip->Canvas()->Brush()->SetColor(clRed);
  strip->Canvas()->FillRect(Rect(1, 1, 3, 3));
  strip->Canvas()->Brush()->SetColor(clGreen);
  strip->Canvas()->FillRect(Rect(4, 0, 8, 4));
  // Returns the index of the first image added; the strip is 8 wide and cells are 4, so it yields
  // two.
  EXPECT_EQ(il.AddMasked(strip.get(), clFuchsia), 0);
  EXPECT_EQ(il.Count(), 2);
  EXPECT_FALSE(il.PixelOpaque(0, 0, 0));
  EXPECT_TRUE(il.PixelOpaque(0, 1, 1));
  EXPECT_TRUE(il.PixelOpaque(1, 0, 0));

  // Add with a mask: non-black mask pixels are transparent.
  auto blue = Filled(4, 4, clBlue);
  auto mask = Filled(4, 4, clBlack);
  mask->Canvas()->Brush()->SetColor(clWhite);
  // Whitens row 0 of the mask alone, so image 2 is transparent at y = 0 and opaque from y = 1.
  mask->Canvas()->FillRect(Rect(0, 0, 4, 1));
  EXPECT_EQ(il.Add(blue.get(), mask.get()), 2);
  EXPECT_FALSE(il.PixelOpaque(2, 3, 0));
  EXPECT_TRUE(il.PixelOpaque(2, 3, 1));

  auto canvas = Filled(12, 6, clWhite);
  il.Draw(canvas->Canvas(), 0, 0, 0);
  EXPECT_EQ(PixelOf(*canvas, 0, 0), Rgb(clWhite));  // key left out
  EXPECT_EQ(PixelOf(*canvas, 1, 1), Rgb(clRed));
  il.Draw(canvas->Canvas(), 6, 0, 0, false);
  EXPECT_EQ(PixelOf(*canvas, 7, 1), Rgb(clBtnShadow));  // disabled: embossed
  EXPECT_EQ(PixelOf(*canvas, 9, 4), Rgb(clBtnHighlight));
  EXPECT_EQ(PixelOf(*canvas, 6, 0), Rgb(clWhite));

  // Image 1 was green; without a mask the new picture takes its place.
  il.Replace(1, blue.get(), nullptr);
  TBitmap got;
  ASSERT_TRUE(il.GetBitmap(1, &got));
  EXPECT_EQ(PixelOf(got, 0, 0), Rgb(clBlue));
  // Replace throws on a bad index, whereas Draw below ignores one.
  EXPECT_THROW(il.Replace(5, blue.get(), nullptr), EInvalidOperation);
  il.Delete(0);
  EXPECT_EQ(il.Count(), 2);
  il.Draw(canvas->Canvas(), 0, 0, 99);  // out of range: nothing
  int changes = 0;
  // Attached this late so that Clear is the one change it counts.
  il.OnChange = [&](TObject*) { ++changes; };
  il.Clear();
  EXPECT_EQ(il.Count(), 0);
  EXPECT_EQ(changes, 1);
  TBitmap empty;
  // A bitmap without any size adds no image, reported as -1.
  EXPECT_EQ(il.Add(&empty, nullptr), -1);
}

}  // namespace
}  // namespace plat
