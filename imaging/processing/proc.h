// TRedarAzProc: the non-visual component through which the library edits an
// image, and the frame every image operation runs in.
//
// The component works on one TIEBitmap, the "working bitmap": one of its own,
// the current bitmap of an attached view (it follows a change of the view's
// current layer through the view's bitmap-change listener), a TIEBitmap given
// by the caller, or a platform TBitmap or the picture bitmap of a TImage that
// the working bitmap wraps as its storage.
//
// The frame of an operation that changes pixels:
//   caption -> BeginImageProcessing (undo snapshot, pixel-format guard,
//   the selection's bounding box copied to a work bitmap) -> worker ->
//   EndImageProcessing (write-back through the selection mask, view update)
//   -> DoFinishWork (OnProgress 100, then OnFinishWork).
// An operation refuses silently (no exception, no finish notification) when
// there is no image or its format cannot be made acceptable; the undo
// snapshot is taken before the guard, so a refused operation may leave one.
//
// Undo and redo (proc_undo.cpp): two stacks of at most UndoLimit entries.
// Positions count from the newest entry (0 = newest) in UndoAt, RedoAt,
// ClearUndoAt and the caption accessors, but from the oldest in UndoPeekAt
// and RedoPeekAt. Restoring leaves the entry on its stack. Image snapshots
// live in delete-on-close temporary files by default (UndoLocation ieFile).
//
// The component is used on the GUI thread; OnProgress is raised on the
// calling thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/model/iebitmap.h"
#include "imaging/model/iemask.h"
#include "imaging/model/messages.h"
#include "imaging/model/pixelformats.h"
#include "imaging/processing/routines/blur.h"
#include "imaging/processing/routines/bwconvert.h"
#include "imaging/processing/routines/bwlocal.h"
#include "imaging/processing/routines/flip.h"
#include "imaging/processing/routines/rotate.h"
#include "imaging/views/ieview.h"
#include "imaging/views/viewservices.h"
#include "platform/core/object.h"
#include "platform/core/set.h"
#include "platform/core/streams.h"

namespace plat {
class TBitmap;
class TImage;
class TFont;
}  // namespace plat

namespace ie {
using namespace plat;

using TIEPreviewEvent = std::function<void(TObject* Sender, TObject* PreviewForm)>;

// The version text the component reports.
inline constexpr const char* IERedarAzVersion = "4.1.0";

class TRedarAzProc : public TComponent {
 public:
  // A component with an own empty working bitmap; AutoUndo is true when it
  // has an owner.
  explicit TRedarAzProc(TComponent* Owner = nullptr);
  // Owner-less, AutoUndo false, attached to the given bitmap.
  static std::unique_ptr<TRedarAzProc> CreateFromBitmap(TIEBitmap* Bitmap);
  static std::unique_ptr<TRedarAzProc> CreateFromBitmap(TBitmap* Bitmap);
  ~TRedarAzProc() override;

  // --- Attachment -----------------------------------------------------------
  TIEView* AttachedRedarAz() const { return fRedarAzView; }
  void SetAttachedRedarAz(TIEView* Value);
  TIEBitmap* AttachedIEBitmap() const { return fIEBitmap; }
  void SetAttachedIEBitmap(TIEBitmap* Value);
  TBitmap* AttachedBitmap() const { return fBitmap; }
  void SetAttachedBitmap(TBitmap* Value);
  TImage* AttachedTImage() const { return fTImage; }
  void SetAttachedTImage(TImage* Value);
  // The working bitmap (null when nothing is attached).
  TIEBitmap* IEBitmap() const { return fIEBitmap; }

  // --- Properties -----------------------------------------------------------
  bool AutoUndo() const { return fAutoUndo; }
  void SetAutoUndo(bool Value) { fAutoUndo = Value; }
  bool AutoConvertFormat() const { return fAutoConvertFormat; }
  void SetAutoConvertFormat(bool Value) { fAutoConvertFormat = Value; }
  // The attached view's background, else the stored colour (initially 0).
  TColor Background() const;
  void SetBackground(TColor Value);
  TMsgLanguage MsgLanguage() const { return fMsgLanguage; }
  void SetMsgLanguage(TMsgLanguage Value) { fMsgLanguage = Value; }
  TFont* PreviewFont() const { return fPreviewFont.get(); }
  // Copies the given font into the component's own.
  void SetPreviewFont(TFont* Value);
  bool PreviewFontEnabled() const { return fPreviewFontEnabled; }
  void SetPreviewFontEnabled(bool Value) { fPreviewFontEnabled = Value; }
  const std::string& FiltersInitialDir() const { return fFiltersInitialDir; }
  void SetFiltersInitialDir(const std::string& Value) { fFiltersInitialDir = Value; }
  std::string RedarAzVersion() const { return IERedarAzVersion; }
  void SetRedarAzVersion(const std::string&) {}
  int32_t GetDpiX() const;
  int32_t GetDpiY() const;

