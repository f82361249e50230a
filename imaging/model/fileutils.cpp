/*
 * Parses file names and URLs, reserves temporary files, lists folders and looks up clipboard
 * formats. The name routines and the folder listing share one rule for where a name starts, so
 * they split a path at the same place. IETemporaryPath is read on each call for a temporary name,
 * so a change takes effect from the next file. A folder listing is read whole when its object is
 * built and then handed out by a cursor, while a format lookup builds the name list anew each
 * time.
 */
#include "imaging/model/fileutils.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "imaging/model/strutils.h"
#include "platform/core/exceptions.h"
#include "platform/core/files.h"
#include "platform/core/sysutils.h"
#include "platform/services/clipboard.h"
#include "platform/core/syscalls.h"

namespace ie {

std::string IETemporaryPath;
bool IEUseRTLFileExists = false;

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The index just after the last separator (0 when there is none).
size_t NameStart(const std::string& FileName) {
  // The index stays one past the character tested, so the unsigned counter ends at 0 without
  // wrapping. For "a/b.c" the result is 2.
  for (size_t i = FileName.size(); i > 0; --i)
    if (IsSeparator(FileName[i - 1])) return i;
  return 0;
}

// The distribution includes both ends, hence limit - 1. The limit must be at least 1, since 0
// would wrap to the largest uint32_t.
uint32_t RandomBelow(uint32_t limit) {
  thread_local std::mt19937 engine{std::random_device{}()};
  return std::uniform_int_distribution<uint32_t>(0, limit - 1)(engine);
}

}  // namespace

std::string IEExtractFileExt(const std::string& FileName, bool WithDot) {
  const std::string name = IELowerCaseA(FileName);
  const size_t start = NameStart(name);
  const size_t dot = name.rfind('.');
  // A dot before the name belongs to a folder: in "photos.old/readme" the dot is at 6 and the name
  // starts at 11, so there is no extension. A leading dot does count, so ".profile" is its own
  // extension.
  if (dot == std::string::npos || dot < start) return std::string();
  return name.substr(WithDot ? dot : dot + 1);
}

std::string IEExtractFileExtA(const std::string& FileName, bool WithDot) { return IEExtractFileExt(FileName, WithDot); }
std::string IEExtractFileExtW(const std::string& FileName, bool WithDot) { return IEExtractFileExt(FileName, WithDot); }

bool IEFileExtInList(const std::string& FileName, const std::string& List) {
  const std::string ext = IEExtractFileExt(FileName, true);
  // An empty extension would search for ";" alone, which the list with its added ";" always
  // contains.
  if (ext.size() < 2) return false;
  // The ";" added to both sides makes the match end where an entry ends: ".JP;" is not found in
  // "*.JPG;", yet the last entry still matches.
  return IEPosA(IEUpperCaseA(ext) + ";", IEUpperCaseA(List) + ";") > 0;
}

std::string IEExtractFilePathW(const std::string& FileName) { return FileName.substr(0, NameStart(FileName)); }

std::string IEExtractFileNameW(const std::string& FileName) { return FileName.substr(NameStart(FileName)); }

bool IEFileExists(const std::string& FileName) { return FileExists(FileName); }

bool IEFileExistsW(const std::string& FileName) { return IEFileExists(FileName); }

int32_t IEGetURLTypeA(const std::string& URL) {
  const std::string s = IELowerCaseA(URL);
  if (s.starts_with("http://")) return 1;
  if (s.starts_with("https://")) return 2;
  if (s.starts_with("ftp://")) return 3;
  return 0;
}

int32_t IEGetURLTypeW(const std::string& URL) { return IEGetURLTypeA(URL); }

