// The PNG reader against ImageMagick's and vips's files: every colour type and
// bit depth, native and not, compared pixel for pixel with ImageMagick's own
// decode; parameters, metadata, progress and abort, damaged files, the probe.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "imaging/formats/codecframe.h"
#include "imaging/formats/png/png.h"
#include "imaging/io/ioparams.h"
#include "imaging/model/iebitmap.h"
#include "imaging/model/libinit.h"
#include "pngtest.h"

using namespace ie;
using namespace pngtest;

namespace {

struct ReadCase {
  const char* file;
  bool native;
  TIEPixelFormat format;
  bool alpha;
};

TEST(PNGRead, EveryColourTypeAndDepthMatchesImageMagick) {
  const ReadCase cases[] = {
      {"gray1", false, ie1g, false},
      {"gray1", true, ie1g, false},
      {"gray2", false, ie24RGB, false},
      {"gray4", false, ie24RGB, false},
      {"gray8", false, ie24RGB, false},
      {"gray8", true, ie8g, false},
      {"gray16", false, ie24RGB, false},
      {"gray16", true, ie16g, false},
      {"gray8_interlaced", false, ie24RGB, false},
      {"gray8_interlaced", true, ie8g, false},
      {"gray8_trns", false, ie24RGB, true},
      {"gray8_trns", true, ie8g, false},
      {"graya8", false, ie24RGB, true},
      {"graya16", false, ie24RGB, true},
      {"palette1", false, ie24RGB, false},
      {"palette1_interlaced", false, ie24RGB, false},
      {"palette2", false, ie24RGB, false},
      {"palette4", false, ie24RGB, false},
      {"palette8", false, ie24RGB, false},
      {"palette8", true, ie8p, false},
      {"palette4_trns", false, ie24RGB, true},
      {"palette8_trns", false, ie24RGB, true},
      {"palette8_trns", true, ie8p, true},
      {"rgb8", false, ie24RGB, false},
      {"rgb16", false, ie24RGB, false},
      {"rgb8_trns", false, ie24RGB, true},
      {"rgba8", false, ie24RGB, true},
      {"rgba16", false, ie24RGB, true},
      {"rgba8_interlaced", false, ie24RGB, true},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.native ? " native" : ""));
    TMemoryStream s;
    LoadFixture(c.file, s);
    TIEBitmap bmp;
    TIOParamsVals params;
    params.SetIsNativePixelFormat(c.native);
    std::atomic<bool> abort{false};
    TProgressRec progress;
    progress.Aborting = &abort;
    IEDecodePNG(&s, &bmp, params, progress, false);
    ASSERT_FALSE(abort);
    ASSERT_EQ(bmp.PixelFormat(), c.format);
    ASSERT_EQ(bmp.Width(), 13);
    ASSERT_EQ(bmp.Height(), 7);
    EXPECT_EQ(bmp.HasAlphaChannel(), c.alpha);
    ExpectPixelsEqual(bmp, Expected(c.file), c.alpha);
  }
}

TEST(PNGRead, ParametersAndParamsOnlyLeaveTheBitmapAlone) {
  struct {
    const char* file;
    int32_t bits, samples, colours;
    bool interlaced;
  } cases[] = {
      {"gray2", 2, 1, 0, false},  {"palette4", 4, 1, 16, false},       {"rgb16", 16, 3, 0, false},
      {"graya8", 8, 2, 0, false}, {"rgba8_interlaced", 8, 4, 0, true}, {"palette1_interlaced", 1, 1, 2, true},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.file);
    TMemoryStream s;
    LoadFixture(c.file, s);
    TIEBitmap bmp(5, 4, ie8g);
    bmp.Fill(17);
    TIOParamsVals params;
    std::atomic<bool> abort{false};
    TProgressRec progress;
    progress.Aborting = &abort;
    IEDecodePNG(&s, &bmp, params, progress, true);
    EXPECT_FALSE(abort);
    EXPECT_EQ(params.Width(), 13);
    EXPECT_EQ(params.Height(), 7);
    EXPECT_EQ(params.OriginalWidth(), 13);
    EXPECT_EQ(params.OriginalHeight(), 7);
    EXPECT_EQ(params.BitsPerSample(), c.bits);
    EXPECT_EQ(params.SamplesPerPixel(), c.samples);
    EXPECT_EQ(params.ImageCount(), 1);
    EXPECT_EQ(params.PNG_Interlaced(), c.interlaced);
    EXPECT_EQ(params.ColorMapCount() > 0, c.colours > 0);
    if (c.colours) {
      EXPECT_LE(params.ColorMapCount(), c.colours);
    }
    // Untouched: size, format and pixels.
    EXPECT_EQ(bmp.Width(), 5);
    EXPECT_EQ(bmp.PixelFormat(), ie8g);
    EXPECT_EQ(static_cast<uint8_t*>(bmp.GetScanLine(3))[4], 17);
  }
}

