// File-name, file-existence and temporary-name helpers of the image model,
// the URL-type probe, folder listings one name at a time (TIEDirContent), a
// list of strings (TIEWideStrings), list copying and the clipboard helpers.
//
// Names are UTF-8 and use "/"; the name-parsing helpers also take "\" as a
// separator so that names stored by older files still parse. The "W" and "A"
// variants of a routine take the same UTF-8 text and give the same result.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/lists.h"
#include "platform/core/object.h"

namespace ie {
using namespace plat;

// Process-wide settings of the input/output layer read here. IETemporaryPath:
// the folder of temporary files, ending with "/"; empty means the system's
// temporary folder. IEUseRTLFileExists chose between two existence probes
// that are the same test on this system; it is kept for callers that set it.
extern std::string IETemporaryPath;
extern bool IEUseRTLFileExists;

// The extension of the lower-cased name, from its last "." (the search stops
// at a separator), with its dot when WithDot.
std::string IEExtractFileExt(const std::string& FileName, bool WithDot);
std::string IEExtractFileExtA(const std::string& FileName, bool WithDot);
std::string IEExtractFileExtW(const std::string& FileName, bool WithDot);

// True when the extension of FileName (with its dot, at least 2 characters)
// ends an entry of List, a ";"-separated list such as "*.jpg;*.jpeg". Case is
// ignored.
bool IEFileExtInList(const std::string& FileName, const std::string& List);

// The folder part up to and including the last separator, and the name after it.
std::string IEExtractFilePathW(const std::string& FileName);
std::string IEExtractFileNameW(const std::string& FileName);

// True when FileName names something that exists and is not a folder.
bool IEFileExists(const std::string& FileName);
bool IEFileExistsW(const std::string& FileName);

// 1 for "http://", 2 for "https://", 3 for "ftp://" (any case), else 0.
int32_t IEGetURLTypeA(const std::string& URL);
int32_t IEGetURLTypeW(const std::string& URL);

// Creates a new empty file Folder + Prefix + "-" + 8 upper-case hexadecimal
// digits + "." + Extension (mode 0600) and returns its name in FileName. The
// file is created exclusively, so a name that exists, or a link planted under
// it, is never reused: another name is drawn instead. Folder is used as it is
// and must end with "/". The caller owns the file and deletes it. Raises
// EFCreateError when the folder does not take new files.
void IEGetTempFileNameIn(const std::string& Prefix, const std::string& Folder, std::string& FileName,
                         const std::string& Extension = "tmp");
// The same with Prefix "ietemp" in IETemporaryPath, or the system's
// temporary folder when that is empty.
void IEGetTempFileName(std::string& FileName);

// A list of strings addressed by index. Bad indexes raise EListError.
class TIEWideStrings : public TObject {
 public:
  TIEWideStrings() = default;
  ~TIEWideStrings() override = default;
  int32_t Add(const std::string& S);
  std::string GetString(int32_t idx) const;
  void SetString(int32_t idx, const std::string& S);
  int32_t Count() const { return static_cast<int32_t>(fStrings.size()); }
  void Clear() { fStrings.clear(); }

 private:
  void Check(int32_t idx) const;
  std::vector<std::string> fStrings;
};

// Dest gets Source's count and items.
void IECopyList(const TList* Source, TList* Dest);

// The entries of a folder that match a wildcard pattern, one name a call.
// The pattern is a folder, a separator and a mask ("photos/*.*"; "*.*"
// matches every name, case is ignored); without a separator the mask applies
// to the current folder. Entries come sorted by name, without "." and "..".
class TIEDirContent : public TObject {
 public:
  explicit TIEDirContent(const std::string& dir);
  ~TIEDirContent() override = default;
  // Moves to the next entry that is a file (when getFiles) or a folder (when
  // getDirs), stores its name and returns true; false at the end.
  bool getItem(std::string& filename, bool getFiles, bool getDirs);

 private:
  struct Entry {
    std::string Name;
    bool IsDir;
  };
  std::vector<Entry> fEntries;
  size_t fNext = 0;
};

// Clipboard helpers over the platform clipboard. IEOpenClipboard opens it
// (it always succeeds); close it with plat::CloseClipboard.
bool IEOpenClipboard();
// Every clipboard format with a registered name, the name as the entry and
// the format id as its object.
std::unique_ptr<TStringList> IEGetClipboardFormatNames();
// The id of the format named Name (case ignored), 0 when there is none.
uint32_t IEFindClipboardFormat(const std::string& Name);

}  // namespace ie
