// TjanTracker: a small custom-drawn track bar. A flat track with a
// rectangular thumb that shows the value inside it; the user drags the thumb
// with the left button held, and every drag step inside the track's hit area
// is reported through onChangedValue. Setting Value from code reports
// nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/graphics/bitmap.h"
#include "platform/windowing/wincontrol.h"

namespace hair {

using namespace plat;

enum TjtbOrientation : uint8_t { jtbHorizontal, jtbVertical };

using TonChangedValue = std::function<void(TObject* sender, int32_t NewValue)>;

class TjanTracker : public TCustomControl {
 public:
  explicit TjanTracker(TComponent* AOwner);
  ~TjanTracker() override;

  // Minimum < Maximum and Minimum <= Value <= Maximum hold at all times; a
  // value that would break them is dropped.
  int32_t Minimum() const { return FMinimum; }
  void SetMinimum(int32_t v);
  int32_t Maximum() const { return FMaximum; }
  void SetMaximum(int32_t v);
  int32_t Value() const { return FValue; }
  void SetValue(int32_t v);
  // Minimum lies at the left (horizontal) or at the top (vertical).
  TjtbOrientation Orientation() const { return FOrientation; }
  void SetOrientation(TjtbOrientation v);
  // A tile pattern for the background (an owned copy; an empty one means
  // the plain BackColor).
  TBitmap* BackBitmap() const { return FBackBitmap.get(); }
  void SetBackBitmap(TBitmap* v);
  TColor BackColor() const { return FBackColor; }
  void SetBackColor(TColor v);
  bool BackBorder() const { return FBackBorder; }
  void SetBackBorder(bool v);
  TColor TrackColor() const { return FTrackColor; }
  void SetTrackColor(TColor v);
  bool TrackBorder() const { return FTrackBorder; }
  void SetTrackBorder(bool v);
  TColor TumbColor() const { return FTumbColor; }
  void SetTumbColor(TColor v);
  // Stored; the thumb's raised frame is drawn whatever its value.
  bool TumbBorder() const { return FTumbBorder; }
  void SetTumbBorder(bool v);
  int32_t TumbWidth() const { return FTumbWidth; }
  void SetTumbWidth(int32_t v);
  // Refused unless smaller than the control's height.
  int32_t TumbHeight() const { return FTumbHeight; }
  void SetTumbHeight(int32_t v);
  // The track's thickness across its axis; refused unless smaller than the
  // control's height (horizontal) or width (vertical).
  int32_t TrackHeight() const { return FTrackHeight; }
  void SetTrackHeight(int32_t v);
  bool ShowCaption() const { return FShowCaption; }
  void SetShowCaption(bool v);
  TColor CaptionColor() const { return FCaptionColor; }
  void SetCaptionColor(TColor v);
  bool CaptionBold() const { return FCaptionBold; }
  void SetCaptionBold(bool v);

  TonChangedValue onChangedValue;

  // Geometry in client coordinates, as last computed: the mouse-sensitive
  // area (left and top edges inside, right and bottom outside), the track
  // and the thumb; the thumb centre and its first and last position.
  TRect HitRect() const { return FHitRect; }
  TRect TrackRect() const { return FTrackRect; }
  TRect TumbRect() const { return FTumbRect; }
  int32_t TumbPosition() const { return FTumbPosition; }
  int32_t TumbMin() const { return FTumbMin; }
  int32_t TumbMax() const { return FTumbmax; }

  // The two conversions, nearest integer with ties to even. The value of a
  // position keeps Value when the track has no length.
  int32_t PositionFromValue(int32_t AValue) const;
  int32_t ValueFromPosition(int32_t APosition) const;

 protected:
  void Paint() override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;

 private:
  void SetTumbMinMax();
  void SetTrackRect();
  void SetTumbRect();
  void Recompute();
  template <class T>
  void Store(T& Field, T v);

  TRect FHitRect;
  TRect FTrackRect;
  TRect FTumbRect;
  int32_t FTumbPosition = 0;
  int32_t FTumbMin = 0;
  int32_t FTumbmax = 0;
  int32_t FValue = 0;
  int32_t FMinimum = 0;
  int32_t FMaximum = 100;
  TColor FTrackColor = clGray;
  TColor FTumbColor = clSilver;
  TColor FBackColor = clSilver;
  int32_t FTumbWidth = 20;
  int32_t FTumbHeight = 16;
  int32_t FTrackHeight = 6;
  bool FShowCaption = true;
  TColor FCaptionColor = clBlack;
  bool FTrackBorder = true;
  bool FTumbBorder = false;
  bool FBackBorder = false;
  bool FCaptionBold = false;
  TjtbOrientation FOrientation = jtbHorizontal;
  std::unique_ptr<TBitmap> FBackBitmap;
};

}  // namespace hair
