// Loading of the thumbnail grid: synchronous loads, the placeholder, folder
// fill and the background loader under structural changes.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "gridfixture.h"
#include "imaging/formats/registry.h"
#include "imaging/io/iounit.h"
#include "imaging/io/redarazio.h"
#include "imaging/views/multiimageio.h"
#include "platform/core/exceptions.h"
#include "platform/core/threads.h"
#include "tests/support/avibuild.h"
#include "tests/support/callfaults.h"
#include "tests/support/externaltools.h"
#include "tests/support/failingreads.h"
#include "tests/support/heappeak.h"
#include "tests/support/temporaryfolder.h"
#include "tests/support/testdata.h"

namespace gridtest {
namespace {

namespace fs = std::filesystem;

class LoaderGrid : public TestGrid {
 public:
  using TestGrid::TestGrid;
  using TRedarAzMView::IsLoadPending;
  using TRedarAzMView::QueueImageLoad;
};

// The colour of file i: 7 levels per channel, 36 apart, so JPEG's small
// errors never make two files look alike.
uint32_t ColourOf(int32_t i) {
  return (uint32_t(i % 7 * 36) << 16) | (uint32_t(i / 7 % 7 * 36) << 8) | uint32_t(i / 49 % 7 * 36);
}

bool Near(uint32_t a, uint32_t b, int tol) {
  for (int s = 0; s < 24; s += 8)
    if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > tol) return false;
  return true;
}

class GridLoading : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    IEInitializeRedarAzIO();
    IERegisterFormatCodecs();
  }
  static void TearDownTestSuite() { IEFinalizeRedarAzIO(); }
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("grid_loading_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // n files "img_NNN.jpg" / ".png" alternately, each a solid ColourOf(i).
  void MakeFolder(int32_t n, int32_t size = 24) {
    for (int32_t i = 0; i < n; ++i) {
      auto b = Solid(size, size + i % 3, ColourOf(i));
      auto io = TRedarAzIO::CreateFromBitmap(b.get());
      char name[32];
      std::snprintf(name, sizeof name, "img_%03d.%s", i, i % 2 ? "png" : "jpg");
      io->SaveToFile((dir / name).string());
    }
  }
  static int32_t IndexOfName(const std::string& path) {
    return std::stoi(fs::path(path).filename().string().substr(4, 3));
  }
  // The centre pixel of image idx's stored image.
  static uint32_t Centre(TRedarAzMView* g, int32_t idx) {
    TIEBitmap* b = g->GetTIEBitmap(idx);
    const uint32_t c = Px(b, b->Width() / 2, b->Height() / 2);
    g->ReleaseBitmap(idx, false);
    return c;
  }
  fs::path dir;
};

TEST_F(GridLoading, FillFromDirectoryFilters) {
  MakeFolder(5);  // jpg 0,2,4 and png 1,3
  std::ofstream(dir / "notes.txt") << "not an image";
  fs::create_directories(dir / "sub.jpg");
  struct Case {
    int32_t limit;
    std::string exclude, filter;
    bool unknown;
    int32_t count;
  } cases[] = {
      {-1, "", "", false, 5}, {2, "", "", false, 2}, {-1, "jpg", "", false, 2},
      {-1, "", "png", false, 2}, {-1, "JPG, png", "", false, 0}, {-1, "", "", true, 6}, {0, "", "", false, 0},
  };
  for (const Case& c : cases) {
    LoaderGrid g;
    g.FillFromDirectory(dir.string(), c.limit, c.unknown, c.exclude, false, c.filter, false);
    ASSERT_EQ(g.ImageCount(), c.count) << c.limit << " '" << c.exclude << "' '" << c.filter << "'";
    for (int32_t i = 0; i < g.ImageCount(); ++i) {
      const std::string name = g.ImageFileName(i);
      EXPECT_EQ(fs::path(name).parent_path(), dir);
      EXPECT_EQ(g.ImageBottomText(i)->Caption(), fs::path(name).filename().string());
      EXPECT_FALSE(g.IsLoadPending(i));  // nothing loads until shown
    }
  }
}

