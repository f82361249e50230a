// Object drawing checked on pixels: objects drawn into a plain bitmap (bitmap
// coordinates) cover their frames, arrows point along their lines,
// transparency, highlight, shadow, merging and supersampling do what they
// say, pictures and labels land where they should, and the drawing events
// name the object drawn.
#include <cmath>
#include <numbers>
#include <vector>

#include "drawfixture.h"
#include "imaging/model/iecanvas.h"

using namespace ie;
using namespace drawtest;

namespace {

std::unique_ptr<TIEBitmap> Draw(TDrawVect& v, int32_t w = 100, int32_t h = 80, TColor back = 0xFFFFFF) {
  auto b = Sheet(w, h, back);
  v.DrawObjectsToBitmap(b.get(), false, false);
  return b;
}

bool Near(const TRGB& c, int r, int g, int b, int tol = 3) {
  return std::abs(c.r - r) <= tol && std::abs(c.g - g) <= tol && std::abs(c.b - b) <= tol;
}

}  // namespace

TEST(VectDraw, ShapesCoverTheirFrames) {
  struct Case {
    const char* name;
    TIEVObjectKind kind;
    TRect frame;
    TRect ink;
  };
  const Case cases[] = {
      {"box", iekBOX, Rect(10, 10, 40, 30), Rect(10, 10, 40, 30)},
      {"line", iekLINE, Rect(5, 50, 60, 50), Rect(5, 50, 60, 50)},
      {"line drawn backwards", iekLINE, Rect(60, 40, 5, 5), Rect(5, 5, 60, 40)},
      {"ellipse", iekELLIPSE, Rect(10, 10, 50, 30), Rect(10, 10, 50, 30)},
      {"whole arc", iekARC, Rect(20, 20, 60, 70), Rect(20, 20, 60, 70)},
      {"ruler", iekRULER, Rect(5, 70, 95, 70), Rect(5, 70, 95, 70)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TDrawVect v;
    PlainTemplate(v);
    const int32_t h = v.AddNewObject(c.kind, c.frame, 0);
    if (c.kind == iekRULER) v.SetObjRulerType(h, static_cast<TIEVRulerType>(9));  // the line alone
    auto b = Draw(v);
    EXPECT_EQ(Ink(*b), c.ink);
  }
}

TEST(VectDraw, WideLinesHaveRoundEnds) {
  TDrawVect v;
  PlainTemplate(v);
  const int32_t h = v.AddNewObject(iekLINE, Rect(20, 40, 60, 40), 0);
  v.SetObjPenWidth(h, 7);
  auto b = Draw(v);
  const TRect r = Ink(*b);
  // Seven pixels across, and a half-disc beyond each end.
  EXPECT_EQ(r.Bottom - r.Top + 1, 7);
  EXPECT_LE(r.Left, 18);
  EXPECT_GE(r.Right, 62);
  // Round, not square: the corners of the square end stay clear.
  EXPECT_TRUE(IsWhite(Px(*b, r.Left, r.Top)));
  EXPECT_TRUE(IsWhite(Px(*b, r.Right, r.Bottom)));
}

// The arrow's tip and base sit on the line at the shape's length from the
// end, on an exactly horizontal line as on any other; a line of no length
// gets none.
TEST(VectDraw, ArrowHeadsPointAlongTheLine) {
  struct Case {
    const char* name;
    TRect line;
    TIEShape shape;
    TPoint filled, empty;
  };
  const Case cases[] = {
      // Out-arrow at the end of a line going right: base at x 60 (20 before
      // the end), tip at the end.
      {"out, horizontal", Rect(20, 40, 80, 40), iesOUTARROW, TPoint{62, 36}, TPoint{78, 35}},
      {"out, nearly horizontal", Rect(20, 41, 80, 40), iesOUTARROW, TPoint{62, 36}, TPoint{78, 35}},
      // In-arrow: base on the end, tip inside the line.
      {"in, horizontal", Rect(20, 40, 80, 40), iesINARROW, TPoint{78, 36}, TPoint{62, 36}},
      {"out, going up", Rect(40, 75, 40, 15), iesOUTARROW, TPoint{38, 33}, TPoint{35, 17}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TDrawVect v;
    PlainTemplate(v);
    v.SetObjBrushStyle(-1, bsSolid);
    v.SetObjBrushColor(-1, 0);
    const int32_t h = v.AddNewObject(iekLINE, c.line, 0);
    v.SetObjEndShape(h, c.shape);
    auto b = Draw(v);
    EXPECT_TRUE(IsDark(Px(*b, c.filled.X, c.filled.Y)));
    EXPECT_TRUE(IsWhite(Px(*b, c.empty.X, c.empty.Y)));
    // Nothing reaches beyond the end point.
    EXPECT_TRUE(IsWhite(Px(*b, std::max(c.line.Left, c.line.Right) + 3, c.line.Bottom)) || c.line.Left == c.line.Right);
  }
  // A line of no length has no direction: large arrows at both ends add
  // nothing to what its pen draws (at most a dot), smoothed or not.
  for (bool smooth : {false, true})
    for (int32_t pen : {1, 6}) {
      SCOPED_TRACE(testing::Message() << "smooth " << smooth << " pen " << pen);
      auto ink = [&](bool Arrows) {
        TDrawVect v;
        PlainTemplate(v);
        v.SetObjAntialias(smooth);
        v.SetObjBrushStyle(-1, bsSolid);
        v.SetObjBrushColor(-1, 0);
        const int32_t h = v.AddNewObject(iekLINE, Rect(30, 30, 30, 30), 0);
        v.SetObjPenWidth(h, pen);
        v.SetObjShapeWidth(h, 20);
        v.SetObjShapeHeight(h, 30);
        if (Arrows) {
          v.SetObjBeginShape(h, iesOUTARROW);
          v.SetObjEndShape(h, iesINARROW);
        }
        auto b = Draw(v);
        return Ink(*b);
      };
      const TRect with = ink(true);
      EXPECT_EQ(with, ink(false));
      EXPECT_LE(with.Right - with.Left, pen + 1);
    }
}

// The opacity of an object is its transparency / 255 and its colours stay
// its own, whether it is drawn directly or through the cache (a shadow or a
// blend operation sends it there).
TEST(VectDraw, TransparentObjectsKeepTheirColours) {
  for (int path = 0; path < 3; ++path) {
    SCOPED_TRACE(path);
    TDrawVect v;
    PlainTemplate(v);
    const int32_t h = v.AddNewObject(iekBOX, Rect(10, 10, 50, 50), 0);
    v.SetObjBrushStyle(h, bsSolid);
    v.SetObjBrushColor(h, 0x0000FF);  // red
    v.SetObjTransparency(h, 128);
    if (path == 1) {
      TIEVSoftShadow* s = v.ObjSoftShadow(h);
      s->Enabled = true;
      s->OffsetX = 30;
      s->OffsetY = 30;
    }
    if (path == 2) v.SetObjBlendOperation(h, ielMul);
    auto b = Draw(v);
    // Half red over white; multiplying with white changes nothing.
    EXPECT_TRUE(Near(Px(*b, 30, 30), 255, 127, 127)) << int(Px(*b, 30, 30).g);
    EXPECT_TRUE(IsWhite(Px(*b, 5, 5)));
  }
}

TEST(VectDraw, BoxHighlightDarkensWithoutOutline) {
  TDrawVect v;
  PlainTemplate(v);
  const int32_t h = v.AddNewObject(iekBOX, Rect(10, 10, 30, 20), 0);
  v.SetObjBoxHighlight(h, true);
  v.SetObjBrushColor(h, 0x0000FF);
  v.SetObjPenWidth(h, 5);
  auto b = Draw(v, 60, 40, 0xC8C8C8);
  EXPECT_EQ(v.ObjPenWidth(h), 1);
  // Each channel ANDed with the brush colour's.
  EXPECT_TRUE(Near(Px(*b, 15, 15), 200, 0, 0, 0));
  EXPECT_TRUE(Near(Px(*b, 10, 10), 200, 0, 0, 0));
  EXPECT_TRUE(Near(Px(*b, 30, 20), 200, 0, 0, 0));
  // No outline around it.
  EXPECT_EQ(Ink(*b, 0xC8C8C8), Rect(10, 10, 30, 20));
  // Another kind with the flag is drawn as itself, with a 1-pixel pen.
  TDrawVect e;
  PlainTemplate(e);
  const int32_t el = e.AddNewObject(iekELLIPSE, Rect(10, 10, 50, 30), 0);
  e.SetObjBoxHighlight(el, true);
  e.SetObjPenWidth(el, 5);
  auto eb = Draw(e);
  EXPECT_EQ(e.ObjPenWidth(el), 1);
  EXPECT_EQ(Ink(*eb), Rect(10, 10, 50, 30));
  EXPECT_TRUE(IsWhite(Px(*eb, 30, 20)));
}

TEST(VectDraw, SoftShadowBesideTheObject) {
  TDrawVect v;
  PlainTemplate(v);
  const int32_t h = v.AddNewObject(iekBOX, Rect(20, 20, 40, 40), 0);
  v.SetObjBrushStyle(h, bsSolid);
  v.SetObjBrushColor(h, 0xFF0000);  // blue
  TIEVSoftShadow* s = v.ObjSoftShadow(h);
  s->Enabled = true;
  s->OffsetX = 6;
  s->OffsetY = 6;
  s->Radius = 2;
  auto b = Draw(v);
  EXPECT_TRUE(Near(Px(*b, 30, 30), 0, 0, 255, 0));
  const TRGB shade = Px(*b, 44, 44);
  EXPECT_LT(shade.r, 200);
  EXPECT_EQ(shade.r, shade.b);
  EXPECT_TRUE(IsWhite(Px(*b, 10, 10)));
  EXPECT_TRUE(IsWhite(Px(*b, 70, 70)));
}

// Without the smooth canvas, anti-aliased drawing into a bitmap goes through
// a cache of twice the size and is scaled down: edges get intermediate
// values while frames keep their place.
TEST(VectDraw, SupersamplingWithoutTheSmoothCanvas) {
  struct Restore {
    ~Restore() { IEUseGDIPlus = true; }
  } restore;
  IEUseGDIPlus = false;
  for (bool antialias : {false, true}) {
    SCOPED_TRACE(antialias);
    TDrawVect v;
    PlainTemplate(v);
    v.AddNewObject(iekLINE, Rect(10, 10, 70, 40), 0);
    v.AddNewObject(iekBOX, Rect(20, 50, 60, 70), 0);
    auto b = Sheet(100, 80);
    v.DrawObjectsToBitmap(b.get(), antialias, false);
    int grey = 0;
    for (int32_t y = 0; y < 80; ++y)
      for (int32_t x = 0; x < 100; ++x) {
        const TRGB c = Px(*b, x, y);
        if (c.r > 40 && c.r < 215) ++grey;
      }
    if (antialias)
      EXPECT_GT(grey, 20);
    else
      EXPECT_EQ(grey, 0);
    const TRect r = Ink(*b);
    EXPECT_NEAR(r.Left, 10, 1);
    EXPECT_NEAR(r.Top, 10, 1);
    EXPECT_NEAR(r.Right, 70, 1);
    EXPECT_NEAR(r.Bottom, 70, 1);
  }
}

TEST(VectDraw, MergingWritesTheObjectsOpacityIntoTheAlphaChannel) {
  for (int32_t T : {255, 128}) {
    SCOPED_TRACE(T);
    TDrawVect v;
    PlainTemplate(v);
    const int32_t h = v.AddNewObject(iekBOX, Rect(10, 10, 20, 20), 0);
    v.SetObjBrushStyle(h, bsSolid);
    v.SetObjBrushColor(h, 0x00FF00);
    v.SetObjTransparency(h, T);
    auto b = Sheet(40, 40);
    b->AlphaChannel()->Fill(0);
    v.DrawObjectsToBitmap(b.get(), false, true);
    EXPECT_NEAR(b->AlphaChannel()->GetPixels_ie8(15, 15), T, 2);
    EXPECT_EQ(b->AlphaChannel()->GetPixels_ie8(5, 5), 0);
    EXPECT_EQ(b->AlphaChannel()->GetPixels_ie8(30, 30), 0);
    EXPECT_TRUE(Near(Px(*b, 15, 15), 0, 255, 0));
  }
}

TEST(VectDraw, PictureObjects) {
  TIEBitmap pic(2, 2, ie24RGB);
  pic.SetPixels_ie24RGB(0, 0, TRGB{0, 0, 255});  // red (stored b, g, r)
  pic.SetPixels_ie24RGB(1, 0, TRGB{0, 255, 0});
  pic.SetPixels_ie24RGB(0, 1, TRGB{255, 0, 0});
  pic.SetPixels_ie24RGB(1, 1, TRGB{255, 255, 255});
  pic.AlphaChannel()->Fill(255);
  pic.AlphaChannel()->SetPixels_ie8(1, 1, 0);
  for (bool cache : {false, true}) {
    SCOPED_TRACE(cache);
    TDrawVect v;
    PlainTemplate(v);
    const int32_t h = v.AddNewObject(iekBITMAP, Rect(10, 10, 29, 29), 0);
    v.SetObjBitmap(h, &pic);
    v.SetObjBitmapBorder(h, true);
    v.SetObjPenWidth(h, 2);
    if (cache) v.SetObjBlendOperation(h, ielMul);
    auto b = Draw(v, 40, 40, 0x808080);
    EXPECT_TRUE(Near(Px(*b, 15, 15), cache ? 128 : 255, 0, 0, 1));
    EXPECT_TRUE(Near(Px(*b, 25, 15), 0, cache ? 128 : 255, 0, 1));
    EXPECT_TRUE(Near(Px(*b, 15, 25), 0, 0, cache ? 128 : 255, 1));
    // The transparent quarter shows the sheet.
    EXPECT_TRUE(Near(Px(*b, 25, 25), 128, 128, 128, 0));
    // A border two pixels wide in the pen colour, over the picture.
    EXPECT_TRUE(IsDark(Px(*b, 10, 15)));
    EXPECT_TRUE(IsDark(Px(*b, 11, 15)));
    EXPECT_TRUE(IsDark(Px(*b, 29, 27)));
    EXPECT_TRUE(Near(Px(*b, 12, 15), cache ? 128 : 255, 0, 0, 1));
  }
  // Without a picture: a crossed rectangle in the object's pen.
  TDrawVect v;
  PlainTemplate(v);
  const int32_t h = v.AddNewObject(iekBITMAP, Rect(10, 10, 30, 30), 0);
  v.SetObjBitmap(h, nullptr);
  auto b = Draw(v, 40, 40);
  EXPECT_EQ(Ink(*b), Rect(10, 10, 30, 30));
  EXPECT_TRUE(IsDark(Px(*b, 20, 20)));
  EXPECT_TRUE(IsDark(Px(*b, 15, 15)));
  EXPECT_TRUE(IsDark(Px(*b, 25, 15)));
  EXPECT_TRUE(IsWhite(Px(*b, 20, 15)));
}

// The label's box lies beside the label end, away from the line: its
// bottom-right corner on the start point with ielBegin, its top-left corner
// on the end point with ielEnd.
TEST(VectDraw, LabelBoxBesideTheLabelEnd) {
  for (TIELabelPos pos : {ielBegin, ielEnd}) {
    SCOPED_TRACE(pos);
    TDrawVect v;
    PlainTemplate(v);
    const int32_t h = v.AddNewObject(iekLINELABEL, Rect(60, 40, 140, 120), 0);
    v.SetObjText(h, "Label");
    v.SetObjLabelPosition(h, pos);
    v.SetObjLabelBrushColor(h, 0x00FFFF);  // yellow
    auto b = Draw(v, 220, 180);
    const TRect box = v.GetObjRecord(h).DrawnLabelBox;
    EXPECT_GT(box.Right - box.Left, 20);
    EXPECT_GT(box.Bottom - box.Top, 8);
    if (pos == ielBegin) {
      EXPECT_EQ(box.Right, 60);
      EXPECT_EQ(box.Bottom, 40);
    } else {
      EXPECT_EQ(box.Left, 140);
      EXPECT_EQ(box.Top, 120);
    }
    // Filled with the label brush (what the text leaves), outlined in the pen.
    int yellow = 0;
    for (int32_t y = box.Top + 1; y < box.Bottom; ++y)
      for (int32_t x = box.Left + 1; x < box.Right; ++x) {
        const TRGB c = Px(*b, x, y);
        if (c.r > 200 && c.g > 200 && c.b < 60) ++yellow;
      }
    EXPECT_GT(yellow, (box.Right - box.Left - 1) * (box.Bottom - box.Top - 1) / 3);
    for (const TPoint& p :
         {TPoint{box.Left, box.Top + 2}, TPoint{box.Right, box.Bottom - 2}, TPoint{box.Left + 5, box.Top}})
      EXPECT_TRUE(IsDark(Px(*b, p.X, p.Y))) << p.X << " " << p.Y << " " << int(Px(*b, p.X, p.Y).r);
  }
}

TEST(VectDraw, PolylinesShowScaledFromTheirBaseFrame) {
  TDrawVect v;
  PlainTemplate(v);
  const int32_t h = v.AddNewObject(iekPOLYLINE, Rect(0, 0, 0, 0), 0);
  v.SetObjPolylinePoints(h, {TPoint{0, 0}, TPoint{10, 0}, TPoint{10, 10}});
  v.SetObjRect(h, Rect(20, 20, 60, 40));
  auto b = Draw(v);
  EXPECT_EQ(Ink(*b), Rect(20, 20, 60, 40));
  EXPECT_TRUE(IsDark(Px(*b, 40, 20)));  // (5, 0) shown at (40, 20)
  EXPECT_TRUE(IsDark(Px(*b, 60, 30)));
  EXPECT_TRUE(IsWhite(Px(*b, 40, 30)));
  // Closed and filled.
  v.SetObjPolylineClosed(h, true);
  v.SetObjBrushStyle(h, bsSolid);
  v.SetObjBrushColor(h, 0);
  auto c = Draw(v);
  EXPECT_TRUE(IsDark(Px(*c, 55, 25)));
  EXPECT_TRUE(IsWhite(Px(*c, 25, 35)));
  // Points on one spot draw nothing but the object still counts as drawn.
  TDrawVect one;
  PlainTemplate(one);
  const int32_t p = one.AddNewObject(iekPOLYLINE, Rect(0, 0, 0, 0), 0);
  one.SetObjPolylinePoints(p, {TPoint{30, 30}});
  int drawn = 0;
  one.OnAfterDrawObject = [&](TObject*, int32_t, TBitmap*, const TRect&, bool, bool&) { ++drawn; };
  auto d = Draw(one);
  EXPECT_EQ(Ink(*d), Rect(0, 0, -1, -1));
  EXPECT_EQ(drawn, 1);
}

TEST(VectDraw, DrawingEventsNameTheObjectAndMaySkipIt) {
  TDrawVect v;
  PlainTemplate(v);
  const int32_t a = v.AddNewObject(iekBOX, Rect(10, 10, 20, 20), 0);
  const int32_t b = v.AddNewObject(iekBOX, Rect(40, 40, 50, 50), 0);
  std::vector<int32_t> before, after;
  std::vector<bool> handledAfter;
  v.OnBeforeDrawObject = [&](TObject*, int32_t h, TBitmap* dest, const TRect& r, bool alpha, bool& handled) {
    EXPECT_NE(dest, nullptr);
    EXPECT_FALSE(alpha);
    before.push_back(h);
    if (h == a) {
      EXPECT_EQ(r, Rect(10, 10, 20, 20));
      handled = true;
    }
  };
  v.OnAfterDrawObject = [&](TObject*, int32_t h, TBitmap*, const TRect&, bool, bool& handled) {
    after.push_back(h);
    handledAfter.push_back(handled);
  };
  auto s = Draw(v);
  EXPECT_EQ(before, (std::vector<int32_t>{a, b}));
  EXPECT_EQ(after, (std::vector<int32_t>{a, b}));
  EXPECT_EQ(handledAfter, (std::vector<bool>{true, false}));
  // The handled object was not drawn.
  EXPECT_EQ(Ink(*s), Rect(40, 40, 50, 50));
  before.clear();
  auto one = Sheet(100, 80);
  v.DrawOneObjectToBitmap(b, one.get(), false, false);
  EXPECT_EQ(before, std::vector<int32_t>{b});
}

TEST(VectDraw, HiddenAndInvisibleObjectsDrawNothing) {
  TDrawVect v;
  PlainTemplate(v);
  const int32_t h = v.AddNewObject(iekBOX, Rect(10, 10, 20, 20), 0);
  v.SetAllObjectsHidden(true);
  EXPECT_EQ(Ink(*Draw(v)), Rect(0, 0, -1, -1));
  EXPECT_FALSE(v.ObjIsVisible(h));
  v.SetAllObjectsHidden(false);
  v.SetObjStyle(h, TIEVStyle{ievsSelectable});
  EXPECT_EQ(Ink(*Draw(v)), Rect(0, 0, -1, -1));
  EXPECT_FALSE(v.ObjIsVisible(h));
}

TEST(VectDraw, DrawingIntoOtherFormats) {
  TDrawVect v;
  PlainTemplate(v);
  v.AddNewObject(iekBOX, Rect(2, 2, 8, 8), 0);
  TIEBitmap grey(12, 12, ie8g);
  grey.Fill(255);
  v.DrawObjectsToBitmap(&grey, false, false);
  EXPECT_EQ(grey.PixelFormat(), ie8g);
  EXPECT_LT(grey.GetPixels_ie8(2, 5), 64);
  EXPECT_EQ(grey.GetPixels_ie8(5, 5), 255);
}

TEST(VectDraw, CopyObjectsToBackPaintsThemIntoTheImage) {
  TDrawVect v;
  v.IEBitmap()->Allocate(60, 40, ie24RGB);
  v.IEBitmap()->Fill(0xFFFFFF);
  PlainTemplate(v);
  v.AddNewObject(iekBOX, Rect(5, 5, 30, 20), 0);
  int changes = 0;
  v.OnImageChange = [&](TObject*) { ++changes; };
  v.CopyObjectsToBack(false, false);
  EXPECT_EQ(Ink(*v.IEBitmap()), Rect(5, 5, 30, 20));
  EXPECT_EQ(v.ObjectsCount(), 1);
  EXPECT_EQ(changes, 1);
}