TEST(PNGRead, ResolutionTextAndBackground) {
  const int32_t oldX = IEDefaultImageDpiX, oldY = IEDefaultImageDpiY;
  IEDefaultImageDpiX = IEDefaultImageDpiY = 300;
  TIOParamsVals params;
  ReadParams("rgb8_phys", params);
  EXPECT_EQ(params.DpiX(), 72);  // 2835 pixels per metre
  EXPECT_EQ(params.DpiY(), 72);
  ReadParams("rgb8", params);  // no pHYs chunk
  EXPECT_EQ(params.DpiX(), 300);
  EXPECT_EQ(params.DpiY(), 300);
  IEDefaultImageDpiX = oldX;
  IEDefaultImageDpiY = oldY;

  {
    // These text chunks follow the image data: a whole read finds them.
    TMemoryStream s;
    LoadFixture("rgb8_text", s);
    TIEBitmap bmp;
    TProgressRec progress;
    IEDecodePNG(&s, &bmp, params, progress, false);
  }
  ASSERT_EQ(params.PNG_TextKeys()->Count(), 4);
  ASSERT_EQ(params.PNG_TextValues()->Count(), 4);
  EXPECT_EQ(params.PNG_TextKeys()->Strings(0), "Title");
  EXPECT_EQ(params.PNG_TextValues()->Strings(0), "Caf\xc3\xa9 hair");  // Latin-1 in the file
  EXPECT_EQ(params.PNG_TextValues()->Strings(1), "Ana");
  EXPECT_EQ(params.PNG_TextKeys()->Strings(2), "Comment");  // compressed text
  EXPECT_EQ(params.PNG_TextValues()->Strings(2).substr(0, 10), "long long ");
  EXPECT_EQ(params.PNG_TextKeys()->Strings(3), "Stylist");  // international text, UTF-8
  EXPECT_EQ(params.PNG_TextValues()->Strings(3), "Zo\xc3\xab \xe2\x9d\xa4");

  // An 8-bit background written by another encoder keeps its values.
  ReadParams("rgb8_bkgd", params);
  EXPECT_EQ(params.PNG_Background().r, 10);
  EXPECT_EQ(params.PNG_Background().g, 20);
  EXPECT_EQ(params.PNG_Background().b, 200);
}

TEST(PNGRead, ProgressRunsOnceOverAllPassesAndAbortStopsAfterOneRow) {
  TMemoryStream s;
  LoadFixture("rgba8_interlaced", s);
  std::vector<int32_t> seen;
  TProgressRec progress;
  progress.fOnProgress = [&](TObject*, int32_t p) { seen.push_back(p); };
  TIEBitmap bmp;
  TIOParamsVals params;
  IEDecodePNG(&s, &bmp, params, progress, false);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), 100);
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i], seen[i - 1]);  // rises once, 0 to 100
  ExpectPixelsEqual(bmp, Expected("rgba8_interlaced"), true);

  // The handler cancels at its first call: full size, one row decoded.
  TMemoryStream s2;
  LoadFixture("rgb8", s2);
  std::atomic<bool> abort{false};
  TProgressRec cancel;
  cancel.Aborting = &abort;
  int calls = 0;
  cancel.fOnProgress = [&](TObject*, int32_t) {
    ++calls;
    abort = true;
  };
  TIEBitmap one;
  IEDecodePNG(&s2, &one, params, cancel, false);
  EXPECT_TRUE(abort);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(one.Width(), 13);
  EXPECT_EQ(one.Height(), 7);
  ExpectRowEqual(one, Expected("rgb8"), 0);
}

TEST(PNGRead, DamagedAndTruncatedFilesSetTheAbortFlag) {
  TMemoryStream whole;
  LoadFixture("rgba8", whole);
  const auto* bytes = static_cast<const uint8_t*>(whole.Memory());
  const int64_t size = whole.Size();
  std::vector<std::vector<uint8_t>> inputs;
  for (int64_t cut : {int64_t(0), int64_t(4), int64_t(8), int64_t(20), int64_t(33), size / 2, size - 13, size - 1})
    inputs.emplace_back(bytes, bytes + cut);
  inputs.push_back({'G', 'I', 'F', '8', '9', 'a'});
  std::vector<uint8_t> badCrc(bytes, bytes + size);
  badCrc[29] ^= 0xFF;  // the header's checksum
  inputs.push_back(badCrc);
  std::vector<uint8_t> huge(bytes, bytes + size);
  huge[16] = 0x00, huge[17] = 0x10;  // width 1048576 x 7 x 4: refused or read short
  inputs.push_back(huge);
  // A text chunk after the image data claiming 600 MB in a small file: refused
  // before libpng allocates it.
  std::vector<uint8_t> longText(bytes, bytes + size - 12);
  for (int b : {0x24, 0x00, 0x00, 0x0F, int('t'), int('E'), int('X'), int('t'), int('k'), 0, int('v')})
    longText.push_back(static_cast<uint8_t>(b));
  inputs.push_back(longText);
  for (size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE(i);
    TMemoryStream s;
    if (!inputs[i].empty()) s.WriteBuffer(inputs[i].data(), static_cast<int64_t>(inputs[i].size()));
    s.SetPosition(0);
    TIEBitmap bmp;
    TIOParamsVals params;
    std::atomic<bool> abort{false};
    TProgressRec progress;
    progress.Aborting = &abort;
    EXPECT_NO_THROW(IEDecodePNG(&s, &bmp, params, progress, false));
    EXPECT_TRUE(abort);
  }
}