TEST_F(GridLoading, SynchronousLoadsAndThePlaceholder) {
  MakeFolder(2, 40);
  LoaderGrid g;
  g.SetStoreType(ietThumb);
  g.SetThumbWidth(20);
  g.SetThumbHeight(20);
  g.LoadIconOnUnknownFormat = false;
  g.AppendImage();
  g.AppendImage();
  g.AppendImage();
  EXPECT_TRUE(g.SetImageFromFile(0, (dir / "img_001.png").string()));
  EXPECT_TRUE(Near(Centre(&g, 0), ColourOf(1), 0));
  EXPECT_EQ(g.ImageOriginalWidth(0), 40);
  EXPECT_FALSE(g.SetImageFromFile(1, (dir / "missing.jpg").string()));
  TIEBitmap* p = g.GetTIEBitmap(1);
  EXPECT_EQ(p->Width(), 20);
  EXPECT_EQ(Px(p, 0, 0), 0xFFFFFFu);  // white around the "?"
  g.ReleaseBitmap(1, false);
  EXPECT_FALSE(g.SetImageFromFile(5, (dir / "img_000.jpg").string()));
  // An image named by file loads on demand when its pixels are asked for.
  g.SetImageFileName(2, (dir / "img_000.jpg").string());
  EXPECT_TRUE(Near(Centre(&g, 2), ColourOf(0), 6));
  // A handler of the placeholder replaces it.
  int32_t called = -1;
  g.OnWrongImage = [&](TObject*, TIEBitmap* b, int32_t idx, bool& handled) {
    called = idx;
    b->Fill(0);
    handled = true;
  };
  EXPECT_FALSE(g.SetImageFromFile(1, (dir / "broken.png").string()));
  EXPECT_EQ(called, 1);
  EXPECT_EQ(Centre(&g, 1), 0u);
}

