// Drawing vector objects over the picture: 1,000 mixed objects (lines with
// arrows, boxes and ellipses, some filled, some half transparent, some with
// a soft shadow, polylines, labelled lines, rulers, angles and pictures with
// alpha) over a 12-megapixel photo, painted into a 1920 x 1080 view at
// 100 % and at fit-to-window, at full quality and as a drag frame (fast
// drawing: no smoothing, no composition). One iteration is one paint of the
// view's back buffer, image and objects.
// Argument: zoom in per cent (0: fit the window); the drag benchmark draws
// with the left button held, as the view does while the user drags.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>

#include "imaging/vector/redarazvect.h"
#include "platform/windowing/keys.h"
#include "viewbench.h"

using namespace ie;

namespace {

constexpr int32_t kPhotoW = 4000, kPhotoH = 3000;  // 12 MP
constexpr int32_t kViewW = 1920, kViewH = 1080;

class BenchVect : public TRedarAzVect {
 public:
  BenchVect() : TRedarAzVect(nullptr) {
    SetOffScreenPaint(true);
    SetBounds(0, 0, kViewW, kViewH);
  }
  // Without a window Update stops before placing the image: place it here.
  void Place() {
    UpdateZoomedSize();
    UpdateVisibleArea();
    BuildLookupTables();
  }
  using TRedarAzVect::MouseStableTimerTick;
  using TRedarAzVect::Paint;
};

struct Scene {
  std::unique_ptr<BenchVect> view;
  TIEBitmap picture{64, 64, ie24RGB};
};

Scene& GetScene() {
  static Scene* s = [] {
    viewbench::App();
    auto* sc = new Scene;
    sc->view = std::make_unique<BenchVect>();
    BenchVect& v = *sc->view;
    TIEBitmap* b = v.IEBitmap();
    b->Allocate(kPhotoW, kPhotoH, ie24RGB);
    for (int32_t y = 0; y < kPhotoH; ++y) {
      auto* row = static_cast<uint8_t*>(b->GetScanLine(y));
      for (int32_t x = 0; x < kPhotoW; ++x) {
        row[3 * x] = static_cast<uint8_t>(y / 12);
        row[3 * x + 1] = static_cast<uint8_t>(x ^ y);
        row[3 * x + 2] = static_cast<uint8_t>(x / 16 + y / 8);
      }
    }
    sc->picture.Fill(0x3080F0);
    sc->picture.AlphaChannel()->Fill(200);
    std::mt19937 rnd(1000);
    auto at = [&](int32_t n) { return static_cast<int32_t>(rnd() % static_cast<uint32_t>(n)); };
    v.SetObjFontName(-1, "DejaVu Sans");
    v.SetObjFontHeight(-1, -14);
    for (int32_t i = 0; i < 1000; ++i) {
      const int32_t x = at(kPhotoW - 300), y = at(kPhotoH - 300);
      const int32_t w = 20 + at(260), h = 20 + at(260);
      const TColor c = static_cast<TColor>(rnd() & 0xFFFFFF);
      const TRect r = Rect(x, y, x + w, y + h);
      int32_t o = -1;
      switch (i % 10) {
        case 0:
        case 1:
          o = v.AddNewObject(iekLINE, r, c);
          v.SetObjPenWidth(o, 1 + at(4));
          v.SetObjEndShape(o, iesOUTARROW);
          break;
        case 2:
          o = v.AddNewObject(iekBOX, r, c);
          v.SetObjBrushStyle(o, bsSolid);
          v.SetObjBrushColor(o, c ^ 0x00FFFFFF);
          break;
        case 3:
          o = v.AddNewObject(iekELLIPSE, r, c);
          v.SetObjBrushStyle(o, bsSolid);
          v.SetObjTransparency(o, 128);
          break;
        case 4: {
          o = v.AddNewObject(iekPOLYLINE, r, c);
          std::vector<TPoint> pts;
          for (int32_t k = 0; k < 12; ++k) pts.push_back(Point(x + at(w), y + at(h)));
          v.SetObjPolylinePoints(o, pts);
          v.SetObjPenWidth(o, 2);
          break;
        }
        case 5:
          o = v.AddNewObject(iekBOX, r, c);
          v.SetObjPenWidth(o, 3);
          v.GetObjSoftShadow(o)->Enabled = (i % 20 == 5);
          break;
        case 6:
          o = v.AddNewObject(iekLINELABEL, r, c);
          v.SetObjText(o, "label " + std::to_string(i));
          break;
        case 7:
          o = v.AddNewObject(iekRULER, r, c);
          v.SetObjRulerUnit(o, ieuMILLIMETERS);
          break;
        case 8: {
          o = v.AddNewObject(iekANGLE, r, c);
          TIEVObject& a = v.GetObjRecord(o);
          a.AnglePoints = {Point(x, y), Point(x + w / 2, y + h), Point(x + w, y + h / 3)};
          break;
        }
        default:
          o = v.AddNewObject(iekBITMAP, r, c);
          v.SetObjBitmap(o, &sc->picture);
          break;
      }
    }
    return sc;
  }();
  return *s;
}

void Zoom(BenchVect& v, int64_t zoom) {
  const double fit = std::min(static_cast<double>(kViewW) / kPhotoW, static_cast<double>(kViewH) / kPhotoH) * 100;
  v.SetZoom(zoom == 0 ? fit : static_cast<double>(zoom));
  v.Place();
}

void BM_VectorPaint(benchmark::State& state) {
  BenchVect& v = *GetScene().view;
  Zoom(v, state.range(0));
  TIEBitmap back(kViewW, kViewH, ie24RGB);
  for (auto _ : state) {
    v.PaintToEx(&back, nullptr, nullptr, true, false);
    benchmark::DoNotOptimize(back.GetScanLine(0));
  }
  state.counters["objects"] = v.ObjDrawed();
}

// A frame while the user drags: the view switches to fast drawing while
// the left button is held, and back to full quality after it.
void BM_VectorDragFrame(benchmark::State& state) {
  BenchVect& v = *GetScene().view;
  Zoom(v, state.range(0));
  TIEBitmap back(kViewW, kViewH, ie24RGB);
  plat::SetInputKeyState(plat::VK_LBUTTON, true);
  v.Paint();
  for (auto _ : state) {
    v.PaintToEx(&back, nullptr, nullptr, true, false);
    benchmark::DoNotOptimize(back.GetScanLine(0));
  }
  state.counters["objects"] = v.ObjDrawed();
  plat::SetInputKeyState(plat::VK_LBUTTON, false);
  v.MouseStableTimerTick();
}

}  // namespace

BENCHMARK(BM_VectorPaint)->Arg(100)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VectorDragFrame)->Arg(100)->Arg(0)->Unit(benchmark::kMillisecond);
