#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>

#include "imaging/model/iebitmap.h"
#include "imaging/model/iemask.h"
#include "imaging/model/keptresample.h"
#include "imaging/model/libinit.h"
#include "imaging/model/renderops.h"
#include "imaging/model/threadpool.h"
#include "imaging/routines/pixelhelpers.h"
#include "imaging/routines/resample.h"
#include "platform/graphics/bitmap.h"

namespace ie {
namespace {

class RenderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    IEInitSharedDefinitions();
    IEBuildCosineTable();
  }
};

std::unique_ptr<TIEBitmap> Random24(int32_t w, int32_t h, uint32_t seed) {
  auto b = std::make_unique<TIEBitmap>(w, h, ie24RGB);
  std::mt19937 rng(seed);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) b->SetPixels_ie24RGB(x, y, IECreateRGB(rng() & 255, rng() & 255, rng() & 255));
  return b;
}

// A 32-bit image whose alpha channel holds random bytes (0 and 255 often).
std::unique_ptr<TIEBitmap> Random32(int32_t w, int32_t h, uint32_t seed) {
  auto b = std::make_unique<TIEBitmap>(w, h, ie32RGB);
  std::mt19937 rng(seed);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      b->SetPixels_ie32RGB(x, y, IECreateRGBA(rng() & 255, rng() & 255, rng() & 255, 0));
      const uint32_t k = rng() % 4;
      b->SetAlpha(x, y, static_cast<uint8_t>(k == 0 ? 0 : k == 1 ? 255 : rng() & 255));
    }
  b->AlphaChannel()->SetFull(false);
  return b;
}

std::unique_ptr<TIEBitmap> Filled24(int32_t w, int32_t h, TRGB c) {
  auto b = std::make_unique<TIEBitmap>(w, h, ie24RGB);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) b->SetPixels_ie24RGB(x, y, c);
  return b;
}

std::string Str(TRGB c) {
  std::ostringstream s;
  s << int(c.r) << "," << int(c.g) << "," << int(c.b);
  return s.str();
}

struct Geometry {
  int32_t xDst, yDst, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc;
};

// The plain per-pixel nearest-neighbour renderer the fast one must match:
// clip as the view's paint defines it, then for every drawn pixel take the
// source pixel Trunc((x - xDst) x xs + xSrc), Trunc((y - yDst) x ys + ySrc)
// (kept inside the source), weighed by min(Transparency, alpha) when the
// alpha channel or a transparency applies.
void NaiveRender(TIEBitmap& src, TIEBitmap& dst, Geometry g, const TRect* upd, int32_t T, bool enableAlpha) {
  if (g.dxDst == 0 || g.dyDst == 0 || g.dxSrc == 0 || g.dySrc == 0) return;
  const int64_t W = dst.Width(), H = dst.Height(), sW = src.Width(), sH = src.Height();
  if (g.yDst > H - 1 || g.xDst > W - 1) return;
  const double ys = double(g.dySrc) / g.dyDst, xs = double(g.dxSrc) / g.dxDst;
  int64_t xD = g.xDst, yD = g.yDst, dxD = g.dxDst, dyD = g.dyDst, xS = g.xSrc, yS = g.ySrc, dxS = g.dxSrc,
          dyS = g.dySrc;
  if (yD < 0) {
    const int64_t r = std::llrint(-yD * ys);
    yS += r, dyS -= r, dyD += yD, yD = 0;
  }
  if (xD < 0) {
    const int64_t r = std::llrint(-xD * xs);
    xS += r, dxS -= r, dxD += xD, xD = 0;
  }
  if (yD + dyD > H) dyS -= int64_t((yD + dyD - H) * ys), dyD = H - yD;
  if (xD + dxD > W) dxS -= int64_t((xD + dxD - W) * xs), dxD = W - xD;
  auto clamp = [](int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; };
  xD = clamp(xD, 0, W - 1), yD = clamp(yD, 0, H - 1), dxD = clamp(dxD, 0, W), dyD = clamp(dyD, 0, H);
  xS = clamp(xS, 0, sW - 1), yS = clamp(yS, 0, sH - 1), dxS = clamp(dxS, 0, sW), dyS = clamp(dyS, 0, sH);
  if (dxD == 0 || dyD == 0 || dxS == 0 || dyS == 0) return;
  const bool useAlpha = enableAlpha && src.HasAlphaChannel() && !src.AlphaChannel()->Full();
  for (int64_t y = yD; y < yD + dyD && y < H; ++y) {
    for (int64_t x = xD; x < xD + dxD && x < W; ++x) {
      if (upd && (x < upd->Left || x > upd->Right || y < upd->Top || y > upd->Bottom)) continue;
      const int32_t sx = int32_t(clamp(int64_t(std::trunc((x - xD) * xs + xS)), 0, sW - 1));
      const int32_t sy = int32_t(clamp(int64_t(std::trunc((y - yD) * ys + yS)), 0, sH - 1));
      const TRGB s = src.GetPixels(sx, sy);
      if (T >= 255 && !useAlpha) {
        dst.SetPixels_ie24RGB(int32_t(x), int32_t(y), s);
        continue;
      }
      const int32_t a = useAlpha ? src.AlphaChannel()->GetPixels_ie8(sx, sy) : 255;
      TRGB d = dst.GetPixels_ie24RGB(int32_t(x), int32_t(y));
      IECombineRGB(&d, s, std::min(T, a));
      dst.SetPixels_ie24RGB(int32_t(x), int32_t(y), d);
    }
  }
}

void ExpectSame(TIEBitmap& a, TIEBitmap& b, const std::string& what) {
  ASSERT_EQ(a.Width(), b.Width());
  ASSERT_EQ(a.Height(), b.Height());
  for (int32_t y = 0; y < a.Height(); ++y)
    for (int32_t x = 0; x < a.Width(); ++x) {
      const TRGB p = a.GetPixels_ie24RGB(x, y), q = b.GetPixels_ie24RGB(x, y);
      if (!(p == q)) {
        ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") is " << Str(p) << ", expected " << Str(q);
        return;
      }
    }
}

void Render(TIEBitmap& src, TIEBitmap& dst, Geometry g, const TRect* upd = nullptr, int32_t T = 255, bool solid = false,
            TIERenderOperation op = ielNormal) {
  std::unique_ptr<void*[]> rows;
  std::unique_ptr<int32_t[]> xl, yl;
  src.RenderToTIEBitmap(&dst, rows, xl, yl, upd, g.xDst, g.yDst, g.dxDst, g.dyDst, g.xSrc, g.ySrc, g.dxSrc, g.dySrc,
                        true, solid, T, rfNone, true, op);
}

// The renderer and the naive one, each into its own w x h picture of the
// background bg, give the same pixels.
void ExpectRenderedAsNaive(TIEBitmap& src, Geometry g, int32_t w, int32_t h, TRGB bg, int32_t T,
                           const std::string& what) {
  auto got = Filled24(w, h, bg);
  auto want = Filled24(w, h, bg);
  Render(src, *got, g, nullptr, T);
  NaiveRender(src, *want, g, nullptr, T, true);
  ExpectSame(*got, *want, what);
}

