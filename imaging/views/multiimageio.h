// TRedarAzMIO: the multi-image input/output component of a thumbnail grid.
//
// Attached to one grid, it keeps one parameters record (TIOParamsVals) per
// image of the grid, in the grid's order: it listens to the grid's change
// notification and inserts, deletes, moves or swaps its records as the grid
// did (GetLastOp). While a grid is attached ParamsCount equals the grid's
// ImageCount and record i belongs to image i; the grid's loads copy what
// their reader found into the record of the image they loaded.
//
// Loading (multiimageio_load.cpp) puts one grid image per page or frame of a
// multi-page file at the insert position (the selected image, else the end);
// saving (multiimageio_save.cpp) writes every grid image (or the selected
// ones) as one page of one file, each with its own record, through a
// temporary file renamed over the target. Printing (multiimageio_print.cpp):
// one grid image on a page through a TRedarAzIO, or sheets of Columns x Rows
// cells (captions, frames, soft shadows), and a preview of one sheet page;
// all lengths are inches. Video files (multiimageio_video.cpp) load one grid
// image per frame and the grid saves as an AVI file. Address loads
// (multiimageio_url.cpp) download the address and load a TIFF by its stream
// loader, other content through a temporary file. The save-parameters dialog
// (DoPreviews) is installed by the dialogs library through a hook.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "imaging/io/ioacquire.h"
#include "imaging/io/ioparams.h"
#include "imaging/io/printparams.h"
#include "imaging/io/proxysettings.h"
#include "imaging/io/redarazio.h"
#include "imaging/model/pixelformats.h"
#include "platform/core/hook.h"
#include "platform/core/object.h"
#include "platform/core/streams.h"
#include "platform/graphics/graphicsobjects.h"

namespace ie {
using namespace plat;

class TRedarAzMView;
class TRedarAzIO;
class TRedarAzMIO;
class TIEBitmap;
struct TIEBitmapChangeListener;

// The multi-image print dialog lives above the views: the dialogs unit
// installs the function that makes and shows it (true on OK).
extern plat::THook<bool(TRedarAzMIO* MIO, const std::string& TaskName, bool PrintAnnotations,
                        const std::string& Caption, bool ThumbnailPrinting)>
    IEMultiPrintDialogHook;

// The save-parameters dialog lives above the views: the dialogs unit
// installs the function that shows it for image idx (true on OK).
extern plat::THook<bool(TRedarAzMIO* MIO, int32_t idx, TPreviewParams pp)> IEMIOPreviewsDialogHook;

class TRedarAzMIO : public TComponent, public TIEAcquireOwner, public TIEProxySettings {
 public:
  explicit TRedarAzMIO(TComponent* AOwner = nullptr);
  ~TRedarAzMIO() override;
  TRedarAzMIO(const TRedarAzMIO&) = delete;
  TRedarAzMIO& operator=(const TRedarAzMIO&) = delete;

  TRedarAzMView* AttachedMView() const { return fRedarAzMView; }
  // Detaches from the old grid; attaches to Value (nil: none) and appends
  // records until there is one per image of the grid (records beyond the
  // grid's count stay).
  void SetAttachedMView(TRedarAzMView* Value);
  int32_t ParamsCount() const { return static_cast<int32_t>(fParams.size()); }
  // The record of image idx; nil out of range.
  TIOParamsVals* Params(int32_t idx) const;
  // With a grid attached: its Update and ImageChange.
  void Update();
  // OnProgress(100), then OnFinishWork.
  virtual void DoFinishWork();

