// TF_SOBRE, the about window: the program's logo, its caption (kept only in
// scrambled form and unscrambled when the window is activated), and where to
// get support.
#pragma once

#include "platform/services/extctrls.h"
#include "platform/services/stdctrls.h"
#include "platform/windowing/forms.h"

namespace hair {

using namespace plat;

class TLbSpeedButton;

// The about window's caption as the scrambler wrote it.
extern const char kAboutCaptionScrambled[];

class TF_SOBRE : public TForm {
 public:
  explicit TF_SOBRE(TComponent* AOwner);

  void FormActivate(TObject* Sender);
  void LbSpeedButton1Click(TObject* Sender);
  void FormKeyDown(TObject* Sender, uint16_t& Key, TShiftState Shift);

  TPanel* Panel1 = nullptr;
  TImage* Image1 = nullptr;  // the logo
  TImage* Image2 = nullptr;  // a stretched, transparent picture
  TLbSpeedButton* LbSpeedButton1 = nullptr;
  TLabel* Label1 = nullptr;
  TLabel* Label2 = nullptr;  // the support board's name
  TLabel* Label3 = nullptr;  // its web address
};

}  // namespace hair
