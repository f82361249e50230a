// Merging layers: the merge engine against an independent composite of the
// same layers (tests/data/views/make_merge_reference.py), the view's merges
// and flattening every layer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "viewfixture.h"
#include "tests/support/failingreads.h"
#include "tests/support/temporaryfolder.h"
#include "tests/support/testdata.h"

using namespace ie;
using namespace viewtest;

namespace {

std::string MergeData(const std::string& name) {
  return testsupport::TestDataPath("views/merge/" + name);
}

// A binary PPM (into ie24RGB rows, blue first) or PGM (into ie8g); false when
// the file is missing.
bool LoadPNM(const std::string& path, TIEBitmap* b) {
  std::ifstream f(path, std::ios::binary);
  std::string magic;
  int w = 0, h = 0, maxval = 0;
  if (!(f >> magic >> w >> h >> maxval)) return false;
  f.get();
  const bool colour = magic == "P6";
  b->Allocate(w, h, colour ? ie24RGB : ie8g);
  std::vector<uint8_t> row(static_cast<size_t>(w) * (colour ? 3 : 1));
  for (int32_t y = 0; y < h; ++y) {
    f.read(reinterpret_cast<char*>(row.data()), static_cast<std::streamsize>(row.size()));
    auto* d = static_cast<uint8_t*>(b->GetScanLine(y));
    for (int32_t x = 0; x < w; ++x) {
      if (!colour) {
        d[x] = row[static_cast<size_t>(x)];
        continue;
      }
      for (int c = 0; c < 3; ++c) d[3 * x + c] = row[static_cast<size_t>(3 * x + 2 - c)];
    }
  }
  return static_cast<bool>(f);
}

std::vector<uint8_t> Rows(TIEBitmap* b) {
  std::vector<uint8_t> out;
  const int64_t n = (static_cast<int64_t>(b->Width()) * b->BitCount() + 7) / 8;
  for (int32_t y = 0; y < b->Height(); ++y) {
    const auto* r = static_cast<const uint8_t*>(b->GetScanLine(y));
    out.insert(out.end(), r, r + n);
  }
  return out;
}

struct LayerSpec {
  int32_t x, y, t;
  bool mask;
};
struct MergeCase {
  const char* name;
  std::vector<LayerSpec> layers;
  int32_t lower, upper;
};

// The cases of make_merge_reference.py (positions, transparency, masks).
const MergeCase kCases[] = {
    {"canvas", {{0, 0, 255, false}, {-20, 10, 180, false}}, 0, 1},
    {"union_mask", {{0, 0, 255, false}, {10, 10, 255, false}, {60, 45, 128, false}, {65, 40, 255, true}}, 1, 2},
    {"zero_alpha", {{0, 0, 255, false}, {8, 6, 255, false}}, 0, 1},
    {"opaque", {{0, 0, 255, false}, {4, 4, 255, false}}, 0, 1},
};

// The case's layers in the view (layer 0 replaced).
void BuildCase(TRedarAzView* v, const MergeCase& c) {
  v->SetBackground(static_cast<TColor>(30 | (60 << 8) | (90 << 16)));
  for (size_t i = 0; i < c.layers.size(); ++i) {
    const std::string base = std::string(c.name) + "_l" + std::to_string(i);
    auto b = std::make_unique<TIEBitmap>();
    ASSERT_TRUE(LoadPNM(MergeData(base + ".ppm"), b.get()));
    TIEBitmap alpha;
    if (LoadPNM(MergeData(base + "_alpha.pgm"), &alpha)) {
      b->AlphaChannel()->Assign(&alpha);
      b->AlphaChannel()->SetFull(false);
    }
    if (i == 0) {
      v->IEBitmap()->Assign(b.get());
    } else {
      v->LayersAdd(b.release(), false);
    }
    TIELayer* l = v->Layer(static_cast<int32_t>(i));
    l->PosX = c.layers[i].x;
    l->PosY = c.layers[i].y;
    l->Transparency = c.layers[i].t;
    l->IsMask = c.layers[i].mask;
  }
  v->Update();
}

}  // namespace

