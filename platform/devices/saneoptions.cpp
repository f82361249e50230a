// SANE's library, its statuses and option access, shared by the WIA scanner
// devices and the TWAIN sources.
#include <sane/saneopts.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/devices/devices.h"
#include "platform/devices/sane_p.h"

namespace plat {

namespace {

// Gives the rest of the program its access to SANE: the lazily loaded library, texts for statuses,
// reading of page data, and access to a scanner's options by name. ReadSaneFrame collects one
// frame from a started scanner, and ReadSanePasses calls it once per colour pass, then weaves the
// planes into one RGB image. The TSaneOptions methods look an option up through Find on each call
// and check its type before they touch its value. The getters and setters return false when an
// option is missing or unsuitable, so a caller can try an option without knowing the scanner.
void FillSane(TLazyLibrary& Lib, TSaneApi& Api) {
  IE_SANE_FUNCS(PLAT_LAZY_RESOLVE)
}

}  // namespace

// The slot is built on the first call and then shared by the whole process. The file name takes
// its number from the SANE headers of the build, so major version 1 asks for libsane.so.1.
TLazyApiSlot<TSaneApi>& SaneLibrary() {
  static TLazyApiSlot<TSaneApi> slot("the scanner library SANE", {"libsane.so." + std::to_string(SANE_CURRENT_MAJOR)},
                                     FillSane);
  return slot;
}

void SetScannerLibraryNamesForTest(std::vector<std::string> Names) { SaneLibrary().SetNamesForTest(std::move(Names)); }

// Source names are free text from the scanner, so this looks for parts of words in any letter
// case: "ADF Duplex" matches, "Flatbed" does not.
bool IsFeederSource(const std::string& Source) {
  std::string s = Source;
  // The unsigned char parameter matters: tolower is undefined for negative values, which bytes
  // above 127 would give where char is signed.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s.find("adf") != std::string::npos || s.find("feeder") != std::string::npos ||
         s.find("automatic") != std::string::npos;
}

bool IsSaneColourMode(const std::string& Mode) { return Mode == SANE_VALUE_SCAN_MODE_COLOR || Mode == "Colour"; }

// Halftone counts as lineart here, so FindMode may return either of them for a lineart request.
bool IsSaneLineartMode(const std::string& Mode) {
  return Mode == SANE_VALUE_SCAN_MODE_LINEART || Mode == SANE_VALUE_SCAN_MODE_HALFTONE;
}

namespace {
// A scanner that answers reads with no data for this long has stopped.
constexpr int32_t kSilenceLimitMs = 60000;
std::atomic<int32_t> gSilenceLimitMs{kSilenceLimitMs};
}  // namespace

void SetScannerSilenceLimitForTest(int32_t Milliseconds) {
  // Zero or a negative value restores the default limit.
  gSilenceLimitMs = Milliseconds > 0 ? Milliseconds : kSilenceLimitMs;
}

int32_t SaneSilenceLimitMs() { return gSilenceLimitMs.load(); }

std::string SaneStatusText(SANE_Status Status) {
  switch (Status) {
    case SANE_STATUS_GOOD: return "the scan succeeded";
    case SANE_STATUS_UNSUPPORTED: return "the scanner does not support the operation";
    case SANE_STATUS_CANCELLED: return "the scan was cancelled";
    case SANE_STATUS_DEVICE_BUSY: return "the scanner is busy";
    case SANE_STATUS_INVAL: return "the scanner sent data that does not fit its description";
    case SANE_STATUS_EOF: return "the page ended";
    case SANE_STATUS_JAMMED: return "the document feeder jammed";
    case SANE_STATUS_NO_DOCS: return "the document feeder is empty";
    case SANE_STATUS_COVER_OPEN: return "the scanner's cover is open";
    case SANE_STATUS_IO_ERROR: return "the scanner failed or stopped answering";
    case SANE_STATUS_NO_MEM: return "the page is too large";
    case SANE_STATUS_ACCESS_DENIED: return "access to the scanner was denied";
    default: return "the scanner reported error " + std::to_string(static_cast<int>(Status));
  }
}

// Appends to Raw until the scanner reports anything but SANE_STATUS_GOOD and returns that status.
// The normal end is therefore SANE_STATUS_EOF, not GOOD. On an error Raw keeps what arrived before
// it.
SANE_Status ReadSaneFrame(TSaneScanner& Scanner, std::vector<uint8_t>& Raw, int64_t Max) {
  std::vector<uint8_t> buffer(64 * 1024);
  const auto limit = std::chrono::milliseconds(gSilenceLimitMs.load());
  auto lastData = std::chrono::steady_clock::now();
  for (;;) {
    SANE_Int got = 0;
    const SANE_Status s = Scanner.Read(buffer, got);
    if (s != SANE_STATUS_GOOD) return s;
    if (got == 0) {
      // Nothing yet: a scanner may pause (warming up, a slow page), but one
      // that sends nothing for a long time has stopped.
      if (std::chrono::steady_clock::now() - lastData > limit) return SANE_STATUS_IO_ERROR;
      // The short sleep keeps a scanner that answers at once with no data from turning this loop
      // into a busy wait.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    lastData = std::chrono::steady_clock::now();
    // Checked before the insert, so this loop never grows Raw beyond Max bytes.
    if (static_cast<int64_t>(Raw.size()) + got > Max) return SANE_STATUS_NO_MEM;
    Raw.insert(Raw.end(), buffer.begin(), buffer.begin() + got);
  }
}

bool IsSaneColourPass(SANE_Frame F) {
  return F == SANE_FRAME_RED || F == SANE_FRAME_GREEN || F == SANE_FRAME_BLUE;
}

// Joins separate red, green and blue frames into interleaved RGB. The first pass must already be
// started and be described by First; later passes are started here. On success Status is
// SANE_STATUS_EOF, as after a plain frame.
bool ReadSanePasses(TSaneScanner& Scanner, const SANE_Parameters& First, std::vector<uint8_t>& Out, int64_t& Lines,
                    int64_t& RowBytes, SANE_Status& Status) {
  // Preset so that the plain "return false" exits below report data that does not fit; failed
  // reads and starts overwrite it.
  Status = SANE_STATUS_INVAL;
  if (First.depth != 8 && First.depth != 16) return false;
  // A line may be longer than its samples (padding) but not shorter: 1000 pixels of 16 bits need
  // at least 2000 bytes. The product is taken in 64 bits so it cannot overflow.
  if (First.pixels_per_line <= 0 || First.bytes_per_line < int64_t{First.pixels_per_line} * (First.depth / 8))
    return false;
  std::vector<uint8_t> planes[3];
  SANE_Parameters p = First;
  for (int pass = 0;; ++pass) {
    // The frame's format picks the plane, so the passes may come in any order.
    const int c = p.format == SANE_FRAME_RED ? 0 : p.format == SANE_FRAME_GREEN ? 1 : p.format == SANE_FRAME_BLUE ? 2 : -1;
    // A plane that already holds data means a colour was sent twice. The sizes must equal the
    // first pass because the weaving below uses one line length and width for all planes.
    if (c < 0 || !planes[c].empty() || p.pixels_per_line != First.pixels_per_line ||
        p.bytes_per_line != First.bytes_per_line || p.depth != First.depth)
      return false;
    // Each plane gets a third of the limit, so the three together stay within kMaxScanBytes.
    const SANE_Status read = ReadSaneFrame(Scanner, planes[c], kMaxScanBytes / 3);
    if (read != SANE_STATUS_EOF) {
      Status = read;
      return false;
    }
    if (planes[c].empty()) return false;
    // If the scanner marks its last frame too early, the missing plane stays empty, Lines becomes
    // 0 below and the call fails.
    if (p.last_frame || pass == 2) break;
    const SANE_Status started = Scanner.Start();
    if (started != SANE_STATUS_GOOD) {
      Status = started;
      return false;
    }
    // Parameters are read after the start because they describe the frame now being sent,
    // including its colour.
    if (Sane().sane_get_parameters(Scanner.Handle(), &p) != SANE_STATUS_GOOD) return false;
  }
  const int64_t line = First.bytes_per_line;
  // SANE gives a negative line count when the height is unknown; the planes' sizes then decide.
  // With 100-byte lines and planes of 3000, 3000 and 2950 bytes, Lines is 29, as an incomplete
  // last line is dropped.
  Lines = First.lines > 0 ? First.lines : INT32_MAX;
  for (const auto& plane : planes) Lines = std::min<int64_t>(Lines, static_cast<int64_t>(plane.size()) / line);
  if (Lines <= 0) return false;
  Status = SANE_STATUS_EOF;
  const int64_t bytes = First.depth / 8;  // a sample's bytes: 1 or 2
  const int64_t width = First.pixels_per_line;
  // Output rows carry no padding: 100 pixels of 16 bits give 600 bytes, whatever the scanner's own
  // line length.
  RowBytes = width * 3 * bytes;
  Out.assign(static_cast<size_t>(Lines * RowBytes), 0);
  for (int64_t y = 0; y < Lines; ++y)
    for (int c = 0; c < 3; ++c) {
      const uint8_t* from = planes[c].data() + y * line;
      uint8_t* to = Out.data() + y * RowBytes + c * bytes;
      // Samples are copied whole, so 16-bit ones keep their byte order. With 8 bits, the green
      // sample of pixel 2 lands at byte 2 * 3 + 1 = 7 of its row.
      for (int64_t x = 0; x < width; ++x, from += bytes, to += 3 * bytes) std::memcpy(to, from, static_cast<size_t>(bytes));
    }
  return true;
}

// An unavailable library, a failed query and no scanners all give an empty list. The names are
// copied out because SANE owns the list and may replace it at the next query.
std::vector<TSaneDeviceName> ListSaneDevices(const TSaneSession& Session) {
  if (!SaneAvailable(Session)) return {};
  const SANE_Device** list = nullptr;
  // SANE_TRUE limits the search to devices attached to this machine.
  if (Sane().sane_get_devices(&list, SANE_TRUE) != SANE_STATUS_GOOD || !list) return {};
  std::vector<TSaneDeviceName> out;
  for (const SANE_Device** d = list; *d; ++d)
    out.push_back({(*d)->name ? (*d)->name : "", (*d)->vendor ? (*d)->vendor : "", (*d)->model ? (*d)->model : ""});
  return out;
}

// Option 0 holds the number of options, itself included, so the search starts at 1. Inactive
// options count as missing. The index is looked up afresh each time, since setting one option can
// activate or deactivate others.
int TSaneOptions::Find(const char* Name) const {
  SANE_Int count = 0;
  if (Sane().sane_control_option(fH, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD) return -1;
  for (SANE_Int i = 1; i < count; ++i) {
    const SANE_Option_Descriptor* d = Sane().sane_get_option_descriptor(fH, i);
    if (d && d->name && std::strcmp(d->name, Name) == 0 && SANE_OPTION_IS_ACTIVE(d->cap)) return i;
  }
  return -1;
}

const SANE_Option_Descriptor* TSaneOptions::Descriptor(const char* Name) const {
  const int i = Find(Name);
  return i < 0 ? nullptr : Sane().sane_get_option_descriptor(fH, i);
}

bool TSaneOptions::Settable(const char* Name) const {
  const SANE_Option_Descriptor* d = Descriptor(Name);
  return d && SANE_OPTION_IS_SETTABLE(d->cap);
}

bool TSaneOptions::GetNumber(const char* Name, double& Value) const {
  const int i = Find(Name);
  const SANE_Option_Descriptor* d = i < 0 ? nullptr : Sane().sane_get_option_descriptor(fH, i);
  if (!d || (d->type != SANE_TYPE_INT && d->type != SANE_TYPE_FIXED) || d->size < static_cast<SANE_Int>(sizeof(SANE_Word)))
    return false;
  // An option may be an array and SANE writes all of it, so the buffer covers the full size, with
  // one word more for a size that is not a multiple of a word. Only the first element is used.
  std::vector<SANE_Word> w(static_cast<size_t>(d->size) / sizeof(SANE_Word) + 1);
  if (Sane().sane_control_option(fH, i, SANE_ACTION_GET_VALUE, w.data(), nullptr) != SANE_STATUS_GOOD) return false;
  // Fixed values have 16 fraction bits: a word of 98304 becomes 1.5.
  Value = d->type == SANE_TYPE_FIXED ? SANE_UNFIX(w[0]) : static_cast<double>(w[0]);
  return true;
}

bool TSaneOptions::GetInt(const char* Name, int32_t& Value) const {
  double v = 0;
  // Written as a negated range test so that a NaN would be refused too; it also keeps the rounded
  // result within int32_t.
  if (!GetNumber(Name, v) || !(v > -2147483648.0 && v < 2147483647.0)) return false;
  Value = static_cast<int32_t>(std::lround(v));
  return true;
}

bool TSaneOptions::SetNumber(const char* Name, double Value) {
  const int i = Find(Name);
  const SANE_Option_Descriptor* d = i < 0 ? nullptr : Sane().sane_get_option_descriptor(fH, i);
  if (!d || !SANE_OPTION_IS_SETTABLE(d->cap) || (d->type != SANE_TYPE_INT && d->type != SANE_TYPE_FIXED)) return false;
  // Keeps the conversion below from overflowing: fixed options take up to 32767, integer ones up
  // to 32767 * 65536 = 2147418112, slightly less than the largest int32_t.
  if (!std::isfinite(Value) || std::fabs(Value) > 32767.0 * (d->type == SANE_TYPE_INT ? 65536.0 : 1.0)) return false;
  SANE_Word w = d->type == SANE_TYPE_FIXED ? SANE_FIX(Value) : static_cast<SANE_Word>(std::lround(Value));
  // The null last argument drops SANE's note that it adjusted the value, so success does not mean
  // the exact value was taken; read it back where that matters.
  return Sane().sane_control_option(fH, i, SANE_ACTION_SET_VALUE, &w, nullptr) == SANE_STATUS_GOOD;
}

bool TSaneOptions::SetInt(const char* Name, int32_t Value) { return SetNumber(Name, static_cast<double>(Value)); }

bool TSaneOptions::GetBool(const char* Name, bool& Value) const {
  const int i = Find(Name);
  const SANE_Option_Descriptor* d = i < 0 ? nullptr : Sane().sane_get_option_descriptor(fH, i);
  if (!d || d->type != SANE_TYPE_BOOL) return false;
  SANE_Word w = 0;
  if (Sane().sane_control_option(fH, i, SANE_ACTION_GET_VALUE, &w, nullptr) != SANE_STATUS_GOOD) return false;
  Value = w != 0;
  return true;
}

bool TSaneOptions::SetBool(const char* Name, bool Value) {
  const int i = Find(Name);
  const SANE_Option_Descriptor* d = i < 0 ? nullptr : Sane().sane_get_option_descriptor(fH, i);
  if (!d || d->type != SANE_TYPE_BOOL || !SANE_OPTION_IS_SETTABLE(d->cap)) return false;
  SANE_Word w = Value ? SANE_TRUE : SANE_FALSE;
  return Sane().sane_control_option(fH, i, SANE_ACTION_SET_VALUE, &w, nullptr) == SANE_STATUS_GOOD;
}

bool TSaneOptions::GetString(const char* Name, std::string& Value) const {
  const int i = Find(Name);
  const SANE_Option_Descriptor* d = i < 0 ? nullptr : Sane().sane_get_option_descriptor(fH, i);
  if (!d || d->type != SANE_TYPE_STRING || d->size <= 0) return false;
  // The extra zero byte ends the string even if the scanner fills all of the option's size.
  std::vector<char> s(static_cast<size_t>(d->size) + 1, 0);
  if (Sane().sane_control_option(fH, i, SANE_ACTION_GET_VALUE, s.data(), nullptr) != SANE_STATUS_GOOD) return false;
  Value = s.data();
  return true;
}

bool TSaneOptions::SetString(const char* Name, const char* Value) {
  const int i = Find(Name);
  const SANE_Option_Descriptor* d = i < 0 ? nullptr : Sane().sane_get_option_descriptor(fH, i);
  if (!d || d->type != SANE_TYPE_STRING || !SANE_OPTION_IS_SETTABLE(d->cap)) return false;
  // At least the option's full size, zero-filled, because a driver may read that many bytes:
  // "Gray" for a 32-byte option is followed by 28 zeros.
  std::vector<char> s(std::max<size_t>(static_cast<size_t>(std::max<SANE_Int>(d->size, 0)), std::strlen(Value) + 1), 0);
  std::memcpy(s.data(), Value, std::strlen(Value));
  return Sane().sane_control_option(fH, i, SANE_ACTION_SET_VALUE, s.data(), nullptr) == SANE_STATUS_GOOD;
}

std::vector<std::string> TSaneOptions::StringList(const char* Name) const {
  const SANE_Option_Descriptor* d = Descriptor(Name);
  std::vector<std::string> out;
  if (!d || d->constraint_type != SANE_CONSTRAINT_STRING_LIST || !d->constraint.string_list) return out;
  // The list ends with a null pointer; the cap of 256 entries bounds the walk.
  for (const SANE_String_Const* s = d->constraint.string_list; *s && out.size() < 256; ++s) out.emplace_back(*s);
  return out;
}

// Sets the first listed source of the wanted kind: of "Flatbed", "ADF Front" and "ADF Duplex", a
// feeder request takes "ADF Front". Returns false when none fits or the scanner lists no sources.
bool TSaneOptions::SelectSource(bool Feeder) {
  for (const std::string& s : StringList(SANE_NAME_SCAN_SOURCE))
    if (IsFeederSource(s) == Feeder) return SetString(SANE_NAME_SCAN_SOURCE, s.c_str());
  return false;
}

// Returns the scanner's own spelling, ready for SetString. With both flags set, whichever matching
// mode is listed first wins; with neither, only the standard gray name matches. Empty when nothing
// fits.
std::string TSaneOptions::FindMode(bool Colour, bool Lineart) const {
  for (const std::string& m : StringList(SANE_NAME_SCAN_MODE))
    if ((Colour && IsSaneColourMode(m)) || (Lineart && IsSaneLineartMode(m)) ||
        (!Colour && !Lineart && m == SANE_VALUE_SCAN_MODE_GRAY))
      return m;
  return {};
}

}  // namespace plat
