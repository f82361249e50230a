// The printer set-up of the window system, opened from the program on a real
// X server: for the PDF printer it proposes the file the next print would
// write (one name for both), and a file named there takes the next print.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QLineEdit>
#include <chrono>
#include <filesystem>

#include "platform/services/printers.h"
#include "platform/windowing/application.h"
#include "platform/windowing/timers.h"
#include "tests/support/hair_app_fixture.h"

namespace hair::test {
namespace {

using PrintSetupOnX = HairAppFixture;

TEST_F(PrintSetupOnX, ProposesTheFileTheNextPrintWouldWrite) {
  WriteSampleData();
  Create();
  const fs::path folder = root / "prints";
  fs::create_directories(folder);
  auto d = std::make_unique<TPdfPrinterDevice>(72);
  TPdfPrinterDevice* pdf = d.get();
  pdf->SetOutputFolder(folder.string());
  std::vector<std::unique_ptr<TPrinterDevice>> list;
  list.push_back(std::move(d));
  auto previousPrinter = plat::SetPrinter(std::make_unique<TPrinter>(std::move(list)));
  auto scriptedServices = plat::SetUIServices(nullptr);  // the real dialogs

  // An earlier print's file is there: the proposal is the next free name.
  WriteText(folder / "Document.pdf", "an earlier print");
  const std::string next = pdf->NextFile(plat::Printer()->Title());
  EXPECT_EQ(next, (folder / "Document (2).pdf").string());
  std::string proposed = "(no file name field)";
  // A dialog that never comes ends the wait after two minutes.
  const QDeadlineTimer deadline(std::chrono::minutes(2));
  TTimer t(nullptr);
  t.SetInterval(50);
  t.OnTimer = [&](TObject*) {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) {
      if (deadline.hasExpired()) t.SetEnabled(false);
      return;
    }
    t.SetEnabled(false);
    if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("filename"))) proposed = name->text().toStdString();
    dialog->accept();
  };
  main->ConfigurarImpressora1Click(main.get());
  t.SetEnabled(false);
  plat::SetUIServices(std::move(scriptedServices));
  EXPECT_EQ(proposed, next);
  // Confirmed as proposed: the next print goes there.
  EXPECT_EQ(pdf->NextFile(""), next);
  plat::SetPrinter(std::move(previousPrinter));
}

}  // namespace
}  // namespace hair::test
