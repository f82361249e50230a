// Layers: the layer record, the layer list, hit tests, grips and the
// rendering of layers (masks, rotation, free placement, soft crop).
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTransform>
#include <cmath>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "imaging/io/redarazio.h"
#include "platform/core/exceptions.h"
#include "platform/core/streams.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/colors.h"
#include "viewfixture.h"

using namespace ie;
using namespace viewtest;

namespace {

// Red, as the renderer blends an opaque red pixel through an alpha channel
// (255 x 255 >> 8 gives 254).
bool IsRed(uint32_t px) { return (px >> 16) >= 254 && (px & 0xFFFF) == 0; }

uint32_t Px(TIEBitmap* b, int32_t x, int32_t y) {
  const TRGB p = b->GetPixels_ie24RGB(x, y);
  return (uint32_t{p.r} << 16) | (uint32_t{p.g} << 8) | p.b;
}

// A layer with every stored field away from its default.
void FillLayer(TIELayer& l) {
  l.ResizedWidth = 33;
  l.ResizedHeight = 44;
  l.Visible = false;
  l.VisibleBox = false;
  l.Selectable = false;
  l.Transparency = 77;
  l.PosX = -5;
  l.PosY = 1234;
  l.ClientAreaBox = TRect{1, 2, 3, 4};
  l.Cropped = true;
  l.Locked = true;
  l.Magnify = TIELayerMagnification{true, 3.5, iemEllipse, iemBackgroundLayer};
  l.Operation = ielScreen;
  l.ResampleFilter = rfLanczos3;
  l.UseResampleFilter = true;
  l.Name = "hair style";
  l.IsMask = true;
  l.DrawOuter = true;
  l.SetRotate(15.25);
  l.RotateCenterX = 0.25;
  l.RotateCenterY = 0.75;
}

void ExpectSameFields(const TIELayer& a, const TIELayer& b) {
  EXPECT_EQ(a.GUID(), b.GUID());
  EXPECT_EQ(a.ResizedWidth, b.ResizedWidth);
  EXPECT_EQ(a.ResizedHeight, b.ResizedHeight);
  EXPECT_EQ(a.Visible, b.Visible);
  EXPECT_EQ(a.VisibleBox, b.VisibleBox);
  EXPECT_EQ(a.Selectable, b.Selectable);
  EXPECT_EQ(a.Transparency, b.Transparency);
  EXPECT_EQ(a.PosX, b.PosX);
  EXPECT_EQ(a.PosY, b.PosY);
  EXPECT_EQ(a.ClientAreaBox, b.ClientAreaBox);
  EXPECT_EQ(a.Cropped, b.Cropped);
  EXPECT_EQ(a.Locked, b.Locked);
  EXPECT_EQ(a.Magnify.Enabled, b.Magnify.Enabled);
  EXPECT_EQ(a.Magnify.Rate, b.Magnify.Rate);
  EXPECT_EQ(a.Magnify.Style, b.Magnify.Style);
  EXPECT_EQ(a.Magnify.Source, b.Magnify.Source);
  EXPECT_EQ(a.Operation, b.Operation);
  EXPECT_EQ(a.ResampleFilter, b.ResampleFilter);
  EXPECT_EQ(a.UseResampleFilter, b.UseResampleFilter);
  EXPECT_EQ(a.Name, b.Name);
  EXPECT_EQ(a.IsMask, b.IsMask);
  EXPECT_EQ(a.DrawOuter, b.DrawOuter);
  EXPECT_EQ(a.Rotate(), b.Rotate());
  EXPECT_EQ(a.RotateCenterX, b.RotateCenterX);
  EXPECT_EQ(a.RotateCenterY, b.RotateCenterY);
}

// A 24-bit image whose pixels are a smooth function of the position.
void Smooth(TIEBitmap* b, int32_t w, int32_t h, int32_t seed) {
  b->Allocate(w, h, ie24RGB);
  for (int32_t y = 0; y < h; ++y) {
    auto* row = static_cast<uint8_t*>(b->GetScanLine(y));
    for (int32_t x = 0; x < w; ++x) {
      row[3 * x] = static_cast<uint8_t>(128 + 100 * std::sin((x + seed) / 17.0));
      row[3 * x + 1] = static_cast<uint8_t>(128 + 100 * std::cos((y + seed) / 13.0));
      row[3 * x + 2] = static_cast<uint8_t>((x + y + seed) / 3);
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// The layer itself

TEST(Layer, RecordRoundTripAndSize) {
  TIEBitmap bmp;
  Smooth(&bmp, 7, 5, 3);
  TIELayer a(&bmp, false);
  FillLayer(a);
  int marker = 0;
  a.UserData = &marker;

  // Without bitmap and with an empty name: 123 bytes.
  {
    TIELayer plain(nullptr, false);
    TMemoryStream s;
    plain.SaveInfo(&s, false);
    EXPECT_EQ(s.Size(), 123);
    EXPECT_EQ(s.Position(), 123);
    s.SetPosition(0);
    EXPECT_EQ(s.ReadValue<int32_t>(), 123);
  }

  TMemoryStream s;
  s.WriteValue<int32_t>(99);  // a record need not start the stream
  a.SaveInfo(&s, true);
  const int64_t end = s.Position();
  EXPECT_EQ(end, s.Size());
  s.SetPosition(4);
  EXPECT_EQ(s.ReadValue<int32_t>(), end - 4);

  TIEBitmap target;
  target.Allocate(1, 1, ie24RGB);
  TIELayer b(&target, false);
  int other = 0;
  b.UserData = &other;
  s.SetPosition(4);
  b.LoadInfo(&s);
  EXPECT_EQ(s.Position(), end);
  ExpectSameFields(a, b);
  EXPECT_EQ(b.UserData, &other);  // a pointer is never taken from a record
  ASSERT_EQ(target.Width(), 7);
  EXPECT_EQ(Px(&target, 6, 4), Px(&bmp, 6, 4));
}

TEST(Layer, DamagedRecordsAreRefusedAndLeaveTheLayerAlone) {
  TIELayer a(nullptr, false);
  FillLayer(a);
  TMemoryStream good;
  a.SaveInfo(&good, false);
  const int64_t n = good.Size();
  std::vector<uint8_t> bytes(static_cast<size_t>(n));
  good.SetPosition(0);
  good.ReadBuffer(bytes.data(), n);

  struct Case {
    const char* what;
    size_t offset;  // byte to change; SIZE_MAX: cut the record short
    uint8_t value;
  };
  const size_t kTransparency = 4 + 16 + 8 + 3;
  const size_t kMagnify = kTransparency + 12 + 16 + 2;
  const size_t kOperation = kMagnify + 24;
  const size_t kRotate = n - 1 - 24;
  const Case cases[] = {
      {"short", SIZE_MAX, 0},
      {"length too big", 0, 0xFF},
      {"length too small", 0, 10},
      {"transparency above 255", kTransparency + 1, 1},
      {"magnifier style", kMagnify + 16, 7},
      {"operation past the last", kOperation, 200},
      {"resample filter past the last", kOperation + 5, 99},
      {"rotation not a number", kRotate + 7, 0xFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> d = bytes;
    if (c.offset == SIZE_MAX)
      d.resize(d.size() - 9);
    else
      d[c.offset] = c.value;
    if (c.offset == kRotate + 7) d[kRotate + 6] = 0xFF;  // exponent all ones: NaN
    TMemoryStream s;
    s.WriteBuffer(d.data(), static_cast<int64_t>(d.size()));
    s.SetPosition(0);
    TIELayer b(nullptr, false);
    const TIELayerGUID guid = b.GUID();
    EXPECT_THROW(b.LoadInfo(&s), EReadError);
    EXPECT_EQ(b.GUID(), guid);
    EXPECT_EQ(b.Transparency, 255);
    EXPECT_EQ(b.Name, "");
  }
}

TEST(Layer, RotationValuesAssignAndDisplaySize) {
  const std::pair<double, double> rot[] = {{720, 0}, {360.5, 360.5}, {370, 370}, {-90, -90}, {-360, 0}, {15, 15}};
  TIELayer l(nullptr, false);
  for (auto [in, out] : rot) {
    l.SetRotate(in);
    EXPECT_EQ(l.Rotate(), out) << in;
  }

  TIEBitmap src, dst;
  Smooth(&src, 9, 4, 0);
  TIELayer a(&src, false), b(&dst, false);
  FillLayer(a);
  a.UserData = &src;
  const TIELayerGUID bg = b.GUID();
  b.Assign(&a);
  EXPECT_EQ(b.PosY, 1234);
  EXPECT_EQ(b.Name, "hair style");
  EXPECT_EQ(b.UserData, &src);
  EXPECT_EQ(b.UserDataLen, 0);
  EXPECT_EQ(dst.Width(), 9);        // the pixels too
  EXPECT_EQ(b.Rotate(), 0);         // not the rotation,
  EXPECT_EQ(b.RotateCenterX, 0.5);  // nor its centre,
  EXPECT_EQ(b.GUID(), bg);          // nor the identity

  TIELayer c(&src, false);
  EXPECT_EQ(c.Width(), 9);
  c.SetHeight(20);
  EXPECT_EQ(c.Height(), 20);
  EXPECT_EQ(c.ConvXBmp2Scr(3), 0);  // no view
  TIELayer empty(nullptr, false);
  EXPECT_EQ(empty.ConvXScr2Bmp(10), 0);
}

// ---------------------------------------------------------------------------
// The layer list

namespace {
// The layers of a view as the names given to them.
std::string Names(CountingView& v) {
  std::string s;
  for (int32_t i = 0; i < v.LayersCount(); ++i) s += v.Layer(i)->Name.empty() ? "?" : v.Layer(i)->Name;
  return s;
}

void AddNamed(CountingView& v, const char* names) {
  v.Layer(0)->Name = std::string(1, names[0]);
  for (const char* p = names + 1; *p; ++p) {
    v.LayersAdd(4, 4, ie24RGB, 0, 0);
    v.CurrentLayer()->Name = std::string(1, *p);
  }
}
}  // namespace

TEST(LayerList, AddRemoveClearMoveInsert) {
  ShownView s(80, 60);
  CountingView& v = *s.view;
  s.SetImage(20, 10);
  v.SetBackground(clRed);

  // Adding makes the new layer current and the view's image.
  const int32_t idx = v.LayersAdd();
  EXPECT_EQ(idx, 1);
  EXPECT_EQ(v.LayersCurrent(), 1);
  EXPECT_EQ(v.IEBitmap(), v.Layer(1)->Bitmap());
  EXPECT_EQ(v.IEBitmap()->Width(), 20);          // shaped like the current image
  EXPECT_EQ(Px(v.IEBitmap(), 3, 3), 0xFF0000u);  // cleared to the background
  auto copy = std::make_unique<TIEBitmap>();
  Smooth(copy.get(), 5, 5, 1);
  EXPECT_EQ(v.LayersAdd(copy.get(), true), 2);
  EXPECT_NE(v.IEBitmap(), copy.get());
  EXPECT_EQ(v.LayersAdd(copy.release(), false), 3);
  EXPECT_EQ(v.LayersAdd(3, 2, ie8g, 7, 8), 4);
  EXPECT_EQ(v.CurrentLayer()->PosX, 7);
  // (Adding a layer from a file is tested with the codecs started:
  // test_attached_io.cpp.)

  // Clear: one layer left, current, locked, no box, cleared.
  v.LayersClear();
  EXPECT_EQ(v.LayersCount(), 1);
  EXPECT_EQ(v.LayersCurrent(), 0);
  EXPECT_TRUE(v.Layer(0)->Locked);
  EXPECT_FALSE(v.Layer(0)->VisibleBox);
  EXPECT_EQ(Px(v.IEBitmap(), 19, 9), 0xFF0000u);

  // Remove(0) promotes layer 1; a single layer is never removed.
  AddNamed(v, "AB");
  v.LayersRemove(0);
  EXPECT_EQ(Names(v), "B");
  EXPECT_EQ(v.IEBitmap(), v.Layer(0)->Bitmap());
  v.LayersRemove(0);
  EXPECT_EQ(v.LayersCount(), 1);

  struct MoveCase {
    const char* start;
    int mask;  // index of a mask layer, -1 none
    int from, to;
    const char* result;
  };
  const MoveCase moves[] = {
      {"ABCD", 2, 1, 2, "ADBm"},  // the mask travels above its layer
      {"ABCDE", 4, 3, 1, "ADmBC"}, {"ABCDE", 2, 1, 4, "ADEBm"}, {"ABCD", -1, 1, 3, "ACDB"},
      {"ABCD", -1, 3, 0, "DABC"},  {"ABC", -1, 1, 7, "ABC"},  // outside: nothing
  };
  for (const MoveCase& m : moves) {
    SCOPED_TRACE(m.start);
    v.LayersClear();
    AddNamed(v, m.start);
    if (m.mask >= 0) {
      v.Layer(m.mask)->IsMask = true;
      v.Layer(m.mask)->Name = "m";
    }
    TIELayer* current = v.CurrentLayer();
    v.LayersMove(m.from, m.to);
    EXPECT_EQ(Names(v), m.result);
    EXPECT_EQ(v.CurrentLayer(), current);
    EXPECT_EQ(v.IEBitmap(), current->Bitmap());
  }

  // Removing a layer takes its mask along; inserting at a mask goes below
  // the masked layer.
  v.LayersClear();
  AddNamed(v, "ABCD");
  v.Layer(2)->IsMask = true;
  v.LayersInsert(2);
  EXPECT_EQ(Names(v), "A?BCD");
  EXPECT_EQ(v.LayersCurrent(), 1);
  v.LayersRemove(2);
  EXPECT_EQ(Names(v), "A?D");
}

TEST(LayerList, SelectConstrainsAndSync) {
  ShownView s(80, 60);
  CountingView& v = *s.view;
  s.SetImage(20, 10);
  AddNamed(v, "ABC");
  v.Layer(2)->Selectable = false;
  v.SetLayersCurrent(0);
  v.SetLayersCurrent(2);
  EXPECT_EQ(v.LayersCurrent(), 1);
  v.SetLayersSelectConstrains(false);
  v.SetLayersCurrent(2);
  EXPECT_EQ(v.LayersCurrent(), 2);

  // Synchronised layers all take the largest size; new area has alpha 0.
  v.Layer(1)->Bitmap()->Allocate(30, 4, ie24RGB);
  v.SetLayersSync(true);
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(v.Layer(i)->Bitmap()->Width(), 30) << i;
    EXPECT_EQ(v.Layer(i)->Bitmap()->Height(), 10) << i;
  }
  EXPECT_EQ(v.Layer(0)->Bitmap()->AlphaChannel()->GetPixels_ie8(25, 5), 0);
  EXPECT_EQ(v.Layer(0)->Bitmap()->AlphaChannel()->GetPixels_ie8(5, 5), 255);
}

// ---------------------------------------------------------------------------
// Rendering, hit tests and grips

namespace {
std::unique_ptr<TIEBitmap> Paint(CountingView& v, bool gadgets = false) {
  auto out = std::make_unique<TIEBitmap>(v.GetClientWidth(), v.GetClientHeight(), ie24RGB);
  v.PaintToEx(out.get(), nullptr, nullptr, true, gadgets);
  return out;
}

bool SameBytes(TIEBitmap* a, TIEBitmap* b) {
  if (a->Width() != b->Width() || a->Height() != b->Height()) return false;
  for (int32_t y = 0; y < a->Height(); ++y)
    if (std::memcmp(a->GetScanLine(y), b->GetScanLine(y), static_cast<size_t>(a->Width()) * 3) != 0) return false;
  return true;
}

// A layer of w x h in one colour, with alpha a, at (x, y).
TIELayer* AddSolid(CountingView& v, int32_t w, int32_t h, TColor c, int32_t x, int32_t y, int a = 255) {
  v.LayersAdd(w, h, ie24RGB, x, y);
  v.IEBitmap()->Fill(static_cast<double>(ColorToRGB(c)));
  if (a != 255) v.IEBitmap()->AlphaChannel()->Fill(a);
  v.Update();
  return v.CurrentLayer();
}
}  // namespace

TEST(LayerPaint, PlacementTransparencyMaskAndHitTests) {
  ShownView s(120, 90);
  CountingView& v = *s.view;
  v.SetBackground(clTeal);
  s.SetImage(100, 80);
  v.SetCenter(false);
  const uint32_t teal = ColorToRGB(clTeal);
  const uint32_t tealPx = ((teal & 0xFF) << 16) | (teal & 0xFF00) | (teal >> 16);

  // A single layer moved to (1, 0) goes through the free placement: the
  // column left of it shows the background.
  v.Layer(0)->PosX = 1;
  v.Update();
  auto moved = Paint(v);
  EXPECT_EQ(Px(moved.get(), 0, 5), tealPx);
  EXPECT_EQ(Px(moved.get(), 1, 5), Px(v.IEBitmap(), 0, 5));
  EXPECT_EQ(v.Layer(0)->ClientAreaBox, (TRect{1, 0, 101, 80}));
  v.Layer(0)->PosX = 0;

  // An invisible layer (Transparency 0) leaves what is below.
  TIELayer* red = AddSolid(v, 20, 10, clRed, 10, 10);
  red->Transparency = 0;
  auto clear = Paint(v);
  EXPECT_EQ(Px(clear.get(), 15, 15), Px(v.Layer(0)->Bitmap(), 15, 15));
  red->Transparency = 255;
  EXPECT_EQ(Px(Paint(v).get(), 15, 15), 0xFF0000u);

  // A mask with 0 in its left half shows only the right half.
  TIELayer* mask = AddSolid(v, 20, 10, clWhite, 10, 10);
  mask->IsMask = true;
  mask->Visible = false;
  mask->Bitmap()->SetPixelFormat(ie8g);
  for (int32_t y = 0; y < 10; ++y) std::memset(mask->Bitmap()->GetScanLine(y), 0, 10);
  v.Update();
  auto masked = Paint(v);
  EXPECT_EQ(Px(masked.get(), 12, 15), Px(v.Layer(0)->Bitmap(), 12, 15));
  EXPECT_TRUE(IsRed(Px(masked.get(), 25, 15)));
  ASSERT_NE(red->CachedLayerMask(), nullptr);
  EXPECT_EQ(Px(Paint(v).get(), 12, 15), Px(v.Layer(0)->Bitmap(), 12, 15));  // from the cache
  // An empty mask limits nothing (and divides by nothing).
  mask->Bitmap()->Allocate(0, 0, ie8g);
  v.SetLayersCurrent(0);  // (an empty current image paints the background only)
  v.Update();
  EXPECT_TRUE(IsRed(Px(Paint(v).get(), 12, 15)));
  v.LayersRemove(2);

  // Hit tests: a transparent pixel of the top layer finds the one below.
  TIELayer* glass = AddSolid(v, 30, 30, clBlue, 5, 5, 0);
  Paint(v);
  EXPECT_EQ(v.FindLayerAt(15, 15, true), 1);  // through the glass to red
  EXPECT_EQ(v.FindLayerAt(50, 50, true), 0);
  EXPECT_EQ(v.FindLayerAt(115, 85, true), -1);
  glass->Bitmap()->AlphaChannel()->Fill(255);
  EXPECT_EQ(v.FindLayerAt(15, 15, true), 2);
  EXPECT_TRUE(v.IsPointInsideLayer(35, 35, 2));
  EXPECT_FALSE(v.IsPointInsideLayer(36, 35, 2));

  // Grips of the current layer: corners, sides, centre; the centre grip
  // needs the rotation mode.
  std::array<TRect, 9> g{};
  v.CalcLayerGripCoords(2, g);
  EXPECT_EQ(g[0], (TRect{0, 0, 10, 10}));
  EXPECT_EQ(g[2], (TRect{30, 30, 40, 40}));
  EXPECT_EQ(g[5], (TRect{30, 15, 40, 25}));
  EXPECT_EQ(g[8], (TRect{15, 15, 25, 25}));
  EXPECT_EQ(v.FindLayerGrip(1, 1), ieTopLeft);
  EXPECT_EQ(v.FindLayerGrip(37, 20), ieRightSide);
  EXPECT_EQ(v.FindLayerGrip(20, 20), ieNone);
  v.SetMouseInteract(TIEMouseInteract{miRotateLayers});
  EXPECT_EQ(v.FindLayerGrip(20, 20), ieRotationCenter);
  double d = 0;
  EXPECT_EQ(v.FindLayerGripDist(36, 37, d), ieBottomRight);
  EXPECT_DOUBLE_EQ(d, std::hypot(1, 2));
}

TEST(LayerPaint, RotatedLayerPlacement) {
  ShownView s(200, 160);
  CountingView& v = *s.view;
  s.SetImage(150, 120);
  v.SetCenter(false);
  TIELayer* l = AddSolid(v, 100, 50, clRed, 10, 10);
  l->SetRotate(90);
  v.Update();
  auto out = Paint(v);
  // Turned about (50, 25): the top-left lands at (35, -15); the position
  // itself is unchanged.
  EXPECT_EQ(l->ClientAreaBox.Left, 35);
  EXPECT_EQ(l->ClientAreaBox.Top, -15);
  EXPECT_EQ(l->ClientAreaBox.Right - l->ClientAreaBox.Left, 50);
  EXPECT_EQ(l->ClientAreaBox.Bottom - l->ClientAreaBox.Top, 100);
  EXPECT_EQ(l->PosX, 10);
  EXPECT_EQ(l->PosY, 10);
  EXPECT_TRUE(IsRed(Px(out.get(), 60, 40)));
  EXPECT_EQ(Px(out.get(), 20, 40), Px(v.Layer(0)->Bitmap(), 20, 40));
  EXPECT_TRUE(v.IsPointInsideLayer(60, 40, 1));
  EXPECT_FALSE(v.IsPointInsideLayer(20, 40, 1));
  // The turned bitmap is kept while scrolling, and after an update that
  // left the layer's pixels as they were; it is remade once they changed.
  TIEBitmap* cached = l->RotationCache().Bitmap.get();
  ASSERT_NE(cached, nullptr);
  v.SetViewXY(1, 1);
  Paint(v);
  EXPECT_EQ(l->RotationCache().Bitmap.get(), cached);
  v.Update();
  Paint(v);
  EXPECT_EQ(l->RotationCache().Bitmap.get(), cached);
  v.SetViewXY(0, 0);
  l->Bitmap()->Fill(static_cast<double>(ColorToRGB(clBlue)));
  v.Update();
  out = Paint(v);
  EXPECT_NE(l->RotationCache().Bitmap.get(), nullptr);
  const uint32_t turnedBlue = Px(out.get(), 60, 40);
  EXPECT_TRUE((turnedBlue & 0xFF) >= 254 && (turnedBlue >> 8) == 0) << std::hex << turnedBlue;
}

// A photo with a half-transparent layer turned by 15 degrees, compared with
// QPainter drawing the same composite (same turn about the same centre,
// smooth filtering). The view turns by nearest pixels, so pixels within
// 2 pixels of the layer's edges are left out and the rest agree within 12
// levels per channel, 99 % of them within 6.
TEST(LayerPaint, RotatedHalfTransparentLayerMatchesQPainter) {
  ShownView s(260, 200);
  CountingView& v = *s.view;
  s.SetImage(240, 180);
  v.SetCenter(false);
  Smooth(v.IEBitmap(), 240, 180, 0);
  v.Update();
  TIEBitmap style;
  Smooth(&style, 120, 80, 50);
  auto* a = style.AlphaChannel();
  for (int32_t y = 0; y < 80; ++y)
    for (int32_t x = 0; x < 120; ++x) static_cast<uint8_t*>(a->GetScanLine(y))[x] = static_cast<uint8_t>(x + 60);
  a->SetFull(false);
  v.LayersAdd(&style, true);
  TIELayer* l = v.CurrentLayer();
  l->PosX = 50;
  l->PosY = 40;
  l->SetRotate(15);
  v.Update();
  auto out = Paint(v);

  QImage photo(240, 180, QImage::Format_RGB32), layer(120, 80, QImage::Format_ARGB32);
  for (int32_t y = 0; y < 180; ++y)
    for (int32_t x = 0; x < 240; ++x) {
      const TRGB p = v.Layer(0)->Bitmap()->GetPixels_ie24RGB(x, y);
      photo.setPixel(x, y, qRgb(p.r, p.g, p.b));
    }
  for (int32_t y = 0; y < 80; ++y)
    for (int32_t x = 0; x < 120; ++x) {
      const TRGB p = style.GetPixels_ie24RGB(x, y);
      layer.setPixel(x, y, qRgba(p.r, p.g, p.b, x + 60));
    }
  QImage ref(v.GetClientWidth(), v.GetClientHeight(), QImage::Format_RGB32);
  ref.fill(Qt::black);
  QPainter p(&ref);
  p.drawImage(0, 0, photo);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  // The turn is counter-clockwise on screen for a positive angle.
  QTransform t;
  t.translate(50 + 60, 40 + 40);
  t.rotate(-15);
  t.translate(-60, -40);
  p.setTransform(t);
  p.drawImage(0, 0, layer);
  p.end();

  // Inside the turned rectangle by at least 2 pixels.
  const QTransform inv = t.inverted();
  int32_t compared = 0, over6 = 0, worst = 0;
  for (int32_t y = 0; y < 180; ++y)
    for (int32_t x = 0; x < 240; ++x) {
      const QPointF q = inv.map(QPointF(x + 0.5, y + 0.5));
      if (q.x() < 2 || q.y() < 2 || q.x() > 118 || q.y() > 78) continue;
      const QRgb r = ref.pixel(x, y);
      const uint32_t o = Px(out.get(), x, y);
      const int d = std::max({std::abs(qRed(r) - static_cast<int>(o >> 16)),
                              std::abs(qGreen(r) - static_cast<int>((o >> 8) & 255)),
                              std::abs(qBlue(r) - static_cast<int>(o & 255))});
      worst = std::max(worst, d);
      over6 += d > 6;
      ++compared;
    }
  EXPECT_GT(compared, 7000);
  EXPECT_LE(worst, 12);
  EXPECT_LE(over6 * 100, compared);
}

namespace {
// A 240 x 180 photo in the view with a 90 x 60 style (or one of the size
// given) over it, its alpha a ramp, placed at (40, 30) and turned by 23.5
// degrees; the style's layer.
TIELayer* PhotoWithTurnedStyle(ShownView& s, int32_t W = 90, int32_t H = 60) {
  CountingView& v = *s.view;
  s.SetImage(240, 180);
  v.SetCenter(false);
  Smooth(v.IEBitmap(), 240, 180, 0);
  v.Update();
  TIEBitmap style;
  Smooth(&style, W, H, 50);
  auto* a = style.AlphaChannel();
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) static_cast<uint8_t*>(a->GetScanLine(y))[x] = static_cast<uint8_t>(3 * x);
  a->SetFull(false);
  v.LayersAdd(&style, true);
  TIELayer* l = v.CurrentLayer();
  l->PosX = 40;
  l->PosY = 30;
  l->SetRotate(23.5);
  return l;
}
}  // namespace

// A turned layer is drawn straight from its pixels on the first paint after
// it may have changed, and through its kept turned bitmap once it stayed as
// it was: both give the same bytes, unfiltered and with the view's box
// filter, and the turned bitmap is made only for a layer found unchanged. A
// small change (a pixel) makes the kept turned bitmap again where it
// reaches, with the bytes of a paint with nothing kept; a change of the
// whole layer is drawn straight from its pixels again.
TEST(LayerPaint, TurnedLayerDirectAndKeptAlike) {
  for (TResampleFilter filter : {rfNone, rfFastLinear}) {
    for (double zoom : {100.0, 45.0}) {
      SCOPED_TRACE(testing::Message() << "filter " << static_cast<int>(filter) << ", zoom " << zoom);
      ShownView s(200, 160);
      CountingView& v = *s.view;
      TIELayer* l = PhotoWithTurnedStyle(s);
      v.SetZoomFilter(filter);
      v.SetZoom(zoom);
      v.Update();
      l->RotationCache() = TIELayer::TRotationCache{};  // as a layer just added
      auto direct = Paint(v);
      EXPECT_EQ(l->RotationCache().Bitmap, nullptr);  // nothing turned yet
      auto kept = Paint(v);
      ASSERT_NE(l->RotationCache().Bitmap, nullptr);
      EXPECT_TRUE(SameBytes(direct.get(), kept.get()));
      TIEBitmap* turned = l->RotationCache().Bitmap.get();
      v.Update();  // pixels as they were: the turned bitmap stays
      Paint(v);
      EXPECT_EQ(l->RotationCache().Bitmap.get(), turned);
      // A changed pixel: the kept turned bitmap made again around it.
      static_cast<uint8_t*>(l->Bitmap()->GetScanLine(30))[3 * 45] ^= 0xFF;
      v.Update();
      auto stroke = Paint(v);
      EXPECT_EQ(l->RotationCache().Bitmap.get(), turned);
      l->RotationCache() = TIELayer::TRotationCache{};
      l->KeptResample().Clear();
      EXPECT_TRUE(SameBytes(stroke.get(), Paint(v).get()));
      Paint(v);
      ASSERT_NE(l->RotationCache().Bitmap, nullptr);
      // The whole layer changed: drawn directly again, then turned anew.
      for (int32_t y = 0; y < l->Bitmap()->Height(); ++y)
        static_cast<uint8_t*>(l->Bitmap()->GetScanLine(y))[3 * (y % 90)] ^= 0x3C;
      v.Update();
      direct = Paint(v);
      EXPECT_EQ(l->RotationCache().Bitmap, nullptr);
      kept = Paint(v);
      EXPECT_NE(l->RotationCache().Bitmap, nullptr);
      EXPECT_TRUE(SameBytes(direct.get(), kept.get()));
    }
  }
}

// Brush strokes on a turned style, through its canvas (as the program's
// tools draw) and through a row address, at 100 % and shrunk with the
// view's filter: the kept turned bitmap is made again only in the rows the
// stroke reaches, and every frame has the bytes of a paint with nothing
// kept.
TEST(LayerPaint, AStrokeOnATurnedStyleMakesTheTurnAgainOnlyWhereItReaches) {
  for (double zoom : {100.0, 40.0}) {
    SCOPED_TRACE(testing::Message() << "zoom " << zoom);
    ShownView s(200, 160);
    CountingView& v = *s.view;
    TIELayer* l = PhotoWithTurnedStyle(s, 320, 200);
    l->Bitmap()->Canvas();  // held in a platform bitmap, as the tools draw
    v.SetZoomFilter(rfFastLinear);
    v.SetZoom(zoom);
    v.Update();
    for (int k = 0; k < 3; ++k) Paint(v);
    TIEBitmap* turned = l->RotationCache().Bitmap.get();
    ASSERT_NE(turned, nullptr);
    const int32_t turnedHeight = turned->Height();
    auto fresh = [&] {
      for (int32_t i = 0; i < v.LayersCount(); ++i) {
        v.Layer(i)->RotationCache() = TIELayer::TRotationCache{};
        v.Layer(i)->KeptResample().Clear();
      }
      auto out = Paint(v);
      Paint(v);
      Paint(v);
      return out;
    };
    const std::pair<const char*, std::function<void()>> strokes[] = {
        {"canvas dab",
         [&] {
           TCanvas* c = l->Bitmap()->Canvas();
           c->Pen()->SetColor(clLime);
           c->Pen()->SetWidth(3);
           c->MoveTo(40, 20);
           c->LineTo(46, 23);
         }},
        {"row written", [&] { static_cast<uint8_t*>(l->Bitmap()->GetScanLine(44))[3 * 70 + 2] ^= 0xFF; }},
    };
    for (const auto& [name, stroke] : strokes) {
      SCOPED_TRACE(name);
      turned = l->RotationCache().Bitmap.get();
      ASSERT_NE(turned, nullptr);
      const uint64_t serial = turned->ChangesSerial();
      stroke();
      v.Update();
      auto shown = Paint(v);
      ASSERT_EQ(l->RotationCache().Bitmap.get(), turned);
      const TPixelChangesSince c = turned->ChangesSince(serial);
      ASSERT_TRUE(c.HasWritten());
      EXPECT_LT((c.WrittenLast - c.WrittenFirst + 1) * 3, turnedHeight);
      auto again = Paint(v);
      EXPECT_TRUE(SameBytes(shown.get(), again.get()));
      EXPECT_TRUE(SameBytes(shown.get(), fresh().get()));
    }
  }
}

// A photo shown shrunk, with a turned style over it: what a paint reduced
// (the photo's shown rectangle, the style's turned bitmap), resampled by the
// view's filter or taken through coordinate tables without one, is kept
// from the second paint of the same rectangles on and serves later paints
// (again, after the photo moved, and with the filter after an update that
// left the pixels as they were), every frame with the bytes of a paint
// without anything kept. A change of the photo shows on the next frame,
// reported by an update or by the update of a rectangle (a brush stroke);
// another zoom or filter makes the rectangles anew.
TEST(LayerPaint, ShrunkPhotoIsKeptForItsZoomAndGoesWhenItChanges) {
  for (TResampleFilter filter : {rfFastLinear, rfNone}) {
    SCOPED_TRACE(testing::Message() << "filter " << static_cast<int>(filter));
    const bool hashed = filter != rfNone;  // checked by hash, else dropped
    ShownView s(200, 160);
    CountingView& v = *s.view;
    TIELayer* l = PhotoWithTurnedStyle(s);
    TIELayer* photo = v.Layer(0);
    v.SetZoomFilter(filter);
    v.SetZoom(30);
    v.Update();
    // A paint with nothing kept beforehand.
    auto unkept = [&] {
      for (int32_t i = 0; i < v.LayersCount(); ++i) v.Layer(i)->KeptResample().Clear();
      return Paint(v);
    };
    auto first = Paint(v);
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(SameBytes(Paint(v).get(), first.get())) << "paint " << k;
    const TIEBitmap* kept = photo->KeptResample().Rectangle();
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(l->KeptResample().Rectangle(), nullptr);  // the turned style's too
    // Moved, updated with the pixels as they were: the same rectangle
    // serves.
    photo->PosX = 10;
    v.Update();
    auto moved = Paint(v);
    EXPECT_EQ(photo->KeptResample().Rectangle(), kept);
    EXPECT_TRUE(SameBytes(moved.get(), unkept().get()));
    Paint(v);
    Paint(v);
    ASSERT_NE(photo->KeptResample().Rectangle(), nullptr);
    EXPECT_TRUE(SameBytes(Paint(v).get(), moved.get()));
    // A block of the photo changed and reported by an update: the next frame
    // shows it.
    for (int32_t y = 60; y < 80; ++y)
      std::memset(static_cast<uint8_t*>(photo->Bitmap()->GetScanLine(y)) + 3 * 100, 0xF0, 3 * 20);
    v.Update();
    auto changed = Paint(v);
    EXPECT_FALSE(SameBytes(changed.get(), moved.get()));
    EXPECT_EQ(photo->KeptResample().Rectangle() != nullptr, hashed);
    EXPECT_TRUE(SameBytes(changed.get(), unkept().get()));
    // The same through the update of a rectangle.
    Paint(v);
    Paint(v);
    ASSERT_NE(photo->KeptResample().Rectangle(), nullptr);
    for (int32_t y = 100; y < 120; ++y)
      std::memset(static_cast<uint8_t*>(photo->Bitmap()->GetScanLine(y)) + 3 * 30, 0x0F, 3 * 20);
    v.UpdateRect(TRect{0, 0, 200, 160});
    auto stroke = Paint(v);
    EXPECT_FALSE(SameBytes(stroke.get(), changed.get()));
    EXPECT_TRUE(SameBytes(stroke.get(), unkept().get()));
    // Another zoom, another filter: made anew, the bytes of a paint without.
    const TResampleFilter other = hashed ? rfTriangle : rfFastLinear;
    for (int step = 0; step < 2; ++step) {
      if (step == 0)
        v.SetZoom(45);
      else
        v.SetZoomFilter(other);
      v.Update();
      auto frame = Paint(v);
      Paint(v);
      Paint(v);
      ASSERT_NE(photo->KeptResample().Rectangle(), nullptr) << "step " << step;
      EXPECT_EQ(photo->KeptResample().Key.Filter, step == 0 ? filter : other);
      EXPECT_TRUE(SameBytes(Paint(v).get(), frame.get())) << "step " << step;
      EXPECT_TRUE(SameBytes(frame.get(), unkept().get())) << "step " << step;
    }
  }
}

// Edits that a pixel hash of 32 lanes, each the sum of its words times
// powers of an odd number modulo 2^32, cannot see (two top bytes of words
// in one lane raised by 128, two top bytes 2,048 bytes apart swapped), made to a shrunk photo or to a turned style and
// reported by an update: the next frame shows them, with the bytes of a paint with nothing kept. And a change made
// without an update, shown by a zoom to 100 %, stays shown at the zoom back to the kept rectangle's.
TEST(LayerPaint, KeptPicturesFollowEveryEdit) {
  struct Edit {
    const char* name;
    bool style;  // the turned style, else the photo
    bool swap;   // the two bytes swapped, else both raised by 128
    int32_t row, a, b;
  };
  const Edit edits[] = {
      {"photo, top bytes 128 bytes apart raised", false, false, 20, 3, 131},
      {"photo, top bytes 2,048 bytes apart raised", false, false, 7, 7, 7 + 2048},
      {"photo, top bytes 2,048 bytes apart swapped", false, true, 33, 3, 3 + 2048},
      {"style, top bytes 128 bytes apart raised", true, false, 25, 127, 255},
      {"style, top bytes 256 bytes apart raised", true, false, 40, 3, 259},
  };
  auto clearAll = [](CountingView& v) {
    for (int32_t i = 0; i < v.LayersCount(); ++i) {
      v.Layer(i)->RotationCache() = TIELayer::TRotationCache{};
      v.Layer(i)->KeptResample().Clear();
    }
  };
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.name);
    ShownView s(200, 160);
    CountingView& v = *s.view;
    TIELayer* style = PhotoWithTurnedStyle(s);
    TIELayer* photo = v.Layer(0);
    Smooth(photo->Bitmap(), 800, 200, 7);  // rows of 2,400 bytes
    v.SetZoomFilter(rfFastLinear);
    v.SetZoom(25);
    v.Update();
    for (int k = 0; k < 3; ++k) Paint(v);
    ASSERT_NE(photo->KeptResample().Rectangle(), nullptr);
    ASSERT_NE(style->RotationCache().Bitmap, nullptr);
    auto before = Paint(v);
    auto* row = static_cast<uint8_t*>((e.style ? style : photo)->Bitmap()->GetScanLine(e.row));
    if (e.swap) {
      ASSERT_NE(row[e.a], row[e.b]);
      std::swap(row[e.a], row[e.b]);
    } else {
      row[e.a] ^= 0x80;
      row[e.b] ^= 0x80;
    }
    v.Update();
    auto shown = Paint(v);
    auto again = Paint(v);
    clearAll(v);
    auto fresh = Paint(v);
    EXPECT_FALSE(SameBytes(fresh.get(), before.get()));
    EXPECT_TRUE(SameBytes(shown.get(), fresh.get()));
    EXPECT_TRUE(SameBytes(again.get(), fresh.get()));
  }

  // A block of the photo changed without an update, shown at 100 %.
  ShownView s(200, 160);
  CountingView& v = *s.view;
  PhotoWithTurnedStyle(s);
  TIELayer* photo = v.Layer(0);
  v.SetZoomFilter(rfFastLinear);
  v.SetZoom(25);
  for (int k = 0; k < 3; ++k) Paint(v);
  ASSERT_NE(photo->KeptResample().Rectangle(), nullptr);
  auto before = Paint(v);
  for (int32_t y = 10; y < 40; ++y) std::memset(static_cast<uint8_t*>(photo->Bitmap()->GetScanLine(y)) + 30, 0xE0, 90);
  v.SetZoom(100);
  Paint(v);
  v.SetZoom(25);
  auto back = Paint(v);
  clearAll(v);
  auto fresh = Paint(v);
  EXPECT_FALSE(SameBytes(fresh.get(), before.get()));
  EXPECT_TRUE(SameBytes(back.get(), fresh.get()));
}

// A lone picture shown shrunk without a filter, drawn through the view's
// own coordinate tables: its reduced rectangle is kept from the second
// paint on, with the bytes of a paint without it, and a change made
// without an update and shown at 100 % stays shown back at the kept zoom.
TEST(LayerPaint, LonePictureIsKeptThroughTheViewsTables) {
  ShownView s(200, 160);
  CountingView& v = *s.view;
  Smooth(v.IEBitmap(), 500, 400, 3);
  v.Update();
  TIELayer* photo = v.Layer(0);
  v.SetZoomFilter(rfNone);
  v.SetZoom(30);
  auto unkept = [&] {
    photo->KeptResample().Clear();
    return Paint(v);
  };
  auto first = Paint(v);
  Paint(v);
  ASSERT_NE(photo->KeptResample().Rectangle(), nullptr);
  EXPECT_FALSE(photo->KeptResample().Key.XTable.empty());
  auto kept = Paint(v);
  EXPECT_TRUE(SameBytes(kept.get(), first.get()));
  EXPECT_TRUE(SameBytes(kept.get(), unkept().get()));
  Paint(v);
  Paint(v);
  ASSERT_NE(photo->KeptResample().Rectangle(), nullptr);
  for (int32_t y = 20; y < 60; ++y) std::memset(static_cast<uint8_t*>(photo->Bitmap()->GetScanLine(y)) + 60, 0x11, 120);
  v.SetZoom(100);
  Paint(v);
  v.SetZoom(30);
  auto back = Paint(v);
  EXPECT_FALSE(SameBytes(back.get(), kept.get()));
  EXPECT_TRUE(SameBytes(back.get(), unkept().get()));
}

TEST(LayerPaint, SoftCropAndOuterShading) {
  ShownView s(100, 80);
  CountingView& v = *s.view;
  v.SetBackground(clBlack);
  s.SetImage(40, 30);
  v.SetCenter(false);
  v.Update();
  // Layer 0 drawn at (0, 0)-(40, 30): the edge lines x = 40 and y = 30
  // count as inside for the grid and as outside for the add.
  v.SetSoftCrop(iesfGrid);
  auto grid = Paint(v);
  EXPECT_EQ(Px(grid.get(), 40, 10), 0u);         // on the edge line: inside
  EXPECT_EQ(Px(grid.get(), 42, 10), 0x808080u);  // outside, x + y even
  EXPECT_EQ(Px(grid.get(), 43, 10), 0u);         // outside, odd
  v.SetSoftCrop(iesfAdd);
  v.SetSoftCropValue(60);
  auto add = Paint(v);
  EXPECT_EQ(Px(add.get(), 40, 10), 0x3C3C3Cu);
  EXPECT_EQ(Px(add.get(), 39, 10), Px(v.IEBitmap(), 39, 10));
  v.SetSoftCrop(iesfNone);
  v.Layer(0)->DrawOuter = true;
  auto outer = Paint(v, true);
  EXPECT_EQ(Px(outer.get(), 50, 50), 0x616161u);
  EXPECT_EQ(Px(outer.get(), 51, 50), 0u);
}

// ---------------------------------------------------------------------------
// Background styles: the pixels that define each style, around a 20 x 20
// image centred in a 100 x 80 view.

namespace {
uint32_t RGBOf(TColor c) {
  const uint32_t v = ColorToRGB(c);
  return ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF);
}
uint32_t Luma(uint32_t px) { return (px >> 16) + ((px >> 8) & 255) + (px & 255); }
}  // namespace

