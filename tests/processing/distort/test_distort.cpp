// Distortions, perspective and projection drawing, reflection, bump mapping
// and marks: the photo references of tools/make_distort_reference.py (an
// independent numpy model of the formulas), hand-computed pixels and the
// edge rules.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "imaging/processing/previewshook.h"
#include "imaging/processing/proc.h"
#include "imaging/routines/distort.h"
#include "imaging/routines/projectdraw.h"
#include "platform/core/sysutils.h"
#include "tests/processing/proc/testview.h"
#include "tests/processing/procmethods/photo.h"

namespace {
using namespace ie;
using namespace ietest;

std::unique_ptr<TIEBitmap> Filled(int32_t w, int32_t h, TRGB c) {
  auto b = std::make_unique<TIEBitmap>(w, h, ie24RGB);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) b->SetPixels_ie24RGB(x, y, c);
  return b;
}

std::unique_ptr<TIEBitmap> Noise(int32_t w, int32_t h, uint32_t seed) {
  auto b = std::make_unique<TIEBitmap>(w, h, ie24RGB);
  for (int32_t y = 0; y < h; ++y) {
    auto* p = static_cast<uint8_t*>(b->ScanLine(y));
    for (int32_t i = 0; i < 3 * w; ++i) {
      seed = seed * 1103515245u + 12345u;
      p[i] = static_cast<uint8_t>(seed >> 16);
    }
  }
  return b;
}

// Values that differ, and the largest difference.
std::pair<int64_t, int> Differ(TIEBitmap* a, TIEBitmap* b) {
  int64_t n = 0;
  int mx = 0;
  for (int32_t y = 0; y < a->Height(); ++y) {
    const auto* p = static_cast<const uint8_t*>(a->ScanLine(y));
    const auto* q = static_cast<const uint8_t*>(b->ScanLine(y));
    for (int32_t i = 0; i < 3 * a->Width(); ++i) {
      n += p[i] != q[i];
      mx = std::max(mx, std::abs(p[i] - q[i]));
    }
  }
  return {n, mx};
}

