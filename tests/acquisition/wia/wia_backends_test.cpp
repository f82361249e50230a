// The acquisition component over the real device libraries without
// hardware: libgphoto2's directory camera serving a folder of pictures, and
// SANE's test scanner. Pictures are compared with what ImageMagick and
// scanimage make of the same sources. A missing driver fails with a message.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "imaging/acquisition/wia.h"
#include "platform/devices/twainmanager.h"
#include "tests/support/externaltools.h"
#include "tests/support/sanetestbackend.h"

using namespace ie;
namespace fs = std::filesystem;

// SANE's test scanner reads each page in a thread of its own, which may
// still hold its 64 KiB buffer when the scan is cancelled after the last
// page (the scanner's own memory, and outside the leak checker's reach from
// our thread).
extern "C" const char* __lsan_default_suppressions() { return "leak:libsane-test.so\n"; }

namespace {

fs::path FreshFolder(const std::string& name) {
  const fs::path dir = fs::path(testing::TempDir()) / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// A device manager over SANE with a configuration that loads only its test
// backend.
std::shared_ptr<plat::TDeviceManager> TestScannerManager(const std::string& confFolder) {
  testsupport::KeepSaneTestBackendLoaded();
  const fs::path conf = FreshFolder(confFolder);
  std::ofstream(conf / "dll.conf") << "test\n";
  setenv("SANE_CONFIG_DIR", conf.c_str(), 1);
  auto manager = std::make_shared<plat::TDeviceManager>();
  manager->AddBackend(plat::CreateSaneBackend());
  return manager;
}

int32_t IndexOf(TIEWia& wia, const std::string& id) {
  for (int32_t i = 0; i < wia.DevicesInfoCount(); ++i)
    if (wia.GetDevicesInfo(i)->ID == id) return i;
  return -1;
}

// Channel c (0 red, 1 green, 2 blue) of pixel (x, y) of a 24-bit or grey bitmap.
int Sample(TIEBitmap& bmp, int32_t x, int32_t y, int c) {
  const auto* row = static_cast<const uint8_t*>(bmp.GetScanLine(y));
  if (bmp.PixelFormat() == ie8g) return row[x];
  return row[3 * x + 2 - c];
}

}  // namespace

TEST(WiaGPhoto2, FolderCameraListsShowsTransfersAndDeletes) {
  ASSERT_TRUE(testsupport::HasTool("convert -version")) << "ImageMagick's convert is needed (tools/setup.sh)";
  const fs::path dir = FreshFolder("wia_gphoto2_camera");
  ASSERT_EQ(std::system(("convert -size 64x48 gradient:red-blue -quality 95 " + (dir / "pic.jpg").string()).c_str()), 0);
  const std::string raw = testsupport::Capture("convert " + (dir / "pic.jpg").string() + " -depth 8 rgb:-");
  ASSERT_EQ(raw.size(), 64u * 48 * 3);

  setenv("IE_CAMERA_FOLDERS", dir.c_str(), 1);
  auto manager = std::make_shared<plat::TDeviceManager>();
  manager->AddBackend(plat::CreateGPhoto2Backend());
  TIEWia wia(nullptr, manager);
  const int32_t index = IndexOf(wia, "gphoto2:Directory Browse@disk:" + dir.string());
  ASSERT_GE(index, 0) << "libgphoto2 lists no folder camera: is its directory driver installed (libgphoto2-6)?";
  ASSERT_TRUE(wia.ConnectTo_(index)) << "libgphoto2's directory driver did not open " << dir;
  EXPECT_EQ(wia.GetDevicesInfo(index)->DeviceType, iewDigitalCamera);
  EXPECT_FALSE(wia.TakePicture());

  TIEWiaItem* root = wia.Device();
  ASSERT_EQ(root->Children.size(), 1u);
  TIEWiaItem* pic = root->Children[0].get();
  EXPECT_EQ(pic->This, "/pic.jpg");
  EXPECT_TRUE(pic->ItemType.Contains(witImage));
  EXPECT_EQ(wia.GetWiaItemText(pic, false), "pic.jpg");

  TIEBitmap thumb;
  ASSERT_TRUE(wia.GetItemThumbnail(pic, &thumb));
  EXPECT_EQ(thumb.Width(), 64);
  EXPECT_EQ(thumb.Height(), 48);

  TIEBitmap target;
  wia.ProcessingBitmap = &target;
  ASSERT_TRUE(wia.Transfer(pic, true)) << wia.LastError();  // one page: the camera refuses multi-page
  ASSERT_EQ(target.Width(), 64);
  ASSERT_EQ(target.Height(), 48);
  int worst = 0;
  for (int32_t y = 0; y < 48; ++y)
    for (int32_t x = 0; x < 64; ++x)
      for (int c = 0; c < 3; ++c)
        worst = std::max(worst, std::abs(Sample(target, x, y, c) - static_cast<uint8_t>(raw[(y * 64 + x) * 3 + c])));
  EXPECT_LE(worst, 3);  // two JPEG decoders' rounding

  wia.DeleteItem(pic);
  EXPECT_FALSE(fs::exists(dir / "pic.jpg"));
  EXPECT_TRUE(wia.IsItemDeleted(pic));
  EXPECT_EQ(wia.LastEvent(), ieeItemDeleted);
  unsetenv("IE_CAMERA_FOLDERS");
}

// A picture on the camera that cannot be decoded is reported as such (not
// as a stopped transfer); its bytes still reach the copy of the transfer
// buffer.
TEST(WiaGPhoto2, APictureThatCannotBeDecodedIsReportedAsSuch) {
  const fs::path dir = FreshFolder("wia_gphoto2_broken");
  const std::string garbage = "\x89PNG\r\n\x1a\n but nothing of a picture follows";
  std::ofstream(dir / "broken.png", std::ios::binary) << garbage;
  setenv("IE_CAMERA_FOLDERS", dir.c_str(), 1);
  auto manager = std::make_shared<plat::TDeviceManager>();
  manager->AddBackend(plat::CreateGPhoto2Backend());
  TIEWia wia(nullptr, manager);
  const int32_t index = IndexOf(wia, "gphoto2:Directory Browse@disk:" + dir.string());
  ASSERT_GE(index, 0) << "libgphoto2 lists no folder camera: is its directory driver installed (libgphoto2-6)?";
  ASSERT_TRUE(wia.ConnectTo_(index));
  ASSERT_EQ(wia.Device()->Children.size(), 1u);
  const fs::path raw = dir.parent_path() / "wia_gphoto2_broken.raw";
  wia.SetSaveTransferBufferAs(raw.string());
  TIEBitmap target;
  wia.ProcessingBitmap = &target;
  EXPECT_FALSE(wia.Transfer(wia.Device()->Children[0].get(), false));
  EXPECT_EQ(wia.LastError(), "The device sent a picture that could not be decoded.");
  EXPECT_EQ(testsupport::ReadAll(raw), garbage);
  fs::remove(raw);
  unsetenv("IE_CAMERA_FOLDERS");
}

// The camera and scanner libraries are loaded when devices are first
// listed; without them there are no such devices, and opening one by its
// name fails, until the libraries can be loaded again.
TEST(WiaLibraries, WithoutTheirLibrariesCamerasAndScannersAreNotListedOrOpened) {
  const fs::path dir = FreshFolder("wia_no_library_camera");
  setenv("IE_CAMERA_FOLDERS", dir.c_str(), 1);
  const std::string camera = "gphoto2:Directory Browse@disk:" + dir.string();
  auto ids = [](plat::TDeviceBackend& backend) {
    std::vector<plat::TDeviceDescription> out;
    backend.Enumerate(out);
    std::vector<std::string> names;
    for (const auto& d : out) names.push_back(d.ID);
    return names;
  };
  plat::SetCameraLibraryNamesForTest({"libie-no-such-camera-library.so.6"});
  plat::SetScannerLibraryNamesForTest({"libie-no-such-scanner-library.so.1"});
  {
    auto cameras = plat::CreateGPhoto2Backend();
    auto scanners = TestScannerManager("wia_no_library_conf");
    auto sources = plat::CreateSaneTwainProvider();
    EXPECT_TRUE(ids(*cameras).empty());
    EXPECT_EQ(cameras->Open(camera), nullptr);
    TIEWia wia(nullptr, scanners);
    EXPECT_EQ(wia.DevicesInfoCount(), 0);
    EXPECT_EQ(scanners->Open("sane:test:0"), nullptr);
    std::vector<TW_IDENTITY> listed;
    sources->List(listed);
    EXPECT_TRUE(listed.empty());
  }
  plat::SetCameraLibraryNamesForTest({});
  plat::SetScannerLibraryNamesForTest({});
  {
    auto cameras = plat::CreateGPhoto2Backend();
    EXPECT_EQ(ids(*cameras), std::vector<std::string>{camera});
    TIEWia wia(nullptr, TestScannerManager("wia_library_again_conf"));
    EXPECT_GE(IndexOf(wia, "sane:test:0"), 0);
  }
  unsetenv("IE_CAMERA_FOLDERS");
  unsetenv("SANE_CONFIG_DIR");
}

TEST(WiaSane, TestScannerScansWhatScanimageScans) {
  ASSERT_TRUE(testsupport::HasTool("scanimage --version")) << "scanimage is needed (sane-utils, tools/setup.sh)";
  TIEWia wia(nullptr, TestScannerManager("wia_sane_conf"));
  const int32_t index = IndexOf(wia, "sane:test:0");
  ASSERT_GE(index, 0) << "SANE lists no test scanner: is its test backend installed (libsane1)?";
  ASSERT_TRUE(wia.ConnectTo_(index));
  EXPECT_EQ(wia.GetDevicesInfo(index)->DeviceType, iewScanner);
  EXPECT_TRUE(wia.TakePicture());
  ASSERT_EQ(wia.Device()->Children.size(), 1u);
  TIEWiaItem* scan = wia.Device()->Children[0].get();

  EXPECT_TRUE(wia.SetItemProperty(plat::dpXRes, 50, scan));
  EXPECT_EQ(wia.GetItemProperty(plat::dpXRes, scan), TIEVariant(int32_t{50}));
  TIEWiaAttrib attrib;
  std::unique_ptr<TIEWiaValues> values;
  wia.GetItemPropertyAttrib(plat::dpXRes, scan, attrib, values);
  EXPECT_TRUE(attrib.Contains(iewaRange));
  EXPECT_TRUE(attrib.Contains(iewaWrite));
  EXPECT_EQ(values->normal, TIEVariant(int32_t{50}));
  EXPECT_EQ(wia.GetItemProperty(plat::dpDepth, scan), TIEVariant(int32_t{8}));
  EXPECT_EQ(wia.GetDeviceProperty(plat::dpDocumentHandlingSelect), TIEVariant(int32_t{2}));  // flatbed

  TIEBitmap target;
  wia.ProcessingBitmap = &target;
  ASSERT_TRUE(wia.Transfer(scan, false)) << wia.LastError();
  EXPECT_EQ(wia.ProcessingInfo.DPIX, 50);

  // scanimage scans the same picture: a grey any-map of the same pixels.
  const std::string pnm = testsupport::Capture("scanimage -d test:0 --resolution 50 --format=pnm 2>/dev/null");
  std::istringstream in(pnm);
  auto token = [&in] {
    std::string t;
    while (in >> t && t[0] == '#') std::getline(in, t);  // comment lines
    return t;
  };
  const std::string magic = token();
  const int w = std::atoi(token().c_str()), h = std::atoi(token().c_str());
  token();  // the maximum sample
  in.get();
  ASSERT_EQ(magic, "P5") << "scanimage gave no picture";
  ASSERT_EQ(target.Width(), w);
  ASSERT_EQ(target.Height(), h);
  const std::string pixels(std::istreambuf_iterator<char>(in), {});
  ASSERT_EQ(pixels.size(), static_cast<size_t>(w) * h);
  int differing = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) differing += Sample(target, x, y, 0) != static_cast<uint8_t>(pixels[y * w + x]);
  EXPECT_EQ(differing, 0);

