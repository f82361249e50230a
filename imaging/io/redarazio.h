// TRedarAzIO: the component through which images are loaded and saved.
//
// It works on one working image, a TIEBitmap that it owns (after
// construction) or borrows from what it is attached to: a TIEBitmap, a
// platform TBitmap (wrapped), a TImage control's picture bitmap (wrapped) or
// an image view (through TIEIOView). The newest attachment replaces the
// others. A view or image control that is destroyed is forgotten and the
// component falls back to an owned, empty working image, so it never uses
// what they left behind.
//
// Every load and save builds a TProgressRec with MakeProgressRec (progress to
// DoIntProgress, the atomic abort flag), runs PrepareBitmap before it touches
// pixels and DoFinishWork at its end.
//
// Background work: with AsyncMode on and a borrowed working image, an entry
// point hands itself to a worker thread (TryAsync) and returns at once; the
// worker calls it again. While workers run, progress, finish and image-change
// notices reach the GUI thread: posted to a parented view's window, queued to
// the GUI thread otherwise. WaitThreads keeps serving the GUI queue while it
// waits; SuspendThreads asks workers to pause at their next progress report.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <exception>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "imaging/io/download.h"
#include "imaging/io/formatregistry.h"
#include "imaging/io/ioacquire.h"
#include "imaging/io/ioparams.h"
#include "imaging/io/jpeginject.h"
#include "imaging/io/ioviewlink.h"
#include "imaging/io/paramsowner.h"
#include "imaging/io/printparams.h"
#include "imaging/io/proxysettings.h"
#include "imaging/model/iebitmap.h"
#include "platform/core/types.h"
#include "imaging/model/messages.h"
#include "imaging/model/pixelformats.h"
#include "platform/core/hook.h"
#include "platform/core/object.h"
#include "platform/core/threads.h"
#include "platform/media/media.h"
#include "platform/windowing/cursors.h"

namespace plat {
class TBitmap;
class TCanvas;
class TFont;
class TForm;
class TImage;
class TMetafile;
class TPrinter;
}  // namespace plat

namespace ie {
using namespace plat;

class TIEIOThread;
class TIEWideFileStream;
struct TIELoadRule;
struct TIESaveRule;

// (Sender, the acquired image, var Handled)
using TIEAcquireBitmapEvent = std::function<void(TObject* Sender, TIEBitmap* ABitmap, bool& Handled)>;

// The kinds of call a worker runs.
enum TIEIOMethodTypes : uint8_t {
  ieLoadSaveFile1,         // (FileName)
  ieLoadSaveFile2,         // (FileName, FileType)
  ieLoadSaveStream,        // (Stream)
  ieLoadSaveFileRetInt,    // (FileName), Integer result
  ieRetBool,               // (), Boolean result
  ieLoadSaveStreamRetInt,  // (Stream), Integer result
  ieLoadSaveFileFormat,    // (FileName, FileFormat)
  ieLoadSaveStreamFormat,  // (Stream, FileFormat)
  ieCaptureFromScreen,     // (Source, MouseCursor)
  ieLoadSaveIndex,         // (Index)
  ieImportMetaFile,        // (FileName, Width, Height, WithAlpha)
  ieLoadFromURL,           // (URL)
  ieAcquire                // (ResetParams), Boolean result
};

// Options of the save-parameters preview dialog.
enum TIOPreviewsParam : uint8_t { ioppDefaultLockPreview, ioppApplyButton };
using TIOPreviewsParams = TSet<TIOPreviewsParam, 8>;
// The length unit of the print dialogs.
enum TIEDialogsMeasureUnit : uint8_t { ieduInches, ieduCm, ieduSelectableDefInches, ieduSelectableDefCm };
// (Sender, var Handled): a handler that shows its own parameters dialog.
using TIEDoPreviewsEvent = std::function<void(TObject* Sender, bool& Handled)>;
class TRedarAzIO;
// The save-parameters dialog of a higher layer, installed at start-up
// (dialogs): shows it for IO's image and parameters; true when confirmed.
using TIEPreviewsDialogHook = std::function<bool(TRedarAzIO& IO, TPreviewParams Pages)>;
void IESetPreviewsDialogHook(TIEPreviewsDialogHook Hook);
// What ExecuteOpenDialog and ExecuteSaveDialog ask of the file dialogs.
struct TIEFileDialogRequest {
  bool Save = false;
  std::string InitialDir, InitialFileName;
  bool AlwaysAnimate = false;
  int32_t FilterIndex = 1;
  std::string ExtendedFilters, Title, Filter;
};
// The open and save dialogs of a higher layer, installed at start-up
// (dialogs): the chosen name ("" when cancelled) and, for the open dialog,
// the frame chosen in its preview.
using TIEFileDialogHook =
    std::function<std::string(TRedarAzIO& IO, const TIEFileDialogRequest& Request, int32_t& SelectedFrame)>;
void IESetFileDialogHook(TIEFileDialogHook Hook);
// (Sender, the preview form about to be shown).
using TIEIOPreviewEvent = std::function<void(TObject* Sender, TForm* PreviewForm)>;

// What CaptureFromScreen captures.
enum TIECSSource : uint8_t { iecsScreen, iecsForegroundWindow, iecsForegroundWindowClient };

// The result of CreateAVIFile.
enum TIECreateAVIFileResult : uint8_t { ieaviOK, ieaviNOCOMPRESSOR, ieaviMEMORY, ieaviUNSUPPORTED };

// How a media source's frames are addressed: Frames in the file, Mul
// position units per frame (1: frame units; the mean frame time when the
// source counts only time) and RateMs milliseconds per frame. Ok false when
// the source has no length or no frames.
struct TIEMediaTiming {
  bool Ok = false;
  int64_t Frames = 0;
  int64_t Mul = 1;
  double RateMs = 0;
};
// Duration and AverageTimePerFrame in 100-ns units; FrameUnits the length in
// frame units, equal to Duration when the source cannot count frames.
TIEMediaTiming IEMediaFileTiming(int64_t Duration, int64_t FrameUnits, int64_t AverageTimePerFrame);
// The same for a stream the media reader opened.
TIEMediaTiming IEMediaTimingOf(const TMediaStreamInfo& Info);
// The frames of a media file as OpenMediaFile counts them, without a
// component (any thread); 0 when it is none, and then Why (when given) says
// why (the reader's reason: the file is missing, refused, not a video ...).
int32_t IECountMediaFrames(const std::string& FileName, std::string* Why = nullptr);
// Milliseconds per frame at Rate / Scale frames per second (0 when either
// is 0).
double IEFrameDelayMs(int64_t Rate, int64_t Scale);

// The text forms of SaveToText.
enum TIETextFormat : uint8_t { ietfPascal, ietfHEX, ietfBase64, ietfASCIIArt };

// --- Video capture object of the component -----------------------------------
class TIEDirectShow;  // imaging/acquisition/directshow.h
// Installed by the acquisition library's start-up: makes a video capture
// object held by Holder, and points its new-frame (8025) and graph-event
// (8026) messages at Window when they go elsewhere.
extern plat::THook<TIEDirectShow*(std::unique_ptr<TObject>& Holder)> IENewDShowParams;
extern plat::THook<void(TIEDirectShow* DShow, HWND Window)> IEDShowParamsNotify;

class TRedarAzIO : public TComponent, public TIOParamsOwner, public TIEAcquireOwner, public TIEProxySettings {
 public:
  explicit TRedarAzIO(TComponent* AOwner = nullptr);
  ~TRedarAzIO() override;
  TRedarAzIO(const TRedarAzIO&) = delete;
  TRedarAzIO& operator=(const TRedarAzIO&) = delete;