// The photo references. numpy's sin, acos ... may differ from the C
// library's in the last bit, which can move a truncated source position by
// one: at most 0.2 % of the values may differ (here only the waves do, by
// one level in six values: a truncated bilinear sum on a whole number).
TEST(DistortPhoto, MatchesIndependentModel) {
  struct Case {
    const char* expected;
    std::function<void(TRedarAzProc&)> run;
  };
  const Case cases[] = {
      {"lens", [](TRedarAzProc& p) { p.Lens(128, 96, 160, 120, 1.7); }},
      {"lens_hollow", [](TRedarAzProc& p) { p.Lens(100, 80, 121, 91, -2.5); }},
      {"wave", [](TRedarAzProc& p) { p.Wave(6, 12, 30, false); }},
      {"wave_reflect", [](TRedarAzProc& p) { p.Wave(1, 20, 0, true); }},
      {"radial", [](TRedarAzProc& p) { p.RadialStretch(0.05, -0.1, 0, 1.02, 0, 0, 0, 1, -0.05, 0.1, 0, 0.98); }},
      {"perspective",
       [](TRedarAzProc& p) {
         auto src = LoadPPM("coffee_256x192.ppm");
         p.IEBitmap()->Assign(Filled(256, 192, TRGB{}).get());
         p.PerspectiveDraw(src.get(), 30, 20, 220, 40, 240, 180, 10, 170, -1, -1, false);
       }},
      {"perspective_par",
       [](TRedarAzProc& p) {
         auto src = LoadPPM("coffee_256x192.ppm");
         p.IEBitmap()->Assign(Filled(256, 192, TRGB{}).get());
         p.PerspectiveDraw(src.get(), 40, 10, 230, 30, 210, 170, 20, 150, -1, -1, false);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    auto img = LoadPPM("coffee_256x192.ppm");
    auto want = LoadPPM(std::string("distort/") + c.expected + ".ppm");
    ASSERT_TRUE(img && want);
    auto proc = TRedarAzProc::CreateFromBitmap(img.get());
    c.run(*proc);
    img->RemoveAlphaChannel(false, clWhite);
    const auto [n, mx] = Differ(img.get(), want.get());
    EXPECT_LE(n, 256 * 192 * 3 / 500) << "largest difference " << mx;
    EXPECT_NE(Differ(img.get(), LoadPPM("coffee_256x192.ppm").get()).first, 0);
  }
}

// Methods: one undo step under the caption, progress to 100, the finish,
// the selection's box only, and undo restores.
TEST(DistortMethods, SelectionUndoCaptionsAndProgress) {
  TestView view(1, 40, 30);
  auto noise = Noise(40, 30, 7);
  view.IEBitmap()->Assign(noise.get());
  view.SelectRect(10, 5, 29, 24);
  TRedarAzProc proc(nullptr);
  proc.SetAttachedRedarAz(&view);
  proc.SetAutoUndo(true);
  int finished = 0, last = -1;
  bool decreasing = false;
  proc.OnProgress = [&](TObject*, int32_t p) {
    decreasing = decreasing || p < last;
    last = p;
  };
  proc.OnFinishWork = [&](TObject*) { ++finished; };
  auto src = Noise(8, 8, 3);
  const std::vector<std::pair<std::function<void()>, std::string>> ops = {
      {[&] { proc.Lens(10, 10, 16, 16, 1.5); }, "Lens"},
      {[&] { proc.Wave(3, 4, 0, false); }, "Wave"},
      {[&] { proc.RadialStretch(0, 0, 0, 0.5, 0, 0, 0, 0.6, 0, 0, 0, 0.7); }, "RadialStretch"},
      {[&] { proc.PerspectiveDraw(src.get(), 2, 2, 15, 3, 16, 17, 1, 15, -1, -1, false); }, "PerspectiveDraw"},
      {[&] { proc.ProjectDraw(src.get(), 10, 10, 1.5, 100, 0, 0, 10, 20, -1, -1, true); }, "ProjectDraw"},
      {[&] {
         proc.BumpMapping(10, 10, 20, 20, 30, TRGB{255, 255, 255});
       },
       "BumpMapping"},
      {[&] {
         proc.PaintMark(2, TRGB{1, 2, 3});
       },
       "PaintMark 2, (3, 2, 1)"},
  };
  for (const auto& [run, caption] : ops) {
    SCOPED_TRACE(caption);
    view.IEBitmap()->Assign(noise.get());
    finished = 0;
    last = -1;
    decreasing = false;
    run();
    EXPECT_EQ(proc.GetUndoCaptions(0), caption);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(last, 100);
    EXPECT_FALSE(decreasing);
    EXPECT_EQ(view.IEBitmap()->GetPixels_ie24RGB(5, 5), noise->GetPixels_ie24RGB(5, 5));
    EXPECT_EQ(view.IEBitmap()->GetPixels_ie24RGB(35, 27), noise->GetPixels_ie24RGB(35, 27));
    EXPECT_NE(RowBytes(view.IEBitmap()), RowBytes(noise.get()));
    proc.Undo();
    EXPECT_EQ(RowBytes(view.IEBitmap()), RowBytes(noise.get()));
  }
}

// Parameters that change nothing still leave the frame's undo step.
TEST(DistortMethods, NeutralParameters) {
  auto noise = Noise(9, 7, 5);
  struct Case {
    const char* name;
    std::function<void(TRedarAzProc&)> run;
  };
  const Case cases[] = {
      {"lens 0.5", [](TRedarAzProc& p) { p.Lens(4, 3, 8, 6, 0.5); }},
      {"lens -0.5", [](TRedarAzProc& p) { p.Lens(4, 3, 8, 6, -0.5); }},
      {"lens width 1", [](TRedarAzProc& p) { p.Lens(4, 3, 1, 6, 2); }},
      {"lens height 1", [](TRedarAzProc& p) { p.Lens(4, 3, 8, 1, 2); }},
      {"wave amplitude 0", [](TRedarAzProc& p) { p.Wave(0, 5, 0, false); }},
      {"wave wavelength 0", [](TRedarAzProc& p) { p.Wave(5, 0, 0, true); }},
      {"radial identity", [](TRedarAzProc& p) { p.RadialStretch(0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1); }},
      {"bump lamp x 0",
       [](TRedarAzProc& p) {
         p.BumpMapping(3, 3, 0, 5, 0, TRGB{255, 255, 255});
       }},
      {"bump lamp y 0",
       [](TRedarAzProc& p) {
         p.BumpMapping(3, 3, 5, 0, 0, TRGB{255, 255, 255});
       }},
      {"bump pcf 100",
       [](TRedarAzProc& p) {
         p.BumpMapping(3, 3, 5, 5, 100, TRGB{255, 255, 255});
       }},
      {"mark negative", [](TRedarAzProc& p) { p.PaintMark(-3, TRGB{}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto img = std::make_unique<TIEBitmap>();
    img->Assign(noise.get());
    TRedarAzProc proc(nullptr);
    proc.SetAttachedIEBitmap(img.get());
    proc.SetAutoUndo(true);
    c.run(proc);
    EXPECT_EQ(RowBytes(img.get()), RowBytes(noise.get()));
    EXPECT_EQ(proc.UndoCount(), 1);
  }
  // Too small for a 2 x 2 neighbourhood: the wave leaves it alone.
  for (auto [w, h] : {std::pair{1, 5}, std::pair{5, 1}}) {
    auto b = Noise(w, h, 9);
    auto before = RowBytes(b.get());
    IEApplyWave(b.get(), 5, 3, 10, false, nullptr, nullptr);
    EXPECT_EQ(RowBytes(b.get()), before);
  }
}

TEST(Wave, ReflectiveKeepsTheCentre) {
  auto b = Noise(9, 7, 21);
  const TRGB centre = b->GetPixels_ie24RGB(4, 3);
  IEApplyWave(b.get(), 7, 3, 0, true, nullptr, nullptr);
  EXPECT_EQ(b->GetPixels_ie24RGB(4, 3), centre);
}

TEST(RadialStretch, HalfMagnifiesAndAlphaFollowsBlue) {
  auto src = Noise(20, 16, 4);
  auto b = std::make_unique<TIEBitmap>();
  b->Assign(src.get());
  TIEBitmap* a = b->AlphaChannel();
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 20; ++x) a->SetPixels_ie8(x, y, static_cast<uint8_t>(x * 10 + y));
  IEApplyRadialStretch(b.get(), {0, 0, 0, 0.5}, {0, 0, 0, 0.5}, {0, 0, 0, 0.5}, nullptr, nullptr);
  // Centre (10, 8): (x, y) reads (10 + Round((x - 10) / 2), 8 + Round((y - 8) / 2)), halves to even.
  const auto half = [](int32_t d) { return static_cast<int32_t>(std::nearbyint(d * 0.5)); };
  for (auto [x, y] : {std::pair{0, 0}, std::pair{19, 15}, std::pair{3, 11}, std::pair{10, 8}, std::pair{15, 1}}) {
    const int32_t sx = 10 + half(x - 10), sy = 8 + half(y - 8);
    EXPECT_EQ(b->GetPixels_ie24RGB(x, y), src->GetPixels_ie24RGB(sx, sy)) << x << "," << y;
    EXPECT_EQ(a->GetPixels_ie8(x, y), sx * 10 + sy);
  }
  // Stretching outward reads outside: black and transparent corners.
  IEApplyRadialStretch(b.get(), {0, 0, 0, 3}, {0, 0, 0, 3}, {0, 0, 0, 3}, nullptr, nullptr);
  EXPECT_EQ(b->GetPixels_ie24RGB(0, 0), TRGB{});
  EXPECT_EQ(a->GetPixels_ie8(0, 0), 0);
  EXPECT_FALSE(a->Full());
}

TEST(MorphFrames, CountsIdentityAndZeroLengthLines) {
  auto src = Noise(12, 10, 8);
  std::vector<std::unique_ptr<TIEBitmap>> frames;
  const TIEMorphLine lines[2] = {{1, 1, 10, 2}, {2, 8, 9, 7}};
  IECreateMorphFrames(src.get(), lines, lines, frames, 1, 2);
  EXPECT_TRUE(frames.empty());
  // The same lines at both ends: every frame is the source.
  IECreateMorphFrames(src.get(), lines, lines, frames, 4, 2);
  ASSERT_EQ(frames.size(), 3u);
  for (auto& f : frames) EXPECT_EQ(RowBytes(f.get()), RowBytes(src.get()));
  // A line moved by (3, 0) halfway: the middle frame reads 1.5 columns left.
  const TIEMorphLine from[1] = {{0, 0, 0, 9}}, to[1] = {{3, 0, 3, 9}};
  frames.clear();
  IECreateMorphFrames(src.get(), from, to, frames, 2, 1);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0]->GetPixels_ie24RGB(6, 4), src->GetPixels_ie24RGB(5, 4));  // Trunc(6 - 1.5 + 0.5)
  EXPECT_EQ(frames[0]->GetPixels_ie24RGB(0, 4), src->GetPixels_ie24RGB(0, 4));  // clamped
  // A zero-length line would divide by zero: it is left out; with no line
  // left the frames are copies. Fewer than one line makes nothing.
  const TIEMorphLine dot[1] = {{4, 4, 4, 4}};
  for (const auto& [a, b] : {std::pair{dot, to}, std::pair{dot, dot}}) {
    frames.clear();
    IECreateMorphFrames(src.get(), a, b, frames, 3, 1);
    ASSERT_EQ(frames.size(), 2u);
    for (auto& f : frames) EXPECT_EQ(RowBytes(f.get()), RowBytes(src.get()));
  }
  // Toward a dot the line keeps a length on the way: the frames are made.
  frames.clear();
  IECreateMorphFrames(src.get(), to, dot, frames, 3, 1);
  EXPECT_EQ(frames.size(), 2u);
  const TIEMorphLine withDot[2] = {{0, 0, 0, 9}, {4, 4, 4, 4}}, withDotTo[2] = {{3, 0, 3, 9}, {4, 4, 4, 4}};
  frames.clear();
  IECreateMorphFrames(src.get(), withDot, withDotTo, frames, 2, 2);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0]->GetPixels_ie24RGB(6, 4), src->GetPixels_ie24RGB(5, 4));  // the dot is ignored
  frames.clear();
  IECreateMorphFrames(src.get(), to, to, frames, 3, 0);
  EXPECT_TRUE(frames.empty());
}

