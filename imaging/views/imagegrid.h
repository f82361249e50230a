// TRedarAzMView: the thumbnail grid. A scrollable grid of thumbnails (or one
// image at a time), each image with its own record, captions and pixels.
//
// Pixels live in two disk-backed image stores the grid owns: the image store
// "ILIST" (each image, full size or reduced to a thumbnail by StoreType) and
// the display cache "ICACHE" (the display-size copy the cell painter made).
// A record holds only handles into them.
//
// Loans: GetTIEBitmap hands out the store's bitmap of an image until
// ReleaseBitmap gives it back; the selected image's bitmap (IEBitmap) is such
// a loan too. A loaned bitmap stays valid until it is handed back: eviction
// skips loaned images, and an image replaced or removed while on loan stays in
// its store (no longer reachable from the grid) until the loan ends.
//
// Layout: cells of ThumbWidth x ThumbHeight on a virtual plane, HorizBorder
// and VertBorder apart; ViewX/ViewY is the plane point at the client area's
// top-left. The update pass places the cells and sets the scroll bars; the
// paint pass draws the visible cells into a back buffer (from the display
// cache when it holds a copy, so a repaint of cached cells only copies
// pixels), drops far images from memory and copies the buffer to the window.
//
// Change notification: every structural change sets the last operation
// (1 insert, 2 delete, 3 move, 4 swap) and calls the base view's listeners;
// the operation reads as 0 outside a listener call.
//
// Threads: the grid runs on the GUI thread. The critical section ThreadCS
// (re-entrant) guards the records' stored images against the background
// loaders: storing (SetIEBitmapEx), fetching, eviction, sorting and the cell
// painter hold it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/io/formatregistry.h"
#include "imaging/model/iebitmap.h"
#include "imaging/model/imagestore.h"
#include "imaging/model/viewhelpers.h"
#include "imaging/views/animation.h"
#include "imaging/views/ieview.h"
#include "imaging/views/transitions.h"
#include "imaging/views/viewtypes.h"
#include "platform/core/threads.h"
#include "platform/graphics/graphicsobjects.h"
#include "platform/graphics/picture.h"
#include "platform/windowing/scrollbars.h"
#include "platform/windowing/timers.h"

namespace ie {
using namespace plat;

class TRedarAzMView;
class TRedarAzIO;
class TRedarAzVect;
class TRedarAzMIO;
class TIEGridLoader;
struct TIEGridLoadRequest;

// Keyboard-style moves of the selection.
enum TIESeek : uint8_t { iskLeft, iskRight, iskUp, iskDown, iskPagDown, iskPagUp, iskFirst, iskLast };

enum TIEStoreType : uint8_t { ietNormal, ietThumb };
enum TIEMDisplayMode : uint8_t { mdGrid, mdSingle };
// The selection: a frame around the cell, or highlight colours.
enum TIESStyle : uint8_t { iessAround, iessACD };
// Flat cells, or cells with 3D bevels.
enum TIEMStyle : uint8_t { iemsFlat, iemsACD };
enum TIEMMouseInteractItems : uint8_t { mmiScroll, mmiSelect };
using TIEMMouseInteract = TSet<TIEMMouseInteractItems, 8>;
enum TIEMKeyInteractItems : uint8_t { mkiMoveSelected };
using TIEMKeyInteract = TSet<TIEMKeyInteractItems, 8>;
enum TIEMultiSelectionOptionsItems : uint8_t { iemoRegion, iemoSelectOnMouseUp, iemoLeaveOneSelected };
using TIEMultiSelectionOptions = TSet<TIEMultiSelectionOptionsItems, 8>;
enum TIEMTextPos : uint8_t { iemtpTop, iemtpBottom, iemtpInfo };
// Which end of a too-long caption is kept: iemtsLeft keeps the start.
enum TIEMTruncSide : uint8_t { iemtsLeft, iemtsRight };

// The soft shadow drawn under every thumbnail when Enabled.
class TIEVSoftShadow : public TObject {
 public:
  bool Enabled = false;
  double Radius = 3.0;
  int32_t OffsetX = 3;
  int32_t OffsetY = 3;
  int32_t Intensity = 100;
  TRGB ShadowColor{0, 0, 0};
};

// One caption of an image.
class TIEMText : public TObject {
 public:
  // Empty caption, TruncSide iemtsLeft, bsSolid. With a grid as owner:
  // Background is the grid's and the font a copy of the grid's default font
  // for the position; otherwise Background clBtnFace and a new font.
  TIEMText(TComponent* Owner, TIEMTextPos Position);
  ~TIEMText() override;

  const std::string& Caption() const { return fCaption; }
  // With a grid owner that has a parent, a top caption raises the grid's
  // UpperGap to its text height + 2 and a bottom caption raises BottomGap to
  // its text height + 2 (+ 4 in the iemsACD style); gaps only grow here and
  // the grid is not repainted.
  void SetCaption(const std::string& Value);
  TFont* Font() const { return fFont.get(); }
  TColor Background = clBtnFace;
  TBrushStyle BackgroundStyle = bsSolid;
  TIEMTruncSide TruncSide = iemtsLeft;
  TIEMTextPos Position() const { return fPosition; }
  TComponent* Owner() const { return fOwner; }