  // A component without owner working on Bitmap (borrowed; nullptr leaves it
  // without a working image), or on a wrapped platform bitmap.
  static std::unique_ptr<TRedarAzIO> CreateFromBitmap(TIEBitmap* Bitmap);
  static std::unique_ptr<TRedarAzIO> CreateFromBitmap(TBitmap* Bitmap);

  // --- Attachments ------------------------------------------------------------
  // The working image. SetIEBitmap forgets an attached TBitmap, frees an
  // owned working image and borrows Value; it keeps a view or TImage.
  TIEBitmap* IEBitmap() const { return fIEBitmap; }
  void SetIEBitmap(TIEBitmap* Value);
  TIEBitmap* AttachedIEBitmap() const { return fIEBitmap; }
  // nullptr while a view or TImage is attached does nothing more (the view
  // stays attached and keeps telling the component about its images);
  // otherwise as SetIEBitmap, and a non-null value detaches view and TImage.
  void SetAttachedIEBitmap(TIEBitmap* Value);
  // The working image's own platform bitmap when it lives in one, else the
  // attached TBitmap.
  virtual TBitmap* Bitmap();
  void SetBitmap(TBitmap* Value);
  TBitmap* AttachedBitmap() const { return fBitmap; }
  void SetAttachedBitmap(TBitmap* Value);
  TIEIOView* AttachedRedarAz() const { return fRedarAzView; }
  void SetAttachedRedarAz(TIEIOView* Value);
  TImage* AttachedTImage() const { return fTImage; }
  void SetAttachedTImage(TImage* Value);

  // Listener registered with an attached view.
  void ViewBitmapChanged(TObject* Sender, bool Destroying);
  // Tells the attachment that its image changed.
  void Update();
  // Gives an attached view the parameters' resolution (views that take it).
  virtual void UpdateViewDPI();

  // False without a working image; re-wraps an attached TBitmap; then true
  // for an empty set, else whether the image's pixel format is in the set.
  bool PrepareBitmap(const TIEPixelFormatSet& AllowedFormats = {});

  // The progress record of one load or save: progress through DoIntProgress
  // (WithProgress false: none, for parameter reads) and the abort flag.
  TProgressRec MakeProgressRec(bool WithProgress = true);
  virtual void DoIntProgress(TObject* Sender, int32_t per);
  virtual void DoFinishWork();

  // --- Acquisition hand-over --------------------------------------------------
  // IOParams is pointed at the component's parameters when the image is
  // taken; a page that did not arrive (no bitmap) only sets Aborting.
  virtual void ReceiveAcquiredBitmap(TIEBitmap* ABitmap, TIOParamsVals*& IOParams, int32_t ImDpiX, int32_t ImDpiY);
  virtual void AcquireClosed();
  virtual void DoAcquireBitmap(TIEBitmap* ABitmap, bool& Handled);
  // --- Acquisition (ioacquire.cpp; the objects and selection: TIEAcquireOwner)
  // One image from the selected source into the working image and Params
  // (ResetParams: Params' defaults first). True at once, acquiring nothing,
  // while a modeless acquisition is open. TWAIN images then get the
  // resolution treatment (AdjustDPI with AutoAdjustDPI, the attached view
  // takes Params' resolution); WIA and card images keep theirs.
  bool Acquire(bool ResetParams = true);
  // The modeless TWAIN acquisition into the working image: false when one
  // is open, without an attached view, or when the source cannot be opened.
  bool TwainAcquireOpen();
  bool AcquireOpen() { return TwainAcquireOpen(); }
  void TwainAcquireClose();
  void AcquireClose() { TwainAcquireClose(); }
  // The WIA component's progress: to the progress path; false (stop) once
  // Aborting is set.
  bool WIAProgress(int32_t Percentage) override;

  // Makes the horizontal and vertical resolution equal by resampling the
  // working image: the shorter side of Params' size follows the other
  // side's resolution (FilteredAdjustDPI: fast linear into ie24RGB, else
  // nearest neighbour in the image's format; the alpha channel is kept).
  virtual void AdjustDPI();
  // Resolutions below 2 become the library's default (IEDefaultImageDpiX/Y).
  void EnsureDPI();

  // --- Loading and saving (ioload.cpp, iosave.cpp, iotext.cpp) ------------
  // The dispatchers choose the format by id, extension or content and hand
  // over to the per-format entry points below. Every load and save ends with
  // DoFinishWork (the exceptions are listed with each); a failure of the
  // codec sets Aborting, an exception (a file that cannot be opened, a codec
  // not in this build) reaches the caller. Saves to files write a temporary
  // file in the target's folder and rename it over the target only when the
  // save succeeded, so a failed save leaves an existing file as it was.
  // Most writers need ie24RGB or ie1g: the working image is converted in
  // place before the save and stays converted.

  // ImageFormat <= 0: the extension decides.
  virtual void LoadFromFile(const std::string& FileName, int32_t ImageFormat = -1);
  virtual void LoadFromFileFormat(const std::string& FileName, int32_t FileFormat);
  // By content (IEDetectFileFormat), else by extension.
  virtual void LoadFromFileAuto(const std::string& FileName);
  // By content; nothing recognised: Aborting and nothing else.
  virtual void LoadFromStream(TStream* Stream);
  // FileFormat 0: by content.
  virtual void LoadFromStreamFormat(TStream* Stream, int32_t FileFormat);
  // Over the caller's memory (not copied); Format 0: by content. A null or
  // empty buffer sets Aborting and does nothing else.
  virtual void LoadFromBuffer(const void* Buffer, int64_t BufferSize, int32_t Format = 0);
  virtual void ParamsFromBuffer(const void* Buffer, int64_t BufferSize, int32_t Format = 0);
  // ImageFormat -1: the extension decides (the first row of the save table
  // that matches the id or the extension wins).
  virtual void SaveToFile(const std::string& FileName, int32_t ImageFormat = -1);
  virtual void SaveToStream(TStream* Stream, int32_t FileType);
  // The image encoded as ImageFormat, written as text.
  virtual void SaveToText(const std::string& FileName, int32_t ImageFormat, TIETextFormat TextFormat);
  // Parameters only: the image is not touched; any failure leaves
  // Params.FileType 0.
  virtual void ParamsFromFile(const std::string& FileName);
  virtual void ParamsFromFileFormat(const std::string& FileName, int32_t format);
  virtual void ParamsFromStream(TStream* Stream);
  virtual void ParamsFromStreamFormat(TStream* Stream, int32_t format);
  // Copies the parameters of a TRedarAzIO or a TIOParamsVals; anything else
  // is ignored.
  void AssignParams(TObject* Source);
  // Why the last load failed, as the writers' errors say it: "Cannot load
  // "<file>". <reason>." (a stream's load: "Cannot load the image. ...").
  // The reason is the reader's (the size limit, data cut short, a kind of
  // picture not supported ...), the dispatcher's (no file format, nothing to
  // load into) or the message of an error the load raised; empty after a
  // load that succeeded. Read it once the load has ended (after WaitThreads
  // for a background load).
  std::string LoadError() const;

