// Reduced loads of a camera file: its embedded preview where it covers the
// wanted size and shows the whole picture, else the half-size or whole
// decode of the sensor's data. The DNGs are made here byte by byte: a
// 66 x 50 colour-filter sensor (a 64 x 48 decode) in a sub-directory behind
// a first directory holding a JPEG preview of four coloured quarters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "imaging/io/iounit.h"
#include "imaging/io/redarazio.h"
#include "platform/core/streams.h"
#include "tests/support/externaltools.h"

namespace {

using ie::TIEBitmap;
using ie::TRedarAzIO;

constexpr int kSensorW = 66, kSensorH = 50;

// One little-endian TIFF directory at At: entries sorted by tag, values of
// more than 4 bytes after it.
struct TEntry {
  uint16_t Tag, Type;
  std::vector<uint32_t> Values;  // SHORT, LONG or BYTE values; RATIONALs as pairs
};

void Put(std::string& S, uint64_t V, int Bytes) {
  for (int i = 0; i < Bytes; ++i) S += static_cast<char>((V >> (8 * i)) & 0xFF);
}

std::string Directory(std::vector<TEntry> Entries, uint32_t At) {
  std::sort(Entries.begin(), Entries.end(), [](const TEntry& a, const TEntry& b) { return a.Tag < b.Tag; });
  std::string head, extra;
  Put(head, Entries.size(), 2);
  const uint32_t extraAt = At + 2 + 12 * static_cast<uint32_t>(Entries.size()) + 4;
  for (const TEntry& e : Entries) {
    const int size = e.Type == 1 ? 1 : e.Type == 3 ? 2 : 4;  // BYTE, SHORT; LONG and the rationals' halves
    std::string raw;
    for (uint32_t v : e.Values) Put(raw, v, size);
    const uint32_t count = (e.Type == 5 || e.Type == 10) ? static_cast<uint32_t>(e.Values.size() / 2)
                                                         : static_cast<uint32_t>(e.Values.size());
    Put(head, e.Tag, 2);
    Put(head, e.Type, 2);
    Put(head, count, 4);
    if (raw.size() <= 4) {
      head += raw + std::string(4 - raw.size(), '\0');
    } else {
      Put(head, extraAt + extra.size(), 4);
      extra += raw;
    }
  }
  Put(head, 0, 4);
  return head + extra;
}

// The preview: W x H in four quarters, red, green / blue, white.
std::string PreviewJpeg(int W, int H) {
  TIEBitmap b;
  b.Allocate(W, H, ie::ie24RGB);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const bool right = x >= W / 2, low = y >= H / 2;
      const ie::TRGB c = !low ? (right ? ie::TRGB{0, 200, 0} : ie::TRGB{0, 0, 200})
                              : (right ? ie::TRGB{255, 255, 255} : ie::TRGB{200, 0, 0});
      b.SetPixels(x, y, c);  // TRGB is blue, green, red
    }
  plat::TMemoryStream m;
  auto io = TRedarAzIO::CreateFromBitmap(&b);
  io->Params().SetJPEG_Quality(95);
  io->SaveToStream(&m, ie::ioJPEG);
  return std::string(static_cast<const char*>(m.Memory()), static_cast<size_t>(m.Size()));
}

std::string Dng(int PreviewW, int PreviewH, int Orientation) {
  const std::string jpeg = PreviewJpeg(PreviewW, PreviewH);
  const uint32_t subAt = 1024, stripAt = 2048, cfaBytes = 2 * kSensorW * kSensorH, jpegAt = stripAt + cfaBytes;
  const std::vector<TEntry> dng = {{50706, 1, {1, 4, 0, 0}},
                                   {50721, 10, {1, 1, 0, 1, 0, 1, 0, 1, 1, 1, 0, 1, 0, 1, 0, 1, 1, 1}},
                                   {50728, 5, {1, 2, 1, 1, 2, 3}},
                                   {50778, 3, {21}}};
  std::vector<TEntry> first = {{254, 4, {1}},
                               {256, 4, {static_cast<uint32_t>(PreviewW)}},
                               {257, 4, {static_cast<uint32_t>(PreviewH)}},
                               {258, 3, {8, 8, 8}},
                               {259, 3, {7}},
                               {262, 3, {6}},
                               {273, 4, {jpegAt}},
                               {274, 3, {static_cast<uint32_t>(Orientation)}},
                               {277, 3, {3}},
                               {278, 4, {static_cast<uint32_t>(PreviewH)}},
                               {279, 4, {static_cast<uint32_t>(jpeg.size())}},
                               {330, 4, {subAt}}};
  first.insert(first.end(), dng.begin(), dng.end());
  const std::vector<TEntry> sensor = {
      {254, 4, {0}},      {256, 4, {kSensorW}},     {257, 4, {kSensorH}}, {258, 3, {16}},       {259, 3, {1}},
      {262, 3, {32803}},  {273, 4, {stripAt}},      {277, 3, {1}},        {278, 4, {kSensorH}}, {279, 4, {cfaBytes}},
      {33421, 3, {2, 2}}, {33422, 1, {0, 1, 1, 2}}, {50717, 3, {4095}}};
  std::string f = "II*";
  f += '\0';
  Put(f, 8, 4);
  f += Directory(first, 8);
  f.resize(subAt, '\0');
  f += Directory(sensor, subAt);
  f.resize(stripAt, '\0');
  for (int y = 0; y < kSensorH; ++y)
    for (int x = 0; x < kSensorW; ++x) {
      const int red = 300 + x * 50 + y * 20, green = 500 + y * 60, blue = 3500 - x * 45 - y * 30;
      Put(f, (y % 2 == 0 && x % 2 == 0) ? red : (y % 2 == 1 && x % 2 == 1) ? blue : green, 2);
    }
  return f + jpeg;
}

