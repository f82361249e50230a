// The PostScript writer: the document's comments and page layout, the page
// count patched as pages are added, and every compression rendered back by
// Ghostscript against the source pixels.
#include <gtest/gtest.h>

#include <regex>

#include "imaging/formats/ps/ps.h"
#include "tests/formats/pspdf/pspdf_util.h"

namespace {

using namespace ie;
using namespace pspdftest;
using namespace refimages;
using bmptest::TProgress;

int Count(const std::string& Text, const std::string& Part) {
  int n = 0;
  for (size_t at = Text.find(Part); at != std::string::npos; at = Text.find(Part, at + 1)) ++n;
  return n;
}

std::string EncodeOnePage(TIEBitmap& B, TIOParamsVals& P, bool* Aborted = nullptr) {
  TMemoryStream s;
  TProgress pr;
  IEEncodePS(&s, &B, P, pr.Rec);
  if (Aborted) *Aborted = pr.Aborted();
  return Text(s);
}

// A title is one line of the header, whatever it holds: printable 7-bit
// text as it is; a line break, a byte past 7 bits, a backslash or a
// parenthesis at its start make it a string in parentheses with escapes; a
// long one is cut to keep the line within 255 characters.
TEST(PSWriter, TheTitleStaysOneHeaderLine) {
  struct Case {
    std::string Title, Line;
  } cases[] = {
      {"Three", "%%Title: Three"},
      {"", "%%Title: "},
      {"Evil\r\n%%EndComments\r\n/showpage {} def", "%%Title: (Evil\\015\\012%%EndComments\\015\\012/showpage {} def)"},
      {"(a) b\\c", "%%Title: (\\(a\\) b\\\\c)"},
      {"Caf\xC3\xA9", "%%Title: (Caf\\303\\251)"},
      {std::string(300, 'x'), "%%Title: " + std::string(240, 'x')},
      {std::string(300, '\n'), "%%Title: ("},  // then 59 escapes and ")"
  };
  for (int i = 0; i < 59; ++i) cases[6].Line += "\\012";
  cases[6].Line += ")";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Title.substr(0, 40));
    TMemoryStream s;
    TIOParamsVals P;
    P.SetPS_Title(c.Title);
    IECreatePSDocument(&s, P);
    const std::string header = Text(s);
    EXPECT_EQ(header.rfind("%!PS-Adobe-3.0\r\n%%Creator: RedarAz\r\n" + c.Line + "\r\n%%CreationDate: ", 0), 0u);
    size_t longest = 0;
    for (size_t at = 0, next; at < header.size(); at = next + 2) {
      next = header.find("\r\n", at);
      ASSERT_NE(next, std::string::npos);
      longest = std::max(longest, next - at);
    }
    EXPECT_LE(longest, 255u);
    EXPECT_EQ(Count(header, "\n"), 9);
  }
}

