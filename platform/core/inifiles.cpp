#include "platform/core/inifiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <limits>

#include "platform/core/codepages.h"
#include "platform/core/filequeries.h"
#include "platform/core/files.h"
#include "platform/core/filestreams.h"
#include "platform/core/syscalls.h"

namespace plat {

namespace {

// A carriage return counts as a blank, so a stray one at the end of a line
// (an unterminated last line, mixed line endings) never changes a name or a
// value when the file is written back.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string TrimBlanks(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

bool SameName(const std::string& a, const std::string& b) { return SameFileName(a, b); }

bool ParseInt64(const std::string& text, int64_t& out) {
  std::string s = TrimBlanks(text);
  if (s.empty()) return false;
  size_t i = 0;
  bool neg = false;
  if (s[i] == '+' || s[i] == '-') neg = s[i++] == '-';
  int base = 10;
  if (i < s.size() && s[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= s.size()) return false;
  uint64_t mag = 0;
  auto r = std::from_chars(s.data() + i, s.data() + s.size(), mag, base);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return false;
  if (neg) {
    if (mag > uint64_t(std::numeric_limits<int64_t>::max()) + 1) return false;
    out = mag == uint64_t(std::numeric_limits<int64_t>::max()) + 1 ? std::numeric_limits<int64_t>::min()
                                                                   : -static_cast<int64_t>(mag);
  } else {
    if (mag > uint64_t(std::numeric_limits<int64_t>::max())) return false;
    out = static_cast<int64_t>(mag);
  }
  return true;
}

std::string LowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

bool HasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

}  // namespace

bool TIniFile::Stamp::operator==(const Stamp& o) const {
  // A stamp that could not be taken matches nothing: the file is read again.
  if (error != 0 || o.error != 0) return false;
  if (exists != o.exists) return false;
  if (!exists) return true;
  return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
         mtime.tv_nsec == o.mtime.tv_nsec;
}

TIniFile::TIniFile(const std::string& FileName) : TIniFile(FileName, true) {}

TIniFile::TIniFile(const std::string& FileName, bool AutoSave) : fFileName(FileName), fAutoSave(AutoSave) { Load(); }

TIniFile::Line TIniFile::ParseLine(std::string text) {
  Line l;
  l.text = std::move(text);
  const std::string& t = l.text;
  size_t b = 0;
  while (b < t.size() && IsBlank(t[b])) ++b;
  if (b == t.size() || t[b] == ';' || t[b] == '#') return l;  // blank or comment
  if (t[b] == '[') {
    size_t close = t.find(']', b + 1);
    l.kind = Line::kSection;
    l.name = TrimBlanks(t.substr(b + 1, (close == std::string::npos ? t.size() : close) - b - 1));
    return l;
  }
  size_t eq = t.find('=', b);
  if (eq == std::string::npos) return l;
  std::string key = TrimBlanks(t.substr(b, eq - b));
  if (key.empty()) return l;
  l.kind = Line::kKey;
  l.name = std::move(key);
  size_t v = eq + 1;
  while (v < t.size() && IsBlank(t[v])) ++v;
  l.valuePos = v;
  return l;
}

TIniFile::Stamp TIniFile::CurrentStamp() const {
  Stamp s;
  struct stat st {};
  const int found = QueryFileStatus(fFileName, st);
  if (found < 0) {
    s.error = errno;
  } else if (found > 0) {
    s.exists = true;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.size = st.st_size;
    s.mtime = st.st_mtim;
  }
  return s;
}

namespace {

// No settings file is this large: a name that leads to one (a link to a
// disk image) is not read into memory.
constexpr int64_t kMaxSettingsBytes = int64_t{64} << 20;

// The whole of the settings file Name into Data: 0, or the errno of the
// reason it cannot be read (ENOENT: there is none). Opened as every reader
// opens a file: a pipe, a device or a file of /proc is refused without
// waiting (kENotRegularFile).
int ReadSettingsFile(const std::string& Name, std::string& Data) {
  const int fd = OpenWithoutWaiting(Name, O_RDONLY, 0, true);
  if (fd < 0) return errno;
  struct Closer {
    int fd;
    ~Closer() { sys::Close(fd); }
  } closer{fd};
  char buf[65536];
  for (;;) {
    const ssize_t n = sys::ReadSome(fd, buf, sizeof buf);
    if (n < 0) return errno;
    if (n == 0) return 0;
    if (static_cast<int64_t>(Data.size()) + n > kMaxSettingsBytes) return EFBIG;
    Data.append(buf, static_cast<size_t>(n));
  }
}

}  // namespace

void TIniFile::Load() {
  fLines.clear();
  fBom = false;
  fCrLf = false;
  fDirty = false;
  fReadError.clear();
  fReadErrno = 0;
  std::string data;
  // Take the stamp before reading: a change made while reading is then seen
  // as a change by the next Refresh.
  fStamp = CurrentStamp();
  if (!fFileName.empty()) {
    // A file whose attributes cannot be read is not taken for a missing
    // one: it is a file that cannot be read, and is not replaced.
    const int err = fStamp.error != 0 ? fStamp.error : ReadSettingsFile(fFileName, data);
    if (err != 0 && err != ENOENT && err != ENOTDIR) {
      // Not read whole: it reads as empty, and is not replaced by what this
      // object would write.
      data.clear();
      fReadErrno = err;
      fReadError = "Cannot read file \"" + ExpandFileName(fFileName) + "\". " +
                   (err == kENotRegularFile ? std::string(kNotRegularFileText) : SysErrorMessage(err));
    }
  }
  if (data.size() >= 3 && data.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    fBom = true;
    data.erase(0, 3);
  }
  // Older settings files hold Windows-1252 text: take a file that is not
  // UTF-8 as that code page.
  if (!IsValidUtf8(data)) data = AnsiToUtf8(data, 1252);
  fCrLf = data.find("\r\n") != std::string::npos;
  size_t i = 0;
  while (i < data.size()) {
    size_t nl = data.find('\n', i);
    size_t end = nl == std::string::npos ? data.size() : nl;
    std::string text = data.substr(i, end - i);
    if (nl != std::string::npos && !text.empty() && text.back() == '\r') text.pop_back();  // CRLF
    fLines.push_back(ParseLine(std::move(text)));
    i = nl == std::string::npos ? data.size() : nl + 1;
  }
}

void TIniFile::Refresh() {
  if (!fAutoSave || fDirty) return;
  if (!fReadError.empty() || !(CurrentStamp() == fStamp)) Load();
}

void TIniFile::Changed() {
  fDirty = true;
  if (fAutoSave) Save();
}

void TIniFile::Save() {
  if (!fReadError.empty()) {
    // The file holds settings this object could not read: writing would
    // replace them with its own few lines.
    const int err = fReadErrno;
    if (fAutoSave) Load();
    throw EIniFileException("Unable to write to " + fFileName + ". " +
                            (err == kENotRegularFile ? std::string(kNotRegularFileText) : SysErrorMessage(err)));
  }
  std::string out;
  if (fBom) out = "\xEF\xBB\xBF";
  const char* eol = fCrLf ? "\r\n" : "\n";
  for (const Line& l : fLines) {
    out += l.text;
    out += eol;
  }
  try {
    WriteFileAtomic(fFileName, out);
  } catch (const Exception& e) {
    // The change did not reach the file: TIniFile forgets it (the file
    // stays the truth); TMemIniFile keeps it for another UpdateFile.
    if (fAutoSave) Load();
    // The reason is the system's message at the end of the stream error.
    std::string reason = e.Message();
    size_t dot = reason.rfind("\". ");
    reason = dot == std::string::npos ? reason : reason.substr(dot + 3);
    throw EIniFileException("Unable to write to " + fFileName + ". " + reason);
  }
  fDirty = false;
  fStamp = CurrentStamp();
}

std::vector<std::pair<size_t, size_t>> TIniFile::SectionRanges(const std::string& Section) const {
  std::vector<std::pair<size_t, size_t>> out;
  std::string want = TrimBlanks(Section);
  for (size_t i = 0; i < fLines.size(); ++i) {
    if (fLines[i].kind != Line::kSection || !SameName(fLines[i].name, want)) continue;
    size_t e = i + 1;
    while (e < fLines.size() && fLines[e].kind != Line::kSection) ++e;
    out.emplace_back(i + 1, e);
    i = e - 1;
  }
  return out;
}

long TIniFile::FindKey(const std::string& Section, const std::string& Ident) const {
  std::string want = TrimBlanks(Ident);
  for (auto [b, e] : SectionRanges(Section))
    for (size_t i = b; i < e; ++i)
      if (fLines[i].kind == Line::kKey && SameName(fLines[i].name, want)) return static_cast<long>(i);
  return -1;
}

std::string TIniFile::ReadString(const std::string& Section, const std::string& Ident, const std::string& Default) {
  Refresh();
  long i = FindKey(Section, Ident);
  if (i < 0) return Default;
  const Line& l = fLines[static_cast<size_t>(i)];
  return TrimBlanks(l.text.substr(l.valuePos));
}

int64_t TIniFile::ReadInt64(const std::string& Section, const std::string& Ident, int64_t Default) {
  int64_t v = 0;
  return ParseInt64(ReadString(Section, Ident, ""), v) ? v : Default;
}

int32_t TIniFile::ReadInteger(const std::string& Section, const std::string& Ident, int32_t Default) {
  int64_t v = 0;
  if (!ParseInt64(ReadString(Section, Ident, ""), v)) return Default;
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) return Default;
  return static_cast<int32_t>(v);
}

bool TIniFile::ReadBool(const std::string& Section, const std::string& Ident, bool Default) {
  std::string s = ReadString(Section, Ident, "");
  int64_t v = 0;
  if (ParseInt64(s, v)) return v != 0;
  std::string l = LowerAscii(s);
  if (l == "true" || l == "yes" || l == "on") return true;
  if (l == "false" || l == "no" || l == "off") return false;
  return Default;
}

double TIniFile::ReadFloat(const std::string& Section, const std::string& Ident, double Default) {
  std::string s = ReadString(Section, Ident, "");
  if (s.empty()) return Default;
  if (s.find('.') == std::string::npos) {
    size_t comma = s.find(',');
    if (comma != std::string::npos && s.find(',', comma + 1) == std::string::npos) s[comma] = '.';
  }
  size_t start = s[0] == '+' ? 1 : 0;
  double v = 0;
  auto r = std::from_chars(s.data() + start, s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return Default;
  return v;
}

void TIniFile::WriteString(const std::string& Section, const std::string& Ident, const std::string& Value) {
  std::string sec = TrimBlanks(Section);
  std::string key = TrimBlanks(Ident);
  if (sec.empty() || sec.find(']') != std::string::npos || HasLineBreak(sec))
    throw EIniFileException("Invalid INI section name \"" + Section + "\"");
  if (key.empty() || key.find('=') != std::string::npos || HasLineBreak(key) || key[0] == '[' || key[0] == ';' ||
      key[0] == '#')
    throw EIniFileException("Invalid INI key name \"" + Ident + "\"");
  if (HasLineBreak(Value)) throw EIniFileException("An INI value cannot hold a line break (key \"" + Ident + "\")");
  std::string value = TrimBlanks(Value);
  Refresh();
  long i = FindKey(sec, key);
  if (i >= 0) {
    Line& l = fLines[static_cast<size_t>(i)];
    if (TrimBlanks(l.text.substr(l.valuePos)) == value) return;  // nothing changes
    l.text = l.text.substr(0, l.valuePos) + value;
  } else {
    Line nl = ParseLine(key + "=" + value);
    auto ranges = SectionRanges(sec);
    if (!ranges.empty()) {
      auto [b, e] = ranges.front();
      size_t at = b;  // after the header when the section has no key
      for (size_t k = b; k < e; ++k)
        if (fLines[k].kind == Line::kKey) at = k + 1;
      fLines.insert(fLines.begin() + static_cast<long>(at), std::move(nl));
    } else {
      if (!fLines.empty() && !TrimBlanks(fLines.back().text).empty()) fLines.push_back(ParseLine(""));
      fLines.push_back(ParseLine("[" + sec + "]"));
      fLines.push_back(std::move(nl));
    }
  }
  Changed();
}

void TIniFile::WriteInt64(const std::string& Section, const std::string& Ident, int64_t Value) {
  WriteString(Section, Ident, std::to_string(Value));
}

void TIniFile::WriteInteger(const std::string& Section, const std::string& Ident, int32_t Value) {
  WriteString(Section, Ident, std::to_string(Value));
}

void TIniFile::WriteBool(const std::string& Section, const std::string& Ident, bool Value) {
  WriteString(Section, Ident, Value ? "1" : "0");
}

void TIniFile::WriteFloat(const std::string& Section, const std::string& Ident, double Value) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, Value);
  WriteString(Section, Ident, std::string(buf, r.ptr));
}

