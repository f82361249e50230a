// The TWAIN layer over SANE's test scanner, headless: a configuration that
// loads only SANE's test backend, and each page compared pixel for pixel
// with what scanimage scans with the same settings: grey and colour at 8
// and 16 bits a sample, line art, colour in three passes, the three
// transfer mechanisms, a hand scanner's page of undefined length, and the
// document feeder, and many pages in a row under load; and a stand-in for
// SANE's library whose scanner jams, and whose feeder jams or is cancelled
// on a chosen page (modal, and modeless into a view and into a grid).
#include <cstdlib>
#include <sstream>

#include "imaging/acquisition/acquisitionunit.h"
#include "imaging/io/ioparams.h"
#include "imaging/io/redarazio.h"
#include "imaging/views/imagegrid.h"
#include "imaging/views/multiimageio.h"
#include "imaging/views/redarazview.h"
#include "platform/devices/devices.h"
#include "platform/windowing/forms.h"
#include "tests/acquisition/twain/fixture.h"
#include "tests/acquisition/wia/fakesane/control.h"
#include "tests/support/allocatorload.h"
#include "tests/support/guiloop.h"
#include "tests/support/pnm.h"
#include "tests/support/sanetestbackend.h"
#include "tests/support/sweepsize.h"

using namespace ie;
using namespace twaintest;
namespace fs = std::filesystem;

// SANE's test scanner reads each page in a thread of its own, which may
// still hold its buffer when the scan is cancelled (the scanner's memory,
// outside the leak checker's reach from our thread).
extern "C" const char* __lsan_default_suppressions() { return "leak:libsane-test.so\n"; }

namespace {

using testsupport::Pnm;
using testsupport::ReadPnm;

std::string Scan(const std::string& Options) {
  return testsupport::Capture("scanimage -d test:0 --test-picture 'Color pattern' --resolution 50 --format=pnm " +
                              Options + " 2>/dev/null");
}

// Samples of B that differ from the scan (8-bit bitmaps compared with the
// high byte of 16-bit scans).
int64_t Differing(TIEBitmap& B, const Pnm& P) {
  if (B.Width() != P.Width || B.Height() != P.Height) return -1;
  const bool colour = P.Magic == "P6";
  const bool wide = B.PixelFormat() == ie16g || B.PixelFormat() == ie48RGB;
  int64_t n = 0;
  for (int y = 0; y < P.Height; ++y)
    for (int x = 0; x < P.Width; ++x)
      for (int c = 0; c < 3; ++c) {
        uint32_t want = P.Sample(x, y, colour ? c : 0);
        if (!wide) want = (want >> 8) * 257u;
        n += want != BitmapSample(B, x, y, B.PixelFormat() == ie24RGB || B.PixelFormat() == ie48RGB ? c : 0);
      }
  return n;
}

class TwainSane : public TwainTest {
 protected:
  void SetUp() override {
    TwainTest::SetUp();
    ASSERT_TRUE(testsupport::HasTool("scanimage --version")) << "scanimage is needed (sane-utils, tools/setup.sh)";
    // A configuration naming only the test backend. One folder for the whole
    // process: SANE reads where its configuration lies once per process and
    // keeps reading there when it starts again.
    testsupport::KeepSaneTestBackendLoaded();
    static const testsupport::TempDir configuration;
    static const bool written = [] {
      std::ofstream(configuration.Path() / "dll.conf") << "test\n";
      return true;
    }();
    (void)written;
    setenv("SANE_CONFIG_DIR", configuration.Path().c_str(), 1);
    plat::TwainSourceManager().SetProviders({plat::CreateSaneTwainProvider()});
  }
  void TearDown() override {
    TwainTest::TearDown();
    unsetenv("SANE_CONFIG_DIR");
  }
  // Fresh settings for the first test scanner, with the colour pattern and
  // 50 dpi. The scanner keeps its options while the process runs, as
  // scanners do: what one test sets is set back here.
  TIETwainParams& Fresh(const std::string& Settings = "") {
    fParams.reset();
    TIETwainParams& p = Params();
    const std::string s =
        "mode=Color\nthree-pass=no\ndepth=8\ntest-picture=Color pattern\nhand-scanner=no\nsource=Flatbed\n" + Settings;
    p.SourceSettings()->Write(s.data(), static_cast<int64_t>(s.size()));
    p.XResolution()->SetCurrentValue(50);
    p.YResolution()->SetCurrentValue(50);
    return p;
  }
};

}  // namespace

