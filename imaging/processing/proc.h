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
// The operations on the whole image (BeginWhole) take their snapshot after
// checking that the guard can reach an allowed format and before it
// converts: Undo gives back the picture in its own format. An analysis
// (BeginImageAnalysis, and every question of the component) reads a copy
// converted as the guard would convert the picture, which stays as it was.
//
// Undo and redo (proc_undo.cpp): two stacks of at most UndoLimit entries.
// Positions count from the newest entry (0 = newest) in UndoAt, RedoAt,
// ClearUndoAt and the caption accessors, but from the oldest in UndoPeekAt
// and RedoPeekAt. Restoring leaves the entry on its stack. Image snapshots
// live in delete-on-close temporary files by default (UndoLocation ieFile),
// in memory when the temporary folder has no room. A snapshot that cannot
// be stored whole makes SaveUndo (and so an operation with AutoUndo, before
// it changes anything) raise EWriteError "Cannot store the undo snapshot.
// <reason>" (EOutOfMemory when memory was the only place left).
//
// The component is used on the GUI thread; OnProgress is raised on the
// calling thread.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "imaging/model/iebitmap.h"
#include "imaging/model/iemask.h"
#include "imaging/model/messages.h"
#include "imaging/model/pixelformats.h"
#include "imaging/routines/analysis.h"
#include "imaging/routines/blur.h"
#include "imaging/routines/bwconvert.h"
#include "imaging/routines/bwlocal.h"
#include "imaging/routines/edges.h"
#include "imaging/routines/encrypt.h"
#include "imaging/routines/flip.h"
#include "imaging/routines/graphfilter.h"
#include "imaging/routines/rotate.h"
#include "imaging/routines/shadows.h"
#include "imaging/routines/tone.h"
#include "imaging/views/ieview.h"
#include "imaging/views/transitions.h"
#include "imaging/views/viewservices.h"
#include "platform/core/lists.h"
#include "platform/core/object.h"
#include "platform/core/set.h"
#include "platform/core/streams.h"

// The analysis filters' own types (objects, rank filters, morphology, Fourier).
#include <optional>

#include "imaging/processing/ftimage.h"
#include "imaging/processing/dialogparams.h"
#include "imaging/processing/rankfilters.h"

namespace plat {
class TBitmap;
class TImage;
class TFont;
}  // namespace plat

namespace ie {
using namespace plat;

using TIEPreviewEvent = std::function<void(TObject* Sender, TObject* PreviewForm)>;

// Options of the previews dialog.
enum TPRPreviewsParam : uint8_t { prppDefaultLockPreview, prppShowResetButton, prppHardReset, prppResetSelectedTab };
using TPRPreviewsParams = TSet<TPRPreviewsParam, 4>;

// The largest picture an operation makes at a caller's word (a size, a
// count or a scale it is given): a resampled result, a canvas, a tiling, a
// transition frame, the copy the skew is measured on, the grid objects are
// traced on. It is 8192 x 8192 pixels (a screen's worth, twice over), or
// IEProcMadePictureGrowth times the caller's picture when that is more;
// beyond it the operation refuses with EInvalidArgument, before anything
// changes. The library's image limit (IECodecMaxImageBytes) holds too.
inline constexpr int64_t IEProcMadePictureMaxPixels = int64_t{8192} * 8192;
inline constexpr int64_t IEProcMadePictureGrowth = 16;
// The limit for a caller's picture of OwnPixels pixels.
constexpr int64_t IEProcMadePictureLimit(int64_t OwnPixels) {
  return OwnPixels > IEProcMadePictureMaxPixels / IEProcMadePictureGrowth ? IEProcMadePictureGrowth * OwnPixels
                                                                           : IEProcMadePictureMaxPixels;
}
// What an operation makes only to work on or to show, the copy the skew is
// measured on and a transition's frames (three of them, with both pictures
// fitted), is bounded by a screen's worth instead: 8192 x 4320 pixels (an
// 8K screen), or the caller's picture when that is more (a reduced copy is
// always taken). At 8192 x 8192 from a small picture they took 1.1 to
// 1.2 GB, the skew copy 15 s of processor time, to measure or show nothing
// finer.
inline constexpr int64_t IEProcScreenPictureMaxPixels = int64_t{8192} * 4320;
constexpr int64_t IEProcScreenPictureLimit(int64_t OwnPixels) {
  return OwnPixels > IEProcScreenPictureMaxPixels ? OwnPixels : IEProcScreenPictureMaxPixels;
}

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
  TPRPreviewsParams PreviewsParams() const { return fPreviewsParams; }
  void SetPreviewsParams(TPRPreviewsParams Value) { fPreviewsParams = Value; }
  // The log of the operations applied in the previews dialog (owned).
  TStringList* PreviewsLog() const { return fPreviewsLog.get(); }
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
  // Counts the entries ever pushed onto either stack: a call after which it
  // differs kept a step. The size does not tell, a full stack drops its
  // oldest entry for the new one.
  uint64_t StepsKept() const { return fSaveSerial; }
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
  // image's aspect inside the box. Both sizes negative: nothing. A result
  // beyond IEProcMadePictureLimit is refused (ResampleTo too).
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
  // corners (undo "RotateAndCrop", plus the steps of Rotate and ImageResize;
  // none at all on a picture under 2 x 2, which keeps no step).
  void RotateAndCrop(double Angle, bool antialias = true, TIEAntialiasMode AntialiasMode = ierFast);

