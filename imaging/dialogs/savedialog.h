// TSaveRedarAzDialog: the save-image dialog. The open dialog run as the
// platform's save dialog, listing the formats that can be written, with an
// advanced button that opens the save-parameters dialog of an attached
// input/output component (TRedarAzIO, TRedarAzMIO, TRedarAzMView or
// TRedarAzView) for the format the typed name or the chosen type designates.
// The attached parameters are copied before the dialog runs and put back on
// Cancel, so what the user set through the button stays only when the save
// is confirmed. The button and the attached TRedarAzIO's FileType follow the
// typed name at every selection change and, for typing the platform does not
// report, on a 100 ms watch; a change of type replaces the extension in the
// name box.
#pragma once

#include <cstdint>
#include <string>

#include "imaging/dialogs/opendialog.h"
#include "imaging/io/formatregistry.h"

namespace plat {
class TTimer;
}

namespace ie {

enum TIESaveDlgOptions : uint8_t { sdShowPreview, sdShowAdvanced };
using TIESaveDlgOpt = TSet<TIESaveDlgOptions, 8>;

// The fixed filter of the save dialog (used with AutoSetFilter off): 15
// entries, JPEG first; the GIF entry only when the registry's GIF entry
// writes (14 entries without it).
std::string IESaveDialogFixedFilter();
// The extension of a pattern list: from its first "." up to its first ";"
// ("*.jpg;*.jpeg" gives ".jpg"); empty when it has no ".".
std::string IEFilterPatternExt(const std::string& Patterns);
// The name box's text after a change of type: the name part of Typed (after
// the last "/", "\" or ":") without its extension (cut at its last "."), with
// the extension of Patterns appended; empty while that name is empty (the
// box never offers a bare extension, which would save a hidden file).
std::string IEReplaceTypedExt(const std::string& Typed, const std::string& Patterns);
// A file name that is only an extension (".png"): one leading "." and
// nothing before it ("." and ".." are folders, ".a.png" has the name ".a").
bool IEIsExtensionOnlyName(const std::string& Name);
// The message that refuses such a name, in Language (dialog word 169, both
// its "%s" the name).
std::string IEExtensionOnlyNameMessage(const std::string& Name, TMsgLanguage Language);

class TSaveRedarAzDialog : public TOpenRedarAzDialog {
 public:
  explicit TSaveRedarAzDialog(TComponent* AOwner);
  ~TSaveRedarAzDialog() override;

  // Runs the save dialog. Cancel puts the attached parameters back;
  // afterwards FileName carries an extension (the chosen type's when the
  // name had none). False at once, showing nothing, for an attached
  // multi-image component without images.
  bool Execute() override;
  // The save form of the registry's filter: the writable formats.
  std::string BuildStrFilter() override;
  // Replaces the extension in the name box with the selected type's.
  virtual void DoTypeChange();

  // The pages and the file type of the format the name (else DefaultExt,
  // else the selected type) designates; no pages and type 0 when none.
  void DetectSaveType(TPreviewParams& Pages, int32_t& FileType) const;
  // Sets an attached TRedarAzIO's FileType to the detected type and
  // enables the advanced button when that format has pages.
  void UpdateAdvancedButton();
  // Opens the attached component's save-parameters dialog.
  void AdvancedClick();

  TIESaveDlgOpt ExOptions() const { return fExOptions; }
  void SetExOptions(TIESaveDlgOpt v) { fExOptions = v; }
  // A TRedarAzIO, TRedarAzMIO, TRedarAzMView or TRedarAzView; any other
  // component, and nullptr, is ignored (the attachment stays).
  TComponent* AttachedRedarAzIO() const { return fAttached; }
  void SetAttachedRedarAzIO(TComponent* v);
  // The watch timer (100 ms, running while the dialog shows).
  TTimer* WatchTimer() const { return fWatchTimer; }
  // The layout the dialog used: "IDD_IETEMPLATE" with the preview panel,
  // "IDD_IETEMPLATE1" without it.
  const std::string& Template() const { return fTemplate; }

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;
  // Refuses (with a message, the dialog staying open) a name that is only
  // an extension; then the inherited rule and OnCanClose.
  bool CanClose() override;
  void TypeChanged() override;
  void SelectionChanged() override;
  void DoShow() override;
  void DoClose() override;

 private:
  // The parameters the attachment saves to (nullptr: none; Empty: a
  // multi-image component without images).
  TIOParamsVals* AttachedParams(bool& Empty) const;

  TIESaveDlgOpt fExOptions{sdShowPreview, sdShowAdvanced};
  TComponent* fAttached = nullptr;
  TTimer* fWatchTimer = nullptr;
  std::string fTemplate;
};

}  // namespace ie
