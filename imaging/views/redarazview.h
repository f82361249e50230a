// TRedarAzView: the image control. It shows one image made of layers, zoomed
// and scrolled, renders it into a back buffer of the client size and copies
// the damaged part of that buffer to the window when the window paints.
//
// Two lock counters govern it: the paint lock (LockPaint / UnLockPaint /
// NPUnLockPaint: while it is held nothing is rendered) and the update lock
// (LockUpdate / UnLockUpdate: while it is held Update returns at once).
// Every setter stores its update reason in UpdateReason() just before it
// calls Update, which resets it to ieurDefault when it ends, also when it
// fails.
//
// Geometry: ZoomX/ZoomY are per-cent Doubles; ViewX/ViewY is the scroll
// origin in zoomed pixels of the whole image; OffsetX/OffsetY place a smaller
// image in the client area (centring). Client and bitmap coordinates convert
// through lookup tables rebuilt only when the zoom, the drawn extent or the
// largest layer's size changes, and the renderer draws the main image through
// the same tables, so painting and hit-testing agree pixel for pixel.
//
// Rounding follows the rule of the whole view: "Round" is to the nearest
// integer with halves to even, "Trunc" cuts toward zero.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/io/paramsowner.h"
#include "imaging/model/iebitmap.h"
#include "imaging/model/iemask.h"
#include "imaging/model/viewhelpers.h"
#include "imaging/routines/rotate.h"
#include "imaging/views/ieanimpoly.h"
#include "imaging/views/ielayer.h"
#include "imaging/views/ieview.h"
#include "imaging/views/postframes.h"
#include "imaging/views/transitions.h"
#include "imaging/views/viewservices.h"
#include "imaging/views/viewtypes.h"
#include "platform/graphics/graphicsobjects.h"
#include "platform/graphics/picture.h"
#include "platform/windowing/scrollbars.h"
#include "platform/windowing/timers.h"

namespace ie {
using namespace plat;

class TRedarAzIO;

// Private messages posted to a view's window by its components (their
// named constants belong to the input/output layer): 8024 update, 8025 new
// video frame, 8026 video event, 8027 progress (percent in WParam), 8028
// work finished.

// The view's default cursor.
inline constexpr TCursor IEViewDefaultCursor = 1785;

// (view, change): 0 the scroll origin changed, 1 the zoom changed.
using TViewChangeEvent = std::function<void(TObject* Sender, int32_t Change)>;
// (view, change, new value): before a change: 0 new ViewX, 1 new ViewY,
// 2 new zoom.
using TViewChangingEvent = std::function<void(TObject* Sender, int32_t Change, double newValue)>;
// (view, var zoom) before the mouse or the wheel zooms.
using TZoomEvent = std::function<void(TObject* Sender, double& NewZoom)>;
// (view, canvas, client rectangle) after the back buffer was copied.
using TIEDrawCanvasEvent = std::function<void(TObject* Sender, TCanvas* ACanvas, const TRect& ARect)>;

// The view takes the resolution an attached I/O component reads
// (TIEViewResolution): its parameters' DpiX / DpiY reach the view.
class TRedarAzView : public TIEView, public IImageViewServices, public TIEViewResolution {
 public:
  explicit TRedarAzView(TComponent* AOwner);
  ~TRedarAzView() override;

  // ---- Image and layers
  TBitmap* GetBitmap() override;
  TIEBitmap* GetIEBitmap() override;
  TIEBitmap* GetAlphaChannel() override;
  bool GetHasAlphaChannel() override;
  void RemoveAlphaChannel(bool Merge) override;
  bool LegacyBitmap() const { return fLegacyBitmap; }
  virtual void SetLegacyBitmap(bool Value);
  int32_t LayersCount() override { return static_cast<int32_t>(fLayers.size()); }
  int32_t LayersCurrent() override { return fLayersCurrent; }
  virtual void SetLayersCurrent(int32_t idx);
  TIELayer* Layer(int32_t idx) const;
  TIELayer* CurrentLayer() const { return Layer(fLayersCurrent); }
  const std::vector<std::unique_ptr<TIELayer>>& LayersList() const { return fLayers; }
  int32_t MaxLayerWidth() const { return fMaxLayerWidth; }
  int32_t MaxLayerHeight() const { return fMaxLayerHeight; }
  bool EnableAlphaChannel() const { return fEnableAlphaChannel; }
  void SetEnableAlphaChannel(bool Value);
  int32_t MinBitmapSize() const { return fMinBitmapSize; }
  void SetMinBitmapSize(int32_t Value) { fMinBitmapSize = Value; }
  bool IsEmpty() { return GetIsEmpty(); }
  virtual bool GetIsEmpty();

  // Fills the current image with Background, drops its alpha channel, updates.
  void Clear();
  // Makes the current image 1 x 1 and clears it.
  void Blank();
  // nullptr clears; another view: its current image, background and
  // resolution; a TBitmap: its pixels (ie24RGB unless 1-bit or 24-bit).
  void Assign(TPersistent* Source) override;

  // ---- Components created on first use
  TRedarAzIO* GetIO();
  TRedarAzIO* IO() { return GetIO(); }
  TComponent* GetProc();
  TComponent* Proc() { return GetProc(); }
  bool HasIO() const { return fRedarAzIO != nullptr; }
  bool HasProc() const { return fRedarAzProc != nullptr; }
  virtual void SetOnProgress(TIEProgressEvent Value);
  virtual void SetOnFinishWork(TNotifyEvent Value);
  virtual TIEProgressEvent GetOnProgress() { return fOnProgress; }
  virtual TNotifyEvent GetOnFinishWork() { return fOnFinishWork; }
  void SetOnSaveUndo(TIESaveUndoEvent Value) { fOnSaveUndo = std::move(Value); }

  // ---- Locks and updates
  void LockPaint() override;
  int32_t UnLockPaint() override;
  int32_t NPUnLockPaint() override;
  int32_t LockPaintCount() const { return fLockPaint; }
  void LockUpdate() override;
  void UnLockUpdate();
  void UnLockUpdateEx() override;
  int32_t UpdateLockCount() const { return fUpdateLocked; }
  void SetDPIX(int32_t dpiX) override { TIEView::SetDPIX(dpiX); }
  void SetDPIY(int32_t dpiY) override { TIEView::SetDPIY(dpiY); }
  // While an I/O component's worker writes the image, it is neither rendered
  // nor measured; the end repaints. PaintToEx then draws the background only,
  // and the entries that draw the layers into a picture (LayersDrawTo,
  // LayersMergeTo, LayersMerge, LayersComposeTo, LayersMergeAll,
  // CopyToBitmapWithAlpha) raise EInvalidOperation saying why.
  void IOViewBeginBackgroundWork() override {
    ++fIOWorks;
    LockPaint();
    LockUpdate();
  }
  void IOViewEndBackgroundWork() override {
    if (fIOWorks > 0) --fIOWorks;
    UnLockUpdateEx();
    UnLockPaint();
  }
  bool ImageInBackgroundWork() const { return fIOWorks > 0; }
  // Layers to and from a layered file (redarazview_iolayers.cpp).
  bool IOViewHasLayers() override { return true; }
  void IOViewClearLayers() override { LayersClear(); }
  void IOViewLoadLayers(std::vector<TIEIOLayer>& Layers, bool Replace, int32_t Width, int32_t Height) override;
  bool IOViewSaveLayers(std::vector<TIEIOLayer>& Layers, TIEBitmap& Merged) override;
  // Recomputes the geometry and scroll bars and schedules a repaint.
  void Update() override;
  // Update without invalidating the control.
  void UpdateNoPaint();
  // Marks the back buffer dirty and invalidates rclip (client coordinates).
  void UpdateRect(const TRect& rclip);
  TIEUpdateReason UpdateReason() const { return fUpdateReason; }
  bool InsideUpdate() const { return fInsideUpdate; }
  void ImageChange() override;