  // --- Canvas size, crop and flip -------------------------------------------
  void ImageResize(int32_t newWidth, int32_t newHeight, TIEHAlign HorizAlign = iehLeft, TIEVAlign VertAlign = ievTop,
                   int32_t FillAlpha = 255);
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
  // Repeats the image columns x rows times; counts below 1 do nothing. A
  // tiling beyond IEProcMadePictureLimit is refused, as is a canvas of
  // ImageResize.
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

  // --- Linear filters (proc_convolve.cpp) ----------------------------------------
  // Convolution of the selection with a kWidth x kHeight kernel (odd sizes,
  // at least kWidth x kHeight values; otherwise, like factor 0, the image is
  // left as it was); border pixels repeat.
  void Convolve(std::span<const double> kernel, int32_t kWidth, int32_t kHeight, double factor);
  // The 3x3 filter; ApplyFilterPreset takes preset Index of the list
  // (EListError naming the operation and the index for one outside it).
  void ApplyFilter(TGraphFilter filter);
  void ApplyFilterPreset(int32_t filter);

  // --- Edges, sharpening and deinterlacing (proc_edges.cpp) -----------------------
  // The whole image becomes a 1-bit edge drawing, black edges on white.
  void EdgeDetect_ShenCastan(double Ratio = 0.99, double Smooth = 0.9, int32_t WindowSize = 7, int32_t ThinFactor = 0,
                             bool DoHysteresis = true);
  // The whole image becomes the grey Sobel magnitude.
  void EdgeDetect_Sobel();
  void Sharpen(int32_t Intensity = 10, int32_t Neighbourhood = 4);
  void UnsharpMask(double Radius = 4, double Amount = 1, double Threshold = 0.05);
  // iedIntelliMerge discards a field only when the fields differ by more
  // than 5 grey levels per pixel on average; otherwise it beeps.
  void Deinterlace(TIEDeinterlaceMode mode = iedDiscard);

  // --- Shadows (proc_shadows.cpp) ---------------------------------------------------
  // Whole image, any format; nothing at all without an image.
  void AddSoftShadow(double radius = 3, int32_t OffSetX = 3, int32_t OffSetY = 3, bool AdaptSize = true,
                     TColor ShadowColor = clBlack, int32_t Intensity = 100);
  void AddInnerShadow(double radius = 3, int32_t OffSetX = 3, int32_t OffSetY = 3, TColor ShadowColor = clBlack);

