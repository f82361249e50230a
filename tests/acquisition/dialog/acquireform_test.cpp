// The acquire-source dialog: its layout and texts, the device pictures of
// its entries, OK only with a selection, and the front end's choice made
// through it (two fake camera cards; the current one preselected, a cancel
// keeping it).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "imaging/acquisition/acquireparams.h"
#include "imaging/acquisition/acquiresource.h"
#include "imaging/acquisition/dcim.h"
#include "imaging/dialogs/acquireform.h"
#include "imaging/dialogs/dialogsunit.h"
#include "imaging/io/ioparams.h"
#include "imaging/model/libinit.h"
#include "platform/devices/volumes.h"
#include "platform/windowing/application.h"
#include "platform/windowing/timers.h"
#include "tests/support/guiloop.h"

using namespace ie;
namespace fs = std::filesystem;

namespace {

// Exercises the dialog in two ways: directly, with made-up source strings of four fields joined by
// ||, and through the front end that opens it. The direct tests need no device, since the strings
// go straight into the list and the picture lookup. For the front end, the fixture replaces the
// process-wide volume provider with one that reports two temporary folders. A timer then plays the
// user, and it has to be armed before SelectSource, which returns only once the dialog has closed.
const char* const kScanner = "Flatbed||0||TWN||SCN";
const char* const kCamera = "Pocket Camera||1||WIA||CAM";
const char* const kUnknown = "Odd Device||2||TWN||---";

TEST(AcquireForm, LayoutTextsAndSelection) {
  IERegisterDialogsUnits();
  TiexAcquireForm form(nullptr);
  EXPECT_EQ(form.ClientWidth(), 314);
  EXPECT_EQ(form.ClientHeight(), 266);
  EXPECT_EQ(form.Caption(), "Select Acquire Device");
  EXPECT_EQ(form.lblCaption->Caption(), "Select an acquisition device:");
  EXPECT_EQ(form.lbxSources->Style(), lbOwnerDrawFixed);
  EXPECT_EQ(form.lbxSources->ItemHeight(), 18);
  EXPECT_EQ(form.imlDevices->Count(), 3);
  // The panel sits in the bottom right corner, the list reaches to 5
  // pixels above it.
  EXPECT_EQ(form.pnlButtons->Top() + form.pnlButtons->Height(), 266);
  EXPECT_EQ(form.lbxSources->Top() + form.lbxSources->Height(), form.pnlButtons->Top() - 5);
  // A margin of 12 pixels on each side leaves the list 290 of the 314 pixels.
  EXPECT_EQ(form.lbxSources->Width(), 314 - 2 * 12);

  for (const char* s : {kScanner, kCamera, kUnknown}) form.lbxSources->Items()->Add(s);
  EXPECT_FALSE(form.btnOK->Enabled());
  EXPECT_EQ(form.SelectedSource(), "");
  form.SetSelectedSource(kCamera);
  EXPECT_EQ(form.lbxSources->ItemIndex(), 1);
  EXPECT_TRUE(form.btnOK->Enabled());
  EXPECT_EQ(form.SelectedSource(), kCamera);
  // A well-formed source that is not in the list clears the earlier selection instead of leaving
  // the camera selected, so OK goes back to disabled.
  form.SetSelectedSource("Not||there||WIA||CAM");
  EXPECT_EQ(form.lbxSources->ItemIndex(), -1);
  EXPECT_FALSE(form.btnOK->Enabled());
  // OK without a selection keeps the dialog open.
  form.SetModalResult(mrOk);
  // The handler is called directly because the button is disabled here. With mrOk set beforehand,
  // mrNone can only come from the handler resetting it.
  form.btnOKClick(&form);
  EXPECT_EQ(form.ModalResult(), mrNone);

  // Entries draw with their pictures: drawing never falls back to plain
  // text.
  form.Show();
  plat::test::Flush();
  form.lbxSources->Repaint();
  plat::test::Flush();
  EXPECT_EQ(form.lbxSources->Style(), lbOwnerDrawFixed);
  form.Hide();

  form.SetLanguage(msItalian);
  EXPECT_EQ(form.Caption(), IEGetLanguageMessage(151, msItalian));
  // Comparing with the message table alone would also pass if the table answered in English.
  EXPECT_NE(form.Caption(), "Select Acquire Device");
  EXPECT_EQ(form.lblCaption->Caption(), IEGetLanguageMessage(152, msItalian));
  EXPECT_EQ(form.btnCancel->Caption(), IEGetLanguageMessage(4, msItalian));
  EXPECT_EQ(form.Language(), msItalian);
}

TEST(AcquireForm, EachKindOfDeviceHasItsPicture) {
  struct Case {
    const char* Source;
    int16_t Picture;
  };
  // An unknown device type (---) still gets picture 0, while text that does not parse as a source,
  // the empty string included, gets -1.
  for (const Case c : {Case{kScanner, 0}, Case{kCamera, 1}, Case{"Device on /media/c||/media/c/DCIM/||DCM||DRV", 2},
                       Case{kUnknown, 0}, Case{"not a source", -1}, Case{"", -1}})
    EXPECT_EQ(IEAcquireSourcePicture(c.Source), c.Picture) << c.Source;
}

struct TwoCards : ::testing::Test {
  fs::path base;
  plat::TMountedVolumesProvider previousVolumes;
  void SetUp() override {
    IELibraryInitialize();
    IERegisterDialogsUnits();
    std::string tmpl = (fs::temp_directory_path() / "acqformXXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs the string's own writable buffer;
    // tmpl holds the real folder name afterwards.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    base = tmpl;
    std::vector<plat::TMountedVolume> volumes;
    for (const char* name : {"CARDA", "CARDB"}) {
      fs::create_directories(base / name / "DCIM" / "100CAM");
      volumes.push_back({(base / name).string(), "/dev/fake", true});
    }
    // The lambda holds its own copy of the list, because the local vector is gone when SetUp
    // returns and the provider is called later.
    previousVolumes = plat::SetMountedVolumesProvider([volumes] { return volumes; });
  }
  void TearDown() override {
    plat::SetMountedVolumesProvider(std::move(previousVolumes));
    std::error_code ec;
    fs::remove_all(base, ec);
    IELibraryFinalize();
  }
  // Runs Act on the dialog once it is shown.
  static void WhenShown(plat::TTimer& Timer, std::function<void(TiexAcquireForm&)> Act) {
    Timer.SetInterval(5);
    // The timer is captured by reference and must outlive its ticks; Act is copied. A tick that
    // finds no visible dialog does nothing, and the next one looks again.
    Timer.OnTimer = [&Timer, Act](TObject*) {
      for (int32_t i = 0; i < Screen->FormCount(); ++i)
        if (auto* f = dynamic_cast<TiexAcquireForm*>(Screen->Forms(i)); f && f->Visible()) {
          // Stopped before Act runs, so that no later tick can act on the dialog a second time.
          Timer.SetEnabled(false);
          Act(*f);
          return;
        }
    };
  }
};

TEST_F(TwoCards, TheFrontEndChoosesThroughTheDialog) {
  TIEDcimAcquire dcim(nullptr);
  TIEAcquireParams front(nullptr);
  front.Attach(nullptr, &dcim, nullptr);
  ASSERT_TRUE(front.SetSource(ieaDCIM, std::string("CARDA")));
  const std::string cardA = IEAcquireSourceToStr(front.SelectedSource());

  std::string preselected;
  int32_t entries = 0;
  {
    plat::TTimer timer(nullptr);
    WhenShown(timer, [&](TiexAcquireForm& f) {
      preselected = f.SelectedSource();
      entries = f.lbxSources->Items()->Count();
      // The order of the entries is not assumed: if entry 0 is card A, entry 1 is taken, otherwise
      // entry 0, which is card B either way.
      f.lbxSources->SetItemIndex(f.lbxSources->Items()->Strings(0) == cardA ? 1 : 0);
      // The index was set by code, so the click handler is run by hand, as for a user's click,
      // before OK is pressed.
      f.lbxSourcesClick(&f);
      f.btnOK->Click();
    });
    ASSERT_TRUE(front.SelectSource({ieaDCIM, ieaWIA}));
  }
  EXPECT_EQ(preselected, cardA);
  // WIA was allowed as well, but no WIA object is attached to the front end, so the two cards are
  // the whole list.
  EXPECT_EQ(entries, 2);
  EXPECT_EQ(front.SelectedSource().Name, "Device on " + (base / "CARDB").string());

  // A cancel keeps the selection.
  {
    plat::TTimer timer(nullptr);
    WhenShown(timer, [](TiexAcquireForm& f) {
      f.lbxSources->SetItemIndex(0);
      f.btnCancel->Click();
    });
    EXPECT_FALSE(front.SelectSource({ieaDCIM, ieaTwain}));
  }
  EXPECT_EQ(front.SelectedSource().Name, "Device on " + (base / "CARDB").string());
  plat::test::Flush();
}

}  // namespace