  // Per-format entry points. The TIFF and GIF loads return the page or frame
  // count, inserts the writer's result (-1 when handed to a worker).
  void LoadFromFileJpeg(const std::string& FileName);
  void LoadFromStreamJpeg(TStream* Stream);
  void SaveToFileJpeg(const std::string& FileName);
  void SaveToStreamJpeg(TStream* Stream);
  void LoadFromFilePNG(const std::string& FileName);
  void LoadFromStreamPNG(TStream* Stream);
  void SaveToFilePNG(const std::string& FileName);
  void SaveToStreamPNG(TStream* Stream);
  void LoadFromFileTGA(const std::string& FileName);
  void LoadFromStreamTGA(TStream* Stream);
  void SaveToFileTGA(const std::string& FileName);
  void SaveToStreamTGA(TStream* Stream);
  void LoadFromFileICO(const std::string& FileName);
  void LoadFromStreamICO(TStream* Stream);
  void SaveToFileICO(const std::string& FileName);
  void SaveToStreamICO(TStream* Stream);
  void LoadFromFileCUR(const std::string& FileName);
  void LoadFromStreamCUR(TStream* Stream);
  void LoadFromFilePXM(const std::string& FileName);
  void LoadFromStreamPXM(TStream* Stream);
  void SaveToFilePXM(const std::string& FileName);
  void SaveToStreamPXM(TStream* Stream);
  void LoadFromFileWBMP(const std::string& FileName);
  void LoadFromStreamWBMP(TStream* Stream);
  void SaveToFileWBMP(const std::string& FileName);
  void SaveToStreamWBMP(TStream* Stream);
  void LoadFromFileDICOM(const std::string& FileName);
  void LoadFromStreamDICOM(TStream* Stream);
  void LoadFromFilePCX(const std::string& FileName);
  void LoadFromStreamPCX(TStream* Stream);
  void SaveToFilePCX(const std::string& FileName);
  void SaveToStreamPCX(TStream* Stream);
  int32_t LoadFromFileTIFF(const std::string& FileName);
  int32_t LoadFromStreamTIFF(TStream* Stream);
  void SaveToFileTIFF(const std::string& FileName);
  void SaveToStreamTIFF(TStream* Stream);
  int32_t InsertToFileTIFF(const std::string& FileName);
  int32_t InsertToStreamTIFF(TStream* Stream);
  // Page TIFF_ImageIndex replaced by the image; the pages afterwards. An
  // index outside the file's or stream's pages (or a stream without any) is
  // refused: 0, Aborting set, nothing changed.
  int32_t ReplaceFileTIFF(const std::string& FileName);
  int32_t ReplaceStreamTIFF(TStream* Stream);
  int32_t LoadFromFileGIF(const std::string& FileName);
  int32_t LoadFromStreamGIF(TStream* Stream);
  void SaveToFileGIF(const std::string& FileName);
  void SaveToStreamGIF(TStream* Stream);
  int32_t InsertToFileGIF(const std::string& FileName);
  int32_t ReplaceFileGIF(const std::string& FileName);
  void LoadFromFileDCX(const std::string& FileName);
  void LoadFromStreamDCX(TStream* Stream);
  void SaveToFileDCX(const std::string& FileName);
  void SaveToStreamDCX(TStream* Stream);
  void InsertToFileDCX(const std::string& FileName);
  void LoadFromFileBMP(const std::string& FileName);
  void LoadFromStreamBMP(TStream* Stream);
  void SaveToFileBMP(const std::string& FileName);
  void SaveToStreamBMP(TStream* Stream);
  void LoadFromFileJP2(const std::string& FileName);
  void LoadFromStreamJP2(TStream* Stream);
  void SaveToFileJP2(const std::string& FileName);
  void SaveToStreamJP2(TStream* Stream);
  void LoadFromFileJ2K(const std::string& FileName);
  void LoadFromStreamJ2K(TStream* Stream);
  void SaveToFileJ2K(const std::string& FileName);
  void SaveToStreamJ2K(TStream* Stream);
  void LoadFromFileRAW(const std::string& FileName);
  void LoadFromStreamRAW(TStream* Stream);
  // Raw pixels into the working image as the caller allocated it.
  void LoadFromFileBMPRAW(const std::string& FileName);
  void LoadFromStreamBMPRAW(TStream* Stream);
  void SaveToFileBMPRAW(const std::string& FileName);
  void SaveToStreamBMPRAW(TStream* Stream);
  void LoadFromFilePSD(const std::string& FileName);
  void LoadFromStreamPSD(TStream* Stream);
  void SaveToFilePSD(const std::string& FileName);
  void SaveToStreamPSD(TStream* Stream);
  void LoadFromFileHDP(const std::string& FileName);
  void LoadFromStreamHDP(TStream* Stream);
  void SaveToFileHDP(const std::string& FileName);
  void SaveToStreamHDP(TStream* Stream);
  void SaveToFilePS(const std::string& FileName);
  void SaveToStreamPS(TStream* Stream);
  void SaveToFilePDF(const std::string& FileName);
  void SaveToStreamPDF(TStream* Stream);
  // Multi-page PostScript and PDF files, one page per call. Create begins the
  // document on a new file (raising the file's creation error), written under
  // a temporary name in the target's folder that Close renames over the
  // target, so the target never holds a partial document. SaveToPS/PDF adds
  // the working image (converted to ie24RGB in place unless ie24RGB or ie1g)
  // as a page; without an open document it sets Aborting. A page that is
  // not written (its encoding failed or was stopped, a full disk: Aborting,
  // or the error naming the cause) dooms the document: later pages are
  // refused with Aborting, and Close drops it, sets Aborting and raises
  // EWriteError naming the file, the page and the cause, the target left as
  // it was. Otherwise Close writes the trailer (PDF: the whole document) and
  // commits the file; a document without pages is discarded with Aborting
  // set. Close without an open document does nothing; the destructor closes
  // open documents (committing only a document that lost no page).
  void CreatePSFile(const std::string& FileName);
  void SaveToPS();
  void ClosePSFile();
  void CreatePDFFile(const std::string& FileName);
  void SaveToPDF();
  void ClosePDFFile();
  // The JPEG preview embedded in a camera RAW file.
  void LoadJpegFromFileCRW(const std::string& FileName);
  // --- Metafiles (iometafile.cpp) -----------------------------------------
  // Rasterises a WMF or EMF into the working image (24-bit) on Background.
  // Width and Height: positive, pixels; negative, that side follows the
  // other's aspect; both negative, the picture's own size (scaled down to
  // at most 32 Mi pixels and 16 Ki more per byte of the file); 0 in either does
  // nothing. The larger side is capped at IEMetafileMaxSide. An empty
  // picture sets Aborting. WithAlpha: pixels the picture does not paint (and
  // pixels it paints in the key colour 0x010203) get alpha 0. The file and
  // stream forms end with DoFinishWork, also when the data is not a
  // metafile (EInvalidGraphic reaches the caller).
  void ImportMetaFile(TMetafile* meta, int32_t Width, int32_t Height, bool WithAlpha);
  void ImportMetafile(const std::string& FileName, int32_t Width, int32_t Height, bool WithAlpha);
  void ImportMetafile(TStream* Stream, int32_t Width, int32_t Height, bool WithAlpha);
  // Draws the metafile over the image with its top-left corner at (x, y),
  // sized as above and capped at 16000; it covers one pixel less than that
  // size in each direction, clipped to the image.
  void MergeMetafile(const std::string& FileName, int32_t x, int32_t y, int32_t Width, int32_t Height);

