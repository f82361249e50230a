#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "imaging/processing/proc.h"
#include "imaging/routines/rotate.h"
#include "tests/processing/proc/testview.h"

using namespace ie;
using namespace ietest;

namespace {

struct Counter {
  int finished = 0;
  std::vector<int32_t> progress;
  void Watch(TRedarAzProc& p) {
    p.OnFinishWork = [this](TObject*) { ++finished; };
    p.OnProgress = [this](TObject*, int32_t v) { progress.push_back(v); };
  }
};

std::unique_ptr<TRedarAzProc> ProcOn(TIEBitmap* b) {
  auto p = TRedarAzProc::CreateFromBitmap(b);
  p->SetAutoUndo(true);
  p->SetUndoLimit(10);
  return p;
}

}  // namespace

TEST(ProcResample, SizeRules) {
  struct Case {
    int32_t sw, sh, tw, th;
    bool aspect;
    int32_t ew, eh;  // 0 x 0: nothing made
  };
  const Case cases[] = {
      {80, 60, -1, 30, false, 40, 30}, {80, 60, 0, 0, false, 80, 60}, {80, 60, -5, -5, false, 0, 0},
      {80, 60, -20, 5, false, 20, 5},  {80, 60, 10, 10, true, 10, 8}, {60, 80, 100, 100, true, 75, 100},
      {80, 60, 30, -1, false, 30, 22}, {80, 60, -1, -1, false, 0, 0}, {80, 60, 1, -1, false, 1, 1},
  };
  for (const Case& c : cases) {
    TIEBitmap src(c.sw, c.sh, ie24RGB);
    Paint(&src);
    auto proc = ProcOn(&src);
    Counter n;
    n.Watch(*proc);
    TIEBitmap target;
    proc->ResampleTo(&target, c.tw, c.th, rfTriangle, c.aspect);
    EXPECT_EQ(target.Width(), c.ew) << c.tw << "," << c.th;
    EXPECT_EQ(target.Height(), c.eh) << c.tw << "," << c.th;
    EXPECT_EQ(n.finished, c.ew > 0 ? 1 : 0);
    EXPECT_EQ(src.Width(), c.sw);  // the source stays
    EXPECT_EQ(proc->UndoCount(), 0);
  }
}

TEST(ProcResample, InPlaceWithUndoAndTwoFinishes) {
  TIEBitmap src(40, 30, ie24RGB);
  Paint(&src);
  src.SetAlpha(1, 1, 0);
  auto proc = ProcOn(&src);
  const std::thread::id caller = std::this_thread::get_id();
  Counter n;
  n.Watch(*proc);
  proc->Resample(40, 30, rfLanczos3);  // the current size: nothing
  EXPECT_EQ(proc->UndoCount(), 0);
  EXPECT_EQ(n.finished, 0);
  const std::string before = Hash(&src);
  // Progress comes on the calling thread, also from the threaded pass.
  int offThread = 0;
  proc->OnProgress = [&](TObject*, int32_t) { offThread += std::this_thread::get_id() != caller; };
  proc->Resample(-1, 15, rfLanczos3);
  EXPECT_EQ(offThread, 0);
  EXPECT_EQ(src.Width(), 20);
  EXPECT_EQ(src.Height(), 15);
  EXPECT_TRUE(src.HasAlphaChannel());
  EXPECT_EQ(n.finished, 2);
  EXPECT_EQ(proc->GetUndoCaptions(0), "Resample -1, 15");
  proc->Undo();
  EXPECT_EQ(Hash(&src), before);

  // The same size into another bitmap is an exact copy, alpha included.
  TIEBitmap copy;
  proc->ResampleTo(&copy, 0, 0, rfLanczos3);
  EXPECT_EQ(Hash(&copy), before);
}

