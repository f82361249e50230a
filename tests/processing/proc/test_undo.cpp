#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "imaging/model/filebuffer.h"
#include "imaging/model/fileutils.h"
#include "imaging/model/libinit.h"
#include "imaging/processing/proc.h"
#include "platform/core/exceptions.h"
#include "tests/processing/proc/testview.h"
#include "tests/support/failingfiles.h"
#include "tests/support/failingreads.h"

using namespace ie;
using namespace ietest;

namespace {

int OpenFileCount() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}

}  // namespace

// Every image format comes back byte for byte, alpha channel included.
TEST(ProcUndo, ImageSnapshotRestoresTheExactBytes) {
  for (TIEPixelFormat pf : {ie1g, ie8p, ie8g, ie16g, ie24RGB, ie32f, ieCMYK, ie48RGB, ieCIELab, ie32RGB}) {
    TIEBitmap bmp(13, 7, pf);
    for (int32_t y = 0; y < 7; ++y)
      for (int32_t x = 0; x < bmp.Rowlen(); ++x) static_cast<uint8_t*>(bmp.GetScanLine(y))[x] = uint8_t(x * 31 + y);
    if (pf == ie8p) bmp.SetPalette(5, TRGB{1, 2, 3});
    bmp.SetAlpha(2, 3, 77);
    auto proc = TRedarAzProc::CreateFromBitmap(&bmp);
    proc->SetAutoUndo(true);
    proc->SetUndoLimit(5);
    const std::string before = Hash(&bmp);
    proc->Flip(fdHorizontal);
    proc->Crop(1, 1, 8, 5);
    ASSERT_NE(Hash(&bmp), before) << int(pf);
    ASSERT_EQ(proc->UndoCount(), 2) << int(pf);
    proc->UndoAt(1);  // the snapshot of Flip: the original
    EXPECT_EQ(Hash(&bmp), before) << int(pf);
    EXPECT_EQ(bmp.PixelFormat(), pf);
  }
}

// Snapshots are taken before the format guard converts, so an operation that
// converts the format is undone to the original format.
TEST(ProcUndo, UndoRestoresAConvertedFormat) {
  TIEBitmap bmp(9, 9, ie8p);
  for (int i = 0; i < 256; ++i) bmp.SetPalette(i, TRGB{uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)});
  bmp.SetPixels_ie8(4, 4, 200);
  auto proc = TRedarAzProc::CreateFromBitmap(&bmp);
  proc->SetAutoUndo(true);
  const std::string before = Hash(&bmp);
  proc->Blur(1.5);
  EXPECT_EQ(bmp.PixelFormat(), ie24RGB);
  proc->Undo();
  EXPECT_EQ(Hash(&bmp), before);
  // Restoring leaves the entry: twice in a row is the same.
  proc->Blur(1.5);
  proc->Undo();
  proc->Undo();
  EXPECT_EQ(Hash(&bmp), before);
  EXPECT_EQ(proc->UndoCount(), 1);
}

// A picture of Format with something in every sample and an alpha channel.
std::unique_ptr<TIEBitmap> GradientPicture(TIEPixelFormat Format) {
  auto b = std::make_unique<TIEBitmap>(24, 16, ie24RGB);
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 24; ++x)
      b->SetPixels_ie24RGB(x, y, TRGB{uint8_t(x * 10), uint8_t(y * 15), uint8_t((x * y) % 251)});
  b->SetPixelFormat(Format);
  b->SetAlpha(3, 4, 90);
  return b;
}

