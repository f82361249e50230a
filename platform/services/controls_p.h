// Helpers shared by the sources of the standard and common controls (private
// to platform/services): code points of UTF-8 text, brushes and line heights.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/core/exceptions.h"
#include "platform/core/sysutils.h"
#include "platform/core/types.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/services/stdctrls.h"
#include "platform/windowing/wincontrol.h"

namespace plat::ctrl_detail {

inline char32_t LowerAscii(char32_t c) { return (c >= U'A' && c <= U'Z') ? c + 32 : c; }

// The code point starting at s[i]; i moves past it.
inline char32_t NextCodePoint(const std::string& s, size_t& i) {
  const auto b = static_cast<unsigned char>(s[i]);
  int n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
  if (i + static_cast<size_t>(n) > s.size()) n = 1;
  char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
  for (int k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + static_cast<size_t>(k)]) & 0x3F);
  i += static_cast<size_t>(n);
  return c;
}

inline void SetBrush(TCanvas* C, TColor Color) {
  C->Brush()->SetStyle(bsSolid);
  C->Brush()->SetColor(Color);
}

// Fills R with a solid brush of Color.
inline void Fill(TCanvas* C, const TRect& R, TColor Color) {
  SetBrush(C, Color);
  C->FillRect(R);
}

inline int32_t LineHeightOf(TCanvas* C) { return std::max(1, C->TextHeight("Wg")); }

// The line height of a control's font, measured on a scratch canvas.
inline int32_t FontLineHeight(const TFont* F) {
  TBitmap b(1, 1);
  TCanvas* c = b.Canvas();
  c->SetFont(const_cast<TFont*>(F));
  return LineHeightOf(c);
}

inline size_t CodePointCount(const std::string& s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size();) {
    NextCodePoint(s, i);
    ++n;
  }
  return n;
}

// The client rectangle of a control in its window's coordinates.
inline TRect FieldRect(TWinControl* W, const TRect& Client) {
  TRect r = Client;
  const int32_t b = W->BorderWidthNC();
  Offset(r, b, b);
  return r;
}

// Raises the list-index error of an item list (tabs, tool buttons, nodes).
[[noreturn]] inline void IndexError(int32_t Index) { throw EListError(Format(msg::ListIndexError, {Index})); }

}  // namespace plat::ctrl_detail
