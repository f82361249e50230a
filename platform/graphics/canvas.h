// TCanvas: drawing on a bitmap with a pen, a brush and a font, following the
// platform's pixel rules (see docs/architecture/platform-graphics.md):
// lines leave out their end point; rectangles, ellipses and fills leave out
// their right and bottom edge; raster operations act per pixel on the
// target's pixel values; colours are mapped to palette indexes on 1-, 4- and
// 8-bit targets.
//
// A canvas draws on a target TBitmap (a bitmap's own canvas, or a control's
// back buffer). Coordinates are logical: the world transform (advanced
// graphics mode) and then the viewport origin map them to the target's
// pixels. The clip region is in target pixels.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "platform/core/object.h"
#include "platform/core/types.h"
#include "platform/graphics/colors.h"
#include "platform/graphics/graphicsobjects.h"
#include "platform/graphics/region.h"
#include "platform/graphics/text.h"

namespace plat {

class TBitmap;
class TGraphic;
namespace detail {
struct CanvasAccess;
}

// What Pixels reads outside the drawable area (0xFFFFFFFF).
inline constexpr TColor CLR_INVALID = -1;

enum TFillStyle : uint8_t { fsSurface, fsBorder };
enum TCanvasOrientation : uint8_t { coLeftToRight, coRightToLeft };

// Ternary raster operations of the blits and CopyMode (S = source,
// D = destination, P = brush).
using TCopyMode = uint32_t;
inline constexpr uint32_t SRCCOPY = 0x00CC0020;      // S
inline constexpr uint32_t SRCPAINT = 0x00EE0086;     // S | D
inline constexpr uint32_t SRCAND = 0x008800C6;       // S & D
inline constexpr uint32_t SRCINVERT = 0x00660046;    // S ^ D
inline constexpr uint32_t SRCERASE = 0x00440328;     // S & ~D
inline constexpr uint32_t NOTSRCCOPY = 0x00330008;   // ~S
inline constexpr uint32_t NOTSRCERASE = 0x001100A6;  // ~(S | D)
inline constexpr uint32_t MERGECOPY = 0x00C000CA;    // P & S
inline constexpr uint32_t MERGEPAINT = 0x00BB0226;   // ~S | D
inline constexpr uint32_t PATCOPY = 0x00F00021;      // P
inline constexpr uint32_t PATPAINT = 0x00FB0A09;     // P | ~S | D
inline constexpr uint32_t PATINVERT = 0x005A0049;    // P ^ D
inline constexpr uint32_t DSTINVERT = 0x00550009;    // ~D
inline constexpr uint32_t BLACKNESS = 0x00000042;    // 0
inline constexpr uint32_t WHITENESS = 0x00FF0062;    // 1
inline constexpr TCopyMode cmBlackness = BLACKNESS;
inline constexpr TCopyMode cmDstInvert = DSTINVERT;
inline constexpr TCopyMode cmMergeCopy = MERGECOPY;
inline constexpr TCopyMode cmMergePaint = MERGEPAINT;
inline constexpr TCopyMode cmNotSrcCopy = NOTSRCCOPY;
inline constexpr TCopyMode cmNotSrcErase = NOTSRCERASE;
inline constexpr TCopyMode cmPatCopy = PATCOPY;
inline constexpr TCopyMode cmPatInvert = PATINVERT;
inline constexpr TCopyMode cmPatPaint = PATPAINT;
inline constexpr TCopyMode cmSrcAnd = SRCAND;
inline constexpr TCopyMode cmSrcCopy = SRCCOPY;
inline constexpr TCopyMode cmSrcErase = SRCERASE;
inline constexpr TCopyMode cmSrcInvert = SRCINVERT;
inline constexpr TCopyMode cmSrcPaint = SRCPAINT;
inline constexpr TCopyMode cmWhiteness = WHITENESS;

// Stretch modes (SetStretchBltMode).
inline constexpr int32_t BLACKONWHITE = 1;
inline constexpr int32_t WHITEONBLACK = 2;
inline constexpr int32_t COLORONCOLOR = 3;
inline constexpr int32_t HALFTONE = 4;
inline constexpr int32_t STRETCH_ANDSCANS = BLACKONWHITE;
inline constexpr int32_t STRETCH_ORSCANS = WHITEONBLACK;
inline constexpr int32_t STRETCH_DELETESCANS = COLORONCOLOR;
inline constexpr int32_t STRETCH_HALFTONE = HALFTONE;

// Graphics modes and world transforms.
inline constexpr int32_t GM_COMPATIBLE = 1;
inline constexpr int32_t GM_ADVANCED = 2;
inline constexpr int32_t MWT_IDENTITY = 1;
inline constexpr int32_t MWT_LEFTMULTIPLY = 2;
inline constexpr int32_t MWT_RIGHTMULTIPLY = 3;

// x' = x * eM11 + y * eM21 + eDx;  y' = x * eM12 + y * eM22 + eDy
struct TXForm {
  float eM11 = 1;
  float eM12 = 0;
  float eM21 = 0;
  float eM22 = 1;
  float eDx = 0;
  float eDy = 0;
  friend bool operator==(const TXForm&, const TXForm&) = default;
};

class TCanvas : public TPersistent {
 public:
  TCanvas();
  explicit TCanvas(TBitmap* ATarget);
  ~TCanvas() override;

