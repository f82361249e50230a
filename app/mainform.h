// TF_HAIR, the main window: one large image view (the customer photo as
// layer 0 and the hair style as layer 1), the side panel with six tabs, the
// toolbar, the main menu and the hidden message labels. Its state is one
// THairState; every handler is a plain method, so tests drive the window
// without a mouse.
//
// Every menu and toolbar command is built. An exception a command lets
// escape reaches the application's exception handler
// (TApplication::HandleException), which shows it in a message box.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/hairstate.h"
#include "app/settings.h"
#include "imaging/model/iebitmap.h"
#include "platform/core/files.h"
#include "platform/services/buttons.h"
#include "platform/services/comctrls.h"
#include "platform/services/extctrls.h"
#include "platform/services/menus.h"
#include "platform/services/stdctrls.h"
#include "platform/services/uiservices.h"
#include "platform/windowing/forms.h"
#include "platform/windowing/timers.h"

namespace ie {
class TIEBitmap;
class TRedarAzIO;
class TRedarAzView;
class TRedarAzMView;
class TOpenRedarAzDialog;
class TSaveRedarAzDialog;
class THSVBox;
class TRedarAzProc;
class TIEWiaItem;
}  // namespace ie

namespace hair {

using namespace plat;

class TLbSpeedButton;
class TLbButton;
class TjanTracker;
class TColorPickerButton;
class TLineWidthComboBox;
class TjvAirBrush;

// The program's colours, as (red, green, blue).
inline constexpr TColor kMoneyGreen = 0xC0DCC0;    // (192, 220, 192)
inline constexpr TColor kPanelGreen = 0x73B66B;    // (107, 182, 115)
inline constexpr TColor kDarkGreen = 0x396D08;     // (8, 109, 57)
inline constexpr TColor kHeaderGreen = 0xBDDFBD;   // (189, 223, 189)
inline constexpr TColor kFrameGrey = 0x696969;     // (105, 105, 105)

// The side panel: a page control whose whole face (tabs and frame) is
// painted by the main window (PaintPageControl) in place of its own paint.
class TSidePanel : public TPageControl {
 public:
  explicit TSidePanel(TComponent* AOwner) : TPageControl(AOwner) {}
  std::function<void(TCanvas*)> OnPaintPanel;
  // After the panel took its new size.
  std::function<void()> OnResized;

 protected:
  void Paint() override;
  // The active tab shows the keyboard's focus (PaintPageControl).
  void DoEnter() override;
  void DoExit() override;
  // The tabs are 53 pixels wide where they fit (the panel's design width
  // of 324), narrower when the panel is (314 after a restore), so the last
  // caption is never cut.
  void Resize() override;
};

// The toolbar: a 40-pixel band with a horizontal gradient from money green
// to (8, 109, 57), holding the speed buttons left to right; in a window too
// narrow for them all they go on in a second row (and more), so none is
// ever cut.
class THairToolBar : public TCustomControl {
 public:
  explicit THairToolBar(TComponent* AOwner);
  // Places the buttons in rows as wide as the bar and takes their height.
  void ArrangeButtons();

 protected:
  void Paint() override;
  void Resize() override;

 private:
  bool fArranging = false;
};

class TF_HAIR : public TForm {
 public:
  explicit TF_HAIR(TComponent* AOwner);
  ~TF_HAIR() override;

  THairState& State() { return S; }
  const THairState& State() const { return S; }

  // ---- Set-up, activation, enabling
  void FormCreate(TObject* Sender);
  void FormActivate(TObject* Sender);
  void HABILITAMENU(bool Value);
  // The commands that need a picture on screen take Picture, those that
  // need the style layer over it take Style.
  void EnableCommands(bool Picture, bool Style);
  // EnableCommands from what the main view holds now.
  void UpdateCommands();
  // The side panel's paint handler and one tab of it.
  void PaintPageControl(TCanvas* Canvas);
  void DrawPageTab(TCanvas* Canvas, TRect Rect, const std::string& Caption);

  // ---- The lists of the side panel
  void RefrescaFotos();
  void RefrescaCabelos();
  // The current type (entry of CB_TIPO), "" when none is selected.
  std::string CurrentType() const;
  // The file of the first style of the list, "" when the list is empty.
  std::string FirstStyleFile() const;
  // Tab change: refreshes the list of the tab chosen.
  void jvPageControl1Change(TObject* Sender);
  // Maximise or restore the side panel (BTMAX1 .. BTMAX5); whether it is
  // maximised now.
  void BTMAX1Click(TObject* Sender);
  bool SidePanelMaximized() const;
  // The tab headers' "Max" and "Print" buttons at their header's right end
  // (the header is as wide as the panel, maximised or not).
  void PlaceHeaderButtons();

