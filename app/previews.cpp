// Previews and the automatic display: every style of the list over the
// photo as a sheet of pictures, the current style in twenty hair colours,
// and the styles shown one after another on a timer.
//
// Previews are PNG files in "Preview" below the data root, named by their
// number; the folder belongs to the program and is emptied (its files, not
// its folders) before each run. Each run needs the style layer; with the
// photo alone they do nothing.
//
// Two copies of the program on one data root never share a preview folder:
// the first takes "Preview" itself, another one a numbered folder inside it
// ("Preview/2" ...), each held for the copy's life by a claim (TFileClaim,
// ".Preview.inuse" beside it, ".2.inuse" ...). A copy empties and lists
// only its own folder; the claims are no previews and stay.
#include <array>
#include <cerrno>

#include "app/controls/lbspeedbutton.h"
#include "app/dataroot.h"
#include "app/hourglass.h"
#include "app/listing.h"
#include "app/mainform.h"
#include "app/settings.h"
#include "imaging/io/detect.h"
#include "imaging/io/redarazio.h"
#include "imaging/processing/proc.h"
#include "imaging/routines/pixelhelpers.h"
#include "imaging/views/imagegrid.h"
#include "imaging/views/redarazview.h"
#include "platform/core/exceptions.h"
#include "platform/core/files.h"
#include "platform/core/filestreams.h"
#include "platform/core/sysutils.h"
#include "platform/windowing/application.h"