// Waits for the loader, running the deliveries the GUI thread would run.
bool Drain(TRedarAzMView& g) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < until) {
    plat::ProcessGuiQueue();
    g.DeliverLoadedImages();
    if (g.JobsRunning() == 0 && g.JobsWaiting() == 0 && g.DeliverLoadedImages() == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

TEST_F(GridLoading, BackgroundLoadsReachTheirOwnRecordsThroughChanges) {
  constexpr int32_t n = 300;
  MakeFolder(n);
  LoaderGrid g;
  g.SetStoreType(ietThumb);
  g.SetThumbWidth(32);
  g.SetThumbHeight(32);
  g.MaintainInvisibleImages = -1;
  g.ThreadPoolSize = 4;
  g.FillFromDirectory(dir.string());
  ASSERT_EQ(g.ImageCount(), n);
  for (int32_t i = 0; i < n; ++i) EXPECT_TRUE(g.QueueImageLoad(i, -1));
  EXPECT_LE(g.JobsRunning(), 4);
  // Structural changes while the loads run and deliver.
  for (int32_t step = 0; step < 200; ++step) {
    switch (step % 5) {
      case 0: g.InsertImageEx(step % g.ImageCount()); break;
      case 1: g.DeleteImage((step * 7) % g.ImageCount()); break;
      case 2: g.MoveImage((step * 13) % g.ImageCount(), (step * 3) % g.ImageCount()); break;
      case 3: g.SwapImages((step * 11) % g.ImageCount(), (step * 5) % g.ImageCount()); break;
      case 4: g.DeliverLoadedImages(); break;
    }
    EXPECT_LE(g.JobsRunning(), 4);
    if (step % 20 == 0) plat::ProcessGuiQueue();
  }
  ASSERT_TRUE(Drain(g));
  int32_t named = 0;
  for (int32_t i = 0; i < g.ImageCount(); ++i) {
    const std::string name = g.ImageFileName(i);
    if (name.empty()) continue;
    ++named;
    const uint32_t c = Centre(&g, i);
    EXPECT_TRUE(Near(c, ColourOf(IndexOfName(name)), 8)) << i << " " << name << " " << std::hex << c;
    // The parameters the reader found belong to the same record.
    EXPECT_EQ(g.MIO()->Params(i)->FileName(), name) << i;
  }
  EXPECT_GE(named, n - 40);
}

// The images on screen load before the look-ahead ones, also when paints
// come between the loads: with one loader thread, no look-ahead image is
// stored while an image on screen still lacks its pixels.
TEST_F(GridLoading, VisibleImagesLoadBeforeLookAhead) {
  MakeFolder(80, 64);
  ShownGrid sg(4 * 104 + 4, 4 * 104 + 4);
  TestGrid& g = *sg.grid;
  g.SetGridWidth(4);
  g.SetSelectedImageAlwaysVisible(false);
  g.SetStoreType(ietThumb);
  g.ThreadPoolSize = 1;
  g.LookAhead = 1000;
  g.MaintainInvisibleImages = -1;
  g.FillFromDirectory(dir.string());
  g.Deselect();
  TIEBitmap dest(g.GetClientWidth(), g.GetClientHeight(), ie24RGB);
  int32_t visible = 0, early = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  for (bool done = false; !done && std::chrono::steady_clock::now() < until;) {
    g.PaintTo(&dest);  // queues what the screen lacks, before the look-ahead
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    plat::ProcessGuiQueue();
    g.DeliverLoadedImages();
    int32_t missing = 0, ahead = 0;
    visible = 0;
    for (int32_t i = 0; i < g.ImageCount(); ++i) {
      const bool stored = g.Entry(i)->StoreImage != nullptr;
      if (g.IsVisible(i)) {
        ++visible;
        missing += stored ? 0 : 1;
      } else {
        ahead += stored ? 1 : 0;
      }
    }
    if (ahead > 0 && missing > 0) ++early;
    done = missing == 0;
  }
  EXPECT_GE(visible, 16);
  EXPECT_LT(visible, 80);
  EXPECT_EQ(early, 0);
}

// A thumbnail delivered to a shown grid repaints what its cell reaches
// alone, and the window then shows what a whole paint pass draws: the cells
// beside it with their captions, the selection frame of a neighbour
// reaching into the gap, the partly shown last row; and so after a
// neighbour's cell alone was invalidated.
TEST_F(GridLoading, DeliveredThumbnailsRepaintTheirCellsAsAWholePaintWould) {
  MakeFolder(30, 64);
  ShownGrid sg(4 * 104 + 4, 2 * 104 + 60);
  TestGrid& g = *sg.grid;
  g.SetScrollBars(ssNone);
  g.SetGridWidth(4);
  g.SetSelectedImageAlwaysVisible(false);
  g.SetStoreType(ietThumb);
  g.SetSelectionWidth(7);
  g.SetSelectionWidthNoFocus(7);
  g.SetThumbnailsBorderWidth(2);
  g.ThreadPoolSize = 1;
  g.LookAhead = 0;
  g.MaintainInvisibleImages = -1;
  g.FillFromDirectory(dir.string());
  g.SetSelectedImage(5);
  const int32_t W = g.GetClientWidth(), H = g.GetClientHeight();
  // What the window shows against a whole pass into a bitmap of its own.
  auto mismatches = [&] {
    TIEBitmap whole(W, H, ie24RGB);
    g.PaintTo(&whole);
    TBitmap* shown = static_cast<TWinControl&>(g).BackBuffer();
    int32_t bad = 0;
    for (int32_t y = 0; y < H; ++y) {
      const auto* row = reinterpret_cast<const uint32_t*>(shown->ScanLine(y));
      for (int32_t x = 0; x < W; ++x) bad += (row[x] & 0xFFFFFF) != Px(&whole, x, y) ? 1 : 0;
    }
    return bad;
  };
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  auto settled = [&] {
    for (int32_t i = 0; i < g.ImageCount(); ++i)
      if (g.IsVisible(i) && g.Entry(i)->StoreImage == nullptr && g.Entry(i)->CacheImage == nullptr) return false;
    return g.JobsRunning() == 0 && g.JobsWaiting() == 0;
  };
  while (!settled() && std::chrono::steady_clock::now() < until) {
    Application->ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(settled());
  Flush();
  EXPECT_EQ(mismatches(), 0);
  // The selected image's neighbour drawn again alone: its repaint covers
  // the selection frame reaching over it.
  g.UpdateImage(6);
  Flush();
  EXPECT_EQ(mismatches(), 0);
}

// Scrolling away drops the waiting loads of the images that left the view
// and cancels the running one; the images now on screen load.
TEST_F(GridLoading, ScrollingAwayDropsTheLoadsOfImagesThatLeftTheView) {
  MakeFolder(120, 400);
  ShownGrid sg(4 * 104 + 4, 3 * 104 + 4);
  TestGrid& g = *sg.grid;
  g.SetGridWidth(4);
  g.SetSelectedImageAlwaysVisible(false);
  g.SetStoreType(ietThumb);
  g.ThreadPoolSize = 1;
  g.FillFromDirectory(dir.string());
  g.Deselect();
  TIEBitmap dest(g.GetClientWidth(), g.GetClientHeight(), ie24RGB);
  g.PaintTo(&dest);  // queues the top rows
  std::vector<int32_t> top;
  for (int32_t i = 0; i < g.ImageCount(); ++i)
    if (g.IsVisible(i)) top.push_back(i);
  ASSERT_GE(top.size(), 12u);
  g.SetViewY(g.MaximumViewY());
  g.PaintTo(&dest);  // the bottom rows now
  EXPECT_LE(g.JobsRunning(), 1);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  int32_t bottomMissing = 1;
  while (bottomMissing > 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    plat::ProcessGuiQueue();
    g.DeliverLoadedImages();
    g.PaintTo(&dest);
    bottomMissing = 0;
    for (int32_t i = 0; i < g.ImageCount(); ++i)
      if (g.IsVisible(i) && g.Entry(i)->StoreImage == nullptr) ++bottomMissing;
  }
  EXPECT_EQ(bottomMissing, 0);
  ASSERT_TRUE(Drain(g));
  int32_t topLoaded = 0;
  for (int32_t i : top) topLoaded += g.Entry(i)->StoreImage != nullptr ? 1 : 0;
  // At most the loads that had started before the scroll got through.
  EXPECT_LT(topLoaded, static_cast<int32_t>(top.size()) / 2);
}

TEST_F(GridLoading, DestroyingOrClearingTheGridDuringLoadsIsClean) {
  MakeFolder(60, 64);
  for (int round = 0; round < 2; ++round) {
    auto g = std::make_unique<LoaderGrid>();
    g->MaintainInvisibleImages = -1;
    g->FillFromDirectory(dir.string());
    for (int32_t i = 0; i < g->ImageCount(); ++i) g->QueueImageLoad(i, -1);
    if (round == 1) {
      g->Clear();
      EXPECT_EQ(g->JobsWaiting(), 0);
      Drain(*g);
      EXPECT_EQ(g->JobsRunning(), 0);
    }
    g.reset();  // joins the loader and its workers
    plat::ProcessGuiQueue();  // deliveries queued for the gone grid do nothing
  }
}

std::string DataDir() { return testsupport::TestDataFile("views/grid"); }

// pages4.tif (ImageMagick): pages 8, 10, 12 and 14 pixels wide, red, green,
// blue and yellow.
TEST_F(GridLoading, PagesOfAMultiPageFileLoadWhenShown) {
  const std::string tif = DataDir() + "/pages4.tif";
  const struct {
    int32_t width;
    uint32_t colour;
  } pages[] = {{8, 0xFF0000}, {10, 0x00FF00}, {12, 0x0000FF}, {14, 0xFFFF00}};
  LoaderGrid g;
  g.AppendImage();  // cleared by the load
  g.SetBounds(0, 0, 500, 120);
  g.SetGridWidth(4);
  g.ThreadPoolSize = 5;
  g.LoadFromFileOnDemand(tif);
  ASSERT_EQ(g.ImageCount(), 4);
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(g.ImageFileName(i), tif + "::" + std::to_string(i));
    EXPECT_FALSE(g.QueueImageLoad(i, -1));  // pages load synchronously only
    EXPECT_EQ(g.ImageWidth(i), 0);
  }
  // Asking for page 2 loads page 2 and nothing else.
  TIEBitmap* b = g.GetTIEBitmap(2);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->Width(), 12);
  EXPECT_EQ(Px(b, 5, 3), 0x0000FFu);
  g.ReleaseBitmap(2, false);
  for (int32_t i : {0, 1, 3}) EXPECT_EQ(g.ImageWidth(i), 0) << i;
  EXPECT_EQ(g.MIO()->Params(2)->FileType(), ioTIFF);
  EXPECT_EQ(g.MIO()->Params(2)->Width(), 12);
  // A paint shows the rest, each page from the same file, with pool threads
  // available: the paint pass loads pages itself.
  TIEBitmap dest(500, 120, ie24RGB);
  g.PaintTo(&dest);
  EXPECT_EQ(g.JobsWaiting() + g.JobsRunning(), 0);
  for (int32_t i = 0; i < 4; ++i) {
    TIEBitmap c;
    g.CopyToIEBitmap(i, &c);
    EXPECT_EQ(c.Width(), pages[i].width) << i;
    EXPECT_EQ(Px(&c, 1, 1), pages[i].colour) << i;
  }
}

// A video's frames in a thumbnail grid come from a reduced decode: 834
// bytes of an AVI declare two blank 4000 x 4000 8-bit frames (within the
// image limit and what the file can hold): each gives a thumbnail at the
// cost of the decoder's frame, not of three converted copies of its 16
// megapixels (160 MB). A grid of full images holds the frame whole, as the
// component itself reads it.
TEST_F(GridLoading, AVideoOfHugeFramesGivesThumbnailsFromAReducedDecode) {
  testsupport::TAviSpec spec;
  spec.Length = spec.Chunks = 2;
  testsupport::TAviFormat format;
  format.Width = format.Height = 4000;
  format.BitCount = 8;
  format.Compression = 1;                      // run-length coded
  // End of bitmap, and bytes after it that are not read.
  format.FrameData = std::string("\0\1", 2) + std::string(300, '\0');
  const std::string avi = (dir / "blank.avi").string();
  { std::ofstream(avi, std::ios::binary) << testsupport::MakeAvi(spec, format); }
  LoaderGrid g;
  g.SetStoreType(ietThumb);
  g.SetThumbWidth(100);
  g.SetThumbHeight(100);
  g.LoadFromFileOnDemand(avi);
  ASSERT_EQ(g.ImageCount(), 2);
  const int64_t peak = testsupport::PeakHeapDuring([&] {
    TIEBitmap* b = g.GetTIEBitmap(1);
    ASSERT_NE(b, nullptr);
    EXPECT_LE(b->Width(), 100);
    EXPECT_EQ(Px(b, 0, 0), 0x000000u);  // the blank frame, not the placeholder's white
    g.ReleaseBitmap(1, false);
  });
  EXPECT_LE(peak, int64_t{40} << 20);
  EXPECT_EQ(g.ImageOriginalWidth(1), 4000);
  LoaderGrid full;
  full.LoadFromFileOnDemand(avi);
  ASSERT_EQ(full.ImageCount(), 2);
  TIEBitmap* b = full.GetTIEBitmap(0);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->Width(), 4000);
  if (b->Width() == 4000 && b->Height() == 4000) {
    EXPECT_EQ(Px(b, 3999, 3999), 0x000000u);
  }
  full.ReleaseBitmap(0, false);
}