// The operations that work on the whole picture in a format of their own
// (24-bit, 1-bit) keep, in their undo step, the picture in its own format:
// Undo gives back the 16-bit grey, float or 48-bit original (the parameter
// table checks every format).
TEST(ProcUndo, UndoOfAConvertingOperationGivesBackTheOriginalFormat) {
  const std::vector<std::pair<const char*, std::function<void(TRedarAzProc&)>>> ops = {
      {"ConvertTo", [](TRedarAzProc& p) { p.ConvertTo(16); }},
      {"ConvertToPalette", [](TRedarAzProc& p) { TRGB pal[16]; p.ConvertToPalette(16, pal); }},
      {"ConvertToBWOrdered", [](TRedarAzProc& p) { p.ConvertToBWOrdered(); }},
      {"ConvertToBWThreshold", [](TRedarAzProc& p) { p.ConvertToBWThreshold(-1); }},
      {"ConvertToBW_FloydSteinberg", [](TRedarAzProc& p) { p.ConvertToBW_FloydSteinberg(); }},
      {"ConvertToBWLocalThreshold", [](TRedarAzProc& p) { p.ConvertToBWLocalThreshold(); }},
      {"EdgeDetect_ShenCastan", [](TRedarAzProc& p) { p.EdgeDetect_ShenCastan(); }},
      {"Deinterlace", [](TRedarAzProc& p) { p.Deinterlace(iedDiscard); }},
      {"WriteHiddenText", [](TRedarAzProc& p) { p.WriteHiddenText("hello"); }},
      {"RemoveNoise", [](TRedarAzProc& p) { p.RemoveNoise(2, false); }},
  };
  for (TIEPixelFormat pf : {ie16g, ie32f, ie48RGB, ie8g, ie24RGB}) {
    for (const auto& [name, op] : ops) {
      auto bmp = GradientPicture(pf);
      auto proc = TRedarAzProc::CreateFromBitmap(bmp.get());
      proc->SetAutoUndo(true);
      const std::string before = Hash(bmp.get());
      op(*proc);
      ASSERT_EQ(proc->UndoCount(), 1) << name << " on format " << int(pf);
      proc->Undo();
      EXPECT_EQ(bmp->PixelFormat(), pf) << name << " on format " << int(pf);
      EXPECT_EQ(Hash(bmp.get()), before) << name << " on format " << int(pf);
    }
  }
  // ClearHiddenText keeps two steps; the older holds the original.
  auto bmp = GradientPicture(ie16g);
  auto proc = TRedarAzProc::CreateFromBitmap(bmp.get());
  proc->SetAutoUndo(true);
  proc->SetUndoLimit(5);
  const std::string before = Hash(bmp.get());
  proc->ClearHiddenText();
  ASSERT_EQ(proc->UndoCount(), 2);
  proc->UndoAt(1);
  EXPECT_EQ(Hash(bmp.get()), before);
  // A guard that cannot reach the format leaves no step and no change.
  proc->ClearAllUndo();
  proc->SetAutoConvertFormat(false);
  proc->ConvertToBWThreshold(-1);
  proc->RemoveNoise(2, false);
  EXPECT_EQ(proc->UndoCount(), 0);
  EXPECT_EQ(Hash(bmp.get()), before);
}

