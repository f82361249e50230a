// Writers given values outside the usual ones: settings outside their
// values refused by name with the old file kept, versions that a format
// cannot hold at that depth, the widest rows, 16-bit samples, nearly opaque
// pixels, bits in reverse order at 16 bits, and the settings a format has
// that once gave the same file as another (byte order, compression, header
// version, depth, colour space) - each file judged by its pixels with this
// library's reader and outside ones.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/io/ioparamfields.h"
#include "imaging/io/redarazio.h"
#include "tests/io/codecs/codecs_fixture.h"
#include "tests/io/codecs/read_pictures.h"
#include "tests/io/codecs/save_load.h"
#include "tests/support/externaltools.h"

using namespace ie;
using testsupport::Load;
using testsupport::Save;

namespace writervalues {

using WriterValues = WithCodecs;

bool HaveReaders() {
  const std::string missing = testsupport::MissingPictureReader();
  if (!missing.empty()) std::printf("missing: %s (tools/setup.sh installs it)\n", missing.c_str());
  return missing.empty();
}

// A picture of few colours (each kept exactly by 8-bit palettes), W x H.
void FewColours(TIEBitmap& B, int32_t W, int32_t H) {
  B.Allocate(W, H, ie24RGB);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x)
      B.SetPixels_ie24RGB(x, y, TRGB{static_cast<uint8_t>((x * 40) % 256), static_cast<uint8_t>(y * 60 % 256),
                                     static_cast<uint8_t>(((x + y) * 25) % 256)});
}

// 16-bit samples whose low bytes differ from their high bytes.
uint16_t Wide(int32_t x, int32_t y, int32_t c) { return static_cast<uint16_t>(x * 1021 + y * 4093 + c * 257 * 3 + 7); }
void WideGrey(TIEBitmap& B, int32_t W, int32_t H) {
  B.Allocate(W, H, ie16g);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) B.SetPixels_ie16g(x, y, Wide(x, y, 0));
}
void WideColour(TIEBitmap& B, int32_t W, int32_t H) {
  B.Allocate(W, H, ie48RGB);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) B.SetPixels_ie48RGB(x, y, TRGB48{Wide(x, y, 0), Wide(x, y, 1), Wide(x, y, 2)});
}

// Samples of A and B that differ (both 16-bit grey or 48-bit colour).
int32_t WideDifferences(TIEBitmap& A, TIEBitmap& B) {
  if (A.PixelFormat() != B.PixelFormat() || A.Width() != B.Width() || A.Height() != B.Height()) return -1;
  int32_t n = 0;
  for (int32_t y = 0; y < A.Height(); ++y)
    for (int32_t x = 0; x < A.Width(); ++x)
      if (A.PixelFormat() == ie16g) {
        n += A.GetPixels_ie16g(x, y) != B.GetPixels_ie16g(x, y);
      } else {
        const TRGB48 a = A.GetPixels_ie48RGB(x, y), b = B.GetPixels_ie48RGB(x, y);
        n += a.r != b.r || a.g != b.g || a.b != b.b;
      }
  return n;
}

// Pixels of an outside reading that differ from B's colours by more than
// Tolerance (its alpha, when the reading has one, must be Alpha(x, y)).
int32_t RGBDifferences(const testsupport::TRead& R, TIEBitmap& B, int Tolerance = 0,
                       const std::function<int(int32_t, int32_t)>& Alpha = {}) {
  if (!R.Error.empty() || R.Width != B.Width() || R.Height != B.Height()) return -1;
  const int depth = R.Mode == "RGBA" ? 4 : R.Mode == "RGB" ? 3 : 0;
  if (depth == 0 || R.Pixels.size() != static_cast<size_t>(depth) * B.Width() * B.Height()) return -1;
  int32_t n = 0;
  for (int32_t y = 0; y < B.Height(); ++y)
    for (int32_t x = 0; x < B.Width(); ++x) {
      const auto* p = reinterpret_cast<const uint8_t*>(R.Pixels.data()) + (int64_t{y} * B.Width() + x) * depth;
      const TRGB c = B.GetPixels(x, y);
      const int alpha = depth == 4 ? p[3] : 255;
      if (Alpha) {
        n += alpha != Alpha(x, y) || (alpha > 0 && (std::abs(p[0] - c.r) > Tolerance || std::abs(p[1] - c.g) > Tolerance ||
                                                    std::abs(p[2] - c.b) > Tolerance));
        continue;
      }
      n += alpha != 255 || std::abs(p[0] - c.r) > Tolerance || std::abs(p[1] - c.g) > Tolerance ||
           std::abs(p[2] - c.b) > Tolerance;
    }
  return n;
}

