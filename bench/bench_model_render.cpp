// One repaint of a 1920 x 1080 view holding two layers: an opaque 24-bit
// photo and a 32-bit hair style with an alpha channel (normal operation),
// at zoom 50 %, 100 % and 230 %. Each repaint clears the part of the view
// that the photo leaves uncovered, draws the photo (over a solid
// background) and then the hair style, as the image view does, with the
// coordinate tables kept from one repaint to the next. Beside it, QPainter
// does the same with the same two images (RGB32 photo, premultiplied ARGB32
// style) scaled without smoothing into an RGB32 image.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/model/iebitmap.h"
#include "imaging/routines/pixelhelpers.h"

using namespace ie;

namespace {

constexpr int32_t kViewW = 1920, kViewH = 1080;
constexpr int32_t kPhotoW = 2000, kPhotoH = 1400;
constexpr int32_t kHairW = 1000, kHairH = 1200;
constexpr int32_t kHairX = 450, kHairY = 80;  // the style's place on the photo

struct Scene {
  std::unique_ptr<TIEBitmap> photo, hair;
  QImage qphoto, qhair;
};

// A smooth photo, and a hair style that is opaque inside an ellipse, fades
// over a band around it and is transparent elsewhere.
Scene& GetScene() {
  static Scene s = [] {
    Scene r;
    r.photo = std::make_unique<TIEBitmap>(kPhotoW, kPhotoH, ie24RGB);
    r.qphoto = QImage(kPhotoW, kPhotoH, QImage::Format_RGB32);
    for (int32_t y = 0; y < kPhotoH; ++y) {
      auto* row = static_cast<TRGB*>(r.photo->GetScanLine(y));
      auto* q = reinterpret_cast<QRgb*>(r.qphoto.scanLine(y));
      for (int32_t x = 0; x < kPhotoW; ++x) {
        const TRGB c = IECreateRGB(uint8_t(x * 255 / kPhotoW), uint8_t(y * 255 / kPhotoH), uint8_t((x ^ y) & 255));
        row[x] = c;
        q[x] = qRgb(c.r, c.g, c.b);
      }
    }
    r.hair = std::make_unique<TIEBitmap>(kHairW, kHairH, ie32RGB);
    r.qhair = QImage(kHairW, kHairH, QImage::Format_ARGB32_Premultiplied);
    TIEBitmap* alpha = r.hair->AlphaChannel();
    for (int32_t y = 0; y < kHairH; ++y) {
      auto* row = static_cast<TRGBA*>(r.hair->GetScanLine(y));
      auto* arow = static_cast<uint8_t*>(alpha->GetScanLine(y));
      auto* q = reinterpret_cast<QRgb*>(r.qhair.scanLine(y));
      for (int32_t x = 0; x < kHairW; ++x) {
        const double dx = (x - kHairW / 2.0) / (kHairW * 0.42), dy = (y - kHairH / 2.0) / (kHairH * 0.45);
        const double d = std::sqrt(dx * dx + dy * dy);
        const int a = d < 0.9 ? 255 : d > 1.0 ? 0 : int((1.0 - d) * 2550);
        const TRGBA c = IECreateRGBA(uint8_t(90 + (y & 63)), uint8_t(60 + (x & 31)), 30, 0);
        row[x] = c;
        arow[x] = uint8_t(a);
        q[x] = qPremultiply(qRgba(c.r, c.g, c.b, a));
      }
    }
    alpha->SetFull(false);
    return r;
  }();
  return s;
}

// The layers' destination rectangles at a zoom (per cent).
struct Layout {
  int32_t px, py, pw, ph, hx, hy, hw, hh;
};
Layout LayoutAt(int32_t zoom) {
  return {0,
          0,
          kPhotoW * zoom / 100,
          kPhotoH * zoom / 100,
          kHairX * zoom / 100,
          kHairY * zoom / 100,
          kHairW * zoom / 100,
          kHairH * zoom / 100};
}

// The parts of the view beside and below the photo, (x1, y1, x2, y2) with
// the far edges included; empty ones are left out.
std::vector<std::array<int32_t, 4>> Uncovered(const Layout& l) {
  std::vector<std::array<int32_t, 4>> r;
  const int32_t right = l.px + l.pw, bottom = l.py + l.ph;
  if (right < kViewW) r.push_back({right, 0, kViewW - 1, std::min(bottom, kViewH) - 1});
  if (bottom < kViewH) r.push_back({0, bottom, kViewW - 1, kViewH - 1});
  return r;
}

void BM_RenderToTIEBitmap(benchmark::State& state) {
  Scene& s = GetScene();
  const Layout l = LayoutAt(static_cast<int32_t>(state.range(0)));
  TIEBitmap view;
  view.SetMinFileSize(int64_t(1) << 40);
  view.Allocate(kViewW, kViewH, ie24RGB);
  std::unique_ptr<void*[]> rows;
  std::unique_ptr<int32_t[]> pxl, pyl, hxl, hyl;
  const auto clear = Uncovered(l);
  for (auto _ : state) {
    for (const auto& c : clear) view.FillRect(c[0], c[1], c[2], c[3], 0x808080);
    s.photo->RenderToTIEBitmap(&view, rows, pxl, pyl, nullptr, l.px, l.py, l.pw, l.ph, 0, 0, kPhotoW, kPhotoH, true,
                               true, 255, rfNone, false, ielNormal);
    s.hair->RenderToTIEBitmap(&view, rows, hxl, hyl, nullptr, l.hx, l.hy, l.hw, l.hh, 0, 0, kHairW, kHairH, true, false,
                              255, rfNone, false, ielNormal);
    benchmark::DoNotOptimize(view.GetScanLine(kViewH / 2));
  }
}

void BM_QPainterDrawImage(benchmark::State& state) {
  Scene& s = GetScene();
  const Layout l = LayoutAt(static_cast<int32_t>(state.range(0)));
  QImage view(kViewW, kViewH, QImage::Format_RGB32);
  const auto clear = Uncovered(l);
  for (auto _ : state) {
    QPainter p(&view);
    for (const auto& c : clear) p.fillRect(QRect(QPoint(c[0], c[1]), QPoint(c[2], c[3])), QColor(128, 128, 128));
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawImage(QRect(l.px, l.py, l.pw, l.ph), s.qphoto, QRect(0, 0, kPhotoW, kPhotoH));
    p.drawImage(QRect(l.hx, l.hy, l.hw, l.hh), s.qhair, QRect(0, 0, kHairW, kHairH));
    p.end();
    benchmark::DoNotOptimize(view.constScanLine(kViewH / 2));
  }
}

}  // namespace

BENCHMARK(BM_RenderToTIEBitmap)->Arg(50)->Arg(100)->Arg(230)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QPainterDrawImage)->Arg(50)->Arg(100)->Arg(230)->Unit(benchmark::kMillisecond);