// A question asked of the picture (a histogram, a channel, a palette, hidden
// text, the skew, a Fourier transform) reads a converted copy: the picture
// keeps its format and every byte, and no undo step is taken.
TEST(ProcUndo, QuestionsLeaveThePictureAsItWas) {
  const std::vector<std::pair<const char*, std::function<void(TRedarAzProc&)>>> questions = {
      {"GetHistogram", [](TRedarAzProc& p) { THistogram h; p.GetHistogram(h); }},
      {"CalcAverageRGB", [](TRedarAzProc& p) { (void)p.CalcAverageRGB(); }},
      {"CompareHistogramWith",
       [](TRedarAzProc& p) {
         TIEBitmap other(8, 8, ie24RGB);
         (void)p.CompareHistogramWith(&other, iecmpHamming, false);
       }},
      {"GetRGBChannel", [](TRedarAzProc& p) { delete p.GetRGBChannel(1); }},
      {"GetHSVChannel", [](TRedarAzProc& p) { delete p.GetHSVChannel(1); }},
      {"GetRGBChannelAll",
       [](TRedarAzProc& p) {
         TIEBitmap r, g, b;
         p.GetRGBChannelAll(&r, &g, &b);
       }},
      {"CalcImagePalette", [](TRedarAzProc& p) { TRGB pal[8]; p.CalcImagePalette(pal, 8); }},
      {"ReadHiddenText", [](TRedarAzProc& p) { (void)p.ReadHiddenText(); }},
      {"ReadHiddenData", [](TRedarAzProc& p) { char d[8]; (void)p.ReadHiddenData(d, 8); }},
      {"SkewDetection", [](TRedarAzProc& p) { (void)p.SkewDetection(20, 10, 1, false); }},
      {"SkewDetectionFine", [](TRedarAzProc& p) { (void)p.SkewDetectionFine(0, 1, 4, false); }},
      {"FTCreateImage", [](TRedarAzProc& p) { (void)p.FTCreateImage(ieitRGB, -1, -1); }},
      {"Deinterlace(iedIntelliMerge) of a picture without fields",
       [](TRedarAzProc& p) { p.Deinterlace(iedIntelliMerge); }},
  };
  for (TIEPixelFormat pf : {ie16g, ie32f, ie48RGB, ie8p}) {
    for (const auto& [name, question] : questions) {
      auto bmp = GradientPicture(pf);
      if (std::string(name).rfind("Deinterlace", 0) == 0) {
        // Rows in pairs: the fields agree.
        for (int32_t y = 1; y < bmp->Height(); y += 2) bmp->CopyRectTo(bmp.get(), 0, y - 1, 0, y, bmp->Width(), 1);
      }
      auto proc = TRedarAzProc::CreateFromBitmap(bmp.get());
      proc->SetAutoUndo(true);
      const std::string before = Hash(bmp.get());
      question(*proc);
      EXPECT_EQ(bmp->PixelFormat(), pf) << name << " on format " << int(pf);
      EXPECT_EQ(Hash(bmp.get()), before) << name << " on format " << int(pf);
      EXPECT_EQ(proc->UndoCount(), 0) << name << " on format " << int(pf);
    }
  }
}

TEST(ProcUndo, LimitsAndEvents) {
  struct Case {
    int32_t limit, saves, count, events;
  };
  for (const Case& c : {Case{1, 3, 1, 3}, Case{10, 11, 10, 11}, Case{0, 4, 0, 0}}) {
    TIEBitmap bmp(4, 4, ie24RGB);
    auto proc = TRedarAzProc::CreateFromBitmap(&bmp);
    proc->SetUndoLimit(c.limit);
    int events = 0;
    proc->OnSaveUndo = [&](TObject*, TIEUndoSource s) {
      EXPECT_EQ(s, ieuImage);
      ++events;
    };
    // Every save the stack took counts, those that pushed the oldest out too.
    for (int i = 0; i < c.saves; ++i) {
      const uint64_t kept = proc->StepsKept();
      proc->SaveUndoCaptioned("step " + std::to_string(i));
      EXPECT_EQ(proc->StepsKept(), kept + (c.limit > 0 ? 1 : 0)) << c.limit << " save " << i;
    }
    EXPECT_EQ(proc->UndoCount(), c.count) << c.limit;
    EXPECT_EQ(events, c.events) << c.limit;
    if (c.count > 0) {
      EXPECT_EQ(proc->GetUndoCaptions(0), "step " + std::to_string(c.saves - 1));
      EXPECT_EQ(proc->GetUndoCaptions(c.count - 1), "step " + std::to_string(c.saves - c.count));
    }
  }
}

