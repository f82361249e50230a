// The disk-backed image store: block sizes, mapping limit, shared bitmaps,
// free space, the stream and concurrent use.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "imaging/model/filebuffer.h"
#include "imaging/model/fileutils.h"
#include "imaging/model/iebitmap.h"
#include "imaging/model/imagestore.h"
#include "platform/core/exceptions.h"
#include "platform/core/streams.h"
#include "platform/graphics/bitmap.h"
#include "tests/support/bitmap_patterns.h"
#include "tests/support/externaltools.h"
#include "tests/support/failingfiles.h"
#include "tests/support/failingreads.h"

using namespace ie;

namespace {

// A bitmap of the shared test pattern (seeded); an ie8p palette whose blue is
// the seed, and an alpha channel of its own pattern when asked.
std::unique_ptr<TIEBitmap> MakeBitmap(int32_t w, int32_t h, TIEPixelFormat pf, int seed, bool alpha = false) {
  auto b = test::Pattern(w, h, pf, static_cast<uint32_t>(seed));
  if (pf == ie8p)
    for (int i = 0; i < 256; ++i) b->SetPalette(i, TRGB{uint8_t(i), uint8_t(255 - i), uint8_t(seed)});
  if (alpha) {
    TIEBitmap* a = b->AlphaChannel();
    for (int32_t y = 0; y < h; ++y) {
      auto* row = static_cast<uint8_t*>(a->GetScanLine(y));
      for (int32_t x = 0; x < w; ++x) row[x] = static_cast<uint8_t>(x + y + seed);
    }
    a->SetFull(false);
  }
  return b;
}

bool SamePixels(TIEBitmap* a, TIEBitmap* b) {
  if (a->Width() != b->Width() || a->Height() != b->Height() || a->PixelFormat() != b->PixelFormat()) return false;
  const int64_t bytes = (int64_t{a->Width()} * a->BitCount() + 7) / 8;
  for (int32_t y = 0; y < a->Height(); ++y)
    if (std::memcmp(a->GetScanLine(y), b->GetScanLine(y), static_cast<size_t>(bytes)) != 0) return false;
  if (a->HasAlphaChannel() != b->HasAlphaChannel()) return false;
  if (a->HasAlphaChannel()) return SamePixels(a->AlphaChannelOpt(), b->AlphaChannelOpt());
  return true;
}

}  // namespace

TEST(ImageStore, BlockSizesFollowTheGeometry) {
  TIEVirtualImageList store("ILIST", false);
  struct Case {
    TIEPixelFormat pf;
    bool alpha;
    int64_t size;
  } cases[] = {{ie24RGB, false, 30000}, {ie24RGB, true, 40001}, {ie8p, false, 10768}, {ie1g, false, 1600}};
  for (const auto& c : cases) {
    auto b = MakeBitmap(100, 100, c.pf, 1, c.alpha);
    void* h = store.AddIEBitmap(b.get());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(static_cast<TIEVirtualImageInfo*>(h)->size, c.size) << int(c.pf) << " " << c.alpha;
  }
  EXPECT_EQ(TIEVirtualImageList::BlockSize(1 << 30, 2147483647, 48, ie48RGB, true), -1) << "size overflow refused";
}

TEST(ImageStore, RoundTripsPixelsPaletteAndAlpha) {
  TIEVirtualImageList store("ILIST", true);
  for (TIEPixelFormat pf : {ie24RGB, ie8p, ie8g, ie1g, ie48RGB}) {
    auto src = MakeBitmap(37, 21, pf, 5, pf == ie24RGB);
    void* h = store.AddIEBitmap(src.get());
    ASSERT_NE(h, nullptr);
    TIEBitmap back;
    store.CopyToIEBitmap(h, &back);
    EXPECT_TRUE(SamePixels(src.get(), &back)) << int(pf);
    if (pf == ie8p) {
      EXPECT_EQ(back.GetPalette(200).g, 55);
    }
  }
  // An alpha channel stored while Full comes back as no alpha channel.
  auto full = MakeBitmap(10, 10, ie24RGB, 0);
  full->AlphaChannel()->SetFull(true);
  void* h = store.AddIEBitmap(full.get());
  TIEBitmap back;
  store.CopyToIEBitmap(h, &back);
  EXPECT_FALSE(back.HasAlphaChannel());
  EXPECT_EQ(store.GetAlphaBits(h), nullptr);
}

