// What the single-image and the sheet printing share: device coordinates of
// lengths, the scaled page of a preview, and re-reading the printer before a
// print dialog.
#pragma once

#include <cstdint>

namespace plat {
class TBitmap;
class TCanvas;
class TPrinter;
}  // namespace plat

namespace ie {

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
// Re-reads the process printer's settings; when that fails, tells the user
// that no printer is configured and returns false.
bool IEResetPrinterForDialog();

}  // namespace ie