  // --- Hidden data in pixels (proc_hiddendata.cpp) ---------------------------
  // A payload in the lowest bits of the colour bytes of the 24-bit image (the
  // layout is in imaging/routines/hiddendata.h); the whole image is the carrier, the
  // selection is not consulted. Writing saves the undo step
  // "WriteHiddenData" (the picture in its own format), converts the image to
  // ie24RGB (when AutoConvertFormat), and returns count (-1 writes the
  // cleared state). A count
  // below -1, above GetHiddenDataSpace or with no data, and an image whose
  // format cannot be made ie24RGB, return 0 and change nothing.
  int32_t WriteHiddenData(const void* data, int32_t count);
  // The text's bytes as they stand, without a terminator.
  int32_t WriteHiddenText(const std::string& text);
  // Delivers at most maxlen data bytes into data and returns the length that
  // a valid header records, else 0. A picture of another format is read
  // through a 24-bit copy when AutoConvertFormat is set (it stays as it is).
  int32_t ReadHiddenData(void* data, int32_t maxlen);
  // The hidden bytes, empty when there are none.
  std::string ReadHiddenText();
  // (Width x Height x 3) div 8 - 8 data bytes (negative when even the header
  // does not fit); 0 when the image cannot be made ie24RGB. The image is not
  // changed.
  int32_t GetHiddenDataSpace();
  // Overwrites the whole space with zero bytes, then leaves an empty payload
  // (two undo steps with AutoUndo); nothing on an image too small for the
  // header.
  void ClearHiddenText();

  // --- Encryption (proc_encrypt.cpp) -------------------------------------------
  // Encrypt or decrypt the whole image and its alpha channel in place (any
  // pixel format; undo steps "Encrypt" and "Decrypt"); see
  // imaging/routines/encrypt.h. The passkey's bytes are used as they stand.
  void Encrypt(const std::string& Passkey);
  void Decrypt(const std::string& Passkey);
  void Encrypt(const TIECryptKey& key);
  void Decrypt(const TIECryptKey& key);
  // --- Colour and tone (proc_tone.cpp) ----------------------------------------------
  void HSLvar(int32_t oHue, int32_t oSat, int32_t oLum);
  void HSVvar(int32_t oHue, int32_t oSat, int32_t oVal);
  // Stretches each channel around the whole image's channel mean.
  void Contrast(double vv);
  void IntensityRGBAll(int32_t r, int32_t g, int32_t b);
  void Threshold2(int32_t LoThreshold, int32_t HiThreshold, bool Red, bool Green, bool Blue);
  void HistEqualize(TRGB LoThresh, TRGB HiThresh);
  void HistAutoEqualize();
  void GammaCorrect(double Gamma, TIEChannels Channel);
  void AdjustTemperature(int32_t temperature);
  void Negative();
  void ConvertToGray();
  // ColorMap holds at least 256 entries, indexed by gray level.
  void MapGrayToColor(const std::vector<TRGB>& ColorMap);
  void Threshold(TRGB DownLimit, TRGB UpLimit, TRGB DownVal, TRGB UpVal);
  void CastColorRange(TRGB BeginColor, TRGB EndColor, TRGB CastColor);
  int32_t MatchHSVRange(int32_t HueBegin, int32_t HueEnd, int32_t SatBegin, int32_t SatEnd, int32_t ValBegin,
                        int32_t ValEnd, bool ColorizeMatched, TRGB MatchColor, bool ColorizeNonMatched,
                        TRGB NonMatchColor);
  void Fill(TRGB FillColor);
  void Fill(TColor FillColor);
  void SetTransparentColors(TRGB MinColor, TRGB MaxColor, int32_t Alpha);
  void RemoveRedEyes();
  void MergeIEBitmap(TIEBitmap* DBitmap, int32_t pcf);
  void Merge(TBitmap* DBitmap, int32_t pcf);

  // --- Analysis (proc_analysis.cpp) ---------------------------------------------------
  TRGB CalcAverageRGB();
  // Hist points to 256 THistogramItem records.
  void GetHistogram(THistogramItem* Hist);
  int32_t CalcImageNumColors();
  void CalcDensityHistogram(int32_t* VertHist, int32_t* HorizHist, int32_t norm_vert, int32_t norm_horiz);
  bool ComputeImageEquality(TIEBitmap* SecondImage, double& psnr_min, double& psnr_max, double& mse_min,
                            double& mse_max, double& rmse_min, double& rmse_max, double& pae_min, double& pae_max,
                            double& mae_min, double& mae_max);
  double CompareWith(TIEBitmap* SecondImage, TIEBitmap* DiffBitmap);
  double GetDominantColor(TRGB& Color);
  double CompareHistogramWith(TIEBitmap* SecondImage, TIECmpMode Mode, bool GrayScale);
  // New 24-bit gray planes owned by the caller; nil when the image cannot be read.
  TIEBitmap* GetRGBChannel(int32_t ch);
  TIEBitmap* GetHSVChannel(int32_t ch);
  void GetRGBChannelAll(TIEBitmap* BitmapR, TIEBitmap* BitmapG, TIEBitmap* BitmapB);
  void GetHSVChannelAll(TIEBitmap* BitmapH, TIEBitmap* BitmapS, TIEBitmap* BitmapV);