  // ---- The photo (layer 0)
  // Loads the photo under the point (X, Y) of the strip.
  void LoadClickedPhoto(int32_t X, int32_t Y);
  void IEMV_FotosMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void BTDELETEClick(TObject* Sender);
  void IEMV_CameraImageSelect(TObject* Sender, int32_t Index);

  // ---- The style (layer 1)
  // Lays style FileName's number, from the current collection and type,
  // over the photo at the zoom factors.
  void ApplyHairstyle(const std::string& FileName);
  // The zoom factors from layer 1's shown size (nothing without a style).
  void TakeZoomFromStyleLayer();
  // The retouch strokes on the main view.
  void Image1MouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void Image1MouseMove(TObject* Sender, TShiftState Shift, int32_t X, int32_t Y);
  void Image1MouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void Image1KeyDown(TObject* Sender, uint16_t& Key, TShiftState Shift);

  // ---- Work not yet saved or recorded
  // Set by every change the user makes to the photo or its style (strokes,
  // a style chosen, moved or resized, dials, colour mix, flip, crop);
  // cleared when the work is saved or recorded, and when another photo
  // takes its place (after MayReplaceWork let the work go). The shown
  // result follows the style's visibility too: once a result was saved or
  // recorded, showing or hiding the style ("Show Hairstyle", "Hide
  // Hairstyle") makes it unsaved until the style is as it was then.
  bool HasUnsavedWork() const;
  void MarkWork() { fUnsavedWork = true; }
  // The result the view shows was saved or recorded (or is a gallery record
  // as it was recorded).
  void WorkKept();
  // Another photo (or none) took the view: nothing is done on it yet, and
  // showing or hiding its style is no work until a result was saved.
  void WorkLetGo();
  // The style is part of the result: shown, or hidden only while a tool
  // is in use.
  bool ResultShowsStyle() const;
  // What an action puts in the place of the work: another photo (all the
  // work goes), or another style over the same photo (the style's own
  // pixels go: its cuts, colours and flip; its place and size stay).
  enum class TReplaced : uint8_t { Photo, Style };
  // Asked by every action that replaces the photo or the style before it
  // changes anything: with unsaved work that the action would lose, the
  // question closing asks (save, discard, cancel). Yes saves first and the
  // action goes on only when the work was saved; No lets the work go;
  // Cancel keeps everything as it was. True when the action may go on.
  bool MayReplaceWork(TReplaced What);
  // The style layer holds work of its own: its pixels are not the style as
  // it was laid (or as a gallery record brought it).
  bool StyleHoldsWork() const;
  // Keeps the style layer's pixels as laid (StyleHoldsWork compares with them).
  void KeepLaidStyle();
  // The style list shows the style laid (S.ARQ2 of fLaidStyleFolder) as
  // the one chosen, and no other; nothing while it lists another folder.
  void ShowLaidStyleInList();
  // ---- The steps Ctrl+Z takes back (steps.cpp)
  // A step of the work the program keeps, by what taking it back must
  // also put right: Pixels (a stroke, the bucket, the colour mix, Escape
  // under the lasso, "Original"), Move (the style dragged or resized),
  // Dial (a dial session), Crop and Flip.
  enum class TStep : uint8_t { Pixels, Move, Dial, Crop, Flip };
  // Keeps what the step is about to change: the current layer's pixels, or
  // for Move every layer's place and size. Each kept step is one entry of
  // the main view processor's undo list, captioned by StepCaption.
  void KeepStep(TStep Kind);
  // Forgets the step just kept (captioned Caption, on layer Layer) when the
  // layer is still Before: the change made nothing new.
  void ForgetStepIfNoChange(const std::string& Caption, int32_t Layer, ie::TIEBitmap* Before);
  // Ctrl+Z: takes back the last kept step and every kept step after it that
  // changed nothing; false when no step was left.
  bool TakeBackStep();
  // Ctrl+Y: brings back the step Ctrl+Z took back last (its Ctrl+Z works
  // again); false when none was left. A new step forgets them.
  bool BringBackStep();
  // The most steps Ctrl+Z takes back.
  static constexpr int32_t kStepLimit = 10;
  // Forgets every kept step (another photo took the view).
  void ForgetSteps();
  // Forgets the style layer's steps and the moves (another style took the
  // layer: its pixels and size are not the ones they kept).
  void ForgetStyleSteps();
  // The red, green, blue, sharpen, shadow, brightness, contrast and
  // saturation dials to 0, which is their zero again (a new style or
  // photo, "Original Hairstyle").
  void ZeroDials();

