// The test rig's homes: under CTest every test runs with HOME and the XDG
// folders in a folder of its own, empty at the start of the run. This
// program checks that from the inside and writes what programs write into a
// home (Qt's file dialog keeps its places and side bar in the user's Qt
// settings, a print without a printer becomes a PDF among the documents),
// so rig_home_untouched can check that a test run with a given HOME leaves
// that HOME as it was.
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QSettings>
#include <QStandardPaths>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/graphics/bitmap.h"
#include "platform/services/printers.h"

namespace {

namespace fs = std::filesystem;

std::string Env(const char* Name) {
  const char* v = std::getenv(Name);
  return v != nullptr ? v : "";
}

// The rig's folders only exist under CTest (IE_TEST_HOMES names their
// parent); a program run by hand has no such home.
class RigHome : public ::testing::Test {
 protected:
  void SetUp() override {
    homes = Env("IE_TEST_HOMES");
    if (homes.empty()) GTEST_SKIP() << "not run by CTest (IE_TEST_HOMES is unset)";
  }
  fs::path homes;
};

TEST_F(RigHome, HomeAndXdgFoldersAreTheTestsOwn) {
  const fs::path home = Env("HOME");
  EXPECT_EQ(home.parent_path(), homes);
  EXPECT_TRUE(fs::is_directory(home)) << home;
  EXPECT_EQ(Env("XDG_CONFIG_HOME"), (home / ".config").string());
  EXPECT_EQ(Env("XDG_DATA_HOME"), (home / ".local/share").string());
  EXPECT_EQ(Env("XDG_CACHE_HOME"), (home / ".cache").string());
  EXPECT_EQ(Env("XDG_STATE_HOME"), (home / ".local/state").string());
  // Qt finds its places there.
  EXPECT_EQ(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString(),
            (home / ".config").string());
}

TEST_F(RigHome, WhatProgramsWriteGoesIntoTheTestsHome) {
  const fs::path home = Env("HOME");
  const fs::path qtSettings = home / ".config" / "QtProject.conf";
  {
    // A file dialog of Qt's own widgets keeps its last folder, history and
    // side bar in the user's Qt settings when it goes.
    auto dialog = std::make_unique<QFileDialog>();
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setDirectory(QString::fromStdString(home.string()));
  }
  QSettings(QSettings::UserScope, QStringLiteral("QtProject")).sync();
  EXPECT_TRUE(fs::exists(qtSettings)) << "the file dialog wrote no settings";

  // A print without a printer: a PDF file among the user's documents.
  plat::TPdfPrinterDevice pdf(50);
  plat::TPrintJob job;
  job.Title = "rig";
  pdf.StartDoc(job);
  plat::TBitmap page(20, 20, plat::pf24bit);
  pdf.PrintPage(page);
  pdf.EndDoc();
  EXPECT_EQ(pdf.LastFile().rfind(home.string() + "/", 0), 0u) << pdf.LastFile();
  EXPECT_TRUE(fs::exists(pdf.LastFile()));
}

}  // namespace
