// Printing of the working image: placement on a page in inches, the page
// preview, and the launcher of the print dialogs.
#include <cmath>
#include <limits>

#include "imaging/io/printpage.h"
#include "imaging/io/redarazio.h"
#include "imaging/model/drawhelpers.h"
#include "imaging/model/messages.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/colors.h"
#include "platform/services/printers.h"
#include "platform/services/uiservices.h"
#include "platform/windowing/controls.h"

namespace ie {

// Turns margins, alignment and a size mode, all measured in inches, into one device rectangle and
// draws the working image there. PrintImage reads resolution and page size from a canvas, while
// PreviewPrintImage takes them from a scaled-down page bitmap. Both then go through PrintImageEx,
// which settles size and position and leaves the drawing to PrintImagePosEx. Inches become dots
// only at that last step, so preview and paper share the same layout code. The dialogs are reached
// through the hook below, after DoPrintPreviewDialog has checked printer, image and dialog type.
plat::THook<bool(TRedarAzIO*, TIEDialogType, const std::string&, bool, const std::string&)> IEPrintDialogHook(
    "The print dialog (TRedarAzIO.DoPrintPreviewDialog)", "ie::IERegisterDialogsUnits()");

namespace {

int32_t Dev(double v) { return IEPrintDots(v); }

void Log(const char* Text) { IEWritePrintLog(Text); }

}  // namespace

// Truncates toward zero, so 2.9 gives 2 and -2.9 gives -2. NaN becomes 0 and values beyond int32_t
// stop at its limits, because converting such a double directly is undefined behaviour.
int32_t IEPrintDots(double v) {
  if (!(v == v)) return 0;
  const double t = std::trunc(v);
  if (t >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (t <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(t);
}

// A null PrinterObj means the default printer. Destroys what Dest held and leaves a white page
// with the printer's proportions, on which the caller draws.
TIEPreviewPage IEBeginPreviewPage(TBitmap* Dest, int32_t MaxWidth, int32_t MaxHeight, TPrinter* PrinterObj) {
  if (PrinterObj == nullptr) PrinterObj = Printer();
  const TPrinterPageMetrics m = PrinterObj->Metrics();
  if (m.PageWidth <= 0 || m.PageHeight <= 0 || m.DpiX <= 0 || m.DpiY <= 0)
    throw EPrinter("The printer has no page to preview");
  // The scales are percentages, with 5 pixels kept free on each axis, and the smaller one wins so
  // that the whole page fits. A 4800 x 6400 page at 600 dpi in a 605 x 1000 space gives zx = 600 /
  // 48 = 12.5 and zy = 995 / 64, about 15.5, so f is 0.125 and the page 600 x 800.
  const double zx = (MaxWidth - 5) / (m.PageWidth / 100.0);
  const double zy = (MaxHeight - 5) / (m.PageHeight / 100.0);
  const double f = (zy < zx ? zy : zx) / 100.0;
  // A space too small for a page gives a 1 x 1 page rather than nothing.
  TIEPreviewPage pg;
  pg.Width = std::max(1, Dev(m.PageWidth * f));
  pg.Height = std::max(1, Dev(m.PageHeight * f));
  // The resolution shrinks by the same factor as the page, which keeps its size in inches: 4800 /
  // 600 and 600 / 75 are both 8. Truncation makes this approximate at small scales.
  pg.DpiX = std::max(1, Dev(m.DpiX * f));
  pg.DpiY = std::max(1, Dev(m.DpiY * f));
  // Shrinking first means the format change has a single pixel to convert, not the previous
  // picture.
  Dest->SetSize(1, 1);
  Dest->SetPixelFormat(pf24bit);
  Dest->SetSize(pg.Width, pg.Height);
  TCanvas* c = Dest->Canvas();
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(clWhite);
  c->FillRect(TRect{0, 0, pg.Width, pg.Height});
  return pg;
}

void IEDrawPreviewMargins(TCanvas* c, const TIEPreviewPage& pg, double MarginLeft, double MarginTop, double MarginRight,
                          double MarginBottom) {
  // A clear brush keeps Rectangle from filling its inside and covering the image already drawn.
  c->Brush()->SetStyle(bsClear);
  c->Pen()->SetColor(static_cast<TColor>(0xC0C0C0));
  c->Pen()->SetStyle(psDot);
  c->Pen()->SetWidth(1);
  // Right and bottom margins are measured back from the far edges: on a page 600 wide at 75 dpi,
  // margins of 1 inch put the sides at 75 and 525.
  c->Rectangle(Dev(pg.DpiX * MarginLeft), Dev(pg.DpiY * MarginTop), Dev(pg.Width - pg.DpiX * MarginRight),
               Dev(pg.Height - pg.DpiY * MarginBottom));
}

bool IEResetPrinterForDialog() {
  try {
    IEResetPrinter();
    return true;
  } catch (const Exception&) {
    MessageDlg("The Print Preview could not be displayed because a printer has not been configured on this computer.",
               mtError, TMsgDlgButtons{mbOK});
    return false;
  }
}

// Takes position and size in inches and multiplies them by the given resolution, not the canvas's
// own, which lets a preview bitmap pose as a page.
void TRedarAzIO::PrintImagePosEx(TCanvas* PrtCanvas, int32_t dpix, int32_t dpiy, double x, double y, double Width,
                                 double Height, double GammaCorrection) {
  Log("TRedarAzIO.PrintImagePosEx: begin");
  if (!PrepareBitmap()) return;
  const int32_t xDst = Dev(dpix * x), yDst = Dev(dpiy * y);
  const int32_t dxDst = Dev(dpix * Width), dyDst = Dev(dpiy * Height);
  // An empty image or device rectangle has nothing to draw (and would divide
  // by zero below).
  if (fIEBitmap->Width() <= 0 || fIEBitmap->Height() <= 0 || dxDst <= 0 || dyDst <= 0) {
    Log("TRedarAzIO.PrintImagePosEx: end");
    return;
  }
  TResampleFilter filter = rfNone;
  // Only the width decides whether the image is being reduced. An image 3000 pixels wide printed 8
  // inches wide at 300 dpi covers 2400 dots, a ratio of 0.8, so the filter applies.
  if (fPrintingFilterOnSubsampling != rfNone && static_cast<double>(dxDst) / fIEBitmap->Width() < 1) {
    Log("TRedarAzIO.PrintImagePosEx: calling RenderToCanvas with subsampling filter");
    filter = fPrintingFilterOnSubsampling;
  } else {
    Log("TRedarAzIO.PrintImagePosEx: calling RenderToCanvas without subsampling filter");
  }
  fIEBitmap->RenderToCanvas(PrtCanvas, xDst, yDst, dxDst, dyDst, filter, GammaCorrection);
  Log("TRedarAzIO.PrintImagePosEx: end");
}

void TRedarAzIO::PrintImagePos(TCanvas* PrtCanvas, double x, double y, double Width, double Height,
                               double GammaCorrection) {
  PrintImagePosEx(PrtCanvas, GetDeviceCaps(PrtCanvas, LOGPIXELSX), GetDeviceCaps(PrtCanvas, LOGPIXELSY), x, y, Width,
                  Height, GammaCorrection);
}

void TRedarAzIO::PrintImage(TCanvas* PrtCanvas, double MarginLeft, double MarginTop, double MarginRight,
                            double MarginBottom, TIEVerticalPos VerticalPos, TIEHorizontalPos HorizontalPos,
                            TIESize Size, double SpecWidth, double SpecHeight, double GammaCorrection) {
  Log("TRedarAzIO.PrintImage: begin");
  if (PrtCanvas == nullptr) PrtCanvas = Printer()->Canvas();
  const int32_t dpix = GetDeviceCaps(PrtCanvas, LOGPIXELSX);
  const int32_t dpiy = GetDeviceCaps(PrtCanvas, LOGPIXELSY);
  // Both values are divisors below.
  if (dpix <= 0 || dpiy <= 0) throw EPrinter("The canvas has no resolution to print at");
  // The cast keeps the fraction: 5100 dots at 600 dpi are 8.5 inches, where integer division would
  // give 8.
  const double PageWidth = static_cast<double>(GetDeviceCaps(PrtCanvas, HORZRES)) / dpix;
  const double PageHeight = static_cast<double>(GetDeviceCaps(PrtCanvas, VERTRES)) / dpiy;
  PrintImageEx(PrtCanvas, dpix, dpiy, PageWidth, PageHeight, MarginLeft, MarginTop, MarginRight, MarginBottom,
               VerticalPos, HorizontalPos, Size, SpecWidth, SpecHeight, GammaCorrection);
  Log("TRedarAzIO.PrintImage: end");
}

// An attached view's resolution takes precedence over the one in the parameters. A value of 1 or
// less counts as unset and is replaced per axis by the printer's, so at normal size one pixel then
// prints as one dot.
void IEPrintImageDpi(TRedarAzIO& IO, int32_t PrinterDpiX, int32_t PrinterDpiY, int32_t& DpiX, int32_t& DpiY) {
  TIEIOView* view = IO.AttachedRedarAz();
  DpiX = view != nullptr ? view->IOViewDpiX() : IO.Params().DpiX();
  DpiY = view != nullptr ? view->IOViewDpiY() : IO.Params().DpiY();
  if (DpiX <= 1) DpiX = PrinterDpiX;
  if (DpiY <= 1) DpiY = PrinterDpiY;
}

void IEPrintedSize(TIESize Size, double PixelsW, double PixelsH, int32_t ImageDpiX, int32_t ImageDpiY,
                   int32_t PrinterDpiX, int32_t PrinterDpiY, double AvailW, double AvailH, double SpecW, double SpecH,
                   double& W, double& H) {
  // Rejected input returns with zeros, which PrintImagePosEx treats as nothing to draw.
  W = H = 0;
  if (PixelsW <= 0 || PixelsH <= 0 || PrinterDpiX <= 0 || PrinterDpiY <= 0 || ImageDpiX <= 0 || ImageDpiY <= 0) return;
  switch (Size) {
    case iesNORMAL:
      W = PixelsW / ImageDpiX;
      H = PixelsH / ImageDpiY;
      break;
    case iesFITTOPAGE: {
      const double w0 = PixelsW / PrinterDpiX, h0 = PixelsH / PrinterDpiY;
      // k is the number of dots per pixel, equal on both axes, and may exceed 1, so small images
      // are enlarged. For 3000 x 2000 pixels at 300 dpi in 8 x 10 inches, k = min(0.8, 1.5),
      // giving 8 x 5.33.
      const double k = std::min(AvailW / w0, AvailH / h0);
      W = w0 * k;
      H = h0 * k;
      break;
    }
    case iesFITTOPAGESTRETCH:
      W = AvailW;
      H = AvailH;
      break;
    case iesSPECIFIEDSIZE:
      W = SpecW;
      H = SpecH;
      break;
  }
}

void TRedarAzIO::PrintImageEx(TCanvas* PrtCanvas, int32_t dpix, int32_t dpiy, double PageWidth, double PageHeight,
                              double MarginLeft, double MarginTop, double MarginRight, double MarginBottom,
                              TIEVerticalPos VerticalPos, TIEHorizontalPos HorizontalPos, TIESize Size,
                              double SpecWidth, double SpecHeight, double GammaCorrection) {
  Log("TRedarAzIO.PrintImageEx: begin");
  if (!PrepareBitmap()) return;
  int32_t ImageDpiX = 0, ImageDpiY = 0;
  IEPrintImageDpi(*this, dpix, dpiy, ImageDpiX, ImageDpiY);
  // The picture of an attached image control is printed as 24-bit RGB
  // unless it is black and white.
  if (fTImage != nullptr && fBitmap != nullptr && fBitmap->PixelFormat() != pf1bit &&
      fBitmap->PixelFormat() != pf24bit) {
    // This converts the control's own bitmap, and the change outlasts the print. The encapsulation
    // must come after it, so that the size and drawing steps below use the converted picture.
    fBitmap->SetPixelFormat(pf24bit);
    fIEBitmap->EncapsulateTBitmap(fBitmap, false);
  }
  Log("TRedarAzIO.PrintImageEx: setting page sizes");
  const double AvailW = PageWidth - (MarginLeft + MarginRight);
  const double AvailH = PageHeight - (MarginTop + MarginBottom);
  // An empty image keeps W and H at 0: nothing is drawn.
  double W = 0, H = 0;
  IEPrintedSize(Size, fIEBitmap->Width(), fIEBitmap->Height(), ImageDpiX, ImageDpiY, dpix, dpiy, AvailW, AvailH,
                SpecWidth, SpecHeight, W, H);
  double X = 0, Y = 0;
  // An image larger than the available area is not clipped here: with a left margin of 1, 6 inches
  // available and W = 8, centring gives X = 0 and right alignment gives -1.
  switch (HorizontalPos) {
    case iehpLEFT: X = MarginLeft; break;
    case iehpCENTER: X = MarginLeft + (AvailW - W) / 2; break;
    case iehpRIGHT: X = MarginLeft + AvailW - W; break;
  }
  switch (VerticalPos) {
    case ievpTOP: Y = MarginTop; break;
    case ievpCENTER: Y = MarginTop + (AvailH - H) / 2; break;
    case ievpBOTTOM: Y = MarginTop + AvailH - H; break;
  }
  PrintImagePosEx(PrtCanvas, dpix, dpiy, X, Y, W, H, GammaCorrection);
  Log("TRedarAzIO.PrintImageEx: end");
}

void TRedarAzIO::PreviewPrintImage(TBitmap* DestBitmap, int32_t MaxBitmapWidth, int32_t MaxBitmapHeight,
                                   TPrinter* PrinterObj, double MarginLeft, double MarginTop, double MarginRight,
                                   double MarginBottom, TIEVerticalPos VerticalPos, TIEHorizontalPos HorizontalPos,
                                   TIESize Size, double SpecWidth, double SpecHeight, double GammaCorrection) {
  const TIEPreviewPage pg = IEBeginPreviewPage(DestBitmap, MaxBitmapWidth, MaxBitmapHeight, PrinterObj);
  TCanvas* c = DestBitmap->Canvas();
  PrintImageEx(c, pg.DpiX, pg.DpiY, pg.PageWidth(), pg.PageHeight(), MarginLeft, MarginTop, MarginRight, MarginBottom,
               VerticalPos, HorizontalPos, Size, SpecWidth, SpecHeight, GammaCorrection);
  // Drawn last so that the dotted frame stays visible over the image.
  IEDrawPreviewMargins(c, pg, MarginLeft, MarginTop, MarginRight, MarginBottom);
}

// False can mean a refusal here or the dialog's own answer. The printer check comes first and may
// show a message; the later refusals are silent.
bool TRedarAzIO::DoPrintPreviewDialog(TIEDialogType DialogType, const std::string& TaskName, bool PrintAnnotations,
                                      const std::string& Caption) {
  if (fResetPrinter && !IEResetPrinterForDialog()) return false;
  if (!PrepareBitmap()) return false;
  // Both sides must be at most 1 to be refused, so a 1 x 500 image still passes.
  if (fIEBitmap->Width() <= 1 && fIEBitmap->Height() <= 1) return false;
  if (DialogType != iedtDialog && DialogType != iedtMaxi) return false;
  return IEPrintDialogHook.Call(this, DialogType, TaskName, PrintAnnotations, Caption);
}

}  // namespace ie
