// Annotation marks travel in TIFF tag 32932: written by the TIFF writer when
// there are marks, read back into the record by the reader, and the block is
// the same bytes after the round trip; libtiff sees the tag.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "imaging/io/redarazio.h"
#include "tests/io/codecs/codecs_fixture.h"
#include "tests/support/externaltools.h"

using namespace ie;

class AnnotationsInTIFF : public WithCodecs {};

TEST_F(AnnotationsInTIFF, MarksSurviveASaveAndALoad) {
  const std::filesystem::path path = dir.Path() / "annotated.tif";
  std::vector<uint8_t> block;
  {
    TIEBitmap image;
    image.Allocate(40, 30, ie24RGB);
    image.Fill(0xFFFFFF);
    auto io = TRedarAzIO::CreateFromBitmap(&image);
    TIEImagingAnnot* annot = io->Params().ImagingAnnot();
    auto rect = std::make_unique<TIEImagingObject>();
    rect->attrib.uType = ieamFilledRect;
    rect->attrib.lrBounds[2] = 20;
    rect->attrib.lrBounds[3] = 10;
    annot->AddObject(std::move(rect));
    auto text = std::make_unique<TIEImagingObject>();
    text->attrib.uType = ieamTypedText;
    text->attrib.lfFont.lfHeight = 150;
    text->text = "Cut and colour";
    annot->AddObject(std::move(text));
    block = annot->SaveToStandardBuffer();
    io->SaveToFile(path.string(), -1);
    ASSERT_FALSE(io->Aborting());
  }
  TIEBitmap loaded;
  auto io = TRedarAzIO::CreateFromBitmap(&loaded);
  io->LoadFromFile(path.string(), -1);
  ASSERT_FALSE(io->Aborting());
  TIEImagingAnnot* annot = io->Params().ImagingAnnot();
  ASSERT_EQ(annot->ObjectsCount(), 2);
  EXPECT_EQ(annot->GetObject(1)->text, "Cut and colour");
  EXPECT_EQ(annot->SaveToStandardBuffer(), block);
  // Loading again starts from an empty list.
  io->LoadFromFile(path.string(), -1);
  EXPECT_EQ(io->Params().ImagingAnnot()->ObjectsCount(), 2);
  if (testsupport::HasTool("tiffinfo -h")) {
    const std::string info = testsupport::Capture("tiffinfo " + path.string() + " 2>&1");
    EXPECT_NE(info.find("32932"), std::string::npos) << info;
  }
}
