#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "imaging/io/imagelimits.h"
#include "imaging/model/filebuffer.h"
#include "imaging/model/libinit.h"
#include "imaging/processing/proc.h"
#include "imaging/routines/canvasops.h"
#include "imaging/routines/rotate.h"
#include "platform/core/exceptions.h"
#include "platform/graphics/bitmap.h"
#include "platform/core/sysutils.h"
#include "tests/support/sweepsize.h"
#include "tests/processing/proc/testview.h"
#include "tests/support/filesizelimit.h"
#include "tests/support/temporaryfolder.h"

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

// A picture too small for an undo step (one pixel wide or high) keeps none:
// no step of the rotation or the canvas may stand for it and give back the
// rotated intermediate.
TEST(ProcRotate, RotateAndCropOfATinyPictureKeepsNoStep) {
  for (auto [w, h] : {std::pair{1, 1}, {1, 2}, {1, 3}, {2, 1}})
    for (double angle : {30.0, 45.0, -45.0, 135.0}) {
      TIEBitmap bmp(w, h, ie24RGB);
      bmp.Fill(clBlue);
      auto proc = ProcOn(&bmp);
      proc->RotateAndCrop(angle, false);
      EXPECT_EQ(proc->UndoCount(), 0) << w << "x" << h << " by " << angle;
      EXPECT_TRUE(proc->AutoUndo());
    }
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
  for (auto [c, r] : {std::pair{0, 2}, {2, -1}}) {
    proc->MakeTile(c, r);  // nothing: no column, no row
    EXPECT_EQ(bmp.Width(), 30);
    EXPECT_EQ(proc->UndoCount(), steps);
  }
  // Too wide for the library's image limit: refused with the reason, the
  // picture and the steps as they were.
  EXPECT_THROW(proc->MakeTile(1 << 30, 1), EInvalidArgument);
  EXPECT_EQ(bmp.Width(), 30);
  EXPECT_EQ(proc->UndoCount(), steps);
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

// A huge angle turns the picture as its remainder modulo 360 does, on every
// engine (1e308 crashed the smooth engines: 1e308 x pi is infinite); an angle
// that is not a number is refused before anything changes.
TEST(ProcRotate, HugeAnglesTurnAsTheirRemainderAndNonNumbersAreRefused) {
  for (const double angle : {1e308, -1e308, 1e307, 7205.5, -1e300})
    for (const TIEAntialiasMode mode : {ierFast, ierBilinear, ierBicubic})
      for (const bool antialias : {true, false}) {
        TIEBitmap huge(5, 4, ie24RGB), plain(5, 4, ie24RGB);
        Paint(&huge);
        Paint(&plain);
        huge.SetAlpha(1, 1, 7);
        plain.SetAlpha(1, 1, 7);
        ProcOn(&huge)->Rotate(angle, antialias, mode);
        ProcOn(&plain)->Rotate(std::fmod(angle, 360.0), antialias, mode);
        EXPECT_EQ(Hash(&huge), Hash(&plain)) << angle << " mode " << int(mode) << " antialias " << antialias;
      }
  for (const double angle : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    TIEBitmap bmp(5, 4, ie24RGB);
    Paint(&bmp);
    const std::string before = Hash(&bmp);
    auto proc = ProcOn(&bmp);
    for (const bool crop : {false, true}) {
      try {
        crop ? proc->RotateAndCrop(angle, true, ierBicubic) : proc->Rotate(angle, true, ierBicubic);
        ADD_FAILURE() << angle << " was not refused";
      } catch (const EInvalidArgument& e) {
        EXPECT_NE(std::string(e.what()).find("the angle is not a finite number"), std::string::npos) << e.what();
      }
    }
    EXPECT_EQ(Hash(&bmp), before);
    EXPECT_EQ(proc->UndoCount(), 0);
  }
}

// "An angle of 0 leaves the image untouched": also through RotateAndCrop,
// which cut 17 x 13 to 16 x 12 and kept a step.
TEST(ProcRotate, RotateAndCropByNothingLeavesTheImage) {
  TIEBitmap bmp(17, 13, ie24RGB);
  Paint(&bmp);
  const std::string before = Hash(&bmp);
  auto proc = ProcOn(&bmp);
  Counter n;
  n.Watch(*proc);
  proc->RotateAndCrop(0);
  EXPECT_EQ(Hash(&bmp), before);
  EXPECT_EQ(proc->UndoCount(), 0);
  EXPECT_EQ(n.finished, 0);
}

// A resample asks for its room before it writes anything: a result beyond
// the library's image limit is refused at once, and one whose memory and
// temporary file cannot be had raises with the reason. Either way the
// picture and the undo steps stay as they were (the picture stayed unchanged
// without a word, or became 0 x 0).
TEST(ProcResample, ResultWithoutRoomRaisesAndKeepsThePicture) {
  TIEBitmap bmp(64, 48, ie24RGB);
  Paint(&bmp);
  bmp.SetAlpha(2, 2, 9);
  const std::string before = Hash(&bmp);
  auto proc = ProcOn(&bmp);
  try {
    proc->Resample(100000, 100000, rfTriangle);
    ADD_FAILURE() << "a result of 100000 x 100000 was not refused";
  } catch (const EInvalidArgument& e) {
    EXPECT_NE(std::string(e.what()).find("Resample: the result of 100000 x 100000 pixels"), std::string::npos)
        << e.what();
    EXPECT_NE(std::string(e.what()).find("67108864 pixels"), std::string::npos) << e.what();
  }
  EXPECT_EQ(Hash(&bmp), before);
  EXPECT_EQ(proc->UndoCount(), 0);

  // Within the limit but without room: no block of memory above 1 MiB, the
  // temporary files stopped at 1 MiB.
  testsupport::TTemporaryFolder temp;
  const int64_t oldLimit = ie::detail::IEAllocationLimitForTests();
  const bool oldFallback = IEMemoryToFileFallback;
  ie::detail::IESetAllocationLimitForTests(int64_t(1) << 20);
  IEMemoryToFileFallback = true;
  std::string message;
  {
    testsupport::TFileSizeLimit files(1 << 20);
    for (const TResampleFilter filter : {rfNone, rfTriangle, rfFastLinear})
      try {
        proc->Resample(8000, 8000, filter);
        ADD_FAILURE() << "a result without room answered, filter " << int(filter);
      } catch (const Exception& e) {
        message = e.what();
        EXPECT_NE(message.find("Resample: no room for the result of 8000 x 8000 pixels"), std::string::npos)
            << message;
      }
  }
  ie::detail::IESetAllocationLimitForTests(oldLimit);
  IEMemoryToFileFallback = oldFallback;
  EXPECT_EQ(Hash(&bmp), before);
  EXPECT_EQ(proc->UndoCount(), 0);
  // With the room back, the same call answers.
  proc->Resample(80, 60, rfTriangle);
  EXPECT_EQ(bmp.Width(), 80);
  EXPECT_EQ(proc->UndoCount(), 1);
}

namespace {
// The corner curves as the rounding clears them, point by point: every one
// of the |a| + |b| points of each curve (the reference the run-skipping
// walk must match).
std::vector<uint8_t> RoundedAlphaByEveryPoint(int32_t W, int32_t H, int32_t a, int32_t b) {
  auto bezier = [](double t, const double (&px)[4], const double (&py)[4]) {
    const double u = 1 - t;
    const double b0 = u * u * u, b1 = 3 * u * u * t, b2 = 3 * u * t * t, b3 = t * t * t;
    return std::pair<int64_t, int64_t>{Round(b0 * px[0] + b1 * px[1] + b2 * px[2] + b3 * px[3]),
                                       Round(b0 * py[0] + b1 * py[1] + b2 * py[2] + b3 * py[3])};
  };
  std::vector<uint8_t> alpha(static_cast<size_t>(W) * H, 255);
  if (a == 0 || b == 0) return alpha;
  const int64_t n = std::llabs(int64_t{a}) + std::llabs(int64_t{b});
  const double tx[4] = {0, 0, double(a), double(a)}, ty[4] = {double(b), 0, 0, 0};
  const double bx[4] = {double(W), double(W), double(W) - a, double(W) - a};
  const double by[4] = {double(H) - b, double(H), double(H), double(H)};
  std::vector<int64_t> top(static_cast<size_t>(H), -1), bottom(static_cast<size_t>(H), W);
  for (int64_t i = 1; i <= n; ++i) {
    const double t = double(i) / double(n);
    const auto [x, y] = bezier(t, tx, ty);
    if (x >= 0 && y >= 0) top[std::min<int64_t>(y, H - 1)] = std::max(top[std::min<int64_t>(y, H - 1)], std::min<int64_t>(x, W - 1));
    const auto [u, v] = bezier(t, bx, by);
    if (u <= W - 1 && v <= H - 1)
      bottom[std::max<int64_t>(v, 0)] = std::min(bottom[std::max<int64_t>(v, 0)], std::max<int64_t>(u, 0));
  }
  for (int32_t y = H - 2; y >= 0; --y) top[y] = std::max(top[y], top[y + 1]);
  for (int32_t y = 1; y < H; ++y) bottom[y] = std::min(bottom[y], bottom[y - 1]);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      const bool left = x <= top[y] || W - 1 - x <= top[y];
      const bool right = x >= bottom[y] || W - 1 - x >= bottom[y];
      if (left || right) alpha[static_cast<size_t>(y) * W + x] = 0;
    }
  return alpha;
}
}  // namespace

