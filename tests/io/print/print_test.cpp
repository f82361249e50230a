// Printing of one image: placement in inches on a page (checked on pages kept
// as bitmaps and on PDF files rendered by poppler's pdftoppm), the page
// preview, the settings record's three forms, the print log and the dialog
// launcher's refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <vector>

#include "imaging/io/printparams.h"
#include "imaging/io/redarazio.h"
#include "imaging/model/iebitmap.h"
#include "platform/core/streams.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/services/extctrls.h"
#include "platform/services/printers.h"
#include "platform/services/uiservices.h"
#include "tests/support/externaltools.h"
#include "tests/support/failingfiles.h"

namespace ie {
namespace {

namespace fs = std::filesystem;

// Edges are pixel indices with both ends inside the box, so a width is r - l + 1. The default box
// (l 0, r -1) is empty and gives width 0 by the same formula.
struct Box {
  int l = 0, t = 0, r = -1, b = -1;  // inclusive; r < l when empty
  bool Empty() const { return r < l; }
};

// The bounding box of the pixels that are clearly not white (the image's red;
// the preview's silver frame is left out as light).
template <typename Px>
Box DarkBox(int w, int h, Px px) {
  // Starts inside out: l and t lie past the last pixel, r and b before the first one, so the first
  // pixel that matches sets all four edges through min and max.
  Box bx{w, h, -1, -1};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t r, g, b;
      px(x, y, r, g, b);
      // Silver (192 in each channel) and white fail the green test, and black fails the red one.
      // Blue is not looked at.
      if (g < 128 && r > 128) {
        bx.l = std::min(bx.l, x), bx.t = std::min(bx.t, y), bx.r = std::max(bx.r, x), bx.b = std::max(bx.b, y);
      }
    }
  // With no match l is still w, and r - l + 1 would be -w; the default box gives callers one plain
  // form of empty.
  if (bx.r < 0) bx = Box{};
  return bx;
}

// Reads a page kept as a bitmap. Pixels are stored blue, green, red, and the step is taken from
// the bitmap's own depth, so pages of 24 and of 32 bits both work.
Box DarkBox(const TBitmap& page) {
  const int bpp = page.BitsPerPixel() / 8;
  return DarkBox(page.Width(), page.Height(), [&](int x, int y, uint8_t& r, uint8_t& g, uint8_t& b) {
    const uint8_t* p = page.ScanLine(y) + x * bpp;
    b = p[0], g = p[1], r = p[2];
  });
}

// A red image of w x h pixels at dpi.
struct RedImage {
  // The I/O object works on this bitmap through its address, so bmp is declared before io: it is
  // built first and destroyed last.
  TIEBitmap bmp;
  std::unique_ptr<TRedarAzIO> io;
  RedImage(int w, int h, int dpi) : bmp(w, h, ie24RGB) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) bmp.SetPixels_ie24RGB(x, y, TRGB{0, 0, 255});
    io = TRedarAzIO::CreateFromBitmap(&bmp);
    // 0 is a value the cases use too: the image then has no resolution of its own, and its size in
    // inches follows the device's.
    io->Params().SetDpiX(dpi);
    io->Params().SetDpiY(dpi);
  }
};

// A printer of one memory device: 8.5 x 11 inches at Dpi, all printable.
struct MemoryPrinter {
  // Not owned: the device belongs to the printer below, through the list moved into it. The
  // pointer is kept to reach the pages and holds only while that printer lives.
  TMemoryPrinterDevice* dev;
  std::unique_ptr<TPrinter> printer;
  explicit MemoryPrinter(int dpi) {
    // Multiplies before halving, since 17 / 2 alone would be 8 in integers: at 100 dpi the page is
    // 850 x 1100 pixels, at 600 dpi 5100 x 6600.
    auto d = std::make_unique<TMemoryPrinterDevice>("memory", dpi, dpi * 17 / 2, dpi * 11);
    dev = d.get();
    // Filled by push_back because a braced list would have to copy its elements, and a unique_ptr
    // cannot be copied.
    std::vector<std::unique_ptr<TPrinterDevice>> list;
    list.push_back(std::move(d));
    printer = std::make_unique<TPrinter>(std::move(list));
  }
};

// The horizontal position stands before the vertical one here, while PrintImage takes the vertical
// one first; the calls below swap them.
struct PlaceCase {
  const char* name;
  TIESize size;
  TIEHorizontalPos h;
  TIEVerticalPos v;
  int imageDpi;
  double expX, expY, expW, expH;  // inches
};

