// TF_FOLDER, the new-folder dialog of the gallery: the name of a person's
// folder, confirmed with OK or dropped with Cancel.
#pragma once

#include "platform/windowing/forms.h"

namespace plat {
class TEdit;
class TBitBtn;
class TLabel;
}  // namespace plat

namespace hair {

using namespace plat;

class TF_FOLDER : public TForm {
 public:
  explicit TF_FOLDER(TComponent* AOwner);

  void FormActivate(TObject* Sender);
  void BitBtn1Click(TObject* Sender);
  void BitBtn2Click(TObject* Sender);

  TLabel* Label1 = nullptr;
  TEdit* Edit1 = nullptr;
  TBitBtn *BitBtn1 = nullptr, *BitBtn2 = nullptr;
  // Set by OK only: the dialog closed by its frame or Escape confirms nothing.
  bool Confirmed = false;
  std::string NewFolder;
};

}  // namespace hair
