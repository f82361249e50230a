// The hair-style program's windows on a temporary data root, with scripted
// UI services: the fixture of the program's tests.
#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/dataroot.h"
#include "app/gallery.h"
#include "app/mainform.h"
#include "app/opcoes.h"
#include "app/program.h"
#include "app/side.h"
#include "app/sobre.h"
#include "imaging/model/libinit.h"
#include "imaging/views/redarazview.h"
#include "platform/services/uiservices.h"
#include "platform/windowing/controlsupport.h"
#include "platform/windowing/keys.h"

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

// A style of one flat colour: a W x H opaque block inside a transparent white
// ground 10 pixels wide.
inline void WriteFlatStyle(const fs::path& P, QColor C, int W = 40, int H = 30) {
  fs::create_directories(P.parent_path());
  QImage img(W + 20, H + 20, QImage::Format_ARGB32);
  img.fill(QColor(255, 255, 255, 0));
  for (int y = 10; y < 10 + H; ++y)
    for (int x = 10; x < 10 + W; ++x) img.setPixelColor(x, y, C);
  ASSERT_TRUE(img.save(QString::fromStdString(P.string()), "PNG"));
}

// Every pixel (and alpha) of two bitmaps. 24-bit pictures (alpha channels
// 8-bit) are compared a row at a time: the same red, green and blue bytes,
// without a call per pixel.
inline bool SamePixels(ie::TIEBitmap* A, ie::TIEBitmap* B) {
  if (A->Width() != B->Width() || A->Height() != B->Height()) return false;
  if (A->HasAlphaChannel() != B->HasAlphaChannel()) return false;
  const bool alpha = A->HasAlphaChannel();
  if (A->PixelFormat() == ie::ie24RGB && B->PixelFormat() == ie::ie24RGB &&
      (!alpha || (A->AlphaChannelOpt()->PixelFormat() == ie::ie8g &&
                  B->AlphaChannelOpt()->PixelFormat() == ie::ie8g))) {
    const size_t w = static_cast<size_t>(A->Width());
    for (int y = 0; y < A->Height(); ++y) {
      if (std::memcmp(A->GetScanLine(y), B->GetScanLine(y), 3 * w) != 0) return false;
      if (alpha && std::memcmp(A->AlphaChannelOpt()->GetScanLine(y), B->AlphaChannelOpt()->GetScanLine(y), w) != 0)
        return false;
    }
    return true;
  }
  for (int y = 0; y < A->Height(); ++y)
    for (int x = 0; x < A->Width(); ++x) {
      const ie::TRGB a = A->GetPixels(x, y), b = B->GetPixels(x, y);
      if (a.r != b.r || a.g != b.g || a.b != b.b) return false;
      if (A->HasAlphaChannel() && A->GetAlpha(x, y) != B->GetAlpha(x, y)) return false;
    }
  return true;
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

  // The program's sample data (tools/make_sample_data.py, made by the build):
  // its settings (collection Styles1, "Short and Light"), the two portraits
  // in Photos (Mold.JPG 512 x 512, Astronaut.JPG 420 x 560), four 240 x 300
  // styles per type in Styles1..Styles7, three in User, and the side views
  // of Styles6.
  void CopySampleData() {
#ifdef HAIR_SAMPLE_DATA_DIR
    fs::copy(HAIR_SAMPLE_DATA_DIR, root, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::remove(root / "made.stamp");
#else
    FAIL() << "this test executable is built without the sample data";
#endif
  }

  // Opens Photo through the open prompt, as the user would; Message, when
  // given, is the text of the message box the program answers with.
  void OpenPhoto(const fs::path& Photo, const std::string& Message = "") {
    plat::TScriptedFileAnswer answer;
    answer.Files = {Photo.string()};
    scripted->ExpectFileDialog(answer);
    if (!Message.empty()) scripted->ExpectMessage(plat::mrOk, Message);
    main->BT_ABRIRClick(main.get());
  }
  // Opens Photo through the open prompt over work that was neither saved
  // nor recorded, letting the work go (No to the question that asks).
  void OpenPhotoLettingWorkGo(const fs::path& Photo) {
    plat::TScriptedFileAnswer answer;
    answer.Files = {Photo.string()};
    scripted->ExpectFileDialog(answer).ExpectMessage(plat::mrNo, "neither saved nor recorded");
    main->BT_ABRIRClick(main.get());
  }

  // The four windows in the program's order; the main window's set-up runs.
  // The set-up fits the main window into the screen's free area; the
  // offscreen platform's screen (800 x 600) is smaller than a desktop's, so
  // unless FitToScreen the window takes its design size again, as on a
  // screen of 1280 x 800.
  void Create(bool FitToScreen = false) {
    main = std::make_unique<TF_HAIR>(nullptr);
    const int designW = main->Width(), designH = main->Height();
    main->DoCreate();
    if (!FitToScreen) main->SetBounds(main->Left(), main->Top(), designW, designH);
    about = std::make_unique<TF_SOBRE>(nullptr);
    about->DoCreate();
    prefs = std::make_unique<TF_OPCOES>(nullptr);
    prefs->DoCreate();
    side = std::make_unique<TF_SIDE>(nullptr);
    side->DoCreate();
  }

  // The fixture's data with style 1 a flat block of StyleColour, the
  // windows, and the photo opened (style 1 over it, current).
  void ReadyWithFlatStyle(QColor StyleColour) {
    WriteSampleData();
    WriteFlatStyle(root / "Styles2" / "Medium and Dark" / "1.PNG", StyleColour);
    Create();
    main->FormActivate(main.get());
    OpenPhoto(root / "Photos" / "Mold.JPG");
    ASSERT_EQ(main->Image1->LayersCount(), 2);
    ASSERT_EQ(main->Image1->LayersCurrent(), 1);
  }

  fs::path root;
  plat::TScriptedUIServices* scripted = nullptr;
  std::vector<std::string> unexpected;
  std::unique_ptr<TF_HAIR> main;
  std::unique_ptr<TF_SOBRE> about;
  std::unique_ptr<TF_OPCOES> prefs;
  std::unique_ptr<TF_SIDE> side;
};

// The fixture with the gallery's clock standing at 1700000000 (records are
// named by it, then by the next free seconds).
class HairAppFixedClock : public HairAppFixture {
 protected:
  void SetUp() override {
    HairAppFixture::SetUp();
    SetGalleryClock([] { return int64_t{1700000000}; });
  }
  void TearDown() override {
    SetGalleryClock(nullptr);
    HairAppFixture::TearDown();
  }
};

// Left-button mouse input on a view, delivered as the window system
// delivers it; the view is drawn after each event, so that hit tests see the
// layers where the last drawing put them.
struct ViewMouse {
  ie::TRedarAzView* v;
  ie::TIEBitmap scratch;
  explicit ViewMouse(ie::TRedarAzView* View) : v(View) {
    plat::ResetInputState();
    Render();
  }
  ~ViewMouse() { plat::ResetInputState(); }
  ViewMouse(const ViewMouse&) = delete;
  ViewMouse& operator=(const ViewMouse&) = delete;
  void Render() {
    scratch.Allocate(v->GetClientWidth(), v->GetClientHeight(), ie::ie24RGB);
    v->PaintToEx(&scratch, nullptr, nullptr, true, false);
  }
  void Send(uint32_t Msg, uint16_t Keys, plat::TPoint P) {
    plat::DeliverMouse(v, Msg, Keys, v->ClientToScreen(P));
    Render();
  }
  // Press at the first point, move through the others, release at the last.
  void Drag(const std::vector<plat::TPoint>& Path) {
    Send(plat::WM_LBUTTONDOWN, plat::MK_LBUTTON, Path.front());
    for (size_t i = 1; i < Path.size(); ++i) Send(plat::WM_MOUSEMOVE, plat::MK_LBUTTON, Path[i]);
    Send(plat::WM_LBUTTONUP, 0, Path.back());
  }
};

}  // namespace hair::test
