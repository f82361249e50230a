// The kit's own small bitmaps, drawn in code: the pop-up arrow of the
// button faces and the glyphs of the stock button kinds.
#pragma once

#include <memory>
#include <string>

#include "platform/graphics/bitmap.h"

namespace hair {

// "LBARROW" (5 x 3, a downward arrow on white), "LBOK", "LBCANCEL",
// "LBHELP", "LBYES", "LBNO", "LBCLOSE", "LBABORT", "LBRETRY", "LBIGNORE"
// (36 x 18: a normal and a disabled 18 x 18 cell) and "LBALL" (36 x 19).
// The bottom-left pixel of each is its background colour. An unknown name
// raises EResNotFound.
std::unique_ptr<plat::TBitmap> LbResourceBitmap(const std::string& Name);

}  // namespace hair