TEST(LayerMerge, EngineMatchesTheIndependentComposite) {
  for (const MergeCase& c : kCases) {
    SCOPED_TRACE(c.name);
    ShownView s(60, 60);
    BuildCase(s.view, c);
    TIEBitmap expected, expectedAlpha, got;
    ASSERT_TRUE(LoadPNM(MergeData(std::string(c.name) + "_expected.ppm"), &expected));
    const bool hasAlpha = LoadPNM(MergeData(std::string(c.name) + "_expected_alpha.pgm"), &expectedAlpha);
    s.view->LayersMergeTo(c.upper, c.lower, &got);  // order does not matter
    ASSERT_EQ(got.Width(), expected.Width());
    ASSERT_EQ(got.Height(), expected.Height());
    EXPECT_EQ(got.PixelFormat(), ie24RGB);
    EXPECT_TRUE(Rows(&got) == Rows(&expected));
    ASSERT_EQ(got.HasAlphaChannel(), hasAlpha);
    if (hasAlpha) {
      EXPECT_TRUE(Rows(got.AlphaChannel()) == Rows(&expectedAlpha));
    }
  }
}

TEST(LayerMerge, MergeReplacesTheLayersAndIgnoresBadIndices) {
  ShownView s(60, 60);
  BuildCase(s.view, kCases[1]);  // 4 layers, layer 3 masks layer 2
  TIEBitmap expected;
  s.view->LayersMergeTo(1, 2, &expected);
  TIEBitmap* mask = s.view->Layer(3)->Bitmap();
  // The same layer twice, or a layer that is not there: nothing happens.
  for (auto [a, b] : {std::pair{2, 2}, std::pair{1, 9}, std::pair{-1, 1}}) {
    s.view->LayersMerge(a, b, true);
    EXPECT_EQ(s.view->LayersCount(), 4);
    EXPECT_EQ(s.view->Layer(3)->Bitmap(), mask);
  }
  s.view->SetLayersSelectConstrains(false);
  s.view->Layer(1)->Locked = true;
  s.view->Layer(1)->Selectable = false;
  s.view->LayersMerge(2, 1, true);
  ASSERT_EQ(s.view->LayersCount(), 2);  // the upper layer and its mask went
  TIELayer* n = s.view->Layer(1);
  EXPECT_EQ(s.view->LayersCurrent(), 1);
  EXPECT_EQ(n->PosX, 10);
  EXPECT_EQ(n->PosY, 10);
  EXPECT_TRUE(n->Locked);
  EXPECT_FALSE(n->Selectable);
  EXPECT_TRUE(Rows(n->Bitmap()) == Rows(&expected));

  // Layer 0 merged with a layer at (-20, 10): a new layer 0 (a new GUID, so
  // a layer undo taken before cannot name it) holds the grown image and
  // stays at (0, 0); the upper layer is kept when asked.
  ShownView t(60, 60);
  BuildCase(t.view, kCases[0]);
  const TIELayerGUID oldGuid = t.view->LayerGUID(0);
  TIEBitmap want;
  t.view->LayersMergeTo(0, 1, &want);
  t.view->LayersMerge(0, 1, false);
  ASSERT_EQ(t.view->LayersCount(), 2);
  EXPECT_NE(t.view->LayerGUID(0), oldGuid);
  TIEBitmap* merged = t.view->Layer(0)->Bitmap();
  EXPECT_EQ(t.view->IEBitmap(), merged);
  EXPECT_EQ(merged->Width(), 120);
  EXPECT_EQ(t.view->Layer(0)->PosX, 0);
  EXPECT_TRUE(Rows(merged) == Rows(&want));
}

