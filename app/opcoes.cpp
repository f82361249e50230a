/*
 * Builds the preferences window in code and moves values between its controls and the settings
 * file. The constructor creates the controls with their design values; FormCreate then reads the
 * file with those values as fallbacks, so it must run after the constructor has built them. The
 * numbers stay in the spin edits until a save, while the chosen collection and type are held as
 * text in BT_STY and BT_TYPE, taken from the button hints. Reset ends in the same handler as Save.
 */
#include "app/opcoes.h"

#include <cmath>

#include "app/controls/bmspinedit.h"
#include "app/controls/jantracker.h"
#include "app/controls/lbspeedbutton.h"
#include "app/dataroot.h"
#include "app/mainform.h"
#include "app/settings.h"
#include "app/windows.h"
#include "platform/core/inifiles.h"

namespace hair {

namespace {
// Set by the constructor and null before it runs, so callers of PreferencesWindow check for null
// first.
TF_OPCOES* gPreferences = nullptr;
}

TF_OPCOES* PreferencesWindow() { return gPreferences; }

TF_OPCOES::TF_OPCOES(TComponent* AOwner) : TForm(AOwner) {
  gPreferences = this;
  SetName("F_OPCOES");
  SetCaption("Preferences");
  SetColor(kMoneyGreen);
  SetPosition(poScreenCenter);
  // The form gets key presses ahead of the focused control, so Escape reaches FormKeyDown even
  // from a spin edit.
  SetKeyPreview(true);
  SetClientWidth(360);
  SetClientHeight(300);
  auto label = [this](TLabel*& Slot, const char* Text, int32_t X, int32_t Y, int32_t W) {
    // The form is the owner as well as the parent: it frees the control, and FormCreate can find
    // the buttons among its components.
    Slot = new TLabel(this);
    Slot->SetParent(this);
    Slot->SetCaption(Text);
    Slot->SetBounds(X, Y, W, 16);
  };
  auto spin = [this](TBMSpinEdit*& Slot, const char* Name, double Min, double Max, double Value, const char* Unit,
                     int32_t Y) {
    Slot = new TBMSpinEdit(this);
    Slot->SetName(Name);
    Slot->SetParent(this);
    Slot->SetBounds(190, Y, 120, 24);
    Slot->SetMinValue(Min);
    Slot->SetMaxValue(Max);
    Slot->SetIncrement(1);
    Slot->SetPrecision(0);
    Slot->SetValueUnit(Unit);
    // Typing is off, so the value changes by the spin buttons and stays a number within the limits
    // set above.
    Slot->SetEditorEnabled(false);
    Slot->SetValue(Value);
  };
  label(Label1, "Thumbnail Size:", 12, 14, 170);
  spin(JvSpinEdit1, "JvSpinEdit1", 50, 500, 100, "", 10);
  label(Label7, "Automatic Display Time:", 12, 44, 170);
  spin(jvSpinEdit2, "jvSpinEdit2", 1, 10, 1, "s", 40);
  label(Label2, "Color Mix Level:", 12, 74, 170);
  spin(jvSpinEdit3, "jvSpinEdit3", 0, 100, 30, "%", 70);
  label(Label3, "Make-Up Intensity:", 12, 104, 170);
  spin(jvSpinEdit4, "jvSpinEdit4", 0, 10, 5, "", 100);
  label(Label6, "Choose a Style and Type to start the program with:", 12, 138, 340);
  // Addresses of the members, so the loop can fill them. Index 7 is the odd one out: BTUS, with
  // the hint "User", at x = 12 + 7 * 30 = 222.
  TLbSpeedButton** styles[] = {&BTS1, &BTS2, &BTS3, &BTS4, &BTS5, &BTS6, &BTS7, &BTUS};
  for (int i = 0; i < 8; ++i) {
    auto* b = new TLbSpeedButton(this);
    b->SetParent(this);
    b->SetName(i < 7 ? "BTS" + std::to_string(i + 1) : std::string("BTUS"));
    b->SetCaption(i < 7 ? std::to_string(i + 1) : std::string("U"));
    // The hint is also the value stored in the settings file, and both windows find the button to
    // press by it. Changing its text would break the match with saved files.
    b->SetHint(i < 7 ? "Styles" + std::to_string(i + 1) : std::string("User"));
    b->SetShowHint(true);
    // Collections are group 1 and types group 2, so pressing a button releases its own row and
    // leaves the other row's choice down.
    b->SetGroupIndex(1);
    b->SetBounds(12 + i * 30, 160, 28, 24);
    b->OnClick = [this](TObject* s) { StyleButtonClick(s); };
    *styles[i] = b;
  }
  // The order must match kTypeButtonNames, kTypeButtonCaptions and kStyleTypes, since one index
  // reads all of them.
  TSpeedButton** types[] = {&BTCC, &BTCE, &BTMC, &BTME, &BTLC, &BTLE, &BTFM};
  for (int i = 0; i < 7; ++i) {
    auto* b = new TSpeedButton(this);
    b->SetParent(this);
    b->SetName(kTypeButtonNames[i]);
    b->SetCaption(kTypeButtonCaptions[i]);
    b->SetHint(kStyleTypes[static_cast<size_t>(i)]);
    b->SetShowHint(true);
    b->SetGroupIndex(2);
    b->SetBounds(12 + i * 34, 190, 32, 24);
    b->OnClick = [this](TObject* s) { TypeButtonClick(s); };
    *types[i] = b;
  }
  BTCC->SetDown(true);
  auto command = [this](TLbSpeedButton*& Slot, const char* Name, const char* Caption, int32_t X) {
    Slot = new TLbSpeedButton(this);
    Slot->SetParent(this);
    Slot->SetName(Name);
    Slot->SetCaption(Caption);
    Slot->SetBounds(X, 252, 100, 32);
  };
  command(BT_GRAVAR, "BT_GRAVAR", "&Save", 12);
  command(BT_RESET, "BT_RESET", "&Reset", 128);
  command(LbSpeedButton1, "LbSpeedButton1", "&Cancel", 244);
  BT_GRAVAR->OnClick = [this](TObject* s) { BT_GRAVARClick(s); };
  BT_RESET->OnClick = [this](TObject* s) { BT_RESETClick(s); };
  LbSpeedButton1->OnClick = [this](TObject* s) { LbSpeedButton1Click(s); };
  OnCreate = [this](TObject* s) { FormCreate(s); };
  OnKeyDown = [this](TObject* s, uint16_t& k, TShiftState sh) { FormKeyDown(s, k, sh); };
  // The controls keep their places: the window can grow, never shrink
  // below them (its buttons would be cut off).
  SetConstraints(TSizeConstraints{Width(), Height(), 0, 0});
}

std::string TF_OPCOES::SettingsFileName() const {
  // The main window's root comes first because it falls back to the current folder when
  // ProgramDataRoot is empty; both windows then use the same file.
  const std::string root = MainWindow() != nullptr ? MainWindow()->State().DIRE : ProgramDataRoot();
  return DataPath(root, kSettingsFileName);
}

void TF_OPCOES::FormCreate(TObject*) {
  // The spin edits' design values stand for what the file lacks; the main
  // window has already named any replaced key.
  THairSettings defaults;
  defaults.ThumbsSize = JvSpinEdit1->Value();
  defaults.AutoTime = static_cast<int32_t>(jvSpinEdit2->Value());
  defaults.PercColorMix = static_cast<int32_t>(jvSpinEdit3->Value());
  defaults.IntensityMakeUp = static_cast<int32_t>(jvSpinEdit4->Value());
  const THairSettings s = ReadHairSettings(SettingsFileName(), defaults);
  JvSpinEdit1->SetValue(s.ThumbsSize);
  jvSpinEdit2->SetValue(s.AutoTime);
  jvSpinEdit3->SetValue(s.PercColorMix);
  jvSpinEdit4->SetValue(s.IntensityMakeUp);
  BT_STY = s.StylesButton;
  BT_TYPE = s.TypeButton;
  // The two rows are of different button classes, so each is matched by its own cast and its own
  // stored hint.
  for (int32_t i = 0; i < ComponentCount(); ++i) {
    if (auto* b = dynamic_cast<TSpeedButton*>(Components(i)); b != nullptr && b->Hint() == BT_TYPE) b->SetDown(true);
    if (auto* b = dynamic_cast<TLbSpeedButton*>(Components(i)); b != nullptr && b->Hint() == BT_STY)
      b->SetDown(true);
  }
}

// The settings are written in one piece: all of them or, when the file
// cannot be written, none (the error names the file and the cause).
void TF_OPCOES::BT_GRAVARClick(TObject*) {
  // The values gather in memory, beside the entries the file already has, and reach the disk at
  // UpdateFile.
  TMemIniFile ini(SettingsFileName());
  ini.WriteString(kSettingsSection, "ThumbsSize", SettingNumberText(JvSpinEdit1->Value()));
  ini.WriteString(kSettingsSection, "PercColorMix", SettingNumberText(jvSpinEdit3->Value()));
  TF_HAIR* main = MainWindow();
  if (main != nullptr) main->ColorMixDial->SetValue(static_cast<int32_t>(std::trunc(jvSpinEdit3->Value())));
  ini.WriteString(kSettingsSection, "IntensityMakeUp", SettingNumberText(jvSpinEdit4->Value()));
  ini.WriteString(kSettingsSection, "StylesButton", BT_STY);
  ini.WriteString(kSettingsSection, "TypeButton", BT_TYPE);
  ini.WriteString(kSettingsSection, "AutoTime", SettingNumberText(jvSpinEdit2->Value()));
  // The display time, collection and type go to the file alone; the main window reads them from
  // there when it is created.
  if (main != nullptr) {
    main->SprayDial->SetValue(static_cast<int32_t>(std::trunc(jvSpinEdit4->Value())));
    // Rounded to a whole number, halves to the even one in the default rounding mode (100.5 gives
    // 100), whereas the dials take the truncated value.
    main->State().ThumbsSize = std::nearbyint(JvSpinEdit1->Value());
  }
  ini.UpdateFile();
  // Reached only when UpdateFile returns: an exception from it leaves the window open with the
  // choices still in place.
  Close();
}

void TF_OPCOES::BT_RESETClick(TObject*) {
  const std::string question = MainWindow() != nullptr ? MainWindow()->Label16->Caption()
                                                       : std::string("Reset to the default colors and options?");
  // Any answer but Yes, closing the question included, leaves the controls and the file as they
  // are.
  if (MessageDlg(question, mtConfirmation, mbYesNo) != mrYes) return;
  JvSpinEdit1->SetValue(185);
  jvSpinEdit2->SetValue(40);
  jvSpinEdit3->SetValue(5);
  BTS7->SetDown(true);
  // Saving reads BT_STY and BT_TYPE, not which button is down, so both are set along with the
  // buttons.
  BT_STY = BTS7->Hint();
  BTCC->SetDown(true);
  BT_TYPE = BTCC->Hint();
  BT_GRAVARClick(BT_GRAVAR);
}

void TF_OPCOES::LbSpeedButton1Click(TObject*) { Close(); }

void TF_OPCOES::FormKeyDown(TObject*, uint16_t& Key, TShiftState) {
  if (Key == VK_ESCAPE) Close();
}

void TF_OPCOES::StyleButtonClick(TObject* Sender) {
  // A sender of another class is ignored and the earlier choice stays.
  if (auto* b = dynamic_cast<TLbSpeedButton*>(Sender)) BT_STY = b->Hint();
}

void TF_OPCOES::TypeButtonClick(TObject* Sender) {
  if (auto* b = dynamic_cast<TSpeedButton*>(Sender)) BT_TYPE = b->Hint();
}

}  // namespace hair
