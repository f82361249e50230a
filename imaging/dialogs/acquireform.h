// TiexAcquireForm: the acquire-source dialog, a list of acquisition sources
// of every interface (TWAIN, WIA, camera cards), each entry drawn with the
// picture of its kind of device (scanner, camera, drive) and its name. The
// list's items are source strings (Name||Location||API||TYPE).
//
// IEInstallAcquireSourceDialog makes it the dialog of the acquisition front
// end's SelectSource (imaging/acquisition/acquireparams.h); without it the
// front end asks through the UI services' list choice.
#pragma once

#include <cstdint>
#include <string>

#include "imaging/model/messages.h"
#include "platform/services/buttons.h"
#include "platform/services/extctrls.h"
#include "platform/services/imglist.h"
#include "platform/services/stdctrls.h"
#include "platform/windowing/forms.h"

namespace ie {
using namespace plat;

class TiexAcquireForm : public TForm {
 public:
  explicit TiexAcquireForm(TComponent* AOwner);

  // The selected entry's source string; "" without a selection. Setting it
  // selects the equal entry, or none.
  std::string SelectedSource() const;
  void SetSelectedSource(const std::string& Value);
  // The caption, the prompt and the buttons in language l (words 151, 152,
  // 3 and 4).
  void SetLanguage(TMsgLanguage l);
  TMsgLanguage Language() const { return fLanguage; }

  void FormActivate(TObject* Sender);
  void FormResize(TObject* Sender);
  void lbxSourcesClick(TObject* Sender);
  void btnOKClick(TObject* Sender);
  void lbxSourcesDrawItem(TWinControl* Control, int32_t Index, const TRect& Rect, TOwnerDrawState State);

  TImage* Image1 = nullptr;
  TImageList* imlDevices = nullptr;
  TPanel* pnlButtons = nullptr;
  TBitBtn* btnOK = nullptr;
  TBitBtn* btnCancel = nullptr;
  TLabel* lblCaption = nullptr;
  TListBox* lbxSources = nullptr;

 protected:
  void Resize() override;

 private:
  TMsgLanguage fLanguage = msSystem;
};

// The picture of imlDevices for a source string: 0 scanner (and unknown
// devices), 1 camera, 2 drive; -1 (none) for a string that does not parse.
int16_t IEAcquireSourcePicture(const std::string& SourceStr);

// Makes the form the front end's acquire-source dialog.
void IEInstallAcquireSourceDialog();

}  // namespace ie
