/*
 * Runs the platform's file dialog with a picture preview at its side and information lines below
 * the list. Execute prepares the filter and calls DoExecute, which builds a request full of
 * callbacks and waits in TaskModalDialog while those callbacks do the work. A selection change
 * leads through SelectionChanged to PreviewFile, which loads the file into a single view or into a
 * strip of frames; when it fails, ClearPreview shows the reason it left in fPreviewError. Loading
 * and zooming are tied by fPreviewIsFullSize: a picture first read reduced is read again when a
 * percentage zoom or the full-size window needs more pixels.
 */
#include "imaging/dialogs/opendialog.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>

#include "imaging/dialogs/opendialogtexts.h"
#include "imaging/io/detect.h"
#include "imaging/io/formatregistry.h"
#include "imaging/io/ioparams.h"
#include "imaging/io/ioutils.h"
#include "imaging/io/redarazio.h"
#include "imaging/model/iebitmap.h"
#include "imaging/vector/redarazvect.h"
#include "imaging/vector/vectannot.h"
#include "imaging/views/imagegrid.h"
#include "imaging/views/multiimageio.h"
#include "imaging/views/redarazview.h"
#include "platform/core/filequeries.h"
#include "platform/core/files.h"
#include "platform/core/finally.h"
#include "platform/core/sysutils.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/colors.h"
#include "platform/graphics/graphic.h"
#include "platform/services/buttons.h"
#include "platform/services/extctrls.h"
#include "platform/services/progressbar.h"
#include "platform/services/stdctrls.h"
#include "platform/windowing/application.h"
#include "platform/windowing/cursors.h"

