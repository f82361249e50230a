// Thin layers over the platform's window, control and printer functions that
// the views and dialogs share (centring a window, scroll bars, owner-drawn
// list items with images, text extents, shading around a rectangle, the
// mouse state, font styles of a LOGFONT, resetting the printer), and small
// image and colour helpers (YCbCr formulas, grey colour tables, a Gaussian
// series and the striped and noise placeholders of the preview dialogs).
// Everything here belongs to the GUI thread except the colour formulas and
// IEGaussianSeries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/model/iebitmap.h"
#include "imaging/model/pixelformats.h"
#include "platform/core/types.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/graphicsobjects.h"
#include "platform/services/imglist.h"
#include "platform/windowing/messages.h"
#include "platform/windowing/scrollbars.h"
#include "platform/windowing/wincontrol.h"

namespace ie {

using namespace plat;

// ---------------------------------------------------------------------------
// Windows and controls

// Places a window centred horizontally and one third down on the screen
// (the monitor of the active or main form; the platform has one screen),
// without sizing, activating or changing its z-order. When
// IECenterWindowHook is set it decides instead and its result is returned;
// otherwise the result is 0.
int32_t IECenterWindowOnMonitor(HWND Window);

// Scroll bars. Flat selects the flat variants (which behave as the plain
// ones on this platform). IESetScrollInfoFlat is the shared dispatch.
int32_t IESetScrollInfoFlat(HWND Window, int32_t Bar, const TScrollInfo& Info, bool Redraw, bool Flat);
// Range, page and position in one record; returns the new position.
int32_t IESetScrollBarInfo(HWND Window, int32_t Bar, int32_t Min, int32_t Max, int32_t Page, int32_t Position,
                           bool Redraw, bool Flat);
// Only the range; true.
bool IESetScrollBarRange(HWND Window, int32_t Bar, int32_t Min, int32_t Max, bool Redraw, bool Flat);
// Only the position; returns the new position.
int32_t IESetScrollBarPos(HWND Window, int32_t Bar, int32_t Position, bool Redraw, bool Flat);
bool IEEnableScrollBar(HWND Window, int32_t BarFlags, uint32_t Arrows, bool Flat);
bool IEShowScrollBar(HWND Window, int32_t Bar, bool Show, bool Flat);

// Draws an owner-drawn item of a TComboBox or TListBox: the item rectangle
// filled with the control canvas' brush (clWindow for a disabled list box),
// the picture ImageIndex of ImageList (when both are given) 2 pixels from
// the left and centred vertically, and Text vertically centred, ImageList
// width + 5 pixels from the left (4 without a picture), in clGrayText when
// the control is disabled. Raises Exception "Unsupported Control Type" for
// any other control; an exception while drawing turns owner-draw off
// (csDropDown, lbStandard) and is not passed on.
void IEDrawListItemWithImage(TWinControl* Control, const TRect& Rect, const std::string& Text, int16_t ImageIndex,
                             TCustomImageList* ImageList);

// Extent of Text in Canvas's font.
int32_t IETextWidthW(TCanvas* Canvas, const std::string& Text);
int32_t IETextHeightW(TCanvas* Canvas, const std::string& Text);

// Darkens (black at transparency 150) the four bands of the area Left, Top,
// Width, Height that lie around the rectangle (x1, y1, x2, y2); nothing when
// x1 >= x2 or y1 >= y2. The view's navigator dims what is not visible with it.
void IEShadeAroundRect(TCanvas* Canvas, int32_t Left, int32_t Top, int32_t Width, int32_t Height, int32_t x1,
                       int32_t y1, int32_t x2, int32_t y2);

// Whether the primary mouse button is down now.
bool IEIsMouseButtonDown();

// fsBold for a weight of 700 or more, and fsItalic, fsUnderline, fsStrikeOut
// from their bytes; nothing for nullptr.
TFontStyles IELogFontToStyles(const LOGFONT* LogFont);

// Selects the current printer again so that its settings are read afresh,
// keeping copies, orientation and title. Raises EPrinter when there is no
// printer.
void IEResetPrinter();

// ---------------------------------------------------------------------------
// Images and colours

// JPEG's YCbCr formulas, each result truncated and clamped to 0..255.
void IERGB2YCbCr(const TRGB& RGB, uint8_t& Y, uint8_t& Cb, uint8_t& Cr);
void IEYCbCr2RGB(TRGB& RGB, uint8_t Y, uint8_t Cb, uint8_t Cr);

// Gives the bitmap's colour table 256 grey entries (entry i = i, i, i), as
// many as its format holds.
void IESetGrayscaleColorTable(TBitmap* Bitmap);
// True when every colour-table entry has red, green and blue equal to its
// index (also for a bitmap without a table).
bool IEIsGrayscaleColorTable(TBitmap* Bitmap);
// For a pf8bit Bitmap and an ie8p Target only: every colour-table entry
// becomes Target's palette entry of the same index.
void IECopyDIBColorTableToPalette(TBitmap* Bitmap, TIEBitmap* Target);

// Count values of a Gaussian over -1 .. 1 (x = i / Count * 2 - 1), scaled so
// that the peak maps to MaxValue and 0 to MinValue. Values takes Count
// entries (none for Count <= 0).
void IEGaussianSeries(int32_t Count, double MinValue, double MaxValue, double Sigma, std::vector<double>& Values);

// Sizes Bitmap to Width x Height in pf24bit and paints horizontal grey
// stripes 240, 251, 255, 251 (one row each, repeating).
void IEPaintStripedBackground(TBitmap* Bitmap, int32_t Width, int32_t Height);
// Sizes Bitmap to Width x Height in pf24bit and paints a grey noise: a
// Gaussian ramp across (160 at the sides, 208 in the middle) raised by a
// random 0..10 that changes at random intervals.
void IEPaintNoiseBackground(TBitmap* Bitmap, int32_t Width, int32_t Height);

}  // namespace ie