  // --- Brightness, contrast, saturation and channels (proc_adjust.cpp) ------------
  // Percentages -100..100; 0 leaves the image unchanged.
  void AdjustBrightnessContrastSaturation(int32_t Brightness, int32_t Contrast, int32_t Saturation);
  void Contrast2(double Amount);
  void Contrast3(int32_t Change, int32_t Midpoint, bool DoRed, bool DoGreen, bool DoBlue);
  void AdjustSaturation(int32_t Amount);
  void AdjustTint(int32_t Amount);
  void AdjustLumSatHistogram(double Saturation, double Luminance);
  void Intensity(int32_t LoLimit, int32_t HiLimit, int32_t Change, bool UseAverageRGB, bool DoRed, bool DoGreen,
                 bool DoBlue);
  void ShiftChannel(int32_t offsetX, int32_t offsetY, int32_t channel, int32_t fillValue);
  void DisposeChannels(const std::string& newDispo);

  // --- Region fill by colour (proc_region.cpp) -------------------------------------
  void CastColor(int32_t x, int32_t y, TRGB newColor, int32_t tolerance);
  void CastAlpha(int32_t x, int32_t y, int32_t newAlpha, int32_t tolerance);

  // --- Clipboard and selection editing (proc_clipboard.cpp) -------------------------
  // Images leave as a device-independent bitmap (CF_DIB, which other
  // programs see as image/png and image/bmp) and, with UseInternalFormat, as
  // the raw block (format "REDARAZ RAW FORMAT"), which keeps the pixel
  // format, the palette and the alpha channel. Pastes prefer the raw block,
  // then "PNG" (image/png, decoded by the PNG codec), then CF_DIB; the point
  // and selection pastes use the raw block and CF_DIB only. Clipboard data is
  // decoded and checked before anything changes: a malformed block pastes
  // nothing and leaves no undo step. A pasted image of another pixel format
  // is converted to the working bitmap's (to its palette for ie8p).
  //
  // The whole image as CF_DIB (false when that cannot be placed), plus the
  // raw block with UseInternalFormat.
  bool CopyToClipboard(bool UseInternalFormat = true);
  // Replaces the image with the clipboard's (undo "PasteFromClipboard").
  // Raises ENotImplemented when the clipboard offers "PNG" first and no PNG
  // reader is installed; the image is then unchanged.
  void PasteFromClipboard();
  // The clipboard holds the raw block, "PNG" or CF_DIB.
  bool IsClipboardAvailable();
  // The selection's box: as a DIB with the unselected pixels in Background,
  // and as a raw block with them transparent. No selection: CopyToClipboard.
  bool SelCopyToClip(bool UseInternalFormat = true);
  // SelCopyToClip, then the selected pixels take Background (undo
  // "SelCutToClip", taken first). False without a selection.
  bool SelCutToClip(bool UseInternalFormat = true);
  // The clipboard image with its top-left corner at (x1, y1) (client
  // coordinates of an attached image view whose SelectionBase is
  // iesbClientArea); with MergeAlpha the transparent pixels of a raw image
  // are not pasted. Undo "PointPasteFromClip x, y" in bitmap coordinates.
  void PointPasteFromClip(int32_t x1, int32_t y1, bool MergeAlpha = true);
  // The clipboard image stretched (nearest neighbour) into the selection's
  // box and written through the selection (a DIB fills the whole box). No
  // selection: PasteFromClipboard.
  void SelPasteFromClipStretch(bool MergeAlpha = true);
  // As SelPasteFromClipStretch (undo "SelPasteFromClip"); with
  // MaintainAspectRatio the image keeps its aspect, the largest size that
  // fits the box, from the box's top-left corner. A DIB is written through
  // the selection too.
  void SelPasteFromClip(bool MergeAlpha = true, bool MaintainAspectRatio = false);
  // The selected pixels take Background (undo "ClearSel"); no selection: no
  // change.
  void ClearSel();
  // Undo "CropSel". With a selection: TransparencyOnly makes the unselected
  // pixels transparent (the alpha channel becomes the mask); otherwise the
  // image becomes the selection's box, unselected pixels transparent on
  // Background (an alpha channel left fully opaque is removed).
  void CropSel(bool TransparencyOnly = false);

