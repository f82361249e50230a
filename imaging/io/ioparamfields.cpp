// The descriptor list of the parameters record's value fields, generated from
// the field table.
#include "imaging/io/ioparamfields.h"

#include <cmath>
#include <type_traits>
#include <unordered_map>

#include "imaging/io/ioparams.h"

namespace ie {

namespace {

// The kind is settled at compile time from the field's C++ type. The flags matter only within two
// groups: iofDate splits floating point into date and double, and iofWide splits std::string into
// wide and ANSI, so both text kinds hold the same C++ type.
template <typename T>
constexpr TIOParamsFieldKind KindOf(uint32_t flags) {
  if constexpr (std::is_same_v<T, bool>)
    return iofkBoolean;
  else if constexpr (std::is_enum_v<T>)
    return iofkEnum;
  else if constexpr (std::is_floating_point_v<T>)
    return (flags & iofDate) ? iofkDateTime : iofkDouble;
  else if constexpr (std::is_same_v<T, std::string>)
    return (flags & iofWide) ? iofkWideString : iofkAnsiString;
  else if constexpr (std::is_same_v<T, TRGB>)
    return iofkRGB;
  else
    return iofkInteger;
}

// Narrows a field's type to one of the value's alternatives: text and colours pass unchanged,
// floating point widens to double, and booleans, enumerations and integers become int64_t.
// FromValue reverses this.
template <typename T>
TIOParamsValue ToValue(const T& v) {
  if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, TRGB>)
    return v;
  else if constexpr (std::is_floating_point_v<T>)
    return static_cast<double>(v);
  else
    return static_cast<int64_t>(v);
}

// A number of either kind as int64_t (doubles truncated toward zero and
// saturated, NaN 0); 0 for a text or a colour.
int64_t AsInt(const TIOParamsValue& v) {
  if (const int64_t* i = std::get_if<int64_t>(&v)) return *i;
  if (const double* d = std::get_if<double>(&v)) {
    if (std::isnan(*d)) return 0;
    // The bound sits just under 2^63 (about 9.223e18), so the cast below never meets a double
    // outside int64_t, which would be undefined behaviour.
    if (*d >= 9.2e18) return INT64_MAX;
    if (*d <= -9.2e18) return INT64_MIN;
    return static_cast<int64_t>(*d);
  }
  return 0;
}

// A value of the wrong kind raises no error: a text given to an integer field yields 0, and a
// number given to a text field yields an empty string.
template <typename T>
T FromValue(const TIOParamsValue& v) {
  if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, TRGB>) {
    const T* p = std::get_if<T>(&v);
    return p ? *p : T{};
  } else if constexpr (std::is_floating_point_v<T>) {
    if (const double* d = std::get_if<double>(&v)) return *d;
    return static_cast<T>(AsInt(v));
  } else if constexpr (std::is_same_v<T, bool>) {
    // Fractions are truncated first, so 0.5 reads as false and 1.5 as true.
    return AsInt(v) != 0;
  } else if constexpr (std::is_enum_v<T>) {
    // One-byte enumerations keep the low byte of the number.
    return static_cast<T>(static_cast<uint8_t>(AsInt(v)));
  } else {
    // Clamping comes before the cast, so 3000000000 becomes 2147483647 instead of wrapping to a
    // negative number.
    const int64_t i = AsInt(v);
    return static_cast<T>(i > INT32_MAX ? INT32_MAX : i < INT32_MIN ? INT32_MIN : i);
  }
}

}  // namespace

// The list is built on the first call and lives until the program ends, so references and pointers
// into it stay valid.
const std::vector<TIOParamsField>& IEIOParamsFields() {
// Each descriptor has two ways to write: the second lambda assigns the member directly, while
// SetFn goes through the record's setter.
#define IE_IOP_DESC(Fam, Type, Name, Flags, SetterKind, Tag, SetFn)                                 \
  TIOParamsField{#Name,                                                                             \
                 KindOf<Type>(Flags),                                                               \
                 Fam,                                                                               \
                 Flags,                                                                             \
                 SetterKind,                                                                        \
                 Tag,                                                                               \
                 [](const TIOParamsVals& p) -> TIOParamsValue { return ToValue(p.f##Name); },       \
                 [](TIOParamsVals& p, const TIOParamsValue& v) { p.f##Name = FromValue<Type>(v); }, \
                 SetFn},
#define IE_IOP_SETFN(Type, Name) [](TIOParamsVals& p, const TIOParamsValue& v) { p.Set##Name(FromValue<Type>(v)); }
#define IE_IOP_F(Fam, Type, Name, Def, Flags) IE_IOP_DESC(Fam, Type, Name, Flags, iosPlain, 0, IE_IOP_SETFN(Type, Name))
#define IE_IOP_C(Fam, Type, Name, Def, Flags) \
  IE_IOP_DESC(Fam, Type, Name, Flags, iosMirrored, 0, IE_IOP_SETFN(Type, Name))
// Read-only fields carry a null SetFn, so test it before calling; the direct write is still
// present.
#define IE_IOP_R(Fam, Type, Name, Def, Flags) IE_IOP_DESC(Fam, Type, Name, Flags, iosReadOnly, 0, nullptr)
#define IE_IOP_T(Fam, Type, Name, Unset, Flags, Code) \
  IE_IOP_DESC(Fam, Type, Name, Flags, iosTagged, Code, IE_IOP_SETFN(Type, Name))
  static const std::vector<TIOParamsField> fields{IE_IOPARAMS_FIELDS(IE_IOP_F, IE_IOP_C, IE_IOP_R, IE_IOP_T)};
#undef IE_IOP_DESC
#undef IE_IOP_SETFN
#undef IE_IOP_F
#undef IE_IOP_C
#undef IE_IOP_R
#undef IE_IOP_T
  return fields;
}

// Names match exactly, including case, and an unknown name gives null.
const TIOParamsField* IEIOParamsFieldByName(const std::string& Name) {
  static const std::unordered_map<std::string, const TIOParamsField*> byName = [] {
    std::unordered_map<std::string, const TIOParamsField*> m;
    // The map points into the static list, and emplace keeps the first entry if a name repeats.
    for (const TIOParamsField& f : IEIOParamsFields()) m.emplace(f.Name, &f);
    return m;
  }();
  const auto it = byName.find(Name);
  return it == byName.end() ? nullptr : it->second;
}

}  // namespace ie