  // --- Frame ----------------------------------------------------------------
  // Makes the result visible: a wrapped platform bitmap loses the alpha
  // channel; an attached view is updated and told its image changed;
  // otherwise an attached platform bitmap is marked modified.
  void Update();
  bool BeginImageProcessing(TIEPixelFormatSet allowedFormats, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2,
                            const std::string& OpName, TIEBitmap*& ProcBitmap, TIEMask*& mask);
  void EndImageProcessing(TIEBitmap* ProcBitmap, TIEMask* mask);
  bool BeginImageAnalysis(TIEPixelFormatSet allowedFormats, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2,
                          TIEBitmap*& ProcBitmap, TIEMask*& mask);
  void EndImageAnalysis(TIEBitmap* ProcBitmap);
  // The region to work on: the whole image, or the selection's box (second
  // corner exclusive) with the polygon; true when a selection is active.
  virtual bool GetReSel(int32_t& fsX1, int32_t& fsY1, int32_t& fsX2, int32_t& fsY2, TPoint*& PolySel,
                        int32_t& PolySelCount, TIEMask*& mask);
  // The pixel-format guard.
  bool CheckPixelFormat(TIEPixelFormatSet allowed);
  bool PrepareWorkBitmap(TIEPixelFormatSet allowed);
  virtual void DoFinishWork();

  // --- Undo and redo --------------------------------------------------------
  virtual bool GetCanUndo() const { return !fUndo.empty(); }
  virtual bool GetCanRedo() const { return !fRedo.empty(); }
  virtual int32_t GetUndoCount() const { return static_cast<int32_t>(fUndo.size()); }
  virtual int32_t GetRedoCount() const { return static_cast<int32_t>(fRedo.size()); }
  bool CanUndo() const { return GetCanUndo(); }
  bool CanRedo() const { return GetCanRedo(); }
  int32_t UndoCount() const { return GetUndoCount(); }
  int32_t RedoCount() const { return GetRedoCount(); }
  virtual std::string GetRedoCaptions(int32_t index) const;
  virtual std::string GetUndoCaptions(int32_t index) const;
  void SetUndoCaptions(int32_t index, const std::string& Value);
  virtual void SaveUndo(TIEUndoSource Source = ieuImage);
  virtual void SaveUndoCaptioned(const std::string& Caption, TIEUndoSource Source = ieuImage);
  virtual void ClearUndo();
  virtual void ClearAllUndo();
  virtual void Undo(bool AutoRedo = false);
  virtual void UndoAt(int32_t Position, bool AutoRedo = false);
  virtual void SaveRedo(TIEUndoSource Source = ieuImage);
  virtual void SaveRedoCaptioned(const std::string& Caption, TIEUndoSource Source = ieuImage);
  virtual void ClearAllRedo();
  virtual void ClearRedo();
  virtual void Redo();
  virtual void RedoAt(int32_t Position);
  void UndoRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  TIEUndoSource UndoPeekAt(int32_t Position) const;
  TIEUndoSource RedoPeekAt(int32_t Position) const;
  void ClearUndoAt(int32_t Position);
  int32_t UndoLimit() const { return fUndoLimit; }
  void SetUndoLimit(int32_t Value) { fUndoLimit = Value; }
  TIELocation UndoLocation() const { return fUndoLocation; }
  void SetUndoLocation(TIELocation Value) { fUndoLocation = Value; }

  // --- Resampling -----------------------------------------------------------
  // Resizes the image in place (undo "Resample %d, %d"). Sizes: -1 keeps the
  // aspect from the other side, 0 the current size, a negative value its
  // absolute value; with bMaintainAspectRatio the largest size of the
  // image's aspect inside the box. Both sizes negative: nothing.
  void Resample(int32_t NewWidth, int32_t NewHeight, TResampleFilter FilterType = rfNone,
                bool bMaintainAspectRatio = false);
  // The same into Target (allocated here); the image is left unchanged.
  void ResampleTo(TIEBitmap* Target, int32_t TargetWidth, int32_t TargetHeight, TResampleFilter FilterType = rfNone,
                  bool bMaintainAspectRatio = false);

  // --- Rotation -------------------------------------------------------------
  // Counter-clockwise by fangle degrees on an enlarged canvas (undo
  // "Rotate %f"); BackgroundColor -1 is the Background property.
  void Rotate(double fangle, bool antialias = true, TIEAntialiasMode AntialiasMode = ierFast,
              TColor BackgroundColor = -1);
  // Rotates, then keeps the centred upright rectangle without background
  // corners (undo "RotateAndCrop", plus the steps of Rotate and ImageResize).
  void RotateAndCrop(double Angle, bool antialias = true, TIEAntialiasMode AntialiasMode = ierFast);