  bool Aborting() const { return fAborting; }
  void SetAborting(bool Value) { fAborting = Value; }
  // Keep TIFF pages that fail to decode (with what the reader produced).
  bool AllowMalformedPages() const { return fAllowMalformedPages; }
  void SetAllowMalformedPages(bool Value) { fAllowMalformedPages = Value; }
  // The proxy of LoadFromURL: TIEProxySettings.
  // Copied to each record's IsNativePixelFormat before a page is decoded.
  bool NativePixelFormat() const { return fNativePixelFormat; }
  void SetNativePixelFormat(bool Value) { fNativePixelFormat = Value; }
  // Handed to each page's bitmap before it is written.
  TIEDitherMethod DefaultDitherMethod() const { return fDefaultDitherMethod; }
  void SetDefaultDitherMethod(TIEDitherMethod Value) { fDefaultDitherMethod = Value; }

  // --- Loading (multiimageio_load.cpp) ------------------------------------
  // Pages go to consecutive grid positions from the insert position; a page
  // that fails to decode is taken out again, ends the load and leaves
  // Aborting true (the pages before it stay). Without a grid the loaders do
  // nothing (the file variants still open the file).
  void LoadFromFile(const std::string& FileName);
  void LoadFromFileAuto(const std::string& FileName);
  void LoadFromFileFormat(const std::string& FileName, int32_t FileFormat);
  void LoadFromFileGIF(const std::string& FileName);
  void LoadFromFileTIFF(const std::string& FileName);
  void LoadFromFileICO(const std::string& FileName);
  void LoadFromFileDCX(const std::string& FileName);
  void LoadFromFileDICOM(const std::string& FileName);
  void LoadFromStreamGIF(TStream* Stream);
  void LoadFromStreamTIFF(TStream* Stream);
  void LoadFromStreamICO(TStream* Stream);
  void LoadFromStreamDCX(TStream* Stream);
  void LoadFromStreamDICOM(TStream* Stream);
  // Every frame of a video (multiimageio_video.cpp), delays from the clip's
  // rate. A file that is no video sets Aborting; a clip that breaks off
  // keeps the frames read before and sets Aborting.
  void LoadFromFileAVI(const std::string& FileName);
  void LoadFromMediaFile(const std::string& FileName);
  void LoadFromStream(TStream* Stream);
  void LoadFromStreamFormat(TStream* Stream, int32_t FileFormat);
  void LoadFromBuffer(const void* Buffer, int32_t BufferSize, int32_t Format);
  // Downloads the address (imaging/io/download.h) and loads what came:
  // TIFF, GIF, icon, DCX and DICOM content by its stream loader, anything
  // else through a temporary file named with the download's type hint. A
  // failed download sets Aborting and ends with DoFinishWork.
  void LoadFromURL(const std::string& URL);
  // Names separated by "|".
  void LoadFromFiles(const std::string& FileName, bool AutoDetect, bool LoadWhenViewed);

  // --- Saving (multiimageio_save.cpp) ---------------------------------------
  // The file variants write to a temporary file renamed over FileName once
  // the whole file is written; a failed or aborted save leaves the old file.
  // Every page is its image's own picture: an image that holds none (an
  // empty record, a picture that cannot be had, the placeholder of a file
  // that could not be read, with that load's error) is refused, raising
  // EInvalidOperation naming its index (the file variants: EWriteError
  // naming the file too). SaveToFile dispatches by extension; a name of no
  // multi-page format the grid saves (".jpg", ".png", ".bmp", ".xif", an
  // unknown one) sets Aborting and raises EWriteError naming the file and why.
  void SaveToFile(const std::string& FileName);
  void SaveToFileGIF(const std::string& FileName);
  void SaveToStreamGIF(TStream* Stream);
  void SaveToFileTIFF(const std::string& FileName, bool SaveSelected = false);
  void SaveToStreamTIFF(TStream* Stream, bool SaveSelected = false);
  void SaveToFileDCX(const std::string& FileName);
  void SaveToStreamDCX(TStream* Stream);
  void SaveToFilePS(const std::string& FileName);
  void SaveToStreamPS(TStream* Stream);
  void SaveToFilePDF(const std::string& FileName);
  void SaveToStreamPDF(TStream* Stream);
  void SaveToFileICO(const std::string& FileName);
  void SaveToStreamICO(TStream* Stream);
  // One frame per image at 1000 / (image 0's delay) frames per second,
  // compressed by the codec of the four-character code (empty: chosen in
  // the compression dialog). Written under a temporary name: images of
  // different sizes or a stopped save set Aborting and leave the old file.
  // No DoFinishWork.
  void SaveToFileAVI(const std::string& FileName, const std::string& codec);
  // Loads through the grid resample images whose horizontal and vertical
  // resolutions differ (the grid hands AutoAdjustDPI to its reader).
  bool AutoAdjustDPI() const { return fAutoAdjustDPI; }
  void SetAutoAdjustDPI(bool Value) { fAutoAdjustDPI = Value; }
  bool FilteredAdjustDPI() const { return fFilteredAdjustDPI; }
  void SetFilteredAdjustDPI(bool Value) { fFilteredAdjustDPI = Value; }
  std::string RedarAzVersion() const { return "4.1.0"; }
  void SetRedarAzVersion(const std::string&) {}

