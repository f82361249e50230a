// The PDF writer: the document's objects and their order, the placement and
// naming of page images, the compressions chosen per image, and our files
// checked by qpdf, pdfinfo and poppler's renderer against the source pixels.
#include <gtest/gtest.h>

#include <regex>

#include "imaging/formats/pdf/pdf.h"
#include "imaging/formats/ps/ps.h"
#include "tests/formats/pspdf/pspdf_util.h"

namespace {

using namespace ie;
using namespace pspdftest;
using namespace refimages;
using bmptest::TProgress;

std::string EncodeOnePage(TIEBitmap& B, TIOParamsVals& P, bool* Aborted = nullptr) {
  TMemoryStream s;
  TProgress pr;
  IEEncodePDF(&s, &B, P, pr.Rec);
  if (Aborted) *Aborted = pr.Aborted();
  return Text(s);
}

std::string Document(std::vector<TIEBitmap*> Pages, TIOParamsVals& P) {
  TMemoryStream s;
  std::unique_ptr<TIEPDFDocument> doc = IECreatePDFDocument(P);
  for (TIEBitmap* b : Pages) {
    TProgress pr;
    IEAddPDFPage(doc.get(), b, P, pr.Rec);
    EXPECT_FALSE(pr.Aborted());
  }
  IEClosePDFDocument(doc.get(), &s, P);
  return Text(s);
}

// The text of object n ("n 0 obj" up to "endobj").
std::string Object(const std::string& Pdf, int n) {
  const std::string head = "\n" + std::to_string(n) + " 0 obj\n";
  const size_t at = Pdf.find(head);
  if (at == std::string::npos) return "";
  const size_t end = Pdf.find("\nendobj\n", at);
  return Pdf.substr(at + head.size(), end - at - head.size());
}

// A 1000 x 500 image on A4: the page's content places it at the top, 595 x
// 297; objects come in the documented order (catalog, resources, image,
// content, page, page tree, information); the header carries the four
// binary bytes; every cross-reference entry is 20 bytes and points at its
// "n 0 obj" line.
TEST(PDFWriter, OnePageLayoutObjectOrderAndCrossReferences) {
  auto b = test::Pattern(1000, 500, ie1g);
  TIOParamsVals P;
  const std::string pdf = EncodeOnePage(*b, P);
  EXPECT_EQ(pdf.substr(0, 15), std::string("%PDF-1.4\n%\xC8\xD2\xF0\xFE\n", 15));
  EXPECT_EQ(Object(pdf, 1), "<< /Type /Catalog\n/Pages 6 0 R\n>>");
  EXPECT_EQ(Object(pdf, 2), "<< /ProcSet [/PDF /ImageB ]\n/XObject << /lm1 3 0 R\n>>\n>>");
  EXPECT_EQ(Object(pdf, 3).rfind("<< /Type /XObject\n/Subtype /Image\n/Length ", 0), 0u);
  EXPECT_EQ(Object(pdf, 4), "<< /Length 32\n>>\nstream\nq\n595 0 0 297 0 545 cm\n/lm1 Do\nQ\nendstream");
  EXPECT_EQ(Object(pdf, 5),
            "<< /Type /Page\n/Resources 2 0 R\n/MediaBox [0 0 595 842 ]\n/Contents 4 0 R\n/Parent 6 0 R\n>>");
  EXPECT_EQ(Object(pdf, 6), "<< /Type /Pages\n/Kids [5 0 R ]\n/Count 1\n>>");
  EXPECT_TRUE(std::regex_match(Object(pdf, 7), std::regex("<< /CreationDate \\(D:\\d{14}\\)\n>>")));

  const size_t xref = pdf.rfind("\nxref\n") + 1;
  const std::string tail = pdf.substr(xref);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(tail, m, std::regex("^xref\n0 8\n")));
  const std::string entries = tail.substr(static_cast<size_t>(m.length(0)), 8 * 20);
  EXPECT_EQ(entries.substr(0, 20), "0000000000 65535 f \n");
  for (int i = 1; i <= 7; ++i) {
    const std::string e = entries.substr(static_cast<size_t>(i) * 20, 20);
    ASSERT_TRUE(std::regex_match(e, std::regex("\\d{10} 00000 n \n"))) << e;
    const size_t off = std::stoul(e.substr(0, 10));
    EXPECT_EQ(pdf.compare(off, std::to_string(i).size() + 7, std::to_string(i) + " 0 obj\n"), 0) << i;
  }
  EXPECT_EQ(tail.substr(tail.find("trailer")), "trailer\n<< /Size 8\n/Root 1 0 R\n/Info 7 0 R\n>>\nstartxref\n" +
                                          std::to_string(xref) + "\n%%EOF\n");
}

