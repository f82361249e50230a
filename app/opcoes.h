// TF_OPCOES, the preferences window: edits the settings file (thumbnail
// size, automatic display time, colour-mix level, make-up intensity, start
// collection and type). Save writes the file and sets the main window's
// dials at once; Reset asks, sets the reset values and saves; Cancel and
// Escape close it without writing.
#pragma once

#include <string>

#include "platform/services/buttons.h"
#include "platform/services/stdctrls.h"
#include "platform/windowing/forms.h"

namespace hair {

using namespace plat;

class TBMSpinEdit;
class TLbSpeedButton;

class TF_OPCOES : public TForm {
 public:
  explicit TF_OPCOES(TComponent* AOwner);

  void FormCreate(TObject* Sender);
  void BT_GRAVARClick(TObject* Sender);
  void BT_RESETClick(TObject* Sender);
  void LbSpeedButton1Click(TObject* Sender);
  void FormKeyDown(TObject* Sender, uint16_t& Key, TShiftState Shift);
  // The collection and type buttons' handler: takes the clicked button's hint.
  void StyleButtonClick(TObject* Sender);
  void TypeButtonClick(TObject* Sender);

  // The settings file under the main window's data root.
  std::string SettingsFileName() const;

  std::string BT_STY;   // the chosen start collection
  std::string BT_TYPE;  // the chosen start type

  TLabel *Label1 = nullptr, *Label2 = nullptr, *Label3 = nullptr, *Label6 = nullptr, *Label7 = nullptr;
  TBMSpinEdit *JvSpinEdit1 = nullptr, *jvSpinEdit2 = nullptr, *jvSpinEdit3 = nullptr, *jvSpinEdit4 = nullptr;
  TLbSpeedButton *BTS1 = nullptr, *BTS2 = nullptr, *BTS3 = nullptr, *BTS4 = nullptr, *BTS5 = nullptr,
                 *BTS6 = nullptr, *BTS7 = nullptr, *BTUS = nullptr;
  TSpeedButton *BTCC = nullptr, *BTCE = nullptr, *BTMC = nullptr, *BTME = nullptr, *BTLC = nullptr, *BTLE = nullptr,
               *BTFM = nullptr;
  TLbSpeedButton *BT_GRAVAR = nullptr, *BT_RESET = nullptr, *LbSpeedButton1 = nullptr;
};

}  // namespace hair
