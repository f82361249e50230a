/*
 * Packs style sets into a byte and back with one shared bit layout, and maps font quality values
 * to platform codes.
 */
#include "imaging/vector/vecttypes.h"

#include "platform/graphics/graphicsobjects.h"

namespace ie {

uint8_t IEVStyleToByte(const TIEVStyle& Style) {
  uint8_t bits = 0;
  // Bit n holds the item of ordinal n: selectable (0) plus visible (3) gives 1 + 8 = 9.
  for (uint8_t i = ievsSelectable; i <= ievsHideGrips; ++i)
    if (Style.Contains(static_cast<TIEVStyleItem>(i))) bits |= static_cast<uint8_t>(1u << i);
  return bits;
}

TIEVStyle IEVStyleFromByte(uint8_t Bits) {
  TIEVStyle style;
  for (uint8_t i = ievsSelectable; i <= ievsHideGrips; ++i)
    if (Bits & (1u << i)) style.Include(static_cast<TIEVStyleItem>(i));
  return style;
}

uint8_t IEFontQualityCode(TIEFontQuality Quality) {
  switch (Quality) {
    case iefqAntialiased: return ANTIALIASED_QUALITY;
    case iefqClearType: return CLEARTYPE_QUALITY;
    case iefqClearTypeNatural: return CLEARTYPE_NATURAL_QUALITY;
    case iefqDefault: return DEFAULT_QUALITY;
    case iefqDraft: return DRAFT_QUALITY;
    case iefqNonAntialiased: return NONANTIALIASED_QUALITY;
    case iefqProof: return PROOF_QUALITY;
  }
  // Reached only by a value outside the enumeration, such as one cast from a bad byte.
  return DEFAULT_QUALITY;
}

}  // namespace ie
