// The TWAIN settings object and the operations outside one modal
// acquisition: selecting sources by index and name, the default source, the
// source list, the manager's dialog through the UI services, releasing the
// manager, copying settings, and modeless acquisitions that end from the
// source, from the caller (also from inside its own callback) and with
// their owner control.
#include "imaging/io/ioparams.h"
#include "imaging/io/redarazio.h"
#include "imaging/views/multiimageio.h"
#include "platform/services/uiservices.h"
#include "platform/windowing/forms.h"
#include "tests/acquisition/twain/fixture.h"
#include "tests/support/guiloop.h"

using namespace ie;
using namespace twaintest;
using plat::test::ProcessUntil;

namespace {

plat::TTwainFakeScript Named(const std::string& Name) {
  plat::TTwainFakeScript s;
  s.Name = Name;
  return s;
}

plat::TComponent* gSelectedFor = nullptr;
int gSelections = 0;
void CountSelection(plat::TComponent* Owner) {
  gSelectedFor = Owner;
  ++gSelections;
}

// Installs scripted UI services for one scope.
struct ScriptedUI {
  plat::TScriptedUIServices* Services;
  std::unique_ptr<plat::IUIServices> Saved;
  ScriptedUI() {
    auto s = std::make_unique<plat::TScriptedUIServices>();
    Services = s.get();
    Saved = plat::SetUIServices(std::move(s));
  }
  ~ScriptedUI() { plat::SetUIServices(std::move(Saved)); }
};

struct FolderGuard {
  std::string Saved = IETW_ManagerFolder();
  ~FolderGuard() { IETW_SetManagerFolder(Saved); }
};

}  // namespace

using TwainSources = TwainTest;

TEST_F(TwainSources, SelectingBySameIndexOnlyTellsTheFrontEndAndAnotherIndexReadsTheSource) {
  Serve({Named("Alpha"), Named("Beta")});
  plat::TScopedHook<void(plat::TComponent*)> hook(IETwainSelectsTwainApi, CountSelection);
  TRedarAzIO io;
  TIETwainParams p(&io);
  gSelections = 0;
  p.SetSelectedSource(0);
  EXPECT_EQ(gSelections, 1);
  EXPECT_EQ(gSelectedFor, &io);
  EXPECT_FALSE(p.CapabilitiesValid());
  const int32_t betaOpens = Source("Beta")->OpenCount();
  p.SetSelectedSource(1);
  EXPECT_TRUE(p.CapabilitiesValid());
  EXPECT_EQ(Source("Beta")->OpenCount(), betaOpens + 1);
  // An owner that is no input/output component has no front end to tell.
  gSelections = 0;
  Params().SetSelectedSource(1);
  EXPECT_EQ(gSelections, 0);
}

TEST_F(TwainSources, SelectsByTheFirstLettersOfANameInAnyCase) {
  Serve({Named("Alpha Flatbed"), Named("Beta Feeder"), Named("Beta Camera")});
  struct Case {
    const char* Name;
    bool Found;
    int32_t Selected;
  };
  for (const Case c : {Case{"BETA", true, 1}, Case{"beta c", true, 2}, Case{"Alpha Flatbed and more", false, 2},
                       Case{"Gamma", false, 2}, Case{"", true, 0}}) {
    EXPECT_EQ(Params().SelectSourceByName(c.Name), c.Found) << c.Name;
    EXPECT_EQ(Params().SelectedSource(), c.Selected) << c.Name;
  }
}

