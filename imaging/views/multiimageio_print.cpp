// Printing grid images: one image on a page, sheets of cells, and the preview
// of one sheet page.
#include <algorithm>
#include <cmath>
#include <string>

#include "imaging/io/printpage.h"
#include "imaging/model/iebitmap.h"
#include "imaging/routines/shadows.h"
#include "imaging/views/imagegrid.h"
#include "imaging/views/multiimageio.h"
#include "platform/core/exceptions.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/services/printers.h"
#include "platform/services/uiservices.h"

namespace ie {

// The dialog is reached only through this hook, so printing itself does not depend on the dialog's
// code.
plat::THook<bool(TRedarAzMIO*, const std::string&, bool, const std::string&, bool)> IEMultiPrintDialogHook(
    "The multi-image print dialog (TRedarAzMIO.DoPrintPreviewDialog)", "ie::IERegisterDialogsUnits()");

namespace {

// Turns a position in dots, computed as inches times resolution, into a whole device coordinate.
int32_t Dev(double v) { return IEPrintDots(v); }

// A grid image lent for the lifetime of the object. The placeholder of a
// file that could not be read (even now, read again by the fetch) is not
// that picture: it is handed back and refused with the load's error.
struct TLoan {
  TRedarAzMView* grid;
  int32_t idx;
  TIEBitmap* bmp;
  // The fetch comes first because it may read the file again, and only then can the grid say
  // whether the image is still unread. Without a grid, bmp is null and nothing is refused, so
  // callers test bmp before using it.
  TLoan(TRedarAzMView* g, int32_t i) : grid(g), idx(i), bmp(g ? g->GetTIEBitmap(i) : nullptr) {
    const std::string unread = grid != nullptr ? grid->ImageUnreadRefusal(idx) : std::string();
    if (unread.empty()) return;
    // A constructor that throws gets no destructor call, so the bitmap has to go back here.
    if (bmp) grid->ReleaseBitmap(idx, false);
    throw EReadError(unread);
  }
  // The release goes by index, so the grid's images must not be inserted, deleted or moved while a
  // loan is alive.
  ~TLoan() {
    if (bmp) grid->ReleaseBitmap(idx, false);
  }
  // A copy would hand the same bitmap back twice.
  TLoan(const TLoan&) = delete;
  TLoan& operator=(const TLoan&) = delete;
};

}  // namespace

// Wraps the lent bitmap for printing and carries over the resolution from the image's record, as
// the bitmap is passed alone. Callers declare the result after their TLoan, so it is destroyed
// before the bitmap goes back to the grid.
std::unique_ptr<TRedarAzIO> TRedarAzMIO::PrintingIO(TIEBitmap* Bitmap, int32_t ImageIndex) const {
  auto io = TRedarAzIO::CreateFromBitmap(Bitmap);
  if (TIOParamsVals* p = Params(ImageIndex)) {
    io->Params().SetDpiX(p->DpiX());
    io->Params().SetDpiY(p->DpiY());
  }
  io->SetPrintingFilterOnSubsampling(fPrintingFilterOnSubsampling);
  return io;
}

// Prints nothing when there is no grid or no bitmap, but raises EReadError for an image whose file
// could not be read.
void TRedarAzMIO::PrintImagePos(int32_t ImageIndex, TCanvas* PrtCanvas, double x, double y, double Width, double Height,
                                double GammaCorrection) {
  TLoan loan(fRedarAzMView, ImageIndex);
  if (!loan.bmp) return;
  auto io = PrintingIO(loan.bmp, ImageIndex);
  io->PrintImagePos(PrtCanvas, x, y, Width, Height, GammaCorrection);
}

void TRedarAzMIO::PrintImage(int32_t ImageIndex, TCanvas* PrtCanvas, double MarginLeft, double MarginTop,
                             double MarginRight, double MarginBottom, TIEVerticalPos VerticalPos,
                             TIEHorizontalPos HorizontalPos, TIESize Size, double SpecWidth, double SpecHeight,
                             double GammaCorrection) {
  TLoan loan(fRedarAzMView, ImageIndex);
  if (!loan.bmp) return;
  auto io = PrintingIO(loan.bmp, ImageIndex);
  io->PrintImage(PrtCanvas, MarginLeft, MarginTop, MarginRight, MarginBottom, VerticalPos, HorizontalPos, Size,
                 SpecWidth, SpecHeight, GammaCorrection);
}

// Neither begins nor ends the print job: that is left to the caller, and only the page breaks
// between sheets are made on the way.
void TRedarAzMIO::PrintImages(int32_t Columns, int32_t Rows, double HorizSpace, double VertSpace, bool PrintSelected,
                              double MarginLeft, double MarginTop, double MarginRight, double MarginBottom,
                              bool DrawBox, bool DrawText, bool DrawShadow, TColor BoxColor) {
  TCanvas* c = Printer()->Canvas();
  const int32_t dx = GetDeviceCaps(c, LOGPIXELSX), dy = GetDeviceCaps(c, LOGPIXELSY);
  // Checked before the page size is worked out, which divides by both: 4800 dots at 600 dpi make a
  // page 8 inches wide.
  if (dx <= 0 || dy <= 0) throw EPrinter("The printer has no resolution to print at");
  PrintImagesToCanvas(c, dx, dy, static_cast<double>(GetDeviceCaps(c, HORZRES)) / dx,
                      static_cast<double>(GetDeviceCaps(c, VERTRES)) / dy, false, Columns, Rows, HorizSpace, VertSpace,
                      PrintSelected, MarginLeft, MarginTop, MarginRight, MarginBottom, DrawBox, DrawText, DrawShadow,
                      BoxColor, 0, nullptr);
}

// iPageNo counts sheets from 0. The sheet is laid out by the same code as the print, with the
// preview's own resolution, so the two keep the same arrangement.
void TRedarAzMIO::PreviewPrintImages(TBitmap* DestBitmap, int32_t MaxBitmapWidth, int32_t MaxBitmapHeight,
                                     TPrinter* PrinterObj, int32_t Columns, int32_t Rows, double HorizSpace,
                                     double VertSpace, bool PrintSelected, double MarginLeft, double MarginTop,
                                     double MarginRight, double MarginBottom, bool DrawBox, bool DrawText,
                                     bool DrawShadow, TColor BoxColor, int32_t iPageNo, TRedarAzMView* Source) {
  const TIEPreviewPage pg = IEBeginPreviewPage(DestBitmap, MaxBitmapWidth, MaxBitmapHeight, PrinterObj);
  TCanvas* c = DestBitmap->Canvas();
  PrintImagesToCanvas(c, pg.DpiX, pg.DpiY, pg.PageWidth(), pg.PageHeight(), true, Columns, Rows, HorizSpace, VertSpace,
                      PrintSelected, MarginLeft, MarginTop, MarginRight, MarginBottom, DrawBox, DrawText, DrawShadow,
                      BoxColor, iPageNo, Source);
  // Drawn last, so that the margin lines lie over the images.
  IEDrawPreviewMargins(c, pg, MarginLeft, MarginTop, MarginRight, MarginBottom);
}

void TRedarAzMIO::PrintImagesToCanvas(TCanvas* Canvas, int32_t DpiX, int32_t DpiY, double PageWidth, double PageHeight,
                                      bool Preview, int32_t Columns, int32_t Rows, double HorizSpace, double VertSpace,
                                      bool PrintSelected, double MarginLeft, double MarginTop, double MarginRight,
                                      double MarginBottom, bool DrawBox, bool DrawText, bool DrawShadow,
                                      TColor BoxColor, int32_t PageIndex, TRedarAzMView* Source) {
  fAborting = false;
  // Ends the work on every way out, the early returns and exceptions included. As the first local
  // object it is destroyed last, after any loan has been given back.
  struct TFinish {
    TRedarAzMIO* self;
    ~TFinish() { self->DoFinishWork(); }
  } finish{this};
  if (fRedarAzMView == nullptr) return;
  // Fewer than one column or row reads as one, so a sheet always has a cell.
  Columns = std::max(Columns, 1);
  Rows = std::max(Rows, 1);
  // Spacing lies only between cells, one fewer than the columns. A page 8 inches wide with margins
  // of 0.5 and two columns 0.2 apart gives (8 - 1.2) / 2 = 3.4 inches a cell.
  const double CellWidth = (PageWidth - (MarginLeft + MarginRight + (Columns - 1) * HorizSpace)) / Columns;
  const double CellHeight = (PageHeight - (MarginTop + MarginBottom + (Rows - 1) * VertSpace)) / Rows;
  // Written as a negation so that a NaN size is refused too.
  if (!(CellWidth > 0) || !(CellHeight > 0))
    throw EPrinter("The margins and spacing leave no room for the images on the page");
  TRedarAzMView* grid = fRedarAzMView;
  const int64_t perPage = static_cast<int64_t>(Columns) * Rows;
  // With 2 columns and 3 rows, page 2 starts at image 12. Zero or a negative page starts at the
  // first image.
  const int64_t first = PageIndex >= 1 ? PageIndex * perPage : 0;
  const int64_t total = PrintSelected ? grid->MultiSelectedImagesCount() : grid->ImageCount();
  int64_t count = total - first;
  if (Preview) count = std::min(count, perPage);
  // A preview page past the last image leaves the canvas without cells.
  if (count <= 0) return;
  int64_t remaining = count;
  int32_t column = 0, row = 0;
  TIEBitmap work;
  // The captions come from the grid printed from (Source, when this grid
  // holds its thumbnails), in the preview as on the page.
  TRedarAzMView* captions = Source != nullptr ? Source : grid;
  // Draws image's captions in the cell at (X, Y); Ht, Hi, Hb take the
  // heights of the top, info and bottom texts.
  const auto drawTexts = [&](int32_t image, double X, double Y, double& Ht, double& Hi, double& Hb) {
    struct {
      TIEMText* text;
      double* height;
      int lines;  // the text's top: 0 the cell's top, else this many heights above its bottom
    } texts[] = {{captions->ImageTopText(image), &Ht, 0},
                 {captions->ImageInfoText(image), &Hi, 2},
                 {captions->ImageBottomText(image), &Hb, 1}};
    for (auto& t : texts) {
      // The height stays 0 for a missing or empty caption, which leaves its room to the picture.
      if (t.text == nullptr || t.text->Caption().empty()) continue;
      // The caption keeps its size in points on the page: its height
      // in pixels of the font's resolution becomes pixels of the
      // page's.
      TFont font;
      font.Assign(t.text->Font());
      // A height of 16 at 96 pixels per inch becomes 100 on a 600 dpi page. The font's old
      // resolution is needed here, so it is replaced only afterwards.
      font.SetHeight(static_cast<int32_t>(
          std::lround(static_cast<double>(font.Height()) * DpiY / std::max(1, font.PixelsPerInch()))));
      font.SetPixelsPerInch(DpiY);
      Canvas->SetFont(&font);
      const int32_t w = Canvas->TextWidth(t.text->Caption()), h = Canvas->TextHeight(t.text->Caption());
      // Centred in the cell; a caption wider than the cell sticks out equally on both sides.
      const int32_t tx = Dev(((CellWidth - static_cast<double>(w) / DpiX) / 2 + X) * DpiX);
      // In a cell 4 inches high at Y = 1, with texts 0.2 high, the bottom text starts at 4.8
      // inches and the info text at 4.6.
      const int32_t ty =
          t.lines == 0 ? Dev(DpiY * Y) : Dev((Y + CellHeight - t.lines * static_cast<double>(h) / DpiY) * DpiY);
      Canvas->Brush()->SetStyle(bsClear);
      Canvas->TextOut(tx, ty, t.text->Caption());
      *t.height = static_cast<double>(h) / DpiY;
    }
  };
  for (int64_t k = first; k < first + count; ++k) {
    // k counts through the selection or through the whole grid; image is the grid index in both
    // cases.
    const int32_t image = PrintSelected ? grid->MultiSelectedImages(static_cast<int32_t>(k)) : static_cast<int32_t>(k);
    const double X = (CellWidth + HorizSpace) * column + MarginLeft;
    const double Y = (CellHeight + VertSpace) * row + MarginTop;
    double Ht = 0, Hi = 0, Hb = 0;
    if (Preview && Source != nullptr && !Source->ImageUnreadRefusal(image).empty()) {
      // The print refuses this image: the preview says so in its cell
      // rather than showing its placeholder as a picture to print.
      if (DrawText) drawTexts(image, X, Y, Ht, Hi, Hb);
      // r and b are the last dots inside the frame, where the diagonals run. Rectangle leaves out
      // its right and bottom edges, hence the + 1 there.
      const int32_t l = Dev(DpiX * X), t = Dev(DpiY * (Y + Ht)), r = Dev((X + CellWidth) * DpiX) - 1,
                    b = Dev((Y + CellHeight - Hi - Hb) * DpiY) - 1;
      Canvas->Pen()->SetColor(clRed);
      Canvas->Pen()->SetStyle(psSolid);
      // A 48th of an inch, 2 dots at 96 dpi, and at least one dot at low resolutions.
      Canvas->Pen()->SetWidth(std::max(1, DpiX / 48));
      Canvas->Brush()->SetStyle(bsClear);
      Canvas->Rectangle(l, t, r + 1, b + 1);
      Canvas->MoveTo(l, t);
      Canvas->LineTo(r, b);
      Canvas->MoveTo(r, t);
      Canvas->LineTo(l, b);
      // The box of a later cell sets the pen's colour and style but not its width.
      Canvas->Pen()->SetWidth(1);
    } else {
      // One image is held at a time. An unread one raises here and ends the printing at this cell.
      TLoan loan(grid, image);
      // An empty image leaves its cell blank but still takes up its place on the sheet.
      if (loan.bmp != nullptr && loan.bmp->Width() > 0 && loan.bmp->Height() > 0) {
        TIEBitmap* printed = loan.bmp;
        if (DrawShadow) {
          const TIEVSoftShadow* ss = grid->SoftShadow();
          // The shadow is made on a copy, since the lent bitmap belongs to the grid.
          work.Assign(loan.bmp);
          work.SetPixelFormat(ie24RGB);
          IEApplySoftShadow(&work, ss->OffsetX, ss->OffsetY, ss->Radius, ss->Intensity, true, clBlack, {}, nullptr);
          work.RemoveAlphaChannel(true, clWhite);
          printed = &work;
        }
        auto io = TRedarAzIO::CreateFromBitmap(printed);
        io->SetPrintingFilterOnSubsampling(fPrintingFilterOnSubsampling);
        // The captions go first because their heights decide how much room the picture gets.
        if (DrawText) drawTexts(image, X, Y, Ht, Hi, Hb);
        const double iw = printed->Width(), ih = printed->Height();
        // The smaller ratio fits the picture both ways and keeps its proportions, enlarging small
        // ones too. At 100 dpi, 400 x 200 pixels are 4 x 2 inches; in a cell of 3 x 3 with 0.5 of
        // captions the ratios are 1.25 and 0.75, so it prints at 3 x 1.5.
        const double zoom = std::min((CellHeight - Ht - Hi - Hb) / (ih / DpiY), CellWidth / (iw / DpiX));
        // Captions that fill the cell's height leave a zoom of zero or less, and no picture is
        // drawn.
        if (zoom > 0) {
          const double pw = iw / DpiX * zoom, ph = ih / DpiY * zoom;
          io->PrintImagePosEx(Canvas, DpiX, DpiY, X + (CellWidth - pw) / 2,
                              Y + Ht + (CellHeight - ph - Ht - Hi - Hb) / 2, pw, ph, 1.0);
        }
        // The box encloses the whole cell, captions included, and its clear brush keeps the
        // picture beneath visible.
        if (DrawBox) {
          Canvas->Pen()->SetColor(BoxColor);
          Canvas->Pen()->SetStyle(psSolid);
          Canvas->Brush()->SetStyle(bsClear);
          Canvas->Rectangle(Dev(DpiX * X), Dev(DpiY * Y), Dev((X + CellWidth) * DpiX), Dev((Y + CellHeight) * DpiY));
        }
      }
    }
    --remaining;
    if (++column == Columns) {
      column = 0;
      if (++row == Rows) {
        row = 0;
        // remaining already excludes this image, so a full last sheet is not followed by a blank
        // page: 12 images at 6 a sheet break once, after the sixth.
        if (!Preview && remaining != 0) Printer()->NewPage();
      }
    }
    // Counts the images before this one, so four images report 0, 25, 50 and 75.
    if (OnProgress) OnProgress(this, static_cast<int32_t>((k - first) * 100 / count));
    // Tested after the progress event, so a handler that aborts stops the run before the next
    // image; cells already drawn stay.
    if (fAborting) break;
  }
}

bool TRedarAzMIO::DoPrintPreviewDialog(const std::string& TaskName, bool PrintAnnotations, const std::string& Caption,
                                       bool ThumbnailPrinting) {
  // When a wanted printer reset fails, the dialog is not opened and the result is false.
  if (fResetPrinter && !IEResetPrinterForDialog()) return false;
  return IEMultiPrintDialogHook.Call(this, TaskName, PrintAnnotations, Caption, ThumbnailPrinting);
}

}  // namespace ie