  // The bitmap drawn on (not owned). A canvas without one calls CreateHandle
  // when asked to draw, and raises EInvalidOperation "Canvas does not allow
  // drawing" when it still has none.
  TBitmap* Target() const { return fTarget; }
  void SetTarget(TBitmap* ATarget);
  bool HandleAllocated() const { return fTarget != nullptr; }

  TPen* Pen() const { return fPen.get(); }
  TBrush* Brush() const { return fBrush.get(); }
  TFont* Font() const { return fFont.get(); }
  void SetPen(TPen* Value) { fPen->Assign(Value); }
  void SetBrush(TBrush* Value) { fBrush->Assign(Value); }
  void SetFont(TFont* Value) { fFont->Assign(Value); }

  TPoint PenPos() const { return fPenPos; }
  void SetPenPos(const TPoint& Value) { fPenPos = Value; }
  TCopyMode CopyMode() const { return fCopyMode; }
  void SetCopyMode(TCopyMode Value) { fCopyMode = Value; }
  // ExtTextOut options TextOut and TextRect add (ETO_RTLREADING ...).
  uint32_t TextFlags() const { return fTextFlags; }
  void SetTextFlags(uint32_t Value) { fTextFlags = Value; }
  TCanvasOrientation CanvasOrientation() const { return coLeftToRight; }

  // Device-context state. A change of brush resets the background: colour =
  // brush colour, mode OPAQUE for a solid brush and TRANSPARENT otherwise;
  // a change of font sets the text colour to the font colour. The setters
  // return the previous value.
  int32_t BkMode() const { return fBkMode; }
  int32_t SetBkMode(int32_t Mode);
  TColor BkColor() const { return fBkColor; }
  TColor SetBkColor(TColor Color);
  TColor TextColor() const { return fTextColor; }
  TColor SetTextColor(TColor Color);
  uint32_t TextAlign() const { return fTextAlign; }
  uint32_t SetTextAlign(uint32_t Align);
  int32_t StretchBltMode() const { return fStretchBltMode; }
  int32_t SetStretchBltMode(int32_t Mode);
  int32_t PolyFillMode() const { return fPolyFillMode; }
  int32_t SetPolyFillMode(int32_t Mode);
  // Origin of hatch and pattern brushes, in target pixels.
  TPoint BrushOrigin() const { return fBrushOrigin; }
  void SetBrushOrigin(const TPoint& Value) { fBrushOrigin = Value; }

  // Clipping. ClipRect is the logical bounding box of what may be drawn (the
  // target's rectangle when there is no clip region). The clip region is in
  // target pixels; nullptr removes it (SelectClipRgn).
  TRect ClipRect();
  bool HasClipRegion() const { return fHasClip; }
  const TRegion& ClipRegion() const { return fClip; }
  int32_t SelectClipRgn(const TRegion* Region);
  // Both take logical coordinates and return the new clip's kind.
  int32_t IntersectClipRect(const TRect& R);
  int32_t ExcludeClipRect(const TRect& R);

  // World transform and viewport origin. The transform applies in
  // GM_ADVANCED mode only; SetWorldTransform fails (false) in GM_COMPATIBLE
  // mode, and going back to GM_COMPATIBLE needs the identity transform.
  int32_t GraphicsMode() const { return fGraphicsMode; }
  int32_t SetGraphicsMode(int32_t Mode);
  TXForm WorldTransform() const { return fXForm; }
  bool SetWorldTransform(const TXForm& X);
  bool ModifyWorldTransform(const TXForm& X, int32_t Mode);
  TPoint ViewportOrg() const { return fViewportOrg; }
  TPoint SetViewportOrg(const TPoint& Org);
  // Logical to target pixels and back (rounded).
  TPoint LPtoDP(const TPoint& P) const;
  TPoint DPtoLP(const TPoint& P) const;

  // Pixels: reading outside the target or the clip gives CLR_INVALID;
  // writing there does nothing. Writing ignores the pen mode.
  TColor Pixels(int32_t X, int32_t Y);
  void SetPixels(int32_t X, int32_t Y, TColor Value);

