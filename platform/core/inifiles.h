// INI files in the platform's format: [Section] lines and Key=Value lines,
// section and key names compared without regard to case. See
// docs/architecture/platform-core-files.md for the exact rules.
//
// TIniFile writes every change to the file at once; TMemIniFile keeps its
// changes until UpdateFile. Both rewrite the file atomically (a temporary
// name in the same folder, then a rename), change only the lines they must,
// and keep everything else of the file: other sections, comments, blank
// lines, key order, the line ending style and a UTF-8 byte-order mark.
#pragma once

#include <sys/types.h>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "platform/core/exceptions.h"
#include "platform/core/object.h"

namespace plat {

// Raised when the file cannot be written, or a name or value cannot be
// stored in the format (a key with "=", a line break, an empty name...).
class EIniFileException : public Exception {
 public:
  using Exception::Exception;
};

class TIniFile : public TObject {
 public:
  // Reads FileName when it exists; a missing file reads as empty (every
  // read gives its default) and is created by the first write. A file that
  // cannot be read whole (a read error, no permission, a pipe or a device,
  // a file of /proc, one too large for a settings file) reads as empty too,
  // without waiting, but is not replaced: writes raise EIniFileException
  // with the reason it could not be read (ReadError), so that the settings
  // it holds are not lost. TIniFile tries to read it again before each
  // operation.
  explicit TIniFile(const std::string& FileName);
  ~TIniFile() override = default;

  const std::string& FileName() const { return fFileName; }
  // Why the file could not be read at the last reading ("Cannot read file
  // "<name>". <reason>"); empty when it was read or does not exist.
  const std::string& ReadError() const { return fReadError; }

  // The value of Ident in Section with the blanks around it removed, or
  // Default when there is no such key. Only the first "=" of a line splits
  // it, so a value may hold "=".
  std::string ReadString(const std::string& Section, const std::string& Ident, const std::string& Default);
  // Decimal, or hexadecimal after "$" or "0x", with an optional sign; Default
  // when the key is missing, the text is not such a number or it does not fit.
  int32_t ReadInteger(const std::string& Section, const std::string& Ident, int32_t Default);
  int64_t ReadInt64(const std::string& Section, const std::string& Ident, int64_t Default);
  // An integer (not 0 is true) or true/false, yes/no, on/off; else Default.
  bool ReadBool(const std::string& Section, const std::string& Ident, bool Default);
  // A number in the C locale's notation, taking "," for the decimal point
  // when the text has no "."; Default when it is not a number.
  double ReadFloat(const std::string& Section, const std::string& Ident, double Default);

  // Sets Ident in Section to Value: the key's line is changed in place; a new
  // key goes after the last key of its section; a new section goes at the
  // end of the file after a blank line. Raises EIniFileException.
  void WriteString(const std::string& Section, const std::string& Ident, const std::string& Value);
  void WriteInteger(const std::string& Section, const std::string& Ident, int32_t Value);
  void WriteInt64(const std::string& Section, const std::string& Ident, int64_t Value);
  // Writes "1" or "0".
  void WriteBool(const std::string& Section, const std::string& Ident, bool Value);
  // The shortest text that reads back as the same double, in the C locale.
  void WriteFloat(const std::string& Section, const std::string& Ident, double Value);

  // The key names of Section, in file order, each once.
  std::vector<std::string> ReadSection(const std::string& Section);
  // The section names, in file order, each once (as first spelt).
  std::vector<std::string> ReadSections();
  // "Key=Value" for each key of Section, in file order.
  std::vector<std::string> ReadSectionValues(const std::string& Section);
  // True when the file has a [Section] line (even with no keys under it).
  bool SectionExists(const std::string& Section);
  bool ValueExists(const std::string& Section, const std::string& Ident);
  // Removes the section: its header and every line up to the next section.
  void EraseSection(const std::string& Section);
  // Removes the key's line (every one, where the key is repeated).
  void DeleteKey(const std::string& Section, const std::string& Ident);

  // Writes pending changes to the file (TMemIniFile; TIniFile has none).
  // Raises EIniFileException "Unable to write to <file>. <reason>".
  void UpdateFile();

 protected:
  TIniFile(const std::string& FileName, bool AutoSave);

 private:
  struct Line {
    std::string text;  // as in the file, without the line ending
    enum Kind : uint8_t { kOther, kSection, kKey } kind = kOther;
    std::string name;     // section or key name, blanks removed
    size_t valuePos = 0;  // kKey: where the value starts in text
  };
  struct Stamp {
    int error = 0;  // the errno of a query that failed (the file is read again)
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    bool operator==(const Stamp& o) const;
  };

  static Line ParseLine(std::string text);
  Stamp CurrentStamp() const;
  void Load();
  // Re-reads the file when someone replaced or changed it since it was read,
  // unless there are changes not yet written.
  void Refresh();
  void Changed();
  void Save();
  // Index of the first key line of Ident in Section, or -1.
  long FindKey(const std::string& Section, const std::string& Ident) const;
  // [begin, end) line ranges of the bodies of every section named Section.
  std::vector<std::pair<size_t, size_t>> SectionRanges(const std::string& Section) const;

  std::string fFileName;
  bool fAutoSave = true;
  bool fDirty = false;
  std::string fReadError;  // why the file could not be read
  int fReadErrno = 0;
  bool fBom = false;
  bool fCrLf = false;
  Stamp fStamp;
  std::vector<Line> fLines;
};

// An INI file whose changes stay in memory until UpdateFile (freeing it
// without UpdateFile drops them). It reads the file once.
class TMemIniFile : public TIniFile {
 public:
  explicit TMemIniFile(const std::string& FileName) : TIniFile(FileName, false) {}
};

}  // namespace plat