  // However the window is closed (Exit, Ctrl+X, the window's close box or
  // Alt+F4): with unsaved work it asks first; Yes saves (the close goes on
  // only when the work was saved), No discards, Cancel keeps the window.
  void FormCloseQuery(TObject* Sender, bool& CanClose);

  // The view took a new size (the window maximised or restored): a photo
  // fitted by Open or Paste and not retouched since is fitted again from
  // its own size, the style's place and shown size scaled with it; any
  // other picture is left as it is.
  void Image1Resize(TObject* Sender);

  // ---- Handlers of this window
  void Sair1Click(TObject* Sender);
  void BT_SAIRClick(TObject* Sender);
  void SobreoPrograma1Click(TObject* Sender);
  void Opcoes1Click(TObject* Sender);
  void Fechar1Click(TObject* Sender);
  void ArranjarIcones1Click(TObject* Sender);
  void Redo1Click(TObject* Sender);
  void LineWidthComboBox1Click(TObject* Sender);
  void janTracker2ChangedValue(TObject* Sender, int32_t NewValue);
  void janTracker2Change(TObject* Sender);
  void LsDirTreeCombo281PathChange(TObject* Sender);
  void BT_FOTOSDIRClick(TObject* Sender);
  void CHECK_SIDEClick(TObject* Sender);
  // Collection and type buttons of the "Styles" tab.
  void SelectCollection(const std::string& Collection);
  void SelectType(int32_t Index);

  // ---- Commands
  void BT_ABRIRClick(TObject* Sender);
  void Salvarcomo1Click(TObject* Sender);
  void ConfigurarImpressora1Click(TObject* Sender);
  void Imprimir1Click(TObject* Sender);
  void Desfazer1Click(TObject* Sender);
  void Copiar1Click(TObject* Sender);
  void Colar1Click(TObject* Sender);
  void Inserir1Click(TObject* Sender);
  void ApagarCabelo1Click(TObject* Sender);
  void Flip1Click(TObject* Sender);
  void CapturaTWAIN1Click(TObject* Sender);
  void BT_CROPClick(TObject* Sender);
  void AutomaticHairstylesSequence1Click(TObject* Sender);
  void ColorPreview1Click(TObject* Sender);
  void PreviewHaistyles1Click(TObject* Sender);
  void BT_DRAWClick(TObject* Sender);
  void ContaGotas1Click(TObject* Sender);
  void Balde1Click(TObject* Sender);
  void Manchar1Click(TObject* Sender);
  void RetoqSmudgeClick(TObject* Sender);
  void RetoqCloneClick(TObject* Sender);
  void Maquiagem1Click(TObject* Sender);
  void AddtoGallery1Click(TObject* Sender);
  void Createapersonsfolder1Click(TObject* Sender);
  void Deletegalleryphotos1Click(TObject* Sender);
  void Deletegalleryfolder1Click(TObject* Sender);
  void BT_SALVARClick(TObject* Sender);
  void BT_IMPRIMIRClick(TObject* Sender);
  void BT_COPYClick(TObject* Sender);
  void BT_PASTEClick(TObject* Sender);
  void BT_CAMERAClick(TObject* Sender);
  void BT_SCROLLClick(TObject* Sender);
  void BT_CONTAGOTASClick(TObject* Sender);
  void BT_BLURClick(TObject* Sender);
  void BT_SMUDGEClick(TObject* Sender);
  void BT_CLONEClick(TObject* Sender);
  void BT_SPRAYClick(TObject* Sender);
  void BT_LACOClick(TObject* Sender);
  void BT_SQUAREClick(TObject* Sender);
  void BT_AUTOClick(TObject* Sender);
  void BT_CORESClick(TObject* Sender);
  void BT_PREVIEWClick(TObject* Sender);
  void BT_GALLERYClick(TObject* Sender);
  void Timer1Timer(TObject* Sender);
  void IEMV_StylesImageSelect(TObject* Sender, int32_t Index);

