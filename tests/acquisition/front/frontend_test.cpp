// The front end switching between the fake WIA devices and a fake camera
// card: listing, selecting by record and by source string, acquiring.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "imaging/acquisition/acquireparams.h"
#include "imaging/acquisition/dcim.h"
#include "imaging/acquisition/twain.h"
#include "imaging/acquisition/wia.h"
#include "imaging/io/ioparams.h"
#include "imaging/model/libinit.h"
#include "platform/devices/fakedevice.h"
#include "platform/devices/twainfake.h"
#include "platform/devices/twainmanager.h"
#include "platform/devices/volumes.h"
#include "platform/services/uiservices.h"

using namespace ie;
namespace fs = std::filesystem;

namespace {

// Gives each test a front end that can reach a camera card in a temporary folder and a WIA manager
// with a fake camera and a fake scanner. SetUp builds the folder, the volume provider, the devices
// and then the front end on top of them; TearDown undoes this after each test. A test that needs
// other devices attaches the front end again.
struct FrontRig : ::testing::Test {
  fs::path base;
  std::shared_ptr<plat::TDeviceManager> manager = std::make_shared<plat::TDeviceManager>();
  plat::TMountedVolumesProvider previousVolumes;
  // Held by pointer because it is made from a manager that already has its backend, and has to be
  // gone before the library is finalised.
  std::unique_ptr<TIEWia> wia;
  TIEDcimAcquire dcim{nullptr};
  TIEAcquireParams front{nullptr};