  // ---- Background and other settings
  void SetBackground(TColor Value) override;
  TIEBackgroundStyle BackgroundStyle() const { return fBackgroundStyle; }
  void SetBackgroundStyle(TIEBackgroundStyle Value);
  TResampleFilter ZoomFilter() const { return fZoomFilter; }
  void SetZoomFilter(TResampleFilter Value);
  bool DelayZoomFilter() const { return fDelayZoomFilter; }
  void SetDelayZoomFilter(bool Value) { fDelayZoomFilter = Value; }
  int32_t Stable() const { return fStable; }
  int32_t Stable2() const { return fStable2; }
  // One tick of the 210 ms selection timer for the delayed zoom filter:
  // counts both counters down; when the first reaches 0 the view updates
  // once more so that it renders with its filter.
  void StableTick();
  bool ScrollBarsAlwaysVisible() const { return fScrollBarsAlwaysVisible; }
  void SetScrollBarsAlwaysVisible(bool Value);
  bool DisplayGrid() const { return fDisplayGrid; }
  void SetDisplayGrid(bool Value);
  int32_t DisplayGridLyr() const { return fDisplayGridLyr; }
  void SetDisplayGridLyr(int32_t Value);
  TColor SelColor1() const { return fSelColor1; }
  TColor SelColor2() const { return fSelColor2; }
  void SetSelColor1(TColor Value) { fSelColor1 = Value; }
  void SetSelColor2(TColor Value) { fSelColor2 = Value; }
  void SetChessboardStyle(int32_t Size, TBrushStyle BrushStyle);
  int32_t ChessboardSize() const { return fChessboardSize; }
  TBrushStyle ChessboardBrushStyle() const { return fChessboardBrushStyle; }
  void SetSelectionGripStyle(TColor GripColor1, TColor GripColor2, TBrushStyle GripBrushStyle, int32_t GripSize,
                             bool ExtendedGrips, TIEGripShape GripShape);
  void GetSelectionGripStyle(TColor& GripColor1, TColor& GripColor2, TBrushStyle& GripBrushStyle, int32_t& GripSize,
                             bool& ExtendedGrips, TIEGripShape& GripShape) const;
  void SetLayersGripStyle(TColor GripColor1, TColor GripColor2, TBrushStyle GripBrushStyle, int32_t GripSize,
                          TIEGripShape GripShape);
  void SetLayersBoxStyle(TPenStyle PenStyle, TPenMode PenMode, int32_t PenWidth, TColor PenColor);
  TPen* LayerBoxPen() const { return fLayerBoxPen.get(); }
  bool DoubleBuffer() const { return fDoubleBuffer; }
  bool OffScreenPaint() const { return fOffscreenPaint; }
  void SetOffScreenPaint(bool Value) { fOffscreenPaint = Value; }
  bool AutoCursors() const { return fAutoCursors; }
  void SetAutoCursors(bool Value) { fAutoCursors = Value; }
  // The view's Cursor: writing it lets OnSetCursor change the value, keeps
  // it as the base cursor and shows it.
  TCursor ViewCursor() const { return fCursor; }
  void SetViewCursor(TCursor Value);
  bool EnableShiftKey() const { return fEnableShiftKey; }
  void SetEnableShiftKey(bool Value) { fEnableShiftKey = Value; }
  TIEMouseInteract MouseInteract() const { return fMouseInteract; }
  // Keeps the set consistent: a newly added selection or zoom mode drops the
  // modes it cannot share a gesture with, the layer modes keep only their
  // own kind (see redarazview_mouse.cpp); without miRotateLayers every
  // layer's rotation is applied.
  virtual void SetMouseInteract(TIEMouseInteract Value);
  TIESelectionOptions SelectionOptions() const { return fSelectionOptions; }
  TIESelectionBase SelectionBase() const { return fSelectionBase; }
  void SetSelectionBase(TIESelectionBase Value) { fSelectionBase = Value; }
  TIEMask* SelectionMask() override { return fSelectionMask.get(); }
  int32_t SelectionMaskDepth() const { return fSelectionMaskDepth; }
  bool Selected() override { return fSel; }
  TIERectangle GetSelectedRect();
  // Rectangle of the selection in bitmap coordinates (valid with Selected).
  int32_t SelX1();
  int32_t SelY1();
  int32_t SelX2();
  int32_t SelY2();

  // ---- Settings and unit globals of the view
  TColor GradientEndColor() const { return fGradientEndColor; }
  void SetGradientEndColor(TColor Value);
  TPicture* WallPaper();
  void SetWallPaper(TPicture* Value);
  TIEWallPaperStyle WallPaperStyle() const { return fWallPaperStyle; }
  void SetWallPaperStyle(TIEWallPaperStyle Value);
  TIESoftCropMode SoftCrop() const { return fSoftCrop; }
  void SetSoftCrop(TIESoftCropMode Value);
  int32_t SoftCropValue() const { return fSoftCropValue; }
  void SetSoftCropValue(int32_t Value);
  bool DrawVersion() const { return fDrawVersion; }
  void SetDrawVersion(bool Value);
  bool FlatScrollBars() const { return fFlatScrollBars; }
  void SetFlatScrollBars(bool Value);
  std::string RedarAzVersion() const { return "4.1.0"; }
  void SetRedarAzVersion(const std::string&) {}
  void SetSelectionMarkOuterStyle(int32_t Alpha, TColor Color);
  int32_t MarkOuterAlpha() const { return fMarkOuterAlpha; }
  TColor MarkOuterColor() const { return fMarkOuterColor; }
  void SetInteractionHint(const std::string& Text, int32_t x, int32_t y, const std::string& minText);
  const std::string& InteractionHint() const { return fInteractionHint; }
  TPoint InteractionHintPos() const { return fInteractionHintPos; }
  const std::string& InteractionHintMinText() const { return fInteractionHintMinText; }
  bool EnableInteractionHints() const { return fEnableInteractionHints; }
  void SetEnableInteractionHints(bool Value) { fEnableInteractionHints = Value; }
  TPoint HighlightedPixel() const { return fHighlightedPixel; }
  void SetHighlightedPixel(TPoint Value);
  TColor HighlightedPixelColor() const { return fHighlitedPixelColor; }
  void SetHighlightedPixelColor(TColor Value) { fHighlitedPixelColor = Value; }
  // The first client column (row) of the bitmap column (row) under the
  // zoomed position x (y); other positions unchanged, negative ones 0.
  int32_t SnapX(int32_t x) const;
  int32_t SnapY(int32_t y) const;

  // ---- Geometry
  double Zoom() const { return fZoomX; }
  double ZoomX() const { return fZoomX; }
  double ZoomY() const { return fZoomY; }
  void SetZoom(double Value);
  void SetZoomX(double Value);
  void SetZoomY(double Value);
  virtual void SetZoomNoUpdate(double v);
  virtual void SetZoomXNoUpdate(double v);
  virtual void SetZoomYNoUpdate(double v);
  int32_t ViewX() const { return fViewX; }
  int32_t ViewY() const { return fViewY; }
  void SetViewX(int32_t v);
  void SetViewY(int32_t v);
  void SetViewXY(int32_t x, int32_t y);
  // Scrolls towards (x, y) in eased steps on a timer (at once when
  // SmoothScrollValue is 0); any zoom change stops it.
  void SetViewXYSmooth(int32_t x, int32_t y);
  int32_t SmoothScrollValue() const { return fSmoothScrollValue; }
  void SetSmoothScrollValue(int32_t Value) { fSmoothScrollValue = Value; }
  // The running smooth scroll's timer; none when no smooth scroll runs.
  TTimer* SmoothScrollTimer() const { return fSmoothScrollTimer.get(); }
  // One step of the smooth scroll (the timer's tick).
  void SmoothScrollStep();
  // Links a navigator view (nil unlinks); see redarazview_navigator.cpp.
  void SetNavigator(TRedarAzView* nav, TIENavigatorOptions options = {});
  TRedarAzView* Navigator() const { return fNavigator; }
  bool IsNavigator() const { return fIsNavigator; }
  // Puts the navigator's rectangle over the part of the image shown here.
  void SyncNavigator();
  // Scrolls to where the navigator's rectangle was dragged.
  void NavigatorFollow();
  // Raised while the selection is being moved or sized.
  TNotifyEvent OnSelectionChanging;
  void GetMaxViewXY(int32_t& mx, int32_t& my);
  void CenterImage();
  int32_t OffsetX() const { return fOffX; }
  int32_t OffsetY() const { return fOffY; }
  int32_t ExtentX() const { return fExtX; }
  int32_t ExtentY() const { return fExtY; }
  bool Center() const { return fCenter; }
  void SetCenter(bool Value);
  bool AutoFit() const { return fAutoFit; }
  bool AutoStretch() const { return fAutoStretch; }
  bool AutoShrink() const { return fAutoShrink; }
  void SetAutoFit(bool Value);
  void SetAutoStretch(bool Value);
  void SetAutoShrink(bool Value);
  TScrollStyle ScrollBars() const { return fScrollBars; }
  virtual void SetScrollBars(TScrollStyle Value);
  TIEScrollBarParams* VScrollBarParams() const { return fVScrollBarParams.get(); }
  TIEScrollBarParams* HScrollBarParams() const { return fHScrollBarParams.get(); }
  TIEMouseWheelParams* MouseWheelParams() const { return fMouseWheelParams.get(); }
  bool HScrollBarVisible() const { return fHScrollBarVisible; }
  bool VScrollBarVisible() const { return fVScrollBarVisible; }
  double RXScroll() const { return fRXScroll; }
  double RYScroll() const { return fRYScroll; }