// Three pages: the count on the "%%Pages:" line is patched in place (padded
// to six characters), the pages are numbered 1 to 3, every line ends with
// CR LF and the trailer closes the document.
TEST(PSWriter, ThreePageDocumentCountsAndNumbersItsPages) {
  TMemoryStream s;
  TIOParamsVals P;
  P.SetPS_Title("Three");
  P.SetPS_Compression(ioPS_RLE);
  std::unique_ptr<TIEPSDocument> doc = IECreatePSDocument(&s, P);
  const std::string header = Text(s);
  EXPECT_NE(header.find("%%Pages: 0     \r\n"), std::string::npos);
  for (int i = 0; i < 3; ++i) {
    auto b = test::Pattern(20 + i, 10, i == 1 ? ie1g : ie24RGB, i);
    TProgress pr;
    IEAddPSPage(doc.get(), &s, b.get(), P, pr.Rec);
    EXPECT_FALSE(pr.Aborted());
  }
  IEClosePSDocument(doc.get(), &s);
  const std::string t = Text(s);
  EXPECT_EQ(t.rfind("%!PS-Adobe-3.0\r\n%%Creator: RedarAz\r\n%%Title: Three\r\n%%CreationDate: ", 0), 0u);
  EXPECT_TRUE(std::regex_search(t, std::regex("%%CreationDate: [A-Z][a-z]{2} [A-Z][a-z]{2} \\d\\d \\d\\d:\\d\\d:\\d\\d "
                                              "\\d{4}\r\n%%DocumentData: Clean7Bit\r\n%%LanguageLevel: 2\r\n")));
  EXPECT_NE(t.find("\r\n%%Pages: 3     \r\n%%BoundingBox: 0 0 595 842\r\n%%EndComments\r\n"), std::string::npos);
  EXPECT_EQ(Count(t, "%%Pages:"), 1);
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(Count(t, "%%Page: " + std::to_string(i) + " " + std::to_string(i) + "\r\n"), 1);
  EXPECT_EQ(Count(t, "showpage\r\n"), 3);
  EXPECT_EQ(t.substr(t.size() - 28), "showpage\r\n%%Trailer\r\n%%EOF\r\n");
  EXPECT_EQ(Count(t, "\n"), Count(t, "\r\n"));
  EXPECT_EQ(Count(t, "\r"), Count(t, "\r\n"));
}

// A 1000 x 500 image on A4 is scaled to 595 x 297 at the top of the page;
// the data comment has six spaces after its colon and counts the ASCII85
// characters (not line breaks or the end marker); the fax filters say K -1
// for Group 4 and K 1 for Group 3 2-D.
TEST(PSWriter, PageLayoutDataCommentAndFaxParameters) {
  auto big = test::Pattern(1000, 500, ie1g);
  struct Case {
    TIOPSCompression Compression;
    const char* Source;
  };
  const Case cases[] = {
      {ioPS_RLE, "currentfile /ASCII85Decode filter /RunLengthDecode filter\r\n"},
      {ioPS_G4FAX,
       "currentfile /ASCII85Decode filter << /K -1 /BlackIs1 true /Columns 1000 /Rows 500 /EndOfLine false "
       "/Uncompressed true /EncodedByteAlign false /EndOfBlock false >> /CCITTFaxDecode filter\r\n"},
      {ioPS_G3FAX2D, "currentfile /ASCII85Decode filter << /K 1 /BlackIs1 true /Columns 1000"},
      // JPEG has no 1-bit form: Group 4.
      {ioPS_JPEG, "currentfile /ASCII85Decode filter << /K -1 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Compression);
    TIOParamsVals P;
    P.SetPS_Compression(c.Compression);
    const std::string t = EncodeOnePage(*big, P);
    EXPECT_NE(t.find("%%Page: 1 1\r\n0 842 translate\r\n595 -297 scale\r\n1000 500 1\r\n[ 1000 0 0 500 0 0 ]\r\n" +
                     std::string(c.Source)),
              std::string::npos);
    EXPECT_EQ(P.BitsPerSample(), 1);
    EXPECT_EQ(P.SamplesPerPixel(), 1);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(t, m, std::regex("%%BeginData:      (\\d+) ASCII Bytes\r\nimage\r\n")));
    const size_t start = static_cast<size_t>(m.position(0) + m.length(0));
    const size_t end = t.find("~>\r\n%%EndData\r\n", start);
    ASSERT_NE(end, std::string::npos);
    std::string data = t.substr(start, end - start);
    std::erase(data, '\r');
    std::erase(data, '\n');
    EXPECT_EQ(std::to_string(data.size()), m[1].str());
  }
}

