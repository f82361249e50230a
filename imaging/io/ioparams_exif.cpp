// TIOParamsVals: the EXIF arrays, the tag list of the tagged EXIF fields and
// the GPS setters.
#include <algorithm>
#include <cmath>
#include <type_traits>

#include "imaging/io/ioparams.h"

namespace ie {

namespace {

// The unset values of the arrays.
constexpr double kUnsetDouble = -1.0;
constexpr int32_t kUnsetISO = 0;

// An index outside the array gives the unset value, so a caller cannot tell a wrong index from an
// element that was never set.
template <typename A>
typename A::value_type ReadElement(const A& a, int32_t index, typename A::value_type unset) {
  return index >= 0 && static_cast<size_t>(index) < a.size() ? a[static_cast<size_t>(index)] : unset;
}

// An index outside the array drops the write without any signal to the caller.
template <typename A>
void WriteElement(A& a, int32_t index, typename A::value_type v) {
  if (index >= 0 && static_cast<size_t>(index) < a.size()) a[static_cast<size_t>(index)] = v;
}

// Exact equality with the unset value; a NaN counts as unset.
template <typename V>
bool IsUnset(V value, V unset) {
  // A NaN compares unequal even to itself, so the comparison below would take it for a real value
  // and list its tag. The constexpr branch keeps the NaN test to floating-point types.
  if constexpr (std::is_floating_point_v<V>) {
    if (std::isnan(value)) return true;
  }
  return value == unset;
}

}  // namespace

double TIOParamsVals::EXIF_WhitePoint(int32_t index) const {
  return ReadElement(fEXIF_WhitePoint, index, kUnsetDouble);
}
void TIOParamsVals::SetEXIF_WhitePoint(int32_t index, double v) { WriteElement(fEXIF_WhitePoint, index, v); }

double TIOParamsVals::EXIF_PrimaryChromaticities(int32_t index) const {
  return ReadElement(fEXIF_PrimaryChromaticities, index, kUnsetDouble);
}
void TIOParamsVals::SetEXIF_PrimaryChromaticities(int32_t index, double v) {
  WriteElement(fEXIF_PrimaryChromaticities, index, v);
}

double TIOParamsVals::EXIF_YCbCrCoefficients(int32_t index) const {
  return ReadElement(fEXIF_YCbCrCoefficients, index, kUnsetDouble);
}
void TIOParamsVals::SetEXIF_YCbCrCoefficients(int32_t index, double v) {
  WriteElement(fEXIF_YCbCrCoefficients, index, v);
}

double TIOParamsVals::EXIF_ReferenceBlackWhite(int32_t index) const {
  return ReadElement(fEXIF_ReferenceBlackWhite, index, kUnsetDouble);
}
void TIOParamsVals::SetEXIF_ReferenceBlackWhite(int32_t index, double v) {
  WriteElement(fEXIF_ReferenceBlackWhite, index, v);
}

int32_t TIOParamsVals::EXIF_ISOSpeedRatings(int32_t index) const {
  return ReadElement(fEXIF_ISOSpeedRatings, index, kUnsetISO);
}
void TIOParamsVals::SetEXIF_ISOSpeedRatings(int32_t index, int32_t v) { WriteElement(fEXIF_ISOSpeedRatings, index, v); }

// Only the array elements go back to unset; fEXIF_Tags and fEXIF_GPSTags keep their contents.
void TIOParamsVals::ResetEXIFArrays() {
  fEXIF_WhitePoint.fill(kUnsetDouble);
  fEXIF_PrimaryChromaticities.fill(kUnsetDouble);
  fEXIF_YCbCrCoefficients.fill(kUnsetDouble);
  fEXIF_ReferenceBlackWhite.fill(kUnsetDouble);
  fEXIF_ISOSpeedRatings.fill(kUnsetISO);
}

// The search before the insert keeps each code in the list once, with new codes at the end.
// RemoveEXIFTag relies on this, as it erases a single match.
void TIOParamsVals::AddEXIFTag(int32_t Code) {
  if (std::find(fEXIF_Tags.begin(), fEXIF_Tags.end(), Code) == fEXIF_Tags.end()) fEXIF_Tags.push_back(Code);
}

void TIOParamsVals::RemoveEXIFTag(int32_t Code) {
  auto it = std::find(fEXIF_Tags.begin(), fEXIF_Tags.end(), Code);
  if (it != fEXIF_Tags.end()) fEXIF_Tags.erase(it);
}

// The tag list follows the value: with Unset -1, storing 5 lists Code, and storing -1 or a NaN
// takes it out again.
template <typename V>
void TIOParamsVals::SetTagged(V& Field, V Value, V Unset, int32_t Code) {
  Field = Value;
  if (IsUnset(Value, Unset))
    RemoveEXIFTag(Code);
  else
    AddEXIFTag(Code);
}

// Each GPS setter stores the value and marks the field's GPS tag.
#define IE_GPS_SETTER(Name, Tag)                                    \
  void TIOParamsVals::Set##Name(TIOParamArg<decltype(f##Name)> v) { \
    f##Name = v;                                                    \
    fEXIF_GPSTags |= uint32_t{1} << (Tag);                          \
  }
// With a Tag of 2 the setter ORs in 1 << 2 = 4. The mask has 32 bits, so a Tag must stay within 0
// to 31. Storing 0 marks the field too, since these setters do not clear a bit.
IE_IOPARAMS_GPS_TAGS(IE_GPS_SETTER)
#undef IE_GPS_SETTER

template void TIOParamsVals::SetTagged<int32_t>(int32_t&, int32_t, int32_t, int32_t);
// The template's body lives in this file, so other source files can link only to the int32_t and
// double forms; a field of another type needs its own line here.
template void TIOParamsVals::SetTagged<double>(double&, double, double, int32_t);

}  // namespace ie
