// Loading and saving PNG files through the component's dispatch with the
// real codec: the same pixels from a file, a stream and a memory buffer, and
// as ImageMagick decodes the fixtures; a save read back; parameter reads.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "imaging/formats/registry.h"
#include "imaging/io/iounit.h"
#include "imaging/io/redarazio.h"
#include "imaging/model/iostreams.h"
#include "tests/io/codecs/codecs_fixture.h"
#include "tests/support/externaltools.h"
#include "tests/support/testdata.h"

using namespace ie;

namespace {

std::string DataPath(const std::string& name, const char* format = "png") {
  return testsupport::TestDataFile(std::string("formats/") + format + "/" + name);
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// Colour and alpha of every pixel, as 8-bit RGBA.
std::vector<uint8_t> RGBA(TIEBitmap& b) {
  TIEBitmap copy;
  copy.Assign(&b);
  if (copy.PixelFormat() != ie24RGB) copy.SetPixelFormat(ie24RGB);
  std::vector<uint8_t> out;
  for (int32_t y = 0; y < copy.Height(); ++y)
    for (int32_t x = 0; x < copy.Width(); ++x) {
      const TRGB c = copy.GetPixels_ie24RGB(x, y);
      out.insert(out.end(), {c.r, c.g, c.b,
                             b.HasAlphaChannel() ? b.AlphaChannel()->GetPixels_ie8(x, y) : static_cast<uint8_t>(255)});
    }
  return out;
}

using PNGDispatch = WithCodecs;

TEST_F(PNGDispatch, FileStreamAndBufferGiveTheSamePixelsAsImageMagick) {
  for (const char* name : {"rgb8", "rgba8", "rgba8_interlaced", "palette8_trns", "gray16"}) {
    SCOPED_TRACE(name);
    const std::string path = DataPath(std::string(name) + ".png");
    const std::vector<uint8_t> bytes = ReadBytes(path);
    ASSERT_FALSE(bytes.empty());

    TIEBitmap fromFile, fromStream, fromBuffer;
    auto a = TRedarAzIO::CreateFromBitmap(&fromFile);
    a->LoadFromFile(path, -1);
    EXPECT_FALSE(a->Aborting());
    EXPECT_EQ(a->Params().FileType(), ioPNG);
    auto b = TRedarAzIO::CreateFromBitmap(&fromStream);
    TIEWideFileStream file(path, fmOpenRead);
    b->LoadFromStream(&file);
    EXPECT_FALSE(b->Aborting());
    auto c = TRedarAzIO::CreateFromBitmap(&fromBuffer);
    c->LoadFromBuffer(bytes.data(), static_cast<int64_t>(bytes.size()), 0);
    EXPECT_FALSE(c->Aborting());

    const std::vector<uint8_t> pixels = RGBA(fromFile);
    ASSERT_FALSE(pixels.empty());
    EXPECT_EQ(RGBA(fromStream), pixels);
    EXPECT_EQ(RGBA(fromBuffer), pixels);
    // ImageMagick's 16-bit RGBA decode, high bytes.
    const std::vector<uint8_t> ref = ReadBytes(DataPath(std::string(name) + ".rgba16"));
    ASSERT_EQ(ref.size(), pixels.size() * 2);
    int bad = 0;
    for (size_t i = 0; i < pixels.size() && bad < 3; ++i)
      if (pixels[i] != ref[i * 2]) {
        ++bad;
        ADD_FAILURE() << "sample " << i << ": " << int(pixels[i]) << " vs " << int(ref[i * 2]);
      }
  }
}

// Loads Name, saves it as PNG under a new name and loads that; the pixels
// (alpha included) must come back.
void RoundTrip(const std::string& Name, const std::string& Out) {
  TIEBitmap image;
  auto io = TRedarAzIO::CreateFromBitmap(&image);
  io->LoadFromFile(DataPath(Name + ".png"), -1);
  io->SaveToFile(Out, -1);
  ASSERT_FALSE(io->Aborting());
  TIEBitmap back;
  auto reader = TRedarAzIO::CreateFromBitmap(&back);
  reader->LoadFromFile(Out, -1);
  EXPECT_EQ(RGBA(back), RGBA(image));
}

TEST_F(PNGDispatch, ASavedFileReadsBack) {
  for (const char* name : {"rgb8", "palette8", "gray8"}) {
    SCOPED_TRACE(name);
    RoundTrip(name, (dir.Path() / (std::string(name) + ".png")).string());
  }
}

// The PNG writer's hook passes the image, not its alpha channel, to
// CopyToTIEMask, so the saved alpha is the colours' grey level. Enable when
// the hook passes the alpha channel.
TEST_F(PNGDispatch, AnAlphaChannelSurvivesASave) { RoundTrip("rgba8", (dir.Path() / "rgba8.png").string()); }

TEST_F(PNGDispatch, ParameterReadsCheckTheExtensionAndLeaveTheImage) {
  TIEBitmap image;
  auto io = TRedarAzIO::CreateFromBitmap(&image);
  io->LoadFromFile(DataPath("rgb8.png"), -1);
  const std::vector<uint8_t> pixels = RGBA(image);
  const std::string out = (dir.Path() / "copy.png").string();
  std::filesystem::copy_file(DataPath("rgb8.png"), out);

  // A PNG under a JPEG name: the parameter read checks the extension, the
  // automatic load goes by content.
  const std::string misnamed = (dir.Path() / "photo.jpg").string();
  std::filesystem::copy_file(out, misnamed);
  TIEBitmap untouched(3, 3, ie8g);
  auto params = TRedarAzIO::CreateFromBitmap(&untouched);
  params->ParamsFromFile(out);
  EXPECT_EQ(params->Params().FileType(), ioPNG);
  EXPECT_EQ(params->Params().Width(), image.Width());
  EXPECT_EQ(untouched.Width(), 3);
  params->ParamsFromFile(misnamed);
  EXPECT_EQ(params->Params().FileType(), 0);
  params->LoadFromFileAuto(misnamed);
  EXPECT_EQ(params->Params().FileType(), ioPNG);
  EXPECT_EQ(RGBA(untouched), pixels);
}

// The image of a file loaded from the file, from a stream over it and from
// a copy in memory; all three must be the same, and the file type Id.
std::vector<uint8_t> LoadThreeWays(const std::string& Path, int32_t Id, int32_t& Width) {
  const std::vector<uint8_t> bytes = ReadBytes(Path);
  EXPECT_FALSE(bytes.empty()) << Path;
  TIEBitmap fromFile, fromStream, fromBuffer;
  auto a = TRedarAzIO::CreateFromBitmap(&fromFile);
  a->LoadFromFile(Path, -1);
  auto b = TRedarAzIO::CreateFromBitmap(&fromStream);
  TIEWideFileStream file(Path, fmOpenRead);
  b->LoadFromStream(&file);
  auto c = TRedarAzIO::CreateFromBitmap(&fromBuffer);
  c->LoadFromBuffer(bytes.data(), static_cast<int64_t>(bytes.size()), 0);
  for (TRedarAzIO* io : {a.get(), b.get(), c.get()}) {
    EXPECT_FALSE(io->Aborting());
    EXPECT_EQ(io->Params().FileType(), Id);
  }
  const std::vector<uint8_t> pixels = RGBA(fromFile);
  EXPECT_EQ(RGBA(fromStream), pixels);
  EXPECT_EQ(RGBA(fromBuffer), pixels);
  Width = fromFile.Width();
  return pixels;
}

// Colour samples against an independent tool's 8-bit RGB decode (alpha
// skipped), at most Tolerance apart.
void ExpectRGB(const std::vector<uint8_t>& RGBA, const std::vector<uint8_t>& Ref, int Tolerance) {
  ASSERT_EQ(Ref.size(), RGBA.size() / 4 * 3);
  int bad = 0;
  for (size_t i = 0; i < Ref.size() && bad < 3; ++i) {
    const int got = RGBA[i / 3 * 4 + i % 3];
    if (std::abs(got - Ref[i]) > Tolerance) {
      ++bad;
      ADD_FAILURE() << "sample " << i << ": " << got << " vs " << int(Ref[i]);
    }
  }
}

TEST_F(PNGDispatch, JpegAndTIFFLoadTheSameFromFileStreamAndBuffer) {
  int32_t width = 0;
  // djpeg's decode of the JPEG: a binary PPM, its header three lines.
  const std::vector<uint8_t> jpeg = LoadThreeWays(DataPath("baseline.jpg", "jpeg"), ioJPEG, width);
  std::vector<uint8_t> ppm = ReadBytes(DataPath("baseline.ppm", "jpeg"));
  auto body = ppm.begin();
  for (int lines = 0; lines < 3 && body != ppm.end(); ++body)
    if (*body == '\n') ++lines;
  ppm.erase(ppm.begin(), body);
  ExpectRGB(jpeg, ppm, 1);
  // ImageMagick's 8-bit RGB of the TIFF.
  const std::vector<uint8_t> tiff = LoadThreeWays(DataPath("rgb_lzw.tif", "tiff"), ioTIFF, width);
  ExpectRGB(tiff, ReadBytes(DataPath("rgb_lzw.rgb", "tiff")), 0);
}

}  // namespace
