// TfPreviews: the processing component's interactive preview dialog. The
// source copy shows on the left (RedarAz1), a live result on the right
// (RedarAz2), and a page control holds one page per operation: contrast,
// HSV, HSL, RGB, user filter, equalisation, bump map, lens, wave,
// morphology, rotation, Fourier region clearing, gamma and sharpening.
//
// The result is computed on the part of the source the left view shows, at
// screen scale: RefreshPreview stretches that part into RedarAz2 and saves
// it as RedarAz2's processor's undo entry, so every later preview starts
// from it again (undo, then the page's operation). With Lock Preview each
// change of a parameter previews at once; without it only the Preview
// button does (a change of page, zoom or scroll still refreshes).
//
// Each page has three steps: load (from the processing component's
// TIPDialogParams into the page's fields and controls, the first time the
// page shows and after "<" or Reset), apply (its operation on a view's
// bitmap, and its text in CurrentOp) and store (the fields back into
// TIPDialogParams, on OK, for every page that was loaded). "<" applies the
// page to the source copy and goes on; OK applies it, stores and closes.
//
// TRedarAzProc::DoPreviews shows it (IEInstallProcPreviewsDialog, run by
// IERegisterDialogsUnits, installs the hook). The handlers are public so
// that the creator and tests can drive the form as the user would.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/model/messages.h"
#include "imaging/model/pixelformats.h"
#include "imaging/processing/dialogparams.h"
#include "imaging/processing/ftimage.h"
#include "imaging/routines/graphfilter.h"
#include "platform/windowing/forms.h"

namespace plat {
class TLabel;
class TButton;
class TCheckBox;
class TCheckListBox;
class TEdit;
class TGroupBox;
class TImage;
class TListBox;
class TOpenDialog;
class TPageControl;
class TPanel;
class TProgressBar;
class TSaveDialog;
class TSpeedButton;
class TStringList;
class TTabSheet;
class TTimer;
class TTrackBar;
class TUpDown;
}  // namespace plat

namespace ie {

using namespace plat;

class TRedarAzView;
class TRedarAzProc;
class THSVBox;
class THistogramBox;
class TRulerBox;
struct TIEProcPreviewsRequest;

class TfPreviews : public TForm {
 public:
  // The number of pages; a page's tag is 1..kPageCount.
  static constexpr int kPageCount = 14;

  explicit TfPreviews(TComponent* AOwner);
  ~TfPreviews() override;

  // --- What the creator sets before showing the form
  TPreviewEffects pe{peAll};
  TProgressRec Progress;
  bool DefaultLockPreview = false;
  bool ShowReset = true, HardReset = true, ResetAllTabs = true;
  TTabSheet* InitialPage = nullptr;
  TIPDialogParams* fIPDialogParams = nullptr;  // not owned
  TStringList* OpList = nullptr;               // not owned
  void SetLanguage(TMsgLanguage l);
  // Widens (or moves) the controls whose caption in the form's font needs
  // more room than the design gives: the frame's button column, the Load
  // and Save buttons and the presets box, the Equalize button, the flip
  // boxes beside their label. SetLanguage runs it; a caller that changes
  // the font afterwards runs it again.
  void FitCaptions();

  // --- What the creator reads after OK (with RedarAz1's bitmap)
  std::string UndoCaption;
  std::string CurrentOp;

  // --- The frame's handlers
  void FormCreate();
  void FormActivate();
  void FormDestroy();
  void FormResize();
  void PageControl1Change();
  void RedarAz1ViewChange();
  void PreviewButtonClick();
  void SpeedButton1Click();  // Lock Preview clicked
  void ResultToSourceButtonClick();
  void OkButtonClick();
  void ResetButtonClick();
  void RedarAzProc2Progress(int32_t Percent);
  // The end of the user's resizing of the window: the source fits again.
  void WMExitSizeMove();

