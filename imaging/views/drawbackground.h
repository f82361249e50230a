// The background painter of the image views and the thumbnail grid: solid
// and hatched fills, a chessboard, diagonals, the cropped and crop-shadow
// frames, a vertical gradient, a soft shadow and the photo-like frame, then
// the wallpaper (once, stretched or tiled).
#pragma once

#include <cstdint>

#include "imaging/views/viewtypes.h"
#include "platform/core/object.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/picture.h"

namespace ie {
using namespace plat;

// Paints the area (x, y)-(x + width, y + height) of Canvas in Style. Bitmap,
// when given, is the platform bitmap behind Canvas (a 24-bit one lets the
// chessboard and shadows write its rows). (x1, y1)-(x2, y2) is the image
// rectangle the frame styles draw around (at least 2 x 2 to count).
void IEDrawBackground(const TComponentState& ComponentState, TCanvas* Canvas, TBitmap* Bitmap,
                      TIEBackgroundStyle Style, TColor Color, int32_t x, int32_t y, int32_t width, int32_t height,
                      int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t ChessboardSize,
                      TBrushStyle ChessboardBrushStyle, TColor GradientEndColor, TPicture* WallPaper,
                      TIEWallPaperStyle WallPaperStyle);

// A two-colour gradient over Rect: top to bottom when Vertical, else left to
// right. False when it could not be drawn.
bool IEDrawGradient(const TRect& Rect, TCanvas* Canvas, TColor Color1, bool Vertical, TColor Color2);

}  // namespace ie
