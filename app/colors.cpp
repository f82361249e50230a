// The "Colors" tab: the eight absolute adjustment dials, the HSV colour box,
// the colour mix, "Update Color", "Original Hairstyle" and the selection
// outline's switch.
//
// Dials work absolutely: each move goes back to the dial session's base and
// applies every dial's whole value, in one fixed order (colour, brightness,
// contrast, saturation, sharpen, shadow), so what the dials show is the
// change in effect and a move changes only what its dial names. The base is
// the top of the main view processor's undo list, captioned as the
// session's: the first move after anything else keeps the layer as it is
// (a dial step, steps.cpp). So the first move never takes back an unrelated
// step, and Ctrl+Z takes the whole session back in one press. When the
// session ends (the layer changed otherwise, another layer, style or photo,
// Ctrl+Z) its change stays in the layer and the dials go back to their zero.
#include <algorithm>

#include "app/controls/colorpickerbutton.h"
#include "app/controls/jantracker.h"
#include "app/controls/jvairbrush.h"
#include "app/hourglass.h"
#include "app/mainform.h"
#include "imaging/dialogs/hsvbox.h"
#include "imaging/model/iebitmap.h"
#include "imaging/processing/proc.h"
#include "imaging/routines/pixelhelpers.h"
#include "imaging/views/ielayer.h"
#include "imaging/views/redarazview.h"
#include "platform/core/finally.h"
#include "platform/core/sysutils.h"

