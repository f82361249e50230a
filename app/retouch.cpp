// The retouch tools: choosing a tool (flags, cursor, the view's mouse mode)
// and the strokes made with the mouse on the main view: the haircut pen,
// eyedropper, paint bucket, blur, smudge, clone, make-up spray, the lasso
// and rectangle selections, crop, and Escape under the lasso.
//
// Strokes draw straight onto the current layer's bitmap through its platform
// canvas (no anti-aliasing; the alpha channel is left alone). Each press
// keeps a copy of the current layer as its restore base, so "Original
// Hairstyle" takes back the last stroke, and keeps the step Ctrl+Z takes
// back (steps.cpp): the layer's pixels, or in the move mode the layers'
// places; the release forgets it when nothing changed. Points are mapped
// from the view to the layer's bitmap through the layer's own conversion,
// which takes the view's zoom and the layer's place into account.
#include <algorithm>

#include "app/controls/colorpickerbutton.h"
#include "app/controls/drawcombobox.h"
#include "app/controls/jantracker.h"
#include "app/controls/jvairbrush.h"
#include "app/controls/lbspeedbutton.h"
#include "app/mainform.h"
#include "imaging/model/iebitmap.h"
#include "imaging/processing/proc.h"
#include "imaging/routines/pixelhelpers.h"
#include "imaging/views/ielayer.h"
#include "imaging/views/redarazview.h"
#include "platform/core/finally.h"
#include "platform/core/sysutils.h"
#include "platform/graphics/canvas.h"
#include "platform/windowing/cursors.h"