  // --- Screen capture (iocapture.cpp) -------------------------------------
  // Replaces the working image by a 24-bit capture of the whole screen, of
  // this program's active window or of its client area, with the arrow
  // cursor at the pointer unless MouseCursor is crNone; the resolution is
  // the screen's. Nothing to capture (no display, no active window, an
  // empty area) sets Aborting and leaves the image. Ends with DoFinishWork
  // when the working image was there.
  void CaptureFromScreen(TIECSSource Source, TCursor MouseCursor);

  // --- Addresses, resources and frames (ioremote.cpp) ----------------------
  // Downloads the address (rules in download.h) into memory and loads it by
  // its content. A download that fails (refused address, network error, HTTP
  // status of 400 or more, short transfer, Aborting set meanwhile) sets
  // Aborting and ends with DoFinishWork; DownloadStatus says why.
  void LoadFromURL(const std::string& URL);
  TIEDownloadStatus DownloadStatus() const;
  // Loads the resource ResourceType / ResourceName of a module file (names
  // as TIEResourceExtractor writes them) from memory; Format 0: by content,
  // else that file type. A missing resource only sets Aborting.
  // Params.IsResource is true while it loads.
  void LoadFromResource(const std::string& ModulePath, const std::string& ResourceType,
                        const std::string& ResourceName, int32_t Format = 0);
  // The frame index of Destination from Params' ImageIndex and ImageCount
  // (never below 0). With a FileName, or when the index changes, that frame
  // of FileName (else Params.FileName) is loaded. Returns the index.
  int32_t Seek(TIEIOSeekDestination Destination, const std::string& FileName = "");

  // --- Metadata injection (jpeginject.cpp) --------------------------------
  // Writes Params' metadata of one kind into a JPEG without touching its
  // image data: the old segments of that kind are replaced (IPTC: APP13 from
  // IPTC_Info; EXIF: APP1 from the EXIF fields; XMP: APP1 from XMP_Info; ICC:
  // APP2 chunks of the input profile; empty metadata removes them). The file
  // forms rewrite the file through a temporary file only when the copy
  // succeeded (false and Aborting otherwise; the file stays as it was) and
  // end with DoFinishWork; the stream forms copy InputStream to OutputStream.
  bool InjectJpegIPTC(const std::string& FileName);
  bool InjectJpegIPTCStream(TStream* InputStream, TStream* OutputStream);
  bool InjectJpegEXIF(const std::string& FileName);
  bool InjectJpegEXIFStream(TStream* InputStream, TStream* OutputStream);
  bool InjectJpegMeta(const std::string& FileName, TIEJpegMetaKind Kind);
  bool InjectJpegMetaStream(TStream* InputStream, TStream* OutputStream, TIEJpegMetaKind Kind);
  // Why the last injection was refused (metadata that cannot go into a
  // JPEG: an EXIF block or XMP packet over a segment's 65533 bytes, a
  // profile of more than 255 segments; parameters whose read failed,
  // Params().MetadataUnread(), which hold no file's metadata; it answered
  // false and wrote nothing), or why the last TIFF EXIF injection failed
  // (no TIFF, no such page, or the message of what it raised); empty when
  // it did not.
  const std::string& InjectionError() const { return fInjectionError; }
  // The parameters' EXIF fields written into page pageIndex of a TIFF
  // without re-encoding: in place, from one file to another (through a
  // temporary file renamed over the target, so a failure leaves it as it
  // was), or from one stream to another. False, nothing written and
  // Aborting set, when the input is no TIFF, has no such page, holds a
  // directory that cannot be read whole (its entries cut by the end of the
  // file) or cannot be opened, or the parameters' read failed; an input that cannot be read
  // and a target that cannot be written (a full disk, a read-only file)
  // raise the error naming it and the cause, with Aborting set;
  // ENotImplemented while no TIFF codec is installed. InjectionError holds
  // the reason of each ("Cannot open file "<name>". Input/output error").
  bool InjectTIFFEXIF(const std::string& FileName, int32_t pageIndex);
  bool InjectTIFFEXIF(const std::string& InputFileName, const std::string& OutputFileName, int32_t pageIndex);
  bool InjectTIFFEXIF(TStream* InputStream, TStream* OutputStream, int32_t pageIndex);