TEST_F(TwainSane, TheTestScannerIsASourceWithItsCapabilities) {
  TIETwainParams& p = Params();
  ASSERT_GE(p.SourceCount(), 2) << "SANE lists no test scanners: is its test backend installed (libsane1)?";
  EXPECT_EQ(p.GetSourceName(0), "Noname frontend-tester");
  EXPECT_EQ(p.GetSourceName(1), "Noname frontend-tester (2)");
  // Resolutions as a range, the grey and colour pixel types, the bed from
  // the geometry options (200 mm), the feeder from the source option.
  EXPECT_EQ(p.XResolution()->RangeMin(), 1);
  EXPECT_EQ(p.XResolution()->RangeMax(), 1200);
  std::vector<int32_t> types;
  for (int32_t i = 0; i < p.PixelType()->Count(); ++i) types.push_back(p.PixelType()->GetItem(i));
  EXPECT_EQ(types, (std::vector<int32_t>{plat::TWPT_BW, plat::TWPT_GRAY, plat::TWPT_RGB}));
  EXPECT_NEAR(p.PhysicalWidth(), 200 / 25.4, 1e-4);
  EXPECT_FALSE(p.FeederEnabled());
  EXPECT_TRUE(p.DeviceOnline());
  // The settings dialog alone: the source has none and confirms at once;
  // its settings come back as its options.
  p.SetShowSettingsOnly(true);
  TIEBitmap target;
  EXPECT_FALSE(IETW_Acquire(&target, false, &p, nullptr, nullptr, nullptr, &p.TwainShared, 0, false));
  const std::string settings(static_cast<const char*>(p.SourceSettings()->Memory()),
                             static_cast<size_t>(p.SourceSettings()->Size()));
  EXPECT_NE(settings.find("mode=Gray\n"), std::string::npos) << settings;
  EXPECT_NE(settings.find("resolution="), std::string::npos) << settings;
}

// A value that brings other options (the test scanner has three passes
// only in colour, and their order only with three passes) is followed by
// them: the source describes the options again after each such value, so
// the settings after it reach the scanner, and come back as its options.
TEST_F(TwainSane, SettingsThatBringOptionsReachThem) {
  TIETwainParams& p = Fresh("mode=Gray\ndepth=8\nmode=Color\nthree-pass=yes\nthree-pass-order=GBR\n");
  p.SetShowSettingsOnly(true);
  TIEBitmap target;
  EXPECT_FALSE(IETW_Acquire(&target, false, &p, nullptr, nullptr, nullptr, &p.TwainShared, 0, false));
  const std::string settings(static_cast<const char*>(p.SourceSettings()->Memory()),
                             static_cast<size_t>(p.SourceSettings()->Size()));
  EXPECT_NE(settings.find("\nthree-pass=yes\n"), std::string::npos) << settings;
  EXPECT_NE(settings.find("\nthree-pass-order=GBR\n"), std::string::npos) << settings;
}