TEST(PerspectiveDraw, AlphaBlendingRampsAndDegenerateCorners) {
  // Source: one colour, alpha 128; destination grey 200.
  auto src = Filled(4, 4, TRGB{0, 100, 250});
  src->AlphaChannel()->Fill(128);
  auto dst = Filled(10, 10, TRGB{200, 200, 200});
  IEPerspectiveDraw(src.get(), dst.get(), 0, 0, 9, 0, 9, 9, 0, 9, -1, -1, true, 255);
  // d + (128 (s - d)) >> 8 with an arithmetic shift: 200 -> 100, 150, 225.
  EXPECT_EQ(dst->GetPixels_ie24RGB(3, 3), (TRGB{100, 150, 225}));
  EXPECT_FALSE(dst->HasAlphaChannel());
  // Transparency caps the alpha; 0 draws nothing.
  auto d2 = Filled(10, 10, TRGB{200, 200, 200});
  IEPerspectiveDraw(src.get(), d2.get(), 0, 0, 9, 0, 9, 9, 0, 9, -1, -1, true, 64);
  EXPECT_EQ(d2->GetPixels_ie24RGB(3, 3), (TRGB{150, 175, 212}));
  IEPerspectiveDraw(src.get(), d2.get(), 0, 0, 9, 0, 9, 9, 0, 9, -1, -1, true, 0);
  EXPECT_EQ(d2->GetPixels_ie24RGB(3, 3), (TRGB{150, 175, 212}));
  // Copying: the destination's alpha takes the source's and is not opaque.
  auto d3 = Filled(10, 10, TRGB{200, 200, 200});
  IEPerspectiveDraw(src.get(), d3.get(), 0, 0, 9, 0, 9, 9, 0, 9, -1, -1, false, 255);
  EXPECT_EQ(d3->GetPixels_ie24RGB(3, 3), (TRGB{0, 100, 250}));
  EXPECT_EQ(d3->AlphaChannel()->GetPixels_ie8(3, 3), 128);
  EXPECT_FALSE(d3->AlphaChannel()->Full());
  // The ramp without blending: alpha = Trunc((1 - row / H) s) clamped to [20, 100].
  auto opaque = Filled(4, 4, TRGB{9, 9, 9});
  auto d4 = Filled(10, 12, TRGB{});
  IEPerspectiveDraw(opaque.get(), d4.get(), 0, 0, 9, 0, 9, 11, 0, 11, 20, 100, false, 255);
  TIEBitmap* a4 = d4->AlphaChannel();
  // Row 0 reads source row 0 (255, capped to 100); row 9 reads source row
  // Trunc(4 x 9 / 11 + 0.5) = 3: Trunc(0.25 x 255) = 63.
  EXPECT_EQ(a4->GetPixels_ie8(5, 0), 100);
  EXPECT_EQ(a4->GetPixels_ie8(5, 9), 63);
  // Degenerate corners draw nothing.
  auto d5 = Filled(10, 10, TRGB{});
  const auto before = RowBytes(d5.get());
  IEPerspectiveDraw(opaque.get(), d5.get(), 3, 0, 3, 0, 9, 9, 0, 9, -1, -1, true, 255);          // x0 = x1
  IEPerspectiveDraw(opaque.get(), d5.get(), 0, 4, 9, 0, 9, 4, 0, 9, -1, -1, true, 255);          // y0 = y2
  IEPerspectiveDraw(opaque.get(), d5.get(), -9, -5, -1, -5, -1, -1, -9, -1, -1, -1, true, 255);  // max -1
  IEPerspectiveDraw(opaque.get(), d5.get(), 0, 0, 5, 0, 9, 0, 0, 9, -1, -1, true, 255);          // 3 on a line
  EXPECT_EQ(RowBytes(d5.get()), before);
}