TEST_F(TwainSources, TheListSkipsNamelessSourcesAndTheDefaultIsFoundByName) {
  // No sources at all: -1.
  Serve(std::vector<plat::TTwainFakeScript>{});
  EXPECT_EQ(Params().SourceCount(), 0);
  EXPECT_EQ(Params().GetDefaultSource(), -1);

  Serve({Named(""), Named("Alpha"), Named("Beta")});
  fParams.reset();
  ASSERT_EQ(Params().SourceCount(), 2);
  EXPECT_EQ(Params().GetSourceName(0), "Alpha");
  EXPECT_EQ(Params().GetSourceName(2), "");
  EXPECT_EQ(Params().GetDefaultSource(), 0);
  // The user's choice in the manager's dialog becomes its default.
  {
    ScriptedUI ui;
    ui.Services->ExpectListChoice("Beta");
    std::string name;
    EXPECT_TRUE(IETW_SelectSourceDialog(name, &Params().TwainShared, 0));
    EXPECT_EQ(name, "Beta");
    EXPECT_EQ(Params().GetDefaultSource(), 1);
    // A cancel: false and no name.
    ui.Services->ExpectListChoice(std::nullopt);
    EXPECT_FALSE(IETW_SelectSourceDialog(name, &Params().TwainShared, 0));
    EXPECT_EQ(name, "");
    EXPECT_EQ(ui.Services->Pending(), 0u);
  }
  // A default the list does not hold (the list was read before): 0.
  fProvider = plat::CreateFakeTwainProvider({Named("Gamma")});
  plat::TwainSourceManager().SetProviders({fProvider});
  EXPECT_EQ(Params().GetDefaultSource(), 0);
}

TEST_F(TwainSources, WithoutAManagerTheListIsEmptyTheDialogFailsAndTheDefaultIsEmpty) {
  FolderGuard guard;
  IETW_SetManagerFolder(fDir.Path().string());
  Serve(Named("Alpha"));
  EXPECT_EQ(Params().SourceCount(), 0);
  std::string name = "unchanged";
  EXPECT_FALSE(IETW_SelectSourceDialog(name, &Params().TwainShared, 0));
  EXPECT_EQ(name, "unchanged");
  IETW_GetDefaultSourceName(&Params().TwainShared, 0, name);
  EXPECT_EQ(name, "");
  TIEBitmap target;
  EXPECT_FALSE(IETW_Acquire(&target, false, &Params(), nullptr, nullptr, nullptr, &Params().TwainShared, 0, false));
}

TEST_F(TwainSources, FreeResourcesReleasesTheManagerAndTheHiddenWindow) {
  Serve(Script("Scanner", {plat::MakeFakeTwainImage(4, 4, 24, 1)}));
  TIEBitmap target;
  ASSERT_TRUE(IETW_Acquire(&target, false, &Params(), nullptr, nullptr, nullptr, &Params().TwainShared, 0, false));
  // Kept for the next acquisition...
  EXPECT_NE(Params().TwainShared.hDSMLib, nullptr);
  EXPECT_NE(Params().TwainShared.hproxy, 0u);
  EXPECT_TRUE(plat::IsWindow(Params().TwainShared.hproxy));
  const HWND proxy = Params().TwainShared.hproxy;
  // ...until released.
  Params().FreeResources();
  EXPECT_EQ(Params().TwainShared.hDSMLib, nullptr);
  EXPECT_EQ(Params().TwainShared.hproxy, 0u);
  plat::test::Flush();
  EXPECT_FALSE(plat::IsWindow(proxy));
}

TEST_F(TwainSources, TextsAreCutTo32AndAMultiImageOwnerStartsWithTheFeeder) {
  Params().SetAppProductName(std::string(40, 'n'));
  EXPECT_EQ(Params().AppProductName(), std::string(32, 'n'));
  TRedarAzMIO mio;
  TIETwainParams multi(&mio);
  multi.SetCapabilitiesValid(true);
  EXPECT_TRUE(multi.FeederEnabled());
  EXPECT_TRUE(multi.AutoFeed());
  EXPECT_TRUE(multi.DuplexEnabled());
  Params().SetCapabilitiesValid(true);
  EXPECT_FALSE(Params().FeederEnabled());
}