TEST(ProcRotate, SizesBackgroundAndSteps) {
  TIEBitmap bmp(100, 50, ie24RGB);
  bmp.Fill(clWhite);
  bmp.SetAlpha(0, 0, 255);  // an alpha channel, opaque
  auto proc = ProcOn(&bmp);
  Counter n;
  n.Watch(*proc);
  proc->Rotate(0);  // nothing, not even an undo step
  EXPECT_EQ(proc->UndoCount(), 0);
  EXPECT_EQ(n.finished, 0);
  proc->SetBackground(clRed);
  proc->Rotate(30, false);
  EXPECT_EQ(bmp.Width(), 112);
  EXPECT_EQ(bmp.Height(), 93);
  EXPECT_EQ(bmp.GetPixels(0, 0), (TRGB{0, 0, 255}));  // the processor's background
  EXPECT_EQ(bmp.GetAlpha(0, 0), 0);
  EXPECT_EQ(bmp.GetPixels(56, 46), (TRGB{255, 255, 255}));
  EXPECT_EQ(bmp.GetAlpha(56, 46), 255);
  EXPECT_EQ(proc->GetUndoCaptions(0), "Rotate 30.00");
  EXPECT_EQ(n.finished, 1);

  // Right angles are exact for every format, with or without smoothing.
  for (TIEPixelFormat pf : {ie1g, ie8p, ie8g, ie16g, ie24RGB, ie48RGB, ie32RGB}) {
    TIEBitmap b(7, 4, pf);
    for (int32_t y = 0; y < 4; ++y)
      for (int32_t x = 0; x < b.Rowlen(); ++x) static_cast<uint8_t*>(b.GetScanLine(y))[x] = uint8_t(x * 37 + y * 11);
    TIEBitmap orig(&b);
    auto p = TRedarAzProc::CreateFromBitmap(&b);
    p->Rotate(90, pf == ie24RGB, ierBilinear);
    ASSERT_EQ(b.Width(), 4) << int(pf);
    ASSERT_EQ(b.Height(), 7) << int(pf);
    // Counter-clockwise: target (x', y') = source (W - 1 - y', x').
    for (int32_t y = 0; y < 7; ++y)
      for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(b.GetPixels(x, y), orig.GetPixels(6 - y, x)) << int(pf);
  }
}

TEST(ProcRotate, RotateAndCropLeavesNoBackground) {
  TIEBitmap bmp(400, 300, ie24RGB);
  bmp.Fill(clBlue);
  auto proc = ProcOn(&bmp);
  proc->SetBackground(clRed);
  proc->RotateAndCrop(10, false);
  int32_t w = 0, h = 0;
  ASSERT_TRUE(IERotateAndCropSize(400, 300, 10, w, h));
  EXPECT_EQ(bmp.Width(), w);
  EXPECT_EQ(bmp.Height(), h);
  for (auto [x, y] : {std::pair{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}})
    EXPECT_EQ(bmp.GetPixels(x, y), (TRGB{255, 0, 0})) << x << "," << y;
  ASSERT_EQ(proc->UndoCount(), 3);
  EXPECT_EQ(proc->GetUndoCaptions(2), "RotateAndCrop");
  EXPECT_EQ(proc->GetUndoCaptions(1), "Rotate 10.00");
  EXPECT_EQ(proc->GetUndoCaptions(0), "ImageResize " + std::to_string(w) + "," + std::to_string(h));
}

TEST(ProcCanvas, ImageResizeAlignsAndFillsAlpha) {
  TIEBitmap bmp(10, 8, ie24RGB);
  bmp.Fill(clWhite);
  auto proc = ProcOn(&bmp);
  proc->SetBackground(clRed);
  proc->ImageResize(14, 12, iehCenter, ievCenter, 0);
  EXPECT_EQ(bmp.Width(), 14);
  EXPECT_EQ(bmp.Height(), 12);
  EXPECT_EQ(bmp.GetPixels(1, 1), (TRGB{0, 0, 255}));
  EXPECT_EQ(bmp.GetPixels(2, 2), (TRGB{255, 255, 255}));
  EXPECT_EQ(bmp.GetAlpha(1, 1), 0);
  EXPECT_EQ(bmp.GetAlpha(2, 2), 255);
  EXPECT_EQ(proc->GetUndoCaptions(0), "ImageResize 14,12");
  const int32_t steps = proc->UndoCount();
  proc->ImageResize(0, 5);
  proc->ImageResize(14, 12);
  EXPECT_EQ(proc->UndoCount(), steps);
}

// The new area takes the background in the image's own terms: its grey level
// in grey formats, the nearest palette entry in a paletted image, the colour
// in the colour formats.
TEST(ProcCanvas, ImageResizeBackgroundInEveryFormat) {
  for (TIEPixelFormat pf : {ie1g, ie8p, ie8g, ie16g, ie24RGB, ie48RGB, ie32RGB}) {
    TIEBitmap bmp(4, 3, pf);
    if (pf == ie8p) {
      for (int i = 0; i < 256; ++i) bmp.SetPalette(i, TRGB{uint8_t(i / 2), uint8_t(i / 3), uint8_t(i / 4)});
      bmp.SetPalette(77, TRGB{0, 0, 255});  // red, bgr order
    }
    bmp.Fill(0);
    auto proc = ProcOn(&bmp);
    proc->SetBackground(clRed);
    proc->ImageResize(6, 5, iehLeft, ievTop, 255);
    ASSERT_EQ(bmp.Width(), 6) << int(pf);
    const TRGB corner = bmp.GetPixels(5, 4);
    const TRGB expected = pf == ie1g ? TRGB{0, 0, 0} : pf == ie8g || pf == ie16g ? TRGB{53, 53, 53} : TRGB{0, 0, 255};
    EXPECT_EQ(corner, expected) << int(pf);
    if (pf == ie8p) {
      EXPECT_EQ(bmp.GetPixels_ie8(5, 4), 77);
    }
  }
}

