// The PNG reader against ImageMagick's and vips's files: every colour type and
// bit depth, native and not, compared pixel for pixel with ImageMagick's own
// decode; parameters, metadata, progress and abort, damaged files, the probe.
#include <gtest/gtest.h>

#include <zlib.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <random>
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
      {"gray1_trns", false, ie1g, true},
      {"gray1_trns", true, ie1g, true},
      {"gray1_trns_interlaced", false, ie1g, true},
      {"palette1_trns", false, ie24RGB, true},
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

// Bytes behind a stream that cannot seek: the reader then takes libpng's
// rows, the way every file was read before the whole-image path.
class TForwardOnly : public TStream {
 public:
  explicit TForwardOnly(std::vector<uint8_t> Bytes) : fBytes(std::move(Bytes)) {}
  int64_t Read(void* Buffer, int64_t Count) override {
    const int64_t n = std::min<int64_t>(std::max<int64_t>(Count, 0), static_cast<int64_t>(fBytes.size()) - fAt);
    if (n > 0) std::memcpy(Buffer, fBytes.data() + fAt, static_cast<size_t>(n));
    fAt += std::max<int64_t>(n, 0);
    return std::max<int64_t>(n, 0);
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t, TSeekOrigin) override { return -1; }

 private:
  std::vector<uint8_t> fBytes;
  int64_t fAt = 0;
};

// One filter type applied the way an encoder does (Prev: the row above, or
// zeros for the first).
std::vector<uint8_t> FilterRow(int Filter, const uint8_t* Row, const uint8_t* Prev, size_t Bytes, size_t Bpp) {
  std::vector<uint8_t> out(Bytes);
  for (size_t i = 0; i < Bytes; ++i) {
    const int a = i >= Bpp ? Row[i - Bpp] : 0, b = Prev[i], c = i >= Bpp ? Prev[i - Bpp] : 0;
    int pred = 0;
    if (Filter == 1) pred = a;
    if (Filter == 2) pred = b;
    if (Filter == 3) pred = (a + b) / 2;
    if (Filter == 4) {
      const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
      pred = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
    }
    out[i] = static_cast<uint8_t>(Row[i] - pred);
  }
  return out;
}

struct WholeCase {
  uint32_t width, height;
  uint8_t colourType;  // 2 or 6
  int filter;          // 0 to 4; 5: row r uses r % 5
  size_t idatPiece;    // 0: one image data chunk
  bool textAfter;      // a text chunk after the image data
  int values;          // 0: every byte value; otherwise bytes from a few, for Paeth's ties
};

// The file: the signature, IHDR, the deflated filtered rows in chunks of
// idatPiece bytes, and IEND (a tEXt before it where asked).
std::vector<uint8_t> FilteredPNG(const WholeCase& C, const std::vector<uint8_t>& Pixels) {
  const size_t bpp = C.colourType == 6 ? 4 : 3, bytes = C.width * bpp;
  std::vector<uint8_t> rows, zero(bytes, 0);
  for (uint32_t r = 0; r < C.height; ++r) {
    const int f = C.filter == 5 ? int(r % 5) : C.filter;
    const uint8_t* row = Pixels.data() + r * bytes;
    const std::vector<uint8_t> fr = FilterRow(f, row, r ? row - bytes : zero.data(), bytes, bpp);
    rows.push_back(static_cast<uint8_t>(f));
    rows.insert(rows.end(), fr.begin(), fr.end());
  }
  uLongf size = compressBound(rows.size());
  std::vector<uint8_t> z(size);
  EXPECT_EQ(compress2(z.data(), &size, rows.data(), rows.size(), 6), Z_OK);
  z.resize(size);
  std::vector<uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto be32 = [&](uint32_t x) {
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(x >> (8 * i)));
  };
  auto chunk = [&](const char* type, const uint8_t* body, size_t n) {
    be32(static_cast<uint32_t>(n));
    const size_t from = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body, body + n);
    be32(static_cast<uint32_t>(crc32(0, out.data() + from, static_cast<uInt>(n + 4))));
  };
  const uint8_t ihdr[13] = {uint8_t(C.width >> 24), uint8_t(C.width >> 16), uint8_t(C.width >> 8), uint8_t(C.width),
                            uint8_t(C.height >> 24), uint8_t(C.height >> 16), uint8_t(C.height >> 8), uint8_t(C.height),
                            8, C.colourType, 0, 0, 0};
  chunk("IHDR", ihdr, 13);
  const size_t piece = C.idatPiece ? C.idatPiece : z.size();
  for (size_t at = 0; at < z.size(); at += piece) chunk("IDAT", z.data() + at, std::min(piece, z.size() - at));
  if (C.textAfter) chunk("tEXt", reinterpret_cast<const uint8_t*>("Note\0after"), 10);
  chunk("IEND", nullptr, 0);
  return out;
}

