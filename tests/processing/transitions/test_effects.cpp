// Every transition effect, frames at 0, 50 and 100 per cent of one prepared
// transition (frames build on each other, so always in this order): 0 shows
// the source, 100 the target where the effect covers the whole frame, and
// the middle frame matches the stored hash of the picture checked by eye.
// IE_UPDATE_GOLDEN=1 rewrites the hash table; IE_TRANSITION_SHEET=<file.png>
// writes a contact sheet of the middle frames (source, then values 1..227).
#include <gtest/gtest.h>

#include <QImage>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "imaging/model/iebitmap.h"
#include "imaging/model/threadpool.h"
#include "imaging/processing/transitioneffects.h"
#include "imaging/processing/transitionengine.h"
#include "tests/processing/transitions/transfixture.h"
#include "tests/support/testdata.h"

using namespace ie;
using namespace transtest;

namespace {

constexpr int32_t kW = 64, kH = 48;

// Effects whose last frame is the whole target: the blends, wipes, slides,
// pushes, centre effects, cube rotations and soft wipes of the engine, and
// the table's effects that cover the frame at 100 per cent (the single and
// split rectangles, the zoom-outs, build-ups, unrolls, pushes, bars,
// crisscrosses, shreds on an even frame, specks, blinds, rectangle grids and
// the first twist). Fade out ends on the background.
std::set<int32_t> EndsOnTarget() {
  std::set<int32_t> s;
  auto add = [&s](int32_t a, int32_t b) {
    for (int32_t v = a; v <= b; ++v) s.insert(v);
  };
  s.insert(1);
  add(3, 7);
  add(9, 11);
  add(13, 24);
  add(27, 76);
  add(85, 113);
  add(119, 132);
  add(147, 168);
  add(215, 223);
  s.insert(184);  // the triangular wipe's bounded grid covers the frame
  return s;
}

struct Frames {
  std::unique_ptr<TBitmap> f0, f50, f100;
};

Frames Render(int32_t v, TBitmap& src, TBitmap& tgt, TIEBitmap& full) {
  TIETransitionEngine e(nullptr);
  e.SetTransition(static_cast<TIETransitionType>(v));
  e.SetBackground(0x00336699);
  e.SetFullImage(&full);
  e.SetStartRect(TRect{0, 0, kW, kH});
  e.SetEndRect(TRect{16, 12, 48, 36});
  if (v == iettPanZoom)
    e.PrepareBitmap(&src, &src);
  else
    e.PrepareBitmap(&src, &tgt);
  Frames f{std::make_unique<TBitmap>(), std::make_unique<TBitmap>(), std::make_unique<TBitmap>()};
  e.CreateBitmap(0, f.f0.get());
  e.CreateBitmap(50, f.f50.get());
  e.CreateBitmap(100, f.f100.get());
  return f;
}

std::string HashFile() { return testsupport::TestDataPath("processing/transitions/midframes.txt"); }

void Paste(QImage& sheet, int32_t tile, TBitmap& b) {
  const int32_t cols = 16, x0 = (tile % cols) * (kW + 2), y0 = (tile / cols) * (kH + 2);
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      const Px p = At(b, x, y);
      sheet.setPixel(x0 + x, y0 + y, qRgb(p.r, p.g, p.b));
    }
}

}  // namespace

TEST(TransitionEffects, TableHasEveryRow) {
  const auto& t = IETransitionEffectTable();
  ASSERT_EQ(t.size(), 226u);
  EXPECT_EQ(t[0].Name, "Cross Fade");
  EXPECT_EQ(t[225].Name, "Multiple Twist Out");
  EXPECT_EQ(t[183].Name, "Triangular Wipe");
  int32_t procs = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    const int32_t v = static_cast<int32_t>(i) + 1;
    const bool engine = v <= 30 || (v >= 186 && v <= 189) || (v >= 215 && v <= 222);
    EXPECT_EQ(static_cast<bool>(t[i].Proc), !engine) << v;
    procs += t[i].Proc ? 1 : 0;
  }
  EXPECT_EQ(procs, 184);
  EXPECT_EQ(t[0].Category, tcGeneral);
  EXPECT_EQ(t[164].Category, tcUnattractive);
  EXPECT_EQ(t[210].Category, tcInAndOuts);
  EXPECT_FALSE(t[1].Overlay);
  EXPECT_FALSE(t[187].Overlay);
  EXPECT_TRUE(t[0].Overlay);
  EXPECT_TRUE(t[225].Overlay);
  // The named values follow the rows: value n is row n - 1.
  const struct {
    TIETransitionType Value;
    const char* Name;
  } named[] = {
      {iettCrossDissolve, "Cross Fade"},
      {iettCenterZoom2, "Expand In to Center"},
      {iettExpandFromLeft, "Expand from Left"},
      {iettCurvedWipeFromLeft, "Curved Wipe from Left"},
      {iettCrisscrossWipeFromBottomLeftTopRight, "Crisscross Wipe from Bottom Left Top Right"},
      {iettRotationalRectangle, "Rotational Rectangle Clockwise"},
      {iettRandomBigBoxesEffect, "Random Big Boxes"},
      {iettTriangularWipeEffect, "Triangular Wipe"},
      {iettPageFlipEffect2, "Page Flip 2"},
      {iettZigzagWipeToHorizon, "Zigzag Wipe To Horizon"},
      {iettExplosionWipeInAndOut, "Explosion Wipe In and Out"},
      {iettCubeRotateFromLeft, "Cube Rotate from Left"},
      {iettSoftWipeFromBottom, "Soft Wipe from Bottom"},
      {iettMultipleAngledTwistOut, "Multiple Twist Out"},
  };
  for (const auto& n : named) EXPECT_EQ(t[static_cast<size_t>(n.Value) - 1].Name, n.Name) << int(n.Value);
  EXPECT_EQ(int(iettPanZoom), 227);
}

