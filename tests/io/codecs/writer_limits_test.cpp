// Every writer asked for a picture it cannot write, over a file that is
// there: an empty picture (0 x 0 pixels), and one of 70,000 x 2 pixels,
// wider than the 16-bit fields of several formats. A refusal raises with a
// reason the caller reads (the exception's text, "Cannot save ...") and
// leaves the old file as it was; a picture the format holds is written and
// reads back at its size. Pages inserted into multi-page files and saves to
// streams refuse the empty picture the same way.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "imaging/io/redarazio.h"
#include "platform/core/exceptions.h"
#include "tests/io/codecs/codecs_fixture.h"

using namespace ie;

namespace {

const std::string kOld = "yesterday's picture";

struct TLimitCase {
  const char* Name;
  const char* Extension;
  int32_t FileType;
  // What the writer says of a picture of 70,000 x 2 ("" when it writes it).
  const char* WideRefusal;
  bool ReadsBack;  // this library reads the format (the written file is read)
  std::function<void(TIOParamsVals&, int32_t, int32_t)> Settings;
};

const TLimitCase kCases[] = {
    {"TIFF", "tif", ioTIFF, "", true, {}},
    {"PNG", "png", ioPNG, "", true, {}},
    {"JPEG", "jpg", ioJPEG, "A JPEG file holds at most 65,500 x 65,500 pixels: the picture is 70,000 x 2", true, {}},
    {"BMP", "bmp", ioBMP, "", true, {}},
    {"OS/2 1.x BMP", "bmp", ioBMP, "An OS/2 1.x bitmap holds at most 65,535 x 65,535 pixels: the picture is 70,000 x 2",
     true, [](TIOParamsVals& P, int32_t, int32_t) { P.SetBMP_Version(ioBMP_BMOS2V1); }},
    {"GIF", "gif", ioGIF, "A GIF file holds at most 65,535 x 65,535 pixels: the picture is 70,000 x 2", true, {}},
    {"PCX", "pcx", ioPCX, "A PCX file holds at most 65,536 x 65,536 pixels: the picture is 70,000 x 2", true, {}},
    {"DCX", "dcx", ioDCX, "A PCX file holds at most 65,536 x 65,536 pixels: the picture is 70,000 x 2", true, {}},
    {"Targa", "tga", ioTGA, "A Targa file holds at most 65,535 x 65,535 pixels: the picture is 70,000 x 2", true, {}},
    {"any-map", "ppm", ioPXM, "", true, {}},
    {"WBMP", "wbmp", ioWBMP, "", true, {}},
    {"icon", "ico", ioICO, "ICO_Sizes asks 70000 x 2 pixels of image 0: an icon's image holds 1 to 256 pixels a side",
     true, [](TIOParamsVals& P, int32_t W, int32_t H) { P.ICO_Sizes[0] = TSize{W, H}; }},
    {"JPEG 2000", "jp2", ioJP2, "", true, {}},
    {"JPEG 2000 code stream", "j2k", ioJ2K, "", true, {}},
    {"PSD", "psd", ioPSD, "A PSD document holds at most 30,000 x 30,000 pixels: the picture is 70,000 x 2", true, {}},
    {"HD Photo", "hdp", ioHDP, "", true, {}},
    {"PostScript", "ps", ioPS, "", false, {}},
    {"PDF", "pdf", ioPDF, "", false, {}},
};

std::string Contents(const std::filesystem::path& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Saves B over Path (holding kOld) with the case's settings; the text of the
// refusal, or "" when it was written.
std::string SaveOver(const TLimitCase& C, TIEBitmap& B, const std::filesystem::path& Path) {
  { std::ofstream(Path, std::ios::binary) << kOld; }
  auto io = TRedarAzIO::CreateFromBitmap(&B);
  if (C.Settings) C.Settings(io->Params(), B.Width(), B.Height());
  try {
    io->SaveToFile(Path.string(), C.FileType);
  } catch (const EWriteError& e) {
    EXPECT_TRUE(io->Aborting());
    EXPECT_EQ(Contents(Path), kOld);
    return e.what();
  }
  EXPECT_FALSE(io->Aborting()) << "a save that failed without saying why";
  return "";
}

using WriterLimits = WithCodecs;

TEST_F(WriterLimits, AnEmptyPictureIsRefusedWithTheReasonAndTheFileStays) {
  for (const TLimitCase& c : kCases) {
    SCOPED_TRACE(c.Name);
    const std::filesystem::path path = dir.Path() / (std::string("old.") + c.Extension);
    TIEBitmap empty;
    const std::string why = SaveOver(c, empty, path);
    EXPECT_EQ(why, "Cannot save \"" + path.string() +
                       "\". The picture is empty (0 x 0 pixels): there is nothing to write.");
    // The same to a stream.
    TMemoryStream stream;
    auto io = TRedarAzIO::CreateFromBitmap(&empty);
    if (c.Settings) c.Settings(io->Params(), 0, 0);
    try {
      io->SaveToStream(&stream, c.FileType);
      ADD_FAILURE() << "not refused";
    } catch (const EWriteError& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot save the image. The picture is empty (0 x 0 pixels): there is nothing to write.");
    }
    EXPECT_TRUE(io->Aborting());
  }
  // Pages inserted into multi-page files.
  const std::pair<const char*, std::function<void(TRedarAzIO&, const std::string&)>> inserts[] = {
      {"tif", [](TRedarAzIO& io, const std::string& f) { io.InsertToFileTIFF(f); }},
      {"gif", [](TRedarAzIO& io, const std::string& f) { io.InsertToFileGIF(f); }},
      {"dcx", [](TRedarAzIO& io, const std::string& f) { io.InsertToFileDCX(f); }},
  };
  for (const auto& [ext, insert] : inserts) {
    SCOPED_TRACE(ext);
    const std::filesystem::path path = dir.Path() / (std::string("pages.") + ext);
    TIEBitmap page(5, 4, ie24RGB);
    page.Fill(0x336699);
    auto first = TRedarAzIO::CreateFromBitmap(&page);
    first->SaveToFile(path.string());
    ASSERT_FALSE(first->Aborting());
    const std::string before = Contents(path);
    TIEBitmap empty;
    auto io = TRedarAzIO::CreateFromBitmap(&empty);
    EXPECT_THROW(insert(*io, path.string()), EWriteError);
    EXPECT_TRUE(io->Aborting());
    EXPECT_EQ(Contents(path), before);
  }
}

TEST_F(WriterLimits, APictureWiderThanTheFormatsFieldsIsRefusedWithTheReasonOrWrittenWhole) {
  TIEBitmap wide(70000, 2, ie24RGB);
  for (int32_t x = 0; x < wide.Width(); ++x) {
    wide.SetPixels_ie24RGB(x, 0, TRGB{static_cast<uint8_t>(x), 40, 200});
    wide.SetPixels_ie24RGB(x, 1, TRGB{90, static_cast<uint8_t>(x >> 8), 10});
  }
  for (const TLimitCase& c : kCases) {
    SCOPED_TRACE(c.Name);
    const std::filesystem::path path = dir.Path() / (std::string("wide.") + c.Extension);
    TIEBitmap picture(&wide);
    const std::string why = SaveOver(c, picture, path);
    if (*c.WideRefusal != '\0') {
      EXPECT_EQ(why, "Cannot save \"" + path.string() + "\". " + c.WideRefusal + ".");
      continue;
    }
    ASSERT_EQ(why, "");
    if (!c.ReadsBack) continue;
    auto params = TRedarAzIO::CreateFromBitmap(&picture);
    params->ParamsFromFileFormat(path.string(), c.FileType);
    EXPECT_EQ(params->Params().Width(), 70000);
    TIEBitmap back;
    auto reader = TRedarAzIO::CreateFromBitmap(&back);
    reader->LoadFromFileFormat(path.string(), c.FileType);
    EXPECT_FALSE(reader->Aborting());
    EXPECT_EQ(back.Width(), 70000);
    EXPECT_EQ(back.Height(), 2);
  }
}

}  // namespace

namespace {

// A page inserted into a file of another kind is refused with the reason and
// the file stays as it was (a page that did not go in is no success).
TEST_F(WriterLimits, APageInsertedIntoAFileOfAnotherKindIsRefusedWithTheReason) {
  const std::pair<const char*, std::function<void(TRedarAzIO&, const std::string&)>> inserts[] = {
      {"tif", [](TRedarAzIO& io, const std::string& f) { io.InsertToFileTIFF(f); }},
      {"gif", [](TRedarAzIO& io, const std::string& f) { io.InsertToFileGIF(f); }},
      {"dcx", [](TRedarAzIO& io, const std::string& f) { io.InsertToFileDCX(f); }},
  };
  const std::string other = "\x89PNG\r\n\x1a\n not a page file";
  for (const auto& [ext, insert] : inserts) {
    SCOPED_TRACE(ext);
    const std::filesystem::path path = dir.Path() / (std::string("other.") + ext);
    { std::ofstream(path, std::ios::binary) << other; }
    TIEBitmap page(5, 4, ie24RGB);
    page.Fill(0x336699);
    auto io = TRedarAzIO::CreateFromBitmap(&page);
    try {
      insert(*io, path.string());
      ADD_FAILURE() << "not refused";
    } catch (const EWriteError& e) {
      EXPECT_NE(std::string(e.what()).find("is no "), std::string::npos) << e.what();
    }
    EXPECT_TRUE(io->Aborting());
    EXPECT_EQ(Contents(path), other);
  }
}

}  // namespace