TEST(ProjectDraw, UprightRectangleFittingAndMirror) {
  auto src = Filled(100, 50, TRGB{10, 20, 30});
  auto dst = Filled(200, 200, TRGB{});
  auto proc = TRedarAzProc::CreateFromBitmap(dst.get());
  // Fitted into 40 x 40: 40 x 20 centred on (100, 80); unturned, z is 0.
  const TIEQuadCoords q = proc->ProjectDraw(src.get(), 100, 80, 40, 40, 1000, 0, 0, 0, 0, -1, -1, true);
  EXPECT_EQ(q, (TIEQuadCoords{80, 70, 120, 70, 120, 90, 80, 90}));
  // Blended with alpha 255 over black: (255 v) >> 8.
  EXPECT_EQ(dst->GetPixels_ie24RGB(100, 80), (TRGB{9, 19, 29}));
  EXPECT_EQ(dst->GetPixels_ie24RGB(100, 95), TRGB{});
  // Scaled by 0.5 with the mirror below: most opaque next to the edge.
  auto d2 = Filled(200, 200, TRGB{});
  auto p2 = TRedarAzProc::CreateFromBitmap(d2.get());
  const TIEQuadCoords q2 = p2->ProjectDraw(src.get(), 100, 100, 0.5, 500, 0, 0, 0, 0, 0, 255, true);
  EXPECT_EQ(q2, (TIEQuadCoords{75, 87, 125, 87, 125, 112, 75, 112}));
  const int near = d2->GetPixels_ie24RGB(100, 114).r, far = d2->GetPixels_ie24RGB(100, 134).r;
  EXPECT_GT(near, far);
  EXPECT_GT(near, 20);
  EXPECT_LT(far, 8);
  EXPECT_EQ(d2->GetPixels_ie24RGB(100, 140), TRGB{});
  // Turned: the near side is larger than the far one.
  const TIEQuadCoords q3 = IEProjectCorners(100, 100, 80, 40, 0, 0, 300, 0, 30);
  EXPECT_GT(q3.y3 - q3.y0, 0);
  EXPECT_NE(q3.y3 - q3.y0, q3.y2 - q3.y1);
}

