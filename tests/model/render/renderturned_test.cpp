// IERenderTurned against what it replaces: the picture turned by
// IERotateAnyFormat (colour and alpha alike) and drawn by RenderToTIEBitmap.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>

#include "imaging/model/iebitmap.h"
#include "imaging/model/libinit.h"
#include "imaging/model/renderturned.h"
#include "imaging/model/threadpool.h"
#include "imaging/routines/rotate.h"

namespace ie {
namespace {

std::unique_ptr<TIEBitmap> Noise(int32_t w, int32_t h, TIEPixelFormat pf, uint32_t seed) {
  auto b = std::make_unique<TIEBitmap>(w, h, pf);
  std::mt19937 rng(seed);
  const int32_t bytes = pf == ie24RGB ? 3 * w : w;
  for (int32_t y = 0; y < h; ++y) {
    auto* row = static_cast<uint8_t*>(b->GetScanLine(y));
    for (int32_t x = 0; x < bytes; ++x) row[x] = static_cast<uint8_t>(rng());
  }
  return b;
}

bool SameBytes(TIEBitmap* a, TIEBitmap* b) {
  for (int32_t y = 0; y < a->Height(); ++y)
    if (std::memcmp(a->GetScanLine(y), b->GetScanLine(y), static_cast<size_t>(a->Width()) * 3) != 0) return false;
  return true;
}

struct Case {
  const char* name;
  double angle;
  bool alpha;
  TResampleFilter filter;
  double zoomX, zoomY;  // destination size / shown canvas size
  int32_t xDst, yDst, xSrc, ySrc;
  int32_t transparency;
  bool update;  // an update rectangle inside the target
  int32_t srcW = 41, srcH = 27;
};

// Byte for byte the same as turning the picture and rendering it, for
// turns that leave corners, nearest and box-mean drawing, clipping on every
// side, a shown part of the canvas, weights and update rectangles, on one
// thread and on many.
TEST(RenderTurned, SameBytesAsTurnedBitmapRendered) {
  IEInitSharedDefinitions();
  const Case cases[] = {
      {"one to one", 15, true, rfNone, 1, 1, 3, 2, 0, 0, 255, false},
      {"nearest shrink", -33.5, true, rfNone, 0.5, 0.5, -4, 5, 0, 0, 255, false},
      {"nearest enlargement", 200.25, true, rfNone, 2.3, 1.7, -20, -9, 3, 2, 200, false},
      {"no alpha channel", 15, false, rfNone, 0.37, 0.6, 1, 1, 0, 0, 255, false},
      {"box shrink", 15, true, rfFastLinear, 0.5, 0.5, 2, 3, 0, 0, 255, false},
      {"box shrink, long runs", 341, true, rfFastLinear, 0.19, 0.23, 0, 0, 0, 0, 255, false},
      {"box shrink one axis", 15, true, rfFastLinear, 1, 0.42, -3, -2, 1, 0, 128, true},
      {"box shrink clipped right", 75.5, false, rfFastLinear, 0.61, 0.55, 30, 20, 4, 6, 255, true},
      {"filter at the same size", 15, true, rfFastLinear, 1, 1, -5, 4, 2, 1, 255, false},
      // Larger pictures: columns runs of every row kernel of the shrink.
      {"box shrink, runs of 2 to 4", 40, true, rfFastLinear, 0.33, 0.41, -2, 1, 0, 0, 255, true, 301, 157},
      {"box shrink, runs of 9 to 13", 21, true, rfFastLinear, 0.09, 0.11, 1, 2, 3, 1, 255, false, 301, 157},
      {"box shrink, runs past 16", -8, true, rfFastLinear, 0.05, 0.06, 0, 0, 0, 0, 200, false, 301, 157},
      {"box shrink, odd width", 7, false, rfFastLinear, 0.17, 0.5, 3, 0, 0, 0, 255, false, 123, 45},
  };
  for (int32_t minWork : {0, 1}) {
    IESetMinBandWork(minWork);  // 1: threads on these small pictures
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << (minWork ? ", threads" : ""));
      std::unique_ptr<TIEBitmap> src = Noise(c.srcW, c.srcH, ie24RGB, 7);
      if (c.alpha) {
        std::unique_ptr<TIEBitmap> a = Noise(c.srcW, c.srcH, ie8g, 8);
        a->SetFull(false);
        src->SetAlphaChannel(std::move(a));
      }
      // The old way: turned colour and alpha, rendered.
      TIEBitmap copy;
      copy.Assign(src.get());
      copy.AlphaChannel();
      TIEBitmap turned;
      IERotateAnyFormat(&copy, &turned, 0, c.angle, {}, nullptr);
      auto turnedAlpha = std::make_unique<TIEBitmap>();
      IERotateAnyFormat(copy.AlphaChannel(), turnedAlpha.get(), 0, c.angle, {}, nullptr);
      turnedAlpha->SetFull(false);
      turned.SetAlphaChannel(std::move(turnedAlpha));
      const int32_t dxSrc = turned.Width() - c.xSrc - 2, dySrc = turned.Height() - c.ySrc - 1;
      const int32_t dxDst = static_cast<int32_t>(dxSrc * c.zoomX), dyDst = static_cast<int32_t>(dySrc * c.zoomY);
      const TRect upd{5, 4, 40, 30};
      std::unique_ptr<TIEBitmap> want = Noise(64, 48, ie24RGB, 9), got = Noise(64, 48, ie24RGB, 9);
      std::unique_ptr<void*[]> rows;
      std::unique_ptr<int32_t[]> xl, yl;
      turned.RenderToTIEBitmap(want.get(), rows, xl, yl, c.update ? &upd : nullptr, c.xDst, c.yDst, dxDst, dyDst,
                               c.xSrc, c.ySrc, dxSrc, dySrc, true, false, c.transparency, c.filter, true, ielNormal);
      ASSERT_TRUE(IERenderTurned(src.get(), got.get(), c.update ? &upd : nullptr, c.angle, c.xDst, c.yDst, dxDst,
                                 dyDst, c.xSrc, c.ySrc, dxSrc, dySrc, c.transparency, c.filter));
      EXPECT_TRUE(SameBytes(want.get(), got.get()));
      EXPECT_FALSE(src->HasAlphaChannel() != c.alpha);  // none made on the source
    }
  }
  IESetMinBandWork(0);
}