// Pixels of A whose colours differ from B's by more than Tolerance.
int32_t ColourDifferences(TIEBitmap& A, TIEBitmap& B, int Tolerance = 0) {
  if (A.Width() != B.Width() || A.Height() != B.Height()) return -1;
  int32_t n = 0;
  for (int32_t y = 0; y < A.Height(); ++y)
    for (int32_t x = 0; x < A.Width(); ++x) {
      const TRGB a = A.GetPixels(x, y), b = B.GetPixels(x, y);
      n += std::abs(a.r - b.r) > Tolerance || std::abs(a.g - b.g) > Tolerance || std::abs(a.b - b.b) > Tolerance;
    }
  return n;
}

std::string Bytes(const std::string& Path) { return testsupport::ReadAll(std::filesystem::path(Path)); }

int32_t ByteAt(const std::string& Bytes, size_t At) {
  return At < Bytes.size() ? static_cast<uint8_t>(Bytes[At]) : -1;
}

// --- Settings outside their values ----------------------------------------------------------

// A setting outside the values its writer has (an enumeration's past its
// last, a version or a paper size the format has not, a depth or a sample
// count of 0 or less) refuses the save with a reason that names the
// setting, and the file saved before stays byte for byte.
TEST_F(WriterValues, ASettingOutsideItsValuesIsRefusedByNameAndTheOldFileKept) {
  struct TCase {
    const char* Extension;
    const char* Setting;
    int64_t Value;
  };
  const TCase cases[] = {
      {"tif", "TIFF_Compression", 50},      {"tif", "TIFF_PhotometInterpret", 30}, {"tif", "TIFF_PlanarConf", 3},
      {"tif", "TIFF_PlanarConf", 0},        {"tif", "TIFF_FillOrder", 7},          {"tif", "TIFF_FillOrder", -1},
      {"tif", "TIFF_ByteOrder", 2},         {"tif", "BitsPerSample", 0},           {"tif", "SamplesPerPixel", 0},
      {"bmp", "BMP_Version", 9},            {"bmp", "BMP_Compression", 9},         {"bmp", "BitsPerSample", -1},
      {"png", "PNG_Filter", 40},            {"png", "BitsPerSample", 0},           {"png", "SamplesPerPixel", -1},
      {"jpg", "JPEG_ColorSpace", 9},        {"jpg", "JPEG_DCTMethod", 9},          {"jpg", "JPEG_CromaSubsampling", 7},
      {"jp2", "J2000_ColorSpace", 9},       {"jp2", "BitsPerSample", 0},           {"j2k", "BitsPerSample", -1},
      {"pcx", "PCX_Compression", 7},        {"pcx", "PCX_Version", 99},            {"pcx", "PCX_Version", 1},
      {"pcx", "PCX_Version", -1},           {"pcx", "BitsPerSample", 0},           {"pcx", "SamplesPerPixel", 0},
      {"gif", "BitsPerSample", 0},          {"gif", "BitsPerSample", -1},          {"tga", "SamplesPerPixel", 0},
      {"pgm", "BitsPerSample", 0},          {"pdf", "PDF_Compression", 9},         {"pdf", "PDF_PaperWidth", 0},
      {"pdf", "PDF_PaperHeight", -100},     {"ps", "PS_Compression", 9},           {"ps", "PS_PaperWidth", 0},
      {"ps", "PS_PaperHeight", -842},
  };
  TIEBitmap b;
  FewColours(b, 24, 16);
  for (const TCase& c : cases) {
    const std::string where = std::string(c.Extension) + " " + c.Setting + "=" + std::to_string(c.Value);
    const std::string path = (dir.Path() / (std::string("old.") + c.Extension)).string();
    ASSERT_EQ(Save(b, path), "") << where;
    const std::string before = Bytes(path);
    const std::string refusal =
        Save(b, path, [&](TIOParamsVals& P) { IEIOParamsFieldByName(c.Setting)->Set(P, TIOParamsValue(c.Value)); });
    EXPECT_NE(refusal.find(c.Setting), std::string::npos) << where << ": " << (refusal.empty() ? "saved" : refusal);
    EXPECT_TRUE(Bytes(path) == before) << where << ": the old file changed";
  }
}

