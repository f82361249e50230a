// Block transfers between canvases and the platform's drawing helpers:
// BitBlt, StretchBlt, StretchDIBits, PlgBlt, PatBlt, colour-key blits,
// gradient fills, 3-D edges and focus rectangles.
//
// Raster operations act on the destination's pixel values. Source pixels are
// converted to the destination's format first (nearest palette entry on
// palette targets). A copy of a canvas onto itself behaves like memmove.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/core/types.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/colors.h"

namespace plat {

// Copies W x H pixels from (XSrc, YSrc) of Src to (X, Y) of Dest with a
// ternary raster operation (SRCCOPY, SRCINVERT, SRCAND, SRCPAINT,
// NOTSRCCOPY, DSTINVERT, BLACKNESS, WHITENESS, PATCOPY, PATINVERT, MERGECOPY
// ...). Src may be nullptr for operations without a source. Dest's
// transform, viewport origin and clip apply; Src's transform and origin
// apply to the source rectangle.
bool BitBlt(TCanvas* Dest, int32_t X, int32_t Y, int32_t W, int32_t H, TCanvas* Src, int32_t XSrc, int32_t YSrc,
            uint32_t Rop);
// Scaled copy. A negative width or height on one side mirrors; it covers
// the pixels from its origin backwards, the origin included (x = W - 1 with
// width -W is a whole row of W pixels). COLORONCOLOR
// (and BLACKONWHITE / WHITEONBLACK) pick the nearest source pixel; HALFTONE
// averages the source pixels under each destination pixel when shrinking.
bool StretchBlt(TCanvas* Dest, int32_t X, int32_t Y, int32_t W, int32_t H, TCanvas* Src, int32_t XSrc, int32_t YSrc,
                int32_t WSrc, int32_t HSrc, uint32_t Rop);
// The brush over a rectangle with a raster operation (PATCOPY, PATINVERT,
// DSTINVERT, BLACKNESS, WHITENESS).
bool PatBlt(TCanvas* Dest, int32_t X, int32_t Y, int32_t W, int32_t H, uint32_t Rop);

inline constexpr uint32_t DIB_RGB_COLORS = 0;
inline constexpr uint32_t DIB_PAL_COLORS = 1;

// Draws part of a device-independent bitmap: Info (InfoSize bytes) holds the
// header (see ReadDIBLayout) then the bit-field masks and colour table; Bits
// (BitsSize bytes) the rows. The source rectangle is in DIB coordinates with the
// origin at the bottom-left for bottom-up DIBs. Every size is checked
// against the bytes given; returns the number of source rows used, 0 on
// failure. Usage DIB_RGB_COLORS only.
int32_t StretchDIBits(TCanvas* Dest, int32_t XDest, int32_t YDest, int32_t DestWidth, int32_t DestHeight, int32_t XSrc,
                      int32_t YSrc, int32_t SrcWidth, int32_t SrcHeight, const void* Bits, int64_t BitsSize,
                      const void* Info, int64_t InfoSize, uint32_t Usage, uint32_t Rop);
// The same from one packed DIB block (header, masks, table, rows).
int32_t StretchPackedDIB(TCanvas* Dest, int32_t XDest, int32_t YDest, int32_t DestWidth, int32_t DestHeight,
                         int32_t XSrc, int32_t YSrc, int32_t SrcWidth, int32_t SrcHeight, const void* Packed,
                         int64_t PackedSize, uint32_t Rop);

// Maps the source rectangle onto the parallelogram whose upper-left, upper
// right and lower-left corners are Points[0..2] (no mask).
bool PlgBlt(TCanvas* Dest, const TPoint Points[3], TCanvas* Src, int32_t XSrc, int32_t YSrc, int32_t W, int32_t H);
// Scaled copy leaving out the source pixels of colour TransparentColor.
bool TransparentBlt(TCanvas* Dest, int32_t X, int32_t Y, int32_t W, int32_t H, TCanvas* Src, int32_t XSrc, int32_t YSrc,
                    int32_t WSrc, int32_t HSrc, TColor TransparentColor);

// Gradient fills of rectangles between two vertices (colour channels are
// 16-bit, 0xFF00 full).
struct TTriVertex {
  int32_t x = 0;
  int32_t y = 0;
  uint16_t Red = 0;
  uint16_t Green = 0;
  uint16_t Blue = 0;
  uint16_t Alpha = 0;
};
struct TGradientRect {
  uint32_t UpperLeft = 0;
  uint32_t LowerRight = 0;
};
inline constexpr uint32_t GRADIENT_FILL_RECT_H = 0;
inline constexpr uint32_t GRADIENT_FILL_RECT_V = 1;
// False for an unknown mode or a vertex index out of range.
bool GradientFill(TCanvas* Dest, const TTriVertex* Vertices, uint32_t VertexCount, const TGradientRect* Rects,
                  uint32_t RectCount, uint32_t Mode);

// 3-D edges.
inline constexpr uint32_t BDR_RAISEDOUTER = 0x0001;
inline constexpr uint32_t BDR_SUNKENOUTER = 0x0002;
inline constexpr uint32_t BDR_RAISEDINNER = 0x0004;
inline constexpr uint32_t BDR_SUNKENINNER = 0x0008;
inline constexpr uint32_t BDR_OUTER = 0x0003;
inline constexpr uint32_t BDR_INNER = 0x000C;
inline constexpr uint32_t EDGE_RAISED = BDR_RAISEDOUTER | BDR_RAISEDINNER;
inline constexpr uint32_t EDGE_SUNKEN = BDR_SUNKENOUTER | BDR_SUNKENINNER;
inline constexpr uint32_t EDGE_ETCHED = BDR_SUNKENOUTER | BDR_RAISEDINNER;
inline constexpr uint32_t EDGE_BUMP = BDR_RAISEDOUTER | BDR_SUNKENINNER;
inline constexpr uint32_t BF_LEFT = 0x0001;
inline constexpr uint32_t BF_TOP = 0x0002;
inline constexpr uint32_t BF_RIGHT = 0x0004;
inline constexpr uint32_t BF_BOTTOM = 0x0008;
inline constexpr uint32_t BF_TOPLEFT = BF_TOP | BF_LEFT;
inline constexpr uint32_t BF_BOTTOMRIGHT = BF_BOTTOM | BF_RIGHT;
inline constexpr uint32_t BF_RECT = BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM;
inline constexpr uint32_t BF_MIDDLE = 0x0800;
inline constexpr uint32_t BF_SOFT = 0x1000;
inline constexpr uint32_t BF_ADJUST = 0x2000;
inline constexpr uint32_t BF_FLAT = 0x4000;
inline constexpr uint32_t BF_MONO = 0x8000;
// Draws the edges of Rect named by Flags in the system 3-D colours; with
// BF_ADJUST Rect shrinks by the edges drawn, BF_MIDDLE fills the inside with
// clBtnFace.
bool DrawEdge(TCanvas* Canvas, TRect& Rect, uint32_t Edge, uint32_t Flags);
bool DrawFocusRect(TCanvas* Canvas, const TRect& Rect);
// A frame of Width pixels: per ring, a polyline up the left side and along
// the top in TopColor, then one down the right side and along the bottom in
// BottomColor, each leaving out its last point (the bottom one runs one
// pixel past the left edge, so the bottom-left and top-right corners take
// BottomColor). Rect shrinks by Width. Sets the pen's width and colour.
void Frame3D(TCanvas* Canvas, TRect& Rect, TColor TopColor, TColor BottomColor, int32_t Width);
bool InvertRect(TCanvas* Canvas, const TRect& Rect);

// Frame controls: push buttons only (DFC_BUTTON with DFCS_BUTTONPUSH, with
// DFCS_PUSHED, DFCS_FLAT, DFCS_INACTIVE); other kinds return false.
inline constexpr uint32_t DFC_BUTTON = 4;
inline constexpr uint32_t DFCS_BUTTONPUSH = 0x0010;
inline constexpr uint32_t DFCS_INACTIVE = 0x0100;
inline constexpr uint32_t DFCS_PUSHED = 0x0200;
inline constexpr uint32_t DFCS_CHECKED = 0x0400;
inline constexpr uint32_t DFCS_ADJUSTRECT = 0x2000;
inline constexpr uint32_t DFCS_FLAT = 0x4000;
bool DrawFrameControl(TCanvas* Canvas, TRect& Rect, uint32_t Type, uint32_t State);

// Calls Proc for every point of the line from (X1, Y1) to (X2, Y2) except the
// last, as a 1-pixel pen would draw it.
void LineDDA(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, const std::function<void(int32_t X, int32_t Y)>& Proc);

}  // namespace plat
