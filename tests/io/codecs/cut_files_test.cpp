// Pictures whose data end early: every reader refuses them. A file cut
// before the read (at 0, 10, 50 and 90 % of its bytes) fails to load with
// a message naming the file and the reason, and so does a stream that ends
// early while it is read (its size says more than it delivers, as a file
// cut by another process during the read), read directly and through the
// buffered reader the file loads use. The whole file still loads.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "imaging/io/formatregistry.h"
#include "imaging/io/redarazio.h"
#include "imaging/model/iostreams.h"
#include "tests/io/codecs/codecs_fixture.h"
#include "tests/support/chunkstream.h"
#include "tests/support/tiffbytes.h"

using namespace ie;

namespace {

using CutFiles = WithCodecs;

std::string CutTestRead(const std::string& Path) {
  std::ifstream f(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

void CutTestWrite(const std::string& Path, const std::string& Bytes) {
  std::ofstream(Path, std::ios::binary).write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
}

// A 96 x 120 picture of gradients and a pattern (no run is long), in Format.
std::unique_ptr<TIEBitmap> Picture(TIEPixelFormat Format) {
  auto picture = std::make_unique<TIEBitmap>(96, 120, ie24RGB);
  TIEBitmap& b = *picture;
  for (int32_t y = 0; y < b.Height(); ++y) {
    auto* p = static_cast<uint8_t*>(b.ScanLine(y));
    for (int32_t x = 0; x < b.Width(); ++x) {
      p[3 * x] = static_cast<uint8_t>(x * 2 + y);
      p[3 * x + 1] = static_cast<uint8_t>(y * 2);
      p[3 * x + 2] = static_cast<uint8_t>((x * 7) ^ (y * 13));
    }
  }
  if (Format != ie24RGB) b.SetPixelFormat(Format);
  return picture;
}

struct TCase {
  const char* Name;  // the file's name: its extension chooses the writer
  TIEPixelFormat Format = ie24RGB;
  std::function<void(TIOParamsVals&)> Options = nullptr;
  std::function<std::string()> Bytes = nullptr;  // a file made by hand instead
};

// An uncompressed grey TIFF whose directory comes before its pixels (as many
// writers place it), so a cut leaves the directory whole and takes rows.
std::string DirectoryFirstTIFF() {
  testsupport::TTiffBytes t;
  const uint32_t W = 96, H = 120;
  const uint32_t strip = 8 + 2 + 12 * 9 + 4;
  t.First(t.Dir(testsupport::TTiffBytes::Grey(W, H, strip)));
  std::string pixels(W * H, '\0');
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<char>(1 + i % 200);
  EXPECT_EQ(t.Add(pixels), strip);
  return t.B;
}

// The file of a case, written by the library (or made by hand).
std::string Written(const std::string& Path, const TCase& C) {
  if (C.Bytes) {
    CutTestWrite(Path, C.Bytes());
    return CutTestRead(Path);
  }
  std::unique_ptr<TIEBitmap> picture = Picture(C.Format);
  auto io = TRedarAzIO::CreateFromBitmap(picture.get());
  if (C.Options) C.Options(io->Params());
  io->SaveToFile(Path);
  EXPECT_FALSE(io->Aborting()) << C.Name;
  return CutTestRead(Path);
}

const std::vector<TCase>& Cases() {
  static const std::vector<TCase> cases = {
      {"plain.bmp"},
      {"runs.bmp", ie8p,
       [](TIOParamsVals& p) {
         p.SetBitsPerSample(8);
         p.SetSamplesPerPixel(1);
         p.SetBMP_Compression(ioBMP_RLE);
       }},
      {"baseline.jpg"},
      {"progressive.jpg", ie24RGB, [](TIOParamsVals& p) { p.SetJPEG_Progressive(true); }},
      {"plain.tif"},
      {"lzw.tif", ie24RGB, [](TIOParamsVals& p) { p.SetTIFF_Compression(ioTIFF_LZW); }},
      {"directory-first.tif", ie24RGB, nullptr, DirectoryFirstTIFF},
      {"picture.png"},
      {"picture.psd"},
      {"picture.gif"},
      {"picture.pcx"},
      {"picture.tga"},
      {"picture.ppm"},
      {"grey.pgm", ie8g},
      {"bilevel.pbm", ie1g},
      {"picture.ico"},
      {"picture.dcx"},
      {"picture.jp2"},
      {"picture.j2k"},
      {"bilevel.wbmp", ie1g},
      {"picture.hdp"},
  };
  return cases;
}

// Before this rule the BMP (and icon) reader loaded a cut file with black
// rows, the JPEG reader with grey ones, and a TIFF cut during the read with
// zero bytes, all with no sign of failure.
TEST_F(CutFiles, ACutFileIsRefusedWithItsReason) {
  for (const TCase& c : Cases()) {
    SCOPED_TRACE(c.Name);
    const std::string path = (dir.Path() / c.Name).string();
    const std::string bytes = Written(path, c);
    ASSERT_GT(bytes.size(), 100u);
    {
      TIEBitmap image;
      auto io = TRedarAzIO::CreateFromBitmap(&image);
      io->LoadFromFile(path);
      ASSERT_FALSE(io->Aborting()) << io->LoadError();
      EXPECT_GT(image.Width(), 0);
      EXPECT_EQ(io->Params().JPEG_WarningTot(), 0);
    }
    const std::string cut = (dir.Path() / ("cut-" + std::string(c.Name))).string();
    for (int percent : {0, 10, 50, 90}) {
      SCOPED_TRACE(percent);
      const size_t n = bytes.size() * static_cast<size_t>(percent) / 100;
      CutTestWrite(cut, bytes.substr(0, n));
      TIEBitmap image;
      auto io = TRedarAzIO::CreateFromBitmap(&image);
      io->LoadFromFile(cut);
      EXPECT_TRUE(io->Aborting());
      EXPECT_EQ(io->LoadError().rfind("Cannot load \"" + cut + "\". ", 0), 0u) << io->LoadError();
    }
  }
}

TEST_F(CutFiles, AStreamThatEndsDuringTheReadIsRefused) {
  for (const TCase& c : Cases()) {
    SCOPED_TRACE(c.Name);
    const std::string bytes = Written((dir.Path() / c.Name).string(), c);
    const std::string name = c.Name;
    const TIEFileFormatInfo* format = IEFileFormatByExtension(name.substr(name.rfind('.')));
    // (HD Photo is listed only when the registry was made with its library
    // found.)
    if (!format && name.ends_with(".hdp")) continue;
    ASSERT_NE(format, nullptr);
    const int32_t type = format->FileType;
    for (int percent : {10, 50, 90, 100}) {
      for (bool buffered : {false, true}) {
        SCOPED_TRACE(std::to_string(percent) + (buffered ? " % buffered" : " %"));
        testsupport::TChunkStream stream(std::vector<uint8_t>(bytes.begin(), bytes.end()), int64_t{1} << 30,
                                         static_cast<int64_t>(bytes.size()) * percent / 100);
        std::unique_ptr<TIEBufferedReadStream> through;
        if (buffered) through = std::make_unique<TIEBufferedReadStream>(&stream, 8192, true);
        TIEBitmap image;
        auto io = TRedarAzIO::CreateFromBitmap(&image);
        io->LoadFromStreamFormat(buffered ? static_cast<TStream*>(through.get()) : &stream, type);
        EXPECT_EQ(io->Aborting(), percent < 100) << io->LoadError();
        if (percent < 100) {
          EXPECT_FALSE(io->LoadError().empty());
        }
      }
    }
  }
}

// A JPEG whose data are whole but lack the end-of-image marker loads, with
// libjpeg's warning counted (what the program's damaged-photo message looks
// at); cut in its coded data it is refused, with the warnings counted too.
TEST_F(CutFiles, AJPEGWithoutItsEndMarkerLoadsWithAWarning) {
  const std::string path = (dir.Path() / "photo.jpg").string();
  std::string bytes = Written(path, TCase{"photo.jpg"});
  ASSERT_EQ(bytes.substr(bytes.size() - 2), "\xFF\xD9");
  CutTestWrite(path, bytes.substr(0, bytes.size() - 2));
  TIEBitmap image;
  auto io = TRedarAzIO::CreateFromBitmap(&image);
  io->LoadFromFile(path);
  EXPECT_FALSE(io->Aborting()) << io->LoadError();
  EXPECT_EQ(image.Height(), 120);
  EXPECT_GT(io->Params().JPEG_WarningTot(), 0);
  CutTestWrite(path, bytes.substr(0, bytes.size() * 3 / 4));
  io->LoadFromFile(path);
  EXPECT_TRUE(io->Aborting());
  EXPECT_GT(io->Params().JPEG_WarningTot(), 0);
}

}  // namespace
