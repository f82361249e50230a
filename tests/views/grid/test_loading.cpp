// Loading of the thumbnail grid: synchronous loads, the placeholder, folder
// fill and the background loader under structural changes.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "gridfixture.h"
#include "imaging/formats/registry.h"
#include "imaging/io/iounit.h"
#include "imaging/io/redarazio.h"
#include "platform/core/threads.h"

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
bool Drain(LoaderGrid& g) {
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
  }
  EXPECT_GE(named, n - 40);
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
}

}  // namespace
}  // namespace gridtest