  // --- Video files (iovideo.cpp) ---------------------------------------------
  // They are not in the format registry: these calls are their only way in.
  // AVI reading: OpenAVIFile opens the first video stream and returns its
  // frame count (0 and Aborting on failure); LoadFromAVI decodes one frame
  // (an index outside the stream loads nothing; a frame that cannot be
  // decoded sets Aborting and keeps the image) and always finishes with
  // DoFinishWork. CloseAVIFile ends reading or writing.
  int32_t OpenAVIFile(const std::string& FileName);
  void LoadFromAVI(int32_t FrameIndex);
  bool IsOpenAVI() const { return fAVIReader != nullptr; }
  // AVI writing at Rate frames per second, compressed by the codec of the
  // four-character code Codec (shorter codes are padded with blanks; "DIB "
  // is uncompressed). The frames' size and depth come from Params (set them
  // first). Raises EInvalidGraphic when the file cannot be created; a codec
  // problem comes back as the result with Aborting set, and nothing stays
  // open. An empty Codec lets the user choose in the compression dialog (a
  // list of the encoders of this build, through the UI services); cancelling
  // it gives ieaviNOCOMPRESSOR. The file gets its name at CloseAVIFile;
  // an existing file of that name is replaced then. A read-only file, or
  // one that is not a regular file, is refused at once (EInvalidGraphic
  // naming the file and "The file is read-only").
  TIECreateAVIFileResult CreateAVIFile(const std::string& FileName, double Rate, const std::string& Codec);
  // Appends the working image as the next frame (nothing without a file
  // open for writing). An image neither ie24RGB nor ie1g is converted to
  // ie24RGB in place. Params 8 bits x 1 sample: 8-bit palette frames;
  // an image with alpha: 32-bit frames (decided at the first frame; every
  // later frame is converted to that layout). A frame that cannot be
  // written to the file (a full disk) raises EWriteError naming the file
  // and the cause, with Aborting set; the clip is dropped.
  void SaveToAVI();
  // Finishes a file being written (raising EWriteError, file and cause,
  // when it cannot be written) or closes one being read.
  void CloseAVIFile();
  // Drops a file being written without finishing it: a file of that name
  // stays as it was.
  void AbandonAVIFile();
  // Other media files through the same decoder: the frame count (0 and
  // Aborting on failure), frames by index (no DoFinishWork), close.
  // MaxFramePixels > 0: a file of larger frames is refused (a preview's
  // bound, kMediaPreviewPixels).
  int32_t OpenMediaFile(const std::string& FileName, int64_t MaxFramePixels = 0);
  void LoadFromMediaFile(int32_t FrameIndex);
  bool IsOpenMediaFile() const { return fOpenMediaFile != nullptr; }
  void CloseMediaFile();

  // --- Properties ----------------------------------------------------------
  TIOParamsVals& Params() { return *fParams; }
  TColor Background() const;
  void SetBackground(TColor Value);
  bool ChangeBackground() const { return fChangeBackground; }
  void SetChangeBackground(bool v) { fChangeBackground = v; }
  bool NativePixelFormat() const { return fParams && fParams->IsNativePixelFormat(); }
  void SetNativePixelFormat(bool v) { fParams->SetIsNativePixelFormat(v); }
  TIEDitherMethod DefaultDitherMethod() const { return fDefaultDitherMethod; }
  void SetDefaultDitherMethod(TIEDitherMethod v);
  std::string RedarAzVersion() const { return "4.1.0"; }
  void SetRedarAzVersion(const std::string&) {}
  bool Aborting() const { return fAborting.load(); }
  void SetAborting(bool v);
  bool StreamHeaders() const { return fStreamHeaders; }
  void SetStreamHeaders(bool v) { fStreamHeaders = v; }
  bool AutoAdjustDPI() const { return fAutoAdjustDPI; }
  void SetAutoAdjustDPI(bool v) { fAutoAdjustDPI = v; }
  bool FilteredAdjustDPI() const { return fFilteredAdjustDPI; }
  void SetFilteredAdjustDPI(bool v) { fFilteredAdjustDPI = v; }
  TMsgLanguage MsgLanguage() const { return fMsgLanguage; }
  void SetMsgLanguage(TMsgLanguage v) { fMsgLanguage = v; }
  bool SimplifiedParamsDialogs() const { return fSimplifiedParamsDialogs; }
  void SetSimplifiedParamsDialogs(bool v) { fSimplifiedParamsDialogs = v; }
  TFont* PreviewFont() const { return fPreviewFont.get(); }
  // Copies Value into the component's own font.
  void SetPreviewFont(TFont* Value);
  bool PreviewFontEnabled() const { return fPreviewFontEnabled; }
  void SetPreviewFontEnabled(bool v) { fPreviewFontEnabled = v; }
  TResampleFilter PrintingFilterOnSubsampling() const { return fPrintingFilterOnSubsampling; }
  void SetPrintingFilterOnSubsampling(TResampleFilter v) { fPrintingFilterOnSubsampling = v; }
  bool ResetPrinter() const { return fResetPrinter; }
  void SetResetPrinter(bool v) { fResetPrinter = v; }

  TIOPreviewsParams PreviewsParams() const { return fPreviewsParams; }
  void SetPreviewsParams(TIOPreviewsParams v) { fPreviewsParams = v; }
  TIEDialogsMeasureUnit DialogsMeasureUnit() const { return fDialogsMeasureUnit; }
  void SetDialogsMeasureUnit(TIEDialogsMeasureUnit v) { fDialogsMeasureUnit = v; }

  // The library's open and save dialogs with previews: the chosen file name,
  // "" when cancelled. An empty Filter keeps the dialog's automatic filter;
  // an empty Title its own. The open dialog's chosen frame becomes
  // Params.ImageIndex; the save dialog previews and edits this component's
  // parameters. Not available before the dialogs are started
  // (ENotImplemented).
  std::string ExecuteOpenDialog(const std::string& InitialDir = "", const std::string& InitialFileName = "",
                                bool AlwaysAnimate = false, int32_t FilterIndex = 1,
                                const std::string& ExtendedFilters = "", const std::string& Title = "",
                                const std::string& Filter = "");
  std::string ExecuteSaveDialog(const std::string& InitialDir = "", const std::string& InitialFileName = "",
                                bool AlwaysAnimate = false, int32_t FilterIndex = 1,
                                const std::string& ExtendedFilters = "", const std::string& Title = "",
                                const std::string& Filter = "");
  // The save-parameters preview dialog on the working image's parameters:
  // true when OnDoPreviews handled it or the user confirmed the dialog;
  // false without a working image. The dialog itself is not available in
  // this build (ENotImplemented).
  virtual bool DoPreviews(TPreviewParams pp);