// --- Versions -------------------------------------------------------------------------------

// PCX: versions 0, 2, 3, 4 and 5 are the format's; only version 5 holds 256
// colours and 24-bit colour, so such a picture is written as version 5 and
// the parameters say so; black and white keeps the version asked (but 4,
// which other readers refuse). Every file reads back exactly here and in
// Pillow.
TEST_F(WriterValues, PCXVersionsAreThoseThatHoldThePicture) {
  if (!HaveReaders()) GTEST_SKIP();
  TIEBitmap colour;
  FewColours(colour, 20, 6);
  TIEBitmap mono;
  mono.Allocate(20, 6, ie1g);
  for (int32_t x = 0; x < 20; x += 3) mono.SetPixels_ie1g(x, 2, true);
  struct TCase {
    TIEBitmap* Picture;
    int32_t Bits, Samples;
  };
  const TCase kinds[] = {{&colour, 8, 3}, {&colour, 8, 1}, {&mono, 1, 1}};
  std::string list;
  std::vector<std::pair<TIEBitmap*, std::string>> files;
  for (int32_t version : {0, 2, 3, 4, 5})
    for (const TCase& k : kinds) {
      const std::string where = "version " + std::to_string(version) + ", " + std::to_string(k.Bits) + " x " +
                                std::to_string(k.Samples);
      const std::string path = (dir.Path() / (std::to_string(files.size()) + ".pcx")).string();
      TIEBitmap copy(k.Picture);
      auto io = TRedarAzIO::CreateFromBitmap(&copy);
      io->Params().SetPCX_Version(version);
      io->Params().SetBitsPerSample(k.Bits);
      io->Params().SetSamplesPerPixel(k.Samples);
      io->SaveToFile(path);
      ASSERT_FALSE(io->Aborting()) << where;
      const int32_t expected = k.Bits == 1 && version != 4 ? version : 5;
      EXPECT_EQ(io->Params().PCX_Version(), expected) << where;
      TIEBitmap none;
      auto params = TRedarAzIO::CreateFromBitmap(&none);
      params->ParamsFromFile(path);
      EXPECT_EQ(params->Params().FileType(), ioPCX) << where;
      EXPECT_EQ(params->Params().PCX_Version(), expected) << where;
      EXPECT_EQ(ColourDifferences(*Load(path), *k.Picture), 0) << where << " (this library)";
      list += "pillow\t" + path + "\n";
      files.emplace_back(k.Picture, where);
    }
  const auto reads = testsupport::ReadAll(list);
  ASSERT_EQ(reads.size(), files.size());
  for (size_t i = 0; i < reads.size(); ++i)
    EXPECT_EQ(RGBDifferences(reads[i], *files[i].first), 0) << files[i].second << " (Pillow): " << reads[i].Error;
}