// Two pages name their images lm1 and lm2 in the one shared resources
// dictionary; each page's content draws only its own image.
TEST(PDFWriter, PagesShareOneResourcesDictionary) {
  auto a = test::Pattern(10, 10, ie24RGB), b = test::Pattern(10, 20, ie1g);
  TIOParamsVals P;
  const std::string pdf = Document({a.get(), b.get()}, P);
  EXPECT_EQ(Object(pdf, 2), "<< /ProcSet [/PDF /ImageB ]\n/XObject << /lm1 3 0 R\n/lm2 6 0 R\n>>\n>>");
  EXPECT_NE(Object(pdf, 4).find("/lm1 Do"), std::string::npos);
  EXPECT_EQ(Object(pdf, 4).find("/lm2"), std::string::npos);
  EXPECT_NE(Object(pdf, 7).find("/lm2 Do"), std::string::npos);
  EXPECT_EQ(Object(pdf, 7).find("/lm1"), std::string::npos);
  EXPECT_NE(Object(pdf, 5).find("/Resources 2 0 R"), std::string::npos);
  EXPECT_NE(Object(pdf, 8).find("/Resources 2 0 R"), std::string::npos);
  EXPECT_EQ(Object(pdf, 9), "<< /Type /Pages\n/Kids [5 0 R 8 0 R ]\n/Count 2\n>>");
}

