// The multi-image print dialog of TRedarAzMIO::DoPrintPreviewDialog.
//
// The user prints the source grid's images one per page (margins, position,
// size and gamma as in the single-image dialogs) or in sheets of Columns x
// Rows cells with a style and a spacing, all of them or those selected in the
// dialog's own grid (which holds thumbnails of the source images). Changes
// redraw the preview 750 ms after the last one; in sheet mode the preview
// shows one page at a time ("Page %d of %d" in the caption) and the Previous
// and Next buttons move through the pages. Settings come from and go back to
// the component's TIOPrintPreviewParams (not on Cancel).
//
// With PrintAnnotations an image printed one per page (and its preview)
// carries its stored annotations drawn into it (imaging/vector/vectannot.h);
// sheets print the images as they are.
#pragma once

#include <cstdint>
#include <string>

#include "imaging/dialogs/printdialogs.h"
#include "imaging/views/multiimageio.h"
#include "platform/services/menus.h"
#include "platform/windowing/timers.h"

namespace ie {

class TRedarAzMView;
class TRedarAzView;
class TRedarAzVect;

class TfiePrnForm3 : public TForm {
 public:
  explicit TfiePrnForm3(TComponent* AOwner);
  ~TfiePrnForm3() override;

  // Set by the creator.
  TRedarAzMIO* mio = nullptr;
  std::string fTaskName;
  TIEDialogsMeasureUnit fDialogsMeasureUnit = ieduInches;
  TIOPrintPreviewParams* fPrintPreviewParams = nullptr;
  bool PrintAnnotations = false;

  void SetLanguage(TMsgLanguage l);
  const std::string& DialogCaption() const { return FDialogCaption; }
  void SetDialogCaption(const std::string& Value);
  void LoadParameters();
  void SaveParameters();
  // Prints when Sender is btnPrint, else previews.
  void PrintPreview(TObject* Sender);
  void DelayedPrintPreview();
  void UpdateSizeControls();
  void ShowSelectedImage();
  // Source image idx into the hidden view that previews and prints it.
  void LoadPrintImage(int32_t idx);
  int32_t ThumbnailPageIndex() const { return FThumbnailPageIndex; }

  TPanel *Panel2, *pnlLeft, *pnlPrintSelector;
  TButton *btnPrint, *btnCancel, *btnSetup, *btnPrevious, *btnNext;
  TGroupBox *grpSize, *grpMargins, *grpOther, *grpThumbnailsOther;
  TLabel *lblSize, *lblByX, *lblThumbnailsByX, *lblPosition, *lblGamma, *lblThumbnailStyle, *lblThumbnailSpacing;
  TLabel* MarginLabels[4];
  TComboBox *cmbPrintSize, *cmbPosition, *cmbPrintSelector, *cmbThumbnailStyle;
  TEdit *edtWidth, *edtHeight, *edtThumbnailColumns, *edtThumbnailRows, *edtThumbnailSpacing;
  TEdit *Edit1, *Edit2, *Edit3, *Edit4, *Edit7;
  TUpDown *updWidth, *updHeight, *updThumbnailColumns, *updThumbnailRows, *updThumbnailSpacing;
  TUpDown *UpDown1, *UpDown2, *UpDown3, *UpDown4, *UpDown7;
  TRedarAzMView* RedarAzMView1;
  TSplitter* Splitter1;
  TRedarAzView* RedarAzView1;
  TPopupMenu* PopupMenu1;
  TMenuItem *Add1, *Delete1;
  TTimer* tmrUpdatePreview;

 private:
  void FormActivate(TObject* Sender);
  void FormClose(TObject* Sender, TCloseAction& Action);
  void StepCount(TEdit* Edit, TUDBtnType Button);
  double Factor() const { return IEMeasureUnitFactor(fDialogsMeasureUnit); }
  std::string Word(int32_t n) const { return IEGetLanguageMessage(static_cast<uint8_t>(n), fLanguage); }

  TMsgLanguage fLanguage = msEnglish;
  std::string FDialogCaption;
  TRedarAzMView* srcview = nullptr;
  TRedarAzVect* ie = nullptr;  // hidden: the image previewed or printed one per page
  int32_t FThumbnailPageIndex = 0;
  bool activating = false;
};

// Installs the dialog as TRedarAzMIO's print dialog (dialogs start-up).
void IEInstallMultiPrintDialog();

}  // namespace ie