// A grey JPEG page declares one component, the others three; CMYK goes as
// YCbCr and the caller's colour space is kept.
TEST(PSWriter, JpegComponentsFollowTheColourSpace) {
  auto b = Gradient(16, 8);
  struct Case {
    TIOJPEGColorspace Space;
    const char* Decl;
  };
  for (const Case& c : {Case{ioJPEG_YCbCr, "false 3\r\n"}, Case{ioJPEG_GRAYLEV, "false 1\r\n"},
                        Case{ioJPEG_CMYK, "false 3\r\n"}}) {
    TIOParamsVals P;
    P.SetPS_Compression(ioPS_JPEG);
    P.SetJPEG_ColorSpace(c.Space);
    const std::string t = EncodeOnePage(*b, P);
    EXPECT_NE(t.find("/DCTDecode filter\r\n" + std::string(c.Decl) + "%%BeginData:"), std::string::npos) << c.Space;
    EXPECT_EQ(P.JPEG_ColorSpace(), c.Space);
    EXPECT_EQ(P.SamplesPerPixel(), 3);
  }
}

// Ghostscript renders every compression back to the source pixels: exactly
// for run-length and fax data, closely for JPEG (grey JPEG to the grey of
// the source). Paper the image's size makes one point one pixel.
TEST(PSWriter, GhostscriptRendersEveryCompressionToTheSourcePixels) {
  if (!HasGhostscript()) GTEST_SKIP() << "Ghostscript is not installed";
  testsupport::TempDir dir;
  struct Case {
    TIEPixelFormat Format;
    TIOPSCompression Compression;
    int Tolerance;
    TIOJPEGColorspace Space = ioJPEG_YCbCr;
  };
  const Case cases[] = {
      {ie24RGB, ioPS_RLE, 0},  {ie24RGB, ioPS_G4FAX, 0}, {ie1g, ioPS_RLE, 0},
      {ie1g, ioPS_G4FAX, 0},   {ie1g, ioPS_G3FAX2D, 0},  {ie1g, ioPS_JPEG, 0},
      {ie24RGB, ioPS_JPEG, 12},
      // Grey JPEG data hold one component, CMYK is written as YCbCr.
      {ie24RGB, ioPS_JPEG, 12, ioJPEG_GRAYLEV}, {ie24RGB, ioPS_JPEG, 12, ioJPEG_CMYK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Format) + "/" + std::to_string(c.Compression) + "/" + std::to_string(c.Space));
    const int W = 37, H = 23;  // widths that are no multiple of 8
    auto b = c.Compression == ioPS_JPEG && c.Format == ie24RGB ? Gradient(W, H, c.Space == ioJPEG_GRAYLEV) : test::Pattern(W, H, c.Format, 7);
    TIOParamsVals P;
    P.SetPS_Compression(c.Compression);
    P.SetJPEG_ColorSpace(c.Space);
    P.SetPS_PaperWidth(W);
    P.SetPS_PaperHeight(H);
    bool aborted = true;
    const std::string path = (dir.Path() / "page.ps").string();
    Save(path, EncodeOnePage(*b, P, &aborted));
    EXPECT_FALSE(aborted);
    const std::vector<TPicture> pages = RenderPS(path, W, H, dir.Path().string());
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(Differences(*b, nullptr, pages[0], c.Tolerance), 0);
  }
}

// A document of several pages renders page by page, each to its own image.
TEST(PSWriter, GhostscriptRendersEachPageOfADocument) {
  if (!HasGhostscript()) GTEST_SKIP() << "Ghostscript is not installed";
  testsupport::TempDir dir;
  const int W = 24, H = 16;
  TMemoryStream s;
  TIOParamsVals P;
  P.SetPS_PaperWidth(W);
  P.SetPS_PaperHeight(H);
  P.SetPS_Compression(ioPS_G4FAX);
  std::unique_ptr<TIEPSDocument> doc = IECreatePSDocument(&s, P);
  std::vector<std::unique_ptr<TIEBitmap>> pages;
  for (int i = 0; i < 3; ++i) {
    pages.push_back(test::Pattern(W, H, i == 2 ? ie24RGB : ie1g, 10 + i));
    TProgress pr;
    IEAddPSPage(doc.get(), &s, pages.back().get(), P, pr.Rec);
  }
  IEClosePSDocument(doc.get(), &s);
  const std::string path = (dir.Path() / "doc.ps").string();
  Save(path, Text(s));
  const std::vector<TPicture> out = RenderPS(path, W, H, dir.Path().string());
  ASSERT_EQ(out.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Differences(*pages[static_cast<size_t>(i)], nullptr, out[static_cast<size_t>(i)]), 0) << i;
}