  // Line art: one bit per pixel, 1 for black, as scanimage's bitmap has it.
  ASSERT_TRUE(wia.SetItemProperty(plat::dpDepth, 1, scan));
  EXPECT_EQ(wia.GetItemProperty(plat::dpDepth, scan), TIEVariant(int32_t{1}));
  ASSERT_TRUE(wia.Transfer(scan, false)) << wia.LastError();
  const std::string pbm =
      testsupport::Capture("scanimage -d test:0 --resolution 50 --depth 1 --format=pnm 2>/dev/null");
  in.clear();
  in.str(pbm);
  ASSERT_EQ(token(), "P4") << "scanimage gave no line-art picture";
  const int bw = std::atoi(token().c_str()), bh = std::atoi(token().c_str());
  in.get();
  ASSERT_EQ(target.Width(), bw);
  ASSERT_EQ(target.Height(), bh);
  const std::string bits(std::istreambuf_iterator<char>(in), {});
  const int stride = (bw + 7) / 8;
  ASSERT_EQ(bits.size(), static_cast<size_t>(stride) * bh);
  differing = 0;
  for (int y = 0; y < bh; ++y)
    for (int x = 0; x < bw; ++x) {
      const bool black = (static_cast<uint8_t>(bits[y * stride + x / 8]) >> (7 - x % 8)) & 1;
      differing += (Sample(target, x, y, 0) == 0) != black;
    }
  EXPECT_EQ(differing, 0);
  EXPECT_FALSE(wia.SetItemProperty(plat::dpDepth, 12, scan));

