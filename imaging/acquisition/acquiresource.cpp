/*
 * Turns an acquisition source record into a single line of text and back. Reading takes the
 * fixed-length API and type codes off the end first, then splits what remains at its first "||",
 * so a location may itself contain that separator. Text that cannot be read gives a
 * default-constructed record instead of an error, and a separate test judges only the shape of a
 * text.
 */
#include "imaging/acquisition/acquiresource.h"

#include <charconv>


namespace ie {

namespace {

// Length of "||API||TYPE" after the location.
constexpr size_t TailLength = 10;

const char* ApiText(TIEAcquireApi Api) {
  switch (Api) {
    case ieaTwain: return "TWN";
    case ieaWIA: return "WIA";
    case ieaDCIM: return "DCM";
    default: return "---";
  }
}

const char* TypeText(TIEAcquireDeviceType Type) {
  switch (Type) {
    case ieadScanner: return "SCN";
    case ieadCamera: return "CAM";
    case ieadDrive: return "DRV";
    default: return "---";
  }
}

// Lets the codes be read in either case ("twn" counts as "TWN"); only ASCII letters change,
// whatever the locale.
std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

// A decimal 32-bit integer with an optional sign and nothing else.
bool ParseDecimal(const std::string& s, int32_t& Value) {
  const char* b = s.data();
  const char* e = b + s.size();
  if (b != e && *b == '+') ++b;
  if (b == e) return false;
  auto [p, ec] = std::from_chars(b, e, Value);
  // from_chars stops at the first character it cannot use, so p == e turns away "12a"; a value out
  // of range, such as 2147483648, is reported in ec.
  return ec == std::errc() && p == e;
}

}  // namespace

TIEAcquireSource IEMakeAcquireSource(TIEAcquireApi Api, TIEAcquireLocation Location, const std::string& Name,
                                     TIEAcquireDeviceType DeviceType) {
  return TIEAcquireSource{Api, std::move(Location), Name, DeviceType};
}

TIEAcquireSource IEEmptyAcquireSource() { return TIEAcquireSource{}; }

std::string IEAcquireSourceToStr(const TIEAcquireSource& Source) {
  std::string location;
  if (const auto* i = std::get_if<int32_t>(&Source.Location))
    location = std::to_string(*i);
  else if (const auto* s = std::get_if<std::string>(&Source.Location))
    location = *s;
  return Source.Name + "||" + location + "||" + ApiText(Source.Api) + "||" + TypeText(Source.DeviceType);
}

TIEAcquireSource IEStrToAcquireSource(const std::string& S) {
  TIEAcquireSource result;
  // Too short for "||||API||TYPE" minus the head's own separator: nothing
  // sensible to read (and the fixed offsets from the end would go negative).
  if (S.size() < TailLength + 2) return result;
  // In "Cam||3||TWN||SCN" (16 characters) the type starts at 13, the API at 8, and head is the
  // first 6 characters, "Cam||3".
  const std::string type = Upper(S.substr(S.size() - 3));
  const std::string api = Upper(S.substr(S.size() - 8, 3));
  const std::string head = S.substr(0, S.size() - TailLength);
  const size_t sep = head.find("||");
  if (sep == std::string::npos) return result;
  const std::string name = head.substr(0, sep);
  const std::string location = head.substr(sep + 2);
  // An unknown type does not reject the text, unlike an unknown API.
  TIEAcquireDeviceType deviceType = ieadUnknown;
  if (type == "SCN")
    deviceType = ieadScanner;
  else if (type == "CAM")
    deviceType = ieadCamera;
  else if (type == "DRV")
    deviceType = ieadDrive;
  if (api == "TWN" || api == "WIA") {
    int32_t index = 0;
    if (!ParseDecimal(location, index)) return result;
    return IEMakeAcquireSource(api == "TWN" ? ieaTwain : ieaWIA, index, name, deviceType);
  }
  if (api == "DCM") return IEMakeAcquireSource(ieaDCIM, location, name, deviceType);
  return result;
}

// The codes themselves are not checked, so "||||XXX||YYY" passes here and still parses to the
// empty source.
bool IEIsAcquireSourceStr(const std::string& S) {
  if (S.size() < TailLength + 2) return false;
  return S.compare(S.size() - 5, 2, "||") == 0 && S.compare(S.size() - TailLength, 2, "||") == 0;
}

}  // namespace ie
