// The single-image print dialogs of TRedarAzIO::DoPrintPreviewDialog.
//
// TfiePrnForm2 (iedtDialog) is a fixed-size dialog with OK/Cancel and a unit
// choice when the unit is selectable; TfiePrnForm1 (iedtMaxi) is the
// maximised form with a Print button and a large preview. Both read the
// component's TIOPrintPreviewParams when activated and write the shown values
// back when closed unless cancelled; every change of a control redraws the
// page preview (TRedarAzIO::PreviewPrintImage), and printing goes through
// TRedarAzIO::PrintImage inside one print job. A job that fails midway is
// aborted (no job stays open) and the error is shown.
//
// With PrintAnnotations the image's stored annotations are drawn into a copy
// of it (imaging/vector/vectannot.h), and the copy is previewed and printed.
#pragma once

#include <initializer_list>

#include <cstdint>
#include <functional>
#include <string>

#include "imaging/io/redarazio.h"
#include "imaging/model/messages.h"
#include "platform/services/comctrls.h"
#include "platform/services/extctrls.h"
#include "platform/services/stdctrls.h"
#include "platform/windowing/forms.h"

namespace plat {
class TPrinter;
}

namespace ie {

class TRedarAzView;

// 2.54 for the centimetre units, else 1.
double IEMeasureUnitFactor(TIEDialogsMeasureUnit Unit);
// The position list index (0..8) as alignments; out of range: centre.
void IEPositionToAlign(int32_t Index, TIEVerticalPos& V, TIEHorizontalPos& H);
// A length or gamma edit's text: 4 significant digits.
std::string IEPrintNumberText(double Value);
// One up-down step of an edit: Delta added, floored at 0, 4 digits.
void IEStepEditValue(TEdit* Edit, double Delta);

// Controls of the print forms, owned by Owner, placed on Parent.
TLabel* IENewPrintLabel(TComponent* Owner, TWinControl* Parent, const std::string& Text, int32_t X, int32_t Y);
TEdit* IENewPrintEdit(TComponent* Owner, TWinControl* Parent, const std::string& Text, int32_t X, int32_t Y, int32_t W,
                      TNotifyEvent OnChange);
// An up-down beside Edit stepping its text by Step (IEStepEditValue).
TUpDown* IENewPrintUpDown(TComponent* Owner, TWinControl* Parent, TEdit* Edit, double Step);
TGroupBox* IENewPrintGroup(TComponent* Owner, TWinControl* Parent, const std::string& Caption, int32_t X, int32_t Y,
                           int32_t W, int32_t H);
// The width Text (an "&" marks an accelerator) takes in Font.
int32_t IECaptionWidth(TFont* Font, const std::string& Text);
// Puts Buttons in a column at the left of their parent (from y 4, 28 pixels
// apart), all as wide as the widest caption (at least MinWidth), and Groups
// side by side to their right, as high as the column; the parent takes the
// column's height. The x after the last group.
int32_t IEArrangePrintBand(TWinControl* Parent, std::initializer_list<TButton*> Buttons,
                           std::initializer_list<TWinControl*> Groups, int32_t MinWidth);
TButton* IENewPrintButton(TComponent* Owner, TWinControl* Parent, const std::string& Caption, int32_t X, int32_t Y,
                          int32_t W);
// A drop-down list of Items (owner-drawn with Rows rows for the positions).
TComboBox* IENewPrintList(TComponent* Owner, TWinControl* Parent, std::initializer_list<const char*> Items, int32_t X,
                          int32_t Y, int32_t W, bool OwnerDraw = false);
// Gives a position list its nine pictures (16 x 16: a page with a mark at
// the place, in position order) drawn beside the words.
void IEAttachPositionPictures(TComponent* Owner, TComboBox* List);

// Margin edits (top, left, right, bottom) with their labels and up-downs in
// a 2 x 2 arrangement of Group.
void IENewMarginControls(TComponent* Owner, TWinControl* Group, TNotifyEvent OnChange, TEdit* Edits[4],
                         TUpDown* UpDowns[4], TLabel* Labels[4]);
// Lays the margin controls out for their captions in the group's font: each
// column's edits right of its wider label; the group widens when they need
// more room.
void IEFitMarginControls(TWinControl* Group, TEdit* Edits[4], TUpDown* UpDowns[4], TLabel* Labels[4]);
// Widens the drop-down lists inside Groups to their longest entry (the
// pictures of owner-drawn ones counted), and each group to what it holds.
void IEFitPrintLists(std::initializer_list<TWinControl*> Groups);
// One print job on the process's printer titled Title: Draw draws its
// pages. A failure drops the job (none stays open) and goes on to the caller.
void IERunPrintJob(const std::string& Title, const std::function<void(TPrinter* Printer)>& Draw);
// Runs Work under the hourglass cursor; an exception of the printer or of
// drawing is shown in an error box. True when Work ended normally.
bool IEWithPrintCursor(const std::function<void()>& Work);
// The largest size to draw a preview page for in View (the page keeps 5
// pixels of it free): the page then shows at full size where the view fits
// it, so no dotted margin line or thin stroke is dropped by a reduction.
void IEPreviewPageRoom(TRedarAzView* View, int32_t& MaxWidth, int32_t& MaxHeight);

// The four margin edits (top, left, right, bottom) from and to the record;
// a text that is not a number saves as 1.
void IELoadMarginEdits(const TIOPrintPreviewParams& P, TEdit* Top, TEdit* Left, TEdit* Right, TEdit* Bottom);
void IESaveMarginEdits(TIOPrintPreviewParams& P, TEdit* Top, TEdit* Left, TEdit* Right, TEdit* Bottom);

// Does a text call for English words (msEnglish, or msSystem on English)?
bool IEIsEnglish(TMsgLanguage l);

// What the two single-image forms share.
class TIEPrintFormBase : public TForm {
 public:
  explicit TIEPrintFormBase(TComponent* AOwner);