  // --- Acquisition (multiimageio_acquire.cpp; the objects and selection:
  // TIEAcquireOwner). The WIA component's progress goes to OnProgress,
  // stopping once Aborting is set.
  // Every image of the selected source into the grid, from the selected
  // image (else the end) on, each with its own record. True at once while
  // a modeless acquisition is open. OnProgress may set Aborting: the
  // acquisition stops after the image in hand and what came stays. False
  // when nothing was acquired or the acquisition layer raised.
  bool Acquire();
  // The message of the exception that made the last Acquire answer false
  // (the images stored before it stay); empty when it raised nothing.
  const std::string& AcquireError() const { return fAcquireError; }
  // The modeless TWAIN acquisition into the grid: false when one is open,
  // without a grid, or when the source cannot be opened. A page that does
  // not arrive sets Aborting (TwainParams()->LastErrorStr says which).
  bool TwainAcquireOpen();
  bool AcquireOpen() { return TwainAcquireOpen(); }
  void TwainAcquireClose();
  void AcquireClose() { TwainAcquireClose(); }
  bool WIAProgress(int32_t Percentage) override;
  // Stores one acquired image at the next insert position (OnAcquireBitmap
  // may take it instead); IOParams gets the image's record.
  virtual void DoAcquireBitmap(TIEBitmap* ABitmap, TObject*& IOParams, int32_t ImDpiX, int32_t ImDpiY);
  // The modeless acquisition ended.
  virtual void DoAcquireClose();
  TIEAcquireBitmapEvent OnAcquireBitmap;
  // (Sender, the grid position the image went to).
  std::function<void(TObject* Sender, int32_t Index)> OnAfterAcquireBitmap;
  TNotifyEvent OnAcquireClose;

  // --- Printing --------------------------------------------------------------
  TIOPrintPreviewParams& PrintPreviewParams() { return *fPrintPreviewParams; }
  TResampleFilter PrintingFilterOnSubsampling() const { return fPrintingFilterOnSubsampling; }
  void SetPrintingFilterOnSubsampling(TResampleFilter v) { fPrintingFilterOnSubsampling = v; }
  bool ResetPrinter() const { return fResetPrinter; }
  void SetResetPrinter(bool v) { fResetPrinter = v; }
  TIEDialogsMeasureUnit DialogsMeasureUnit() const { return fDialogsMeasureUnit; }
  void SetDialogsMeasureUnit(TIEDialogsMeasureUnit v) { fDialogsMeasureUnit = v; }
  TMsgLanguage MsgLanguage() const { return fMsgLanguage; }
  void SetMsgLanguage(TMsgLanguage v) { fMsgLanguage = v; }