// Crop takes an inclusive rectangle; corners in any order and rectangles
// reaching outside the image are ordered and clipped; nothing left, nothing done.
TEST(ProcCanvas, CropRectangles) {
  struct Case {
    int32_t x1, y1, x2, y2;
    int32_t w, h, ox, oy;  // result size and the source pixel at its (0, 0)
    bool undo;
  };
  const Case cases[] = {
      {10, 10, 20, 20, 11, 11, 10, 10, true}, {20, 20, 10, 10, 11, 11, 10, 10, true},
      {-5, -5, 3, 3, 4, 4, 0, 0, true},       {25, 5, 40, 6, 5, 2, 25, 5, true},
      {50, 50, 60, 60, 30, 30, 0, 0, false},  {0, 0, 29, 29, 30, 30, 0, 0, false},
  };
  for (const Case& c : cases) {
    TIEBitmap bmp(30, 30, ie24RGB);
    Paint(&bmp);
    bmp.SetAlpha(c.ox, c.oy, 33);
    TIEBitmap orig(&bmp);
    auto proc = ProcOn(&bmp);
    proc->Crop(Rect(c.x1, c.y1, c.x2, c.y2));
    EXPECT_EQ(bmp.Width(), c.w) << c.x1;
    EXPECT_EQ(bmp.Height(), c.h) << c.x1;
    EXPECT_EQ(bmp.GetPixels(0, 0), orig.GetPixels(c.ox, c.oy)) << c.x1;
    EXPECT_EQ(bmp.GetAlpha(0, 0), 33) << c.x1;
    EXPECT_EQ(proc->UndoCount(), c.undo ? 1 : 0) << c.x1;
  }
}

TEST(ProcCanvas, AutoCrops) {
  TIEBitmap page(200, 180, ie24RGB);
  page.Fill(clWhite);
  auto proc = ProcOn(&page);
  TRect r{};
  ASSERT_TRUE(proc->AutoCrop(10, clWhite, false, r));
  EXPECT_EQ(r, Rect(0, 0, 0, 179));  // a blank page
  page.FillRect(50, 40, 149, 139, clBlack);
  page.SetPixels(60, 40, TRGB{250, 250, 250});  // within the tolerance
  ASSERT_TRUE(proc->AutoCrop(10, TRGB{255, 255, 255}, true, r));
  EXPECT_EQ(r, Rect(50, 40, 149, 139));
  EXPECT_EQ(page.Width(), 100);
  EXPECT_EQ(page.Height(), 100);

  // Profiles: a bright frame around a uniform grey middle.
  TIEBitmap framed(40, 30, ie24RGB);
  framed.Fill(clWhite);
  framed.FillRect(5, 4, 34, 25, 0x808080);
  auto p2 = ProcOn(&framed);
  TRect q{-1, -1, -1, -1};
  EXPECT_FALSE(p2->AutoCrop2(0, false, q));
  EXPECT_EQ(q, Rect(-1, -1, -1, -1));  // not written
  ASSERT_TRUE(p2->AutoCrop2(4, false, q));
  EXPECT_EQ(q, Rect(5, 4, 34, 25));
}

TEST(ProcCanvas, CutTransparentBorder) {
  TIEBitmap bmp(20, 10, ie24RGB);
  Paint(&bmp);
  auto proc = ProcOn(&bmp);
  proc->CutTransparentBorder();  // no alpha channel: nothing
  EXPECT_EQ(bmp.Width(), 20);
  bmp.AlphaChannel()->Fill(0);
  proc->CutTransparentBorder();  // transparent everywhere: nothing
  EXPECT_EQ(bmp.Width(), 20);
  EXPECT_EQ(bmp.Height(), 10);
  bmp.AlphaChannel()->FillRect(3, 2, 15, 6, 255);
  bmp.SetAlpha(4, 7, 1);
  proc->CutTransparentBorder();
  EXPECT_EQ(bmp.Width(), 13);
  EXPECT_EQ(bmp.Height(), 6);
  EXPECT_EQ(proc->UndoCount(), 0);
  EXPECT_TRUE(proc->AutoUndo());
}