  void SetUp() override {
    IELibraryInitialize();
    // mkdtemp overwrites the six X characters in the string's own buffer, so afterwards tmpl holds
    // the real folder name.
    std::string tmpl = (fs::temp_directory_path() / "frontXXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    base = tmpl;
    fs::create_directories(base / "CARD" / "DCIM" / "100CAM");
    TIEBitmap b;
    // The widths 13 and 14 tell the two pictures apart, so later checks can name the picture and
    // its order by width alone.
    b.Allocate(13, 4, ie24RGB);
    b.Fill(0);
    ASSERT_TRUE(b.Write((base / "CARD" / "DCIM" / "100CAM" / "a.bmp").string()));
    b.Allocate(14, 4, ie24RGB);
    ASSERT_TRUE(b.Write((base / "CARD" / "DCIM" / "100CAM" / "b.bmp").string()));
    // The provider captures this list by value, since it is called long after SetUp has returned.
    std::vector<plat::TMountedVolume> volumes{{(base / "CARD").string(), "/dev/fake", true}};
    previousVolumes = plat::SetMountedVolumesProvider([volumes] { return volumes; });
    manager->AddBackend(plat::CreateFakeBackend({plat::FakeCameraScript(), plat::FakeScannerScript()}));
    wia = std::make_unique<TIEWia>(nullptr, manager);
    // The null first argument means no TWAIN; the tests rely on that for the failing TWAIN
    // selections and the empty TWAIN list.
    front.Attach(nullptr, &dcim, wia.get());
  }
  void TearDown() override {
    // The front end was given this object's plain address, so it must not be used for WIA after
    // this step.
    wia.reset();
    plat::SetMountedVolumesProvider(std::move(previousVolumes));
    // With an error code remove_all reports a failure instead of throwing, so the library is still
    // finalised when the folder cannot be removed.
    std::error_code ec;
    fs::remove_all(base, ec);
    IELibraryFinalize();
  }
  std::string Card() const { return (base / "CARD").string(); }
};

TEST_F(FrontRig, ListsEverySourceSortedWhenMixed) {
  plat::TStringList list;
  front.FillListWithSources(&list, {}, false);
  ASSERT_EQ(list.Count(), 3);
  // Sorted by name: the card's "Device on ..." before the fake devices.
  EXPECT_EQ(list.Strings(0), "Device on " + Card() + "||" + Card() + "/DCIM/||DCM||DRV");
  EXPECT_EQ(IEStrToAcquireSource(list.Strings(1)).Api, ieaWIA);
  EXPECT_EQ(IEStrToAcquireSource(list.Strings(2)).Api, ieaWIA);

  plat::TStringList wiaOnly;
  // An entry present beforehand shows that filling replaces the list: the count below is 2, not 3.
  wiaOnly.Add("dropped");
  front.FillListWithSources(&wiaOnly, {ieaWIA}, true);
  ASSERT_EQ(wiaOnly.Count(), 2);
  // Both fake devices are WIA sources and their order by name is not assumed here, so the camera
  // is picked by its type from either place.
  const TIEAcquireSource camera = IEStrToAcquireSource(list.Strings(1)).DeviceType == ieadCamera
                                      ? IEStrToAcquireSource(list.Strings(1))
                                      : IEStrToAcquireSource(list.Strings(2));
  // Listed this way the entries are bare names, and a device's index in its record is also its
  // position in the list.
  EXPECT_EQ(wiaOnly.Strings(std::get<int32_t>(camera.Location)), camera.Name);

  plat::TStringList twainOnly;
  front.FillListWithSources(&twainOnly, {ieaTwain}, false);  // no TWAIN attached
  EXPECT_EQ(twainOnly.Count(), 0);
}

TEST_F(FrontRig, SwitchesBetweenWiaAndTheCard) {
  // A card selected by its source string; the record reads back the same.
  plat::TStringList list;
  front.FillListWithSources(&list, {ieaDCIM}, false);
  ASSERT_TRUE(front.SetSourceByStr(list.Strings(0)));
  EXPECT_EQ(front.SelectedSourceApi(), ieaDCIM);
  EXPECT_EQ(IEAcquireSourceToStr(front.SelectedSource()), list.Strings(0));
  TIEBitmap one;
  TIOParamsVals params;
  // Acquiring into a single bitmap yields the first picture, a.bmp of width 13; the callback form
  // below gets both, in name order.
  ASSERT_TRUE(front.Acquire(&one, &params, nullptr));
  EXPECT_EQ(one.Width(), 13);
  std::vector<int32_t> widths;
  ASSERT_TRUE(front.Acquire([&](TIEBitmap* b, plat::TObject*&, int32_t, int32_t) { widths.push_back(b->Width()); },
                            nullptr));
  EXPECT_EQ(widths, (std::vector<int32_t>{13, 14}));

  // WIA by index, then back by record; the scanner's first page arrives.
  ASSERT_TRUE(front.SetSource(ieaWIA, int32_t(1)));
  EXPECT_EQ(front.SelectedSourceApi(), ieaWIA);
  const TIEAcquireSource device = front.SelectedSource();
  EXPECT_EQ(device.Api, ieaWIA);
  // The location is a variant, so the comparison covers the kind of value held as well as the
  // number 1.
  EXPECT_EQ(device.Location, TIEAcquireLocation(int32_t(1)));
  front.SetWIAVisibleDialog(false);
  TIEBitmap page;
  TIOParamsVals pageParams;
  EXPECT_TRUE(front.Acquire(&page, &pageParams, nullptr));
  EXPECT_GT(page.Width(), 0);
  // The page's parameters reach the caller's object, as through TWAIN.
  EXPECT_EQ(pageParams.DpiX(), 96);
  EXPECT_EQ(pageParams.DpiY(), 96);
  EXPECT_EQ(pageParams.Width(), page.Width());
  EXPECT_EQ(wia->ProcessingBitmap, nullptr);  // no pointer to the caller's bitmap kept
  std::vector<int32_t> pages;
  EXPECT_TRUE(front.Acquire([&](TIEBitmap* b, plat::TObject*&, int32_t, int32_t) { pages.push_back(b->Width()); },
                            nullptr));
  EXPECT_FALSE(pages.empty());
  EXPECT_FALSE(wia->OnGetPage);  // nor the caller's callback

  // The text is neither the full name nor in the folder's upper case, yet the card is selected and
  // its full name reads back.
  ASSERT_TRUE(front.SetSource(ieaDCIM, std::string("card")));
  EXPECT_EQ(front.SelectedSource().Name, "Device on " + Card());

  // Failures keep nothing half-selected and never raise.
  EXPECT_FALSE(front.SetSourceByStr("garbage"));
  EXPECT_EQ(front.SelectedSourceApi(), ieaNone);
  EXPECT_EQ(front.SelectedSource(), IEEmptyAcquireSource());
  EXPECT_FALSE(front.Acquire(&one, nullptr, nullptr));
  EXPECT_FALSE(front.SetSource(ieaTwain, int32_t(0)));  // no TWAIN attached
  // A failed selection by interface keeps the interface asked for but has an empty record, whereas
  // the unreadable source string above left no interface either.
  EXPECT_EQ(front.SelectedSourceApi(), ieaTwain);
  EXPECT_EQ(front.SelectedSource(), IEEmptyAcquireSource());
  EXPECT_FALSE(front.SetSource(ieaWIA, std::string("No Such Device")));
}

// The choice of a source: the TWAIN manager's dialog (a cancel keeps the
// selected source), our list of every source (the current one marked, a
// cancel keeps it), and the message when there is nothing to choose from.
TEST_F(FrontRig, SelectSourceThroughTheDialogs) {
  // The services take ownership of the scripted object, and the plain pointer stays behind to
  // queue answers and read what was shown.
  auto owned = std::make_unique<plat::TScriptedUIServices>();
  plat::TScriptedUIServices* ui = owned.get();
  auto previousUi = plat::SetUIServices(std::move(owned));
  // The two scripts differ in their names alone, yet one is expected to be a scanner and the other
  // a camera.
  plat::TTwainFakeScript alpha, beta;
  alpha.Name = "Alpha Scanner";
  beta.Name = "Beta Cam";
  plat::TwainSourceManager().SetProviders({plat::CreateFakeTwainProvider({alpha, beta})});
  {
    TIETwainParams twain(nullptr);
    front.Attach(&twain, &dcim, wia.get());
    ASSERT_TRUE(front.SetSource(ieaTwain, int32_t(1)));
    EXPECT_EQ(front.SelectedSource(), IEMakeAcquireSource(ieaTwain, 1, "Beta Cam", ieadCamera));
    // An empty choice stands for a cancel: the selection returns false and index 1 stays selected.
    ui->ExpectListChoice(std::nullopt);
    EXPECT_FALSE(front.SelectSource({ieaTwain}));
    EXPECT_EQ(twain.SelectedSource(), 1);
    // Part of an entry's text is enough to choose it, here "Alpha" for "Alpha Scanner" at index 0.
    ui->ExpectListChoice("Alpha");
    EXPECT_TRUE(front.SelectSource({ieaTwain}));
    EXPECT_EQ(front.SelectedSource(), IEMakeAcquireSource(ieaTwain, 0, "Alpha Scanner", ieadScanner));

    // Every source in one list; the card chosen.
    ui->ExpectListChoice("Device on");
    EXPECT_TRUE(front.SelectSource());
    EXPECT_EQ(front.SelectedSourceApi(), ieaDCIM);
    ASSERT_FALSE(ui->Shown().empty());
    EXPECT_EQ(ui->Shown().back().Caption, "Select Acquire Device");
    ui->ExpectListChoice(std::nullopt);
    EXPECT_FALSE(front.SelectSource({ieaTwain, ieaDCIM}));
    EXPECT_EQ(front.SelectedSourceApi(), ieaDCIM);
    EXPECT_EQ(dcim.SelectedSource(), Card() + "/DCIM/");

    // Nothing is attached to this front end, so its list is empty and the message appears in place
    // of a dialog.
    TIEAcquireParams nothing(nullptr);
    ui->ExpectMessage(plat::mrOk, "No acquisition devices could be located on your computer.");
    EXPECT_FALSE(nothing.SelectSource());
    // The TWAIN object dies at the end of this block, so the front end has to let go of it first.
    front.Attach(nullptr, &dcim, wia.get());
  }
  plat::TwainSourceManager().SetProviders({});
  plat::TwainSourceManager().CloseConnections();
  // No dialog came up without a scripted answer, and no scripted answer was left unused.
  EXPECT_TRUE(ui->Unexpected().empty());
  EXPECT_EQ(ui->Pending(), 0u);
  // The pointer ui must not be used after this, as the scripted services are no longer installed.
  plat::SetUIServices(std::move(previousUi));
}

// The settings under WIA map onto the scanner's properties: pixel type
// pairs, orientation and rotation codes, document handling bits with the
// feeder and flatbed excluding each other, and the frame whose right and
// bottom are margins to the bed's edges. A card reads neutral values.
TEST_F(FrontRig, SettingsMapOntoWiaPropertiesAndCardsReadNeutralValues) {
  plat::TFakeDeviceScript script = plat::FakeScannerScript();
  script.Description.ID = "fake:bed";
  script.Description.Name = "Bed Scanner";
  auto& item = script.Items[0].Properties;
  // Resolutions are 6147 and 6148, the frame's start 6149 and 6150, and its extent 6151 and 6152
  // in pixels. The two resolutions differ so that mixing up the axes would show.
  for (auto [id, value] : std::initializer_list<std::pair<uint32_t, int32_t>>{
           {6147, 100}, {6148, 200}, {6149, 50}, {6150, 100}, {6151, 600}, {6152, 1000},
           {4110, 8}, {4109, 3}, {6156, 3}, {6157, 1}})
    item[id] = {value, plat::dpaRead | plat::dpaWrite, {}};
  // The bed size is in thousandths of an inch: 8500 reads as 8.5 inches. Document handling, 3088,
  // starts at 2, the flatbed bit.
  for (auto [id, value] : std::initializer_list<std::pair<uint32_t, int32_t>>{
           {3088, 2}, {3086, 0x120}, {3087, 1}, {3074, 8500}, {3075, 11700}})
    script.RootProperties[id] = {value, plat::dpaRead | plat::dpaWrite, {}};
  // Both the manager and the WIA object are replaced, so the front end must be attached again or
  // it would keep the old object's address.
  manager = std::make_shared<plat::TDeviceManager>();
  manager->AddBackend(plat::CreateFakeBackend({script}));
  wia = std::make_unique<TIEWia>(nullptr, manager);
  front.Attach(nullptr, &dcim, wia.get());
  ASSERT_TRUE(front.SetSource(ieaWIA, std::string("Bed Scanner")));

  EXPECT_EQ(front.XResolution(), 100);
  // Three channels (4109) of 8 bits each (4110) read as full colour; grey below writes one
  // channel.
  EXPECT_EQ(front.PixelType(), ieapFullColor);
  EXPECT_EQ(front.Orientation(), ieaoRotate90);
  EXPECT_EQ(front.Rotation(), iear270CW);
  EXPECT_TRUE(front.FeederLoaded() && front.PaperDetectable() && front.DuplexSupported());
  EXPECT_DOUBLE_EQ(front.PhysicalWidth(), 8.5);
  // 8.5 inches at 100 pixels per inch give 850, and 11.7 inches at 200 give 2340.
  EXPECT_EQ(front.PhysicalWidthPixels(), 850);
  EXPECT_EQ(front.PhysicalHeightPixels(), 2340);
  EXPECT_DOUBLE_EQ(front.AcquireFrame(0), 0.5);
  EXPECT_DOUBLE_EQ(front.AcquireFrame(1), 0.5);
  EXPECT_DOUBLE_EQ(front.AcquireFrame(2), 2.0);   // (850 - (50 + 600)) / 100
  EXPECT_DOUBLE_EQ(front.AcquireFrame(3), 6.2);   // (2340 - (100 + 1000)) / 200
  // The right value is a margin, so the extent is recomputed: 850 - 50 - 1.0 * 100 = 700.
  front.SetAcquireFrame(2, 1.0);
  EXPECT_EQ(std::get<int32_t>(wia->GetItemProperty(6151, nullptr)), 700);
  EXPECT_DOUBLE_EQ(front.AcquireFrame(2), 1.0);

  front.SetPixelType(ieap8BitGrayScale);
  EXPECT_EQ(std::get<int32_t>(wia->GetItemProperty(4109, nullptr)), 1);
  EXPECT_EQ(front.PixelType(), ieap8BitGrayScale);
  front.SetPixelType(ieapOther);  // does nothing
  EXPECT_EQ(front.PixelType(), ieap8BitGrayScale);
  front.SetOrientation(ieaoLandscape);
  EXPECT_EQ(std::get<int32_t>(wia->GetItemProperty(6156, nullptr)), 1);
  // The property counts quarter turns the other way: 90 degrees clockwise is written as 3, and 1
  // read above as 270 clockwise.
  front.SetRotation(iear90CW);
  EXPECT_EQ(std::get<int32_t>(wia->GetItemProperty(6157, nullptr)), 3);

  EXPECT_FALSE(front.FeederEnabled());
  front.SetFeederEnabled(true);
  EXPECT_EQ(std::get<int32_t>(wia->GetDeviceProperty(3088)), 1);  // flatbed cleared
  front.SetDuplexEnabled(true);
  // The feeder bit 1 and the duplex bit 4 together; switching duplex leaves the feeder bit alone.
  EXPECT_EQ(std::get<int32_t>(wia->GetDeviceProperty(3088)), 5);
  front.SetFeederEnabled(false);
  // Flatbed 2 plus duplex 4: leaving the feeder brings back the flatbed and does not touch duplex.
  EXPECT_EQ(std::get<int32_t>(wia->GetDeviceProperty(3088)), 6);  // flatbed set again
  EXPECT_TRUE(front.DuplexEnabled());

  // An empty name selects the card too. The resolution set next has no effect, since a card has
  // nothing to set and reads 0.
  ASSERT_TRUE(front.SetSource(ieaDCIM, std::string()));
  front.SetXResolution(300);
  EXPECT_EQ(front.XResolution(), 0);
  EXPECT_EQ(front.BitDepth(), 8);
  EXPECT_EQ(front.PixelType(), ieapFullColor);
  EXPECT_EQ(front.Orientation(), ieaoPortrait);
  EXPECT_TRUE(front.AcquireFrameEnabled());
  EXPECT_EQ(front.AcquireFrame(2), 0);
  EXPECT_FALSE(front.VisibleDialog());
}

}  // namespace
