// The library's image file dialogs.
//
// TIECommonDialog runs a file dialog of the platform (platform/services,
// through the UI services, so tests script it) and hands its notifications
// to the component. TOpenRedarAzDialog is the open-image dialog: its filter
// comes from the format registry, a picture panel beside the file list shows
// the selected file (one image in an image view, or every frame of a
// multi-frame file in a thumbnail strip that can play them) with a zoom box,
// a full-size preview button and a play button, and an info panel under the
// list names the file type and the file and memory sizes. The image view is a
// vector view: a TIFF page's stored annotations show over the picture (and
// in the full-size window) as vector objects. Only the selected
// file is read, so folders of thousands of files open at once. A file that
// cannot be read leaves an empty preview and shows the error in the info
// panel; the dialog stays usable.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "imaging/model/messages.h"
#include "imaging/model/pixelformats.h"
#include "imaging/vector/redarazvect.h"
#include "platform/core/lists.h"
#include "platform/core/object.h"
#include "platform/services/uiservices.h"
#include "platform/windowing/forms.h"

namespace plat {
class TPanel;
class TLabel;
class TButton;
class TCheckBox;
class TComboBox;
class TSpeedButton;
class TProgressBar;
}  // namespace plat

namespace ie {

using namespace plat;

class TRedarAzMView;
class TIOParamsVals;

// How the file list shows its entries (the platform's list shows each form:
// list, details, icons of four sizes, tiles).
enum TIECommonDialogView : uint8_t {
  iedvDefault,
  iedvSmallIcons,
  iedvMediumIcons,
  iedvLargeIcons,
  iedvExtraLargeIcons,
  iedvTiles,
  iedvList,
  iedvDetails
};

// The frame of the preview view.
enum TIEDBorderStyle : uint8_t { iepsDefault, iepsCropped, iepsCropShadow, iepsSoftShadow };

class TIECommonDialog : public TComponent {
 public:
  explicit TIECommonDialog(TComponent* AOwner);
  ~TIECommonDialog() override;

  // Runs the dialog; true when the user chose.
  virtual bool Execute() = 0;

  bool Ctl3D() const { return fCtl3D; }
  void SetCtl3D(bool v) { fCtl3D = v; }
  int32_t HelpContext() const { return fHelpContext; }
  void SetHelpContext(int32_t v) { fHelpContext = v; }
  TMsgLanguage MsgLanguage() const { return fMsgLanguage; }
  void SetMsgLanguage(TMsgLanguage v) { fMsgLanguage = v; }
  bool ShowPlacesBar() const { return fShowPlacesBar; }
  void SetShowPlacesBar(bool v) { fShowPlacesBar = v; }
  // The form the file list is switched to at every folder change (and
  // when the dialog opens); iedvDefault leaves the list's own.
  TIECommonDialogView FileView() const { return fFileView; }
  void SetFileView(TIECommonDialogView v) { fFileView = v; }
  // Shows the info panel under the file list.
  bool ExtendedDialog() const { return fExtendedDialog; }
  void SetExtendedDialog(bool v) { fExtendedDialog = v; }
  // The running dialog, from its showing to its closing (also to the
  // timers and buttons of the hosted panels); nullptr while none is shown.
  IFileDialogSession* Session() const { return fSession != nullptr ? fSession : fShown; }

  TNotifyEvent OnClose;
  TNotifyEvent OnShow;

 protected:
  // Runs the platform's file dialog (through the UI services).
  virtual bool TaskModalDialog(const TFileDialogRequest& Request, TFileDialogResult& Result);
  virtual void DoClose();
  virtual void DoShow();
  // The dialog asks for help (its Help button, shown with ofShowHelp):
  // with a HelpContext the application shows that topic
  // (TApplication::HelpContext). True when it was answered.
  virtual bool MessageHook();
  // Runs Fn with Session() answering S (hooks of the running dialog).
  void WithSession(IFileDialogSession& S, const std::function<void()>& Fn);
  // The dialog S shows from now on, until ShownSession(nullptr) when it
  // closes: what runs outside its hooks (the watch timer, the advanced
  // button) reads the live name and type through Session().
  void ShownSession(IFileDialogSession* S) { fShown = S; }

 private:
  bool fCtl3D = true;
  int32_t fHelpContext = 0;
  TMsgLanguage fMsgLanguage = msSystem;
  bool fShowPlacesBar = true;
  TIECommonDialogView fFileView = iedvDefault;
  bool fExtendedDialog = true;
  IFileDialogSession* fSession = nullptr;
  IFileDialogSession* fShown = nullptr;
};

class TOpenRedarAzDialog;
// Replaces the built-in loading of the preview. Viewer is the preview view
// (a TRedarAzVect) or the frame strip (a TRedarAzMView); ParamsOnly asks for
// the file's parameters only.
using TIEFileDlgPreviewEvent =
    std::function<void(TOpenRedarAzDialog* Sender, TObject* Viewer, const std::string& FileName, bool ParamsOnly)>;

class TOpenRedarAzDialog : public TIECommonDialog {
 public:
  explicit TOpenRedarAzDialog(TComponent* AOwner);
  ~TOpenRedarAzDialog() override;

