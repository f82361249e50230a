// Helpers of the memo editor control (private to this folder).
#pragma once

#include <cstdint>

#include "platform/graphics/graphicsobjects.h"

namespace ie {
using namespace plat;

// TFontStyles as the bits a format record stores (bit n = style n).
inline uint8_t TextStyleBits(const TFontStyles& s) {
  uint8_t b = 0;
  for (TFontStyle f : {fsBold, fsItalic, fsUnderline, fsStrikeOut})
    if (s.Contains(f)) b = static_cast<uint8_t>(b | (1u << f));
  return b;
}

inline TFontStyles TextStylesOf(uint8_t Bits) {
  TFontStyles s;
  for (TFontStyle f : {fsBold, fsItalic, fsUnderline, fsStrikeOut})
    if (Bits & (1u << f)) s.Include(f);
  return s;
}

}  // namespace ie