  void Fit();
  void Stretch();
  void FitToWidth();
  void FitToHeight();
  double GetFitValue();
  // The area Fit fits the largest layer into: the view's size less the
  // frame its background style keeps around the image.
  void GetFitArea(int32_t& W, int32_t& H);
  double GetIdealZoom();
  void ZoomIn();
  void ZoomOut();
  void ZoomAt(int32_t x, int32_t y, double ZoomVal, bool Center);
  void ZoomSelection(bool AspectRatio);
  // Zooms and scrolls so that the image rectangle ARect (fitted to the
  // image's aspect by AdjustTransitionRect) fills the client height.
  void DisplayImageRect(const TRect& ARect);
  // The largest rectangle of the image's aspect inside Rect (its size cut to
  // the image's and to the client area's), centred in it; Rect itself for an
  // empty view.
  TRect AdjustTransitionRect(const TRect& Rect);

  // ---- Transitions. The engine comes from the processing library and is
  // made on first use. PrepareTransition renders the view as it is into the
  // engine's source picture; after the caller changed the image,
  // RunTransition renders the new view and animates the change for
  // Duration ms (at least 1). Pan-zoom shows the end rectangle of the image
  // afterwards. The bitmap forms compute frames off screen.
  void PrepareTransition();
  void RunTransition(TIETransitionType Effect, int32_t Duration);
  void RunTransition(TIETransitionType Effect, int32_t Duration, const TRect& StartRect, const TRect& EndRect,
                     bool bMaintainAspectRatio);
  void PrepareTransitionBitmaps(TBitmap* OriginalBitmap, TBitmap* TargetBitmap, TIETransitionType Effect);
  void PrepareTransitionBitmaps(TBitmap* OriginalBitmap, TBitmap* TargetBitmap, TIETransitionType Effect,
                                const TRect& StartRect, const TRect& EndRect, bool bMaintainAspectRatio);
  void CreateTransitionBitmap(float TransitionProgress, TBitmap* DestBitmap);
  void AbortTransition();
  bool TransitionRunning() const;
  TIETransitionTiming TransitionTiming();
  void SetTransitionTiming(TIETransitionTiming Value);
  // Stored in the engine; unassigned while there is none.
  TNotifyEvent OnTransitionStop() const;
  void SetOnTransitionStop(TNotifyEvent Value);
  TIETransitionStepEvent OnTransitionStep() const;
  void SetOnTransitionStep(TIETransitionStepEvent Value);
  TIEOnTransitionPaint OnTransitionPaint() const;
  void SetOnTransitionPaint(TIEOnTransitionPaint Value);
  // The engine (made on first use).
  TIETransitionEffects* Transition();
  bool CanScroll();

  int32_t XScr2Bmp(int32_t x) const;
  int32_t YScr2Bmp(int32_t y) const;
  int32_t XBmp2Scr(int32_t x) const;
  int32_t YBmp2Scr(int32_t y) const;
  void GetRenderRectangles(int32_t& xDst, int32_t& yDst, int32_t& dxDst, int32_t& dyDst, int32_t& xSrc, int32_t& ySrc,
                           int32_t& dxSrc, int32_t& dySrc);
  // The visible bitmap area: first column and row, column and row counts.
  TRect VisibleBitmapArea() const { return Rect(fo1x, fo1y, fo2x, fo2y); }
  // The drawn size in client pixels.
  int32_t DrawnWidth() const { return frx; }
  int32_t DrawnHeight() const { return fry; }

  int32_t GetIdealComponentWidth();
  int32_t GetIdealComponentHeight();
  virtual int32_t GetClientWidth();
  virtual int32_t GetClientHeight();
  virtual bool CanPaint();

  // ---- Painting
  // The back buffer: the view's rendering of the client area.
  TIEBitmap* BackBufferIE() const { return fTBitmap.get(); }
  // Renders when needed and copies rc of the back buffer to the window canvas.
  void PaintRect(const TRect& rc);
  void PaintMarkedNavigator(const TRect& rc, int32_t w, int32_t h);
  // The video a source draws into this window, over the current layer.
  void PaintVideo();
  // Renders the layers into ABitmap (ie24RGB): background, then each layer
  // placed by the view. UpdRect (corners included) limits the work.
  virtual void PaintToEx(TIEBitmap* ABitmap, void** ABitmapScanline, const TRect* UpdRect, bool drawBackground,
                         bool drawGadgets);
  // Copies the drawn part of the back buffer to (0, 0) of Canvas.
  void DrawTo(TCanvas* ACanvas);
  virtual void AfterDrawLayer(int32_t idx, TIEBitmap* dest, const TRect* UpdRect) {}
  // The back buffer's platform bitmap.
  TBitmap* GetBackBuffer() { return fTBitmap ? fTBitmap->VclBitmap() : nullptr; }
  TBitmap* BackBuffer() { return GetBackBuffer(); }
  // Paints the view's background over (0, 0, iWidth, iHeight) of ACanvas
  // (both -1: the control's size).
  void DrawBackgroundToCanvas(TCanvas* ACanvas, int32_t iWidth, int32_t iHeight);

  // ---- Layer list (redarazview_layers.cpp)
  // A new layer shaped like the current image, cleared to Background.
  int32_t LayersAdd();
  // A new layer of that size and format (contents as allocated) at (PosX, PosY).
  int32_t LayersAdd(int32_t Width, int32_t Height, TIEPixelFormat PixelFormat, int32_t PosX, int32_t PosY);
  // Loading a file into a new layer (through the input/output component).
  int32_t LayersAdd(const std::string& FileName, int32_t PosX, int32_t PosY);
  // A layer on Bitmap (DoCopy: on a copy of it); the layer frees it.
  int32_t LayersAdd(TIEBitmap* Bitmap, bool DoCopy);
  // Every new layer is appended and becomes current; the index is returned.
  void LayersInsert(int32_t Position);
  void LayersRemove(int32_t idx);
  void LayersClear();
  void LayersMove(int32_t CurIndex, int32_t NewIndex);
  // The top visible layer under the client point (-1: none); see the layer
  // note for the alpha and selectable rules.
  int32_t FindLayerAt(int32_t x, int32_t y, bool SelectablesOnly = true);
  bool IsPointInsideLayer(int32_t x, int32_t y, int32_t idx);
  bool LayersSync() const { return fLayersSync; }
  void SetLayersSync(bool Value);
  bool LayersSelectConstrains() const { return fLayersSelectConstrains; }
  void SetLayersSelectConstrains(bool Value) { fLayersSelectConstrains = Value; }
  bool LayersDrawBox() const { return fLayersDrawBox; }
  void SetLayersDrawBox(bool Value);

