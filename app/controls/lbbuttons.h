// What the kit's two custom buttons (TLbButton, TLbSpeedButton) share: the
// colour-style presets, the face painter that draws one whole button face
// into an off-screen bitmap, and TLbButtonThread, the 30 ms ticker that
// fades the hot-track colour out slowly.
//
// The painter keeps no state: the controls pass everything in and own their
// state themselves.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/colors.h"
#include "platform/graphics/graphicsobjects.h"
#include "platform/services/stdctrls.h"
#include "platform/windowing/timers.h"

namespace hair {

using namespace plat;

enum TLbColorStyle : uint8_t {
  lcsCustom,
  lcsGold,
  lcsChrome,
  lcsBlue,
  lcsRed,
  lcsUltraFlat1,
  lcsUltraFlat2,
  lcsUltraFlatXP,
  lcsAqua,
  lcsDefault,
  lcsQuicken
};

enum TLbButtonStyle : uint8_t { bsNormal, bsEncarta, bsModern, bsOld, bsShape, bsQuicken };
enum TLbButtonLayout : uint8_t { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };
// The speed button's own names for the same values.
using TLbSpeedButtonStyle = TLbButtonStyle;
using TLbSpeedButtonLayout = TLbButtonLayout;

// The key colour of the faces' off-screen bitmaps: what is left in it shows
// the parent through.
inline constexpr TColor clLbFaceKey = 0xFF00FF;

// Fills the outputs from the preset of Style. Flat is reset to false and
// FontColor to clBlack first; Modern is true for the presets drawn in
// bsModern, Quicken for lcsQuicken. For lcsCustom only the resets happen.
void GetLbColorStyle(TLbColorStyle Style, TColor& Color, TColor& LightColor, TColor& ShadowColor, TColor& ColorWhenDown,
                     TColor& HotTrackColor, TColor& FontColor, bool& Flat, bool& Modern, bool& Quicken);

// Everything one face is drawn from.
struct TLbFaceParams {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t HotTrackStep = 0;  // 0 (plain colour) .. 8 (hot-track colour)
  int32_t NumGlyphs = 0;
  TBitmap* Glyph = nullptr;  // cells side by side, each of the glyph's height
  bool Down = false;
  bool Hot = false;
  bool Transparent = false;
  bool Enabled = true;
  bool Flat = false;
  bool WordWrap = false;
  bool HasPopupMenu = false;
  TLbButtonStyle Style = bsNormal;
  TColor Color = clBtnFace;
  TColor ColorWhenDown = clNone;
  TColor HotTrackColor = clNone;
  TColor LightColor = clWhite;
  TColor ShadowColor = clGray;
  TFont* Font = nullptr;  // nullptr: the canvas's font
  TLbButtonLayout Layout = blGlyphLeft;
  std::string Caption;
  TAlignment Alignment = taCenter;
};

// Draws one face (background, border, caption, glyph cell, pop-up arrow) on
// Canvas, whose target is at least Width x Height.
void DrawLbButtonFace(TCanvas* Canvas, const TLbFaceParams& P);

// The face colour before the down colour applies: Color blended towards
// HotTrackColor by Step / 8, each channel truncated.
TColor LbHotTrackColor(TColor Color, TColor HotTrackColor, int32_t Step);

// The fade ticker. It keeps the protocol of a worker thread that sleeps
// 30 ms and hands each tick to the GUI thread (created suspended, Resume,
// Suspend, Terminate, WaitFor), but it is a GUI timer: every tick runs
// DoEvent on the GUI thread, and nothing runs beside it.
class TLbButtonThread : public TObject {
 public:
  static constexpr uint32_t TickInterval = 30;

  // Created suspended; Notify is called with this object as sender on each
  // tick.
  explicit TLbButtonThread(TNotifyEvent Notify);
  ~TLbButtonThread() override;

  bool Suspended() const { return fSuspended; }
  // Starts ticking (again); no tick runs once terminated.
  void Resume();
  void Suspend();
  void Terminate();
  bool Terminated() const { return fTerminated; }
  // Returns at once: a tick never outlives the call that runs it.
  void WaitFor() {}

  // One tick: calls the notify method.
  void DoEvent();

 private:
  void UpdateTimer();
  TNotifyEvent fNotify;
  std::unique_ptr<TTimer> fTimer;
  bool fSuspended = true;
  bool fTerminated = false;
};

// Stops a fade ticker the way its owner must: resume while suspended,
// terminate, wait, free.
void StopLbButtonThread(std::unique_ptr<TLbButtonThread>& Thread);

}  // namespace hair