TEST(TransitionEffects, FramesAtZeroHalfAndFull) {
  auto src = Picture(kW, kH, false);
  auto tgt = Picture(kW, kH, true);
  TIEBitmap full;
  full.CopyFromTBitmap(src.get());
  const std::set<int32_t> ends = EndsOnTarget();
  std::map<int32_t, uint64_t> hashes;
  const char* sheetPath = std::getenv("IE_TRANSITION_SHEET");
  QImage sheet(16 * (kW + 2), 15 * (kH + 2), QImage::Format_RGB888);
  sheet.fill(Qt::white);
  if (sheetPath) Paste(sheet, 0, *src);
  for (int32_t v = 1; v <= 227; ++v) {
    SCOPED_TRACE(testing::Message() << "effect " << v);
    Frames f = Render(v, *src, *tgt, full);
    ASSERT_EQ(f.f50->Width(), kW);
    ASSERT_EQ(f.f50->Height(), kH);
    // Fade in starts from the background; the lined wipes from the left and
    // the top draw their red line at the edge from the first frame.
    if (v != 3 && v != 6 && v != 10) {
      EXPECT_TRUE(SamePixels(*f.f0, *src)) << "frame 0 is not the source";
    }
    if (ends.count(v)) {
      EXPECT_TRUE(SamePixels(*f.f100, *tgt)) << "frame 100 is not the target";
    }
    hashes[v] = FrameHash(*f.f50);
    if (sheetPath) Paste(sheet, v, *f.f50);
  }
  if (sheetPath) sheet.save(sheetPath, "PNG");
  if (const char* u = std::getenv("IE_UPDATE_GOLDEN"); u && std::string(u) == "1") {
    std::ofstream out(HashFile());
    out << "# effect value, FNV-1a 64 of the 64 x 48 frame at 50 per cent\n";
    for (const auto& [v, h] : hashes) {
      char line[64];
      std::snprintf(line, sizeof line, "%d %016" PRIx64 "\n", v, h);
      out << line;
    }
    return;
  }
  std::ifstream in(HashFile());
  ASSERT_TRUE(in.good()) << "missing " << HashFile() << " (run once with IE_UPDATE_GOLDEN=1 and check the sheet)";
  std::string line;
  int32_t checked = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream is(line);
    int32_t v = 0;
    std::string hex;
    is >> v >> hex;
    EXPECT_EQ(hashes[v], std::stoull(hex, nullptr, 16)) << "middle frame of effect " << v << " changed";
    ++checked;
  }
  EXPECT_EQ(checked, 227);
}

// Every effect draws the frame for any progress without reading outside
// frames of odd or tiny sizes (1-pixel bands, zero-size pieces).
TEST(TransitionEffects, OddAndTinyFrames) {
  for (const auto& [w, h] : {std::pair{7, 5}, std::pair{2, 9}, std::pair{33, 2}}) {
    auto src = Picture(w, h, false);
    auto tgt = Picture(w, h, true);
    TIEBitmap full;
    full.CopyFromTBitmap(src.get());
    for (int32_t v = 1; v <= 227; ++v) {
      SCOPED_TRACE(testing::Message() << "effect " << v << " at " << w << " x " << h);
      TIETransitionEngine e(nullptr);
      e.SetTransition(static_cast<TIETransitionType>(v));
      e.SetFullImage(&full);
      e.SetEndRect(TRect{1, 1, w, h});
      e.PrepareBitmap(src.get(), tgt.get());
      TBitmap out;
      for (float p : {0.f, 13.f, 50.f, 77.f, 100.f}) e.CreateBitmap(p, &out);
      EXPECT_EQ(out.Width(), w);
    }
  }
}

// Rows drawn on several threads give the same frames as one thread: every
// effect with the thread threshold lowered so that even this small frame is
// split into pieces.
TEST(TransitionEffects, ThreadsDrawTheSameFrames) {
  auto src = Picture(kW, kH, false);
  auto tgt = Picture(kW, kH, true);
  TIEBitmap full;
  full.CopyFromTBitmap(src.get());
  std::map<int32_t, Frames> single;
  for (int32_t v = 1; v <= 227; ++v) single[v] = Render(v, *src, *tgt, full);
  struct Restore {
    ~Restore() { IESetMinBandWork(0); }
  } restore;
  IESetMinBandWork(1);
  for (int32_t v = 1; v <= 227; ++v) {
    SCOPED_TRACE(testing::Message() << "effect " << v);
    Frames f = Render(v, *src, *tgt, full);
    EXPECT_TRUE(SamePixels(*f.f0, *single[v].f0));
    EXPECT_TRUE(SamePixels(*f.f50, *single[v].f50));
    EXPECT_TRUE(SamePixels(*f.f100, *single[v].f100));
  }
}