TEST(LayerMerge, MergeAllFlattensTheRenderingAtFullSize) {
  ShownView s(50, 50);
  s.view->SetZoom(250);
  TIEBitmap* b0 = s.view->IEBitmap();
  b0->Allocate(30, 20, ie24RGB);
  b0->Fill(0x102030);
  // A half-transparent red layer hanging out left and above, a cropped
  // layer far right (it does not extend the result), a hidden layer.
  s.view->LayersAdd(10, 10, ie24RGB, -5, -4);
  s.view->CurrentLayer()->Bitmap()->Fill(0x0000FF);
  s.view->CurrentLayer()->Transparency = 128;
  s.view->LayersAdd(10, 10, ie24RGB, 100, 0);
  s.view->CurrentLayer()->Cropped = true;
  s.view->LayersAdd(4, 4, ie24RGB, 20, 10);
  s.view->CurrentLayer()->Visible = false;
  s.view->SetBackground(clWhite);
  const double zoom = s.view->Zoom();
  TIEBitmap drawn;
  s.view->LayersDrawTo(&drawn);
  EXPECT_EQ(s.view->Zoom(), zoom);  // the geometry came back
  s.view->LayersMergeAll();
  ASSERT_EQ(s.view->LayersCount(), 1);
  TIEBitmap* r = s.view->IEBitmap();
  ASSERT_EQ(r->Width(), 35);
  ASSERT_EQ(r->Height(), 24);
  EXPECT_EQ(drawn.PixelFormat(), ie24RGB);
  EXPECT_TRUE(Rows(r) == Rows(&drawn));
  auto px = [&](int32_t x, int32_t y) { return r->GetPixels_ie24RGB(x, y); };
  // Background above-left of every layer, layer 0 shifted by the overhangs,
  // the red layer blended half-way over background and image.
  EXPECT_EQ(px(34, 0).r, 255);
  EXPECT_EQ(px(20, 10).r, 0x30);
  EXPECT_EQ(px(20, 10).b, 0x10);
  EXPECT_NEAR(px(1, 1).g, 127, 2);  // over the white background
  EXPECT_GT(px(7, 6).r, 0x80);
  EXPECT_LT(px(7, 6).g, 0x30);
  EXPECT_EQ(s.view->Zoom(), zoom);
}

// A layer kept in a temporary file whose row cannot be read: flattening
// raises the read error (the folder and the system's reason) and keeps the
// layers, instead of answering with a partly drawn picture; the picture
// drawn for a layers save the same.
TEST(LayerMerge, ALayerRowThatCannotBeReadFailsTheFlattening) {
  testsupport::TTemporaryFolder temp;
  const std::string folder = temp.Folder();
  const std::vector<std::pair<const char*, bool>> uses = {{"LayersDrawTo", false}, {"LayersMergeAll", true}};
  for (const auto& [what, mergeAll] : uses) {
    SCOPED_TRACE(what);
    ShownView s(50, 50);
    TIEBitmap* b0 = s.view->IEBitmap();
    b0->Allocate(30, 20, ie24RGB);
    b0->Fill(0x102030);
    s.view->LayersAdd(10, 10, ie24RGB, 4, 4);
    TIEBitmap* upper = s.view->CurrentLayer()->Bitmap();
    upper->SetMinFileSize(0);
    upper->SetLocation(ieFile);
    ASSERT_TRUE(upper->Allocate(10, 10, ie24RGB));
    ASSERT_EQ(upper->Location(), ieFile);
    upper->Fill(0x0000FF);
    upper->GetScanLine(0);  // the rows drawn after it are read from the file
    TIEBitmap drawn;
    try {
      testsupport::TFailingReads eio(folder, 1);
      if (mergeAll)
        s.view->LayersMergeAll();
      else
        s.view->LayersDrawTo(&drawn);
      ADD_FAILURE() << "nothing raised";
    } catch (const EReadError& e) {
      EXPECT_EQ(e.Message(), "Cannot read a temporary file in \"" + folder + "\". Input/output error");
    }
    ASSERT_EQ(s.view->LayersCount(), 2);
    EXPECT_EQ(s.view->Layer(1)->Bitmap()->GetPixels_ie24RGB(5, 5).r, 0xFF);
  }
}