  // --- Objects, rank filters, morphology and the Fourier image ----------------
  // (proc_objects.cpp, proc_rankmorph.cpp, proc_fourier.cpp; the routines
  // are in objects.h, rankfilters.h, morphology.h and ftimage.h.)
  //
  // The objects' bounding rectangles (see IESeparateObjects) of the image or
  // the selection's box; no undo step. Empty optional when there is no image
  // or Quality < 1; a tracing grid (Quality x Quality cells a pixel) beyond
  // IEProcMadePictureLimit is refused. The second form treats 24-bit pixels
  // within the colour range (each channel inclusive) as background.
  std::optional<std::vector<TRect>> SeparateObjects(int32_t Quality, bool MergeCommonAreas);
  std::optional<std::vector<TRect>> SeparateObjects(int32_t Quality, bool MergeCommonAreas, TRGB BackgroundColorBegin,
                                                    TRGB BackgroundColorEnd);
  // 24-bit filters of the selection's box (undo "MedianFilter",
  // "WallisFilter"); see IEApplyMedianFilter and IEApplyWallisFilter.
  void MedianFilter(int32_t WindowX, int32_t WindowY, int32_t Brightness, int32_t Contrast, int32_t Multiplier,
                    int32_t Threshold, TIEMedFilType MedianOp);
  void WallisFilter(int32_t WinWidth, int32_t WinHeight, int32_t Mean, int32_t StDev, int32_t InGain, int32_t Edge,
                    int32_t Limit, bool Thresholding);
  // Morphology (undo "Maximum %d" ...): on 24-bit images each pixel takes
  // the colour of the brightest (darkest) pixel of the (2 WindowSize + 1)^2
  // window; on 1-bit images black is the foreground: Maximum grows black
  // regions with a WindowSize x WindowSize window and the outermost
  // WindowSize div 2 pixels become white.
  void Maximum(int32_t WindowSize);
  void Minimum(int32_t WindowSize);
  void Opening(int32_t WindowSize);
  void Closing(int32_t WindowSize);
  // 1-bit: pixels of NoiseColor (0 black, else white) with at most
  // PixelsCount such pixels in their 3 x 3 neighbourhood flip (undo
  // "RemoveIsolatedPixels %d, %d"); PixelsCount 0 does nothing, no undo step.
  void RemoveIsolatedPixels(int32_t NoiseColor, int32_t PixelsCount);
  // 1-bit: the iterative speck and pinhole filter (IERemoveNoise, with the
  // connectivity check); Iterations 0 does nothing, no undo step.
  void RemoveNoise(int32_t Iterations, bool InvertImage);
  // A new Fourier image of the image (24-bit), resized first by nearest
  // neighbour unless both sizes are negative (one negative size keeps the
  // aspect); null without an image. No undo step.
  std::unique_ptr<TIEFtImage> FTCreateImage(TIEFtImageType ImageType, int32_t NewWidth, int32_t NewHeight);
  // The image becomes ft's spectrum picture, or its inverse transform; no
  // undo step. Nothing when ft holds no transform.
  void FTDisplayFrom(TIEFtImage* ft);
  void FTConvertFrom(TIEFtImage* ft);
  // Clears the zone (given on the preview transform of the image, see
  // TIEFtImage::CalcSuitableSourceSize) of the spectrum of the selection's
  // box and transforms back (undo "FTClearZone").
  void FTClearZone(int32_t tx1, int32_t ty1, int32_t tx2, int32_t ty2, bool GrayScale);

