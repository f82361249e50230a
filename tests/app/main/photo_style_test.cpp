// The photo work flow and the style fitting on the program's sample data:
// opening, the strip, deleting, pasting, the camera, maximising, the style
// list's order, laying a style at the zoom factors, moving and resizing it
// with the mouse, showing, hiding and flipping it, and files that cannot be
// read.
#include <gtest/gtest.h>

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <cmath>
#include <fstream>

#include "app/controls/lbbutton.h"
#include "app/controls/lbspeedbutton.h"
#include "app/gallery.h"
#include "imaging/io/imagelimits.h"
#include "imaging/io/redarazio.h"
#include "imaging/processing/proc.h"
#include "imaging/views/imagegrid.h"
#include "platform/core/sysutils.h"
#include "platform/services/clipboard.h"
#include "platform/windowing/application.h"
#include "platform/windowing/forms.h"
#include "platform/windowing/timers.h"
#include "tests/support/externaltools.h"
#include "tests/support/hair_app_fixture.h"

namespace plat {
inline void PrintTo(const TSize& S, std::ostream* Os) { *Os << S.cx << " x " << S.cy; }
}  // namespace plat

namespace hair::test {
namespace {

using ie::TIEBitmap;
using ie::TIELayer;

class PhotoAndStyle : public HairAppFixture {
 protected:
  // The sample data, the windows, the first activation (lists filled).
  void Ready() {
    CopySampleData();
    Create();
    main->FormActivate(main.get());
  }
  fs::path Photo(const std::string& Name) { return root / "Photos" / Name; }
  fs::path Style(const std::string& Collection, const std::string& Type, const std::string& Name) {
    return root / Collection / Type / Name;
  }
  TIELayer* L(int i) { return main->Image1->Layer(i); }
  // A client point of the grid that hits thumbnail Idx.
  TPoint PointOf(ie::TRedarAzMView* Grid, int32_t Idx) {
    for (int y = 0; y < Grid->ClientHeight(); y += 4)
      for (int x = 0; x < Grid->ClientWidth(); x += 4)
        if (Grid->ImageAtPos(x, y, true) == Idx) return {x, y};
    ADD_FAILURE() << "thumbnail " << Idx << " is not on the grid";
    return {-1, -1};
  }
  int32_t PhotoIndex(const std::string& Caption) {
    for (int32_t i = 0; i < main->IEMV_Fotos->ImageCount(); ++i)
      if (main->IEMV_Fotos->ImageBottomText(i)->Caption() == Caption) return i;
    ADD_FAILURE() << "no photo " << Caption << " in the strip";
    return -1;
  }
  void PickPhoto(const std::string& Caption) {
    const TPoint p = PointOf(main->IEMV_Fotos, PhotoIndex(Caption));
    main->LoadClickedPhoto(p.X, p.Y);
  }
  std::vector<std::string> Captions(ie::TRedarAzMView* Grid) {
    std::vector<std::string> c;
    for (int32_t i = 0; i < Grid->ImageCount(); ++i) c.push_back(Grid->ImageBottomText(i)->Caption());
    return c;
  }
};

// The first fully opaque pixel of the middle column.
TPoint OpaquePoint(TIEBitmap* B) {
  const int32_t x = B->Width() / 2;
  for (int32_t y = 0; y < B->Height(); ++y)
    if (B->GetAlpha(x, y) == 255) return {x, y};
  ADD_FAILURE() << "no opaque pixel in the middle column";
  return {x, 0};
}

bool IsMoneyGreen(const ie::TRGB& P) { return P.r == 192 && P.g == 220 && P.b == 192; }

TEST_F(PhotoAndStyle, OpenFitsThePhotoToTheViewAndLaysTheFirstStyle) {
  Ready();
  WritePhoto(Photo("Wide.JPG"), 300, 100);
  const int32_t cw = main->Image1->ClientWidth(), ch = main->Image1->ClientHeight();
  ASSERT_GT(cw, 512);
  ASSERT_GT(ch, 300);
  EXPECT_FALSE(main->Flip1->Enabled());
  OpenPhoto(Photo("Wide.JPG"));
  ASSERT_EQ(main->Image1->LayersCount(), 2);
  // The photo: the view's width and the height that keeps its shape, the
  // photo alone (the view's ground shows around it, no band of it is in
  // the photo).
  TIEBitmap* photo = L(0)->Bitmap();
  const int32_t shown = static_cast<int32_t>(std::lround(100.0 * cw / 300));
  EXPECT_EQ(photo->Width(), cw);
  EXPECT_NEAR(photo->Height(), shown, 1);
  for (int32_t y : {0, photo->Height() / 2, photo->Height() - 1})
    for (int32_t x : {0, cw / 2, cw - 1}) EXPECT_FALSE(IsMoneyGreen(photo->GetPixels(x, y))) << x << "," << y;
  // The restore base holds the photo as shown.
  EXPECT_TRUE(SamePixels(main->IEV_FotoOrig->IEBitmap(), photo));
  // Style 1 of Styles1 / "Short and Light" at zoom 1.
  EXPECT_EQ(main->State().PERCW, 1.0);
  EXPECT_EQ(main->State().PERCH, 1.0);
  EXPECT_EQ(main->State().ARQ2, "1");
  EXPECT_EQ(L(1)->Width(), 240);
  EXPECT_EQ(L(1)->Height(), 300);
  EXPECT_EQ(main->lbW->Tag(), 240);
  EXPECT_EQ(main->lbH->Tag(), 300);
  // The move mode, as after a paste: the style's box shows.
  EXPECT_TRUE(main->BT_SCROLL->Down());
  EXPECT_TRUE(L(1)->VisibleBox);
  EXPECT_TRUE(SamePixels(main->IEV_HairOrig->IEBitmap(), L(1)->Bitmap()));
  EXPECT_EQ(main->Caption(), "  Plexaro 2012 - Styles1 - Short and Light: 1");
  EXPECT_EQ(main->LbFN->Caption(), Photo("Wide.JPG").string());
  EXPECT_TRUE(main->Flip1->Enabled());
  EXPECT_EQ(Captions(main->IEMV_Fotos), (std::vector<std::string>{"Astronaut", "Mold", "Wide"}));

  // Cancelling the prompt changes nothing; a file that vanished says so.
  scripted->ExpectFileDialog({});
  main->BT_ABRIRClick(main.get());
  OpenPhoto(Photo("Gone.JPG"), "File not found.");
  EXPECT_EQ(main->LbFN->Caption(), Photo("Wide.JPG").string());
  EXPECT_EQ(scripted->Pending(), 0u);
  // Every run of the prompt started in "Photos" with no name, also after a
  // photo was opened through it.
  int runs = 0;
  for (const auto& shown : scripted->Shown())
    if (shown.Kind == plat::sdkFile) {
      ++runs;
      EXPECT_EQ(shown.InitialDir, (root / "Photos").string());
      EXPECT_EQ(shown.FileName, "") << "run " << runs;
    }
  EXPECT_EQ(runs, 3);
}

// A photo whose edges can be told apart: the top rows red, the bottom rows
// blue, the left columns yellow, the right columns cyan, a grey ramp from
// top to bottom between them (PNG, so no edge blurs into another).
void WriteEdgePhoto(const fs::path& P, int W, int H) {
  fs::create_directories(P.parent_path());
  QImage img(W, H, QImage::Format_RGB32);
  const int band = std::max(6, H / 25), side = std::max(6, W / 25);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const int grey = 40 + 150 * y / H;
      QColor c(grey, grey, grey);
      if (x < side) c = QColor(255, 255, 0);
      if (x >= W - side) c = QColor(0, 255, 255);
      if (y < band) c = QColor(255, 0, 0);
      if (y >= H - band) c = QColor(0, 0, 255);
      img.setPixelColor(x, y, c);
    }
  ASSERT_TRUE(img.save(QString::fromStdString(P.string()), "PNG"));
}

// The photo's area in a picture made of the photo on the money-green
// canvas: the rows and columns that are not money green through the middle.
struct Area {
  int x0 = -1, x1 = -1, y0 = -1, y1 = -1;
};
Area PhotoArea(const QImage& I) {
  Area a;
  auto green = [&](int x, int y) {
    const QColor c = I.pixelColor(x, y);
    return std::abs(c.red() - 192) <= 2 && std::abs(c.green() - 220) <= 2 && std::abs(c.blue() - 192) <= 2;
  };
  for (int y = 0; y < I.height(); ++y)
    if (!green(I.width() / 2, y)) {
      if (a.y0 < 0) a.y0 = y;
      a.y1 = y;
    }
  for (int x = 0; x < I.width(); ++x)
    if (!green(x, I.height() / 2)) {
      if (a.x0 < 0) a.x0 = x;
      a.x1 = x;
    }
  return a;
}

// Open fits the whole photo into the view, tall or wide: every row and
// every column of it reaches the view, the saved file and the gallery
// record (its first and last rows and columns keep their colours, and the
// photo's area has the fitted size).
TEST_F(PhotoAndStyle, OpenKeepsEveryRowAndColumnOfTallAndWidePhotos) {
  Ready();
  SetGalleryClock([] { return int64_t{1700000000}; });
  struct Reset {
    ~Reset() { SetGalleryClock(nullptr); }
  } reset;
  fs::create_directories(root / "Gallery");
  ASSERT_TRUE(main->CreatePersonFolder("Ana"));
  const int32_t cw = main->Image1->ClientWidth(), ch = main->Image1->ClientHeight();
  ASSERT_GT(cw, ch);
  struct Case {
    const char* name;
    int w, h;
  };
  int n = 0;
  for (const Case c : {Case{"Portrait.PNG", 600, 900}, Case{"Camera.PNG", 1200, 1600}, Case{"Wide.PNG", 900, 300},
                       Case{"Small.PNG", 90, 120}}) {
    SCOPED_TRACE(c.name);
    WriteEdgePhoto(Photo(c.name), c.w, c.h);
    OpenPhoto(Photo(c.name));
    ASSERT_EQ(main->Image1->LayersCount(), 2);
    // The style stays clear of the middle row and column, over the ground.
    main->Image1->Layer(1)->PosX = 0;
    main->Image1->Layer(1)->PosY = 0;
    main->Image1->Update();
    // The fitted size: the limiting side takes the view's size.
    const bool tall = static_cast<int64_t>(c.w) * ch < static_cast<int64_t>(c.h) * cw;
    const int fw = tall ? c.w * ch / c.h : cw, fh = tall ? ch : c.h * cw / c.w;
    const fs::path saved = root / ("saved" + std::to_string(n) + ".png");
    {
      TScriptedFileAnswer answer;
      answer.Files = {saved.string()};
      scripted->ExpectFileDialog(answer);
      main->Salvarcomo1Click(main.get());
    }
    // The copy and the printed picture have the same size.
    {
      main->Copiar1Click(main.get());
      TIEBitmap copied;
      ie::TRedarAzProc::CreateFromBitmap(&copied)->PasteFromClipboard();
      EXPECT_NEAR(copied.Width(), fw, 1) << "copy";
      EXPECT_NEAR(copied.Height(), fh, 1) << "copy";
      int shown = 0;
      TTimer closer(nullptr);
      closer.SetInterval(5);
      closer.OnTimer = [&](TObject*) {
        auto* f = dynamic_cast<TCustomForm*>(Screen->ActiveForm());
        if (f == nullptr || f == main.get() || !f->Visible() || f->ModalResult() != mrNone) return;
        ++shown;
        f->SetModalResult(mrCancel);
      };
      main->BT_IMPRIMIRClick(main.get());
      closer.SetEnabled(false);
      EXPECT_EQ(shown, 1) << "the print preview did not show";
      EXPECT_NEAR(main->IEV_Aux->IEBitmap()->Width(), fw, 1) << "print";
      EXPECT_NEAR(main->IEV_Aux->IEBitmap()->Height(), fh, 1) << "print";
    }
    main->BT_GALLERYClick(main.get());
    const fs::path record = root / "Gallery" / "Ana" / (std::to_string(1700000000 + n) + ".png");
    ++n;
    ASSERT_TRUE(fs::exists(record));
    for (const fs::path& file : {saved, record}) {
      SCOPED_TRACE(file.filename().string());
      const QImage out(QString::fromStdString(file.string()));
      ASSERT_FALSE(out.isNull());
      // The photo's size as shown, nothing of the view's ground.
      EXPECT_NEAR(out.width(), fw, 1);
      EXPECT_NEAR(out.height(), fh, 1);
      const Area a = PhotoArea(out);
      EXPECT_EQ(a.x0, 0);
      EXPECT_EQ(a.y0, 0);
      EXPECT_EQ(a.x1, out.width() - 1);
      EXPECT_EQ(a.y1, out.height() - 1);
      EXPECT_NEAR(a.x1 - a.x0 + 1, fw, 1);
      EXPECT_NEAR(a.y1 - a.y0 + 1, fh, 1);
      // The photo's first and last rows and columns, through the middle.
      const int mx = (a.x0 + a.x1) / 2, my = (a.y0 + a.y1) / 2;
      const QColor top = out.pixelColor(mx, a.y0), bottom = out.pixelColor(mx, a.y1);
      const QColor left = out.pixelColor(a.x0, my), right = out.pixelColor(a.x1, my);
      EXPECT_TRUE(top.red() > 200 && top.green() < 60 && top.blue() < 60) << "the top rows are lost";
      EXPECT_TRUE(bottom.blue() > 200 && bottom.red() < 60 && bottom.green() < 60) << "the bottom rows are lost";
      EXPECT_TRUE(left.red() > 200 && left.green() > 200 && left.blue() < 60) << "the left columns are lost";
      EXPECT_TRUE(right.green() > 200 && right.blue() > 200 && right.red() < 60) << "the right columns are lost";
    }
  }
}

// The README's figure: a camera's 3000 x 4000 portrait, in the view of the
// window's design size (678 x 654), is shown at 490 x 654 (490.5 rounded
// half to even, as the resampling's own -1 side gives 490), through Open
// and from the strip alike.
TEST_F(PhotoAndStyle, ACameraPortraitIsShownAt490By654) {
  Ready();
  ASSERT_EQ(main->Image1->ClientWidth(), 678);
  ASSERT_EQ(main->Image1->ClientHeight(), 654);
  WritePhoto(Photo("Camera.JPG"), 3000, 4000);
  OpenPhoto(Photo("Camera.JPG"));
  EXPECT_EQ(L(0)->Bitmap()->Width(), 490);
  EXPECT_EQ(L(0)->Bitmap()->Height(), 654);
  PickPhoto("Mold");
  PickPhoto("Camera");
  EXPECT_EQ(L(0)->Bitmap()->Width(), 490);
  EXPECT_EQ(L(0)->Bitmap()->Height(), 654);
}

// A photo clicked in the strip is fitted into the view as Open fits it: the
// same photo size and, at the same zoom, the same result; the zoom factors
// stay as the last style had them.
TEST_F(PhotoAndStyle, StripPickFitsThePhotoAsOpenDoesAndKeepsTheZoom) {
  Ready();
  WritePhoto(Photo("Large.JPG"), 1200, 900);
  main->RefrescaFotos();
  const int32_t cw = main->Image1->ClientWidth(), ch = main->Image1->ClientHeight();
  // The portrait (420 x 560, taller than the view's shape) through Open: the
  // view's height; its result as saved.
  OpenPhoto(Photo("Astronaut.JPG"));
  ASSERT_EQ(main->Image1->LayersCount(), 2);
  TIEBitmap opened, openedResult;
  opened.Assign(L(0)->Bitmap());
  ASSERT_EQ(opened.Height(), ch);
  ASSERT_TRUE(main->ComposeInto(main->IEV_Aux));
  openedResult.Assign(main->IEV_Aux->IEBitmap());
  const int32_t styleW = L(1)->Width(), styleH = L(1)->Height();

  // The same file clicked in the strip (as the window system delivers the
  // click), after another photo: the same photo, style and result.
  OpenPhoto(Photo("Mold.JPG"));
  main->Show();
  const TPoint at = main->IEMV_Fotos->ClientToScreen(PointOf(main->IEMV_Fotos, PhotoIndex("Astronaut")));
  plat::DeliverMouse(main->IEMV_Fotos, WM_LBUTTONDOWN, MK_LBUTTON, at);
  plat::DeliverMouse(main->IEMV_Fotos, WM_LBUTTONUP, 0, at);
  main->Hide();
  EXPECT_EQ(main->State().FN, Photo("Astronaut.JPG").string());
  EXPECT_EQ(main->LbFN->Caption(), Photo("Astronaut.JPG").string());
  ASSERT_EQ(main->Image1->LayersCount(), 2);
  EXPECT_EQ(L(0)->Bitmap()->Width(), opened.Width());
  EXPECT_EQ(L(0)->Bitmap()->Height(), opened.Height());
  EXPECT_TRUE(SamePixels(&opened, L(0)->Bitmap()));
  EXPECT_EQ(L(1)->Width(), styleW);
  EXPECT_EQ(L(1)->Height(), styleH);
  ASSERT_TRUE(main->ComposeInto(main->IEV_Aux));
  EXPECT_TRUE(SamePixels(&openedResult, main->IEV_Aux->IEBitmap())) << "the strip's result differs from Open's";
  EXPECT_TRUE(SamePixels(main->IEV_FotoOrig->IEBitmap(), L(0)->Bitmap()));

  // The zoom factors stay; a wide photo takes the view's width.
  main->State().PERCW = 1.5;
  main->State().PERCH = 0.8;
  PickPhoto("Large");
  EXPECT_EQ(L(0)->Bitmap()->Width(), cw);
  EXPECT_NEAR(L(0)->Bitmap()->Height(), 900.0 * cw / 1200, 1);
  EXPECT_TRUE(SamePixels(main->IEV_FotoOrig->IEBitmap(), L(0)->Bitmap()));
  EXPECT_EQ(main->State().PERCW, 1.5);
  EXPECT_EQ(main->State().PERCH, 0.8);
  EXPECT_EQ(L(1)->Width(), 360);
  EXPECT_EQ(L(1)->Height(), 240);
  // A small photo is fitted too (the view would show it stretched).
  WritePhoto(Photo("Small.JPG"), 60, 80);
  main->RefrescaFotos();
  PickPhoto("Small");
  EXPECT_EQ(L(0)->Bitmap()->Height(), ch);
  EXPECT_NEAR(L(0)->Bitmap()->Width(), 60.0 * ch / 80, 1);

  // A point between thumbnails loads nothing.
  main->LoadClickedPhoto(main->IEMV_Fotos->ClientWidth() - 1, main->IEMV_Fotos->ClientHeight() - 1);
  EXPECT_EQ(main->State().FN, Photo("Small.JPG").string());
}

// Open and a photo from the strip leave the last retouch tool, as a paste
// does: the first drag on the new photo's style moves it, never cuts it.
TEST_F(PhotoAndStyle, OpenAndTheStripEnterTheMoveMode) {
  Ready();
  main->Show();
  for (const std::string way : {"open", "strip"}) {
    SCOPED_TRACE(way);
    // The last round's drag is work the photo takes the place of.
    if (main->HasUnsavedWork())
      OpenPhotoLettingWorkGo(Photo("Mold.JPG"));
    else
      OpenPhoto(Photo("Mold.JPG"));
    main->BT_DRAWClick(main->BT_DRAW);
    ASSERT_TRUE(main->State().PINTA);
    if (way == "open")
      OpenPhoto(Photo("Astronaut.JPG"));
    else
      PickPhoto("Astronaut");
    ASSERT_EQ(main->Image1->LayersCount(), 2);
    EXPECT_FALSE(main->State().PINTA);
    EXPECT_TRUE(main->BT_SCROLL->Down());
    EXPECT_FALSE(main->BT_DRAW->Down());
    EXPECT_TRUE(main->Image1->MouseInteract().Contains(ie::miMoveLayers));
    TIEBitmap hair;
    hair.Assign(L(1)->Bitmap());
    const TPoint p = OpaquePoint(L(1)->Bitmap());
    const auto at = [&](int32_t X, int32_t Y) { return TPoint{main->Image1->XBmp2Scr(X), main->Image1->YBmp2Scr(Y)}; };
    const int32_t x0 = L(1)->PosX, y0 = L(1)->PosY;
    {
      ViewMouse mouse(main->Image1);
      mouse.Drag({at(x0 + p.X, y0 + p.Y), at(x0 + p.X + 20, y0 + p.Y + 10), at(x0 + p.X + 40, y0 + p.Y + 20)});
    }
    EXPECT_NE(L(1)->PosX, x0) << "the drag did not move the style";
    EXPECT_TRUE(SamePixels(&hair, L(1)->Bitmap())) << "the drag cut the style";
  }
  main->Hide();
}

// A portrait taken with the camera turned (landscape pixels, EXIF
// orientation 6, "right, top", written by Pillow) comes upright in the
// strip and in the view: the corner marked red at the pixels' top left
// stands at the top right. A large one is decoded reduced by what the
// upright photo needs (half of 3200 x 2400 covers twice the 490 x 654 it
// is shown at; reduced as it lies on its side, it would need all of it)
// and fitted as its rows come: the picture kept is the fitted one.
TEST_F(PhotoAndStyle, TurnedCameraPortraitsComeUpright) {
  ASSERT_TRUE(testsupport::HasTool("/usr/bin/python3 -c 'import PIL'")) << "Pillow is missing";
  Ready();
  ASSERT_EQ(main->Image1->ClientWidth(), 678);
  ASSERT_EQ(main->Image1->ClientHeight(), 654);
  struct Case {
    const char* name;
    int w, h;          // the stored pixels
    TSize source;      // the decode kept for the view, upright
  };
  for (const Case c : {Case{"Turned", 120, 80, {80, 120}}, Case{"TurnedBig", 3200, 2400, {490, 654}}}) {
    SCOPED_TRACE(c.name);
    const fs::path turned = Photo(std::string(c.name) + ".JPG");
    const std::string w = std::to_string(c.w), h = std::to_string(c.h);
    testsupport::Capture("/usr/bin/python3 -c \"from PIL import Image, ImageDraw\n"
                         "im = Image.new('RGB', (" + w + ", " + h + "), (128, 128, 128))\n"
                         "ImageDraw.Draw(im).rectangle([0, 0, " + w + " // 6 - 1, " + h + " // 4 - 1], fill=(255, 0, 0))\n"
                         "exif = Image.Exif()\nexif[0x0112] = 6\n"
                         "im.save('" + turned.string() + "', quality=95, exif=exif)\"");
    ASSERT_TRUE(fs::exists(turned));
    main->RefrescaFotos();
    const int32_t idx = PhotoIndex(c.name);
    ASSERT_GE(idx, 0);
    {
      ie::TIEBitmap* thumb = main->IEMV_Fotos->GetTIEBitmap(idx);
      ASSERT_NE(thumb, nullptr);
      EXPECT_GT(thumb->Height(), thumb->Width()) << "the strip shows it on its side";
      main->IEMV_Fotos->ReleaseBitmap(idx, false);
    }
    PickPhoto(c.name);
    // Upright, fitted into the view.
    TIEBitmap* photo = L(0)->Bitmap();
    const int32_t ch = main->Image1->ClientHeight();
    ASSERT_EQ(photo->Height(), ch) << "the view shows it on its side";
    ASSERT_NEAR(photo->Width(), static_cast<double>(c.h) * ch / c.w, 1);
    EXPECT_EQ(main->PhotoSourceSize(), c.source);
    const int32_t pw = photo->Width();
    const ie::TRGB corner = photo->GetPixels(pw - 5 * pw / 80, 4 * ch / 120),
                   other = photo->GetPixels(4 * pw / 80, 4 * ch / 120);
    EXPECT_GT(corner.r, 200);
    EXPECT_LT(corner.g, 60);
    EXPECT_LT(other.r, 160);
  }
}

// A photo whose embedded thumbnail is stale, of the other shape (written by
// exiftool: a portrait whose thumbnail lies on its side; a turned
// portrait, stored on its side with orientation 6, whose thumbnail was
// already turned): the strip shows the photo as it opens, upright and in
// its own colours, not the thumbnail.
TEST_F(PhotoAndStyle, TheStripShowsThePhotoNotAStaleThumbnailOfTheOtherShape) {
  ASSERT_TRUE(testsupport::HasTool("/usr/bin/python3 -c 'import PIL'")) << "Pillow is missing";
  ASSERT_TRUE(testsupport::HasTool("exiftool -ver")) << "exiftool is missing";
  Ready();
  struct Case {
    const char* name;
    int w, h, orientation;  // the stored pixels and their orientation tag
    int tw, th;             // the stored thumbnail
  };
  for (const Case c : {Case{"Portrait", 80, 120, 1, 120, 80}, Case{"Turned", 120, 80, 6, 80, 120}}) {
    SCOPED_TRACE(c.name);
    const fs::path photo = Photo(std::string(c.name) + ".JPG"), thumb = root / "thumb.jpg";
    const std::string exif = c.orientation == 1 ? "" : ", exif=exif";
    testsupport::Capture("/usr/bin/python3 -c \"from PIL import Image\n"
                         "exif = Image.Exif()\nexif[0x0112] = " + std::to_string(c.orientation) + "\n"
                         "Image.new('RGB', (" + std::to_string(c.w) + ", " + std::to_string(c.h) +
                         "), (200, 200, 200)).save('" + photo.string() + "', quality=95" + exif + ")\n"
                         "Image.new('RGB', (" + std::to_string(c.tw) + ", " + std::to_string(c.th) +
                         "), (0, 0, 255)).save('" + thumb.string() + "', quality=95)\"");
    testsupport::Capture("exiftool -q -overwrite_original '-ThumbnailImage<=" + thumb.string() + "' '" +
                         photo.string() + "'");
    ASSERT_NE(testsupport::Capture("exiftool -b -ThumbnailImage '" + photo.string() + "' | head -c 2"), "")
        << "the photo holds no thumbnail";
    main->RefrescaFotos();
    const int32_t idx = PhotoIndex(c.name);
    ASSERT_GE(idx, 0);
    ie::TIEBitmap* shown = main->IEMV_Fotos->GetTIEBitmap(idx);
    ASSERT_NE(shown, nullptr);
    EXPECT_GT(shown->Height(), shown->Width()) << "the strip shows it on its side";
    EXPECT_GT(shown->GetPixels(shown->Width() / 2, shown->Height() / 2).r, 150) << "the strip shows the thumbnail";
    main->IEMV_Fotos->ReleaseBitmap(idx, false);
  }
}

// The shown size is the stored size times the zoom, rounded half to even.
TEST_F(PhotoAndStyle, StyleIsShownAtItsStoredSizeTimesTheZoom) {
  struct Case {
    int w, h;
    double percw, perch;
    int32_t ew, eh;
  } cases[] = {{200, 300, 1.5, 0.8, 300, 240},  // the 200 x 300 style at 1.5 and 0.8
               {5, 7, 0.5, 0.5, 2, 4},          // 2.5 -> 2 and 3.5 -> 4
               {9, 11, 0.5, 0.5, 4, 6},         // 4.5 -> 4 and 5.5 -> 6
               {240, 300, 2.0, 2.0, 480, 600}};
  Ready();
  OpenPhoto(Photo("Mold.JPG"));
  int n = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    WriteStyle(Style("Styles1", "Short and Light", std::to_string(n) + ".PNG"), c.w, c.h);
    main->State().PERCW = c.percw;
    main->State().PERCH = c.perch;
    main->ApplyHairstyle("anything/" + std::to_string(n) + ".PNG");
    EXPECT_EQ(L(1)->Width(), c.ew);
    EXPECT_EQ(L(1)->Height(), c.eh);
    EXPECT_EQ(main->lbW->Tag(), c.w);
    EXPECT_EQ(main->lbH->Tag(), c.h);
    ++n;
  }
}

