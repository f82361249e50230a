// Text on a canvas: the flags of DrawText, ExtTextOut and SetTextAlign, and
// the font metric records. The drawing calls are TCanvas members.
#pragma once

#include <cstdint>

#include "platform/core/types.h"

namespace plat {

// DrawText formats.
inline constexpr uint32_t DT_TOP = 0x00000000;
inline constexpr uint32_t DT_LEFT = 0x00000000;
inline constexpr uint32_t DT_CENTER = 0x00000001;
inline constexpr uint32_t DT_RIGHT = 0x00000002;
inline constexpr uint32_t DT_VCENTER = 0x00000004;
inline constexpr uint32_t DT_BOTTOM = 0x00000008;
inline constexpr uint32_t DT_WORDBREAK = 0x00000010;
inline constexpr uint32_t DT_SINGLELINE = 0x00000020;
inline constexpr uint32_t DT_EXPANDTABS = 0x00000040;
inline constexpr uint32_t DT_TABSTOP = 0x00000080;
inline constexpr uint32_t DT_NOCLIP = 0x00000100;
inline constexpr uint32_t DT_EXTERNALLEADING = 0x00000200;
inline constexpr uint32_t DT_CALCRECT = 0x00000400;
inline constexpr uint32_t DT_NOPREFIX = 0x00000800;
inline constexpr uint32_t DT_INTERNAL = 0x00001000;
inline constexpr uint32_t DT_EDITCONTROL = 0x00002000;
inline constexpr uint32_t DT_PATH_ELLIPSIS = 0x00004000;
inline constexpr uint32_t DT_END_ELLIPSIS = 0x00008000;
inline constexpr uint32_t DT_MODIFYSTRING = 0x00010000;
inline constexpr uint32_t DT_RTLREADING = 0x00020000;
inline constexpr uint32_t DT_WORD_ELLIPSIS = 0x00040000;
inline constexpr uint32_t DT_NOFULLWIDTHCHARBREAK = 0x00080000;
inline constexpr uint32_t DT_HIDEPREFIX = 0x00100000;
inline constexpr uint32_t DT_PREFIXONLY = 0x00200000;

// ExtTextOut options.
inline constexpr uint32_t ETO_OPAQUE = 0x0002;
inline constexpr uint32_t ETO_CLIPPED = 0x0004;
inline constexpr uint32_t ETO_RTLREADING = 0x0080;

// SetTextAlign flags: horizontal (left, right, centre) and vertical (top,
// bottom, baseline) reference of the text origin; TA_UPDATECP moves the pen.
inline constexpr uint32_t TA_NOUPDATECP = 0;
inline constexpr uint32_t TA_UPDATECP = 1;
inline constexpr uint32_t TA_LEFT = 0;
inline constexpr uint32_t TA_RIGHT = 2;
inline constexpr uint32_t TA_CENTER = 6;
inline constexpr uint32_t TA_TOP = 0;
inline constexpr uint32_t TA_BOTTOM = 8;
inline constexpr uint32_t TA_BASELINE = 24;
inline constexpr uint32_t TA_RTLREADING = 256;

// Background modes.
inline constexpr int32_t TRANSPARENT = 1;
inline constexpr int32_t OPAQUE = 2;

// The text metrics of a font as a canvas selects it (GetTextMetrics), pixels.
struct TTextMetric {
  int32_t tmHeight = 0;
  int32_t tmAscent = 0;
  int32_t tmDescent = 0;
  int32_t tmInternalLeading = 0;
  int32_t tmExternalLeading = 0;
  int32_t tmAveCharWidth = 0;
  int32_t tmMaxCharWidth = 0;
  int32_t tmWeight = 0;
  int32_t tmOverhang = 0;
  uint8_t tmItalic = 0;
  uint8_t tmUnderlined = 0;
  uint8_t tmStruckOut = 0;
  uint8_t tmPitchAndFamily = 0;
  uint8_t tmCharSet = 0;
};

// The black box of one glyph (GetGlyphOutline's GLYPHMETRICS), pixels: the
// origin is the top-left of the box relative to the pen position on the
// baseline, y up.
struct TGlyphMetrics {
  uint32_t gmBlackBoxX = 0;
  uint32_t gmBlackBoxY = 0;
  TPoint gmptGlyphOrigin;
  int16_t gmCellIncX = 0;
  int16_t gmCellIncY = 0;
};

// Per-character widths (GetCharABCWidths): A before the black box, B the
// box, C after.
struct TABC {
  int32_t abcA = 0;
  uint32_t abcB = 0;
  int32_t abcC = 0;
};

}  // namespace plat