  // --- Automatic enhancement, white balance, skew (proc_enhance.cpp) ----------------
  // Workers in imaging/processing/enhance.h and imaging/routines/whitebalance.h.
  // Colour equalisation of a subsampled copy (SubsampledSize < 1, Slope
  // outside 1..89 or Cut < 0: no change, no undo step); cost grows with the
  // square of the copy's pixel count.
  void AutoRedarAzhance1(int32_t SubsampledSize, int32_t Slope, int32_t Cut, int32_t Neightbour);
  // Multi-scale retinex with colour restoration (or of the luminance alone).
  void AutoRedarAzhance2(int32_t ScaleCount, int32_t ScaleCurve, double Variance, int32_t ScaleHigh, bool Luminance);
  // Adaptive tone mapping; Gamma <= 0: no change, no undo step.
  void AutoRedarAzhance3(double Gamma, int32_t Saturation);
  // Edge-weighted sharpening; Intensity 0 keeps the image.
  void AutoSharp(int32_t Intensity, double rate);
  // Channel coefficients (1 keeps a channel, results clamp at 255).
  void WhiteBalance_coef(double Red, double Green, double Blue);
  void WhiteBalance_GrayWorld();
  // (WhiteX, WhiteY) in the working bitmap (the selection's box when there
  // is one); a point outside it changes nothing.
  void WhiteBalance_WhiteAt(int32_t WhiteX, int32_t WhiteY);
  void WhiteBalance_AutoWhite();
  // Each channel stretched to the full range (ie24RGB, ie48RGB); a constant
  // channel is kept.
  void AdjustGainOffset();
  // Monochrome tint (hue in degrees, saturation 0..99); ie8p: the palette,
  // which serves the whole image whatever the selection.
  void Colorize(int32_t hue, int32_t saturation, double luminosity);
  // Skew in degrees of the text lines (Hough vote on the selection's box, or
  // the image); 0 when the image cannot be made ie1g or ie24RGB or a
  // parameter is out of range. No undo step. A copy ResampleWidth wide
  // beyond IEProcScreenPictureLimit is refused.
  double SkewDetection(int32_t ResampleWidth, int32_t AngleRange, double Precision, bool EdgeDetect);
  // Refines StartingAngle in steps of resolution within +-range / 2.
  double SkewDetectionFine(double StartingAngle, double resolution, int32_t range, bool maxQuality);
  // 90 when the text runs up and down, else 0.
  int32_t CalcOrientation();