TEST(ImageStore, MapsAtMostElevenAndEvictsTheLeastRecentlyUsed) {
  TIEVirtualImageList store("ILIST", true);
  std::vector<void*> h;
  auto b = MakeBitmap(16, 16, ie24RGB, 0);
  for (int i = 0; i < 12; ++i) h.push_back(store.AddIEBitmap(b.get()));
  // Each add maps its block; before the twelfth, the first is released.
  EXPECT_EQ(store.ImagesInMemory(), 11);
  EXPECT_FALSE(store.IsMapped(h[0]));
  EXPECT_TRUE(store.IsMapped(h[1]));
  // Touching image 1 makes image 2 the least recently used.
  store.GetImageBits(h[1]);
  store.GetImageBits(h[0]);
  EXPECT_TRUE(store.IsMapped(h[1]));
  EXPECT_FALSE(store.IsMapped(h[2]));
  EXPECT_EQ(store.ImagesInMemory(), 11);
}

// The mapped blocks stay within the byte budget (the least recently used
// go); images larger than the budget are written through to the store,
// never mapped whole while they are added, and read back unchanged in every
// layout (palette and alpha too).
TEST(ImageStore, MappedBytesStayWithinTheBudget) {
  TIEVirtualImageList store("ILIST", true);
  auto small = MakeBitmap(64, 64, ie24RGB, 1);  // a block of 12288 bytes
  store.SetMaxBytesInMemory(3 * 12288);
  std::vector<void*> h;
  for (int i = 0; i < 5; ++i) h.push_back(store.AddIEBitmap(small.get()));
  EXPECT_EQ(store.ImagesInMemory(), 3);
  EXPECT_EQ(store.BytesInMemory(), 3 * 12288);
  EXPECT_FALSE(store.IsMapped(h[1]));
  EXPECT_TRUE(store.IsMapped(h[4]));

  store.SetMaxBytesInMemory(1000);
  for (TIEPixelFormat pf : {ie24RGB, ie8p, ie1g}) {
    auto big = MakeBitmap(700, 900, pf, 7, pf == ie24RGB);  // 1.9 MB with alpha: written in pieces
    void* b = store.AddIEBitmap(big.get());
    ASSERT_NE(b, nullptr) << int(pf);
    EXPECT_FALSE(store.IsMapped(b));
    EXPECT_LE(store.BytesInMemory(), 1000);
    TIEBitmap back;
    store.CopyToIEBitmap(b, &back);
    EXPECT_TRUE(SamePixels(big.get(), &back)) << int(pf);
    if (pf == ie8p) {
      EXPECT_EQ(back.GetPalette(200).g, 55);
    }
    if (pf == ie24RGB) {
      ASSERT_TRUE(back.HasAlphaChannel());
      EXPECT_EQ(back.AlphaChannel()->GetPixels_ie8(699, 899), static_cast<uint8_t>(699 + 899 + 7));
    }
  }
  // The small images written before are still there.
  TIEBitmap first;
  store.CopyToIEBitmap(h[0], &first);
  EXPECT_TRUE(SamePixels(small.get(), &first));
}

// Rows of an image mapped a band at a time: the band holds its last row
// first, writes reach the block (the image's own mapping goes back first),
// alpha rows written make the alpha channel count, a band mapped only for
// reading changes nothing, and rows outside the image map to nothing.
TEST(ImageStore, MapsBandsOfRowsForReadingAndWriting) {
  TIEVirtualImageList store("ILIST", true);
  auto b = MakeBitmap(5, 4, ie24RGB, 3, true);
  b->AlphaChannel()->Fill(255);
  b->AlphaChannel()->SetFull(true);
  void* image = store.AddIEBitmap(b.get());
  ASSERT_NE(image, nullptr);
  const int64_t rl = IEBitmapRowLen(5, 24, 32);
  auto* colour = static_cast<uint8_t*>(store.MapRows(image, false, 1, 2, TIEDataAccess{iedRead, iedWrite}));
  ASSERT_NE(colour, nullptr);
  // Row 2 first, then row 1.
  EXPECT_EQ(std::memcmp(colour, b->ScanLine(2), 15), 0);
  EXPECT_EQ(std::memcmp(colour + rl, b->ScanLine(1), 15), 0);
  colour[rl] = 0xAB;  // row 1, pixel 0, blue
  store.UnMapRows(colour);
  auto* alpha = static_cast<uint8_t*>(store.MapRows(image, true, 3, 1, TIEDataAccess{iedRead, iedWrite}));
  ASSERT_NE(alpha, nullptr);
  EXPECT_EQ(alpha[4], 255);
  alpha[4] = 7;
  store.UnMapRows(alpha);
  auto* read = static_cast<uint8_t*>(store.MapRows(image, false, 0, 4, TIEDataAccess{iedRead}));
  ASSERT_NE(read, nullptr);
  read[0] = 0xCD;  // row 3: not written back
  store.UnMapRows(read);
  TIEBitmap back;
  store.CopyToIEBitmap(image, &back);
  EXPECT_EQ(back.GetPixels(0, 1).b, 0xAB);
  EXPECT_EQ(back.GetPixels(0, 3).b, b->GetPixels(0, 3).b);
  ASSERT_TRUE(back.HasAlphaChannel());
  EXPECT_EQ(back.GetAlpha(4, 3), 7);
  EXPECT_EQ(back.GetAlpha(4, 2), 255);
  EXPECT_EQ(store.MapRows(image, false, 3, 2, TIEDataAccess{iedRead}), nullptr);
  EXPECT_EQ(store.MapRows(image, false, -1, 1, TIEDataAccess{iedRead}), nullptr);
  void* opaque = store.AddIEBitmap(MakeBitmap(5, 4, ie24RGB, 3).get());
  EXPECT_EQ(store.MapRows(opaque, true, 0, 1, TIEDataAccess{iedRead}), nullptr);
}