  // Colour: 24 bits per pixel switch the scanner to its colour mode.
  EXPECT_TRUE(wia.SetItemProperty(plat::dpDepth, 24, scan));
  EXPECT_EQ(wia.GetItemProperty(plat::dpDepth, scan), TIEVariant(int32_t{24}));
  ASSERT_TRUE(wia.Transfer(scan, false)) << wia.LastError();
  EXPECT_EQ(target.PixelFormat(), ie24RGB);
  EXPECT_EQ(target.Width(), w);

  // The feeder: a multi-page transfer brings every page it holds (the test
  // scanner's feeder holds ten, as scanimage's batch scan finds); the
  // flatbed refuses multi-page transfers, so one page comes.
  ASSERT_TRUE(wia.SetItemProperty(plat::dpDepth, 8, scan));
  ASSERT_TRUE(wia.SetItemProperty(plat::dpXRes, 25, scan));
  int pages = 0;
  wia.OnGetPage = [&](TIEBitmap*, TObject*&, int32_t, int32_t) { ++pages; };
  ASSERT_TRUE(wia.Transfer(scan, true)) << wia.LastError();
  EXPECT_EQ(pages, 1);
  // The test scanner counts every scan of a connection against its feeder:
  // a fresh connection has a full one, as scanimage's has.
  ASSERT_TRUE(wia.ConnectTo_(index));
  scan = wia.Device()->Children[0].get();
  ASSERT_TRUE(wia.SetItemProperty(plat::dpXRes, 25, scan));
  ASSERT_TRUE(wia.SetDeviceProperty(plat::dpDocumentHandlingSelect, 1));
  EXPECT_EQ(wia.GetDeviceProperty(plat::dpDocumentHandlingSelect), TIEVariant(int32_t{1}));
  pages = 0;
  ASSERT_TRUE(wia.Transfer(scan, true)) << wia.LastError();
  const fs::path batch = FreshFolder("wia_sane_batch");
  // scanimage's test backend has been seen to hang in a feeder batch: a time limit
  // turns that into a failed check instead of a stalled run.
  testsupport::Capture("timeout 60 scanimage -d test:0 --source 'Automatic Document Feeder' --resolution 25 --batch=" +
                       (batch / "p%d.pnm").string() + " 2>/dev/null");
  EXPECT_EQ(pages, static_cast<int>(testsupport::FilesIn(batch)));
  EXPECT_GT(pages, 1);
  unsetenv("SANE_CONFIG_DIR");
}