  // Layer utilities (layer: an index, or -1 for every layer). Pending
  // resizes and rotations are baked into the bitmaps; the current layer is
  // kept.
  void LayersFixSizes(int32_t layer);
  void LayersFixBorders(int32_t layer);
  void LayersFixRotations(int32_t layer);
  // New layers; each returns the new layer's index.
  int32_t LayersCreateFromSelection();
  int32_t LayersCreateFromClipboard();
  int32_t LayersCreateFromAlpha();
  // DestLayer's alpha channel becomes a grey copy of the current bitmap.
  void LayersCopyToAlpha(int32_t DestLayer);
  // The current layer shows bmp without owning it; nil gives it a new empty
  // bitmap of its own.
  void SetExternalBitmap(TIEBitmap* bmp);
  // Resamples the image to NewDPI vertically (the width in proportion).
  void ChangeResolution(int32_t NewDPI, TResampleFilter ResampleFilter);
  // Hands every layer (with the image and the input/output parameters) to
  // Destination, whose own layers are freed; this view is left with one
  // empty layer. Navigators of both views are linked again afterwards.
  void MoveContentTo(TRedarAzView* Destination);
  void SetSelectionOptions(TIESelectionOptions Value);

  // ---- Layer boxes and grips
  // The nine grip rectangles of a layer: top-left, top-right, bottom-right,
  // bottom-left, left, right, top and bottom sides, rotation centre.
  void CalcLayerGripCoords(int32_t Index, std::array<TRect, 9>& Grips);
  TIEGrip FindLayerGrip(int32_t x, int32_t y);
  TIEGrip FindLayerGripDist(int32_t x, int32_t y, double& Distance);
  void DrawLayerBox(TBitmap* ABitmap, int32_t idx);
  void DrawLayerOuter(TBitmap* ABitmap, int32_t idx);
  void DrawLayerGrips(TBitmap* ABitmap, int32_t idx);
  void DrawLayerRotationCenter(TBitmap* ABitmap, int32_t idx);

  // ---- Selection building (the selection model overrides these)
  virtual void Select(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TIESelOp Op = iespReplace);
  virtual void AddSelPoint(int32_t x, int32_t y);
  virtual void EndSelect();
  void DeSelect();

