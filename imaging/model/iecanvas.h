// TIECanvas: the drawing surface of the image views, the vector objects and
// the dialog widgets. It wraps a platform canvas (TCanvas) and draws lines,
// rectangles, ellipses, arcs, polygons and rounded rectangles on one of two
// paths:
//
// - the anti-aliased path: smooth edges (with the smoothing mode that asks
//   for them), and pens and brushes whose Transparency is the alpha of what
//   they paint (0 transparent .. 255 opaque). Integer coordinates are pixel
//   centres, so a one-pixel line along a row covers that row; a filled
//   rectangle of (L, T, R, B) covers L..R - 1 centre to centre, one pixel
//   less each way than the plain path's, and its outline lands on columns L
//   and R - 1 as the plain path's does. What is drawn is blended into the
//   canvas' target bitmap (any pixel format), through its clip region,
//   world transform and viewport origin.
// - the plain path: the wrapped canvas' own drawing, with the platform's
//   pixel rules and fully opaque pens and brushes.
//
// A canvas takes the anti-aliased path when asked to at creation and the
// process-wide switch IEUseGDIPlus is on. Text always goes to the wrapped
// canvas.
//
// TIEPen and TIEBrush mirror the wrapped canvas' pen and brush and add the
// transparency, the hatch background and the line join of the anti-aliased
// path.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "imaging/model/pixelformats.h"
#include "platform/core/object.h"
#include "platform/core/types.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/graphicsobjects.h"

namespace ie {

using namespace plat;

// ---------------------------------------------------------------------------
// The anti-aliased path's process-wide state. The path is built in, so it is
// always loaded; components still count their uses (load in the constructor,
// unload in the destructor) as they always have.

// The switch: when false, every canvas draws on the plain path. Set true by
// the unit's start-up.
extern bool IEUseGDIPlus;
// Always true: nothing has to be loaded.
bool IEGDIPlusLoaded();
// IEUseGDIPlus and IEGDIPlusLoaded.
bool IEGDIPlusAvailable();
// Counts one use.
void IEGDIPlusLoad();
// Undoes one IEGDIPlusLoad (the count never goes below 0).
void IEGDIPlusUnload();
// Uses counted and not yet undone.
int32_t IEGDIPlusLoadCount();
// The unit's start-up: switch on, count 0. The library's start-up sequence
// runs it first (libinit.cpp); its shut-down does nothing.
void IEInitGDIPlus();

// ---------------------------------------------------------------------------

// Smoothing of the anti-aliased path: iesmBestRenderingQuality and
// iesmAntialias smooth edges; iesmDefault, iesmBestPerformance and iesmNone
// draw whole pixels; iesmInvalid is stored and changes nothing.
enum TIECanvasSmoothingMode : uint8_t {
  iesmInvalid,
  iesmDefault,
  iesmBestPerformance,
  iesmBestRenderingQuality,
  iesmNone,
  iesmAntialias
};

// How the anti-aliased path joins the segments of wide lines.
enum TIECanvasPenLineJoin : uint8_t { ieljMiter, ieljBevel, ieljRound, ieljMiterClipped };

// The colour of the anti-aliased path, 0xAARRGGBB: Color resolved with
// ColorToRGB, alpha Alpha (clamped to 0..255).
uint32_t IECanvasARGB(TColor Color, int32_t Alpha);

class TIEPen : public TObject {
 public:
  // Wraps Pen (not owned): Color, Width, Style and Mode are taken from it;
  // Transparency 255, LineJoin ieljRound.
  explicit TIEPen(TPen* Pen);

  TColor Color() const { return fColor; }
  // Also sets the wrapped pen's colour.
  void SetColor(TColor Value);
  int32_t Transparency() const { return fTransparency; }
  void SetTransparency(int32_t Value);
  float Width() const { return fWidth; }
  // The wrapped pen takes Trunc(Width). The anti-aliased path draws widths
  // of 0 and below one pixel wide and caps them at 10,000.
  void SetWidth(float Value);
  TPenStyle Style() const { return fStyle; }
  // Also sets the wrapped pen's style. psClear paints nothing on the
  // anti-aliased path; any other style paints with Color and Transparency
  // again.
  void SetStyle(TPenStyle Value);
  // Only the plain path has pen modes.
  TPenMode Mode() const { return fMode; }
  void SetMode(TPenMode Value);
  TIECanvasPenLineJoin LineJoin() const { return fLineJoin; }
  void SetLineJoin(TIECanvasPenLineJoin Value);

