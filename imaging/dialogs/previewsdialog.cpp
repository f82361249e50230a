#include "imaging/dialogs/previewsdialog.h"

#include "platform/core/exceptions.h"

namespace ie {

bool IEDoPreviewsOfMIO(TRedarAzMIO& MIO, int32_t Index, TPreviewParams Pages) {
  (void)MIO;
  (void)Index;
  (void)Pages;
  RaiseNotAvailable("The save-parameters preview dialog of a multi-image component");
}

}  // namespace ie
