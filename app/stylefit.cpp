// The style over the photo: laying a numbered style of the current
// collection and type as layer 1, showing and hiding it, the move-and-resize
// mode whose zoom factors PERCW / PERCH come from the layer's shown size,
// and flipping the style as it is shown (its restore base with it).
//
// Layer 1 exists only while a style is shown over a photo; every use of it
// is guarded by the layer count, and the zoom factors are taken from it only
// while the style's stored size is known (no division by zero).
#include "app/controls/lbspeedbutton.h"
#include "app/dataroot.h"
#include "app/hourglass.h"
#include "app/mainform.h"
#include "app/side.h"
#include "app/windows.h"
#include "imaging/io/redarazio.h"
#include "imaging/processing/proc.h"
#include "imaging/routines/flip.h"
#include "imaging/views/imagegrid.h"
#include "imaging/views/redarazview.h"
#include "platform/core/files.h"
#include "platform/core/sysutils.h"
#include "platform/windowing/application.h"

namespace hair {

namespace {

// The view library's hand cursor.
constexpr TCursor kHandCursor = 1782;

bool HasStyleLayer(ie::TRedarAzView* V) { return V->LayersCount() >= 2; }

}  // namespace

std::string StyleNumberOfFile(const std::string& FileName) {
  const std::string name = ExtractFileName(FileName);
  if (name.size() >= 2 && name[1] == '.') return name.substr(0, 1);
  return name.size() > 4 ? name.substr(0, name.size() - 4) : std::string();
}

std::string TF_HAIR::FirstStyleFile() const {
  return IEMV_Styles->ImageCount() > 0 ? IEMV_Styles->ImageFileName(0) : std::string();
}

void TF_HAIR::ShowLaidStyleInList() {
  // (A choice made here is no user's.)
  fShowingKeptStyle = true;
  IEMV_Styles->Deselect();
  if (!S.ARQ2.empty() && !fLaidStyleFolder.empty())
    for (int32_t i = 0; i < IEMV_Styles->ImageCount(); ++i) {
      const std::string file = IEMV_Styles->ImageFileName(i);
      if (ExtractFilePath(file) == IncludeTrailingPathDelimiter(fLaidStyleFolder) && StyleNumberOfFile(file) == S.ARQ2) {
        IEMV_Styles->SetSelectedImage(i);
        break;
      }
    }
  fShowingKeptStyle = false;
}

void TF_HAIR::IEMV_StylesImageSelect(TObject*, int32_t) {
  if (fShowingKeptStyle) return;
  if (Image1->LayersCount() == 1) {
    ShowLabel(Label4, mtInformation, {mbOK});
    return;
  }
  const int32_t idx = IEMV_Styles->SelectedImage();
  if (idx < 0) return;
  if (!MayReplaceWork(TReplaced::Style)) {
    // The list shows the style that stays.
    ShowLaidStyleInList();
    return;
  }
  ApplyHairstyle(IEMV_Styles->ImageFileName(idx));
  MarkWork();
}

void TF_HAIR::ApplyHairstyle(const std::string& FileName) {
  // Whatever happens below, the commands follow what the view holds then
  // (a photo without a style disables the style's commands).
  struct Refresh {
    TF_HAIR* F;
    ~Refresh() { F->UpdateCommands(); }
  } refresh{this};
  if (SidePanelMaximized()) return;
  // No style in the list: the photo stays alone.
  const std::string number = StyleNumberOfFile(FileName);
  if (number.empty()) return;
  const std::string type = CurrentType();
  // The number is looked up in the current collection and type.
  const std::string file = DataPath(S.DIRE, S.HAIR + "/" + type + "/" + number + ".PNG");
  // Read first: a style that is missing or not a PNG leaves the layer as it
  // was.
  ie::TIEBitmap style;
  int32_t storedW = 0, storedH = 0;
  std::string why;
  try {
    auto io = ie::TRedarAzIO::CreateFromBitmap(&style);
    io->LoadFromFilePNG(file);
    if (io->Aborting()) why = io->LoadError();
    if (!io->Aborting() && style.Width() > 0 && style.Height() > 0) {
      storedW = io->Params().Width();
      storedH = io->Params().Height();
      if (storedW <= 0 || storedH <= 0) {
        storedW = style.Width();
        storedH = style.Height();
      }
    }
  } catch (const std::exception& e) {
    storedW = storedH = 0;
    why = e.what();
  }
  if (storedW <= 0 || storedH <= 0) {
    // The message says why: a style that is not there, not a PNG, or a
    // disk that failed.
    MessageDlg(Label27->Caption() + file + (why.empty() ? std::string() : " (" + why + ")"), mtError, {mbOK});
    return;
  }
  S.ARQ2 = number;
  fLaidStyleFolder = DataPath(S.DIRE, S.HAIR + "/" + type);

  if (HasStyleLayer(Image1) && !Image1->Layer(1)->Visible) Inserir1Click(this);
  if (Image1->LayersCount() == 1) Image1->LayersAdd();
  Image1->SetLayersCurrent(1);
  ie::TIELayer* layer = Image1->Layer(1);
  // The steps kept of the style before (its strokes, colours, moves) do
  // not fit this one, nor do the dials: they start at 0 on a new style.
  ForgetStyleSteps();
  ZeroDials();
  layer->Bitmap()->Assign(&style);
  lbW->SetTag(storedW);
  lbH->SetTag(storedH);
  // The shown size, rounded half to even; never below one pixel.
  layer->ResizedWidth = static_cast<int32_t>(std::max<int64_t>(1, Round(storedW * S.PERCW)));
  layer->ResizedHeight = static_cast<int32_t>(std::max<int64_t>(1, Round(storedH * S.PERCH)));
  Image1->Update();

  SetCaption(S.CAP + " - " + S.HAIR + " - " + type + ": " + S.ARQ2);

  // The side view belongs to collection "Styles6".
  if (S.HAIR != "Styles6") {
    CHECK_SIDE->SetChecked(false);
  } else {
    const std::string side = DataPath(S.DIRE, "Styles6b/" + type + "/" + S.ARQ2 + ".JPG");
    if (FileExists(side)) {
      CHECK_SIDE->SetChecked(true);
      if (SideWindow() != nullptr) SideWindow()->ShowPicture(type + ": " + S.ARQ2, side);
    }
  }

  IEV_HairOrig->IEBitmap()->Assign(layer->Bitmap());
  IEV_HairOrig->Update();
  layer->VisibleBox = false;
  KeepLaidStyle();
  // The list shows the style laid, whoever laid it (Open, the strip, a
  // click in the list).
  ShowLaidStyleInList();
}

void TF_HAIR::Inserir1Click(TObject*) {
  if (!HasStyleLayer(Image1)) return;
  fToolHidStyle = false;
  Image1->Layer(0)->Locked = true;
  ie::TIELayer* style = Image1->Layer(1);
  style->Locked = false;
  style->Visible = true;
  Image1->SetLayersCurrent(1);
  Image1->Update();
  if (S.StylesButton == "Styles6" && CHECK_SIDE->Checked() && SideWindow() != nullptr) SideWindow()->ShowBesideTheWork();
  BT_SCROLL->Click();
}

void TF_HAIR::ApagarCabelo1Click(TObject*) {
  if (!HasStyleLayer(Image1)) return;
  // Hidden by the user's choice, not by a tool.
  fToolHidStyle = false;
  ie::TIELayer* style = Image1->Layer(1);
  style->Visible = false;
  Image1->SetLayersCurrent(0);
  style->Locked = true;
  Image1->Layer(0)->Locked = false;
  Image1->DeSelect();
  Image1->Update();
  if (CHECK_SIDE->Checked() && SideWindow() != nullptr) SideWindow()->Close();
  FollowCurrentLayer();
}

void TF_HAIR::TakeZoomFromStyleLayer() {
  if (!HasStyleLayer(Image1) || lbW->Tag() <= 0 || lbH->Tag() <= 0) return;
  ie::TIELayer* style = Image1->Layer(1);
  S.PERCW = style->Width() * 100.0 / static_cast<double>(lbW->Tag()) / 100.0;
  S.PERCH = style->Height() * 100.0 / static_cast<double>(lbH->Tag()) / 100.0;
}

void TF_HAIR::BT_SCROLLClick(TObject*) {
  S.PINTA = S.GOTAS = S.CLONE = S.SMOOTH = S.SMUDGE = S.BALDE = S.SPRAY = false;
  // The automatic display ends here, whatever ends it: its button comes up.
  Timer1->SetEnabled(false);
  BT_AUTO->SetDown(false);
  BT_SCROLL->SetDown(true);
  if (Image1->Selected()) Image1->DeSelect();
  if (S.LACO) {
    Image1->DeSelect();
    if (HasStyleLayer(Image1) && Image1->LayersCurrent() == 1) Image1->Layer(1)->Visible = true;
    S.LACO = false;
  }
  // A tool that hid the style while in use gives it back.
  if (fToolHidStyle && HasStyleLayer(Image1)) Image1->Layer(1)->Visible = true;
  fToolHidStyle = false;
  Image1->SetMouseInteract({ie::miMoveLayers, ie::miResizeLayers});
  TakeZoomFromStyleLayer();
  Image1->SetViewCursor(kHandCursor);
  if (HasStyleLayer(Image1)) Image1->Layer(1)->VisibleBox = true;
  // The restore base of the layer the tools will work on.
  if (ie::TIELayer* current = Image1->CurrentLayer(); current != nullptr) {
    ie::TRedarAzView* base = HasStyleLayer(Image1) && Image1->LayersCurrent() == 1 ? IEV_HairOrig : IEV_FotoOrig;
    base->IEBitmap()->Assign(current->Bitmap());
    base->Update();
  }
  if (Image1->Layer(0) != nullptr) Image1->Layer(0)->Locked = false;
  Image1->Update();
  Screen->SetCursor(crDefault);
  FollowCurrentLayer();
}

void TF_HAIR::Flip1Click(TObject*) {
  if (!HasStyleLayer(Image1) || Image1->LayersCurrent() != 1) return;
  ScopedHourGlass hourglass;
  EndDialSession();
  // The style as shown is mirrored, its last strokes and colours with it;
  // its restore base is mirrored too, so "Original" and the colour mix keep
  // the side it now faces.
  KeepStep(TStep::Flip);
  ie::IEFlipBitmap(Image1->Layer(1)->Bitmap(), ie::fdHorizontal);
  ie::IEFlipBitmap(IEV_HairOrig->IEBitmap(), ie::fdHorizontal);
  IEV_HairOrig->Update();
  Image1->Update();
  StepTaken();
  MarkWork();
}

}  // namespace hair