namespace hair {

// The colour preview's table: name, red, green, blue.
const std::array<TF_HAIR::TPreviewColour, 20> TF_HAIR::kPreviewColours = {{
    {"1", 173, 166, 158}, {"2", 183, 162, 117}, {"3", 185, 137, 71}, {"4", 144, 95, 63},  {"5", 143, 52, 23},
    {"6", 98, 66, 43},    {"7", 125, 33, 22},   {"8", 135, 66, 50},  {"9", 110, 52, 73},  {"10", 49, 52, 43},
    {"11", 255, 255, 97}, {"12", 223, 159, 64}, {"13", 48, 7, 0},    {"14", 128, 0, 0},   {"15", 85, 85, 111},
    {"16", 180, 180, 180}, {"17", 120, 16, 15}, {"18", 183, 16, 11}, {"19", 0, 0, 0},     {"20", 60, 0, 20},
}};

namespace {

// The claim of a preview folder: beside it, hidden.
std::string PreviewClaimOf(const std::string& Folder) {
  const std::string f = ExcludeTrailingPathDelimiter(Folder);
  return ExtractFilePath(f) + "." + ExtractFileName(f) + ".inuse";
}

bool IsPreviewClaimName(const std::string& Name) {
  return Name.size() > 7 && Name[0] == '.' && Name.compare(Name.size() - 6, 6, ".inuse") == 0;
}

// Makes Folder; a folder that cannot be made (a file by its name, a full or
// read-only disk) ends the preview with its reason; nothing was written yet.
void MakePreviewFolder(const std::string& Folder) {
  if (ForceDirectories(Folder)) return;
  const int err = errno;
  throw EInOutError("Cannot create the folder \"" + Folder + "\". " + SysErrorMessage(err));
}

}  // namespace

std::string TF_HAIR::PreviewFolder() {
  const std::string base = DataPath(S.DIRE, "Preview");
  // The folder this copy holds, while it and its claim are still there.
  if (fPreviewClaim.Held() && FileExists(fPreviewClaim.Name()) && DirectoryExists(fPreviewFolder))
    return IncludeTrailingPathDelimiter(fPreviewFolder);
  fPreviewClaim.Release();
  MakePreviewFolder(base);
  for (int32_t n = 1;; ++n) {
    const std::string folder = n == 1 ? base : IncludeTrailingPathDelimiter(base) + std::to_string(n);
    if (fPreviewClaim.Take(PreviewClaimOf(folder))) {
      MakePreviewFolder(folder);
      fPreviewFolder = folder;
      return IncludeTrailingPathDelimiter(folder);
    }
    const int err = errno;
    // Another copy of the program works in that one.
    if (err == EWOULDBLOCK && n < 1000) continue;
    throw EInOutError("Cannot create file \"" + PreviewClaimOf(folder) + "\". " + SysErrorMessage(err));
  }
}

void TF_HAIR::EmptyPreviewFolder() {
  const std::string folder = PreviewFolder();
  // A picture that stays would show as one of the new previews.
  std::vector<std::string> failures;
  for (const std::string& name : ListFolderNames(folder, "*", faAnyFile & ~faDirectory)) {
    // Another copy's claim of its folder inside this one, and a file another
    // copy still writes, stay.
    if (IsPreviewClaimName(name)) continue;
    if (IsAtomicTemporaryName(name))
      DeleteAbandonedFile(folder + name);
    else if (std::string why = DeleteOrSayWhy(folder + name); !why.empty())
      failures.push_back(std::move(why));
  }
  if (!failures.empty()) throw EInOutError(JoinLines(failures));
}

void TF_HAIR::SavePreview(ie::TRedarAzView* View, const std::string& Name) {
  // The program's own scratch pictures, stored without compression: the
  // default level took four fifths of a colour preview (and level 1 still
  // three quarters); the view's settings, which Save As uses, stay.
  ie::TIOParamsVals& params = View->IO()->Params();
  const int32_t level = params.PNG_Compression();
  params.SetPNG_Compression(0);
  struct Restore {
    ie::TIOParamsVals& p;
    int32_t level;
    ~Restore() { p.SetPNG_Compression(level); }
  } restore{params, level};
  View->IO()->SaveToFilePNG(PreviewFolder() + Name + ".png");
}

void TF_HAIR::BT_PREVIEWClick(TObject*) {
  if (Image1->LayersCount() < 2) return;
  ScopedHourGlass hourglass;
  EmptyPreviewFolder();
  Image1->SetLayersCurrent(1);
  ie::TIELayer* layer = Image1->Layer(1);
  layer->Visible = true;
  layer->VisibleBox = false;
  S.L = layer->PosX;
  S.T = layer->PosY;
  // The style as shown, strokes and colours not yet kept in its base too.
  ie::TIEBitmap shown;
  shown.Assign(layer->Bitmap());
  const int32_t photoW = Image1->Layer(0)->Bitmap()->Width();
  const std::string type = CurrentType();
  // The list's own entries, each saved under its style number: a gap in the
  // numbering leaves a gap, never a repeated picture.
  for (int32_t i = 0; i < IEMV_Styles->ImageCount(); ++i) {
    const std::string number = StyleNumberOfFile(IEMV_Styles->ImageFileName(i));
    if (number.empty()) continue;
    ie::TIEBitmap style;
    try {
      auto io = ie::TRedarAzIO::CreateFromBitmap(&style);
      io->LoadFromFilePNG(IEMV_Styles->ImageFileName(i));
      if (io->Aborting() || style.Width() <= 0 || style.Height() <= 0) continue;
    } catch (const std::exception&) {
      continue;
    }
    layer->Bitmap()->Assign(&style);
    layer->PosX = S.L;
    layer->PosY = S.T;
    layer->ResizedWidth = static_cast<int32_t>(std::max<int64_t>(1, Round(style.Width() * S.PERCW)));
    layer->ResizedHeight = static_cast<int32_t>(std::max<int64_t>(1, Round(style.Height() * S.PERCH)));
    Image1->LayersMergeTo(0, 1, IEV_HairColor->IEBitmap());
    IEV_HairColor->SetCenter(false);
    IEV_HairColor->Update();
    auto* proc = dynamic_cast<ie::TRedarAzProc*>(IEV_HairColor->Proc());
    if (proc != nullptr) {
      proc->SetAutoUndo(false);
      proc->Resample(photoW, -1, ie::rfNone);
      proc->CutTransparentBorder();
    }
    IEV_HairColor->Update();
    SavePreview(IEV_HairColor, number);
  }
  // The current style again, as it was shown, at its own shown size and
  // place.
  layer->Bitmap()->Assign(&shown);
  layer->PosX = S.L;
  layer->PosY = S.T;
  if (lbW->Tag() > 0 && lbH->Tag() > 0) {
    layer->ResizedWidth = static_cast<int32_t>(std::max<int64_t>(1, Round(lbW->Tag() * S.PERCW)));
    layer->ResizedHeight = static_cast<int32_t>(std::max<int64_t>(1, Round(lbH->Tag() * S.PERCH)));
  }
  Image1->Update();
  jvPageControl1->SetActivePage(TabSheet5);
  RefrescaPreview();
  DRLabel11->SetCaption(S.HAIR);
  DRLabel9->SetCaption(type);
}

void TF_HAIR::PreviewHaistyles1Click(TObject* Sender) { BT_PREVIEWClick(Sender); }

void TF_HAIR::MakeColorPreview(uint8_t Red, uint8_t Green, uint8_t Blue, const std::string& Name) {
  Image1->SetLayersCurrent(1);
  ie::TIELayer* layer = Image1->Layer(1);
  layer->Visible = true;
  layer->VisibleBox = false;
  const int32_t w = layer->Width(), h = layer->Height();
  if (w <= 0 || h <= 0) return;
  // Each colour starts from the style as shown, and the layer gets it back.
  ie::TIEBitmap shown;
  shown.Assign(layer->Bitmap());
  ie::TIEBitmap* flat = IEV_ColorMix->IEBitmap();
  flat->Allocate(w, h, ie::ie24RGB);
  flat->Fill(static_cast<double>(ie::IERGBToColor(ie::TRGB{.b = Blue, .g = Green, .r = Red})));
  IEV_ColorMix->Update();
  IEV_HairColor->IEBitmap()->Assign(layer->Bitmap());
  IEV_HairColor->Update();
  auto* proc = dynamic_cast<ie::TRedarAzProc*>(IEV_HairColor->Proc());
  if (proc == nullptr) return;
  proc->SetAutoUndo(false);
  proc->MergeIEBitmap(flat, 40);
  proc->AdjustBrightnessContrastSaturation(-10, 0, 0);
  IEV_HairColor->Update();
  layer->Bitmap()->Assign(IEV_HairColor->IEBitmap());
  Image1->Update();
  Image1->LayersDrawTo(IEV_Aux->IEBitmap());
  IEV_Aux->Update();
  SavePreview(IEV_Aux, Name);
  layer->Bitmap()->Assign(&shown);
  Image1->Update();
}

void TF_HAIR::BT_CORESClick(TObject*) {
  if (Image1->LayersCount() < 2) return;
  ScopedHourGlass hourglass;
  EmptyPreviewFolder();
  for (const auto& c : kPreviewColours) MakeColorPreview(c.Red, c.Green, c.Blue, c.Name);
  jvPageControl1->SetActivePage(TabSheet5);
  RefrescaPreview();
}

void TF_HAIR::ColorPreview1Click(TObject* Sender) { BT_CORESClick(Sender); }

void TF_HAIR::RefrescaPreview() {
  if (Image1->LayersCount() <= 1) return;
  ScopedHourGlass hourglass;
  const std::string folder = PreviewFolder();
  IEMV_Preview->Clear();
  // Names only: the list's loaders decode the pictures in the background.
  AppendImageFilesToLoad(IEMV_Preview, folder, "*");
  OrderByNumber(IEMV_Preview);
  IEMV_Preview->Deselect();
  // Appending follows each new picture; the list opens at its first row.
  IEMV_Preview->SetViewXY(0, 0);
  IEMV_Preview->Update();
  UpdateListTabStops();
}

void TF_HAIR::AutomaticHairstylesSequence1Click(TObject*) {
  if (Timer1->Enabled()) {
    Timer1->SetEnabled(false);
    BT_SCROLLClick(this);
    return;
  }
  if (Image1->LayersCount() < 2) return;
  // The styles shown take the style layer's place; the work on the style
  // as it is now was let go or saved (the steps below ask only for work
  // done on a style while it is shown).
  if (!MayReplaceWork(TReplaced::Style)) return;
  KeepLaidStyle();
  // The selection stays and rules the commands (Copy takes its box); only
  // its outline is hidden while the styles go by.
  if (Image1->VisibleSelection()) Image1->SetVisibleSelection(false);
  BT_AUTO->SetDown(true);
  // The interval as the settings file gives it now (the preferences may
  // have changed it); a missing or bad value gives one second.
  int32_t seconds = ReadHairSettings(DataPath(S.DIRE, kSettingsFileName), THairSettings{}).AutoTime;
  if (seconds < 1) seconds = 1;
  Timer1->SetInterval(static_cast<uint32_t>(seconds) * 1000u);
  S.CONT_AUTO = 1;
  KeepingSelection([this] {
    Image1->SetLayersCurrent(1);
    Image1->Layer(1)->Visible = true;
  });
  Timer1->SetEnabled(true);
}

void TF_HAIR::KeepingSelection(const std::function<void()>& Step) {
  if (!Image1->Selected()) {
    Step();
    return;
  }
  // Changing the current layer would take the selection along to the style
  // layer (cut to the style's picture, or lost outside it): it is kept
  // aside while Step lays styles, then put back on its own layer, which is
  // current again.
  const int32_t layer = Image1->LayersCurrent();
  const bool running = Timer1->Enabled();
  Image1->SaveSelection();
  Image1->DeSelect();
  Step();
  if (Image1->Layer(layer) != nullptr) Image1->SetLayersCurrent(layer);
  Image1->RestoreSelection(true, ie::iersNone);
  // Its outline as it was (hidden during the display).
  Image1->SetVisibleSelection(Image1->VisibleSelection());
  // A step that ended the display (in the move mode) removes the selection
  // as the move mode does.
  if (running && !Timer1->Enabled()) Image1->DeSelect();
}

void TF_HAIR::BT_AUTOClick(TObject* Sender) { AutomaticHairstylesSequence1Click(Sender); }

void TF_HAIR::Timer1Timer(TObject*) {
  if (S.CONT_AUTO > IEMV_Styles->ImageCount() || Image1->LayersCount() < 2) {
    Timer1->SetEnabled(false);
    BT_SCROLLClick(this);
    return;
  }
  // Work done on the style shown since the last step (a dial, a mix) goes
  // with the next style only when the user lets it.
  if (HasUnsavedWork() && StyleHoldsWork()) {
    Timer1->SetEnabled(false);
    Screen->SetCursor(crDefault);
    if (!MayReplaceWork(TReplaced::Style)) {
      BT_SCROLLClick(this);
      return;
    }
    Timer1->SetEnabled(true);
  }
  // The hourglass stays until the display ends (the move mode resets it).
  Screen->SetCursor(crHourGlass);
  jvPageControl1->SetActivePage(TabSheet2);
  Image1->Layer(1)->VisibleBox = false;
  const int32_t idx = S.CONT_AUTO - 1;
  IEMV_Styles->SetSelectedImage(idx);
  IEMV_Styles->CenterSelected();
  // The list's entries in their order, so a gap in the numbering shows no
  // style twice.
  KeepingSelection([this, idx] { ApplyHairstyle(IEMV_Styles->ImageFileName(idx)); });
  SetCaption(S.CAP + " - " + S.HAIR + " - " + CurrentType() + ": " + StyleNumberOfFile(IEMV_Styles->ImageFileName(idx)));
  ++S.CONT_AUTO;
}

}  // namespace hair