  // ---- The "Colors" tab: dials, colour box, colour mix
  void RedDialChangedValue(TObject* Sender, int32_t NewValue);
  void BrightnessDialChangedValue(TObject* Sender, int32_t NewValue);
  void ContrastDialChangedValue(TObject* Sender, int32_t NewValue);
  void SaturationDialChangedValue(TObject* Sender, int32_t NewValue);
  void SharpenDialChangedValue(TObject* Sender, int32_t NewValue);
  void DropShadowDialChangedValue(TObject* Sender, int32_t NewValue);
  void HSVBox1Click(TObject* Sender);
  void OvalButton1Click(TObject* Sender);
  void OvalButton1Change(TObject* Sender);
  void BT_UPDTHAIRClick(TObject* Sender);
  void BitBtn1Click(TObject* Sender);
  void BitBtn2Click(TObject* Sender);
  // Previews and the automatic display (previews.cpp).
  struct TPreviewColour {
    const char* Name;
    uint8_t Red, Green, Blue;
  };
  static const std::array<TPreviewColour, 20> kPreviewColours;
  void MakeColorPreview(uint8_t Red, uint8_t Green, uint8_t Blue, const std::string& Name);
  void RefrescaPreview();
  // Runs a step of the automatic display (which lays styles on layer 1)
  // with the selection kept on the layer it was made on, that layer current
  // again afterwards.
  void KeepingSelection(const std::function<void()>& Step);
  // The preview folder (made when missing), with a trailing "/".
  std::string PreviewFolder();
  // The gallery (gallery.cpp).
  void RecordToGallery();
  void RefrescaGaleria(const std::string& Person);
  // The record shown was deleted: the title names it no more.
  void ForgetShownRecord();
  // The gallery record the view shows (its picture's file), "" for none.
  const std::string& ShownRecord() const { return fShownRecord; }
  void cbGalleryChange(TObject* Sender);
  void IEMV_GalleryMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  // Restores the record whose picture is PngFile; false, after a message,
  // when the record is damaged (the view is then unchanged).
  bool OpenGalleryRecord(const std::string& PngFile);
  // Creates the person's folder Name below "Gallery" and selects it; false
  // when the name is refused (with a message) or the folder exists.
  bool CreatePersonFolder(const std::string& Name);
  // The new-folder dialog, then CreatePersonFolder with the confirmed name.
  void BT_FOLDERClick(TObject* Sender);
  void BT_DELGALLERYClick(TObject* Sender);
  void BT_DELDIRClick(TObject* Sender);
  // The selected person ("" when none) and the person's folder ("" when the
  // name cannot be a folder directly below "Gallery").
  std::string CurrentPerson() const;
  std::string PersonFolder(const std::string& Person) const;
  // The person list as the disk has it (folders made or removed outside
  // the program too): the chosen person stays chosen while the folder is
  // there; when it is gone nobody is chosen and the gallery list empties.
  void RefreshPersonList();

  // Saving, printing, the clipboard and the thumbnail sheets (output.cpp).
  void Salvar1Click(TObject* Sender);
  void SaveAsFile();
  void BT_PrintPhotosClick(TObject* Sender);
  void BT_PrintStylesClick(TObject* Sender);
  void BT_PRINTGClick(TObject* Sender);
  void BT_PRINTClick(TObject* Sender);
  void BT_PRINT2Click(TObject* Sender);
  void BT_PRINT1Click(TObject* Sender);
  // The thumbnail list Grid printed as a sheet through its print preview.
  void PrintSheet(ie::TRedarAzMView* Grid);
  // Runs a print dialog (true when it printed); a print that went to a PDF
  // file is followed by a message naming the file.
  void PrintThrough(const std::function<bool()>& Dialog);
  // Layer 1 exists and is shown over a photo.
  bool StyleShown();
  // With the style shown: photo and style merged into Dest and cut to the
  // photo's area (Dest then has the photo's shown size); false, Dest
  // untouched, otherwise.
  bool ComposeInto(ie::TRedarAzView* Dest);
  // The picture that goes out into Dest: the composition with the style
  // shown, else the photo layer as it is, its last strokes with it (opaque);
  // Dest's input/output parameters at their defaults, so no output inherits
  // what the one before wrote.
  void ResultInto(ie::TRedarAzView* Dest);

  // Shows the caption of a hidden message label in a standard message box.
  TModalResult ShowLabel(const TLabel* Label, TMsgDlgType Type, TMsgDlgButtons Buttons);