TEST_F(RenderTest, ClippingTable) {
  // Each case against the naive renderer, plus the spot checks that pin the
  // clipping rules themselves.
  auto src = Random24(60, 50, 1);
  struct Case {
    const char* name;
    int32_t W, H;
    Geometry g;
  };
  const Case cases[] = {
      {"negative x origin with scale 0.5", 200, 10, {-10, 0, 100, 10, 0, 0, 50, 10}},
      {"7 rows beyond the bottom with ys 2", 10, 20, {0, 10, 10, 17, 0, 0, 10, 34}},
      {"negative y origin, enlarging", 30, 30, {0, -7, 30, 60, 0, 0, 20, 20}},
      {"destination origin past the right edge", 20, 20, {20, 0, 10, 10, 0, 0, 10, 10}},
      {"source rectangle past the source", 40, 40, {0, 0, 40, 40, 50, 40, 40, 40}},
      {"negative source origin", 20, 20, {0, 0, 20, 20, -5, -5, 20, 20}},
      {"zero size", 20, 20, {0, 0, 0, 20, 0, 0, 10, 10}},
      {"negative sizes", 20, 20, {5, 5, -10, 20, 0, 0, 10, 10}},
  };
  for (const Case& c : cases) {
    ExpectRenderedAsNaive(*src, c.g, c.W, c.H, IECreateRGB(1, 2, 3), 255, c.name);
  }

  // xDst = -10, dxDst = 100, dxSrc = 50: the source start moves by 5 columns
  // and 90 columns are drawn from 45 source columns.
  auto dst = Filled24(200, 1, IECreateRGB(1, 2, 3));
  Render(*src, *dst, {-10, 0, 100, 1, 0, 0, 50, 1});
  EXPECT_EQ(dst->GetPixels_ie24RGB(0, 0), src->GetPixels_ie24RGB(5, 0));
  EXPECT_EQ(dst->GetPixels_ie24RGB(89, 0), src->GetPixels_ie24RGB(49, 0));
  EXPECT_EQ(dst->GetPixels_ie24RGB(90, 0), IECreateRGB(1, 2, 3));

  // 7 rows beyond the bottom with ys = 2 lose 14 source rows: 10 rows drawn
  // from source rows 0, 2, ... 18.
  auto tall = Filled24(1, 20, IECreateRGB(1, 2, 3));
  Render(*src, *tall, {0, 10, 1, 17, 0, 0, 1, 34});
  EXPECT_EQ(tall->GetPixels_ie24RGB(0, 9), IECreateRGB(1, 2, 3));
  EXPECT_EQ(tall->GetPixels_ie24RGB(0, 10), src->GetPixels_ie24RGB(0, 0));
  EXPECT_EQ(tall->GetPixels_ie24RGB(0, 19), src->GetPixels_ie24RGB(0, 18));
}

TEST_F(RenderTest, UpdateRectangleIncludesBothCorners) {
  auto src = Random24(30, 30, 2);
  auto dst = Filled24(30, 30, IECreateRGB(0, 0, 0));
  const TRect upd{10, 10, 19, 19};
  Render(*src, *dst, {0, 0, 30, 30, 0, 0, 30, 30}, &upd);
  int drawn = 0;
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t x = 0; x < 30; ++x) {
      const bool inside = x >= 10 && x <= 19 && y >= 10 && y <= 19;
      const TRGB want = inside ? src->GetPixels_ie24RGB(x, y) : IECreateRGB(0, 0, 0);
      ASSERT_EQ(dst->GetPixels_ie24RGB(x, y), want) << x << "," << y;
      drawn += inside;
    }
  EXPECT_EQ(drawn, 100);

  // An update rectangle beside the destination rectangle draws nothing, also
  // when it lies beyond the destination's edge.
  auto dst2 = Filled24(30, 30, IECreateRGB(0, 0, 0));
  const TRect away{40, 0, 60, 29};
  Render(*src, *dst2, {0, 0, 60, 30, 0, 0, 30, 30}, &away);
  auto blank = Filled24(30, 30, IECreateRGB(0, 0, 0));
  ExpectSame(*dst2, *blank, "update rectangle beyond the edge");
}

// Random rectangles and zooms, opaque and weighed, against the naive
// renderer: the direct copy, the table path, row duplication over a solid
// background and the alpha combine must all agree with it. One 24-bit source
// has a padding byte after each row, the other none, so a pixel read as four
// bytes at the end of its row would run past it.
TEST_F(RenderTest, MatchesNaiveNearestNeighbourRenderer) {
  auto src24 = Random24(37, 23, 3);
  auto src32 = Random32(29, 31, 4);
  auto unpadded24 = Random24(36, 23, 6);
  TIEBitmap* sources[] = {src24.get(), src32.get(), unpadded24.get()};
  std::mt19937 rng(5);
  auto pick = [&](int lo, int hi) { return lo + int(rng() % uint32_t(hi - lo + 1)); };
  for (int i = 0; i < 900; ++i) {
    TIEBitmap& src = *sources[(i / 2) % 3];
    Geometry g;
    g.dxSrc = pick(1, 45);
    g.dySrc = pick(1, 40);
    // A third of the cases one to one, the others zoomed between 1/4 and 4.
    if (i % 3 == 0) {
      g.dxDst = g.dxSrc;
      g.dyDst = g.dySrc;
    } else {
      g.dxDst = std::max(1, g.dxSrc * pick(25, 400) / 100);
      g.dyDst = std::max(1, g.dySrc * pick(25, 400) / 100);
    }
    g.xDst = pick(-60, 50);
    g.yDst = pick(-60, 40);
    g.xSrc = pick(-3, 40);
    g.ySrc = pick(-3, 35);
    const int32_t T = i % 5 == 0 ? pick(0, 254) : 255;
    const bool solid = i % 4 == 0;
    TRect upd{pick(-5, 30), pick(-5, 30), 0, 0};
    upd.Right = upd.Left + pick(0, 40);
    upd.Bottom = upd.Top + pick(0, 40);
    const TRect* u = i % 6 == 1 ? &upd : nullptr;

    const TRGB bg = IECreateRGB(40, 90, 200);
    auto got = Filled24(48, 36, bg);
    auto want = Filled24(48, 36, bg);
    Render(src, *got, g, u, T, solid);
    NaiveRender(src, *want, g, u, T, true);
    std::ostringstream what;
    what << "case " << i << ": dst " << g.xDst << "," << g.yDst << " " << g.dxDst << "x" << g.dyDst << " src " << g.xSrc
         << "," << g.ySrc << " " << g.dxSrc << "x" << g.dySrc << " T " << T;
    ExpectSame(*got, *want, what.str());
    if (HasFailure()) return;
  }
}

// One-to-one rows (copied, and combined through the alpha channel) walk a
// bottom-up destination from its last row: destinations of both row orders,
// widths around the copy's 32- and 128-byte steps and the combine's eight
// and 32 pixels, alpha at random and in runs of 0 and 255 that start and
// end anywhere, and solid or not, give the bytes of the naive renderer, on
// one thread and with the rows in pieces on several.
TEST_F(RenderTest, OneToOneRowsGiveTheSameBytesInEitherRowOrder) {
  for (const int64_t minWork : {0, 1})
    for (const int32_t W : {1, 7, 10, 11, 21, 34, 35, 42, 43, 50, 63, 64, 65, 97, 200}) {
      IESetMinBandWork(minWork);  // 1: rows in pieces on every core
      auto src24 = Random24(W, 13, uint32_t(W));
      auto src32 = Random32(W, 13, uint32_t(W) + 1);
      auto runs = Random32(W, 13, uint32_t(W) + 2);
      for (int32_t y = 0; y < 13; ++y)
        for (int32_t x = 0; x < W; ++x) {
          const int32_t run = (x + 5 * y) / (23 + y);
          if (run % 3 != 2) runs->SetAlpha(x, y, run % 3 == 0 ? 0 : 255);
        }
      for (TIEBitmap* src : {src24.get(), src32.get(), runs.get()})
        for (TIEBitmapOrigin origin : {ieboBOTTOMLEFT, ieboTOPLEFT})
          for (bool solid : {false, true}) {
            const Geometry g{2, 1, W, 13, 0, 0, W, 13};
            auto got = Filled24(W + 5, 16, IECreateRGB(40, 90, 200));
            got->SetOrigin(origin);
            auto want = Filled24(W + 5, 16, IECreateRGB(40, 90, 200));
            Render(*src, *got, g, nullptr, 255, solid);
            NaiveRender(*src, *want, g, nullptr, 255, true);
            ExpectSame(*got, *want,
                       "width " + std::to_string(W) + ", " + std::to_string(src->BitCount()) + " bits, origin " +
                           std::to_string(int(origin)) + (solid ? ", solid" : "") +
                           (minWork != 0 ? ", in pieces" : ""));
          }
    }
  IESetMinBandWork(0);
}