  // --- The frame's steps
  void InitPage(bool reset);
  void ApplyToView(TRedarAzView* view);
  void SetSourceZoom();
  void RefreshPreview();
  void ApplyToSource();
  void RefreshIfLocked();
  void StoreParams();
  // FormActivate ran for this showing.
  bool FormActivated() const { return fActivated; }
  // The tag of the active page (0 when none is active).
  int ActiveTag() const;
  // The page of a tag (1..kPageCount).
  TTabSheet* PageOfTag(int Tag) const;
  bool PageLoaded(int Tag) const { return ars[static_cast<size_t>(Tag - 1)]; }
  const std::string& PageUndoCaption(int Tag) const { return undos[static_cast<size_t>(Tag - 1)]; }

  // --- The pages' handlers
  void TrackBar1Change();
  void Edit1Change();
  void TrackBar9Change();
  void Edit19Change();
  void HSVBox3Change();
  void TrackBar2Change();
  void Edit4Change();
  void TrackBar6Change();
  void Edit7Change();
  void Edit8Change(TEdit* Sender);
  void ListBox1Click();
  void Button4Click();
  void Button5Click();
  void RulerBox1RulerPosChange(int32_t Grip);
  void RulerBox2RulerPosChange(int32_t Grip);
  void CheckListBox1Click();
  void SpeedButton3Click();
  void Edit22Change();
  void HSVBox2Change();
  void RedarAz2MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void Edit27Change();
  void Edit32Change();
  void Edit35Change();
  void TrackBarRotateChange();
  void EditRotateChange();
  void SpeedButtonFlipHorClick();
  void ClearClick();
  void Button7Click();
  void CheckBox1Click();
  void trkGammaChange();
  void cbxGammaClick();
  void TrackBar4Change();
  void Edit36Change();
  // The gamma page's curve for gamma g in RedarAzView2.
  void DrawGammaCurve(double g);

  // --- Fields
  int32_t mr = 128, mg = 128, mb = 128;
  bool domod = true;
  bool dochange = false;
  bool doProgress = false;
  bool fResized = false;
  bool NeedToFlip = false;
  int32_t Contrast = 0, Brightness = 0;
  int32_t Hue = 0, Sat = 0, Lum = 0;
  int32_t bHue = 0, bSat = 0, bVal = 0;
  int32_t Red = 0, Green = 0, Blue = 0;
  TGraphFilter Filter;
  TRGB DownLimit{0, 0, 0}, UpLimit{255, 255, 255}, EDownLimit{0, 0, 0}, EUpLimit{255, 255, 255};
  bool AutoEqualize = false;
  int32_t BumpLeft = 0, BumpTop = 0, BumpWidth = 0, BumpHeight = 0;
  TRGB BumpCol{255, 255, 255};
  int32_t BumpSrc = 0;
  int32_t LensLeft = 0, LensTop = 0, LensWidth = 0, LensHeight = 0;
  double LensRef = 1.7;
  int32_t WaveAmplitude = 0, WaveWaveLength = 0, WavePhase = 0;
  bool WaveReflect = false;
  int32_t MorphFilter = 0, MorphWinSize = 1;
  double RotationAngle = 0;
  int32_t Sharpen = 1, SharpenSize = 1;
  int32_t FFTProgressPos = 0;
  std::unique_ptr<TIEFtImage> FTImage;
  std::array<bool, kPageCount> ars{};
  std::array<std::string, kPageCount> undos;

  // --- The frame's controls
  TImage* Image1 = nullptr;
  TLabel *Label1 = nullptr, *Label2 = nullptr;
  TButton *OkButton = nullptr, *CancelButton = nullptr, *ResultToSourceButton = nullptr, *PreviewButton = nullptr,
          *ResetButton = nullptr;
  TPageControl* PageControl1 = nullptr;
  TCheckBox* chkLockPreview = nullptr;
  TRedarAzView *RedarAz1 = nullptr, *RedarAz2 = nullptr;
  TOpenDialog* OpenDialog1 = nullptr;
  TSaveDialog* SaveDialog1 = nullptr;
  TRedarAzProc* RedarAzProc2 = nullptr;
  // Repeats the check for the end of a resize while the mouse button is held.
  TTimer* SizeMoveTimer = nullptr;
  TTabSheet *TabSheet1 = nullptr, *TabSheet2 = nullptr, *TabSheet3 = nullptr, *TabSheet4 = nullptr,
            *TabSheet5 = nullptr, *TabSheet6 = nullptr, *TabSheet7 = nullptr, *TabSheet8 = nullptr,
            *TabSheet9 = nullptr, *TabSheet10 = nullptr, *TabSheet11 = nullptr, *TabSheet12 = nullptr,
            *tabGamma = nullptr, *TabSheet14 = nullptr;