// The blocks of a GIF file after its header and colour table: the labels of
// its extensions (0xF9, 0xFE ...) and 0x2C for each image, in order.
std::vector<int> GIFBlocks(const std::string& Bytes) {
  std::vector<int> out;
  size_t at = 13;
  if (Bytes.size() < 13) return out;
  if (ByteAt(Bytes, 10) & 0x80) at += size_t{3} << ((ByteAt(Bytes, 10) & 7) + 1);
  auto skipSubBlocks = [&] {
    while (at < Bytes.size() && Bytes[at] != 0) at += 1 + static_cast<uint8_t>(Bytes[at]);
    ++at;
  };
  while (at < Bytes.size()) {
    const int b = ByteAt(Bytes, at++);
    if (b == 0x21) {
      out.push_back(ByteAt(Bytes, at++));
      skipSubBlocks();
    } else if (b == 0x2C) {
      out.push_back(0x2C);
      const int packed = ByteAt(Bytes, at + 8);
      at += 9;
      if (packed & 0x80) at += size_t{3} << ((packed & 7) + 1);
      ++at;  // the code size
      skipSubBlocks();
    } else {
      break;
    }
  }
  return out;
}

// GIF: GIF87a and GIF89a are the versions. A GIF87a file holds no block of
// GIF89a (a control extension, a comment): a frame that needs one
// (transparency, a delay) makes the file GIF89a, and the parameters say so;
// a frame inserted with transparency turns the file into GIF89a. Any other
// version is refused by name, the old file kept.
TEST_F(WriterValues, GIF87aFilesHoldNoGIF89aBlocks) {
  TIEBitmap b;
  FewColours(b, 12, 8);
  const std::string path = (dir.Path() / "a.gif").string();
  {
    TIEBitmap copy(&b);
    auto io = TRedarAzIO::CreateFromBitmap(&copy);
    io->Params().SetGIF_Version("GIF87a");
    io->SaveToFile(path);
    ASSERT_FALSE(io->Aborting());
    EXPECT_EQ(io->Params().GIF_Version(), "GIF87a");
  }
  std::string bytes = Bytes(path);
  EXPECT_EQ(bytes.substr(0, 6), "GIF87a");
  EXPECT_EQ(GIFBlocks(bytes), std::vector<int>{0x2C});
  const auto back = Load(path);
  ASSERT_EQ(back->Width(), 12);
  EXPECT_TRUE(back->GetPixels(5, 3) == b.GetPixels(5, 3));

  // A frame with transparency inserted: the file becomes GIF89a.
  TIEBitmap holed;
  DottedGifFrame(holed, 12, 8, TRGB{200, 10, 10}, true);
  {
    TIEBitmap copy(&holed);
    auto io = TRedarAzIO::CreateFromBitmap(&copy);
    io->Params().SetGIF_ImageIndex(1);
    EXPECT_EQ(io->InsertToFileGIF(path), 2);
  }
  bytes = Bytes(path);
  EXPECT_EQ(bytes.substr(0, 6), "GIF89a");

  // Transparency or a delay asked with GIF87a: the file is GIF89a.
  for (const bool delay : {false, true}) {
    TIEBitmap copy(delay ? &b : &holed);
    auto io = TRedarAzIO::CreateFromBitmap(&copy);
    io->Params().SetGIF_Version("GIF87a");
    if (delay) io->Params().SetGIF_DelayTime(20);
    io->SaveToFile(path);
    ASSERT_FALSE(io->Aborting());
    EXPECT_EQ(Bytes(path).substr(0, 6), "GIF89a") << delay;
    EXPECT_EQ(io->Params().GIF_Version(), "GIF89a") << delay;
  }

  const std::string before = Bytes(path);
  for (const char* version : {"GIF99z", "", "gif89a", "GIF89"}) {
    const std::string refusal = Save(b, path, [&](TIOParamsVals& P) { P.SetGIF_Version(version); });
    EXPECT_NE(refusal.find("GIF_Version"), std::string::npos) << version << ": " << refusal;
    EXPECT_TRUE(Bytes(path) == before) << version;
  }
}

// --- The widest PCX rows --------------------------------------------------------------------