// Rows at a half, a third and a quarter of the source's size take every
// K-th source pixel through byte shuffles (colour, and alpha bytes at half
// size): widths around their 8- and 16-pixel steps, the run starting at an
// even and an odd column and ending on the source row's last pixel or
// before it, rows without padding, opaque, weighed and through an alpha
// channel, give the bytes of the naive renderer.
TEST_F(RenderTest, HalfThirdAndQuarterSizeRowsMatchTheNaiveRenderer) {
  for (const int32_t K : {2, 3, 4})
    for (const int32_t n : {1, 9, 10, 11, 17, 18, 19, 25, 26, 33, 40, 47, 64, 101})
      for (const int32_t x0 : {0, 1})
        for (const int32_t W : {x0 + K * (n - 1) + 1, K * n + x0}) {
          auto plain = Random24(W, 8, uint32_t(W));
          auto withAlpha = Random24(W, 8, uint32_t(W) + 1);
          std::mt19937 rng(static_cast<uint32_t>(W));
          for (int32_t y = 0; y < 8; ++y)
            for (int32_t x = 0; x < W; ++x) withAlpha->SetAlpha(x, y, uint8_t(rng() % 3 == 0 ? 255 : rng() & 255));
          withAlpha->AlphaChannel()->SetFull(false);
          auto wide = Random32(W, 8, uint32_t(W) + 2);
          for (TIEBitmap* src : {plain.get(), withAlpha.get(), wide.get()})
            for (int32_t T : {255, 131}) {
              const Geometry g{3, 1, n, 4, x0, 0, K * n, 8};
              ExpectRenderedAsNaive(*src, g, n + 6, 7, IECreateRGB(40, 90, 200), T,
                                    "step " + std::to_string(K) + ", width " + std::to_string(W) + " from " +
                                        std::to_string(x0) + ", " + std::to_string(src->BitCount()) + " bits" +
                                        (src->HasAlphaChannel() ? " with alpha" : "") + ", transparency " +
                                        std::to_string(T));
            }
        }
}

// Rows at a little under a third of the source's size: the table steps by
// three source pixels with a four now and then, and the runs of eight steps
// of three are picked out by byte shuffles, the others gathered. Source
// widths ending on the run's last pixel or after it, rows with and without
// padding, opaque and weighed, give the bytes of the naive renderer.
TEST_F(RenderTest, RowsAtALittleUnderAThirdMatchTheNaiveRenderer) {
  for (const int32_t n : {10, 11, 17, 18, 26, 33, 64, 101, 200})
    for (const int32_t extra : {1, 2, n / 10 + 1, n / 3 + 1})
      for (const int32_t x0 : {0, 1})
        for (const int32_t after : {0, 1, 2}) {
          const int32_t dxSrc = 3 * n + extra, W = x0 + dxSrc + after;
          auto plain = Random24(W, 6, uint32_t(W + extra));
          auto wide = Random32(W, 6, uint32_t(W + extra) + 1);
          for (TIEBitmap* src : {plain.get(), wide.get()})
            for (int32_t T : {255, 131}) {
              const Geometry g{2, 1, n, 3, x0, 0, dxSrc, 6};
              ExpectRenderedAsNaive(*src, g, n + 5, 5, IECreateRGB(40, 90, 200), T,
                                    "width " + std::to_string(n) + " of " + std::to_string(dxSrc) + " from " +
                                        std::to_string(x0) + " in " + std::to_string(W) + ", " +
                                        std::to_string(src->BitCount()) + " bits, transparency " + std::to_string(T));
              if (HasFailure()) return;
            }
        }
}

// Every source value against many destination values and every weight,
// through the one-to-one alpha run (the vectorised path) and a transparency.
TEST_F(RenderTest, AlphaRunCombinesEveryValueLikeTheScalarRule) {
  for (TIEPixelFormat pf : {ie24RGB, ie32RGB}) {
    for (int32_t T : {255, 200}) {
      TIEBitmap src(256, 256, pf);
      auto dst = Filled24(256, 256, IECreateRGB(0, 0, 0));
      auto want = Filled24(256, 256, IECreateRGB(0, 0, 0));
      for (int32_t y = 0; y < 256; ++y)
        for (int32_t x = 0; x < 256; ++x) {
          const TRGB sc = IECreateRGB(uint8_t(x), uint8_t(255 - x), uint8_t(x * 7));
          if (pf == ie24RGB)
            src.SetPixels_ie24RGB(x, y, sc);
          else
            src.SetPixels_ie32RGB(x, y, IECreateRGBA(sc.r, sc.g, sc.b, 1));
          src.SetAlpha(x, y, uint8_t(y));
          const TRGB dc = IECreateRGB(uint8_t(y * 3 + x), uint8_t(y * 5), uint8_t(255 - y));
          dst->SetPixels_ie24RGB(x, y, dc);
          TRGB w = dc;
          IECombineRGB(&w, sc, std::min<int32_t>(T, y));
          want->SetPixels_ie24RGB(x, y, w);
        }
      src.AlphaChannel()->SetFull(false);
      Render(src, *dst, {0, 0, 256, 256, 0, 0, 256, 256}, nullptr, T);
      ExpectSame(*dst, *want, "format " + std::to_string(int(pf)) + " transparency " + std::to_string(T));
    }
  }
}

TEST_F(RenderTest, TablesHandedBackDrawTheSameAgain) {
  auto src = Random24(40, 30, 6);
  const TRect upd{7, 5, 30, 20};  // first drawn column and row differ from the origin
  std::unique_ptr<void*[]> rows;
  std::unique_ptr<int32_t[]> xl, yl;
  auto first = Filled24(50, 40, IECreateRGB(0, 0, 0));
  src->RenderToTIEBitmap(first.get(), rows, xl, yl, &upd, 2, 3, 45, 35, 1, 1, 30, 20, true, false, 255, rfNone, false,
                         ielNormal);
  ASSERT_TRUE(rows && xl && yl);
  auto second = Filled24(50, 40, IECreateRGB(0, 0, 0));
  // Same geometry, the handed-back tables passed in (the row table is the
  // second destination's own).
  std::unique_ptr<void*[]> rows2;
  src->RenderToTIEBitmap(second.get(), rows2, xl, yl, &upd, 2, 3, 45, 35, 1, 1, 30, 20, true, false, 255, rfNone, true,
                         ielNormal);
  ExpectSame(*second, *first, "second render with the handed-back tables");
  EXPECT_TRUE(xl && yl);  // supplied tables are not taken away
}

TEST_F(RenderTest, TablesHandedBackServeAWiderUpdateRectangle) {
  // Tables handed back by a call limited to a small update rectangle are
  // passed again for the same geometry with a wider one, then with none.
  auto src = Random24(40, 30, 16);
  const TRect small{12, 9, 15, 11};
  const TRect wide{0, 0, 49, 39};
  const Geometry g{2, 3, 45, 35, 1, 1, 30, 20};
  for (const TRect* second : {&wide, static_cast<const TRect*>(nullptr)}) {
    std::unique_ptr<void*[]> rows;
    std::unique_ptr<int32_t[]> xl, yl;
    auto dst = Filled24(50, 40, IECreateRGB(0, 0, 0));
    src->RenderToTIEBitmap(dst.get(), rows, xl, yl, &small, g.xDst, g.yDst, g.dxDst, g.dyDst, g.xSrc, g.ySrc, g.dxSrc,
                           g.dySrc, true, false, 200, rfNone, false, ielNormal);
    ASSERT_TRUE(rows && xl && yl);
    src->RenderToTIEBitmap(dst.get(), rows, xl, yl, second, g.xDst, g.yDst, g.dxDst, g.dyDst, g.xSrc, g.ySrc, g.dxSrc,
                           g.dySrc, true, false, 200, rfNone, false, ielNormal);
    auto want = Filled24(50, 40, IECreateRGB(0, 0, 0));
    NaiveRender(*src, *want, g, &small, 200, true);
    NaiveRender(*src, *want, g, second, 200, true);
    ExpectSame(*dst, *want, second ? "wider update rectangle" : "no update rectangle");
  }
}

TEST_F(RenderTest, OpaquePathCopiesExactlyAndAlphaPathStopsOneShort) {
  // Transparency 255, no alpha, 24-bit, normal, scale 1: bytes copied.
  auto src = Random24(16, 9, 7);
  auto dst = Filled24(16, 9, IECreateRGB(0, 0, 0));
  Render(*src, *dst, {0, 0, 16, 9, 0, 0, 16, 9});
  ExpectSame(*dst, *src, "direct copy");

  // White over black through an alpha channel of all 255: Full true takes
  // the opaque renderer (255), Full false the alpha renderer (254).
  auto white = Filled24(4, 4, IECreateRGB(255, 255, 255));
  white->AlphaChannel()->Fill(255);
  white->AlphaChannel()->SetFull(true);
  auto d1 = Filled24(4, 4, IECreateRGB(0, 0, 0));
  Render(*white, *d1, {0, 0, 4, 4, 0, 0, 4, 4});
  EXPECT_EQ(d1->GetPixels_ie24RGB(3, 3), IECreateRGB(255, 255, 255));
  white->AlphaChannel()->SetFull(false);
  auto d2 = Filled24(4, 4, IECreateRGB(0, 0, 0));
  Render(*white, *d2, {0, 0, 4, 4, 0, 0, 4, 4});
  EXPECT_EQ(d2->GetPixels_ie24RGB(3, 3), IECreateRGB(254, 254, 254));
}