void IEGetTempFileNameIn(const std::string& Prefix, const std::string& Folder, std::string& FileName,
                         const std::string& Extension) {
  // Creating the file exclusively is the existence test: no other process can
  // slip a file or a link in between.
  constexpr int kAttempts = 1000;
  for (int attempt = 0;; ++attempt) {
    char digits[9];
    // Padding with zeros keeps the length fixed: 255 becomes "000000FF", which with its terminator
    // fills the nine bytes.
    std::snprintf(digits, sizeof digits, "%.8X", RandomBelow(0x7FFFFFFF));
    const std::string name = Folder + Prefix + "-" + digits + "." + Extension;
    const int fd = sys::Open(name, O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      // Only the name is handed back, so the descriptor is closed here; the empty file stays and
      // keeps the name taken.
      sys::Close(fd);
      FileName = name;
      return;
    }
    // Saved at once, because the calls that build the message could change errno.
    const int error = errno;
    // Only a name already taken is worth another draw; other errors throw at once, and so does the
    // thousandth collision. FileName is then left unchanged.
    if (error != EEXIST || attempt + 1 >= kAttempts)
      throw EFCreateError(Format(msg::FCreateError, {name, SysErrorMessage(error)}));
  }
}

void IEGetTempFileName(std::string& FileName) {
  IEGetTempFileNameIn("ietemp", IETemporaryPath.empty() ? GetTempPath() : IETemporaryPath, FileName);
}

// ---------------------------------------------------------------------------

void TIEWideStrings::Check(int32_t idx) const {
  if (idx < 0 || idx >= Count()) throw EListError(Format(msg::ListIndexError, {idx}));
}

int32_t TIEWideStrings::Add(const std::string& S) {
  fStrings.push_back(S);
  return Count() - 1;
}

std::string TIEWideStrings::GetString(int32_t idx) const {
  Check(idx);
  return fStrings[static_cast<size_t>(idx)];
}

void TIEWideStrings::SetString(int32_t idx, const std::string& S) {
  Check(idx);
  fStrings[static_cast<size_t>(idx)] = S;
}

void IECopyList(const TList* Source, TList* Dest) {
  Dest->SetCount(Source->Count());
  for (int i = 0; i < Source->Count(); ++i) Dest->SetItems(i, Source->Items(i));
}

// ---------------------------------------------------------------------------

TIEDirContent::TIEDirContent(const std::string& dir) {
  const size_t start = NameStart(dir);
  const std::string mask = dir.substr(start);
  // A pattern that ends with a separator has no mask and gives an empty listing.
  if (mask.empty()) return;
  const std::string folder = start == 0 ? std::string(".") : dir.substr(0, start);
  for (const TSearchRec& rec : ListFolder(folder, mask, faAnyFile))
    fEntries.push_back({rec.Name, (rec.Attr & faDirectory) != 0});
}

// Entries passed over by the flags are consumed too, so a later call with other flags does not
// return to them. At the end filename keeps its old value.
bool TIEDirContent::getItem(std::string& filename, bool getFiles, bool getDirs) {
  while (fNext < fEntries.size()) {
    const Entry& e = fEntries[fNext++];
    if ((getFiles && !e.IsDir) || (getDirs && e.IsDir)) {
      filename = e.Name;
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------

// Our clipboard never refuses to open (no other process holds a lock on it),
// so the retries of a locked system clipboard are not needed.
bool IEOpenClipboard() { return OpenClipboard(); }

// The objects in the list are numbers cast to pointers and must never be dereferenced or freed.
std::unique_ptr<TStringList> IEGetClipboardFormatNames() {
  auto names = std::make_unique<TStringList>();
  for (TClipboardFormat f : Clipboard()->Formats()) {
    std::string name = GetClipboardFormatName(f);
    if (name.empty()) continue;  // standard formats have no name
    // The format id travels in the object slot, as callers expect.
    names->AddObject(name, reinterpret_cast<TObject*>(static_cast<uintptr_t>(f)));
  }
  return names;
}

// Formats without a name are left out of the list, so they cannot be found here; of equal names
// the first wins.
uint32_t IEFindClipboardFormat(const std::string& Name) {
  auto names = IEGetClipboardFormatNames();
  for (int i = 0; i < names->Count(); ++i)
    if (SameText(names->Strings(i), Name)) return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(names->Objects(i)));
  return 0;
}

}  // namespace ie