 private:
  friend class TRedarAzMView;
  // Takes a caption read from a snapshot (text, font, background, side).
  void LoadStaged(const void* Staged);
  std::string fCaption;
  std::unique_ptr<TFont> fFont;
  TComponent* fOwner;
  TIEMTextPos fPosition;
};

// The record of one image. Handles point into the grid's stores.
struct TIEMRedarAztry {
  TRedarAzMView* Owner = nullptr;
  void* StoreImage = nullptr;  // the stored image, null until loaded
  void* CacheImage = nullptr;  // the display-size copy, null when none
  int32_t X = 0, Y = 0;        // top-left of the cell on the plane
  int32_t Row = 0, Col = 0;
  TColor Background = clBtnFace;
  // The file name; HasName false is "no name" (an empty name still counts).
  bool HasName = false;
  std::string Name;
  int32_t ID = -1;
  double DelayTime = 0;  // milliseconds
  // Why the last load of the record's file or stream failed (the load's
  // error: the file and the cause), while the record holds the placeholder
  // that load stored; empty otherwise.
  std::string LoadError;
  std::unique_ptr<TIEMText> TopText, BottomText, InfoText;
  TRect DrawnRect;  // where the image was last drawn, relative to its origin
  int32_t Tag = 0;
  void* UserPointer = nullptr;  // the caller's, never freed
  // Identity of the record for background loads: unique in its grid for the
  // grid's lifetime, unlike the index, which moves with inserts and sorts.
  uint64_t Serial = 0;
};

// (grid, change) 0: the view position changed.
using TIEMViewChangeEvent = std::function<void(TObject* Sender, int32_t Change)>;
using TIEImageAtPosEvent = std::function<void(TObject* Sender, int32_t& idx, int32_t x, int32_t y)>;
using TIEImageEvent = std::function<void(TObject* Sender, int32_t idx)>;
using TIEImageIDRequestEvent = std::function<void(TObject* Sender, int32_t ID, TBitmap*& Bitmap)>;
using TIEImageIDRequestExEvent = std::function<void(TObject* Sender, int32_t ID, TIEBitmap*& Bitmap)>;
using TIEImageDrawEvent =
    std::function<void(TObject* Sender, int32_t idx, int32_t Left, int32_t Top, TCanvas* Canvas)>;
using TIEImageDraw2Event = std::function<void(TObject* Sender, int32_t idx, int32_t Left, int32_t Top,
                                              const TRect& ImageRect, TCanvas* Canvas)>;
using TIEImageDrawExEvent =
    std::function<void(TObject* Sender, int32_t idx, int32_t Left, int32_t Top, TBitmap* Dest, TRect& ThumbRect)>;
using TIEDrawProgressEvent = std::function<void(TObject* Sender, int32_t per, int32_t idx)>;
using TIEWrongImageEvent =
    std::function<void(TObject* Sender, TIEBitmap* OutBitmap, int32_t idx, bool& Handled)>;
using TIERedarAzMViewSortCompareEx = std::function<int32_t(int32_t Item1, int32_t Item2)>;

// The grid's operations on the image list, as its listeners read them.
enum : int32_t { IEMOpNone = 0, IEMOpInsert = 1, IEMOpDelete = 2, IEMOpMove = 3, IEMOpSwap = 4 };

class TRedarAzMView : public TIEView {
 public:
  explicit TRedarAzMView(TComponent* AOwner);
  ~TRedarAzMView() override;

  // ---- Base-view overrides
  void Assign(TPersistent*) override {}
  void SetBackground(TColor Value) override;
  // The selected image's bitmap (nil without a selection), on loan until the
  // selection changes or the image is replaced.
  TBitmap* GetBitmap() override;
  TIEBitmap* GetIEBitmap() override;
  TIEBitmap* GetAlphaChannel() override { return nullptr; }
  bool GetHasAlphaChannel() override { return false; }
  void RemoveAlphaChannel(bool) override {}
  void LockPaint() override;
  int32_t UnLockPaint() override;
  int32_t NPUnLockPaint() override;
  void LockUpdate();
  int32_t UnLockUpdate();
  int32_t LockPaintCount() const { return fLockPaint; }
  int32_t LockUpdateCount() const { return fLockUpdate; }
  void CallBitmapChangeEvents() override;
  int32_t GetLastOp() const { return fLastOp; }
  int32_t GetLastOpIdx() const { return fLastOpIdx; }
  int32_t GetLastOpP1() const { return fLastOpP1; }

  // ---- Components made on first use
  // The grid's multi-image input/output component (owned by the grid,
  // attached to it, with the grid's OnProgress and OnFinishWork), which keeps
  // the parameters of every image.
  TRedarAzMIO* MIO();
  // Selects image 0 when nothing is selected; the processor attached to the
  // grid (ENotImplemented without the processing library).
  TComponent* Proc();
  TIEProgressEvent GetOnProgress() const { return fOnProgress; }
  virtual void SetOnProgress(TIEProgressEvent Value);
  TNotifyEvent GetOnFinishWork() const { return fOnFinishWork; }
  virtual void SetOnFinishWork(TNotifyEvent Value);

  // ---- Images
  int32_t ImageCount() const { return static_cast<int32_t>(fImageInfo.size()); }
  void InsertImage(int32_t Idx);
  void InsertImageEx(int32_t idx);
  void InsertImage(int32_t Idx, TIEBitmap* Bitmap);
  void InsertImage(int32_t Idx, TBitmap* Bitmap);
  void InsertImage(int32_t Idx, int32_t Width, int32_t Height, TIEPixelFormat PixelFormat);
  int32_t AppendImage();
  int32_t AppendImage(TIEBitmap* Bitmap);
  int32_t AppendImage(TBitmap* Bitmap);
  int32_t AppendImage(int32_t Width, int32_t Height, TIEPixelFormat PixelFormat);
  int32_t AppendImage2(int32_t Width, int32_t Height, TIEPixelFormat PixelFormat);
  void DeleteImage(int32_t idx);
  // False (nothing done) for an index outside 0..ImageCount - 1.
  bool RemoveRedarAztry(int32_t idx);
  void DeleteSelectedImages();
  void MoveImage(int32_t idx, int32_t destination);
  void MoveSelectedImagesTo(int32_t beforeImage);
  void Sort(const TIERedarAzMViewSortCompareEx& Compare);
  void SwapImages(int32_t idx1, int32_t idx2);
  // Removes every image and renews both stores.
  void Clear();

