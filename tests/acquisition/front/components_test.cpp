// The input/output components' acquisition: a fake camera card (a folder
// with DCIM/ holding pictures of several formats, a picture that does not
// load, hidden files and dot folders) acquired into a view and into a grid,
// the component's front end switching between a fake TWAIN source, a fake
// WIA device and the card, selections made on the acquisition objects
// reaching the front end, the source list scripted, modeless TWAIN, and the
// grid's acquisition with progress and abort.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>

#include "imaging/acquisition/acquireparams.h"
#include "imaging/acquisition/acquisitionunit.h"
#include "imaging/acquisition/dcim.h"
#include "imaging/acquisition/twain.h"
#include "imaging/acquisition/wia.h"
#include "imaging/io/ioparams.h"
#include "imaging/io/redarazio.h"
#include "imaging/model/libinit.h"
#include "imaging/views/imagegrid.h"
#include "imaging/views/multiimageio.h"
#include "imaging/views/redarazview.h"
#include "platform/core/exceptions.h"
#include "platform/devices/twainfake.h"
#include "platform/devices/twainmanager.h"
#include "platform/devices/volumes.h"
#include "platform/services/uiservices.h"
#include "platform/windowing/forms.h"
#include "tests/acquisition/front/cardfiles.h"
#include "tests/support/guiloop.h"

using namespace ie;
namespace fs = std::filesystem;

namespace {

// The components' WIA objects use the process's device manager, made once,
// on first use, from the environment: the fake camera and scanner.
const bool kFakeDevices = setenv("IE_FAKE_DEVICES", "camera,scanner", 1) == 0;

using cardfiles::Picture;
using cardfiles::Put;

int32_t Width(TRedarAzMView& Grid, int32_t Index) {
  TIEBitmap* b = Grid.GetTIEBitmap(Index);
  const int32_t w = b ? b->Width() : -1;
  Grid.ReleaseBitmap(Index, false);
  return w;
}

struct ComponentRig : ::testing::Test {
  fs::path base;
  plat::TMountedVolumesProvider previousVolumes;
  plat::TScriptedUIServices* ui = nullptr;
  std::unique_ptr<plat::IUIServices> previousUi;

