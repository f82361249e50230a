// Background work of the input/output component: a cancel at every point
// of a save and a load (given at once, with the wait, while the data are
// written or read, while the file is committed, after the work ended), where
// what the component reports is what the disk holds (a save either keeps the
// old file and reports the cancel, or replaces it whole and reports
// success); and every drawing and measuring entry of a view run while its
// own component loads its image in the background.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "imaging/io/redarazio.h"
#include "imaging/views/redarazview.h"
#include "platform/core/files.h"
#include "platform/core/hook.h"
#include "platform/graphics/bitmap.h"
#include "platform/windowing/application.h"
#include "tests/support/externaltools.h"
#include "tests/views/view/viewfixture.h"

using namespace ie;
using testsupport::TempDir;

namespace {

// The worker's file calls: the first call of kind gHoldCall (-1: none) is
// held until the test releases it; any call made before the test gave its
// cancel is noted (the cancel then did not come before the data).
std::atomic<int> gHoldCall{-1};
std::atomic<bool> gHeld{false}, gRelease{false}, gCancelGiven{false}, gDataBeforeCancel{false};

void HoldWorkerHere() {
  gHeld = true;
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!gRelease && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

int OnWorkerFileCall(plat::TFileCall Call, const char*, int64_t) {
  if (!gCancelGiven) gDataBeforeCancel = true;
  if (Call == gHoldCall && !gHeld) HoldWorkerHere();
  return 0;
}

int64_t OnWorkerRead(const char*, int64_t Count) {
  if (!gCancelGiven) gDataBeforeCancel = true;
  if (gHoldCall == 100 && !gHeld) HoldWorkerHere();
  return Count;
}

void ResetWorkerHold(int Call) {
  gHoldCall = Call;
  gHeld = gRelease = gCancelGiven = gDataBeforeCancel = false;
}

bool WaitWorkerHeld() {
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!gHeld && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return gHeld;
}

std::string BytesOfFile(const std::filesystem::path& Path) {
  std::ifstream f(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// A picture whose every pixel tells where it is.
void FillCoded(TIEBitmap& Image, int32_t W, int32_t H) {
  ASSERT_TRUE(Image.Allocate(W, H, ie24RGB));
  for (int32_t y = 0; y < H; ++y) {
    auto* row = static_cast<uint8_t*>(Image.ScanLine(y));
    for (int32_t x = 0; x < W * 3; ++x) row[x] = static_cast<uint8_t>(x * 7 + y * 13);
  }
}

bool SamePicture(TIEBitmap& A, TIEBitmap& B) {
  if (A.Width() != B.Width() || A.Height() != B.Height() || A.PixelFormat() != B.PixelFormat()) return false;
  for (int32_t y = 0; y < A.Height(); ++y)
    if (std::memcmp(A.ScanLine(y), B.ScanLine(y), static_cast<size_t>(A.Width()) * 3) != 0) return false;
  return true;
}

// Saves Picture in the caller's thread, the format by the extension.
bool SavedAt(TIEBitmap& Picture, const std::filesystem::path& Path) {
  TRedarAzIO writer;
  writer.SetAttachedIEBitmap(&Picture);
  writer.SaveToFile(Path.string());
  return !writer.Aborting();
}

// Where the cancel meets the work.
enum TCancelPoint { AtOnce, WithTheWait, DuringTheData, DuringTheCommit, AfterTheEnd };
const char* const kCancelPointNames[] = {"at once", "with the wait", "during the data", "during the commit",
                                   "after the end"};

struct TCancelRow {
  TCancelPoint Point;
  int Rounds;
};
const TCancelRow kCancelCases[] = {
    {AtOnce, 4}, {WithTheWait, 4}, {DuringTheData, 2}, {DuringTheCommit, 2}, {AfterTheEnd, 2},
};

// Cancels the running call of io at Point and waits for its end.
void CancelAt(TRedarAzIO& io, TCancelPoint Point) {
  switch (Point) {
    case AtOnce:
      io.SetAborting(true);
      gCancelGiven = true;
      io.WaitThreads(false);
      break;
    case WithTheWait:
      io.WaitThreads(true);
      break;
    case DuringTheData:
    case DuringTheCommit:
      ASSERT_TRUE(WaitWorkerHeld()) << "the worker never reached the point";
      io.SetAborting(true);
      gCancelGiven = true;
      gRelease = true;
      io.WaitThreads(false);
      break;
    case AfterTheEnd:
      io.WaitThreads(false);
      io.WaitThreads(true);
      gCancelGiven = true;
      break;
  }
}

class BackgroundWork : public viewtest::WithCodecs {};

TEST_F(BackgroundWork, ACancelledSaveKeepsTheFileAndASaveThatReplacedItReportsSuccess) {
  TempDir dir;
  const std::filesystem::path target = dir.Path() / "picture.bmp";
  const std::string old = "the file as it was before the save";
  TIEBitmap image;
  FillCoded(image, 600, 400);
  int cancelled[5] = {}, replaced[5] = {};
  for (const TCancelRow& c : kCancelCases)
    for (int round = 0; round < c.Rounds; ++round) {
      SCOPED_TRACE(std::string(kCancelPointNames[c.Point]) + ", round " + std::to_string(round));
      std::ofstream(target, std::ios::binary | std::ios::trunc) << old;
      ResetWorkerHold(c.Point == DuringTheData ? plat::fcWrite : c.Point == DuringTheCommit ? plat::fcSync : -1);
      const plat::TScopedHook<int(plat::TFileCall, const char*, int64_t)> hook(plat::FileCallFaultHook, &OnWorkerFileCall);
      TRedarAzIO io;
      io.SetAttachedIEBitmap(&image);
      io.SetAsyncMode(true);
      io.SaveToFile(target.string());
      CancelAt(io, c.Point);
      ASSERT_EQ(io.ThreadsCount(), 0);
      const bool kept = BytesOfFile(target) == old;
      // The outcome reported is the outcome on disk.
      EXPECT_EQ(io.Aborting(), kept) << "reported " << (io.Aborting() ? "a cancel" : "success") << ", the file was "
                                     << (kept ? "kept" : "replaced");
      if (!kept) {
        TIEBitmap back;
        TRedarAzIO reader;
        reader.SetAttachedIEBitmap(&back);
        reader.LoadFromFile(target.string());
        EXPECT_FALSE(reader.Aborting());
        EXPECT_TRUE(SamePicture(back, image)) << "the file replaced is not the whole picture";
      }
      (kept ? cancelled : replaced)[c.Point]++;
      // A cancel given before the worker wrote anything stops the save; one
      // given while the data are written too; one given while the file is
      // committed, or after the end, comes too late.
      if (c.Point == AtOnce && !gDataBeforeCancel) EXPECT_TRUE(kept) << "a cancel given at once was lost";
      if (c.Point == DuringTheData) EXPECT_TRUE(kept);
      if (c.Point == DuringTheCommit || c.Point == AfterTheEnd) EXPECT_FALSE(kept);
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), std::filesystem::directory_iterator()),
                1)
          << "a temporary file stayed";
    }
  for (const TCancelRow& c : kCancelCases)
    std::printf("cancel %s: %d rounds, %d kept the old file with the cancel, %d replaced it with success\n",
                kCancelPointNames[c.Point], c.Rounds, cancelled[c.Point], replaced[c.Point]);
}

TEST_F(BackgroundWork, ACancelledLoadSaysSoAndALoadThatReportsSuccessHasThePicture) {
  TempDir dir;
  const std::filesystem::path source = dir.Path() / "picture.bmp";
  TIEBitmap picture;
  FillCoded(picture, 600, 400);
  ASSERT_TRUE(SavedAt(picture, source));
  int cancelled[5] = {}, loaded[5] = {};
  for (const TCancelRow& c : kCancelCases) {
    if (c.Point == DuringTheCommit) continue;  // a load commits nothing
    for (int round = 0; round < c.Rounds; ++round) {
      SCOPED_TRACE(std::string(kCancelPointNames[c.Point]) + ", round " + std::to_string(round));
      ResetWorkerHold(c.Point == DuringTheData ? 100 : -1);
      const plat::TScopedHook<int64_t(const char*, int64_t)> hook(plat::FileReadFaultHook, &OnWorkerRead);
      TIEBitmap image;
      TRedarAzIO io;
      io.SetAttachedIEBitmap(&image);
      io.SetAsyncMode(true);
      io.LoadFromFile(source.string());
      CancelAt(io, c.Point);
      ASSERT_EQ(io.ThreadsCount(), 0);
      // Success is the whole picture.
      if (!io.Aborting()) EXPECT_TRUE(SamePicture(image, picture)) << "a load reported success with another picture";
      (io.Aborting() ? cancelled : loaded)[c.Point]++;
      if (c.Point == AtOnce && !gDataBeforeCancel) EXPECT_TRUE(io.Aborting()) << "a cancel given at once was lost";
      if (c.Point == DuringTheData) EXPECT_TRUE(io.Aborting());
      if (c.Point == AfterTheEnd) EXPECT_FALSE(io.Aborting());
    }
  }
  for (const TCancelRow& c : kCancelCases)
    if (c.Point != DuringTheCommit)
      std::printf("load cancel %s: %d rounds, %d cancelled, %d loaded\n", kCancelPointNames[c.Point], c.Rounds,
                  cancelled[c.Point], loaded[c.Point]);
}

// Every public entry of a view that draws or measures its image. Drawing
// entries that promise a picture raise EInvalidOperation while a worker
// writes the image; the rest draw what is not the image, or measure.
struct TViewEntry {
  const char* Name;
  bool Refused;  // raises while the image is written in the background
  std::function<void(TRedarAzView&)> Run;
};

const std::vector<TViewEntry>& ViewEntries() {
  static const std::vector<TViewEntry> entries = {
      {"PaintToEx", false,
       [](TRedarAzView& v) {
         TIEBitmap b(160, 120, ie24RGB);
         v.PaintToEx(&b, nullptr, nullptr, true, true);
       }},
      {"Repaint", false, [](TRedarAzView& v) { v.Repaint(); }},
      {"DrawTo", false,
       [](TRedarAzView& v) {
         TBitmap b(160, 120, pf24bit);
         v.DrawTo(b.Canvas());
       }},
      {"LayersDrawTo", true,
       [](TRedarAzView& v) {
         TIEBitmap b;
         v.LayersDrawTo(&b);
       }},
      {"LayersComposeTo", true,
       [](TRedarAzView& v) {
         TIEBitmap b;
         v.LayersComposeTo(&b);
       }},
      {"LayersMergeAll", true, [](TRedarAzView& v) { v.LayersMergeAll(); }},
      {"CopyToBitmapWithAlpha", true,
       [](TRedarAzView& v) {
         TBitmap b(16, 16, pf24bit);
         v.CopyToBitmapWithAlpha(&b, 0, 0);
       }},
      {"GetFitValue", false, [](TRedarAzView& v) { (void)v.GetFitValue(); }},
      {"GetIdealZoom", false, [](TRedarAzView& v) { (void)v.GetIdealZoom(); }},
      {"GetFitArea", false,
       [](TRedarAzView& v) {
         int32_t w = 0, h = 0;
         v.GetFitArea(w, h);
       }},
      {"IsEmpty", false, [](TRedarAzView& v) { (void)v.IsEmpty(); }},
      {"Fit", false, [](TRedarAzView& v) { v.Fit(); }},
  };
  return entries;
}

// Whether the 24-bit picture holds one colour only.
bool IsOneColour(TIEBitmap& B) {
  const auto* first = static_cast<const uint8_t*>(B.ScanLine(0));
  for (int32_t y = 0; y < B.Height(); ++y) {
    const auto* row = static_cast<const uint8_t*>(B.ScanLine(y));
    for (int32_t x = 0; x < B.Width(); ++x)
      if (std::memcmp(row + x * 3, first, 3) != 0) return false;
  }
  return true;
}

class ViewBackgroundLoad : public BackgroundWork {
 protected:
  void SetUp() override {
    TIEBitmap picture;
    FillCoded(picture, 2400, 1800);
    ASSERT_TRUE(SavedAt(picture, path));
  }
  // The view's own component, in background mode, loading the photo.
  TRedarAzIO& StartLoad(TRedarAzView& View) {
    TRedarAzIO& io = *View.IO();
    io.OnProgress = [](TObject*, int32_t) {};
    io.SetAsyncMode(true);
    io.LoadFromFile(path.string());
    return io;
  }
  TempDir dir;
  std::filesystem::path path = dir.Path() / "photo.jpg";
};

TEST_F(ViewBackgroundLoad, EntriesKeepOffTheImageWhileTheLoadWritesIt) {
  viewtest::ShownView shown(200, 150);
  TRedarAzView& view = *shown.view;
  TRedarAzIO& io = StartLoad(view);
  // The worker parked at a progress report, part of the rows written.
  io.SuspendThreads();
  ASSERT_EQ(io.ThreadsCount(), 1);
  for (const TViewEntry& e : ViewEntries()) {
    SCOPED_TRACE(e.Name);
    if (e.Refused)
      EXPECT_THROW(e.Run(view), EInvalidOperation);
    else
      EXPECT_NO_THROW(e.Run(view));
  }
  std::printf("%zu drawing and measuring entries run against the parked load\n", ViewEntries().size());
  // The picture is not drawn: the background only.
  TIEBitmap drawn(160, 120, ie24RGB);
  drawn.Fill(0);
  static_cast<uint8_t*>(drawn.ScanLine(5))[15] = 7;
  view.PaintToEx(&drawn, nullptr, nullptr, true, true);
  EXPECT_TRUE(IsOneColour(drawn)) << "PaintToEx drew the image a worker writes";
  io.ResumeThreads();
  io.WaitThreads(false);
  viewtest::Flush();
  ASSERT_FALSE(io.Aborting()) << io.LoadError();
  // Once the load ended every entry draws the picture again.
  view.Fit();
  view.PaintToEx(&drawn, nullptr, nullptr, true, true);
  EXPECT_FALSE(IsOneColour(drawn));
  TIEBitmap all;
  view.LayersDrawTo(&all);
  EXPECT_EQ(all.Width(), 2400);
  EXPECT_EQ(all.Height(), 1800);
}

}  // namespace