  // ---- Selection model (redarazview_selection.cpp, _seloutline.cpp)
  // Coordinates are client coordinates converted through the current layer
  // (SelectionBase iesbClientArea) or bitmap coordinates (iesbBitmap). Right
  // and bottom edges of the rectangles built here are exclusive.
  void SelectEllipse(int32_t CenterX, int32_t CenterY, int32_t Width, int32_t Height, TIESelOp Op = iespReplace);
  void SelectRoundRect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom, int32_t RoundWidth,
                       int32_t RoundHeight, TIESelOp Op = iespReplace);
  // Starts a new sub-polygon of the selection polygon (none on an empty one).
  void AddSelBreak();
  void SelectMagicWand(int32_t x, int32_t y, TIESelOp Op = iespReplace);
  // Pixels whose red, green and blue each lie between the two colours'.
  void SelectColors(TRGB StartColor, TRGB FinalColor, TIESelOp Op = iespReplace);
  void SelectColors(TRGB Color, TIESelOp Op = iespReplace);
  // Palette index of an ie8p image (other formats: nothing).
  void SelectColors(int32_t ColorIndex, TIESelOp Op = iespReplace);
  // Takes the mask as the caller filled it.
  void SelectCustom();
  void MoveSelection(int32_t OffsetX, int32_t OffsetY);
  bool IsPointInsideSelection(int32_t x, int32_t y);
  // The grip of a rectangular selection under the client point.
  TIEGrip GetGripAt(int32_t x, int32_t y);
  // Point idx of the selection polygon; (0, 0) outside 0 .. PolySelCount - 1.
  TPoint GetPolySel(int32_t idx);
  bool VisibleSelection() const { return fVisibleSelection; }
  void SetVisibleSelection(bool Value);
  int32_t SelectionGridSize() const { return std::max(fSelectionGridWidth, fSelectionGridHeight); }
  void SetSelectionGridSize(int32_t Value);
  // 1 or 8; a change removes the selection and resets the intensity.
  void SetSelectionMaskDepth(int32_t Value);
  int32_t SelectionIntensity() const { return static_cast<int32_t>(fSelectionIntensity); }
  void SetSelectionIntensity(int32_t Value);
  // Blurs an 8-bit mask by a Gaussian of radius x 5 (at least 1).
  void MakeSelectionFeather(double radius);
  double SelectionAspectRatio() const { return fSelectionAspectRatio; }
  void SetSelectionAspectRatio(double Value);
  int32_t SelectionAbsWidth() const { return fSelectionAbsWidth; }
  int32_t SelectionAbsHeight() const { return fSelectionAbsHeight; }
  void SetSelectionAbsWidth(int32_t Value) { fSelectionAbsWidth = Value; }
  void SetSelectionAbsHeight(int32_t Value) { fSelectionAbsHeight = Value; }
  // Above 0: the outline timer's interval; below 0: the largest share (per
  // cent) of the time the mask outline may take.
  int32_t DelayTimer() const { return fDelayTimer; }
  void SetDelayTimer(int32_t Value);
  bool DelayDisplaySelection() const { return fDelayDisplaySelection; }
  void SetDelayDisplaySelection(bool Value) { fDelayDisplaySelection = Value; }
  TIEMagicWandMode MagicWandMode() const { return fMagicWandMode; }
  void SetMagicWandMode(TIEMagicWandMode Value) { fMagicWandMode = Value; }
  int32_t MagicWandTolerance() const { return fMagicWandTolerance; }
  void SetMagicWandTolerance(int32_t Value) { fMagicWandTolerance = Value; }
  bool MagicWandMaxFilter() const { return fMagicWandMaxFilter; }
  void SetMagicWandMaxFilter(bool Value) { fMagicWandMaxFilter = Value; }
  bool ForceALTkey() const { return fForceALTkey; }
  void SetForceALTkey(bool Value) { fForceALTkey = Value; }
  // Resizing a rectangular selection by a grip (the mouse's drag): Begin
  // notes the rectangle as it is; each move returns the grip now dragged
  // (it mirrors when the rectangle turns over).
  void BeginSelectionResize(TIEGrip Grip);
  TIEGrip SelectionResize(TIEGrip Grip, int32_t x, int32_t y, bool KeepAspect);
  void EndSelectionResize();
  TIEGrip SelectionResizing() const { return fGripResizing; }
  // The rectangle builder as the mouse's gesture uses it: Square with
  // SelectionAspectRatio -1 makes it square, ShiftInside moves it into the
  // bitmap; no EndSelect.
  void SelectRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TIESelOp Op, bool Square, bool ShiftInside);
  // Removes the last sub-polygon (everything after the last separator).
  void RemoveLastSubPolygon();
  // Removes the last point, and separators left at the end.
  void RemoveLastSelPoint();

  // Animated polygons (the selection polygon is the first). Handles are
  // small positive numbers, 0 names none.
  int32_t AnimPolygonNew(TColor VColor1, TColor VColor2, bool VAnimated, bool VSizeable);
  void AnimPolygonAddPt(int32_t ap, int32_t x, int32_t y);
  void AnimPolygonClear(int32_t ap);
  void AnimPolygonEnabled(int32_t ap, bool Value);
  void AnimPolygonDel(int32_t ap);
  TIEAnimPoly* AnimPolygon(int32_t ap) const;
  int32_t AnimPolygonsCount() const { return static_cast<int32_t>(fAnimPolys.size()); }
  TIEAnimPoly* SelectionPolygon() const { return fAnimPolys.front().get(); }
  // One tick of the outline timer: the dashes and the mask outline move on
  // (unless a gesture is running), the outlines are repainted, and the
  // stability counters count down. The timer calls it every interval.
  void OutlineTimerTick();
  TTimer* OutlineTimer() const { return fAnimPolyTimer.get(); }
  int32_t AnimationCounter() const { return fAniCounter; }
  // (view, record index, point index, canvas, client x, client y) after each
  // segment of an outline was drawn.
  std::function<void(TObject* Sender, int32_t PolyIndex, int32_t PointIndex, TCanvas* ACanvas, int32_t x, int32_t y)>
      OnDrawPolygon;

  // ---- Selected pixels and alpha (redarazview_selpixels.cpp)
  void SetSelectedAreaAlpha(int32_t Alpha);
  void SetSelectedPixelsColor(TRGB color);
  void SetAlphaRangePixelsColor(int32_t alphaMin, int32_t alphaMax, TRGB color);
  void CopyToBitmapWithAlpha(TBitmap* Dest, int32_t DestX, int32_t DestY);
  void InvertSelection();
  void CopySelectionToIEBitmap(TIEBitmap* DestBitmap, bool FillBackground);
  void CopySelectionToBitmap(TBitmap* DestBitmap);
  // To another view, a TBitmap or a TImage; other classes are ignored.
  void AssignSelTo(TPersistent* Dest);
  // Polygon copies between the view's image and Bitmap (point lists
  // separated by points whose X is IEAnimPolySeparator).
  void CopyFromPolygon(TBitmap* Source, const TPoint* Points, int32_t Count, TPoint DestPoint);
  void CopyToPolygon(TBitmap* Dest, const TPoint* Points, int32_t Count, TPoint SourcePoint);

  // ---- Selection streams and view state (redarazview_selstream.cpp)
  // Readers refuse malformed or short input with false and leave the
  // selection (or the view) as it was.
  bool LoadSelectionFromStream(TStream* Stream, TIERSOptions Options);
  // false when the stream holds no valid selection (view unchanged).
  void SaveSelectionToFile(const std::string& FileName);
  bool LoadSelectionFromFile(const std::string& FileName, TIERSOptions Options);
  bool MergeSelectionFromStream(TStream* Stream);
  bool MergeSelectionFromFile(const std::string& FileName);
  void SaveSelection();
  bool RestoreSelection(bool Remove = true, TIERSOptions Options = iersMoveToAdapt);
  bool DiscardSavedSelection();
  int32_t SavedSelectionsCount() const { return static_cast<int32_t>(fSavedSelections.size()); }
  void SaveState(const std::string& FileName);
  void SaveState(TStream* Stream);
  bool LoadState(const std::string& FileName);
  bool LoadState(TStream* Stream);
  void ResetState();

  // ---- Events
  TNotifyEvent OnImageChange;
  TViewChangeEvent OnViewChange;
  TViewChangingEvent OnViewChanging;
  TZoomEvent OnZoomIn;
  TZoomEvent OnZoomOut;
  TNotifyEvent OnDrawBackBuffer;
  TIEDrawCanvasEvent OnDrawCanvas;
  TNotifyEvent OnPaint;
  TNotifyEvent OnSelectionChange;
  // Raised before a mouse gesture starts to change the selection.
  TNotifyEvent OnBeforeSelectionChange;
  // (view, grip) while the pointer, no button held, is over a selection grip
  // (ieNone when it is over none).
  std::function<void(TObject* Sender, TIEGrip Grip)> OnMouseInResizingGrip;
  // The pointer moved over a selected pixel.
  TNotifyEvent OnMouseInSel;
  // (view, layer, what happened) for the layer gestures of the mouse.
  std::function<void(TObject* Sender, int32_t layer, TIELayerEvent event)> OnLayerNotify;
  // (view, var cursor) before the view shows a cursor.
  std::function<void(TObject* Sender, TCursor& Cursor)> OnSetCursor;

  // ---- Mouse interaction (redarazview_mouse*.cpp)
  // Scroll distance per pointer pixel while miScroll drags.
  double MouseScrollRate() const { return fMouseScrollRate; }
  void SetMouseScrollRate(double Value) { fMouseScrollRate = Value; }
  // The layer gestures save an undo step (through the view's processor) at
  // their first move.
  bool LayersAutoUndo() const { return fLayersAutoUndo; }
  void SetLayersAutoUndo(bool Value) { fLayersAutoUndo = Value; }
  // Rotating with Shift snaps to multiples of this many degrees.
  int32_t LayersRotateStep() const { return fLayersRotateStep; }
  void SetLayersRotateStep(int32_t Value) { fLayersRotateStep = Value; }
  TIELayersResizeAspectRatio LayersResizeAspectRatio() const { return fLayersResizeAspectRatio; }
  void SetLayersResizeAspectRatio(TIELayersResizeAspectRatio Value) { fLayersResizeAspectRatio = Value; }
  bool AutoFixRotationBorders() const { return fAutoFixRotationBorders; }
  void SetAutoFixRotationBorders(bool Value) { fAutoFixRotationBorders = Value; }
  TIEAntialiasMode LayersRotationFilter() const { return fLayersRotationFilter; }
  void SetLayersRotationFilter(TIEAntialiasMode Value) { fLayersRotationFilter = Value; }
  bool LayersRotationAntialias() const { return fLayersRotationAntialias; }
  void SetLayersRotationAntialias(bool Value) { fLayersRotationAntialias = Value; }
  bool ZoomSelectionAspectRatio() const { return fZoomSelectionAspectRatio; }
  void SetZoomSelectionAspectRatio(bool Value) { fZoomSelectionAspectRatio = Value; }
  // Shows Cursor (after OnSetCursor) when AutoCursors is set, keeping the
  // base cursor; RestoreCursor shows the base cursor again.
  void SetTempCursor(TCursor Cursor);
  void RestoreCursor();
  // Scrolls while the pointer lies outside the drawn image during a drag;
  // true when it scrolled. While it does, the drag-scroll timer repeats the
  // gesture at the pointer's place until the pointer comes back, the view
  // cannot scroll further or the button is released.
  bool MouseMoveScroll();
  TTimer* DragScrollTimer() const { return fDragScrollTimer.get(); }
  // One tick of that timer.
  void DragScrollStep();
  // The layer notifier: raises OnLayerNotify.
  virtual void LayerNotify(int32_t layer, TIELayerEvent event);
  // The layer a gesture moves, rotates, resizes (grip) or whose rotation
  // centre it moves (-1 / ieNone: none).
  int32_t MovingLayer() const { return fMovingLayer; }
  int32_t RotatingLayer() const { return fRotatingLayer; }
  int32_t MovingRotationCenter() const { return fMovingRotationCenter; }
  TIEGrip LayerResizing() const { return fLayerResizing; }
  bool PolySelecting() const { return fPolySelecting; }
  bool LassoSelecting() const { return fLassoSelecting; }
  // The rubber band of a polygon being clicked: shown, and its two ends in
  // client coordinates (the pointer and the polygon's last point).
  bool RubberBandShown() const { return fRubberBandShown; }
  TPoint RubberBandFrom() const { return fRubberBandFrom; }
  TPoint RubberBandTo() const { return fRubberBandTo; }
  // (view, canvas, area, var handled): paints the background instead.
  std::function<void(TObject* Sender, TCanvas* ACanvas, const TRect& ARect, bool& Handled)> OnDrawBackground;
  // (view, destination, layer index) after a layer was drawn.
  std::function<void(TObject* Sender, TIEBitmap* dest, int32_t layerIndex)> OnDrawLayer;
  std::function<void(TObject* Sender, TBitmap* ABitmap, int32_t layer)> OnDrawLayerBox;
  std::function<void(TObject* Sender, TBitmap* ABitmap, int32_t layer, int32_t grip, const TRect& rect)>
      OnDrawLayerGrip;

  // ---- IImageViewServices
  TPoint* PolySelPoints() override;
  int32_t PolySelCount() override;
  void SaveSelectionToStream(TStream* Stream) override;
  bool LoadSelectionFromStream(TStream* Stream, bool MoveToAdapt) override;
  TIEBitmap* LayerBitmap(int32_t Index) override;
  TIELayerGUID LayerGUID(int32_t Index) override;
  void LayerSaveInfo(int32_t Index, TStream* Stream, bool SaveBitmap) override;
  void LayerLoadInfo(int32_t Index, TStream* Stream) override;
  void LayersSaveToStream(TStream* Stream, int32_t CompressionFormat) override;
  bool LayersLoadFromStream(TStream* Stream) override;

  // ---- Layers stream (redarazview_layerstream.cpp). CompressionFormat: -1
  // zlib-compressed raw blocks, -2 raw blocks, else a file-type id with an
  // installed writer (TIFF is written as PNG). Loading replaces the layers
  // only when the whole stream is valid; false (view unchanged) otherwise. A
  // read of the file that failed raises EReadError with the file and the
  // reason (view unchanged).
  void LayersSaveToFile(const std::string& FileName, int32_t CompressionFormat);
  bool LayersLoadFromFile(const std::string& FileName);

  // ---- Merging (redarazview_merge.cpp)
  // The two layers (and the upper one's mask) merged into Destination.
  void LayersMergeTo(int32_t Layer0, int32_t Layer1, TIEBitmap* Destination);
  // The two layers replaced by their merge at the lower index (the upper one
  // stays unless RemoveUpperLayer); equal or missing indices do nothing.
  void LayersMerge(int32_t Layer0, int32_t Layer1, bool RemoveUpperLayer = true);
  // Every layer rendered at 100 % into Destination, sized to cover them. A
  // layer row that cannot be read (a picture kept in a temporary file)
  // raises its error; Destination is then partly drawn.
  void LayersDrawTo(TIEBitmap* Destination);
  // The picture the layers make, as a layered file keeps it: layer 0's
  // displayed rectangle (the document), every visible layer composed over
  // transparency in order (transparency, alpha, mask layer, render
  // operation), parts of layers outside it left out; 24-bit, with an alpha
  // channel where the layers leave any pixel less than opaque.
  void LayersComposeTo(TIEBitmap* Destination);
  // Every layer flattened into layer 0; a drawing that raises leaves the
  // layers as they were.
  void LayersMergeAll();

  // ---- Frame replay and video / key messages (postframes.cpp)
  // Replays this view on Target Delay ms late, one frame every Interval ms
  // (Interval below 1 is ignored; a negative Delay counts as 0).
  void BeginPostFrames(TRedarAzView* Target, int32_t Delay, int32_t Interval);
  void EndPostFrames(TRedarAzView* Target);
  const std::vector<std::unique_ptr<TIEPostFramesTarget>>& PostFrames() const { return fPostFrames; }
  // A video source's new frame (message 8025) and graph event (8026).
  TNotifyEvent OnDShowNewFrame;
  TNotifyEvent OnDShowEvent;
  // (view, char code, shift, var handled): the control takes the key when
  // handled comes back true.
  std::function<void(TObject* Sender, uint16_t CharCode, TShiftState Shift, bool& Handled)> OnSpecialKey;
  // (view, virtual key, key data, key down) for key notifications and system keys.
  std::function<void(TObject* Sender, uint32_t VirtualKey, uint32_t KeyData, bool KeyDown)> OnVirtualKey;
  void UpdateView() override { Update(); }

  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;
  void Dispatch(TMessage& Message) override;

 protected:
  // Sets both zooms and their factors, nothing else.
  void SetZoomFactors(double ZoomX, double ZoomY);
  // The video, special-key and virtual-key messages; false for others.
  bool HandleVideoAndKeyMessage(TMessage& Message);
  std::vector<std::unique_ptr<TIEPostFramesTarget>> fPostFrames;
  // Gives the input/output and processing components the view's handlers.
  void PassEventsToComponents();
  // The destination of PaintToEx and, made on first use, its platform bitmap
  // (for drawing through a canvas).
  struct TPaintTarget;
  // The mask step: L's alpha replaced for this drawing by its cached mask or
  // by its alpha limited by mask layer M; Saved receives L's own alpha.
  void LayerMaskStep(TIELayer* L, TIELayer* M, std::unique_ptr<TIEBitmap>& Saved);
  void LayerMaskRestore(TIELayer* L, std::unique_ptr<TIEBitmap>& Saved);
  // The background inside UpdRect (everything when null), except Covered
  // (right and bottom excluded), which the first layer fills opaquely.
  void BackgroundStep(TPaintTarget& T, const TRect* UpdRect, const TRect& Covered = TRect{0, 0, 0, 0});
  // Where a layer drawn at its own position, size and rotation goes: the
  // bitmap drawn (turned or not) and its destination and source rectangles.
  struct TFreePlacement {
    TIEBitmap* Bitmap;
    int32_t xDst, yDst, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc;
    // Bitmap is the layer's own, drawn turned straight from its pixels; the
    // rectangles are in the turned canvas.
    bool Turned = false;
  };
  // Places layer i (its turned canvas, box, corners, cropping); with a
  // target, a magnifier layer is filled first (with Filter).
  TFreePlacement PlaceLayerFree(int32_t i, TPaintTarget* T, TResampleFilter Filter);
  // Renders layer i at its own position, size and rotation (Placed: where
  // PlaceLayerFree put it, else placed here).
  void DrawLayerFree(TPaintTarget& T, int32_t i, const TRect* UpdRect, TResampleFilter Filter, bool SolidBackground,
                     const TFreePlacement* Placed = nullptr);
  // Layer i's bitmap turned by its rotation (cached in the layer).
  TIEBitmap* RotatedLayerBitmap(TIELayer* L, int32_t W, int32_t H);
  // Fills magnifier layer l with what it magnifies.
  void Magnify(TPaintTarget& T, TIELayer* l, TResampleFilter Filter);
  void DrawSoftCrop(TPaintTarget& T);
  void DrawPixelGrid(TPaintTarget& T);
  void DrawLayerGadgets(TPaintTarget& T, int32_t i);
  // Stores the current image into the current layer and forgets the index.
  void StoreCurrentLayer();
  // The layers become one empty main image (with LegacyBitmap on a new
  // 24-bit platform bitmap), locked and without box, and current.
  void NewMainLayer();
  // Stops (aborts and waits for) the background work of every input/output
  // component attached to this view, before the view frees its image.
  void StopAttachedWork();
  // Makes idx current, passing down over layers that cannot be selected
  // (with LayersSelectConstrains); pops the selection saved before when asked.
  void MakeCurrent(int32_t idx, bool RestoreSavedSelection);
  // Appends or inserts Layer (owned by this view from now on) and makes it
  // current, the selection following over the same image area.
  int32_t AppendCurrent(std::unique_ptr<TIELayer> Layer);
  int32_t InsertCurrent(int32_t Position, std::unique_ptr<TIELayer> Layer, bool WithUpdate);
  virtual void NotifyViewChange(int32_t Change);
  virtual void NotifyViewChanging(int32_t Change, double newValue);
  // Subtracts a scroll step from the remembered rubber-band, previous and
  // previous raw pointer positions.
  virtual void ShiftMousePositions(int32_t dx, int32_t dy);
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  // A double click ends a polygon being clicked.
  void WMLButtonDblClk(TMessage& Message) override;
  // ZoomSelection; WithEvent raises OnZoomIn with the new zoom first.
  void ZoomSelectionEx(bool AspectRatio, bool WithEvent);
  // Runs Call with SelectionBase exchanged for the caller's own when a mouse
  // handler runs (the handlers work in client coordinates).
  template <typename F>
  void RaiseEvent(F&& Call);
  void RaiseSelectionChanging();
  void RaiseBeforeSelectionChange();
  void RaiseSelectionChange();
  // Mouse gestures (redarazview_mouse*.cpp).
  struct TMouseHandlerScope;
  bool SelectionMoveTest(TShiftState Shift, int32_t x, int32_t y);
  bool CanMoveSelectionAt(TShiftState Shift, int32_t x, int32_t y);
  void RectangleDrag(TShiftState Shift, int32_t x, int32_t y);
  void CircleDrag(TShiftState Shift, int32_t x, int32_t y);
  void PolygonPress(TShiftState Shift, int32_t x, int32_t y);
  void LayerPress(int32_t X, int32_t Y);
  void LayerMoveStep(int32_t X, int32_t Y);
  void RotationCenterStep(int32_t X, int32_t Y);
  void LayerRotateStep(TShiftState Shift, int32_t X, int32_t Y);
  void LayerResizeStep(TShiftState Shift, int32_t X, int32_t Y);
  void LayerGestureUndo(TIEUndoSource Source);
  void LayerGestureEnd(TMouseButton Button, int32_t X, int32_t Y);
  void HoverCursor(TShiftState Shift, int32_t X, int32_t Y);
  void PolygonRubberBand(TShiftState Shift, int32_t x, int32_t y);
  void MovingScroll(int32_t X, int32_t Y);
  // Ends a polygon selection: the mask rebuilt from the polygon (kept and
  // added to with Shift), the view updated, OnSelectionChange raised.
  void EndPolygonSelection(TShiftState Shift);
  // The client point clamped to the current layer's client box (its right
  // and bottom edges included).
  TPoint ClampToLayerBox(int32_t X, int32_t Y) const;
  void HideRubberBand();
  void PaintRubberBand(TCanvas* ACanvas);
  virtual void BuildLookupTables();
  virtual void UpdateVisibleArea();
  virtual void UpdateZoomedSize();
  // Sets fMaxLayerWidth / fMaxLayerHeight from the layers (without layer
  // syncing, layer 0's size).
  virtual void SyncLayers();
  void Notification(TComponent* AComponent, TOperation Operation) override;
  // The wheel over the navigator zooms this view.
  void NavigatorWheel(TRedarAzView* nav, int32_t WheelDelta, TPoint MousePos);

  void Paint() override;
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  void KeyUp(uint16_t& Key, TShiftState Shift) override;
  void WMSize(TMessage& Message) override;
  void WMMouseWheel(TMessage& Message) override;
  void WMPaletteChanged(TMessage& Message) override;
  // The wheel, with the pointer in client coordinates.
  void MouseWheelAt(int32_t Delta, bool Ctrl, int32_t x, int32_t y);
  // The scroll-bar codes (SB_*) with the 16-bit thumb position.
  void ScrollCode(int32_t Bar, uint16_t Code, uint16_t Pos) override;

  // Resets the delayed-filter counters after a change of origin or zoom.
  void ResetStable();
  // Paints at once (the platform's synchronous repaint).
  void PaintNow();
  void DoUpdate();
  void UpdateScrollBars(int32_t mx, int32_t my);
  double AutoZoomFor(int32_t W, int32_t H, int32_t aw, int32_t ah);
  void FrameSizes(bool FlagX, bool FlagY, int32_t& fx, int32_t& fy);
  void ZoomSetter(double x, int32_t axis);
  void ViewSetter(int32_t x, int32_t y, bool setX, bool setY);
  void FreeLookupTables();

  // ---- Image
  bool fLegacyBitmap = true;
  std::unique_ptr<TBitmap> fBitmap;  // the storage of layer 0's bitmap
  TIEBitmap* fIEBitmap = nullptr;
  std::vector<std::unique_ptr<TIELayer>> fLayers;
  int32_t fLayersCurrent = 0;
  int32_t fMaxLayerWidth = 0;
  int32_t fMaxLayerHeight = 0;
  int32_t fBitmapWidth = 0;
  int32_t fBitmapHeight = 0;
  bool fEnableAlphaChannel = true;
  int32_t fMinBitmapSize = 2;

  // ---- Control
  bool fDoubleBuffer = true;
  bool fAutoCursors = false;
  TCursor fCursor = IEViewDefaultCursor;
  TCursor fLCursor = IEViewDefaultCursor;
  bool fFirstTimeSetCursor = true;

  // ---- Geometry
  double fZoomX = 100.0, fZoomY = 100.0;
  double fZoomD100X = 1.0, f100DZoomX = 1.0, fZoomD100Y = 1.0, f100DZoomY = 1.0;
  int32_t fViewX = 0, fViewY = 0;
  int32_t fOffX = 0, fOffY = 0, fExtX = 0, fExtY = 0;
  int32_t fZZWW = 0, fZZHH = 0;
  int32_t fo1x = 0, fo1y = 0, fo2x = 0, fo2y = 0;
  int32_t frx = 0, fry = 0;
  bool fCenter = true;
  bool fAutoFit = false, fAutoStretch = false, fAutoShrink = false;
  TScrollStyle fScrollBars = ssBoth;
  bool fScrollBarsAlwaysVisible = false, fHScrollBarVisible = false, fVScrollBarVisible = false;
  bool fFlatScrollBars = false;
  double fRXScroll = 1.0, fRYScroll = 1.0;
  std::unique_ptr<TIEScrollBarParams> fVScrollBarParams, fHScrollBarParams;
  std::unique_ptr<TIEMouseWheelParams> fMouseWheelParams;
  double fMouseScrollRate = 1.0;
  int32_t fSmoothScrollValue = 8;
  std::unique_ptr<TTimer> fSmoothScrollTimer;
  int32_t fSmoothScrollDestX = 0, fSmoothScrollDestY = 0;
  // Lookup tables: the global ones, and windows into them (indices).
  std::vector<int32_t> fGXScr2Bmp, fGYScr2Bmp, fGXBmp2Scr, fGYBmp2Scr;
  int32_t fGXScr2BmpSize = 0, fGYScr2BmpSize = 0;
  int32_t fXScr2Bmp = -1, fYScr2Bmp = -1, fXBmp2Scr = -1, fYBmp2Scr = -1;
  int32_t fXScr2BmpSize = 0, fYScr2BmpSize = 0, fXBmp2ScrSize = 0, fYBmp2ScrSize = 0;
  double fLutLastZoomX = -1.0, fLutLastZoomY = -1.0;
  int32_t fLutLastFRX = -1, fLutLastFRY = -1, fLutLastMaxLayerWidth = -1, fLutLastMaxLayerHeight = -1;
  // Number of global table rebuilds (for the benchmark and tests).
  int64_t fLutBuilds = 0;

  // ---- Quality
  TResampleFilter fZoomFilter = rfNone, fSavedZoomFilter = rfNone;
  bool fDelayZoomFilter = false;
  int32_t fStable = 0, fStable2 = 0, fStableReset = 4, fStable2Reset = 2;

  // ---- Painting
  std::unique_ptr<TIEBitmap> fTBitmap;
  // A navigator with ienoMARKOUTER: the window's copy, shaded around the
  // marked rectangle (made on first use).
  std::unique_ptr<TIEBitmap> fMarkedCopy;
  bool fDBToDraw = true, fFullUpdateRequest = true, fUpdateInvalidate = true;
  bool fBlockPaint = false, fRectMoving = false, fOffscreenPaint = false, fUseDrawDibDraw = false;
  bool fDrawVersion = false;
  int32_t fLockPaint = 0, fUpdateLocked = 0;
  // Background works of the I/O component under way on the image.
  int32_t fIOWorks = 0;
  // Raises when a worker has the image (Entry names the call).
  void RefuseInBackgroundWork(const char* Entry) const;
  bool fInsideUpdate = false, fUpdateSecondPass = false;
  HWND fLastHandle = 0;

  // ---- Background
  TIEBackgroundStyle fBackgroundStyle = iebsSolid;
  std::unique_ptr<TPicture> fWallPaper;
  TIEWallPaperStyle fWallPaperStyle = iewoNormal;
  TColor fGradientEndColor = 0xFF0000;
  int32_t fChessboardSize = 16;
  TBrushStyle fChessboardBrushStyle = bsSolid;
  TIESoftCropMode fSoftCrop = iesfNone;
  int32_t fSoftCropValue = 60;

  // ---- Overlays
  bool fDisplayGrid = false;
  int32_t fDisplayGridLyr = -1;
  TPoint fHighlightedPixel{-1, -1};
  TColor fHighlitedPixelColor = 255;
  bool fEnableInteractionHints = true;
  std::string fInteractionHint, fInteractionHintMinText;
  TPoint fInteractionHintPos{0, 0};

  // ---- Layers
  bool fLayersSync = false, fLayersDrawBox = false, fLayersAutoUndo = false;
  TIEAntialiasMode fLayersRotationFilter = ierFast;
  bool fLayersRotationAntialias = false;
  int32_t fLayersRotateStep = 45;
  bool fLayersSelectConstrains = true, fAutoFixRotationBorders = true;
  TIELayersResizeAspectRatio fLayersResizeAspectRatio = iearALTKey;
  std::unique_ptr<TPen> fLayerBoxPen;
  int32_t fUpdate_MaskCache = -1;
  int32_t fMovingLayer = -1, fRotatingLayer = -1, fMovingRotationCenter = -1;
  double fRotatingLayerValue = 0.0;
  TIEGrip fLayerResizing = ieNone;
  bool fLayerMoved = false, fMovResRotLayerStarted = false;
  TColor fLyrGripColor1 = 0, fLyrGripColor2 = 0xBAFFFF;
  TBrushStyle fLyrGripBrushStyle = bsSolid;
  int32_t fLyrGripSize = 5;
  TIEGripShape fLyrGripShape = iegsCircle;

  // ---- Selection
  TIEMouseInteract fMouseInteract;
  TIESelectionOptions fSelectionOptions{iesoAnimated, iesoSizeable, iesoMoveable, iesoCanScroll};
  TIESelectionBase fSelectionBase = iesbClientArea, fSavedSelectionBase = iesbClientArea;
  std::unique_ptr<TIEMask> fSelectionMask;
  int32_t fSelectionMaskDepth = 1;
  double fSelectionIntensity = 1;
  bool fSel = false;
  int32_t fSelectMoving = -1;
  TColor fSelColor1 = 0, fSelColor2 = 0xFFFFFF;
  TColor fGripColor1 = 0, fGripColor2 = 0xBAFFFF;
  TBrushStyle fGripBrushStyle = bsSolid;
  int32_t fGripSize = 5;
  TIEGripShape fGripShape = iegsCircle;
  bool fExtendedGrips = true;
  int32_t fMagicWandTolerance = 15;
  TIEMagicWandMode fMagicWandMode = iewInclusive;
  bool fMagicWandMaxFilter = false;
  double fSelectionAspectRatio = -1.0;
  int32_t fSelectionAbsWidth = 100, fSelectionAbsHeight = 100;
  bool fDelayDisplaySelection = true, fVisibleSelection = true, fEnableShiftKey = true,
       fZoomSelectionAspectRatio = true;
  bool fForceALTkey = false, fMouseMoveScrolling = false;

  // ---- Mouse gestures. fHSX0/fHSY0: the press clamped to the drawn image;
  // fHSX1/fHSY1: the press clamped to the current layer's client box;
  // fMouseDownX/fMouseDownY: the raw press; fSelAnchorX/Y: where a rectangle
  // or circle gesture starts; fMMoveX/Y and fLastRawX/Y: the previous clamped
  // and raw pointer; fRubberX/Y: the rubber-band point; fPressViewX/Y: the
  // scroll origin at the press; fPressPolyCount: the selection polygon's
  // points at the press.
  int32_t fHSX0 = 0, fHSY0 = 0, fHSX1 = 0, fHSY1 = 0, fMouseDownX = 0, fMouseDownY = 0;
  int32_t fSelAnchorX = 0, fSelAnchorY = 0, fMMoveX = 0, fMMoveY = 0, fLastRawX = 0, fLastRawY = 0;
  int32_t fRubberX = 0, fRubberY = 0, fPressViewX = 0, fPressViewY = 0, fPressPolyCount = 0;
  // A press the view took is held; the pointer moved since; the press
  // suspended the zoom filter; a right press ignored while the left button
  // was held waits for its release.
  bool fMousePressed = false, fMouseMoved = false, fZoomFilterSuspended = false, fIgnoreRightUp = false;
  TResampleFilter fMouseZoomFilter = rfNone;
  // Nesting of the mouse handlers (SelectionBase is the client area inside).
  int32_t fMouseHandlerDepth = 0;
  // The resized layer's client box and turned corners at the press, and the
  // height-to-width ratio kept while resizing.
  TRect fLayerResizeBox{0, 0, 0, 0};
  std::array<TPoint, 4> fLayerResizeCorners{};
  double fLayerResizeRatio = 1.0;
  bool fRubberBandShown = false;
  TPoint fRubberBandFrom{0, 0}, fRubberBandTo{0, 0};
  std::unique_ptr<TTimer> fDragScrollTimer;
  int32_t fMarkOuterAlpha = -1;
  TColor fMarkOuterColor = 0xFFFFFF;
  int32_t fSelectionGridWidth = 1, fSelectionGridHeight = 1;
  int32_t fDelayTimer = -20;
  std::unique_ptr<TTimer> fAnimPolyTimer;

  // ---- Selection model
  std::vector<std::unique_ptr<TIEAnimPoly>> fAnimPolys;
  int32_t fNextAnimPolyHandle = 1;
  int32_t fAniCounter = 0;
  TIEGrip fGripResizing = ieNone;
  int32_t fResizeStartX1 = 0, fResizeStartY1 = 0, fResizeStartX2 = 0, fResizeStartY2 = 0;
  std::vector<std::unique_ptr<TMemoryStream>> fSavedSelections;
  // Interaction state the mouse gestures set while they draw a selection
  // (fRectMoving: a rectangular selection is being moved).
  bool fPolySelecting = false, fLassoSelecting = false, fRectSelecting = false, fCircleSelecting = false;
  // Builders' common start: Selected, the polygon restarted or continued
  // after a separator, the mask emptied for iespReplace.
  void BeginBuild(TIESelOp Op);
  // Colour and wand selections: clears polygon and mask for iespReplace.
  void ClearForMaskSelection(TIESelOp Op);
  // Adds a point to a record (box and Selected follow) or a separator.
  void PolyAddPoint(TIEAnimPoly* P, int32_t x, int32_t y);
  void PolyAddSeparator(TIEAnimPoly* P);
  void PolyClear(TIEAnimPoly* P);
  // Bitmap coordinates of a client point or length (per SelectionBase).
  int32_t SelXToBmp(int32_t x) const;
  int32_t SelYToBmp(int32_t y) const;
  int32_t SelWToBmp(int32_t w) const;
  int32_t SelHToBmp(int32_t h) const;
  // Ends a builder: EndSelect, repaint, show the polygon.
  void FinishBuild();
  // Shows the outline again (Enabled) and asks for a repaint of it.
  void ShowSelectionOutline();
  // Repaints the outlines at the next paint (and starts the timer as needed).
  void RepaintOutlines();
  void EnsureOutlineTimer();
  bool AnyAnimatedPolygon() const;
  bool GestureRunning() const;
  // Draws the outlines of every enabled record onto ACanvas (the window's,
  // inside its paint).
  void PaintSelectionOverlay(TCanvas* ACanvas);
  void DrawDashedPolygon(TCanvas* ACanvas, int32_t Index, TIEAnimPoly* P);
  void DrawSelectionGrips(TCanvas* ACanvas, TIEAnimPoly* P);
  // Milliseconds since an arbitrary start (tests replace it).
  virtual double OutlineClockMs();
  // The mask outline's last drawing time in milliseconds.
  double fLastOutlineMs = 0.0;
  // Reads a selection stream into a parsed record (no change to the view).
  struct TSelRecord;
  bool ReadSelRecord(TStream* Stream, TSelRecord& R);
  // Takes a parsed selection (its points move out of R) and fits it to the
  // present image as Options say.
  void ApplySelRecord(TSelRecord& R, TIERSOptions Options);
  // Clamps the points to 0..W, 0..H and makes the box theirs.
  void FitPolygon(TIEAnimPoly* P, int32_t W, int32_t H);
  void WriteSelRecord(TStream* Stream);

  // ---- Navigator and other
  TRedarAzView* fNavigator = nullptr;
  bool fNavigatorInside = false, fIsNavigator = false;
  TIENavigatorOptions fNavigatorOptions;
  TRect fNavigatorActualRect{0, 0, 0, 0};
  int32_t fTransitionDuration = 1000;
  TIETransitionType fTransitionEffect = iettNone;
  std::unique_ptr<TIETransitionEffects> fTransition;
  TRedarAzIO* fRedarAzIO = nullptr;
  TComponent* fRedarAzProc = nullptr;
  TIEUpdateReason fUpdateReason = ieurDefault;
  TIEProgressEvent fOnProgress;
  TNotifyEvent fOnFinishWork;
  TIESaveUndoEvent fOnSaveUndo;
};

template <typename F>
void TRedarAzView::RaiseEvent(F&& Call) {
  if (fMouseHandlerDepth == 0) {
    Call();
    return;
  }
  struct Exchange {
    TRedarAzView* v;
    explicit Exchange(TRedarAzView* View) : v(View) { std::swap(v->fSelectionBase, v->fSavedSelectionBase); }
    ~Exchange() { std::swap(v->fSelectionBase, v->fSavedSelectionBase); }
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;
  } exchange{this};
  Call();
}

// The layers stream's content probe: the signature and a version above 0;
// the position is left where it was.
bool IETryLYR(TStream* Stream);

}  // namespace ie
