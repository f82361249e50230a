// The main window's command handlers: the ones of this window, the side
// view tick, and the work-flow commands this build does not provide yet.
#include "app/controls/drawcombobox.h"
#include "app/controls/jantracker.h"
#include "app/controls/jvairbrush.h"
#include "app/dataroot.h"
#include "app/mainform.h"
#include "app/opcoes.h"
#include "app/side.h"
#include "app/sobre.h"
#include "app/windows.h"
#include "imaging/model/iebitmap.h"
#include "imaging/views/ielayer.h"
#include "imaging/views/redarazview.h"
#include "platform/core/files.h"
#include "platform/windowing/application.h"

namespace hair {

void TF_HAIR::Sair1Click(TObject*) { Close(); }

void TF_HAIR::FormCloseQuery(TObject*, bool& CanClose) { CanClose = !HasUnsavedWork() || AskToKeepWork(Label29); }

bool TF_HAIR::ResultShowsStyle() const {
  return Image1->LayersCount() >= 2 && (Image1->Layer(1)->Visible || fToolHidStyle);
}

bool TF_HAIR::HasUnsavedWork() const {
  // Read from the view, so a hide and a show back give the saved result
  // again, however the style was hidden or shown.
  return fUnsavedWork || (fKeptWithStyle && *fKeptWithStyle != ResultShowsStyle());
}

void TF_HAIR::WorkKept() {
  fUnsavedWork = false;
  fKeptWithStyle = ResultShowsStyle();
}

void TF_HAIR::WorkLetGo() {
  fUnsavedWork = false;
  fKeptWithStyle.reset();
}

bool TF_HAIR::AskToKeepWork(const TLabel* Question) {
  // The question and the save dialog under the normal pointer, whatever
  // the asking command shows; its own cursor comes back after them.
  struct Pointer {
    TCursor Was = Screen->Cursor();
    Pointer() { Screen->SetCursor(crDefault); }
    ~Pointer() { Screen->SetCursor(Was); }
  } pointer;
  switch (ShowLabel(Question, mtConfirmation, mbYesNoCancel)) {
    case mrYes:
      // Save As (or the gallery record "Record to Gallery" asked for); a
      // cancelled or failed save keeps the work, and what asked stops.
      Salvarcomo1Click(this);
      return !HasUnsavedWork();
    case mrNo: return true;
    default: return false;
  }
}

bool TF_HAIR::MayReplaceWork(TReplaced What) {
  if (!HasUnsavedWork()) return true;
  // Another style keeps the photo's work and the style's place and size.
  if (What == TReplaced::Style && !StyleHoldsWork()) return true;
  return AskToKeepWork(What == TReplaced::Photo ? Label30 : Label31);
}

bool TF_HAIR::StyleHoldsWork() const {
  if (Image1->LayersCount() < 2) return false;
  return !fLaidStyle || !SamePicture(Image1->Layer(1)->Bitmap(), fLaidStyle.get());
}

void TF_HAIR::KeepLaidStyle() {
  if (Image1->LayersCount() < 2) {
    fLaidStyle.reset();
    return;
  }
  if (!fLaidStyle) fLaidStyle = std::make_unique<ie::TIEBitmap>();
  fLaidStyle->Assign(Image1->Layer(1)->Bitmap());
}

void TF_HAIR::BT_SAIRClick(TObject*) { Sair1->Click(); }

void TF_HAIR::SobreoPrograma1Click(TObject*) {
  if (AboutWindow() != nullptr) AboutWindow()->ShowModal();
}

void TF_HAIR::Opcoes1Click(TObject*) {
  if (PreferencesWindow() != nullptr) PreferencesWindow()->ShowModal();
}

void TF_HAIR::Fechar1Click(TObject*) {
  if (!MayReplaceWork(TReplaced::Photo)) return;
  Image1->Clear();
  HABILITAMENU(false);
  WorkLetGo();
}

// The main window has no child windows to arrange.
void TF_HAIR::ArranjarIcones1Click(TObject*) {}

// Ctrl+Z takes back the last step kept (a stroke, a recolour, a move ...);
// "Original Hairstyle" is the button's.
void TF_HAIR::Desfazer1Click(TObject*) { TakeBackStep(); }

// Ctrl+Y brings back the step Ctrl+Z took back last.
void TF_HAIR::Redo1Click(TObject*) { BringBackStep(); }

void TF_HAIR::LineWidthComboBox1Click(TObject*) { AirBrush->SetSize(LineWidthComboBox1->LineWidth()); }

void TF_HAIR::janTracker2ChangedValue(TObject*, int32_t) { AirBrush->SetIntensity(SprayDial->Value()); }

void TF_HAIR::janTracker2Change(TObject*) { AirBrush->SetIntensity(SprayDial->Value()); }

void TF_HAIR::LsDirTreeCombo281PathChange(TObject*) { RefrescaFotos(); }

// Lists the photos of a folder the user picks (a camera's card, for
// example): the strip shows that folder from now on.
void TF_HAIR::BT_FOTOSDIRClick(TObject*) {
  const auto dir = UIServices().BrowseForFolder("Choose a camera folder to display the photos.",
                                                ExtractFileDir(OpenDialogFileName));
  if (!dir) return;
  ShowMessage(*dir);
  OpenDialogFileName = IncludeTrailingPathDelimiter(*dir) + ExtractFileName(OpenDialogFileName);
  RefrescaFotos();
}

void TF_HAIR::CHECK_SIDEClick(TObject*) {
  if (Image1->LayersCount() == 1) return;
  TF_SIDE* side = SideWindow();
  if (!CHECK_SIDE->Checked()) {
    if (side != nullptr) side->Hide();
    return;
  }
  if (S.HAIR != "Styles6") {
    ShowLabel(Label25, mtWarning, {mbOK});
    return;
  }
  if (side == nullptr) return;
  const std::string type = CurrentType();
  const std::string file = DataPath(S.DIRE, "Styles6b/" + type + "/" + S.ARQ2 + ".JPG");
  if (!FileExists(file)) {
    ShowLabel(Label1, mtError, {mbOK});
    return;
  }
  side->ShowPicture(type + ": " + S.ARQ2, file);
}

}  // namespace hair
