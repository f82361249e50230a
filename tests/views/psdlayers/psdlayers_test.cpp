// PSD layers and the image view's layers: a layered PSD written by
// ImageMagick loads into the view's layers (positions, names, pixels), the
// options that keep or replace the view's layers, and the view's layers
// saved as a PSD that ImageMagick reads back with the same layers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/io/redarazio.h"
#include "imaging/model/libinit.h"
#include "imaging/views/ielayer.h"
#include "imaging/views/redarazview.h"
#include "tests/support/externaltools.h"
#include "tests/support/refimages.h"

namespace {

using namespace ie;

struct Library {
  Library() { IELibraryInitialize(); }
  ~Library() { IELibraryFinalize(); }
};

int Shell(const std::string& Command) { return std::system((Command + " >/dev/null 2>&1").c_str()); }

// An RGB document of 60 x 40 with a red layer at (5, 7) and a
// half-transparent blue one at (30, 20), by ImageMagick (whose first image
// is the document's merged image: a grey one would make a grey document).
std::string MakeLayeredPSD(const testsupport::TempDir& Dir) {
  const std::string path = (Dir.Path() / "layers.psd").string();
  EXPECT_EQ(Shell("convert -depth 8 -size 60x40 xc:'rgb(250,240,230)' \\( -size 20x10 xc:red -repage +5+7 -set label 'Red part' \\) "
                  "\\( -size 15x12 xc:blue -alpha set -channel A -evaluate set 50% +channel -repage +30+20 "
                  "-set label Blue \\) '" +
                  path + "'"),
            0);
  return path;
}

TEST(PSDLayers, LayersOfImageMagickLoadIntoTheView) {
  if (!refimages::HasMagick()) GTEST_SKIP() << "ImageMagick missing";
  Library library;
  testsupport::TempDir dir;
  const std::string psd = MakeLayeredPSD(dir);
  TRedarAzView view(nullptr);
  view.LayersAdd(10, 10, ie24RGB, 0, 0);  // a layer the file replaces
  view.IO()->Params().SetPSD_LoadLayers(true);
  view.IO()->LoadFromFile(psd);
  ASSERT_FALSE(view.IO()->Aborting());
  // Neither layer is at the origin: a transparent, locked base of the
  // document's size comes first.
  ASSERT_EQ(view.LayersCount(), 3);
  TIELayer* base = view.Layer(0);
  EXPECT_TRUE(base->Locked);
  EXPECT_EQ(base->Bitmap()->Width(), 60);
  EXPECT_EQ(base->Bitmap()->Height(), 40);
  EXPECT_EQ(base->Bitmap()->AlphaChannel()->GetPixels(10, 10).r, 0);
  struct Want {
    const char* Name;
    int X, Y, W, H;
    TRGB Colour;
    int Alpha;
  } want[] = {{"Red part", 5, 7, 20, 10, {0, 0, 255}, 255}, {"Blue", 30, 20, 15, 12, {255, 0, 0}, 128}};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(want[i].Name);
    TIELayer* l = view.Layer(i + 1);
    EXPECT_EQ(l->Name, want[i].Name);
    EXPECT_EQ(l->PosX, want[i].X);
    EXPECT_EQ(l->PosY, want[i].Y);
    EXPECT_EQ(l->Bitmap()->Width(), want[i].W);
    EXPECT_EQ(l->Bitmap()->Height(), want[i].H);
    EXPECT_TRUE(l->Visible);
    EXPECT_EQ(l->Transparency, 255);
    const TRGB c = l->Bitmap()->GetPixels(3, 3);
    EXPECT_EQ(c.r, want[i].Colour.r);
    EXPECT_EQ(c.g, want[i].Colour.g);
    EXPECT_EQ(c.b, want[i].Colour.b);
    const int a = l->Bitmap()->HasAlphaChannel() ? l->Bitmap()->AlphaChannel()->GetPixels(3, 3).r : 255;
    EXPECT_NEAR(a, want[i].Alpha, 1);
  }

  // Without PSD_LoadLayers the merged image (ImageMagick's first image) is
  // loaded into the current layer and the view's layers stay as they are.
  TRedarAzView flat(nullptr);
  flat.IO()->LoadFromFile(psd);
  ASSERT_FALSE(flat.IO()->Aborting());
  EXPECT_EQ(flat.LayersCount(), 1);
  EXPECT_EQ(flat.Layer(0)->Bitmap()->Width(), 60);
  const TRGB merged = flat.Layer(0)->Bitmap()->GetPixels(10, 10);
  EXPECT_EQ(merged.r, 250);
  EXPECT_EQ(merged.g, 240);