// The image dictionary per pixel format and compression: a 1-bit image
// asked for JPEG is Group 3 2-D coded (and the parameters say so); colour
// images asked for run-length or fax coding are stored uncompressed.
TEST(PDFWriter, ImageDictionaryFollowsFormatAndCompression) {
  struct Case {
    TIEPixelFormat Format;
    TIOPDFCompression Asked, After;
    const char* Filter;  // what follows the Length entry
  };
  const Case cases[] = {
      {ie1g, ioPDF_UNCOMPRESSED, ioPDF_UNCOMPRESSED, "/ColorSpace /DeviceGray\n/BitsPerComponent 1\n"},
      {ie1g, ioPDF_RLE, ioPDF_RLE, "/Filter [/RunLengthDecode ]\n/ColorSpace /DeviceGray\n"},
      {ie1g, ioPDF_G4FAX, ioPDF_G4FAX,
       "/Filter /CCITTFaxDecode\n/DecodeParms << /K -1\n/BlackIs1 true\n/Columns 9\n/Rows 5\n/EndOfLine false\n"
       "/Uncompressed true\n/EncodedByteAlign false\n/EndOfBlock false\n>>\n/ColorSpace /DeviceGray\n"},
      {ie1g, ioPDF_JPEG, ioPDF_G3FAX2D, "/Filter /CCITTFaxDecode\n/DecodeParms << /K 1\n"},
      {ie1g, ioPDF_LZW, ioPDF_LZW, "/Filter /LZWDecode\n/ColorSpace /DeviceGray\n"},
      {ie24RGB, ioPDF_RLE, ioPDF_RLE, "/ColorSpace /DeviceRGB\n/BitsPerComponent 8\n/Width 9\n/Height 5\n>>"},
      {ie24RGB, ioPDF_G4FAX, ioPDF_G4FAX, "/ColorSpace /DeviceRGB\n/BitsPerComponent 8\n/Width 9\n"},
      {ie24RGB, ioPDF_G3FAX2D, ioPDF_G3FAX2D, "/ColorSpace /DeviceRGB\n/BitsPerComponent 8\n/Width 9\n"},
      {ie24RGB, ioPDF_LZW, ioPDF_LZW, "/Filter /LZWDecode\n/ColorSpace /DeviceRGB\n/BitsPerComponent 8\n"},
      {ie24RGB, ioPDF_JPEG, ioPDF_JPEG, "/Filter /DCTDecode\n/ColorSpace /DeviceRGB\n/BitsPerComponent 8\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Format) + "/" + std::to_string(c.Asked));
    auto b = test::Pattern(9, 5, c.Format);
    TIOParamsVals P;
    P.SetPDF_Compression(c.Asked);
    const std::string image = Object(EncodeOnePage(*b, P), 3);
    const size_t afterLength = image.find('\n', image.find("/Length ")) + 1;
    EXPECT_EQ(image.compare(afterLength, std::strlen(c.Filter), c.Filter), 0) << image.substr(0, 300);
    EXPECT_EQ(P.PDF_Compression(), c.After);
    EXPECT_EQ(P.BitsPerSample(), c.Format == ie1g ? 1 : 8);
    EXPECT_EQ(P.SamplesPerPixel(), c.Format == ie1g ? 1 : 3);
  }
}

// Information entries appear only when set, in their order, escaped as
// strings; text beyond ASCII goes as UTF-16 with its byte-order mark.
TEST(PDFWriter, InformationDictionaryHoldsTheSetFields) {
  auto b = test::Pattern(4, 4, ie24RGB);
  TIOParamsVals P;
  P.SetPDF_Subject("a(b)");
  P.SetPDF_Producer("Caf\xC3\xA9");
  const std::string info = Object(EncodeOnePage(*b, P), 7);
  static const char kExpected[] = "<< /Subject (a\\(b\\))\n/Producer (\xFE\xFF\0C\0a\0f\0\xE9)\n/CreationDate (D:";
  const std::string expected(kExpected, sizeof kExpected - 1);
  EXPECT_EQ(info.substr(0, expected.size()), expected);
  EXPECT_TRUE(std::regex_match(info.substr(expected.size()), std::regex("\\d{14}\\)\n>>")));
  EXPECT_EQ(info.find("/Title"), std::string::npos);
  EXPECT_EQ(info.find("/Author"), std::string::npos);
}

// qpdf finds no fault in our documents, pdfinfo counts their pages and
// sizes, and poppler renders every lossless page exactly and JPEG pages
// closely.
TEST(PDFWriter, IndependentToolsAcceptAndRenderOurDocuments) {
  if (!HasPoppler() || !HasQpdf()) GTEST_SKIP() << "poppler-utils or qpdf is not installed";
  testsupport::TempDir dir;
  const std::string path = (dir.Path() / "doc.pdf").string();
  struct Case {
    TIEPixelFormat Format;
    TIOPDFCompression Compression;
    int Tolerance;
    TIOJPEGColorspace Space = ioJPEG_YCbCr;
  };
  const Case cases[] = {
      {ie1g, ioPDF_UNCOMPRESSED, 0}, {ie1g, ioPDF_RLE, 0},     {ie1g, ioPDF_G4FAX, 0},
      {ie1g, ioPDF_G3FAX2D, 0},      {ie1g, ioPDF_LZW, 0},     {ie24RGB, ioPDF_UNCOMPRESSED, 0},
      {ie24RGB, ioPDF_LZW, 0},       {ie24RGB, ioPDF_JPEG, 12},
      // Grey JPEG as DeviceGray; CMYK is written as YCbCr.
      {ie24RGB, ioPDF_JPEG, 12, ioJPEG_GRAYLEV}, {ie24RGB, ioPDF_JPEG, 12, ioJPEG_CMYK},
  };
  const int W = 37, H = 23;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Format) + "/" + std::to_string(c.Compression) + "/" + std::to_string(c.Space));
    auto b = c.Compression == ioPDF_JPEG ? Gradient(W, H, c.Space == ioJPEG_GRAYLEV) : test::Pattern(W, H, c.Format, 5);
    TIOParamsVals P;
    P.SetPDF_Compression(c.Compression);
    P.SetJPEG_ColorSpace(c.Space);
    P.SetPDF_PaperWidth(W);
    P.SetPDF_PaperHeight(H);
    Save(path, EncodeOnePage(*b, P));
    EXPECT_EQ(QpdfProblems(path), "");
    EXPECT_EQ(Differences(*b, nullptr, RenderPDF(path), c.Tolerance), 0);
  }
  // Three pages of different images on A4.
  auto p1 = test::Pattern(100, 50, ie1g), p2 = test::Pattern(30, 60, ie24RGB), p3 = Gradient(40, 40);
  TIOParamsVals P;
  P.SetPDF_Compression(ioPDF_G4FAX);
  P.SetPDF_Title("Grid");
  Save(path, Document({p1.get(), p2.get(), p3.get()}, P));
  EXPECT_EQ(QpdfProblems(path), "");
  const std::string info = testsupport::Capture("pdfinfo '" + path + "' 2>&1");
  EXPECT_NE(info.find("Pages:           3\n"), std::string::npos) << info;
  EXPECT_NE(info.find("Page size:       595 x 842 pts (A4)"), std::string::npos) << info;
  EXPECT_NE(info.find("Title:           Grid\n"), std::string::npos) << info;
}