TEST_F(RenderTest, FormatsWithoutPixelsDrawNothing) {
  const TRGB bg = IECreateRGB(9, 8, 7);
  auto dst = Filled24(4, 4, bg);
  TIEBitmap virt(4, 4, ieVirtual);
  Render(virt, *dst, {0, 0, 4, 4, 0, 0, 4, 4});
  EXPECT_EQ(dst->GetPixels_ie24RGB(1, 1), bg);
  virt.OnRenderVirtualPixel = [](TObject*, int32_t x, int32_t y, TRGB& c) {
    c = IECreateRGB(uint8_t(x * 10), uint8_t(y * 10), 5);
  };
  Render(virt, *dst, {0, 0, 4, 4, 0, 0, 4, 4});
  EXPECT_EQ(dst->GetPixels_ie24RGB(3, 2), IECreateRGB(30, 20, 5));

  // A destination that is not 24-bit is left alone (3-byte pixels would
  // overrun its rows).
  TIEBitmap grey(4, 4, ie8g);
  grey.Fill(0);
  auto src = Random24(4, 4, 8);
  Render(*src, grey, {0, 0, 4, 4, 0, 0, 4, 4});
  EXPECT_EQ(grey.GetPixels_ie8(3, 3), 0);
}

TEST_F(RenderTest, GreyAndFloatValuesClampInsteadOfWrapping) {
  TIEBitmap f(3, 1, ie32f);
  f.SetPixels_ie32f(0, 0, 1.5f);
  f.SetPixels_ie32f(1, 0, -0.1f);
  f.SetPixels_ie32f(2, 0, 0.5f);
  auto dst = Filled24(3, 1, IECreateRGB(1, 1, 1));
  Render(f, *dst, {0, 0, 3, 1, 0, 0, 3, 1});
  EXPECT_EQ(dst->GetPixels_ie24RGB(0, 0), IECreateRGB(255, 255, 255));
  EXPECT_EQ(dst->GetPixels_ie24RGB(1, 0), IECreateRGB(0, 0, 0));
  EXPECT_EQ(dst->GetPixels_ie24RGB(2, 0), IECreateRGB(127, 127, 127));

  // A fractional black value: white stays white.
  TIEBitmap g(3, 1, ie8g);
  g.SetPixels_ie8(0, 0, 255);
  g.SetPixels_ie8(1, 0, 75);
  g.SetPixels_ie8(2, 0, 10);
  g.SetBlackValue(50.5);
  g.SetWhiteValue(100);
  Render(g, *dst, {0, 0, 3, 1, 0, 0, 3, 1});
  EXPECT_EQ(dst->GetPixels_ie24RGB(0, 0), IECreateRGB(255, 255, 255));
  EXPECT_EQ(dst->GetPixels_ie24RGB(1, 0).r, 128);  // (75 - Trunc(50.5)) / 49.5 x 255 = 128.8
  EXPECT_EQ(dst->GetPixels_ie24RGB(2, 0), IECreateRGB(0, 0, 0));
}

TEST_F(RenderTest, AdjustmentsAndOperations) {
  // Channel offsets and contrast on the 24-bit renderer; an operation.
  auto src = Filled24(2, 2, IECreateRGB(100, 100, 100));
  src->SetChannelOffset(0, 50);
  auto dst = Filled24(2, 2, IECreateRGB(0, 0, 0));
  Render(*src, *dst, {0, 0, 2, 2, 0, 0, 2, 2});
  EXPECT_EQ(dst->GetPixels_ie24RGB(1, 1), IECreateRGB(150, 100, 100));
  src->SetChannelOffset(0, 0);
  src->SetContrast(10);
  Render(*src, *dst, {0, 0, 2, 2, 0, 0, 2, 2});
  EXPECT_EQ(dst->GetPixels_ie24RGB(1, 1), IECreateRGB(72, 72, 72));
  src->SetContrast(0);
  auto base = Filled24(2, 2, IECreateRGB(200, 200, 200));
  Render(*src, *base, {0, 0, 2, 2, 0, 0, 2, 2}, nullptr, 255, false, ielSub);
  EXPECT_EQ(base->GetPixels_ie24RGB(0, 0), IECreateRGB(100, 100, 100));

  // Stereo rows follow the destination row.
  auto even = Filled24(1, 4, IECreateRGB(0, 0, 0));
  auto white = Filled24(1, 2, IECreateRGB(255, 255, 255));
  Render(*white, *even, {0, 0, 1, 4, 0, 0, 1, 2}, nullptr, 255, false, ielStereoEven);
  EXPECT_EQ(even->GetPixels_ie24RGB(0, 0).r, 255);
  EXPECT_EQ(even->GetPixels_ie24RGB(0, 1).r, 0);
  EXPECT_EQ(even->GetPixels_ie24RGB(0, 2).r, 255);

  // 48-bit: the high byte of each word.
  TIEBitmap deep(1, 1, ie48RGB);
  deep.SetPixels_ie48RGB(0, 0, IECreateRGB48(0x1234, 0xABCD, 0xFF00));
  auto d48 = Filled24(1, 1, IECreateRGB(0, 0, 0));
  Render(deep, *d48, {0, 0, 1, 1, 0, 0, 1, 1});
  EXPECT_EQ(d48->GetPixels_ie24RGB(0, 0), IECreateRGB(0x12, 0xAB, 0xFF));
}

TEST_F(RenderTest, FilteredRenderKeepsOffsetsButNotBlackAndWhite) {
  auto src = Filled24(4, 4, IECreateRGB(100, 100, 100));
  src->SetChannelOffset(0, 50);
  src->SetBlackValue(0);
  src->SetWhiteValue(100);  // would stretch 100 to 255 on the unfiltered path
  auto dst = Filled24(8, 8, IECreateRGB(0, 0, 0));
  std::unique_ptr<void*[]> rows;
  std::unique_ptr<int32_t[]> xl, yl;
  src->RenderToTIEBitmap(dst.get(), rows, xl, yl, nullptr, 0, 0, 8, 8, 0, 0, 4, 4, true, false, 255, rfTriangle, true,
                         ielNormal);
  EXPECT_EQ(dst->GetPixels_ie24RGB(3, 5), IECreateRGB(150, 100, 100));
}

TEST_F(RenderTest, FilteredOneBitReductionShowsGreyLevels) {
  // Left half a 1-pixel checkerboard, right half white; halved with a filter
  // each target pixel is the share of white bits around it.
  TIEBitmap bits(16, 8, ie1g);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 16; ++x) bits.SetPixels_ie1g(x, y, x >= 8 || (x + y) % 2 == 0);
  auto dst = Filled24(8, 4, IECreateRGB(0, 0, 255));
  std::unique_ptr<void*[]> rows;
  std::unique_ptr<int32_t[]> xl, yl;
  bits.RenderToTIEBitmap(dst.get(), rows, xl, yl, nullptr, 0, 0, 8, 4, 0, 0, 16, 8, true, false, 255, rfTriangle, true,
                         ielNormal);
  const TRGB grey = dst->GetPixels_ie24RGB(1, 1);  // a mean of black and white cells, not a picked bit
  EXPECT_EQ(grey.r, grey.b);
  EXPECT_GT(grey.g, 64);
  EXPECT_LT(grey.g, 192);
  EXPECT_EQ(dst->GetPixels_ie24RGB(6, 2), IECreateRGB(255, 255, 255));
}