TEST(Reflection, MirrorAndAlphaRamp) {
  const int32_t h = 10;
  auto src = Noise(6, h, 12);
  struct Case {
    int32_t minA, maxA, pct;
  };
  for (const Case c : {Case{0, 255, 100}, Case{30, 200, 100}, Case{40, 255, 0}, Case{0, 255, 50}}) {
    auto b = std::make_unique<TIEBitmap>();
    b->Assign(src.get());
    TRedarAzProc proc(nullptr);
    proc.SetAttachedIEBitmap(b.get());
    proc.SetAutoUndo(true);
    proc.Reflection(c.minA, c.maxA, c.pct);
    EXPECT_EQ(proc.GetUndoCaptions(0), plat::Format("Reflection %d, %d, %d", {c.minA, c.maxA, c.pct}));
    ASSERT_EQ(b->Height(), 2 * h);
    TIEBitmap* a = b->AlphaChannel();
    EXPECT_FALSE(a->Full());
    for (int32_t r = 0; r < h; ++r) {
      EXPECT_EQ(b->GetPixels_ie24RGB(2, r), src->GetPixels_ie24RGB(2, r));
      EXPECT_EQ(b->GetPixels_ie24RGB(2, 2 * h - 1 - r), src->GetPixels_ie24RGB(2, r));
      EXPECT_EQ(a->GetPixels_ie8(2, r), 255);
      const int want = std::max(
          c.minA, std::min(c.maxA, static_cast<int>(std::trunc((r / double(h) - (100 - c.pct) / 100.0) * 255))));
      EXPECT_EQ(a->GetPixels_ie8(2, 2 * h - 1 - r), want) << "row " << r;
    }
  }
}

// In a selection the doubled box is written back through the selection:
// the picture keeps its size and only the selected pixels change.
TEST(Reflection, InsideASelection) {
  TestView view(1, 20, 16);
  auto noise = Noise(20, 16, 5);
  view.IEBitmap()->Assign(noise.get());
  view.SelectRect(4, 4, 11, 11);
  TRedarAzProc proc(nullptr);
  proc.SetAttachedRedarAz(&view);
  proc.Reflection(0, 255, 100);
  EXPECT_EQ(view.IEBitmap()->Width(), 20);
  EXPECT_EQ(view.IEBitmap()->Height(), 16);
  EXPECT_EQ(view.IEBitmap()->GetPixels_ie24RGB(2, 13), noise->GetPixels_ie24RGB(2, 13));
  EXPECT_EQ(view.IEBitmap()->GetPixels_ie24RGB(6, 6), noise->GetPixels_ie24RGB(6, 6));
}