TEST_F(TwainSources, AssignCopiesTheSettingsIntoListsOfItsOwn) {
  TIETwainParams& a = Params();
  a.SetCapabilitiesValid(true);
  a.XResolution()->Add(100);
  a.XResolution()->SetCurrentValue(100);
  a.SetAppManufacturer("Maker");
  a.SetAcquireFrameRight(4.5);
  a.SourceSettings()->Write("opaque", 6);
  a.Capabilities().fFeederLoaded = true;
  a.LastError = 1;
  TIETwainParams b(nullptr);
  b.Assign(&a);
  b.SetCapabilitiesValid(true);
  EXPECT_EQ(b.XResolution()->Count(), 1);
  EXPECT_EQ(b.XResolution()->CurrentValue(), 100);
  EXPECT_TRUE(b.XResolution()->Changed().Contains(ielCurrentValue));
  EXPECT_EQ(b.AppManufacturer(), "Maker");
  EXPECT_EQ(b.AcquireFrameRight(), 4.5);
  EXPECT_EQ(b.SourceSettings()->Size(), 6);
  // Not copied: what only the source says, and the errors.
  EXPECT_FALSE(b.FeederLoaded());
  EXPECT_EQ(b.LastError, 0);
  // Separate lists.
  b.XResolution()->SetCurrentValue(300);
  EXPECT_EQ(a.XResolution()->CurrentValue(), 100);
}

// ---------------------------------------------------------------------------
// Modeless acquisitions

class TwainModeless : public TwainTest {
 protected:
  void SetUp() override {
    TwainTest::SetUp();
    fForm = std::make_unique<TForm>(nullptr);
    fForm->HandleNeeded();
  }
  void TearDown() override {
    fForm.reset();
    plat::test::Flush();
    TwainTest::TearDown();
  }
  pgrec Open(const TIEMultiCallBack& Callback) {
    return IETWAINAcquireOpen(&Params(), &Params().TwainShared, nullptr, false, fForm.get(), Callback, [this] {
      ++fClosed;
      fGrec = nullptr;
    });
  }
  std::unique_ptr<TForm> fForm;
  pgrec fGrec = nullptr;
  int fClosed = 0;
};

TEST_F(TwainModeless, ASourceThatCannotBeEnabledGivesNothingAndClosesOnce) {
  plat::TTwainFakeScript s = Named("Scanner");
  s.Answer = [](const plat::TTwainFakeCall& call, plat::TW_UINT16 rc) {
    return call.MSG == plat::MSG_ENABLEDS ? plat::TW_UINT16{plat::TWRC_FAILURE} : rc;
  };
  auto src = Serve(s);
  fGrec = Open(nullptr);
  EXPECT_EQ(fGrec, nullptr);
  EXPECT_EQ(fClosed, 1);
  // Nothing stays loaded.
  EXPECT_EQ(Params().TwainShared.hDSMLib, nullptr);
  EXPECT_EQ(src->CloseCount(), src->OpenCount());
}

TEST_F(TwainModeless, EveryImageOfEveryBatchArrivesUntilTheCallerCloses) {
  plat::TTwainFakeScript s = Named("Scanner");
  s.Batches = {{plat::MakeFakeTwainImage(4, 3, 24, 1), plat::MakeFakeTwainImage(5, 3, 24, 2)},
               {plat::MakeFakeTwainImage(6, 3, 8, 3)}};
  s.AfterBatch = plat::MSG_XFERREADY;  // the next batch follows as if the user scanned again
  auto src = Serve(s);
  // The parameters object handed to the opening is not kept: freeing it at
  // once is safe.
  auto temporary = std::make_unique<TIOParamsVals>();
  std::vector<int32_t> widths;
  TIOParamsVals kept;
  fGrec = IETWAINAcquireOpen(
      &Params(), &Params().TwainShared, temporary.get(), false, fForm.get(),
      [&](TIEBitmap* Bitmap, TObject*& IOParams, int32_t, int32_t) {
        widths.push_back(Bitmap ? Bitmap->Width() : -1);
        IOParams = &kept;
      },
      [this] {
        ++fClosed;
        fGrec = nullptr;
      });
  temporary.reset();
  ASSERT_NE(fGrec, nullptr);
  EXPECT_EQ(fGrec->nState, 5);
  EXPECT_TRUE(ProcessUntil([&] { return widths.size() == 3; }));
  EXPECT_EQ(widths, (std::vector<int32_t>{4, 5, 6}));
  EXPECT_EQ(kept.Width(), 6);
  EXPECT_EQ(fClosed, 0);
  pgrec g = fGrec;
  IETWAINAcquireClose(g);
  EXPECT_EQ(g, nullptr);
  EXPECT_EQ(fClosed, 1);
  EXPECT_EQ(fGrec, nullptr);
  EXPECT_EQ(src->CloseCount(), src->OpenCount());
  EXPECT_EQ(Params().TwainShared.hDSMLib, nullptr);
}