  // --- Printing (ioprint.cpp); lengths in inches -------------------------
  // The settings the print dialogs edit (owned; never replaced).
  TIOPrintPreviewParams& PrintPreviewParams() { return *fPrintPreviewParams; }
  // The image with its top-left corner at (x, y), Width x Height, on a
  // canvas of dpix x dpiy dots per inch. A filter (PrintingFilterOnSubsampling)
  // is used only when the image is reduced horizontally. An empty image or an
  // empty device rectangle draws nothing.
  void PrintImagePosEx(TCanvas* PrtCanvas, int32_t dpix, int32_t dpiy, double x, double y, double Width,
                       double Height, double GammaCorrection);
  // The same at the canvas's own resolution.
  void PrintImagePos(TCanvas* PrtCanvas, double x, double y, double Width, double Height, double GammaCorrection);
  // The image placed on the whole page inside the margins (PrtCanvas nullptr:
  // the process's printer). The caller begins and ends the print job.
  // Resolutions of 1 or less (image or view) read as the device's. Nothing is
  // clipped: an image larger than the area goes over the margins.
  void PrintImage(TCanvas* PrtCanvas, double MarginLeft, double MarginTop, double MarginRight, double MarginBottom,
                  TIEVerticalPos VerticalPos, TIEHorizontalPos HorizontalPos, TIESize Size, double SpecWidth,
                  double SpecHeight, double GammaCorrection);
  // A picture of the printed page (white, the image placed as it will print,
  // the margins as a dotted silver frame) scaled to fit MaxBitmapWidth - 5 x
  // MaxBitmapHeight - 5. PrinterObj nullptr: the process's printer. Without
  // an image the page is still drawn.
  void PreviewPrintImage(TBitmap* DestBitmap, int32_t MaxBitmapWidth, int32_t MaxBitmapHeight, TPrinter* PrinterObj,
                         double MarginLeft, double MarginTop, double MarginRight, double MarginBottom,
                         TIEVerticalPos VerticalPos, TIEHorizontalPos HorizontalPos, TIESize Size, double SpecWidth,
                         double SpecHeight, double GammaCorrection);
  // The print dialog (iedtDialog: the fixed-size one, iedtMaxi: the
  // full-screen one): true when the user printed or confirmed it. False
  // without a printer (after an error box), without an image or for an
  // image of at most 1 x 1 pixel. Caption "" reads the word "Print".
  bool DoPrintPreviewDialog(TIEDialogType DialogType = iedtDialog, const std::string& TaskName = "",
                            bool PrintAnnotations = false, const std::string& Caption = "");
  // The process-wide print log (printparams.h).
  static std::string PrintLogFile() { return IEPrintLogFile(); }
  static void SetPrintLogFile(const std::string& Value) { IESetPrintLogFile(Value); }

  TIEProgressEvent OnProgress;
  TNotifyEvent OnFinishWork;
  TIEAcquireBitmapEvent OnAcquireBitmap;
  TNotifyEvent OnAcquireClose;
  TIEDoPreviewsEvent OnDoPreviews;
  TIEIOPreviewEvent OnIOPreview;

  // --- Background work -----------------------------------------------------
  bool AsyncMode() const { return fAsyncMode.load(); }
  void SetAsyncMode(bool v) { fAsyncMode = v; }
  // The background rule: with a borrowed working image, AsyncMode on and the
  // caller not one of this component's workers, Call is handed to a new
  // worker of that kind and the result is true (the entry point returns at
  // once, functions with -1). Otherwise false: the caller runs normally.
  bool TryAsync(TIEIOMethodTypes Kind, std::function<void()> Call);
  // The calling thread is one of this component's workers.
  bool InsideOwnThread() const;
  // Waits until every worker has ended, serving the GUI queue meanwhile when
  // called on the GUI thread. Aborts: ask the workers to stop first.
  void WaitThreads(bool Aborts);
  // Asks every worker to pause at its next progress report and waits until
  // each has; ResumeThreads lets them go on. A pause never holds a lock.
  void SuspendThreads();
  void ResumeThreads();
  int32_t ThreadsCount() const;
  int32_t AsyncRunning() const { return ThreadsCount(); }
  // Why a call handed to a worker ended with Aborting: the message of the
  // exception it raised (a background save's write error naming the file
  // and the system's reason); empty when no worker raised since a call was
  // last handed to one. A load's own failures are in LoadError. Read it
  // after WaitThreads.
  std::string AsyncError() const;
  // Makes sure the attached view's window exists (run on the GUI thread).
  void SyncGetHandle();
  // Called by the view while it paints so that a re-created window gets the
  // video capture object's messages.
  void RecreatedTRedarAzViewHandle();
  // The video capture object, made on first reading and kept until the
  // component goes; with a view attached, the view's window receives its
  // new-frame (8025) and graph-event (8026) messages.
  virtual TIEDirectShow* GetDShowParams();
  TIEDirectShow* DShowParams() { return GetDShowParams(); }

  // --- TIOParamsOwner ------------------------------------------------------
  TBitmap* ParamsPlatformBitmap() override;
  TIEBitmap* ParamsIEBitmap() override { return fIEBitmap; }
  // The attached view; in a worker, a stand-in that hands the resolution to
  // the view on the GUI thread.
  TObject* ParamsAttachedView() override;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;
  TComponent* AcquireOwnerComponent() override { return this; }

 private:
  friend class TIEIOThread;
  // Shared with queued GUI work: cleared when the component goes, so work
  // queued from a worker that runs later finds nothing to touch.
  struct Token {
    TRedarAzIO* owner = nullptr;
  };