  // The wrapped pen.
  TPen* GDIPen() const { return fPen; }
  // The colour the anti-aliased path strokes with (alpha 0 for psClear).
  uint32_t GDIPlusColor() const;

 private:
  TPen* fPen;
  TColor fColor;
  int32_t fTransparency = 255;
  float fWidth;
  TPenStyle fStyle;
  TPenMode fMode;
  TIECanvasPenLineJoin fLineJoin = ieljRound;
};

class TIEBrush : public TObject {
 public:
  // Wraps Brush (not owned): Color and Style are taken from it;
  // Transparency 255, BackColor black, BackTransparency 0.
  explicit TIEBrush(TBrush* Brush);

  TColor Color() const { return fColor; }
  // Also sets the wrapped brush's colour.
  void SetColor(TColor Value);
  int32_t Transparency() const { return fTransparency; }
  void SetTransparency(int32_t Value);
  // The background of hatch styles on the anti-aliased path, and its alpha.
  TColor BackColor() const { return fBackColor; }
  void SetBackColor(TColor Value);
  int32_t BackTransparency() const { return fBackTransparency; }
  void SetBackTransparency(int32_t Value);
  TBrushStyle Style() const { return fStyle; }
  // Also sets the wrapped brush's style.
  void SetStyle(TBrushStyle Value);
  // The wrapped brush's pattern bitmap (the plain path's).
  TBitmap* Bitmap() const { return fBrush->Bitmap(); }
  void SetBitmap(TBitmap* Value) { fBrush->SetBitmap(Value); }

  TBrush* GDIBrush() const { return fBrush; }
  // The foreground colour the anti-aliased path fills with (alpha 0 for
  // bsClear), and the hatch background.
  uint32_t GDIPlusColor() const;
  uint32_t GDIPlusBackColor() const;

 private:
  TBrush* fBrush;
  TColor fColor;
  int32_t fTransparency = 255;
  TColor fBackColor = clBlack;
  int32_t fBackTransparency = 0;
  TBrushStyle fStyle;
};

// A world transform of the anti-aliased path: x' = x * m11 + y * m21 + dx,
// y' = x * m12 + y * m22 + dy.
struct TIECanvasTransform {
  double m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;
};

class TIECanvas : public TObject {
 public:
  // Wraps Canvas (not owned) with a pen wrapper on its pen and a brush
  // wrapper on its brush. The anti-aliased path is taken when UseGDIPlus and
  // IEGDIPlusAvailable; the smoothing mode is iesmAntialias when AntiAlias,
  // else iesmBestPerformance. A canvas without a target that cannot get one
  // raises from the platform ("Canvas does not allow drawing"); a null Canvas
  // raises Exception "Cannot create TIECanvas. GdipCreateFromHDC failed.".
  TIECanvas(TCanvas* Canvas, bool AntiAlias = true, bool UseGDIPlus = true);
  ~TIECanvas() override;
  TIECanvas(const TIECanvas&) = delete;
  TIECanvas& operator=(const TIECanvas&) = delete;

  // The wrapped canvas, which stands for the device context.
  TCanvas* Handle() const { return fCanvas; }
  TCanvas* GDICanvas() const { return fCanvas; }
  TFont* Font() const { return fCanvas->Font(); }
  TIEPen* Pen() const { return fPen.get(); }
  TIEBrush* Brush() const { return fBrush.get(); }
  // True when this canvas draws on the anti-aliased path.
  bool UseGDIPlus() const { return fUseGDIPlus; }

  TIECanvasSmoothingMode SmoothingMode() const { return fSmoothingMode; }
  void SetSmoothingMode(TIECanvasSmoothingMode Value);