  // Rebuilds the filter (AutoSetFilter), runs the dialog; afterwards
  // FileName is the first chosen path, Files all of them and FilterIndex
  // the chosen entry. False on cancel, with Files empty and the rest as it
  // was.
  bool Execute() override;
  // The filter from the registry (open form; opendialogtexts.h).
  virtual std::string BuildStrFilter();
  // Applies the zoom box to the preview view.
  virtual void ApplyZoom();
  // The part of the running dialog's window that its own controls take
  // (folder row, file list, name and type rows, buttons), in the window's
  // client coordinates: the picture panel stands right of it and the info
  // panel below it. Empty (0, 0, 0, 0) while no dialog window exists (a
  // scripted dialog has none). ofOldStyleDialog changes nothing: the
  // platform's dialog has one form.
  virtual void GetStaticRect(TRect& Rect);

  const std::string& DefaultExt() const { return fDefaultExt; }
  void SetDefaultExt(const std::string& v) { fDefaultExt = v; }
  // The chosen path; while the dialog is open, the path it shows.
  std::string FileName() const;
  void SetFileName(const std::string& v) { fFileName = v; }
  const std::string& Filter() const { return fFilter; }
  void SetFilter(const std::string& v) { fFilter = v; }
  // 1-based; while the dialog is open, the entry it shows.
  int32_t FilterIndex() const;
  void SetFilterIndex(int32_t v) { fFilterIndex = v; }
  // A file type whose entry is chosen at first when no FileName is given.
  int32_t FilterDefault() const { return fFilterDefault; }
  void SetFilterDefault(int32_t v) { fFilterDefault = v; }
  const std::string& InitialDir() const { return fInitialDir; }
  // Drops one trailing "/" (not that of the root).
  void SetInitialDir(const std::string& v);
  TOpenOptions Options() const { return fOptions; }
  void SetOptions(TOpenOptions v) { fOptions = v; }
  const std::string& Title() const { return fTitle; }
  void SetTitle(const std::string& v) { fTitle = v; }
  bool AutoSetFilter() const { return fAutoSetFilter; }
  void SetAutoSetFilter(bool v) { fAutoSetFilter = v; }
  // Starts playing animated files at once; true also sets ShowAllFrames.
  bool AlwaysAnimate() const { return fAlwaysAnimate; }
  void SetAlwaysAnimate(bool v);
  TIEDBorderStyle PreviewBorderStyle() const { return fPreviewBorderStyle; }
  void SetPreviewBorderStyle(TIEDBorderStyle v);
  bool AutoAdjustDPI() const { return fAutoAdjustDPI; }
  void SetAutoAdjustDPI(bool v) { fAutoAdjustDPI = v; }
  bool FilteredAdjustDPI() const { return fFilteredAdjustDPI; }
  void SetFilteredAdjustDPI(bool v) { fFilteredAdjustDPI = v; }
  TResampleFilter ZoomFilter() const;
  void SetZoomFilter(TResampleFilter v);
  // Multi-frame files show as a frame strip.
  bool ShowAllFrames() const { return fShowAllFrames; }
  void SetShowAllFrames(bool v) { fShowAllFrames = v; }
  // Adds the video entries (AVI, MPEG, WMV) to the filter.
  bool ShowAVI() const { return fShowAVI; }
  void SetShowAVI(bool v) { fShowAVI = v; }
  // More "description|patterns" pairs appended to the filter.
  const std::string& ExtendedFilters() const { return fExtendedFilters; }
  void SetExtendedFilters(const std::string& v) { fExtendedFilters = v; }

  TStrings* Files() const { return fFiles.get(); }
  TStrings* HistoryList() const { return fHistoryList.get(); }
  void SetHistoryList(TStrings* v) { fHistoryList->Assign(v); }
  // The frame chosen in the strip.
  int32_t SelectedFrame() const { return fSelectedFrame; }

  TPanel* PicturePanel() const { return fPicturePanel; }
  TPanel* InfoPanel() const { return fInfoPanel; }
  TCheckBox* PreviewCheckBox() const { return fPreviewCheck; }
  // The controls of the panels (for programs that restyle them, and tests).
  TRedarAzVect* PreviewView() const { return fView; }
  TRedarAzMView* FrameStrip() const { return fStrip; }
  TComboBox* ZoomCombo() const { return fZoomCombo; }
  TSpeedButton* PreviewButton() const { return fPreviewButton; }
  TSpeedButton* PlayButton() const { return fPlayButton; }
  TButton* AdvancedButton() const { return fAdvancedButton; }
  // The preview's progress (0 to 100): shown on the preview view or the
  // frame strip while a file loads, hidden otherwise.
  TProgressBar* ProgressBar() const { return fProgressBar; }
  // InfoLabel(1 or 2), PicLabel(1 to 3).
  TLabel* InfoLabel(int Index) const { return fInfoLabels[Index == 2 ? 1 : 0]; }
  TLabel* PicLabel(int Index) const { return fPicLabels[Index < 1 ? 0 : Index > 3 ? 2 : Index - 1]; }
  // Frames of the previewed file; its size in bytes.
  int32_t PreviewFrames() const { return fFrames; }
  int64_t PreviewFileSize() const { return fFileSize; }
  // The zoom of the box: 25 to 400, or -1 for "Fit" or none.
  int32_t ZoomValue() const;