// A file whose images cannot be counted raises, and the grid stays empty:
// a missing video (and picture), a video refused for frames its bytes
// cannot make, and bytes that are no video (before, each gave an empty
// grid and no word).
TEST_F(GridLoading, APageListOfAFileThatCannotBeReadRaisesWithTheReason) {
  {
    std::ofstream(dir / "refused.avi", std::ios::binary)
        << testsupport::MakeAvi(testsupport::TAviSpec{}, testsupport::BlankRunLengthFrames(16000));
  }
  { std::ofstream(dir / "notes.mp4") << "not a video at all\n"; }
  const struct {
    std::string name, why;
  } cases[] = {{"missing.mp4", "No such file"},
               {"missing.tif", "No such file"},
               {"refused.avi", "refused.avi"},
               {"notes.mp4", "notes.mp4"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoaderGrid g;
    g.AppendImage();
    try {
      g.LoadFromFileOnDemand((dir / c.name).string());
      ADD_FAILURE() << "no exception";
    } catch (const plat::Exception& e) {
      EXPECT_NE(e.Message().find(c.why), std::string::npos) << e.Message();
    }
    EXPECT_EQ(g.ImageCount(), 0);
  }
}

// What an image named by file gets when shown, for names the readers of this
// build cannot read: the placeholder, and false from the on-demand load.
TEST_F(GridLoading, NamesWithoutReaderGiveThePlaceholder) {
  MakeFolder(1);
  // A file whose name holds "::" is that file, not a page of "photo".
  const std::string odd = (dir / "photo::1.jpg").string();
  fs::copy_file(dir / "img_000.jpg", odd);
  const struct {
    std::string name;
    bool loads;
  } cases[] = {
      {odd, true},
      {(dir / "drawing.emf").string(), false},  // metafiles: not in this build
      {(dir / "drawing.WMF").string(), false},
      {(dir / "clip.avi::3").string(), false},  // a missing clip
      {(dir / "missing.tif::1").string(), false},
      {(dir / "img_000.jpg::x").string(), true},  // page 0 of a JPEG
  };
  for (const auto& c : cases) {
    for (const bool background : {false, true}) {
      LoaderGrid g;
      g.LoadIconOnUnknownFormat = false;
      g.SetStoreType(ietThumb);
      g.SetThumbWidth(30);
      g.SetThumbHeight(30);
      g.AppendImage();
      g.SetImageFileName(0, c.name);
      if (background && g.QueueImageLoad(0, -1)) {
        ASSERT_TRUE(Drain(g));
      }
      TIEBitmap* b = g.GetTIEBitmap(0);
      ASSERT_NE(b, nullptr) << c.name;
      if (c.loads) {
        EXPECT_TRUE(Near(Px(b, b->Width() / 2, b->Height() / 2), ColourOf(0), 6)) << c.name;
      } else {
        EXPECT_EQ(b->Width(), 30) << c.name;
        EXPECT_EQ(Px(b, 0, 0), 0xFFFFFFu) << c.name;  // the white "?" cell
      }
      g.ReleaseBitmap(0, false);
    }
  }
}

// Background and synchronous loads store the same thumbnail: an image
// smaller than the cell is enlarged only with EnableResamplingOnMinor.
TEST_F(GridLoading, BackgroundAndSynchronousLoadsStoreTheSameSize) {
  MakeFolder(1, 24);  // 24 x 24
  for (const bool minor : {true, false}) {
    int32_t widths[2] = {};
    for (const bool background : {false, true}) {
      LoaderGrid g;
      g.SetStoreType(ietThumb);
      g.SetThumbWidth(48);
      g.SetThumbHeight(40);
      g.SetEnableResamplingOnMinor(minor);
      g.AppendImage();
      g.SetImageFileName(0, (dir / "img_000.jpg").string());
      if (background) {
        ASSERT_TRUE(g.QueueImageLoad(0, -1));
        ASSERT_TRUE(Drain(g));
      }
      widths[background] = g.GetTIEBitmap(0)->Width();
      g.ReleaseBitmap(0, false);
      EXPECT_EQ(g.ImageOriginalWidth(0), 24);
    }
    EXPECT_EQ(widths[0], minor ? 40 : 24);
    EXPECT_EQ(widths[1], widths[0]);
  }
}

TEST_F(GridLoading, SavingAnImageUsesItsOwnParameters) {
  // A 40 x 30 PNG at 150 dpi.
  auto src = Solid(40, 30, 0x336699);
  {
    auto io = TRedarAzIO::CreateFromBitmap(src.get());
    io->Params().SetDpi(150);
    io->SaveToFile((dir / "in.png").string());
  }
  LoaderGrid g;
  g.AppendImage();
  g.AppendImage();
  g.InsertImageEx(0);  // the loaded image moves to 1, its parameters with it
  ASSERT_TRUE(g.SetImageFromFile(0, (dir / "in.png").string()));
  g.InsertImageEx(0);
  ASSERT_EQ(g.MIO()->ParamsCount(), 4);
  EXPECT_EQ(g.MIO()->Params(1)->DpiX(), 150);
  ASSERT_TRUE(g.GetImageToFile(1, (dir / "out.jpg").string()));
  EXPECT_EQ(g.LoanCount(), 0);
  TRedarAzIO check;
  check.ParamsFromFile((dir / "out.jpg").string());
  EXPECT_EQ(check.Params().FileType(), ioJPEG);
  EXPECT_EQ(check.Params().Width(), 40);
  EXPECT_EQ(check.Params().DpiX(), 150);
  // To a stream in the format asked for.
  TMemoryStream ms;
  ASSERT_TRUE(g.GetImageToStream(1, &ms, ioPNG));
  ms.SetPosition(0);
  TIEBitmap back;
  auto reader = TRedarAzIO::CreateFromBitmap(&back);
  reader->LoadFromStream(&ms);
  ASSERT_EQ(reader->Params().FileType(), ioPNG);
  EXPECT_EQ(Px(&back, 20, 15), 0x336699u);
  // Nothing to save: an image without pixels or name, an index out of range.
  EXPECT_FALSE(g.GetImageToFile(0, (dir / "none.png").string()));
  EXPECT_FALSE(g.GetImageToStream(7, &ms, ioPNG));
  EXPECT_FALSE(fs::exists(dir / "none.png"));
  // A save that raises still hands the image back.
  EXPECT_ANY_THROW(g.GetImageToFile(1, (dir / "no" / "such" / "folder.png").string()));
  EXPECT_EQ(g.LoanCount(), 0);
}

// An image whose file could not be read shows the placeholder and keeps the
// load's error (the file and the cause): a save of it, alone or as a page,
// is refused with that error and writes nothing, and a later fetch reads
// the file again. Before, the "?" was saved as the picture, with success.
TEST_F(GridLoading, AnImageThatCouldNotBeReadIsNeverSavedAsItsPlaceholder) {
  const fs::path in = dir / "in", out = dir / "out";
  fs::create_directories(in);
  fs::create_directories(out);
  {
    auto b = Solid(40, 30, 0x336699);
    auto io = TRedarAzIO::CreateFromBitmap(b.get());
    io->SaveToFile((in / "photo.jpg").string());
    io->SaveToFile((in / "photo.png").string());
  }
  { std::ofstream(in / "empty.jpg", std::ios::binary); }
  { std::ofstream(in / "broken.jpg", std::ios::binary) << std::string("\xFF\xD8\xFF\xE0 not a JPEG", 15); }
  auto grid = [&](const std::string& name) {
    auto g = std::make_unique<LoaderGrid>();
    g->LoadIconOnUnknownFormat = false;
    g->AppendImage();
    g->SetImageFileName(0, (in / name).string());
    return g;
  };
  const std::string single = (out / "single.tif").string(), pages = (out / "pages.tif").string();
  auto refused = [&](LoaderGrid& g, const std::string& why) {
    for (const std::string& target : {single, pages}) std::ofstream(target) << "old contents";
    try {
      g.GetImageToFile(0, single);
      ADD_FAILURE() << "the placeholder was saved";
    } catch (const EReadError& e) {
      EXPECT_NE(std::string(e.what()).find(why), std::string::npos) << e.what();
    }
    try {
      g.MIO()->SaveToFile(pages);
      ADD_FAILURE() << "the placeholder was saved as a page";
    } catch (const EWriteError& e) {
      EXPECT_NE(std::string(e.what()).find("Grid image 1 could not be read"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(why), std::string::npos) << e.what();
    }
    TMemoryStream s;
    EXPECT_THROW(g.GetImageToStream(0, &s, ioPNG), EReadError);
    EXPECT_EQ(s.Size(), 0);
    for (const std::string& target : {single, pages}) EXPECT_TRUE(testsupport::ReadAll(target) == "old contents");
    EXPECT_EQ(g.LoanCount(), 0);
  };
  // Files a direct load refuses, loaded at once and in the background.
  for (const char* name : {"empty.jpg", "broken.jpg"}) {
    for (const bool background : {false, true}) {
      SCOPED_TRACE(std::string(name) + (background ? " background" : ""));
      TRedarAzIO direct;
      TIEBitmap b;
      direct.SetAttachedIEBitmap(&b);
      direct.LoadFromFileAuto((in / name).string());
      ASSERT_TRUE(direct.Aborting());
      auto g = grid(name);
      if (background) {
        ASSERT_TRUE(g->QueueImageLoad(0, -1));
        ASSERT_TRUE(Drain(*g));
      } else {
        EXPECT_FALSE(g->SetImageFromFile(0, (in / name).string()));
      }
      EXPECT_EQ(g->ImageLoadError(0), direct.LoadError());
      refused(*g, name);
    }
  }
  // One read failing anywhere in a save that loads the image: the save
  // either has the picture or is refused with the system's reason.
  for (const char* name : {"photo.jpg", "photo.png"}) {
    int64_t reads = 0;
    {
      testsupport::TFailingReads count(in.string());
      auto g = grid(name);
      g->GetImageToFile(0, single);
      reads = testsupport::TFailingReads::Reads();
    }
    ASSERT_GT(reads, 1);
    for (int64_t at = 1; at <= reads; ++at) {
      SCOPED_TRACE(std::string(name) + " read " + std::to_string(at));
      auto g = grid(name);
      std::ofstream(pages) << "old contents";
      bool fired = false;
      {
        testsupport::TFailingReads eio(in.string(), at);
        try {
          g->MIO()->SaveToFile(pages);
        } catch (const EWriteError& e) {
          EXPECT_NE(std::string(e.what()).find("Input/output error"), std::string::npos) << e.what();
          EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
        }
        fired = testsupport::TFailingReads::Failed() > 0;
      }
      if (!fired) continue;
      // Refused, the old file kept: never the "?" as the page.
      EXPECT_TRUE(testsupport::ReadAll(pages) == "old contents");
      EXPECT_NE(g->ImageLoadError(0).find("Input/output error"), std::string::npos);
      // With the disk healthy again the next fetch reads the file anew.
      ASSERT_TRUE(g->GetImageToFile(0, single));
      EXPECT_EQ(g->ImageLoadError(0), "");
      TRedarAzIO check;
      check.ParamsFromFile(single);
      EXPECT_EQ(check.Params().Width(), 40);
    }
  }
}

// A page list of a multi-page file whose reads fail: the count raises with
// the file and the system's reason, never fewer pages; a page that then
// fails keeps its load's error. Before, a failed read gave 1 or 2 of 3
// pages, or "No image can be read" without the cause.
TEST_F(GridLoading, APageListWhoseReadsFailRaisesOrHasEveryPage) {
  const fs::path in = dir / "in";
  fs::create_directories(in);
  {
    LoaderGrid src;
    for (uint32_t c : {0xff0000u, 0x00ff00u, 0x0000ffu}) {
      src.AppendImage();
      auto b = Solid(16, 12, c);
      src.SetIEBitmap(src.ImageCount() - 1, b.get());
    }
    src.MIO()->SaveToFile((in / "three.tif").string());
    src.MIO()->SaveToFile((in / "three.gif").string());
  }
  for (const char* name : {"three.tif", "three.gif"}) {
    const std::string path = (in / name).string();
    int64_t reads = 0;
    {
      testsupport::TFailingReads count(in.string());
      LoaderGrid g;
      g.LoadFromFileOnDemand(path);
      ASSERT_EQ(g.ImageCount(), 3);
      reads = testsupport::TFailingReads::Reads();
    }
    ASSERT_GT(reads, 0);
    for (int64_t at = 1; at <= reads; ++at) {
      SCOPED_TRACE(std::string(name) + " read " + std::to_string(at));
      testsupport::TFailingReads eio(in.string(), at);
      LoaderGrid g;
      try {
        g.LoadFromFileOnDemand(path);
        EXPECT_EQ(g.ImageCount(), 3);
      } catch (const plat::Exception& e) {
        EXPECT_NE(e.Message().find("Input/output error"), std::string::npos) << e.Message();
        EXPECT_NE(e.Message().find(name), std::string::npos) << e.Message();
        EXPECT_EQ(g.ImageCount(), 0);
      }
    }
  }
  // A page whose reads fail keeps the reason with its placeholder.
  LoaderGrid g;
  g.LoadIconOnUnknownFormat = false;
  g.LoadFromFileOnDemand((in / "three.tif").string());
  {
    testsupport::TFailingReads eio(in.string(), 1);
    ASSERT_NE(g.GetTIEBitmap(1), nullptr);
    g.ReleaseBitmap(1, false);
    EXPECT_GT(testsupport::TFailingReads::Failed(), 0);
  }
  EXPECT_NE(g.ImageLoadError(1).find("Input/output error"), std::string::npos) << g.ImageLoadError(1);
}

TEST_F(GridLoading, ImagesLoadedByIdAreNeverQueued) {
  LoaderGrid g;
  g.AppendImage();
  g.SetImageID(0, 7);
  int32_t asked = -1;
  g.OnImageIDRequestEx = [&](TObject*, int32_t id, TIEBitmap*& b) {
    asked = id;
    static auto bmp = Solid(4, 4, 0x102030);
    b = bmp.get();
  };
  EXPECT_FALSE(g.QueueImageLoad(0, -1));
  EXPECT_EQ(Centre(&g, 0), 0x102030u);
  EXPECT_EQ(asked, 7);
  // A handler that has no image for an ID leaves the image empty; that is no
  // failed load, so a paint with RemoveCorrupted keeps the image.
  g.AppendImage();
  g.SetImageID(1, 8);
  g.OnImageIDRequestEx = [&](TObject*, int32_t id, TIEBitmap*& b) {
    asked = id;
    b = nullptr;
  };
  g.SetRemoveCorrupted(true);
  g.ThreadPoolSize = 0;
  TIEBitmap dest(300, 120, ie24RGB);
  g.PaintTo(&dest);
  EXPECT_EQ(asked, 8);
  EXPECT_EQ(g.ImageCount(), 2);
  EXPECT_EQ(g.ImageWidth(1), 0);
}

}  // namespace
}  // namespace gridtest

