// The background painter (see drawbackground.h).
#include "imaging/views/drawbackground.h"

#include <algorithm>

#include "imaging/model/viewhelpers.h"
#include "imaging/views/viewglobals.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/blit.h"
#include "platform/graphics/colors.h"

namespace ie {

namespace {

// Indexed directly by the background style, so the order here must match the enumerators from
// iebsSolid to iebsDiagCross, counted from 0.
constexpr TBrushStyle kHatch[] = {bsSolid, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross};

// Leaves the canvas brush changed, so later drawing has to set the brush it needs.
void Fill(TCanvas* c, TColor Color, TBrushStyle Style, const TRect& r) {
  c->Brush()->SetColor(Color);
  c->Brush()->SetStyle(Style);
  c->FillRect(r);
}

// Squares of S pixels straight into the rows of a 24-bit bitmap, the first
// one of colour A; rows outside the bitmap are clamped to its edges.
void ChessboardInRows(TBitmap* b, TColor Color, int32_t x, int32_t y, int32_t width, int32_t height, int32_t S) {
  // The second colour is the 24-bit complement: 0xFF0000 pairs with 0x00FFFF.
  const TColorRef a = ColorToRGB(Color), c = ColorToRGB(static_cast<TColor>(~static_cast<uint32_t>(Color) & 0xFFFFFF));
  // A colour reference holds red in its low byte, while 24-bit rows store blue, green, red.
  // 0x102030 therefore becomes the bytes 10, 20, 30 in hexadecimal.
  const uint8_t pa[3] = {static_cast<uint8_t>(a >> 16), static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(a)};
  const uint8_t pc[3] = {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)};
  const int32_t W = b->Width(), H = b->Height();
  if (W <= 0 || H <= 0) return;
  // Columns are clipped to the bitmap, but squares are still counted from x, so the pattern does
  // not shift. With x = -5 and S = 8, the first square shows only columns 0 to 2.
  const int32_t xs = std::max(x, 0), xe = std::min(x + width, W);
  for (int32_t j = 0; j < height; ++j) {
    uint8_t* row = b->ScanLine(std::clamp(y + j, 0, H - 1));
    const bool oddRow = (j / S) % 2 != 0;
    for (int32_t px = xs; px < xe; ++px) {
      // The colour flips when exactly one of the column and row squares is odd. With S = 8, the
      // pixel at offset (0, 8) has an even column and an odd row, so it takes the complement.
      const bool odd = (((px - x) / S) % 2 != 0) != oddRow;
      std::copy_n(odd ? pc : pa, 3, row + 3 * static_cast<size_t>(px));
    }
  }
}

void Chessboard(TCanvas* c, TBitmap* b, TColor Color, int32_t x, int32_t y, int32_t width, int32_t height, int32_t S,
                TBrushStyle BrushStyle) {
  // A square size of 0 would divide by zero in the row version and never advance the loops below.
  if (S <= 0 || width <= 0 || height <= 0) return;
  // Writing rows directly works only for a solid brush, as a hatch needs the canvas, and for three
  // bytes per pixel.
  if (b && BrushStyle == bsSolid && b->PixelFormat() == pf24bit) {
    ChessboardInRows(b, Color, x, y, width, height, S);
    return;
  }
  const TColor inverse = static_cast<TColor>(~static_cast<uint32_t>(Color) & 0xFFFFFF);
  c->Brush()->SetStyle(BrushStyle);
  bool rowStart = true;  // the first square has the complement
  for (int32_t yy = y; yy < y + height; yy += S) {
    bool first = rowStart;
    for (int32_t xx = x; xx < x + width; xx += S) {
      c->Brush()->SetColor(first ? inverse : Color);
      c->Brush()->SetStyle(BrushStyle);
      // Squares at the right and bottom are cut to the area: a width of 20 with S = 8 gives widths
      // 8, 8 and 4.
      c->FillRect(TRect{xx, yy, std::min(xx + S, x + width), std::min(yy + S, y + height)});
      first = !first;
    }
    rowStart = !rowStart;
  }
}

void WallPaper(TCanvas* c, TPicture* wp, TIEWallPaperStyle style, int32_t width, int32_t height) {
  if (!wp || !wp->Graphic() || wp->Graphic()->Empty()) return;
  const int32_t w = wp->Width(), h = wp->Height();
  switch (style) {
    case iewoNormal: c->Draw(0, 0, wp->Graphic()); break;
    case iewoStretch: c->StretchDraw(TRect{0, 0, width, height}, wp->Graphic()); break;
    case iewoTile:
      // A zero step would make the tiling loops endless. Tiles are drawn whole, so with a width of
      // 250 and a picture 100 wide they start at 0, 100 and 200 and the last reaches 300.
      if (w <= 0 || h <= 0) return;
      for (int32_t yy = 0; yy < height; yy += h)
        for (int32_t xx = 0; xx < width; xx += w) c->Draw(xx, yy, wp->Graphic());
      break;
  }
}

}  // namespace

bool IEDrawGradient(const TRect& Rect, TCanvas* Canvas, TColor Color1, bool Vertical, TColor Color2) {
  if (!Canvas) return false;
  const TColorRef a = ColorToRGB(Color1), b = ColorToRGB(Color2);
  TTriVertex v[2];
  v[0].x = Rect.Left;
  v[0].y = Rect.Top;
  // Vertex colours have 16 bits per channel, so each 8-bit value moves to the high byte: 0x80
  // becomes 0x8000.
  v[0].Red = static_cast<uint16_t>((a & 0xFF) << 8);
  v[0].Green = static_cast<uint16_t>(((a >> 8) & 0xFF) << 8);
  v[0].Blue = static_cast<uint16_t>(((a >> 16) & 0xFF) << 8);
  v[1].x = Rect.Right;
  v[1].y = Rect.Bottom;
  v[1].Red = static_cast<uint16_t>((b & 0xFF) << 8);
  v[1].Green = static_cast<uint16_t>(((b >> 8) & 0xFF) << 8);
  v[1].Blue = static_cast<uint16_t>(((b >> 16) & 0xFF) << 8);
  // The two vertices are opposite corners of a single rectangle, named here by their indexes.
  const TGradientRect r{0, 1};
  return GradientFill(Canvas, v, 2, &r, 1, Vertical ? GRADIENT_FILL_RECT_V : GRADIENT_FILL_RECT_H);
}

