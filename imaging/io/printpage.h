// What the single-image and the sheet printing share: device coordinates of
// lengths, the scaled page of a preview, and re-reading the printer before a
// print dialog.
#pragma once

#include <cstdint>

#include "imaging/io/printparams.h"

namespace plat {
class TBitmap;
class TCanvas;
class TPrinter;
}  // namespace plat

namespace ie {

class TRedarAzIO;

// Dots for a length in inches x dots per inch: truncated toward zero and held
// within int32 (NaN gives 0).
int32_t IEPrintDots(double v);

// A preview page: the printer's page scaled so that it fits MaxWidth - 5 x
// MaxHeight - 5 (never below 1 x 1), with the resolution scaled alike.
struct TIEPreviewPage {
  int32_t Width = 1, Height = 1, DpiX = 1, DpiY = 1;
  double PageWidth() const { return static_cast<double>(Width) / DpiX; }  // inches
  double PageHeight() const { return static_cast<double>(Height) / DpiY; }
};
// Makes Dest a white pf24bit bitmap of the scaled page of Printer (nullptr:
// the process's printer). Raises EPrinter for a printer without a page.
TIEPreviewPage IEBeginPreviewPage(plat::TBitmap* Dest, int32_t MaxWidth, int32_t MaxHeight, plat::TPrinter* Printer);
// The margins as a dotted silver frame on the preview page.
void IEDrawPreviewMargins(plat::TCanvas* Canvas, const TIEPreviewPage& Page, double MarginLeft, double MarginTop,
                          double MarginRight, double MarginBottom);
// The resolution IO's picture prints at: its view's (without a view its
// parameters'), the printer's (PrinterDpiX x PrinterDpiY) where that is 1 or
// less.
void IEPrintImageDpi(TRedarAzIO& IO, int32_t PrinterDpiX, int32_t PrinterDpiY, int32_t& DpiX, int32_t& DpiY);
// The printed size (inches) of a picture of PixelsW x PixelsH at ImageDpiX x
// ImageDpiY laid out by Size on a page of AvailW x AvailH inches inside the
// margins, printed at PrinterDpiX x PrinterDpiY; SpecW x SpecH for a
// specified size. 0 x 0 for an empty picture or a resolution of 0.
void IEPrintedSize(TIESize Size, double PixelsW, double PixelsH, int32_t ImageDpiX, int32_t ImageDpiY,
                   int32_t PrinterDpiX, int32_t PrinterDpiY, double AvailW, double AvailH, double SpecW, double SpecH,
                   double& W, double& H);
// Re-reads the process printer's settings; when that fails, tells the user
// that no printer is configured and returns false.
bool IEResetPrinterForDialog();

}  // namespace ie
