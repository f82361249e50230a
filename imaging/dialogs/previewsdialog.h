// TfIOPreviews: the modal "Parameters preview" form where the user chooses
// how an image is saved in JPEG, TIFF, GIF, BMP, PCX, PNG, TGA or JPEG 2000
// while seeing the source beside the result of those parameters and the
// uncompressed and compressed sizes. It edits a working copy
// (previewrules.h) and writes the caller's record only on OK or Apply, and
// then only the fields of the page shown. JPEG and JPEG 2000 are really
// encoded and decoded back; the other formats are encoded into a stream
// that only counts the bytes, and the result view shows the source reduced
// to the colours the format would store. Pages of formats this build cannot
// write are not shown.
//
// IEInstallPreviewsDialog (run by IERegisterDialogsUnits) makes
// TRedarAzIO::DoPreviews show this form.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "imaging/dialogs/previewrules.h"
#include "imaging/io/formatregistry.h"
#include "imaging/model/messages.h"
#include "platform/windowing/forms.h"

namespace plat {
class TLabel;
class TButton;
class TCheckBox;
class TComboBox;
class TEdit;
class TPanel;
class TGroupBox;
class TPageControl;
class TProgressBar;
class TTabSheet;
class TImage;
class TFont;
class TTrackBar;
class TTimer;
class TUpDown;
}  // namespace plat

namespace ie {

using namespace plat;

class TRedarAzIO;
class TRedarAzMIO;
class TRedarAzView;
class TIOParamsVals;
class TIEBitmap;
class TRedarAzPaletteDialog;

class TfIOPreviews : public TForm {
 public:
  explicit TfIOPreviews(TComponent* AOwner);
  ~TfIOPreviews() override;

  // --- What the creator sets before ShowModal
  // The parameters edited (its FileType chooses the first page).
  TIOParamsVals* fParams = nullptr;
  bool fSimplified = false;
  bool DefaultLockPreview = false;
  TIEDitherMethod fDefaultDitherMethod = ieThreshold;
  // Copies Source into the source view (24-bit RGB unless it is 1-bit).
  void SetSource(TIEBitmap* Source);
  void SetLanguage(TMsgLanguage Language);
  // Chooses the pages; false when nothing is left to show.
  bool SetPreviewParams(TPreviewParams pp);

  // --- Handlers (public so that the creator or a test can drive them)
  void FormActivate();
  void ResetParameters();
  void ApplyParameters();
  void UpdatePreview();
  void Button1Click();
  void btnApplyClick();
  void btnPreviewClick() { UpdatePreview(); }
  void SpeedButton1Click();
  void tmrApplyActTimer();
  void PageControl1Change();
  // A control of the page was changed by the user.
  void ControlChanged(TObject* Sender);
  // A colour swatch was clicked.
  void SwatchClick(TPanel* Swatch);

  // Progress (per cent) of either view's encoding or decoding: the bar
  // shows it within the part of the preview that step is (xper, xdiv).
  void RedarAz1Progress(TObject* Sender, int32_t per);
  // Paints the form's background picture by the library's dialog
  // background setting (IEDialogPreviewBackground).
  void FormResize();
  // Lays the pages out for the words and the font now set: each field's
  // caption over its controls, the fields in rows as wide as the page,
  // groups around theirs; the pages, the Lock Preview box and the form grow
  // to what the language needs. SetLanguage and FormActivate call it.
  void Arrange();

  // The page the tab shows (ppJPEG ... ppJ2000); ppALL for none.
  TPreviewParam ActivePageKind() const;
  const TIEPreviewsWork& Work() const { return W; }
  TPreviewParams Pages() const { return pp; }
  bool Initialized() const { return fInitialized; }
  // The bytes the last preview's encoding took.
  int64_t CompressedSize() const { return fCompressedSize; }

