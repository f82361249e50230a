// The steps of the work that Ctrl+Z takes back: a stroke of a tool (the
// bucket, Escape under the lasso, the colour mix and "Original" too), a move
// or resize of the style, a dial session, a crop and a flip.
//
// Each step is one entry of the main view processor's undo list, saved just
// before the change (the layer's pixels, or for a move every layer's place
// and size) and captioned "hair step <kind> <layer>", so the program knows
// what taking it back has to put right besides: a move gives the zoom
// factors again, a dial session sets the dials to 0, a crop makes the
// restored layer its own restore base again, a flip mirrors the restore base
// back. The processor's own automatic steps are off while the program
// changes a layer (TNoAutoUndo): one change, one step.
//
// Ctrl+Z restores the newest entry and removes it, so each press takes back
// one step more and none is ever applied again; an entry whose restore
// changes nothing (a dial moved back to 0, a flip of a symmetric style) is
// passed over in the same press. A press on the view keeps its step at once
// and forgets it at the release when the press changed nothing.
#include <cstring>

#include "app/controls/jantracker.h"
#include "app/mainform.h"
#include "imaging/model/iebitmap.h"
#include "imaging/processing/proc.h"
#include "imaging/routines/flip.h"
#include "imaging/views/ielayer.h"
#include "imaging/views/redarazview.h"
#include "platform/core/sysutils.h"

