#include "platform/graphics/sysicons.h"

#include <algorithm>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"

namespace plat {

namespace {

// The error icon: a red disc inside the square, a white cross over it; the
// mask is 1 (keep the destination) outside the disc and 0 inside.
std::unique_ptr<TIcon> DrawErrorIcon(int32_t W, int32_t H) {
  TBitmap color(W, H, pf24bit);
  TCanvas* c = color.Canvas();
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(clBlack);
  c->FillRect(Rect(0, 0, W, H));
  const int32_t m = std::max(1, std::min(W, H) / 32);
  c->Pen()->SetColor(0x1F1FC8);
  c->Pen()->SetWidth(1);
  c->Brush()->SetColor(0x1F1FC8);  // red (0x00BBGGRR)
  c->Ellipse(m, m, W - m, H - m);
  const int32_t t = std::max(1, std::min(W, H) / 9);
  c->Pen()->SetColor(clWhite);
  c->Pen()->SetWidth(t);
  const int32_t x1 = W * 10 / 32, y1 = H * 10 / 32, x2 = W - 1 - W * 10 / 32, y2 = H - 1 - H * 10 / 32;
  c->MoveTo(x1, y1);
  c->LineTo(x2, y2);
  c->MoveTo(x2, y1);
  c->LineTo(x1, y2);

  TBitmap mask(W, H, pf1bit);
  TCanvas* mc = mask.Canvas();
  mc->Brush()->SetStyle(bsSolid);
  mc->Brush()->SetColor(clWhite);
  mc->FillRect(Rect(0, 0, W, H));
  mc->Pen()->SetColor(clBlack);
  mc->Brush()->SetColor(clBlack);
  mc->Ellipse(m, m, W - m, H - m);

  auto icon = std::make_unique<TIcon>();
  icon->SetFromBitmaps(&color, &mask);
  return icon;
}

}  // namespace

std::unique_ptr<TIcon> LoadSystemIcon(int32_t Id, int32_t Width, int32_t Height) {
  if (Width <= 0) Width = 32;
  if (Height <= 0) Height = 32;
  switch (Id) {
    case IDI_ERROR: return DrawErrorIcon(Width, Height);
    default: return nullptr;
  }
}

}  // namespace plat