// A PCX row's byte count is 16 bits and even: 65,534 pixels at 8 bits and
// more, 65,536 at one bit. A wider picture is refused, the old file kept;
// the widest are read back.
TEST_F(WriterValues, PCXRowsHoldTheirByteCount) {
  const std::string path = (dir.Path() / "wide.pcx").string();
  TIEBitmap small;
  FewColours(small, 4, 4);
  ASSERT_EQ(Save(small, path), "");
  const std::string before = Bytes(path);
  TIEBitmap b;
  FewColours(b, 65535, 1);
  for (const int32_t bits : {8, 24}) {
    const std::string refusal = Save(b, path, [&](TIOParamsVals& P) {
      P.SetBitsPerSample(8);
      P.SetSamplesPerPixel(bits / 8);
    });
    EXPECT_NE(refusal.find("65,534"), std::string::npos) << bits << ": " << refusal;
    EXPECT_TRUE(Bytes(path) == before) << bits;
  }
  TIEBitmap widest;
  FewColours(widest, 65534, 1);
  ASSERT_EQ(Save(widest, path), "");
  auto back = Load(path);
  ASSERT_EQ(back->Width(), 65534);
  EXPECT_TRUE(back->GetPixels(65533, 0) == widest.GetPixels(65533, 0));
  TIEBitmap mono;
  mono.Allocate(65536, 1, ie1g);
  mono.SetPixels_ie1g(65535, 0, true);
  ASSERT_EQ(Save(mono, path, [](TIOParamsVals& P) { P.SetBitsPerSample(1), P.SetSamplesPerPixel(1); }), "");
  back = Load(path, true);
  ASSERT_EQ(back->Width(), 65536);
  EXPECT_TRUE(back->GetPixels_ie1g(65535, 0));
  EXPECT_FALSE(back->GetPixels_ie1g(65534, 0));
}

// --- 16-bit samples -------------------------------------------------------------------------

// 16-bit grey and 48-bit colour saved with 16 bits a sample keep every
// sample (PGM and PPM, JPEG 2000 file and code stream): the any-maps as this
// library reads them, every file as Pillow (grey) or ImageMagick (colour)
// reads it; the caller's picture keeps its format.
TEST_F(WriterValues, SixteenBitSamplesAreWrittenAtSixteenBits) {
  if (!HaveReaders()) GTEST_SKIP();
  const int32_t W = 40, H = 5;
  TIEBitmap grey, colour;
  WideGrey(grey, W, H);
  WideColour(colour, W, H);
  std::string list;
  std::vector<std::string> greyFiles;
  for (const char* ext : {"pgm", "ppm", "jp2", "j2k"})
    for (TIEBitmap* picture : {&grey, &colour}) {
      const bool isGrey = picture == &grey;
      const std::string where = std::string(ext) + (isGrey ? " grey" : " colour");
      const std::string path = (dir.Path() / ((isGrey ? "g." : "c.") + std::string(ext))).string();
      TIEBitmap mine(picture);
      auto io = TRedarAzIO::CreateFromBitmap(&mine);
      io->Params().SetBitsPerSample(16);
      io->Params().SetSamplesPerPixel(isGrey ? 1 : 3);
      if (isGrey) io->Params().SetJ2000_ColorSpace(ioJ2000_GRAYLEV);
      io->SaveToFile(path);
      ASSERT_FALSE(io->Aborting()) << where;
      EXPECT_EQ(mine.PixelFormat(), picture->PixelFormat()) << where << ": the caller's picture was converted";
      EXPECT_EQ(io->Params().BitsPerSample(), 16) << where;
      if (ext[0] == 'p') {
        EXPECT_EQ(WideDifferences(*Load(path, true), *picture), 0) << where << " (this library)";
      }
      if (isGrey) {
        list += "pillow\t" + path + "\n";
        greyFiles.push_back(where);
        continue;
      }
      // ImageMagick's samples, 16 bits each, big-endian.
      const std::string samples = testsupport::Capture("convert '" + path + "' -depth 16 -endian MSB rgb:- 2>/dev/null");
      ASSERT_EQ(samples.size(), size_t{6} * W * H) << where << " (ImageMagick)";
      int32_t wrong = 0;
      for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x)
          for (int32_t c = 0; c < 3; ++c) {
            const size_t at = 2 * (size_t{3} * (y * W + x) + c);
            wrong += (static_cast<uint8_t>(samples[at]) << 8 | static_cast<uint8_t>(samples[at + 1])) != Wide(x, y, c);
          }
      EXPECT_EQ(wrong, 0) << where << " (ImageMagick)";
    }
  const auto reads = testsupport::ReadAll(list);
  ASSERT_EQ(reads.size(), greyFiles.size());
  for (size_t i = 0; i < reads.size(); ++i) {
    SCOPED_TRACE(greyFiles[i] + " (Pillow)");
    ASSERT_EQ(reads[i].Error, "");
    ASSERT_EQ(reads[i].Mode, "I16");
    int32_t wrong = 0;
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) {
        uint16_t v;
        std::memcpy(&v, reads[i].Pixels.data() + 2 * (y * W + x), 2);
        wrong += v != Wide(x, y, 0);
      }
    EXPECT_EQ(wrong, 0);
  }
}