TEST_F(TwainSane, PagesEqualScanimagesAtEveryDepthAndMechanism) {
  struct Case {
    const char* What;
    int32_t PixelType;
    int32_t BitDepth;  // 0: line art's own
    bool Buffered, File, Native;
    const char* Options;
    TIEPixelFormat Format;
    const char* Settings = "";
  };
  const std::vector<Case> cases = {
      {"grey, memory strips", plat::TWPT_GRAY, 8, true, false, true, "--mode Gray", ie8g},
      {"grey at 16 bits", plat::TWPT_GRAY, 16, true, false, true, "--mode Gray --depth 16", ie16g},
      {"grey at 16 bits made 8", plat::TWPT_GRAY, 16, true, false, false, "--mode Gray --depth 16", ie24RGB},
      {"colour, memory strips", plat::TWPT_RGB, 24, true, false, false, "--mode Color", ie24RGB},
      {"colour at 16 bits a sample", plat::TWPT_RGB, 48, true, false, true, "--mode Color --depth 16", ie48RGB},
      {"line art", plat::TWPT_BW, 0, true, false, false, "--mode Gray --depth 1", ie1g},
      {"colour, native", plat::TWPT_RGB, 24, false, false, false, "--mode Color", ie24RGB},
      {"line art, native", plat::TWPT_BW, 0, false, false, false, "--mode Gray --depth 1", ie1g},
      {"colour, by file", plat::TWPT_RGB, 24, false, true, false, "--mode Color", ie24RGB},
      {"colour in three passes", plat::TWPT_RGB, 24, true, false, false, "--mode Color --three-pass=yes", ie24RGB,
       "mode=Color\nthree-pass=yes\n"},
      {"colour in three passes, green first, native", plat::TWPT_RGB, 24, false, false, false,
       "--mode Color --three-pass=yes --three-pass-order=GBR", ie24RGB,
       "mode=Color\nthree-pass=yes\nthree-pass-order=GBR\n"},
  };
  // The scanner keeps its settings between openings, as scanners do: each
  // case sets the depth it means.
  for (const Case& c : cases) {
    TIETwainParams& p = Fresh(c.Settings);
    p.PixelType()->SetCurrentValue(c.PixelType);
    if (c.BitDepth) p.BitDepth()->SetCurrentValue(c.BitDepth);
    p.SetBufferedTransfer(c.Buffered);
    p.SetFileTransfer(c.File);
    TIEBitmap target;
    TIOParamsVals params;
    ASSERT_TRUE(IETW_Acquire(&target, false, &p, nullptr, &params, nullptr, &p.TwainShared, 0, c.Native)) << c.What;
    EXPECT_EQ(target.PixelFormat(), c.Format) << c.What;
    // The scan's resolution, read before the scan started (SANE answers
    // no option reads while it scans).
    EXPECT_EQ(params.DpiX(), 50) << c.What;
    EXPECT_EQ(params.DpiY(), 50) << c.What;
    const Pnm scan = ReadPnm(Scan(c.Options));
    ASSERT_FALSE(scan.Data.empty()) << "scanimage gave no picture: " << c.What;
    EXPECT_EQ(Differing(target, scan), 0) << c.What;
  }
}

TEST_F(TwainSane, ThreePassesOf16BitSamplesGiveTheOnePassPicture) {
  // scanimage cannot assemble these; the one-pass scan it is compared with
  // above stands for it.
  auto scan = [this](const std::string& Settings) {
    TIETwainParams& p = Fresh(Settings);
    p.PixelType()->SetCurrentValue(plat::TWPT_RGB);
    p.BitDepth()->SetCurrentValue(48);
    p.SetBufferedTransfer(true);
    auto target = std::make_unique<TIEBitmap>();
    EXPECT_TRUE(IETW_Acquire(target.get(), false, &p, nullptr, nullptr, nullptr, &p.TwainShared, 0, true));
    return target;
  };
  auto one = scan("");
  auto three = scan("three-pass=yes\nthree-pass-order=BRG\n");
  ASSERT_EQ(one->PixelFormat(), ie48RGB);
  ASSERT_EQ(three->PixelFormat(), ie48RGB);
  ASSERT_EQ(three->Width(), one->Width());
  ASSERT_EQ(three->Height(), one->Height());
  int64_t differing = 0;
  for (int32_t y = 0; y < one->Height(); ++y)
    differing += std::memcmp(one->GetScanLine(y), three->GetScanLine(y), static_cast<size_t>(one->Width()) * 6) != 0;
  EXPECT_EQ(differing, 0);
}

TEST_F(TwainSane, AHandScannersPageOfUndefinedLengthArrivesWhole) {
  TIETwainParams& p = Fresh("hand-scanner=yes\n");
  p.SetUndefinedImageSize(true);
  p.PixelType()->SetCurrentValue(plat::TWPT_GRAY);
  TIEBitmap target;
  ASSERT_TRUE(IETW_Acquire(&target, false, &p, nullptr, nullptr, nullptr, &p.TwainShared, 0, true));
  const Pnm scan = ReadPnm(Scan("--mode Gray --hand-scanner=yes"));
  ASSERT_FALSE(scan.Data.empty());
  EXPECT_EQ(Differing(target, scan), 0);
}