namespace hair {

namespace {

constexpr TCursor kLassoCursor = 1785;
constexpr int32_t kBucketTolerance = 20;
constexpr int32_t kBrushIntensity = 15;

// The spray's colour: the air brush takes pure white for the ground of its
// dab and paints nothing in it, so white (the picker's colour at start)
// sprays as the white next to it, (254, 254, 254).
TColor SprayColour(TColor Picked) {
  const uint32_t rgb = ColorToRGB(Picked) & 0xFFFFFF;
  return rgb == 0xFFFFFF ? static_cast<TColor>(0xFEFEFE) : Picked;
}

}  // namespace

// ---------------------------------------------------------------------------
// Choosing a tool

void TF_HAIR::BT_DRAWClick(TObject*) {
  BT_SCROLLClick(this);
  BT_DRAW->SetDown(true);
  Image1->SetViewCursor(2);
  Image1->Update();
  S.PINTA = true;
  Image1->SetMouseInteract({});
}

void TF_HAIR::ContaGotas1Click(TObject*) {
  if (!S.LACO) BT_SCROLLClick(this);
  BT_CONTAGOTAS->SetDown(true);
  Image1->SetViewCursor(10);
  S.GOTAS = true;
  if (!jvPageControl1->Visible()) jvPageControl1->SetVisible(true);
  jvPageControl1->SetActivePage(TabSheet3);
  if (!S.LACO) Image1->SetMouseInteract({});
}

void TF_HAIR::Balde1Click(TObject*) {
  if (!S.LACO) BT_SCROLLClick(this);
  // The bucket has no toolbar button: none shows pressed, the move mode's
  // least of all (a click fills, it moves nothing).
  if (!S.LACO) BT_SCROLL->SetDown(false);
  Image1->SetViewCursor(3);
  S.BALDE = true;
  jvPageControl1->SetActivePage(TabSheet3);
  if (!S.LACO) Image1->SetMouseInteract({});
}

void TF_HAIR::Manchar1Click(TObject*) {
  BT_SCROLLClick(this);
  BT_BLUR->SetDown(true);
  Image1->SetViewCursor(4);
  S.SMOOTH = true;
  Image1->SetMouseInteract({});
}

void TF_HAIR::RetoqSmudgeClick(TObject*) {
  BT_SCROLLClick(this);
  BT_SMUDGE->SetDown(true);
  Image1->SetViewCursor(6);
  S.QUAL2 = 1;
  S.SMUDGE = true;
  Image1->SetMouseInteract({});
}

void TF_HAIR::RetoqCloneClick(TObject*) {
  BT_SCROLLClick(this);
  BT_CLONE->SetDown(true);
  Image1->SetViewCursor(5);
  S.CLONE = true;
  Image1->SetMouseInteract({});
}

void TF_HAIR::Maquiagem1Click(TObject*) {
  BT_SCROLLClick(this);
  Image1->SetViewCursor(11);
  BT_SPRAY->SetDown(true);
  S.SPRAY = true;
  jvPageControl1->SetActivePage(TabSheet3);
  Image1->SetMouseInteract({});
}

void TF_HAIR::BT_SPRAYClick(TObject* Sender) { Maquiagem1Click(Sender); }
void TF_HAIR::BT_CONTAGOTASClick(TObject* Sender) { ContaGotas1Click(Sender); }
void TF_HAIR::BT_BLURClick(TObject* Sender) { Manchar1Click(Sender); }
void TF_HAIR::BT_SMUDGEClick(TObject* Sender) { RetoqSmudgeClick(Sender); }
void TF_HAIR::BT_CLONEClick(TObject* Sender) { RetoqCloneClick(Sender); }

void TF_HAIR::BT_LACOClick(TObject*) {
  BT_SCROLLClick(this);
  BT_LACO->SetDown(true);
  S.LACO = true;
  const bool shown = Image1->LayersCount() >= 2 && Image1->Layer(1)->Visible;
  ApagarCabelo1Click(this);
  fToolHidStyle = shown;
  Image1->SetMouseInteract({ie::miSelectLasso});
  Image1->SetViewCursor(kLassoCursor);
  Image1->SetVisibleSelection(true);
  Image1->Update();
  FollowCurrentLayer();
}

void TF_HAIR::BT_SQUAREClick(TObject*) {
  BT_SCROLLClick(this);
  BT_SQUARE->SetDown(true);
  // The style is hidden while the rectangle is in use (the move mode shows
  // it again).
  if (Image1->LayersCount() >= 2 && Image1->Layer(1)->Visible) {
    Image1->Layer(1)->Visible = false;
    fToolHidStyle = true;
  }
  if (Image1->Layer(0) != nullptr) Image1->Layer(0)->Locked = false;
  Image1->SetLayersCurrent(0);
  Image1->SetMouseInteract({ie::miSelect});
  Image1->SetViewCursor(crCross);
  Image1->SetVisibleSelection(true);
  Image1->Update();
  FollowCurrentLayer();
}

void TF_HAIR::BT_CROPClick(TObject*) {
  if (!Image1->Selected() || S.LACO) {
    ShowLabel(Label11, mtInformation, {mbOK});
    return;
  }
  auto* proc = dynamic_cast<ie::TRedarAzProc*>(Image1->Proc());
  ie::TIELayer* cropped = Image1->CurrentLayer();
  if (proc == nullptr || cropped == nullptr) return;
  const ie::TIERectangle r = Image1->GetSelectedRect();
  if (r.width <= 0 || r.height <= 0) return;
  EndDialSession();
  // The cropped layer's pixels and every layer's place (the style moves).
  KeepStep(TStep::Crop);
  // Where the rectangle's corner is shown: the view's point that the
  // layer's first pixel takes after the crop.
  ie::TIEBitmap* bmp = cropped->Bitmap();
  const double sx = bmp->Width() > 0 ? static_cast<double>(cropped->Width()) / bmp->Width() : 1.0;
  const double sy = bmp->Height() > 0 ? static_cast<double>(cropped->Height()) / bmp->Height() : 1.0;
  const int32_t dx = static_cast<int32_t>(Round(r.x * sx)), dy = static_cast<int32_t>(Round(r.y * sy));
  // Crop takes the inclusive corners of the selection.
  {
    TNoAutoUndo off(proc);
    proc->Crop(r.x, r.y, r.x + r.width - 1, r.y + r.height - 1);
  }
  // A layer shown at a size of its own keeps its scale.
  if (cropped->ResizedWidth > 0) cropped->ResizedWidth = static_cast<int32_t>(std::max<int64_t>(1, Round(r.width * sx)));
  if (cropped->ResizedHeight > 0)
    cropped->ResizedHeight = static_cast<int32_t>(std::max<int64_t>(1, Round(r.height * sy)));
  // The photo's kept part now starts at the photo's corner: the style,
  // placed on the head, moves with it, on screen and in every result.
  if (Image1->LayersCount() >= 2 && cropped == Image1->Layer(0)) {
    Image1->Layer(1)->PosX -= dx;
    Image1->Layer(1)->PosY -= dy;
  }
  Image1->Update();
  StepTaken();
  const int32_t croppedIndex = Image1->LayersCurrent();
  // The style shows again and is the current layer, as in the move mode
  // after "Show Hairstyle": flip and the colour dials act on it (the photo
  // stayed current after the rectangle, and they did nothing).
  Image1->DeSelect();
  if (Image1->LayersCount() >= 2) {
    Image1->Layer(1)->Visible = true;
    Image1->SetLayersCurrent(1);
  }
  BT_SCROLLClick(this);
  // The cropped layer becomes its own restore base (the photo's when the
  // photo was cropped, never the style's).
  if (ie::TIELayer* layer = Image1->Layer(croppedIndex); layer != nullptr) {
    BaseOf(croppedIndex)->IEBitmap()->Assign(layer->Bitmap());
    BaseOf(croppedIndex)->Update();
  }
  MarkWork();
}

// ---------------------------------------------------------------------------
// Strokes

void TF_HAIR::Image1MouseDown(TObject*, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  // A press whose release never came.
  ResolvePressStep();
  // In the move mode the photo stays where it is (a press beside the style
  // may make it the current layer, but never drags it); the tools unlock it.
  const bool moveMode = Image1->MouseInteract().Contains(ie::miMoveLayers);
  if (Image1->Layer(0) != nullptr) Image1->Layer(0)->Locked = moveMode && Image1->LayersCount() >= 2;
  if (Image1->LayersCount() >= 2) {
    Image1->Layer(1)->Locked = false;
    const ie::TIELayer* style = Image1->Layer(1);
    fStyleAtPress = {style->PosX, style->PosY, style->Width(), style->Height()};
  }
  Image1->SetForceALTkey(Image1->LayersCurrent() == 0);
  ie::TIELayer* current = Image1->CurrentLayer();
  if (current == nullptr) return;
  current->VisibleBox = !current->VisibleBox;
  if (Image1->LayersCount() != 2) return;
  S.PINTANDO = true;
  // A dial session goes on after a press that changes nothing (a click on
  // the style); a stroke or a move ends it at the release, and a press of
  // the lasso or the rectangle here, as the area the dials work on changes.
  if (S.LACO || Image1->MouseInteract().Contains(ie::miSelect)) EndDialSession();
  // A stroke or a new selection: the next colour mix starts from the layer.
  fMixLayer = -1;
  CurrentBase()->IEBitmap()->Assign(current->Bitmap());
  CurrentBase()->Update();
  // The step the press may make: a drag or resize of the style in the move
  // mode, else a stroke (or the bucket) on the current layer.
  KeepStep(moveMode ? TStep::Move : TStep::Pixels);
  fPressStep = StepCaption(moveMode ? TStep::Move : TStep::Pixels, moveMode ? -1 : Image1->LayersCurrent());
  fPressLayer = Image1->LayersCurrent();
  S.BX = current->ConvXScr2Bmp(X);
  S.BY = current->ConvYScr2Bmp(Y);
  ie::TIEBitmap* bmp = current->Bitmap();
  if (S.BX < 0 || S.BY < 0 || S.BX >= bmp->Width() || S.BY >= bmp->Height()) return;
  if (Button == mbRight) {
    if (S.BALDE) OvalButton1->SetSelectionColor(ie::IERGBToColor(bmp->GetPixels(S.BX, S.BY)));
    if (S.CLONE) S.Target = TPoint{S.BX, S.BY};
    if (S.LACO) Image1->DeSelect();
    if (S.SMUDGE) {
      static constexpr TCursor kCursors[] = {6, 9, 7, 8};
      S.QUAL2 = static_cast<uint8_t>(S.QUAL2 >= 1 && S.QUAL2 <= 3 ? S.QUAL2 + 1 : 1);
      Image1->SetViewCursor(kCursors[S.QUAL2 - 1]);
    }
  } else if (S.LACO) {
    Image1->SetMouseInteract({Shift.Contains(ssCtrl) ? ie::miSelectMagicWand : ie::miSelectLasso});
    Image1->SetVisibleSelection(true);
  } else {
    const TColor picked = ie::IERGBToColor(bmp->GetPixels(S.BX, S.BY));
    TCanvas* canvas = bmp->Canvas();
    canvas->Pen()->SetWidth(LineWidthComboBox1->LineWidth());
    canvas->Pen()->SetColor(S.PINTA ? clWhite : OvalButton1->SelectionColor());
    canvas->MoveTo(S.BX, S.BY);
    if (S.CLONE) S.Origin = TPoint{S.BX, S.BY};
    if (S.GOTAS) {
      // The picked colour feeds the spray and the colour mix.
      canvas->Pen()->SetColor(picked);
      OvalButton1->SetSelectionColor(picked);
    }
    if (S.BALDE) {
      if (auto* proc = dynamic_cast<ie::TRedarAzProc*>(Image1->Proc()); proc != nullptr) {
        // The press kept the step.
        TNoAutoUndo off(proc);
        proc->CastColor(S.BX, S.BY, ie::IEColorToRGB(OvalButton1->SelectionColor()), kBucketTolerance);
      }
      MarkWork();
    }
  }
  Image1->Update();
}

void TF_HAIR::Image1MouseMove(TObject*, TShiftState Shift, int32_t X, int32_t Y) {
  if (Image1->LayersCount() != 2) return;
  ie::TIELayer* current = Image1->CurrentLayer();
  if (current == nullptr) return;
  ie::TIEBitmap* bmp = current->Bitmap();
  const int32_t x = current->ConvXScr2Bmp(X), y = current->ConvYScr2Bmp(Y);
  if (x < 0 || y < 0 || x >= bmp->Width() || y >= bmp->Height()) return;
  const int32_t LW = LineWidthComboBox1->LineWidth();
  const bool left = Shift.Contains(ssLeft);
  if (!(S.PINTANDO && (S.CLONE || S.PINTA || S.SPRAY || S.SMOOTH)) && !(S.SMUDGE && left)) return;
  MarkWork();
  TCanvas* canvas = bmp->Canvas();
  if (S.CLONE && S.PINTANDO) {
    const int32_t dx = S.Origin.X - S.Target.X, dy = S.Origin.Y - S.Target.Y;
    canvas->SetCopyMode(cmSrcCopy);
    canvas->CopyRect(TRect{x, y, x + LW, y + LW}, canvas, TRect{x - dx, y - dy, x - dx + LW, y - dy + LW});
  }
  if (S.PINTA && S.PINTANDO) {
    canvas->LineTo(x, y);
    // Near-white pixels go with the white line: only on the style layer,
    // never on the photo.
    if (Image1->Layer(1)->Visible && Image1->LayersCurrent() == 1) {
      if (auto* proc = dynamic_cast<ie::TRedarAzProc*>(Image1->Proc()); proc != nullptr) {
        TNoAutoUndo off(proc);
        proc->SetTransparentColors(ie::IECreateRGB(250, 250, 250), ie::IECreateRGB(255, 255, 255), 0);
      }
    }
  }
  if (S.SPRAY && S.PINTANDO && SprayDial->Value() > 0) {
    AirBrush->SetIntensity(SprayDial->Value());
    AirBrush->SetSize(LW);
    AirBrush->SetColor(SprayColour(OvalButton1->SelectionColor()));
    AirBrush->Draw(canvas, x, y);
    Image1->Update();
  }
  if ((S.SMOOTH && S.PINTANDO) || (S.SMUDGE && left)) {
    AirBrush->SetIntensity(kBrushIntensity);
    AirBrush->SetSize(LW);
    AirBrush->SetColor(canvas->Pixels(x, y));
    AirBrush->Draw(canvas, x, y);
  }
  Image1->Update();
}

void TF_HAIR::Image1MouseUp(TObject*, TMouseButton, TShiftState, int32_t, int32_t) {
  // The press may have made the other layer current.
  Finally follow([this] { FollowCurrentLayer(); });
  if (Image1->LayersCount() != 2) return;
  S.PINTANDO = false;
  ResolvePressStep();
  // A style dragged or resized by the mouse is work too.
  const ie::TIELayer* style = Image1->Layer(1);
  if (fStyleAtPress != std::array<int32_t, 4>{style->PosX, style->PosY, style->Width(), style->Height()}) MarkWork();
  if (S.LACO) {
    jvPageControl1->SetActivePage(TabSheet3);
    jvPageControl1Change(jvPageControl1);
    if (ie::TIELayer* current = Image1->CurrentLayer(); current != nullptr) {
      CurrentBase()->IEBitmap()->Assign(current->Bitmap());
      CurrentBase()->Update();
    }
  }
  TakeZoomFromStyleLayer();
}

void TF_HAIR::Image1KeyDown(TObject*, uint16_t& Key, TShiftState) {
  if (!S.LACO || Key != 27) return;
  if (auto* proc = dynamic_cast<ie::TRedarAzProc*>(Image1->Proc()); proc != nullptr) {
    EndDialSession();
    const int32_t layer = Image1->LayersCurrent();
    ie::TIEBitmap before;
    if (Image1->CurrentLayer() != nullptr) before.Assign(Image1->CurrentLayer()->Bitmap());
    KeepStep(TStep::Pixels);
    {
      TNoAutoUndo off(proc);
      proc->IntensityRGBAll(255, 255, 255);
    }
    ForgetStepIfNoChange(StepCaption(TStep::Pixels, layer), layer, &before);
    Image1->Update();
    MarkWork();
  }
}

}  // namespace hair
