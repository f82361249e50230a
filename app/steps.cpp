// The steps of the work that Ctrl+Z takes back and Ctrl+Y brings again: a
// stroke of a tool (the bucket, Escape under the lasso, the colour mix and
// "Original" too), a move or resize of the style, a dial session, a crop and
// a flip.
//
// Each step is one entry of the main view processor's undo list, saved just
// before the change (the layer's pixels; for a move every layer's place and
// size; for a crop the cropped layer's pixels and every layer's place, since
// the style moves with the photo) and captioned "hair step <kind> <layer>",
// so the program knows what taking it back has to put right besides: a move
// gives the zoom factors again, a dial session sets the dials to 0, a crop
// makes the restored layer its own restore base again, a flip mirrors the
// restore base back. The processor's own automatic steps are off while the
// program changes a layer (TNoAutoUndo): one change, one step.
//
// Ctrl+Z restores the newest entry and removes it, so each press takes back
// one step more and none is ever applied again; an entry whose restore
// changes nothing (a dial moved back to 0, a flip of a symmetric style) is
// passed over in the same press. What a press takes back goes to the
// processor's redo list under the same caption, and Ctrl+Y restores the
// newest of those, its undo entry kept again; a new step forgets them.
//
// A step is kept before anyone knows whether it changes anything (a press
// on the view, the colour mix): it is kept in one entry more than the list
// holds, and only once it changed something does the oldest step go, so a
// click that moves nothing never pushes a real step out of a full list.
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
  // A colour mix from the HSV box: the colour the R/G/B dials show (their
  // zero) before the step and after it.
  bool Colours = false;
  std::array<int32_t, 3> DialsBefore{}, DialsAfter{};
};

constexpr const char* kDialsMark = " dials ";

std::string TripleText(const std::array<int32_t, 3>& T) {
  return std::to_string(T[0]) + "," + std::to_string(T[1]) + "," + std::to_string(T[2]);
}

bool ParseTriple(const std::string& Text, std::array<int32_t, 3>& T) {
  size_t at = 0;
  for (size_t i = 0; i < 3; ++i) {
    const size_t end = i < 2 ? Text.find(',', at) : Text.size();
    if (end == std::string::npos) return false;
    T[i] = StrToIntDef(Text.substr(at, end - at), -1);
    if (T[i] < 0 || T[i] > 255) return false;
    at = end + 1;
  }
  return true;
}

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
  const size_t mark = Caption.find(kDialsMark, space);
  info.Layer = StrToIntDef(Caption.substr(space + 1, mark == std::string::npos ? std::string::npos : mark - space - 1), -1);
  if (mark != std::string::npos) {
    const std::string rest = Caption.substr(mark + std::strlen(kDialsMark));
    const size_t gap = rest.find(' ');
    info.Colours = gap != std::string::npos && ParseTriple(rest.substr(0, gap), info.DialsBefore) &&
                   ParseTriple(rest.substr(gap + 1), info.DialsAfter);
  }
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

