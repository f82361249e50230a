// What the print dialog tests share: the library started with its dialogs,
// scripted UI services, and a printer of one device kept in memory.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "imaging/dialogs/dialogsunit.h"
#include "imaging/io/iounit.h"
#include "imaging/model/messages.h"
#include "platform/graphics/bitmap.h"
#include "platform/services/printers.h"
#include "platform/services/uiservices.h"

namespace ie::printtest {

// The pixels of a pf24bit page (a printed page or a preview) whose blue,
// green and red bytes satisfy Pred.
template <typename F>
int64_t CountPixels(const TBitmap& Page, F Pred) {
  auto& page = const_cast<TBitmap&>(Page);
  EXPECT_EQ(page.PixelFormat(), pf24bit);
  int64_t n = 0;
  for (int32_t y = 0; y < page.Height(); ++y) {
    const auto* row = static_cast<const uint8_t*>(page.ScanLine(y));
    for (int32_t x = 0; x < page.Width(); ++x)
      if (Pred(row[3 * x], row[3 * x + 1], row[3 * x + 2])) ++n;
  }
  return n;
}
// Pure blue and pure red, as the test annotations draw them.
inline bool IsBlue(uint8_t b, uint8_t g, uint8_t r) { return b > 200 && g < 60 && r < 60; }
inline bool IsRed(uint8_t b, uint8_t g, uint8_t r) { return r > 200 && g < 60 && b < 60; }

class PrintFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    IEInitializeRedarAzIO();
    IERegisterDialogsUnits();
    IEFillDialogWords();
  }
  static void TearDownTestSuite() { IEFinalizeRedarAzIO(); }
  void SetUp() override {
    auto s = std::make_unique<TScriptedUIServices>();
    script = s.get();
    previousUI = SetUIServices(std::move(s));
    UsePrinter(std::make_unique<TMemoryPrinterDevice>("memory", 50));
  }
  void TearDown() override {
    SetPrinter(std::move(previousPrinter));
    SetUIServices(std::move(previousUI));
  }
  // Makes a printer of device d the process's printer.
  void UsePrinter(std::unique_ptr<TPrinterDevice> d) {
    device = d.get();
    std::vector<std::unique_ptr<TPrinterDevice>> list;
    list.push_back(std::move(d));
    auto old = SetPrinter(std::make_unique<TPrinter>(std::move(list)));
    if (!previousPrinter) previousPrinter = std::move(old);
  }
  TMemoryPrinterDevice* Memory() const { return dynamic_cast<TMemoryPrinterDevice*>(device); }

  TScriptedUIServices* script = nullptr;
  std::unique_ptr<IUIServices> previousUI;
  std::unique_ptr<TPrinter> previousPrinter;
  TPrinterDevice* device = nullptr;
};

}  // namespace ie::printtest
