// Helpers of the memo editor control (private to this folder).
#pragma once

#include <cstdint>

#include "platform/graphics/graphicsobjects.h"
#include "platform/windowing/messages.h"

namespace ie {
using namespace plat;

// TFontStyles as the bits a format record stores (bit n = style n).
inline uint8_t TextStyleBits(const TFontStyles& s) {
  uint8_t b = 0;
  for (TFontStyle f : {fsBold, fsItalic, fsUnderline, fsStrikeOut})
    if (s.Contains(f)) b = static_cast<uint8_t>(b | (1u << f));
  return b;
}

// Tab and the navigation keys (33 to 40) reach the memo and text editors
// instead of moving the focus (textedit.cpp).
bool TextEditorWantsKey(WPARAM Key);

inline TFontStyles TextStylesOf(uint8_t Bits) {
  TFontStyles s;
  for (TFontStyle f : {fsBold, fsItalic, fsUnderline, fsStrikeOut})
    if (Bits & (1u << f)) s.Include(f);
  return s;
}

}  // namespace ie
