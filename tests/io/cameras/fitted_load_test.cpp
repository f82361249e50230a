// Fitted loads for the view (IEAskFittedLoad): a JPEG's rows are resampled
// as they are decoded, at the DCT reduction the reduced load takes, so the
// bitmap receives the fitted picture and never the reduced one. The bytes
// are those of the reduced load resampled afterwards, and the picture
// stands as its orientation says.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "imaging/io/iounit.h"
#include "imaging/io/redarazio.h"
#include "imaging/model/geometry.h"
#include "imaging/routines/resample.h"
#include "tests/support/externaltools.h"
#include "tests/support/heappeak.h"

namespace {

using ie::TIEBitmap;
using ie::TRedarAzIO;

// A detailed photo-like picture: gradients, hard diagonal edges and fine
// noise (what a DCT reduction blurs and a resampler may alias).
void Detailed(TIEBitmap& B, int32_t W, int32_t H) {
  B.SetLocation(ie::ieMemory);
  ASSERT_TRUE(B.Allocate(W, H, ie::ie24RGB));
  uint32_t seed = 12345;
  for (int32_t y = 0; y < H; ++y) {
    auto* row = static_cast<uint8_t*>(B.GetScanLine(y));
    for (int32_t x = 0; x < W; ++x) {
      seed = seed * 1103515245u + 12345u;
      const int noise = static_cast<int>((seed >> 16) % 17) - 8;
      const bool stripe = ((x + 2 * y) / std::max(3, W / 60)) % 2 == 0;
      const double ring = std::sin(std::hypot(x - W / 2.0, y - H / 2.5) / (W / 90.0));
      const int r = 60 + 150 * x / W + (stripe ? 30 : 0) + noise;
      const int g = 50 + static_cast<int>(80 * ring) + 100 * y / H + noise;
      const int b = 200 - 120 * (x + y) / (W + H) + (stripe ? 0 : 25) - noise;
      row[3 * x + 2] = static_cast<uint8_t>(std::clamp(r, 0, 255));
      row[3 * x + 1] = static_cast<uint8_t>(std::clamp(g, 0, 255));
      row[3 * x] = static_cast<uint8_t>(std::clamp(b, 0, 255));
    }
  }
}

void SaveJpeg(TIEBitmap& B, const std::string& File, int32_t Orientation) {
  auto io = TRedarAzIO::CreateFromBitmap(&B);
  io->Params().SetJPEG_Quality(90);
  if (Orientation != 1) {
    io->Params().SetEXIF_HasEXIFData(true);
    io->Params().SetEXIF_Orientation(Orientation);
  }
  io->SaveToFile(File);
  ASSERT_FALSE(io->Aborting()) << io->LoadError();
}

// The fitted size the program gives a W x H photo in a box.
plat::TSize FitInto(int32_t W, int32_t H, int32_t BoxW, int32_t BoxH) {
  if (int64_t{W} * BoxH >= int64_t{H} * BoxW)
    return {BoxW, std::max(1, static_cast<int32_t>(std::nearbyint(static_cast<double>(H) * BoxW / W)))};
  return {std::max(1, static_cast<int32_t>(std::nearbyint(static_cast<double>(W) * BoxH / H))), BoxH};
}

// File loaded as the view opens it: fitted into the box (Fitted; a load
// that comes larger or smaller than the fitted size is fitted afterwards,
// as the program does), or reduced to cover twice the fitted size and
// resampled afterwards, the way before (Fitted false). Scale: the DCT
// reduction used; Loaded: the size the load delivered.
void OpenFitted(const std::string& File, int32_t BoxW, int32_t BoxH, bool Fitted, TIEBitmap& Out, int32_t& Scale,
                plat::TSize& Loaded) {
  TIEBitmap loaded;
  loaded.SetLocation(ie::ieMemory);
  auto io = TRedarAzIO::CreateFromBitmap(&loaded);
  io->Params().SetEnableAdjustOrientation(true);
  io->ParamsFromFile(File);
  ASSERT_NE(io->Params().FileType(), 0) << io->LoadError();
  const plat::TSize whole = ie::IEWholeLoadSize(io->Params());
  const plat::TSize fit = FitInto(whole.cx, whole.cy, BoxW, BoxH);
  if (Fitted)
    ie::IEAskFittedLoad(io->Params(), fit.cx, fit.cy);
  else
    ie::IEAskReducedLoad(io->Params(), 2 * fit.cx, 2 * fit.cy);
  io->LoadFromFile(File);
  ASSERT_FALSE(io->Aborting()) << io->LoadError();
  Scale = io->Params().JPEG_Scale_Used();
  EXPECT_EQ(io->Params().OriginalWidth() * io->Params().OriginalHeight(), whole.cx * whole.cy);
  ie::IEAskReducedLoad(io->Params(), 0, 0);
  EXPECT_EQ(io->Params().FittedWidth(), 0) << "asked whole again, the next load is whole";
  Loaded = {loaded.Width(), loaded.Height()};
  Out.SetLocation(ie::ieMemory);
  if (Fitted && loaded.Width() == fit.cx && loaded.Height() == fit.cy) {
    Out.Assign(&loaded);
  } else {
    ASSERT_TRUE(Out.Allocate(fit.cx, fit.cy, ie::ie24RGB));
    ie::IEResampleBitmap(&loaded, &Out, ie::rfLanczos3);
  }
  EXPECT_EQ(Out.Width(), fit.cx);
  EXPECT_EQ(Out.Height(), fit.cy);
}

// File reduced only to cover the fitted size, then resampled to it.
void OpenCover(const std::string& File, int32_t BoxW, int32_t BoxH, TIEBitmap& Out, int32_t& Scale) {
  TIEBitmap loaded;
  auto io = TRedarAzIO::CreateFromBitmap(&loaded);
  io->Params().SetEnableAdjustOrientation(true);
  io->ParamsFromFile(File);
  const plat::TSize whole = ie::IEWholeLoadSize(io->Params());
  const plat::TSize fit = FitInto(whole.cx, whole.cy, BoxW, BoxH);
  ie::IEAskReducedLoad(io->Params(), fit.cx, fit.cy);
  io->LoadFromFile(File);
  ASSERT_FALSE(io->Aborting()) << io->LoadError();
  Scale = io->Params().JPEG_Scale_Used();
  ASSERT_TRUE(Out.Allocate(fit.cx, fit.cy, ie::ie24RGB));
  ie::IEResampleBitmap(&loaded, &Out, ie::rfLanczos3);
}

// File decoded whole, upright, and fitted to W x H by the same Lanczos 3:
// the picture the view shows when it decodes all of the photo, which a
// reduced decode approaches (the resampler's own rounding is common to
// both, so the difference is what the DCT reduction loses).
void WholeReference(const std::string& File, int32_t W, int32_t H, TIEBitmap& Out) {
  TIEBitmap whole;
  auto io = TRedarAzIO::CreateFromBitmap(&whole);
  io->Params().SetEnableAdjustOrientation(true);
  io->LoadFromFile(File);
  ASSERT_FALSE(io->Aborting()) << io->LoadError();
  Out.SetLocation(ie::ieMemory);
  ASSERT_TRUE(Out.Allocate(W, H, ie::ie24RGB));
  ie::IEResampleBitmap(&whole, &Out, ie::rfLanczos3);
}

double Psnr(TIEBitmap& A, TIEBitmap& B) {
  if (A.Width() != B.Width() || A.Height() != B.Height()) return 0;
  double sum = 0;
  for (int32_t y = 0; y < A.Height(); ++y) {
    const auto* a = static_cast<const uint8_t*>(A.GetScanLine(y));
    const auto* b = static_cast<const uint8_t*>(B.GetScanLine(y));
    for (int32_t i = 0; i < 3 * A.Width(); ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
  }
  const double mse = sum / (3.0 * A.Width() * A.Height());
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

bool SameBytes(TIEBitmap& A, TIEBitmap& B) {
  if (A.Width() != B.Width() || A.Height() != B.Height()) return false;
  for (int32_t y = 0; y < A.Height(); ++y)
    if (std::memcmp(A.GetScanLine(y), B.GetScanLine(y), 3 * static_cast<size_t>(A.Width())) != 0) return false;
  return true;
}

// The two photo sizes and the two boxes of the view's open, at a quarter
// of their sides (a 12 MP photo of 4000 x 3000 and a 24 MP one of 5664 x
// 4248 into the design-size view's 678 x 654 and a 1280 x 1024 one), odd
// sizes and a photo smaller than its box (loaded whole, fitted by the
// caller): the fitted load gives the bytes
// of the reduced load resampled afterwards, at the same DCT reduction, and
// its quality against the whole decode fitted stays at a floor that the
// reduction which only covers the fitted size falls below.
TEST(FittedLoad, GivesTheReducedLoadResampledAtItsQuality) {
  ie::IEInitializeRedarAzIO();
  testsupport::TempDir dir;
  struct Case {
    int32_t w, h, boxW, boxH, orientation, scale;
    double floor;  // dB against the whole decode fitted
  };
  const Case cases[] = {
      {1000, 750, 170, 164, 1, 2, 40},   // 12 MP, the design-size view: 1/2 covers 340
      {1000, 750, 320, 256, 1, 1, 60},   // 12 MP, the large view: only the whole covers 640
      {1416, 1062, 170, 164, 1, 4, 35},  // 24 MP: 1/4 (354) covers 340
      {1416, 1062, 320, 256, 1, 2, 42},  // 24 MP: 1/2 (708) covers 640
      {1001, 749, 170, 164, 1, 2, 35},   // odd sides: 1/2 (501) covers 340
      {997, 611, 123, 321, 1, 4, 33},    // odd, in a tall box: 1/4 (250 x 153) covers 246 x 150
      {150, 100, 320, 256, 1, 1, 99},    // smaller than the box: loaded whole
  };
  for (const Case& c : cases) {
    const std::string file = (dir.Path() / ("p" + std::to_string(c.w) + "x" + std::to_string(c.h) + "o" +
                                            std::to_string(c.orientation) + ".jpg"))
                                 .string();
    SCOPED_TRACE(file + " into " + std::to_string(c.boxW) + " x " + std::to_string(c.boxH));
    TIEBitmap photo;
    Detailed(photo, c.w, c.h);
    SaveJpeg(photo, file, c.orientation);
    TIEBitmap fitted, before;
    int32_t scale = 0, scaleBefore = 0;
    plat::TSize loaded{}, loadedBefore{};
    OpenFitted(file, c.boxW, c.boxH, true, fitted, scale, loaded);
    OpenFitted(file, c.boxW, c.boxH, false, before, scaleBefore, loadedBefore);
    EXPECT_EQ(scale, c.scale);
    EXPECT_EQ(scaleBefore, c.scale);
    // The load itself delivered the fitted picture (a photo smaller than
    // its box: the whole one).
    if (c.floor < 99)
      EXPECT_EQ(loaded, (plat::TSize{fitted.Width(), fitted.Height()}));
    else
      EXPECT_EQ(loaded, (plat::TSize{c.w, c.h}));
    EXPECT_TRUE(SameBytes(fitted, before));
    if (c.floor < 99) {
      TIEBitmap reference;
      WholeReference(file, fitted.Width(), fitted.Height(), reference);
      EXPECT_GE(Psnr(fitted, reference), c.floor);
      // The reduction that only covers the fitted size falls below it.
      TIEBitmap cover;
      int32_t coverScale = 0;
      OpenCover(file, c.boxW, c.boxH, cover, coverScale);
      EXPECT_GT(coverScale, c.scale);
      EXPECT_LT(Psnr(cover, reference), c.floor);
    }
  }
  ie::IEFinalizeRedarAzIO();
}

// A photo whose orientation tag turns or mirrors it: the fitted size is
// asked as it stands, the rows are fitted as they lie and the fitted
// picture is turned (a portrait taken with the camera turned a quarter,
// orientations 5 to 8, comes upright). The resampler's edges (mirrored on
// the first side, repeated on the last) and, turned a quarter, the order
// of its passes then differ from resampling the turned picture, so the
// bytes differ from the reduced load's by rounding, no more.
TEST(FittedLoad, TurnsAPhotoAsItsOrientationSays) {
  ie::IEInitializeRedarAzIO();
  testsupport::TempDir dir;
  for (const int32_t o : {2, 3, 4, 5, 6, 7, 8}) {
    SCOPED_TRACE(o);
    const std::string file = (dir.Path() / ("turned" + std::to_string(o) + ".jpg")).string();
    TIEBitmap photo;
    Detailed(photo, 1000, 750);
    SaveJpeg(photo, file, o);
    TIEBitmap fitted, before;
    int32_t scale = 0, scaleBefore = 0;
    plat::TSize loaded{}, loadedBefore{};
    OpenFitted(file, 170, 164, true, fitted, scale, loaded);
    OpenFitted(file, 170, 164, false, before, scaleBefore, loadedBefore);
    EXPECT_EQ(loaded, (plat::TSize{fitted.Width(), fitted.Height()}));
    // Turned a quarter, 750 x 1000 fitted to the box's height.
    EXPECT_EQ(fitted.Width(), o >= 5 ? 123 : 170);
    EXPECT_EQ(fitted.Height(), o >= 5 ? 164 : 128);
    EXPECT_EQ(scale, 2);
    EXPECT_EQ(scaleBefore, 2);
    EXPECT_GE(Psnr(fitted, before), 45);
  }
  ie::IEFinalizeRedarAzIO();
}

// The load holds the fitted picture and a ring of rows, not the reduced
// decode: a 1000 x 750 photo fitted to 320 x 240 (decoded whole, 2.25 MB)
// takes less than half of what the reduced load takes.
TEST(FittedLoad, HoldsLessThanTheReducedPicture) {
  ie::IEInitializeRedarAzIO();
  testsupport::TempDir dir;
  const std::string file = (dir.Path() / "photo.jpg").string();
  TIEBitmap photo;
  Detailed(photo, 1000, 750);
  SaveJpeg(photo, file, 1);
  int64_t peak[2] = {0, 0};
  for (const bool fitted : {false, true}) {
    TIEBitmap out;
    auto io = TRedarAzIO::CreateFromBitmap(&out);
    io->ParamsFromFile(file);
    peak[fitted] = testsupport::PeakHeapDuring([&] {
      if (fitted)
        ie::IEAskFittedLoad(io->Params(), 320, 240);
      else
        ie::IEAskReducedLoad(io->Params(), 640, 480);
      io->LoadFromFile(file);
    });
    ASSERT_FALSE(io->Aborting()) << io->LoadError();
    EXPECT_EQ(out.Width(), fitted ? 320 : 1000);
  }
  if (peak[0] >= 0) EXPECT_LT(2 * peak[1], peak[0]) << peak[1] << " against " << peak[0];
  ie::IEFinalizeRedarAzIO();
}

}  // namespace