TEST(ImageStore, HandsOutOneSharedBitmapPerImage) {
  TIEVirtualImageList store("ILIST", false);
  auto src = MakeBitmap(20, 10, ie24RGB, 3);
  void* h = store.AddIEBitmap(src.get());
  TIEBitmap* a = store.GetBitmap(h);
  TIEBitmap* b = store.GetBitmap(h);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_TRUE(SamePixels(a, src.get()));
  store.ReleaseBitmap(a, false);
  EXPECT_EQ(static_cast<TIEVirtualImageInfo*>(h)->inUse, 1);
  // A change written back by the last release reaches the store.
  static_cast<uint8_t*>(b->GetScanLine(0))[0] = 0xAB;
  store.ReleaseBitmap(b, true);
  EXPECT_EQ(static_cast<TIEVirtualImageInfo*>(h)->inUse, 0);
  TIEBitmap back;
  store.CopyToIEBitmap(h, &back);
  EXPECT_EQ(static_cast<uint8_t*>(back.GetScanLine(0))[0], 0xAB);
  store.ReleaseBitmap(&back, false);  // not handed out: nothing
}

TEST(ImageStore, WritingBackAnotherFormatMovesTheImageToANewBlock) {
  TIEVirtualImageList store("ILIST", false);
  auto src = MakeBitmap(30, 30, ie8g, 3);
  void* h = store.AddIEBitmap(src.get());
  auto pal = MakeBitmap(30, 30, ie8p, 9);
  store.CopyFromIEBitmap(h, pal.get());
  EXPECT_EQ(static_cast<TIEVirtualImageInfo*>(h)->size, 32 * 30 + 768);
  TIEBitmap back;
  store.CopyToIEBitmap(h, &back);
  EXPECT_TRUE(SamePixels(pal.get(), &back));
  EXPECT_EQ(back.GetPalette(3).b, 3);
}

TEST(ImageStore, RefusedWriteBackKeepsTheImageInItsOwnBlock) {
  // A handed-out bitmap that the caller emptied cannot be stored: the image
  // keeps its block, and the next image added goes elsewhere.
  TIEVirtualImageList store("ILIST", false);
  auto first = MakeBitmap(20, 10, ie24RGB, 1, true);
  void* h1 = store.AddIEBitmap(first.get());
  TIEBitmap* out = store.GetBitmap(h1);
  ASSERT_NE(out, nullptr);
  out->FreeImage(true);
  store.ReleaseBitmap(out, true);
  auto second = MakeBitmap(20, 10, ie24RGB, 77, true);
  void* h2 = store.AddIEBitmap(second.get());
  EXPECT_NE(store.GetImageFilePos(h2), store.GetImageFilePos(h1));
  EXPECT_EQ(store.GetImageWidth(h1), 20);

  TMemoryStream ms;
  store.SaveToStream(&ms);
  TIEVirtualImageList copy("ICACHE", false);
  ms.SetPosition(0);
  ASSERT_TRUE(copy.LoadFromStream(&ms));
  for (TIEVirtualImageList* s : {&store, &copy}) {
    TIEBitmap back1, back2;
    s->CopyToIEBitmap(s->GetImageFromIndex(0), &back1);
    s->CopyToIEBitmap(s->GetImageFromIndex(1), &back2);
    EXPECT_TRUE(SamePixels(first.get(), &back1)) << (s == &store ? "store" : "reloaded");
    EXPECT_TRUE(SamePixels(second.get(), &back2)) << (s == &store ? "store" : "reloaded");
  }
}