TEST_F(TwainSane, TheFeederBringsEveryPageOfABatch) {
  TIETwainParams& p = Fresh();
  p.SetFeederEnabled(true);
  p.PixelType()->SetCurrentValue(plat::TWPT_GRAY);
  std::vector<std::pair<int32_t, int32_t>> pages;
  auto callback = [&](TIEBitmap* Bitmap, TObject*&, int32_t, int32_t) {
    pages.emplace_back(Bitmap ? Bitmap->Width() : -1, Bitmap ? Bitmap->Height() : -1);
  };
  ASSERT_TRUE(IETW_Acquire(nullptr, true, &p, callback, nullptr, nullptr, &p.TwainShared, 0, false));
  // scanimage's batch from a fresh feeder.
  const fs::path batch = fDir.Path() / "batch";
  fs::create_directories(batch);
  // scanimage's test backend has been seen to hang in a feeder batch: a time limit
  // turns that into a failed check instead of a stalled run.
  testsupport::Capture("timeout 60 scanimage -d test:0 --source 'Automatic Document Feeder' --mode Gray --resolution 50 --batch=" +
                       (batch / "p%d.pnm").string() + " 2>/dev/null");
  EXPECT_EQ(pages.size(), testsupport::FilesIn(batch));
  EXPECT_GT(pages.size(), 1u);
  const Pnm first = ReadPnm(testsupport::ReadAll(batch / "p1.pnm"));
  for (const auto& page : pages) EXPECT_EQ(page, (std::pair<int32_t, int32_t>{first.Width, first.Height}));
}

// Pages of every size carry the resolution they were scanned at, through
// the single-image and the multi-image transfer.
TEST_F(TwainSane, EveryPageCarriesItsResolution) {
  TIETwainParams& p = Fresh("hand-scanner=yes\n");
  p.XResolution()->SetCurrentValue(150);
  p.YResolution()->SetCurrentValue(150);
  p.PixelType()->SetCurrentValue(plat::TWPT_GRAY);
  for (const bool undefined : {false, true}) {
    SCOPED_TRACE(undefined);
    p.SetUndefinedImageSize(undefined);
    TIEBitmap target;
    TIOParamsVals params;
    ASSERT_TRUE(IETW_Acquire(&target, false, &p, nullptr, &params, nullptr, &p.TwainShared, 0, false));
    EXPECT_EQ(params.DpiX(), 150);
    EXPECT_EQ(params.DpiY(), 150);
    std::vector<std::pair<int32_t, int32_t>> dpi;
    auto callback = [&](TIEBitmap*, TObject*&, int32_t X, int32_t Y) { dpi.emplace_back(X, Y); };
    ASSERT_TRUE(IETW_Acquire(nullptr, true, &p, callback, nullptr, nullptr, &p.TwainShared, 0, false));
    EXPECT_EQ(dpi, (std::vector<std::pair<int32_t, int32_t>>{{150, 150}}));
  }
}

