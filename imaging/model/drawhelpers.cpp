/*
 * Stateless helpers that sit between the library and the platform's windows, scroll bars,
 * item-drawing controls, printer and bitmaps. The scroll bar functions fill a TScrollInfo and pass
 * it through one dispatcher, which picks the flat or the standard call. The colour functions work
 * on single pixels or on the 256-entry table of a TBitmap. The two background painters share a
 * path: the bitmap is first resized as 24-bit, then a Gaussian series supplies the grey levels,
 * and the rows are written directly through ScanLine.
 */
#include "imaging/model/drawhelpers.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "imaging/model/iecanvas.h"
#include "imaging/model/libinit.h"
#include "platform/core/exceptions.h"
#include "platform/core/sysutils.h"
#include "platform/graphics/colors.h"
#include "platform/services/printers.h"
#include "platform/services/stdctrls.h"
#include "platform/windowing/application.h"
#include "platform/windowing/forms.h"
#include "platform/windowing/keys.h"

namespace ie {

namespace {

// The negated test also sends NaN to 0, so the cast never sees a value outside 0..255. Fractions
// are dropped, not rounded: 84.97 gives 84.
uint8_t ClampByte(double v) {
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  return static_cast<uint8_t>(std::trunc(v));
}

}  // namespace

// ---------------------------------------------------------------------------
// Windows and controls

int32_t IECenterWindowOnMonitor(HWND Window) {
  // An installed hook replaces the whole placement, and its result is passed on; without one the
  // result is 0 whether or not the window was moved.
  if (IECenterWindowHook) return IECenterWindowHook(Window);
  // The platform models one screen: the monitor of the active form, of the
  // main form and the first monitor are all the screen.
  const TRect monitor = Rect(0, 0, Screen->Width(), Screen->Height());
  TRect wr;
  if (!GetWindowRect(Window, wr)) return 0;
  const int32_t left = monitor.Left + (monitor.Width() - wr.Width()) / 2;
  // Only a third of the spare height goes above the window, so it sits a little over the middle: a
  // 400-high window on a 1000-high screen gets top 200, not 300.
  const int32_t top = monitor.Top + (monitor.Height() - wr.Height()) / 3;
  SetWindowPos(Window, 0, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  return 0;
}

int32_t IESetScrollInfoFlat(HWND Window, int32_t Bar, const TScrollInfo& Info, bool Redraw, bool Flat) {
  return Flat ? FlatSB_SetScrollInfo(Window, Bar, Info, Redraw) : SetScrollInfo(Window, Bar, Info, Redraw);
}

int32_t IESetScrollBarInfo(HWND Window, int32_t Bar, int32_t Min, int32_t Max, int32_t Page, int32_t Position,
                           bool Redraw, bool Flat) {
  TScrollInfo si;
  si.cbSize = 28;
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  si.nMin = Min;
  si.nMax = Max;
  // nPage is unsigned, so a negative page would turn into a huge one; it is raised to 0 first.
  si.nPage = static_cast<uint32_t>(std::max(Page, 0));
  si.nPos = Position;
  return IESetScrollInfoFlat(Window, Bar, si, Redraw, Flat);
}

bool IESetScrollBarRange(HWND Window, int32_t Bar, int32_t Min, int32_t Max, bool Redraw, bool Flat) {
  TScrollInfo si;
  si.cbSize = 28;
  // With only SIF_RANGE in the mask, the bar keeps its page and position; the fields left unset
  // here are not read.
  si.fMask = SIF_RANGE;
  si.nMin = Min;
  si.nMax = Max;
  IESetScrollInfoFlat(Window, Bar, si, Redraw, Flat);
  return true;
}

int32_t IESetScrollBarPos(HWND Window, int32_t Bar, int32_t Position, bool Redraw, bool Flat) {
  TScrollInfo si;
  si.cbSize = 28;
  si.fMask = SIF_POS;
  si.nPos = Position;
  return IESetScrollInfoFlat(Window, Bar, si, Redraw, Flat);
}

bool IEEnableScrollBar(HWND Window, int32_t BarFlags, uint32_t Arrows, bool Flat) {
  return Flat ? FlatSB_EnableScrollBar(Window, BarFlags, Arrows) : EnableScrollBar(Window, BarFlags, Arrows);
}

bool IEShowScrollBar(HWND Window, int32_t Bar, bool Show, bool Flat) {
  return Flat ? FlatSB_ShowScrollBar(Window, Bar, Show) : ShowScrollBar(Window, Bar, Show);
}

void IEDrawListItemWithImage(TWinControl* Control, const TRect& Rect, const std::string& Text, int16_t ImageIndex,
                             TCustomImageList* ImageList) {
  auto* combo = dynamic_cast<TCustomComboBox*>(Control);
  auto* list = dynamic_cast<TCustomListBox*>(Control);
  // Thrown outside the try block, so the caller sees this error, while failures during drawing are
  // swallowed below.
  if (combo == nullptr && list == nullptr) throw Exception("Unsupported Control Type");
  try {
    TCanvas* canvas = combo != nullptr ? combo->Canvas() : list->Canvas();
    const bool enabled = Control->Enabled();
    const bool withImage = ImageList != nullptr && ImageIndex >= 0;
    // The image starts 2 pixels in from the left, so an offset of its width plus 5 leaves a
    // 3-pixel gap before the text: a 16-wide image puts the text at Left + 21.
    const int32_t textX = Rect.Left + (withImage ? ImageList->Width() + 5 : 4);
    const int32_t textY = Rect.Top + (Rect.Height() - canvas->TextHeight(Text)) / 2;
    if (list != nullptr && !enabled) canvas->Brush()->SetColor(clWindow);
    canvas->FillRect(Rect);
    auto drawImage = [&] {
      if (!withImage) return;
      // The brush colour is saved around the image list's Draw so that a change made there does
      // not reach later drawing on the control's canvas.
      const TColor brush = canvas->Brush()->Color();
      ImageList->Draw(canvas, Rect.Left + 2, Rect.Top + (Rect.Height() - ImageList->Height()) / 2, ImageIndex, enabled);
      canvas->Brush()->SetColor(brush);
    };
    if (combo != nullptr) drawImage();
    if (!enabled) canvas->Font()->SetColor(clGrayText);
    canvas->TextOut(textX, textY, Text);
    if (list != nullptr) drawImage();
  } catch (...) {
    // A control that cannot draw its items goes back to the standard look.
    if (combo != nullptr)
      combo->SetStyle(csDropDown);
    else
      list->SetStyle(lbStandard);
  }
}

int32_t IETextWidthW(TCanvas* Canvas, const std::string& Text) { return Canvas->TextExtent(Text).cx; }

int32_t IETextHeightW(TCanvas* Canvas, const std::string& Text) { return Canvas->TextExtent(Text).cy; }

void IEShadeAroundRect(TCanvas* Canvas, int32_t Left, int32_t Top, int32_t Width, int32_t Height, int32_t x1,
                       int32_t y1, int32_t x2, int32_t y2) {
  // An empty or inverted inner rectangle shades nothing at all, not the whole area.
  if (x1 >= x2 || y1 >= y2) return;
  TIECanvas ie(Canvas);
  ie.Brush()->SetColor(clBlack);
  ie.Brush()->SetStyle(bsSolid);
  ie.Brush()->SetTransparency(150);
  const int32_t right = Left + Width + 1;
  const int32_t bottom = Top + Height + 1;
  // Four bands surround the inner rectangle: left and right take the full height, top and bottom
  // only fill the width between them.
  ie.FillRect(plat::Rect(Left, Top, x1 + 2, bottom));
  ie.FillRect(plat::Rect(x2, Top, right, bottom));
  ie.FillRect(plat::Rect(x1 + 1, Top, x2 + 1, y1 + 2));
  ie.FillRect(plat::Rect(x1 + 1, y2 + 1, x2 + 1, bottom));
}

bool IEIsMouseButtonDown() { return IsPrimaryMouseButtonDown(); }

TFontStyles IELogFontToStyles(const LOGFONT* LogFont) {
  TFontStyles styles;
  if (LogFont == nullptr) return styles;
  // 700 is the standard bold weight; a semi-bold 600 gets no fsBold.
  if (LogFont->lfWeight >= 700) styles.Include(fsBold);
  if (LogFont->lfItalic != 0) styles.Include(fsItalic);
  if (LogFont->lfUnderline != 0) styles.Include(fsUnderline);
  if (LogFont->lfStrikeOut != 0) styles.Include(fsStrikeOut);
  return styles;
}

void IEResetPrinter() {
  TPrinter* printer = Printer();
  // Copies, orientation and title are read before the printer is selected again and written back
  // afterwards, so they survive the reselection.
  const int32_t copies = printer->Copies();
  const TPrinterOrientation orientation = printer->Orientation();
  const std::string title = printer->Title();
  std::string device, driver, port;
  printer->GetPrinter(device, driver, port);
  printer->SetPrinter(device, driver, port);
  printer->SetCopies(copies);
  printer->SetOrientation(orientation);
  printer->SetTitle(title);
}

// ---------------------------------------------------------------------------
// Images and colours

void IERGB2YCbCr(const TRGB& RGB, uint8_t& Y, uint8_t& Cb, uint8_t& Cr) {
  const double r = RGB.r, g = RGB.g, b = RGB.b;
  // Results are truncated: pure red (255, 0, 0) gives 76.245, 84.97 and 255.5, stored as 76, 84
  // and 255.
  Y = ClampByte(std::trunc(0.299 * r + 0.587 * g + 0.114 * b));
  Cb = ClampByte(std::trunc(-0.16874 * r - 0.33126 * g + 0.5 * b + 128));
  Cr = ClampByte(std::trunc(0.5 * r - 0.41869 * g - 0.08131 * b + 128));
}

void IEYCbCr2RGB(TRGB& RGB, uint8_t Y, uint8_t Cb, uint8_t Cr) {
  // Subtracting a double keeps the chroma signed. Truncation makes the round trip lossy: 76, 84,
  // 255 comes back as (254, 0, 0), with blue clamped from about -1.97.
  const double y = Y, cb = Cb - 128.0, cr = Cr - 128.0;
  RGB.r = ClampByte(std::trunc(y + 1.402 * cr));
  RGB.g = ClampByte(std::trunc(y - 0.34414 * cb - 0.71414 * cr));
  RGB.b = ClampByte(std::trunc(y + 1.772 * cb));
}

void IESetGrayscaleColorTable(TBitmap* Bitmap) {
  if (Bitmap == nullptr) return;
  TRGBQuad table[256];
  for (int i = 0; i < 256; ++i) {
    const auto v = static_cast<uint8_t>(i);
    table[i] = TRGBQuad{v, v, v, 0};
  }
  Bitmap->SetDIBColorTable(0, 256, table);
}

bool IEIsGrayscaleColorTable(TBitmap* Bitmap) {
  if (Bitmap == nullptr) return true;
  TRGBQuad table[256];
  const int32_t n = Bitmap->GetDIBColorTable(0, 256, table);
  // Only the entries returned are compared, so a bitmap without a table counts as grayscale, as
  // does nullptr. A black and white two-entry table does not: its entry 1 is 255, not 1.
  for (int32_t i = 0; i < n; ++i)
    if (table[i].rgbRed != i || table[i].rgbGreen != i || table[i].rgbBlue != i) return false;
  return true;
}

void IECopyDIBColorTableToPalette(TBitmap* Bitmap, TIEBitmap* Target) {
  if (Bitmap == nullptr || Target == nullptr) return;
  if (Bitmap->PixelFormat() != pf8bit || Target->PixelFormat() != ie8p) return;
  TRGBQuad table[256];
  const int32_t n = Bitmap->GetDIBColorTable(0, 256, table);
  // Target entries from n upwards keep their colours.
  for (int32_t i = 0; i < n; ++i) {
    TRGB c;
    c.r = table[i].rgbRed;
    c.g = table[i].rgbGreen;
    c.b = table[i].rgbBlue;
    Target->SetPalette(i, c);
  }
}

void IEGaussianSeries(int32_t Count, double MinValue, double MaxValue, double Sigma, std::vector<double>& Values) {
  Values.assign(static_cast<size_t>(std::max(Count, 0)), 0.0);
  if (Count <= 0) return;
  double peak = 0;
  for (int32_t i = 0; i < Count; ++i) {
    // x runs from -1 up to but not including 1; a Count of 4 gives -1, -0.5, 0, 0.5. Sigma
    // multiplies x, so a larger one makes the bell narrower.
    const double x = static_cast<double>(i) / Count * 2 - 1;
    const double v = std::exp(-0.5 * Sigma * Sigma * x * x) / (Sigma * std::sqrt(2 * std::numbers::pi));
    Values[static_cast<size_t>(i)] = v;
    if (i == 0 || v > peak) peak = v;
  }
  // Dividing by the peak cancels the normalising factor and puts the largest sample at MaxValue;
  // MinValue is approached by the tails but not reached. Sigma must be positive, since 0 would
  // make this quotient NaN.
  for (double& v : Values) v = v / peak * (MaxValue - MinValue) + MinValue;
}

namespace {

// Sizes Bitmap as a 24-bit Width x Height image; false when there is nothing
// to paint.
bool Prepare24(TBitmap* Bitmap, int32_t Width, int32_t Height) {
  if (Bitmap == nullptr) return false;
  // The old pixels are of no use: dropping them first also spares the
  // platform a copy of rows into a bitmap of width 0.
  Bitmap->SetSize(0, 0);
  Bitmap->SetPixelFormat(pf24bit);
  // Negative sides count as 0. The bitmap is then left empty and the painters stop before touching
  // a row.
  Bitmap->SetSize(std::max(Width, 0), std::max(Height, 0));
  return !Bitmap->Empty();
}

}  // namespace

void IEPaintStripedBackground(TBitmap* Bitmap, int32_t Width, int32_t Height) {
  if (!Prepare24(Bitmap, Width, Height)) return;
  std::vector<double> levels;
  // The four levels truncate to 240, 251, 255 and 251, repeated down the image as a soft four-row
  // stripe.
  IEGaussianSeries(4, 130, 255, 0.5, levels);
  for (int32_t r = 0; r < Bitmap->Height(); ++r) {
    const auto grey = static_cast<uint8_t>(std::trunc(levels[static_cast<size_t>(r % 4)]));
    std::fill_n(Bitmap->ScanLine(r), int64_t{Bitmap->Width()} * 3, grey);
  }
}

void IEPaintNoiseBackground(TBitmap* Bitmap, int32_t Width, int32_t Height) {
  if (!Prepare24(Bitmap, Width, Height)) return;
  const int32_t w = Bitmap->Width();
  std::vector<double> ramp;
  IEGaussianSeries(w, 160, 208, 3, ramp);
  // Declared outside the row loop, so a shift in brightness carries on into the next row, while
  // the run counter restarts with each row.
  int32_t offset = 0;
  for (int32_t r = 0; r < Bitmap->Height(); ++r) {
    uint8_t* p = Bitmap->ScanLine(r);
    int32_t counter = 0;
    for (int32_t j = 0; j < w; ++j, p += 3) {
      const auto grey = ClampByte(std::trunc(ramp[static_cast<size_t>(j)]) + offset);
      p[0] = p[1] = p[2] = grey;
      ++counter;
      // A run must exceed 100 pixels before the offset can change, and becomes likelier to end as
      // it grows. Images up to 100 pixels wide therefore keep offset 0 and show the plain ramp.
      if (Random(w) + 100 < counter) {
        counter = 0;
        offset = Random(11);
      }
    }
  }
}

}  // namespace ie