  void SetUp() override {
    IELibraryInitialize();
    IERegisterAcquisitionUnits();
    std::string tmpl = (fs::temp_directory_path() / "acqcompXXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    base = tmpl;
    const fs::path dcim = base / "CARD" / "DCIM";
    // In collection order: 100CAM/a.bmp, b.png, broken.jpg, c.jpg, then
    // 101CAM/d.bmp. The broken file, the hidden ones and the text are never
    // acquired.
    Picture(dcim / "100CAM" / "a.bmp", 11, 100, 200);
    Picture(dcim / "100CAM" / "b.png", 12, 72, 72);
    Put(dcim / "100CAM" / "broken.jpg", "\xff\xd8\xff\xe0 not really a picture");
    Picture(dcim / "100CAM" / "c.jpg", 13, 150, 150);
    Picture(dcim / "101CAM" / "d.bmp", 14, 300, 300);
    Picture(dcim / "100CAM" / ".hidden.bmp", 50, 72, 72);
    Picture(dcim / ".thumbs" / "t.bmp", 51, 72, 72);
    Put(dcim / "100CAM" / "notes.txt", "a note");
    std::vector<plat::TMountedVolume> volumes{{(base / "CARD").string(), "/dev/fakecard", true}};
    previousVolumes = plat::SetMountedVolumesProvider([volumes] { return volumes; });
    auto owned = std::make_unique<plat::TScriptedUIServices>();
    ui = owned.get();
    previousUi = plat::SetUIServices(std::move(owned));
  }
  void TearDown() override {
    EXPECT_TRUE(ui->Unexpected().empty());
    EXPECT_EQ(ui->Pending(), 0u);
    plat::SetUIServices(std::move(previousUi));
    plat::SetMountedVolumesProvider(std::move(previousVolumes));
    plat::TwainSourceManager().SetProviders({});
    plat::TwainSourceManager().CloseConnections();
    std::error_code ec;
    fs::remove_all(base, ec);
    IELibraryFinalize();
  }
  std::string Card() const { return (base / "CARD").string(); }

  // A fake feeder of three pictures 21, 22 and 23 wide whose second ends
  // with Rc (TWRC_FAILURE, TWRC_CANCEL), one batch.
  static plat::TTwainFakeScript FeederLosingPageTwo(plat::TW_UINT16 Rc) {
    plat::TTwainFakeScript s;
    s.Name = "Fake Feeder Scanner";
    std::vector<plat::TTwainFakeImage> batch;
    for (int32_t i = 0; i < 3; ++i) batch.push_back(plat::MakeFakeTwainImage(21 + i, 3, 24, static_cast<uint8_t>(i + 1), 150));
    batch[1].NativeRc = Rc;
    s.Batches = {batch};
    return s;
  }

  // A fake TWAIN source delivering pictures Widths wide, one batch; with
  // PixelTypes, a source that takes pixel types (and so transfers buffers
  // of rows, not only whole pictures).
  static void ServeTwain(std::vector<int32_t> Widths, bool PixelTypes = false) {
    plat::TTwainFakeScript s;
    s.Name = "Fake Flatbed Scanner";
    if (PixelTypes) s.Caps[plat::ICAP_PIXELTYPE] = plat::TTwainCapValue::Enum(plat::TWTY_UINT16, {0, 1, 2}, 2);
    std::vector<plat::TTwainFakeImage> batch;
    for (size_t i = 0; i < Widths.size(); ++i)
      batch.push_back(plat::MakeFakeTwainImage(Widths[i], 3, 24, static_cast<uint8_t>(i + 1)));
    s.Batches = {batch};
    plat::TwainSourceManager().SetProviders({plat::CreateFakeTwainProvider({s})});
  }
};

// The card into a view through its I/O component: the first picture that
// loads, with its own resolution even with AutoAdjustDPI on (only TWAIN
// images are adjusted); the source reads back as the card.
TEST_F(ComponentRig, TheCardGoesIntoAView) {
  TRedarAzView view(nullptr);
  TRedarAzIO* io = view.IO();
  io->SetAutoAdjustDPI(true);
  int finished = 0;
  io->OnFinishWork = [&](TObject*) { ++finished; };
  ASSERT_TRUE(io->SetAcquireSource(ieaDCIM, std::string("CARD")));
  const TIEAcquireSource source = io->SelectedAcquireSource();
  EXPECT_EQ(source.Api, ieaDCIM);
  EXPECT_EQ(source.Name, "Device on " + Card());
  EXPECT_EQ(source.DeviceType, ieadDrive);

  ASSERT_TRUE(io->Acquire());
  EXPECT_EQ(view.IEBitmap()->Width(), 11);
  EXPECT_EQ(io->Params().DpiX(), 100);
  EXPECT_EQ(io->Params().DpiY(), 200);
  EXPECT_EQ(finished, 1);

  // A card whose pictures all fail to load acquires nothing.
  fs::remove_all(base / "CARD" / "DCIM");
  Put(base / "CARD" / "DCIM" / "100CAM" / "bad.jpg", "garbage");
  EXPECT_FALSE(io->Acquire());
  EXPECT_EQ(view.IEBitmap()->Width(), 11);
  EXPECT_EQ(finished, 2);
}

// A TWAIN acquisition has the owner's window as its parent, and that window
// has the keyboard focus again afterwards (the source's own window had it).
TEST_F(ComponentRig, ATwainAcquisitionGivesTheFocusBackToTheOwnersWindow) {
  ServeTwain({21});
  plat::TForm form(nullptr);
  form.SetBounds(0, 0, 300, 200);
  auto* view = new TRedarAzView(&form);  // the form frees both
  view->SetParent(&form);
  view->SetBounds(0, 0, 100, 100);
  auto* other = new TRedarAzView(&form);
  other->SetParent(&form);
  other->SetBounds(110, 0, 100, 100);
  form.Show();
  plat::test::Flush();
  other->SetFocus();
  ASSERT_TRUE(other->Focused());
  TRedarAzIO* io = view->IO();
  io->TwainParams()->SetVisibleDialog(false);
  ASSERT_TRUE(io->SetAcquireSource(ieaTwain, int32_t(0)));
  ASSERT_TRUE(io->Acquire());
  EXPECT_EQ(view->IEBitmap()->Width(), 21);
  EXPECT_TRUE(view->Focused());
  EXPECT_FALSE(other->Focused());
}

// One component's front end switches between the three interfaces; each
// acquisition takes the image of the interface selected last. Selections
// made on the acquisition objects themselves select their interface.
TEST_F(ComponentRig, TheFrontEndSwitchesBetweenTwainWiaAndTheCard) {
  ASSERT_TRUE(kFakeDevices);
  ServeTwain({21});
  TIEBitmap image;
  TRedarAzIO io;
  io.SetAttachedIEBitmap(&image);
  io.TwainParams()->SetVisibleDialog(false);
  io.AcquireParams()->SetWIAVisibleDialog(false);

  ASSERT_TRUE(io.SetAcquireSource(ieaTwain, int32_t(0)));
  ASSERT_TRUE(io.Acquire());
  EXPECT_EQ(image.Width(), 21);

  ASSERT_TRUE(io.SetAcquireSource(ieaWIA, std::string("Fake Scanner")));
  EXPECT_EQ(io.SelectedAcquireSource().Name, "Fake Scanner");
  ASSERT_TRUE(io.Acquire());
  EXPECT_GT(image.Width(), 0);
  EXPECT_NE(image.Width(), 21);

  ASSERT_TRUE(io.SetAcquireSource(ieaDCIM, Card()));
  ASSERT_TRUE(io.Acquire());
  EXPECT_EQ(image.Width(), 11);

  // The objects' own selections reach the front end.
  io.TwainParams()->SetSelectedSource(0);
  EXPECT_EQ(io.AcquireParams()->SelectedSourceApi(), ieaTwain);
  ASSERT_TRUE(io.WIAParams()->ConnectTo_(std::string("Fake Camera")));
  EXPECT_EQ(io.AcquireParams()->SelectedSourceApi(), ieaWIA);
  EXPECT_EQ(io.SelectedAcquireSource().Name, "Fake Camera");
  ASSERT_TRUE(io.DCIMParams()->SetSelectedSource(""));
  EXPECT_EQ(io.AcquireParams()->SelectedSourceApi(), ieaDCIM);
  // A card selection that fails leaves the interface as it was.
  io.TwainParams()->SetSelectedSource(0);
  EXPECT_FALSE(io.DCIMParams()->SetSelectedSource((base / "nowhere").string()));
  EXPECT_EQ(io.AcquireParams()->SelectedSourceApi(), ieaTwain);
  // An object that belongs to no component tells nobody.
  TIEDcimAcquire loose(&io);
  EXPECT_TRUE(loose.SetSelectedSource(Card()));
  EXPECT_EQ(io.AcquireParams()->SelectedSourceApi(), ieaDCIM);  // its owner's front end hears it
  TIEDcimAcquire orphan(nullptr);
  io.TwainParams()->SetSelectedSource(0);
  EXPECT_TRUE(orphan.SetSelectedSource(Card()));
  EXPECT_EQ(io.AcquireParams()->SelectedSourceApi(), ieaTwain);
}

// The component's source list is scripted through the UI services: every
// source of every interface (the WIA component made for it), the card
// chosen; a cancel keeps the selection.
TEST_F(ComponentRig, TheSourceListIsScripted) {
  ServeTwain({21});
  TIEBitmap image;
  TRedarAzIO io;
  io.SetAttachedIEBitmap(&image);
  ASSERT_TRUE(io.SetAcquireSource(ieaTwain, int32_t(0)));
  ui->ExpectListChoice(std::nullopt);
  EXPECT_FALSE(io.SelectAcquireSource());
  EXPECT_EQ(io.SelectedAcquireSource().Name, "Fake Flatbed Scanner");
  ui->ExpectListChoice("Device on");
  ASSERT_TRUE(io.SelectAcquireSource({ieaTwain, ieaDCIM}));
  EXPECT_EQ(io.SelectedAcquireSource().Api, ieaDCIM);
  ASSERT_EQ(ui->Shown().size(), 2u);
  EXPECT_EQ(ui->Shown()[0].Caption, "Select Acquire Device");
  // Listing with WIA allowed makes the component's WIA object.
  EXPECT_EQ(io.AcquireObjects()->WIAParamsIfMade(), io.AcquireObjects()->WIAParams());
  plat::TStringList all;
  io.AcquireParams()->FillListWithSources(&all, {}, true);
  EXPECT_GE(all.Count(), 2);
}

// Modeless TWAIN on the I/O component needs a view; while it is open a
// one-shot acquisition does nothing and answers true.
TEST_F(ComponentRig, ModelessTwainNeedsAViewAndBlocksOneShotAcquisition) {
  ServeTwain({21, 22});
  TIEBitmap image;
  image.Allocate(5, 5, ie24RGB);
  TRedarAzIO io;
  io.SetAttachedIEBitmap(&image);
  EXPECT_FALSE(io.TwainAcquireOpen());

  plat::TForm form(nullptr);
  form.HandleNeeded();
  auto* owned = new TRedarAzMView(&form);  // the form frees it
  owned->SetParent(&form);
  TRedarAzMView& grid = *owned;
  TRedarAzMIO* mio = grid.MIO();
  int closed = 0;
  mio->OnAcquireClose = [&](TObject*) { ++closed; };
  ASSERT_TRUE(mio->SetAcquireSource(ieaTwain, int32_t(0)));
  ASSERT_TRUE(mio->TwainAcquireOpen());
  EXPECT_FALSE(mio->TwainAcquireOpen());
  EXPECT_TRUE(plat::test::ProcessUntil([&] { return grid.ImageCount() == 2; }));
  EXPECT_EQ(Width(grid, 0), 21);
  EXPECT_EQ(Width(grid, 1), 22);
  EXPECT_TRUE(mio->Acquire());  // open: nothing more
  EXPECT_EQ(grid.ImageCount(), 2);
  mio->TwainAcquireClose();
  EXPECT_TRUE(plat::test::ProcessUntil([&] { return closed == 1; }));
  EXPECT_FALSE(mio->TwainAcquireIsOpen());
  plat::test::Flush();
}

// The card into the grid: every picture that loads, from the selected
// image on, each with its own record; OnAcquireBitmap may keep one out.
TEST_F(ComponentRig, TheCardGoesIntoTheGrid) {
  TRedarAzMView grid(nullptr);
  TRedarAzMIO* mio = grid.MIO();
  for (int32_t w : {3, 4}) {
    const int32_t at = grid.AppendImage();
    TIEBitmap b;
    b.Allocate(w, 2, ie24RGB);
    grid.SetIEBitmapEx(at, &b);
  }
  grid.SetSelectedImage(1);
  ASSERT_TRUE(mio->SetAcquireSource(ieaDCIM, Card()));
  std::vector<int32_t> placed;
  mio->OnAfterAcquireBitmap = [&](TObject*, int32_t Index) { placed.push_back(Index); };
  mio->OnAcquireBitmap = [](TObject*, TIEBitmap* Bitmap, bool& Handled) { Handled = Bitmap->Width() == 12; };
  ASSERT_TRUE(mio->Acquire());
  ASSERT_EQ(grid.ImageCount(), 5);
  EXPECT_EQ(placed, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(Width(grid, 0), 3);
  EXPECT_EQ(Width(grid, 1), 11);
  EXPECT_EQ(Width(grid, 2), 13);
  EXPECT_EQ(Width(grid, 3), 14);
  EXPECT_EQ(Width(grid, 4), 4);
  ASSERT_EQ(mio->ParamsCount(), 5);
  EXPECT_EQ(mio->Params(1)->DpiY(), 200);
  EXPECT_EQ(mio->Params(2)->DpiX(), 150);
  EXPECT_EQ(mio->Params(3)->DpiX(), 300);
  EXPECT_EQ(grid.ImageDelayTime(2), 100);
}

// An acquisition into the grid that raises (here the program's handler
// refuses the scanner's page) answers false with the exception's message
// kept for the caller; the next acquisition starts without the old message.
TEST_F(ComponentRig, TheGridsAcquisitionThatRaisesKeepsWhy) {
  TRedarAzMView grid(nullptr);
  TRedarAzMIO* mio = grid.MIO();
  mio->AcquireParams()->SetWIAVisibleDialog(false);
  ASSERT_TRUE(mio->SetAcquireSource(ieaWIA, std::string("Fake Scanner")));
  bool raise = true;
  mio->OnAcquireBitmap = [&](TObject*, TIEBitmap*, bool&) {
    if (raise) throw plat::EInOutError("The album \"x\" is full. No space left on device");
  };
  EXPECT_FALSE(mio->Acquire());
  EXPECT_EQ(grid.ImageCount(), 0);
  EXPECT_EQ(mio->AcquireError(), "The album \"x\" is full. No space left on device");
  raise = false;
  EXPECT_TRUE(mio->Acquire());
  EXPECT_EQ(grid.ImageCount(), 1);
  EXPECT_EQ(mio->AcquireError(), "");
}

// A page of undefined length that fails before any strip arrives (a hand
// scanner's read error, a paper jam) reaches the grid's callback without a
// bitmap: the grid adds nothing for it, with or without the resolution
// adjustment, and the acquisition reports the failure; the page before it
// stays.
TEST_F(ComponentRig, AFailedPageAddsNothingToTheGridAndIsReported) {
  plat::TTwainFakeScript s;
  s.Name = "Fake Hand Scanner";
  plat::TTwainFakeImage jammed = plat::MakeFakeTwainImage(8, 3, 24, 2, 150);
  jammed.Info.ImageLength = -1;
  plat::TTwainFakeStrip failure;
  failure.Rc = plat::TWRC_FAILURE;
  jammed.Strips = {failure};
  s.Batches = {{plat::MakeFakeTwainImage(21, 3, 24, 1, 150), jammed}};
  s.RepeatBatches = true;
  plat::TwainSourceManager().SetProviders({plat::CreateFakeTwainProvider({s})});
  for (const bool adjust : {true, false}) {
    SCOPED_TRACE(adjust);
    TRedarAzMView grid(nullptr);
    TRedarAzMIO* mio = grid.MIO();
    mio->SetAutoAdjustDPI(adjust);
    ASSERT_TRUE(mio->SetAcquireSource(ieaTwain, int32_t(0)));
    mio->TwainParams()->SetVisibleDialog(false);
    mio->TwainParams()->SetUndefinedImageSize(true);
    int callbacks = 0;
    mio->OnAcquireBitmap = [&](TObject*, TIEBitmap*, bool&) { ++callbacks; };
    EXPECT_FALSE(mio->Acquire());
    ASSERT_EQ(grid.ImageCount(), 1);
    EXPECT_EQ(Width(grid, 0), 21);
    EXPECT_EQ(mio->ParamsCount(), 1);
    EXPECT_EQ(callbacks, 1);
  }
}

// A feeder batch whose middle page fails or is cancelled: the grid gets the
// pages that arrived (the source goes on after either) and nothing for the
// lost one, and the acquisition reports the loss.
TEST_F(ComponentRig, ALostPageOfAFeederBatchIsNotABlankPageInTheGrid) {
  for (const plat::TW_UINT16 rc : {plat::TWRC_FAILURE, plat::TWRC_CANCEL}) {
    SCOPED_TRACE(rc);
    plat::TwainSourceManager().SetProviders({plat::CreateFakeTwainProvider({FeederLosingPageTwo(rc)})});
    TRedarAzMView grid(nullptr);
    TRedarAzMIO* mio = grid.MIO();
    ASSERT_TRUE(mio->SetAcquireSource(ieaTwain, int32_t(0)));
    mio->TwainParams()->SetVisibleDialog(false);
    EXPECT_FALSE(mio->Acquire());
    std::vector<int32_t> widths;
    for (int32_t i = 0; i < grid.ImageCount(); ++i) widths.push_back(Width(grid, i));
    EXPECT_EQ(widths, (std::vector<int32_t>{21, 23}));
    EXPECT_EQ(mio->ParamsCount(), grid.ImageCount());
    const std::string& error = mio->TwainParams()->LastErrorStr;
    EXPECT_EQ(error.substr(0, 6), "Page 2") << error;
    EXPECT_NE(error.find("2 of 3 pages arrived."), std::string::npos) << error;
  }
}

// A modeless acquisition into a view: a page that fails leaves the view's
// picture and its parameters as the page before left them, the view's
// handler hears only of the page that came, and the failure is reported:
// the component's Aborting, and the TWAIN settings' error naming the page
// and how many of how many arrived, still there when the acquisition closes.
TEST_F(ComponentRig, AModelessPageThatFailsLeavesTheViewAsItWas) {
  plat::TTwainFakeScript s;
  s.Name = "Fake Feeder Scanner";
  s.Batches = {{plat::MakeFakeTwainImage(21, 3, 24, 1, 150), plat::MakeFakeTwainImage(22, 3, 24, 2, 300)}};
  s.Batches[0][1].NativeRc = plat::TWRC_FAILURE;
  int transfers = 0;
  s.Answer = [&](const plat::TTwainFakeCall& Call, plat::TW_UINT16 Rc) {
    if (Call.DAT == plat::DAT_IMAGENATIVEXFER) ++transfers;
    return Rc;
  };
  plat::TwainSourceManager().SetProviders({plat::CreateFakeTwainProvider({s})});
  plat::TForm form(nullptr);
  form.HandleNeeded();
  auto* view = new TRedarAzView(&form);  // the form frees it
  view->SetParent(&form);
  TRedarAzIO* io = view->IO();
  int closed = 0, pages = 0;
  const std::string expected =
      "Page 2 failed (Source or Source Manager reported an error to the user and handled the error; no application "
      "action required): 1 of 2 pages arrived.";
  std::string atClose;
  io->OnAcquireClose = [&](TObject*) {
    ++closed;
    atClose = io->TwainParams()->LastErrorStr;
  };
  io->OnAcquireBitmap = [&](TObject*, TIEBitmap* Bitmap, bool&) {
    ++pages;
    EXPECT_NE(Bitmap, nullptr);
  };
  ASSERT_TRUE(io->SetAcquireSource(ieaTwain, int32_t(0)));
  io->TwainParams()->SetVisibleDialog(false);
  ASSERT_TRUE(io->TwainAcquireOpen());
  EXPECT_FALSE(io->Aborting());
  EXPECT_TRUE(plat::test::ProcessUntil([&] { return transfers == 2; }));
  plat::test::Flush();
  EXPECT_EQ(view->IEBitmap()->Width(), 21);
  EXPECT_EQ(io->Params().Width(), 21);
  EXPECT_EQ(io->Params().DpiX(), 150);
  EXPECT_EQ(pages, 1);
  EXPECT_TRUE(io->Aborting());
  EXPECT_EQ(io->TwainParams()->LastError, plat::TWRC_FAILURE);
  EXPECT_EQ(io->TwainParams()->LastErrorStr, expected);
  io->TwainAcquireClose();
  EXPECT_TRUE(plat::test::ProcessUntil([&] { return closed == 1; }));
  EXPECT_EQ(atClose, expected);
  plat::test::Flush();
}

// The same into the grid: the pages around a failed or cancelled one are
// stored in order (the source goes on after it), and the loss is reported
// through Aborting and the TWAIN settings' error, which the close callback
// (here the source asking to be closed after its batch) reads.
TEST_F(ComponentRig, AModelessPageThatFailsIsReportedAndTheGridKeepsThePagesAround) {
  for (const plat::TW_UINT16 rc : {plat::TWRC_FAILURE, plat::TWRC_CANCEL}) {
    SCOPED_TRACE(rc);
    plat::TTwainFakeScript s = FeederLosingPageTwo(rc);
    s.AfterBatch = plat::MSG_CLOSEDSREQ;
    plat::TwainSourceManager().SetProviders({plat::CreateFakeTwainProvider({s})});
    plat::TForm form(nullptr);
    form.HandleNeeded();
    auto* owned = new TRedarAzMView(&form);  // the form frees it
    owned->SetParent(&form);
    TRedarAzMView& grid = *owned;
    TRedarAzMIO* mio = grid.MIO();
    int closed = 0;
    std::string atClose;
    bool abortingAtClose = false;
    mio->OnAcquireClose = [&](TObject*) {
      ++closed;
      atClose = mio->TwainParams()->LastErrorStr;
      abortingAtClose = mio->Aborting();
    };
    ASSERT_TRUE(mio->SetAcquireSource(ieaTwain, int32_t(0)));
    mio->TwainParams()->SetVisibleDialog(false);
    ASSERT_TRUE(mio->TwainAcquireOpen());
    EXPECT_TRUE(plat::test::ProcessUntil([&] { return closed == 1; }));
    plat::test::Flush();
    ASSERT_EQ(grid.ImageCount(), 2);
    EXPECT_EQ(Width(grid, 0), 21);
    EXPECT_EQ(Width(grid, 1), 23);
    EXPECT_TRUE(abortingAtClose);
    EXPECT_EQ(atClose.substr(0, 6), "Page 2") << atClose;
    EXPECT_NE(atClose.find(rc == plat::TWRC_CANCEL ? "was cancelled" : "failed ("), std::string::npos) << atClose;
    EXPECT_NE(atClose.find("2 of 3 pages arrived."), std::string::npos) << atClose;
    EXPECT_FALSE(mio->TwainAcquireIsOpen());
  }
}

// Progress reaches the grid's OnProgress; setting Aborting there stops the
// acquisition after the picture in hand, and what came stays.
TEST_F(ComponentRig, TheGridsAcquisitionReportsProgressAndStopsOnAbort) {
  TRedarAzMView grid(nullptr);
  TRedarAzMIO* mio = grid.MIO();
  ASSERT_TRUE(mio->SetAcquireSource(ieaDCIM, Card()));
  std::vector<int32_t> progress;
  mio->OnProgress = [&](TObject* Sender, int32_t per) {
    EXPECT_EQ(Sender, mio);
    progress.push_back(per);
  };
  ASSERT_TRUE(mio->Acquire());
  EXPECT_EQ(grid.ImageCount(), 4);
  ASSERT_FALSE(progress.empty());
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(progress.back(), 100);

  progress.clear();
  mio->OnProgress = [&](TObject*, int32_t per) {
    progress.push_back(per);
    if (per > 0) mio->SetAborting(true);
  };
  ASSERT_TRUE(mio->Acquire());
  EXPECT_EQ(grid.ImageCount(), 5);  // a.bmp only
  EXPECT_EQ(Width(grid, 4), 11);
  EXPECT_LT(progress.back(), 100);
  // The next acquisition starts afresh.
  mio->OnProgress = nullptr;
  ASSERT_TRUE(mio->Acquire());
  EXPECT_EQ(grid.ImageCount(), 9);
}

// A TWAIN batch whose pages each fit one transfer buffer reports progress
// to the grid too (before, a page that came in one strip reported nothing,
// so the grid's way of cancelling a batch did nothing), and Aborting set
// there stops the batch after the page in hand. A successful batch leaves
// no error behind.
TEST_F(ComponentRig, TheGridsTwainBatchOfOneStripPagesReportsProgressAndStopsOnAbort) {
  ServeTwain({21, 22, 23}, true);
  TRedarAzMView grid(nullptr);
  TRedarAzMIO* mio = grid.MIO();
  ASSERT_TRUE(mio->SetAcquireSource(ieaTwain, int32_t(0)));
  mio->TwainParams()->SetVisibleDialog(false);
  ASSERT_TRUE(mio->TwainParams()->BufferedTransfer());
  std::vector<int32_t> progress;
  mio->OnProgress = [&](TObject*, int32_t per) { progress.push_back(per); };
  ASSERT_TRUE(mio->Acquire());
  EXPECT_EQ(grid.ImageCount(), 3);
  EXPECT_EQ(std::count(progress.begin(), progress.end(), 100), 3);
  EXPECT_EQ(mio->TwainParams()->LastError, 0);
  EXPECT_EQ(mio->TwainParams()->LastErrorStr, "");

  ServeTwain({21, 22, 23}, true);
  progress.clear();
  mio->OnProgress = [&](TObject*, int32_t per) {
    progress.push_back(per);
    mio->SetAborting(true);
  };
  mio->Acquire();
  EXPECT_EQ(progress.size(), 1u);
  ASSERT_EQ(grid.ImageCount(), 4);
  EXPECT_EQ(Width(grid, 3), 21);
}

}  // namespace
