// What the print dialog tests share: the library started with its dialogs,
// scripted UI services, and a printer of one device kept in memory.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "imaging/dialogs/dialogsunit.h"
#include "imaging/io/iounit.h"
#include "imaging/model/messages.h"
#include "platform/services/printers.h"
#include "platform/services/uiservices.h"

namespace ie::printtest {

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