  // Set by the creator before the form is shown.
  TRedarAzIO* io = nullptr;
  TIEDialogsMeasureUnit fDialogsMeasureUnit = ieduInches;
  std::string fTaskName;
  TIOPrintPreviewParams* fPrintPreviewParams = nullptr;
  bool PrintAnnotations = false;
  bool activating = false;

  virtual void SetLanguage(TMsgLanguage l) = 0;
  void LoadParameters();
  void SaveParameters();
  // Previews, or prints when Sender is the form's print button. False when
  // printing or drawing failed (the error was shown).
  virtual bool PrintPreview(TObject* Sender);
  double MeasureUnitFactor() const { return IEMeasureUnitFactor(fDialogsMeasureUnit); }
  // The size list index as a size mode (1 or none: fit to page).
  TIESize SizeMode() const;

  // Controls (owned by the form).
  TGroupBox* grpMargins;
  TGroupBox* grpOther;
  TEdit *Edit1, *Edit2, *Edit3, *Edit4, *Edit7;  // top, left, right, bottom, gamma
  TUpDown *UpDown1, *UpDown2, *UpDown3, *UpDown4, *UpDown7;
  TLabel *Label1, *Label2, *Label3, *Label4, *lblGamma, *lblPosition, *lblSize;
  TComboBox* ComboBox1;    // size
  TComboBox* cmbPosition;  // nine positions
  TEdit *edtWidth, *edtHeight;
  TUpDown *updWidth, *updHeight;
  TRedarAzView* RedarAzView1;
  // The button whose click prints.
  TButton* PrintButton = nullptr;

 protected:
  TLabel* NewLabel(TWinControl* Parent, const std::string& Text, int32_t X, int32_t Y);
  TEdit* NewEdit(TWinControl* Parent, const std::string& Text, int32_t X, int32_t Y, int32_t W);
  TUpDown* NewUpDown(TWinControl* Parent, TEdit* Edit, double Step);
  // Enables the width and height controls (specified size only).
  virtual void EnableSizeControls(bool On);
  // Without a specified size, the width and height boxes show the size the
  // picture prints at: its own size at its resolution ("Normal"), or the
  // size the page inside the margins (inches) gives it.
  void ShowPrintedSize(TRedarAzIO* Source, TIESize Size, double MarginLeft, double MarginTop, double MarginRight,
                       double MarginBottom);
  void ComboBox1Change(TObject* Sender);
  void FormActivate(TObject* Sender);
  void FormClose(TObject* Sender, TCloseAction& Action);
  void PrinterSetup();
  std::string Word(int32_t n) const { return IEGetLanguageMessage(static_cast<uint8_t>(n), fLanguage); }
  bool English() const;
  virtual void AfterLoad() {}
  TMsgLanguage fLanguage = msEnglish;
};

// The fixed-size dialog.
class TfiePrnForm2 : public TIEPrintFormBase {
 public:
  explicit TfiePrnForm2(TComponent* AOwner);
  void SetLanguage(TMsgLanguage l) override;
  void UpdateMeasureCaptions();
  void ComboBox2Change(TObject* Sender);
  void ArrangeLayout();

  // The background picture (filling the form) by the library's dialog
  // background setting, IEDialogPreviewBackground: 1 grey stripes with a
  // white preview, 2 grey noise with a silver one, 0 nothing.
  TImage* Image1 = nullptr;
  TGroupBox *grpPreview, *GroupBox1, *grpSizeLocation;
  TLabel *lblWidth, *lblHeight, *lblWidthUnit, *lblHeightUnit, *lblMeasurement;
  TComboBox* ComboBox2;  // inches / cm
  TPanel* pnlButtons;
  TButton *Button1, *Button2, *Button4;  // OK, Cancel, printer set-up
  TEdit*& Edit5 = edtWidth;
  TEdit*& Edit6 = edtHeight;

 protected:
  void EnableSizeControls(bool On) override;
  void AfterLoad() override;
};

// The maximised form.
class TfiePrnForm1 : public TIEPrintFormBase {
 public:
  explicit TfiePrnForm1(TComponent* AOwner);
  void SetLanguage(TMsgLanguage l) override;
  bool PrintPreview(TObject* Sender) override;

  TPanel* Panel1;
  TButton *btnPrint, *btnCancel, *btnSetup;
  TGroupBox* grpSize;
  TLabel* lblByX;

 protected:
  void EnableSizeControls(bool On) override;

 private:
  // Places the buttons (sized to their captions) and the groups of the top band.
  void ArrangeTop();
};

// Installs the forms as TRedarAzIO's print dialog (dialogs start-up).
void IEInstallPrintDialogs();

}  // namespace ie