  // --- The pages' controls
  // Contrast
  TLabel *Label3 = nullptr, *Label22 = nullptr;
  TEdit *Edit1 = nullptr, *Edit21 = nullptr;
  TTrackBar *TrackBar1 = nullptr, *TrackBar12 = nullptr;
  // HSV
  TLabel *Label10 = nullptr, *Label11 = nullptr, *Label12 = nullptr, *Label13 = nullptr, *Label14 = nullptr;
  TEdit *Edit19 = nullptr, *Edit18 = nullptr, *Edit17 = nullptr;
  TTrackBar *TrackBar9 = nullptr, *TrackBar10 = nullptr, *TrackBar11 = nullptr;
  THSVBox *HSVBox3 = nullptr, *HSVBox1 = nullptr;
  // HSL
  TLabel *Label4 = nullptr, *Label5 = nullptr, *Label6 = nullptr;
  TEdit *Edit4 = nullptr, *Edit2 = nullptr, *Edit3 = nullptr;
  TTrackBar *TrackBar2 = nullptr, *TrackBar3 = nullptr, *TrackBar5 = nullptr;
  // RGB
  TLabel *Label7 = nullptr, *Label8 = nullptr, *Label9 = nullptr;
  TEdit *Edit7 = nullptr, *Edit6 = nullptr, *Edit5 = nullptr;
  TTrackBar *TrackBar6 = nullptr, *TrackBar7 = nullptr, *TrackBar8 = nullptr;
  // User filter: FilterEdits[tag] (0..8 the values row by row, 9 the divisor)
  TGroupBox *GroupBox1 = nullptr, *GroupBox3 = nullptr;
  TEdit *Edit8 = nullptr, *Edit9 = nullptr, *Edit10 = nullptr, *Edit11 = nullptr, *Edit12 = nullptr,
        *Edit13 = nullptr, *Edit14 = nullptr, *Edit15 = nullptr, *Edit16 = nullptr, *Edit20 = nullptr;
  std::array<TEdit*, 10> FilterEdits{};
  std::array<TUpDown*, 10> FilterUpDowns{};
  TLabel* Label15 = nullptr;
  TButton *Button4 = nullptr, *Button5 = nullptr;
  TListBox* ListBox1 = nullptr;
  // Equalisation
  TPanel* Panel1 = nullptr;
  TRulerBox *RulerBox1 = nullptr, *RulerBox2 = nullptr;
  THistogramBox* HistogramBox1 = nullptr;
  TGroupBox* GroupBox4 = nullptr;
  TCheckListBox* CheckListBox1 = nullptr;
  TSpeedButton* SpeedButton3 = nullptr;
  TLabel *Label16 = nullptr, *Label17 = nullptr, *Label18 = nullptr, *Label19 = nullptr, *Label20 = nullptr,
         *Label21 = nullptr;
  // Bump map
  TGroupBox* GroupBox2 = nullptr;
  TEdit *Edit22 = nullptr, *Edit23 = nullptr, *Edit24 = nullptr, *Edit25 = nullptr, *Edit26 = nullptr;
  TLabel *Label23 = nullptr, *Label24 = nullptr, *Label25 = nullptr, *Label26 = nullptr, *Label27 = nullptr,
         *Label28 = nullptr;
  THSVBox* HSVBox2 = nullptr;
  // Lens
  TGroupBox* GroupBox5 = nullptr;
  TEdit *Edit27 = nullptr, *Edit28 = nullptr, *Edit29 = nullptr, *Edit30 = nullptr, *Edit31 = nullptr;
  TLabel *Label29 = nullptr, *Label30 = nullptr, *Label31 = nullptr, *Label32 = nullptr, *Label33 = nullptr;
  // Wave
  TGroupBox* GroupBox6 = nullptr;
  TEdit *Edit32 = nullptr, *Edit33 = nullptr, *Edit34 = nullptr;
  TCheckBox* CheckBox2 = nullptr;
  TLabel *Label34 = nullptr, *Label35 = nullptr, *Label36 = nullptr;
  // Morph filters
  TGroupBox* GroupBox7 = nullptr;
  TListBox* ListBox2 = nullptr;
  TEdit* Edit35 = nullptr;
  TLabel *Label37 = nullptr, *Label38 = nullptr;
  // Rotate
  TTrackBar* TrackBarRotate = nullptr;
  TEdit* EditRotate = nullptr;
  TCheckBox *CheckBox3 = nullptr, *CheckBox4 = nullptr;
  TLabel *LabelRotate = nullptr, *Label46 = nullptr;
  // FFT
  TGroupBox* GroupBox8 = nullptr;
  TRedarAzView* RedarAzView1 = nullptr;
  TProgressBar* pbrFFT = nullptr;
  TButton *Clear = nullptr, *Button7 = nullptr;
  TCheckBox* CheckBox1 = nullptr;
  // Gamma correction
  TLabel* Label39 = nullptr;
  TTrackBar* trkGamma = nullptr;
  TEdit* edtGamma = nullptr;
  TGroupBox* GroupBox9 = nullptr;
  TCheckListBox* cbxGamma = nullptr;
  TRedarAzView* RedarAzView2 = nullptr;
  // Sharpen
  TLabel *Label44 = nullptr, *Label45 = nullptr;
  TEdit *Edit36 = nullptr, *Edit37 = nullptr;
  TTrackBar* TrackBar4 = nullptr;

