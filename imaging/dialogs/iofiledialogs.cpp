#include "imaging/dialogs/iofiledialogs.h"

#include <memory>

#include "imaging/dialogs/opendialog.h"
#include "imaging/dialogs/savedialog.h"
#include "imaging/io/redarazio.h"

namespace ie {

namespace {

std::string RunFileDialog(TRedarAzIO& IO, const TIEFileDialogRequest& R, int32_t& SelectedFrame) {
  std::unique_ptr<TOpenRedarAzDialog> dlg;
  if (R.Save) {
    auto save = std::make_unique<TSaveRedarAzDialog>(&IO);
    save->SetAttachedRedarAzIO(&IO);
    save->SetShowAVI(false);
    dlg = std::move(save);
  } else {
    dlg = std::make_unique<TOpenRedarAzDialog>(&IO);
  }
  // The settings in this order: folder, name, animation, a resizable
  // dialog, the filter, the preview's border, the filter entry, resolution
  // handling, more filters, the language, the title.
  dlg->SetInitialDir(R.InitialDir);
  dlg->SetFileName(R.InitialFileName);
  dlg->SetAlwaysAnimate(R.AlwaysAnimate);
  TOpenOptions options = dlg->Options();
  options.Include(ofEnableSizing);
  dlg->SetOptions(options);
  if (!R.Filter.empty()) {
    dlg->SetAutoSetFilter(false);
    dlg->SetFilter(R.Filter);
  }
  dlg->SetPreviewBorderStyle(iepsSoftShadow);
  dlg->SetFilterIndex(R.FilterIndex);
  dlg->SetAutoAdjustDPI(IO.AutoAdjustDPI());
  dlg->SetFilteredAdjustDPI(IO.FilteredAdjustDPI());
  dlg->SetExtendedFilters(R.ExtendedFilters);
  dlg->SetMsgLanguage(IO.MsgLanguage());
  if (!R.Title.empty()) dlg->SetTitle(R.Title);
  if (!dlg->Execute()) return {};
  SelectedFrame = dlg->SelectedFrame();
  return dlg->FileName();
}

}  // namespace

void IEInstallIOFileDialogs() { IESetFileDialogHook(RunFileDialog); }

}  // namespace ie
