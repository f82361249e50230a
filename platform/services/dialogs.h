// The common dialogs as components: open and save file dialogs, colour,
// font and printer set-up dialogs. Execute runs the dialog through the UI
// services (platform/services/uiservices.h), so tests script them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/core/lists.h"
#include "platform/core/object.h"
#include "platform/services/uiservices.h"

namespace plat {

class TFont;

class TCommonDialog : public TComponent {
 public:
  explicit TCommonDialog(TComponent* AOwner);
  ~TCommonDialog() override;
  // Runs the dialog; true when the user confirmed.
  virtual bool Execute() = 0;
  int32_t HelpContext() const { return fHelpContext; }
  void SetHelpContext(int32_t v) { fHelpContext = v; }
  TNotifyEvent OnShow;
  TNotifyEvent OnClose;

 private:
  int32_t fHelpContext = 0;
};

using TCanCloseEvent = std::function<void(TObject* Sender, bool& CanClose)>;

class TOpenDialog : public TCommonDialog {
 public:
  explicit TOpenDialog(TComponent* AOwner);
  ~TOpenDialog() override;
  bool Execute() override;

  const std::string& DefaultExt() const { return fDefaultExt; }
  void SetDefaultExt(const std::string& v) { fDefaultExt = v; }
  // The chosen path; while the dialog is open, the live path it shows.
  std::string FileName() const;
  void SetFileName(const std::string& v) { fFileName = v; }
  // Every chosen path (one without multi-select).
  TStrings* Files() const { return fFiles.get(); }
  const std::string& Filter() const { return fFilter; }
  void SetFilter(const std::string& v) { fFilter = v; }
  // 1-based; while the dialog is open, the live index.
  int32_t FilterIndex() const;
  void SetFilterIndex(int32_t v) { fFilterIndex = v; }
  const std::string& InitialDir() const { return fInitialDir; }
  void SetInitialDir(const std::string& v) { fInitialDir = v; }
  TOpenOptions Options() const { return fOptions; }
  void SetOptions(TOpenOptions v) { fOptions = v; }
  const std::string& Title() const { return fTitle; }
  void SetTitle(const std::string& v) { fTitle = v; }
  TFileDialogView View() const { return fView; }
  void SetView(TFileDialogView v) { fView = v; }
  bool ShowPlacesBar() const { return fShowPlacesBar; }
  void SetShowPlacesBar(bool v) { fShowPlacesBar = v; }

  // Extension point: controls shown beside and below the file list while
  // the dialog runs (not owned; see TFileDialogRequest).
  TWinControl* SidePanel() const { return fSidePanel; }
  void SetSidePanel(TWinControl* v) { fSidePanel = v; }
  TWinControl* BottomPanel() const { return fBottomPanel; }
  void SetBottomPanel(TWinControl* v) { fBottomPanel = v; }
  // The running dialog (nullptr when none): its name box and folder.
  IFileDialogSession* Session() const { return fSession; }

  TCanCloseEvent OnCanClose;
  TNotifyEvent OnFolderChange;
  TNotifyEvent OnSelectionChange;
  TNotifyEvent OnTypeChange;

 protected:
  // The hooks the dialog calls; subclasses extend them (and call these).
  virtual void DoShow();
  virtual void DoClose();
  virtual bool CanClose();
  virtual void SelectionChanged();
  virtual void FolderChanged();
  virtual void TypeChanged();
  // Runs the file dialog of Kind with the properties above.
  bool DoExecute(TFileDialogKind Kind);

 private:
  std::string fDefaultExt;
  std::string fFileName;
  std::unique_ptr<TStringList> fFiles;
  std::string fFilter;
  int32_t fFilterIndex = 1;
  std::string fInitialDir;
  TOpenOptions fOptions{ofHideReadOnly, ofEnableSizing};
  std::string fTitle;
  TFileDialogView fView = fdvDefault;
  bool fShowPlacesBar = true;
  TWinControl* fSidePanel = nullptr;
  TWinControl* fBottomPanel = nullptr;
  IFileDialogSession* fSession = nullptr;
};

class TSaveDialog : public TOpenDialog {
 public:
  explicit TSaveDialog(TComponent* AOwner);
  bool Execute() override;
};

class TColorDialog : public TCommonDialog {
 public:
  explicit TColorDialog(TComponent* AOwner);
  bool Execute() override;
  TColor Color() const { return fColor; }
  void SetColor(TColor v) { fColor = v; }

 private:
  TColor fColor = 0;
};

class TFontDialog : public TCommonDialog {
 public:
  explicit TFontDialog(TComponent* AOwner);
  ~TFontDialog() override;
  bool Execute() override;
  TFont* Font() const { return fFont.get(); }
  void SetFont(TFont* v);

 private:
  std::unique_ptr<TFont> fFont;
};

// Printer set-up for the process's printer (Printer()).
class TPrinterSetupDialog : public TCommonDialog {
 public:
  explicit TPrinterSetupDialog(TComponent* AOwner);
  bool Execute() override;
};

}  // namespace plat