namespace gridtest {
namespace {

// A folder that cannot be read raises with its name and the reason, nothing
// added; content detection that cannot open a file keeps it (its load says
// why), as it keeps a file whose read fails. Before, a folder that could
// not be opened filled the grid with nothing and no error, and a file the
// detection could not open was skipped as no picture.
TEST_F(GridLoading, AFolderThatCannotBeReadRaisesAndAFileThatCannotBeOpenedStays) {
  MakeFolder(2);
  const std::string folder = fs::canonical(dir).string();
  // A picture under a name without a known extension: only its content says.
  fs::copy_file(dir / "img_000.jpg", dir / "photo.dat");
  {
    LoaderGrid g;
    testsupport::TCallFault fault(folder, {plat::fcFolder}, 0, EIO);
    std::string message;
    try {
      g.FillFromDirectory(folder);
    } catch (const plat::EInOutError& e) {
      message = e.Message();
    }
    EXPECT_EQ(message, "Cannot read folder \"" + folder + "\". Input/output error");
    EXPECT_EQ(g.ImageCount(), 0);
  }
  {
    LoaderGrid g;
    testsupport::TCallFault fault(folder + "/photo.dat", {plat::fcOpen}, 0, EIO, false);
    g.FillFromDirectory(folder, -1, false, "", true);
    EXPECT_GE(testsupport::TCallFault::Failed(), 1);
    ASSERT_EQ(g.ImageCount(), 3);
    EXPECT_EQ(g.ImageBottomText(2)->Caption(), "photo.dat");
  }
  LoaderGrid g;
  g.FillFromDirectory(folder, -1, false, "", true);
  EXPECT_EQ(g.ImageCount(), 3);
  g.FillFromDirectory(folder + "/missing");
  EXPECT_EQ(g.ImageCount(), 3);
}

// A store that cannot take a loaded picture (its temporary file cannot
// grow: a failing disk, a file-size limit) keeps the image in its place
// with the cause, as a picture that cannot be read does. Before, the load
// raised out of the grid, and the program's list dropped the entry while
// the load answered success.
TEST_F(GridLoading, AStoreThatCannotGrowKeepsTheImageWithTheCause) {
  MakeFolder(1, 1500);  // larger than the store's first room
  testsupport::TTemporaryFolder temp;  // the store's file goes there
  for (const int error : {EIO, EFBIG}) {
    SCOPED_TRACE(plat::SysErrorMessage(error));
    LoaderGrid g;
    g.AppendImage();
    bool loaded = true;
    {
      testsupport::TCallFault fault(temp.Folder(), {plat::fcOpen, plat::fcTruncate, plat::fcReserve}, 0, error,
                                    false);
      EXPECT_NO_THROW(loaded = g.SetImageFromFile(0, (dir / "img_000.jpg").string()));
      EXPECT_GE(testsupport::TCallFault::Failed(), 1);
    }
    EXPECT_FALSE(loaded);
    ASSERT_EQ(g.ImageCount(), 1);
    EXPECT_NE(g.ImageLoadError(0).find(plat::SysErrorMessage(error)), std::string::npos) << g.ImageLoadError(0);
  }
}

}  // namespace
}  // namespace gridtest
