// The gallery's record stamps, the hidden text of a record's picture and
// the check of person folder names: nothing here needs a window, so the
// fuzz target builds this file on its own.
#include <charconv>
#include <vector>

#include "app/gallery.h"
#include "platform/core/codepages.h"

namespace hair {

int64_t LocalUnixSeconds(std::time_t T) {
  std::tm local{};
  localtime_r(&T, &local);
  return static_cast<int64_t>(timegm(&local));
}

namespace {

std::function<int64_t()>& ClockHook() {
  static std::function<int64_t()> clock;
  return clock;
}

// A zoom factor between 0.0001 and 1000000 with "." or "," as decimal
// point, the whole text consumed (so its text never needs an exponent,
// whose "-" would be taken for a separator).
std::optional<double> ParseZoom(std::string Text) {
  for (char& c : Text)
    if (c == ',') c = '.';
  if (Text.empty()) return std::nullopt;
  double v = 0;
  const auto [end, ec] = std::from_chars(Text.data(), Text.data() + Text.size(), v);
  if (ec != std::errc() || end != Text.data() + Text.size() || !(v >= 1e-4) || v > 1e6) return std::nullopt;
  return v;
}

// A whole number, 0 included (a record made before any style was shown).
std::optional<int32_t> ParseSize(const std::string& Text) {
  int32_t v = 0;
  const auto [end, ec] = std::from_chars(Text.data(), Text.data() + Text.size(), v);
  if (Text.empty() || ec != std::errc() || end != Text.data() + Text.size() || v < 0) return std::nullopt;
  return v;
}

}  // namespace

void SetGalleryClock(std::function<int64_t()> Clock) { ClockHook() = std::move(Clock); }

int64_t GalleryClockNow() {
  if (ClockHook()) return ClockHook()();
  return LocalUnixSeconds(std::time(nullptr));
}

std::string ZoomText(double Zoom) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, Zoom, std::chars_format::general, 15);
  return std::string(buf, r.ptr);
}

std::string BuildHiddenText(double PercW, double PercH, int32_t StyleW, int32_t StyleH, const std::string& PhotoName) {
  return ZoomText(PercW) + "." + ZoomText(PercH) + "-" + std::to_string(StyleW) + "*" + std::to_string(StyleH) + "$" +
         PhotoName;
}

std::optional<THiddenRecord> ParseHiddenText(const std::string& Text) {
  const size_t dash = Text.find('-');
  if (dash == std::string::npos) return std::nullopt;
  const size_t star = Text.find('*', dash + 1);
  if (star == std::string::npos) return std::nullopt;
  const size_t dollar = Text.find('$', star + 1);
  if (dollar == std::string::npos) return std::nullopt;
  THiddenRecord r;
  const auto w = ParseSize(Text.substr(dash + 1, star - dash - 1));
  const auto h = ParseSize(Text.substr(star + 1, dollar - star - 1));
  if (!w || !h) return std::nullopt;
  r.StyleW = *w;
  r.StyleH = *h;
  // File names are written as UTF-8; older records in the 8-bit code page
  // are read as Windows-1252.
  r.PhotoName = Text.substr(dollar + 1);
  if (!plat::IsValidUtf8(r.PhotoName)) r.PhotoName = plat::AnsiToUtf8(r.PhotoName);

  // The zoom part: two numbers joined by ".". With "," decimals (or whole
  // numbers) there is one "."; with "." decimals there are three when both
  // are fractional, and two when one is: then the text alone cannot tell
  // which, and the caller takes the factors from the style layer.
  const std::string zoom = Text.substr(0, dash);
  std::vector<size_t> dots;
  for (size_t i = 0; i < zoom.size(); ++i)
    if (zoom[i] == '.') dots.push_back(i);
  size_t split = std::string::npos;
  if (dots.size() == 1) split = dots[0];
  if (dots.size() == 3) split = dots[1];
  if (dots.size() == 2) {
    // Each reading must at least give two numbers.
    const bool first = ParseZoom(zoom.substr(0, dots[1])) && ParseZoom(zoom.substr(dots[1] + 1));
    const bool second = ParseZoom(zoom.substr(0, dots[0])) && ParseZoom(zoom.substr(dots[0] + 1));
    if (!first && !second) return std::nullopt;
    if (first != second) split = first ? dots[1] : dots[0];
    if (split == std::string::npos) return r;  // ambiguous: both readings parse
  }
  if (split == std::string::npos) return std::nullopt;
  r.PercW = ParseZoom(zoom.substr(0, split));
  r.PercH = ParseZoom(zoom.substr(split + 1));
  if (!r.PercW || !r.PercH) return std::nullopt;
  return r;
}

bool IsSafePersonName(const std::string& Name) {
  if (Name.empty() || Name == "." || Name == ".." || Name[0] == '.') return false;
  for (unsigned char c : Name)
    if (c < 0x20 || c == 0x7f || c == '/' || c == '\\' || c == ':') return false;
  return true;
}

}  // namespace hair