// Bits in reverse order in every byte (fill order 2) at 16 bits a sample,
// uncompressed, read back as written.
TEST_F(WriterValues, SixteenBitTIFFOfFillOrder2ReadsBack) {
  TIEBitmap grey, colour;
  WideGrey(grey, 9, 4);
  WideColour(colour, 9, 4);
  for (TIEBitmap* picture : {&grey, &colour}) {
    const std::string path = (dir.Path() / "f2.tif").string();
    ASSERT_EQ(Save(*picture, path,
                   [&](TIOParamsVals& P) {
                     P.SetTIFF_FillOrder(2);
                     P.SetBitsPerSample(16);
                     P.SetSamplesPerPixel(picture == &grey ? 1 : 3);
                     P.SetTIFF_PhotometInterpret(picture == &grey ? ioTIFF_BLACKISZERO : ioTIFF_RGB);
                   }),
              "");
    const auto back = Load(path, true);
    EXPECT_EQ(WideDifferences(*back, *picture), 0) << (picture == &grey ? "grey" : "colour");
  }
}

// --- Nearly opaque pixels -------------------------------------------------------------------

// Formats of one bit of transparency (GIF, a PNG palette, icons of 4 and 8
// bits) show a pixel of alpha 128 and more and hide one below, as this
// library and Pillow read them.
TEST_F(WriterValues, OneBitTransparencyTakesTheMiddle) {
  if (!HaveReaders()) GTEST_SKIP();
  const uint8_t alphas[] = {0, 1, 64, 127, 128, 129, 200, 254, 255, 255};
  const int32_t W = 10, H = 2;
  TIEBitmap b;
  b.Allocate(W, H, ie24RGB);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      b.SetPixels_ie24RGB(x, y, y == 0 ? TRGB{0, 0, 255} : TRGB{255, 255, 255});
      b.AlphaChannel()->SetPixels_ie8(x, y, alphas[x]);
    }
  b.AlphaChannel()->SetFull(false);
  const auto shown = [&](int32_t x, int32_t) { return alphas[x] >= 128 ? 255 : 0; };
  struct TCase {
    const char* Name;
    const char* Extension;
    std::function<void(TIOParamsVals&)> Setup;
  };
  const TCase cases[] = {
      {"GIF", "gif", {}},
      {"PNG palette", "png", [](TIOParamsVals& P) { P.SetSamplesPerPixel(1), P.SetBitsPerSample(8); }},
      {"icon 8-bit", "ico", [&](TIOParamsVals& P) { P.ICO_Sizes[0] = TSize{W, H}, P.ICO_BitCount[0] = 8; }},
      {"icon 4-bit", "ico", [&](TIOParamsVals& P) { P.ICO_Sizes[0] = TSize{W, H}, P.ICO_BitCount[0] = 4; }},
  };
  std::string list;
  for (const TCase& c : cases) {
    const std::string path = (dir.Path() / (std::string(c.Name).substr(0, 4) + c.Extension + "." + c.Extension)).string();
    ASSERT_EQ(Save(b, path, c.Setup), "") << c.Name;
    const auto back = Load(path);
    ASSERT_EQ(back->Width(), W) << c.Name;
    int32_t wrong = 0;
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) {
        const int alpha = back->HasAlphaChannel() ? back->AlphaChannel()->GetPixels_ie8(x, y) : 255;
        wrong += alpha != shown(x, y) || (alpha > 0 && !(back->GetPixels(x, y) == b.GetPixels(x, y)));
      }
    EXPECT_EQ(wrong, 0) << c.Name << " (this library)";
    list += "pillow\t" + path + "\n";
  }
  const auto reads = testsupport::ReadAll(list);
  ASSERT_EQ(reads.size(), std::size(cases));
  for (size_t i = 0; i < reads.size(); ++i)
    EXPECT_EQ(RGBDifferences(reads[i], b, 0, shown), 0) << cases[i].Name << " (Pillow): " << reads[i].Error;
}