namespace hair {

namespace {

constexpr const char* kStepPrefix = "hair step ";

const char* StepName(TF_HAIR::TStep Kind) {
  switch (Kind) {
    case TF_HAIR::TStep::Pixels: return "pixels";
    case TF_HAIR::TStep::Move: return "move";
    case TF_HAIR::TStep::Dial: return "dial";
    case TF_HAIR::TStep::Crop: return "crop";
    case TF_HAIR::TStep::Flip: return "flip";
  }
  return "pixels";
}

struct TStepInfo {
  bool Known = false;
  TF_HAIR::TStep Kind = TF_HAIR::TStep::Pixels;
  int32_t Layer = -1;
};

TStepInfo ParseStep(const std::string& Caption) {
  TStepInfo info;
  const size_t n = std::strlen(kStepPrefix);
  if (Caption.compare(0, n, kStepPrefix) != 0) return info;
  const size_t space = Caption.find(' ', n);
  if (space == std::string::npos) return info;
  const std::string name = Caption.substr(n, space - n);
  for (auto k :
       {TF_HAIR::TStep::Pixels, TF_HAIR::TStep::Move, TF_HAIR::TStep::Dial, TF_HAIR::TStep::Crop, TF_HAIR::TStep::Flip})
    if (name == StepName(k)) {
      info.Kind = k;
      info.Known = true;
    }
  info.Layer = StrToIntDef(Caption.substr(space + 1), -1);
  return info;
}

ie::TRedarAzProc* ViewProc(ie::TRedarAzView* View) { return dynamic_cast<ie::TRedarAzProc*>(View->Proc()); }

// Every layer's place and shown size.
std::vector<std::array<int32_t, 4>> Places(ie::TRedarAzView* View) {
  std::vector<std::array<int32_t, 4>> out;
  for (int32_t i = 0; i < View->LayersCount(); ++i) {
    const ie::TIELayer* l = View->Layer(i);
    out.push_back({l->PosX, l->PosY, l->Width(), l->Height()});
  }
  return out;
}

bool AllOpaque(ie::TIEBitmap* Alpha) {
  for (int32_t y = 0; y < Alpha->Height(); ++y) {
    const auto* row = static_cast<const uint8_t*>(Alpha->GetScanLine(y));
    for (int32_t x = 0; x < Alpha->Width(); ++x)
      if (row[x] != 255) return false;
  }
  return true;
}

bool SameRows(ie::TIEBitmap* A, ie::TIEBitmap* B) {
  if (A->Width() != B->Width() || A->Height() != B->Height() || A->PixelFormat() != B->PixelFormat()) return false;
  const size_t row = (static_cast<size_t>(A->Width()) * static_cast<size_t>(A->BitCount()) + 7) / 8;
  for (int32_t y = 0; y < A->Height(); ++y)
    if (std::memcmp(A->GetScanLine(y), B->GetScanLine(y), row) != 0) return false;
  return true;
}

}  // namespace

std::string StepCaption(TF_HAIR::TStep Kind, int32_t Layer) {
  return std::string(kStepPrefix) + StepName(Kind) + " " + std::to_string(Layer);
}

bool SamePicture(ie::TIEBitmap* A, ie::TIEBitmap* B) {
  if (!SameRows(A, B)) return false;
  ie::TIEBitmap* a = A->AlphaChannelOpt();
  ie::TIEBitmap* b = B->AlphaChannelOpt();
  if (a == nullptr && b == nullptr) return true;
  if (a == nullptr) return AllOpaque(b);
  if (b == nullptr) return AllOpaque(a);
  return SameRows(a, b);
}

TNoAutoUndo::TNoAutoUndo(ie::TRedarAzProc* Proc) : fProc(Proc) {
  if (fProc == nullptr) return;
  fWas = fProc->AutoUndo();
  fProc->SetAutoUndo(false);
}

TNoAutoUndo::~TNoAutoUndo() {
  if (fProc != nullptr) fProc->SetAutoUndo(fWas);
}

ie::TRedarAzView* TF_HAIR::BaseOf(int32_t Layer) {
  return Layer >= 1 && Image1->LayersCount() >= 2 ? IEV_HairOrig : IEV_FotoOrig;
}

void TF_HAIR::ZeroDials() {
  for (TjanTracker* d :
       {RedDial, GreenDial, BlueDial, SharpenDial, DropShadowDial, BrightnessDial, ContrastDial, SaturationDial})
    d->SetValue(0);
  fDialRGBOrigin = {0, 0, 0};
}

void TF_HAIR::KeepStep(TStep Kind) {
  ie::TRedarAzProc* proc = ViewProc(Image1);
  if (proc == nullptr || Image1->CurrentLayer() == nullptr) return;
  const bool move = Kind == TStep::Move;
  proc->SaveUndoCaptioned(StepCaption(Kind, move ? -1 : Image1->LayersCurrent()), move ? ie::ieuLayer : ie::ieuImage);
}

void TF_HAIR::ForgetStepIfNoChange(const std::string& Caption, int32_t Layer, ie::TIEBitmap* Before) {
  ie::TRedarAzProc* proc = ViewProc(Image1);
  ie::TIELayer* layer = Image1->Layer(Layer);
  if (proc == nullptr || layer == nullptr || proc->UndoCount() == 0 || proc->GetUndoCaptions(0) != Caption) return;
  if (SamePicture(layer->Bitmap(), Before)) proc->ClearUndoAt(0);
}

void TF_HAIR::ResolvePressStep() {
  if (fPressStep.empty()) return;
  const std::string caption = fPressStep;
  fPressStep.clear();
  ie::TRedarAzProc* proc = ViewProc(Image1);
  if (proc == nullptr || proc->UndoCount() == 0 || proc->GetUndoCaptions(0) != caption) return;
  bool changed = true;
  if (ParseStep(caption).Kind == TStep::Move) {
    changed = Image1->LayersCount() >= 2 && Places(Image1)[1] != fStyleAtPress;
  } else if (ie::TIELayer* layer = Image1->Layer(fPressLayer); layer != nullptr) {
    // The press kept the layer as its restore base too.
    changed = !SamePicture(layer->Bitmap(), BaseOf(fPressLayer)->IEBitmap());
  }
  if (!changed) proc->ClearUndoAt(0);
}

bool TF_HAIR::TakeBackStep() {
  ie::TRedarAzProc* proc = ViewProc(Image1);
  if (proc == nullptr) return false;
  fPressStep.clear();
  EndDialSession();
  bool changed = false;
  while (!changed && proc->UndoCount() > 0) {
    const TStepInfo step = ParseStep(proc->GetUndoCaptions(0));
    const bool places = proc->UndoPeekAt(proc->UndoCount() - 1) == ie::ieuLayer;
    // What is shown now, to tell whether the step changes it.
    const auto placesBefore = Places(Image1);
    // A move gives back places and sizes only: what is shown or hidden,
    // locked or framed stays as it is now.
    struct TShown {
      bool Visible, Locked, VisibleBox;
    };
    std::vector<TShown> shown;
    for (int32_t i = 0; i < Image1->LayersCount(); ++i) {
      const ie::TIELayer* l = Image1->Layer(i);
      shown.push_back({l->Visible, l->Locked, l->VisibleBox});
    }
    ie::TIELayer* layer = step.Known && !places ? Image1->Layer(step.Layer) : nullptr;
    ie::TIEBitmap before;
    if (layer != nullptr) before.Assign(layer->Bitmap());
    proc->Undo(false);
    proc->ClearUndoAt(0);
    if (places) {
      for (int32_t i = 0; i < Image1->LayersCount() && i < static_cast<int32_t>(shown.size()); ++i) {
        ie::TIELayer* l = Image1->Layer(i);
        l->Visible = shown[static_cast<size_t>(i)].Visible;
        l->Locked = shown[static_cast<size_t>(i)].Locked;
        l->VisibleBox = shown[static_cast<size_t>(i)].VisibleBox;
      }
      changed = Places(Image1) != placesBefore;
      TakeZoomFromStyleLayer();
    } else if (layer != nullptr) {
      changed = !SamePicture(layer->Bitmap(), &before);
    } else {
      // A step of the processor's own (none is expected): taken as a change.
      changed = true;
    }
    if (!step.Known) continue;
    switch (step.Kind) {
      case TStep::Dial:
        // The layer is the session's base again: no dial moves it now.
        ZeroDials();
        break;
      case TStep::Crop:
        // The layer as it was before the crop is its restore base again.
        if (layer != nullptr) {
          BaseOf(step.Layer)->IEBitmap()->Assign(layer->Bitmap());
          BaseOf(step.Layer)->Update();
        }
        break;
      case TStep::Flip:
        // The flip mirrored the restore base too.
        ie::IEFlipBitmap(IEV_HairOrig->IEBitmap(), ie::fdHorizontal);
        IEV_HairOrig->Update();
        break;
      case TStep::Pixels:
      case TStep::Move: break;
    }
  }
  Image1->Update();
  if (changed) MarkWork();
  return changed;
}

void TF_HAIR::ForgetSteps() {
  fPressStep.clear();
  EndDialSession();
  if (ie::TRedarAzProc* proc = ViewProc(Image1)) proc->ClearAllUndo();
}

void TF_HAIR::ForgetStyleSteps() {
  ie::TRedarAzProc* proc = ViewProc(Image1);
  if (proc == nullptr) return;
  fPressStep.clear();
  EndDialSession();
  for (int32_t i = proc->UndoCount() - 1; i >= 0; --i) {
    const TStepInfo step = ParseStep(proc->GetUndoCaptions(i));
    if (!step.Known || step.Kind == TStep::Move || step.Layer >= 1) proc->ClearUndoAt(i);
  }
}

}  // namespace hair
