// A vector view that counts its repaints and reaches the protected state
// the tests need, and small builders.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "imaging/model/iebitmap.h"
#include "imaging/vector/redarazvect.h"

namespace vecttest {

using namespace ie;

class TTestVect : public TRedarAzVect {
 public:
  TTestVect() : TRedarAzVect(nullptr) {}
  void Update() override {
    ++updates;
    TRedarAzVect::Update();
  }
  int updates = 0;
  // The view's selection polygon is being drawn by the user.
  void SetPolySelecting(bool v) { fPolySelecting = v; }
  void SetVectModes(TIEMouseInteractVt v) { fMouseInteractVt = v; }
  using TRedarAzVect::WMGetDlgCode;
  using TRedarAzVect::WMKeyDown;
};

// Counts the view's three store events.
struct TEventLog {
  int select = 0, before = 0, after = 0;
  void Attach(TRedarAzVect& v) {
    v.OnSelectObject = [this](TObject*) { ++select; };
    v.OnBeforeVectorialChanged = [this](TObject*) { ++before; };
    v.OnVectorialChanged = [this](TObject*) { ++after; };
  }
};

// A 24-bit bitmap of w x h filled with colour c (0x00BBGGRR), with one pixel
// set to mark it apart from others of the same colour.
inline std::unique_ptr<TIEBitmap> MakeBitmap(int32_t w, int32_t h, TColor c, int32_t mark = -1) {
  auto b = std::make_unique<TIEBitmap>(w, h, ie24RGB);
  b->Fill(c);
  if (mark >= 0) b->SetPixels_ie24RGB(mark % w, (mark / w) % h, TRGB{1, 2, 3});
  return b;
}

// The handles of the z-order, bottom first.
inline std::vector<int32_t> ZOrder(const TRedarAzVect& v) {
  std::vector<int32_t> z;
  for (int32_t i = 0; i < v.ObjectsCount(); ++i) z.push_back(v.GetObjFromIndex(i));
  return z;
}

}  // namespace vecttest