// --- Parameters of a WBMP file --------------------------------------------------------------

TEST_F(WriterValues, ParamsFromFileReadsAWBMPFile) {
  TIEBitmap b;
  FewColours(b, 21, 7);
  const std::string path = (dir.Path() / "a.wbmp").string();
  ASSERT_EQ(Save(b, path), "");
  TIEBitmap none;
  auto io = TRedarAzIO::CreateFromBitmap(&none);
  io->ParamsFromFile(path);
  EXPECT_EQ(io->Params().FileType(), ioWBMP);
  EXPECT_EQ(io->Params().Width(), 21);
  EXPECT_EQ(io->Params().Height(), 7);
  // A file of another format under the name is still no WBMP.
  ASSERT_EQ(Save(b, path, {}, ioPNG), "");
  io->ParamsFromFile(path);
  EXPECT_EQ(io->Params().FileType(), 0);
}

// --- Settings the formats have --------------------------------------------------------------

// Each of these settings makes the file it names, which this library and
// Pillow read as the picture: a big-endian TIFF, a run-length Targa of
// 32-bit pixels, a BMP of the version 4 header, a 16-bit BMP (5 bits a
// colour), 8-bit TIFF samples of a 48-bit picture, a JP2 of YCbCr
// components.
TEST_F(WriterValues, SettingsTheFormatHasAreWritten) {
  if (!HaveReaders()) GTEST_SKIP();
  TIEBitmap b, holed, wide;
  FewColours(b, 24, 16);
  FewColours(holed, 24, 16);
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 24; ++x) holed.AlphaChannel()->SetPixels_ie8(x, y, static_cast<uint8_t>(x * 11));
  holed.AlphaChannel()->SetFull(false);
  WideColour(wide, 24, 16);
  TIEBitmap wide8(&wide);
  wide8.SetPixelFormat(ie24RGB);
  TIEBitmap five(&b);  // the colours 5 bits keep
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 24; ++x) {
      const TRGB c = b.GetPixels(x, y);
      auto f = [](uint8_t v) { return static_cast<uint8_t>((v >> 3) << 3 | v >> 5); };
      five.SetPixels_ie24RGB(x, y, TRGB{f(c.b), f(c.g), f(c.r)});
    }
  struct TCase {
    const char* Name;
    const char* Extension;
    TIEBitmap* Picture;
    TIEBitmap* Expected;
    std::function<void(TIOParamsVals&)> Setup;
    std::function<bool(const std::string&)> FileHolds;
    int Tolerance;
    const char* Reader = "pillow";  // (Pillow 9 shows a JP2's YCbCr components as they are: OpenJPEG's decoder)
  };
  const TCase cases[] = {
      {"TIFF big-endian", "tif", &b, &b, [](TIOParamsVals& P) { P.SetTIFF_ByteOrder(ioBigEndian); },
       [](const std::string& F) { return F.substr(0, 4) == std::string("MM\0*", 4); }, 0},
      {"TIFF big-endian 48-bit", "tif", &wide, &wide8,
       [](TIOParamsVals& P) { P.SetTIFF_ByteOrder(ioBigEndian), P.SetBitsPerSample(16); },
       [](const std::string& F) { return F.substr(0, 2) == "MM"; }, 1},
      {"Targa run-length at 32 bits", "tga", &holed, &holed, [](TIOParamsVals& P) { P.SetTGA_Compressed(true); },
       [](const std::string& F) { return ByteAt(F, 2) == 10 && ByteAt(F, 16) == 32; }, 0},
      {"BMP version 4 header", "bmp", &b, &b, [](TIOParamsVals& P) { P.SetBMP_Version(ioBMP_BM); },
       [](const std::string& F) { return ByteAt(F, 14) == 108; }, 0},
      {"BMP 16 bits", "bmp", &b, &five, [](TIOParamsVals& P) { P.SetBitsPerSample(5), P.SetSamplesPerPixel(3); },
       [](const std::string& F) { return ByteAt(F, 28) == 16; }, 1},
      {"TIFF 8 bits of a 48-bit picture", "tif", &wide, &wide8, [](TIOParamsVals& P) { P.SetBitsPerSample(8); },
       [](const std::string& F) { return F.size() < 24 * 16 * 4; }, 1},
      {"JP2 YCbCr", "jp2", &b, &b, [](TIOParamsVals& P) { P.SetJ2000_ColorSpace(ioJ2000_YCbCr); },
       [](const std::string& F) { return F.find(std::string("colr\x01\x00\x00\x00\x00\x00\x12", 11)) != std::string::npos; },
       3, "opj"},
  };
  std::string list;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const TCase& c = cases[i];
    const std::string path = (dir.Path() / (std::to_string(i) + "." + c.Extension)).string();
    TIEBitmap copy(c.Picture);
    auto io = TRedarAzIO::CreateFromBitmap(&copy);
    c.Setup(io->Params());
    io->SaveToFile(path);
    ASSERT_FALSE(io->Aborting()) << c.Name;
    EXPECT_TRUE(c.FileHolds(Bytes(path))) << c.Name;
    // The parameters after the save are the file's.
    TIEBitmap none;
    auto params = TRedarAzIO::CreateFromBitmap(&none);
    params->ParamsFromFile(path);
    for (const char* f : {"TIFF_ByteOrder", "TGA_Compressed", "BMP_Version", "BitsPerSample", "J2000_ColorSpace"}) {
      const TIOParamsField* field = IEIOParamsFieldByName(f);
      EXPECT_TRUE(field->Get(params->Params()) == field->Get(io->Params())) << c.Name << ": " << f;
    }
    auto back = std::make_unique<TIEBitmap>();
    auto reader = TRedarAzIO::CreateFromBitmap(back.get());
    reader->Params().SetBMP_HandleTransparency(true);
    reader->LoadFromFile(path);
    EXPECT_EQ(ColourDifferences(*back, *c.Expected, c.Tolerance), 0) << c.Name << " (this library)";
    list += std::string(c.Reader) + "\t" + path + "\n";
  }
  const auto reads = testsupport::ReadAll(list);
  ASSERT_EQ(reads.size(), std::size(cases));
  for (size_t i = 0; i < reads.size(); ++i) {
    const TCase& c = cases[i];
    std::function<int(int32_t, int32_t)> alpha;
    if (c.Picture == &holed) alpha = [&](int32_t x, int32_t y) { return holed.AlphaChannel()->GetPixels_ie8(x, y); };
    EXPECT_EQ(RGBDifferences(reads[i], *c.Expected, c.Tolerance, alpha), 0) << c.Name << " (" << c.Reader << "): " << reads[i].Error;
  }
}

}  // namespace writervalues
