// Sheets of grid images on a printer kept in memory (100 dpi, 8.5 x 11
// inches): cell layout, page breaks, the selection, frames, captions and
// shadows, and the preview of one sheet page.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/formats/registry.h"
#include "imaging/io/iounit.h"
#include "imaging/model/iebitmap.h"
#include "imaging/views/imagegrid.h"
#include "imaging/views/multiimageio.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/services/printers.h"
#include "tests/support/externaltools.h"

namespace ie {
namespace {

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Rgb& c) { return o << c.r << "," << c.g << "," << c.b; }

Rgb At(const TBitmap& page, double xInch, double yInch, int dpi) {
  const int x = static_cast<int>(xInch * dpi), y = static_cast<int>(yInch * dpi);
  const uint8_t* p = page.ScanLine(y) + x * (page.BitsPerPixel() / 8);
  return {p[2], p[1], p[0]};
}

Rgb Px(const TBitmap& page, int x, int y) {
  const uint8_t* p = page.ScanLine(y) + x * (page.BitsPerPixel() / 8);
  return {p[2], p[1], p[0]};
}

Rgb ColourOf(int k) { return {20 + 30 * k, 200 - 20 * k, 60}; }
const Rgb kWhite{255, 255, 255};

class Sheets : public ::testing::Test {
 protected:
  void SetUp() override {
    auto d = std::make_unique<TMemoryPrinterDevice>("memory", 100);
    dev = d.get();
    std::vector<std::unique_ptr<TPrinterDevice>> list;
    list.push_back(std::move(d));
    old = SetPrinter(std::make_unique<TPrinter>(std::move(list)));
    grid = std::make_unique<TRedarAzMView>(nullptr);
    grid->SetEnableMultiSelect(true);
    mio.SetAttachedMView(grid.get());
  }
  void TearDown() override {
    mio.SetAttachedMView(nullptr);
    grid.reset();
    SetPrinter(std::move(old));
  }
  // n images of 200 x 100 pixels, image k in ColourOf(k).
  void Fill(int n) {
    for (int k = 0; k < n; ++k) {
      TIEBitmap b(200, 100, ie24RGB);
      const Rgb c = ColourOf(k);
      for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
          b.SetPixels_ie24RGB(x, y,
                              TRGB{static_cast<uint8_t>(c.b), static_cast<uint8_t>(c.g), static_cast<uint8_t>(c.r)});
      grid->AppendImage(&b);
    }
  }
  void Print(int cols, int rows, bool selected, bool box, bool text, bool shadow) {
    Printer()->BeginDoc();
    mio.PrintImages(cols, rows, 0.25, 0.25, selected, 1, 1, 1, 1, box, text, shadow, static_cast<TColor>(0x808080));
    Printer()->EndDoc();
  }

