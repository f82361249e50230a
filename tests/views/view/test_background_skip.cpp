// The background is painted only where no opaque first layer lands: the
// picture is the one painted by filling the whole update rectangle with the
// background first and drawing the layers over it, for every background
// style and a table of layer cases.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "platform/graphics/picture.h"
#include "viewfixture.h"

using namespace ie;
using namespace viewtest;

namespace {

// A target of the view's client size filled with noise from Seed, so that
// any pixel left unpainted shows.
std::unique_ptr<TIEBitmap> Noise(CountingView& v, uint32_t Seed) {
  auto b = std::make_unique<TIEBitmap>(v.GetClientWidth(), v.GetClientHeight(), ie24RGB);
  std::mt19937 rng(Seed);
  for (int32_t y = 0; y < b->Height(); ++y) {
    auto* row = static_cast<uint8_t*>(b->GetScanLine(y));
    for (int32_t x = 0; x < 3 * b->Width(); ++x) row[x] = static_cast<uint8_t>(rng());
  }
  return b;
}

// The pixels inside Upd (corners included; everything when null): what the
// window shows of a painting limited to Upd.
std::vector<uint8_t> Bytes(TIEBitmap* b, const TRect* Upd) {
  const TRect r = Upd ? *Upd : TRect{0, 0, b->Width() - 1, b->Height() - 1};
  std::vector<uint8_t> out;
  for (int32_t y = r.Top; y <= r.Bottom; ++y) {
    const auto* row = static_cast<const uint8_t*>(b->GetScanLine(y));
    out.insert(out.end(), row + 3 * static_cast<size_t>(r.Left), row + 3 * static_cast<size_t>(r.Right + 1));
  }
  return out;
}

// A copy of the noise target (made once per test: drawing it byte by byte
// for every painting took a quarter of the test's time).
std::unique_ptr<TIEBitmap> Copy(TIEBitmap& Noise) {
  auto b = std::make_unique<TIEBitmap>();
  b->Assign(&Noise);
  return b;
}

// The view's painting over noise.
std::vector<uint8_t> Painted(CountingView& v, TIEBitmap& Noise, const TRect* Upd) {
  auto out = Copy(Noise);
  v.PaintToEx(out.get(), nullptr, Upd, true, false);
  return Bytes(out.get(), Upd);
}

// The order without the skip: the background alone over the whole update
// rectangle (every layer hidden, no soft-crop marks), then the layers drawn
// over that picture without a background step.
std::vector<uint8_t> BackgroundThenLayers(CountingView& v, TIEBitmap& Noise, const TRect* Upd) {
  auto out = Copy(Noise);
  std::vector<bool> visible;
  for (int32_t i = 0; i < v.LayersCount(); ++i) {
    visible.push_back(v.Layer(i)->Visible);
    v.Layer(i)->Visible = false;
  }
  const TIESoftCropMode soft = v.SoftCrop();
  v.SetSoftCrop(iesfNone);
  v.PaintToEx(out.get(), nullptr, Upd, true, false);
  v.SetSoftCrop(soft);
  for (int32_t i = 0; i < v.LayersCount(); ++i) v.Layer(i)->Visible = visible[static_cast<size_t>(i)];
  v.PaintToEx(out.get(), nullptr, Upd, false, false);
  return Bytes(out.get(), Upd);
}

// A photo-like picture of w x h in pf (pixel (x, y) varies with both).
void FillPhoto(TIEBitmap* b, int32_t w, int32_t h, TIEPixelFormat pf) {
  // The view's platform bitmap holds only the screen's formats.
  if (pf == ie48RGB) b->SetLocation(ieMemory);
  b->Allocate(w, h, pf);
  if (pf == ie8p)
    for (int32_t k = 0; k < 256; ++k)
      b->SetPalette(k, TRGB{static_cast<uint8_t>(k), static_cast<uint8_t>(255 - k), static_cast<uint8_t>(k / 2)});
  for (int32_t y = 0; y < h; ++y) {
    auto* row = static_cast<uint8_t*>(b->GetScanLine(y));
    ASSERT_NE(row, nullptr) << int(pf);
    const int64_t bytes = b->RowLen();
    for (int64_t i = 0; i < bytes; ++i) row[i] = static_cast<uint8_t>(i * 7 + y * 13 + (i * y) / 5);
  }
}

struct Scene {
  const char* name;
  std::function<void(CountingView&)> setup;
};

}  // namespace

