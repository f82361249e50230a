// Drawing tests: a vector view whose objects are drawn into a plain 24-bit
// bitmap (bitmap coordinates, no view), a view shown in a form for the
// drawing over the view, and pixel helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "imaging/model/iebitmap.h"
#include "imaging/vector/redarazvect.h"
#include "platform/windowing/application.h"
#include "platform/windowing/forms.h"

namespace drawtest {

using namespace ie;

// The fonts of texts drawn by the tests (installed by tools/setup.sh).
inline const char* const kFont = "DejaVu Sans";

class TDrawVect : public TRedarAzVect {
 public:
  explicit TDrawVect(TComponent* AOwner = nullptr) : TRedarAzVect(AOwner) {}
  using TRedarAzVect::DrawAngleObject;
  using TRedarAzVect::DrawRulerObject;
  using TRedarAzVect::MouseStableTimerTick;
  using TRedarAzVect::Paint;
};

// A w x h ie24RGB bitmap of one colour (0x00BBGGRR).
inline std::unique_ptr<TIEBitmap> Sheet(int32_t w, int32_t h, TColor c = 0xFFFFFF) {
  auto b = std::make_unique<TIEBitmap>(w, h, ie24RGB);
  b->Fill(c);
  return b;
}

inline TRGB Px(TIEBitmap& b, int32_t x, int32_t y) { return b.GetPixels_ie24RGB(x, y); }
inline bool IsWhite(const TRGB& c) { return c.r == 255 && c.g == 255 && c.b == 255; }
inline bool IsDark(const TRGB& c) { return c.r < 128 && c.g < 128 && c.b < 128; }

// The bounding box (corners included) of the pixels that are not Back;
// (0, 0, -1, -1) when none.
inline TRect Ink(TIEBitmap& b, TColor Back = 0xFFFFFF) {
  const TRGB back{static_cast<uint8_t>((Back >> 16) & 0xFF), static_cast<uint8_t>((Back >> 8) & 0xFF),
                  static_cast<uint8_t>(Back & 0xFF)};
  TRect r{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  for (int32_t y = 0; y < b.Height(); ++y)
    for (int32_t x = 0; x < b.Width(); ++x) {
      const TRGB c = Px(b, x, y);
      if (c.r == back.r && c.g == back.g && c.b == back.b) continue;
      r.Left = std::min(r.Left, x);
      r.Top = std::min(r.Top, y);
      r.Right = std::max(r.Right, x);
      r.Bottom = std::max(r.Bottom, y);
    }
  if (r.Left == INT32_MAX) return TRect{0, 0, -1, -1};
  return r;
}

// Black pen of width 1, clear brush, fully opaque; every object added after
// takes them.
inline void PlainTemplate(TRedarAzVect& v) {
  v.SetObjPenColor(-1, 0);
  v.SetObjPenWidth(-1, 1);
  v.SetObjBrushStyle(-1, bsClear);
  v.SetObjFontName(-1, kFont);
  v.SetObjFontHeight(-1, -12);
}

inline void Flush() {
  for (int i = 0; i < 3; ++i) Application->ProcessMessages();
}

// A vector view of client size W x H in a shown form, without border, with
// an image of IW x IH in colour C.
struct ShownVect {
  std::unique_ptr<TForm> form;
  TDrawVect* view = nullptr;
  ShownVect(int32_t W, int32_t H, int32_t IW, int32_t IH, TColor C = 0xFFFFFF) {
    form = std::make_unique<TForm>(nullptr);
    form->SetBounds(0, 0, W + 100, H + 100);
    view = new TDrawVect(form.get());
    view->SetBorderStyle(bsNone);
    view->SetParent(form.get());
    view->SetBounds(0, 0, W, H);
    view->SetBackground(0x808080);
    form->Show();
    Flush();
    view->IEBitmap()->Allocate(IW, IH, ie24RGB);
    view->IEBitmap()->Fill(C);
    view->Update();
    Flush();
  }
  // The view's content (image, objects, grips) rendered into a bitmap of
  // the client size.
  std::unique_ptr<TIEBitmap> Render() {
    auto b = std::make_unique<TIEBitmap>(view->GetClientWidth(), view->GetClientHeight(), ie24RGB);
    view->PaintToEx(b.get(), nullptr, nullptr, true, false);
    return b;
  }
};

}  // namespace drawtest