  // ---- Per-image accessors (out of range: the default, nothing set)
  std::string ImageFileName(int32_t idx) const;
  void SetImageFileName(int32_t idx, const std::string& Value);
  int32_t ImageID(int32_t idx) const;
  void SetImageID(int32_t idx, int32_t Value);
  int32_t ImageTag(int32_t idx) const;
  void SetImageTag(int32_t idx, int32_t Value);
  void* ImageUserPointer(int32_t idx) const;
  void SetImageUserPointer(int32_t idx, void* Value);
  TColor ImageBackground(int32_t idx) const;
  void SetImageBackground(int32_t idx, TColor Value);
  double ImageDelayTime(int32_t idx) const;
  // Why image idx holds the placeholder (its file or stream could not be
  // read: the file and the cause); empty when it holds its own picture or
  // none yet.
  std::string ImageLoadError(int32_t idx) const;
  // The refusal of image idx as a picture to save, print or record: "Grid
  // image <idx + 1> could not be read: <its load error>" (the images counted
  // from 1; the load error names the file) while it holds the placeholder
  // of a load that failed; empty otherwise.
  std::string ImageUnreadRefusal(int32_t idx) const;
  void SetImageDelayTime(int32_t idx, double Value);
  int32_t ImageWidth(int32_t idx);
  int32_t ImageHeight(int32_t idx);
  int32_t ImageOriginalWidth(int32_t idx);
  int32_t ImageOriginalHeight(int32_t idx);
  void SetImageOriginalWidth(int32_t idx, int32_t Value);
  void SetImageOriginalHeight(int32_t idx, int32_t Value);
  int32_t ImageBitCount(int32_t idx);
  int32_t ImageX(int32_t idx) const;
  int32_t ImageY(int32_t idx) const;
  int32_t ImageRow(int32_t idx) const;
  int32_t ImageCol(int32_t idx) const;
  TIEMText* ImageTopText(int32_t idx) const;
  TIEMText* ImageBottomText(int32_t idx) const;
  TIEMText* ImageInfoText(int32_t idx) const;
  // The record (null out of range).
  TIEMRedarAztry* Entry(int32_t idx) const;

