// The hair-style program's windows on a temporary data root, with scripted
// UI services: the fixture of the program's tests.
#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/dataroot.h"
#include "app/mainform.h"
#include "app/opcoes.h"
#include "app/program.h"
#include "app/side.h"
#include "app/sobre.h"
#include "imaging/model/libinit.h"
#include "platform/services/uiservices.h"

namespace hair::test {

namespace fs = std::filesystem;

inline void WriteText(const fs::path& P, const std::string& Text) {
  fs::create_directories(P.parent_path());
  std::ofstream(P, std::ios::binary) << Text;
}

inline std::string ReadText(const fs::path& P) {
  std::ifstream f(P, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// A style picture: a hair-coloured cap with a transparent, white ground.
inline void WriteStyle(const fs::path& P, int W = 60, int H = 80) {
  fs::create_directories(P.parent_path());
  QImage img(W, H, QImage::Format_ARGB32);
  img.fill(QColor(255, 255, 255, 0));
  QPainter p(&img);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(90, 60, 30));
  p.drawEllipse(4, 4, W - 8, H / 2);
  p.end();
  ASSERT_TRUE(img.save(QString::fromStdString(P.string()), "PNG"));
}

// A photo: a skin-coloured oval on a grey ground, as JPEG.
inline void WritePhoto(const fs::path& P, int W = 120, int H = 150) {
  fs::create_directories(P.parent_path());
  QImage img(W, H, QImage::Format_RGB32);
  img.fill(QColor(128, 128, 128));
  QPainter p(&img);
  p.setBrush(QColor(226, 184, 150));
  p.drawEllipse(W / 4, H / 6, W / 2, H * 2 / 3);
  p.end();
  ASSERT_TRUE(img.save(QString::fromStdString(P.string()), "JPG"));
}

inline const char* kValidSettings =
    "[Plexaro 2012]\nVersion=7.1\nThumbsSize=185\nAutoTime=3\nPercColorMix=55\nIntensityMakeUp=7\n"
    "StylesButton=Styles2\nTypeButton=Medium and Dark\n";

// A temporary data root holding Settings (none when empty), a photo and three
// styles of Styles2 / "Medium and Dark"; the windows are made by Create.
class HairAppFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/hairapp_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
    auto ui = std::make_unique<plat::TScriptedUIServices>(
        [this](const std::string& d) { unexpected.push_back(d); });
    scripted = ui.get();
    plat::SetUIServices(std::move(ui));
    hair::StartImagingLibrary();
    hair::SetProgramDataRoot(root.string());
  }

  void TearDown() override {
    side.reset();
    prefs.reset();
    about.reset();
    main.reset();
    plat::SetUIServices(nullptr);
    ie::IELibraryFinalize();
    std::error_code ec;
    fs::remove_all(root, ec);
    EXPECT_TRUE(unexpected.empty()) << unexpected.front();
  }

  // Sample files of the fixture.
  void WriteSampleData(const std::string& Settings = kValidSettings) {
    if (!Settings.empty()) WriteText(root / "px2012.ini", Settings);
    WritePhoto(root / "Photos" / "Mold.JPG");
    for (int n : {3, 1, 2}) WriteStyle(root / "Styles2" / "Medium and Dark" / (std::to_string(n) + ".PNG"));
  }

  // The four windows in the program's order; the main window's set-up runs.
  void Create() {
    main = std::make_unique<TF_HAIR>(nullptr);
    main->DoCreate();
    about = std::make_unique<TF_SOBRE>(nullptr);
    about->DoCreate();
    prefs = std::make_unique<TF_OPCOES>(nullptr);
    prefs->DoCreate();
    side = std::make_unique<TF_SIDE>(nullptr);
    side->DoCreate();
  }

  fs::path root;
  plat::TScriptedUIServices* scripted = nullptr;
  std::vector<std::string> unexpected;
  std::unique_ptr<TF_HAIR> main;
  std::unique_ptr<TF_SOBRE> about;
  std::unique_ptr<TF_OPCOES> prefs;
  std::unique_ptr<TF_SIDE> side;
};

}  // namespace hair::test
