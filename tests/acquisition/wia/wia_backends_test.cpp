// The acquisition component over the real device libraries without
// hardware: libgphoto2's directory camera serving a folder of pictures, and
// SANE's test scanner. Pictures are compared with what ImageMagick and
// scanimage make of the same sources. A missing driver fails with a message.
#include <gtest/gtest.h>
#include <dlfcn.h>

#include <pthread.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

#include "imaging/acquisition/acquireparams.h"
#include "imaging/acquisition/dcim.h"
#include "imaging/acquisition/twain.h"
#include "imaging/acquisition/wia.h"
#include "imaging/io/ioparams.h"
#include "platform/devices/twainmanager.h"
#include "tests/acquisition/wia/fakesane/control.h"
#include "tests/support/allocatorload.h"
#include "tests/support/externaltools.h"
#include "tests/support/pnm.h"
#include "tests/support/sanetestbackend.h"
#include "tests/support/sweepsize.h"

using namespace ie;
namespace fs = std::filesystem;

// SANE's test scanner reads each page in a thread of its own, which may
// still hold its 64 KiB buffer when the scan is cancelled after the last
// page (the scanner's own memory, and outside the leak checker's reach from
// our thread).
extern "C" const char* __lsan_default_suppressions() { return "leak:libsane-test.so\n"; }