  // ---- The window's parts
  TMainMenu* MM_MENU = nullptr;
  // Menus and the items HABILITAMENU and the tests reach.
  TMenuItem *Arquivo1 = nullptr, *Editar1 = nullptr, *Imagem1 = nullptr, *Ferramentas1 = nullptr,
            *Retoque1 = nullptr, *Galeria1 = nullptr, *Ajuda1 = nullptr;
  TMenuItem *AbrirFoto1 = nullptr, *Salvarcomo1 = nullptr, *ConfigurarImpressora1 = nullptr, *Imprimir1 = nullptr,
            *Sair1 = nullptr;
  TMenuItem *Desfazer1 = nullptr, *Refazer1 = nullptr, *Copiar1 = nullptr, *Colar1 = nullptr, *Inserir1 = nullptr,
            *ApagarCabelo1 = nullptr;
  TMenuItem *Flip1 = nullptr, *CapturaTWAIN1 = nullptr, *CropPhoto1 = nullptr;
  TMenuItem *AutomaticHairstylesSequence1 = nullptr, *ColorPreview1 = nullptr, *PreviewHaistyles1 = nullptr,
            *Opcoes1 = nullptr;
  TMenuItem *Haircut1 = nullptr, *ContaGotas1 = nullptr, *Balde1 = nullptr, *Manchar1 = nullptr,
            *RetoqSmudge = nullptr, *RetoqClone = nullptr, *Maquiagem1 = nullptr;
  TMenuItem *AddtoGallery1 = nullptr, *Createapersonsfolder1 = nullptr, *Deletegalleryphotos1 = nullptr,
            *Deletegalleryfolder1 = nullptr;
  TMenuItem* SobreoPrograma1 = nullptr;

  THairToolBar* ToolBar2 = nullptr;
  TLbSpeedButton *BT_ABRIR = nullptr, *BT_SALVAR = nullptr, *BT_IMPRIMIR = nullptr, *BT_COPY = nullptr,
                 *BT_PASTE = nullptr, *BT_CAMERA = nullptr, *BT_SCROLL = nullptr, *BT_DRAW = nullptr,
                 *BT_CONTAGOTAS = nullptr, *BT_BLUR = nullptr, *BT_SMUDGE = nullptr, *BT_CLONE = nullptr,
                 *BT_SPRAY = nullptr, *BT_LACO = nullptr, *BT_SQUARE = nullptr, *BT_CROP = nullptr,
                 *BT_AUTO = nullptr, *BT_CORES = nullptr, *BT_PREVIEW = nullptr, *BT_GALLERY = nullptr,
                 *BT_SAIR = nullptr;
  // The toolbar's buttons, left to right.
  std::vector<TLbSpeedButton*> ToolButtons;

  TSidePanel* jvPageControl1 = nullptr;
  TTabSheet *TabSheet1 = nullptr, *TabSheet2 = nullptr, *TabSheet3 = nullptr, *TabSheet4 = nullptr,
            *TabSheet5 = nullptr, *TabSheet6 = nullptr;
  ie::TRedarAzMView *IEMV_Fotos = nullptr, *IEMV_Styles = nullptr, *IEMV_Gallery = nullptr,
                    *IEMV_Preview = nullptr, *IEMV_Camera = nullptr;
  // "Styles" tab: collection buttons 1..7 and "U", type buttons, label, side tick.
  TLbSpeedButton *BTS1 = nullptr, *BTS2 = nullptr, *BTS3 = nullptr, *BTS4 = nullptr, *BTS5 = nullptr,
                 *BTS6 = nullptr, *BTS7 = nullptr, *BTS8 = nullptr;
  TLbSpeedButton *BTCC = nullptr, *BTCE = nullptr, *BTMC = nullptr, *BTME = nullptr, *BTLC = nullptr,
                 *BTLE = nullptr, *BTFM = nullptr;
  TLabel* lbStyles = nullptr;
  TCheckBox* CHECK_SIDE = nullptr;
  // Over an empty style list: where the styles are looked for.
  TLabel* lbNoStyles = nullptr;
  // The side panel's command buttons take the keyboard's focus (Tab reaches
  // them, Space and Return click them): the maximise buttons (one per tab
  // with a list) and the "Photos" tab's delete button,
  TLbButton *BTMAX1 = nullptr, *BTMAX2 = nullptr, *BTMAX3 = nullptr, *BTMAX4 = nullptr, *BTMAX5 = nullptr;
  TLbButton* BTDELETE = nullptr;
  // the "Gallery" tab's record, new folder, delete records, delete the folder,
  TLbButton *BT_RECORD = nullptr, *BT_FOLDER = nullptr, *BT_DELGALLERY = nullptr, *BT_DELDIR = nullptr;
  // "Colors" tab: the dials the settings fill, the colour picker, the line width.
  TjanTracker* ColorMixDial = nullptr;
  TjanTracker* SprayDial = nullptr;
  TColorPickerButton* OvalButton1 = nullptr;
  TLineWidthComboBox* LineWidthComboBox1 = nullptr;
  TjanTracker *RedDial = nullptr, *GreenDial = nullptr, *BlueDial = nullptr, *BrightnessDial = nullptr,
              *ContrastDial = nullptr, *SaturationDial = nullptr, *SharpenDial = nullptr, *DropShadowDial = nullptr;
  ie::THSVBox* HSVBox1 = nullptr;
  // "Update Color", "Hide/Show Selection", "Original Hairstyle".
  TBitBtn *BT_UPDTHAIR = nullptr, *BitBtn2 = nullptr, *BitBtn1 = nullptr;
  // The box the "Colors" tab's controls stand in (it scrolls when the
  // window is too low for them) and its two frames.
  TScrollBox* ColorsBox = nullptr;
  TGroupBox *ColorMixFrame = nullptr, *GradientFrame = nullptr;
  TjvAirBrush* AirBrush = nullptr;
  // "Gallery" tab: the person list.
  TComboBox* cbGallery = nullptr;