void IEDrawBackground(const TComponentState& ComponentState, TCanvas* Canvas, TBitmap* Bitmap,
                      TIEBackgroundStyle Style, TColor Color, int32_t x, int32_t y, int32_t width, int32_t height,
                      int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t ChessboardSize,
                      TBrushStyle ChessboardBrushStyle, TColor GradientEndColor, TPicture* WallPaperPic,
                      TIEWallPaperStyle WallPaperStyle) {
  if (!Canvas) return;
  const bool designing = ComponentState.Contains(csDesigning);
  const TRect area{x, y, x + width, y + height};
  // Stops the cropped and shadow styles from drawing a frame around an image that is empty or one
  // pixel thin.
  const bool imageLargeEnough = x2 - x1 >= 2 && y2 - y1 >= 2;
  switch (Style) {
    case iebsSolid:
    case iebsHorizontal:
    case iebsVertical:
    case iebsFDiagonal:
    case iebsBDiagonal:
    case iebsCross:
    case iebsDiagCross: Fill(Canvas, Color, kHatch[Style], area); break;
    case iebsChessboard:
      Chessboard(Canvas, Bitmap, Color, x, y, width, height, ChessboardSize, ChessboardBrushStyle);
      break;
    case iebsDiagonals:
      Fill(Canvas, Color, bsSolid, area);
      // The complement keeps the lines apart from the fill. Colour, style, mode and width are all
      // set because the pen is shared canvas state.
      Canvas->Pen()->SetColor(static_cast<TColor>(~static_cast<uint32_t>(Color) & 0xFFFFFF));
      Canvas->Pen()->SetStyle(psSolid);
      Canvas->Pen()->SetMode(pmCopy);
      Canvas->Pen()->SetWidth(1);
      Canvas->MoveTo(x, y);
      Canvas->LineTo(x + width, y + height);
      Canvas->MoveTo(x + width, y);
      Canvas->LineTo(x, y + height);
      break;
    case iebsCropped:
      if (designing) {
        Fill(Canvas, Color, bsSolid, area);
        break;
      }
      Fill(Canvas, clBtnFace, bsSolid, area);
      if (imageLargeEnough) {
        // Widened by the edge thickness on each side so that the sunken edge lies around the
        // image, not over it.
        TRect r{x1 - IEGlobalEdgeX, y1 - IEGlobalEdgeY, x2 + IEGlobalEdgeX, y2 + IEGlobalEdgeY};
        DrawEdge(Canvas, r, EDGE_SUNKEN, BF_RECT);
      }
      break;
    case iebsCropShadow:
      Fill(Canvas, Color, bsSolid, area);
      if (!designing && imageLargeEnough) {
        // The strips lie outside the right and bottom sides. For an image (10, 10)-(110, 90) they
        // cover (110, 10)-(115, 93) and (10, 90)-(114, 95).
        IEDrawRightShadow(Canvas, Bitmap, x2, y1, x2 + 5, y2 + 3, 2);
        IEDrawBottomShadow(Canvas, Bitmap, x1, y2, x2 + 4, y2 + 5, 2);
      }
      break;
    case iebsGradient: IEDrawGradient(area, Canvas, Color, true, GradientEndColor); break;
    case iebsSoftShadow:
      if (designing) {
        Fill(Canvas, Color, bsSolid, area);
      } else if (Bitmap) {
        // The fill has to precede the shadow, which it would otherwise cover. The shadow is drawn
        // into Bitmap, so this branch needs one.
        Fill(Canvas, Color, bsSolid, area);
        if (imageLargeEnough) IEDrawSoftShadowAround(Bitmap, x1, y1, x2, y2);
      }
      break;
    case iebsPhotoLike:
      // Paints the surroundings in a fixed grey; Color is kept for the chessboard inside the
      // frame. The solid style does not call back again, so the recursion is one level deep.
      IEDrawBackground(ComponentState, Canvas, Bitmap, iebsSolid, static_cast<TColor>(0xB0B0B0), x, y, width,
                       height, x1, y1, x2, y2, ChessboardSize, ChessboardBrushStyle, GradientEndColor, WallPaperPic,
                       WallPaperStyle);
      Canvas->Pen()->SetMode(pmCopy);
      Canvas->Pen()->SetStyle(psSolid);
      Canvas->Pen()->SetColor(clBlack);
      Canvas->Pen()->SetWidth(1);
      // A clear brush leaves the rectangle as an outline, so the surroundings just painted are not
      // filled over.
      Canvas->Brush()->SetStyle(bsClear);
      Canvas->Rectangle(x1 - 1, y1 - 1, x2 + 1, y2 + 1);
      // An empty image rectangle gives a width or height of 0 or less, and Chessboard then draws
      // nothing.
      Chessboard(Canvas, Bitmap, Color, x1, y1, x2 - x1, y2 - y1, ChessboardSize, ChessboardBrushStyle);
      return;  // the wallpaper came with the solid pass
  }
  // Comes last so that the wallpaper lies over the chosen style; a missing or empty picture leaves
  // the style as painted.
  WallPaper(Canvas, WallPaperPic, WallPaperStyle, width, height);
}

}  // namespace ie