// A PNG of one chunk list: the signature, IHDR, one IDAT of Data, IEND.
std::vector<uint8_t> SmallPNG(uint32_t Width, uint32_t Height, uint8_t ColourType, uint8_t Interlace,
                              const std::vector<uint8_t>& Data) {
  auto crc = [](const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFF;
    for (size_t i = 0; i < n; ++i) {
      c ^= p[i];
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
  };
  std::vector<uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto be32 = [&](std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 3; i >= 0; --i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
  };
  auto chunk = [&](const char* type, const std::vector<uint8_t>& body) {
    be32(out, static_cast<uint32_t>(body.size()));
    std::vector<uint8_t> typed(type, type + 4);
    typed.insert(typed.end(), body.begin(), body.end());
    out.insert(out.end(), typed.begin(), typed.end());
    be32(out, crc(typed.data(), typed.size()));
  };
  std::vector<uint8_t> ihdr;
  be32(ihdr, Width);
  be32(ihdr, Height);
  ihdr.insert(ihdr.end(), {8, ColourType, 0, 0, Interlace});
  chunk("IHDR", ihdr);
  chunk("IDAT", Data);
  chunk("IEND", {});
  return out;
}

TEST(PNGRead, ASmallFileClaimingAHugeImageIsRefusedAndTheBitmapKeepsItsSize) {
  // A few hundred bytes cannot inflate to images of this size; the bitmap is
  // left as it was (not holding the refused size).
  const int64_t old = IECodecMaxImageBytes;
  IECodecMaxImageBytes = int64_t(64) << 20;
  const std::vector<uint8_t> data(300, 0x55);
  struct Case {
    uint32_t width, height;
    uint8_t colourType, interlace;
  } cases[] = {{4096, 4096, 6, 1}, {4096, 4096, 2, 0}, {3000, 3000, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " type " << int(c.colourType));
    const std::vector<uint8_t> file = SmallPNG(c.width, c.height, c.colourType, c.interlace, data);
    TMemoryStream s;
    s.WriteBuffer(file.data(), static_cast<int64_t>(file.size()));
    s.SetPosition(0);
    TIEBitmap bmp;
    bmp.Allocate(2, 2, ie24RGB);
    TIOParamsVals params;
    std::atomic<bool> abort{false};
    TProgressRec progress;
    progress.Aborting = &abort;
    IEDecodePNG(&s, &bmp, params, progress, false);
    EXPECT_TRUE(abort);
    EXPECT_EQ(bmp.Width(), 2);
    EXPECT_EQ(bmp.Height(), 2);
  }
  IECodecMaxImageBytes = old;
}

TEST(PNGProbe, AnswersAtThePositionAndPutsItBack) {
  TMemoryStream s;
  LoadFixture("gray1", s);
  TMemoryStream shifted;
  const uint8_t junk[5] = {1, 2, 3, 4, 5};
  shifted.WriteBuffer(junk, 5);
  shifted.WriteBuffer(s.Memory(), s.Size());
  shifted.SetPosition(5);
  EXPECT_TRUE(IEDetectPNG(&shifted));
  EXPECT_EQ(shifted.Position(), 5);
  shifted.SetPosition(0);
  EXPECT_FALSE(IEDetectPNG(&shifted));
  EXPECT_EQ(shifted.Position(), 0);

  // Only the first four signature bytes count; a stream shorter than the
  // eight-byte signature is not a PNG and the position stays.
  const uint8_t loose[8] = {137, 80, 78, 71, 0, 0, 0, 0};
  TMemoryStream l;
  l.WriteBuffer(loose, 8);
  l.SetPosition(0);
  EXPECT_TRUE(IEDetectPNG(&l));
  TMemoryStream shortStream;
  shortStream.WriteBuffer(loose, 6);
  shortStream.SetPosition(2);
  EXPECT_FALSE(IEDetectPNG(&shortStream));
  EXPECT_EQ(shortStream.Position(), 2);
}

}  // namespace