  // --- The save-parameters dialog --------------------------------------------
  // Its simplified pages (the default) or the full ones.
  bool SimplifiedParamsDialogs() const { return fSimplifiedParamsDialogs; }
  void SetSimplifiedParamsDialogs(bool v) { fSimplifiedParamsDialogs = v; }
  TIOPreviewsParams PreviewsParams() const { return fPreviewsParams; }
  void SetPreviewsParams(TIOPreviewsParams v) { fPreviewsParams = v; }
  // The dialogs' font when PreviewFontEnabled, else the library's dialog
  // font. The setter copies Value.
  TFont* PreviewFont() const { return fPreviewFont.get(); }
  void SetPreviewFont(TFont* Value);
  bool PreviewFontEnabled() const { return fPreviewFontEnabled; }
  void SetPreviewFontEnabled(bool v) { fPreviewFontEnabled = v; }
  // The dialog for image idx's record (idx < 0: image 0's, the choice then
  // going to every image), pages pp: true when OnDoPreviews handled it or
  // the user confirmed. Without a grid, false.
  bool DoPreviews(int32_t idx, TPreviewParams pp);
  TIEDoPreviewsEvent OnDoPreviews;

  // Grid image ImageIndex printed as TRedarAzIO prints (its record's
  // resolution); an index the grid cannot lend prints nothing. Here and in
  // the sheets (and their preview) an image whose file could not be read is
  // not printed as its placeholder: EReadError "Grid image N could not be
  // read: <the load's error>" (the caller drops the job).
  void PrintImagePos(int32_t ImageIndex, TCanvas* PrtCanvas, double x, double y, double Width, double Height,
                     double GammaCorrection);
  void PrintImage(int32_t ImageIndex, TCanvas* PrtCanvas, double MarginLeft, double MarginTop, double MarginRight,
                  double MarginBottom, TIEVerticalPos VerticalPos, TIEHorizontalPos HorizontalPos, TIESize Size,
                  double SpecWidth, double SpecHeight, double GammaCorrection);
  // Every image (or every selected one) in sheets on the process's printer,
  // inside a job the caller begins and ends; pages are added as needed and no
  // empty page follows the last image. Columns and Rows below 1 read as 1;
  // margins and spacing that leave no room for a cell raise EPrinter.
  void PrintImages(int32_t Columns, int32_t Rows, double HorizSpace, double VertSpace, bool PrintSelected,
                   double MarginLeft, double MarginTop, double MarginRight, double MarginBottom, bool DrawBox,
                   bool DrawText, bool DrawShadow, TColor BoxColor);
  // Sheet page iPageNo (from 0) scaled into DestBitmap as PreviewPrintImage
  // does, with the captions PrintImages prints (DrawText): the preview is
  // the page as printed. PrinterObj nullptr: the process's printer.
  // Source, when given, is the grid the sheet is printed from while this
  // grid holds its images as thumbnails (the print dialog's own list, image
  // for image): the captions are Source's, and an image of Source whose
  // file could not be read, which the print refuses, is marked in its cell
  // (a red frame and cross) instead of drawn as its placeholder.
  void PreviewPrintImages(TBitmap* DestBitmap, int32_t MaxBitmapWidth, int32_t MaxBitmapHeight, TPrinter* PrinterObj,
                          int32_t Columns, int32_t Rows, double HorizSpace, double VertSpace, bool PrintSelected,
                          double MarginLeft, double MarginTop, double MarginRight, double MarginBottom, bool DrawBox,
                          bool DrawText, bool DrawShadow, TColor BoxColor, int32_t iPageNo,
                          TRedarAzMView* Source = nullptr);
  // The multi-image print dialog: true when the user printed. False without
  // a printer (after an error box). With PrintDialogMaximized it opens
  // maximised, filling the screen, as the single-image dialog's iedtMaxi
  // form does; otherwise at its design size, centred.
  bool PrintDialogMaximized() const { return fPrintDialogMaximized; }
  void SetPrintDialogMaximized(bool v) { fPrintDialogMaximized = v; }
  bool DoPrintPreviewDialog(const std::string& TaskName = "", bool PrintAnnotations = false,
                            const std::string& Caption = "", bool ThumbnailPrinting = false);

