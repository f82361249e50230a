/*
 * Turns the open dialog into a save dialog that keeps an attached component's parameters in step
 * with the format about to be written. Execute copies those parameters, lays out the controls and
 * runs the dialog, then restores the copy if it was not confirmed. While it shows, type changes,
 * selection changes and timer ticks all end in UpdateAdvancedButton, which asks DetectSaveType for
 * the format. The free functions above the class handle filter patterns and name extensions and
 * keep no state. The attachment is not owned, so its pointer is valid only until Notification
 * clears it.
 */
#include "imaging/dialogs/savedialog.h"

#include <algorithm>

#include "imaging/dialogs/opendialogtexts.h"
#include "imaging/dialogs/previewsdialog.h"
#include "imaging/io/ioparams.h"
#include "imaging/io/redarazio.h"
#include "imaging/views/imagegrid.h"
#include "imaging/views/multiimageio.h"
#include "imaging/views/redarazview.h"
#include "platform/core/files.h"
#include "platform/core/finally.h"
#include "platform/core/sysutils.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/services/extctrls.h"
#include "platform/services/stdctrls.h"
#include "platform/services/uiservices.h"
#include "platform/windowing/timers.h"

namespace ie {

std::string IESaveDialogFixedFilter() {
  const TIEFileFormatInfo* gif = IEFileFormatByType(ioGIF);
  std::string f = "JPEG Bitmap (JPG)|*.jpg";
  // Without a GIF writer the later entries move up one place: TIFF is third with it and second
  // without, so a fixed filter index is not portable between the two.
  if (gif != nullptr && gif->WriteFunction) f += "|CompuServe Bitmap (GIF)|*.gif";
  f +=
      "|TIFF Bitmap (TIF)|*.tif|PaintBrush (PCX)|*.pcx|Portable Network Graphics (PNG)|*.png"
      "|Windows Bitmap (BMP)|*.bmp|OS/2 Bitmap (BMP)|*.bmp|Targa Bitmap (TGA)|*.tga"
      "|Portable PixMap (PXM)|*.pxm|Portable PixMap (PPM)|*.ppm|Portable GreyMap (PGM)|*.pgm"
      "|Portable Bitmap (PBM)|*.pbm|JPEG2000 (JP2)|*.jp2|JPEG2000 Code Stream (J2K)|*.j2k"
      "|Multipage PCX (DCX)|*.dcx";
  return f;
}

std::string IEFilterPatternExt(const std::string& Patterns) {
  const size_t dot = Patterns.find('.');
  if (dot == std::string::npos) return "";
  // Searching from the dot keeps semi - dot from going negative: "*.tif;*.tiff" has its dot at 1
  // and semicolon at 5, giving the 4 characters ".tif".
  const size_t semi = Patterns.find(';', dot);
  return Patterns.substr(dot, semi == std::string::npos ? std::string::npos : semi - dot);
}

std::string IEReplaceTypedExt(const std::string& Typed, const std::string& Patterns) {
  // Any folder typed is dropped as well: "pics/smith.jpg" with "*.png" is cut to "smith.jpg", then
  // "smith", and returns "smith.png".
  const size_t sep = Typed.find_last_of("/\\:");
  std::string name = sep == std::string::npos ? Typed : Typed.substr(sep + 1);
  // Only the extension goes: "smith.anna.jpg" becomes "smith.anna.png".
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  if (name.empty()) return "";
  return name + IEFilterPatternExt(Patterns);
}

bool IEIsExtensionOnlyName(const std::string& Name) {
  return Name.size() >= 2 && Name.front() == '.' && Name.find('.', 1) == std::string::npos;
}

std::string IEExtensionOnlyNameMessage(const std::string& Name, TMsgLanguage Language) {
  std::string text = IEGetLanguageMessage(169, Language);
  // Both "%s" take the name's extension: the name given, and the example's.
  for (size_t at = 0; (at = text.find("%s", at)) != std::string::npos; at += Name.size()) text.replace(at, 2, Name);
  return text;
}

TSaveRedarAzDialog::TSaveRedarAzDialog(TComponent* AOwner) : TOpenRedarAzDialog(AOwner) {
  fShowPreview = true;
  fSaveForm = true;
  SetFilter(IESaveDialogFixedFilter());
  fWatchTimer = new TTimer(this);
  fWatchTimer->SetEnabled(false);
  fWatchTimer->SetInterval(100);
  fWatchTimer->OnTimer = [this](TObject*) { UpdateAdvancedButton(); };
}

TSaveRedarAzDialog::~TSaveRedarAzDialog() {
  // The timer's handler captures this, so the timer goes before the rest of the dialog is torn
  // down.
  delete fWatchTimer;
  fWatchTimer = nullptr;
  if (fAttached != nullptr) fAttached->RemoveFreeNotification(this);
}

std::string TSaveRedarAzDialog::BuildStrFilter() {
  return IEBuildStrFilter(true, ShowAVI(), ExtendedFilters(), MsgLanguage());
}

void TSaveRedarAzDialog::SetAttachedRedarAzIO(TComponent* v) {
  if (v == nullptr) return;
  auto* io = dynamic_cast<TRedarAzIO*>(v);
  auto* mio = dynamic_cast<TRedarAzMIO*>(v);
  if (io == nullptr && mio == nullptr && dynamic_cast<TRedarAzMView*>(v) == nullptr &&
      dynamic_cast<TRedarAzView*>(v) == nullptr)
    return;
  // Only a different component loses its registration; attaching the same one again just registers
  // it once more.
  if (fAttached != nullptr && fAttached != v) fAttached->RemoveFreeNotification(this);
  fAttached = v;
  v->FreeNotification(this);
  // Only a TRedarAzIO passes its language on; the other kinds leave the dialog's language as it
  // was.
  if (io != nullptr) SetMsgLanguage(io->MsgLanguage());
}

void TSaveRedarAzDialog::Notification(TComponent* AComponent, TOperation Operation) {
  TOpenRedarAzDialog::Notification(AComponent, Operation);
  // Without this, the casts on fAttached would read a destroyed object.
  if (Operation == opRemove && AComponent == fAttached) fAttached = nullptr;
}

TIOParamsVals* TSaveRedarAzDialog::AttachedParams(bool& Empty) const {
  Empty = false;
  TRedarAzMIO* mio = dynamic_cast<TRedarAzMIO*>(fAttached);
  if (auto* mv = dynamic_cast<TRedarAzMView*>(fAttached)) mio = mv->MIO();
  if (mio != nullptr) {
    // Empty separates two cases that both return nullptr: a multi-image component without images,
    // which stops Execute, and no attachment, which does not. With images, the first one's
    // parameters stand for the attachment.
    Empty = mio->ParamsCount() == 0;
    return Empty ? nullptr : mio->Params(0);
  }
  if (auto* io = dynamic_cast<TRedarAzIO*>(fAttached)) return &io->Params();
  if (auto* v = dynamic_cast<TRedarAzView*>(fAttached)) return &v->IO()->Params();
  return nullptr;
}

bool TSaveRedarAzDialog::Execute() {
  auto saved = std::make_unique<TIOParamsVals>();
  bool result = false;
  // Set up before the first return, so the destroy event also fires when Execute gives up on an
  // empty attachment.
  Finally destroyed([this] {
    if (OnDestroyCustomControls) OnDestroyCustomControls(this);
  });
  if (OnCreateCustomControls) OnCreateCustomControls(this);
  fShowPreview = fExOptions.Contains(sdShowPreview);
  fTemplate = fShowPreview ? "IDD_IETEMPLATE" : "IDD_IETEMPLATE1";
  if (AutoSetFilter()) SetFilter(BuildStrFilter());
  AdvancedButton()->OnClick = [this](TObject*) { AdvancedClick(); };
  AdvancedButton()->SetVisible(fAttached != nullptr && fExOptions.Contains(sdShowAdvanced));
  UpdateLanguage();
  // As wide as its caption in the language; the info panel (which the
  // dialog never makes smaller than its own width) holds it whole.
  TBitmap scratch(1, 1);
  scratch.Canvas()->SetFont(AdvancedButton()->Font());
  // A 90-pixel caption gives a width of 106; a 40-pixel one would give 56 and is raised to 75.
  const int32_t width = std::max(75, scratch.Canvas()->TextWidth(AdvancedButton()->Caption()) + 16);
  AdvancedButton()->SetBounds(ShowPlacesBar() ? 474 : 333, 0, width, 23);
  if (AdvancedButton()->Visible())
    InfoPanel()->SetWidth(std::max(InfoPanel()->Width(), AdvancedButton()->Left() + width + 6));
  PreviewCheckBox()->SetVisible(fShowPreview);

  bool empty = false;
  TIOParamsVals* params = AttachedParams(empty);
  if (empty) return false;
  // The copy must precede UpdateAdvancedButton, which already writes the detected FileType into an
  // attached TRedarAzIO; taken later, Cancel would not bring the old type back.
  if (params != nullptr) saved->Assign(params);
  UpdateAdvancedButton();
  result = DoExecute(fdkSave);
  fWatchTimer->SetEnabled(false);
  if (!result && params != nullptr) {
    // The attachment may have gone while the dialog showed.
    bool stillEmpty = false;
    // The old pointer is only compared, not followed, until the attachment is found to yield the
    // same parameters again.
    if (AttachedParams(stillEmpty) == params) params->Assign(saved.get());
  }
  const std::string name = TOpenRedarAzDialog::FileName();
  // This runs after Cancel too: "photo" with the type "*.png" becomes "photo.png".
  if (!name.empty() && ExtractFileExt(name).empty()) SetFileName(name + IEFilterPatternExt(SelType()));
  return result;
}

void TSaveRedarAzDialog::DetectSaveType(TPreviewParams& Pages, int32_t& FileType) const {
  Pages = {};
  FileType = 0;
  // An unknown extension leaves both results as they were, so the empty pages and type 0 set above
  // still mean "nothing found" in the later test.
  auto look = [&](const std::string& ext) {
    if (const TIEFileFormatInfo* fi = IEFileFormatByExtension(ext)) {
      Pages = fi->DialogPage;
      FileType = fi->FileType;
    }
  };
  const std::string ext = LowerCase(ExtractFileExt(FileName()));
  // Without a typed extension the default one counts: while the dialog
  // runs that is the chosen entry's, as the dialog itself adds it to a bare
  // name (a DefaultExt of "jpg" does not make the TIFF entry save JPEG).
  std::string defaultExt = DefaultExt();
  if (Session() != nullptr) defaultExt = EntryDefaultExt(Filter(), FilterIndex(), defaultExt);
  if (!defaultExt.empty() && defaultExt.front() == '.') defaultExt.erase(0, 1);
  look(ext.empty() ? LowerCase(defaultExt) : ext);
  // Reached also when a typed extension is unknown: "scan.xyz" skips the default extension and
  // takes the selected type.
  if (Pages.Empty() && FileType == 0 && !SelType().empty()) {
    // The last pattern counts here, so "*.jpg;*.jpeg" looks up "jpeg", whereas IEFilterPatternExt
    // would take ".jpg".
    const size_t dot = SelType().rfind('.');
    if (dot != std::string::npos) look(SelType().substr(dot + 1));
  }
}

void TSaveRedarAzDialog::UpdateAdvancedButton() {
  TPreviewParams pages;
  int32_t type = 0;
  DetectSaveType(pages, type);
  // An unrecognised format stores type 0 here, replacing the previous type.
  if (auto* io = dynamic_cast<TRedarAzIO*>(fAttached)) io->Params().SetFileType(type);
  AdvancedButton()->SetEnabled(!pages.Empty());
}

void TSaveRedarAzDialog::AdvancedClick() {
  if (fAttached == nullptr) return;
  TPreviewParams pages;
  int32_t type = 0;
  // Detected afresh, because the name may have changed since the last tick set the button's state.
  DetectSaveType(pages, type);
  if (pages.Empty()) return;
  if (auto* io = dynamic_cast<TRedarAzIO*>(fAttached)) {
    io->Params().SetFileType(type);
    io->DoPreviews(pages);
  } else if (auto* mio = dynamic_cast<TRedarAzMIO*>(fAttached)) {
    IEDoPreviewsOfMIO(*mio, -1, pages);
  } else if (auto* mv = dynamic_cast<TRedarAzMView*>(fAttached)) {
    IEDoPreviewsOfMIO(*mv->MIO(), -1, pages);
  } else if (auto* v = dynamic_cast<TRedarAzView*>(fAttached)) {
    // A view's parameters get the type only at this point, as UpdateAdvancedButton sets it just
    // for a TRedarAzIO.
    v->IO()->Params().SetFileType(type);
    v->IO()->DoPreviews(pages);
  }
  // The keys go to the name again, where the user types, not to the button
  // the click left them on.
  if (Session() != nullptr) Session()->FocusFileName();
}

bool TSaveRedarAzDialog::CanClose() {
  // A name of an extension alone would save a hidden file (".png") that
  // neither this dialog nor a photo list shows.
  for (int32_t i = 0; i < Files()->Count(); ++i) {
    const std::string name = ExtractFileName(Files()->Strings(i));
    if (IEIsExtensionOnlyName(name)) {
      MessageDlg(IEExtensionOnlyNameMessage(name, MsgLanguage()), mtWarning, TMsgDlgButtons{mbOK});
      return false;
    }
  }
  return TOpenRedarAzDialog::CanClose();
}

void TSaveRedarAzDialog::DoTypeChange() {
  if (Session() == nullptr) return;
  Session()->SetTypedText(IEReplaceTypedExt(Session()->TypedText(), SelType()));
}

void TSaveRedarAzDialog::TypeChanged() {
  // The extension is replaced first because detection prefers the name's extension to the selected
  // type; the old one would otherwise still decide.
  DoTypeChange();
  UpdateAdvancedButton();
  TOpenRedarAzDialog::TypeChanged();
}

void TSaveRedarAzDialog::SelectionChanged() {
  UpdateAdvancedButton();
  TOpenRedarAzDialog::SelectionChanged();
}

void TSaveRedarAzDialog::DoShow() {
  TOpenRedarAzDialog::DoShow();
  fWatchTimer->SetEnabled(true);
}

void TSaveRedarAzDialog::DoClose() {
  // Stopped before the inherited close, so no tick updates the button while the dialog goes down.
  // Execute stops it again after DoExecute returns.
  fWatchTimer->SetEnabled(false);
  TOpenRedarAzDialog::DoClose();
}

}  // namespace ie