  ie::TRedarAzView* Image1 = nullptr;
  ie::TRedarAzView *IEV_FotoOrig = nullptr, *IEV_HairOrig = nullptr, *IEV_HairColor = nullptr,
                   *IEV_ColorMix = nullptr, *IEV_Aux = nullptr;

  // The open-photo dialog, made at its first use.
  ie::TOpenRedarAzDialog* OpenDialog1 = nullptr;
  // The save dialog, made at its first use.
  ie::TSaveRedarAzDialog* SD_SALVAR = nullptr;
  // and the "Print" buttons of the tabs "Photos", "Styles", "Gallery", "Preview", "Camera".
  TLbButton *BT_PrintPhotos = nullptr, *BT_PrintStyles = nullptr, *BT_PRINTG = nullptr, *BT_PRINT = nullptr,
            *BT_PRINT2 = nullptr;

  TListBox* CB_TIPO = nullptr;
  TLabel *lbW = nullptr, *lbH = nullptr, *LbFN = nullptr;
  // "Preview" tab: the collection and type of the last hairstyles preview.
  TLabel *DRLabel11 = nullptr, *DRLabel9 = nullptr;
  TLabel *Label1 = nullptr, *Label2 = nullptr, *Label3 = nullptr, *Label4 = nullptr, *Label5 = nullptr,
         *Label6 = nullptr, *Label10 = nullptr, *Label11 = nullptr, *Label16 = nullptr, *Label19 = nullptr,
         *Label20 = nullptr, *Label21 = nullptr, *Label25 = nullptr;
  // A photo or a style file that cannot be read (followed by its name), a
  // damaged photo, and the questions before unsaved work goes: closing,
  // another photo, another style.
  TLabel *Label26 = nullptr, *Label27 = nullptr, *Label28 = nullptr, *Label29 = nullptr, *Label30 = nullptr,
         *Label31 = nullptr;
  // A save that wrote nothing: a name of no type the picture can be saved
  // in, and a save that failed (each followed by the name).
  TLabel *Label32 = nullptr, *Label33 = nullptr;
  TTimer* Timer1 = nullptr;

  // The open dialog's initial file name (DIRE + "Photos/Mold.JPG"); the
  // photo strip lists its folder.
  std::string OpenDialogFileName;
  // The settings as start-up read them.
  THairSettings Settings;
  // The pictures the camera strip shows, kept alive as long as their
  // thumbnails; the device itself is the strip's WIA component.
  std::vector<std::shared_ptr<ie::TIEWiaItem>> CameraItems;
  // The size of the picture kept to fit the photo again when the view's
  // size changes (a reduced decode of its file, or all of a pasted
  // picture); 0 x 0 while none is kept.
  TSize PhotoSourceSize() const;

