// Camera cards: a fake card is a temporary folder standing for a mounted
// removable volume, with DCIM/ holding pictures of several formats, hidden
// files, dot folders and files of other kinds.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "imaging/acquisition/acquiresource.h"
#include "imaging/acquisition/dcim.h"
#include "imaging/io/ioparams.h"
#include "imaging/model/libinit.h"
#include "platform/core/lists.h"
#include "platform/devices/volumes.h"
#include "platform/services/uiservices.h"
#include "tests/acquisition/front/cardfiles.h"
#include "tests/support/filesizelimit.h"

using namespace ie;
namespace fs = std::filesystem;

namespace {

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

using cardfiles::Put;

// A picture Width pixels wide (so a test can tell which file loaded) with
// its own resolution.
void Picture(const fs::path& p, int32_t Width, int32_t Dpi) { cardfiles::Picture(p, Width, Dpi, Dpi); }

// A temporary folder with the volumes the test lists, and scripted UI
// services; both restored at the end.
struct CardRig : ::testing::Test {
  fs::path base;
  std::vector<plat::TMountedVolume> volumes;
  plat::TScriptedUIServices* ui = nullptr;
  std::unique_ptr<plat::IUIServices> previousUi;
  plat::TMountedVolumesProvider previousVolumes;

  void SetUp() override {
    IELibraryInitialize();
    std::string tmpl = (fs::temp_directory_path() / "dcimXXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    base = tmpl;
    auto owned = std::make_unique<plat::TScriptedUIServices>();
    ui = owned.get();
    previousUi = plat::SetUIServices(std::move(owned));
    previousVolumes = plat::SetMountedVolumesProvider([this] { return volumes; });
  }
  void TearDown() override {
    EXPECT_TRUE(ui->Unexpected().empty());
    EXPECT_EQ(ui->Pending(), 0u);
    plat::SetMountedVolumesProvider(std::move(previousVolumes));
    plat::SetUIServices(std::move(previousUi));
    std::error_code ec;
    fs::remove_all(base, ec);
    IELibraryFinalize();
  }
  fs::path Volume(const std::string& Name, bool Removable, bool WithDcim) {
    const fs::path root = base / Name;
    fs::create_directories(WithDcim ? root / "DCIM" : root);
    volumes.push_back(plat::TMountedVolume{root.string(), "/dev/fake", Removable});
    return root;
  }
  // A card with pictures in two camera folders, plus what must be skipped.
  fs::path FullCard() {
    const fs::path root = Volume("CARD", true, true);
    const fs::path dcim = root / "DCIM";
    Picture(dcim / "100CAM" / "IMG_0001.BMP", 11, 100);
    Picture(dcim / "100CAM" / "IMG_0002.png", 12, 200);
    Picture(dcim / "101CAM" / "IMG_0001.BMP", 21, 300);  // same name as in 100CAM
    Picture(dcim / "101CAM" / "sub" / "deep.bmp", 22, 72);
    Picture(dcim / "zlast.bmp", 31, 96);
    Picture(dcim / ".hidden.bmp", 90, 1);
    Picture(dcim / ".thumbs" / "t.bmp", 91, 1);
    Picture(dcim / "101CAM" / ".trash" / "gone.bmp", 92, 1);
    Put(dcim / "100CAM" / "NOTES.TXT", "not a picture");
    Put(dcim / "100CAM" / "NOEXT", "x");
    ::mkfifo((dcim / "pipe.bmp").c_str(), 0600);  // a system entry
    return root;
  }
};

std::vector<std::string> Names(const std::vector<std::string>& Files, const fs::path& Dcim) {
  std::vector<std::string> out;
  for (const auto& f : Files) out.push_back(fs::relative(f, Dcim).string());
  return out;
}

TEST_F(CardRig, ListsOnlyRemovableVolumesWithDcimAndSelectsTheFirst) {
  Volume("FIXED", false, true);
  Volume("EMPTY", true, false);
  const fs::path card = Volume("CARD", true, true);
  const fs::path card2 = Volume("CARD2", true, true);
  TIEDcimAcquire dcim(nullptr);
  plat::TStringList list;
  list.Add("kept");
  EXPECT_EQ(dcim.GetListOfDcimSources(&list, false), 3);
  EXPECT_EQ(list.Strings(0), "kept");
  EXPECT_EQ(list.Strings(1), "Device on " + card.string() + "||" + card.string() + "/DCIM/||DCM||DRV");
  const TIEAcquireSource s = IEStrToAcquireSource(list.Strings(2));
  EXPECT_EQ(s, IEMakeAcquireSource(ieaDCIM, card2.string() + "/DCIM/", "Device on " + card2.string(), ieadDrive));
  EXPECT_EQ(dcim.SelectedSource(), card.string() + "/DCIM/");

  plat::TStringList paths;
  EXPECT_EQ(dcim.GetListOfDcimSources(&paths, true), 2);
  EXPECT_EQ(paths.Strings(1), card2.string() + "/DCIM/");

  // A selection whose folder disappeared is cleared at the next listing.
  ASSERT_TRUE(dcim.SetSelectedSource(card2.string() + "/DCIM/"));
  fs::remove_all(card2 / "DCIM");
  EXPECT_EQ(dcim.GetListOfDcimSources(&paths, true), 3);
  EXPECT_EQ(dcim.SelectedSource(), card.string() + "/DCIM/");
}

TEST_F(CardRig, SelectsBySourceStringVolumePathOrFirstCard) {
  TIEDcimAcquire dcim(nullptr);
  EXPECT_FALSE(dcim.SetSelectedSource(""));  // no card at all
  EXPECT_EQ(dcim.SelectedSource(), "");
  Volume("FIXED", false, true);
  EXPECT_FALSE(dcim.SetSelectedSource(""));
  const fs::path card = Volume("Card", true, true);
  const std::string folder = card.string() + "/DCIM/";
  struct Case {
    std::string location;
    bool ok;
  } cases[] = {
      {"", true},
      {"card", true},                                   // the volume's name, any case
      {card.string(), true},                            // its mount point
      {folder, true},                                   // the folder itself
      {"Device on x||" + folder + "||DCM||DRV", true},  // a source string
      {"Scan||0||TWN||SCN", false},                     // another interface's source
      {"Device on x||" + (base / "nope").string() + "||DCM||DRV", false},
      {(base / "nope").string(), false},
      {"q", false},
  };
  for (const auto& c : cases) {
    TIEDcimAcquire d(nullptr);
    ASSERT_TRUE(d.SetSelectedSource((base / "FIXED" / "DCIM").string()));  // a known selection
    EXPECT_EQ(d.SetSelectedSource(c.location), c.ok) << c.location;
    EXPECT_EQ(d.SelectedSource(), c.ok ? folder : (base / "FIXED" / "DCIM/").string()) << c.location;
  }
}

TEST_F(CardRig, CollectsDepthFirstSkippingHiddenSystemAndOtherFormats) {
  const fs::path card = FullCard();
  TIEDcimAcquire dcim(nullptr);
  ASSERT_TRUE(dcim.SetSelectedSource(""));
  const std::vector<std::string> expected{"100CAM/IMG_0001.BMP", "100CAM/IMG_0002.png", "101CAM/IMG_0001.BMP",
                                          "101CAM/sub/deep.bmp", "zlast.bmp"};
  EXPECT_EQ(Names(dcim.CollectFiles(), card / "DCIM"), expected);
  dcim.SetAcquireFormats("*.png");
  EXPECT_EQ(Names(dcim.CollectFiles(), card / "DCIM"), std::vector<std::string>{"100CAM/IMG_0002.png"});
}

TEST_F(CardRig, AcquiresTheFirstOrEveryPictureWithItsOwnParameters) {
  FullCard();
  TIEDcimAcquire dcim(nullptr);
  ASSERT_TRUE(dcim.SetSelectedSource(""));
  TIEBitmap one;
  TIOParamsVals params;
  ASSERT_TRUE(dcim.Acquire(&one, &params));
  EXPECT_EQ(one.Width(), 11);
  EXPECT_EQ(params.DpiX(), 100);

  std::vector<std::unique_ptr<TIOParamsVals>> perImage;
  std::vector<int32_t> widths, dpis, progress;
  auto onImage = [&](TIEBitmap* b, plat::TObject*& io, int32_t dpiX, int32_t) {
    widths.push_back(b->Width());
    dpis.push_back(dpiX);
    perImage.push_back(std::make_unique<TIOParamsVals>());
    io = perImage.back().get();
  };
  ASSERT_TRUE(dcim.Acquire(onImage, [&](plat::TObject*, int32_t p) { progress.push_back(p); }));
  EXPECT_EQ(widths, (std::vector<int32_t>{11, 12, 21, 22, 31}));
  EXPECT_EQ(dpis, (std::vector<int32_t>{100, 200, 300, 72, 96}));
  ASSERT_EQ(perImage.size(), 5u);
  EXPECT_EQ(perImage[2]->DpiX(), 300);
  EXPECT_EQ(perImage[4]->DpiY(), 96);
  EXPECT_EQ(progress, (std::vector<int32_t>{0, 20, 40, 60, 80, 100}));

  // Aborting from the progress handler stops after the current file.
  widths.clear();
  ASSERT_TRUE(dcim.Acquire(onImage, [&](plat::TObject*, int32_t p) {
    if (p >= 40) dcim.SetAborting(true);
  }));
  EXPECT_EQ(widths, (std::vector<int32_t>{11, 12}));
}

// A file that does not load is neither handed on nor counted.
TEST_F(CardRig, SkipsPicturesThatDoNotLoad) {
  const fs::path card = Volume("CARD", true, true);
  Put(card / "DCIM" / "a_broken.bmp", "BM this is not a bitmap");
  Picture(card / "DCIM" / "b_good.bmp", 7, 150);
  TIEDcimAcquire dcim(nullptr);
  ASSERT_TRUE(dcim.SetSelectedSource(""));
  TIEBitmap one;
  one.Allocate(99, 1, ie24RGB);
  ASSERT_TRUE(dcim.Acquire(&one, nullptr));
  EXPECT_EQ(one.Width(), 7);
  std::vector<int32_t> widths;
  ASSERT_TRUE(dcim.Acquire([&](TIEBitmap* b, plat::TObject*&, int32_t, int32_t) { widths.push_back(b->Width()); },
                           nullptr));
  EXPECT_EQ(widths, std::vector<int32_t>{7});

  fs::remove(card / "DCIM" / "b_good.bmp");
  EXPECT_FALSE(dcim.Acquire(&one, nullptr));  // only a broken file: nothing acquired
}

TEST_F(CardRig, NoPicturesShowsTheMessage) {
  const fs::path card = Volume("CARD", true, true);
  Put(card / "DCIM" / "readme.txt", "x");
  TIEDcimAcquire dcim(nullptr);
  TIEBitmap b;
  ui->ExpectMessage(plat::mrOk, "No images were found on the specified device.");
  EXPECT_FALSE(dcim.Acquire(&b, nullptr));  // nothing selected
  ASSERT_TRUE(dcim.SetSelectedSource(""));
  ui->ExpectMessage(plat::mrOk, "No images were found on the specified device.");
  EXPECT_FALSE(dcim.Acquire(&b, nullptr));
  // A copy takes any file the camera wrote; a card without files has none.
  fs::create_directories(base / "out");
  EXPECT_TRUE(dcim.CopyImages((base / "out").string(), nullptr, true));
  EXPECT_TRUE(fs::exists(base / "out" / "readme.txt"));
  ui->ExpectMessage(plat::mrOk, "No images were found on the specified device.");
  EXPECT_FALSE(dcim.CopyImages((base / "out").string(), nullptr, true));
}

// Copies keep every picture even when camera folders reuse names, and a
// card file goes only after its own copy is in place.
TEST_F(CardRig, CopiesWithoutOverwritingAndDeletesOnlyCopiedFiles) {
  const fs::path card = FullCard();
  const fs::path dcim = card / "DCIM";
  const fs::path out = base / "out";
  fs::create_directories(out);
  Put(out / "zlast.bmp", "already here");
  const std::string first = Slurp(dcim / "100CAM" / "IMG_0001.BMP");
  const std::string second = Slurp(dcim / "101CAM" / "IMG_0001.BMP");
  const std::string last = Slurp(dcim / "zlast.bmp");
  ASSERT_NE(first, second);

  TIEDcimAcquire acq(nullptr);
  ASSERT_TRUE(acq.SetSelectedSource(""));
  std::vector<int32_t> progress;
  ASSERT_TRUE(acq.CopyImages(out.string() + "/", [&](plat::TObject*, int32_t p) { progress.push_back(p); }, true));
  EXPECT_EQ(progress.back(), 100);
  EXPECT_EQ(Slurp(out / "IMG_0001.BMP"), first);
  EXPECT_EQ(Slurp(out / "IMG_0001 (2).BMP"), second);
  EXPECT_EQ(Slurp(out / "zlast.bmp"), "already here");
  EXPECT_EQ(Slurp(out / "zlast (2).bmp"), last);
  EXPECT_TRUE(fs::exists(out / "deep.bmp"));
  EXPECT_TRUE(fs::exists(out / "IMG_0002.png"));
  EXPECT_EQ(Slurp(out / "NOTES.TXT"), "not a picture");  // every file goes, not only pictures
  EXPECT_EQ(Slurp(out / "NOEXT"), "x");
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(out)) files += e.is_regular_file();
  EXPECT_EQ(files, 8u);  // no temporary left behind
  EXPECT_TRUE(acq.CollectFiles(true).empty());      // every file went
  EXPECT_TRUE(fs::exists(dcim / ".hidden.bmp"));    // what was skipped stays
  EXPECT_TRUE(fs::exists(dcim / ".thumbs" / "t.bmp"));
}

// What cameras write besides pictures (videos, raw pictures, their
// thumbnails and sidecar files) is copied and taken off the card too, so
// nothing is lost when the card is formatted next; only the pictures are
// loaded. Formats the caller names limit the copy.
TEST_F(CardRig, CopiesTakeEveryFileTheCameraWrote) {
  const fs::path card = Volume("CARD", true, true);
  const fs::path dcim = card / "DCIM";
  Picture(dcim / "100CANON" / "IMG_0001.BMP", 9, 72);
  const std::vector<std::string> others = {"100CANON/MVI_0002.MP4", "100CANON/MVI_0002.THM", "100CANON/MVI_0003.MOV",
                                           "100CANON/IMG_0004.DNG", "100CANON/IMG_0005.HEIC", "101MSDCF/00006.MTS",
                                           "101MSDCF/DSC_0007.XMP"};
  for (const std::string& f : others) Put(dcim / f, "bytes of " + f);
  Picture(dcim / "100CANON" / ".trashed-IMG_0008.BMP", 8, 72);
  TIEDcimAcquire acq(nullptr);
  ASSERT_TRUE(acq.SetSelectedSource(""));
  std::vector<int32_t> loaded;
  const auto onImage = [&](TIEBitmap* b, plat::TObject*&, int32_t, int32_t) { loaded.push_back(b->Width()); };
  const fs::path out = base / "out";
  fs::create_directories(out);
  ASSERT_TRUE(acq.AcquireEx(true, nullptr, nullptr, onImage, out.string(), true, nullptr));
  EXPECT_EQ(loaded, std::vector<int32_t>{9});  // the picture alone is loaded
  for (const std::string& f : others)
    EXPECT_EQ(Slurp(out / fs::path(f).filename()), "bytes of " + f) << f;
  EXPECT_TRUE(fs::exists(out / "IMG_0001.BMP"));
  EXPECT_TRUE(acq.CollectFiles(true).empty());
  EXPECT_TRUE(fs::exists(dcim / "100CANON" / ".trashed-IMG_0008.BMP"));

  for (const std::string& f : others) Put(dcim / f, "again " + f);
  acq.SetAcquireFormats("*.mp4;*.mov");
  const fs::path only = base / "only";
  fs::create_directories(only);
  ASSERT_TRUE(acq.CopyImages(only.string(), nullptr, false));
  std::vector<std::string> copied;
  for (const auto& e : fs::directory_iterator(only)) copied.push_back(e.path().filename().string());
  std::sort(copied.begin(), copied.end());
  EXPECT_EQ(copied, (std::vector<std::string>{"MVI_0002.MP4", "MVI_0003.MOV"}));
}

TEST_F(CardRig, AFailedCopyStopsTheRunAndKeepsTheCardFiles) {
  const fs::path card = Volume("CARD", true, true);
  Picture(card / "DCIM" / "a.bmp", 5, 72);
  Picture(card / "DCIM" / "b.bmp", 6, 72);
  Put(base / "notafolder", "x");
  TIEDcimAcquire acq(nullptr);
  ASSERT_TRUE(acq.SetSelectedSource(""));
  // The message names the card file and what is wrong with the folder.
  for (const auto& [dest, why] : {std::pair{base / "notafolder", (base / "notafolder").string() + " is not a folder"},
                                  std::pair{base / "missing", "the folder " + (base / "missing").string() + " does not exist"}}) {
    ui->ExpectMessage(plat::mrOk, "Error encountered retrieving your images: Unable to copy: " +
                                      (card / "DCIM" / "a.bmp").string() + " (" + why + ")");
    EXPECT_FALSE(acq.CopyImages(dest.string(), nullptr, true)) << dest;
    EXPECT_EQ(acq.CollectFiles().size(), 2u) << dest;
  }
  EXPECT_EQ(Slurp(base / "notafolder"), "x");
}


// A copy that the disk cannot take (here a file-size limit, as a full disk)
// stops the run with the system's reason; the card keeps its files and the
// folder holds no half copy.
TEST_F(CardRig, ACopyTheDiskCannotTakeSaysWhy) {
  const fs::path card = Volume("CARD", true, true);
  Put(card / "DCIM" / "a.bmp", std::string(20000, 'x'));
  const fs::path out = base / "out";
  fs::create_directories(out);
  TIEDcimAcquire acq(nullptr);
  ASSERT_TRUE(acq.SetSelectedSource(""));
  ui->ExpectMessage(plat::mrOk, "Error encountered retrieving your images: Unable to copy: " +
                                    (card / "DCIM" / "a.bmp").string() + " to " + out.string() + " (" +
                                    std::strerror(EFBIG) + ")");
  bool copied = true;
  {
    testsupport::TFileSizeLimit limit(4096);
    ASSERT_TRUE(limit.Ok());
    copied = acq.CopyImages(out.string(), nullptr, true);
  }
  EXPECT_FALSE(copied);
  EXPECT_EQ(acq.CollectFiles().size(), 1u);
  EXPECT_TRUE(fs::is_empty(out));
}

// A run that loads every picture of the card tells of the videos it passes
// (the camera's clips are no pictures); a run for the first picture, one
// for formats the caller named, and one the user stopped say nothing of
// them.
TEST_F(CardRig, LoadingEveryPictureReportsTheVideosItPasses) {
  const fs::path card = Volume("CARD", true, true);
  const fs::path dcim = card / "DCIM";
  Picture(dcim / "100CANON" / "IMG_0001.BMP", 9, 72);
  Put(dcim / "100CANON" / "MVI_0002.MP4", "bytes of a clip");
  Put(dcim / "100CANON" / "MVI_0003.MOV", "bytes of a clip");
  Put(dcim / "101CANON" / "clip.avi", "RIFF not really a clip");
  Picture(dcim / "101CANON" / "IMG_0004.BMP", 10, 72);
  TIEDcimAcquire acq(nullptr);
  ASSERT_TRUE(acq.SetSelectedSource(""));
  std::vector<int32_t> loaded;
  const auto onImage = [&](TIEBitmap* b, plat::TObject*&, int32_t, int32_t) { loaded.push_back(b->Width()); };
  ui->ExpectMessage(plat::mrOk, "3 videos on the device were not loaded (only pictures are): " +
                                    (dcim / "100CANON" / "MVI_0002.MP4").string() + " and others");
  ASSERT_TRUE(acq.Acquire(onImage, nullptr));
  EXPECT_EQ(loaded, (std::vector<int32_t>{9, 10}));
  ASSERT_EQ(ui->Shown().size(), 1u);
  EXPECT_EQ(ui->Shown()[0].DlgType, plat::mtWarning);

  TIEBitmap one;
  ASSERT_TRUE(acq.Acquire(&one, nullptr));
  ASSERT_TRUE(acq.Acquire(onImage, [&](plat::TObject*, int32_t p) {
    if (p > 0) acq.SetAborting(true);
  }));
  acq.SetAcquireFormats("*.bmp");
  ASSERT_TRUE(acq.Acquire(onImage, nullptr));
  acq.SetAcquireFormats("");
  EXPECT_EQ(ui->Shown().size(), 1u);

  // A card of videos alone: no pictures, and why.
  fs::remove(dcim / "100CANON" / "IMG_0001.BMP");
  fs::remove(dcim / "101CANON" / "IMG_0004.BMP");
  fs::remove(dcim / "101CANON" / "clip.avi");
  ui->ExpectMessage(plat::mrOk, "No images were found on the specified device. 2 videos on the device were not "
                                "loaded (only pictures are): " +
                                    (dcim / "100CANON" / "MVI_0002.MP4").string() + " and others");
  EXPECT_FALSE(acq.Acquire(onImage, nullptr));
}

// The copies have the user's usual permissions and the card files' times.
TEST_F(CardRig, CopiesKeepTheCardFilesTimeAndGetTheUsersPermissions) {
  const fs::path card = Volume("CARD", true, true);
  Picture(card / "DCIM" / "a.bmp", 5, 72);
  const auto taken = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
  fs::last_write_time(card / "DCIM" / "a.bmp", taken);
  // Last read long ago too: the copy keeps that, not the time of its own read.
  const struct timespec cardTimes[2] = {{1'000'000'000, 0}, {0, UTIME_OMIT}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (card / "DCIM" / "a.bmp").c_str(), cardTimes, 0), 0);
  const fs::path out = base / "out";
  fs::create_directories(out);
  const mode_t previous = ::umask(027);
  TIEDcimAcquire acq(nullptr);
  ASSERT_TRUE(acq.SetSelectedSource(""));
  const bool copied = acq.CopyImages(out.string(), nullptr, false);
  ::umask(previous);
  ASSERT_TRUE(copied);
  struct stat st {};
  ASSERT_EQ(::stat((out / "a.bmp").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(fs::last_write_time(out / "a.bmp"), taken);
  EXPECT_EQ(st.st_atim.tv_sec, 1'000'000'000);
}

// A card's links are not followed out of it: to a private key, to the
// kernel's view of the process, to a pipe, to a folder; only the card's own
// files are collected and copied, and a card file only its owner may read
// is copied as one only the user may read.
TEST_F(CardRig, LinksOnTheCardAreNotFollowed) {
  const fs::path card = Volume("CARD", true, true);
  const fs::path cam = card / "DCIM" / "100CAM";
  Picture(cam / "IMG_0001.BMP", 5, 72);
  Picture(cam / "IMG_0005.BMP", 6, 72);
  ASSERT_EQ(::chmod((cam / "IMG_0005.BMP").c_str(), 0600), 0);
  const fs::path secrets = base / "home";
  fs::create_directories(secrets / "pictures");
  Put(secrets / "id_key", "PRIVATE KEY");
  ASSERT_EQ(::chmod((secrets / "id_key").c_str(), 0600), 0);
  Picture(secrets / "pictures" / "IMG_0009.BMP", 7, 72);
  ASSERT_EQ(::mkfifo((secrets / "pipe").c_str(), 0600), 0);
  fs::create_symlink(secrets / "id_key", cam / "IMG_0002.JPG");
  fs::create_symlink("/proc/self/environ", cam / "IMG_0003.JPG");
  fs::create_symlink(secrets / "pipe", cam / "IMG_0004.JPG");
  fs::create_directory_symlink(secrets / "pictures", card / "DCIM" / "101LINK");
  TIEDcimAcquire acq(nullptr);
  ASSERT_TRUE(acq.SetSelectedSource(""));
  std::vector<std::string> collected;
  for (const std::string& f : acq.CollectFiles(true)) collected.push_back(fs::path(f).filename().string());
  EXPECT_EQ(collected, (std::vector<std::string>{"IMG_0001.BMP", "IMG_0005.BMP"}));
  const fs::path out = base / "out";
  fs::create_directories(out);
  const mode_t previous = ::umask(022);
  const bool copied = acq.CopyImages(out.string(), nullptr, false);
  ::umask(previous);
  ASSERT_TRUE(copied);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(out)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"IMG_0001.BMP", "IMG_0005.BMP"}));
  struct stat st {};
  ASSERT_EQ(::stat((out / "IMG_0001.BMP").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  ASSERT_EQ(::stat((out / "IMG_0005.BMP").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// This thread without the powers that let root write where permissions
// forbid it (its effective capabilities), for the span of the object.
struct TWithoutOverrides {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved[2]{};
  bool dropped = false;
  TWithoutOverrides() {
    if (::syscall(SYS_capget, &header, saved) != 0) return;
    __user_cap_data_struct reduced[2] = {saved[0], saved[1]};
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER, CAP_LINUX_IMMUTABLE})
      reduced[cap / 32].effective &= ~(1u << (cap % 32));
    dropped = ::syscall(SYS_capset, &header, reduced) == 0;
  }
  ~TWithoutOverrides() {
    if (dropped) ::syscall(SYS_capset, &header, saved);
  }
};

// A write-protected card: the pictures are copied, the deletions fail, and
// the user is told so (the run still counts as done).
TEST_F(CardRig, DeletionsAWriteProtectedCardRefusesAreReported) {
  const fs::path card = Volume("CARD", true, true);
  Picture(card / "DCIM" / "a.bmp", 5, 72);
  Picture(card / "DCIM" / "b.bmp", 6, 72);
  const fs::path out = base / "out";
  fs::create_directories(out);
  TIEDcimAcquire acq(nullptr);
  ASSERT_TRUE(acq.SetSelectedSource(""));
  ASSERT_EQ(::chmod((card / "DCIM").c_str(), 0555), 0);
  bool copied = false;
  {
    TWithoutOverrides protectedCard;
    ui->ExpectMessage(plat::mrOk, "2 images could not be deleted from the device");
    copied = acq.CopyImages(out.string(), nullptr, true);
  }
  ::chmod((card / "DCIM").c_str(), 0755);
  EXPECT_TRUE(copied);
  EXPECT_TRUE(fs::exists(out / "a.bmp"));
  EXPECT_TRUE(fs::exists(out / "b.bmp"));
  EXPECT_EQ(acq.CollectFiles().size(), 2u);
  ASSERT_EQ(ui->Shown().size(), 1u);
  EXPECT_NE(ui->Shown()[0].Text.find((card / "DCIM" / "a.bmp").string()), std::string::npos) << ui->Shown()[0].Text;
}

// Files a FAT card marks hidden or system are not acquired (the attribute
// read through the volumes' attribute reader: no FAT volume can be mounted
// in every test environment).
TEST_F(CardRig, FilesTheCardMarksHiddenOrSystemAreSkipped) {
  const fs::path card = Volume("CARD", true, true);
  Picture(card / "DCIM" / "a.bmp", 5, 72);
  Picture(card / "DCIM" / "b.bmp", 6, 72);
  Picture(card / "DCIM" / "c.bmp", 7, 72);
  Picture(card / "DCIM" / "HIDDEN" / "d.bmp", 8, 72);
  auto previous = plat::SetVolumeFileAttributesReader([](const std::string& Path) -> uint32_t {
    const std::string name = fs::path(Path).filename().string();
    return name == "a.bmp" ? plat::kVolumeFileHidden : name == "c.bmp" ? plat::kVolumeFileSystem : 0;
  });
  TIEDcimAcquire acq(nullptr);
  ASSERT_TRUE(acq.SetSelectedSource(""));
  const std::vector<std::string> files = Names(acq.CollectFiles(), card / "DCIM");
  plat::SetVolumeFileAttributesReader(std::move(previous));
  EXPECT_EQ(files, (std::vector<std::string>{"HIDDEN/d.bmp", "b.bmp"}));
  // Elsewhere than on FAT, files carry no such attribute.
  EXPECT_EQ(plat::VolumeFileAttributes((card / "DCIM" / "a.bmp").string()), 0u);
}

}  // namespace