TEST(StyleNumber, IsTheFileNameWithoutItsExtension) {
  const std::pair<const char*, const char*> cases[] = {{"7.PNG", "7"},
                                                       {"12.PNG", "12"},
                                                       {"/data/Styles1/a.b/12.png", "12"},
                                                       {"/x.y/Short/3.PNG", "3"},
                                                       {"7.P", "7"},
                                                       {"abc", ""},
                                                       {"", ""},
                                                       {"1 copy.PNG", "1 copy"}};
  for (const auto& [name, number] : cases) EXPECT_EQ(StyleNumberOfFile(name), number) << name;
}

// The list is in number order; numbers outside 1..N and names that are not
// numbers are left where the file system order puts them.
TEST_F(PhotoAndStyle, StyleListIsInNumberOrder) {
  Ready();
  struct Case {
    std::vector<std::string> files;
    std::vector<std::string> order;
  } cases[] = {
      {{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"},
       {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"}},
      {{"3", "5"}, {"3", "5"}},
      {{"10", "3"}, {"10", "3"}},
      {{"2", "notes", "1"}, {"1", "2", "notes"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.files.size());
    fs::remove_all(root / "Styles4" / "Long and Dark");
    for (const auto& f : c.files) WriteStyle(Style("Styles4", "Long and Dark", f + ".PNG"), 8, 8);
    main->SelectCollection("Styles4");
    main->SelectType(5);
    EXPECT_EQ(Captions(main->IEMV_Styles), c.order);
  }
}

TEST_F(PhotoAndStyle, DragAndResizeByMouseSetTheZoomFactors) {
  Ready();
  main->Show();
  OpenPhoto(Photo("Mold.JPG"));
  ASSERT_EQ(main->Image1->ZoomX(), 100);
  main->BT_SCROLLClick(main->BT_SCROLL);
  EXPECT_TRUE(L(1)->VisibleBox);
  EXPECT_EQ(main->Image1->Cursor(), 1782);
  ASSERT_EQ(L(1)->PosX, 0);
  ASSERT_EQ(L(1)->PosY, 0);
  // A point of the hair: the style is transparent around it. The view
  // shows the photo at 100 %, centred: bitmap points to client points.
  const auto at = [&](int32_t X, int32_t Y) {
    return TPoint{main->Image1->XBmp2Scr(X), main->Image1->YBmp2Scr(Y)};
  };
  const TPoint hair = OpaquePoint(L(1)->Bitmap());
  {
    ViewMouse mouse(main->Image1);
    // A drag moves the style; the zoom stays.
    mouse.Drag({at(hair.X, hair.Y), at(hair.X + 50, hair.Y + 30), at(hair.X + 100, hair.Y + 50)});
    EXPECT_EQ(L(1)->PosX, 100);
    EXPECT_EQ(L(1)->PosY, 50);
    EXPECT_EQ(main->State().PERCW, 1.0);
    EXPECT_EQ(main->State().PERCH, 1.0);
    // The bottom-right grip to one and a half times the size.
    mouse.Drag({at(340, 350), at(400, 400), at(460, 500)});
    EXPECT_EQ(L(1)->Width(), 360);
    EXPECT_EQ(L(1)->Height(), 450);
    EXPECT_DOUBLE_EQ(main->State().PERCW, 1.5);
    EXPECT_DOUBLE_EQ(main->State().PERCH, 1.5);
    // The right side alone: only the width's factor changes.
    mouse.Drag({at(460, 275), at(412, 275)});
    EXPECT_EQ(L(1)->Width(), 312);
    EXPECT_DOUBLE_EQ(main->State().PERCW, 1.3);
    EXPECT_DOUBLE_EQ(main->State().PERCH, 1.5);
  }
  // Another style keeps the fit and the place.
  main->IEMV_Styles->SetSelectedImage(2);
  main->IEMV_StylesImageSelect(main->IEMV_Styles, 2);
  EXPECT_EQ(main->State().ARQ2, "3");
  EXPECT_EQ(L(1)->Width(), 312);
  EXPECT_EQ(L(1)->Height(), 450);
  EXPECT_EQ(L(1)->PosX, 100);
  EXPECT_EQ(L(1)->PosY, 50);
  main->Hide();
}

TEST_F(PhotoAndStyle, FlipMirrorsTheKeptCopyAndTwiceGivesTheOriginal) {
  Ready();
  OpenPhoto(Photo("Mold.JPG"));
  TIEBitmap original;
  original.Assign(L(1)->Bitmap());
  const int32_t w = original.Width();
  main->Flip1Click(main->Flip1);
  TIEBitmap* flipped = L(1)->Bitmap();
  for (int32_t y = 0; y < original.Height(); y += 7)
    for (int32_t x = 0; x < w; x += 5) {
      const ie::TRGB a = original.GetPixels(w - 1 - x, y), b = flipped->GetPixels(x, y);
      ASSERT_TRUE(a.r == b.r && a.g == b.g && a.b == b.b) << x << "," << y;
      ASSERT_EQ(original.GetAlpha(w - 1 - x, y), flipped->GetAlpha(x, y)) << x << "," << y;
    }
  EXPECT_FALSE(SamePixels(&original, flipped));
  main->Flip1->Click();
  EXPECT_TRUE(SamePixels(&original, L(1)->Bitmap()));
  // With the photo current (style hidden), Flip leaves everything alone.
  main->ApagarCabelo1Click(main->ApagarCabelo1);
  TIEBitmap photo;
  photo.Assign(L(0)->Bitmap());
  main->Flip1Click(main->Flip1);
  EXPECT_TRUE(SamePixels(&original, L(1)->Bitmap()));
  EXPECT_TRUE(SamePixels(&photo, L(0)->Bitmap()));
}

TEST_F(PhotoAndStyle, HideAndShowTheStyle) {
  Ready();
  OpenPhoto(Photo("Mold.JPG"));
  main->ApagarCabelo1->Click();
  EXPECT_FALSE(L(1)->Visible);
  EXPECT_TRUE(L(1)->Locked);
  EXPECT_FALSE(L(0)->Locked);
  EXPECT_EQ(main->Image1->LayersCurrent(), 0);
  main->Inserir1->Click();
  EXPECT_TRUE(L(1)->Visible);
  EXPECT_FALSE(L(1)->Locked);
  EXPECT_FALSE(L(0)->Locked);  // the move mode unlocks the photo again
  EXPECT_EQ(main->Image1->LayersCurrent(), 1);
  EXPECT_TRUE(main->BT_SCROLL->Down());
  EXPECT_TRUE(L(1)->VisibleBox);
  // Choosing a style while it is hidden shows it.
  main->ApagarCabelo1->Click();
  main->IEMV_Styles->SetSelectedImage(1);
  main->IEMV_StylesImageSelect(main->IEMV_Styles, 1);
  EXPECT_TRUE(L(1)->Visible);
  EXPECT_EQ(main->Image1->LayersCurrent(), 1);
  EXPECT_EQ(main->State().ARQ2, "2");
}

TEST_F(PhotoAndStyle, DeleteAsksOncePerSelectedPhotoAndRemovesOnlyTheConfirmed) {
  for (const char* n : {"A.JPG", "B.JPG", "C.JPG"}) WritePhoto(Photo(n), 40, 50);
  Ready();
  ASSERT_EQ(Captions(main->IEMV_Fotos), (std::vector<std::string>{"A", "Astronaut", "B", "C", "Mold"}));
  // Nothing selected: only the hint.
  scripted->ExpectMessage(mrOk, "To delete a photo, select it first!");
  main->BTDELETEClick(main->BTDELETE);
  EXPECT_EQ(scripted->Pending(), 0u);
  for (const char* c : {"A", "B", "C"}) main->IEMV_Fotos->MultiSelectImage(PhotoIndex(c));
  const char* question = "Do you really want to permanently DELETE the selected photo(s)?";
  scripted->ExpectMessage(mrYes, question).ExpectMessage(mrNo, question).ExpectMessage(mrYes, question);
  main->BTDELETE->Click();
  EXPECT_EQ(scripted->Pending(), 0u);
  EXPECT_FALSE(fs::exists(Photo("A.JPG")));
  EXPECT_TRUE(fs::exists(Photo("B.JPG")));
  EXPECT_FALSE(fs::exists(Photo("C.JPG")));
  EXPECT_TRUE(fs::exists(Photo("Astronaut.JPG")));
  EXPECT_EQ(Captions(main->IEMV_Fotos), (std::vector<std::string>{"Astronaut", "B", "Mold"}));
}

TEST_F(PhotoAndStyle, UnreadablePhotosLeaveThePhotoAndStyleAsTheyWere) {
  Ready();
  WritePhoto(Photo("Late.JPG"), 60, 60);
  main->RefrescaFotos();
  OpenPhoto(Photo("Mold.JPG"));
  main->State().PERCW = 1.25;
  TIEBitmap photo, style;
  photo.Assign(L(0)->Bitmap());
  style.Assign(L(1)->Bitmap());
  const std::string caption = main->Caption();
  auto unchanged = [&] {
    ASSERT_EQ(main->Image1->LayersCount(), 2);
    EXPECT_TRUE(SamePixels(&photo, L(0)->Bitmap()));
    EXPECT_TRUE(SamePixels(&style, L(1)->Bitmap()));
    EXPECT_TRUE(SamePixels(&photo, main->IEV_FotoOrig->IEBitmap()));
    EXPECT_EQ(main->State().PERCW, 1.25);
    EXPECT_EQ(main->LbFN->Caption(), Photo("Mold.JPG").string());
    EXPECT_EQ(main->Caption(), caption);
    EXPECT_EQ(scripted->Pending(), 0u);
  };
  // Through the open prompt: a JPEG with a damaged body, an empty file, text.
  const std::string mold = ReadText(Photo("Mold.JPG"));
  const std::pair<const char*, std::string> files[] = {
      {"Damaged.JPG", mold.substr(0, 20) + std::string(4000, '\x55')},
      {"Empty.JPG", ""},
      {"Text.JPG", "this is no picture"},
  };
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    WriteText(Photo(name), bytes);
    OpenPhoto(Photo(name), "Unable to read the image file " + Photo(name).string());
    unchanged();
  }
  // From the strip: a photo spoilt after the strip listed it.
  WriteText(Photo("Late.JPG"), mold.substr(0, 20) + std::string(4000, '\x55'));
  scripted->ExpectMessage(mrOk, "Unable to read the image file " + Photo("Late.JPG").string());
  PickPhoto("Late");
  unchanged();
  EXPECT_EQ(Screen->Cursor(), crDefault);
}

// A photo the reader could decode only in part opens with a warning that
// says so; one it refuses says why (the size limit, data cut short).
TEST_F(PhotoAndStyle, DamagedAndTooLargePhotosSayWhat) {
  Ready();
  WritePhoto(Photo("Whole.JPG"), 400, 300);
  const std::string whole = ReadText(Photo("Whole.JPG"));
  // Markers written over the middle of the coded data: the decoder goes on
  // (stripes) and warns.
  std::string overwritten = whole;
  for (size_t i = whole.size() / 2; i < whole.size() / 2 + 64; i += 2) overwritten.replace(i, 2, "\xFF\xD3");
  WriteText(Photo("Overwritten.JPG"), overwritten);
  OpenPhoto(Photo("Overwritten.JPG"), "The photo is damaged and could be read only in part: " + Photo("Overwritten.JPG").string());
  EXPECT_EQ(scripted->Pending(), 0u);
  EXPECT_EQ(main->LbFN->Caption(), Photo("Overwritten.JPG").string()) << "the readable part is shown";
  EXPECT_EQ(main->Image1->LayersCount(), 2);
  // A file cut short holds no more of the picture: it is refused, as every
  // reader refuses a picture whose data end early, and the photo before
  // stays.
  WriteText(Photo("Truncated.JPG"), whole.substr(0, whole.size() * 6 / 10));
  OpenPhoto(Photo("Truncated.JPG"), "The data end before the picture does");
  EXPECT_EQ(scripted->Pending(), 0u);
  EXPECT_EQ(main->LbFN->Caption(), Photo("Overwritten.JPG").string());
  // A whole photo opens without a word.
  OpenPhoto(Photo("Whole.JPG"));
  EXPECT_EQ(scripted->Pending(), 0u);

  // A picture over the size limit: the message gives the reason.
  const int64_t limit = ie::IECodecMaxImageBytes.exchange(100 * 100 * 4);
  struct Restore {
    int64_t v;
    ~Restore() { ie::IECodecMaxImageBytes = v; }
  } restore{limit};
  WritePhoto(Photo("Large.JPG"), 400, 300);
  OpenPhoto(Photo("Large.JPG"), "larger than the image size limit");
  EXPECT_EQ(scripted->Pending(), 0u);
  EXPECT_EQ(main->LbFN->Caption(), Photo("Whole.JPG").string());
}

TEST_F(PhotoAndStyle, StyleFilesThatCannotBeReadLeaveTheStyleLayer) {
  Ready();
  OpenPhoto(Photo("Mold.JPG"));
  TIEBitmap style;
  style.Assign(L(1)->Bitmap());
  const std::string caption = main->Caption();
  const fs::path two = Style("Styles1", "Short and Light", "2.PNG");
  const fs::path three = Style("Styles1", "Short and Light", "3.PNG");
  WriteText(two, "not a PNG");
  fs::remove(three);
  for (const fs::path& p : {two, three}) {
    SCOPED_TRACE(p.string());
    scripted->ExpectMessage(mrOk, "Unable to read the hairstyle file " + p.string());
    main->ApplyHairstyle(p.string());
    EXPECT_EQ(scripted->Pending(), 0u);
    EXPECT_TRUE(SamePixels(&style, L(1)->Bitmap()));
    EXPECT_EQ(main->State().ARQ2, "1");
    EXPECT_EQ(main->lbW->Tag(), 240);
    EXPECT_EQ(main->Caption(), caption);
  }
}

// No style to lay, no photo yet: the commands that use the style layer do
// nothing, and the zoom factors stay finite.
TEST_F(PhotoAndStyle, NoStyleOrNoPhotoIsSafe) {
  CopySampleData();
  Create();
  // Before any photo: the move mode, a release on the view, show, hide, flip.
  main->BT_SCROLLClick(main->BT_SCROLL);
  main->Image1MouseUp(main->Image1, mbLeft, {}, 10, 10);
  main->Inserir1Click(nullptr);
  main->ApagarCabelo1Click(nullptr);
  main->Flip1Click(nullptr);
  EXPECT_EQ(main->Image1->LayersCount(), 1);
  EXPECT_EQ(main->State().PERCW, 1.0);
  // An empty type folder: the photo comes alone.
  for (const auto& e : fs::directory_iterator(root / "Styles1" / "For Men")) fs::remove(e.path());
  main->FormActivate(main.get());
  main->SelectType(6);
  EXPECT_EQ(main->IEMV_Styles->ImageCount(), 0);
  OpenPhoto(Photo("Mold.JPG"));
  EXPECT_EQ(main->Image1->LayersCount(), 1);
  EXPECT_TRUE(main->Salvarcomo1->Enabled());
  main->BT_SCROLLClick(main->BT_SCROLL);
  main->Image1MouseUp(main->Image1, mbLeft, {}, 10, 10);
  main->Flip1Click(nullptr);
  main->Inserir1Click(nullptr);
  EXPECT_EQ(main->Image1->LayersCount(), 1);
  EXPECT_TRUE(std::isfinite(main->State().PERCW));
  EXPECT_EQ(main->State().PERCW, 1.0);
  EXPECT_EQ(main->State().PERCH, 1.0);
}

TEST_F(PhotoAndStyle, PasteFitsTheClipboardPictureAsOpenFitsAPhoto) {
  Ready();
  Clipboard()->Clear();
  scripted->ExpectMessage(mrOk, "There is no image in the clipboard.");
  main->Colar1->Click();
  EXPECT_EQ(main->Image1->LayersCount(), 1);
  Clipboard()->SetAsText("words");
  scripted->ExpectMessage(mrOk, "There is no image in the clipboard.");
  main->BT_PASTE->Click();
  EXPECT_EQ(scripted->Pending(), 0u);

  TIEBitmap picture(200, 150, ie::ie24RGB);
  picture.Fill(static_cast<double>(0x3060C0));
  auto proc = ie::TRedarAzProc::CreateFromBitmap(&picture);
  ASSERT_TRUE(proc->CopyToClipboard());
  main->State().PERCW = 2;
  main->Colar1->Click();
  ASSERT_EQ(main->Image1->LayersCount(), 2);
  // Fitted to the view as an opened photo is (a picture wider than the
  // view's shape takes its width), so the style lies over it at its size.
  const int32_t cw = main->Image1->ClientWidth(), ch = main->Image1->ClientHeight();
  ASSERT_GT(200 * ch, 150 * cw);
  EXPECT_EQ(L(0)->Bitmap()->Width(), cw);
  EXPECT_NEAR(L(0)->Bitmap()->Height(), 150 * cw / 200, 1);
  const ie::TRGB p = L(0)->Bitmap()->GetPixels(cw / 2, L(0)->Bitmap()->Height() / 2);
  EXPECT_EQ(p.r, 0xC0);
  EXPECT_EQ(p.g, 0x60);
  EXPECT_EQ(p.b, 0x30);
  EXPECT_TRUE(SamePixels(main->IEV_FotoOrig->IEBitmap(), L(0)->Bitmap()));
  EXPECT_EQ(main->State().PERCW, 1.0);
  EXPECT_EQ(L(1)->Width(), 240);
  // The move mode is on.
  EXPECT_TRUE(main->BT_SCROLL->Down());
  EXPECT_TRUE(L(1)->VisibleBox);
}

// A larger window (maximised) fits an opened photo again from its own size,
// the style keeping its place and size against the photo; a photo retouched
// since it was fitted keeps its pixels.
TEST_F(PhotoAndStyle, ALargerWindowFitsTheOpenedPhotoAgainFromItsOwnSize) {
  Ready();
  WritePhoto(Photo("Large.JPG"), 1600, 1200);
  OpenPhoto(Photo("Large.JPG"));
  ASSERT_EQ(main->Image1->LayersCount(), 2);
  const int32_t w0 = L(0)->Bitmap()->Width();
  ASSERT_EQ(w0, main->Image1->ClientWidth());
  L(1)->PosX = 100;
  L(1)->PosY = 60;
  const int32_t sw = L(1)->Width(), sh = L(1)->Height();
  main->SetBounds(main->Left(), main->Top(), main->Width() + 400, main->Height() + 300);
  const int32_t cw = main->Image1->ClientWidth(), ch = main->Image1->ClientHeight();
  ASSERT_GT(cw, w0);
  // Fitted anew: the limiting side takes the view's size.
  const double k = std::min(static_cast<double>(cw) / 1600, static_cast<double>(ch) / 1200);
  EXPECT_NEAR(L(0)->Bitmap()->Width(), 1600 * k, 1);
  EXPECT_NEAR(L(0)->Bitmap()->Height(), 1200 * k, 1);
  const double f = static_cast<double>(L(0)->Bitmap()->Width()) / w0;
  EXPECT_NEAR(L(1)->PosX, 100 * f, 1);
  EXPECT_NEAR(L(1)->PosY, 60 * f, 1);
  EXPECT_NEAR(L(1)->Width(), sw * f, 1);
  EXPECT_NEAR(L(1)->Height(), sh * f, 1);
  EXPECT_NEAR(main->State().PERCW, static_cast<double>(L(1)->Width()) / main->lbW->Tag(), 1e-9);
  EXPECT_TRUE(SamePixels(main->IEV_FotoOrig->IEBitmap(), L(0)->Bitmap()));

  // Retouched: the window's size no longer changes the photo.
  const int32_t w1 = L(0)->Bitmap()->Width();
  L(0)->Bitmap()->SetPixels(5, 5, ie::TRGB{.b = 0, .g = 0, .r = 255});
  main->SetBounds(main->Left(), main->Top(), main->Width() - 400, main->Height() - 300);
  EXPECT_EQ(L(0)->Bitmap()->Width(), w1);
}

// A photo with detail all over (gradients, a shaded oval, lines), as a
// camera's JPEG of W x H.
void WriteDetailedPhoto(const fs::path& P, int W, int H, const QColor& Tint = QColor(40, 90, 160)) {
  QImage img(W, H, QImage::Format_RGB32);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient ground(0, 0, W, H);
  ground.setColorAt(0, Tint);
  ground.setColorAt(1, QColor(230, 200, 120));
  p.fillRect(img.rect(), ground);
  QRadialGradient face(W / 2.0, H / 2.5, W / 4.0);
  face.setColorAt(0, QColor(250, 215, 185));
  face.setColorAt(1, QColor(150, 100, 70));
  p.setBrush(face);
  p.setPen(Qt::NoPen);
  p.drawEllipse(QPointF(W / 2.0, H / 2.0), W / 4.0, H / 3.0);
  for (int i = 0; i < 12; ++i) {
    p.setPen(QPen(QColor(20 * i, 255 - 20 * i, 120), W / 200.0 + i));
    p.drawLine(QPointF(W * i / 12.0, 0), QPointF(W * (i + 3) / 12.0, H));
  }
  p.end();
  ASSERT_TRUE(img.save(QString::fromStdString(P.string()), "JPG", 92));
}

// The photo of File decoded whole (upright) and fitted to W x H (Lanczos
// 3): the picture the view shows of it when it decodes all of it.
void FullDecodeFitted(const fs::path& File, int32_t W, int32_t H, TIEBitmap& Out) {
  TIEBitmap whole;
  auto io = ie::TRedarAzIO::CreateFromBitmap(&whole);
  io->Params().SetEnableAdjustOrientation(true);
  io->LoadFromFile(File.string());
  ASSERT_FALSE(io->Aborting());
  ie::TRedarAzProc::CreateFromBitmap(&whole)->ResampleTo(&Out, W, H, ie::rfLanczos3);
}

// The peak signal-to-noise ratio of B against A (red, green and blue), in
// dB; 0 for pictures of different sizes.
double Psnr(TIEBitmap* A, TIEBitmap* B) {
  if (A->Width() != B->Width() || A->Height() != B->Height()) return 0;
  double sum = 0;
  if (A->PixelFormat() == ie::ie24RGB && B->PixelFormat() == ie::ie24RGB) {
    // A row at a time: the large photos' millions of samples, without a
    // call per pixel.
    const int32_t n = 3 * A->Width();
    for (int32_t y = 0; y < A->Height(); ++y) {
      const auto* a = static_cast<const uint8_t*>(A->GetScanLine(y));
      const auto* b = static_cast<const uint8_t*>(B->GetScanLine(y));
      int64_t row = 0;
      for (int32_t i = 0; i < n; ++i) row += (a[i] - b[i]) * (a[i] - b[i]);
      sum += static_cast<double>(row);
    }
  } else {
    for (int32_t y = 0; y < A->Height(); ++y)
      for (int32_t x = 0; x < A->Width(); ++x) {
        const ie::TRGB a = A->GetPixels(x, y), b = B->GetPixels(x, y);
        sum += (a.r - b.r) * (a.r - b.r) + (a.g - b.g) * (a.g - b.g) + (a.b - b.b) * (a.b - b.b);
      }
  }
  const double mse = sum / (3.0 * A->Width() * A->Height());
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// A large JPEG is decoded at the largest DCT reduction that still covers
// twice the size it is shown at (1/2 of 2800 x 2100 for a view 678 wide:
// 1/4 would give 700, less than 2 x 678) and fitted as its rows come (the
// picture kept is the fitted one), through Open and the strip alike, and
// shows the picture a full decode shows (48 dB here; a decode reduced to
// the shown size itself gives 40); the view's parameters load whole
// afterwards.
TEST_F(PhotoAndStyle, OpenDecodesALargeJpegOnlyAsLargeAsTheViewNeeds) {
  Ready();
  ASSERT_EQ(main->Image1->ClientWidth(), 678);
  WriteDetailedPhoto(Photo("Big.JPG"), 2800, 2100);
  main->RefrescaFotos();
  for (const bool strip : {false, true}) {
    SCOPED_TRACE(strip ? "strip" : "open");
    if (strip) {
      PickPhoto("Mold");
      PickPhoto("Big");
    } else {
      OpenPhoto(Photo("Big.JPG"));
    }
    ASSERT_EQ(main->Image1->LayersCount(), 2);
    TIEBitmap* photo = L(0)->Bitmap();
    EXPECT_EQ(photo->Width(), 678);
    EXPECT_EQ(photo->Height(), plat::Round(2100.0 * 678 / 2800));
    EXPECT_EQ(main->PhotoSourceSize(), (TSize{678, 508}));
    EXPECT_EQ(main->Image1->IO()->Params().JPEG_Scale_Used(), 2);
    TIEBitmap reference;
    FullDecodeFitted(Photo("Big.JPG"), photo->Width(), photo->Height(), reference);
    EXPECT_GE(Psnr(&reference, photo), 45.0);
    EXPECT_TRUE(SamePixels(main->IEV_FotoOrig->IEBitmap(), photo));
    EXPECT_EQ(main->Image1->IO()->Params().JPEG_Scale(), ie::ioJPEG_FULLSIZE);
  }
}

// A view larger than the fitted picture kept reads the photo's file again
// at the size it now needs; a file changed since it was read is not read
// again (the photo opened stays, fitted from what was kept).
TEST_F(PhotoAndStyle, ALargerWindowReadsAReducedPhotoAgainAtTheSizeItNeeds) {
  Ready();
  WriteDetailedPhoto(Photo("Big.JPG"), 2800, 2100);
  for (const bool changed : {false, true}) {
    SCOPED_TRACE(changed ? "file changed" : "file as read");
    OpenPhoto(Photo("Big.JPG"));
    ASSERT_EQ(main->PhotoSourceSize(), (TSize{678, 508}));
    TIEBitmap before;
    FullDecodeFitted(Photo("Big.JPG"), 1440, 1080, before);
    if (changed) WriteDetailedPhoto(Photo("Big.JPG"), 2800, 2100, QColor(250, 20, 20));
    main->SetBounds(main->Left(), main->Top(), main->Width() + 800, main->Height() + 600);
    const int32_t cw = main->Image1->ClientWidth(), ch = main->Image1->ClientHeight();
    TIEBitmap* photo = L(0)->Bitmap();
    const double k = std::min(cw / 2800.0, ch / 2100.0);
    ASSERT_GT(k * 2800, 1400) << "the view does not need more than the reduced decode";
    EXPECT_NEAR(photo->Width(), 2800 * k, 1);
    EXPECT_NEAR(photo->Height(), 2100 * k, 1);
    EXPECT_EQ(main->PhotoSourceSize(), (changed ? TSize{678, 508} : TSize{photo->Width(), photo->Height()}));
    TIEBitmap reference;
    FullDecodeFitted(Photo("Big.JPG"), photo->Width(), photo->Height(), reference);
    if (changed) {
      // The photo as it was read, not the file's new picture.
      TIEBitmap shown;
      ie::TRedarAzProc::CreateFromBitmap(&before)->ResampleTo(&shown, photo->Width(), photo->Height(), ie::rfLanczos3);
      EXPECT_GE(Psnr(&shown, photo), 30.0);
      EXPECT_LT(Psnr(&reference, photo), 25.0);
    } else {
      EXPECT_GE(Psnr(&reference, photo), 45.0);
    }
    EXPECT_TRUE(SamePixels(main->IEV_FotoOrig->IEBitmap(), photo));
    main->SetBounds(main->Left(), main->Top(), main->Width() - 800, main->Height() - 600);
    WriteDetailedPhoto(Photo("Big.JPG"), 2800, 2100);
  }
}

TEST_F(PhotoAndStyle, CameraCommandsSayThereIsNoCamera) {
  Ready();
  scripted->ExpectMessage(mrOk, "There is no connected camera or scanner.")
      .ExpectMessage(mrOk, "There is no connected camera or scanner.");
  main->CapturaTWAIN1->Click();
  main->BT_CAMERA->Click();
  EXPECT_EQ(scripted->Pending(), 0u);
  EXPECT_EQ(main->IEMV_Camera->ImageCount(), 0);
}

TEST_F(PhotoAndStyle, MaximisingTwiceRestoresTheSidePanelAt314) {
  Ready();
  OpenPhoto(Photo("Mold.JPG"));
  TLbButton* buttons[] = {main->BTMAX1, main->BTMAX2, main->BTMAX3, main->BTMAX4, main->BTMAX5};
  main->BTMAX3->Click();
  EXPECT_TRUE(main->SidePanelMaximized());
  EXPECT_EQ(main->jvPageControl1->Align(), alClient);
  EXPECT_FALSE(main->Image1->Visible());
  EXPECT_EQ(main->IEMV_Styles->ThumbWidth(), 185);
  EXPECT_EQ(main->IEMV_Fotos->GridWidth(), static_cast<int32_t>(plat::Round(main->ClientWidth() / 185.0)) - 1);
  for (auto* b : buttons) EXPECT_EQ(b->Hint(), "Minimize");
  // The headers' "Max" and "Print" stay at the right end of the wide panel.
  auto atRightEnd = [&](const char* When) {
    for (auto* b : buttons) {
      const int32_t w = b->Parent()->ClientWidth();
      EXPECT_GT(w, 0);
      EXPECT_LE(b->Left() + b->Width(), w) << b->Name() << " " << When;
      EXPECT_GE(b->Left() + b->Width(), w - 12) << b->Name() << " " << When;
    }
    for (auto* p : {main->BT_PrintPhotos, main->BT_PRINTG, main->BT_PRINT, main->BT_PRINT2})
      EXPECT_GE(p->Left(), p->Parent()->ClientWidth() / 2) << p->Name() << " " << When;
  };
  atRightEnd("maximised");
  // While maximised, photos and styles load nothing.
  const std::string arq2 = main->State().ARQ2;
  main->State().PERCW = 3;
  main->ApplyHairstyle("2.PNG");
  PickPhoto("Astronaut");
  EXPECT_EQ(main->State().ARQ2, arq2);
  EXPECT_EQ(L(1)->Width(), 240);
  EXPECT_EQ(main->LbFN->Caption(), Photo("Mold.JPG").string());

  main->BTMAX1->Click();
  EXPECT_FALSE(main->SidePanelMaximized());
  EXPECT_EQ(main->jvPageControl1->Align(), alRight);
  EXPECT_EQ(main->jvPageControl1->Width(), 314);
  EXPECT_TRUE(main->Image1->Visible());
  EXPECT_TRUE(main->Image1->Enabled());
  for (auto* g : {main->IEMV_Fotos, main->IEMV_Styles, main->IEMV_Gallery, main->IEMV_Preview, main->IEMV_Camera}) {
    EXPECT_EQ(g->ThumbWidth(), 90);
    EXPECT_EQ(g->ThumbHeight(), 90);
    EXPECT_EQ(g->GridWidth(), 3);
  }
  for (auto* b : buttons) EXPECT_EQ(b->Hint(), "Maximize");
  atRightEnd("restored");
  // At 314 pixels every tab, "Camera" the last, lies whole in the panel.
  for (int32_t i = 0; i < main->jvPageControl1->PageCount(); ++i)
    EXPECT_LE(main->jvPageControl1->TabRect(i).Right, main->jvPageControl1->ClientWidth()) << "tab " << i;
}

TEST_F(PhotoAndStyle, Styles6OpensTheSideViewAndOtherCollectionsCloseIt) {
  Ready();
  main->BTS6->Click();
  EXPECT_EQ(main->lbStyles->Caption(), "Styles6: Short and Light");
  OpenPhoto(Photo("Mold.JPG"));
  EXPECT_TRUE(main->CHECK_SIDE->Checked());
  EXPECT_TRUE(side->Visible());
  EXPECT_EQ(side->Caption(), "Short and Light: 1");
  EXPECT_EQ(side->ClientWidth(), 277);
  EXPECT_EQ(side->ClientHeight(), 398);
  main->BTS2->Click();
  main->IEMV_Styles->SetSelectedImage(0);
  main->IEMV_StylesImageSelect(main->IEMV_Styles, 0);
  EXPECT_FALSE(main->CHECK_SIDE->Checked());
  EXPECT_FALSE(side->Visible());
  EXPECT_EQ(main->Caption(), "  Plexaro 2012 - Styles2 - Short and Light: 1");
  // The "U" button reaches the user's collection.
  main->BTS8->Click();
  main->IEMV_Styles->SetSelectedImage(2);
  main->IEMV_StylesImageSelect(main->IEMV_Styles, 2);
  EXPECT_EQ(main->Caption(), "  Plexaro 2012 - User - Short and Light: 3");
}

TEST_F(PhotoAndStyle, ChoosingATabRefreshesItsList) {
  Ready();
  WritePhoto(Photo("New.JPG"), 40, 40);
  WriteStyle(Style("Styles1", "Short and Light", "5.PNG"), 20, 20);
  main->jvPageControl1->SetActivePage(main->TabSheet2);
  main->jvPageControl1Change(main->jvPageControl1);
  EXPECT_EQ(main->IEMV_Styles->ImageCount(), 5);
  EXPECT_EQ(main->IEMV_Fotos->ImageCount(), 2);
  main->jvPageControl1->SetActivePage(main->TabSheet1);
  main->jvPageControl1Change(main->jvPageControl1);
  EXPECT_EQ(main->IEMV_Fotos->ImageCount(), 3);
  main->jvPageControl1->SetActivePage(main->TabSheet3);
  main->jvPageControl1Change(main->jvPageControl1);
  main->jvPageControl1->SetActivePage(main->TabSheet5);
  main->jvPageControl1Change(main->jvPageControl1);
}

}  // namespace
}  // namespace hair::test
