/*
 * Turns the text of the settings file into typed values and back, and words any trouble for the
 * user. ReadHairSettings starts from a copy of the defaults and overwrites a value only when its
 * text passes the parser or the list check, so the caller gets a full set even from a damaged
 * file. The keys that fail go to Replaced, which SettingsMessage later turns into a sentence.
 * EnsureSettingsFile wraps WriteDefaultSettingsFile and turns its exception into a message.
 */
#include "app/settings.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <exception>
#include <system_error>

#include "app/dataroot.h"
#include "platform/core/files.h"
#include "platform/core/inifiles.h"

namespace hair {

using namespace plat;

namespace {

// Text of blanks only gives "". The casts are needed because isspace is undefined for a negative
// char.
std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

bool IsCollection(const std::string& s) {
  const auto c = StyleCollections();
  return std::find(c.begin(), c.end(), s) != c.end();
}

bool IsType(const std::string& s) { return std::find(kStyleTypes.begin(), kStyleTypes.end(), s) != kStyleTypes.end(); }

}  // namespace

std::optional<double> ParseSettingFloat(const std::string& Text) {
  std::string t = Trim(Text);
  if (t.empty()) return std::nullopt;
  // Commas change only in a text without a point: "185,0" becomes "185.0", while "1,234.5" keeps
  // its comma and is refused below.
  if (t.find('.') == std::string::npos) std::replace(t.begin(), t.end(), ',', '.');
  // Keeps out "inf" and "nan", which from_chars would accept.
  for (char ch : t)
    if (!((ch >= '0' && ch <= '9') || ch == '.' || ch == '-' || ch == '+' || ch == 'e' || ch == 'E'))
      return std::nullopt;
  // from_chars reads the C notation whatever the locale; it takes no "+".
  const char* first = t.data() + (t[0] == '+' && t.size() > 1 && t[1] != '-' ? 1 : 0);
  const char* last = t.data() + t.size();
  double v = 0;
  const auto r = std::from_chars(first, last, v, std::chars_format::general);
  // The whole text must be used up: "1,2,3" has become "1.2.3", and from_chars stops before the
  // second point. A number too large for a double, such as "1e999", fails through ec.
  if (r.ec != std::errc() || r.ptr != last || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<int32_t> ParseSettingInteger(const std::string& Text) {
  const auto v = ParseSettingFloat(Text);
  // The range is checked before the cast, which is undefined for a double outside int32_t. "1e3"
  // gives 1000, "2.5" nothing.
  if (!v || *v != std::trunc(*v) || *v < INT32_MIN || *v > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(*v);
}

std::string SettingNumberText(double Value) {
  // Below 1e15 a whole double is exact and fits int64_t. Without this branch to_chars would write
  // 100000 as "1e+05".
  if (Value == std::trunc(Value) && std::fabs(Value) < 1e15) return std::to_string(static_cast<int64_t>(Value));
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, Value);
  // to_chars writes no terminating zero, so the end comes from r.ptr.
  return std::string(buf, r.ptr);
}

THairSettings ReadHairSettings(const std::string& FileName, const THairSettings& Defaults) {
  THairSettings s = Defaults;
  // Replaced tells of this reading only, not of what Defaults carried.
  s.Replaced.clear();
  // Read once: every key from the same reading of the file, also while
  // another copy of the program saves it (the file as it was, or as it is
  // after that save, never keys of both).
  TMemIniFile ini(FileName);
  auto read = [&](const char* Key) { return ini.ReadString(kSettingsSection, Key, ""); };
  // Version is taken unchecked: a missing one neither falls back to Defaults nor is named in
  // Replaced.
  s.Version = read("Version");
  if (const auto v = ParseSettingFloat(read("ThumbsSize")))
    s.ThumbsSize = *v;
  else
    s.Replaced.push_back("ThumbsSize");
  if (const auto v = ParseSettingInteger(read("AutoTime")))
    s.AutoTime = *v;
  else
    s.Replaced.push_back("AutoTime");
  if (const auto v = ParseSettingInteger(read("PercColorMix")))
    s.PercColorMix = *v;
  else
    s.Replaced.push_back("PercColorMix");
  if (const auto v = ParseSettingInteger(read("IntensityMakeUp")))
    s.IntensityMakeUp = *v;
  else
    s.Replaced.push_back("IntensityMakeUp");
  if (const std::string v = read("StylesButton"); IsCollection(v))
    s.StylesButton = v;
  else
    s.Replaced.push_back("StylesButton");
  if (const std::string v = read("TypeButton"); IsType(v))
    s.TypeButton = v;
  else
    s.Replaced.push_back("TypeButton");
  s.ReadError = ini.ReadError();
  return s;
}

std::string ReplacedSettingsMessage(const std::string& FileName, const std::vector<std::string>& Replaced) {
  if (Replaced.empty()) return "";
  std::string keys;
  for (const auto& k : Replaced) keys += (keys.empty() ? "" : ", ") + k;
  return "The settings file " + FileName + " has no usable value for " + keys +
         ". The program starts with the default value" + (Replaced.size() > 1 ? "s." : ".");
}

std::string SettingsMessage(const std::string& FileName, const THairSettings& Settings) {
  // Tested first: after a failed read the keys are at their defaults too, and naming them would
  // hide the cause.
  if (!Settings.ReadError.empty())
    return "The settings file " + FileName + " could not be read (" + Settings.ReadError +
           "). The program starts with the default values and leaves the file as it is.";
  return ReplacedSettingsMessage(FileName, Settings.Replaced);
}

std::string EnsureSettingsFile(const std::string& FileName, const THairSettings& Values) {
  try {
    WriteDefaultSettingsFile(FileName, Values);
  } catch (const std::exception& e) {
    return "The settings file " + FileName + " could not be written (" + e.what() +
           "). The program starts with the default values.";
  }
  return "";
}

bool WriteDefaultSettingsFile(const std::string& FileName, const THairSettings& Values) {
  if (FileExists(FileName)) return false;
  TMemIniFile ini(FileName);
  // A fixed text: Values.Version is not used here.
  ini.WriteString(kSettingsSection, "Version", "2012");
  ini.WriteString(kSettingsSection, "ThumbsSize", SettingNumberText(Values.ThumbsSize));
  ini.WriteString(kSettingsSection, "AutoTime", SettingNumberText(Values.AutoTime));
  ini.WriteString(kSettingsSection, "PercColorMix", SettingNumberText(Values.PercColorMix));
  ini.WriteString(kSettingsSection, "IntensityMakeUp", SettingNumberText(Values.IntensityMakeUp));
  ini.WriteString(kSettingsSection, "StylesButton", Values.StylesButton);
  ini.WriteString(kSettingsSection, "TypeButton", Values.TypeButton);
  ini.UpdateFile();
  return true;
}

}  // namespace hair