 protected:
  void Resize() override;

 private:
  // A track bar, its edit and the field both show.
  struct TSliderRow {
    TTrackBar* track;
    TEdit* edit;
    int32_t* field;
  };
  // The rows of the contrast, HSV, HSL and RGB pages (by tag), their
  // showing, and the common handlers of their track bars and edits.
  std::vector<TSliderRow> SliderRows(int Tag);
  void ShowSliders(int Tag);
  void SlidersChanged(int Tag);
  void SliderEditsChanged(int Tag);
  void BuildFrame();
  void BuildPages();
  TTabSheet* NewPage(const std::string& Name, const std::string& Caption);
  // The page steps by tag.
  void LoadPage(int Tag);
  void ApplyPage(int Tag, TRedarAzView* view, TProgressRec& prog);
  void StorePage(int Tag);
  // Parts of the steps of the bigger pages.
  void LoadEqualization();
  void ApplyEqualization(TIEBitmap* bmp, TProgressRec& prog);
  void LoadFFT();
  void ApplyFFT(TRedarAzView* view);
  void StoreFFT();
  void ShowFilter();
  // The image point under a point of the preview.
  TPoint PreviewToImage(int32_t X, int32_t Y) const;
  // The source copy's processor and the preview's.
  TRedarAzProc* ProcOf(TRedarAzView* view) const;
  void ThresholdGripsChanged(TRulerBox* Ruler, int32_t Grip, TLabel* LabelLow, TLabel* LabelHigh, TRGB& Low,
                             TRGB& High);
  // Sets an edit's text without running the page handlers.
  void SetEditQuietly(TEdit* E, const std::string& Text);
  // The parameters the pages load and store (the creator's, else defaults
  // of the form's own).
  TIPDialogParams& Params();

  std::unique_ptr<TIPDialogParams> fOwnParams;
  bool fBuilt = false;        // every control exists
  TMsgLanguage fLanguage = msEnglish;
  // The filter presets into the user filter's list, the built-in ones by
  // their names in the dialog's language.
  void FillPresets();
  std::string PresetCaption(int32_t Index) const;
  bool fActivated = false;    // FormActivate ran for this showing
  bool fRefreshing = false;   // inside RefreshPreview
  bool fRefreshAgain = false;  // the source view changed during it
};

// Shows the dialog for the processing component (the hook DoPreviews calls).
bool IEShowProcPreviewsDialog(TRedarAzProc& Proc, TIEProcPreviewsRequest& Request);
// Makes TRedarAzProc::DoPreviews show the dialog.
void IEInstallProcPreviewsDialog();

}  // namespace ie