  // Lines and shapes.
  void MoveTo(int32_t X, int32_t Y);
  void LineTo(int32_t X, int32_t Y);
  void Polyline(std::span<const TPoint> Points);
  // Filled with the brush in PolyFillMode (ALTERNATE by default), outlined
  // with the pen.
  void Polygon(std::span<const TPoint> Points);
  // Cubic Bézier pieces: 1 + 3n points.
  void PolyBezier(std::span<const TPoint> Points);
  void Rectangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
  void Rectangle(const TRect& R) { Rectangle(R.Left, R.Top, R.Right, R.Bottom); }
  void FillRect(const TRect& R);
  void FrameRect(const TRect& R);
  void RoundRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3);
  void Ellipse(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
  void Ellipse(const TRect& R) { Ellipse(R.Left, R.Top, R.Right, R.Bottom); }
  // Arc of the ellipse in (X1, Y1, X2, Y2) counter-clockwise from the ray
  // towards (X3, Y3) to the ray towards (X4, Y4).
  void Arc(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3, int32_t X4, int32_t Y4);
  void Chord(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3, int32_t X4, int32_t Y4);
  void Pie(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3, int32_t X4, int32_t Y4);
  // fsSurface fills the area of colour Color; fsBorder fills up to a border
  // of colour Color. 4-connected, with the brush.
  void FloodFill(int32_t X, int32_t Y, TColor Color, TFillStyle FillStyle);
  // XOR of a dotted rectangle (drawing it twice restores the pixels).
  void DrawFocusRect(const TRect& R);

  // Text in the font, at the text alignment, with the background of the
  // brush (opaque when BkMode is OPAQUE).
  void TextOut(int32_t X, int32_t Y, const std::string& Text);
  // TextOut clipped to Rect, the rectangle filled first when the brush is not
  // clear.
  void TextRect(const TRect& Rect, int32_t X, int32_t Y, const std::string& Text);
  // Options ETO_OPAQUE fills Rect with the background colour; ETO_CLIPPED
  // clips to Rect. Dx (optional, one per character) sets each advance.
  bool ExtTextOut(int32_t X, int32_t Y, uint32_t Options, const TRect* Rect, const std::string& Text,
                  const int32_t* Dx = nullptr);
  // Returns the height of the text drawn; with DT_CALCRECT it only measures
  // and sets Rect's right and bottom (the width of the longest line, or
  // Rect's width with DT_WORDBREAK). DT_MODIFYSTRING with an ellipsis writes
  // the shortened text back to Text.
  int32_t DrawText(std::string& Text, TRect& Rect, uint32_t Format);
  int32_t DrawText(const std::string& Text, TRect& Rect, uint32_t Format);
  TSize TextExtent(const std::string& Text);
  int32_t TextWidth(const std::string& Text) { return TextExtent(Text).cx; }
  int32_t TextHeight(const std::string& Text) { return TextExtent(Text).cy; }
  bool GetTextMetrics(TTextMetric& Metrics);
  // One character (a UTF-8 sequence); false when the font has no glyph.
  bool GetGlyphMetrics(const std::string& Character, TGlyphMetrics& Metrics);
  bool GetCharABCWidths(const std::string& Character, TABC& Widths);

  // Pictures and copies between canvases.
  void Draw(int32_t X, int32_t Y, TGraphic* Graphic);
  void StretchDraw(const TRect& Rect, TGraphic* Graphic);
  // Copies Source of Canvas to Dest (stretching) with CopyMode.
  void CopyRect(const TRect& Dest, TCanvas* Canvas, const TRect& Source);
  // Copies Source of Bitmap to Dest with the pixels of colour Color replaced
  // by the brush.
  void BrushCopy(const TRect& Dest, TBitmap* Bitmap, const TRect& Source, TColor Color);

  // Serialises drawing from several threads (recursive).
  void Lock();
  void Unlock();
  bool TryLock();
  int32_t LockCount() const { return fLockCount; }

  // Re-selects the default state: resets nothing visible, kept for callers.
  void Refresh() {}

  TNotifyEvent OnChange;
  TNotifyEvent OnChanging;

 protected:
  // Gives the canvas a target (a control canvas fetches its back buffer).
  virtual void CreateHandle() {}
  virtual void Changing();
  virtual void Changed();

 private:
  friend struct detail::CanvasAccess;
  void PenChanged();
  void BrushChanged();
  void FontChanged();

  TBitmap* fTarget = nullptr;
  std::unique_ptr<TPen> fPen;
  std::unique_ptr<TBrush> fBrush;
  std::unique_ptr<TFont> fFont;
  TPoint fPenPos;
  TCopyMode fCopyMode = SRCCOPY;
  uint32_t fTextFlags = 0;
  int32_t fBkMode = OPAQUE;
  TColor fBkColor = clWhite;
  TColor fTextColor = clBlack;
  uint32_t fTextAlign = TA_LEFT | TA_TOP;
  int32_t fStretchBltMode = BLACKONWHITE;
  int32_t fPolyFillMode = ALTERNATE;
  TPoint fBrushOrigin;
  bool fHasClip = false;
  TRegion fClip;
  int32_t fGraphicsMode = GM_COMPATIBLE;
  TXForm fXForm;
  TPoint fViewportOrg;
  std::recursive_mutex fLock;
  int32_t fLockCount = 0;
};

}  // namespace plat