std::vector<std::string> TIniFile::ReadSection(const std::string& Section) {
  Refresh();
  std::vector<std::string> out;
  for (auto [b, e] : SectionRanges(Section))
    for (size_t i = b; i < e; ++i) {
      if (fLines[i].kind != Line::kKey) continue;
      bool seen = false;
      for (const auto& n : out) seen = seen || SameName(n, fLines[i].name);
      if (!seen) out.push_back(fLines[i].name);
    }
  return out;
}

std::vector<std::string> TIniFile::ReadSections() {
  Refresh();
  std::vector<std::string> out;
  for (const Line& l : fLines) {
    if (l.kind != Line::kSection) continue;
    bool seen = false;
    for (const auto& n : out) seen = seen || SameName(n, l.name);
    if (!seen) out.push_back(l.name);
  }
  return out;
}

std::vector<std::string> TIniFile::ReadSectionValues(const std::string& Section) {
  std::vector<std::string> out;
  for (const std::string& key : ReadSection(Section)) out.push_back(key + "=" + ReadString(Section, key, ""));
  return out;
}

bool TIniFile::SectionExists(const std::string& Section) {
  Refresh();
  return !SectionRanges(Section).empty();
}

bool TIniFile::ValueExists(const std::string& Section, const std::string& Ident) {
  Refresh();
  return FindKey(Section, Ident) >= 0;
}

void TIniFile::EraseSection(const std::string& Section) {
  Refresh();
  auto ranges = SectionRanges(Section);
  if (ranges.empty()) return;
  for (auto it = ranges.rbegin(); it != ranges.rend(); ++it)
    fLines.erase(fLines.begin() + static_cast<long>(it->first - 1), fLines.begin() + static_cast<long>(it->second));
  Changed();
}

void TIniFile::DeleteKey(const std::string& Section, const std::string& Ident) {
  Refresh();
  std::string want = TrimBlanks(Ident);
  auto ranges = SectionRanges(Section);
  bool any = false;
  for (auto it = ranges.rbegin(); it != ranges.rend(); ++it)
    for (size_t i = it->second; i-- > it->first;)
      if (fLines[i].kind == Line::kKey && SameName(fLines[i].name, want)) {
        fLines.erase(fLines.begin() + static_cast<long>(i));
        any = true;
      }
  if (any) Changed();
}

void TIniFile::UpdateFile() {
  if (fDirty) Save();
}

}  // namespace plat
