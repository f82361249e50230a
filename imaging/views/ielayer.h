// TIELayer: one image of a layered view with its placement. So far the layer
// carries what the view's frame needs (its bitmap, whether it owns it, the
// box and lock flags, visibility, position and opacity); layer 0 of a view
// wraps the view's own bitmap.
#pragma once

#include <cstdint>
#include <memory>

#include "imaging/model/iebitmap.h"
#include "platform/core/object.h"

namespace ie {
using namespace plat;

class TIELayer : public TObject {
 public:
  // A layer on Bitmap; with Owns the layer frees it.
  TIELayer(TIEBitmap* Bitmap, bool Owns) : fBitmap(Bitmap), fOwnsBitmap(Owns) {}
  ~TIELayer() override {
    if (fOwnsBitmap) delete fBitmap;
  }
  TIELayer(const TIELayer&) = delete;
  TIELayer& operator=(const TIELayer&) = delete;

  TIEBitmap* Bitmap() const { return fBitmap; }
  bool OwnsBitmap() const { return fOwnsBitmap; }
  // Replaces the bitmap (the old one is freed when owned).
  void SetBitmap(TIEBitmap* Bitmap, bool Owns) {
    if (Bitmap == fBitmap) {
      fOwnsBitmap = Owns;
      return;
    }
    if (fOwnsBitmap) delete fBitmap;
    fBitmap = Bitmap;
    fOwnsBitmap = Owns;
  }

  bool Visible = true;
  bool VisibleBox = true;
  bool Locked = false;
  int32_t PosX = 0;
  int32_t PosY = 0;
  int32_t Transparency = 255;

 private:
  TIEBitmap* fBitmap = nullptr;
  bool fOwnsBitmap = false;
};

}  // namespace ie