  // Kept layers: the file's layers come after the view's own.
  TRedarAzView keep(nullptr);
  keep.IO()->Params().SetPSD_LoadLayers(true);
  keep.IO()->Params().SetPSD_ReplaceLayers(false);
  keep.IO()->LoadFromFile(psd);
  ASSERT_FALSE(keep.IO()->Aborting());
  EXPECT_EQ(keep.LayersCount(), 4);  // the view's layer, the base, two layers
  EXPECT_EQ(keep.Layer(3)->Name, "Blue");
}

// The view's layers saved as PSD: ImageMagick finds the same layers at the
// same places with their names; our reader finds opacity and visibility too.
TEST(PSDLayers, ViewLayersSaveAsPSDLayers) {
  if (!refimages::HasMagick()) GTEST_SKIP() << "ImageMagick missing";
  Library library;
  testsupport::TempDir dir;
  TRedarAzView view(nullptr);
  view.IEBitmap()->Allocate(50, 30, ie24RGB);
  view.IEBitmap()->Fill(clWhite);
  view.Layer(0)->Name = "Paper";
  const int32_t a = view.LayersAdd(12, 8, ie24RGB, 4, 6);
  view.Layer(a)->Bitmap()->Fill(clRed);
  view.Layer(a)->Name = "Red";
  view.Layer(a)->Transparency = 128;
  const int32_t b = view.LayersAdd(10, 9, ie24RGB, 33, 17);
  view.Layer(b)->Bitmap()->Fill(clBlue);
  view.Layer(b)->Name = "Hidden blue";
  view.Layer(b)->Visible = false;
  const std::string psd = (dir.Path() / "saved.psd").string();
  view.IO()->SaveToFile(psd);
  ASSERT_FALSE(view.IO()->Aborting());

  const std::string listing = testsupport::Capture("identify -format '%s %wx%h%O %l\\n' '" + psd + "'");
  EXPECT_EQ(listing, "0 50x30+0+0 \n1 50x30+0+0 Paper\n2 12x8+4+6 Red\n3 10x9+33+17 Hidden blue\n");
  // The merged image is the layers drawn together: half red over white.
  const refimages::TPicture merged = refimages::DecodeWithMagick(psd + "[0]");
  ASSERT_FALSE(merged.Empty());
  EXPECT_NEAR(merged.At(6, 8)[0], 255, 1);
  EXPECT_NEAR(merged.At(6, 8)[1], 127, 2);
  EXPECT_EQ(merged.At(40, 20)[2], 255);  // the hidden layer is not drawn
  EXPECT_EQ(merged.At(40, 20)[0], 255);

  // Read back into a view: the same layers with opacity and visibility.
  TRedarAzView back(nullptr);
  back.IO()->Params().SetPSD_LoadLayers(true);
  back.IO()->LoadFromFile(psd);
  ASSERT_FALSE(back.IO()->Aborting());
  ASSERT_EQ(back.LayersCount(), 3);
  EXPECT_EQ(back.Layer(0)->Name, "Paper");
  EXPECT_EQ(back.Layer(1)->Transparency, 128);
  EXPECT_EQ(back.Layer(1)->PosX, 4);
  EXPECT_FALSE(back.Layer(2)->Visible);
  EXPECT_EQ(back.Layer(2)->Name, "Hidden blue");
  EXPECT_EQ(back.Layer(2)->PosY, 17);
}

}  // namespace

namespace {

// A 60 x 40 document holding one half-transparent red layer of 20 x 10 at
// (5, 7), by ImageMagick.
std::string MakeOneLayerPSD(const testsupport::TempDir& Dir) {
  const std::string path = (Dir.Path() / "one.psd").string();
  EXPECT_EQ(Shell("convert -depth 8 -size 60x40 xc:white \\( -size 20x10 xc:red -alpha set -channel A -evaluate set 50% "
                  "+channel -repage +5+7 \\) '" +
                  path + "'"),
            0);
  return path;
}

}  // namespace