TEST_F(RenderTest, FileBackedSourceRendersLikeMemory) {
  auto mem = Random32(21, 17, 9);
  TIEBitmap file;
  file.SetMinFileSize(1);
  file.Assign(mem.get());
  ASSERT_EQ(file.Location(), ieFile);
  auto a = Filled24(30, 30, IECreateRGB(5, 5, 5));
  auto b = Filled24(30, 30, IECreateRGB(5, 5, 5));
  Render(*mem, *a, {-3, 2, 40, 25, 1, 0, 20, 17}, nullptr, 200, true);
  Render(file, *b, {-3, 2, 40, 25, 1, 0, 20, 17}, nullptr, 200, true);
  ExpectSame(*b, *a, "file-backed source");
  EXPECT_TRUE(file.Access().Contains(iedWrite));  // restored after the render
}

TEST_F(RenderTest, StretchRectToWritesTheDestinationAlpha) {
  auto src = Random24(10, 10, 10);
  auto dst = Filled24(20, 20, IECreateRGB(0, 0, 0));
  src->StretchRectTo(dst.get(), 5, 5, 10, 10, 0, 0, 10, 10, rfNone, 128);
  EXPECT_EQ(dst->GetPixels_ie24RGB(5, 5), src->GetPixels_ie24RGB(0, 0));
  EXPECT_EQ(dst->GetPixels_ie24RGB(14, 14), src->GetPixels_ie24RGB(9, 9));
  EXPECT_EQ(dst->GetAlpha(5, 5), 128);
  EXPECT_EQ(dst->GetAlpha(14, 14), 128);
  EXPECT_EQ(dst->GetAlpha(4, 4), 255);
  EXPECT_FALSE(dst->AlphaChannel()->Full());

  // Enlarged, and with a source rectangle reaching past the source: the
  // entries stay inside it.
  auto big = Filled24(40, 40, IECreateRGB(0, 0, 0));
  src->StretchRectTo(big.get(), -4, 0, 44, 40, 5, 5, 11, 10, rfNone, 255);
  EXPECT_EQ(big->GetPixels_ie24RGB(39, 39), src->GetPixels_ie24RGB(9, 9));
}

TEST_F(RenderTest, FilteredStretchRectToDrawsEveryFormat) {
  // Each format resampled with a filter draws what its 24-bit equivalent
  // draws, and the destination alpha says opaque only where pixels came.
  auto rgb = Random24(9, 7, 21);
  for (TIEPixelFormat pf : {ie8g, ie16g, ie32f, ie8p, ie48RGB, ie32RGB, ieCIELab}) {
    SCOPED_TRACE(int(pf));
    TIEBitmap src;
    src.Assign(rgb.get());
    src.SetPixelFormat(pf);
    TIEBitmap ref;
    ref.Assign(&src);
    ref.SetPixelFormat(ie24RGB);
    for (TResampleFilter f : {rfTriangle, rfLanczos3, rfFastLinear, rfBilinear}) {
      auto got = Filled24(30, 20, IECreateRGB(0, 0, 0));
      auto want = Filled24(30, 20, IECreateRGB(0, 0, 0));
      got->AlphaChannel()->Fill(0);
      src.StretchRectTo(got.get(), 3, 2, 20, 15, 1, 1, 8, 6, f, 255);
      ref.StretchRectTo(want.get(), 3, 2, 20, 15, 1, 1, 8, 6, f, 255);
      ExpectSame(*got, *want, "filter " + std::to_string(int(f)));
      EXPECT_EQ(got->GetAlpha(3, 2), 255);
      EXPECT_EQ(got->GetAlpha(2, 2), 0);
    }
  }
}

// An opaque filtered draw whose whole rectangle is to be drawn is resampled
// straight into the destination; it shows what the resampled copy drawn one
// to one shows (the copy is what a draw limited to part of the rectangle
// makes), for shrinks and enlargements, placed partly outside the
// destination, with and without a fully opaque alpha channel.
TEST_F(RenderTest, FilteredDrawStraightIntoTheDestinationEqualsTheCopy) {
  struct Case {
    int32_t xd, yd, dxd, dyd, xs, ys, dxs, dys;
  };
  const Case cases[] = {{5, 4, 40, 30, 3, 2, 97, 71},
                        {-9, -5, 61, 47, 0, 0, 120, 90},
                        {10, 8, 90, 70, 20, 15, 31, 23},
                        {-20, 3, 100, 35, 40, 10, 50, 17}};
  auto src = Random24(120, 90, 5);
  for (bool alpha : {false, true}) {
    if (alpha) {
      src->AlphaChannel()->Fill(255);
      src->AlphaChannel()->SetFull(true);
    }
    for (TResampleFilter f : {rfFastLinear, rfTriangle, rfLanczos3, rfBilinear, rfBicubic}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "filter " << int(f) << " alpha " << alpha << " at " << c.xd << "," << c.yd);
        auto straight = Random24(80, 60, 9);
        auto copied = Random24(80, 60, 9);
        std::unique_ptr<void*[]> rows;
        std::unique_ptr<int32_t[]> xl, yl;
        src->RenderToTIEBitmap(straight.get(), rows, xl, yl, nullptr, c.xd, c.yd, c.dxd, c.dyd, c.xs, c.ys, c.dxs,
                               c.dys, true, false, 255, f, true, ielNormal);
        // Every pixel but the destination's last column: drawn through the
        // resampled copy.
        const TRect part{0, 0, std::min(c.xd + c.dxd, 80) - 2, 59};
        src->RenderToTIEBitmap(copied.get(), rows, xl, yl, &part, c.xd, c.yd, c.dxd, c.dyd, c.xs, c.ys, c.dxs, c.dys,
                               true, false, 255, f, true, ielNormal);
        for (int32_t y = 0; y < 60; ++y)
          for (int32_t x = 0; x <= part.Right; ++x)
            ASSERT_EQ(straight->GetPixels_ie24RGB(x, y), copied->GetPixels_ie24RGB(x, y)) << x << "," << y;
      }
    }
  }
}

// A fast linear shrink drawn with weights (an alpha channel in use, a
// transparency, part of the rectangle to update) is drawn without forming
// the resampled picture; it gives the bytes of the rule it replaced:
// colour and alpha of the shown rectangle resampled apart, the result drawn
// one to one. Shrinks whose runs take every row kernel (2 to 4 pixels, 5 to
// 16, longer, one axis kept), odd sizes, 1-pixel results, an alpha channel
// in use, all opaque or absent, on one thread and on many.
TEST_F(RenderTest, FilteredShrinkWithWeightsEqualsTheResampledRectangleDrawn) {
  struct Case {
    int32_t xd, yd, dxd, dyd, xs, ys, dxs, dys;
  };
  const Case cases[] = {{3, 2, 40, 30, 5, 1, 120, 85},  {0, 0, 11, 9, 0, 0, 157, 93}, {1, 1, 7, 5, 2, 3, 150, 88},
                        {4, 6, 60, 41, 10, 20, 60, 70}, {2, 2, 1, 1, 0, 0, 157, 93},  {5, 5, 77, 50, 3, 3, 150, 88},
                        {0, 3, 89, 33, 1, 0, 156, 93}};
  for (int64_t minWork : {0, 1}) {
    IESetMinBandWork(minWork);         // 1: threads on these small pictures
    for (int alphaMode : {0, 1, 2}) {  // none, in use, all opaque
      auto src = Random24(157, 93, 11);
      if (alphaMode == 1) {
        std::mt19937 rng(12);
        for (int32_t y = 0; y < 93; ++y)
          for (int32_t x = 0; x < 157; ++x) {
            const uint32_t k = rng() % 4;
            src->SetAlpha(x, y, static_cast<uint8_t>(k == 0 ? 0 : k == 1 ? 255 : rng() & 255));
          }
        src->AlphaChannel()->SetFull(false);
      } else if (alphaMode == 2) {
        src->AlphaChannel()->Fill(255);
        src->AlphaChannel()->SetFull(true);
      }
      for (int32_t transparency : {255, 128}) {
        for (bool partial : {false, true}) {
          for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "alpha " << alphaMode << " transparency " << transparency << " partial "
                                            << partial << " threads " << minWork << " to " << c.dxd << "x" << c.dyd);
            const TRect upd{c.xd + c.dxd / 3, c.yd + 1, c.xd + c.dxd - 2, c.yd + c.dyd / 2};
            const TRect* updRect = partial ? &upd : nullptr;
            auto got = Random24(90, 70, 9);
            auto want = Random24(90, 70, 9);
            std::unique_ptr<void*[]> rows;
            std::unique_ptr<int32_t[]> xl, yl;
            src->RenderToTIEBitmap(got.get(), rows, xl, yl, updRect, c.xd, c.yd, c.dxd, c.dyd, c.xs, c.ys, c.dxs, c.dys,
                                   true, false, transparency, rfFastLinear, true, ielNormal);
            // The rule replaced: the rectangle copied, resampled (colour and
            // alpha apart) and drawn one to one.
            TIEBitmap copy(c.dxs, c.dys, ie24RGB), result(c.dxd, c.dyd, ie24RGB);
            for (int32_t y = 0; y < c.dys; ++y)
              std::memcpy(copy.GetScanLine(y), static_cast<uint8_t*>(src->GetScanLine(c.ys + y)) + 3 * c.xs,
                          3 * static_cast<size_t>(c.dxs));
            IEResampleFiltered(&copy, &result, nullptr, rfFastLinear);
            if (alphaMode != 0) {
              TIEBitmap acopy(c.dxs, c.dys, ie8g);
              for (int32_t y = 0; y < c.dys; ++y)
                std::memcpy(acopy.GetScanLine(y),
                            static_cast<uint8_t*>(src->AlphaChannel()->GetScanLine(c.ys + y)) + c.xs,
                            static_cast<size_t>(c.dxs));
              IEResample8Bit(&acopy, result.AlphaChannel(), rfFastLinear);
              result.AlphaChannel()->SetFull(alphaMode == 2);
            }
            std::unique_ptr<void*[]> rows2;
            std::unique_ptr<int32_t[]> xl2, yl2;
            result.RenderToTIEBitmap(want.get(), rows2, xl2, yl2, updRect, c.xd, c.yd, c.dxd, c.dyd, 0, 0, c.dxd, c.dyd,
                                     true, false, transparency, rfNone, true, ielNormal);
            for (int32_t y = 0; y < 70; ++y)
              ASSERT_EQ(std::memcmp(got->GetScanLine(y), want->GetScanLine(y), 90 * 3), 0) << "row " << y;
          }
        }
      }
    }
  }
  IESetMinBandWork(0);
}