TEST_F(TwainModeless, TheSourceEndsItByAskingToClose) {
  plat::TTwainFakeScript s = Named("Scanner");
  s.Batches = {{plat::MakeFakeTwainImage(4, 3, 24, 1)}};
  s.AfterBatch = plat::MSG_CLOSEDSREQ;
  auto src = Serve(s);
  int images = 0;
  fGrec = Open([&](TIEBitmap*, TObject*&, int32_t, int32_t) { ++images; });
  ASSERT_NE(fGrec, nullptr);
  EXPECT_TRUE(ProcessUntil([&] { return fClosed == 1; }));
  EXPECT_EQ(images, 1);
  EXPECT_EQ(fGrec, nullptr);
  plat::test::Flush();
  EXPECT_EQ(fClosed, 1);
  EXPECT_EQ(src->CloseCount(), src->OpenCount());
}

TEST_F(TwainModeless, ClosingFromInsideTheCallbackWaitsForTheHandlingToEnd) {
  plat::TTwainFakeScript s = Named("Scanner");
  s.Batches = {{plat::MakeFakeTwainImage(4, 3, 24, 1), plat::MakeFakeTwainImage(4, 3, 24, 2)}};
  Serve(s);
  int images = 0;
  fGrec = Open([&](TIEBitmap* Bitmap, TObject*&, int32_t, int32_t) {
    ++images;
    pgrec g = fGrec;
    IETWAINAcquireClose(g);
    // Still here: the bitmap and the record stay valid until the handling
    // of the source's message is over.
    EXPECT_EQ(Bitmap->Width(), 4);
    EXPECT_EQ(fClosed, 0);
  });
  ASSERT_NE(fGrec, nullptr);
  EXPECT_TRUE(ProcessUntil([&] { return fClosed == 1; }));
  EXPECT_EQ(images, 2);  // the batch the source had ready went on to its end
}

TEST_F(TwainModeless, TheOwnerControlTakesTheAcquisitionWithIt) {
  plat::TTwainFakeScript s = Named("Scanner");
  s.XferReadyOnEnable = false;
  auto src = Serve(s);
  fGrec = Open(nullptr);
  ASSERT_NE(fGrec, nullptr);
  fForm.reset();
  EXPECT_EQ(fClosed, 1);
  EXPECT_EQ(src->CloseCount(), src->OpenCount());
  // The settings object likewise ends acquisitions that use it.
  fForm = std::make_unique<TForm>(nullptr);
  fGrec = Open(nullptr);
  ASSERT_NE(fGrec, nullptr);
  fParams.reset();
  EXPECT_EQ(fClosed, 2);
}

TEST_F(TwainSources, TheBuiltInFakeScannerScansAtTheChosenResolutionAndType) {
  // What IE_FAKE_DEVICES=scanner adds for a user without a scanner.
  fProvider = plat::CreateFakeTwainProvider({plat::FakeTwainScanner()});
  plat::TwainSourceManager().SetProviders({fProvider});
  TIETwainParams& p = Params();
  ASSERT_EQ(p.GetSourceName(0), "Fake Scanner");
  EXPECT_EQ(p.PhysicalWidth(), 8.5);
  p.XResolution()->SetCurrentValue(150);
  p.YResolution()->SetCurrentValue(150);
  p.PixelType()->SetCurrentValue(plat::TWPT_GRAY);
  p.BitDepth()->SetCurrentValue(8);
  TIEBitmap target;
  ASSERT_TRUE(IETW_Acquire(&target, false, &p, nullptr, nullptr, nullptr, &p.TwainShared, 0, true));
  EXPECT_EQ(target.Width(), 450);  // 3 by 2 inches
  EXPECT_EQ(target.Height(), 300);
  EXPECT_EQ(target.PixelFormat(), ie8g);
  // Every scan gives a page; the scanner asks to be closed after it.
  ASSERT_TRUE(IETW_Acquire(&target, false, &p, nullptr, nullptr, nullptr, &p.TwainShared, 0, false));
  EXPECT_EQ(target.PixelFormat(), ie24RGB);
}
