// Printing a rectangle of a bitmap through a device-independent bitmap onto
// the page of the memory test printer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "imaging/model/iebitmap.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/services/printers.h"

namespace ie {
namespace {

// A printer with one memory device of 100 dpi, 400 x 300 pixels.
struct MemoryPrinter {
  MemoryPrinter() {
    auto d = std::make_unique<TMemoryPrinterDevice>("Test printer", 100, 400, 300, 0);
    device = d.get();
    std::vector<std::unique_ptr<TPrinterDevice>> list;
    list.push_back(std::move(d));
    printer = std::make_unique<TPrinter>(std::move(list));
  }
  // The single page of the finished job.
  const TBitmap& Page() const { return *device->Pages().at(0); }
  TMemoryPrinterDevice* device = nullptr;
  std::unique_ptr<TPrinter> printer;
};

TRGB PagePixel(const TBitmap& b, int32_t x, int32_t y) {
  const uint8_t* p = b.ScanLine(y) + 3 * x;
  return TRGB{p[0], p[1], p[2]};
}

const TRGB White{255, 255, 255};

// Every pixel a different colour.
std::unique_ptr<TIEBitmap> Gradient(int32_t w, int32_t h) {
  auto b = std::make_unique<TIEBitmap>(w, h, ie24RGB);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      b->SetPixels_ie24RGB(
          x, y, TRGB{static_cast<uint8_t>(10 * x), static_cast<uint8_t>(20 * y), static_cast<uint8_t>(200 - x - y)});
  return b;
}

TEST(PrintPict, DrawsTheRectangleAtItsOwnSizeWhereAsked) {
  auto bmp = Gradient(20, 10);
  MemoryPrinter mp;
  mp.printer->BeginDoc();
  PrintPict(mp.printer->Canvas(), 100, 50, bmp.get(), 4, 2, 8, 5);
  mp.printer->EndDoc();
  const TBitmap& page = mp.Page();
  ASSERT_EQ(page.PixelFormat(), pf24bit);
  for (int32_t j = 0; j < 5; ++j)
    for (int32_t i = 0; i < 8; ++i)
      ASSERT_EQ(PagePixel(page, 100 + i, 50 + j), bmp->GetPixels_ie24RGB(4 + i, 2 + j)) << i << "," << j;
  // Nothing around the rectangle.
  for (int32_t j = 49; j <= 55; ++j) {
    EXPECT_EQ(PagePixel(page, 99, j), White);
    EXPECT_EQ(PagePixel(page, 108, j), White);
  }
  for (int32_t i = 99; i <= 108; ++i) {
    EXPECT_EQ(PagePixel(page, i, 49), White);
    EXPECT_EQ(PagePixel(page, i, 55), White);
  }
}

TEST(PrintPict, StripsComposeThePicture) {
  // RenderToCanvas prints a tall picture strip by strip.
  auto bmp = Gradient(12, 9);
  MemoryPrinter mp;
  mp.printer->BeginDoc();
  for (int32_t y = 0; y < 9; y += 4)
    PrintPict(mp.printer->Canvas(), 30, 40 + y, bmp.get(), 0, y, 12, std::min(4, 9 - y));
  mp.printer->EndDoc();
  for (int32_t y = 0; y < 9; ++y)
    for (int32_t x = 0; x < 12; ++x) ASSERT_EQ(PagePixel(mp.Page(), 30 + x, 40 + y), bmp->GetPixels_ie24RGB(x, y));
  EXPECT_EQ(PagePixel(mp.Page(), 30, 49), White);
}

TEST(PrintPict, OneBitPicturePrintsBlackAndWhite) {
  TIEBitmap bmp(16, 4, ie1g);
  bmp.Fill(0);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 16; ++x) bmp.SetPixels_ie1g(x, y, (x + y) % 3 == 0);
  MemoryPrinter mp;
  mp.printer->BeginDoc();
  PrintPict(mp.printer->Canvas(), 7, 9, &bmp, 0, 0, 16, 4);
  mp.printer->EndDoc();
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 16; ++x)
      ASSERT_EQ(PagePixel(mp.Page(), 7 + x, 9 + y), (x + y) % 3 == 0 ? White : TRGB{}) << x << "," << y;
}

TEST(PrintPict, ARectangleReachingOutsideDrawsOnlyThePicturesPixelsInPlace) {
  auto bmp = Gradient(6, 5);
  MemoryPrinter mp;
  mp.printer->BeginDoc();
  // Two columns and one row before the picture, and past its right and
  // bottom edges.
  PrintPict(mp.printer->Canvas(), 50, 60, bmp.get(), -2, -1, 10, 8);
  // Nothing of the picture, no canvas, no bitmap, no size: no drawing.
  PrintPict(mp.printer->Canvas(), 200, 200, bmp.get(), 6, 0, 4, 4);
  PrintPict(mp.printer->Canvas(), 200, 200, bmp.get(), 0, 0, 0, 4);
  PrintPict(nullptr, 200, 200, bmp.get(), 0, 0, 4, 4);
  PrintPict(mp.printer->Canvas(), 200, 200, nullptr, 0, 0, 4, 4);
  mp.printer->EndDoc();
  const TBitmap& page = mp.Page();
  for (int32_t j = 0; j < 8; ++j)
    for (int32_t i = 0; i < 10; ++i) {
      const int32_t x = i - 2, y = j - 1;
      const TRGB want = (x >= 0 && x < 6 && y >= 0 && y < 5) ? bmp->GetPixels_ie24RGB(x, y) : White;
      ASSERT_EQ(PagePixel(page, 50 + i, 60 + j), want) << i << "," << j;
    }
  for (int32_t j = 195; j < 210; ++j)
    for (int32_t i = 195; i < 210; ++i) ASSERT_EQ(PagePixel(page, i, j), White);
}

}  // namespace
}  // namespace ie