// A shrinking draw given a TIEKeptResample keeps its reduced rectangle from
// the second draw of the same rectangle on and draws from it, with the bytes
// of the draw without it: filtered (resampled) and not (through coordinate
// tables), opaque, through an alpha channel in use or all opaque, with a
// transparency, channel offsets and contrast, a render operation, part of
// the destination to update, with the destination moved between draws (a
// scrolled view) and partly outside it. A changed pixel shows at the next
// draw: the source noted where it changed, and a resampled rectangle is made
// again, one taken through tables dropped and made again at a draw that no
// change precedes. A source whose changes are not tracked (a caller's
// block) shows it once the owner asks for a check (Verify): a resampled
// rectangle is checked by the source's hashes and kept when the pixels are
// as they were, one taken through tables is dropped.
TEST_F(RenderTest, KeptReducedRectangleDrawsTheBytesOfTheDrawWithoutIt) {
  struct Case {
    int32_t xd, yd, dxd, dyd, xs, ys, dxs, dys;
    TResampleFilter filter;
  };
  const Case cases[] = {{5, 4, 30, 22, 0, 0, 120, 90, rfFastLinear}, {-7, 3, 41, 33, 10, 6, 97, 71, rfFastLinear},
                        {2, 2, 60, 45, 0, 0, 120, 90, rfTriangle},   {4, -3, 70, 50, 20, 15, 31, 23, rfLanczos3},
                        {1, 1, 39, 29, 1, 1, 118, 88, rfBilinear},   {5, 4, 30, 22, 0, 0, 120, 90, rfNone},
                        {-9, -2, 47, 31, 3, 5, 113, 80, rfNone},     {6, 2, 40, 60, 0, 0, 120, 60, rfNone}};
  struct Look {
    int alpha;  // 0 none, 1 in use, 2 all opaque
    int32_t transparency;
    bool adjusted, partial;
    TIERenderOperation op;
    bool untracked = false;  // the source is a caller's block
  };
  const Look looks[] = {{0, 255, false, false, ielNormal}, {1, 255, false, false, ielNormal},
                        {2, 255, false, false, ielNormal}, {1, 140, false, true, ielNormal},
                        {0, 255, true, false, ielNormal},  {1, 255, false, false, ielScreen},
                        {0, 200, false, true, ielNormal},  {0, 255, false, false, ielNormal, true}};
  for (const Look& look : looks) {
    auto made24 = Random24(120, 90, 21);
    // A caller's block holding the same rows, for the untracked source.
    std::vector<uint8_t> block(static_cast<size_t>(made24->RowLen()) * 90);
    for (int32_t y = 0; y < 90; ++y)
      std::memcpy(block.data() + static_cast<size_t>(y) * static_cast<size_t>(made24->RowLen()), made24->GetScanLine(y),
                  static_cast<size_t>(made24->RowLen()));
    std::unique_ptr<TIEBitmap> src = std::move(made24);
    if (look.untracked) {
      src = std::make_unique<TIEBitmap>();
      src->EncapsulateMemory(block.data(), 120, 90, ie24RGB, true, ieboTOPLEFT);
      ASSERT_FALSE(src->ChangesTracked());
    }
    if (look.alpha == 1) {
      std::mt19937 rng(22);
      for (int32_t y = 0; y < 90; ++y)
        for (int32_t x = 0; x < 120; ++x) src->SetAlpha(x, y, uint8_t(rng() % 3 == 0 ? 255 : rng() & 255));
      src->AlphaChannel()->SetFull(false);
    } else if (look.alpha == 2) {
      src->AlphaChannel()->Fill(255);
      src->AlphaChannel()->SetFull(true);
    }
    if (look.adjusted) {
      src->SetChannelOffset(0, 17);
      src->SetChannelOffset(2, -9);
      src->SetEnableChannelOffset(true);
      src->SetContrast(25);
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "alpha " << look.alpha << " transparency " << look.transparency << " adjusted "
                                      << look.adjusted << " partial " << look.partial << " op " << int(look.op)
                                      << " filter " << int(c.filter) << " to " << c.dxd << "x" << c.dyd);
      // Adjusted pixels and render operations are drawn through tables
      // without keeping anything.
      const bool keeps = c.filter != rfNone || (!look.adjusted && look.op == ielNormal);
      const bool hashed = c.filter != rfNone;
      TIEKeptResample kept;
      auto draw = [&](int32_t shift, TIEKeptResample* k) {
        auto out = Random24(80, 60, 9);
        const TRect upd{c.xd + shift + c.dxd / 4, c.yd + 1, c.xd + shift + c.dxd - 3, c.yd + c.dyd / 2};
        std::unique_ptr<void*[]> rows;
        std::unique_ptr<int32_t[]> xl, yl;
        src->RenderToTIEBitmap(out.get(), rows, xl, yl, look.partial ? &upd : nullptr, c.xd + shift, c.yd, c.dxd, c.dyd,
                               c.xs, c.ys, c.dxs, c.dys, true, false, look.transparency, c.filter, true, look.op, k);
        return out;
      };
      auto expectKeptAlike = [&](int32_t shift, const char* what) {
        auto got = draw(shift, &kept);
        auto want = draw(shift, nullptr);
        ExpectSame(*got, *want, std::string(what) + ", moved by " + std::to_string(shift));
      };
      expectKeptAlike(0, "first draw");
      EXPECT_EQ(kept.Rectangle(), nullptr);  // seen once: not kept yet
      // Moved within the destination (the clipped rectangle stays).
      const int32_t right = c.xd < 0 ? 0 : 2, left = c.xd < 0 ? 0 : -1;
      expectKeptAlike(right, "second draw");
      if (!keeps) {
        EXPECT_EQ(kept.Rectangle(), nullptr);
        continue;
      }
      ASSERT_NE(kept.Rectangle(), nullptr);
      const TIEBitmap* made = kept.Rectangle();
      expectKeptAlike(left, "kept");
      EXPECT_EQ(kept.Rectangle(), made);
      // Only an untracked source's rectangle taken through tables goes at a
      // check.
      const bool dropped = look.untracked && !hashed;
      kept.Verify = true;  // pixels as they were
      expectKeptAlike(0, "checked");
      EXPECT_EQ(kept.Rectangle(), dropped ? nullptr : made);
      if (dropped) {
        expectKeptAlike(0, "made again");
        ASSERT_NE(kept.Rectangle(), nullptr);
      }
      // A changed pixel (reported, for the untracked source): drawn from the
      // new pixels at once.
      static_cast<uint8_t*>(src->GetScanLine(c.ys + c.dys / 2))[3 * (c.xs + c.dxs / 2)] ^= 0x5A;
      kept.Verify = look.untracked;
      expectKeptAlike(0, "changed");
      EXPECT_EQ(kept.Rectangle() != nullptr, hashed);
      expectKeptAlike(0, "after the change");
      expectKeptAlike(0, "after the change, kept");
      ASSERT_NE(kept.Rectangle(), nullptr);
      // Another destination size (another zoom): drawn without the kept
      // rectangle, which stays for a draw that comes back to it, checked
      // first (the pixels shown meanwhile may have changed): a resampled
      // one stays when they are as they were, one taken through tables is
      // made again.
      made = kept.Rectangle();
      auto detour = [&](int32_t less) {
        auto out = Random24(80, 60, 9);
        std::unique_ptr<void*[]> rows;
        std::unique_ptr<int32_t[]> xl, yl;
        src->RenderToTIEBitmap(out.get(), rows, xl, yl, nullptr, c.xd, c.yd, c.dxd - less, c.dyd - less, c.xs, c.ys,
                               c.dxs, c.dys, true, false, look.transparency, c.filter, true, look.op, &kept);
      };
      detour(3);
      EXPECT_EQ(kept.Rectangle(), made);
      expectKeptAlike(0, "back");
      EXPECT_EQ(kept.Rectangle(), dropped ? nullptr : made);
      expectKeptAlike(0, "back, kept");
      ASSERT_NE(kept.Rectangle(), nullptr);
      // A pixel changed without a check asked for, shown by a draw at yet
      // another size: the draw that comes back shows it too.
      static_cast<uint8_t*>(src->GetScanLine(c.ys + c.dys / 3))[3 * (c.xs + c.dxs / 3) + 1] ^= 0x77;
      detour(5);
      expectKeptAlike(0, "changed while away");
    }
  }
}