// A page that fails adds nothing; a null handle closes without writing.
TEST(PDFWriter, FailedPagesAddNothing) {
  TIOParamsVals P;
  std::unique_ptr<TIEPDFDocument> doc = IECreatePDFDocument(P);
  TIEBitmap empty;
  TProgress pr;
  IEAddPDFPage(doc.get(), &empty, P, pr.Rec);
  EXPECT_TRUE(pr.Aborted());
  EXPECT_EQ(doc->Objects.Count(), 2);
  EXPECT_TRUE(doc->Pages.empty());
  TMemoryStream s;
  IEClosePDFDocument(nullptr, &s, P);
  EXPECT_EQ(s.Size(), 0);
  // The one-page form writes nothing at all for a page that fails.
  bool aborted = false;
  EXPECT_EQ(EncodeOnePage(empty, P, &aborted), "");
  EXPECT_TRUE(aborted);
}

// Paper has no transparency: pages of pictures with alpha rendered by
// poppler and Ghostscript show the picture over white (a 1-bit picture
// white where it is more than half transparent), not the colours that
// transparent pixels hide. The caller's picture is left as it was.
TEST(PDFWriter, PicturesWithAlphaArePrintedOverWhite) {
  if (!HasPoppler() && !HasGhostscript()) GTEST_SKIP() << "poppler-utils and Ghostscript are not installed";
  testsupport::TempDir dir;
  const int W = 21, H = 9;
  for (const TIEPixelFormat pf : {ie24RGB, ie1g, ie8g}) {
    SCOPED_TRACE(pf);
    auto b = test::Pattern(W, H, pf, 3);
    TIEBitmap* a = b->AlphaChannel();
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) a->SetAlpha(x, y, static_cast<uint8_t>(x < 7 ? 0 : x < 14 ? 100 + 9 * y : 255));
    a->SetFull(false);
    TIEBitmap before(b.get());
    // What the page should show: each pixel over white.
    TIEBitmap shown(W, H, ie24RGB);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const TRGB c = b->GetPixels(x, y);
        const int al = a->GetAlpha(x, y);
        auto over = [&](int v) { return static_cast<uint8_t>((v * al + 255 * (255 - al) + 127) / 255); };
        const bool white = pf == ie1g ? al < 128 || c.r == 255 : false;
        shown.SetPixels_ie24RGB(x, y, pf == ie1g ? (white ? TRGB{255, 255, 255} : TRGB{0, 0, 0})
                                                 : TRGB{over(c.b), over(c.g), over(c.r)});
      }
    TIOParamsVals P;
    P.SetPDF_PaperWidth(W);
    P.SetPDF_PaperHeight(H);
    P.SetPS_PaperWidth(W);
    P.SetPS_PaperHeight(H);
    if (HasPoppler()) {
      const std::string path = (dir.Path() / "alpha.pdf").string();
      Save(path, EncodeOnePage(*b, P));
      EXPECT_EQ(Differences(shown, nullptr, RenderPDF(path), 1), 0) << "poppler";
    }
    if (HasGhostscript()) {
      const std::string path = (dir.Path() / "alpha.ps").string();
      TMemoryStream s;
      TProgress pr;
      IEEncodePS(&s, b.get(), P, pr.Rec);
      Save(path, Text(s));
      const std::vector<TPicture> pages = RenderPS(path, W, H, dir.Path().string());
      ASSERT_EQ(pages.size(), 1u);
      EXPECT_EQ(Differences(shown, nullptr, pages[0], 1), 0) << "Ghostscript";
    }
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) ASSERT_EQ(test::Px(b.get(), x, y), test::Px(&before, x, y));
  }
}

}  // namespace