 private:
  void BuildMenu();
  void BuildToolBar();
  void BuildSidePanel();
  void BuildViews();
  void BuildLabels();
  void BuildPrintButtons();
  // The "Colors" tab's controls as wide as its box leaves room for.
  void PlaceColorsControls();
  // The keyboard's way through the side panel: Tab goes from the tabs
  // through the shown page's controls, left to right and top to bottom;
  // every control the focus reaches shows it (a control of the "Colors"
  // tab scrolls into view).
  void SetSidePanelTabOrder();
  // A thumbnail list takes the focus while it holds thumbnails (an empty
  // one has nothing to show it on, nor to move through).
  void UpdateListTabStops();
  // Makes the window no larger than the screen's free area leaves room for
  // (with its frame), at that area's top-left corner.
  void FitIntoWorkArea();
  // A photo as read or taken for the view: its pixels (decoded reduced
  // where its file allows and the view needs no more), its own size
  // (upright), and the file it was read from with the file's stamp (no
  // file for a pasted or acquired picture).
  struct TPhotoSource {
    std::unique_ptr<ie::TIEBitmap> Bitmap = std::make_unique<ie::TIEBitmap>();
    TSize Whole;
    std::string File, Stamp;
    // Whole taken from the bitmap (a picture that is all there).
    void TakeWholeFromBitmap();
  };
  // Decodes a photo into Photo at the smallest size its format gives that
  // still covers the photo fitted into the view (Params, when given, takes
  // what the reader found); false, after a message naming the file, when
  // it cannot be read.
  bool ReadPhoto(const std::string& File, TPhotoSource& Photo, ie::TRedarAzIO* Params);
  // ReadPhoto without the messages: Reason says why it failed, Damaged
  // whether a JPEG decoded with warnings.
  bool ReadPhotoQuietly(const std::string& File, TPhotoSource& Photo, ie::TRedarAzIO* Params, std::string& Reason,
                        bool& Damaged);
  // Makes Photo layer 0 of the view (every other layer removed).
  void PlacePhoto(ie::TIEBitmap& Photo, ie::TRedarAzIO* Params);
  // Makes Photo, fitted into the view (Lanczos 3, aspect kept: the largest
  // size at which the whole photo fits the client area), layer 0; its
  // restore base is kept, and Photo itself (taken over, not copied) as the
  // source of a later refit.
  void PlaceFittedPhoto(TPhotoSource& Photo, ie::TRedarAzIO* Params);
  // The size an opened or pasted photo of W x H takes in the view: the
  // largest at which all of it fits the client area (0 x 0 without one).
  TSize FittedPhotoSize(int32_t W, int32_t H) const;
  // Keeps Source and layer 0 as it was fitted from it: while layer 0 stays
  // so, a new size of the view fits the photo again from Source, or from
  // its file read anew when the view needs more of it than Source holds
  // (Image1Resize).
  void KeepPhotoSource(TPhotoSource&& Source);
  // Deletes the files (not the folders) of the preview folder.
  void EmptyPreviewFolder();
  // Saves View's picture as Name + ".png" in the preview folder.
  void SavePreview(ie::TRedarAzView* View, const std::string& Name);
  // Copies layer 0 into IEV_FotoOrig, the photo's restore base, when
  // another photo took the view; the steps kept before are forgotten.
  void KeepPhotoCopy();
  // One dial move: back to the dial session's base (kept as its undo step
  // when the session starts), then every dial that can act on the current
  // layer with its value, in one fixed order: the dials shown are the
  // change in effect, and a move changes only what its dial names.
  void ApplyDials();
  // Ends the dial session: the next dial move starts from the layer as it
  // is, which holds the session's change; so the dials go back to their
  // zero (DialsToZero), the change they showed being part of the base now.
  void EndDialSession();
  // The eight dials to the values that stand for no change: 0, the colour
  // dials to the colour the HSV box's click put on them.
  void DialsToZero();
  // What acts on the current layer follows it: the dials and flip are
  // enabled exactly while they can act on it, and a dial session of
  // another layer ends (the dials showed that layer's change).
  void FollowCurrentLayer();
  // Ends a tool that hid the style (the move mode shows it again): what
  // goes out is the result, the style with it.
  void EndToolHidingStyle();
  // The question Question (closing or replacing unsaved work) with Yes, No
  // and Cancel: true when the work was saved (Yes) or may go (No).
  bool AskToKeepWork(const TLabel* Question);
  // The current layer's restore base (IEV_HairOrig for layer 1, else IEV_FotoOrig).
  ie::TRedarAzView* CurrentBase();
  // The restore base of layer Layer.
  ie::TRedarAzView* BaseOf(int32_t Layer);
  // The step kept at the last press on the view: forgotten when its release
  // shows that the press changed nothing (no stroke, no move).
  void ResolvePressStep();
  // Down to kStepLimit steps: the oldest go (KeepStep keeps one more until
  // the step is known to change something).
  void SettleSteps();
  // The step just kept changed something: the list is settled and the
  // steps Ctrl+Z took back before are forgotten.
  void StepTaken();
  // Runs Fn with layer Layer current (-1: the current one), the current
  // layer and its selection as they were afterwards.
  void OnLayer(int32_t Layer, const std::function<void()>& Fn);
  // Takes back (Back) or brings back one kept step; whether the view
  // changed. StepThrough repeats it until the view changes or none is left.
  bool RestoreStep(bool Back);
  bool StepThrough(bool Back);