  TMemoryPrinterDevice* dev = nullptr;
  std::unique_ptr<TPrinter> old;
  std::unique_ptr<TRedarAzMView> grid;
  TRedarAzMIO mio;
};

// 2 x 3 cells on 8.5 x 11 inches with margins 1 and spacing 0.25: cells of
// 3.125 x 2.8333 inches; the cell of column c, row r starts at
// (1 + 3.375 c, 1 + 3.0833 r). A 2:1 image fills the cell's width and is
// centred vertically: 3.125 x 1.5625 inches.
const double kCellW = 3.125, kCellH = (9.0 - 0.5) / 3;
double CellX(int c) { return 1 + (kCellW + 0.25) * c; }
double CellY(int r) { return 1 + (kCellH + 0.25) * r; }

TEST_F(Sheets, SevenImagesInTwoByThreeCellsTakeTwoPages) {
  Fill(7);
  Print(2, 3, false, false, false, false);
  ASSERT_EQ(dev->Pages().size(), 2u) << "six on the first page, one on the second, no empty page";
  EXPECT_NEAR(CellX(1), 4.375, 1e-9);
  EXPECT_NEAR(CellY(2), 7.1666, 1e-3);
  for (int k = 0; k < 6; ++k) {
    const double cx = CellX(k % 2) + kCellW / 2, cy = CellY(k / 2) + kCellH / 2;
    EXPECT_EQ(At(*dev->Pages()[0], cx, cy, 100), ColourOf(k)) << k;
    // Above and below the image the cell stays white.
    EXPECT_EQ(At(*dev->Pages()[0], cx, CellY(k / 2) + 0.6, 100), kWhite) << k;
    EXPECT_EQ(At(*dev->Pages()[0], cx, CellY(k / 2) + 0.7, 100), ColourOf(k)) << k;
  }
  EXPECT_EQ(At(*dev->Pages()[1], CellX(0) + 1.5, CellY(0) + 1.4, 100), ColourOf(6));
  EXPECT_EQ(At(*dev->Pages()[1], CellX(1) + 1.5, CellY(0) + 1.4, 100), kWhite);
}

TEST_F(Sheets, SelectedImagesPrintInSelectionOrderWithFrames) {
  Fill(5);
  grid->MultiSelectImage(4);
  grid->MultiSelectImage(2);
  Print(2, 3, true, true, false, false);
  ASSERT_EQ(dev->Pages().size(), 1u);
  const TBitmap& p = *dev->Pages()[0];
  EXPECT_EQ(At(p, CellX(0) + 1.5, CellY(0) + 1.4, 100), ColourOf(4));
  EXPECT_EQ(At(p, CellX(1) + 1.5, CellY(0) + 1.4, 100), ColourOf(2));
  EXPECT_EQ(At(p, CellX(0) + 1.5, CellY(1) + 1.4, 100), kWhite);
  // The frame is the whole cell: its top-left corner and its left edge.
  EXPECT_EQ(At(p, CellX(0), CellY(0), 100), (Rgb{128, 128, 128}));
  EXPECT_EQ(At(p, CellX(1), CellY(0) + 0.3, 100), (Rgb{128, 128, 128}));
  // Cells without an image get no frame.
  EXPECT_EQ(At(p, CellX(0), CellY(1) + 0.3, 100), kWhite);
}

TEST_F(Sheets, CaptionsMakeRoomAndShadowsAreGrey) {
  Fill(1);
  grid->ImageBottomText(0)->SetCaption("Anna, colour 7");
  Print(2, 3, false, false, true, false);
  const TBitmap& p = *dev->Pages()[0];
  // The image moved up (from 0.635 inch below the cell top) and the caption
  // sits at the bottom of the cell.
  int firstImageRow = -1, textPixels = 0;
  const int cx = static_cast<int>((CellX(0) + kCellW / 2) * 100);
  for (int y = static_cast<int>(CellY(0) * 100); y < static_cast<int>((CellY(0) + kCellH) * 100); ++y) {
    const uint8_t* px = p.ScanLine(y) + cx * 3;
    if (firstImageRow < 0 && Rgb{px[2], px[1], px[0]} == ColourOf(0)) firstImageRow = y;
  }
  for (int y = static_cast<int>((CellY(0) + kCellH - 0.3) * 100); y < static_cast<int>((CellY(0) + kCellH) * 100); ++y)
    for (int x = static_cast<int>(CellX(0) * 100); x < static_cast<int>((CellX(0) + kCellW) * 100); ++x) {
      const uint8_t* px = p.ScanLine(y) + x * 3;
      if (px[0] < 100 && px[1] < 100 && px[2] < 100) ++textPixels;
    }
  EXPECT_GT(firstImageRow, 0);
  EXPECT_LT(firstImageRow, static_cast<int>((CellY(0) + 0.635) * 100) - 1);
  EXPECT_GT(textPixels, 10) << "the caption is printed";
  // The soft shadow: grey pixels below the image.
  dev->ClearPages();
  Print(2, 3, false, false, false, true);
  const TBitmap& q = *dev->Pages()[0];
  int grey = 0;
  for (int y = static_cast<int>(CellY(0) * 100); y < static_cast<int>((CellY(0) + kCellH) * 100); ++y) {
    const uint8_t* px = q.ScanLine(y) + cx * 3;
    if (px[0] == px[1] && px[1] == px[2] && px[0] > 60 && px[0] < 250) ++grey;
  }
  EXPECT_GT(grey, 0);
}

// A caption keeps its size in points on paper: at 300 dpi its letters are
// three times as many pixels high as on a 100 dpi page.
TEST_F(Sheets, CaptionsKeepTheirSizeInPointsAtEveryResolution) {
  Fill(1);
  grid->ImageBottomText(0)->SetCaption("HHHH");
  auto inkHeight = [&](int dpi) {
    std::vector<std::unique_ptr<TPrinterDevice>> list;
    auto d = std::make_unique<TMemoryPrinterDevice>("sheet", dpi, dpi * 17 / 2, dpi * 11);
    TMemoryPrinterDevice* device = d.get();
    list.push_back(std::move(d));
    auto previous = SetPrinter(std::make_unique<TPrinter>(std::move(list)));
    Print(2, 3, false, false, true, false);
    const TBitmap& p = *device->Pages()[0];
    int top = -1, bottom = -1;
    for (int y = static_cast<int>((CellY(0) + kCellH - 0.5) * dpi); y < static_cast<int>((CellY(0) + kCellH) * dpi); ++y)
      for (int x = static_cast<int>(CellX(0) * dpi); x < static_cast<int>((CellX(0) + kCellW) * dpi); ++x) {
        const uint8_t* px = p.ScanLine(y) + x * 3;
        if (px[0] < 100 && px[1] < 100 && px[2] < 100) {
          if (top < 0) top = y;
          bottom = y;
          break;
        }
      }
    SetPrinter(std::move(previous));
    return top < 0 ? 0 : bottom - top + 1;
  };
  const int at100 = inkHeight(100), at300 = inkHeight(300);
  ASSERT_GT(at100, 3) << "no caption at 100 dpi";
  EXPECT_NEAR(at300, 3 * at100, at100) << "the caption shrinks on a finer page";
}

// The preview of a sheet page is the page as printed, captions included: at
// the printer's own resolution its cells are the printed page's, pixel for
// pixel.
TEST_F(Sheets, PreviewShowsOnePageAsItIsPrinted) {
  Fill(8);
  grid->ImageTopText(6)->SetCaption("Customer photo");
  grid->ImageBottomText(7)->SetCaption("7.PNG");
  TBitmap dest;
  // Page 1 of 2 x 3 cells: images 6 and 7.
  mio.PreviewPrintImages(&dest, 855, 1105, nullptr, 2, 3, 0.25, 0.25, false, 1, 1, 1, 1, false, true, false, clBlack,
                         1);
  ASSERT_EQ(dest.Width(), 850);
  ASSERT_EQ(dest.Height(), 1100);
  EXPECT_EQ(At(dest, CellX(0) + 1.5, CellY(0) + 1.4, 100), ColourOf(6));
  EXPECT_EQ(At(dest, CellX(1) + 1.5, CellY(0) + 1.4, 100), ColourOf(7));
  EXPECT_EQ(At(dest, CellX(0) + 1.5, CellY(1) + 1.4, 100), kWhite);
  EXPECT_EQ(dev->DocumentsPrinted(), 0);
  Print(2, 3, false, false, true, false);
  ASSERT_EQ(dev->Pages().size(), 2u);
  const TBitmap& printed = *dev->Pages()[1];
  ASSERT_EQ(printed.Width(), dest.Width());
  // The cells, inside the preview's margin lines.
  int captionInk = 0, differ = 0;
  for (int c = 0; c < 2; ++c)
    for (int y = static_cast<int>(CellY(0) * 100) + 2; y < static_cast<int>((CellY(0) + kCellH) * 100) - 2; ++y)
      for (int x = static_cast<int>(CellX(c) * 100) + 2; x < static_cast<int>((CellX(c) + kCellW) * 100) - 2; ++x) {
        const Rgb a = Px(dest, x, y), b = Px(printed, x, y);
        differ += !(a == b);
        captionInk += a.r < 100 && a.g < 100 && a.b < 100;
      }
  EXPECT_GT(captionInk, 20) << "the captions are missing from the preview";
  EXPECT_EQ(differ, 0) << "the preview's cells differ from the printed page's";

  // A printer page of 4000 x 6000 pixels in 405 x 605: ten per cent, 400 x 600.
  auto big = std::make_unique<TMemoryPrinterDevice>("big", 400, 4000, 6000);
  std::vector<std::unique_ptr<TPrinterDevice>> list;
  list.push_back(std::move(big));
  TPrinter bigPrinter(std::move(list));
  TBitmap small;
  mio.PreviewPrintImages(&small, 405, 605, &bigPrinter, 2, 3, 0.25, 0.25, false, 1, 1, 1, 1, false, false, false,
                         clBlack, 0);
  EXPECT_EQ(small.Width(), 400);
  EXPECT_EQ(small.Height(), 600);
}

TEST_F(Sheets, BadLayoutsAreClampedOrRefused) {
  Fill(3);
  // Zero columns and rows read as one: one image per page.
  Print(0, -2, false, false, false, false);
  EXPECT_EQ(dev->Pages().size(), 3u);
  // Margins wider than the page: refused, the job can be dropped.
  Printer()->BeginDoc();
  EXPECT_THROW(mio.PrintImages(2, 2, 0.1, 0.1, false, 5, 1, 5, 1, false, false, false, clBlack), EPrinter);
  Printer()->Abort();
  EXPECT_FALSE(Printer()->Printing());
  // A page beyond the last previews empty.
  TBitmap dest;
  mio.PreviewPrintImages(&dest, 300, 300, nullptr, 2, 2, 0.1, 0.1, false, 1, 1, 1, 1, false, false, false, clBlack, 5);
  EXPECT_GT(dest.Width(), 0);
}

TEST_F(Sheets, OneGridImagePrintsAtItsRecordsResolution) {
  Fill(2);
  // Image 1 at 50 dpi: 200 x 100 pixels are 4 x 2 inches, placed top left
  // inside margins of 1 inch; at its position, 1 x 0.5 inch.
  mio.Params(1)->SetDpiX(50);
  mio.Params(1)->SetDpiY(50);
  Printer()->BeginDoc();
  mio.PrintImage(1, Printer()->Canvas(), 1, 1, 1, 1, ievpTOP, iehpLEFT, iesNORMAL, 0, 0, 1.0);
  mio.PrintImagePos(0, Printer()->Canvas(), 6, 8, 1, 0.5, 1.0);
  Printer()->EndDoc();
  const TBitmap& p = *dev->Pages()[0];
  EXPECT_EQ(At(p, 1.05, 1.05, 100), ColourOf(1));
  EXPECT_EQ(At(p, 4.95, 2.95, 100), ColourOf(1));
  EXPECT_EQ(At(p, 5.05, 1.5, 100), kWhite);
  EXPECT_EQ(At(p, 6.5, 8.25, 100), ColourOf(0));
  EXPECT_EQ(At(p, 7.05, 8.25, 100), kWhite);
  EXPECT_EQ(grid->LoanCount(), 0) << "the images are handed back";
}

// An image whose file could not be read holds the placeholder: printing it,
// alone or on a sheet, and previewing its sheet are refused with its load
// error (the file and why), as saving it is; no "?" reaches the page. The
// images lent for printing are handed back.
class SheetsOfFiles : public Sheets {
 protected:
  static void SetUpTestSuite() {
    IEInitializeRedarAzIO();
    IERegisterFormatCodecs();
  }
  static void TearDownTestSuite() { IEFinalizeRedarAzIO(); }
};

TEST_F(SheetsOfFiles, AnImageThatCouldNotBeReadIsRefusedWithItsLoadError) {
  testsupport::TempDir dir;
  const std::string empty = (dir.Path() / "empty.jpg").string();
  { std::ofstream(empty, std::ios::binary); }
  Fill(2);
  const int32_t unread = grid->AppendImage();
  grid->SetImageFileName(unread, empty);
  const struct {
    const char* what;
    std::function<void()> print;
  } cases[] = {
      {"PrintImage",
       [&] { mio.PrintImage(unread, Printer()->Canvas(), 1, 1, 1, 1, ievpTOP, iehpLEFT, iesNORMAL, 0, 0, 1.0); }},
      {"PrintImagePos", [&] { mio.PrintImagePos(unread, Printer()->Canvas(), 1, 1, 2, 2, 1.0); }},
      {"PrintImages", [&] { mio.PrintImages(2, 2, 0.1, 0.1, false, 1, 1, 1, 1, false, false, false, clBlack); }},
      {"PreviewPrintImages",
       [&] {
         TBitmap dest;
         mio.PreviewPrintImages(&dest, 300, 300, nullptr, 2, 2, 0.1, 0.1, false, 1, 1, 1, 1, false, false, false,
                                clBlack, 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Printer()->BeginDoc();
    try {
      c.print();
      ADD_FAILURE() << "the placeholder was printed";
    } catch (const EReadError& e) {
      const std::string why = e.what();
      // The third image, counted from 1 as the user counts them.
      EXPECT_NE(why.find("Grid image 3 could not be read"), std::string::npos) << why;
      EXPECT_NE(why.find(empty), std::string::npos) << why;
      EXPECT_EQ(why, "Grid image 3 could not be read: " + grid->ImageLoadError(unread));
    }
    Printer()->Abort();
    EXPECT_EQ(grid->LoanCount(), 0) << "the images are handed back";
  }
}

}  // namespace
}  // namespace ie