TEST(ProcUndo, TooSmallImagesAndMissingViews) {
  TIEBitmap bmp(1, 500, ie24RGB);
  auto proc = TRedarAzProc::CreateFromBitmap(&bmp);
  int events = 0;
  proc->OnSaveUndo = [&](TObject*, TIEUndoSource) { ++events; };
  proc->SaveUndo(ieuImage);
  EXPECT_EQ(proc->UndoCount(), 0);
  EXPECT_EQ(events, 1);  // no entry, but the event
  proc->SaveUndoCaptioned("x", ieuImage);
  EXPECT_EQ(proc->UndoCount(), 0);
  EXPECT_EQ(events, 1);  // nothing at all
  EXPECT_EQ(proc->StepsKept(), 0u);

  TIEBitmap big(4, 4, ie24RGB);
  proc->SetAttachedIEBitmap(&big);
  proc->SaveUndoCaptioned("Image", ieuImage);
  proc->SaveUndoCaptioned("Flip", ieuSelection);  // no view: no entry
  EXPECT_EQ(proc->UndoCount(), 1);
  EXPECT_EQ(proc->StepsKept(), 1u);
  EXPECT_EQ(proc->GetUndoCaptions(0), "Image");
  EXPECT_EQ(proc->GetUndoCaptions(1), "");
  proc->SetUndoCaptions(0, "Renamed");
  proc->SetUndoCaptions(3, "ignored");
  EXPECT_EQ(proc->GetUndoCaptions(0), "Renamed");
}

// Positions count from the newest in UndoAt, ClearUndoAt and the captions,
// from the oldest in UndoPeekAt.
TEST(ProcUndo, PositionNumbering) {
  TestView view(1, 6, 6);
  TRedarAzProc proc(nullptr);
  proc.SetAttachedRedarAz(&view);
  proc.SetUndoLimit(10);
  proc.SaveUndoCaptioned("A", ieuSelection);
  proc.SaveUndoCaptioned("B", ieuLayer);
  proc.SaveUndoCaptioned("C", ieuImage);
  ASSERT_EQ(proc.UndoCount(), 3);
  EXPECT_EQ(proc.UndoPeekAt(0), ieuSelection);
  EXPECT_EQ(proc.UndoPeekAt(2), ieuImage);
  EXPECT_EQ(proc.UndoPeekAt(3), ieuUnknown);
  EXPECT_EQ(proc.UndoPeekAt(-1), ieuUnknown);
  EXPECT_EQ(proc.GetUndoCaptions(0), "C");
  EXPECT_EQ(proc.GetUndoCaptions(2), "A");
  // The vector layer's search for the newest entry of a kind.
  int found = -1;
  for (int n = 0; n < proc.UndoCount() && found < 0; ++n)
    if (proc.UndoPeekAt(proc.UndoCount() - n - 1) == ieuLayer) found = n;
  EXPECT_EQ(found, 1);
  proc.ClearUndoAt(7);  // out of range: nothing
  proc.ClearUndoAt(0);  // removes C
  EXPECT_EQ(proc.UndoCount(), 2);
  EXPECT_EQ(proc.GetUndoCaptions(0), "B");
  proc.ClearUndo();  // the newest: B
  EXPECT_EQ(proc.GetUndoCaptions(0), "A");
  proc.ClearAllUndo();
  EXPECT_FALSE(proc.CanUndo());
}

TEST(ProcUndo, AutoRedoAndRedo) {
  TIEBitmap bmp(5, 5, ie24RGB);
  Paint(&bmp);
  auto proc = TRedarAzProc::CreateFromBitmap(&bmp);
  proc->SetAutoUndo(true);
  const std::string original = Hash(&bmp);
  proc->Flip(fdVertical);
  const std::string flipped = Hash(&bmp);
  proc->Undo(true);
  EXPECT_EQ(Hash(&bmp), original);
  EXPECT_EQ(proc->RedoCount(), 1);
  EXPECT_EQ(proc->RedoPeekAt(0), ieuImage);
  proc->Redo();
  EXPECT_EQ(Hash(&bmp), flipped);
  EXPECT_EQ(proc->UndoCount(), 1);
  EXPECT_EQ(proc->RedoCount(), 1);
  proc->ClearRedo();
  EXPECT_FALSE(proc->CanRedo());
  proc->SaveRedoCaptioned("R", ieuImage);
  EXPECT_EQ(proc->GetRedoCaptions(0), "R");
  proc->ClearAllRedo();
  EXPECT_EQ(proc->RedoCount(), 0);
}