TEST(ReducedLoadRaw, TakesTheEmbeddedPreviewOnlyWhereItCoversTheSizeAndShowsThePicture) {
  ie::IEInitializeRedarAzIO();
  testsupport::TempDir dir;
  struct Case {
    int previewW, previewH, orientation;
    int wantW, wantH;
    int gotW, gotH;
    bool preview;
  };
  // The decode is 64 x 48, 33 x 25 at half size (the sensor halved).
  for (const Case c : {Case{48, 36, 1, 40, 30, 48, 36, true},    // covered by the preview
                       Case{48, 36, 1, 20, 15, 24, 18, true},    // the preview at its DCT half
                       Case{48, 36, 6, 40, 30, 48, 36, true},    // a turned photo's preview stands as its decode does
                       Case{48, 36, 1, 50, 30, 64, 48, false},   // wider than the preview: whole
                       Case{48, 36, 1, 48, 37, 64, 48, false},   // taller than the preview: whole
                       Case{48, 27, 1, 20, 15, 33, 25, false},   // letter-boxed: half size
                       Case{36, 36, 1, 20, 15, 33, 25, false},   // cropped square: half size
                       Case{64, 48, 1, 20, 15, 33, 25, false}})  // no smaller than the decode: half size
  {
    SCOPED_TRACE(std::to_string(c.previewW) + " x " + std::to_string(c.previewH) + " orientation " +
                 std::to_string(c.orientation) + ", wanted " + std::to_string(c.wantW) + " x " +
                 std::to_string(c.wantH));
    const std::string file = (dir.Path() / "photo.dng").string();
    {
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      out << Dng(c.previewW, c.previewH, c.orientation);
    }
    TIEBitmap image;
    auto io = TRedarAzIO::CreateFromBitmap(&image);
    io->Params().SetEnableAdjustOrientation(true);
    io->ParamsFromFile(file);
    ASSERT_EQ(io->Params().FileType(), ie::ioRAW) << io->LoadError();
    const plat::TSize whole = ie::IEWholeLoadSize(io->Params());
    ASSERT_EQ(whole.cx, 64);
    ASSERT_EQ(whole.cy, 48);
    ie::IEAskReducedLoad(io->Params(), c.wantW, c.wantH);
    io->LoadFromFile(file);
    ASSERT_FALSE(io->Aborting()) << io->LoadError();
    ASSERT_EQ(image.Width(), c.gotW);
    ASSERT_EQ(image.Height(), c.gotH);
    // The photo's own size stays what the parameters say.
    EXPECT_EQ(io->Params().OriginalWidth(), 64);
    EXPECT_EQ(io->Params().OriginalHeight(), 48);
    if (c.preview) {
      // The quarters where the preview has them: red, green / blue, white.
      const auto near = [&](int X, int Y, int R, int G, int B) {
        const ie::TRGB p = image.GetPixels(X * c.gotW / 4, Y * c.gotH / 4);
        return std::abs(p.r - R) < 24 && std::abs(p.g - G) < 24 && std::abs(p.b - B) < 24;
      };
      EXPECT_TRUE(near(1, 1, 200, 0, 0));
      EXPECT_TRUE(near(3, 1, 0, 200, 0));
      EXPECT_TRUE(near(1, 3, 0, 0, 200));
      EXPECT_TRUE(near(3, 3, 255, 255, 255));
    }
    // Asked back to whole, the same parameters decode the sensor's data.
    ie::IEAskReducedLoad(io->Params(), 0, 0);
    io->LoadFromFile(file);
    ASSERT_FALSE(io->Aborting()) << io->LoadError();
    EXPECT_EQ(image.Width(), 64);
    EXPECT_EQ(image.Height(), 48);
  }
  ie::IEFinalizeRedarAzIO();
}

}  // namespace