// What one user set on the test scanner (its document source) is not what
// the next finds once the first has let go of it: the next starts from the
// scanner's defaults, as a program of its own (scanimage) would.
TEST(WiaSane, AFreshSessionStartsFromTheScannersDefaults) {
  ASSERT_TRUE(testsupport::HasTool("scanimage --version")) << "scanimage is needed (sane-utils, tools/setup.sh)";
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    TIEWia wia(nullptr, TestScannerManager("wia_sane_defaults_conf"));
    const int32_t index = IndexOf(wia, "sane:test:0");
    ASSERT_GE(index, 0) << "SANE lists no test scanner: is its test backend installed (libsane1)?";
    ASSERT_TRUE(wia.ConnectTo_(index));
    EXPECT_EQ(wia.GetDeviceProperty(plat::dpDocumentHandlingSelect), TIEVariant(int32_t{2}));  // flatbed
    ASSERT_TRUE(wia.SetDeviceProperty(plat::dpDocumentHandlingSelect, 1));
    EXPECT_EQ(wia.GetDeviceProperty(plat::dpDocumentHandlingSelect), TIEVariant(int32_t{1}));
  }
  unsetenv("SANE_CONFIG_DIR");
}

// The WIA scanners and the TWAIN sources use one SANE: either letting go of
// it stops nothing under the other, whichever goes first.
TEST(WiaSane, WiaAndTwainShareOneSession) {
  ASSERT_TRUE(testsupport::HasTool("scanimage --version")) << "scanimage is needed (sane-utils, tools/setup.sh)";
  auto listed = [](plat::TTwainSourceProvider& provider) {
    std::vector<TW_IDENTITY> ids;
    provider.List(ids);
    return ids.size();
  };
  std::shared_ptr<plat::TTwainSourceProvider> provider = plat::CreateSaneTwainProvider();
  {
    TIEWia wia(nullptr, TestScannerManager("wia_sane_shared_conf"));
    const int32_t index = IndexOf(wia, "sane:test:0");
    ASSERT_GE(index, 0) << "SANE lists no test scanner: is its test backend installed (libsane1)?";
    ASSERT_TRUE(wia.ConnectTo_(index));
    ASSERT_TRUE(wia.SetDeviceProperty(plat::dpDocumentHandlingSelect, 1));
    {
      std::shared_ptr<plat::TTwainSourceProvider> passing = plat::CreateSaneTwainProvider();
      EXPECT_GT(listed(*passing), 0u);
    }
    // The open scanner is untouched by the provider that went.
    EXPECT_EQ(wia.GetDeviceProperty(plat::dpDocumentHandlingSelect), TIEVariant(int32_t{1}));
    EXPECT_GT(listed(*provider), 0u);
  }
  // The provider still lists after the WIA scanner and its backend went.
  EXPECT_GT(listed(*provider), 0u);
  unsetenv("SANE_CONFIG_DIR");
}