// Bump mapping at hand-computed pixels: a flat grey 100 picture, white
// light at (10, 10) fading over 20 pixels, half of the own colour kept.
TEST(BumpMapping, HandComputedPixels) {
  EXPECT_EQ(IEBumpLightMap()[128 * 256 + 128], 253);  // patched centre
  EXPECT_EQ(IEBumpLightMap()[64 * 256 + 128], 128);
  auto b = Filled(30, 30, TRGB{100, 100, 100});
  TProgressRec pr;
  int calls = 0, last = 0;
  pr.fOnProgress = [&](TObject*, int32_t p) {
    ++calls;
    last = p;
  };
  IEApplyBumpMap(b.get(), 10, 10, 0, 0, 30, 30, TRGB{255, 255, 255}, 50, 20, 20, pr);
  EXPECT_EQ(calls, 30);
  EXPECT_EQ(last, 100);  // Trunc(30 x 100 / 29.5) = 101 is not reported as such
  // (10, 10): 100 x 0.5 + 253 x 0.5 = 176.5 -> 176 (halves to even).
  EXPECT_EQ(b->GetPixels_ie24RGB(10, 10).r, 176);
  // (20, 10): u = 128 - 64, map 128 -> 50 + 64.
  EXPECT_EQ(b->GetPixels_ie24RGB(20, 10).g, 114);
  // (15, 15): u = v = 96, map Trunc(256 (1 - sqrt(2) / 4)) = 165 -> 132.5 -> 132.
  EXPECT_EQ(b->GetPixels_ie24RGB(15, 15).b, 132);
  // 20 columns away the light is gone: only the kept half.
  // (29, 10): u = 128 - Trunc(19 / 20 x 128) = 7, map Trunc(256 x 7 / 128) = 14 -> 50 + 7.
  EXPECT_EQ(b->GetPixels_ie24RGB(29, 10).r, 57);
  // pcf 0, coloured light: a flat area at the light becomes 253 x factor.
  auto c = Filled(30, 30, TRGB{100, 100, 100});
  TProgressRec none;
  IEApplyBumpMap(c.get(), 10, 10, 0, 0, 30, 30, TRGB{51, 0, 255}, 0, 10, 20, none);
  EXPECT_EQ(c->GetPixels_ie24RGB(10, 10), (TRGB{51, 0, 253}));  // blue factor 0.2: Round(50.6)
  EXPECT_EQ(c->GetPixels_ie24RGB(10, 29).r, 0);                 // beyond LampY (10) rows
  // A step edge: the slope facing away from the light is darker.
  auto e = Filled(30, 30, TRGB{});
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t x = 15; x < 30; ++x) e->SetPixels_ie24RGB(x, y, TRGB{200, 200, 200});
  IEApplyBumpMap(e.get(), 14, 10, 0, 0, 30, 30, TRGB{255, 255, 255}, 0, 20, 20, none);
  // (15, 10): gx = 200 - 0, u = clamp(200 - 6 + 128) = 255: map(255, 128) = 2.
  EXPECT_EQ(e->GetPixels_ie24RGB(15, 10).r, 2);
}

TEST(PaintMark, GridOfFrequency) {
  auto b = Filled(7, 7, TRGB{});
  auto proc = TRedarAzProc::CreateFromBitmap(b.get());
  proc->PaintMark(2, TRGB{1, 2, 3});
  for (int32_t y = 0; y < 7; ++y)
    for (int32_t x = 0; x < 7; ++x)
      EXPECT_EQ(b->GetPixels_ie24RGB(x, y) == (TRGB{1, 2, 3}), x % 3 == 0 && y % 3 == 0) << x << "," << y;
  proc->PaintMark(0, TRGB{9, 9, 9});
  EXPECT_EQ(b->GetPixels_ie24RGB(6, 6), (TRGB{9, 9, 9}));
  EXPECT_EQ(b->GetPixels_ie24RGB(1, 5), (TRGB{9, 9, 9}));
}

