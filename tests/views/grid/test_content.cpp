#include <gtest/gtest.h>

#include <thread>

#include "gridfixture.h"

using namespace ie;
using namespace gridtest;

// The thumbnail rule: what is stored for a source of a given size.
TEST(GridContent, StoredSizeByStoreType) {
  struct Case {
    TIEStoreType store;
    bool onMinor;
    int32_t w, h;
    int32_t storedW, storedH;
  };
  const Case cases[] = {
      {ietThumb, true, 50, 20, 100, 40},     // enlarged to the cell
      {ietThumb, false, 50, 20, 50, 20},     // fits: kept
      {ietThumb, true, 400, 300, 100, 75},   // reduced
      {ietThumb, true, 100, 50, 100, 50},    // already the fitted size
      {ietNormal, true, 4000, 3000, 4000, 3000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    TestGrid g;
    g.SetStoreType(c.store);
    g.SetEnableResamplingOnMinor(c.onMinor);
    g.AppendImage();
    auto src = Solid(c.w, c.h, 0x336699);
    g.SetIEBitmap(0, src.get());
    EXPECT_EQ(g.ImageWidth(0), c.storedW);
    EXPECT_EQ(g.ImageHeight(0), c.storedH);
    EXPECT_EQ(g.ImageOriginalWidth(0), c.w);
    EXPECT_EQ(g.ImageOriginalHeight(0), c.h);
    TIEBitmap copy;
    g.CopyToIEBitmap(0, &copy);
    EXPECT_EQ(Px(&copy, c.storedW / 2, c.storedH / 2), 0x336699u);
  }
}

TEST(GridContent, ThumbnailOfAnImageWithAlpha) {
  TestGrid g;
  g.SetStoreType(ietThumb);
  g.AppendImage();
  auto src = Solid(200, 100, 0xFF0000);
  // Left half fully transparent.
  TIEBitmap* a = src->AlphaChannel();
  a->FillRect(0, 0, 99, 99, 0);
  a->SyncFull();
  g.SetIEBitmap(0, src.get());
  // The caller's transparent pixels became grey.
  EXPECT_EQ(Px(src.get(), 10, 10), 0x808080u);
  EXPECT_EQ(Px(src.get(), 150, 10), 0xFF0000u);
  TIEBitmap* b = g.GetTIEBitmap(0);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->Width(), 100);
  EXPECT_EQ(b->Height(), 50);
  ASSERT_TRUE(b->HasAlphaChannel());
  EXPECT_EQ(b->AlphaChannel()->Width(), 100);
  EXPECT_EQ(b->AlphaChannel()->GetPixels_ie8(5, 25), 0);
  EXPECT_EQ(b->AlphaChannel()->GetPixels_ie8(95, 25), 255);
  EXPECT_EQ(Px(b, 5, 25), 0x808080u);
  g.ReleaseBitmap(0, false);
  EXPECT_EQ(g.LoanCount(), 0);
}

TEST(GridContent, OneBitAndPaletteSources) {
  TestGrid g;
  g.SetStoreType(ietThumb);
  g.AppendImage();
  TIEBitmap bw(200, 200, ie1g);
  bw.Fill(1);
  g.SetIEBitmap(0, &bw);
  EXPECT_EQ(g.ImageBitCount(0), 24);  // projected to grey levels
  TIEBitmap copy;
  g.CopyToIEBitmap(0, &copy);
  EXPECT_EQ(Px(&copy, 50, 50), 0xFFFFFFu);
  TIEBitmap pal(300, 300, ie8g);
  pal.Fill(77);
  g.SetIEBitmap(0, &pal);
  EXPECT_EQ(g.ImageBitCount(0), 8);  // other formats keep their format
  EXPECT_EQ(g.ImageWidth(0), 100);
}

TEST(GridContent, LoansPersistChangesAndOnDemandLoads) {
  TestGrid g;
  int requests = 0;
  auto source = Solid(30, 20, 0x00FF00);
  g.OnImageIDRequestEx = [&](TObject*, int32_t ID, TIEBitmap*& b) {
    ++requests;
    b = ID == 1 ? source.get() : nullptr;
  };
  g.AppendImage();
  g.SetImageID(0, 1);
  g.AppendImage();
  g.SetImageID(1, 2);  // the request yields nothing
  TIEBitmap* b = g.GetTIEBitmap(0);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(requests, 1);
  EXPECT_EQ(b->Width(), 30);
  b->FillRect(0, 0, 4, 4, 0);  // draw on the loan
  g.ReleaseBitmap(0, true);
  TIEBitmap copy;
  g.CopyToIEBitmap(0, &copy);
  EXPECT_EQ(Px(&copy, 2, 2), 0u);
  EXPECT_EQ(Px(&copy, 20, 10), 0x00FF00u);
  EXPECT_EQ(g.GetTIEBitmap(1), nullptr);
  EXPECT_EQ(g.LoanCount(), 0);
  // A name that cannot be read gives the placeholder.
  g.AppendImage();
  g.SetImageFileName(2, "/nonexistent/photo.jpg");
  g.LoadIconOnUnknownFormat = false;
  TIEBitmap* p = g.GetTIEBitmap(2);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Px(p, 0, 0), 0xFFFFFFu);
  g.ReleaseBitmap(2, false);
}