std::string ColourStepCaption(int32_t Layer, const std::array<int32_t, 3>& Before, const std::array<int32_t, 3>& After) {
  return StepCaption(TF_HAIR::TStep::Pixels, Layer) + kDialsMark + TripleText(Before) + " " + TripleText(After);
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

namespace {

ie::TIEUndoSource StepSource(TF_HAIR::TStep Kind) {
  switch (Kind) {
    case TF_HAIR::TStep::Move: return ie::ieuLayer;
    // The cropped layer's pixels and every layer's place: a crop of the
    // photo moves the style with it.
    case TF_HAIR::TStep::Crop: return ie::ieuFullLayer;
    default: return ie::ieuImage;
  }
}

}  // namespace

void TF_HAIR::KeepStep(TStep Kind) {
  ie::TRedarAzProc* proc = ViewProc(Image1);
  if (proc == nullptr || Image1->CurrentLayer() == nullptr) return;
  // The steps kept before are what they are now.
  SettleSteps();
  const bool move = Kind == TStep::Move;
  // Room for one entry more than the list keeps, until StepTaken knows the
  // step changed something: the oldest step goes only then.
  proc->SetUndoLimit(kStepLimit + 1);
  proc->SaveUndoCaptioned(StepCaption(Kind, move ? -1 : Image1->LayersCurrent()), StepSource(Kind));
  proc->SetUndoLimit(kStepLimit);
}

void TF_HAIR::SettleSteps() {
  ie::TRedarAzProc* proc = ViewProc(Image1);
  if (proc == nullptr) return;
  while (proc->UndoCount() > kStepLimit) proc->ClearUndoAt(proc->UndoCount() - 1);
}

void TF_HAIR::StepTaken() {
  SettleSteps();
  // What Ctrl+Z took back before does not follow this step.
  if (ie::TRedarAzProc* proc = ViewProc(Image1)) proc->ClearAllRedo();
}

void TF_HAIR::ForgetStepIfNoChange(const std::string& Caption, int32_t Layer, ie::TIEBitmap* Before) {
  ie::TRedarAzProc* proc = ViewProc(Image1);
  ie::TIELayer* layer = Image1->Layer(Layer);
  if (proc == nullptr || layer == nullptr || proc->UndoCount() == 0 || proc->GetUndoCaptions(0) != Caption) return;
  if (SamePicture(layer->Bitmap(), Before))
    proc->ClearUndoAt(0);
  else
    StepTaken();
}

void TF_HAIR::OnLayer(int32_t Layer, const std::function<void()>& Fn) {
  const int32_t current = Image1->LayersCurrent();
  if (Layer < 0 || Layer == current || Image1->Layer(Layer) == nullptr) {
    Fn();
    return;
  }
  // A selection belongs to the current layer: it is kept aside, so it
  // neither follows to the other layer nor gets cut there.
  const bool selected = Image1->Selected();
  if (selected) {
    Image1->SaveSelection();
    Image1->DeSelect();
  }
  Image1->SetLayersCurrent(Layer);
  Fn();
  Image1->SetLayersCurrent(current);
  if (selected) Image1->RestoreSelection(true, ie::iersNone);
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
  if (changed) {
    StepTaken();
    // A stroke or a move: the next dial move starts from the layer as it is.
    EndDialSession();
  } else {
    proc->ClearUndoAt(0);
  }
}

namespace {

// What is shown or hidden, locked or framed: a step of places gives back
// places and sizes only, these stay as they are now.
struct TShown {
  bool Visible, Locked, VisibleBox;
};

std::vector<TShown> ShownOf(ie::TRedarAzView* View) {
  std::vector<TShown> shown;
  for (int32_t i = 0; i < View->LayersCount(); ++i) {
    const ie::TIELayer* l = View->Layer(i);
    shown.push_back({l->Visible, l->Locked, l->VisibleBox});
  }
  return shown;
}

void ReshowAs(ie::TRedarAzView* View, const std::vector<TShown>& Shown) {
  for (int32_t i = 0; i < View->LayersCount() && i < static_cast<int32_t>(Shown.size()); ++i) {
    ie::TIELayer* l = View->Layer(i);
    l->Visible = Shown[static_cast<size_t>(i)].Visible;
    l->Locked = Shown[static_cast<size_t>(i)].Locked;
    l->VisibleBox = Shown[static_cast<size_t>(i)].VisibleBox;
  }
}

bool HoldsPlaces(ie::TIEUndoSource Kind) { return Kind == ie::ieuLayer || Kind == ie::ieuFullLayer; }

}  // namespace

bool TF_HAIR::RestoreStep(bool Back) {
  ie::TRedarAzProc* proc = ViewProc(Image1);
  if (proc == nullptr) return false;
  const int32_t count = Back ? proc->UndoCount() : proc->RedoCount();
  if (count == 0) return false;
  const std::string caption = Back ? proc->GetUndoCaptions(0) : proc->GetRedoCaptions(0);
  const TStepInfo step = ParseStep(caption);
  const ie::TIEUndoSource kind = Back ? proc->UndoPeekAt(count - 1) : proc->RedoPeekAt(count - 1);
  const bool places = HoldsPlaces(kind);
  // What is shown now, to tell whether the step changes it.
  const auto placesBefore = Places(Image1);
  const std::vector<TShown> shown = ShownOf(Image1);
  ie::TIELayer* layer = step.Known && kind != ie::ieuLayer ? Image1->Layer(step.Layer) : nullptr;
  ie::TIEBitmap before;
  if (layer != nullptr) before.Assign(layer->Bitmap());
  // A crop moves the style, never sizes it: the style's shown size stays
  // (another style may have taken the layer since).
  ie::TIELayer* style = Image1->LayersCount() >= 2 ? Image1->Layer(1) : nullptr;
  const int32_t styleW = style != nullptr ? style->ResizedWidth : 0, styleH = style != nullptr ? style->ResizedHeight : 0;
  // The state the step replaces goes to the other list under the same
  // caption (a picture is kept from the step's own layer).
  OnLayer(kind == ie::ieuLayer ? -1 : step.Layer, [&] {
    if (Back) {
      proc->SaveRedoCaptioned(caption, kind);
    } else {
      proc->SetUndoLimit(kStepLimit + 1);
      proc->SaveUndoCaptioned(caption, kind);
      proc->SetUndoLimit(kStepLimit);
    }
  });
  if (Back) {
    proc->Undo(false);
    proc->ClearUndoAt(0);
  } else {
    proc->Redo();
    proc->ClearRedo();
    SettleSteps();
  }
  if (step.Known && step.Kind == TStep::Crop && style != nullptr) {
    style->ResizedWidth = styleW;
    style->ResizedHeight = styleH;
  }
  bool changed = false;
  if (places) {
    ReshowAs(Image1, shown);
    changed = Places(Image1) != placesBefore;
    TakeZoomFromStyleLayer();
  }
  if (layer != nullptr) changed = changed || !SamePicture(layer->Bitmap(), &before);
  // A step of the processor's own (none is expected): taken as a change.
  if (!places && layer == nullptr) changed = true;
  if (step.Known) {
    switch (step.Kind) {
      case TStep::Dial:
        // No dial moves the layer now: a new session starts from it.
        DialsToZero();
        break;
      case TStep::Crop:
        // The layer as it is now (before the crop, or cropped again) is its
        // restore base, as after a crop.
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
    // The colour dials show the colour in effect once more: the one the HSV
    // box mixed in, or the one before it.
    if (step.Colours) {
      fDialSession = false;
      fDialRGBOrigin = Back ? step.DialsBefore : step.DialsAfter;
      DialsToZero();
    }
  }
  // A step that gave the view as it was is no step to bring back again.
  if (!changed) {
    if (Back)
      proc->ClearRedo();
    else
      proc->ClearUndoAt(0);
  }
  return changed;
}

bool TF_HAIR::TakeBackStep() { return StepThrough(true); }

bool TF_HAIR::BringBackStep() { return StepThrough(false); }

bool TF_HAIR::StepThrough(bool Back) {
  ie::TRedarAzProc* proc = ViewProc(Image1);
  if (proc == nullptr) return false;
  fPressStep.clear();
  EndDialSession();
  // A step whose restore changes nothing is passed over in the same press.
  bool changed = false;
  while (!changed && (Back ? proc->UndoCount() : proc->RedoCount()) > 0) changed = RestoreStep(Back);
  Image1->Update();
  if (changed) MarkWork();
  return changed;
}

void TF_HAIR::ForgetSteps() {
  fPressStep.clear();
  EndDialSession();
  if (ie::TRedarAzProc* proc = ViewProc(Image1)) {
    proc->ClearAllUndo();
    proc->ClearAllRedo();
  }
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
  // The ones taken back were of the style before, or hold its places.
  proc->ClearAllRedo();
}

}  // namespace hair
