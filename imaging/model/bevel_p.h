// The one-pixel bevel shared by IEDraw3DFrame's two forms (a platform canvas
// and the anti-aliased canvas wrapper): both canvases have a pen with mode,
// style, width and colour, MoveTo and LineTo. Private to imaging/model.
#pragma once

#include <cstdint>

#include "platform/core/types.h"
#include "platform/graphics/graphicsobjects.h"

namespace ie::bevel_detail {

// Left and top edges in Color1, bottom and right edges in Color2 (solid pen
// of width 1, copy mode; end points excluded).
template <typename Canvas>
void DrawBevel(Canvas* C, int32_t x1, int32_t y1, int32_t x2, int32_t y2, plat::TColor Color1, plat::TColor Color2) {
  if (!C) return;
  auto* pen = C->Pen();
  pen->SetMode(plat::pmCopy);
  pen->SetStyle(plat::psSolid);
  pen->SetWidth(1);
  pen->SetColor(Color1);
  C->MoveTo(x1, y2);
  C->LineTo(x1, y1);
  C->LineTo(x2, y1);
  pen->SetColor(Color2);
  C->MoveTo(x1, y2);
  C->LineTo(x2, y2);
  C->LineTo(x2, y1);
}

}  // namespace ie::bevel_detail