// A loaned bitmap stays valid while the grid replaces or removes its image.
TEST(GridContent, LoanOutlivesReplacementAndRemoval) {
  TestGrid g;
  auto red = Solid(20, 20, 0xFF0000), blue = Solid(20, 20, 0x0000FF);
  g.AppendImage(red.get());
  TIEBitmap* loan = g.GetTIEBitmap(0);
  ASSERT_NE(loan, nullptr);
  g.SetIEBitmap(0, blue.get());
  EXPECT_EQ(Px(loan, 5, 5), 0xFF0000u);  // still the old pixels, still readable
  loan->FillRect(0, 0, 19, 19, 0);     // and writable
  g.ReleaseBitmap(0, true);            // the old image goes; the new one stays
  TIEBitmap copy;
  g.CopyToIEBitmap(0, &copy);
  EXPECT_EQ(Px(&copy, 5, 5), 0x0000FFu);
  EXPECT_EQ(g.ImageList()->ImageCount(), 1);

  TIEBitmap* loan2 = g.GetTIEBitmap(0);
  g.DeleteImage(0);
  EXPECT_EQ(Px(loan2, 5, 5), 0x0000FFu);
  g.Clear();  // the store with the loan lives on
  EXPECT_EQ(Px(loan2, 5, 5), 0x0000FFu);
}

TEST(GridContent, SelectedBitmapIsALoanUntilTheSelectionChanges) {
  TestGrid g;
  auto red = Solid(20, 20, 0xFF0000), blue = Solid(20, 20, 0x0000FF);
  g.AppendImage(red.get());
  g.AppendImage(blue.get());
  g.SetSelectedImage(0);
  TIEBitmap* sel = g.IEBitmap();
  ASSERT_NE(sel, nullptr);
  EXPECT_EQ(g.IEBitmap(), sel);
  EXPECT_EQ(g.LoanCount(), 1);
  sel->FillRect(0, 0, 1, 1, 0);
  g.SetSelectedImage(1);  // released with changes saved
  EXPECT_EQ(g.LoanCount(), 0);
  TIEBitmap copy;
  g.CopyToIEBitmap(0, &copy);
  EXPECT_EQ(Px(&copy, 0, 0), 0u);
  EXPECT_EQ(Px(g.IEBitmap(), 3, 3), 0x0000FFu);
}

TEST(GridContent, SetImageRectAndAppendSplit) {
  TestGrid g;
  TIEBitmap pic(250, 100, ie24RGB);
  for (int32_t x = 0; x < 250; ++x)
    for (int32_t y = 0; y < 100; ++y) pic.SetPixels_ie24RGB(x, y, TRGB{0, 0, static_cast<uint8_t>(x)});
  EXPECT_EQ(g.AppendSplit(&pic, 100, 100), 3);
  EXPECT_EQ(g.ImageCount(), 3);
  // Cells keep their size only where the picture has pixels.
  EXPECT_EQ(g.ImageWidth(2), 50);
  TIEBitmap copy;
  g.CopyToIEBitmap(1, &copy);
  EXPECT_EQ(Px(&copy, 0, 0), 100u << 16);
  TestGrid h;
  EXPECT_EQ(h.AppendSplit(&pic, 100, 100, 2), 2);

  // The platform-bitmap form stores the clamped inclusive rectangle as is.
  TBitmap tb;
  pic.CopyToTBitmap(&tb);
  h.SetImageRect(0, &tb, 10, 20, 400, 29);
  EXPECT_EQ(h.ImageWidth(0), 240);
  EXPECT_EQ(h.ImageHeight(0), 10);
  EXPECT_EQ(h.ImageOriginalWidth(0), 250);
  h.SetImageRect(5, &tb, 0, 0, 1, 1);  // out of range: ignored
  EXPECT_EQ(h.ImageCount(), 2);
}

// Storing holds the grid's lock, so loaders and the GUI thread may store
// into the same record at once without losing or double-freeing images.
TEST(GridContent, ConcurrentStoresIntoOneRecord) {
  TestGrid g;
  g.AppendImage();
  auto a = Solid(40, 30, 0x112233), b = Solid(30, 40, 0x445566);
  std::thread worker([&] {
    for (int i = 0; i < 200; ++i) g.SetIEBitmapEx(0, a.get());
  });
  for (int i = 0; i < 200; ++i) g.SetIEBitmapEx(0, b.get());
  worker.join();
  EXPECT_EQ(g.ImageList()->ImageCount(), 1);
  EXPECT_TRUE(g.ImageWidth(0) == 40 || g.ImageWidth(0) == 30);
}

// The selected image's own loaned bitmap stored back into it (edited first):
// the grid takes its pixels before it hands the loan back and frees the old
// image, through every storing call.
TEST(GridContent, StoringTheSelectedImagesOwnLoanBackIntoIt) {
  enum Call { ieBitmap, ieBitmapEx, platformImage, platformImageRect };
  for (Call call : {ieBitmap, ieBitmapEx, platformImage, platformImageRect}) {
    SCOPED_TRACE(call);
    TestGrid g;
    g.SetStoreType(ietNormal);
    auto red = Solid(30, 20, 0xFF0000);
    g.AppendImage(red.get());
    g.AppendImage(red.get());
    g.SetSelectedImage(0);
    TIEBitmap* loan = g.IEBitmap();
    ASSERT_NE(loan, nullptr);
    loan->FillRect(0, 0, 29, 19, static_cast<double>(0x00FF00));
    switch (call) {
      case ieBitmap: g.SetIEBitmap(g.SelectedImage(), g.IEBitmap()); break;
      case ieBitmapEx: g.SetIEBitmapEx(g.SelectedImage(), g.IEBitmap()); break;
      case platformImage: g.SetImage(g.SelectedImage(), g.Bitmap()); break;
      case platformImageRect: g.SetImageRect(g.SelectedImage(), g.Bitmap(), 0, 0, 29, 19); break;
    }
    EXPECT_EQ(g.ImageWidth(0), 30);
    TIEBitmap copy;
    g.CopyToIEBitmap(0, &copy);
    EXPECT_EQ(Px(&copy, 5, 5), 0x00FF00u);
    g.SetSelectedImage(1);
    EXPECT_EQ(g.LoanCount(), 0);
  }
}
