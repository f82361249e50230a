// The settings file: one INI file below the data root, section
// "Plexaro 2012", read once at start-up and written by the preferences
// window. Every value is kept as text; numbers are whole numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hair {

inline constexpr const char* kSettingsSection = "Plexaro 2012";

// The values a window starts with, after the file was read. A key that is
// missing or not a usable value keeps the default given here (the design
// value of the control it fills) and is named in Replaced.
struct THairSettings {
  std::string Version;  // free text; a missing one only shortens the title
  double ThumbsSize = 100;
  int32_t AutoTime = 1;
  int32_t PercColorMix = 40;
  int32_t IntensityMakeUp = 5;
  std::string StylesButton = "Styles7";
  std::string TypeButton = "Short and Light";
  // The keys whose stored value could not be used, in file-key order.
  std::vector<std::string> Replaced;
  // Why the file could not be read (the file and the system's reason); empty
  // when it was read or does not exist. Every key then has its default.
  std::string ReadError;
};

// An integer as the settings store it: optional blanks, an optional sign and
// decimal digits (a whole-valued number such as "185.0" or "185,0" is taken
// too). Nothing when the text is no such number or does not fit.
std::optional<int32_t> ParseSettingInteger(const std::string& Text);
// A number with "." or "," as the decimal separator; nothing when it is not
// a finite number. The same whatever the C library's locale.
std::optional<double> ParseSettingFloat(const std::string& Text);
// The text a whole-valued setting is stored as ("185"); other values in the
// shortest form that reads back equal, with "." ("2.5"), whatever the C
// library's locale.
std::string SettingNumberText(double Value);

// Reads the settings file FileName. Defaults gives the value of each key that
// is missing or unusable (a missing file leaves every key at its default).
// StylesButton must name a collection and TypeButton a type.
THairSettings ReadHairSettings(const std::string& FileName, const THairSettings& Defaults = {});
// The message that names the replaced keys ("" when none).
std::string ReplacedSettingsMessage(const std::string& FileName, const std::vector<std::string>& Replaced);
// The message to show at start for what ReadHairSettings found: the read
// error when the file could not be read (the program starts with the
// default values and keeps the file), else the replaced keys ("" when none).
std::string SettingsMessage(const std::string& FileName, const THairSettings& Settings);
// Writes a complete settings file with these values when none exists
// (Version "2012"); an existing file is left alone. True when written.
// Raises the write's error (the file and the cause) when it cannot be.
bool WriteDefaultSettingsFile(const std::string& FileName, const THairSettings& Values);
// At every start: writes the settings file with Values when it is missing
// (a first start, or a start after one that could not write it: a full
// disk). "" when the file exists or was written; otherwise the message to
// show, with the cause; the program then starts with the defaults.
std::string EnsureSettingsFile(const std::string& FileName, const THairSettings& Values);

}  // namespace hair