  TIEProgressEvent OnProgress;
  TNotifyEvent OnFinishWork;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;
  TComponent* AcquireOwnerComponent() override { return this; }

 private:
  // A component printing Bitmap with image ImageIndex's resolution.
  std::unique_ptr<TRedarAzIO> PrintingIO(TIEBitmap* Bitmap, int32_t ImageIndex) const;
  void PrintImagesToCanvas(TCanvas* Canvas, int32_t DpiX, int32_t DpiY, double PageWidth, double PageHeight,
                           bool Preview, int32_t Columns, int32_t Rows, double HorizSpace, double VertSpace,
                           bool PrintSelected, double MarginLeft, double MarginTop, double MarginRight,
                           double MarginBottom, bool DrawBox, bool DrawText, bool DrawShadow, TColor BoxColor,
                           int32_t PageIndex, TRedarAzMView* Source);
  void MViewBitmapChanged(TObject* Sender, bool Destroying);
  void Detach();
  void InsertParams(int32_t Index);
  void DeleteParams(int32_t Index);
  void MoveParams(int32_t Index, int32_t NewIndex);
  void SwapParams(int32_t Index, int32_t Index2);

  // The insert position of the loaders.
  int32_t InsertPosition() const;
  TProgressRec MakeProgress();
  // The common page loop of the TIFF, ICO, DCX and GIF stream loaders.
  void LoadPages(TStream* Stream, int32_t FileType);
  // Opens FileName read-only and runs Loader on it with fLoadingFileName set.
  template <class F>
  void LoadFileWith(const std::string& FileName, F Loader);
  // The page loop of the GIF, TIFF and DCX savers (Indexes: the grid images).
  void SavePages(TStream* Stream, int32_t FileType, const std::vector<int32_t>& Indexes);
  void SaveDocument(TStream* Stream, int32_t FileType);
  template <class F>
  void SaveFileWith(const std::string& FileName, F Saver);
  // The looping of the GIF the first image was read from (its loop count, -1
  // for none); kNoGIFRead when it was not read from a GIF.
  static constexpr int32_t kNoGIFRead = -2;
  int32_t LoopOfGIFRead() const;

  TRedarAzMView* fRedarAzMView = nullptr;
  // The next grid position an acquired image goes to.
  int32_t fTwainNextToInsert = 0;
  TIEBitmapChangeListener* fRedarAzMViewBitmapChangeHandle = nullptr;
  std::vector<std::unique_ptr<TIOParamsVals>> fParams;
  std::atomic<bool> fAborting{false};
  bool fAllowMalformedPages = false;
  bool fNativePixelFormat = false;
  std::string fAcquireError;
  TIEDitherMethod fDefaultDitherMethod = ieThreshold;
  std::string fLoadingFileName;
  // The loop count of each GIF read, by its file name ("" for a stream):
  // that of its first looping block, -1 when it had none.
  std::map<std::string, int32_t> fGIFLoops;
  bool fAutoAdjustDPI = false;
  bool fFilteredAdjustDPI = false;
  std::unique_ptr<TIOPrintPreviewParams> fPrintPreviewParams = std::make_unique<TIOPrintPreviewParams>();
  TResampleFilter fPrintingFilterOnSubsampling = rfFastLinear;
  bool fResetPrinter = true;
  TIEDialogsMeasureUnit fDialogsMeasureUnit = ieduInches;
  TMsgLanguage fMsgLanguage = msSystem;
  bool fSimplifiedParamsDialogs = true;
  TIOPreviewsParams fPreviewsParams;
  std::unique_ptr<TFont> fPreviewFont;
  bool fPreviewFontEnabled = false;
  bool fPrintDialogMaximized = false;
};

// The grid delay of the frames of a clip whose frames last FrameDelay
// milliseconds: whole milliseconds, and 100 for a clip without a frame rate
// (FrameDelay 0), the delay the grid's other loaders give a frame that has
// none.
double IEAVIGridDelay(double FrameDelay);

}  // namespace ie