// Settings stored before anything was read from the scanner are not lost
// when its capabilities are first read (at the start of the acquisition):
// the feeder a caller switched on, and the feeder a grid's settings start
// with, bring the whole batch, as scanimage's batch from the feeder does.
TEST_F(TwainSane, TheFeederSetBeforeTheFirstReadBringsTheWholeBatch) {
  const fs::path batch = fDir.Path() / "batch";
  fs::create_directories(batch);
  testsupport::Capture("timeout 60 scanimage -d test:0 --source 'Automatic Document Feeder' --mode Gray --resolution 25 --batch=" +
                       (batch / "p%d.pnm").string() + " 2>/dev/null");
  ASSERT_GT(testsupport::FilesIn(batch), 1u);
  TRedarAzMView grid(nullptr);
  for (const bool gridOwned : {true, false}) {
    SCOPED_TRACE(gridOwned);
    TIETwainParams p(gridOwned ? static_cast<TComponent*>(grid.MIO()) : nullptr);
    // The scanner keeps its options while the process runs: it starts at
    // its flatbed here.
    const std::string s = "mode=Gray\nsource=Flatbed\nresolution=25\nhand-scanner=no\nthree-pass=no\n";
    p.SourceSettings()->Write(s.data(), static_cast<int64_t>(s.size()));
    p.SetVisibleDialog(false);
    if (!gridOwned) p.SetFeederEnabled(true);
    ASSERT_FALSE(p.CapabilitiesValid());
    size_t pages = 0;
    auto callback = [&](TIEBitmap*, TObject*&, int32_t, int32_t) { ++pages; };
    ASSERT_TRUE(IETW_Acquire(nullptr, true, &p, callback, nullptr, nullptr, &p.TwainShared, 0, false));
    EXPECT_EQ(pages, testsupport::FilesIn(batch));
    EXPECT_TRUE(p.FeederEnabled());
  }
}

// Many pages in a row from the test scanner while other threads keep the
// processors and the allocator busy: every scan ends (the backend cancels
// its reader thread as each page ends; that never leaves the acquisition
// waiting for ever) and every page arrives.
TEST_F(TwainSane, ManyPagesUnderLoadAllArrive) {
  TIETwainParams& p = Fresh("test-picture=Solid black\n");
  p.XResolution()->SetCurrentValue(25);
  p.YResolution()->SetCurrentValue(25);
  p.PixelType()->SetCurrentValue(plat::TWPT_GRAY);
  p.SetBufferedTransfer(true);
  int32_t width = -1, wrong = 0;
  testsupport::TAllocatorLoad load;
  // The test command's run scans a quarter of the pages (each run of the
  // test twice: GTEST_REPEAT); IE_FULL_SWEEPS=1 all of them.
  const int scans = testsupport::FullSweeps() ? 100 : 25;
  for (int i = 0; i < scans; ++i) {
    TIEBitmap target;
    if (!IETW_Acquire(&target, false, &p, nullptr, nullptr, nullptr, &p.TwainShared, 0, true)) {
      ADD_FAILURE() << "scan " << i << ": " << p.LastErrorStr;
      break;
    }
    if (i == 0) width = target.Width();
    wrong += target.Width() != width;
  }
  EXPECT_GT(width, 0);
  EXPECT_EQ(wrong, 0);
}

// SANE's library replaced by the stand-in whose scanner the tests script
// (tests/acquisition/wia/fakesane/module.cpp).
class TwainFakeSane : public TwainTest {
 protected:
  void SetUp() override {
    TwainTest::SetUp();
    fakesane::Script("");
    plat::SetScannerLibraryNamesForTest({std::string(FAKE_SANE_FOLDER) + "/libsane.so.1"});
    plat::TwainSourceManager().SetProviders({plat::CreateSaneTwainProvider()});
  }
  void TearDown() override {
    TwainTest::TearDown();
    plat::SetScannerLibraryNamesForTest({});
    fakesane::Script("");
  }
};

// A page the scanner cannot read (a paper jam) arrives nowhere: not as a
// blank page of the size the scanner announced, neither through the
// single- nor the multi-image transfer, and the acquisition fails.
TEST_F(TwainFakeSane, AJammedPageIsNoPage) {
  for (const bool jammed : {true, false})
    for (const char* mechanism : {"native", "buffered", "file"}) {
      SCOPED_TRACE(std::string(mechanism) + (jammed ? ", jammed" : ""));
      fakesane::Script(jammed ? "jammed" : "");
      fParams.reset();
      TIETwainParams& p = Params();
      ASSERT_EQ(p.SourceCount(), 1) << "the stand-in SANE library lists no scanner";
      p.SetBufferedTransfer(std::string(mechanism) == "buffered");
      p.SetFileTransfer(std::string(mechanism) == "file");
      std::vector<int32_t> widths;
      auto callback = [&](TIEBitmap* Bitmap, TObject*&, int32_t, int32_t) {
        widths.push_back(Bitmap ? Bitmap->Width() : -1);
      };
      EXPECT_EQ(IETW_Acquire(nullptr, true, &p, callback, nullptr, nullptr, &p.TwainShared, 0, false), !jammed);
      EXPECT_EQ(widths, std::vector<int32_t>{jammed ? -1 : 40});
      TIEBitmap target;
      target.Allocate(3, 2, ie24RGB);
      EXPECT_EQ(IETW_Acquire(&target, false, &p, nullptr, nullptr, nullptr, &p.TwainShared, 0, false), !jammed);
      EXPECT_EQ(target.Width(), jammed ? 3 : 40);
    }
}