TEST(ViewBackground, EveryStyleDrawsItsDefiningPixels) {
  const TColor color = static_cast<TColor>(0x00336699);
  const uint32_t C = RGBOf(color), N = RGBOf(static_cast<TColor>(~0x00336699u & 0xFFFFFF));
  ShownView s(100, 80);
  CountingView& v = *s.view;
  s.SetImage(20, 20);  // drawn at (40, 30)-(60, 50)
  v.SetBackground(color);
  v.SetGradientEndColor(clWhite);
  struct Case {
    TIEBackgroundStyle style;
    std::vector<std::pair<TPoint, uint32_t>> pixels;  // exact colours
  };
  const Case cases[] = {
      {iebsSolid, {{{0, 0}, C}, {{99, 79}, C}, {{39, 29}, C}}},
      {iebsChessboard, {{{0, 0}, C}, {{15, 15}, C}, {{16, 0}, N}, {{0, 16}, N}, {{16, 16}, C}, {{32, 0}, C}}},
      {iebsDiagonals, {{{0, 0}, N}, {{20, 16}, N}, {{10, 0}, C}, {{75, 20}, N}}},
      {iebsCropped, {{{0, 0}, RGBOf(clBtnFace)}, {{99, 79}, RGBOf(clBtnFace)}}},
      {iebsPhotoLike, {{{0, 0}, 0xB0B0B0u}, {{39, 35}, 0u}, {{60, 35}, 0u}, {{5, 5}, 0xB0B0B0u}}},
      {iebsCropShadow, {{{0, 0}, C}, {{99, 79}, C}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.style));
    v.SetBackgroundStyle(c.style);
    auto out = Paint(v);
    for (const auto& [p, want] : c.pixels) EXPECT_EQ(Px(out.get(), p.X, p.Y), want) << p.X << "," << p.Y;
    EXPECT_EQ(Px(out.get(), 45, 35), Px(v.IEBitmap(), 5, 5));  // the image over it
  }
  // The shadow darkens right of and below the image only.
  v.SetBackgroundStyle(iebsCropShadow);
  auto shadow = Paint(v);
  EXPECT_LT(Luma(Px(shadow.get(), 61, 40)), Luma(C));
  EXPECT_LT(Luma(Px(shadow.get(), 50, 51)), Luma(C));
  EXPECT_EQ(Px(shadow.get(), 38, 40), C);
  // A vertical gradient from the colour to the end colour.
  v.SetBackgroundStyle(iebsGradient);
  auto grad = Paint(v);
  EXPECT_LE(Luma(Px(grad.get(), 5, 0)), Luma(C) + 12);
  EXPECT_GE(Luma(Px(grad.get(), 5, 79)), 3 * 255 - 12);
  EXPECT_LT(Luma(Px(grad.get(), 5, 20)), Luma(Px(grad.get(), 5, 60)));
  // Hatches: lines of the colour over what was there.
  for (TIEBackgroundStyle h : {iebsHorizontal, iebsVertical, iebsFDiagonal, iebsBDiagonal, iebsCross, iebsDiagCross}) {
    v.SetBackgroundStyle(h);
    auto out = Paint(v);
    int32_t colour = 0;
    for (int32_t x = 0; x < 16; ++x)
      for (int32_t y = 0; y < 16; ++y) colour += Px(out.get(), x, y) == C;
    EXPECT_GT(colour, 0) << static_cast<int>(h);
    EXPECT_LT(colour, 256) << static_cast<int>(h);
  }

  // Through DrawBackgroundToCanvas (no bitmap): the chessboard starts with
  // the complement; the soft shadow draws nothing; -1 x -1 is the control.
  TBitmap target;
  target.SetPixelFormat(pf24bit);
  target.SetSize(40, 40);
  target.Canvas()->Brush()->SetColor(clLime);
  target.Canvas()->FillRect(TRect{0, 0, 40, 40});
  v.SetBackgroundStyle(iebsSoftShadow);
  v.DrawBackgroundToCanvas(target.Canvas(), 40, 40);
  EXPECT_EQ(target.Canvas()->Pixels(5, 5), clLime);
  v.SetBackgroundStyle(iebsChessboard);
  v.DrawBackgroundToCanvas(target.Canvas(), -1, -1);
  EXPECT_EQ(ColorToRGB(target.Canvas()->Pixels(0, 0)), ColorToRGB(static_cast<TColor>(~0x00336699u & 0xFFFFFF)));
  EXPECT_EQ(ColorToRGB(target.Canvas()->Pixels(16, 0)), ColorToRGB(color));
  EXPECT_EQ(ColorToRGB(target.Canvas()->Pixels(16, 16)), ColorToRGB(static_cast<TColor>(~0x00336699u & 0xFFFFFF)));
}