// The rounding walks the curves by runs of points that clear the same
// corner pixels, so its work goes with the picture, not with the radii
// (INT_MAX x INT_MAX ran for minutes): the same pixels as clearing point by
// point, for radii of either sign, inside and far beyond the picture.
TEST(ProcCanvas, RoundImageRadiiOfAnySizeClearTheCurvesPixels) {
  const std::pair<int32_t, int32_t> sizes[] = {{17, 13}, {1, 1}, {5, 30}, {64, 48}};
  const int32_t radii[] = {1, 2, 3, 7, 16, 17, 40, 250, 5000, -1, -9, -300};
  for (const auto& [W, H] : sizes)
    for (const int32_t a : radii)
      for (const int32_t b : radii) {
        TIEBitmap bmp(W, H, ie24RGB);
        IEApplyRoundImage(&bmp, a, b);
        const std::vector<uint8_t> want = RoundedAlphaByEveryPoint(W, H, a, b);
        for (int32_t y = 0; y < H; ++y)
          for (int32_t x = 0; x < W; ++x)
            ASSERT_EQ(bmp.GetAlpha(x, y), want[static_cast<size_t>(y) * W + x])
                << W << "x" << H << " radii " << a << ", " << b << " at " << x << "," << y;
      }
  // Radii of the whole integer range: a curve from far outside sweeps the
  // whole picture transparent; the proc's frame answers at once.
  TIEBitmap bmp(64, 48, ie24RGB);
  Paint(&bmp);
  auto proc = ProcOn(&bmp);
  proc->RoundImage(INT32_MAX, INT32_MAX);
  for (int32_t y = 0; y < 48; ++y)
    for (int32_t x = 0; x < 64; ++x) ASSERT_EQ(bmp.GetAlpha(x, y), 0) << x << "," << y;
  proc->RoundImage(INT32_MIN, INT32_MIN);
  EXPECT_EQ(proc->UndoCount(), 2);
}