  // --- Controls
  TImage* Image1 = nullptr;  // the background picture, behind everything
  TProgressBar* pbrPreview = nullptr;
  TLabel *Label1 = nullptr, *Label2 = nullptr;
  TRedarAzView *RedarAz1 = nullptr, *RedarAz2 = nullptr;
  TPageControl* PageControl1 = nullptr;
  TButton *Button1 = nullptr, *Button2 = nullptr, *btnPreview = nullptr, *btnApply = nullptr;
  TCheckBox* chkLockPreview = nullptr;
  TTimer* tmrApplyAct = nullptr;
  TTabSheet *TabSheetJPEG1 = nullptr, *TabSheetJPEG2 = nullptr, *TabSheetTIFF1 = nullptr, *TabSheetTIFF2 = nullptr,
            *TabSheetGIF1 = nullptr, *TabSheetGIF2 = nullptr, *TabSheetBMP1 = nullptr, *TabSheetPCX1 = nullptr,
            *TabSheetPNG1 = nullptr, *TabSheetTGA1 = nullptr, *TabSheetJ20001 = nullptr;
  // JPEG
  TEdit *Edit22 = nullptr, *Edit23 = nullptr, *Edit16 = nullptr;
  TTrackBar *TrackBar13 = nullptr, *TrackBar2 = nullptr;
  TComboBox *ComboBox1 = nullptr, *ComboBox13 = nullptr;
  TCheckBox *CheckBox2 = nullptr, *CheckBox3 = nullptr;
  // TIFF
  TComboBox *ComboBox2 = nullptr, *ComboBox3 = nullptr, *ComboBox4 = nullptr, *ComboBox16 = nullptr,
            *ComboBox17 = nullptr;
  TEdit *Edit1 = nullptr, *Edit2 = nullptr, *Edit3 = nullptr, *Edit4 = nullptr, *Edit5 = nullptr, *Edit6 = nullptr,
        *Edit7 = nullptr, *Edit8 = nullptr;
  // GIF
  TComboBox *ComboBox5 = nullptr, *ComboBox18 = nullptr;
  TEdit *Edit9 = nullptr, *Edit10 = nullptr, *Edit11 = nullptr, *Edit12 = nullptr;
  TCheckBox *CheckBox4 = nullptr, *CheckBox5 = nullptr;
  TPanel *Panel3 = nullptr, *Panel4 = nullptr;
  // BMP, PCX
  TComboBox *ComboBox6 = nullptr, *ComboBox7 = nullptr, *ComboBox8 = nullptr, *ComboBox9 = nullptr;
  // PNG, TGA
  TComboBox *ComboBox10 = nullptr, *ComboBox11 = nullptr, *ComboBox12 = nullptr, *ComboBox14 = nullptr;
  TCheckBox *CheckBox6 = nullptr, *CheckBox1 = nullptr;
  TPanel *Panel1 = nullptr, *Panel5 = nullptr;
  TEdit *Edit13 = nullptr, *Edit14 = nullptr;
  // JPEG 2000
  TEdit* Edit15 = nullptr;
  TTrackBar* TrackBar1 = nullptr;
  TComboBox* ComboBox15 = nullptr;
  TUpDown *UpDown11 = nullptr, *UpDown1 = nullptr, *UpDown2 = nullptr;
  // The size labels of a page: uncompressed, compressed (values).
  TLabel* UncompressedLabel(TTabSheet* Page) const;
  TLabel* CompressedLabel(TTabSheet* Page) const;

 protected:
  void Resize() override;

 private:
  TTabSheet* NewPage(const std::string& Name, const std::string& Caption, TPreviewParam Kind);
  void RestartApplyTimer();
  // The words among the lists' entries ("Uncompressed", "None") in the
  // dialog's language.
  void TranslateListWords();
  void ReadTIFF1(TObject* Sender);
  void ReadTIFF2(TObject* Sender);
  bool TIFFHasLZW() const;

  TPreviewParams pp;
  TIEPreviewsWork W;
  std::string msgCancel = "&Cancel";
  TMsgLanguage fLanguage = msEnglish;
  bool dochange = false;
  bool fInitialized = false;
  int32_t xper = 0, xdiv = 1;  // the progress bar's offset and divisor
  int64_t fCompressedSize = 0;
  struct PageInfo {
    TTabSheet* Sheet;
    TPreviewParam Kind;
    TLabel* Uncompressed;
    TLabel* Compressed;
    TLabel* UncompressedCaption;
    TLabel* CompressedCaption;
  };
  std::vector<PageInfo> fPages;
  // A caption (a label or a check box, or none) over controls side by side;
  // Stretch widens the last control to the row's end.
  struct LayoutField {
    TControl* Caption;
    std::vector<TControl*> Parts;
    bool Stretch;
  };
  // Fields flowed on the page (Group nullptr) or inside a group box.
  struct LayoutBlock {
    TGroupBox* Group;
    std::vector<LayoutField> Fields;
  };
  struct PageLayout {
    TTabSheet* Sheet;
    std::vector<LayoutBlock> Blocks;
  };
  // Places the fields from (Left, Top) within Right; the bottom reached.
  int32_t FlowFields(const std::vector<LayoutField>& Fields, int32_t Left, int32_t Right, int32_t Top);
  std::vector<PageLayout> fLayouts;
  std::vector<std::pair<TLabel*, int>> fWordLabels;  // label, word number
  std::vector<TGroupBox*> fGroups;
  TGroupBox* fDocumentGroup = nullptr;
  TGroupBox* fPNGGroup = nullptr;
  TLabel* fTranspLabel = nullptr;
};

// Shows the form for IO's image and parameters, in IO's language, page mode
// and options, with its preview font when enabled (else the library's
// dialog font); OnIOPreview sees the form before it is shown. True when
// confirmed.
bool IEShowPreviewsDialog(TRedarAzIO& IO, TPreviewParams Pages);
// The dialog of a multi-image component: image Index (-1: image 0, the
// chosen values then going to every image), in the component's language,
// page mode, options and font; true when confirmed.
bool IEDoPreviewsOfMIO(TRedarAzMIO& MIO, int32_t Index, TPreviewParams Pages);
// The palette picker of the colour swatches in the dialog font, its
// Cancel button in Language's word and wide enough for it.
void IEPreparePalettePicker(TRedarAzPaletteDialog& Dialog, TMsgLanguage Language);
// Makes TRedarAzIO::DoPreviews and TRedarAzMIO::DoPreviews show the form.
void IEInstallPreviewsDialog();

}  // namespace ie
