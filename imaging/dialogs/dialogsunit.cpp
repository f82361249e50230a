/*
 * Connects the dialogs to the rest of the library: it hands over IEFillTranslatedWords as the
 * routine that stores translated words, then runs the installer of each dialog in turn.
 */
#include "imaging/dialogs/dialogsunit.h"

#include "imaging/dialogs/acquireform.h"
#include "imaging/dialogs/dialogwords.h"
#include "imaging/dialogs/iofiledialogs.h"
#include "imaging/dialogs/previewsdialog.h"
#include "imaging/dialogs/multiprintdialog.h"
#include "imaging/dialogs/printdialogs.h"
#include "imaging/dialogs/procpreviews.h"
#include "imaging/model/messages.h"

namespace ie {

void IERegisterDialogsUnits() {
  IERegisterDialogWords(IEFillTranslatedWords);
  IEInstallPreviewsDialog();
  IEInstallIOFileDialogs();
  IEInstallPrintDialogs();
  IEInstallMultiPrintDialog();
  IEInstallProcPreviewsDialog();
  IEInstallAcquireSourceDialog();
}

}  // namespace ie
