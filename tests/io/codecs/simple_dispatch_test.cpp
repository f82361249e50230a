// The any-map, WBMP, PCX, DCX, Targa and raw pixel codecs through the
// component's dispatch: files saved by extension and loaded back by content,
// the Targa alpha channel, DCX pages inserted and read, raw buffers into a
// bitmap the caller allocated, and the metafile probes in content detection.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/io/detect.h"
#include "imaging/io/ioutils.h"
#include "imaging/io/redarazio.h"
#include "imaging/model/iostreams.h"
#include "tests/io/codecs/codecs_fixture.h"
#include "tests/support/bitmap_patterns.h"

using namespace ie;

namespace {

using SimpleDispatch = WithCodecs;

using ie::test::SameColours;

TEST_F(SimpleDispatch, SavedByExtensionLoadedByContent) {
  struct Case {
    const char* Name;
    int32_t FileType;
    bool Lossless;
  };
  const Case cases[] = {{"a.ppm", ioPXM, true}, {"b.pcx", ioPCX, true}, {"c.tga", ioTGA, true},
                        {"d.wbmp", ioWBMP, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::unique_ptr<TIEBitmap> src = ie::test::Pattern(9, 5, ie24RGB, 2);
    TIEBitmap work;
    work.Assign(src.get());
    auto io = TRedarAzIO::CreateFromBitmap(&work);
    const std::string path = (dir.Path() / c.Name).string();
    io->SaveToFile(path);
    ASSERT_FALSE(io->Aborting());
    TIEBitmap back;
    auto in = TRedarAzIO::CreateFromBitmap(&back);
    in->LoadFromFileAuto(path);
    ASSERT_FALSE(in->Aborting());
    EXPECT_EQ(in->Params().FileType(), c.FileType);
    EXPECT_EQ(back.Width(), 9);
    if (c.Lossless) {
      EXPECT_TRUE(SameColours(back, *src));
    }
  }
}

TEST_F(SimpleDispatch, TargaKeepsTheAlphaChannel) {
  std::unique_ptr<TIEBitmap> src = ie::test::Pattern(6, 4, ie24RGB, 3);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 6; ++x) src->AlphaChannel()->SetPixels_ie8(x, y, static_cast<uint8_t>(40 * x + y));
  auto io = TRedarAzIO::CreateFromBitmap(src.get());
  const std::string path = (dir.Path() / "alpha.tga").string();
  io->SaveToFile(path);
  ASSERT_FALSE(io->Aborting());
  TIEBitmap back;
  auto in = TRedarAzIO::CreateFromBitmap(&back);
  in->LoadFromFile(path);
  ASSERT_FALSE(in->Aborting());
  ASSERT_TRUE(back.HasAlphaChannel());
  EXPECT_EQ(back.AlphaChannel()->GetPixels_ie8(5, 3), 203);
  EXPECT_TRUE(SameColours(back, *src));
}

TEST_F(SimpleDispatch, DCXPagesInsertedAndRead) {
  const std::string path = (dir.Path() / "pages.dcx").string();
  std::unique_ptr<TIEBitmap> pages[] = {ie::test::Pattern(4, 3, ie24RGB, 1), ie::test::Pattern(5, 2, ie24RGB, 2)};
  for (auto& page : pages) {
    auto io = TRedarAzIO::CreateFromBitmap(page.get());
    io->Params().SetDCX_ImageIndex(99);
    io->InsertToFileDCX(path);
    ASSERT_FALSE(io->Aborting());
  }
  EXPECT_EQ(IECountDCXPages(path), 2);
  TIEBitmap back;
  auto in = TRedarAzIO::CreateFromBitmap(&back);
  in->Params().SetDCX_ImageIndex(1);
  in->LoadFromFileDCX(path);
  ASSERT_FALSE(in->Aborting());
  EXPECT_EQ(in->Params().ImageCount(), 2);
  EXPECT_TRUE(SameColours(back, *pages[1]));
}

TEST_F(SimpleDispatch, RawBuffersFillTheCallersBitmap) {
  std::unique_ptr<TIEBitmap> src = ie::test::Pattern(7, 3, ie24RGB, 4);
  auto io = TRedarAzIO::CreateFromBitmap(src.get());
  io->Params().SetBMPRAW_Planes(plPlanar);
  const std::string path = (dir.Path() / "pixels.raw").string();
  io->SaveToFileBMPRAW(path);
  ASSERT_FALSE(io->Aborting());
  TIEBitmap back(7, 3, ie24RGB);
  auto in = TRedarAzIO::CreateFromBitmap(&back);
  in->Params().SetBMPRAW_Planes(plPlanar);
  in->LoadFromFileBMPRAW(path);
  ASSERT_FALSE(in->Aborting());
  EXPECT_TRUE(SameColours(back, *src));
  EXPECT_EQ(in->Params().ImageCount(), 1);
}

TEST_F(SimpleDispatch, MetafilesAreRecognised) {
  std::vector<uint8_t> emf(108, 0);
  emf[0] = 1;
  emf[40] = ' ', emf[41] = 'E', emf[42] = 'M', emf[43] = 'F';
  TMemoryStream s;
  s.Write(emf.data(), static_cast<int64_t>(emf.size()));
  s.SetPosition(0);
  EXPECT_EQ(IEDetectStreamFormat(&s), ioEMF);
}

}  // namespace

namespace {

// The codecs registered after the unit started (as the registry's header
// allows, and as this fixture does): the HD Photo format is listed then and
// its files load by their name, like every other format's.
TEST_F(SimpleDispatch, HDPhotoLoadsByNameWhenTheCodecsCameAfterTheUnit) {
  // The unit started again while no codec is registered (the test program's
  // start registered them before), then the codecs.
  IEUnregisterFormatCodecs();
  IEFinalizeRedarAzIO();
  IEInitializeRedarAzIO();
  ASSERT_EQ(IEFileFormatByExtension("hdp"), nullptr);
  IERegisterFormatCodecs();
  ASSERT_NE(IEFileFormatByExtension("hdp"), nullptr);
  EXPECT_EQ(IEFileFormatByExtension(".WDP")->FileType, ioHDP);
  EXPECT_NE(IEFileFormatMasks(true, false, false).find("*.hdp"), std::string::npos);
  const auto b = ie::test::Pattern(21, 13, ie24RGB);
  const std::string path = (dir.Path() / "photo.hdp").string();
  auto io = TRedarAzIO::CreateFromBitmap(b.get());
  io->SaveToFile(path);
  ASSERT_FALSE(io->Aborting());
  TIEBitmap back;
  auto reader = TRedarAzIO::CreateFromBitmap(&back);
  reader->LoadFromFile(path);
  EXPECT_FALSE(reader->Aborting());
  EXPECT_EQ(back.Width(), 21);
  EXPECT_EQ(reader->Params().FileType(), ioHDP);
}

}  // namespace