  // The frames of ioload.cpp and iosave.cpp.
  int32_t LoadFileEntry(const TIELoadRule& Rule, const std::string& FileName);
  int32_t LoadStreamEntry(const TIELoadRule& Rule, TStream* Stream);
  int32_t RunLoad(const TIELoadRule& Rule, TStream* Stream, const std::string* FileName, bool Headers);
  int32_t Decode(const TIELoadRule& Rule, TStream* Stream, bool IsFile, bool Headers);
  int32_t DecodeGIF(TStream* Stream);
  // Where the last composed GIF load stopped, to compose a later frame of
  // the same file forward from there (ioload.cpp).
  struct TGIFResume;
  std::shared_ptr<TGIFResume> fGIFResume;
  // The frame the last load composed on a GIF's logical screen, as the file
  // has it: putting the composed picture back (ReplaceFileGIF at that
  // index) writes this frame, at its place and with its disposal, so the
  // frames after it compose as before (ioload.cpp, iosave.cpp).
  struct TGIFLoadedFrame {
    std::string FileName;  // expanded; empty when the last load composed none
    int32_t Index = -1;
    int32_t X = 0, Y = 0, Width = 0, Height = 0;
    TIEGIFAction Action = ioGIF_None;
    int32_t ScreenWidth = 0, ScreenHeight = 0;
    // The frame's transparent pixels (0 in an 8-bit mask of its size; none
    // when it has none), and the composed picture's pixels hash: while the
    // picture is unchanged, its pixels where the frame was transparent are
    // what lay under the frame, and go back transparent.
    std::shared_ptr<TIEBitmap> Mask;
    uint64_t Hash = 0;
  };
  TGIFLoadedFrame fGIFLoadedFrame;
  // The loaded frame's rectangle of the working image, when the working
  // image is the picture that load composed of frame Index of FileName and
  // the parameters still describe it (placed at 0, 0, disposal background);
  // nullptr otherwise.
  std::unique_ptr<TIEBitmap> LoadedGIFFrame(const std::string& FileName, int32_t Index);
  // PSD with its layers into the attached view's layers (iopsdlayers.cpp).
  int32_t DecodePSD(TStream* Stream);
  // Writes the attached view's layers and their merge as a PSD; false
  // (nothing written) when the view has no layers or no layered writer is
  // installed.
  bool EncodePSDLayers(TStream* Stream, TProgressRec& Progress);
  void LoadRegistryFormat(const TIEFileFormatInfo* E, TStream* Stream, const std::string& FileName,
                          TIEIOMethodTypes Kind, std::function<void()> Again);
  void SaveFileEntry(const TIESaveRule& Rule, const std::string& FileName);
  void SaveStreamEntry(const TIESaveRule& Rule, TStream* Stream);
  int32_t RunSave(const TIESaveRule& Rule, TStream* Stream, const std::string* FileName,
                  const TIEWriteImageStream* Writer = nullptr);
  // Inserts the image as a page of the file (a new file when there is
  // none); with Replace the image takes the place of the page at
  // TIFF_ImageIndex (GIF: the frame at GIF_ImageIndex), which the file must
  // have. The file is written only once the whole edit succeeded.
  int32_t InsertFile(int32_t FileType, const std::string& FileName, bool Replace = false);
  std::string PrepareJpegMarkers();
  // Writes a JPEG whose maker note's previews go after its end (see
  // iosave.cpp); false when the save is no such one.
  bool WriteJpegWithNotePreviews(const TIESaveRule& Rule, TStream* Stream, TIEBitmap* Image, TProgressRec& Progress);
  // The multi-page sessions of iodocuments.cpp.
  struct TDocSession;
  void CreateDocFile(std::unique_ptr<TDocSession>& Session, int32_t FileType, const std::string& FileName);
  void SaveToDoc(TDocSession* Session);
  void CloseDocFile(std::unique_ptr<TDocSession>& Session, bool Quiet);
  // The load's message: cleared as a load begins; set when it ends with
  // Aborting, from the reason the reader gave (fLoadReason, which every
  // progress record of MakeProgressRec collects) or one for the format.
  void BeginLoadReport();
  void EndLoadReport(int32_t FileType, const std::string& Name);
  // The load of an internal format Id (a metafile, an objects file, or a
  // format of the per-format entries) from Stream, or from FileName when
  // Stream is null, by the entry table of Dispatcher (ioload.cpp's
  // TLoadDispatcher); false, nothing done, when that table has no entry for
  // it.
  bool LoadInternalFormat(int32_t Id, int32_t Dispatcher, const std::string& FileName, TStream* Stream);
  // A load that fails before any reader runs.
  void FailLoad(const std::string& Name, const std::string& Reason);
  // A parameter read of FileName refused for Reason: the metadata reset and
  // marked unread, file type 0, Aborting and the load's error set.
  void RefuseParams(const std::string& FileName, const std::string& Reason);
  // Whether the parameters to inject hold no file's metadata (their read
  // failed): InjectionError says why, Aborting is set.
  bool RefuseUnreadMetadata();
  void SetLoadError(const std::string& Message);
  // Inside a handler of a load that raised E: Aborting set, E's message
  // (msg::OutOfMemory for a failed allocation) the load's error, and E
  // raised again (a failed allocation as EOutOfMemory).
  [[noreturn]] void FailFromException(const std::exception& E);
  // Runs a load's Body; a failed allocation that leaves it fails the load
  // as FailFromException does (Aborting, "Out of memory", EOutOfMemory).
  template <class F>
  auto MemoryFailsTheLoad(F&& Body) -> decltype(Body()) {
    try {
      return Body();
    } catch (const std::bad_alloc& e) {
      FailFromException(e);
    }
  }
  // Runs a save's Body; memory it could not have (std::bad_alloc, or an
  // error in a codec's words for it) leaves as EOutOfMemory with Aborting
  // set.
  template <class F>
  void MemoryFailsTheSave(F&& Body) {
    try {
      Body();
    } catch (const std::bad_alloc&) {
      SetAborting(true);
      throw plat::EOutOfMemory(plat::msg::OutOfMemory);
    } catch (const plat::EOutOfMemory&) {
      SetAborting(true);
      throw;
    } catch (const plat::Exception& e) {
      if (MemoryWording(e.what()) == e.what()) throw;
      SetAborting(true);
      throw plat::EOutOfMemory(plat::msg::OutOfMemory);
    }
  }
  // A reader's reason as the load reports it: msg::OutOfMemory for the
  // codecs' own words for memory they could not have.
  static std::string MemoryWording(const std::string& Reason);
  void SetAsyncError(const std::string& Message);
  // Opens a file to load; an error (naming the file) is the load's message.
  std::unique_ptr<TIEWideFileStream> OpenForLoad(const std::string& FileName);
  // A metafile load by name or content with its message.
  void ImportMetafileReported(const std::string& FileName, int32_t FileType);
  void ImportMetafileReported(TStream* Stream, int32_t FileType);

  void PrintImageEx(TCanvas* PrtCanvas, int32_t dpix, int32_t dpiy, double PageWidth, double PageHeight,
                    double MarginLeft, double MarginTop, double MarginRight, double MarginBottom,
                    TIEVerticalPos VerticalPos, TIEHorizontalPos HorizontalPos, TIESize Size, double SpecWidth,
                    double SpecHeight, double GammaCorrection);
  void FreeOwnedImage();
  void NewOwnedImage();
  void WrapBitmap(TBitmap* Value, bool DoFreeImage);
  void RemoveViewListener();
  void DetachView();
  void DetachTImage();
  // From a worker: queue fn to the GUI thread, run only while this component
  // is alive.
  void QueueGui(std::function<void(TRedarAzIO*)> fn);
  // From a worker with a parented view: make sure its window exists, then
  // post the message.
  void PostToView(uint32_t Msg, WPARAM wParam);
  bool ViewTakesMessages() const;
  void RegisterThread(TIEIOThread* t);
  void UnregisterThread(TIEIOThread* t);
  // Aborting as a worker (FromWorker) or a caller outside the workers sets
  // it; see fCancelLock.
  void StoreAborting(bool v, bool FromWorker);
  // The commit point of a save: false (nothing is to be written over the
  // target) when Aborting is set; true otherwise, and from then on a cancel
  // given from outside the workers comes too late and is dropped until the
  // worker ends, so a background save that replaced its file never reports
  // a cancel.
  bool PassCommitPoint();
  // A worker's progress report: pauses there while a suspension is asked.
  void PausePoint();
  // A worker starts or ends writing the attached view's image (GUI thread);
  // false when the view was not told.
  bool BeginViewWork();
  void EndViewWork();
  // Ends every view work still begun (the view is detached or the
  // component goes).
  void EndAllViewWork();
  // The attached view when it takes resolutions, else nullptr.
  TIEViewResolution* ViewResolution() const;
  // Runs Fn on the attached view when it takes resolutions; from a worker,
  // later on the GUI thread.
  void ToViewResolution(std::function<void(TIEViewResolution*)> Fn);
  // Gives the attached view a resolution (Axis 'X' or 'Y').
  void GiveViewDPI(char Axis, int32_t Value);