  // --- Distortions, perspective, relief and marks (proc_distort.cpp) -----------------
  // Workers in imaging/routines/distort.h and projectdraw.h; each runs in the
  // operation frame on ie24RGB (undo step under the caption, the selection's
  // box, progress, finish). Coordinates are those of the working bitmap.
  //
  // Glass lens over the ellipse of Width x Height around (cx, cy) (undo
  // "Lens"); |Refraction| below 1 changes nothing.
  void Lens(int32_t cx, int32_t cy, int32_t Width, int32_t Height, double Refraction);
  // Concentric ripples (undo "Wave"); amplitude or wavelength 0, or an image
  // under 2 x 2 pixels, changes nothing.
  void Wave(int32_t amplitude, int32_t wavelength, int32_t phase, bool reflective);
  // Per-channel radial polynomial distortion (undo "RadialStretch"), alpha
  // following the blue channel.
  void RadialStretch(double ARed, double BRed, double CRed, double DRed, double AGreen, double BGreen, double CGreen,
                     double DGreen, double ABlue, double BBlue, double CBlue, double DBlue);
  // Source drawn onto the corners (x0, y0) .. (x3, y3) (undo
  // "PerspectiveDraw"); see IEPerspectiveDraw.
  void PerspectiveDraw(TIEBitmap* Source, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                       int32_t x3, int32_t y3, int32_t alphaMin, int32_t alphaMax, bool mergeAlpha);
  // Source fitted into destWidth x destHeight (first form) or scaled (second
  // form), turned, projected and drawn (undo "ProjectDraw"), with its mirror
  // image below when both specular alphas are 0 or more; returns the corners.
  TIEQuadCoords ProjectDraw(TIEBitmap* Source, int32_t centerDestX, int32_t centerDestY, int32_t destWidth,
                            int32_t destHeight, double depth, int32_t translateX, int32_t translateY, double rotateX,
                            double rotateY, int32_t specularAlphaMin, int32_t specularAlphaMax, bool mergeAlpha);
  TIEQuadCoords ProjectDraw(TIEBitmap* Source, int32_t centerDestX, int32_t centerDestY, double scale, double depth,
                            int32_t translateX, int32_t translateY, double rotateX, double rotateY,
                            int32_t specularAlphaMin, int32_t specularAlphaMax, bool mergeAlpha);
  // Doubles the height with a fading mirror image below (undo
  // "Reflection %d, %d, %d").
  void Reflection(int32_t minAlpha, int32_t maxAlpha, int32_t percentage);
  // Relief lighting of the grey levels (undo "BumpMapping"); LampX or LampY
  // 0 changes nothing.
  void BumpMapping(int32_t LightX, int32_t LightY, int32_t LampX, int32_t LampY, int32_t pcf, TRGB Color);
  // A grid of single pixels (undo "PaintMark %d, (%d, %d, %d)").
  void PaintMark(int32_t Frequency, TRGB Color);
  // A round dab of Color over the pixels within Tolerance (each channel) of
  // BackgroundColor, on the working bitmap itself: no undo step, no finish
  // notification; an attached image view repaints the spot.
  void PaintPenMarker(int32_t x, int32_t y, int32_t Width, TColor Color, TColor BackgroundColor, int32_t Tolerance);
  // The previews dialog's remembered values (owned; never null).
  TIPDialogParams* IPDialogParams() const { return fIPDialogParams.get(); }
  // The previews dialog (previewshook.h) on a 24-bit copy of the image or of
  // the selection's box; on OK the copy is written back (through the
  // selection mask when there is one) with one undo step captioned by the
  // dialog, and the result is true. False (after the finish notification)
  // when the image is empty or under 2 pixels, or the user cancelled.
  // FormLeft and FormTop both negative centre the form.
  bool DoPreviews(TPreviewEffects pe = TPreviewEffects{peAll}, bool IsResizeable = true, int32_t FormWidth = 0,
                  int32_t FormHeight = 0, int32_t FormLeft = -1, int32_t FormTop = -1);

  // --- Transition frames --------------------------------------------------------
  // Fits both bitmaps in place to iWidth x iHeight (both -1: the larger of
  // their sizes; pan-zoom: the start's size) on BackgroundColor (-1:
  // Background) and prepares the processor's transition engine from them;
  // pan-zoom pans over a full-size copy of StartBitmap from StartRect to
  // EndRect (grown to the frame's aspect with RectMaintainAspectRatio). A
  // frame beyond IEProcScreenPictureLimit of the larger picture is refused.
  void PrepareTransitionBitmapsEx(TBitmap* StartBitmap, TBitmap* EndBitmap, TIETransitionType Effect,
                                  const TRect& StartRect, const TRect& EndRect, bool RectMaintainAspectRatio,
                                  int32_t iWidth, int32_t iHeight, bool bStretchSmall, TColor BackgroundColor,
                                  TResampleFilter ResamplingFilter, TIETransitionTiming Timing);
  void PrepareTransitionBitmaps(TBitmap* StartBitmap, TBitmap* EndBitmap, TIETransitionType Effect, int32_t iWidth,
                                int32_t iHeight, TColor BackgroundColor = static_cast<TColor>(-1),
                                TResampleFilter ResamplingFilter = rfFastLinear);
  // The frame at TransitionProgress per cent (frames in increasing order).
  // Raises "Transition has not been prepared!" before any preparation.
  void CreateTransitionBitmap(float TransitionProgress, TBitmap* DestBitmap);