// The other side of the bound: a transition at the pictures' own size
// between a landscape and a portrait picture makes the square that holds
// both, beyond a screen's worth, and is made (a camera's 24 MP photo pair,
// 6000 x 4000 then 4000 x 6000, and a 50 MP pair with IE_FULL_SWEEPS=1; CI
// takes a strip and a column of the same extent, whose frames cost the
// same and whose pictures cost nothing).
TEST(ProcMadePictures, ATransitionAtTheOwnSizeOfAPhotoPairIsMade) {
  std::vector<std::array<int32_t, 4>> pairs = {{6000, 1, 1, 6000}};
  if (testsupport::FullSweeps()) pairs = {{6000, 4000, 4000, 6000}, {8660, 5773, 5773, 8660}};
  for (const auto& [w0, h0, w1, h1] : pairs) {
    SCOPED_TRACE(std::to_string(w0) + "x" + std::to_string(h0) + " then " + std::to_string(w1) + "x" +
                 std::to_string(h1));
    ASSERT_GT(int64_t{std::max(w0, w1)} * std::max(h0, h1), IEProcScreenPictureMaxPixels);
    TBitmap a(w0, h0, pf24bit), b(w1, h1, pf24bit);
    TIEBitmap bmp(4, 4, ie24RGB);
    auto proc = ProcOn(&bmp);
    EXPECT_NO_THROW(proc->PrepareTransitionBitmaps(&a, &b, iettCrossDissolve, -1, -1));
  }
}