TEST(ImageStore, FreeSpaceIsReusedUntilTheStoreGrowsAndDeletingAllShrinksIt) {
  TIEVirtualImageList store("ILIST", false);
  auto b = MakeBitmap(100, 100, ie24RGB, 0);
  void* h1 = store.AddIEBitmap(b.get());
  void* h2 = store.AddIEBitmap(b.get());
  store.Delete(h1);
  void* h3 = store.AddIEBitmap(b.get());
  EXPECT_EQ(store.GetImageFilePos(h3), 0) << "first fit reuses the freed block";
  store.Delete(h3);
  // Growing the store discards the free list.
  for (int i = 0; i < 10; ++i) store.AddIEBitmap(b.get());
  EXPECT_GT(store.StoreSize(), 262144);
  void* h4 = store.AddIEBitmap(b.get());
  EXPECT_GT(store.GetImageFilePos(h4), 0);
  EXPECT_EQ(store.FindImageIndex(h2), 0);
  while (store.GetImageCount() > 0) store.Delete(store.GetImageFromIndex(0));
  EXPECT_EQ(store.StoreSize(), 262144);
  EXPECT_EQ(store.InsertPosition(), 0);
}

TEST(ImageStore, AddReturnsNilWhenTheBlockCannotBeMapped) {
  TIEVirtualImageList store("ILIST", false);
  auto b = MakeBitmap(200, 200, ie24RGB, 0);
  ie::detail::IESetAllocationLimitForTests(1000);
  void* h = store.AddIEBitmap(b.get());
  ie::detail::IESetAllocationLimitForTests(-1);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(store.GetImageCount(), 0);
  void* ok = store.AddIEBitmap(b.get());
  EXPECT_EQ(store.GetImageFilePos(ok), 0) << "the refused block was given back";
}

TEST(ImageStore, SavedAndReloadedStoreIsEqual) {
  TIEVirtualImageList store("ILIST", true);
  std::vector<std::unique_ptr<TIEBitmap>> src;
  src.push_back(MakeBitmap(17, 9, ie24RGB, 1, true));
  src.push_back(MakeBitmap(40, 3, ie8p, 2));
  src.push_back(MakeBitmap(33, 12, ie1g, 3));
  for (auto& b : src) store.AddIEBitmap(b.get());
  store.Delete(store.GetImageFromIndex(1));  // leaves a hole
  store.AddIEBitmap(src[1].get());
  store.SetImageOriginalWidth(store.GetImageFromIndex(0), 1700);
  TIEBitmap* out = store.GetBitmap(store.GetImageFromIndex(0));  // saved while handed out
  TMemoryStream ms;
  store.SaveToStream(&ms);
  store.ReleaseBitmap(out, false);

  TIEVirtualImageList copy("ICACHE", false);
  ms.SetPosition(0);
  ASSERT_TRUE(copy.LoadFromStream(&ms));
  ASSERT_EQ(copy.GetImageCount(), 3);
  int64_t pos = 0;
  const int order[] = {0, 2, 1};
  for (int i = 0; i < 3; ++i) {
    void* h = copy.GetImageFromIndex(i);
    EXPECT_EQ(copy.GetImageFilePos(h), pos);
    pos += static_cast<TIEVirtualImageInfo*>(h)->size;
    EXPECT_EQ(static_cast<TIEVirtualImageInfo*>(h)->inUse, 0);
    TIEBitmap back;
    copy.CopyToIEBitmap(h, &back);
    EXPECT_TRUE(SamePixels(src[order[i]].get(), &back)) << i;
  }
  EXPECT_EQ(copy.GetImageOriginalWidth(copy.GetImageFromIndex(0)), 1700);
  EXPECT_EQ(copy.InsertPosition(), pos);
  EXPECT_EQ(copy.GetImageWidth(copy.GetImageFromIndex(0)), 17);
}