  // --- Events -------------------------------------------------------------------
  TIEProgressEvent OnProgress;
  TNotifyEvent OnFinishWork;
  TIESaveUndoEvent OnSaveUndo;
  TIEPreviewEvent OnPreview;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  struct UndoEntry {
    std::unique_ptr<TIEBitmap> Image;       // ieuImage
    std::unique_ptr<TMemoryStream> Stream;  // every other kind
    TIEUndoSource Source = ieuUnknown;
    std::string Caption;
    int32_t LayerIndex = -1;  // the view's current layer at the save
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
  // After an operation raised: the undo steps it took since the step count
  // was Before go again, the picture given back from the oldest of them
  // first (the operation, or the format guard before it, may have changed
  // it). A picture that cannot be given back keeps the steps, so Undo can.
  void DropStepsSince(uint64_t Before) noexcept;
  // Runs Body; when it raises, DropStepsSince the step count before it and
  // raises again (std::bad_alloc as EOutOfMemory).
  template <class F>
  void UndoneOnFailure(F&& Body);
  // The region of an operation: the whole working bitmap, or a copy of the
  // selection's box (with its alpha channel when WithAlpha).
  // Converted, when given, is the working bitmap in another format: the
  // region is taken from it, and it is kept among the work bitmaps.
  bool SelectRegion(bool WithAlpha, std::unique_ptr<TIEBitmap> Converted, int32_t& x1, int32_t& y1, int32_t& x2,
                    int32_t& y2, TIEBitmap*& ProcBitmap, TIEMask*& mask);
  // The format the pixel-format guard gives the working bitmap (its own
  // when allowed takes it); none when the guard refuses. Nothing converted.
  std::optional<TIEPixelFormat> GuardFormat(TIEPixelFormatSet allowed) const;
  // What an analysis reads: the working bitmap when the guard keeps its
  // format, else a copy converted as the guard would convert it (held in
  // Copy), so that a question leaves the picture as it is; null when there
  // is no picture or the guard refuses.
  TIEBitmap* AnalysisBitmap(TIEPixelFormatSet allowed, std::unique_ptr<TIEBitmap>& Copy);
  // DoPreviews without its finish notification.
  bool RunPreviews(TPreviewEffects pe, bool IsResizeable, int32_t FormWidth, int32_t FormHeight, int32_t FormLeft,
                   int32_t FormTop);
  // The selection's copy of SelCopyToClip and SelCutToClip.
  bool CopySelectionToClip(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TIEMask* mask, bool UseInternalFormat);
  // SelPasteFromClip (Fitted) and SelPasteFromClipStretch.
  void PasteIntoSelection(bool MergeAlpha, bool MaintainAspectRatio, bool Fitted);
  // Runs Worker(ProcBitmap, x1, y1, x2, y2) in the operation frame; false
  // when the frame refused.
  template <class F>
  bool RunFrame(TIEPixelFormatSet allowed, const std::string& Caption, F&& Worker);
  // PrepareTransitionBitmapsEx; refusals name Operation, the entry called.
  void PrepareTransition(const std::string& Operation, TBitmap* StartBitmap, TBitmap* EndBitmap,
                         TIETransitionType Effect, const TRect& StartRect, const TRect& EndRect,
                         bool RectMaintainAspectRatio, int32_t iWidth, int32_t iHeight, bool bStretchSmall,
                         TColor BackgroundColor, TResampleFilter ResamplingFilter, TIETransitionTiming Timing);
  // The guard and snapshot of the whole-image methods; false when refused.
  bool BeginWhole(TIEPixelFormatSet allowed, const std::string& Caption);
  void EndWhole();

  bool fAutoUndo = false;
  TIEView* fRedarAzView = nullptr;
  std::unique_ptr<TIETransitionEffects> fTransition;
  std::unique_ptr<TIEBitmap> fTransitionFullBitmap;
  TIEBitmapChangeHandle fRedarAzViewBitmapChangeHandle = nullptr;
  TColor fBackground = 0;
  TMsgLanguage fMsgLanguage = msSystem;
  TPRPreviewsParams fPreviewsParams{prppShowResetButton, prppHardReset};
  std::unique_ptr<TStringList> fPreviewsLog;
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
  uint64_t fSaveSerial = 0;                              // counts the entries pushed onto either stack
  std::vector<std::unique_ptr<TIEBitmap>> fWorkBitmaps;  // selection work bitmaps of running frames
  std::unique_ptr<TIPDialogParams> fIPDialogParams = std::make_unique<TIPDialogParams>();
};

}  // namespace ie