  // ---- Image content
  // Stores the image (reduced to the cell for ietThumb); no repaint. A nil
  // image does nothing.
  void SetIEBitmapEx(int32_t idx, TIEBaseBitmap* srcImage);
  void SetIEBitmap(int32_t idx, TIEBaseBitmap* srcImage);
  // Makes Image, an image of ImageList() written by the caller, the image of
  // idx as it is (never reduced); the grid owns it from then on (it is
  // deleted when idx names no image). No repaint.
  void SetStoredImage(int32_t idx, void* Image);
  void SetImageEx(int32_t idx, TBitmap* srcImage);
  void SetImage(int32_t idx, TBitmap* srcImage);
  void SetImage(int32_t idx, int32_t width, int32_t height, TIEPixelFormat PixelFormat);
  // Stores the inclusive rectangle of the source as it is.
  void SetImageRect(int32_t idx, TBitmap* srcImage, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  void SetImageRect(int32_t idx, TIEBitmap* srcImage, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  // Cuts the source into cells (rows from the top) and appends them; at most
  // maxCount cells when maxCount > 0. The number appended.
  int32_t AppendSplit(TIEBitmap* SourceGrid, int32_t cellWidth, int32_t cellHeight, int32_t maxCount = 0);
  void PrepareSpaceFor(int32_t Width, int32_t Height, int32_t Bitcount, int32_t ImageCount);
  // The store's bitmap of the image (loaded first when needed), on loan
  // until ReleaseBitmap(idx, ...); nil when it cannot be loaded. A store
  // whose temporary file cannot be read raises EReadError with the reason.
  TIEBitmap* GetTIEBitmap(int32_t idx);
  TBitmap* GetBitmap(int32_t idx);
  // Ends one loan of the image; with saveChanges the bitmap is written back.
  void ReleaseBitmap(int32_t idx, bool saveChanges);
  void CopyToIEBitmap(int32_t idx, TIEBitmap* bmp);
  void ClearImageCache(int32_t idx);
  void UpdateImage(int32_t idx);
  void ReloadImage(int32_t imageIndex);
  // Loans not yet handed back (for diagnostics and tests).
  int32_t LoanCount() const;

  // ---- Selection (set by program; user interaction raises the events)
  int32_t SelectedImage() const { return fSelectedImage; }
  virtual void SetSelectedImage(int32_t Value);
  void Deselect();
  bool EnableMultiSelect() const { return fEnableMultiSelect; }
  void SetEnableMultiSelect(bool Value);
  int32_t MultiSelectedImagesCount() const { return static_cast<int32_t>(fMultiSelectedImages.size()); }
  // Entry i of the multi-selection (in the order selected); -1 out of range.
  int32_t MultiSelectedImages(int32_t i) const;
  // Adds idx to the multi-selection (EnableMultiSelect only) and selects it.
  void MultiSelectImage(int32_t idx);
  bool IsSelected(int32_t idx) const;
  bool SelectedImageAlwaysVisible() const { return fSelectedImageAlwaysVisible; }
  // True scrolls the selection into view at once.
  void SetSelectedImageAlwaysVisible(bool Value);
  // The least scroll that shows the selected image's whole cell (nothing
  // while MultiSelecting).
  void ScrollSelectedIntoView();
  // Takes idx out of the selection (the selected image's bitmap is handed
  // back) and repaints.
  void UnSelectImage(int32_t idx);
  // With EnableMultiSelect: every image, the last one current.
  void SelectAll();
  // A batch: images selected until EndSelectImages are only added to the
  // multi-selection; EndSelectImages makes the last added one current.
  void BeginSelectImages();
  void EndSelectImages();
  // Sorts the multi-selection ascending.
  void MultiSelectSortList();
  // Selects what SourceMView selects (same image count, EnableMultiSelect).
  void CopySelection(TRedarAzMView* SourceMView);
  // The first, previous, next or last image becomes VisibleFrame (mdSingle)
  // or SelectedImage (scrolled into view); the new index, -1 without images.
  int32_t Seek(TIEIOSeekDestination Destination);
  // Starts the platform's drag of the grid and the timer that scrolls the
  // grid while the pointer is near an edge; IEEndDrag drops.
  void IEBeginDrag(bool Immediate, int32_t Threshold = -1);
  void IEEndDrag();

  // ---- Layout and scrolling
  int32_t ThumbWidth() const { return fThumbWidth; }
  int32_t ThumbHeight() const { return fThumbHeight; }
  // Sizes below 1 count as 1.
  void SetThumbWidth(int32_t Value);
  void SetThumbHeight(int32_t Value);
  int32_t HorizBorder() const { return fHorizBorder; }
  int32_t VertBorder() const { return fVertBorder; }
  void SetHorizBorder(int32_t Value);
  void SetVertBorder(int32_t Value);
  int32_t UpperGap() const { return fUpperGap; }
  int32_t BottomGap() const { return fBottomGap; }
  void SetUpperGap(int32_t Value);
  void SetBottomGap(int32_t Value);
  TIEMDisplayMode DisplayMode() const { return fDisplayMode; }
  void SetDisplayMode(TIEMDisplayMode Value);
  int32_t GridWidth() const { return fGridWidth; }
  void SetGridWidth(int32_t Value);
  int32_t VisibleFrame() const { return fVisibleFrame; }
  void SetVisibleFrame(int32_t Value);
  bool Playing() const { return fPlaying; }
  // Starting remembers the display mode and selection and shows the images
  // one at a time, each for its DelayTime (at least 10 ms); stopping
  // restores both.
  void SetPlaying(bool Value);
  // The play timer's current interval in milliseconds (0 while not armed).
  uint32_t PlayInterval() const;
  // Shows the next frame of a running show (what the play timer runs).
  void PlayNextFrame();
  TScrollStyle ScrollBars() const { return fScrollBars; }
  virtual void SetScrollBars(TScrollStyle Value);
  bool ScrollBarsAlwaysVisible() const { return fScrollBarsAlwaysVisible; }
  void SetScrollBarsAlwaysVisible(bool Value);
  bool FlatScrollBars() const { return fFlatScrollBars; }
  void SetFlatScrollBars(bool Value);
  TIEScrollBarParams* VScrollBarParams() const { return fVScrollBarParams.get(); }
  TIEScrollBarParams* HScrollBarParams() const { return fHScrollBarParams.get(); }
  int32_t ViewX() const { return fViewX; }
  int32_t ViewY() const { return fViewY; }
  void SetViewX(int32_t Value);
  void SetViewY(int32_t Value);
  void SetViewXY(int32_t x, int32_t y);
  int32_t MaximumViewX();
  int32_t MaximumViewY();
  int32_t VirtualWidth() const { return fVWidth; }
  int32_t VirtualHeight() const { return fVHeight; }
  int32_t CalcGridWidth();
  int32_t CalcGridHeight();
  void UpdateCoords();
  int32_t ImageAtPos(int32_t x, int32_t y, bool checkBounds = true);
  int32_t ImageAtGridPos(int32_t row, int32_t col);
  int32_t InsertingPoint(int32_t x, int32_t y);
  bool IsVisible(int32_t idx);
  // 0 not visible (or out of range), 1 partly, 2 wholly inside the client.
  int32_t GetImageVisibility(int32_t idx);
  void CenterSelected();
  void CenterFrame();
  void DisplayImageAt(int32_t imageIndex, int32_t x, int32_t y);
  // The client size the layout works with (the window's client area, or 0 x
  // 0 without a window).
  int32_t GetClientWidth();
  int32_t GetClientHeight();

  // ---- Update and paint
  void Update() override;
  void UpdateEx(bool UpdateCache);
  virtual void PaintTo(TIEBitmap* DestBitmap);
  TIEBitmap* BackBuffer() const { return fBackBuffer.get(); }
  bool AllDisplayed() const { return fAllDisplayed; }

  // ---- Look
  TIEStoreType StoreType() const { return fStoreType; }
  void SetStoreType(TIEStoreType Value) { fStoreType = Value; }
  bool VisibleSelection() const { return fVisibleSelection; }
  void SetVisibleSelection(bool Value);
  int32_t SelectionWidth() const { return fSelectionWidth; }
  void SetSelectionWidth(int32_t Value);
  int32_t SelectionWidthNoFocus() const { return fSelectionWidthNoFocus; }
  void SetSelectionWidthNoFocus(int32_t Value);
  TColor SelectionColor() const { return fSelectionColor; }
  void SetSelectionColor(TColor Value);
  bool SelectionAntialiased() const { return fSelectionAntialiased; }
  void SetSelectionAntialiased(bool Value);
  TIESStyle SelectionStyle() const { return fSelectionStyle; }
  void SetSelectionStyle(TIESStyle Value);
  TIEMStyle Style() const { return fStyle; }
  void SetStyle(TIEMStyle Value);
  TIEMMouseInteract MouseInteract() const { return fMouseInteract; }
  virtual void SetMouseInteract(TIEMMouseInteract Value);
  TIEMKeyInteract KeyInteract() const { return fKeyInteract; }
  virtual void SetKeyInteract(TIEMKeyInteract Value);
  TIEMultiSelectionOptions MultiSelectionOptions = {};
  TColor ThumbnailsBackground = clBtnFace;
  TIEBackgroundStyle ThumbnailsBackgroundStyle() const { return fThumbnailsBackgroundStyle; }
  void SetThumbnailsBackgroundStyle(TIEBackgroundStyle Value);
  TIEBackgroundStyle BackgroundStyle() const { return fBackgroundStyle; }
  void SetBackgroundStyle(TIEBackgroundStyle Value);
  int32_t ThumbnailsBorderWidth() const { return fThumbnailsBorderWidth; }
  void SetThumbnailsBorderWidth(int32_t Value);
  TColor ThumbnailsBorderColor() const { return fThumbnailsBorderColor; }
  void SetThumbnailsBorderColor(TColor Value);
  bool ThumbnailsInternalBorder() const { return fThumbnailsInternalBorder; }
  void SetThumbnailsInternalBorder(bool Value);
  TColor ThumbnailsInternalBorderColor() const { return fThumbnailsInternalBorderColor; }
  void SetThumbnailsInternalBorderColor(TColor Value);
  bool FillThumbnail() const { return fFillThumbnail; }
  void SetFillThumbnail(bool Value);
  bool DrawImageBackground() const { return fDrawImageBackground; }
  void SetDrawImageBackground(bool Value);
  bool ShowText() const { return fShowText; }
  void SetShowText(bool Value);
  TColor GradientEndColor() const { return fGradientEndColor; }
  void SetGradientEndColor(TColor Value);
  void SetChessboardStyle(int32_t Size, TBrushStyle BrushStyle);
  int32_t ChessboardSize() const { return fChessboardSize; }
  TBrushStyle ChessboardBrushStyle() const { return fChessboardBrushStyle; }
  TPicture* WallPaper() const { return fWallPaper.get(); }
  void SetWallPaper(TPicture* Value);
  TIEWallPaperStyle WallPaperStyle() const { return fWallPaperStyle; }
  void SetWallPaperStyle(TIEWallPaperStyle Value);
  int32_t ThumbsRounded = 0;
  TIEVSoftShadow* SoftShadow() const { return fSoftShadow.get(); }
  bool EnableAlphaChannel() const { return fEnableAlphaChannel; }
  void SetEnableAlphaChannel(bool Value);
  bool EnableResamplingOnMinor() const { return fEnableResamplingOnMinor; }
  void SetEnableResamplingOnMinor(bool Value);
  TResampleFilter ThumbnailResampleFilter = rfFastLinear;
  TResampleFilter ThumbnailDisplayFilter = rfNone;
  bool EnableImageCaching() const { return fEnableImageCaching; }
  void SetEnableImageCaching(bool Value);
  int32_t ImageCacheSize() const { return fImageCacheSize; }
  void SetImageCacheSize(int32_t Value);
  bool ImageCacheUseDisk() const { return fImageCacheUseDisk; }
  void SetImageCacheUseDisk(bool Value);
  bool RemoveCorrupted() const { return fRemoveCorrupted; }
  void SetRemoveCorrupted(bool Value);
  bool LoadIconOnUnknownFormat = true;
  bool EnableAdjustOrientation = false;
  bool EnableLoadEXIFThumbnails = true;
  int32_t ThreadPoolSize = 5;
  int32_t LookAhead = 0;
  int32_t MaintainInvisibleImages = 15;
  bool CheckThumbBoundsOnSelect = false;
  bool TrackMouseSelection = false;
  bool MultiSelecting = false;
  TColor HighlightColor = clHighlight;
  TColor HighlightTextColor = clHighlightText;
  bool PlayLoop = true;
  int32_t TransitionDuration = 1000;
  // With an effect, VisibleFrame changes through the transition engine.
  TIETransitionType TransitionEffect = iettNone;
  TFont* DefaultTopTextFont() const { return fDefaultTopTextFont.get(); }
  TFont* DefaultBottomTextFont() const { return fDefaultBottomTextFont.get(); }
  TFont* DefaultInfoTextFont() const { return fDefaultInfoTextFont.get(); }
  // The preset frame pictures (not owned by the caller once set: the grid
  // keeps its own copies) and the thumbnail's place inside them.
  TIEBitmap* ThumbnailFrame() const { return fThumbnailFrame.get(); }
  TIEBitmap* ThumbnailFrameSelected() const { return fThumbnailFrameSelected.get(); }
  void SetThumbnailFrame(TIEBitmap* Value);
  void SetThumbnailFrameSelected(TIEBitmap* Value);
  TRect ThumbnailFrameRect;
  TIEAnimation* Animation() const { return fAnimation.get(); }
  void SetAnimation(std::unique_ptr<TIEAnimation> Value);
  std::string RedarAzVersion() const { return "4.1.0"; }
  void SetRedarAzVersion(const std::string&) {}
  // Background loads started and not yet delivered; requests waiting.
  int32_t JobsRunning() const;
  int32_t JobsWaiting() const;

  // ---- Loading
  // Loads the file (format by content, else by extension) or the stream into
  // image idx at once. A file that cannot be read stores the placeholder and
  // gives false. The image's file name is not changed.
  bool SetImageFromFile(int32_t idx, const std::string& FileName, int32_t SourceImageIndex = 0);
  bool SetImageFromStream(int32_t idx, TStream* Stream, int32_t SourceImageIndex = 0);
  // Appends one image per file of Directory (no pixels until shown).
  // Limit < 0: no limit. ExcludeExtensions and FilterMask are comma-separated
  // extensions without dots. A folder that cannot be read raises
  // EInOutError "Cannot read folder "<name>". <reason>" with nothing added
  // (a missing folder adds nothing); with DetectFileFormat a file whose
  // content cannot be read is added, its load giving the reason.
  void FillFromDirectory(const std::string& Directory, int32_t Limit = -1, bool AllowUnknownFormats = false,
                         const std::string& ExcludeExtensions = "", bool DetectFileFormat = false,
                         const std::string& FilterMask = "", bool IncludeVideoFiles = false);
  // Clears the grid and inserts one image per page or frame of the file,
  // named "<FileName>::<page>"; each page is loaded when it is first needed.
  // Raises when the file's images cannot be counted.
  void LoadFromFileOnDemand(const std::string& FileName);
  // Saves image idx (loaded first when needed) with its parameters, to a file
  // in the format of the extension or to a stream in ImageFormat. False when
  // there is no image to save or the writer failed. An image whose file could
  // not be read (it shows the placeholder) is read again first; when it still
  // cannot be read the save is refused with EReadError carrying the load's
  // error, and nothing is written.
  bool GetImageToFile(int32_t idx, const std::string& FileName);
  bool GetImageToStream(int32_t idx, TStream* Stream, int32_t ImageFormat);
  // Drops queued and running background loads of image idx.
  void AbortImageLoad(int32_t idx);
  // Runs the deliveries of finished background loads now (they are normally
  // run by the GUI thread's queue). Returns how many were stored.
  int32_t DeliverLoadedImages();

  // ---- Operations over many images
  // Walks the images from the first (LeftToRight) or the last; an image whose
  // dominant colour covers more than 1 - Tolerance of it is blank and is
  // deleted. Without Complete the walk stops at the first image that is not
  // blank. The number removed.
  int32_t RemoveBlankPages(double Tolerance, bool Complete, bool LeftToRight);
  // Dresses every cell in preset frame PresetIndex (nothing for an index
  // outside the presets), tinted by the two colours; the cell becomes the
  // frame's size.
  void SetPresetThumbnailFrame(int32_t PresetIndex, TColor UnSelectedColor, TColor SelectedColor);
  // Frames of a transition from image Idx - 1 to image Idx, inserted at Idx.
  // Raises "Invalid Index" (Idx outside 0..ImageCount, or an empty grid) and
  // "Invalid index for iettPanZoom" (Idx 0) before anything changes; pan and
  // zoom with fewer than two frames does nothing. The grid's processor fits
  // the two pictures (a blank one of BackgroundColor, -1: Background, before
  // the first image or after the last) to iWidth x iHeight and renders each
  // frame; frames between two images leave out both ends.
  void InsertTransitionFrames(int32_t Idx, int32_t iFrameCount, TIETransitionType Effect, int32_t iWidth,
                              int32_t iHeight, TColor BackgroundColor = static_cast<TColor>(-1),
                              TResampleFilter ResamplingFilter = rfFastLinear);
  void InsertTransitionFramesEx(int32_t Idx, int32_t iFrameCount, TIETransitionType Effect, const TRect& StartRect,
                                const TRect& EndRect, bool RectMaintainAspectRatio, int32_t iWidth, int32_t iHeight,
                                bool bStretchSmall, TColor BackgroundColor, TResampleFilter ResamplingFilter,
                                TIETransitionTiming Timing);
  // A morph between the images of two vector views, appended (built by the
  // vector library through IEMorphingSequenceHook, gridbatchhook.h; raises
  // ENotImplemented when that library was not started).
  void CreateMorphingSequence(TRedarAzVect* Source, TRedarAzVect* Target, int32_t FramesCount);

  // ---- Snapshot ("MVIEWSNAPSHOT", version 5)
  // Writes the cell size, gaps, store type, the image store, optionally the
  // display cache, and every record with its captions (and, with SaveParams,
  // its parameters) at the stream's position; Compressed puts the body in a
  // zlib stream. The file form replaces the file atomically.
  void SaveSnapshot(TStream* Stream, bool SaveCache = true, bool Compressed = false, bool SaveParams = false);
  void SaveSnapshot(const std::string& FileName, bool SaveCache = true, bool Compressed = false,
                    bool SaveParams = false);
  // Reads a snapshot of version 1 to 5 and replaces the grid's images with
  // it. Anything malformed (signature, version, counts, indexes, ordinals, a
  // truncated or corrupt body) gives false and leaves the grid as it was; a
  // read of the file under the stream that failed raises EReadError with
  // the file and the reason, the grid as it was too, and so does a store
  // that cannot be made or written (EInOutError: its temporary file on a
  // full or failing disk, "No space left on device").
  bool LoadSnapshot(TStream* Stream);
  bool LoadSnapshot(const std::string& FileName);

  // ---- Keyboard-style moves and seeks (by program: no events)
  void SelectSeek(TIESeek pos);
  // Selects the image at client (x, y) as a click with Shift would.
  void SelectAtPos(int32_t x, int32_t y, TShiftState Shift);

  bool TransitionRunning() const;

  // ---- Events
  TIEMViewChangeEvent OnViewChange;
  TIEImageAtPosEvent OnImageAtPos;
  TIEImageEvent OnCreateImage;
  TIEImageEvent OnDestroyImage;  // never raised
  TIEImageIDRequestEvent OnImageIDRequest;
  TIEImageIDRequestExEvent OnImageIDRequestEx;
  TIEImageDrawEvent OnBeforeImageDraw;
  TIEImageDrawExEvent OnBeforeImageDrawEx;
  TIEImageDrawEvent OnImageDraw;
  TIEImageDraw2Event OnImageDraw2;
  TIEImageEvent OnImageSelect;
  TIEImageEvent OnImageDeselect;
  TIEProgressEvent OnIOProgress;
  TIEDrawProgressEvent OnDrawProgress;
  TIEWrongImageEvent OnWrongImage;
  TNotifyEvent OnAllDisplayed;
  TIEImageEvent OnPlayFrame;

  // The grid's lock over stored images (re-entrant).
  TCriticalSection& ThreadCS() { return fThreadCS; }
  TIEVirtualImageList* ImageList() const { return fImageList.get(); }
  TIEVirtualImageList* CacheList() const { return fCacheList.get(); }

 protected:
  void Paint() override;
  void Dispatch(TMessage& Message) override;
  void WMSize(TMessage& Message) override;
  void ScrollBarMessage(int32_t Bar, uint16_t Code, uint16_t Pos) override;
  void WMMouseWheel(TMessage& Message) override;
  void WMPaletteChanged(TMessage& Message) override;

  virtual void DoViewChange(int32_t Change);
  // Background loading belongs to the loader of the grid: without it no
  // request is accepted (false) and images are loaded at once.
  virtual bool QueueImageLoad(int32_t idx, int32_t priority);
  // True while a background load of the image is queued or running.
  virtual bool IsLoadPending(int32_t idx);
  // Stops every background load.
  virtual void CancelJobs();
  // Fills Bitmap with the placeholder of image idx (a file that cannot be read).
  virtual void DoWrongImage(TIEBitmap* Bitmap, int32_t idx);
  // A click selects the image under the pointer (Ctrl adds, Shift selects
  // the range from the anchor when EnableMultiSelect); with
  // iemoSelectOnMouseUp at the release. The second press of a double click
  // selects nothing.
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void WMLButtonDblClk(TMessage& Message) override;
  // Key presses (arrows, pages, Home, End) while the grid has the focus.
  void WMKeyDown(TMessage& Message) override;
  // Dragging with a button held selects a range or a region and scrolls at
  // the edges; with an Animation it drives the animation's slider.
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  // The grid wants the arrow keys.
  void WMGetDlgCode(TMessage& Message) override;
  // Every WM_TIMER shows the next frame of a running show (timer 1).
  void WMTimer(TMessage& Message) override;
  // Selects idx as the multi-selection rules say (no repaint, no scroll).
  void SelectImageInternal(int32_t idx);
  // Empties the selection (no repaint).
  void DeselectAll();
  // One tick of the drag-and-drop scroll timer (made by IEBeginDrag).
  void DragScrollTick();
  TTimer* DragScrollTimer() const { return FDragScrollTimer.get(); }
  // Loads the image of record idx at once: an image with an ID from the ID
  // events, else its file (a page name "file::n" through the file's page
  // reader). False only when a file could not be read (the placeholder is
  // stored then).
  virtual bool LoadImageNow(int32_t idx);
  // Reads page n of the reader's file into its attached bitmap; the page's
  // delay in milliseconds (0 when the format gives none).
  virtual int32_t LoadReaderPage(TRedarAzIO* reader, const std::string& FileName, int32_t n);
  virtual void DoImageSelect(int32_t idx);
  virtual void DoImageDeselect(int32_t idx);
  // Applies a scroll-bar code to the view position (Bar SB_HORZ or SB_VERT).
  void ScrollCode(int32_t Bar, uint16_t Code, uint16_t Pos) override;
  // One thumbnail cell into DestBitmap.
  void DrawCell(TIEBitmap* DestBitmap, TIEMRedarAztry* rec, int32_t idx, bool Selected);
  // The parent test of the update pass and the caption gaps.
  bool HasParentWindow();
  // Inside a user action the selection and view events are raised.
  bool fUserAction = false;

 private:
  friend class TIEMText;
  struct TLoan {
    TIEVirtualImageList* store = nullptr;
    void* image = nullptr;
    TIEBitmap* bitmap = nullptr;
    TIEMRedarAztry* rec = nullptr;  // null once the image left the record
    int32_t count = 0;
  };

  std::unique_ptr<TIEMRedarAztry> NewRecord();
  void SetLastOp(int32_t op, int32_t idx, int32_t p1 = 0);
  void StopPlaying() { fPlaying = false; }
  void AfterInsert(int32_t idx, bool select);
  // Removes the record's stored image (kept in its store while on loan).
  void DropStoredImage(TIEMRedarAztry* rec);
  void DropCacheImage(TIEMRedarAztry* rec);
  void DropAllCacheImages();
  // Releases the selected image's bitmap (changes saved).
  void ReleaseSelectedBitmap();
  TLoan* FindLoan(TIEMRedarAztry* rec, void* image);
  bool IsOnLoan(TIEMRedarAztry* rec);
  // Loads image idx when it holds no image yet, or again when it holds the
  // placeholder of a load that failed (a fetch reads the file anew).
  void EnsureLoaded(int32_t idx);
  friend class TIEGridLoader;
  int32_t IndexOfSerial(uint64_t serial) const;
  // The grid's load options for rec (thumbnail size, EXIF, orientation...).
  TIEGridLoadRequest LoadOptions(const TIEMRedarAztry* rec) const;
  bool LoadNowAndShow(int32_t idx, int32_t SourceImageIndex, const std::string& Name,
                      const std::function<void()>& load);
  // Loads rec's file through io into b; false (placeholder stored, the
  // load's error kept in the record) on failure. Name: what is loaded, for an
  // error the reader did not word.
  bool LoadFileSync(int32_t idx, TRedarAzIO* io, const std::string& Name, const std::function<void()>& load);
  void StoreLoaded(int32_t idx, TIEBitmap* b, TRedarAzIO* io);
  // Tells the loader which records the paint pass wants (visible first..last
  // and the look-ahead list).
  void PublishWanted(int32_t first, int32_t last);
  // Adds src to the image store as it is, or reduced to a thumbnail by the
  // store type; the new image's handle (nullptr when it could not be stored).
  void* StoreBitmap(TIEBaseBitmap* src);
  void* StoreThumbnailOf(TIEBaseBitmap* srcImage);
  // Gives rec the stored image, ending the selected image's loan and freeing
  // the record's former image and cache.
  void ReplaceStoredImage(int32_t idx, TIEMRedarAztry* rec, void* image);
  void RenewStores();
  bool CanUpdate();
  void SetupScrollBars();
  void PaintBackground(TIEBitmap* Dest);
  // The client rectangle the drawing of cell idx can reach: the cell with
  // its border and selection frame, widened by a cell and a gap on both
  // sides when captions are shown (a caption too long to truncate to the
  // cell is centred on it).
  TRect CellReach(int32_t idx) const;
  // Schedules the painting of what cell idx can reach, as a delivered
  // thumbnail changes nothing else.
  void InvalidateCell(int32_t idx);
  // Whether a paint may draw only the cells its update rectangle reaches:
  // nothing is drawn outside the cells but a solid background, and no hook
  // draws.
  bool PartialPaintable() const;
  // The paint pass of PaintTo; with Clip, the background only inside it and
  // only the cells that reach it, so that Clip holds what the whole pass
  // would draw there.
  void PaintPass(TIEBitmap* DestBitmap, const TRect* Clip);
  // The paint pass's eviction of images far from the visible run.
  void EvictInvisible(int32_t first, int32_t last);
  bool CanReload(TIEMRedarAztry* rec) const;
  void ChangedRepaint() { Update(); }
  template <typename T>
  void StoreRepaint(T& field, T Value) {
    field = Value;
    Update();
  }
  template <typename T>
  void StoreRepaintIfDifferent(T& field, T Value) {
    if (field == Value) return;
    field = Value;
    Update();
  }

  std::vector<std::unique_ptr<TIEMRedarAztry>> fImageInfo;
  std::unique_ptr<TIEVirtualImageList> fImageList;
  std::unique_ptr<TIEVirtualImageList> fCacheList;
  // Stores replaced by Clear while some of their bitmaps were on loan.
  std::vector<std::unique_ptr<TIEVirtualImageList>> fRetiredStores;
  std::vector<TLoan> fLoans;
  TIEBitmap* fSelectedBitmap = nullptr;
  std::vector<int32_t> fMultiSelectedImages;
  std::unique_ptr<TIEBitmap> fBackBuffer;
  std::unique_ptr<TBitmap> fBackBufferBitmap;
  TCriticalSection fThreadCS;
  TComponent* fProc = nullptr;
  TIEProgressEvent fOnProgress;
  TNotifyEvent fOnFinishWork;
  std::unique_ptr<TIEScrollBarParams> fVScrollBarParams, fHScrollBarParams;
  std::unique_ptr<TIEVSoftShadow> fSoftShadow;
  std::unique_ptr<TPicture> fWallPaper;
  std::unique_ptr<TFont> fDefaultTopTextFont, fDefaultBottomTextFont, fDefaultInfoTextFont;
  std::unique_ptr<TIEBitmap> fThumbnailFrame, fThumbnailFrameSelected;
  std::unique_ptr<TIEAnimation> fAnimation;
  std::unique_ptr<TTimer> fAnimationTimer;
  uint32_t fPlayInterval = 0;  // timer 1's interval while armed, else 0
  bool IsSelectedInList(int32_t idx) const;
  bool fTimerInProgress = false;
  // Mouse state: press position, image under the press, range anchor.
  int32_t fHSX1 = 0, fHSY1 = 0, fHSIDX = -1, fHSIDX2 = -1;
  bool fMDown = false, fDoubleClicking = false, fChangedSel = false;
  int32_t fSaveSel = -1;
  // Interaction state (imagegrid_select.cpp, imagegrid_mouse.cpp): toggles
  // re-add (ranges, keys); a BeginSelectImages batch; the view at the press;
  // the last image and region index hit while dragging; the last mouse
  // position; a drag selected several; the rubber band is drawn; a platform
  // drag runs; the animation's slider is dragged.
  bool fSelectInclusive = false, fSelectImages = false;
  int32_t fHSVX1 = 0, fHSVY1 = 0, fLHSIDX = -1, FLastRegionIdx = -2;
  int32_t fLastMouseMoveX = -1, fLastMouseMoveY = -1;
  bool fHaveMultiselected = false, fDrawMouseSelection = false, fDragging = false, fSliderDragging = false;
  std::unique_ptr<TTimer> FDragScrollTimer;
  int32_t FDragScrollCount = 0;
  std::unique_ptr<TIETransitionEffects> fTransition;
  // With EnableMultiSelect the multi-selection holds the selected image too.
  void SyncMultiSelection();
  // The image under client (x, y) as a click finds it (OnImageAtPos asked).
  int32_t ImageAtClick(int32_t x, int32_t y);
  void SelectRegion(int32_t x, int32_t y);
  void SelectRange(int32_t idx);
  // Message 8029: the edge scroll of a drag selection goes on.
  void WMAutoScroll();
  // The rubber band over the back buffer (Paint, TrackMouseSelection).
  void DrawMouseSelection(TIEBitmap* Dest);
  void AnimationMouseDown(int32_t X, int32_t Y);
  // Paints the window now (the grid's own Update is the update pass).
  void PaintNow();
  bool StillDragging();
  std::vector<int32_t> fLookAheadList;
  std::shared_ptr<TIEGridLoader> fLoader;
  std::unique_ptr<TRedarAzIO> fIO;
  uint64_t fNextSerial = 0;
  TRedarAzMIO* fMIO = nullptr;  // owned through the component tree
  // Page readers of multi-page files, one per file.
  struct TPageReader {
    std::string fileName;
    std::unique_ptr<TRedarAzIO> io;
  };
  std::vector<TPageReader> fMultiOnDemands;
  TRedarAzIO* GetPageReader(const std::string& FileName);
  // The grid's own input/output component, made on first use.
  TRedarAzIO* OwnIO();
  // Hands image idx with its parameters to save (on the grid's component).
  bool SaveImageWith(int32_t idx, const std::function<void(TRedarAzIO*)>& save);

  int32_t fLastOp = 0, fLastOpIdx = 0, fLastOpP1 = 0;
  int32_t fLockPaint = 0, fLockUpdate = 0;
  bool fDestroying = false;
  bool fUpdating = false;
  bool fAllDisplayed = false;
  int32_t fSelectedImage = -1;
  bool fEnableMultiSelect = false;
  bool fSelectedImageAlwaysVisible = true;
  int32_t fVWidth = 0, fVHeight = 0;
  int32_t fViewX = 0, fViewY = 0;
  double fRXScroll = 1.0, fRYScroll = 1.0;
  bool fHScrollBarShown = false, fVScrollBarShown = false;

  TIEStoreType fStoreType = ietNormal;
  int32_t fThumbWidth = 100, fThumbHeight = 100;
  int32_t fHorizBorder = 4, fVertBorder = 4;
  int32_t fUpperGap = 0, fBottomGap = 0;
  int32_t fSetUpperGap = 0, fSetBottomGap = 0;
  TIEMDisplayMode fDisplayMode = mdGrid;
  TIEMDisplayMode fSavedDisplayMode = mdGrid;
  int32_t fGridWidth = 0;
  int32_t fVisibleFrame = 0;
  bool fPlaying = false;
  TScrollStyle fScrollBars = ssBoth;
  bool fScrollBarsAlwaysVisible = false;
  bool fFlatScrollBars = false;
  bool fVisibleSelection = true;
  int32_t fSelectionWidth = 2, fSelectionWidthNoFocus = 1;
  TColor fSelectionColor = static_cast<TColor>(0xFFA0A0);
  bool fSelectionAntialiased = true;
  TIESStyle fSelectionStyle = iessAround;
  TIEMStyle fStyle = iemsACD;
  TIEMMouseInteract fMouseInteract{mmiSelect};
  TIEMKeyInteract fKeyInteract{mkiMoveSelected};
  TIEBackgroundStyle fThumbnailsBackgroundStyle = iebsSolid;
  TIEBackgroundStyle fBackgroundStyle = iebsSolid;
  int32_t fThumbnailsBorderWidth = 0;
  TColor fThumbnailsBorderColor = clBlack;
  bool fThumbnailsInternalBorder = false;
  TColor fThumbnailsInternalBorderColor = clBlack;
  bool fFillThumbnail = true;
  bool fDrawImageBackground = false;
  bool fShowText = true;
  TColor fGradientEndColor = clBlue;
  int32_t fChessboardSize = 16;
  TBrushStyle fChessboardBrushStyle = bsSolid;
  TIEWallPaperStyle fWallPaperStyle = iewoNormal;
  bool fEnableAlphaChannel = true;
  bool fEnableResamplingOnMinor = true;
  bool fEnableImageCaching = true;
  int32_t fImageCacheSize = 10;
  bool fImageCacheUseDisk = true;
  bool fRemoveCorrupted = false;
};

// Shortens Text with "..." until Canvas shows it at most MaxWidth pixels wide
// (iemtsLeft keeps the start, iemtsRight the end); stops when only two
// characters of the text are left.
std::string IEMTruncateCaption(TCanvas* Canvas, const std::string& Text, int32_t MaxWidth, TIEMTruncSide Side);

}  // namespace ie
