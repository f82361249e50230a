// Printing settings and the print log.
//
// TIOPrintPreviewParams holds what the print dialogs edit: margins, the
// image's place and size on the page, gamma, and the thumbnail-sheet
// settings of multi-image printing. All lengths are inches. It has a 77-byte
// binary form (little-endian, fields in declaration order, no header), a
// file form (the same bytes) and a keyword form (GetProperty/SetProperty).
//
// The print log is process-wide: one file name shared by every component.
// While a name is set, each IEWritePrintLog line is appended to that file
// ("<date> <time> : <text>") and flushed.
#pragma once

#include <cstdint>
#include <string>

#include "platform/core/hook.h"
#include "platform/core/object.h"
#include "platform/core/streams.h"

namespace ie {
using namespace plat;

enum TIOPrintPreviewPosition : uint8_t {
  ppTopLeft,
  ppTop,
  ppTopRight,
  ppLeft,
  ppCenter,
  ppRight,
  ppBottomLeft,
  ppBottom,
  ppBottomRight
};
enum TIOPrintPreviewSize : uint8_t { psNormal, psFitToPage, psStretchToPage, psSpecifiedSize };
enum TIOPrintPreviewThumbnailStyle : uint8_t { ptFlat, ptSoftShadow, ptBorder };

// Arguments of the print operations.
enum TIEVerticalPos : uint8_t { ievpTOP, ievpCENTER, ievpBOTTOM };
enum TIEHorizontalPos : uint8_t { iehpLEFT, iehpCENTER, iehpRIGHT };
enum TIESize : uint8_t { iesNORMAL, iesFITTOPAGE, iesFITTOPAGESTRETCH, iesSPECIFIEDSIZE };
enum TIEDialogType : uint8_t { iedtDialog, iedtMaxi };

class TIOPrintPreviewParams : public TObject {
 public:
  static constexpr int64_t StreamSize = 77;

  double MarginTop = 1.0;
  double MarginLeft = 1.0;
  double MarginRight = 1.0;
  double MarginBottom = 1.0;
  TIOPrintPreviewPosition Position = ppCenter;
  TIOPrintPreviewSize Size = psFitToPage;
  double Width = -1.0;   // for psSpecifiedSize
  double Height = -1.0;  // for psSpecifiedSize
  double Gamma = 1.0;
  bool PrintThumbnails = false;
  int32_t ThumbnailColumns = 4;
  int32_t ThumbnailRows = 5;
  double ThumbnailSpacing = 0.1;
  TIOPrintPreviewThumbnailStyle ThumbnailStyle = ptSoftShadow;
  bool ThumbnailShowText = true;

  // The 77 bytes. Loading a short stream stops at the first field that is
  // not whole: that field and the ones after it keep their values.
  void SaveToStream(TStream* Stream) const;
  void LoadFromStream(TStream* Stream);
  // The file holds the stream form; it is written under a temporary name and
  // renamed. Raises the stream errors of a file that cannot be made or read.
  void SaveToFile(const std::string& FileName) const;
  void LoadFromFile(const std::string& FileName);

  // Keys in any case, control characters ignored: MARGINTOP, MARGINLEFT,
  // MARGINRIGHT, MARGINBOTTOM, WIDTH, HEIGHT, GAMMA, THUMBNAILSPACING (numbers
  // with "."), POSITION, SIZE, THUMBNAILSTYLE (ordinals), THUMBNAILCOLUMNS,
  // THUMBNAILROWS, PRINTTHUMBNAILS, THUMBNAILSHOWTEXT ("1"/"0"). An unknown
  // key reads "" and sets nothing. Numbers that do not parse set 0 (columns
  // 4, rows 5); an ordinal beyond its list is stored as given (the print
  // operations read such a value as their first choice).
  std::string GetProperty(const std::string& Prop) const;
  void SetProperty(const std::string& Prop, const std::string& Value);
};

class TRedarAzIO;

// The print dialogs live above input/output: the dialogs unit installs the
// function that makes and shows the single-image print dialog for a
// component (true when the user printed or confirmed it).
extern plat::THook<bool(TRedarAzIO* IO, TIEDialogType DialogType, const std::string& TaskName, bool PrintAnnotations,
                        const std::string& Caption)>
    IEPrintDialogHook;

// The print log's file name ("" when there is none). Setting it closes the
// previous file; a non-empty name creates or truncates the file.
std::string IEPrintLogFile();
void IESetPrintLogFile(const std::string& FileName);
// Appends one line while a name is set (the log is guarded by a lock, so
// background work may write too).
void IEWritePrintLog(const std::string& Text);
// Installs the print log as the image model's log hook (start-up).
void IEInstallPrintLog();
void IERemovePrintLog();

}  // namespace ie