TEST(ProcCanvas, RoundImageCorners) {
  TIEBitmap bmp(100, 100, ie24RGB);
  Paint(&bmp);
  auto proc = ProcOn(&bmp);
  proc->RoundImage(20, 20);
  EXPECT_EQ(bmp.GetAlpha(0, 0), 0);
  EXPECT_EQ(bmp.GetAlpha(99, 99), 0);
  EXPECT_EQ(bmp.GetAlpha(50, 50), 255);
  EXPECT_EQ(bmp.GetAlpha(50, 0), 255);
  for (int32_t y = 0; y < 100; ++y)
    for (int32_t x = 0; x < 50; ++x) ASSERT_EQ(bmp.GetAlpha(x, y), bmp.GetAlpha(99 - x, y)) << x << "," << y;
  EXPECT_FALSE(bmp.AlphaChannel()->Full());
  EXPECT_EQ(proc->GetUndoCaptions(0), "RoundImage 20, 20");
}

TEST(ProcCanvas, MakeTile) {
  TIEBitmap bmp(10, 10, ie24RGB);
  Paint(&bmp);
  TIEBitmap orig(&bmp);
  auto proc = ProcOn(&bmp);
  proc->MakeTile(3, 2);
  ASSERT_EQ(bmp.Width(), 30);
  ASSERT_EQ(bmp.Height(), 20);
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 30; ++x) ASSERT_EQ(bmp.GetPixels(x, y), orig.GetPixels(x % 10, y % 10));
  EXPECT_EQ(proc->GetUndoCaptions(0), "MakeTile 3, 2");
  const int32_t steps = proc->UndoCount();
  for (auto [c, r] : {std::pair{0, 2}, {2, -1}, {1 << 30, 1}}) {
    proc->MakeTile(c, r);  // nothing: no column, no row, or too wide
    EXPECT_EQ(bmp.Width(), 30);
    EXPECT_EQ(proc->UndoCount(), steps);
  }
}

// A horizontal flip maps column x to W - 1 - x in every format; twice
// restores the image.
TEST(ProcCanvas, FlipEveryFormat) {
  for (TIEPixelFormat pf : {ie1g, ie8p, ie8g, ie16g, ie24RGB, ie32f, ieCMYK, ie48RGB, ieCIELab, ie32RGB}) {
    TIEBitmap bmp(10, 3, pf);
    const int32_t bytes = pf == ie1g ? 0 : IEBitsPerPixel[pf] / 8;
    for (int32_t y = 0; y < 3; ++y) {
      auto* row = static_cast<uint8_t*>(bmp.GetScanLine(y));
      for (int32_t i = 0; i < bmp.Rowlen(); ++i) row[i] = uint8_t(i * 29 + y * 7 + 1);
    }
    TIEBitmap orig(&bmp);
    auto proc = ProcOn(&bmp);
    proc->Flip(fdHorizontal);
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 10; ++x) {
        if (pf == ie1g) {
          ASSERT_EQ(bmp.GetPixels_ie1g(x, y), orig.GetPixels_ie1g(9 - x, y)) << x;
        } else {
          const auto* a = static_cast<uint8_t*>(bmp.GetScanLine(y)) + x * bytes;
          const auto* b = static_cast<uint8_t*>(orig.GetScanLine(y)) + (9 - x) * bytes;
          ASSERT_EQ(std::vector<uint8_t>(a, a + bytes), std::vector<uint8_t>(b, b + bytes)) << int(pf) << " x" << x;
        }
      }
    proc->Flip(fdHorizontal);
    EXPECT_EQ(Hash(&bmp), Hash(&orig)) << int(pf);
    EXPECT_EQ(proc->GetUndoCaptions(0), "Flip");
  }
}

TEST(ProcRotate, TinyAnglesAndOneBitBackground) {
  // 0.0004 degrees truncates to 0 in the shear engine: unchanged, one step.
  TIEBitmap bmp(20, 10, ie24RGB);
  Paint(&bmp);
  const std::string before = Hash(&bmp);
  auto proc = ProcOn(&bmp);
  proc->Rotate(0.0004, true, ierFast);
  EXPECT_EQ(Hash(&bmp), before);
  EXPECT_EQ(proc->UndoCount(), 1);

  // A 1-bit image gets white corners only from a background white in every
  // channel.
  struct Case {
    TColor background;
    bool white;
  };
  for (const Case& c : {Case{clWhite, true}, Case{clBlack, false}, Case{clYellow, false}}) {
    TIEBitmap bw(20, 20, ie1g);
    bw.Fill(0);
    auto p = ProcOn(&bw);
    p->Rotate(45, true, ierFast, c.background);
    ASSERT_EQ(bw.PixelFormat(), ie1g);
    EXPECT_EQ(bw.GetPixels_ie1g(0, 0), c.white) << c.background;
  }
}
