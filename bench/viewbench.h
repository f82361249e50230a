// What the view benchmarks share: the offscreen Qt application and an
// image view without a window whose client is its whole size.
#pragma once

#include <QApplication>
#include <QThreadPool>
#include <cstdlib>

#include "imaging/model/libinit.h"
#include "imaging/views/redarazview.h"
#include "platform/core/system.h"

namespace viewbench {

// IE_BENCH_THREADS=n sets both sides of a comparison to n threads: the
// library's processor-core count and the size of Qt's global thread pool.
inline void ApplyBenchThreads() {
  const char* t = std::getenv("IE_BENCH_THREADS");
  const int n = t != nullptr ? std::atoi(t) : 0;
  if (n > 0) {
    plat::SetPhysicalCoreCountOverride(n);
    ie::IEProcessorCoreCache = -1;  // read the override on next use
    QThreadPool::globalInstance()->setMaxThreadCount(n);
  }
}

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