TEST(ViewBackground, OnlyUncoveredAreaIsPaintedWithTheSamePicture) {
  ShownView s(150, 110);
  CountingView& v = *s.view;
  TPicture wallpaper;
  {
    TBitmap tile;
    tile.SetPixelFormat(pf24bit);
    tile.SetSize(17, 13);
    tile.Canvas()->Brush()->SetColor(static_cast<TColor>(0x2080F0));
    tile.Canvas()->FillRect(TRect{0, 0, 17, 13});
    tile.Canvas()->Brush()->SetColor(static_cast<TColor>(0x10A010));
    tile.Canvas()->FillRect(TRect{3, 2, 11, 9});
    wallpaper.SetGraphic(&tile);  // copied
  }
  auto photo = [](TIEPixelFormat pf, double zoom) {
    return [pf, zoom](CountingView& v) {
      FillPhoto(v.IEBitmap(), 97, 71, pf);
      v.SetZoom(zoom);
      v.Update();
    };
  };
  auto style = [](CountingView& v, int32_t alpha) {
    // A second layer with an alpha channel over part of the photo.
    v.LayersAdd(40, 30, ie24RGB, 20, 15);
    v.IEBitmap()->Fill(static_cast<double>(0x3366CC));
    TIEBitmap* a = v.IEBitmap()->AlphaChannel();
    for (int32_t y = 0; y < 30; ++y)
      for (int32_t x = 0; x < 40; ++x) static_cast<uint8_t*>(a->GetScanLine(y))[x] = static_cast<uint8_t>(alpha + x);
    a->SetFull(false);
    v.SetLayersCurrent(0);
    v.Update();
  };
  const Scene scenes[] = {
      {"24-bit photo inside the view", photo(ie24RGB, 100)},
      {"24-bit photo shrunk", photo(ie24RGB, 63)},
      {"24-bit photo shrunk, filtered",
       [&](CountingView& v) {
         photo(ie24RGB, 63)(v);
         v.SetZoomFilter(rfFastLinear);
         v.Update();
       }},
      {"24-bit photo enlarged past the view, scrolled",
       [&](CountingView& v) {
         photo(ie24RGB, 230)(v);
         v.SetViewXY(13, 9);
       }},
      {"8-bit grey photo", photo(ie8g, 120)},
      {"palette photo", photo(ie8p, 80)},
      {"1-bit photo", photo(ie1g, 100)},
      {"48-bit photo", photo(ie48RGB, 100)},
      {"32-bit photo", photo(ie32RGB, 100)},
      {"photo with an alpha channel",
       [&](CountingView& v) {
         photo(ie24RGB, 100)(v);
         TIEBitmap* a = v.IEBitmap()->AlphaChannel();
         a->Fill(255);
         static_cast<uint8_t*>(a->GetScanLine(10))[10] = 40;
         a->SetFull(false);
         v.Update();
       }},
      {"half-transparent photo",
       [&](CountingView& v) {
         photo(ie24RGB, 100)(v);
         v.Layer(0)->Transparency = 128;
       }},
      {"photo blended by an operation",
       [&](CountingView& v) {
         photo(ie24RGB, 100)(v);
         v.Layer(0)->Operation = ielAdd;
       }},
      {"photo blended by an operation, covering the view",
       [&](CountingView& v) {
         photo(ie24RGB, 300)(v);
         v.Layer(0)->Operation = ielAdd;
       }},
      {"photo and a style with alpha",
       [&](CountingView& v) {
         photo(ie24RGB, 100)(v);
         style(v, 60);
       }},
      {"photo moved, under a style",
       [&](CountingView& v) {
         photo(ie24RGB, 75)(v);
         style(v, 0);
         v.Layer(0)->PosX = 9;
         v.Layer(0)->PosY = 5;
         v.Update();
       }},
      // A photo of exactly the view's size (an opened photo on its canvas)
      // dragged in the move mode: the band it uncovers shows the background.
      {"photo filling the view, moved",
       [&](CountingView& v) {
         FillPhoto(v.IEBitmap(), v.GetClientWidth(), v.GetClientHeight(), ie24RGB);
         v.SetZoom(100);
         v.Layer(0)->PosX = 12;
         v.Layer(0)->PosY = -7;
         v.Update();
       }},
      {"photo filling the view, moved, under a style",
       [&](CountingView& v) {
         FillPhoto(v.IEBitmap(), v.GetClientWidth(), v.GetClientHeight(), ie24RGB);
         v.SetZoom(100);
         style(v, 60);
         v.Layer(0)->PosX = -20;
         v.Layer(0)->PosY = 9;
         v.Update();
       }},
      {"photo hidden, opaque style first",
       [&](CountingView& v) {
         photo(ie24RGB, 100)(v);
         style(v, 255);
         v.Layer(1)->Bitmap()->AlphaChannel()->Fill(255);
         v.Layer(1)->Bitmap()->AlphaChannel()->SetFull(true);
         v.Layer(0)->Visible = false;
       }},
      {"photo turned",
       [&](CountingView& v) {
         photo(ie24RGB, 100)(v);
         style(v, 60);
         v.Layer(0)->SetRotate(20);
         v.Update();
       }},
      {"soft crop by alpha",
       [&](CountingView& v) {
         photo(ie24RGB, 100)(v);
         style(v, 60);
         v.Layer(1)->PosX = -10;
         v.SetSoftCrop(iesfAlphaBlend);
       }},
      {"soft crop grid",
       [&](CountingView& v) {
         photo(ie24RGB, 100)(v);
         style(v, 60);
         v.SetSoftCrop(iesfGrid);
       }},
      {"soft crop add",
       [&](CountingView& v) {
         photo(ie24RGB, 100)(v);
         style(v, 60);
         v.SetSoftCrop(iesfAdd);
       }},
  };
  const TRect part{30, 20, 120, 64};  // crosses the photo's edges
  const auto noise = Noise(v, 11);
  ASSERT_EQ(Bytes(Copy(*noise).get(), nullptr), Bytes(noise.get(), nullptr));
  for (int style = iebsSolid; style <= iebsPhotoLike + 4; ++style) {
    for (const Scene& sc : scenes) {
      SCOPED_TRACE(testing::Message() << sc.name << ", background " << style);
      // A fresh image and view settings for each case.
      v.LayersClear();
      v.SetZoomFilter(rfNone);
      v.SetSoftCrop(iesfNone);
      v.SetViewXY(0, 0);
      v.SetWallPaper(nullptr);
      v.OnDrawBackground = nullptr;
      if (style <= iebsPhotoLike) {
        v.SetBackgroundStyle(static_cast<TIEBackgroundStyle>(style));
      } else if (style <= iebsPhotoLike + 3) {
        // Each wallpaper mode over a solid background.
        v.SetBackgroundStyle(iebsSolid);
        v.SetWallPaperStyle(static_cast<TIEWallPaperStyle>(style - iebsPhotoLike - 1));
        v.SetWallPaper(&wallpaper);
      } else {
        // A handler of the application's own.
        v.SetBackgroundStyle(iebsSolid);
        v.OnDrawBackground = [](TObject*, TCanvas* c, const TRect& r, bool& handled) {
          c->Brush()->SetColor(static_cast<TColor>(0x4080C0));
          c->Brush()->SetStyle(bsSolid);
          c->FillRect(TRect{r.Left, r.Top, r.Right / 2, r.Bottom});
          handled = false;
        };
      }
      v.SetBackground(static_cast<TColor>(0x336699));
      sc.setup(v);
      EXPECT_EQ(Painted(v, *noise, nullptr), BackgroundThenLayers(v, *noise, nullptr));
      EXPECT_EQ(Painted(v, *noise, &part), BackgroundThenLayers(v, *noise, &part));
    }
  }
}