  // Previews the selected file (FullSize: at its own size, else reduced to
  // the view where the format allows). False when there is no such file or
  // it cannot be read (PreviewError then holds why).
  bool PreviewFile(bool FullSize);
  const std::string& PreviewError() const { return fPreviewError; }
  // Fills the labels from Params (nullptr empties them).
  void UpdateInfo(const TIOParamsVals* Params);
  // The full-size preview window of what the panel shows, not yet shown;
  // ShowFullSizePreview shows it modally and frees it.
  std::unique_ptr<TForm> CreateFullSizePreview();
  void ShowFullSizePreview();
  // The play button was pressed or released.
  void PlayClick();
  // The preview box was ticked or cleared.
  void PreviewCheckClick();
  // Puts the words of MsgLanguage on the controls.
  void UpdateLanguage();

  TCloseQueryEvent OnCanClose;
  TNotifyEvent OnFolderChange;
  TNotifyEvent OnSelectionChange;
  TNotifyEvent OnTypeChange;
  TNotifyEvent OnCreateCustomControls;
  TNotifyEvent OnDestroyCustomControls;
  TIEFileDlgPreviewEvent OnPreviewFile;

 protected:
  void DoClose() override;
  void DoShow() override;
  virtual bool CanClose();
  virtual void SelectionChanged();
  virtual void FolderChanged();
  virtual void TypeChanged();
  // Runs the file dialog of Kind with the properties above.
  bool DoExecute(TFileDialogKind Kind);
  // The save dialog shows no preview.
  bool fShowPreview = true;
  bool IsSaveForm() const { return fSaveForm; }
  // The patterns of the entry the dialog shows ("*.jpg;*.jpeg").
  const std::string& SelType() const { return fSelType; }
  bool fSaveForm = false;

 private:
  void FrameSelected(int32_t Index);
  void FramesDisplayed();
  // Parameters of frame Index of the strip's file.
  void UpdateInfoOfFrame(int32_t Index);
  // The path the preview shows: with multi-select the first quoted name.
  std::string PreviewName() const;
  void ClearPreview();
  // Puts the progress bar, at 0, on the viewer about to load.
  void ShowProgressOn(TWinControl* Viewer);

  std::string fDefaultExt;
  std::string fFileName;
  std::string fFilter;
  int32_t fFilterIndex = 1;
  int32_t fCurrentFilterIndex = 1;
  std::string fSelType;
  int32_t fFilterDefault = -1;
  std::string fInitialDir;
  TOpenOptions fOptions{ofHideReadOnly};
  std::string fTitle;
  bool fAutoSetFilter = true;
  bool fAlwaysAnimate = false;
  TIEDBorderStyle fPreviewBorderStyle = iepsDefault;
  bool fAutoAdjustDPI = false;
  bool fFilteredAdjustDPI = false;
  bool fShowAllFrames = true;
  bool fShowAVI = true;
  std::string fExtendedFilters;
  std::unique_ptr<TStringList> fFiles;
  std::unique_ptr<TStringList> fHistoryList;
  int32_t fSelectedFrame = 0;

  bool fInSelectionChange = false;
  int64_t fFileSize = 0;
  int32_t fFrames = 0;
  bool fPreviewIsFullSize = false;
  // Whether the preview view shows the annotations of the loaded file.
  bool fPreviewAnnotations = false;
  // Removes the preview view's objects and blanks its image.
  void BlankPreviewView();
  // The loaded file's annotations as objects of View, scaled to the size
  // the picture was loaded at.
  void ShowAnnotations(TRedarAzVect* View);
  std::string fPreviewError;
  std::string fPreviewedName;

  TPanel* fInfoPanel = nullptr;
  TLabel* fInfoLabels[2] = {nullptr, nullptr};
  TButton* fAdvancedButton = nullptr;
  TCheckBox* fPreviewCheck = nullptr;
  TPanel* fPicturePanel = nullptr;
  TLabel* fPicLabels[3] = {nullptr, nullptr, nullptr};
  TComboBox* fZoomCombo = nullptr;
  TSpeedButton* fPreviewButton = nullptr;
  TSpeedButton* fPlayButton = nullptr;
  TRedarAzVect* fView = nullptr;
  TRedarAzMView* fStrip = nullptr;
  TProgressBar* fProgressBar = nullptr;
};

}  // namespace ie