// One file read twice: from a stream that can seek (the whole-image path
// where the file allows) and from one that cannot (libpng's rows).
struct BothWays {
  TIEBitmap whole, rows;
  TIOParamsVals wholeParams, rowsParams;
  bool wholeAborted = false, rowsAborted = false;

  explicit BothWays(const std::vector<uint8_t>& File) {
    TMemoryStream seekable;
    seekable.WriteBuffer(File.data(), static_cast<int64_t>(File.size()));
    seekable.SetPosition(0);
    TForwardOnly forward(File);
    wholeAborted = Decode(seekable, whole, wholeParams);
    rowsAborted = Decode(forward, rows, rowsParams);
    wholeEnd = seekable.Position() == seekable.Size();
  }
  bool wholeEnd = false;  // the seekable stream read through the end chunk

 private:
  static bool Decode(TStream& S, TIEBitmap& Bmp, TIOParamsVals& Params) {
    std::atomic<bool> abort{false};
    TProgressRec progress;
    progress.Aborting = &abort;
    IEDecodePNG(&S, &Bmp, Params, progress, false);
    return abort;
  }
};

// The whole-image path (a stream that can seek) against libpng's rows (one
// that cannot) and the pixels the file was made of: every filter type alone
// and mixed, widths around the vector steps, one-pixel images, three and
// four bytes a pixel, image data split over many chunks, text after the
// image (libpng's way on both), bytes chosen to make Paeth's ties.
TEST(PNGRead, WholeImagePathMatchesLibpngRowsOnEveryFilter) {
  std::vector<WholeCase> cases;
  for (uint8_t type : {uint8_t(2), uint8_t(6)})
    for (int filter = 0; filter <= 5; ++filter)
      for (uint32_t width : {1u, 2u, 3u, 5u, 6u, 17u, 33u, 101u})
        cases.push_back({width, width == 1 ? 1u : 9u, type, filter, 0, false, filter == 4 ? 3 : 0});
  cases.push_back({1, 1, 6, 4, 0, false, 0});
  cases.push_back({37, 23, 6, 5, 7, false, 0});
  cases.push_back({37, 23, 2, 5, 1, false, 2});
  cases.push_back({37, 23, 6, 4, 0, true, 0});
  cases.push_back({64, 40, 6, 3, 100, false, 0});
  std::mt19937 random(83);
  for (const WholeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " type " << int(c.colourType) << " filter "
                                    << c.filter << " piece " << c.idatPiece << (c.textAfter ? " text" : ""));
    const size_t bpp = c.colourType == 6 ? 4 : 3;
    std::vector<uint8_t> pixels(size_t(c.width) * c.height * bpp);
    const uint8_t few[] = {0, 1, 2, 127, 128, 254, 255};
    for (uint8_t& p : pixels)
      p = c.values ? few[random() % (c.values == 3 ? 7 : 3)] : static_cast<uint8_t>(random());
    BothWays read(FilteredPNG(c, pixels));
    TIEBitmap &whole = read.whole, &rows = read.rows;
    ASSERT_FALSE(read.wholeAborted);
    ASSERT_FALSE(read.rowsAborted);
    ASSERT_EQ(whole.Width(), int32_t(c.width));
    ASSERT_EQ(whole.Height(), int32_t(c.height));
    ASSERT_EQ(whole.PixelFormat(), ie24RGB);
    ASSERT_EQ(whole.HasAlphaChannel(), c.colourType == 6);
    EXPECT_TRUE(read.wholeEnd);
    EXPECT_EQ(read.wholeParams.PNG_TextKeys()->Count(), c.textAfter ? 1 : 0);
    for (uint32_t y = 0; y < c.height; ++y) {
      const auto* w = static_cast<const uint8_t*>(whole.GetScanLine(int32_t(y)));
      const auto* r = static_cast<const uint8_t*>(rows.GetScanLine(int32_t(y)));
      ASSERT_EQ(std::memcmp(w, r, c.width * 3), 0) << "row " << y;
      for (uint32_t x = 0; x < c.width; ++x) {
        const uint8_t* p = pixels.data() + (size_t(y) * c.width + x) * bpp;
        ASSERT_EQ(w[x * 3], p[2]) << x << ", " << y;
        ASSERT_EQ(w[x * 3 + 1], p[1]) << x << ", " << y;
        ASSERT_EQ(w[x * 3 + 2], p[0]) << x << ", " << y;
      }
      if (c.colourType == 6) {
        const auto* wa = static_cast<const uint8_t*>(whole.AlphaChannel()->GetScanLine(int32_t(y)));
        const auto* ra = static_cast<const uint8_t*>(rows.AlphaChannel()->GetScanLine(int32_t(y)));
        ASSERT_EQ(std::memcmp(wa, ra, c.width), 0) << "alpha row " << y;
        for (uint32_t x = 0; x < c.width; ++x) ASSERT_EQ(wa[x], pixels[(size_t(y) * c.width + x) * 4 + 3]);
      }
    }
  }
}