  bool fDialSession = false;
  // The style's commands are enabled (EnableCommands): flip, within them,
  // also needs the style current.
  bool fStyleCommands = false;
  // A tool that works on the photo alone (the rectangle, the lasso) hid the
  // style while it is in use: the move mode shows it again.
  bool fToolHidStyle = false;
  // The colour mix's start and result on layer fMixLayer: a mix that
  // follows a mix, the layer unchanged between, starts where that one did.
  std::unique_ptr<ie::TIEBitmap> fMixBase, fMixResult;
  int32_t fMixLayer = -1;
  // The photo's source and layer 0 as fitted from it (KeepPhotoSource).
  std::unique_ptr<TPhotoSource> fPhotoSource;
  std::unique_ptr<ie::TIEBitmap> fFittedPhoto;
  bool fUnsavedWork = false;
  // Whether the result last saved or recorded showed the style (unset
  // while no result was saved since the photo came).
  std::optional<bool> fKeptWithStyle;
  // The style layer's pixels as laid (KeepLaidStyle).
  std::unique_ptr<ie::TIEBitmap> fLaidStyle;
  // The style list is being set back to the style shown (its selection
  // event is no choice then).
  bool fShowingKeptStyle = false;
  // The folder of the style laid last (its number is S.ARQ2): the style
  // list shows it chosen while it lists that folder.
  std::string fLaidStyleFolder;
  // The gallery record the view shows (its picture's file name), empty
  // while it shows another photo.
  std::string fShownRecord;
  // The preview folder this copy of the program holds (previews.cpp).
  TFileClaim fPreviewClaim;
  std::string fPreviewFolder;
  // The file type the save dialog's list starts on: TIFF, then the type of
  // the name saved last (1: ie::ioTIFF).
  int32_t fSaveType = 1;
  // The style layer's place and shown size at the last press on the view.
  std::array<int32_t, 4> fStyleAtPress{};
  // The step kept at that press (its caption), until the release.
  std::string fPressStep;
  int32_t fPressLayer = -1;
  // An HSV box click is setting the picker's colour (its change event then
  // leaves the mix to the click).
  bool fInHSVClick = false;
  int32_t fDialLayer = -1;
  // The red, green and blue dials' values that stand for no change: 0, or
  // the colour the HSV box's click put on them (until "Original" sets the
  // dials to 0 again).
  std::array<int32_t, 3> fDialRGBOrigin{0, 0, 0};

  THairState S;
};

// The caption of a kept step of Kind on layer Layer (-1: every layer).
std::string StepCaption(TF_HAIR::TStep Kind, int32_t Layer);
// The caption of a colour mix from the HSV box, which sets the colour the
// R/G/B dials show: a pixels step that also holds that colour before and
// after it, so that undo and redo show each again.
std::string ColourStepCaption(int32_t Layer, const std::array<int32_t, 3>& Before, const std::array<int32_t, 3>& After);

// Same size, pixel format, pixels and alpha (a missing alpha channel counts
// as all opaque).
bool SamePicture(ie::TIEBitmap* A, ie::TIEBitmap* B);
// The one rule of every output without transparency (a file type that
// keeps none, the print, the clipboard, a gallery record's picture): the
// picture over white, each pixel weighted by its alpha; no alpha channel
// afterwards.
void FlattenOnWhite(ie::TIEBitmap* Picture);

// The processor's automatic undo steps off for as long as it lives (the
// program keeps its steps itself).
class TNoAutoUndo {
 public:
  explicit TNoAutoUndo(ie::TRedarAzProc* Proc);
  ~TNoAutoUndo();
  TNoAutoUndo(const TNoAutoUndo&) = delete;
  TNoAutoUndo& operator=(const TNoAutoUndo&) = delete;

 private:
  ie::TRedarAzProc* fProc;
  bool fWas = false;
};

// The style number a style file's name gives ("7.PNG" -> "7", "12.PNG" ->
// "12"): the name without its folder and its four-character extension; a
// name whose second character is "." keeps its first character only.
std::string StyleNumberOfFile(const std::string& FileName);

// The main window's one instance while it exists (the other windows reach
// it as the Parts' "main window").
TF_HAIR* MainWindow();

// A command button of a side panel's header, made in Owner on Parent: a
// push button that takes the keyboard's focus, in the face of the headers'
// speed buttons.
TLbButton* MakeCommandButton(TComponent* Owner, TWinControl* Parent, const char* Name, const char* Caption,
                             const char* Hint);

}  // namespace hair