namespace ie {

namespace {

// The zoom box: "Fit" (word 145) and these percentages.
constexpr std::array<int32_t, 11> kZoomValues = {0, 25, 50, 75, 100, 125, 150, 175, 200, 300, 400};
// Extensions of the video files, shown as frame strips.
constexpr std::array<const char*, 4> kVideoExtensions = {"mpg", "mpeg", "wmv", "avi"};

// A value outside the listed ones falls out of the switch and gives fdvDefault.
TFileDialogView PlatformView(TIECommonDialogView v) {
  switch (v) {
    case iedvDefault: return fdvDefault;
    case iedvSmallIcons: return fdvSmallIcons;
    case iedvMediumIcons: return fdvMediumIcons;
    case iedvLargeIcons: return fdvLargeIcons;
    case iedvExtraLargeIcons: return fdvExtraLargeIcons;
    case iedvTiles: return fdvTiles;
    case iedvList: return fdvList;
    case iedvDetails: return fdvDetails;
  }
  return fdvDefault;
}

// The result keeps its dot: "Photo.JPG" gives ".jpg", and a name without an extension gives "".
// Code that compares with bare extensions has to strip the dot first, as PreviewFile does.
std::string LowerExtension(const std::string& Name) {
  const std::filesystem::path p(Name);
  return LowerCase(p.extension().string());
}

// The two 16 x 16 glyphs: a framed picture (preview) and a triangle (play).
void DrawGlyph(TSpeedButton* Button, bool Play) {
  TBitmap glyph;
  glyph.SetSize(16, 16);
  TCanvas* c = glyph.Canvas();
  c->Brush()->SetColor(clFuchsia);  // the transparent colour of glyphs
  // The whole square is filled first, so whatever the shapes below leave unpainted keeps the
  // transparent colour.
  c->FillRect(Rect(0, 0, 16, 16));
  c->Pen()->SetColor(clBlack);
  if (Play) {
    c->Brush()->SetColor(clGreen);
    const TPoint tri[] = {{4, 2}, {12, 8}, {4, 14}};
    c->Polygon(tri);
  } else {
    c->Brush()->SetColor(clWhite);
    c->Rectangle(1, 2, 15, 14);
    c->Brush()->SetColor(clNavy);
    c->Ellipse(4, 5, 9, 10);
    const TPoint hill[] = {{2, 13}, {8, 8}, {14, 13}};
    c->Polygon(hill);
  }
  Button->SetGlyph(&glyph);
}

}  // namespace

// ---------------------------------------------------------------------------
// TIECommonDialog

TIECommonDialog::TIECommonDialog(TComponent* AOwner) : TComponent(AOwner) {}
TIECommonDialog::~TIECommonDialog() = default;

// Holds the calling thread until the dialog ends; the callbacks in Request run during this call.
bool TIECommonDialog::TaskModalDialog(const TFileDialogRequest& Request, TFileDialogResult& Result) {
  return UIServices().FileDialog(Request, Result);
}

void TIECommonDialog::DoClose() {
  if (OnClose) OnClose(this);
}
void TIECommonDialog::DoShow() {
  if (OnShow) OnShow(this);
}

// A help context of 0 stands for no help: nothing is opened and false is returned.
bool TIECommonDialog::MessageHook() {
  if (fHelpContext == 0) return false;
  Application->HelpContext(fHelpContext);
  return true;
}

// Makes S the current session while Fn runs. The former pointer is put back rather than null, so a
// callback that arrives inside another one leaves the outer one's session in place, and the guard
// does this even when Fn throws.
void TIECommonDialog::WithSession(IFileDialogSession& S, const std::function<void()>& Fn) {
  IFileDialogSession* previous = fSession;
  fSession = &S;
  Finally restore([this, previous] { fSession = previous; });
  Fn();
}

// ---------------------------------------------------------------------------
// TOpenRedarAzDialog: construction

TOpenRedarAzDialog::TOpenRedarAzDialog(TComponent* AOwner)
    : TIECommonDialog(AOwner), fFiles(std::make_unique<TStringList>()), fHistoryList(std::make_unique<TStringList>()) {
  // The info panel, under the file list.
  fInfoPanel = new TPanel(this);
  fInfoPanel->SetName("InfoPanel");
  // Two lines of text and the Preview box.
  fInfoPanel->SetBounds(204, 5, 330, 58);
  fInfoPanel->SetCaption("");
  fInfoPanel->SetBevelOuter(bvNone);
  fInfoPanel->SetBorderWidth(6);
  fInfoPanel->SetTabOrder(1);
  for (int i = 0; i < 2; ++i) {
    TLabel* l = new TLabel(this);
    l->SetName(i == 0 ? "InfoLabel1" : "InfoLabel2");
    l->SetParent(fInfoPanel);
    l->SetBounds(6, i == 0 ? 6 : 29, 157, 23);
    l->SetCaption("");
    l->SetAutoSize(true);
    fInfoLabels[i] = l;
  }
  fAdvancedButton = new TButton(this);
  fAdvancedButton->SetName("AdvancedButton");
  fAdvancedButton->SetParent(fInfoPanel);
  fAdvancedButton->SetBounds(ShowPlacesBar() ? 474 : 333, 0, 75, 23);
  fAdvancedButton->SetVisible(false);
  fPreviewCheck = new TCheckBox(this);
  fPreviewCheck->SetName("PreviewCheck");
  fPreviewCheck->SetParent(fInfoPanel);
  fPreviewCheck->SetBounds(195, 24, 130, 23);
  fPreviewCheck->SetChecked(true);
  fPreviewCheck->SetVisible(false);
  // Attached after SetChecked, so the initial tick cannot run PreviewCheckClick, which works on
  // viewers that do not exist yet at this point.
  fPreviewCheck->OnClick = [this](TObject*) { PreviewCheckClick(); };

  // The picture panel, beside the file list.
  fPicturePanel = new TPanel(this);
  fPicturePanel->SetName("PicturePanel");
  // Room for the zoom row, the view and the three labels below it.
  fPicturePanel->SetBounds(204, 5, 250, 330);
  fPicturePanel->SetCaption("");
  fPicturePanel->SetBevelOuter(bvNone);
  fPicturePanel->SetBorderWidth(6);
  fPicturePanel->SetTabOrder(1);
  for (int i = 0; i < 3; ++i) {
    TLabel* l = new TLabel(this);
    l->SetName("PicLabel" + std::to_string(i + 1));
    l->SetParent(fPicturePanel);
    // The tops are 260, 283 and 306, so the last label ends at 329, just inside the panel's height
    // of 330.
    l->SetBounds(6, 260 + 23 * i, 157, 23);
    l->SetCaption("");
    l->SetAutoSize(true);
    fPicLabels[i] = l;
  }
  fZoomCombo = new TComboBox(this);
  fZoomCombo->SetName("ZoomCombo");
  fZoomCombo->SetParent(fPicturePanel);
  fZoomCombo->SetBounds(6, 5, 70, 21);
  fZoomCombo->SetStyle(csDropDownList);
  fZoomCombo->SetHint("Zoom");
  fZoomCombo->SetShowHint(true);
  fZoomCombo->OnChange = [this](TObject*) { ApplyZoom(); };
  fPreviewButton = new TSpeedButton(this);
  fPreviewButton->SetName("PreviewButton");
  fPreviewButton->SetParent(fPicturePanel);
  fPreviewButton->SetBounds(85, 5, 23, 22);
  fPreviewButton->SetFlat(true);
  fPreviewButton->SetEnabled(false);
  fPreviewButton->SetShowHint(true);
  DrawGlyph(fPreviewButton, false);
  fPreviewButton->OnClick = [this](TObject*) { ShowFullSizePreview(); };
  fPlayButton = new TSpeedButton(this);
  fPlayButton->SetName("PlayButton");
  fPlayButton->SetParent(fPicturePanel);
  fPlayButton->SetBounds(110, 5, 23, 22);
  fPlayButton->SetFlat(true);
  fPlayButton->SetEnabled(false);
  // A group of its own together with AllowAllUp makes this a toggle: a click flips Down, and
  // PlayClick reads the new state from there.
  fPlayButton->SetGroupIndex(1);
  fPlayButton->SetAllowAllUp(true);
  fPlayButton->SetShowHint(true);
  DrawGlyph(fPlayButton, true);
  fPlayButton->OnClick = [this](TObject*) { PlayClick(); };

  fView = new TRedarAzVect(this);
  fView->SetName("RedarAzView");
  fView->SetParent(fPicturePanel);
  // The same rectangle as the frame strip below. The two viewers share the place, and PreviewFile
  // shows one while it hides the other.
  fView->SetBounds(6, 36, 233, 217);
  fView->SetTabOrder(0);
  fView->SetBorderStyle(bsSingle);
  fView->SetMouseInteract(TIEMouseInteract{miScroll});
  fView->SetBackground(clBtnFace);
  fView->SetBackgroundStyle(iebsChessboard);
  fView->SetCenter(true);
  fView->SetZoomFilter(rfFastLinear);
  fView->SetEnableAlphaChannel(true);
  fView->SetChessboardStyle(12, bsSolid);
  fView->OnDblClick = [this](TObject*) { ShowFullSizePreview(); };

  fStrip = new TRedarAzMView(this);
  fStrip->SetName("RedarAzMView");
  fStrip->SetParent(fPicturePanel);
  fStrip->SetBounds(6, 36, 233, 217);
  fStrip->SetTabOrder(0);
  fStrip->SetBorderStyle(bsSingle);
  fStrip->SetMouseInteract(TIEMMouseInteract{mmiScroll, mmiSelect});
  fStrip->SetScrollBars(ssHorizontal);
  fStrip->SetKeyInteract(TIEMKeyInteract{mkiMoveSelected});
  fStrip->SetThumbWidth(175);
  fStrip->SetThumbHeight(189);
  fStrip->SetHorizBorder(4);
  fStrip->SetVertBorder(4);
  fStrip->SetVisible(false);
  fStrip->SetBackground(clBtnFace);
  fStrip->SetEnableAlphaChannel(true);
  fStrip->SetBackgroundStyle(iebsChessboard);
  fStrip->SetFillThumbnail(false);
  fStrip->SetStyle(iemsFlat);
  fStrip->SetChessboardStyle(12, bsSolid);
  fStrip->SoftShadow()->Enabled = true;
  // Both events refresh the information lines: the first when the user moves to another frame, the
  // second once the strip has drawn its frames and may know more about the selected one.
  fStrip->OnImageSelect = [this](TObject*, int32_t idx) { FrameSelected(idx); };
  fStrip->OnAllDisplayed = [this](TObject*) { FramesDisplayed(); };

  // The progress of both viewers, shown on the one that loads.
  fProgressBar = new TProgressBar(this);
  fProgressBar->SetName("ProgressBar");
  fProgressBar->SetBounds(0, 90, 227, 19);
  fProgressBar->SetMin(0);
  fProgressBar->SetMax(100);
  fProgressBar->SetVisible(false);
  const auto progress = [this](TObject*, int32_t Percent) {
    fProgressBar->SetPosition(Percent);
    // Loading holds the thread: the bar paints now.
    if (fProgressBar->Visible()) fProgressBar->Repaint();
  };
  fView->SetOnProgress(progress);
  fStrip->SetOnProgress(progress);

  // Comes last because it writes texts into controls created above.
  UpdateLanguage();
}

TOpenRedarAzDialog::~TOpenRedarAzDialog() = default;

// Also called by Execute, so a language changed between two runs shows in the next one. Message 0
// serves both as the hint of the preview button and as the caption of the check box.
void TOpenRedarAzDialog::UpdateLanguage() {
  const TMsgLanguage lang = MsgLanguage();
  fPreviewButton->SetHint(IEGetLanguageMessage(0, lang));
  fPreviewCheck->SetCaption(IEGetLanguageMessage(0, lang));
  fAdvancedButton->SetCaption(IEGetLanguageMessage(45, lang) + "...");
  fPlayButton->SetHint(IEGetLanguageMessage(87, lang));
}

// ---------------------------------------------------------------------------
// Properties

std::string TOpenRedarAzDialog::FileName() const {
  // While a session is current its path wins, so event handlers see the file being pointed at.
  // With no session, or an empty path, the name stored by the caller or by the last successful run
  // is returned.
  if (Session() != nullptr) {
    const std::string live = Session()->FilePath();
    if (!live.empty()) return live;
  }
  return fFileName;
}

// Inside a callback this is the entry chosen in the open dialog. fFilterIndex takes over the
// user's choice only after the dialog has returned files, so a cancelled run leaves it at the
// entry the run started with.
int32_t TOpenRedarAzDialog::FilterIndex() const { return Session() != nullptr ? fCurrentFilterIndex : fFilterIndex; }

void TOpenRedarAzDialog::SetInitialDir(const std::string& v) {
  std::string d = v;
  // Drops one trailing separator: "/data/in/" becomes "/data/in". A lone "/" is kept by the size
  // test and "C:\" by the colon test, since without the separator both would stop meaning the
  // root.
  if (d.size() > 1 && (d.back() == '/' || d.back() == '\\') && d[d.size() - 2] != ':') d.pop_back();
  fInitialDir = d;
}

void TOpenRedarAzDialog::SetAlwaysAnimate(bool v) {
  fAlwaysAnimate = v;
  // Animation runs in the frame strip, and PreviewFile uses the strip only when fShowAllFrames is
  // set. Turning animation off again leaves fShowAllFrames as it is.
  if (v) fShowAllFrames = true;
}

// Changes the single view only; the frame strip keeps its border and chessboard. The plain style
// also replaces the chessboard that the constructor gave the view.
void TOpenRedarAzDialog::SetPreviewBorderStyle(TIEDBorderStyle v) {
  fPreviewBorderStyle = v;
  switch (v) {
    case iepsDefault:
      fView->SetBackgroundStyle(iebsSolid);
      fView->SetBorderStyle(bsSingle);
      break;
    case iepsCropped:
      fView->SetBackgroundStyle(iebsCropped);
      fView->SetBorderStyle(bsNone);
      break;
    case iepsCropShadow:
      fView->SetBackgroundStyle(iebsCropShadow);
      fView->SetBorderStyle(bsNone);
      break;
    case iepsSoftShadow:
      fView->SetBackgroundStyle(iebsSoftShadow);
      fView->SetBorderStyle(bsNone);
      break;
  }
}

TResampleFilter TOpenRedarAzDialog::ZoomFilter() const { return fView->ZoomFilter(); }
void TOpenRedarAzDialog::SetZoomFilter(TResampleFilter v) { fView->SetZoomFilter(v); }

// Returns -1 for "Fit", for no selection and while the controls are missing, so callers need to
// test just for a positive value. Entry 0 holds 0 and gives -1; entry 4 gives 100.
int32_t TOpenRedarAzDialog::ZoomValue() const {
  if (fZoomCombo == nullptr || fView == nullptr) return -1;
  const int32_t i = fZoomCombo->ItemIndex();
  if (i < 0 || i >= static_cast<int32_t>(kZoomValues.size()) || kZoomValues[i] == 0) return -1;
  return kZoomValues[i];
}

// The rectangle is all zeros when no session is current.
void TOpenRedarAzDialog::GetStaticRect(TRect& Rect) {
  Rect = Session() != nullptr ? Session()->ControlsRect() : TRect{0, 0, 0, 0};
}

std::string TOpenRedarAzDialog::BuildStrFilter() {
  return IEBuildStrFilter(fSaveForm, fShowAVI, fExtendedFilters, MsgLanguage());
}

// ---------------------------------------------------------------------------
// Running

bool TOpenRedarAzDialog::Execute() {
  if (OnCreateCustomControls) OnCreateCustomControls(this);
  UpdateLanguage();
  fPreviewCheck->SetVisible(true);
  // With fAutoSetFilter on, this replaces any filter set by the caller or by the handler above. It
  // must precede DoExecute, which looks up the starting entry in fFilter.
  if (fAutoSetFilter) fFilter = BuildStrFilter();
  bool result = false;
  {
    // The scope ends before Execute returns, so the custom controls are released after the dialog
    // has closed, and also when DoExecute throws.
    Finally destroyed([this] {
      if (OnDestroyCustomControls) OnDestroyCustomControls(this);
    });
    result = DoExecute(fdkOpen);
  }
  return result;
}

// Works out the starting filter entry and default extension, fills the request, waits for the
// dialog and copies the outcome into the properties. On a cancel it returns false, with fFileName
// and fOptions as they were and fFiles emptied.
bool TOpenRedarAzDialog::DoExecute(TFileDialogKind Kind) {
  fPlayButton->SetVisible(!fAlwaysAnimate);
  fSelectedFrame = 0;
  fFiles->Clear();
  // Each run starts without the last run's picture and information lines:
  // the file chosen in this run fills them.
  fPreviewError.clear();
  fFileSize = 0;
  fFrames = 0;
  // Has to follow the resets above: it writes fPreviewError into the first information line and
  // builds the other texts from fFrames and fFileSize.
  ClearPreview();

  // The extension of a preset file name decides first, then fFilterDefault, and the stored index
  // counts only when neither is given.
  int32_t index = fFilterIndex;
  if (!fFileName.empty())
    index = IEFilterIndexOfExt(fFilter, LowerExtension(fFileName), !fSaveForm);
  else if (fFilterDefault > 0)
    index = IEFilterIndexOfType(fFilter, fFilterDefault, !fSaveForm);
  // Filter entries count from 1, so an extension or type that the filter lacks falls back to the
  // first entry.
  if (index <= 0) index = 1;
  fFilterIndex = index;
  fCurrentFilterIndex = index;

  // The default extension: the dialog's own, else the first pattern of the
  // chosen entry ("*.jpg;*.jpeg" gives "jpg"); never a wildcard.
  std::string defExt = fDefaultExt;
  if (defExt.empty()) {
    std::string pat = IEFilterPattern(fFilter, fCurrentFilterIndex);
    pat = pat.substr(0, pat.find(';'));
    // For "*.*" the test passes and leaves "*", which the wildcard check below then clears, so no
    // default extension is sent.
    if (pat.size() > 2 && pat.compare(0, 2, "*.") == 0) defExt = pat.substr(2);
    if (defExt.find_first_of("*?") != std::string::npos) defExt.clear();
  }

  TFileDialogRequest r;
  r.Kind = Kind;
  r.Title = fTitle;
  r.Filter = fFilter;
  r.FilterIndex = fCurrentFilterIndex;
  r.InitialDir = fInitialDir;
  r.FileName = fFileName;
  r.DefaultExt = defExt;
  r.Options = fOptions;
  r.View = PlatformView(FileView());
  r.ShowPlacesBar = ShowPlacesBar();
  // A null panel means that the dialog gets none on that side. The picture depends on fShowPreview
  // and the information lines on ExtendedDialog, independently of each other.
  r.SidePanel = fShowPreview ? fPicturePanel : nullptr;
  r.BottomPanel = ExtendedDialog() ? fInfoPanel : nullptr;
  r.OnShow = [this](IFileDialogSession& s) {
    ShownSession(&s);
    WithSession(s, [this] {
      // Set before DoShow so that an OnShow handler already finds the pattern of the starting
      // entry.
      fSelType = IEFilterPattern(fFilter, fCurrentFilterIndex);
      DoShow();
    });
  };
  r.OnClose = [this](IFileDialogSession& s) {
    WithSession(s, [this] { DoClose(); });
    ShownSession(nullptr);
  };
  r.OnSelectionChange = [this](IFileDialogSession& s) { WithSession(s, [this] { SelectionChanged(); }); };
  r.OnFolderChange = [this](IFileDialogSession& s) {
    WithSession(s, [this, &s] {
      FolderChanged();
      // The list keeps the form asked for in every folder.
      if (FileView() != iedvDefault) s.SetView(PlatformView(FileView()));
    });
  };
  r.OnHelp = [this](IFileDialogSession& s) { WithSession(s, [this] { MessageHook(); }); };
  r.OnTypeChange = [this](IFileDialogSession& s) {
    WithSession(s, [this, &s] {
      const int32_t i = s.FilterIndex();
      // The pattern is refreshed on every notice, but TypeChanged runs only when the entry
      // differs. The index is stored before that call, so FilterIndex gives the new entry inside
      // the handler.
      fSelType = IEFilterPattern(fFilter, i);
      if (i != fCurrentFilterIndex) {
        fCurrentFilterIndex = i;
        TypeChanged();
      }
    });
  };
  r.OnCanClose = [this](IFileDialogSession& s) {
    bool ok = true;
    WithSession(s, [this, &s, &ok] {
      // The handler sees the names about to be returned.
      std::vector<std::string> names = IESplitTypedNames(s.TypedText());
      // With nothing typed, the session's own path is the single candidate. Otherwise the typed
      // names are joined to the current folder, and without multiple selection only the first one
      // stays.
      std::vector<std::string> paths =
          names.empty() ? std::vector<std::string>{s.FilePath()} : IEPrefixFolder(s.Folder(), names);
      if (!fOptions.Contains(ofAllowMultiSelect) && paths.size() > 1) paths.resize(1);
      fFiles->Clear();
      for (const std::string& p : paths)
        if (!p.empty()) fFiles->Add(p);
      ok = CanClose();
      // The list was filled just for the handler. It is emptied again because the final names are
      // added after the dialog returns and would otherwise stand in it twice.
      fFiles->Clear();
    });
    return ok;
  };

  TFileDialogResult result;
  bool chosen = false;
  {
    // Drops the shown session even if the dialog throws or ends without calling OnClose, so no
    // pointer to a finished session stays behind.
    Finally closed([this] { ShownSession(nullptr); });
    chosen = TaskModalDialog(r, result);
  }
  // An accepted dialog that returns no files counts as cancelled, which also makes the front()
  // below valid.
  if (!chosen || result.Files.empty()) return false;
  for (const std::string& f : result.Files) fFiles->Add(f);
  fFileName = result.Files.front();
  // The two flags are removed first, so that one set by an earlier run does not linger. The
  // intersection on the next line then takes only these two from the result and leaves the
  // caller's other options alone.
  fOptions -= TOpenOptions{ofReadOnly, ofExtensionDifferent};
  fOptions += result.Options * TOpenOptions{ofReadOnly, ofExtensionDifferent};
  fFilterIndex = result.FilterIndex;
  return true;
}

// Prepares the controls first and fires OnShow last through the base method, so a handler can
// change what was set up here.
void TOpenRedarAzDialog::DoShow() {
  if (fShowPreview) {
    fZoomCombo->Items()->Clear();
    for (int32_t v : kZoomValues)
      fZoomCombo->Items()->Add(v == 0 ? IEGetLanguageMessage(145, MsgLanguage()) : std::to_string(v) + "%");
    fZoomCombo->SetItemIndex(0);
    // The box as wide as its longest entry ("Fit" is longer in some
    // languages: "Einpassen"), the buttons after it.
    {
      // A one-pixel bitmap is enough to measure text in the box's font. An entry 52 pixels wide
      // gives 52 + 28 = 80; with the box at 6, the preview button moves to 6 + 80 + 9 = 95 and the
      // play button to 120. The minimum of 70 gives 85 and 110, the places set in the constructor.
      TBitmap scratch(1, 1);
      scratch.Canvas()->SetFont(fZoomCombo->Font());
      int32_t w = 70;
      for (int32_t i = 0; i < fZoomCombo->Items()->Count(); ++i)
        w = std::max(w, scratch.Canvas()->TextWidth(fZoomCombo->Items()->Strings(i)) + 28);
      fZoomCombo->SetWidth(w);
      fPreviewButton->SetLeft(fZoomCombo->Left() + w + 9);
      fPlayButton->SetLeft(fPreviewButton->Left() + 25);
    }
    fView->SetBackground(clBtnFace);
    fView->SetCenter(true);
    fPlayButton->SetDown(false);
    fStrip->SetPlaying(false);
    fPlayButton->SetEnabled(false);
  }
  // Without the extended dialog the picture panel is reduced to the picture and its buttons. The
  // zoom box still has an item selected, so ApplyZoom goes on working with "Fit".
  if (!ExtendedDialog()) {
    for (TLabel* l : fPicLabels) l->SetVisible(false);
    fZoomCombo->SetVisible(false);
  }
  TIECommonDialog::DoShow();
}

// OnClose runs first, while the preview still exists for the handler to look at. Playing is
// stopped before the frames are removed.
void TOpenRedarAzDialog::DoClose() {
  TIECommonDialog::DoClose();
  fStrip->SetPlaying(false);
  fStrip->Clear();
  BlankPreviewView();
  Application->CancelHint();
}

// Without a handler the dialog may close; a handler refuses by setting ok to false.
bool TOpenRedarAzDialog::CanClose() {
  bool ok = true;
  if (OnCanClose) OnCanClose(this, ok);
  return ok;
}

void TOpenRedarAzDialog::FolderChanged() {
  if (OnFolderChange) OnFolderChange(this);
}

void TOpenRedarAzDialog::TypeChanged() {
  if (OnTypeChange) OnTypeChange(this);
}

void TOpenRedarAzDialog::SelectionChanged() {
  // Loading a preview can bring in further selection notices. They are dropped while one is being
  // handled, so a load is not started inside another.
  if (fInSelectionChange) return;
  if (!fShowPreview) {
    if (OnSelectionChange) OnSelectionChange(this);
    return;
  }
  fInSelectionChange = true;
  Finally guard([this] { fInSelectionChange = false; });
  // "Fit" gives -1 and asks for the reduced load, while the percentages, from 25 up, ask for the
  // full one at once and save a second read in ApplyZoom. False covers no file, a folder and a
  // failed load alike. The event is fired afterwards, so its handler sees the finished preview.
  if (!PreviewFile(ZoomValue() > 9)) ClearPreview();
  if (OnSelectionChange) OnSelectionChange(this);
}

void TOpenRedarAzDialog::ClearPreview() {
  // Must come before the error text is set, because UpdateInfo writes the same label.
  UpdateInfo(nullptr);
  // The reason the file shows nothing, where the file type would stand.
  fInfoLabels[0]->SetCaption(fPreviewError);
  fPreviewButton->SetEnabled(false);
  fZoomCombo->SetEnabled(false);
  BlankPreviewView();
  fStrip->SetPlaying(false);
  fStrip->Clear();
  fPlayButton->SetDown(false);
  fPlayButton->SetEnabled(false);
}

// ---------------------------------------------------------------------------
// Preview

std::string TOpenRedarAzDialog::PreviewName() const {
  // With multiple selection the typed text can hold several quoted names, and the first one is
  // previewed. Text without a quoted name falls through to the single path.
  if (fOptions.Contains(ofAllowMultiSelect) && Session() != nullptr) {
    const std::string first = IEFirstQuotedName(Session()->TypedText());
    if (!first.empty()) return IEPrefixFolder(Session()->Folder(), {first}).front();
  }
  return FileName();
}

// Shows the selected file and returns true, or returns false with the reason in fPreviewError,
// which stays empty when there is simply no file to show. FullSize asks for a picture read for the
// screen instead of one read for the small view.
bool TOpenRedarAzDialog::PreviewFile(bool FullSize) {
  fPreviewError.clear();
  const std::string name = PreviewName();
  if (name.empty() || !FileExists(name) || DirectoryExists(name)) return false;
  fPreviewedName = name;
  // Assumed until a reduced load below says otherwise. The strip branch never clears it, so the
  // ApplyZoom at the end does not reload a file shown as frames.
  fPreviewIsFullSize = true;
  fFileSize = 0;
  try {
    // A size the system cannot tell is the preview's error, with its reason.
    fFileSize = std::max<int64_t>(0, QueryFileSize(name));
    if (!fPreviewCheck->Checked()) {
      // Information only.
      TRedarAzIO* io = fView->IO();
      // The final argument tells the handler that only the parameters are wanted. It has to fill
      // those of the view it is given, since the information lines are built from them; a file
      // type of 0 leaves the lines without details.
      if (OnPreviewFile)
        OnPreviewFile(this, fView, name, true);
      else
        io->ParamsFromFile(name);
      fFrames = 1;
      UpdateInfo(io->Params().FileType() != 0 ? &io->Params() : nullptr);
      return true;
    }
    const TCursor oldCursor = Screen->Cursor();
    Screen->SetCursor(crHourGlass);
    Finally restoreCursor([oldCursor] { Screen->SetCursor(oldCursor); });
    // The progress bar shows on the viewer that loads, until the end.
    Finally hideProgress([this] { fProgressBar->SetVisible(false); });
    fView->SetBackground(clBtnFace);
    BlankPreviewView();
    fStrip->SetBackground(clBtnFace);
    fStrip->SetPlaying(false);
    fStrip->Clear();
    fPlayButton->SetDown(false);

    const std::string ext = LowerExtension(name);
    const std::string bare = ext.empty() ? ext : ext.substr(1);
    const int32_t t = IEDetectFileFormat(name, false);
    const TIEFileFormatInfo* gif = IEFileFormatByType(ioGIF);
    // Frames of a GIF are counted only when a reader for the format is registered.
    const bool gifReader = gif != nullptr && static_cast<bool>(gif->ReadFunction);
    const bool video = std::find(kVideoExtensions.begin(), kVideoExtensions.end(), bare) != kVideoExtensions.end();
    // The type is tested before the count, so a file is opened for counting only if its format can
    // hold several images. AVI, DCX and the video extensions go to the strip without being
    // counted.
    const bool multi = t == ioAVI || (t == ioGIF && gifReader && IECountGIFImages(name) > 1) ||
                       (t == ioTIFF && IECountTIFFPages(name) > 1) || t == ioDCX || video ||
                       ((t == ioDICOM || t == ioHDP) && IECountImagesInFile(name) > 1);

    // With fShowAllFrames off, a file of several images takes the other branch and shows one
    // picture, with the number of images still given in the text.
    if (multi && fShowAllFrames) {
      // Put back for each file because PlayClick enlarges the thumbnails to the whole strip and
      // removes their borders.
      fStrip->SetThumbWidth(175);
      fStrip->SetThumbHeight(189);
      fStrip->SetHorizBorder(4);
      fStrip->SetVertBorder(4);
      fPlayButton->SetEnabled(true);
      fZoomCombo->SetEnabled(false);
      fStrip->SetVisible(true);
      fView->SetVisible(false);
      ShowProgressOn(fStrip);
      fStrip->MIO()->SetAutoAdjustDPI(fAutoAdjustDPI);
      fStrip->MIO()->SetFilteredAdjustDPI(fFilteredAdjustDPI);
      if (OnPreviewFile)
        OnPreviewFile(this, fStrip, name, false);
      else
        fStrip->LoadFromFileOnDemand(name);
      // Stored before the information lines are updated, since their texts use it.
      fFrames = fStrip->ImageCount();
      fStrip->SetSelectedImage(0);
      fPreviewButton->SetEnabled(true);
      if (fFrames > 0) UpdateInfoOfFrame(0);
      if (fAlwaysAnimate && (ext == ".avi" || (ext == ".gif" && gifReader))) {
        // PlayClick takes its direction from the button, so the button has to be down before the
        // call.
        fPlayButton->SetDown(true);
        PlayClick();
      }
    } else {
      fPlayButton->SetEnabled(false);
      fZoomCombo->SetEnabled(true);
      fView->SetVisible(true);
      fStrip->SetVisible(false);
      ShowProgressOn(fView);
      TRedarAzIO* io = fView->IO();
      TIOParamsVals& p = io->Params();
      // "Full" is measured by the screen: its size is the target of the load, and the embedded
      // Exif thumbnails are refused because they would be too coarse.
      if (FullSize) {
        p.SetWidth(Screen->Width());
        p.SetHeight(Screen->Height());
        p.SetJPEG_Scale(ioJPEG_AUTOCALC);
        p.SetRAW_HalfSize(true);
        p.SetRAW_GetExifThumbnail(false);
        p.SetJPEG_GetExifThumbnail(false);
      } else {
        p.SetWidth(fView->Width());
        p.SetHeight(fView->Height());
        p.SetJPEG_Scale(ioJPEG_AUTOCALC);
        p.SetRAW_HalfSize(true);
        p.SetRAW_GetExifThumbnail(true);
        p.SetJPEG_GetExifThumbnail(true);
        // Stays false for JPEG and RAW only. A TIFF loaded through this branch is marked full
        // again further down, so zooming it does not read the file twice.
        fPreviewIsFullSize = false;
      }
      io->SetAutoAdjustDPI(fAutoAdjustDPI);
      io->SetFilteredAdjustDPI(fFilteredAdjustDPI);
      // Marks and layers of the file shown before would otherwise lie over the new picture.
      fView->RemoveAllObjects();
      fView->LayersClear();
      fPreviewAnnotations = false;
      if (OnPreviewFile) {
        OnPreviewFile(this, fView, name, false);
      } else {
        io->LoadFromFileAuto(name);
        // A decoder that gave up leaves no picture worth showing.
        if (io->Aborting()) throw EInvalidGraphic("The file could not be read as an image: " + name);
        // Reached only when the dialog loads the file itself; a picture supplied by an
        // OnPreviewFile handler gets no annotations from here.
        fPreviewAnnotations = IEHasAnnotations(p);
        if (fPreviewAnnotations) ShowAnnotations(fView);
      }
      switch (p.FileType()) {
        case ioAVI: fFrames = p.AVI_FrameCount(); break;
        case ioGIF: fFrames = IECountGIFImages(name); break;
        case ioTIFF: fFrames = IECountTIFFPages(name); break;
        case ioICO: fFrames = IECountICOImages(name); break;
        case ioDCX: fFrames = IECountDCXPages(name); break;
        case ioDICOM:
        case ioHDP: fFrames = IECountImagesInFile(name); break;
        default: fFrames = 1; break;
      }
      // Only JPEG and camera RAW load reduced.
      if (p.FileType() != ioJPEG && p.FileType() != ioRAW) fPreviewIsFullSize = true;
      // Needs the frame count worked out just above.
      UpdateInfo(&p);
      fPreviewButton->SetEnabled(true);
      fZoomCombo->SetEnabled(true);
    }
    ApplyZoom();
    return true;
  } catch (const Exception& e) {
    // A failed load is not reported in a message box; browsing goes on, and ClearPreview puts this
    // text where the file type would stand.
    fPreviewError = e.Message();
  } catch (const std::exception& e) {
    fPreviewError = e.what();
  }
  return false;
}

// The single bar moves to the viewer that is about to load. The bounds are relative to the new
// parent, and the bar goes to the front so the viewer's other content does not cover it.
// PreviewFile's guard hides it again.
void TOpenRedarAzDialog::ShowProgressOn(TWinControl* Viewer) {
  fProgressBar->SetParent(Viewer);
  fProgressBar->SetBounds(0, 90, 227, 19);
  fProgressBar->SetPosition(0);
  fProgressBar->SetVisible(true);
  fProgressBar->BringToFront();
}

// The texts also depend on fFrames and fFileSize, so both have to be current before a call. A null
// Params stands for a file without known details.
void TOpenRedarAzDialog::UpdateInfo(const TIOParamsVals* Params) {
  const TIEPreviewInfoTexts t = IEPreviewInfoTexts(Params, fFrames, fFileSize, MsgLanguage());
  fPicLabels[0]->SetCaption(t.PicLabel1);
  fPicLabels[1]->SetCaption(t.PicLabel2);
  fPicLabels[2]->SetCaption(t.PicLabel3);
  fInfoLabels[0]->SetCaption(t.InfoLabel1);
  fInfoLabels[1]->SetCaption(t.InfoLabel2);
}

void TOpenRedarAzDialog::UpdateInfoOfFrame(int32_t Index) {
  // The strip loads its frames on demand, so a frame not read yet can have a file type of 0 here.
  TIOParamsVals* p = fStrip->MIO()->Params(Index);
  if (p != nullptr && p->FileType() != 0) {
    UpdateInfo(p);
    return;
  }
  // Not loaded yet: read the frame's parameters from the file.
  TRedarAzIO io(nullptr);
  // Set before reading, so that the parameters come from this frame and not from the first one.
  // The file is the one PreviewFile last accepted.
  io.Params().SetImageIndex(Index);
  io.ParamsFromFile(fPreviewedName);
  UpdateInfo(io.Params().FileType() != 0 ? &io.Params() : nullptr);
}

void TOpenRedarAzDialog::FrameSelected(int32_t Index) {
  // A negative index, meaning no selection, is remembered as frame 0, while the information lines
  // keep their last text.
  fSelectedFrame = Index < 0 ? 0 : Index;
  if (Index >= 0 && Index < fStrip->ImageCount()) UpdateInfoOfFrame(Index);
}

void TOpenRedarAzDialog::FramesDisplayed() {
  const int32_t i = fStrip->SelectedImage();
  if (i >= 0 && i < fStrip->ImageCount()) UpdateInfoOfFrame(i);
}

// Brings the view to the zoom chosen in the box: "Fit" turns automatic fitting on, a percentage
// turns it off and may first reload the picture.
void TOpenRedarAzDialog::ApplyZoom() {
  if (fZoomCombo == nullptr || fView == nullptr) return;
  const int32_t z = ZoomValue();
  if (z <= 0) {
    fView->SetAutoFit(true);
    fView->Update();
    return;
  }
  // Holds back painting so that the reload and the new zoom appear in one step; the guard releases
  // it on each way out.
  fView->LockUpdate();
  Finally unlock([this] { fView->UnLockUpdate(); });
  // PreviewFile ends by calling ApplyZoom itself. The nesting stops there, because the full load
  // has left the flag true and the inner call just sets the zoom.
  if (!fPreviewIsFullSize) PreviewFile(true);
  fView->SetAutoFit(false);
  fView->SetZoom(z);
}

// Builds the window without showing it. The caller owns the form, and the form owns the view
// created on it.
std::unique_ptr<TForm> TOpenRedarAzDialog::CreateFullSizePreview() {
  auto form = std::make_unique<TForm>(nullptr);
  form->SetName("PreviewForm");
  form->SetCaption(FileName());
  form->SetBorderStyle(bsSizeToolWin);
  // The smallest full-size window (IEFullSizePreviewSide).
  form->SetConstraints(TSizeConstraints{100, 100, 0, 0});
  form->SetKeyPreview(true);
  form->SetPosition(poScreenCenter);
  TForm* f = form.get();
  // Key 27 is Escape. KeyPreview lets the form see it before the view does.
  form->OnKeyPress = [f](TObject*, char32_t& Key) {
    if (Key == 27) f->Close();
  };
  TRedarAzVect* view = new TRedarAzVect(f);
  view->SetName("RedarAzView");
  view->SetParent(f);
  view->SetAlign(alClient);
  view->SetMouseInteract(TIEMouseInteract{miZoom, miScroll});
  // The visible viewer is the source. A picture read reduced is loaded again first, so that the
  // window does not enlarge a thumbnail; from the strip the selected frame is taken.
  if (fView->Visible()) {
    if (!fPreviewIsFullSize) PreviewFile(true);
    view->IEBitmap()->Assign(fView->IEBitmap());
    // Annotations are objects lying over the picture and do not come along with the bitmap, so
    // they are placed again on the new view.
    if (fPreviewAnnotations) ShowAnnotations(view);
  } else if (fStrip->Visible() && fStrip->SelectedImage() >= 0) {
    fStrip->CopyToIEBitmap(fStrip->SelectedImage(), view->IEBitmap());
  }
  view->SetBackground(clBtnFace);
  view->SetBackgroundStyle(iebsChessboard);
  view->SetEnableAlphaChannel(true);
  view->SetCenter(true);
  view->SetScrollBars(ssBoth);
  view->Update();
  // The window takes its size from the bitmap, so this must come after the picture has been
  // copied.
  form->SetClientWidth(IEFullSizePreviewSide(view->IEBitmap()->Width(), Screen->Width()));
  form->SetClientHeight(IEFullSizePreviewSide(view->IEBitmap()->Height(), Screen->Height()));
  return form;
}

// Clears the marks, their flag and the picture together, so that no annotation outlasts the
// picture it belongs to.
void TOpenRedarAzDialog::BlankPreviewView() {
  fPreviewAnnotations = false;
  fView->RemoveAllObjects();
  fView->Blank();
}

void TOpenRedarAzDialog::ShowAnnotations(TRedarAzVect* View) {
  // The parameters come from the dialog's own view even when the marks go to another one, because
  // that view did the loading.
  TIOParamsVals& p = fView->IO()->Params();
  IEAnnotCopyToVect(*p.ImagingAnnot(), View);
  // The marks are placed on the page at its full size; a picture loaded
  // smaller (or larger) takes them scaled alike.
  const int32_t w = View->IEBitmap()->Width(), h = View->IEBitmap()->Height();
  const int32_t ow = p.OriginalWidth(), oh = p.OriginalHeight();
  // With an unknown original size there is nothing to scale by, and at equal size the marks
  // already fit.
  if (ow <= 0 || oh <= 0 || (w == ow && h == oh)) return;
  // An original of 2000 x 1000 loaded as 500 x 250 gives 0.25 both ways: an edge at 400 moves to
  // 100, and one at 403 to 100.75, rounded to 101.
  const double sx = double(w) / ow, sy = double(h) / oh;
  const auto scale = [](int32_t v, double f) { return static_cast<int32_t>(std::lround(v * f)); };
  // Goes through all objects of the view, so View must hold none from before, or they would be
  // scaled as well. Callers pass an emptied or a new view.
  for (int32_t i = 0; i < View->ObjectsCount(); ++i) {
    const int32_t o = View->GetObjFromIndex(i);
    TRect r;
    View->GetObjRect(o, r);
    View->SetObjRect(o, TRect{scale(r.Left, sx), scale(r.Top, sy), scale(r.Right, sx), scale(r.Bottom, sy)});
  }
}

void TOpenRedarAzDialog::ShowFullSizePreview() {
  std::unique_ptr<TForm> form = CreateFullSizePreview();
  form->ShowModal();
}

// Called after the button has changed, by a click or by PreviewFile. The full-size button is off
// while frames play.
void TOpenRedarAzDialog::PlayClick() {
  const bool playing = fPlayButton->Down();
  fStrip->SetPlaying(playing);
  fPreviewButton->SetEnabled(!playing);
  if (playing) {
    // One frame fills the strip.
    const int32_t ex = GetSystemMetrics(SM_CXEDGE), ey = GetSystemMetrics(SM_CYEDGE);
    // Leaves out the edge on both sides: with an edge of 2 pixels, a strip of 233 x 217 gives
    // frames of 229 x 213. The lower limit of 1 covers a very small strip. Stopping does not undo
    // this size; the next PreviewFile does.
    fStrip->SetThumbWidth(std::max(1, fStrip->Width() - 2 * ex));
    fStrip->SetThumbHeight(std::max(1, fStrip->Height() - 2 * ey));
    fStrip->SetHorizBorder(0);
    fStrip->SetVertBorder(0);
  }
}

void TOpenRedarAzDialog::PreviewCheckClick() {
  if (fPreviewCheck->Checked()) {
    // Goes the way of a new selection, so the current file is loaded at once and OnSelectionChange
    // fires too.
    SelectionChanged();
    return;
  }
  // Without the tick the picture and the texts go away now; later selections take PreviewFile's
  // information-only path.
  UpdateInfo(nullptr);
  BlankPreviewView();
  fView->SetBackground(clBtnFace);
  fView->SetZoom(100);
  fStrip->SetPlaying(false);
  fStrip->Clear();
  fStrip->SetBackground(clBtnFace);
  fStrip->SetVisible(false);
  fPreviewButton->SetEnabled(false);
  fZoomCombo->SetEnabled(false);
}

}  // namespace ie