  // --- Canvas size, crop and flip -------------------------------------------
  void ImageResize(int32_t newWidth, int32_t newHeight, TIEHAlign HorizAlign = iehLeft,
                   TIEVAlign VertAlign = ievTop, int32_t FillAlpha = 255);
  // Keeps the inclusive rectangle (x1, y1)-(x2, y2): corners in any order,
  // clipped to the image; an empty rectangle does nothing.
  void Crop(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  void Crop(const TRect& Rect);
  // The inclusive rectangle of what is not background (each channel within
  // Tolerance of Background); with DoCrop the image is cropped to it.
  // Returns false (Result unwritten) when the guard fails.
  bool AutoCrop(int32_t Tolerance, TRGB Background, bool DoCrop, TRect& Result);
  bool AutoCrop(int32_t Tolerance, TColor Background, bool DoCrop, TRect& Result);
  // The same from the row and column brightness profiles. False (Result
  // unwritten) when the guard fails or BorderRate <= 0.
  bool AutoCrop2(double BorderRate, bool DoCrop, TRect& Result);
  // Crops away fully transparent border columns and rows (no undo step).
  void CutTransparentBorder();
  // Makes the corners transparent along Bezier arcs of RoundWidth x
  // RoundHeight (in the operation frame: selection aware).
  void RoundImage(int32_t RoundWidth, int32_t RoundHeight);
  // Repeats the image columns x rows times; counts below 1 do nothing.
  void MakeTile(int32_t columns, int32_t rows);
  void Flip(TFlipDir dir);
  // Fills the whole image with Background (undo "Clear").
  void Clear();

  // --- Pixel formats and colour reduction ------------------------------------
  void ConvertTo(int32_t NumColors, TIEDitherMethod DitherMethod = ieThreshold);
  // As ConvertTo; the palette used is written to Palette (NumColors entries).
  void ConvertToPalette(int32_t NumColors, TRGB* Palette, TIEDitherMethod DitherMethod = ieThreshold);
  void ConvertTo24Bit();
  // The quantizer's palette of the image into palette[0 .. NumColors - 1].
  void CalcImagePalette(TRGB* palette, int32_t NumColors);

  // --- Black and white --------------------------------------------------------
  void ConvertToBWOrdered();
  void ConvertToBWThreshold(int32_t Threshold = -1);
  void ConvertToBW_FloydSteinberg();
  void ConvertToBWLocalThreshold(int32_t WinSize = 4, TIEThreshMode Mode = ietMean, int32_t Offset = 0);

  // --- Blur and noise ---------------------------------------------------------
  void Blur(double radius);
  void MotionBlur(double angle, int32_t radius, int32_t sigma);
  void Random(double mean, double stdDev);

  // --- Events -------------------------------------------------------------------
  TIEProgressEvent OnProgress;
  TNotifyEvent OnFinishWork;
  TIESaveUndoEvent OnSaveUndo;
  TIEPreviewEvent OnPreview;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  struct UndoEntry {
    std::unique_ptr<TIEBitmap> Image;          // ieuImage
    std::unique_ptr<TMemoryStream> Stream;     // every other kind
    TIEUndoSource Source = ieuUnknown;
    std::string Caption;
    int32_t LayerIndex = -1;                   // the view's current layer at the save
  };
  using UndoStack = std::vector<UndoEntry>;

  IImageViewServices* ViewServices() const;
  void ViewBitmapChanged(TObject* Sender, bool destroying);
  void RemoveViewListener();
  void ForgetView();
  void NewOwnBitmap();
  void FreeOwnBitmap();
  void RewrapTBitmap();
  void ReleaseTBitmap();
  // Saves onto one of the stacks; true when an entry was added.
  bool SaveEntry(UndoStack& Stack, TIEUndoSource Source, bool& GuardFailed);
  void RestoreEntry(UndoEntry& Entry);
  // The region of an operation: the whole working bitmap, or a copy of the
  // selection's box (with its alpha channel when WithAlpha).
  bool SelectRegion(bool WithAlpha, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2, TIEBitmap*& ProcBitmap,
                    TIEMask*& mask);
  // Runs Worker(ProcBitmap, x1, y1, x2, y2) in the operation frame; false
  // when the frame refused.
  template <class F>
  bool RunFrame(TIEPixelFormatSet allowed, const std::string& Caption, F&& Worker);
  // The guard and snapshot of the whole-image methods; false when refused.
  bool BeginWhole(TIEPixelFormatSet allowed, const std::string& Caption);
  void EndWhole();

  bool fAutoUndo = false;
  TIEView* fRedarAzView = nullptr;
  TIEBitmapChangeHandle fRedarAzViewBitmapChangeHandle = nullptr;
  TColor fBackground = 0;
  TMsgLanguage fMsgLanguage = msSystem;
  std::unique_ptr<TFont> fPreviewFont;
  bool fPreviewFontEnabled = false;
  TImage* fTImage = nullptr;
  std::string fFiltersInitialDir;
  TIEBitmap* fIEBitmap = nullptr;
  std::unique_ptr<TIEBitmap> fOwnBitmap;  // set while the working bitmap is the component's own
  bool fAutoConvertFormat = true;
  UndoStack fUndo;
  UndoStack fRedo;
  TIELocation fUndoLocation = ieFile;
  int32_t fUndoLimit = 1;
  TBitmap* fBitmap = nullptr;
  uint64_t fSaveSerial = 0;  // counts the entries pushed onto either stack
  std::vector<std::unique_ptr<TIEBitmap>> fWorkBitmaps;  // selection work bitmaps of running frames
};

}  // namespace ie
