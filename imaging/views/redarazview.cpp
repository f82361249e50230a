// TRedarAzView: construction and destruction, the lock counters, the update
// rules, the components made on first use, Assign / Clear / Blank, the
// small setters and the private messages.
#include "imaging/views/redarazview.h"

#include "imaging/model/visionplugin.h"

#include <algorithm>

#include "imaging/io/redarazio.h"
#include "imaging/model/geometry.h"
#include "imaging/views/prochook.h"
#include "imaging/views/viewcursors.h"
#include "imaging/views/viewglobals.h"
#include "platform/core/exceptions.h"
#include "platform/core/sysutils.h"

namespace ie {

namespace {

// The private messages of the view's components.
constexpr uint32_t kMsgUpdate = 8024;
constexpr uint32_t kMsgProgress = 8027;
constexpr uint32_t kMsgFinishWork = 8028;

// Clears a flag when the scope ends, also by an exception.
struct FlagGuard {
  bool& flag;
  ~FlagGuard() { flag = false; }
};

}  // namespace

TRedarAzView::TRedarAzView(TComponent* AOwner) : TIEView(AOwner) {
  LockUpdate();
  NewMainLayer();
  fMaxLayerWidth = fIEBitmap->Width();
  fMaxLayerHeight = fIEBitmap->Height();
  fAutoCursors = AOwner != nullptr;
  IELoadViewCursors();
  SetBounds(Left(), Top(), 105, 105);
  SetDPI(IEDefaultDPIX, IEDefaultDPIY);
  // A form designer never holds the vision plug-in.
  if (ComponentState().Contains(csDesigning)) IEUnloadVisionLibrary();
  if (!ComponentState().Contains(csDesigning)) {
    fTBitmap = std::make_unique<TIEBitmap>();
    fTBitmap->SetLocation(ieTBitmap);
    fTBitmap->Allocate(10, 5, ie24RGB);
  }
  fVScrollBarParams = std::make_unique<TIEScrollBarParams>();
  fHScrollBarParams = std::make_unique<TIEScrollBarParams>();
  fMouseWheelParams = std::make_unique<TIEMouseWheelParams>();
  fSelectionMask = std::make_unique<TIEMask>();
  fSelectionMask->AllocateBits(fIEBitmap->Width(), fIEBitmap->Height(), fSelectionMaskDepth);
  AnimPolygonNew(clBlack, clWhite, true, true);
  fWallPaper = std::make_unique<TPicture>();
  fLayerBoxPen = std::make_unique<TPen>();
  fLayerBoxPen->SetStyle(psDot);
  fLayerBoxPen->SetMode(pmNot);
  fLayerBoxPen->SetWidth(1);
  UnLockUpdate();
}

TRedarAzView::~TRedarAzView() {
  // A component attached to this view may be loading into its image in the
  // background: that load stops before the image goes.
  StopAttachedWork();
  // A running transition gives back its paint lock and frame first.
  fTransition.reset();
  // The navigator shows this view's bitmap and calls back into it.
  if (fNavigator != nullptr) SetNavigator(nullptr);
  fPostFrames.clear();
  fSmoothScrollTimer.reset();
  fAnimPolyTimer.reset();
  // The components made on first use are owned by the view; they go first,
  // while the view they are attached to is still whole.
  delete fRedarAzIO;
  fRedarAzIO = nullptr;
  delete fRedarAzProc;
  fRedarAzProc = nullptr;
  fTBitmap.reset();
  fSelectionMask.reset();
  FreeLookupTables();
  // Layer 0 frees the view's bitmap, then the platform bitmap under it goes; the
  // listeners (TIEView) are told after this body, so the view reports no
  // bitmap from here on.
  fLayers.clear();
  fIEBitmap = nullptr;
  fBitmap.reset();
}

void TRedarAzView::StopAttachedWork() {
  auto* self = static_cast<TIEIOView*>(this);
  for (TComponent* c : FreeNotifies()) {
    auto* io = dynamic_cast<TRedarAzIO*>(c);
    if (io == nullptr || io->AttachedRedarAz() != self) continue;
    io->ResumeThreads();  // a paused worker could never see the abort
    io->WaitThreads(true);
  }
}

// ---------------------------------------------------------------------------
// Image and layers

void TRedarAzView::NewMainLayer() {
  fLayers.clear();
  auto bmp = std::make_unique<TIEBitmap>();
  if (fLegacyBitmap) {
    fBitmap = std::make_unique<TBitmap>();
    fBitmap->SetPixelFormat(pf24bit);
    bmp->EncapsulateTBitmap(fBitmap.get(), true);
  }
  fIEBitmap = bmp.get();
  auto layer0 = std::make_unique<TIELayer>(bmp.release(), true);
  layer0->SetOwner(this);
  layer0->VisibleBox = false;
  layer0->Locked = true;
  fLayers.push_back(std::move(layer0));
  fLayersCurrent = 0;
}

// The platform bitmap behind the current image, when it is held in one (asking
// never moves the image into one: that would lose formats a platform bitmap
// cannot hold).
TBitmap* TRedarAzView::GetBitmap() {
  if (!fLegacyBitmap || fIEBitmap == nullptr || fIEBitmap->Location() != ieTBitmap) return nullptr;
  return fIEBitmap->VclBitmap();
}

TIEBitmap* TRedarAzView::GetIEBitmap() { return fIEBitmap; }

TIEBitmap* TRedarAzView::GetAlphaChannel() { return fIEBitmap->AlphaChannel(); }

bool TRedarAzView::GetHasAlphaChannel() { return fIEBitmap->HasAlphaChannel(); }

void TRedarAzView::RemoveAlphaChannel(bool Merge) {
  fIEBitmap->RemoveAlphaChannel(Merge, Background());
  Update();
}

void TRedarAzView::SetEnableAlphaChannel(bool Value) {
  fEnableAlphaChannel = Value;
  Update();
}

bool TRedarAzView::GetIsEmpty() { return fIEBitmap->Width() < 2 && fIEBitmap->Height() < 2; }

void TRedarAzView::Clear() {
  fIEBitmap->Fill(static_cast<double>(ColorToRGB(Background())));
  fIEBitmap->RemoveAlphaChannel(false, Background());
  Update();
}

void TRedarAzView::Blank() {
  if (fTransition) fTransition->Stop();
  fIEBitmap->Allocate(1, 1, fIEBitmap->PixelFormat() == ienull ? ie24RGB : fIEBitmap->PixelFormat());
  Clear();
}

void TRedarAzView::Assign(TPersistent* Source) {
  if (Source == nullptr) {
    Clear();
    return;
  }
  if (auto* v = dynamic_cast<TRedarAzView*>(Source)) {
    if (v == this) return;
    fIEBitmap->Assign(v->IEBitmap());
    SetBackground(v->Background());
    SetDPI(v->DpiX(), v->DpiY());
    Update();
    ImageChange();
    return;
  }
  if (auto* b = dynamic_cast<TBitmap*>(Source)) {
    fIEBitmap->CopyFromTBitmap(b);
    if (fIEBitmap->PixelFormat() != ie1g && fIEBitmap->PixelFormat() != ie24RGB) fIEBitmap->SetPixelFormat(ie24RGB);
    Update();
    ImageChange();
  }
}

// ---------------------------------------------------------------------------
// Components made on first use

TRedarAzIO* TRedarAzView::GetIO() {
  if (fRedarAzIO == nullptr) {
    auto io = std::make_unique<TRedarAzIO>(this);
    io->SetAttachedRedarAz(this);
    io->OnProgress = fOnProgress;
    io->OnFinishWork = fOnFinishWork;
    fRedarAzIO = io.release();
  }
  return fRedarAzIO;
}

TComponent* TRedarAzView::GetProc() {
  if (fRedarAzProc == nullptr) {
    TIEProcEvents ev;
    ev.OnProgress = fOnProgress;
    ev.OnFinishWork = fOnFinishWork;
    ev.OnSaveUndo = fOnSaveUndo;
    fRedarAzProc = IECreateViewProc(this, ev);
  }
  return fRedarAzProc;
}

// The components made earlier take the new handlers at once.
void TRedarAzView::PassEventsToComponents() {
  if (fRedarAzIO) {
    fRedarAzIO->OnProgress = fOnProgress;
    fRedarAzIO->OnFinishWork = fOnFinishWork;
  }
  if (fRedarAzProc) IESetViewProcEvents(fRedarAzProc, fOnProgress, fOnFinishWork);
}

void TRedarAzView::SetOnProgress(TIEProgressEvent Value) {
  fOnProgress = std::move(Value);
  PassEventsToComponents();
}

void TRedarAzView::SetOnFinishWork(TNotifyEvent Value) {
  fOnFinishWork = std::move(Value);
  PassEventsToComponents();
}

// ---------------------------------------------------------------------------
// Locks and updates

void TRedarAzView::LockPaint() { ++fLockPaint; }

int32_t TRedarAzView::UnLockPaint() {
  if (fLockPaint > 0) --fLockPaint;
  if (fLockPaint == 0) Update();
  return fLockPaint;
}

int32_t TRedarAzView::NPUnLockPaint() {
  if (fLockPaint > 0) --fLockPaint;
  return fLockPaint;
}

void TRedarAzView::LockUpdate() { ++fUpdateLocked; }

void TRedarAzView::UnLockUpdateEx() {
  if (fUpdateLocked > 0) --fUpdateLocked;
}

void TRedarAzView::UnLockUpdate() {
  UnLockUpdateEx();
  if (fUpdateLocked == 0) Update();
}

void TRedarAzView::Update() {
  struct ReasonGuard {
    TIEUpdateReason& r;
    ~ReasonGuard() { r = ieurDefault; }
  } reasonGuard{fUpdateReason};
  if (fUpdateLocked > 0) return;
  const TComponentState st = ComponentState();
  if (!(st == TComponentState{} || st == TComponentState{csDesigning} || st == TComponentState{csFreeNotification}))
    return;
  DoUpdate();
}

void TRedarAzView::UpdateNoPaint() {
  fBlockPaint = true;
  FlagGuard g{fBlockPaint};
  Update();
}

void TRedarAzView::UpdateRect(const TRect& rclip) {
  // Pixels in the rectangle may have changed (a brush stroke calls this at
  // every dab). The layers' bitmaps noted where (pixelwatch.h); a layer
  // whose changes are not tracked has its resampled rectangle dropped, here
  // and in the navigator that shows the same bitmap, made again only once a
  // paint finds the same rectangle as the one before.
  auto tracked = [](TIEBitmap* b) {
    return b != nullptr && b->ChangesTracked() && (!b->HasAlphaChannel() || b->AlphaChannelOpt()->ChangesTracked());
  };
  for (TRedarAzView* v : {this, fNavigator})
    for (int32_t i = 0; v != nullptr && i < v->LayersCount(); ++i)
      if (!tracked(v->Layer(i)->Bitmap())) v->Layer(i)->KeptResample().Drop();
  fDBToDraw = true;
  if (HandleAllocated()) InvalidateRect(&rclip, false);
}

void TRedarAzView::ImageChange() {
  TIEView::ImageChange();
  if (OnImageChange) OnImageChange(this);
}

void TRedarAzView::PaintNow() {
  if (!HandleAllocated()) return;
  Invalidate();
  TWinControl::Update();
}

void TRedarAzView::ResetStable() {
  if (fDelayZoomFilter && fZoomFilter != rfNone && (fZoomX != 100 || fZoomY != 100)) fStable = fStableReset;
  fStable2 = fStable2Reset;
  // The 210 ms selection timer counts the two down; it is made on first use.
  if (!fAnimPolyTimer) {
    fAnimPolyTimer = std::make_unique<TTimer>(nullptr);
    fAnimPolyTimer->SetEnabled(false);
    fAnimPolyTimer->SetInterval(210);
    fAnimPolyTimer->OnTimer = [this](TObject*) { OutlineTimerTick(); };
  }
  if (!ComponentState().Contains(csDesigning)) fAnimPolyTimer->SetEnabled(true);
}

void TRedarAzView::StableTick() {
  if (fStable2 > 0) --fStable2;
  if (fStable > 0) {
    --fStable;
    if (fStable == 0) Update();
  }
  // Nothing left to count and no outline to animate: rest.
  if (fStable == 0 && fStable2 == 0 && !AnyAnimatedPolygon() && fAnimPolyTimer) fAnimPolyTimer->SetEnabled(false);
}

// ---------------------------------------------------------------------------
// Settings

void TRedarAzView::SetBackground(TColor Value) {
  TIEView::SetBackground(Value);
  if (ComponentState().Contains(csDesigning)) fIEBitmap->Fill(static_cast<double>(ColorToRGB(Value)));
  fUpdateReason = ieurComponentStuffChanged;
  Update();
  ImageChange();
  if (ComponentState().Contains(csDesigning)) PaintNow();
}

void TRedarAzView::SetBackgroundStyle(TIEBackgroundStyle Value) {
  fBackgroundStyle = Value;
  if (HandleAllocated()) Invalidate();
  fUpdateReason = ieurComponentStuffChanged;
  Update();
}

void TRedarAzView::SetZoomFilter(TResampleFilter Value) {
  fSavedZoomFilter = Value;
  if (Value == fZoomFilter) return;
  fZoomFilter = Value;
  Update();
}

void TRedarAzView::SetScrollBarsAlwaysVisible(bool Value) {
  fScrollBarsAlwaysVisible = Value;
  fUpdateReason = ieurComponentStuffChanged;
  Update();
}

void TRedarAzView::SetDisplayGrid(bool Value) {
  fDisplayGrid = Value;
  fUpdateReason = ieurComponentStuffChanged;
  Update();
}

void TRedarAzView::SetDisplayGridLyr(int32_t Value) {
  fDisplayGridLyr = Value;
  fUpdateReason = ieurComponentStuffChanged;
  Update();
}

void TRedarAzView::SetCenter(bool Value) {
  if (Value == fCenter) return;
  fCenter = Value;
  fUpdateReason = ieurScrolled;
  Update();
}

void TRedarAzView::SetAutoFit(bool Value) {
  fAutoFit = Value;
  Update();
}

void TRedarAzView::SetAutoStretch(bool Value) {
  fAutoStretch = Value;
  Update();
}

void TRedarAzView::SetAutoShrink(bool Value) {
  fAutoShrink = Value;
  Update();
}

void TRedarAzView::SetChessboardStyle(int32_t Size, TBrushStyle BrushStyle) {
  fChessboardSize = Size;
  fChessboardBrushStyle = BrushStyle;
}

void TRedarAzView::SetSelectionGripStyle(TColor GripColor1, TColor GripColor2, TBrushStyle GripBrushStyle,
                                         int32_t GripSize, bool ExtendedGrips, TIEGripShape GripShape) {
  fGripColor1 = GripColor1;
  fGripColor2 = GripColor2;
  fGripBrushStyle = GripBrushStyle;
  fGripSize = GripSize;
  fExtendedGrips = ExtendedGrips;
  fGripShape = GripShape;
}

void TRedarAzView::GetSelectionGripStyle(TColor& GripColor1, TColor& GripColor2, TBrushStyle& GripBrushStyle,
                                         int32_t& GripSize, bool& ExtendedGrips, TIEGripShape& GripShape) const {
  GripColor1 = fGripColor1;
  GripColor2 = fGripColor2;
  GripBrushStyle = fGripBrushStyle;
  GripSize = fGripSize;
  ExtendedGrips = fExtendedGrips;
  GripShape = fGripShape;
}

void TRedarAzView::SetLayersGripStyle(TColor GripColor1, TColor GripColor2, TBrushStyle GripBrushStyle,
                                      int32_t GripSize, TIEGripShape GripShape) {
  fLyrGripColor1 = GripColor1;
  fLyrGripColor2 = GripColor2;
  fLyrGripBrushStyle = GripBrushStyle;
  fLyrGripSize = GripSize;
  fLyrGripShape = GripShape;
}

void TRedarAzView::SetLayersBoxStyle(TPenStyle PenStyle, TPenMode PenMode, int32_t PenWidth, TColor PenColor) {
  fLayerBoxPen->SetStyle(PenStyle);
  fLayerBoxPen->SetMode(PenMode);
  fLayerBoxPen->SetWidth(PenWidth);
  fLayerBoxPen->SetColor(PenColor);
}

// ---------------------------------------------------------------------------
// Layers stream

// ---------------------------------------------------------------------------
// Control

void TRedarAzView::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  TIEView::SetBounds(ALeft, ATop, AWidth, AHeight);
  const TComponentState st = ComponentState();
  if (fIEBitmap != nullptr && (st.Contains(csReading) || st.Contains(csLoading) || st.Contains(csDesigning))) {
    fIEBitmap->Allocate(AWidth, AHeight, fIEBitmap->PixelFormat() == ienull ? ie24RGB : fIEBitmap->PixelFormat());
    fIEBitmap->Fill(static_cast<double>(ColorToRGB(Background())));
  }
}