namespace {

// A new empty folder of this call alone ("<name>_XXXXXX" in the temporary
// folder): another run of these tests, in this process (GTEST_REPEAT) or in
// another one at the same time, never sees or removes it. The folders stay
// until the process ends (SANE reads its configuration folder whenever it
// starts again).
fs::path FreshFolder(const std::string& name) {
  static struct Made {
    std::vector<fs::path> folders;
    ~Made() {
      std::error_code ec;
      for (const fs::path& f : folders) fs::remove_all(f, ec);
    }
  } made;
  std::string pattern = (fs::path(testing::TempDir()) / (name + "_XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "no temporary folder " << pattern << ": " << std::strerror(errno);
    return fs::path(testing::TempDir()) / name;
  }
  made.folders.emplace_back(pattern);
  return made.folders.back();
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

// A device manager over libgphoto2 whose folder cameras are Dir (the test
// unsets IE_CAMERA_FOLDERS when it ends).
std::shared_ptr<plat::TDeviceManager> FolderCameras(const fs::path& Dir) {
  setenv("IE_CAMERA_FOLDERS", Dir.c_str(), 1);
  auto manager = std::make_shared<plat::TDeviceManager>();
  manager->AddBackend(plat::CreateGPhoto2Backend());
  return manager;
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

  TIEWia wia(nullptr, FolderCameras(dir));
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
// Listing the cameras and opening one read the list of the models the
// library's drivers know (every driver loaded, thousands of models) once per
// process, not at every call; a driver folder of another name
// (libgphoto2's CAMLIBS) is read again.
TEST(WiaGPhoto2, TheDriversModelListIsReadOncePerDriverFolder) {
  const fs::path dir = FreshFolder("wia_gphoto2_model_list");
  setenv("IE_CAMERA_FOLDERS", dir.c_str(), 1);
  const std::string camera = "gphoto2:Directory Browse@disk:" + dir.string();
  auto cameras = plat::CreateGPhoto2Backend();
  auto listAndOpen = [&] {
    std::vector<plat::TDeviceDescription> out;
    cameras->Enumerate(out);
    EXPECT_TRUE(std::any_of(out.begin(), out.end(), [&](const auto& d) { return d.ID == camera; }));
    return cameras->Open(camera) != nullptr;
  };
  const int32_t before = plat::CameraModelListReadsForTest();
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(listAndOpen()) << "libgphoto2's directory driver did not open " << dir;
  EXPECT_LE(plat::CameraModelListReadsForTest() - before, 1);

  const fs::path none = FreshFolder("wia_gphoto2_no_drivers");
  setenv("CAMLIBS", none.c_str(), 1);
  const int32_t moved = plat::CameraModelListReadsForTest();
  EXPECT_FALSE(listAndOpen()) << "a folder without drivers knows no model";
  const int32_t back = plat::CameraModelListReadsForTest();
  EXPECT_GT(back, moved);
  unsetenv("CAMLIBS");
  EXPECT_TRUE(listAndOpen());
  EXPECT_EQ(plat::CameraModelListReadsForTest() - back, 1);
  unsetenv("IE_CAMERA_FOLDERS");
}

TEST(WiaGPhoto2, APictureThatCannotBeDecodedIsReportedAsSuch) {
  const fs::path dir = FreshFolder("wia_gphoto2_broken");
  const std::string garbage = "\x89PNG\r\n\x1a\n but nothing of a picture follows";
  std::ofstream(dir / "broken.png", std::ios::binary) << garbage;
  TIEWia wia(nullptr, FolderCameras(dir));
  const int32_t index = IndexOf(wia, "gphoto2:Directory Browse@disk:" + dir.string());
  ASSERT_GE(index, 0) << "libgphoto2 lists no folder camera: is its directory driver installed (libgphoto2-6)?";
  ASSERT_TRUE(wia.ConnectTo_(index));
  ASSERT_EQ(wia.Device()->Children.size(), 1u);
  // Beside the camera's folder (in it, it would be one more picture).
  const fs::path raw = FreshFolder("wia_gphoto2_broken_raw") / "transfer.raw";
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
    // (A mounted file system with a DCIM folder adds libgphoto2's
    // mass-storage camera to the list.)
    const std::vector<std::string> listed = ids(*cameras);
    EXPECT_NE(std::find(listed.begin(), listed.end(), camera), listed.end());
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

namespace {

using testsupport::Pnm;
using testsupport::ReadPnm;

// The samples of the bitmap that differ from the any-map's.
int64_t Differing(TIEBitmap& B, const Pnm& P) {
  const int channels = P.Magic == "P6" ? 3 : 1;
  if (B.Width() != P.Width || B.Height() != P.Height ||
      P.Data.size() != static_cast<size_t>(P.Width) * P.Height * channels)
    return -1;
  int64_t n = 0;
  for (int y = 0; y < P.Height; ++y)
    for (int x = 0; x < P.Width; ++x)
      for (int c = 0; c < channels; ++c)
        n += Sample(B, x, y, c) != static_cast<uint8_t>(P.Data[(static_cast<size_t>(y) * P.Width + x) * channels + c]);
  return n;
}

}  // namespace

// The scan area and the bed are the scanner's geometry options: the area in
// pixels at the resolution, the bed in thousandths of an inch, as WIA has
// them. The front end's frame and bed work through them, and each page is
// the one scanimage scans with the same geometry.
TEST(WiaSane, TheScanAreaAndTheBedAreTheScannersGeometry) {
  ASSERT_TRUE(testsupport::HasTool("scanimage --version")) << "scanimage is needed (sane-utils, tools/setup.sh)";
  TIEWia wia(nullptr, TestScannerManager("wia_sane_area_conf"));
  const int32_t index = IndexOf(wia, "sane:test:0");
  ASSERT_GE(index, 0) << "SANE lists no test scanner: is its test backend installed (libsane1)?";
  TIEAcquireParams front(nullptr);
  TIEDcimAcquire dcim(nullptr);
  front.Attach(nullptr, &dcim, &wia);
  ASSERT_TRUE(front.SetSource(ieaWIA, wia.GetDevicesInfo(index)->Name));
  ASSERT_EQ(wia.ConnectedDeviceIndex(), index);
  front.SetXResolution(127);  // 5 pixels a millimetre
  EXPECT_EQ(front.XResolution(), 127);
  EXPECT_NEAR(front.PhysicalWidth(), 200 / 25.4, 0.001);  // the test scanner's 200 mm
  EXPECT_NEAR(front.PhysicalHeight(), 200 / 25.4, 0.001);
  auto item = [&](uint32_t Id) { return std::get<int32_t>(wia.GetItemProperty(Id, nullptr)); };
  EXPECT_EQ(item(plat::dpXPos), 0);
  EXPECT_EQ(item(plat::dpXExtent), 400);  // its 80 x 100 mm
  EXPECT_EQ(item(plat::dpYExtent), 500);
  TIEWiaAttrib attrib;
  std::unique_ptr<TIEWiaValues> values;
  wia.GetItemPropertyAttrib(plat::dpXExtent, nullptr, attrib, values);
  EXPECT_TRUE(attrib.Contains(iewaWrite) && attrib.Contains(iewaRange));
  EXPECT_EQ(values->max, TIEVariant(int32_t{1000}));

  auto scanned = [&](const std::string& Geometry) {
    TIEBitmap target;
    wia.ProcessingBitmap = &target;
    EXPECT_TRUE(wia.Transfer(nullptr, false)) << wia.LastError();
    const Pnm scan =
        ReadPnm(testsupport::Capture("scanimage -d test:0 --resolution 127 --format=pnm " + Geometry + " 2>/dev/null"));
    EXPECT_EQ(scan.Magic, "P5") << "scanimage gave no picture";
    EXPECT_EQ(Differing(target, scan), 0) << Geometry << ": " << target.Width() << " x " << target.Height()
                                          << " against " << scan.Width << " x " << scan.Height;
  };
  // The area through its properties: 10 mm in, 20 mm down, 60 x 70 mm.
  ASSERT_TRUE(wia.SetItemProperty(plat::dpXPos, 50, nullptr));
  ASSERT_TRUE(wia.SetItemProperty(plat::dpYPos, 100, nullptr));
  ASSERT_TRUE(wia.SetItemProperty(plat::dpXExtent, 300, nullptr));
  ASSERT_TRUE(wia.SetItemProperty(plat::dpYExtent, 350, nullptr));
  EXPECT_EQ(item(plat::dpXPos), 50);
  EXPECT_EQ(item(plat::dpYExtent), 350);
  scanned("-l 10 -t 20 -x 60 -y 70");
  // The front end's frame: margins of 100 mm to the right and 50 mm to the
  // bottom edge of the bed.
  front.SetAcquireFrame(2, 100 / 25.4);
  front.SetAcquireFrame(3, 50 / 25.4);
  EXPECT_EQ(item(plat::dpXExtent), 450);
  EXPECT_EQ(item(plat::dpYExtent), 650);
  EXPECT_NEAR(front.AcquireFrame(0), 10 / 25.4, 1.0 / 127);
  EXPECT_NEAR(front.AcquireFrame(2), 100 / 25.4, 1.0 / 127);
  scanned("-l 10 -t 20 -x 90 -y 130");
  // Moving the area keeps its size.
  ASSERT_TRUE(wia.SetItemProperty(plat::dpXPos, 100, nullptr));
  EXPECT_EQ(item(plat::dpXExtent), 450);
  scanned("-l 20 -t 20 -x 90 -y 130");
  unsetenv("SANE_CONFIG_DIR");
}

namespace {

// The front end on the test scanner, through the component, without the
// device's dialog.
bool AttachToTestScanner(TIEAcquireParams& Front, TIEDcimAcquire& Dcim, TIEWia& Wia) {
  const int32_t index = IndexOf(Wia, "sane:test:0");
  EXPECT_GE(index, 0) << "SANE lists no test scanner: is its test backend installed (libsane1)?";
  Front.Attach(nullptr, &Dcim, &Wia);
  Front.SetWIAVisibleDialog(false);
  return index >= 0 && Front.SetSource(ieaWIA, index);
}

}  // namespace

// Through the front end, every pixel type and depth scans what scanimage
// scans in that mode, at several resolutions, and a single image's
// parameters carry the resolution. The test scanner's colour pattern tells
// colour from grey (its default picture is black in every mode); it is set
// through the scanner's TWAIN source, in the same SANE session, since the
// scanner keeps its options while SANE runs.
TEST(WiaSane, TheFrontEndsPixelTypesAndDepthsScanWhatScanimageScans) {
  ASSERT_TRUE(testsupport::HasTool("scanimage --version")) << "scanimage is needed (sane-utils, tools/setup.sh)";
  std::shared_ptr<plat::TDeviceManager> manager = TestScannerManager("wia_sane_types_conf");
  // The provider holds SANE's session until the component has the scanner.
  std::shared_ptr<plat::TTwainSourceProvider> provider = plat::CreateSaneTwainProvider();
  {
    plat::TwainSourceManager().SetProviders({provider});
    TIETwainParams twain(nullptr);
    ASSERT_TRUE(twain.SelectSourceByName("Noname frontend-tester"));
    const std::string settings = "test-picture=Color pattern\nmode=Gray\ndepth=8\n";
    twain.SourceSettings()->Write(settings.data(), static_cast<int64_t>(settings.size()));
    twain.SetShowSettingsOnly(true);
    TIEBitmap unused;
    IETW_Acquire(&unused, false, &twain, nullptr, nullptr, nullptr, &twain.TwainShared, 0, false);
    plat::TwainSourceManager().SetProviders({});
    plat::TwainSourceManager().CloseConnections();
  }
  TIEWia wia(nullptr, manager);
  TIEAcquireParams front(nullptr);
  TIEDcimAcquire dcim(nullptr);
  ASSERT_TRUE(AttachToTestScanner(front, dcim, wia));
  struct Case {
    const char* What;
    std::function<void()> Set;
    TIEAcquirePixelType Type;
    int32_t Depth;
    const char* Options;
  };
  const std::vector<Case> cases = {
      {"colour", [&] { front.SetPixelType(ieapFullColor); }, ieapFullColor, 24, "--mode Color"},
      {"grey", [&] { front.SetPixelType(ieap8BitGrayScale); }, ieap8BitGrayScale, 8, "--mode Gray"},
      {"line art", [&] { front.SetPixelType(ieapMonochrome); }, ieapMonochrome, 1, "--mode Gray --depth 1"},
      // The depths, at the first resolution.
      {"colour again", [&] { front.SetPixelType(ieapFullColor); }, ieapFullColor, 24, "--mode Color"},
      {"24 bits", [&] { front.SetBitDepth(24); }, ieapFullColor, 24, "--mode Color"},
      {"1 bit", [&] { front.SetBitDepth(1); }, ieapMonochrome, 1, "--mode Gray --depth 1"},
      {"8 bits", [&] { front.SetBitDepth(8); }, ieap8BitGrayScale, 8, "--mode Gray"},
  };
  for (const int32_t dpi : {75, 150, 300})
    for (size_t i = 0; i < (dpi == 75 ? cases.size() : 3); ++i) {
      const Case& c = cases[i];
      SCOPED_TRACE(std::string(c.What) + " at " + std::to_string(dpi));
      front.SetXResolution(dpi);
      c.Set();
      EXPECT_EQ(front.PixelType(), c.Type);
      EXPECT_EQ(front.BitDepth(), c.Depth);
      TIEBitmap page;
      TIOParamsVals params;
      ASSERT_TRUE(front.Acquire(&page, &params, nullptr)) << wia.LastError();
      EXPECT_EQ(params.DpiX(), dpi);
      EXPECT_EQ(params.DpiY(), dpi);
      EXPECT_EQ(params.Width(), page.Width());
      const Pnm scan = ReadPnm(testsupport::Capture("scanimage -d test:0 --test-picture 'Color pattern' --format=pnm " +
                                                    std::string(c.Options) + " --resolution " + std::to_string(dpi) +
                                                    " 2>/dev/null"));
      ASSERT_EQ(scan.Magic, c.Depth == 24 ? "P6" : c.Depth == 8 ? "P5" : "P4") << "scanimage gave no picture";
      ASSERT_EQ(page.Width(), scan.Width);
      ASSERT_EQ(page.Height(), scan.Height);
      int64_t differing = 0;
      // Row by row (the pages reach millions of samples at 300 dpi).
      const bool grey = page.PixelFormat() == ie8g;
      for (int y = 0; y < scan.Height; ++y) {
        const auto* row = static_cast<const uint8_t*>(page.GetScanLine(y));
        for (int x = 0; x < scan.Width; ++x)
          for (int ch = 0; ch < 3; ++ch)
            differing += (grey ? row[x] : row[3 * x + 2 - ch]) != static_cast<int>(scan.Sample(x, y, ch) >> 8);
      }
      EXPECT_EQ(differing, 0);
    }
  unsetenv("SANE_CONFIG_DIR");
}

// A multi-image acquisition through the front end takes its pages from
// the document source the caller chose: the glass gives its one page, the
// feeder every page it holds.
TEST(WiaSane, TheFrontEndsBatchFollowsTheCallersFeederSetting) {
  ASSERT_TRUE(testsupport::HasTool("scanimage --version")) << "scanimage is needed (sane-utils, tools/setup.sh)";
  TIEWia wia(nullptr, TestScannerManager("wia_sane_feeder_conf"));
  TIEAcquireParams front(nullptr);
  TIEDcimAcquire dcim(nullptr);
  ASSERT_TRUE(AttachToTestScanner(front, dcim, wia));
  front.SetXResolution(25);
  int pages = 0;
  auto count = [&](TIEBitmap*, TObject*&, int32_t, int32_t) { ++pages; };
  front.SetFeederEnabled(false);
  ASSERT_TRUE(front.Acquire(count, nullptr)) << wia.LastError();
  EXPECT_EQ(pages, 1);
  EXPECT_FALSE(front.FeederEnabled());
  front.SetFeederEnabled(true);
  pages = 0;
  ASSERT_TRUE(front.Acquire(count, nullptr)) << wia.LastError();
  EXPECT_GT(pages, 1);
  unsetenv("SANE_CONFIG_DIR");
}

// SANE's library replaced by a stand-in whose one scanner the tests script
// (tests/acquisition/wia/fakesane/module.cpp); scanimage scans it too.
class WiaFakeSane : public ::testing::Test {
 protected:
  void SetUp() override {
    fakesane::Script("");
    plat::SetScannerLibraryNamesForTest({std::string(FAKE_SANE_FOLDER) + "/libsane.so.1"});
    manager = std::make_shared<plat::TDeviceManager>();
    manager->AddBackend(plat::CreateSaneBackend());
  }
  void TearDown() override {
    manager.reset();
    plat::SetScannerLibraryNamesForTest({});
    plat::SetScannerSilenceLimitForTest(0);
    fakesane::Script("");
  }
  static std::string Scanimage(const std::string& Options) {
    return testsupport::Capture("LD_LIBRARY_PATH='" FAKE_SANE_FOLDER "' IE_FAKE_SANE_STATE= IE_FAKE_SANE=three-pass scanimage -d fake "
                                "--format=pnm " + Options + " 2>/dev/null");
  }
  // A component connected to the stand-in scanner, with its scan item.
  TIEWiaItem* Connect(TIEWia& Wia) {
    const int32_t index = IndexOf(Wia, "sane:fake");
    EXPECT_GE(index, 0) << "the stand-in SANE library lists no scanner";
    if (index < 0 || !Wia.ConnectTo_(index) || Wia.Device()->Children.empty()) return nullptr;
    return Wia.Device()->Children[0].get();
  }
  std::shared_ptr<plat::TDeviceManager> manager;
};

// A three-pass scanner sends red, green and blue as frames of their own (in
// its order): they make one colour page, the one scanimage assembles.
TEST_F(WiaFakeSane, AThreePassScannersFramesMakeOneColourPage) {
  ASSERT_TRUE(testsupport::HasTool("scanimage --version")) << "scanimage is needed (sane-utils, tools/setup.sh)";
  fakesane::Script("three-pass");
  TIEWia wia(nullptr, manager);
  TIEWiaItem* scan = Connect(wia);
  ASSERT_NE(scan, nullptr);
  ASSERT_TRUE(wia.SetItemProperty(plat::dpDepth, 24, scan));
  ASSERT_TRUE(wia.SetItemProperty(plat::dpXRes, 150, scan));
  TIEBitmap target;
  wia.ProcessingBitmap = &target;
  ASSERT_TRUE(wia.Transfer(scan, false)) << wia.LastError();
  EXPECT_EQ(target.PixelFormat(), ie24RGB);
  EXPECT_EQ(wia.ProcessingInfo.DPIX, 150);
  const Pnm page = ReadPnm(Scanimage("--mode Color --resolution 150"));
  ASSERT_EQ(page.Magic, "P6") << "scanimage gave no colour picture of the stand-in scanner";
  EXPECT_EQ(Differing(target, page), 0);
}

// An I/O error fails the scan it happened in; the scanner, still there,
// scans the next page (it is not taken for gone).
TEST_F(WiaFakeSane, AnIOErrorFailsOnlyItsScan) {
  fakesane::Script("io-error-first");
  TIEWia wia(nullptr, manager);
  TIEWiaItem* scan = Connect(wia);
  ASSERT_NE(scan, nullptr);
  TIEBitmap target;
  wia.ProcessingBitmap = &target;
  EXPECT_FALSE(wia.Transfer(scan, false));
  EXPECT_NE(wia.LastError(), "The device is no longer connected.");
  EXPECT_EQ(wia.GetItemProperty(plat::dpXRes, scan), TIEVariant(int32_t{100}));
  ASSERT_TRUE(wia.Transfer(scan, false)) << wia.LastError();
  EXPECT_EQ(target.Width(), 40);
  EXPECT_EQ(target.Height(), 30);
}

// A scanner that answers every read with no data fails the scan once it
// stayed silent too long, instead of holding the acquisition forever.
TEST_F(WiaFakeSane, AScannerThatSendsNothingFailsTheScan) {
  fakesane::Script("empty-reads");
  plat::SetScannerSilenceLimitForTest(200);
  TIEWia wia(nullptr, manager);
  TIEWiaItem* scan = Connect(wia);
  ASSERT_NE(scan, nullptr);
  TIEBitmap target;
  wia.ProcessingBitmap = &target;
  EXPECT_FALSE(wia.Transfer(scan, false));
  EXPECT_EQ(target.Width(), 0);
}

// A feeder batch hands each page over as soon as it is scanned: a jam while
// the feeder takes a page, or a scan cancelled at the scanner, keeps the
// pages before it, as scanimage's batch keeps them (each pixel for pixel as
// scanimage scans it), and the error names the page that failed.
TEST_F(WiaFakeSane, AFeederBatchKeepsThePagesBeforeAJamAsScanimageDoes) {
  ASSERT_TRUE(testsupport::HasTool("scanimage --version")) << "scanimage is needed (sane-utils, tools/setup.sh)";
  struct Case {
    const char* Script;
    size_t Pages;
    const char* Error;  // empty: the batch succeeds
  };
  const std::vector<Case> cases = {
      {"feeder=5", 5, ""},
      {"feeder=5,jam-page=3", 2, "Page 3 could not be scanned: the document feeder jammed. 2 pages arrived."},
      {"feeder=5,jam-page=5", 4, "Page 5 could not be scanned: the document feeder jammed. 4 pages arrived."},
      {"feeder=5,jam-page=1", 0, "Page 1 could not be scanned: the document feeder jammed."},
      {"feeder=3,cancel-page=2", 1, "Page 2 could not be scanned: the scan was cancelled. 1 page arrived."},
  };
  const fs::path batch = FreshFolder("wia_fakesane_batch");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Script);
    fakesane::Script(c.Script);
    TIEWia wia(nullptr, manager);
    TIEWiaItem* scan = Connect(wia);
    ASSERT_NE(scan, nullptr);
    ASSERT_TRUE(wia.SetDeviceProperty(plat::dpDocumentHandlingSelect, 1));
    TIEBitmap target;
    wia.ProcessingBitmap = &target;
    std::vector<std::unique_ptr<TIEBitmap>> pages;
    wia.OnGetPage = [&](TIEBitmap* Bitmap, TObject*&, int32_t, int32_t) {
      pages.push_back(std::make_unique<TIEBitmap>());
      pages.back()->Assign(Bitmap);
    };
    EXPECT_EQ(wia.Transfer(scan, true), *c.Error == 0) << wia.LastError();
    if (*c.Error) {
      EXPECT_EQ(wia.LastError(), c.Error);
    }
    fakesane::ScanimageBatch(c.Script, batch);
    ASSERT_EQ(testsupport::FilesIn(batch), c.Pages);
    ASSERT_EQ(pages.size(), c.Pages);
    for (size_t i = 0; i < pages.size(); ++i)
      EXPECT_EQ(Differing(*pages[i], ReadPnm(testsupport::ReadAll(batch / ("p" + std::to_string(i + 1) + ".pnm")))), 0)
          << "page " << i + 1;
  }
}

// A scanner that stops answering in the middle of a read (a backend call
// that never returns) fails the scan once it stayed silent too long,
// instead of holding the program: the transfer returns while the read is
// still stuck in the backend, and the scanner counts as gone. The backend
// hangs in the scanner process, which is ended; a new session scans again.
// A backend that crashes does the same: the program goes on.
TEST_F(WiaFakeSane, AScannerThatStopsAnsweringOrCrashesFailsTheScanNotTheProgram) {
  plat::SetScannerSilenceLimitForTest(300);
  for (const char* script : {"hang-read", "crash-read"}) {
    SCOPED_TRACE(script);
    fakesane::Script(script);
    {
      TIEWia wia(nullptr, manager);
      TIEWiaItem* scan = Connect(wia);
      ASSERT_NE(scan, nullptr);
      TIEBitmap target;
      wia.ProcessingBitmap = &target;
      int held = 0;
      EXPECT_FALSE(fakesane::WhileReadsHeld([&] { return wia.Transfer(scan, false); }, held));
      if (std::string(script) == "hang-read") {
        EXPECT_EQ(held, 1) << "the transfer waited for the backend";
      }
      EXPECT_EQ(wia.LastError(), "The page could not be scanned: the scanner stopped answering.");
      EXPECT_EQ(target.Width(), 0);
      EXPECT_FALSE(wia.Transfer(scan, false));
      EXPECT_EQ(wia.LastError(), "The device is no longer connected.");
      EXPECT_TRUE(fakesane::ScannerProcessGone());
    }
    manager.reset();
    fakesane::Script("");
    manager = std::make_shared<plat::TDeviceManager>();
    manager->AddBackend(plat::CreateSaneBackend());
    TIEWia wia(nullptr, manager);
    TIEWiaItem* scan = Connect(wia);
    ASSERT_NE(scan, nullptr);
    TIEBitmap target;
    wia.ProcessingBitmap = &target;
    EXPECT_TRUE(wia.Transfer(scan, false)) << wia.LastError();
    EXPECT_EQ(target.Width(), 40);
  }
}

// A program looks a scanner's options up by name: their count, then
// description after description; SANE runs in a process of its own, so
// each is a round trip. They are asked for once (the count with every
// description) and kept until a value set reloads the options: scans, and
// settings that bring no other options, ask for none again.
TEST_F(WiaFakeSane, TheScannersOptionsAreDescribedOnceUntilTheyReload) {
  TIEWia wia(nullptr, manager);
  TIEWiaItem* scan = Connect(wia);
  ASSERT_NE(scan, nullptr);
  TIEBitmap target;
  wia.ProcessingBitmap = &target;
  ASSERT_TRUE(wia.Transfer(scan, false)) << wia.LastError();
  const int before = fakesane::State().OptionCounts.load();
  for (const int32_t dpi : {50, 100, 150}) {
    ASSERT_TRUE(wia.SetItemProperty(plat::dpXRes, dpi, scan));
    EXPECT_EQ(wia.GetItemProperty(plat::dpXRes, scan), TIEVariant(dpi));
    ASSERT_TRUE(wia.Transfer(scan, false)) << wia.LastError();
    EXPECT_EQ(target.Width(), 40);
  }
  EXPECT_EQ(fakesane::State().OptionCounts.load() - before, 0);
}

// SANE's backends read each page in a thread of their own and cancel that
// thread as the page ends. Here such a thread never runs with asynchronous
// cancellation, so it is never stopped in the middle of its work (inside
// the C library's allocator, whose lock would stay held for ever: a scan
// that never ends): in the scanner process, SANE's libraries' own requests
// for it are made deferred. Nothing of the C library is replaced: the
// program's pthread_setcanceltype is the C library's, and requests of other
// code pass unchanged.
TEST_F(WiaFakeSane, SanesReaderThreadsAreNeverStoppedInTheMiddleOfTheirWork) {
  fakesane::Script("reader-thread");
  TIEWia wia(nullptr, manager);
  TIEWiaItem* scan = Connect(wia);
  ASSERT_NE(scan, nullptr);
  TIEBitmap target;
  wia.ProcessingBitmap = &target;
  const int before = fakesane::State().LocksLeftHeld.load();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(wia.Transfer(scan, false)) << wia.LastError();
  EXPECT_EQ(target.Width(), 40);
  EXPECT_EQ(fakesane::State().ReaderType.load(), PTHREAD_CANCEL_DEFERRED);
  EXPECT_EQ(fakesane::State().LocksLeftHeld.load(), before);

  // The C library's (or the address sanitizer's, which hands on to it: a
  // shared runtime, or the one linked into this program).
  Dl_info info{};
  ASSERT_NE(::dladdr(::dlsym(RTLD_DEFAULT, "pthread_setcanceltype"), &info), 0);
  Dl_info self{};
  void (*in_this_program)() = [] {};
  ASSERT_NE(::dladdr(reinterpret_cast<void*>(in_this_program), &self), 0);
  const std::string definer = info.dli_fname;
  EXPECT_TRUE(definer.find("/libc.so") != std::string::npos || definer.find("/libasan.so") != std::string::npos ||
              info.dli_fbase == self.dli_fbase)
      << definer;
  int type = -1;
  std::thread([&] {
    int old = 0;
    pthread_setcanceltype(PTHREAD_CANCEL_ASYNCHRONOUS, &old);
    pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, &type);
  }).join();
  EXPECT_EQ(type, PTHREAD_CANCEL_ASYNCHRONOUS);
}

// Many pages in a row from SANE's test scanner while other threads keep the
// processors and the allocator busy: every scan ends (none waits for ever
// on the backend's reader thread, which the backend cancels as each page
// ends) and every page arrives whole.
TEST(WiaSane, ManyPagesUnderLoadAllArrive) {
  TIEWia wia(nullptr, TestScannerManager("wia_sane_loop_conf"));
  const int32_t index = IndexOf(wia, "sane:test:0");
  ASSERT_GE(index, 0) << "SANE lists no test scanner: is its test backend installed (libsane1)?";
  ASSERT_TRUE(wia.ConnectTo_(index));
  TIEWiaItem* scan = wia.Device()->Children[0].get();
  ASSERT_TRUE(wia.SetItemProperty(plat::dpXRes, 25, scan));
  TIEBitmap target;
  wia.ProcessingBitmap = &target;
  int32_t width = -1, height = -1, wrong = 0;
  {
    testsupport::TAllocatorLoad load;
    // The test command's run scans a quarter of the pages (each run of the
    // test twice: GTEST_REPEAT); IE_FULL_SWEEPS=1 all of them.
    const int scans = testsupport::FullSweeps() ? 400 : 100;
    for (int i = 0; i < scans; ++i) {
      if (!wia.Transfer(scan, false)) {
        ADD_FAILURE() << "scan " << i << ": " << wia.LastError();
        break;
      }
      if (i == 0) width = target.Width(), height = target.Height();
      wrong += target.Width() != width || target.Height() != height;
    }
  }
  EXPECT_GT(width, 0);
  EXPECT_EQ(wrong, 0);
  unsetenv("SANE_CONFIG_DIR");
}