TEST(PaintPenMarker, WidthToleranceAndNoUndo) {
  auto b = Filled(11, 11, TRGB{10, 10, 10});
  b->SetPixels_ie24RGB(5, 6, TRGB{12, 10, 10});
  b->AlphaChannel()->Fill(0);
  TRedarAzProc proc(nullptr);
  proc.SetAttachedIEBitmap(b.get());
  proc.SetAutoUndo(true);
  int finished = 0;
  proc.OnFinishWork = [&](TObject*) { ++finished; };
  const TColor red = 0x0000FF, bg = 0x0A0A0A;
  proc.PaintPenMarker(5, 5, 1, red, bg, 0);
  EXPECT_EQ(b->GetPixels_ie24RGB(5, 5), (TRGB{0, 0, 255}));
  EXPECT_EQ(b->AlphaChannel()->GetPixels_ie8(5, 5), 255);
  EXPECT_EQ(b->GetPixels_ie24RGB(5, 4), (TRGB{10, 10, 10}));
  // Width 3: the ring of radius 1; tolerance 0 skips the pixel off by 2.
  proc.PaintPenMarker(5, 5, 3, red, bg, 0);
  EXPECT_EQ(b->GetPixels_ie24RGB(5, 4), (TRGB{0, 0, 255}));
  EXPECT_EQ(b->GetPixels_ie24RGB(6, 5), (TRGB{0, 0, 255}));
  EXPECT_EQ(b->GetPixels_ie24RGB(5, 6), (TRGB{12, 10, 10}));
  EXPECT_EQ(b->GetPixels_ie24RGB(7, 5), (TRGB{10, 10, 10}));
  proc.PaintPenMarker(5, 5, 3, red, bg, 2);
  EXPECT_EQ(b->GetPixels_ie24RGB(5, 6), (TRGB{0, 0, 255}));
  // Outside the image: nothing; a dab at the border is clamped into it.
  proc.PaintPenMarker(-1, 3, 5, red, bg, 0);
  proc.PaintPenMarker(0, 0, 5, red, bg, 0);
  EXPECT_EQ(b->GetPixels_ie24RGB(0, 0), (TRGB{0, 0, 255}));
  EXPECT_EQ(b->GetPixels_ie24RGB(2, 0), (TRGB{0, 0, 255}));
  EXPECT_EQ(proc.UndoCount(), 0);
  EXPECT_EQ(finished, 0);
}

TEST(DoPreviews, RefusesEmptyImagesAndHasNoDialogHere) {
  TRedarAzProc proc(nullptr);
  int finished = 0;
  proc.OnFinishWork = [&](TObject*) { ++finished; };
  EXPECT_FALSE(proc.DoPreviews());
  EXPECT_EQ(finished, 1);
  auto one = Filled(1, 1, TRGB{});
  proc.SetAttachedIEBitmap(one.get());
  EXPECT_FALSE(proc.DoPreviews());
  auto b = Filled(4, 4, TRGB{});
  proc.SetAttachedIEBitmap(b.get());
  EXPECT_THROW(proc.DoPreviews(), ENotImplemented);
  EXPECT_EQ(finished, 3);
  ASSERT_NE(proc.IPDialogParams(), nullptr);
  EXPECT_DOUBLE_EQ(proc.IPDialogParams()->LENS_Ref, 1.7);
}


// A stand-in for the dialog: it checks the copy it is given, inverts it (and
// grows it when asked), and confirms or cancels.
struct FakeDialog {
  static inline int Calls = 0;
  static inline int Width = 0, Height = 0;
  static inline TIEPixelFormat Format = ienull;
  static inline bool Confirm = true;
  static inline int32_t Grow = 0;
  static bool Show(TRedarAzProc&, TIEProcPreviewsRequest& r) {
    ++Calls;
    Width = r.Source->Width();
    Height = r.Source->Height();
    Format = r.Source->PixelFormat();
    for (int32_t y = 0; y < r.Source->Height(); ++y)
      for (int32_t x = 0; x < r.Source->Width(); ++x) {
        const TRGB c = r.Source->GetPixels_ie24RGB(x, y);
        r.Source->SetPixels_ie24RGB(x, y, TRGB{static_cast<uint8_t>(255 - c.b), static_cast<uint8_t>(255 - c.g),
                                               static_cast<uint8_t>(255 - c.r)});
      }
    if (Grow > 0) r.Source->Resize(r.Source->Width() + Grow, r.Source->Height(), 0, 255, iehLeft, ievTop);
    r.UndoCaption = "Fake";
    r.DefaultLockPreview = true;
    return Confirm;
  }
};

