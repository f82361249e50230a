/*
 * Converts between a value and a thumb position along one axis and derives the track, thumb and
 * hit rectangles from it. Paint recomputes all geometry from FValue, so a setter that changes a
 * property need only store it and invalidate. A drag runs the other way: MouseMove turns the mouse
 * position into FValue, and the next paint puts the thumb where that value belongs. The thumb
 * limits come first in any recalculation, as both the position and the track rectangle are built
 * on them.
 */
#include "app/controls/jantracker.h"

#include <cmath>
#include <string>

#include "platform/graphics/blit.h"
#include "platform/graphics/text.h"

namespace hair {

TjanTracker::TjanTracker(TComponent* AOwner) : TCustomControl(AOwner), FBackBitmap(std::make_unique<TBitmap>()) {
  // The handler captures this, so the destructor detaches it: the bitmap is a member and outlives
  // the destructor's body.
  FBackBitmap->OnChange = [this](TObject*) { Invalidate(); };
  // The size must be set before Recompute, which reads Width and Height.
  SetBounds(Left(), Top(), 150, 24);
  Recompute();
}

TjanTracker::~TjanTracker() { FBackBitmap->OnChange = nullptr; }

template <class T>
void TjanTracker::Store(T& Field, T v) {
  if (Field == v) return;
  Field = v;
  Invalidate();
}

// ---------------------------------------------------------------------------
// Geometry

void TjanTracker::SetTumbMinMax() {
  const bool horz = FOrientation == jtbHorizontal;
  // Half the thumb plus 5 keeps the thumb 5 pixels clear of the control's ends. At the initial
  // width of 150 and thumb width of 20, the centre runs from 15 to 135.
  FTumbMin = (horz ? FTumbWidth : FTumbHeight) / 2 + 5;
  FTumbmax = (horz ? Width() : Height()) - FTumbMin;
}

void TjanTracker::SetTrackRect() {
  const int32_t W = Width(), H = Height();
  if (FOrientation == jtbHorizontal) {
    const int32_t t = (H - FTrackHeight) / 2;
    FTrackRect = Rect(FTumbMin, t, FTumbmax, H - t);
    // The hit area is widened across the axis to the thumb's thickness. With height 24, thumb 16
    // and track 6, the track spans 9 to 15 and the hit area 4 to 20.
    const int32_t grow = (FTumbHeight - FTrackHeight) / 2;
    FHitRect = Rect(FTrackRect.Left, FTrackRect.Top - grow, FTrackRect.Right, FTrackRect.Bottom + grow);
  } else {
    const int32_t l = (W - FTrackHeight) / 2;
    FTrackRect = Rect(l, FTumbMin, W - l, FTumbmax);
    const int32_t grow = (FTumbWidth - FTrackHeight) / 2;
    FHitRect = Rect(FTrackRect.Left - grow, FTrackRect.Top, FTrackRect.Right + grow, FTrackRect.Bottom);
  }
}

void TjanTracker::SetTumbRect() {
  const int32_t W = Width(), H = Height();
  if (FOrientation == jtbHorizontal) {
    const int32_t h = FTumbWidth / 2, v = (H - FTumbHeight) / 2;
    FTumbRect = Rect(FTumbPosition - h, v, FTumbPosition + h, H - v);
  } else {
    const int32_t v = FTumbHeight / 2, h = (W - FTumbWidth) / 2;
    FTumbRect = Rect(h, FTumbPosition - v, W - h, FTumbPosition + v);
  }
}

// The order matters: the position needs the limits, and the thumb rectangle needs the position.
void TjanTracker::Recompute() {
  SetTumbMinMax();
  FTumbPosition = PositionFromValue(FValue);
  SetTumbRect();
  SetTrackRect();
}

int32_t TjanTracker::PositionFromValue(int32_t AValue) const {
  // Working in double keeps the subtraction from overflowing for extreme limits, and Minimum <
  // Maximum keeps the divisor above zero. With limits 15 and 135, value 50 of 0..100 gives 0.5 *
  // 120 + 15 = 75.
  const double f = (static_cast<double>(AValue) - FMinimum) / (static_cast<double>(FMaximum) - FMinimum);
  return static_cast<int32_t>(std::nearbyint(f * (FTumbmax - FTumbMin))) + FTumbMin;
}

int32_t TjanTracker::ValueFromPosition(int32_t APosition) const {
  // A track without length maps no position to a value.
  if (FTumbmax == FTumbMin) return FValue;
  const double f = static_cast<double>(APosition - FTumbMin) / (FTumbmax - FTumbMin);
  return static_cast<int32_t>(std::nearbyint(f * (static_cast<double>(FMaximum) - FMinimum) + FMinimum));
}

// ---------------------------------------------------------------------------
// Properties

void TjanTracker::SetMinimum(int32_t v) {
  if (v >= FMaximum || v == FMinimum) return;
  FMinimum = v;
  // Value is pulled along to keep it in range, without a call to onChangedValue.
  if (FValue < v) FValue = v;
  Invalidate();
}

void TjanTracker::SetMaximum(int32_t v) {
  if (v <= FMinimum || v == FMaximum) return;
  FMaximum = v;
  if (FValue > v) FValue = v;
  Invalidate();
}

void TjanTracker::SetValue(int32_t v) {
  // An outside value is dropped, not clamped: with a range of 0..100, 101 leaves the old value in
  // place.
  if (v < FMinimum || v > FMaximum) return;
  Store(FValue, v);
}

void TjanTracker::SetOrientation(TjtbOrientation v) { Store(FOrientation, v); }
void TjanTracker::SetBackColor(TColor v) { Store(FBackColor, v); }
void TjanTracker::SetBackBorder(bool v) { Store(FBackBorder, v); }
void TjanTracker::SetTrackColor(TColor v) { Store(FTrackColor, v); }
void TjanTracker::SetTrackBorder(bool v) { Store(FTrackBorder, v); }
void TjanTracker::SetTumbColor(TColor v) { Store(FTumbColor, v); }
void TjanTracker::SetTumbBorder(bool v) { Store(FTumbBorder, v); }
void TjanTracker::SetShowCaption(bool v) { Store(FShowCaption, v); }
void TjanTracker::SetCaptionColor(TColor v) { Store(FCaptionColor, v); }
void TjanTracker::SetCaptionBold(bool v) { Store(FCaptionBold, v); }

void TjanTracker::SetBackBitmap(TBitmap* v) {
  // The owned bitmap repaints the control through its change notification.
  if (v != nullptr)
    FBackBitmap->Assign(v);
  else
    FBackBitmap->SetSize(0, 0);
}

void TjanTracker::SetTumbWidth(int32_t v) {
  FTumbWidth = v;
  // The limits are refreshed before the rectangles that use them. The thumb centre keeps its old
  // position until Paint runs Recompute.
  SetTumbMinMax();
  SetTumbRect();
  SetTrackRect();
  Invalidate();
}

void TjanTracker::SetTumbHeight(int32_t v) {
  if (v >= Height()) return;
  FTumbHeight = v;
  SetTumbMinMax();
  SetTumbRect();
  SetTrackRect();
  Invalidate();
}

void TjanTracker::SetTrackHeight(int32_t v) {
  if (v >= (FOrientation == jtbHorizontal ? Height() : Width())) return;
  FTrackHeight = v;
  SetTrackRect();
  Invalidate();
}

// ---------------------------------------------------------------------------
// Painting and dragging

void TjanTracker::Paint() {
  Recompute();
  TCanvas* C = Canvas();
  const int32_t bw = FBackBitmap->Width(), bh = FBackBitmap->Height();
  // An empty bitmap means the plain background; the test also keeps the tile loops from dividing
  // by zero.
  if (bw > 0 && bh > 0) {
    // The inclusive bound covers a partial last tile: a height of 24 with 10-pixel tiles draws
    // rows 0 to 2.
    for (int32_t r = 0; r <= ClientHeight() / bh; ++r)
      for (int32_t c = 0; c <= ClientWidth() / bw; ++c)
        BitBlt(C, c * bw, r * bh, bw, bh, FBackBitmap->Canvas(), 0, 0, SRCCOPY);
  } else {
    C->Brush()->SetStyle(bsSolid);
    C->Brush()->SetColor(FBackColor);
    C->Pen()->SetWidth(1);
    C->Pen()->SetColor(clBlack);
    // A clear pen drops the outline while the rectangle is still filled.
    C->Pen()->SetStyle(FBackBorder ? psSolid : psClear);
    C->Rectangle(0, 0, Width(), Height());
  }

  // The frames are pen lines.
  C->Pen()->SetStyle(psSolid);
  C->Brush()->SetStyle(bsSolid);
  C->Brush()->SetColor(FTrackColor);
  C->FillRect(FTrackRect);
  if (FTrackBorder) {
    TRect r = FTrackRect;
    Frame3D(C, r, clBlack, clBtnHighlight, 1);
  }

  C->Brush()->SetColor(FTumbColor);
  C->FillRect(FTumbRect);
  // Frame3D and the caption work on a copy, so FTumbRect stays as computed.
  TRect thumb = FTumbRect;
  Frame3D(C, thumb, clBtnHighlight, clBlack, 1);

  if (FShowCaption) {
    C->SetFont(Font());
    C->Brush()->SetStyle(bsClear);
    C->Font()->SetColor(FCaptionColor);
    TFontStyles s = C->Font()->Style();
    if (FCaptionBold)
      s.Include(fsBold);
    else
      s.Exclude(fsBold);
    C->Font()->SetStyle(s);
    C->DrawText(std::to_string(FValue), thumb, DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_END_ELLIPSIS);
  }
}

void TjanTracker::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  // Only drags count; the platform's OnMouseMove is not raised.
  if (!Shift.Contains(ssLeft)) return;
  // Outside the hit area a drag is ignored, and the thumb stays at its last accepted position.
  if (X < FHitRect.Left || X >= FHitRect.Right || Y < FHitRect.Top || Y >= FHitRect.Bottom) return;
  FTumbPosition = FOrientation == jtbHorizontal ? X : Y;
  // The position lies between the thumb limits here, so the result stays within Minimum and
  // Maximum. With limits 15 and 135 and a range of 0..10, position 76 gives 5, and the next paint
  // moves the thumb to 75.
  FValue = ValueFromPosition(FTumbPosition);
  SetTumbRect();
  Invalidate();
  // Called last, so the handler sees the new Value and thumb rectangle; consecutive calls may
  // carry the same number.
  if (onChangedValue) onChangedValue(this, FValue);
}

}  // namespace hair