TEST(ImageStore, MalformedStreamsAreRefusedAndLeaveTheStore) {
  TIEVirtualImageList store("ILIST", false);
  auto b = MakeBitmap(10, 10, ie24RGB, 0);
  store.AddIEBitmap(b.get());
  TMemoryStream good;
  store.SaveToStream(&good);
  std::vector<uint8_t> bytes(static_cast<size_t>(good.Size()));
  good.SetPosition(0);
  good.ReadBuffer(bytes.data(), good.Size());
  const size_t rec = 4 + 16 + 1 + 4;

  struct Case {
    const char* what;
    size_t offset;
    uint8_t value;
    size_t truncate;
    bool result;
  } cases[] = {
      {"other magic", 4, 'X', 0, false},
      {"size not matching geometry", rec + 8, 0xFF, 0, false},
      {"width grown", rec + 36, 200, 0, false},
      {"unknown pixel format", rec + 48, 77, 0, false},
      {"alpha flag not 0 or 1", rec + 32, 2, 0, false},
      {"data cut short", 0, 0, 50, false},
      {"records cut short", 0, 0, bytes.size() - rec - 20, false},
      {"count 0 keeps the store", rec - 4, 0, 0, true},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> v = bytes;
    if (c.truncate)
      v.resize(v.size() - c.truncate);
    else
      v[c.offset] = c.value;
    TMemoryStream ms;
    ms.WriteBuffer(v.data(), static_cast<int64_t>(v.size()));
    ms.SetPosition(0);
    EXPECT_EQ(store.LoadFromStream(&ms), c.result) << c.what;
    EXPECT_EQ(store.GetImageCount(), 1) << c.what;
  }
}

TEST(ImageStore, ConcurrentAddAndRead) {
  TIEVirtualImageList store("ILIST", true);
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&, t] {
      auto b = MakeBitmap(24, 16, ie24RGB, t);
      for (int i = 0; i < 150; ++i)
        if (!store.AddIEBitmap(b.get())) ++bad;
    });
  }
  std::thread reader([&] {
    TIEBitmap out;
    while (!done) {
      const int n = store.GetImageCount();
      if (n == 0) continue;
      void* h = store.GetImageFromIndex(n - 1);
      store.CopyToIEBitmap(h, &out);
      TIEBitmap* s = store.GetBitmap(h);
      if (!s || s->Width() != 24) ++bad;
      store.ReleaseBitmap(s, false);
    }
  });
  for (auto& w : writers) w.join();
  done = true;
  reader.join();
  EXPECT_EQ(bad, 0);
  ASSERT_EQ(store.GetImageCount(), 600);
  // Every image still holds its writer's pixels.
  int matched[4] = {};
  for (int i = 0; i < 600; ++i) {
    TIEBitmap back;
    store.CopyToIEBitmap(store.GetImageFromIndex(i), &back);
    for (int t = 0; t < 4; ++t) {
      auto ref = MakeBitmap(24, 16, ie24RGB, t);
      if (SamePixels(ref.get(), &back)) ++matched[t];
    }
  }
  for (int t = 0; t < 4; ++t) EXPECT_EQ(matched[t], 150);
}

TEST(ImageStore, AddsPlatformBitmapsAndRectangles) {
  TIEVirtualImageList store("ILIST", false);
  for (TPixelFormat pf : {pf24bit, pf8bit, pf1bit}) {
    TBitmap bmp(20, 6, pf);
    for (int32_t y = 0; y < 6; ++y) {
      uint8_t* row = bmp.ScanLine(y);
      const int64_t bytes = pf == pf24bit ? 60 : pf == pf8bit ? 20 : 3;
      for (int64_t k = 0; k < bytes; ++k) row[k] = static_cast<uint8_t>(k * 29 + y * 71 + 5);
    }
    void* whole = store.AddBitmap(&bmp);
    ASSERT_NE(whole, nullptr) << int(pf);
    EXPECT_EQ(store.GetImageWidth(whole), 20);
    void* h = store.AddBitmapRect(&bmp, 3, 2, 9, 3);
    ASSERT_NE(h, nullptr) << int(pf);
    EXPECT_EQ(store.GetImagePixelFormat(h), pf == pf24bit ? ie24RGB : pf == pf8bit ? ie8p : ie1g);
    TIEBitmap back;
    store.CopyToIEBitmap(h, &back);
    ASSERT_EQ(back.Width(), 9);
    ASSERT_EQ(back.Height(), 3);
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 9; ++x) {
        const uint8_t* src = bmp.ScanLine(y + 2);
        const auto* got = static_cast<const uint8_t*>(back.GetScanLine(y));
        if (pf == pf24bit) {
          EXPECT_EQ(std::memcmp(got + 3 * x, src + 3 * (x + 3), 3), 0) << x << "," << y;
        } else if (pf == pf8bit) {
          EXPECT_EQ(got[x], src[x + 3]) << x << "," << y;
        } else {
          const bool want = (src[(x + 3) / 8] >> (7 - (x + 3) % 8)) & 1;
          EXPECT_EQ(((got[x / 8] >> (7 - x % 8)) & 1) != 0, want) << x << "," << y;
        }
      }
  }
  TBitmap small(4, 4, pf24bit);
  EXPECT_EQ(store.AddBitmapRect(&small, 2, 2, 3, 1), nullptr) << "rectangle outside the bitmap";
  EXPECT_EQ(store.AddBitmapRect(&small, 0, 0, 0, 1), nullptr);
}