TEST(ProcUndo, UndoRectRestoresOnlyTheRectangle) {
  TIEBitmap bmp(10, 10, ie24RGB);
  Paint(&bmp);
  bmp.SetAlpha(5, 5, 9);
  auto proc = TRedarAzProc::CreateFromBitmap(&bmp);
  TIEBitmap original(&bmp);
  proc->SaveUndo();
  bmp.Fill(0);
  bmp.AlphaChannel()->Fill(255);
  proc->UndoRect(6, 6, 3, 4);  // corners in any order: (3, 4)-(6, 6)
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 10; ++x) {
      const bool inside = x >= 3 && x <= 6 && y >= 4 && y <= 6;
      EXPECT_EQ(bmp.GetPixels(x, y), (inside ? original.GetPixels(x, y) : TRGB{0, 0, 0})) << x << "," << y;
    }
  EXPECT_EQ(bmp.GetAlpha(5, 5), 9);
  EXPECT_EQ(bmp.GetAlpha(8, 8), 255);
  EXPECT_EQ(proc->UndoCount(), 1);
}

// Selection, layer and full-layer snapshots through the view; image
// snapshots go back to the layer they were taken from.
TEST(ProcUndo, ViewSnapshotKinds) {
  TestView view(3, 6, 6);
  TRedarAzProc proc(nullptr);
  proc.SetAttachedRedarAz(&view);
  proc.SetUndoLimit(10);

  view.SelectRect(1, 1, 2, 3);
  proc.SaveUndo(ieuSelection);
  view.SelectRect(0, 0, 5, 5);
  proc.Undo();
  EXPECT_EQ(view.SelectionMask()->X2(), 2);
  EXPECT_EQ(view.SelectionMask()->Y2(), 3);

  // Layer placement, matched by GUID; a layer added since is left alone.
  view.Layer(0).PosX = 10;
  view.Layer(1).PosX = 11;
  proc.SaveUndo(ieuLayer);
  view.Layer(0).PosX = 0;
  view.Layer(1).PosX = 0;
  view.AddLayer(6, 6);
  view.Layer(3).PosX = 99;
  proc.Undo();
  EXPECT_EQ(view.Layer(0).PosX, 10);
  EXPECT_EQ(view.Layer(1).PosX, 11);
  EXPECT_EQ(view.Layer(3).PosX, 99);
  EXPECT_GE(view.ViewUpdates, 1);

  // Full layer: the current layer's pixels too.
  view.SetLayersCurrent(1);
  Paint(view.LayerBitmap(1), 3);
  const std::string layer1 = Hash(view.LayerBitmap(1));
  proc.SaveUndo(ieuFullLayer);
  view.LayerBitmap(1)->Fill(0);
  proc.Undo();
  EXPECT_EQ(Hash(view.LayerBitmap(1)), layer1);

  // An image snapshot of layer 2, restored after the view lost a layer,
  // goes into the last layer there is.
  view.SetLayersCurrent(2);
  Paint(view.LayerBitmap(2), 9);
  const std::string layer2 = Hash(view.LayerBitmap(2));
  proc.SaveUndo(ieuImage);
  view.RemoveLayer(3);
  view.RemoveLayer(2);
  ASSERT_EQ(view.LayersCount(), 2);
  proc.Undo();
  EXPECT_EQ(Hash(view.LayerBitmap(1)), layer2);

  // Objects: a view without objects records nothing.
  const int32_t count = proc.UndoCount();
  proc.SaveUndo(ieuObject);
  EXPECT_EQ(proc.UndoCount(), count);
  // Objects and layers: the view's layer stream.
  proc.SaveUndo(ieuObjectsAndLayers);
  view.AddLayer(2, 2);
  proc.Undo();
  EXPECT_EQ(view.LayersCount(), 2);
}

