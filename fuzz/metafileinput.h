// Shared body of the WMF and EMF player targets: the bytes played onto a
// small 24-bit canvas (each target starts a Qt GUI application on the
// offscreen platform, for text). Any input plays without a crash and leaves
// the canvas's own state as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/qtfuzz.h"
#include "platform/core/exceptions.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/metafile.h"

inline int MetafileFuzzOne(const uint8_t* Data, size_t Size) {
  static plat::TBitmap* bmp = new plat::TBitmap(48, 40, plat::pf24bit);
  plat::TCanvas* c = bmp->Canvas();
  c->Pen()->SetWidth(1);
  const plat::TColor pen = c->Pen()->Color();
  plat::PlayMetafileBytes(c, plat::TRect{0, 0, 48, 40}, Data, static_cast<int64_t>(Size), 20000);
  if (c->Pen()->Color() != pen || c->Pen()->Width() != 1 || c->HasClipRegion()) __builtin_trap();
  // Through the picture class as well, at another size.
  try {
    plat::TMetafile m;
    m.LoadFromBytes(Data, static_cast<int64_t>(Size));
    c->StretchDraw(plat::TRect{3, 2, 30, 21}, &m);
  } catch (const plat::Exception&) {
  }
  return 0;
}