TEST(DoPreviews, TheViewsCanvasStaysLockedWhileTheDialogRunsAndIsUnlockedOnEveryPath) {
  static TCanvas* canvas = nullptr;
  static int32_t locks = -1;
  static bool fail = false;
  TScopedHook<bool(TRedarAzProc&, TIEProcPreviewsRequest&)> hook(
      IEProcPreviewsHook, [](TRedarAzProc&, TIEProcPreviewsRequest&) -> bool {
        locks = canvas->LockCount();
        if (fail) throw EInvalidOperation("the dialog failed");
        return false;
      });
  TestView view(1, 8, 6);
  TRedarAzProc proc(nullptr);
  proc.SetAttachedRedarAz(&view);
  canvas = view.GetCanvas();
  ASSERT_EQ(canvas->LockCount(), 0);
  EXPECT_FALSE(proc.DoPreviews());
  EXPECT_EQ(locks, 1) << "the view's canvas is locked while the dialog shows";
  EXPECT_EQ(canvas->LockCount(), 0);
  fail = true;
  EXPECT_THROW(proc.DoPreviews(), EInvalidOperation);
  EXPECT_EQ(canvas->LockCount(), 0);
  fail = false;
  // Refused (an image of one pixel): unlocked as well.
  view.GetIEBitmap()->Allocate(1, 1, ie24RGB);
  locks = -1;
  EXPECT_FALSE(proc.DoPreviews());
  EXPECT_EQ(locks, -1);
  EXPECT_EQ(canvas->LockCount(), 0);
}

TEST(DoPreviews, TheDialogsResultGoesBackThroughTheSelectionWithOneUndoStep) {
  TScopedHook<bool(TRedarAzProc&, TIEProcPreviewsRequest&)> hook(IEProcPreviewsHook, &FakeDialog::Show);
  TestView view(1, 8, 6);
  TIEBitmap* image = view.GetIEBitmap();
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 8; ++x) image->SetPixels_ie24RGB(x, y, TRGB{static_cast<uint8_t>(10 * x), 7, 9});
  image->SetPixelFormat(ie8g);  // the dialog works on 24 bits
  TIEBitmap before;
  before.Assign(image);
  before.SetPixelFormat(ie24RGB);
  TRedarAzProc proc(nullptr);
  proc.SetAttachedRedarAz(&view);
  proc.SetAutoUndo(true);
  int finished = 0;
  proc.OnFinishWork = [&](TObject*) { ++finished; };
  view.SelectRect(2, 1, 5, 3);

  FakeDialog::Calls = 0;
  FakeDialog::Confirm = true;
  EXPECT_TRUE(proc.DoPreviews(TPreviewEffects{peContrast}));
  EXPECT_EQ(FakeDialog::Calls, 1);
  EXPECT_EQ(FakeDialog::Width, 4) << "the selection's box";
  EXPECT_EQ(FakeDialog::Height, 3);
  EXPECT_EQ(FakeDialog::Format, ie24RGB);
  image = view.GetIEBitmap();
  ASSERT_EQ(image->PixelFormat(), ie24RGB);
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 8; ++x) {
      const TRGB was = before.GetPixels_ie24RGB(x, y), now = image->GetPixels_ie24RGB(x, y);
      const bool inside = x >= 2 && x <= 5 && y >= 1 && y <= 3;
      EXPECT_EQ(now.g, inside ? 255 - was.g : was.g) << x << "," << y;
    }
  EXPECT_EQ(proc.UndoCount(), 1);
  EXPECT_EQ(proc.GetUndoCaptions(0), "Fake");
  EXPECT_TRUE(proc.PreviewsParams().Contains(prppDefaultLockPreview));
  EXPECT_EQ(finished, 1);

  // Cancelled: nothing changes, the finish notification still comes.
  FakeDialog::Confirm = false;
  TIEBitmap after;
  after.Assign(image);
  EXPECT_FALSE(proc.DoPreviews());
  EXPECT_EQ(image->GetPixels_ie24RGB(3, 2), after.GetPixels_ie24RGB(3, 2));
  EXPECT_EQ(proc.UndoCount(), 1);
  EXPECT_EQ(finished, 2);

  // The whole image takes the result's size (a turned image grows).
  view.SetSelected(false);
  FakeDialog::Confirm = true;
  FakeDialog::Grow = 3;
  EXPECT_TRUE(proc.DoPreviews());
  FakeDialog::Grow = 0;
  EXPECT_EQ(FakeDialog::Width, 8);
  EXPECT_EQ(view.GetIEBitmap()->Width(), 11);
  EXPECT_EQ(view.GetIEBitmap()->Height(), 6);
}

}  // namespace
