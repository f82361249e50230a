// TRulerBox: a ruler control. A scale band (ticks and labels in user units)
// lies beside a strip of grips, small coloured markers at positions on the
// scale that the user drags with the mouse. Positions are real numbers in
// user units; DotPerUnit maps units to pixels and ViewPos is the unit value
// at the ruler's start, so the ruler can show a window onto a longer range
// and scroll while a grip is dragged past one of its ends (a timer repeats
// the scroll step while the pointer stays outside and the left button is
// held).
//
// The face is an owned 24-bit bitmap of (width - OffsetX) x (height -
// OffsetY); Paint fills the two margins with Background and copies it.
//
// Horizontal rulers run left to right, vertical ones top to bottom; with
// Inverted positions grow from the far end. With gdUp the grips stand on
// the far edge and point at the band at the near edge; with gdDown they
// hang from the near edge and point at the band at the far edge.
//
// DotPerUnit, Frequency and LabelFreq are divisors: a value that is not
// above 0 draws no ticks or labels and mouse positions then map to no
// value (drags and ruler clicks are ignored). Ticks denser than one a pixel
// are thinned to multiples of the spacing that leave a pixel between them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/bitmap.h"
#include "platform/windowing/timers.h"
#include "platform/windowing/wincontrol.h"

namespace ie {

using namespace plat;

enum TGripKind : uint8_t { gkTriangle, gkLeftTriangle, gkRightTriangle, gkArrow, gkArrow2 };
enum TGripsDir : uint8_t { gdUp, gdDown };
enum TRulerDir : uint8_t { rdHorizontal, rdVertical };

struct TRulerGrip {
  double Pos = 0;
  TColor Color = 0;
  TGripKind Kind = gkTriangle;
  // No limit unless Max > Min.
  double Min = 0;
  double Max = 0;
};

using TRulerPosChangeEvent = std::function<void(TObject* Sender, int32_t Grip)>;
using TRulerGripClickEvent = std::function<void(TObject* Sender, int32_t Grip)>;
using TRulerGripDblClickEvent = std::function<void(TObject* Sender, int32_t Grip)>;
using TRulerClickEvent = std::function<void(TObject* Sender, double ps)>;

class TRulerBox : public TCustomControl {
 public:
  explicit TRulerBox(TComponent* AOwner);
  ~TRulerBox() override;

  double ViewPos() const { return fViewPos; }
  void SetViewPos(double v);
  TColor Background() const { return fBackground; }
  void SetBackground(TColor v);
  int32_t GripBaseDim() const { return fGripBaseDim; }
  void SetGripBaseDim(int32_t v);
  TGripsDir GripsDir() const { return fGripsDir; }
  void SetGripsDir(TGripsDir v);
  bool Ruler() const { return fRuler; }
  void SetRuler(bool v);
  double DotPerUnit() const { return fDPU; }
  void SetDotPerUnit(double v);
  double Frequency() const { return fFrequency; }
  void SetFrequency(double v);
  double LabelFreq() const { return fLabelFreq; }
  void SetLabelFreq(double v);
  TColor RulerColor() const { return fRulerColor; }
  void SetRulerColor(TColor v);
  TRulerDir RulerDir() const { return fRulerDir; }
  void SetRulerDir(TRulerDir v);
  double ViewMin() const { return fViewMin; }
  double ViewMax() const { return fViewMax; }
  // Also every grip's Min (Max).
  void SetViewMin(double v);
  void SetViewMax(double v);
  int32_t MaxGripHeight = 15;  // the grip strip's width on a vertical ruler
  bool Inverted() const { return fInverted; }
  void SetInverted(bool v);
  bool FitInView() const { return fFitInView; }
  void SetFitInView(bool v);
  int32_t GripsCount() const { return static_cast<int32_t>(fGrips.size()); }
  void SetGripsCount(int32_t n);
  bool HexLabels() const { return fHexLabels; }
  void SetHexLabels(bool v);
  double ScrollRate = 1.0;  // pixels per scroll step past an end
  int32_t OffsetX() const { return fOffsetX; }
  int32_t OffsetY() const { return fOffsetY; }
  void SetOffsetX(int32_t v);
  void SetOffsetY(int32_t v);

