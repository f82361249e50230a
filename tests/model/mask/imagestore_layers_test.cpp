// Layered images of the image store: rectangles over the image under them,
// read back as the picture they make (whole, by rows, as raw bits, through
// the stream), turned into ordinary images when written into, and costing
// their rectangles only.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "imaging/model/iebitmap.h"
#include "imaging/model/imagestore.h"
#include "platform/core/streams.h"
#include "tests/support/bitmap_patterns.h"

using namespace ie;

namespace {

// A reference screen composed in memory, as the store must give it.
struct TScreen {
  TIEBitmap Pixels;
  TScreen(int32_t W, int32_t H, TRGB Bg, uint8_t Alpha) {
    Pixels.Allocate(W, H, ie24RGB);
    Pixels.Fill(IERGBToColor(Bg));
    Pixels.AlphaChannel()->Fill(Alpha);
  }
  // Grown to W x H: the new part the background, opaque.
  void Grow(int32_t W, int32_t H, TRGB Bg) {
    TIEBitmap old;
    old.Assign(&Pixels);
    Pixels.Allocate(W, H, ie24RGB);
    Pixels.Fill(IERGBToColor(Bg));
    Pixels.AlphaChannel()->Fill(255);
    for (int32_t y = 0; y < old.Height(); ++y)
      for (int32_t x = 0; x < old.Width(); ++x) {
        Pixels.SetPixels_ie24RGB(x, y, old.GetPixels(x, y));
        Pixels.SetAlpha(x, y, old.GetAlpha(x, y));
      }
  }
  void Lay(const TIEStorePatch& P) {
    for (int32_t y = 0; y < P.Pixels->Height(); ++y)
      for (int32_t x = 0; x < P.Pixels->Width(); ++x) {
        const int32_t sx = P.X + x, sy = P.Y + y;
        if (sx < 0 || sy < 0 || sx >= Pixels.Width() || sy >= Pixels.Height()) continue;
        Pixels.SetPixels_ie24RGB(sx, sy, P.Pixels->GetPixels(x, y));
        Pixels.SetAlpha(sx, sy, P.Pixels->HasAlphaChannel() ? P.Pixels->GetAlpha(x, y) : 255);
      }
  }
};

// Differences of colour or alpha between a bitmap and the reference.
int Differences(TIEBitmap& Got, TIEBitmap& Want) {
  if (Got.Width() != Want.Width() || Got.Height() != Want.Height() || !Got.HasAlphaChannel()) return -1;
  int bad = 0;
  for (int32_t y = 0; y < Want.Height(); ++y)
    for (int32_t x = 0; x < Want.Width(); ++x)
      if (Got.GetPixels(x, y) != Want.GetPixels(x, y) || Got.GetAlpha(x, y) != Want.GetAlpha(x, y)) ++bad;
  return bad;
}

// Rows First .. First + Count - 1 read through MapRows against the reference.
int RowDifferences(TIEVirtualImageList& Store, void* Image, TIEBitmap& Want, int32_t First, int32_t Count) {
  const int32_t W = Want.Width();
  auto* colour = static_cast<uint8_t*>(Store.MapRows(Image, false, First, Count, TIEDataAccess{iedRead}));
  auto* alpha = static_cast<uint8_t*>(Store.MapRows(Image, true, First, Count, TIEDataAccess{iedRead}));
  if (!colour || !alpha) return -1;
  int bad = 0;
  const int64_t rl = IEBitmapRowLen(W, 24, 32), arl = IEBitmapRowLen(W, 8, 32);
  for (int32_t y = First; y < First + Count; ++y) {
    const int32_t k = First + Count - 1 - y;  // the last row first
    if (std::memcmp(colour + rl * k, Want.ScanLine(y), static_cast<size_t>(3 * W)) != 0) ++bad;
    if (std::memcmp(alpha + arl * k, Want.AlphaChannel()->ScanLine(y), static_cast<size_t>(W)) != 0) ++bad;
  }
  Store.UnMapRows(colour);
  Store.UnMapRows(alpha);
  return bad;
}

// A chain of frames, each with a few random rectangles (some transparent
// in places, one larger screen on the way, one rectangle past the edges),
// read back every way the store hands an image out: whole, by rows, as raw
// bits, through the stream; the images under one deleted on the way.
TEST(LayeredImages, ReadBackAsThePictureTheyMakeEveryWay) {
  TIEVirtualImageList store("layers", true);
  store.SetMaxBytesInMemory(4096);  // larger images are composed for each read
  std::mt19937 rnd(7);
  const TRGB bg{10, 20, 30};
  int32_t W = 37, H = 23;
  TScreen screen(W, H, bg, 0);
  std::vector<void*> images;
  std::vector<std::unique_ptr<TIEBitmap>> wants;
  void* under = nullptr;
  for (int frame = 0; frame < 12; ++frame) {
    if (frame == 6) {
      W = 45;
      H = 29;
      screen.Grow(W, H, bg);
    }
    std::vector<std::unique_ptr<TIEBitmap>> pixels;
    std::vector<TIEStorePatch> patches;
    for (int k = 0; k < 3; ++k) {
      const int32_t pw = 1 + static_cast<int32_t>(rnd() % 20), ph = 1 + static_cast<int32_t>(rnd() % 15);
      auto b = ie::test::Pattern(pw, ph, ie24RGB, static_cast<uint32_t>(frame * 10 + k));
      if (k == 1) {
        TIEBitmap* a = b->AlphaChannel();
        for (int32_t y = 0; y < ph; ++y)
          for (int32_t x = 0; x < pw; ++x) a->SetPixels_ie8(x, y, static_cast<uint8_t>((x + y) % 3 == 0 ? 0 : 255));
        a->SetFull(false);
      }
      const int32_t px = static_cast<int32_t>(rnd() % static_cast<uint32_t>(W + 4)) - 4;
      const int32_t py = static_cast<int32_t>(rnd() % static_cast<uint32_t>(H + 4)) - 4;
      patches.push_back(TIEStorePatch{px, py, b.get()});
      pixels.push_back(std::move(b));
    }
    for (const TIEStorePatch& p : patches) screen.Lay(p);
    void* image = store.AddLayeredImage(under, W, H, bg, patches);
    ASSERT_NE(image, nullptr) << frame;
    EXPECT_TRUE(store.IsLayered(image));
    images.push_back(image);
    wants.push_back(std::make_unique<TIEBitmap>());
    wants.back()->Assign(&screen.Pixels);
    under = image;
  }
  // Images under others may go: what lies over them stays.
  store.Delete(images[3]);
  images[3] = nullptr;
  for (size_t i = 0; i < images.size(); ++i) {
    if (images[i] == nullptr) continue;
    SCOPED_TRACE("frame " + std::to_string(i));
    TIEBitmap got;
    store.CopyToIEBitmap(images[i], &got);
    EXPECT_EQ(Differences(got, *wants[i]), 0);
    EXPECT_EQ(RowDifferences(store, images[i], *wants[i], 0, wants[i]->Height()), 0);
    EXPECT_EQ(RowDifferences(store, images[i], *wants[i], 5, 7), 0);
    TIEBitmap* lent = store.GetBitmap(images[i]);
    ASSERT_NE(lent, nullptr);
    EXPECT_EQ(Differences(*lent, *wants[i]), 0);
    store.ReleaseBitmap(lent, false);
    // Raw bits: the block as an ordinary image keeps it.
    const int32_t w = wants[i]->Width(), h = wants[i]->Height();
    const auto* bits = static_cast<const uint8_t*>(store.GetImageBits(images[i]));
    ASSERT_NE(bits, nullptr);
    EXPECT_EQ(std::memcmp(bits + IEBitmapRowLen(w, 24, 32) * (h - 1), wants[i]->ScanLine(0), static_cast<size_t>(3 * w)),
              0);
  }
  // Through the stream, and as ordinary images after it.
  TMemoryStream s;
  store.SaveToStream(&s);
  s.SetPosition(0);
  TIEVirtualImageList back("back", true);
  ASSERT_TRUE(back.LoadFromStream(&s));
  ASSERT_EQ(back.GetImageCount(), 11);
  int32_t at = 0;
  for (size_t i = 0; i < images.size(); ++i) {
    if (images[i] == nullptr) continue;
    TIEBitmap got;
    void* image = back.GetImageFromIndex(at++);
    EXPECT_FALSE(back.IsLayered(image));
    back.CopyToIEBitmap(image, &got);
    EXPECT_EQ(Differences(got, *wants[i]), 0) << "frame " << i << " read back from the stream";
  }
}

// Written into, a layered image becomes an ordinary one with a block of its
// own: mapped for writing it keeps its pixels, and written whole it takes
// the new ones; the images over it keep theirs.
TEST(LayeredImages, WritingMakesAnOrdinaryImage) {
  TIEVirtualImageList store("layers", true);
  const TRGB bg{200, 100, 50};
  auto spot = ie::test::Pattern(4, 3, ie24RGB, 3);
  void* a = store.AddLayeredImage(nullptr, 16, 12, bg, {TIEStorePatch{2, 2, spot.get()}});
  void* b = store.AddLayeredImage(a, 16, 12, bg, {TIEStorePatch{9, 7, spot.get()}});
  ASSERT_TRUE(a && b);
  TIEBitmap wantA, wantB;
  store.CopyToIEBitmap(a, &wantA);
  store.CopyToIEBitmap(b, &wantB);
  void* rows = store.MapRows(a, false, 0, 12, TIEDataAccess{iedRead, iedWrite});
  ASSERT_NE(rows, nullptr);
  store.UnMapRows(rows);
  EXPECT_FALSE(store.IsLayered(a));
  TIEBitmap got;
  store.CopyToIEBitmap(a, &got);
  EXPECT_EQ(Differences(got, wantA), 0);
  store.CopyToIEBitmap(b, &got);
  EXPECT_EQ(Differences(got, wantB), 0);
  // Written whole with a picture of another size.
  auto other = ie::test::Pattern(5, 5, ie24RGB, 9);
  store.CopyFromIEBitmap(b, other.get());
  EXPECT_FALSE(store.IsLayered(b));
  store.CopyToIEBitmap(b, &got);
  EXPECT_EQ(got.Width(), 5);
  EXPECT_EQ(got.GetPixels(4, 4), other->GetPixels(4, 4));
  // Only layered images of the same store lie under others, never a larger one.
  EXPECT_EQ(store.AddLayeredImage(a, 16, 12, bg, {}), nullptr);
  void* big = store.AddLayeredImage(nullptr, 20, 20, bg, {});
  EXPECT_EQ(store.AddLayeredImage(big, 16, 12, bg, {}), nullptr);
  EXPECT_EQ(store.AddLayeredImage(nullptr, 0, 12, bg, {}), nullptr);
}

// Frames of a few pixels on a screen of 16384 x 16384 (a whole image would
// be 1 GiB of colour and alpha): the store grows by their rectangles only,
// rows read back where they are, and the room of images deleted is used
// again.
TEST(LayeredImages, CostTheirRectanglesOnly) {
  TIEVirtualImageList store("layers", true);
  const int32_t S = 16384;
  const int64_t before = store.StoreSize();
  auto dot = ie::test::Pattern(2, 2, ie24RGB, 5);
  std::vector<void*> frames;
  void* under = nullptr;
  for (int i = 0; i < 50; ++i) {
    under = store.AddLayeredImage(under, S, S, TRGB{}, {TIEStorePatch{i * 300, i * 311, dot.get()}});
    ASSERT_NE(under, nullptr);
    frames.push_back(under);
  }
  EXPECT_EQ(store.StoreSize(), before);  // 50 x 16 bytes fit the first allocation
  const int32_t y = 49 * 311;
  auto* colour = static_cast<uint8_t*>(store.MapRows(frames.back(), false, y, 2, TIEDataAccess{iedRead}));
  auto* alpha = static_cast<uint8_t*>(store.MapRows(frames.back(), true, y, 2, TIEDataAccess{iedRead}));
  ASSERT_TRUE(colour && alpha);
  const int64_t arl = IEBitmapRowLen(S, 8, 32);
  EXPECT_EQ(alpha[arl + 49 * 300], 255);  // row y (the second of the range: the last row first)
  EXPECT_EQ(alpha[arl + 49 * 300 + 2], 0);
  EXPECT_EQ(std::memcmp(colour + IEBitmapRowLen(S, 24, 32) + 3 * 49 * 300, dot->ScanLine(0), 6), 0);
  store.UnMapRows(colour);
  store.UnMapRows(alpha);
  const int64_t inUse = store.InsertPosition();
  for (void* f : frames) store.Delete(f);
  under = nullptr;
  for (int i = 0; i < 50; ++i) under = store.AddLayeredImage(under, S, S, TRGB{}, {TIEStorePatch{i, i, dot.get()}});
  EXPECT_EQ(store.InsertPosition(), inUse);
}

}  // namespace