  // The pen position; on the plain path it is also the wrapped canvas'.
  TPoint PenPos() const { return fPenPos; }
  void SetPenPos(const TPoint& Value);
  void MoveTo(int32_t X, int32_t Y);
  // A line from the pen position to (X, Y), which becomes the pen position.
  void LineTo(int32_t X, int32_t Y);
  // A line that leaves the pen position alone (the plain path draws it as a
  // two-point polygon, so both ends are painted).
  void DrawLine(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
  // The segments between consecutive points (fractional coordinates) as one
  // stroke with the pen. Anti-aliased path only: the plain path draws
  // nothing.
  void DrawLinesPath(std::span<const TIE2DPoint> Points);

  void FillRect(const TRect& Rect);
  void Rectangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
  void Rectangle(const TRect& Rect) { Rectangle(Rect.Left, Rect.Top, Rect.Right, Rect.Bottom); }
  void Ellipse(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
  void Ellipse(const TRect& Rect) { Ellipse(Rect.Left, Rect.Top, Rect.Right, Rect.Bottom); }
  // The outline first, then the inside (even-odd) with the brush.
  void Polygon(std::span<const TPoint> Points);
  void Polyline(std::span<const TPoint> Points);
  // Counter-clockwise from the ray towards (X3, Y3) to the ray towards
  // (X4, Y4), on the ellipse of the box (X1, Y1, X2, Y2); rays that coincide
  // draw the whole ellipse. The anti-aliased path's box runs from X1, Y1 to
  // X2 + 1, Y2 + 1 (centre to centre).
  void Arc(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3, int32_t X4, int32_t Y4);
  // X3, Y3: width and height of the corner ellipse (at most the rectangle's).
  void RoundRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3);

  // World transform of the anti-aliased path, each step applied before the
  // current transform (degrees clockwise on screen); the plain path ignores
  // them.
  void Rotate(double Angle);
  void Translate(double dx, double dy);
  void ResetTransform();

  // Text always goes to the wrapped canvas.
  int32_t TextWidth(const std::string& Text) { return fCanvas->TextWidth(Text); }
  int32_t TextHeight(const std::string& Text) { return fCanvas->TextHeight(Text); }
  TSize TextExtent(const std::string& Text) { return fCanvas->TextExtent(Text); }
  void TextOut(int32_t X, int32_t Y, const std::string& Text) { fCanvas->TextOut(X, Y, Text); }
  void TextOut2(int32_t X, int32_t Y, const std::string& Text) { fCanvas->TextOut(X, Y, Text); }
  void TextRect(const TRect& Rect, int32_t X, int32_t Y, const std::string& Text) {
    fCanvas->TextRect(Rect, X, Y, Text);
  }
  // The text clipped to Rect with the wrapped canvas' text flags; right-to-left
  // reading on a right-to-left canvas moves X right by the text width plus 1.
  void TextRectEx(const TRect& Rect, int32_t X, int32_t Y, const std::string& Text);

 private:
  TIECanvasSmoothingMode fSmoothingMode = iesmInvalid;
  TCanvas* fCanvas;
  std::unique_ptr<TIEPen> fPen;
  TPoint fPenPos;
  std::unique_ptr<TIEBrush> fBrush;
  bool fUseGDIPlus = false;
  bool fSmooth = true;  // the anti-aliased path smooths edges
  TIECanvasTransform fTransform;
};

// A one-pixel bevel drawn with the wrapper's pen (copy mode, solid, width 1):
// left and top edges in Color1, bottom and right edges in Color2.
void IEDraw3DFrame(TIECanvas* Canvas, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor Color1, TColor Color2);

// A caption box drawn on the plain path after saving what it covers. The
// canvas takes Font and Brush; the box is the text's size plus 12 each way,
// kept inside (0, 0, BoundWidth - 1, BoundHeight - 1) (X and Y come back
// corrected), and SaveBitmap becomes a 24-bit copy of the area it covers.
void IEDrawHintBoxSaved(TCanvas* Canvas, int32_t& X, int32_t& Y, const std::string& Text, TFont* Font, TBrush* Brush,
                        std::unique_ptr<TBitmap>& SaveBitmap, int32_t BoundWidth, int32_t BoundHeight,
                        TColor LightColor, TColor DarkColor);
// A half-transparent light yellow caption box through an anti-aliased
// TIECanvas; SizeText only widens the box. X and Y come back raised to at
// least 0.
void IEDrawHintBoxTranslucent(TCanvas* Canvas, int32_t& X, int32_t& Y, const std::string& Text,
                              const std::string& SizeText);

}  // namespace ie
