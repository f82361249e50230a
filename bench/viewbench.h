// What the view benchmarks share: the offscreen Qt application and an
// image view without a window whose client is its whole size.
#pragma once

#include <QApplication>
#include <cstdlib>

#include "imaging/views/redarazview.h"

namespace viewbench {

inline QApplication& App() {
  static int argc = 1;
  static char name[] = "bench_views";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return new QApplication(argc, argv);
  }();
  return *app;
}

class BenchView : public ie::TRedarAzView {
 public:
  BenchView(int32_t W, int32_t H) : TRedarAzView(nullptr) {
    SetOffScreenPaint(true);
    SetBounds(0, 0, W, H);
  }
  // Without a window Update stops before placing the image: place it here.
  void Place() {
    UpdateZoomedSize();
    UpdateVisibleArea();
    BuildLookupTables();
  }
};

}  // namespace viewbench
