// The texts and rules of the image file dialogs that need no window: the
// filter built from the format registry, the filter entry of an extension,
// the names typed into the name box, the picture and info panel texts, and
// the size of the full-size preview window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/model/messages.h"

namespace ie {

class TIOParamsVals;

// The filter of the open dialog (SaveForm false) or of the save dialog, as
// "description|patterns" pairs separated by "|".
//  Open: the all-patterns entry (word 131, "Common Graphic Files", with the
//  first extension of every built-in readable format), "All Files (*.*)",
//  JPEG, the other readable formats in registry order, with ShowAVI the AVI
//  (word 125), MPEG and WMV entries, then ExtendedFilters.
//  Save: the writable formats, JPEG first, with ShowAVI the AVI entry, then
//  ExtendedFilters; no all-patterns and no "All Files" entry.
// ExtendedFilters is itself "description|patterns|..."; its patterns join
// the all-patterns list as well.
std::string IEBuildStrFilter(bool SaveForm, bool ShowAVI, const std::string& ExtendedFilters,
                             TMsgLanguage Language);
// The patterns of the N-th (1-based) pair of Filter; empty past the end.
std::string IEFilterPattern(const std::string& Filter, int32_t N);
// The 1-based entry of Filter whose patterns hold the extension Ext (with
// its dot, any case): found by text, as the third occurrence in an open
// filter (the first two stand in the all-patterns entry) when there is one,
// else the first. 1 when the extension is not in the filter.
int32_t IEFilterIndexOfExt(const std::string& Filter, const std::string& Ext, bool OpenForm);
// The entry of the first extension of file type FileType; 0 for a type with
// no extension.
int32_t IEFilterIndexOfType(const std::string& Filter, int32_t FileType, bool OpenForm);

// The names typed into the name box: several names in double quotes
// ("a.jpg" "b.jpg") with multi-select, else the text itself (trimmed). An
// unclosed quote ends the text.
std::vector<std::string> IESplitTypedNames(const std::string& Typed);
// The first typed name when the name box starts with a double quote, else
// empty: the file the preview shows while several are typed.
std::string IEFirstQuotedName(const std::string& Typed);
// The chosen files: every name prefixed with Folder and one "/" unless it
// is absolute already ("/..." or a drive path "C:\..." / "C:/...").
std::vector<std::string> IEPrefixFolder(const std::string& Folder, const std::vector<std::string>& Names);

// The five texts of the preview's labels.
struct TIEPreviewInfoTexts {
  std::string PicLabel1;   // "640 x 480 pixel", with "   3 frames" for more than one
  std::string PicLabel2;   // "16,777,216 Colors (24 bit)"
  std::string PicLabel3;   // "72 x 72 dpi"
  std::string InfoLabel1;  // the file type
  std::string InfoLabel2;  // "File: 12 KB   Mem: 900 KB"
};
// The texts for Params (nullptr: all empty) of a file of FileSize bytes with
// Frames frames. Sizes are 64-bit; "n bytes" below 1024, else "n KB".
TIEPreviewInfoTexts IEPreviewInfoTexts(const TIOParamsVals* Params, int32_t Frames, int64_t FileSize,
                                       TMsgLanguage Language);

// One side of the full-size preview window's client area for an image side
// of ImageSide pixels on a screen side of ScreenSide: 100 for up to 100
// pixels, the image side when it is smaller than the screen, else 80 per
// cent of the screen (rounded half to even).
int32_t IEFullSizePreviewSide(int32_t ImageSide, int32_t ScreenSide);

}  // namespace ie