// The stacks are bounded and their temporary files go with their entries.
TEST(ProcUndo, SnapshotFilesAreBoundedAndRemoved) {
  TIEBitmap bmp(64, 64, ie24RGB);
  Paint(&bmp);
  const int base = OpenFileCount();
  {
    auto proc = TRedarAzProc::CreateFromBitmap(&bmp);
    proc->SetUndoLimit(3);
    for (int i = 0; i < 8; ++i) proc->SaveUndo();
    EXPECT_EQ(proc->UndoCount(), 3);
    EXPECT_EQ(OpenFileCount(), base + 3);  // one file per snapshot, small as it is
    proc->Undo(true);
    EXPECT_EQ(OpenFileCount(), base + 4);
    proc->ClearAllUndo();
    proc->ClearAllRedo();
    EXPECT_EQ(OpenFileCount(), base);
    proc->SaveUndo();
    proc->SetUndoLocation(ieMemory);
    proc->SaveUndo();
    EXPECT_EQ(OpenFileCount(), base + 1);
  }
  EXPECT_EQ(OpenFileCount(), base);
}

// The dial path: restore the newest snapshot and apply again, many times.
// The snapshot and the restore reuse their storage; the bytes stay exact.
TEST(ProcUndo, DialPathRestoresTheSameSnapshotEveryTime) {
  for (TIELocation where : {ieFile, ieMemory}) {
    TIEBitmap bmp(30, 20, ie24RGB);
    Paint(&bmp);
    bmp.SetAlpha(3, 4, 50);
    auto proc = TRedarAzProc::CreateFromBitmap(&bmp);
    proc->SetAutoUndo(true);
    proc->SetUndoLocation(where);
    const std::string original = Hash(&bmp);
    proc->Random(0.3, 0.1);
    for (int step = 0; step < 4; ++step) {
      proc->Undo();
      ASSERT_EQ(Hash(&bmp), original) << step;
      proc->Random(0.1 * step, 0.1);
      EXPECT_EQ(proc->UndoCount(), 1);
    }
    // A snapshot of another shape replaces the old one cleanly.
    proc->Crop(0, 0, 9, 9);
    const std::string cropped = Hash(&bmp);
    proc->SaveUndo();
    proc->Flip(fdVertical);
    proc->Undo();
    EXPECT_EQ(Hash(&bmp), cropped);
    // A restore into an image whose alpha channel went away brings it back.
    bmp.RemoveAlphaChannel(false, clWhite);
    proc->Undo();
    EXPECT_EQ(Hash(&bmp), cropped);
  }
}