  TBitmap* fBitmap = nullptr;
  TIEBitmap* fIEBitmap = nullptr;
  bool fIEBitmapCreated = false;
  TIEIOView* fRedarAzView = nullptr;
  void* fRedarAzViewBitmapChangeHandle = nullptr;
  TImage* fTImage = nullptr;
  TColor fBackground = 0;
  TMsgLanguage fMsgLanguage = msSystem;
  bool fSimplifiedParamsDialogs = true;
  bool fChangeBackground = false;
  bool fStreamHeaders = false;
  // The open video files: AVI read or written, another media file read.
  std::unique_ptr<TMediaReader> fAVIReader;
  std::unique_ptr<TMediaWriter> fAVIWriter;
  TMediaPixels fAVIPixels = TMediaPixels::BGR24;
  std::string fAVIFileName, fAVICodec;
  int32_t fAVIRate = 0, fAVIScale = 0, fAVIWidth = 0, fAVIHeight = 0;
  int64_t fAVI_idx = 0;
  std::unique_ptr<TMediaReader> fOpenMediaFile;
  // The video capture object (DShowParams): its holder and its type.
  std::unique_ptr<TObject> fDShowHolder;
  TIEDirectShow* fDShowParams = nullptr;
  double fOpenMediaFileRate = 0;
  int64_t fOpenMediaFileMul = 1;
  bool ReadFrameToImage(TMediaReader& Reader, int64_t Index, int32_t BitCount);
  std::unique_ptr<TFont> fPreviewFont;
  bool fPreviewFontEnabled = false;
  TIOPreviewsParams fPreviewsParams;
  TIEDialogsMeasureUnit fDialogsMeasureUnit = ieduInches;
  bool fAutoAdjustDPI = false;
  bool fFilteredAdjustDPI = false;
  std::atomic<bool> fAsyncMode{false};
  TResampleFilter fPrintingFilterOnSubsampling = rfFastLinear;
  TIEDitherMethod fDefaultDitherMethod = ieThreshold;
  bool fResetPrinter = true;
  std::unique_ptr<TIOParamsVals> fParams;
  std::unique_ptr<TIOPrintPreviewParams> fPrintPreviewParams = std::make_unique<TIOPrintPreviewParams>();
  std::atomic<bool> fAborting{false};
  // A cancel is Aborting set from outside the workers. A worker never clears
  // a cancel given since the call was handed to it (fCancelGiven), and a
  // cancel given after a worker passed its commit point (fCommitter) is
  // dropped. Taken after fAsyncThreadsCS, never before it.
  std::mutex fCancelLock;
  bool fCancelGiven = false;
  std::thread::id fCommitter;
  mutable std::mutex fDownloadStatusLock;
  TIEDownloadStatus fDownloadStatus;
  std::string fLoadReason;  // the running load's (one thread)
  mutable std::mutex fLoadErrorLock;
  std::string fLoadError;
  std::string fAsyncError;  // under fLoadErrorLock
  std::string fInjectionError;
  TIEProgressEvent fOnIntProgress;
  std::unique_ptr<TIEBitmap> fOwnedImage;  // the working image when owned
  std::unique_ptr<TDocSession> fPS_handle;   // the open PostScript file
  std::unique_ptr<TDocSession> fPDF_handle;  // the open PDF file

  // Workers.
  mutable std::mutex fAsyncThreadsCS;
  std::vector<TIEIOThread*> fAsyncThreads;
  std::unique_ptr<TEvent> fAsyncThreadsFinishEvent;
  std::mutex fPauseLock;
  std::condition_variable fPauseCond;
  bool fPauseRequested = false;
  int32_t fPausedCount = 0;
  std::shared_ptr<Token> fToken;
  // Begun and not yet ended view works of the workers (GUI thread only).
  int32_t fViewWorks = 0;
  // What the parameters see as the attached view while a worker runs.
  class TViewResolutionRelay : public TObject, public TIEViewResolution {
   public:
    explicit TViewResolutionRelay(TRedarAzIO* Owner) : fOwner(Owner) {}
    void LockUpdate() override {}
    void UnLockUpdateEx() override {}
    void SetDPIX(int32_t Value) override { fOwner->GiveViewDPI('X', Value); }
    void SetDPIY(int32_t Value) override { fOwner->GiveViewDPI('Y', Value); }

   private:
    TRedarAzIO* fOwner;
  };
  TViewResolutionRelay fViewRelay{this};
};

// Reduced loads for display. Params are those ParamsFromFile read of a
// picture. IEWholeLoadSize: the size a load delivers of it whole, turned as
// its orientation tag says where the reader turns it (a JPEG with
// JPEG_EnableAdjustOrientation). IEAskReducedLoad: the next load through
// Params delivers the picture reduced where its format decodes a smaller
// picture for less work, to the smallest such size that is still at least
// Width x Height (as IEWholeLoadSize stands): a JPEG by its DCT scaling
// (1/2, 1/4, 1/8), a JPEG 2000 file by leaving out resolution levels (each
// halves it, as many as its components have), a camera file by its
// embedded preview where that covers the size and has the picture's shape
// (the preview's JPEG by its DCT scaling too), else with a colour filter at
// half size; other formats load whole. After a reduced load
// OriginalWidth and OriginalHeight still say the picture's own size. Width or Height 0 asks for
// whole loads again.
plat::TSize IEWholeLoadSize(const TIOParamsVals& Params);
void IEAskReducedLoad(TIOParamsVals& Params, int32_t Width, int32_t Height);
// IEAskFittedLoad: the next load delivers the picture fitted to Width x
// Height (as IEWholeLoadSize stands) as the view shows it: reduced as
// IEAskReducedLoad(2 Width, 2 Height) does, and a JPEG decoded at least
// that large has its rows resampled (Lanczos 3) as they are decoded, so
// neither the reduced picture nor an intermediate of its size is held. The
// bytes are those of the reduced load resampled afterwards (a picture its
// orientation turns or mirrors is resampled before the turn, which differs
// by rounding). Other formats deliver the reduced load, which the caller
// fits. Width or Height 0 asks for whole loads again.
void IEAskFittedLoad(TIOParamsVals& Params, int32_t Width, int32_t Height);

// A worker: runs one call of its owner and leaves the owner's list.
class TIEIOThread : public TThread {
 public:
  // ViewWork: the owner's view was told that the worker writes its image.
  TIEIOThread(TRedarAzIO* Owner, TIEIOMethodTypes MethodType, std::function<void()> Call, bool ViewWork);
  TIEIOMethodTypes MethodType() const { return fMethodType; }
  std::thread::id WorkerID() const { return fThreadID.load(); }

 protected:
  void Execute() override;

 private:
  TRedarAzIO* fOwner;
  TIEIOMethodTypes fMethodType;
  std::function<void()> fCall;
  bool fViewWork;
  std::atomic<std::thread::id> fThreadID{};
};

}  // namespace ie