// The feeder's batch through the stand-in: the source reads its options
// only between scans (the scanner refuses them from the first page's start
// to the cancel), so a full feeder brings every page, each at the batch's
// resolution; a jam while the feeder takes a page, or a scan cancelled at
// the scanner, ends the batch with the pages before it, never with
// success, and the settings' error names the page. The pages are the ones
// scanimage's batch keeps, pixel for pixel.
TEST_F(TwainFakeSane, AFeederBatchBringsEveryPageOrReportsThePageThatFailed) {
  ASSERT_TRUE(testsupport::HasTool("scanimage --version")) << "scanimage is needed (sane-utils, tools/setup.sh)";
  struct Case {
    const char* Script;
    std::vector<int32_t> Widths;  // -1: a page that reached the callback without a bitmap
    const char* Error;            // empty: the batch succeeds
  };
  const std::vector<Case> cases = {
      {"feeder=5", {40, 40, 40, 40, 40}, ""},
      {"feeder=5,jam-page=3", {40, 40, -1}, "Page 3 failed (Transfer failed because of a feeder error): 2 of 3 pages arrived."},
      {"feeder=5,jam-page=5", {40, 40, 40, 40, -1}, "Page 5 failed (Transfer failed because of a feeder error): 4 of 5 pages arrived."},
      {"feeder=3,cancel-page=2", {40, -1}, "Page 2 was cancelled: 1 of 2 pages arrived."},
  };
  const fs::path batch = fDir.Path() / "batch";
  for (const bool buffered : {false, true})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.Script) + (buffered ? ", buffered" : ", native"));
      fakesane::Script(c.Script);
      fParams.reset();
      TIETwainParams& p = Params();
      p.SetFeederEnabled(true);
      p.SetBufferedTransfer(buffered);
      std::vector<int32_t> widths;
      std::vector<std::unique_ptr<TIEBitmap>> pages;
      std::vector<int32_t> dpi;
      auto callback = [&](TIEBitmap* Bitmap, TObject*&, int32_t DpiX, int32_t) {
        widths.push_back(Bitmap ? Bitmap->Width() : -1);
        if (!Bitmap) return;
        pages.push_back(std::make_unique<TIEBitmap>());
        pages.back()->Assign(Bitmap);
        dpi.push_back(DpiX);
      };
      EXPECT_EQ(IETW_Acquire(nullptr, true, &p, callback, nullptr, nullptr, &p.TwainShared, 0, false), *c.Error == 0);
      EXPECT_EQ(widths, c.Widths);
      EXPECT_EQ(dpi, std::vector<int32_t>(pages.size(), 100));
      if (*c.Error) {
        EXPECT_EQ(p.LastErrorStr, c.Error);
      }
      fakesane::ScanimageBatch(c.Script, batch);
      ASSERT_EQ(testsupport::FilesIn(batch), pages.size());
      for (size_t i = 0; i < pages.size(); ++i)
        EXPECT_EQ(Differing(*pages[i], ReadPnm(testsupport::ReadAll(batch / ("p" + std::to_string(i + 1) + ".pnm")))), 0)
            << "page " << i + 1;
    }
}