// 200 x 100 pixels on 8.5 x 11 inches, margins left 1, top 1, right 0.5,
// bottom 2 (area 7 x 8 inches at (1, 1)); the printer at 100 dpi.
const PlaceCase kPlaces[] = {
    {"fit centre", iesFITTOPAGE, iehpCENTER, ievpCENTER, 50, 1, 1 + (8 - 3.5) / 2, 7, 3.5},
    {"fit bottom right", iesFITTOPAGE, iehpRIGHT, ievpBOTTOM, 50, 1, 9 - 3.5, 7, 3.5},
    {"normal top left", iesNORMAL, iehpLEFT, ievpTOP, 50, 1, 1, 4, 2},
    {"normal centre", iesNORMAL, iehpCENTER, ievpCENTER, 50, 1 + 1.5, 1 + 3, 4, 2},
    {"normal right bottom", iesNORMAL, iehpRIGHT, ievpBOTTOM, 50, 8 - 4, 9 - 2, 4, 2},
    {"normal, resolution 0 reads the device's", iesNORMAL, iehpLEFT, ievpTOP, 0, 1, 1, 2, 1},
    {"stretch", iesFITTOPAGESTRETCH, iehpLEFT, ievpTOP, 50, 1, 1, 7, 8},
    {"specified top right", iesSPECIFIEDSIZE, iehpRIGHT, ievpTOP, 50, 8 - 3, 1, 3, 2.5},
    {"specified left centre", iesSPECIFIEDSIZE, iehpLEFT, ievpCENTER, 50, 1, 1 + (8 - 2.5) / 2, 3, 2.5},
};

// Compares a box found in pixels with a case given in inches. A centred fit of 200 x 100 pixels in
// the 7 x 8 inch area is 7 x 3.5 inches at y = 1 + 2.25, so at 100 dpi the box should start at
// (100, 325) and measure 700 x 350.
void ExpectBox(const Box& got, const PlaceCase& c, int dpi, const char* where) {
  const int l = static_cast<int>(c.expX * dpi), t = static_cast<int>(c.expY * dpi);
  const int w = static_cast<int>(c.expW * dpi), h = static_cast<int>(c.expH * dpi);
  // An edge may be one pixel off through rounding. A size depends on two edges, so it gets a
  // tolerance of two.
  EXPECT_NEAR(got.l, l, 1) << where << ": " << c.name;
  EXPECT_NEAR(got.t, t, 1) << where << ": " << c.name;
  EXPECT_NEAR(got.r - got.l + 1, w, 2) << where << ": " << c.name;
  EXPECT_NEAR(got.b - got.t + 1, h, 2) << where << ": " << c.name;
}

TEST(PrintImage, PlacesTheImageByMarginsSizeModeAndAlignment) {
  MemoryPrinter mp(100);
  for (const PlaceCase& c : kPlaces) {
    RedImage img(200, 100, c.imageDpi);
    // Without this the pages of earlier cases would stay, and both the count of one and Pages()[0]
    // below would be wrong.
    mp.dev->ClearPages();
    mp.printer->BeginDoc();
    // The margins go left, top, right, bottom. The 3 and 2.5 are the width and height in inches
    // for iesSPECIFIEDSIZE; the results expected in the other modes do not depend on them.
    img.io->PrintImage(mp.printer->Canvas(), 1, 1, 0.5, 2, c.v, c.h, c.size, 3, 2.5, 1.0);
    mp.printer->EndDoc();
    ASSERT_EQ(mp.dev->Pages().size(), 1u);
    ExpectBox(DarkBox(*mp.dev->Pages()[0]), c, 100, "memory page");
  }
}