// A magnifier layer shows the part under its centre enlarged by its rate:
// from what was drawn so far, or from layer 0; as a rectangle or an ellipse.
TEST(LayerPaint, MagnifierLayer) {
  ShownView s(120, 90);
  CountingView& v = *s.view;
  s.SetImage(100, 80);
  v.SetCenter(false);
  TIEBitmap* photo = v.IEBitmap();
  for (TIEMagnifySource src : {iemCanvas, iemBackgroundLayer}) {
    SCOPED_TRACE(static_cast<int>(src));
    v.LayersClear();
    s.SetImage(100, 80);
    TIELayer* m = AddSolid(v, 20, 20, clRed, 40, 30);
    m->Magnify = TIELayerMagnification{true, 2.0, iemRectangle, src};
    v.SetLayersCurrent(0);
    v.Update();
    // 10 x 10 client pixels around (50, 40), twice as large.
    auto out = Paint(v);
    EXPECT_EQ(Px(out.get(), 40, 30), Px(photo, 45, 35));
    EXPECT_EQ(Px(out.get(), 58, 48), Px(photo, 54, 44));
    EXPECT_EQ(Px(out.get(), 39, 30), Px(photo, 39, 30));
    m->Magnify.Style = iemEllipse;
    v.Update();
    auto round = Paint(v);
    EXPECT_EQ(Px(round.get(), 40, 30), Px(photo, 40, 30));  // the corner is outside the ellipse
    EXPECT_EQ(Px(round.get(), 50, 40), Px(photo, 50, 40));  // the centre stays the centre
    // Inside, through the ellipse's alpha (the renderer's blend of 255 leaves
    // a step of at most one level toward what is below).
    EXPECT_NEAR(static_cast<int>(Px(round.get(), 44, 40) >> 16), 47, 1);
  }
}

// A layer shown at its own size converts every client pixel to the same
// bitmap pixel and back (no loss by rounding through doubles); at twice its
// size every bitmap pixel takes two client pixels.
TEST(Layer, ClientBitmapConversionsAreExact) {
  ShownView s(420, 320);
  s.SetImage(400, 300);
  CountingView& v = *s.view;
  v.SetCenter(false);
  TIELayer* l0 = v.Layer(0);
  for (int32_t y = 0; y < 300; ++y) {
    ASSERT_EQ(l0->ConvYScr2Bmp(y), y);
    ASSERT_EQ(l0->ConvYBmp2Scr(y), y);
  }
  for (int32_t x = 0; x < 400; ++x) {
    ASSERT_EQ(l0->ConvXScr2Bmp(x), x);
    ASSERT_EQ(l0->ConvXBmp2Scr(x), x);
  }
  v.LayersAdd(30, 30, ie24RGB, 0, 0);
  TIELayer* l = v.CurrentLayer();
  l->ResizedWidth = 60;
  l->ResizedHeight = 60;
  for (int32_t x = 0; x < 60; ++x) ASSERT_EQ(l->ConvXScr2Bmp(x), x / 2);
}