// Modeless into a view and into a grid, and modal into a grid, through the
// stand-in's feeder of three pages whose second jams or is cancelled: the
// page before it stays (the view shows it, the grid holds it), and the
// failure is reported: modeless, the component's Aborting and the
// settings' error, naming the page and how many of how many arrived, which
// the close callback (the source asks to be closed after its batch) reads;
// modal, the acquisition's false and the same error.
TEST_F(TwainFakeSane, AFeederBatchIntoAViewOrAGridReportsThePageThatFailedAndKeepsTheOthers) {
  struct Case {
    const char* Script;
    const char* Error;
  };
  const std::vector<Case> cases = {
      {"feeder=3,jam-page=2", "Page 2 failed (Transfer failed because of a feeder error): 1 of 2 pages arrived."},
      {"feeder=3,cancel-page=2", "Page 2 was cancelled: 1 of 2 pages arrived."},
  };
  IERegisterAcquisitionUnits();
  for (const bool grid : {false, true})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.Script) + (grid ? ", grid" : ", view"));
      fakesane::Script(c.Script);
      plat::TForm form(nullptr);
      form.HandleNeeded();
      int closed = 0;
      std::string atClose;
      bool aborting = false;
      // Opens the component's modeless acquisition from the feeder and waits
      // until the source asked to be closed.
      const auto acquire = [&](auto* Component) {
        Component->OnAcquireClose = [&, Component](TObject*) {
          ++closed;
          atClose = Component->TwainParams()->LastErrorStr;
          aborting = Component->Aborting();
        };
        ASSERT_TRUE(Component->SetAcquireSource(ieaTwain, int32_t(0)));
        Component->TwainParams()->SetVisibleDialog(false);
        Component->TwainParams()->SetFeederEnabled(true);
        ASSERT_TRUE(Component->TwainAcquireOpen());
        EXPECT_TRUE(plat::test::ProcessUntil([&] { return closed == 1; }));
        plat::test::Flush();
      };
      int32_t shown = -1;
      if (grid) {
        auto* owned = new TRedarAzMView(&form);  // the form frees it
        owned->SetParent(&form);
        acquire(owned->MIO());
        EXPECT_EQ(owned->ImageCount(), 1);
        if (owned->ImageCount() == 1) {
          shown = owned->GetTIEBitmap(0)->Width();
          owned->ReleaseBitmap(0, false);
        }
      } else {
        auto* view = new TRedarAzView(&form);  // the form frees it
        view->SetParent(&form);
        acquire(view->IO());
        shown = view->IEBitmap()->Width();
      }
      EXPECT_EQ(shown, 40);
      EXPECT_TRUE(aborting);
      EXPECT_EQ(atClose, c.Error);
    }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Script) + ", grid, modal");
    fakesane::Script(c.Script);
    TRedarAzMView grid(nullptr);
    TRedarAzMIO* mio = grid.MIO();
    ASSERT_TRUE(mio->SetAcquireSource(ieaTwain, int32_t(0)));
    mio->TwainParams()->SetVisibleDialog(false);
    mio->TwainParams()->SetFeederEnabled(true);
    EXPECT_FALSE(mio->Acquire());
    EXPECT_EQ(grid.ImageCount(), 1);
    EXPECT_EQ(mio->TwainParams()->LastErrorStr, c.Error);
  }
}

// A scanner that stops answering in the middle of a page fails the
// acquisition once it stayed silent too long, instead of holding the
// program; the backend hangs in the scanner process, which is ended.
TEST_F(TwainFakeSane, AScannerThatStopsAnsweringFailsTheAcquisitionAtTheDeadline) {
  fakesane::Script("hang-read");
  plat::SetScannerSilenceLimitForTest(300);
  TIETwainParams& p = Params();
  ASSERT_EQ(p.SourceCount(), 1) << "the stand-in SANE library lists no scanner";
  TIEBitmap target;
  int held = 0;
  const bool ok = fakesane::WhileReadsHeld(
      [&] { return IETW_Acquire(&target, false, &p, nullptr, nullptr, nullptr, &p.TwainShared, 0, false); }, held);
  plat::SetScannerSilenceLimitForTest(0);
  EXPECT_FALSE(ok);
  EXPECT_EQ(held, 1) << "the acquisition waited for the backend";
  EXPECT_EQ(target.Width(), 0);
  EXPECT_TRUE(fakesane::ScannerProcessGone());
  fParams.reset();
  plat::TwainSourceManager().SetProviders({});
}
