// Small helpers private to the control kit.
#pragma once

#include "platform/core/object.h"
#include "platform/graphics/bitmap.h"

namespace hair::kit {

// When Sender is an action of an action list with pictures and its picture
// index lies within that list, draws the picture (enabled) at (0, 0) into
// Glyph, sized as the list's pictures and first filled with RGB(255, 0, 255),
// and returns true. Otherwise leaves Glyph alone and returns false.
bool GlyphFromAction(plat::TObject* Sender, plat::TBitmap& Glyph);

// Stores Value in Field; true when that changed it.
template <typename T>
bool Store(T& Field, T Value) {
  if (Field == Value) return false;
  Field = Value;
  return true;
}

}  // namespace hair::kit