// What it does not take is left to the caller, with the target untouched.
TEST(RenderTurned, DeclinesWhatItDoesNotDraw) {
  IEInitSharedDefinitions();
  std::unique_ptr<TIEBitmap> src = Noise(20, 10, ie24RGB, 1);
  std::unique_ptr<TIEBitmap> dst = Noise(30, 30, ie24RGB, 2), before = Noise(30, 30, ie24RGB, 2);
  const TIENearestTurn turn(20, 10, 15);
  const int32_t w = turn.Width(), h = turn.Height();
  // An enlarging filter, another filter, a right-angle turn.
  EXPECT_FALSE(IERenderTurned(src.get(), dst.get(), nullptr, 15, 0, 0, 2 * w, 2 * h, 0, 0, w, h, 255, rfFastLinear));
  EXPECT_FALSE(IERenderTurned(src.get(), dst.get(), nullptr, 15, 0, 0, w / 2, h / 2, 0, 0, w, h, 255, rfLanczos3));
  EXPECT_FALSE(IERenderTurned(src.get(), dst.get(), nullptr, 90, 0, 0, 10, 20, 0, 0, 10, 20, 255, rfNone));
  // Display adjustments the turned bitmap would not carry.
  src->SetContrast(20);
  EXPECT_FALSE(IERenderTurned(src.get(), dst.get(), nullptr, 15, 0, 0, w, h, 0, 0, w, h, 255, rfNone));
  EXPECT_TRUE(SameBytes(dst.get(), before.get()));
}

}  // namespace
}  // namespace ie
