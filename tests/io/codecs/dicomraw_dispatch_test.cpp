// DICOM and camera RAW through input/output: content detection, loading by
// file name, and the DICOM frame count of the page queries.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <atomic>
#include <string>

#include "imaging/io/codechooks.h"
#include "imaging/io/detect.h"
#include "imaging/io/redarazio.h"
#include "tests/formats/bmp/bmptestutil.h"
#include "tests/io/codecs/codecs_fixture.h"

namespace {

using namespace ie;

using DICOMRAWDispatch = WithCodecs;

TEST_F(DICOMRAWDispatch, DetectedAndLoaded) {
  struct {
    std::string Path;
    int32_t Type;
    int Width, Height;
  } cases[] = {{"/usr/lib/python3/dist-packages/pydicom/data/test_files/MR_small.dcm", ioDICOM, 64, 64},
               {bmptest::DataPath("formats/dicom/mf8_rle.dcm"), ioDICOM, 24, 16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path);
    const std::vector<uint8_t> bytes = bmptest::ReadFile(c.Path);
    bmptest::TBytesStream s(bytes);
    EXPECT_EQ(IEDetectStreamFormat(&s), c.Type);
    TIEBitmap b;
    auto io = TRedarAzIO::CreateFromBitmap(&b);
    io->LoadFromFile(c.Path);
    EXPECT_FALSE(io->Aborting());
    EXPECT_EQ(b.Width(), c.Width);
    EXPECT_EQ(b.Height(), c.Height);
  }
  const std::vector<uint8_t> mf = bmptest::ReadFile(bmptest::DataPath("formats/dicom/mf8_sv1.dcm"));
  bmptest::TBytesStream s(mf);
  EXPECT_EQ(IEFormatCountPages(ioDICOM, &s), 3);
}

TEST_F(DICOMRAWDispatch, CameraFileLoadsAsRAW) {
  // A DNG is a TIFF: loading it as a camera file goes through LibRaw.
  const std::string dng = bmptest::DataPath("formats/raw/cfa.dng");
  const std::string path = (dir.Path() / "cfa.nef").string();
  std::filesystem::copy_file(dng, path);
  TIEBitmap b;
  auto io = TRedarAzIO::CreateFromBitmap(&b);
  io->LoadFromFileFormat(path, ioRAW);
  EXPECT_FALSE(io->Aborting());
  EXPECT_EQ(b.Width(), 30);
  EXPECT_EQ(b.Height(), 22);
  TIEBitmap preview;
  TIOParamsVals params;
  TProgressRec progress;
  std::atomic<bool> aborting{false};
  std::string reason;
  progress.Aborting = &aborting;
  progress.FailReason = &reason;
  const std::vector<uint8_t> none = bmptest::ReadFile(dng);
  bmptest::TBytesStream s(none);
  IEExtractRAWJpeg(&s, &preview, params, progress);  // no CIFF heaps: no preview, a failure
  EXPECT_EQ(preview.Width(), 0);
  EXPECT_TRUE(aborting);
  EXPECT_NE(reason.find("no embedded JPEG preview"), std::string::npos) << reason;
}

// Camera files load by their extension, whichever raw extension it is (a
// DNG, RW2, IIQ or ARW was refused by name while the grid read it by
// content); one without its pixel data fails, naming the file and why,
// instead of loading as a uniform picture of the full size.
TEST_F(DICOMRAWDispatch, RawExtensionsLoadAndAFileWithoutPixelsFails) {
  const std::string dng = bmptest::DataPath("formats/raw/cfa.dng");
  for (const char* ext : {".dng", ".rw2", ".iiq", ".arw", ".cr3", ".nrw"}) {
    SCOPED_TRACE(ext);
    const std::string path = (dir.Path() / (std::string("camera") + ext)).string();
    std::filesystem::copy_file(dng, path);
    TIEBitmap b;
    auto io = TRedarAzIO::CreateFromBitmap(&b);
    io->LoadFromFile(path);
    EXPECT_FALSE(io->Aborting()) << io->LoadError();
    EXPECT_EQ(io->Params().FileType(), ioRAW);
    EXPECT_EQ(b.Width(), 30);
    EXPECT_EQ(b.Height(), 22);
  }
  // The same file with its one strip (from byte 4096) blanked.
  std::vector<uint8_t> stub = bmptest::ReadFile(dng);
  ASSERT_GT(stub.size(), 4096u);
  std::fill(stub.begin() + 4096, stub.end(), 0);
  const std::string path = (dir.Path() / "stub.nef").string();
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(stub.data()),
                                              static_cast<std::streamsize>(stub.size()));
  TIEBitmap b;
  auto io = TRedarAzIO::CreateFromBitmap(&b);
  io->LoadFromFile(path);
  EXPECT_TRUE(io->Aborting());
  EXPECT_NE(io->LoadError().find(path), std::string::npos) << io->LoadError();
  EXPECT_NE(io->LoadError().find("holds no pixel data"), std::string::npos) << io->LoadError();
  EXPECT_LE(b.Width(), 1);
}

}  // namespace