// Files the whole-image path hands back to libpng: the result is libpng's
// as before (the same abort, the same rows it recovers).
TEST(PNGRead, WholeImagePathLeavesDamagedDataToLibpng) {
  const WholeCase c{29, 11, 6, 5, 50, false, 0};
  std::mt19937 random(7);
  std::vector<uint8_t> pixels(29 * 11 * 4);
  for (uint8_t& p : pixels) p = static_cast<uint8_t>(random());
  const std::vector<uint8_t> good = FilteredPNG(c, pixels);
  // Offsets: the second image data chunk's checksum; a byte inside the
  // deflated data (its chunk's checksum made right again); a filter type of 7.
  const size_t firstIdat = 8 + 25;
  const size_t secondIdat = firstIdat + 12 + 50;
  std::vector<std::vector<uint8_t>> inputs;
  inputs.push_back(good);
  inputs.back()[secondIdat + 8 + 50] ^= 1;
  inputs.push_back(good);
  {
    std::vector<uint8_t>& f = inputs.back();
    f[secondIdat + 8 + 20] ^= 0x40;
    const uint32_t crc = static_cast<uint32_t>(crc32(0, f.data() + secondIdat + 4, 54));
    for (int i = 0; i < 4; ++i) f[secondIdat + 8 + 50 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
  }
  {
    // Row 0's filter byte is the first byte after the zlib header (stored
    // blocks are not used here): remake the file from rows with a bad type.
    std::vector<uint8_t> rows;
    for (uint32_t r = 0; r < c.height; ++r) {
      rows.push_back(r == 3 ? 7 : 0);
      rows.insert(rows.end(), pixels.begin() + r * 29 * 4, pixels.begin() + (r + 1) * 29 * 4);
    }
    uLongf size = compressBound(rows.size());
    std::vector<uint8_t> z(size);
    ASSERT_EQ(compress2(z.data(), &size, rows.data(), rows.size(), 6), Z_OK);
    std::vector<uint8_t> f(good.begin(), good.begin() + firstIdat);
    auto be32 = [&](uint32_t x) {
      for (int i = 3; i >= 0; --i) f.push_back(static_cast<uint8_t>(x >> (8 * i)));
    };
    be32(static_cast<uint32_t>(size));
    const size_t from = f.size();
    f.insert(f.end(), {'I', 'D', 'A', 'T'});
    f.insert(f.end(), z.begin(), z.begin() + static_cast<ptrdiff_t>(size));
    be32(static_cast<uint32_t>(crc32(0, f.data() + from, static_cast<uInt>(size + 4))));
    f.insert(f.end(), good.end() - 12, good.end());
    inputs.push_back(f);
  }
  inputs.emplace_back(good.begin(), good.end() - 6);  // the end chunk cut short
  for (size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE(i);
    BothWays read(inputs[i]);
    TIEBitmap &whole = read.whole, &rows = read.rows;
    EXPECT_TRUE(read.rowsAborted);
    EXPECT_EQ(read.wholeAborted, read.rowsAborted);
    ASSERT_EQ(whole.Width(), rows.Width());
    ASSERT_EQ(whole.Height(), rows.Height());
    for (int32_t y = 0; y < whole.Height(); ++y)
      ASSERT_EQ(std::memcmp(whole.GetScanLine(y), rows.GetScanLine(y), size_t(whole.Width()) * 3), 0) << "row " << y;
  }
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