bool TRedarAzView::CanPaint() {
  return GetParentForm() != nullptr || (Parent() != nullptr && Parent()->HandleAllocated()) || ParentWindow() != 0;
}

int32_t TRedarAzView::GetClientWidth() {
  if (fOffscreenPaint) return Width();
  if (CanPaint() && HandleAllocated()) return ClientWidth();
  return 50;
}

int32_t TRedarAzView::GetClientHeight() {
  if (fOffscreenPaint) return Height();
  if (CanPaint() && HandleAllocated()) return ClientHeight();
  return 50;
}

int32_t TRedarAzView::GetIdealComponentWidth() {
  int32_t w = static_cast<int32_t>(Trunc(fMaxLayerWidth / 100.0 * fZoomX)) + 1;
  if (fScrollBars == ssHorizontal || fScrollBars == ssBoth) w += Width() - GetClientWidth();
  return w;
}

int32_t TRedarAzView::GetIdealComponentHeight() {
  int32_t h = static_cast<int32_t>(Trunc(fMaxLayerHeight / 100.0 * fZoomY)) + 1;
  if (fScrollBars == ssVertical || fScrollBars == ssBoth) h += Height() - GetClientHeight();
  return h;
}

void TRedarAzView::KeyDown(uint16_t& Key, TShiftState Shift) {
  TIEView::KeyDown(Key, Shift);
  if (Shift.Contains(ssShift) && fEnableShiftKey) {
    if (fCursor == 1785)
      SetCursor(1791);
    else if (fCursor == 1793)
      SetCursor(1794);
  }
}

void TRedarAzView::KeyUp(uint16_t& Key, TShiftState Shift) {
  TIEView::KeyUp(Key, Shift);
  if (!Shift.Contains(ssShift) && fEnableShiftKey) SetCursor(fCursor);
}

void TRedarAzView::Dispatch(TMessage& Message) {
  if (HandleVideoAndKeyMessage(Message)) return;
  switch (Message.Msg) {
    case kMsgUpdate: Update(); return;
    case kMsgProgress:
      if (fOnProgress) fOnProgress(this, static_cast<int32_t>(Message.WParam));
      return;
    case kMsgFinishWork:
      if (fOnFinishWork) fOnFinishWork(this);
      return;
    default: TIEView::Dispatch(Message);
  }
}

void TRedarAzView::WMSize(TMessage& Message) {
  TIEView::WMSize(Message);
  if (fTransition) fTransition->Stop();
  if (!fInsideUpdate) {
    fUpdateReason = ieurComponentStuffChanged;
    Update();
  }
}

void TRedarAzView::WMPaletteChanged(TMessage&) {
  // No palette screens here: the control is simply repainted.
  Invalidate();
}

}  // namespace ie