// Snapshots in a temporary folder that is full, or on a disk that fails
// under it: the snapshot goes into memory (or keeps in memory what the file
// refused), so Undo gives the exact bytes back; one that cannot be stored at
// all (no memory either) stops the operation before it changes the picture,
// with the reason.
TEST(ProcUndo, ASnapshotTheTemporaryFolderCannotTakeNeverDamagesThePicture) {
  std::string tmpl = plat::GetTempPath() + "undo-full-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  const std::string folder = tmpl + "/";
  struct Restore {
    std::string temp = IETemporaryPath;
    bool fragments = IEFragmentedMemory;
    ~Restore() {
      IETemporaryPath = temp;
      IEFragmentedMemory = fragments;
      ie::detail::IESetAllocationLimitForTests(-1);
    }
  } restore;
  IETemporaryPath = folder;
  struct Case {
    const char* What;
    std::initializer_list<plat::TFileCall> Calls;
    int Error;
  };
  for (const Case& c : {Case{"full folder", {plat::fcWrite, plat::fcReserve}, ENOSPC},
                        Case{"failing disk", {plat::fcWrite}, EIO}}) {
    SCOPED_TRACE(c.What);
    TIEBitmap bmp(60, 50, ie24RGB);
    Paint(&bmp);
    auto proc = TRedarAzProc::CreateFromBitmap(&bmp);
    proc->SetAutoUndo(true);
    ASSERT_EQ(proc->UndoLocation(), ieFile);
    const std::string original = Hash(&bmp);
    const TRGB before = bmp.GetPixels(5, 5);
    testsupport::TFailingFolder failing(folder, c.Calls, c.Error);
    proc->SaveUndo();
    proc->Negative();
    ASSERT_NE(Hash(&bmp), original);
    proc->Undo();
    EXPECT_EQ(Hash(&bmp), original);
    // The dial path: back to the snapshot, then the next value.
    for (int step = 0; step < 3; ++step) {
      proc->Undo();
      ASSERT_EQ(Hash(&bmp), original) << step;
      proc->IntensityRGBAll(40, 0, 0);
      const TRGB after = bmp.GetPixels(5, 5);
      EXPECT_EQ(after.r, std::min(255, before.r + 40)) << step;
      EXPECT_EQ(after.g, before.g) << step;
      EXPECT_EQ(after.b, before.b) << step;
    }
    proc->Undo();
    EXPECT_EQ(Hash(&bmp), original);
  }
  // Neither the folder nor memory can take it.
  TIEBitmap bmp(60, 50, ie24RGB);
  Paint(&bmp);
  auto proc = TRedarAzProc::CreateFromBitmap(&bmp);
  proc->SetAutoUndo(true);
  const std::string original = Hash(&bmp);
  testsupport::TFailingFolder full(folder, {plat::fcWrite, plat::fcReserve});
  IEFragmentedMemory = false;
  ie::detail::IESetAllocationLimitForTests(1024);
  try {
    proc->Negative();
    ADD_FAILURE() << "the picture changed without its snapshot";
  } catch (const plat::Exception& e) {
    EXPECT_NE(std::string(e.what()).find("undo"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("No space left on device"), std::string::npos) << e.what();
  }
  ie::detail::IESetAllocationLimitForTests(-1);
  EXPECT_EQ(Hash(&bmp), original);
  EXPECT_EQ(proc->UndoCount(), 0);
  plat::RemoveDir(folder);
}

// A snapshot whose temporary file cannot be read back (one read fails, at
// every position in turn; or a read gives half what it asks): Undo either
// gives the exact picture back or raises with the reason and leaves the
// picture as it was, alpha channel included, for shapes that restore in
// place and shapes that do not. A short read is no failure.
TEST(ProcUndo, ASnapshotThatCannotBeReadBackLeavesThePictureAsItWas) {
  std::string tmpl = plat::GetTempPath() + "undo-read-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  const std::string folder = tmpl + "/";
  struct Restore {
    std::string temp = IETemporaryPath;
    ~Restore() { IETemporaryPath = temp; }
  } restore;
  IETemporaryPath = folder;
  for (const bool crop : {false, true}) {
    SCOPED_TRACE(crop ? "another shape" : "the same shape");
    int64_t reads = -1;  // of an Undo that fails nothing: counted first (FailAt 0)
    for (int64_t n = 0; n <= reads || reads < 0; ++n) {
      for (const auto kind : {testsupport::TFailingReads::Error, testsupport::TFailingReads::Short}) {
        SCOPED_TRACE(n);
        TIEBitmap bmp(30, 12, ie24RGB);
        Paint(&bmp);
        bmp.SetAlpha(4, 5, 60);
        auto proc = TRedarAzProc::CreateFromBitmap(&bmp);
        proc->SetAutoUndo(true);
        const std::string original = Hash(&bmp);
        if (crop)
          proc->Crop(2, 2, 20, 9);
        else
          proc->Negative();
        const std::string changed = Hash(&bmp);
        ASSERT_NE(changed, original);
        testsupport::TFailingReads faults(folder, n, kind);
        try {
          proc->Undo();
          EXPECT_EQ(Hash(&bmp), original);
        } catch (const EReadError& e) {
          EXPECT_EQ(kind, testsupport::TFailingReads::Error);
          EXPECT_NE(std::string(e.what()).find("Input/output error"), std::string::npos) << e.what();
          EXPECT_EQ(Hash(&bmp), changed);
        }
        if (n == 0) reads = testsupport::TFailingReads::Reads();
      }
    }
    EXPECT_GT(reads, 2);
  }
  plat::RemoveDir(folder);
}
