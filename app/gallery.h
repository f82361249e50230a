// The gallery record's parts that do not need a window: the record stamp,
// the hidden text written into the record's picture and its parsing, and the
// check of a person folder's name.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>

namespace hair {

// Seconds since 1970-01-01 00:00 local time for the moment T (the local
// date and time read as if it were UTC).
int64_t LocalUnixSeconds(std::time_t T);
// The clock the gallery takes its record stamps from (LocalUnixSeconds of
// now unless a test installs another); nullptr restores the real one.
void SetGalleryClock(std::function<int64_t()> Clock);
int64_t GalleryClockNow();

// A zoom factor as text: general format, up to 15 significant digits, "."
// as decimal point whatever the locale.
std::string ZoomText(double Zoom);
// The record picture's hidden text: zoom W "." zoom H "-" width "*" height
// "$" photo file name.
std::string BuildHiddenText(double PercW, double PercH, int32_t StyleW, int32_t StyleH, const std::string& PhotoName);

struct THiddenRecord {
  // The zoom factors when the text decides them (std::nullopt when the
  // zoom part is ambiguous, "1.5.2" with "." decimals, and must be taken
  // from the restored style layer).
  std::optional<double> PercW, PercH;
  int32_t StyleW = 0, StyleH = 0;
  std::string PhotoName;
};
// Parses a hidden text by the first "-", "*" and "$"; the zoom part accepts
// "." or "," as decimal separator. Nothing when the text is damaged (a
// separator missing, a size that is not a whole number, a zoom that is not
// a positive number). A file name that is not UTF-8 is read as
// Windows-1252.
std::optional<THiddenRecord> ParseHiddenText(const std::string& Text);

// Whether Name can be a person's folder directly below "Gallery": not
// empty, not "." or "..", no leading dot, no "/", "\\", ":" or control
// characters. Name is taken as already trimmed.
bool IsSafePersonName(const std::string& Name);

}  // namespace hair