// A temporary folder of the test's own for the stores' backing files (the
// library's temporary path while it lives).
struct TStoreFolder {
  testsupport::TempDir Dir;
  std::string Folder = Dir.Path().string() + "/";
  std::string Saved = IETemporaryPath;
  TStoreFolder() { IETemporaryPath = Folder; }
  ~TStoreFolder() { IETemporaryPath = Saved; }
};

// A backing file that fails a read: the copy, the rows and the saved stream
// raise the reason (a save would otherwise write another picture, or a
// page twice), and once the disk reads again everything is there.
TEST(ImageStore, ABackingFileThatCannotBeReadRaisesTheReason) {
  TStoreFolder temp;
  const std::string& folder = temp.Folder;
  TIEVirtualImageList store("ILIST", true);
  store.SetMaxImagesInMemory(0);  // every image goes back to the file
  std::vector<std::unique_ptr<TIEBitmap>> pictures;
  std::vector<void*> images;
  for (int i = 0; i < 3; ++i) {
    pictures.push_back(MakeBitmap(30, 20, ie24RGB, i, i == 1));
    images.push_back(store.AddIEBitmap(pictures.back().get()));
  }
  TIEBitmap other;
  store.CopyToIEBitmap(images[2], &other);  // the others leave memory
  const std::vector<std::pair<const char*, std::function<void()>>> uses = {
      {"CopyToIEBitmap", [&] {
         TIEBitmap b;
         store.CopyToIEBitmap(images[0], &b);
       }},
      {"MapRows", [&] { store.UnMapRows(store.MapRows(images[1], false, 2, 5, TIEDataAccess{iedRead})); }},
      {"SaveToStream", [&] {
         TMemoryStream s;
         store.SaveToStream(&s);
       }},
  };
  for (const auto& [what, use] : uses) {
    SCOPED_TRACE(what);
    {
      testsupport::TFailingReads eio(folder, 1);
      try {
        use();
        ADD_FAILURE() << "nothing raised";
      } catch (const EReadError& e) {
        EXPECT_EQ(e.Message(), "Cannot read a temporary file in \"" + folder + "\". Input/output error");
      }
    }
    for (int i = 0; i < 3; ++i) {
      TIEBitmap b;
      store.CopyToIEBitmap(images[static_cast<size_t>(i)], &b);
      EXPECT_TRUE(SamePixels(&b, pictures[static_cast<size_t>(i)].get())) << i;
    }
  }
}

// A backing file that cannot change its size (ftruncate fails): deleting the
// last image keeps the store's size instead of raising, and the store (as a
// grid does when it goes) is freed without an exception from a destructor.
TEST(ImageStore, AFileThatCannotShrinkNeverFailsADeleteOrTheDestructor) {
  TStoreFolder temp;
  const std::string& folder = temp.Folder;
  auto b = MakeBitmap(100, 100, ie24RGB, 0);
  auto store = std::make_unique<TIEVirtualImageList>("ILIST", true);
  for (int i = 0; i < 12; ++i) ASSERT_NE(store->AddIEBitmap(b.get()), nullptr);
  const int64_t grown = store->StoreSize();
  ASSERT_GT(grown, 262144);
  testsupport::TFailingFolder disk(folder, {plat::fcTruncate}, EIO);
  EXPECT_NO_THROW(store->Delete(store->GetImageFromIndex(0)));
  while (store->GetImageCount() > 1) store->Delete(store->GetImageFromIndex(0));
  EXPECT_NO_THROW(store->Delete(store->GetImageFromIndex(0)));
  EXPECT_EQ(store->StoreSize(), grown) << "the store keeps the size it could not give up";
  store->AddIEBitmap(b.get());
  EXPECT_NO_THROW(store.reset());
}
