/*
 * Builds the folder-name dialog in code and records its outcome in two public fields. OK sets
 * Confirmed and copies the text to NewFolder, while Cancel clears Confirmed and leaves NewFolder
 * as it was. The buttons also carry modal results.
 */
#include "app/criafolder.h"

#include "platform/services/buttons.h"
#include "platform/services/stdctrls.h"

namespace hair {

TF_FOLDER::TF_FOLDER(TComponent* AOwner) : TForm(AOwner) {
  SetName("F_FOLDER");
  SetCaption("New Gallery Folder");
  SetBorderStyle(bsDialog);
  SetPosition(poOwnerFormCenter);
  SetClientWidth(260);
  SetClientHeight(110);
  // The controls are created with the form as owner, which frees them, so the pointers must not be
  // deleted separately.
  Label1 = new TLabel(this);
  Label1->SetParent(this);
  Label1->SetBounds(12, 12, 200, 16);
  Label1->SetCaption("New Folder Name:");
  Edit1 = new TEdit(this);
  Edit1->SetName("Edit1");
  Edit1->SetParent(this);
  Edit1->SetBounds(12, 32, 236, 21);
  Edit1->SetText("");
  BitBtn1 = new TBitBtn(this);
  BitBtn1->SetName("BitBtn1");
  BitBtn1->SetParent(this);
  BitBtn1->SetBounds(60, 70, 80, 27);
  BitBtn1->SetCaption("OK");
  BitBtn1->SetDefault(true);
  BitBtn1->SetModalResult(mrOk);
  BitBtn1->OnClick = [this](TObject* s) { BitBtn1Click(s); };
  BitBtn2 = new TBitBtn(this);
  BitBtn2->SetName("BitBtn2");
  BitBtn2->SetParent(this);
  BitBtn2->SetBounds(150, 70, 80, 27);
  BitBtn2->SetCaption("Cancel");
  BitBtn2->SetCancel(true);
  BitBtn2->SetModalResult(mrCancel);
  BitBtn2->OnClick = [this](TObject* s) { BitBtn2Click(s); };
  OnActivate = [this](TObject* s) { FormActivate(s); };
}

// Focus is set on activation because the form is not yet on screen while the constructor runs.
void TF_FOLDER::FormActivate(TObject*) { Edit1->SetFocus(); }

void TF_FOLDER::BitBtn1Click(TObject*) {
  Confirmed = true;
  // The text is taken as typed, without trimming or checks, so NewFolder can be empty although
  // Confirmed is true.
  NewFolder = Edit1->Text();
}

void TF_FOLDER::BitBtn2Click(TObject*) { Confirmed = false; }

}  // namespace hair