// A page that fails (no image, or a document handle that is missing) is not
// written and not counted; closing a null handle writes nothing.
// The document's box ended a point short at the right and the top
// ("0 0 W-1 H-1"), where Ghostscript's bbox device measures a page that the
// picture fills as 0 0 W H; and a page on paper of another size than the
// default declared no media, so viewers showed it on their own paper, cut
// or padded. The box is the paper's now, and such a page gives its size
// (%%PageBoundingBox) and asks for it (setpagedevice); an A4 page, the
// default, stays as it was.
TEST(PSWriter, BoxesAndMediaAreThePapers) {
  auto picture = test::Pattern(60, 30, ie24RGB);
  {
    TIOParamsVals P;
    const std::string t = EncodeOnePage(*picture, P);
    EXPECT_NE(t.find("%%BoundingBox: 0 0 595 842\r\n"), std::string::npos);
    EXPECT_EQ(Count(t, "%%PageBoundingBox"), 0);
    EXPECT_EQ(Count(t, "setpagedevice"), 0);
  }
  TIOParamsVals P;
  P.SetPS_PaperWidth(200);
  P.SetPS_PaperHeight(100);
  const std::string t = EncodeOnePage(*picture, P);
  EXPECT_NE(t.find("%%BoundingBox: 0 0 200 100\r\n"), std::string::npos);
  EXPECT_NE(t.find("%%Page: 1 1\r\n%%PageBoundingBox: 0 0 200 100\r\n%%BeginPageSetup\r\n"
                   "<< /PageSize [200 100] >> setpagedevice\r\n%%EndPageSetup\r\n0 100 translate\r\n"),
            std::string::npos);
  if (!HasGhostscript()) GTEST_SKIP() << "Ghostscript is not installed";
  testsupport::TempDir dir;
  const std::string path = (dir.Path() / "paper.ps").string();
  Save(path, t);
  // The marks, as Ghostscript measures them, fill the box the file gives
  // (to its measure's rounding, some thousandths of a point).
  const std::string bbox = testsupport::Capture("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=bbox '" + path + "' 2>&1");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(bbox, m, std::regex("%%HiResBoundingBox: (\\S+) (\\S+) (\\S+) (\\S+)"))) << bbox;
  const double box[4] = {0, 0, 200, 100};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(std::stod(m[i + 1].str()), box[i], 0.05) << bbox;
  // Rendered on the media the page asks for.
  const std::string ppm = (dir.Path() / "page.ppm").string();
  std::system(("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=ppmraw -r72 -sOutputFile='" + ppm + "' '" + path +
               "' > /dev/null 2>&1")
                  .c_str());
  const TPicture page = ReadPicture(ppm);
  EXPECT_EQ(page.Width, 200);
  EXPECT_EQ(page.Height, 100);
}

TEST(PSWriter, FailedPagesLeaveTheDocumentAsItWas) {
  TMemoryStream s;
  TIOParamsVals P;
  std::unique_ptr<TIEPSDocument> doc = IECreatePSDocument(&s, P);
  const std::string before = Text(s);
  TIEBitmap empty;
  TProgress pr;
  IEAddPSPage(doc.get(), &s, &empty, P, pr.Rec);
  EXPECT_TRUE(pr.Aborted());
  TProgress pr2;
  auto b = test::Pattern(4, 4, ie24RGB);
  IEAddPSPage(nullptr, &s, b.get(), P, pr2.Rec);
  EXPECT_TRUE(pr2.Aborted());
  EXPECT_EQ(Text(s), before);
  IEClosePSDocument(nullptr, &s);
  EXPECT_EQ(Text(s), before);
  // The one-page form writes nothing at all for a page that fails.
  bool aborted = false;
  EXPECT_EQ(EncodeOnePage(empty, P, &aborted), "");
  EXPECT_TRUE(aborted);
}

}  // namespace