// A document of a single layer not loaded as view layers (no view, or layers
// not asked for) gives the image that layer's transparency at its place;
// loaded as layers, or as a thumbnail, it does not.
TEST(PSDLayers, ASingleLayerGivesTheImageItsTransparency) {
  if (!refimages::HasMagick()) GTEST_SKIP() << "ImageMagick missing";
  Library library;
  testsupport::TempDir dir;
  const std::string psd = MakeOneLayerPSD(dir);
  auto check = [](TIEBitmap& B) {
    ASSERT_EQ(B.Width(), 60);
    ASSERT_TRUE(B.HasAlphaChannel());
    TIEBitmap* a = B.AlphaChannel();
    EXPECT_FALSE(a->Full());
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 60; ++x) {
        const bool inside = x >= 5 && x < 25 && y >= 7 && y < 17;
        const int v = static_cast<const uint8_t*>(a->GetScanLine(y))[x];
        if (inside)
          ASSERT_NEAR(v, 128, 1) << x << "," << y;
        else
          ASSERT_EQ(v, 0) << x << "," << y;
      }
    EXPECT_EQ(B.GetPixels(10, 10).r, 255);  // the merged image's colour
  };
  {
    TIEBitmap image;
    TRedarAzIO io;
    io.SetAttachedIEBitmap(&image);
    io.LoadFromFile(psd);
    ASSERT_FALSE(io.Aborting());
    check(image);
  }
  {
    TRedarAzView view(nullptr);
    view.IO()->LoadFromFile(psd);
    ASSERT_FALSE(view.IO()->Aborting());
    EXPECT_EQ(view.LayersCount(), 1);
    check(*view.IEBitmap());
  }
  {
    // Loaded as a layer of the view: the layer keeps its transparency, the
    // base image none of it.
    TRedarAzView view(nullptr);
    view.IO()->Params().SetPSD_LoadLayers(true);
    view.IO()->LoadFromFile(psd);
    ASSERT_FALSE(view.IO()->Aborting());
    ASSERT_EQ(view.LayersCount(), 2);
    EXPECT_NEAR(view.Layer(1)->Bitmap()->AlphaChannel()->GetPixels(3, 3).r, 128, 1);
  }
}

namespace {

// A style moved partly past the picture, as the program lets the user do:
// the document keeps the picture's size (layer 0's), and its merged image is
// what the layers make there: the style clipped at the picture's edges, and
// transparent where every layer is (never the view's background colour).
TEST(PSDLayers, ALayerPastThePictureKeepsTheDocumentThePicturesSize) {
  if (!refimages::HasMagick()) GTEST_SKIP() << "ImageMagick missing";
  Library library;
  testsupport::TempDir dir;
  TRedarAzView view(nullptr);
  TIEBitmap* photo = view.IEBitmap();
  photo->Allocate(64, 48, ie24RGB);
  photo->Fill(clWhite);
  // The photo's bottom-right corner is transparent.
  photo->AlphaChannel()->Fill(255);
  photo->AlphaChannel()->FillRect(40, 30, 64, 48, 0);
  photo->AlphaChannel()->SetFull(false);
  const int32_t style = view.LayersAdd(30, 12, ie24RGB, 50, 40);  // hangs 16 right, 4 below
  view.Layer(style)->Bitmap()->Fill(clRed);
  const std::string psd = (dir.Path() / "past.psd").string();
  view.IO()->SaveToFile(psd);
  ASSERT_FALSE(view.IO()->Aborting());

  EXPECT_EQ(testsupport::Capture("identify -format '%wx%h\\n' '" + psd + "[0]'"), "64x48\n");
  TIEBitmap merged;
  auto io = TRedarAzIO::CreateFromBitmap(&merged);
  io->LoadFromFile(psd);
  ASSERT_FALSE(io->Aborting());
  ASSERT_EQ(merged.Width(), 64);
  ASSERT_EQ(merged.Height(), 48);
  ASSERT_TRUE(merged.HasAlphaChannel());
  const struct {
    int X, Y;
    TRGB Colour;
    int Alpha;
  } want[] = {
      {10, 10, {255, 255, 255}, 255},  // the photo
      {45, 35, {0, 0, 0}, 0},          // the photo's transparent corner, no layer over it
      {55, 45, {0, 0, 255}, 255},      // the style over the transparent corner
      {63, 47, {0, 0, 255}, 255},      // the style at the picture's last pixel
  };
  for (const auto& w : want) {
    SCOPED_TRACE(std::to_string(w.X) + "," + std::to_string(w.Y));
    const int alpha = merged.AlphaChannel()->GetPixels_ie8(w.X, w.Y);
    EXPECT_EQ(alpha, w.Alpha);
    if (w.Alpha == 0) continue;
    const TRGB c = merged.GetPixels_ie24RGB(w.X, w.Y);
    EXPECT_EQ(c.r, w.Colour.r);
    EXPECT_EQ(c.g, w.Colour.g);
    EXPECT_EQ(c.b, w.Colour.b);
  }
  // The style layer keeps its whole self, past the document's edge.
  EXPECT_EQ(testsupport::Capture("identify -format '%wx%h%O\\n' '" + psd + "[2]'"), "30x12+50+40\n");
}

}  // namespace