  // A negative index raises EListError; one past the grips reads 0 and
  // writes nothing.
  double GetGripsPos(int32_t i) const;
  // Kept within the grip's limits (through this setter, so a clamped value
  // raises OnRulerPosChange twice); raises OnRulerPosChange and redraws.
  void SetGripsPos(int32_t i, double v);
  TColor GetGripsCol(int32_t i) const;
  void SetGripsCol(int32_t i, TColor c);
  TGripKind GetGripsKind(int32_t i) const;
  void SetGripsKind(int32_t i, TGripKind k);
  double GetGripsMin(int32_t i) const;
  void SetGripsMin(int32_t i, double v);
  double GetGripsMax(int32_t i) const;
  void SetGripsMax(int32_t i, double v);

  TRulerPosChangeEvent OnRulerPosChange;
  TRulerGripClickEvent OnRulerGripClick;
  TRulerGripDblClickEvent OnRulerGripDblClick;
  TRulerClickEvent OnRulerClick;

  // Redraws the face (and derives DotPerUnit with FitInView).
  void Update() override;
  void Paint() override;
  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;

  // --- The geometry, in bitmap coordinates
  TBitmap* Face() const { return fBitmap.get(); }
  // The scale band's thickness.
  int32_t BandThickness() const;
  // The grip's position along the ruler in pixels.
  int32_t GripPixelPos(int32_t i) const;
  // The grip's polygon as (x, y) points.
  std::vector<TPoint> GripPolygon(int32_t i) const;
  // The topmost grip whose box holds the point; -1 for none.
  int32_t FindGrip(int32_t X, int32_t Y) const;
  // The text of the label of a value.
  std::string LabelText(double Value) const;
  // The grip taken by the last left press (-1 for none).
  int32_t SelectedGrip() const { return fSelGrip; }
  // The timer that repeats the scroll step while a grip is dragged past an
  // end (running only then), and one step of it.
  TTimer* ScrollTimer() const { return fScrollTimer.get(); }
  void ScrollTimerTick();

 protected:
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void WMEraseBkgnd(TMessage& Message) override;
  void WMSize(TMessage& Message) override;
  void CMFontChanged(TMessage& Message) override;

 private:
  int32_t Length() const;  // along the ruler
  int32_t Extent() const;  // across it
  bool Scaled() const;     // DotPerUnit usable as a divisor
  // The unit value at pixel p along the ruler (inversion applied).
  double PixelToPos(double p) const;
  void ClampView();
  void ClampGrip(int32_t i);
  void CheckIndex(int32_t i) const;
  // The grip's record; null past the last grip (a negative index raises).
  const TRulerGrip* GripAt(int32_t i) const;
  void DrawGrips();
  void DrawScale();
  void ResizeFace();
  void PaintNow();
  // One scroll step past an end: Dir -1 towards lower values, +1 higher;
  // Edge the pixel the pointer left the ruler at (0 or L - 1).
  void ScrollStep(int Dir, int32_t Edge);
  void StopScroll();

  std::unique_ptr<TBitmap> fBitmap;
  TColor fBackground;
  std::vector<TRulerGrip> fGrips;
  int32_t fGripBaseDim = 12;
  int32_t fSelGrip = -1;
  int32_t fSelGripSt = 0;
  int32_t fMX1 = 0, fMY1 = 0;
  TGripsDir fGripsDir = gdUp;
  bool fRuler = true;
  double fViewPos = 0;
  double fDPU = 1.0;
  double fFrequency = 10.0;
  double fLabelFreq = 40.0;
  TColor fRulerColor;
  TRulerDir fRulerDir = rdHorizontal;
  double fViewMin = 0, fViewMax = 0;
  bool fFitInView = false;
  bool fHexLabels = false;
  bool fInverted = false;
  int32_t fOffsetX = 0, fOffsetY = 0;
  std::unique_ptr<TTimer> fScrollTimer;
  int fScrollDir = 0;        // of the running scroll
  int32_t fScrollEdge = 0;   // the pixel it scrolls from
};

}  // namespace ie