namespace hair {

ie::TRedarAzView* TF_HAIR::CurrentBase() {
  return Image1->LayersCount() >= 2 && Image1->LayersCurrent() != 0 ? IEV_HairOrig : IEV_FotoOrig;
}

namespace {

// Which dials can act on the view's current layer: the colour dials on the
// style or inside the lasso, sharpen on the style, the others on either
// layer (all of them only over a photo with its style layer).
struct TDialReach {
  bool Colour, Sharpen, Others;
};

TDialReach DialReach(ie::TRedarAzView* View, bool Lasso) {
  const bool two = View->LayersCount() >= 2;
  const int32_t current = View->LayersCurrent();
  return {two && (current == 1 || Lasso), two && current == 1, two};
}

}  // namespace

void TF_HAIR::DialsToZero() {
  for (TjanTracker* d : {SharpenDial, DropShadowDial, BrightnessDial, ContrastDial, SaturationDial}) d->SetValue(0);
  RedDial->SetValue(fDialRGBOrigin[0]);
  GreenDial->SetValue(fDialRGBOrigin[1]);
  BlueDial->SetValue(fDialRGBOrigin[2]);
}

void TF_HAIR::EndDialSession() {
  fDialSession = false;
  DialsToZero();
}

void TF_HAIR::FollowCurrentLayer() {
  const int32_t current = Image1->LayersCurrent();
  // The dials describe the change of their session's layer.
  if (fDialSession && fDialLayer != current) EndDialSession();
  const TDialReach reach = DialReach(Image1, S.LACO);
  for (TjanTracker* d : {RedDial, GreenDial, BlueDial}) d->SetEnabled(reach.Colour);
  SharpenDial->SetEnabled(reach.Sharpen);
  for (TjanTracker* d : {BrightnessDial, ContrastDial, SaturationDial, DropShadowDial}) d->SetEnabled(reach.Others);
  // Flip and "Update Color" work on the style layer only.
  const bool styleCurrent = Image1->LayersCount() >= 2 && current == 1;
  Flip1->SetEnabled(fStyleCommands && styleCurrent);
  BT_UPDTHAIR->SetEnabled(styleCurrent);
}

void TF_HAIR::ApplyDials() {
  auto* proc = dynamic_cast<ie::TRedarAzProc*>(Image1->Proc());
  ie::TIELayer* layer = Image1->CurrentLayer();
  if (proc == nullptr || layer == nullptr) return;
  ScopedHourGlass hourglass;
  const int32_t current = Image1->LayersCurrent();
  const std::string caption = StepCaption(TStep::Dial, current);
  const bool open =
      fDialSession && fDialLayer == current && proc->UndoCount() > 0 && proc->GetUndoCaptions(0) == caption;
  // Back to the session's base; its entry goes and is kept again below.
  if (open) {
    proc->Undo(false);
    proc->ClearUndoAt(0);
  }
  fDialSession = false;
  ie::TIEBitmap base;
  base.Assign(layer->Bitmap());
  KeepStep(TStep::Dial);
  // Without the base kept there is nothing to go back to.
  if (proc->UndoCount() == 0 || proc->GetUndoCaptions(0) != caption) return;
  // Every dial that can act here, in one order: a dial left where it was
  // gives the same change again, one moved to 0 none.
  const TDialReach reach = DialReach(Image1, S.LACO);
  {
    TNoAutoUndo off(proc);
    if (reach.Colour) {
      // The colour dials add to the hair's colour from where the HSV box
      // left them: its click shows the chosen colour on them after mixing
      // it in, so a nudge of one step adds one step, not the whole colour.
      const int32_t dr = RedDial->Value() - fDialRGBOrigin[0], dg = GreenDial->Value() - fDialRGBOrigin[1],
                    db = BlueDial->Value() - fDialRGBOrigin[2];
      if (dr != 0 || dg != 0 || db != 0) proc->IntensityRGBAll(dr, dg, db);
    }
    if (reach.Others) {
      if (BrightnessDial->Value() != 0) proc->AdjustBrightnessContrastSaturation(BrightnessDial->Value(), 0, 0);
      if (ContrastDial->Value() != 0) proc->AdjustBrightnessContrastSaturation(0, ContrastDial->Value(), 0);
      if (SaturationDial->Value() != 0) proc->AdjustBrightnessContrastSaturation(0, 0, SaturationDial->Value());
    }
    if (reach.Sharpen && SharpenDial->Value() != 0) proc->Sharpen(SharpenDial->Value(), 4);
    if (reach.Others && DropShadowDial->Value() != 0)
      proc->AddSoftShadow(2.0, 0, DropShadowDial->Value(), false, static_cast<TColor>(0xC0C0C0), 100);
  }
  if (SamePicture(layer->Bitmap(), &base)) {
    // The dials give the layer as it was: no step, no session.
    proc->ClearUndoAt(0);
  } else {
    fDialSession = true;
    fDialLayer = current;
    StepTaken();
    MarkWork();
  }
  Image1->Update();
}

void TF_HAIR::RedDialChangedValue(TObject*, int32_t) {
  if (!DialReach(Image1, S.LACO).Colour) return;
  ApplyDials();
  RedDial->SetHint(IntToStr(RedDial->Value()));
  GreenDial->SetHint(IntToStr(GreenDial->Value()));
  BlueDial->SetHint(IntToStr(BlueDial->Value()));
}

void TF_HAIR::BrightnessDialChangedValue(TObject*, int32_t) {
  if (DialReach(Image1, S.LACO).Others) ApplyDials();
}

void TF_HAIR::ContrastDialChangedValue(TObject*, int32_t) {
  if (DialReach(Image1, S.LACO).Others) ApplyDials();
}

void TF_HAIR::SaturationDialChangedValue(TObject*, int32_t) {
  if (DialReach(Image1, S.LACO).Others) ApplyDials();
}

void TF_HAIR::SharpenDialChangedValue(TObject*, int32_t) {
  if (DialReach(Image1, S.LACO).Sharpen) ApplyDials();
}

void TF_HAIR::DropShadowDialChangedValue(TObject*, int32_t) {
  if (DialReach(Image1, S.LACO).Others) ApplyDials();
}

void TF_HAIR::HSVBox1Click(TObject*) {
  // Setting the picker's colour raises its change event, which takes the
  // spray colour; the mix itself runs once, here.
  fInHSVClick = true;
  OvalButton1->SetSelectionColor(HSVBox1->Color());
  fInHSVClick = false;
  // The mix (and the colour shown on the dials) only where it acts.
  if (Image1->LayersCount() == 1 || (Image1->LayersCurrent() == 0 && !S.LACO)) return;
  const std::array<int32_t, 3> before = fDialRGBOrigin;
  const int32_t mixed = Image1->LayersCurrent();
  ie::TIEBitmap layerBefore;
  if (Image1->CurrentLayer() != nullptr) layerBefore.Assign(Image1->CurrentLayer()->Bitmap());
  OvalButton1Click(this);
  RedDial->SetValue(HSVBox1->Red());
  GreenDial->SetValue(HSVBox1->Green());
  BlueDial->SetValue(HSVBox1->Blue());
  // What the dials show now is the mixed hair as it is: their zero.
  fDialRGBOrigin = {RedDial->Value(), GreenDial->Value(), BlueDial->Value()};
  // The mix's step (kept when the mix changed the layer) holds what the
  // dials showed before it and show now.
  auto* proc = dynamic_cast<ie::TRedarAzProc*>(Image1->Proc());
  ie::TIELayer* layer = Image1->Layer(mixed);
  if (proc != nullptr && layer != nullptr && !SamePicture(layer->Bitmap(), &layerBefore) && proc->UndoCount() > 0 &&
      proc->GetUndoCaptions(0) == StepCaption(TStep::Pixels, mixed))
    proc->SetUndoCaptions(0, ColourStepCaption(mixed, before, fDialRGBOrigin));
}

void TF_HAIR::OvalButton1Change(TObject*) {
  AirBrush->SetColor(OvalButton1->SelectionColor());
  if (!fInHSVClick) OvalButton1Click(this);
}

void TF_HAIR::OvalButton1Click(TObject*) {
  if (Image1->LayersCount() == 1) return;
  if (Image1->LayersCurrent() == 0 && !S.LACO) return;
  ie::TIELayer* current = Image1->CurrentLayer();
  if (current == nullptr) return;
  ScopedHourGlass hourglass;
  auto* viewProc = dynamic_cast<ie::TRedarAzProc*>(Image1->Proc());
  const int32_t mixed = Image1->LayersCurrent();
  // A dial session still open on the layer: its step holds the layer as it
  // was before the dials moved.
  const std::string dialCaption = StepCaption(TStep::Dial, mixed);
  const bool dialOpen = fDialSession && fDialLayer == mixed && viewProc != nullptr && viewProc->UndoCount() > 0 &&
                        viewProc->GetUndoCaptions(0) == dialCaption;
  // The mix leaves the dials' change out (below): they show no change
  // again, the colour dials none from a colour chosen before either.
  fDialRGBOrigin = {0, 0, 0};
  EndDialSession();
  // One step for the whole mix (its fill and transparency below keep none),
  // forgotten when the mix gave the layer as it was.
  const std::string caption = StepCaption(TStep::Pixels, mixed);
  ie::TIEBitmap before;
  before.Assign(current->Bitmap());
  KeepStep(TStep::Pixels);
  Finally forget([&] { ForgetStepIfNoChange(caption, mixed, &before); });
  const int32_t m = ColorMixDial->Value();
  const ie::TRGB colour = ie::IEColorToRGB(OvalButton1->SelectionColor());
  // 1. The mix starts from the layer as shown, its last stroke too (not
  // from the restore base, which the stroke's press took). A dial session
  // still open is left out, as the mix has always left the dials' change
  // out: the dials go on describing the change from where they started.
  // A mix right after a mix of the same layer, nothing changed between,
  // starts where that one started: mixes replace each other, never pile up.
  if (dialOpen) {
    const int32_t at = viewProc->GetUndoCaptions(0) == caption ? 1 : 0;
    if (viewProc->UndoCount() > at && viewProc->GetUndoCaptions(at) == dialCaption) viewProc->UndoAt(at, false);
  }
  if (!fMixBase) fMixBase = std::make_unique<ie::TIEBitmap>();
  if (!fMixResult) fMixResult = std::make_unique<ie::TIEBitmap>();
  if (fMixLayer == mixed && SamePicture(current->Bitmap(), fMixResult.get()))
    current->Bitmap()->Assign(fMixBase.get());
  else
    fMixBase->Assign(current->Bitmap());
  fMixLayer = -1;
  Finally keepResult([&] {
    fMixResult->Assign(current->Bitmap());
    fMixLayer = mixed;
  });
  Image1->Update();
  // 2., 3. The flat colour image, the size of what it is mixed into.
  int32_t w = 0, h = 0;
  if (S.LACO) {
    w = Image1->IEBitmap()->Width();
    h = Image1->IEBitmap()->Height();
    Image1->CopySelectionToIEBitmap(IEV_HairColor->IEBitmap(), true);
    IEV_HairColor->Update();
  } else {
    w = Image1->Layer(1)->Width();
    h = Image1->Layer(1)->Height();
    // The style layer with its size and place.
    IEV_HairColor->Layer(0)->Assign(Image1->Layer(1));
    IEV_HairColor->Update();
  }
  if (w <= 0 || h <= 0) return;
  MarkWork();
  ie::TIEBitmap* flat = IEV_ColorMix->IEBitmap();
  flat->Allocate(w, h, ie::ie24RGB);
  flat->Fill(static_cast<double>(ie::IERGBToColor(colour)));
  IEV_ColorMix->Update();
  // 4. The mix: the hair keeps 100 - m per cent of its value.
  auto* mixer = dynamic_cast<ie::TRedarAzProc*>(IEV_HairColor->Proc());
  if (mixer == nullptr) return;
  mixer->SetAutoUndo(false);
  mixer->MergeIEBitmap(flat, 100 - m);
  IEV_HairColor->Update();
  // 5. Back into the main view.
  if (S.LACO) {
    IEV_HairColor->SetLegacyBitmap(true);
    Image1->SetLegacyBitmap(true);
    IEV_HairColor->CopyToPolygon(Image1->Bitmap(), Image1->PolySelPoints(), Image1->PolySelCount(), TPoint{0, 0});
    IEV_HairColor->SetLegacyBitmap(false);
    Image1->SetLegacyBitmap(false);
    Image1->Update();
  } else {
    Image1->SetLayersCurrent(1);
    Image1->Layer(1)->Assign(IEV_HairColor->Layer(0));
    Image1->Update();
    // The ground around the hair, tinted by the mix, is made transparent again.
    if (viewProc != nullptr) {
      TNoAutoUndo off(viewProc);
      viewProc->CastColor(0, 0, ie::IECreateRGB(255, 255, 255), 1);
      viewProc->SetTransparentColors(ie::IECreateRGB(250, 250, 250), ie::IECreateRGB(255, 255, 255), 0);
    }
    Image1->Update();
  }
}

void TF_HAIR::BT_UPDTHAIRClick(TObject*) {
  if (Image1->LayersCount() < 2 || Image1->LayersCurrent() != 1) return;
  IEV_HairOrig->IEBitmap()->Assign(Image1->Layer(1)->Bitmap());
  IEV_HairOrig->Update();
  EndDialSession();
}

void TF_HAIR::BitBtn1Click(TObject*) {
  ie::TIELayer* current = Image1->CurrentLayer();
  if (current == nullptr) return;
  EndDialSession();
  // Going back to the base is a step of its own (Ctrl+Z brings the work
  // back); when the layer is the base already nothing changes.
  if (!SamePicture(current->Bitmap(), CurrentBase()->IEBitmap())) {
    KeepStep(TStep::Pixels);
    current->Bitmap()->Assign(CurrentBase()->IEBitmap());
    StepTaken();
    MarkWork();
  }
  ZeroDials();
  Image1->Update();
}

void TF_HAIR::BitBtn2Click(TObject*) { Image1->SetVisibleSelection(!Image1->VisibleSelection()); }

}  // namespace hair
