// A view shown in a form on the offscreen screen, and a view that counts
// what its update pass does.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "imaging/formats/registry.h"
#include "imaging/io/iounit.h"
#include "imaging/views/redarazview.h"
#include "platform/windowing/application.h"
#include "platform/windowing/forms.h"

namespace viewtest {

using namespace ie;

// Counts update passes (each pass synchronises the layers first) and the
// reason each pass saw; ThrowInUpdate makes the pass fail.
class CountingView : public TRedarAzView {
 public:
  explicit CountingView(TComponent* AOwner = nullptr) : TRedarAzView(AOwner) {}
  int Passes = 0;
  TIEUpdateReason LastReason = ieurDefault;
  bool ThrowInUpdate = false;
  bool Counting = false;

  void SyncLayers() override {
    if (Counting && fInsideUpdate) {
      ++Passes;
      LastReason = UpdateReason();
      if (ThrowInUpdate) throw Exception("update failed");
    }
    TRedarAzView::SyncLayers();
  }
  // Geometry state the tests compare with hand-computed values.
  int32_t ZZWW() const { return fZZWW; }
  int64_t LutBuilds() const { return fLutBuilds; }
  using TRedarAzView::MouseWheelAt;
  using TRedarAzView::ScrollCode;
  using TRedarAzView::SetComponentState;
};

// Tests that load and save files: the codecs, installed for the suite
// (other tests here expect none).
class WithCodecs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    IEInitializeRedarAzIO();
    IERegisterFormatCodecs();
  }
  static void TearDownTestSuite() {
    IEUnregisterFormatCodecs();
    IEFinalizeRedarAzIO();
  }
};

inline void Flush() {
  for (int i = 0; i < 3; ++i) Application->ProcessMessages();
}

// A bsNone view of client size W x H in a shown form.
struct ShownView {
  std::unique_ptr<TForm> form;
  CountingView* view = nullptr;
  ShownView(int32_t W, int32_t H, TBorderStyle Border = bsNone) {
    form = std::make_unique<TForm>(nullptr);
    form->SetBounds(0, 0, W + 100, H + 100);
    view = new CountingView(form.get());
    view->SetBorderStyle(Border);
    view->SetParent(form.get());
    view->SetBounds(0, 0, W, H);
    form->Show();
    Flush();
  }
  // An image of W x H whose pixel (x, y) encodes x in red/green and y in blue.
  void SetImage(int32_t W, int32_t H) {
    TIEBitmap* b = view->IEBitmap();
    b->Allocate(W, H, ie24RGB);
    for (int32_t y = 0; y < H; ++y) {
      auto* row = static_cast<uint8_t*>(b->GetScanLine(y));
      for (int32_t x = 0; x < W; ++x) {
        row[3 * x + 0] = static_cast<uint8_t>(y);        // blue
        row[3 * x + 1] = static_cast<uint8_t>(x >> 8);   // green
        row[3 * x + 2] = static_cast<uint8_t>(x & 255);  // red
      }
    }
    view->Update();
  }
};

}  // namespace viewtest
