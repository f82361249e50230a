// The property page of a capture device: a generic page built from the
// device's own list of controls (brightness, contrast, menus of modes,
// buttons), shown modally by a replaceable dialog (the built-in form, or a
// test's script).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/services/comctrls.h"
#include "platform/services/stdctrls.h"
#include "platform/windowing/forms.h"
#include "platform/windowing/messages.h"

namespace ie {
using namespace plat;

enum TIEPropertyKind : uint8_t { iepkInteger, iepkBoolean, iepkMenu, iepkButton };

// One setting of the page.
struct TIEPropertyItem {
  uint32_t Id = 0;
  std::string Name;
  TIEPropertyKind Kind = iepkInteger;
  int32_t Minimum = 0, Maximum = 0, Step = 1, Default = 0;
  int32_t Value = 0;     // what the dialog leaves is applied
  bool ReadOnly = false;
  bool Pressed = false;  // buttons: pressed in the dialog
  std::vector<std::pair<int32_t, std::string>> Choices;  // menus: value and name
};

struct TIEPropertyPage {
  std::string Caption;
  std::vector<TIEPropertyItem> Items;
};

// Shows Page modally, owned by the window Owner; true when the user
// confirmed (the items' values are then the chosen ones).
using TIEPropertyPageDialog = std::function<bool(TIEPropertyPage& Page, HWND Owner)>;
// Installs Dialog (an empty one restores the built-in form) and returns the
// one in use before.
TIEPropertyPageDialog IESetPropertyPageDialog(TIEPropertyPageDialog Dialog);
// Shows Page through the dialog in use.
bool IEShowPropertyPage(TIEPropertyPage& Page, HWND Owner);

// The built-in form: one row per item (a track bar, a check box, a list of
// choices or a button, disabled when read-only), OK and Cancel.
class TIEPropertyPageForm : public TForm {
 public:
  TIEPropertyPageForm(TComponent* AOwner, const TIEPropertyPage& Page);
  // The values shown (and buttons pressed) into Page's items.
  void Collect(TIEPropertyPage& Page) const;
  // The row controls, in item order (one of them set per row).
  struct TRow {
    TTrackBar* Track = nullptr;
    TCheckBox* Check = nullptr;
    TComboBox* Combo = nullptr;
    TButton* Button = nullptr;
    bool Pressed = false;
  };
  std::vector<TRow> Rows;
  TButton* btnOK = nullptr;
  TButton* btnCancel = nullptr;
};

}  // namespace ie