// An image control's picture of another depth is turned into 24-bit RGB
// before it is printed; a black-and-white one keeps its depth.
TEST(PrintImage, ImageControlPictureBecomes24Bit) {
  // The picture is drawn straight into the image control and reaches the I/O object by
  // SetAttachedTImage, so this covers printing without a TIEBitmap handed in by the caller.
  MemoryPrinter mp(100);
  for (const TPixelFormat pf : {pf32bit, pf8bit, pf1bit}) {
    TImage image(nullptr);
    TBitmap* pic = image.Picture()->Bitmap();
    pic->SetPixelFormat(pf);
    pic->SetSize(200, 100);
    // A two-colour bitmap cannot hold red, so the 1-bit case is painted and later checked in
    // black.
    pic->Canvas()->Brush()->SetColor(pf == pf1bit ? clBlack : clRed);
    pic->Canvas()->FillRect(TRect{0, 0, 200, 100});
    TRedarAzIO io;
    io.SetAttachedTImage(&image);
    mp.dev->ClearPages();
    mp.printer->BeginDoc();
    io.PrintImage(mp.printer->Canvas(), 1, 1, 1, 1, ievpTOP, iehpLEFT, iesFITTOPAGE, 0, 0, 1.0);
    mp.printer->EndDoc();
    // Printing changes the control's own picture, not a private copy: the new depth is read back
    // from the control after the job.
    EXPECT_EQ(image.Picture()->Bitmap()->PixelFormat(), pf == pf1bit ? pf1bit : pf24bit) << int(pf);
    ASSERT_EQ(mp.dev->Pages().size(), 1u);
    // Fitted into 6.5 inches of width, the picture covers x 100 to 749 and y 100 to 424 at 100
    // dpi, so the sample at (150, 150) lies well inside it.
    const TBitmap& page = *mp.dev->Pages()[0];
    // The page holds the picture's colour at the top left of the area.
    const uint8_t* p = page.ScanLine(150) + 150 * (page.BitsPerPixel() / 8);
    if (pf == pf1bit)
      EXPECT_LT(p[0] + p[1] + p[2], 30) << int(pf);
    else
      EXPECT_TRUE(p[2] > 200 && p[1] < 50 && p[0] < 50) << int(pf);
  }
}

TEST(PrintImage, FitToPageMatchesTheWorkedExample) {
  // 1200 x 600 pixels, margins 1 inch on 8.5 x 11: 6.5 x 3.25 inches at
  // (1, 3.875); at 100 dpi the device rectangle is (100, 387) 650 x 325.
  MemoryPrinter mp(100);
  // At its own 300 dpi the image would be 4 x 2 inches; the expected 6.5 inches show that fitting
  // also enlarges and does not depend on the image's resolution.
  RedImage img(1200, 600, 300);
  mp.printer->BeginDoc();
  img.io->PrintImage(mp.printer->Canvas(), 1, 1, 1, 1, ievpCENTER, iehpCENTER, iesFITTOPAGE, 0, 0, 1.0);
  mp.printer->EndDoc();
  const Box b = DarkBox(*mp.dev->Pages()[0]);
  EXPECT_EQ(b.l, 100);
  // The top is 1 + (9 - 3.25) / 2 = 3.875 inches, or 387.5 pixels, and the fraction is cut off,
  // not rounded up. These checks are exact, unlike those of ExpectBox.
  EXPECT_EQ(b.t, 387);
  EXPECT_EQ(b.r - b.l + 1, 650);
  EXPECT_EQ(b.b - b.t + 1, 325);
}

TEST(PrintImage, NothingToDrawIsNotAnError) {
  MemoryPrinter mp(100);
  struct {
    const char* name;
    double ml, mt, mr, mb;
    TIESize size;
  } cases[] = {
      {"margins wider than the page, fit", 5, 1, 5, 1, iesFITTOPAGE},
      {"margins taller than the page, stretch", 1, 6, 1, 6, iesFITTOPAGESTRETCH},
      {"specified size 0", 1, 1, 1, 1, iesSPECIFIEDSIZE},
  };
  // The first two cases leave a negative area: 8.5 - 5 - 5 = -1.5 inches of width and 11 - 6 - 6 =
  // -1 inch of height. The third has a valid area but asks for an image of 0 x 0. Each must still
  // give a page, and a blank one.
  for (const auto& c : cases) {
    RedImage img(200, 100, 50);
    mp.dev->ClearPages();
    mp.printer->BeginDoc();
    img.io->PrintImage(mp.printer->Canvas(), c.ml, c.mt, c.mr, c.mb, ievpCENTER, iehpCENTER, c.size, 0, 0, 1.0);
    mp.printer->EndDoc();
    EXPECT_TRUE(DarkBox(*mp.dev->Pages()[0]).Empty()) << c.name;
  }
  // An empty working image draws nothing.
  TIEBitmap empty;
  auto io = TRedarAzIO::CreateFromBitmap(&empty);
  mp.dev->ClearPages();
  mp.printer->BeginDoc();
  io->PrintImage(mp.printer->Canvas(), 1, 1, 1, 1, ievpCENTER, iehpCENTER, iesFITTOPAGE, 0, 0, 1.0);
  // The placement by position takes another path than the margins, so it is tried with the empty
  // image as well: 2 x 2 inches at (1, 1) on a 100 dpi device.
  io->PrintImagePosEx(mp.printer->Canvas(), 100, 100, 1, 1, 2, 2, 1.0);
  mp.printer->EndDoc();
  EXPECT_TRUE(DarkBox(*mp.dev->Pages()[0]).Empty());
}

