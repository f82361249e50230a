// The clipboard: formats by number (standard ones and formats registered by
// name), data as bytes per format, text, and device-independent bitmaps.
//
// It stands on the system clipboard through Qt, so other programs see what we
// put there and we see theirs:
//   CF_TEXT, CF_UNICODETEXT, CF_OEMTEXT  text/plain (our bytes: UTF-8, no NUL)
//   CF_DIB, CF_BITMAP, CF_DIBV5        an image: other programs get PNG/BMP;
//                                      our own readers get the packed DIB
//                                      bytes back exactly as they were set
//   "PNG" (registered)                 image/png
//   a registered name with a "/"       that MIME type itself ("text/html")
//   any other registered name N        application/x-qt-windows-mime;value="N"
//   other standard formats             application/x-plat-clipboard;format=<n>
// A MIME type of another program that maps to none of these shows up as a
// registered format named by the MIME type.
//
// Opening always succeeds (the system has no clipboard lock to wait for).
// Inside Open/Close the first SetAsBytes empties the clipboard and later ones
// add to it; the data reaches the system clipboard at the last Close.
// Outside Open every call opens and closes on its own. GUI thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/exceptions.h"

namespace plat {

class TBitmap;

using TClipboardFormat = uint32_t;

inline constexpr TClipboardFormat CF_TEXT = 1;
inline constexpr TClipboardFormat CF_BITMAP = 2;
inline constexpr TClipboardFormat CF_METAFILEPICT = 3;
inline constexpr TClipboardFormat CF_OEMTEXT = 7;
inline constexpr TClipboardFormat CF_DIB = 8;
inline constexpr TClipboardFormat CF_UNICODETEXT = 13;
inline constexpr TClipboardFormat CF_ENHMETAFILE = 14;
inline constexpr TClipboardFormat CF_DIBV5 = 17;
// Registered formats are numbered from here, in order of registration.
inline constexpr TClipboardFormat CF_FIRSTREGISTERED = 0xC000;

class EClipboardException : public Exception {
 public:
  using Exception::Exception;
};

// The number of the format named Name, registering it when it is new.
// Names compare without regard to case; the same name always gives the same
// number in a process. An empty name raises EClipboardException.
TClipboardFormat RegisterClipboardFormat(const std::string& Name);
// The registered name of Format ("" for standard or unknown formats).
std::string GetClipboardFormatName(TClipboardFormat Format);

class TClipboard {
 public:
  TClipboard();
  ~TClipboard();

  // Nested opens count; Close commits the changes at the last one.
  void Open();
  void Close();
  bool IsOpen() const { return fOpenCount > 0; }
  // Empties the clipboard.
  void Clear();

  // The formats now on the clipboard, in the order the owner gave them;
  // standard formats the data also answers (text as CF_TEXT and
  // CF_UNICODETEXT, images as CF_DIB and CF_BITMAP) follow their source.
  std::vector<TClipboardFormat> Formats();
  int32_t FormatCount() { return static_cast<int32_t>(Formats().size()); }
  bool HasFormat(TClipboardFormat Format);

  // The bytes of Format, or nothing when it is not there. CF_BITMAP and
  // CF_DIBV5 answer the packed DIB as CF_DIB does.
  std::optional<std::vector<uint8_t>> GetAsBytes(TClipboardFormat Format);
  // Adds (or replaces) Format. CF_DIB data must be a valid packed DIB
  // (EClipboardException otherwise); text formats take UTF-8.
  void SetAsBytes(TClipboardFormat Format, const std::vector<uint8_t>& Data);

  // Text (UTF-8): "" when the clipboard holds none.
  std::string AsText();
  void SetAsText(const std::string& Text);

  // The picture as a bitmap (false when there is none), and placing one
  // (as CF_DIB).
  bool GetBitmap(TBitmap& Bitmap);
  void SetBitmap(const TBitmap& Bitmap);

 private:
  struct Impl;
  void BeginChange();
  void Commit();
  std::unique_ptr<Impl> fImpl;
  int32_t fOpenCount = 0;
};

// The process's clipboard.
TClipboard* Clipboard();

// The same services in the shape of the system calls. OpenClipboard always
// succeeds; SetClipboardData replaces that format's data (after
// EmptyClipboard inside an open clipboard), GetClipboardData copies it out.
bool OpenClipboard();
bool CloseClipboard();
bool EmptyClipboard();
bool IsClipboardFormatAvailable(TClipboardFormat Format);
// The format after Format on the clipboard (0 starts; 0 at the end).
TClipboardFormat EnumClipboardFormats(TClipboardFormat Format);
int32_t CountClipboardFormats();
std::optional<std::vector<uint8_t>> GetClipboardData(TClipboardFormat Format);
bool SetClipboardData(TClipboardFormat Format, const std::vector<uint8_t>& Data);

}  // namespace plat
