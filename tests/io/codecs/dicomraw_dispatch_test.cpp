// DICOM and camera RAW through input/output: content detection, loading by
// file name, and the DICOM frame count of the page queries.
#include <gtest/gtest.h>

#include <filesystem>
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
  const std::vector<uint8_t> none = bmptest::ReadFile(dng);
  bmptest::TBytesStream s(none);
  IEExtractRAWJpeg(&s, &preview, params, progress);  // no CIFF heaps: nothing
  EXPECT_EQ(preview.Width(), 0);
}

}  // namespace