// --- PDF through poppler ------------------------------------------------------

// The pixels of a one-page PDF rendered at Dpi by pdftoppm (binary PPM).
struct Ppm {
  // A width of 0 marks a page that could not be rendered or read. Otherwise px holds at least w *
  // h * 3 bytes, in the order red, green, blue.
  int w = 0, h = 0;
  std::string px;
};
// Pages count from 1, and each gets an output file of its own beside the PDF. With -singlefile
// pdftoppm adds no page number to the name, so the result is found at the given name plus .ppm.
Ppm Render(const fs::path& pdf, int dpi, int page) {
  const fs::path out = pdf.parent_path() / ("page" + std::to_string(page));
  testsupport::Capture("pdftoppm -r " + std::to_string(dpi) + " -f " + std::to_string(page) + " -l " +
                       std::to_string(page) + " -singlefile '" + pdf.string() + "' '" + out.string() + "' 2>&1");
  std::ifstream f(out.string() + ".ppm", std::ios::binary);
  Ppm p;
  std::string magic;
  int maxv = 0;
  f >> magic >> p.w >> p.h >> maxv;
  // Exactly one whitespace byte separates the header from the pixels. Left unread, it would shift
  // every colour by one byte; skipping more could swallow pixels whose value looks like a space.
  f.get();
  p.px.assign(std::istreambuf_iterator<char>(f), {});
  // A missing file leaves magic empty and ends here too, so a failed run of the tool shows up as w
  // = 0, not as a blank page.
  if (magic != "P6" || p.px.size() < static_cast<size_t>(p.w) * p.h * 3) p = Ppm{};
  return p;
}
Box DarkBox(const Ppm& p) {
  return DarkBox(p.w, p.h, [&](int x, int y, uint8_t& r, uint8_t& g, uint8_t& b) {
    const size_t i = (static_cast<size_t>(y) * p.w + x) * 3;
    r = p.px[i], g = p.px[i + 1], b = p.px[i + 2];
  });
}