// A shrink without a filter through the caller's coordinate tables (an
// image view's, with entries past the source at their ends) keeps the
// pixels they take as one made through tables built here does, with the
// bytes of the draw through the tables, opaque and through an alpha
// channel: other tables make it anew, and a changed pixel drops it.
TEST_F(RenderTest, KeptRectangleThroughTheCallersTables) {
  for (const bool withAlpha : {false, true}) {
    SCOPED_TRACE(withAlpha ? "alpha" : "opaque");
    auto src = Random24(90, 70, 31);
    if (withAlpha) {
      std::mt19937 rng(32);
      for (int32_t y = 0; y < 70; ++y)
        for (int32_t x = 0; x < 90; ++x) src->SetAlpha(x, y, uint8_t(rng() & 255));
      src->AlphaChannel()->SetFull(false);
    }
    // 36 x 30 destination pixels over the 90 x 70 source, the last two
    // columns and the last row past it.
    auto tables = [](int32_t shift, std::vector<int32_t>& x, std::vector<int32_t>& y) {
      x.resize(36);
      y.resize(30);
      for (int32_t i = 0; i < 36; ++i) x[static_cast<size_t>(i)] = i < 34 ? (i * 5 + shift) / 2 : 90 + i;
      for (int32_t i = 0; i < 30; ++i) y[static_cast<size_t>(i)] = i < 29 ? i * 12 / 5 : 70;
    };
    TIEKeptResample kept;
    auto draw = [&](const std::vector<int32_t>& x, const std::vector<int32_t>& y, TIEKeptResample* k) {
      auto out = Random24(50, 40, 5);
      std::unique_ptr<void*[]> rows;
      std::unique_ptr<int32_t[]> xl(new int32_t[x.size()]), yl(new int32_t[y.size()]);
      std::copy(x.begin(), x.end(), xl.get());
      std::copy(y.begin(), y.end(), yl.get());
      src->RenderToTIEBitmap(out.get(), rows, xl, yl, nullptr, 4, 3, 36, 30, 0, 0, 90, 70, true, false, 255, rfNone,
                             true, ielNormal, k);
      return out;
    };
    auto expectAlike = [&](const std::vector<int32_t>& x, const std::vector<int32_t>& y, const char* what) {
      auto got = draw(x, y, &kept);
      auto want = draw(x, y, nullptr);
      ExpectSame(*got, *want, what);
    };
    std::vector<int32_t> x, y;
    tables(0, x, y);
    expectAlike(x, y, "first");
    EXPECT_EQ(kept.Rectangle(), nullptr);
    expectAlike(x, y, "second");
    ASSERT_NE(kept.Rectangle(), nullptr);
    EXPECT_EQ(kept.Rectangle()->Width(), 34);
    EXPECT_EQ(kept.Rectangle()->Height(), 29);
    const TIEBitmap* made = kept.Rectangle();
    expectAlike(x, y, "kept");
    EXPECT_EQ(kept.Rectangle(), made);
    // Other tables of the same size: drawn through them, then kept anew in
    // place of the others' rectangle from their second draw.
    std::vector<int32_t> x2, y2;
    tables(1, x2, y2);
    expectAlike(x2, y2, "other tables");
    EXPECT_EQ(kept.Key.XTable, std::vector<int32_t>(x.begin(), x.begin() + 34));
    expectAlike(x2, y2, "other tables, second");
    ASSERT_NE(kept.Rectangle(), nullptr);
    EXPECT_EQ(kept.Key.XTable, std::vector<int32_t>(x2.begin(), x2.begin() + 34));
    expectAlike(x2, y2, "other tables, kept");
    // A changed pixel: drawn from the new pixels.
    static_cast<uint8_t*>(src->GetScanLine(y2[10]))[3 * x2[10]] ^= 0x5A;
    expectAlike(x2, y2, "changed");
    EXPECT_EQ(kept.Rectangle(), nullptr);
  }
}

TEST_F(RenderTest, MergeWithAlpha) {
  const TRGB red = IECreateRGB(255, 0, 0);
  const TRGB blue = IECreateRGB(0, 0, 255);
  // Both alphas 0: the combined pixel with alpha 0.
  {
    auto lower = Filled24(4, 4, blue);
    auto upper = Filled24(4, 4, red);
    lower->AlphaChannel()->Fill(0);
    upper->AlphaChannel()->Fill(0);
    lower->MergeWithAlpha(upper.get(), 0, 0, -1, -1, 255, rfNone, ielNormal, true, 0, 0);
    EXPECT_EQ(lower->GetPixels_ie24RGB(2, 2), red);
    EXPECT_EQ(lower->GetAlpha(2, 2), 0);
    EXPECT_FALSE(lower->AlphaChannel()->Full());
  }
  // An opaque upper layer: the combined pixel, alpha 255.
  {
    auto lower = Filled24(4, 4, IECreateRGB(200, 200, 200));
    auto upper = Filled24(4, 4, IECreateRGB(50, 50, 50));
    lower->AlphaChannel()->Fill(0);
    upper->AlphaChannel();  // created opaque
    lower->MergeWithAlpha(upper.get(), 0, 0, -1, -1, 255, rfNone, ielSub, false, 0, 0);
    EXPECT_EQ(lower->GetPixels_ie24RGB(1, 1), IECreateRGB(150, 150, 150));
    EXPECT_EQ(lower->GetAlpha(1, 1), 255);
  }
  // Half over opaque: straight over-compositing.
  {
    auto lower = Filled24(2, 1, IECreateRGB(0, 0, 0));
    auto upper = Filled24(2, 1, IECreateRGB(255, 255, 255));
    upper->AlphaChannel()->Fill(255);
    lower->MergeWithAlpha(upper.get(), 0, 0, -1, -1, 51, rfNone, ielNormal, false, 0, 0);
    EXPECT_EQ(lower->GetPixels_ie24RGB(0, 0), IECreateRGB(51, 51, 51));
    EXPECT_EQ(lower->GetAlpha(0, 0), 255);
  }
  // DstX = -5: the first five upper columns are skipped.
  {
    auto lower = Filled24(10, 1, IECreateRGB(0, 0, 0));
    auto upper = Random24(10, 1, 11);
    lower->MergeWithAlpha(upper.get(), -5, 0, -1, -1, 255, rfNone, ielNormal, false, 0, 0);
    EXPECT_EQ(lower->GetPixels_ie24RGB(0, 0), upper->GetPixels_ie24RGB(5, 0));
    EXPECT_EQ(lower->GetPixels_ie24RGB(4, 0), upper->GetPixels_ie24RGB(9, 0));
    EXPECT_EQ(lower->GetPixels_ie24RGB(5, 0), IECreateRGB(0, 0, 0));
  }
  // An upper rectangle reaching outside the upper image is clipped to it
  // (it was read past the upper rows).
  {
    auto lower = Filled24(20, 20, IECreateRGB(0, 0, 0));
    auto upper = Random24(6, 6, 12);
    lower->MergeWithAlpha(upper.get(), 0, 0, 20, 20, 255, rfNone, ielNormal, false, 3, 4);
    EXPECT_EQ(lower->GetPixels_ie24RGB(0, 0), upper->GetPixels_ie24RGB(3, 4));
    EXPECT_EQ(lower->GetPixels_ie24RGB(2, 1), upper->GetPixels_ie24RGB(5, 5));
    EXPECT_EQ(lower->GetPixels_ie24RGB(3, 0), IECreateRGB(0, 0, 0));
    EXPECT_EQ(lower->GetPixels_ie24RGB(0, 2), IECreateRGB(0, 0, 0));
    lower->MergeWithAlpha(upper.get(), 0, 0, 20, 20, 255, rfNone, ielNormal, false, -30, 100);
  }
}