// What a size, a count or a scale asks an operation to make is bounded by
// the caller's picture or a screen's worth (IEProcMadePictureLimit; what is
// made only to measure or to show, the skew's copy and a transition's
// frames, by IEProcScreenPictureLimit): beyond it the call refuses by name
// before anything changes, however far the library's image limit would
// have let it run (minutes, gigabytes).
TEST(ProcMadePictures, SizesBeyondTheLimitAreRefusedByName) {
  EXPECT_EQ(IEProcMadePictureLimit(17 * 13), int64_t{8192} * 8192);
  EXPECT_EQ(IEProcMadePictureLimit(int64_t{10000} * 10000), int64_t{16} * 10000 * 10000);
  EXPECT_EQ(IEProcScreenPictureLimit(17 * 13), int64_t{8192} * 4320);
  EXPECT_EQ(IEProcScreenPictureLimit(int64_t{10000} * 10000), int64_t{10000} * 10000);
  struct Case {
    const char* op;
    int32_t w, h;
    std::function<void(TRedarAzProc&)> call;
    const char* limit = "67108864 pixels";
  };
  const char* screen = "35389440 pixels";
  const std::vector<Case> cases = {
      {"SeparateObjects", 1, 1, [](TRedarAzProc& p) { (void)p.SeparateObjects(16000, false); }},
      {"SeparateObjects", 64, 48, [](TRedarAzProc& p) { (void)p.SeparateObjects(700, false); }},
      {"Resample", 64, 48, [](TRedarAzProc& p) { p.Resample(16000, 16000, rfTriangle); }},
      {"ResampleTo", 64, 48,
       [](TRedarAzProc& p) {
         TIEBitmap target;
         p.ResampleTo(&target, 16000, 16000, rfNone);
       }},
      {"ImageResize", 64, 48, [](TRedarAzProc& p) { p.ImageResize(16000, 16000); }},
      {"MakeTile", 64, 48, [](TRedarAzProc& p) { p.MakeTile(16000, 3); }},
      {"SkewDetection", 64, 48, [](TRedarAzProc& p) { (void)p.SkewDetection(16000, 20, 0.1, false); }, screen},
      // Within the made-picture limit, beyond a screen's worth.
      {"SkewDetection", 64, 48, [](TRedarAzProc& p) { (void)p.SkewDetection(9000, 20, 0.1, false); }, screen},
      {"PrepareTransitionBitmaps", 64, 48,
       [](TRedarAzProc& p) {
         TBitmap a(17, 13, pf24bit), b(17, 13, pf24bit);
         p.PrepareTransitionBitmaps(&a, &b, iettCrossDissolve, 9000, 6750);
       },
       screen},
      {"PrepareTransitionBitmapsEx", 64, 48,
       [](TRedarAzProc& p) {
         TBitmap a(17, 13, pf24bit);
         p.PrepareTransitionBitmapsEx(&a, nullptr, iettPanZoom, TRect{0, 0, 5, 5}, TRect{2, 2, 9, 9}, true, 16000,
                                      16000, false, clBlack, rfFastLinear, iettLinear);
       },
       screen},
  };
  for (const Case& c : cases) {
    TIEBitmap bmp(c.w, c.h, ie24RGB);
    bmp.Fill(clBlue);
    const std::string before = Hash(&bmp);
    auto proc = ProcOn(&bmp);
    try {
      c.call(*proc);
      ADD_FAILURE() << c.op << " answered";
    } catch (const EInvalidArgument& e) {
      EXPECT_EQ(std::string(e.what()).rfind(std::string(c.op) + ": ", 0), 0u) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.limit), std::string::npos) << e.what();
    }
    EXPECT_EQ(Hash(&bmp), before) << c.op;
    EXPECT_EQ(proc->UndoCount(), 0) << c.op;
  }
}