TEST(PrintImage, PdfPagesPlaceTheImageAsPoppleRendersThem) {
  ASSERT_TRUE(testsupport::HasTool("pdftoppm -v")) << "poppler-utils is missing (tools/setup.sh)";
  const fs::path dir = fs::temp_directory_path() / ("print_pdf_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  // At 72 dpi a device pixel is one PDF point, and the pages are rendered at 72 dpi as well, so
  // inches turn into pixels the same way on both sides.
  auto d = std::make_unique<TPdfPrinterDevice>(72);
  d->SetOutputFile((dir / "job.pdf").string());
  std::vector<std::unique_ptr<TPrinterDevice>> list;
  list.push_back(std::move(d));
  // Printed through the process's printer (a nil canvas means its canvas).
  std::unique_ptr<TPrinter> old = SetPrinter(std::make_unique<TPrinter>(std::move(list)));
  TPrinter& printer = *Printer();
  printer.SetTitle("placement");
  // One page per case, A4 (8.264 x 11.694 inches at 72 dpi).
  const double pw = 595.0 / 72, ph = 842.0 / 72;
  // The same margins as in kPlaces, now on A4: the area is pw - 1.5 = 6.76 by ph - 3 = 8.69
  // inches. The fitted 2:1 image is therefore 6.76 x 3.38 inches, and half of the height left over
  // lies above it.
  const PlaceCase cases[] = {
      {"fit centre", iesFITTOPAGE, iehpCENTER, ievpCENTER, 50, 1, 1 + ((ph - 3) - (pw - 1.5) / 2) / 2, pw - 1.5,
       (pw - 1.5) / 2},
      {"normal bottom right", iesNORMAL, iehpRIGHT, ievpBOTTOM, 50, pw - 0.5 - 4, ph - 2 - 2, 4, 2},
      {"normal top left", iesNORMAL, iehpLEFT, ievpTOP, 50, 1, 1, 4, 2},
      {"specified centre right", iesSPECIFIEDSIZE, iehpRIGHT, ievpCENTER, 50, pw - 0.5 - 3, 1 + ((ph - 3) - 2.5) / 2, 3,
       2.5},
      {"stretch", iesFITTOPAGESTRETCH, iehpCENTER, ievpCENTER, 50, 1, 1, pw - 1.5, ph - 3},
  };
  printer.BeginDoc();
  bool first = true;
  for (const PlaceCase& c : cases) {
    // BeginDoc has already opened the first page, so a new one is asked for only between cases;
    // otherwise a blank sixth page would shift the images against their cases.
    if (!first) printer.NewPage();
    first = false;
    RedImage img(200, 100, c.imageDpi);
    img.io->PrintImage(nullptr, 1, 1, 0.5, 2, c.v, c.h, c.size, 3, 2.5, 1.0);
  }
  printer.EndDoc();
  const fs::path pdf = dir / "job.pdf";
  ASSERT_TRUE(fs::exists(pdf));
  const std::string info = testsupport::Capture("pdfinfo '" + pdf.string() + "' 2>&1");
  EXPECT_NE(info.find("Pages:           5"), std::string::npos) << info;
  EXPECT_NE(info.find("595"), std::string::npos) << info;
  // Page i + 1 holds case i, since the cases were printed in array order.
  for (int i = 0; i < 5; ++i) {
    const Ppm p = Render(pdf, 72, i + 1);
    ASSERT_GT(p.w, 0) << "pdftoppm gave no page " << i + 1;
    ExpectBox(DarkBox(p), cases[i], 72, "pdf page");
  }
  // Gives the process its earlier printer back, so later tests do not print into this folder. The
  // PDF printer that the call returns is destroyed at once.
  SetPrinter(std::move(old));
  fs::remove_all(dir);
}

// --- Preview ------------------------------------------------------------------

TEST(PreviewPrintImage, ScalesThePageAndFramesTheMargins) {
  MemoryPrinter mp(600);  // 5100 x 6600 pixels
  RedImage img(1200, 600, 300);
  TBitmap dest;
  // 505 x 1000 is the room offered, not the size made. The width allows 9.8 per cent and the
  // height about 15, so the smaller zoom wins: 5100 x 6600 becomes 500 x 647, and 600 dpi becomes
  // 58.8, cut to 58.
  img.io->PreviewPrintImage(&dest, 505, 1000, mp.printer.get(), 1, 1, 1, 1, ievpCENTER, iehpCENTER, iesFITTOPAGE, 0, 0,
                            1.0);
  // zoom (505 - 5) / 51 = 9.8 per cent: 500 x 647, 58 dpi.
  EXPECT_EQ(dest.Width(), 500);
  EXPECT_EQ(dest.Height(), 647);
  EXPECT_EQ(dest.PixelFormat(), pf24bit);
  TCanvas* c = dest.Canvas();
  EXPECT_EQ(c->Pixels(10, 10), clWhite);
  EXPECT_EQ(c->Pixels(dest.Width() - 10, dest.Height() - 10), clWhite);
  // The dotted frame: some silver dots along the top margin line (y 58), none
  // of another colour.
  int silver = 0;
  // The margin of one inch is 58 pixels, so the frame's top line runs from 58 to 500 - 58 = 442,
  // which is 384 pixels. The image starts near y 227 and cannot cover this line.
  for (int x = 58; x < 442; ++x) {
    const TColor p = c->Pixels(x, 58);
    if (p == static_cast<TColor>(0xC0C0C0))
      ++silver;
    else
      EXPECT_EQ(p, clWhite) << x;
  }
  EXPECT_GT(silver, 100);
  EXPECT_LT(silver, 384);  // dotted, not solid
  // The image fills the width inside the margins of the scaled page
  // (500 / 58 inches wide), centred vertically.
  const Box b = DarkBox(dest);
  EXPECT_NEAR(b.l, 58, 1);
  EXPECT_NEAR(b.r - b.l + 1, 500 - 116, 2);
  const double availH = 647.0 / 58 - 2, h = (500.0 / 58 - 2) / 2;
  EXPECT_NEAR(b.t, static_cast<int>(58 * (1 + (availH - h) / 2)), 2);
  EXPECT_NEAR(b.b - b.t + 1, static_cast<int>(58 * h), 2);

  // Without an image the page and its frame are still drawn.
  auto io = TRedarAzIO::CreateFromBitmap(static_cast<TIEBitmap*>(nullptr));
  TBitmap blank;
  io->PreviewPrintImage(&blank, 505, 1000, mp.printer.get(), 1, 1, 1, 1, ievpCENTER, iehpCENTER, iesFITTOPAGE, 0, 0,
                        1.0);
  EXPECT_EQ(blank.Width(), 500);
  EXPECT_TRUE(DarkBox(blank).Empty());
}

// --- The settings record --------------------------------------------------------

TEST(PrintPreviewParams, StreamIs77BytesAndRestoresEveryField) {
  // Fields are given values other than the defaults, so that a field the load skipped would differ
  // from the saved one.
  TIOPrintPreviewParams a;
  a.MarginTop = 0.25, a.MarginLeft = 0.5, a.MarginRight = 0.75, a.MarginBottom = 1.25;
  a.Position = ppBottomRight, a.Size = psSpecifiedSize, a.Width = 6.5, a.Height = 4.25, a.Gamma = 2.2;
  a.PrintThumbnails = true, a.ThumbnailColumns = 3, a.ThumbnailRows = 7, a.ThumbnailSpacing = 0.3;
  a.ThumbnailStyle = ptBorder, a.ThumbnailShowText = false;
  TMemoryStream ms;
  a.SaveToStream(&ms);
  // Four margins of 8 bytes make 32, Position and Size 1 each (34), Width, Height and Gamma 24
  // (58), PrintThumbnails 1 (59), Columns and Rows 4 each (67), Spacing 8 (75), then Style and
  // ShowText 1 each: 77.
  ASSERT_EQ(ms.Size(), 77);
  // Little-endian, in declaration order: Position at byte 32, Columns at 59.
  const uint8_t* bytes = static_cast<const uint8_t*>(ms.Memory());
  EXPECT_EQ(bytes[32], ppBottomRight);
  EXPECT_EQ(bytes[33], psSpecifiedSize);
  EXPECT_EQ(bytes[58], 1);
  EXPECT_EQ(bytes[59], 3);
  EXPECT_EQ(bytes[63], 7);
  EXPECT_EQ(bytes[75], ptBorder);
  EXPECT_EQ(bytes[76], 0);
  ms.SetPosition(0);
  TIOPrintPreviewParams b;
  b.LoadFromStream(&ms);
  // Compared with a literal first: the loop below only compares two records, and would also pass
  // if GetProperty answered the same wrong text for both.
  EXPECT_EQ(b.GetProperty("MarginTop"), "0.25");
  for (const char* k : {"MARGINTOP", "MARGINLEFT", "MARGINRIGHT", "MARGINBOTTOM", "POSITION", "SIZE", "WIDTH", "HEIGHT",
                        "GAMMA", "PRINTTHUMBNAILS", "THUMBNAILCOLUMNS", "THUMBNAILROWS", "THUMBNAILSPACING",
                        "THUMBNAILSTYLE", "THUMBNAILSHOWTEXT"})
    EXPECT_EQ(b.GetProperty(k), a.GetProperty(k)) << k;

  // A truncated stream (40 bytes: the margins, Position, Size and 6 bytes of
  // Width) sets the whole fields and leaves Width and the rest unchanged.
  TMemoryStream part;
  part.WriteBuffer(ms.Memory(), 40);
  part.SetPosition(0);
  TIOPrintPreviewParams c;
  c.LoadFromStream(&part);
  EXPECT_EQ(c.MarginBottom, 1.25);
  EXPECT_EQ(c.Size, psSpecifiedSize);
  // -1 is the default: the 6 bytes present are not used as part of a number, and the short stream
  // raises no error.
  EXPECT_EQ(c.Width, -1.0);
  EXPECT_EQ(c.ThumbnailColumns, 4);

  // The file form: the same bytes.
  const fs::path file = fs::temp_directory_path() / ("ppp_" + std::to_string(::getpid()) + ".bin");
  a.SaveToFile(file.string());
  EXPECT_EQ(fs::file_size(file), 77u);
  TIOPrintPreviewParams d;
  d.LoadFromFile(file.string());
  EXPECT_EQ(d.GetProperty("THUMBNAILROWS"), "7");
  EXPECT_EQ(d.GetProperty("GAMMA"), "2.2");
  fs::remove(file);
  EXPECT_THROW(d.LoadFromFile(file.string()), Exception);
}

TEST(PrintPreviewParams, KeywordForm) {
  TIOPrintPreviewParams p;
  EXPECT_EQ(p.GetProperty("GAMMA"), "1");
  EXPECT_EQ(p.GetProperty("position"), "4");
  EXPECT_EQ(p.GetProperty("ThumbnailShowText"), "1");
  EXPECT_EQ(p.GetProperty("NOSUCHKEY"), "");
  struct {
    const char* key;
    const char* value;
    const char* read;
  } cases[] = {
      {"thumbnailRows", "many", "5"},
      {"THUMBNAILCOLUMNS", "x", "4"},
      {"THUMBNAILCOLUMNS", "9", "9"},
      {"MarginTop", "0,5", "0.5"},
      {"MARGINLEFT", "2.25", "2.25"},
      {"WIDTH", "abc", "0"},
      {"MARGIN\tRIGHT", "3", "3"},
      {"SIZE", "3", "3"},
      {"SIZE", "z", "0"},
      {"PRINTTHUMBNAILS", "true", "1"},
      {"PRINTTHUMBNAILS", "t", "1"},
      {"THUMBNAILSHOWTEXT", "yes", "0"},
      {"THUMBNAILSTYLE", "2", "2"},
  };
  // The rows run in order on one record, so later ones start from what earlier ones set. SIZE
  // shows this: after "3", the unreadable "z" gives 0 and does not keep 3. A decimal comma is
  // accepted, a tab inside a key is ignored, and "yes" does not count as true.
  for (const auto& c : cases) {
    p.SetProperty(c.key, c.value);
    EXPECT_EQ(p.GetProperty(c.key), c.read) << c.key << "=" << c.value;
  }
  const std::string before = p.GetProperty("GAMMA");
  // A key must match as a whole: one that merely begins with GAMMA changes nothing there and
  // raises no error.
  p.SetProperty("GAMMAX", "5");
  EXPECT_EQ(p.GetProperty("GAMMA"), before);
}

// --- The print log ----------------------------------------------------------------

TEST(PrintLog, TellsWhetherAFilterWasUsed) {
  const fs::path log = fs::temp_directory_path() / ("printlog_" + std::to_string(::getpid()) + ".txt");
  IESetPrintLogFile(log.string());
  MemoryPrinter mp(100);
  mp.printer->BeginDoc();
  RedImage img(200, 100, 50);
  // At 100 dpi, 1 x 0.5 inches is 100 x 50 device pixels for an image of 200 x 100, a reduction.
  // The next call asks for 400 x 200.
  img.io->PrintImagePosEx(mp.printer->Canvas(), 100, 100, 0, 0, 1, 0.5, 1.0);  // reduced: filtered
  img.io->PrintImagePosEx(mp.printer->Canvas(), 100, 100, 0, 0, 4, 2, 1.0);    // enlarged: not
  img.io->SetPrintingFilterOnSubsampling(rfNone);
  img.io->PrintImagePosEx(mp.printer->Canvas(), 100, 100, 0, 0, 1, 0.5, 1.0);  // filter off
  mp.printer->EndDoc();
  IESetPrintLogFile("");
  IEWritePrintLog("not written");
  std::vector<std::string> lines;
  std::ifstream f(log);
  for (std::string l; std::getline(f, l);) {
    // What stands before the first " : " varies from run to run, so only the text after it is
    // compared.
    const size_t at = l.find(" : ");
    ASSERT_NE(at, std::string::npos) << l;
    lines.push_back(l.substr(at + 3));
  }
  const std::vector<std::string> want = {
      "TRedarAzIO.PrintImagePosEx: begin",
      "TRedarAzIO.PrintImagePosEx: calling RenderToCanvas with subsampling filter",
      "TRedarAzIO.PrintImagePosEx: end",
      "TRedarAzIO.PrintImagePosEx: begin",
      "TRedarAzIO.PrintImagePosEx: calling RenderToCanvas without subsampling filter",
      "TRedarAzIO.PrintImagePosEx: end",
      "TRedarAzIO.PrintImagePosEx: begin",
      "TRedarAzIO.PrintImagePosEx: calling RenderToCanvas without subsampling filter",
      "TRedarAzIO.PrintImagePosEx: end",
  };
  // The renderer may log lines of its own between them.
  std::vector<std::string> ours;
  for (const auto& l : lines)
    if (l.rfind("TRedarAzIO.", 0) == 0) ours.push_back(l);
  EXPECT_EQ(ours, want);
  fs::remove(log);
  EXPECT_THROW(IESetPrintLogFile("/nonexistent-folder/x/log.txt"), Exception);
  // After a refused name no log is active.
  EXPECT_EQ(IEPrintLogFile(), "");
}

// A line the disk cannot take, or a new log that cannot be made, is
// reported with the log's name and the system's cause; the log keeps what
// it held.
TEST(PrintLog, AWriteTheDiskRefusesIsReportedAndTheLogKeepsItsLines) {
  const fs::path dir = fs::temp_directory_path() / ("printlog_full_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path log = dir / "log.txt";
  IESetPrintLogFile(log.string());
  IEWritePrintLog("first");
  const std::string before = testsupport::ReadAll(log.string());
  ASSERT_NE(before.find("first"), std::string::npos);
  // Turns a call into the text of its exception. A call that does not fail gives "no error", which
  // contains neither the cause nor the log's name, so the checks below fail.
  const auto message = [](const std::function<void()>& F) {
    try {
      F();
    } catch (const plat::Exception& e) {
      return e.Message();
    }
    return std::string("no error");
  };
  {
    // The fault lasts as long as this object, so the log is read back only after the block has
    // ended.
    testsupport::TFailingFolder full(dir.string(), {plat::fcWrite, plat::fcReserve}, ENOSPC, 10);
    const std::string m = message([] { IEWritePrintLog("a line longer than the room that is left"); });
    EXPECT_NE(m.find(plat::SysErrorMessage(ENOSPC)), std::string::npos) << m;
    EXPECT_NE(m.find(log.string()), std::string::npos) << m;
  }
  // Equality with the earlier bytes also rules out a part of the refused line left at the end.
  EXPECT_EQ(testsupport::ReadAll(log.string()), before);
  {
    testsupport::TFailingFolder disk(dir.string(), {plat::fcRename}, EIO);
    // Naming the same file again starts a new log, and the fault hits the rename that would put it
    // in place. The old file therefore keeps its bytes, yet logging ends up off, as the empty name
    // below shows.
    const std::string m = message([&] { IESetPrintLogFile(log.string()); });
    EXPECT_NE(m.find(plat::SysErrorMessage(EIO)), std::string::npos) << m;
    EXPECT_NE(m.find(log.string()), std::string::npos) << m;
  }
  EXPECT_EQ(testsupport::ReadAll(log.string()), before);
  EXPECT_EQ(IEPrintLogFile(), "");
  fs::remove_all(dir);
}

// --- The dialog launcher's refusals ---------------------------------------------

TEST(DoPrintPreviewDialog, RefusesWithoutPrinterOrWithATinyImage) {
  auto owned = std::make_unique<TScriptedUIServices>();
  // Ownership passes to SetUIServices, so the script is reached through this reference; it is
  // valid until the earlier services are put back at the end.
  TScriptedUIServices& ui = *owned;
  std::unique_ptr<IUIServices> previousUI = SetUIServices(std::move(owned));
  // No printer: the error box, false.
  std::unique_ptr<TPrinter> old =
      SetPrinter(std::make_unique<TPrinter>(std::vector<std::unique_ptr<TPrinterDevice>>{}));
  // The expected message is scripted before the call that shows it. Pending() of 0 afterwards
  // proves that the box came up.
  ui.ExpectMessage(mrOk, "a printer has not been configured");
  RedImage img(20, 10, 50);
  EXPECT_FALSE(img.io->DoPrintPreviewDialog(iedtDialog, "job", false, ""));
  EXPECT_EQ(ui.Pending(), 0u);
  // A 1 x 1 image: false without any dialog.
  MemoryPrinter mp(100);
  // From here a printer exists, so the next two refusals have other causes: the 1 x 1 image, and a
  // dialog type outside the enumeration with an image that is large enough.
  SetPrinter(std::move(mp.printer));
  RedImage dot(1, 1, 50);
  EXPECT_FALSE(dot.io->DoPrintPreviewDialog(iedtDialog, "job", false, ""));
  EXPECT_FALSE(img.io->DoPrintPreviewDialog(static_cast<TIEDialogType>(7), "job", false, ""));
  // Still the one box from the missing printer: the later refusals were silent.
  EXPECT_TRUE(ui.Shown().size() == 1u);
  SetPrinter(std::move(old));
  SetUIServices(std::move(previousUI));
}

}  // namespace
}  // namespace ie
