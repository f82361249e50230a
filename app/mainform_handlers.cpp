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
#include "imaging/processing/proc.h"
#include "imaging/views/redarazview.h"
#include "platform/core/files.h"

namespace hair {

void TF_HAIR::Sair1Click(TObject*) { Close(); }

void TF_HAIR::FormCloseQuery(TObject*, bool& CanClose) {
  CanClose = true;
  if (!fUnsavedWork) return;
  switch (ShowLabel(Label29, mtConfirmation, mbYesNoCancel)) {
    case mrYes:
      // Save As (or the gallery record "Record to Gallery" asked for); a
      // cancelled or failed save keeps the window and the work.
      Salvarcomo1Click(this);
      CanClose = !fUnsavedWork;
      break;
    case mrNo: break;
    default: CanClose = false; break;
  }
}

void TF_HAIR::BT_SAIRClick(TObject*) { Sair1->Click(); }

void TF_HAIR::SobreoPrograma1Click(TObject*) {
  if (AboutWindow() != nullptr) AboutWindow()->ShowModal();
}

void TF_HAIR::Opcoes1Click(TObject*) {
  if (PreferencesWindow() != nullptr) PreferencesWindow()->ShowModal();
}

void TF_HAIR::Fechar1Click(TObject*) {
  Image1->Clear();
  HABILITAMENU(false);
}

// The main window has no child windows to arrange.
void TF_HAIR::ArranjarIcones1Click(TObject*) {}

// Ctrl+Z takes back the last step kept (a stroke, a recolour, a move ...);
// "Original Hairstyle" is the button's.
void TF_HAIR::Desfazer1Click(TObject*) { TakeBackStep(); }

void TF_HAIR::Redo1Click(TObject*) {
  auto* proc = dynamic_cast<ie::TRedarAzProc*>(Image1->Proc());
  if (proc == nullptr) return;
  proc->SaveUndo(ie::ieuImage);
  proc->Redo();
  proc->ClearAllRedo();
}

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