TEST_F(RenderTest, PlatformBitmapAndCanvasWrappers) {
  auto src = Random24(8, 6, 13);
  auto pixel = [](plat::TBitmap& b, int32_t x, int32_t y) {
    const uint8_t* p = b.ScanLine(y) + x * 3;
    return IECreateRGB(p[2], p[1], p[0]);
  };
  auto fill = [](plat::TBitmap& b, TRGB c) {
    for (int32_t y = 0; y < b.Height(); ++y)
      for (int32_t x = 0; x < b.Width(); ++x) {
        uint8_t* p = b.ScanLine(y) + x * 3;
        p[0] = c.b, p[1] = c.g, p[2] = c.r;
      }
  };
  // Into a platform bitmap: enlarged two times.
  plat::TBitmap bmp(16, 12, pf24bit);
  fill(bmp, IECreateRGB(0, 0, 0));
  src->RenderToTBitmapEx(&bmp, 0, 0, 16, 12, 0, 0, 8, 6);
  EXPECT_EQ(pixel(bmp, 15, 11), src->GetPixels_ie24RGB(7, 5));
  EXPECT_EQ(pixel(bmp, 2, 3), src->GetPixels_ie24RGB(1, 1));

  // Onto a canvas with a transparency: the canvas area is combined, the
  // rest of the canvas stays.
  plat::TBitmap canvasBmp(20, 20, pf24bit);
  fill(canvasBmp, IECreateRGB(100, 100, 100));
  src->RenderToCanvasWithAlpha(canvasBmp.Canvas(), 4, 5, 8, 6, 0, 0, 8, 6, 128);
  TRGB want = IECreateRGB(100, 100, 100);
  IECombineRGB(&want, src->GetPixels_ie24RGB(0, 0), 128);
  EXPECT_EQ(pixel(canvasBmp, 4, 5), want);
  EXPECT_EQ(pixel(canvasBmp, 3, 5), IECreateRGB(100, 100, 100));
  EXPECT_EQ(pixel(canvasBmp, 12, 11), IECreateRGB(100, 100, 100));

  // Printing with a filter, in strips of 3 rows (a quarter of MinFileSize
  // holds three 24-byte rows), with gamma 2 applied to the resampled copy.
  auto grey = Filled24(4, 4, IECreateRGB(64, 64, 64));
  grey->SetMinFileSize(4 * 24 * 3);
  plat::TBitmap strips(10, 10, pf24bit);
  fill(strips, IECreateRGB(0, 0, 0));
  grey->RenderToCanvas(strips.Canvas(), 1, 1, 8, 8, rfTriangle, 2.0);
  EXPECT_EQ(pixel(strips, 1, 1), IECreateRGB(128, 128, 128));  // Round((64 / 255)^0.5 x 255)
  EXPECT_EQ(pixel(strips, 8, 8), IECreateRGB(128, 128, 128));  // the last, shorter strip
  EXPECT_EQ(pixel(strips, 9, 9), IECreateRGB(0, 0, 0));

  // Printing path without a filter: the whole bitmap through a DIB.
  plat::TBitmap page(20, 20, pf24bit);
  fill(page, IECreateRGB(0, 0, 0));
  src->DrawToCanvas(page.Canvas(), 2, 3);
  EXPECT_EQ(pixel(page, 2, 3), src->GetPixels_ie24RGB(0, 0));
  EXPECT_EQ(pixel(page, 9, 8), src->GetPixels_ie24RGB(7, 5));
  EXPECT_EQ(pixel(page, 10, 8), IECreateRGB(0, 0, 0));
}

TEST_F(RenderTest, CopyWithMask) {
  auto src = Random24(10, 10, 14);
  TIEMask mask;
  mask.AllocateBits(10, 10, 1);
  mask.Fill(0);
  mask.SetPixel(2, 3, 1);
  mask.SetPixel(4, 5, 1);
  const TRGB bg = IECreateRGB(7, 8, 9);
  src->AlphaChannel()->Fill(99);

  // The mask's box (2..4, 3..5): selected pixels from the source, the rest
  // in the background colour, or from the source rectangle.
  TIEBitmap withBackground;
  src->CopyWithMask1(&withBackground, &mask, IERGBToColor(bg));
  ASSERT_EQ(withBackground.Width(), 3);
  ASSERT_EQ(withBackground.Height(), 3);
  EXPECT_EQ(withBackground.GetPixels_ie24RGB(0, 0), src->GetPixels_ie24RGB(2, 3));
  EXPECT_EQ(withBackground.GetPixels_ie24RGB(2, 2), src->GetPixels_ie24RGB(4, 5));
  EXPECT_EQ(withBackground.GetPixels_ie24RGB(1, 1), bg);
  EXPECT_EQ(withBackground.GetAlpha(1, 1), 0);
  TIEBitmap withSource;
  src->CopyWithMask1(&withSource, &mask);
  EXPECT_EQ(withSource.GetPixels_ie24RGB(1, 1), src->GetPixels_ie24RGB(3, 4));

  EXPECT_EQ(withBackground.GetAlpha(2, 2), 99);

  // The box-sized piece back into a destination through the mask.
  auto dst = Filled24(10, 10, bg);
  withBackground.CopyWithMask2(dst.get(), &mask);
  EXPECT_EQ(dst->GetPixels_ie24RGB(2, 3), src->GetPixels_ie24RGB(2, 3));
  EXPECT_EQ(dst->GetPixels_ie24RGB(3, 3), bg);
  EXPECT_EQ(dst->GetAlpha(4, 5), 99);
  EXPECT_FALSE(dst->AlphaChannel()->Full());

  // An empty mask changes nothing.
  TIEMask none;
  none.AllocateBits(10, 10, 1);
  TIEBitmap untouched;
  src->CopyWithMask1(&untouched, &none, 0);
  EXPECT_TRUE(untouched.IsEmpty());
}

TEST_F(RenderTest, SynchronizeRGBA) {
  TIEBitmap b(3, 2, ie32RGB);
  b.SetPixels_ie32RGB(1, 1, IECreateRGBA(1, 2, 3, 77));
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 3; ++x)
      if (x != 1 || y != 1) b.SetPixels_ie32RGB(x, y, IECreateRGBA(0, 0, 0, 255));
  b.SynchronizeRGBA(true);
  EXPECT_EQ(b.GetAlpha(1, 1), 77);
  EXPECT_EQ(b.GetAlpha(0, 0), 255);
  EXPECT_FALSE(b.AlphaChannel()->Full());
  b.SetAlpha(2, 0, 9);
  b.SynchronizeRGBA(false);
  EXPECT_EQ(b.GetPixels_ie32RGB(2, 0).a, 9);
}

}  // namespace
}  // namespace ie
