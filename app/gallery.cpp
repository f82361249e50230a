// The gallery: a folder per customer below "Gallery", each record a pair of
// files named by a time stamp: "stamp.lyr" (the main view's layers stream,
// raw blocks) and "stamp.png" (the merged picture, 24-bit, carrying the
// zoom factors, the style's size and the photo's name as hidden text).
//
// A record is written to temporary names in the person's folder and renamed
// into place, the layers file first, so that a crash or a full disk never
// leaves a listed picture without its layers or a half-written file; the
// view becomes the flat picture only once both are in place. The picture is
// always written lossless at 24 bits (whatever the last save wrote) and read
// back, its pixels and its text checked, before it counts. A record that
// fails at any step leaves no file of its own and the view with its layers,
// and says why. A record whose layers stream or hidden text is damaged is
// reported and skipped: the view stays as it was.
//
// Two copies of the program may record into one folder at once (two
// windows, two workstations on one shared data root). A record's stamp is
// reserved before anything of it is written: a hidden claim ".stamp.rec"
// (TFileClaim: made exclusively, held locked until both files are in
// place), so two records never share a name, and every temporary name of a
// record is its own stamp's. What a record or save cut short by the end of
// its process leaves (the temporary names) is removed when the folder is
// listed or deleted, but only once no live process holds its claim.
#include "app/gallery.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "app/criafolder.h"
#include "app/dataroot.h"
#include "app/hourglass.h"
#include "app/listing.h"
#include "app/mainform.h"
#include "imaging/io/detect.h"
#include "imaging/io/redarazio.h"
#include "imaging/processing/proc.h"
#include "imaging/views/imagegrid.h"
#include "imaging/views/redarazview.h"
#include "platform/core/filequeries.h"
#include "platform/core/files.h"
#include "platform/core/filestreams.h"
#include "platform/core/sysutils.h"

namespace hair {

namespace {

// Renames a file of a record into place; raises, naming both and the
// system's reason, when it cannot.
void RenameRecordFile(const std::string& From, const std::string& To) {
  if (RenameFile(From, To)) return;
  const int err = errno;
  throw Exception("Cannot rename \"" + From + "\" to \"" + To + "\". " + SysErrorMessage(err));
}

bool EndsWith(const std::string& Name, const std::string& Tail) {
  return Name.size() > Tail.size() && Name.compare(Name.size() - Tail.size(), Tail.size(), Tail) == 0;
}

// The claim that reserves Stem's record ("folder/stamp") while it is
// written.
std::string RecordClaim(const std::string& Stem) {
  return ExtractFilePath(Stem) + "." + ExtractFileName(Stem) + ".rec";
}

// The record a name of the program's record writes belongs to while the
// record is written ("stamp.lyr.part", "stamp.png.part", ".stamp.rec"):
// its stamp, else "".
std::string RecordOfLeftover(const std::string& Name) {
  for (const char* tail : {".lyr.part", ".png.part"})
    if (EndsWith(Name, tail)) return Name.substr(0, Name.size() - std::strlen(tail));
  if (Name.size() > 5 && Name[0] == '.' && EndsWith(Name, ".rec")) return Name.substr(1, Name.size() - 5);
  return "";
}

// Removes what records and saves cut short by the end of their process left
// in Folder: the hidden temporary files no live writer holds, and the
// temporary names of records whose claim no live process holds (the claim
// is taken while they go, so no record starts under that stamp meanwhile).
// The files of records being written by a live process stay.
std::vector<std::string> SweepLeftovers(const std::string& Folder) {
  const std::string dir = IncludeTrailingPathDelimiter(Folder);
  std::vector<std::string> failures;
  std::vector<std::string> stamps;
  SweepAbandonedTemporaries(Folder);
  for (const auto& rec : ListFolder(Folder, "*", faAnyFile & ~faDirectory)) {
    const std::string stamp = RecordOfLeftover(rec.Name);
    if (!stamp.empty() && std::find(stamps.begin(), stamps.end(), stamp) == stamps.end()) stamps.push_back(stamp);
  }
  for (const std::string& stamp : stamps) {
    TFileClaim claim;
    if (!claim.Take(RecordClaim(dir + stamp))) continue;
    for (const char* part : {".lyr.part", ".png.part"})
      if (std::string why = DeleteOrSayWhy(dir + stamp + part); !why.empty()) failures.push_back(std::move(why));
  }
  return failures;
}

// Deletes a record: its picture, then its layers file, so that a picture
// that stays keeps its layers. The failures, one message each.
void DeleteRecord(const std::string& Png, std::vector<std::string>& Failures) {
  const std::string stem = Png.substr(0, Png.size() - ExtractFileExt(Png).size());
  std::string why = DeleteOrSayWhy(Png);
  if (why.empty()) why = DeleteOrSayWhy(stem + ".lyr");
  if (!why.empty()) Failures.push_back(why);
}

// Writes a record's picture (its text already in its lowest bits) to File
// as a lossless 24-bit PNG, whatever the last save wrote, and reads it
// back: raises, saying what went wrong, unless the file gives the same
// pixels and the same text.
void WriteRecordPicture(ie::TIEBitmap* Picture, const std::string& Text, const std::string& File) {
  {
    auto io = ie::TRedarAzIO::CreateFromBitmap(Picture);
    io->Params().SetBitsPerSample(8);
    io->Params().SetSamplesPerPixel(3);
    io->SaveToFilePNG(File);
    if (io->Aborting() || QueryFileSize(File) <= 0)
      throw std::runtime_error("the picture was not written");
  }
  ie::TIEBitmap back;
  auto io = ie::TRedarAzIO::CreateFromBitmap(&back);
  io->LoadFromFilePNG(File);
  if (io->Aborting())
    throw std::runtime_error("the picture written cannot be read back" +
                             (io->LoadError().empty() ? std::string() : ": " + io->LoadError()));
  bool same = back.PixelFormat() == ie::ie24RGB && back.Width() == Picture->Width() &&
              back.Height() == Picture->Height();
  const size_t row = static_cast<size_t>(Picture->Width()) * 3;
  for (int32_t y = 0; same && y < Picture->Height(); ++y)
    same = std::memcmp(back.GetScanLine(y), Picture->GetScanLine(y), row) == 0;
  if (!same) throw std::runtime_error("the picture read back is not the one written");
  if (ie::TRedarAzProc::CreateFromBitmap(&back)->ReadHiddenText() != Text)
    throw std::runtime_error("the record text read back is not the one written");
}

}  // namespace

// ---------------------------------------------------------------------------
// The main window's gallery commands

std::string TF_HAIR::CurrentPerson() const {
  const int32_t idx = cbGallery->ItemIndex();
  return idx >= 0 ? cbGallery->Items()->Strings(idx) : std::string();
}

std::string TF_HAIR::PersonFolder(const std::string& Person) const {
  if (!IsSafePersonName(Person)) return {};
  return DataPath(S.DIRE, "Gallery/" + Person);
}

void TF_HAIR::RefreshPersonList() {
  const std::string chosen = CurrentPerson();
  std::vector<std::string> names;
  for (const auto& name : ListFolderNames(DataPath(S.DIRE, "Gallery"), "*", faDirectory))
    if (DirectoryExists(DataPath(S.DIRE, "Gallery/" + name))) names.push_back(name);
  std::vector<std::string> listed;
  for (int32_t i = 0; i < cbGallery->Items()->Count(); ++i) listed.push_back(cbGallery->Items()->Strings(i));
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  std::sort(listed.begin(), listed.end());
  if (sorted != listed) {
    cbGallery->Items()->Clear();
    for (const auto& name : names) cbGallery->Items()->Add(name);
    cbGallery->SetItemIndex(chosen.empty() ? -1 : cbGallery->Items()->IndexOf(chosen));
  }
  if (!chosen.empty() && CurrentPerson().empty()) {
    // The chosen person's folder went: its records are no longer listed.
    cbGallery->SetText("");
    IEMV_Gallery->Clear();
    UpdateListTabStops();
  }
}

void TF_HAIR::BT_GALLERYClick(TObject*) {
  jvPageControl1->SetActivePage(TabSheet4);
  S.GALLERY = true;
  Salvarcomo1Click(this);
}

void TF_HAIR::AddtoGallery1Click(TObject* Sender) { BT_GALLERYClick(Sender); }

void TF_HAIR::Salvarcomo1Click(TObject* Sender) { BT_SALVARClick(Sender); }

void TF_HAIR::BT_SALVARClick(TObject*) {
  EndToolHidingStyle();
  if (S.GALLERY)
    RecordToGallery();
  else
    SaveAsFile();
}

void TF_HAIR::RecordToGallery() {
  // The flag carries "Record to Gallery" into this one save only, whatever
  // the outcome: a refused record never diverts later saves.
  S.GALLERY = false;
  // A folder removed outside the program is chosen no more (the message
  // below is then what the list shows).
  RefreshPersonList();
  const std::string person = CurrentPerson();
  const std::string folder = PersonFolder(person);
  if (folder.empty() || !DirectoryExists(folder)) {
    ShowLabel(Label21, mtInformation, {mbOK});
    return;
  }
  if (Image1->LayersCount() < 1 || Image1->IEBitmap()->Width() <= 0) return;
  ScopedHourGlass hourglass;

  // One stamp for both files, reserved before they are written; a stamp
  // already used or reserved (a second record within the same second, here
  // or by another copy of the program) moves on to the next free second.
  const auto stem = [&](int64_t s) { return IncludeTrailingPathDelimiter(folder) + std::to_string(s); };
  TFileClaim claim;
  std::string lyr, png, lyrTemp, pngTemp;
  // What could not be taken back out is named with the failure.
  std::vector<std::string> leftBehind;
  const auto removeTemps = [&] {
    if (!claim.Held()) return;
    for (const std::string* temp : {&lyrTemp, &pngTemp})
      if (std::string why = DeleteOrSayWhy(*temp); !why.empty()) leftBehind.push_back(std::move(why));
  };

  // Nothing of the view changes until both files are in place: a record
  // that fails leaves the view with its layers and no file of the record.
  ie::TIEBitmap flat;
  int32_t photoX = 0, photoY = 0;
  bool layersPlaced = false;
  try {
    for (int64_t stamp = GalleryClockNow();; ++stamp) {
      // A name that cannot be asked about raises: it is not taken for free.
      const auto used = [&] { return QueryPathExists(stem(stamp) + ".lyr") || QueryPathExists(stem(stamp) + ".png"); };
      if (used()) continue;
      if (!claim.Take(RecordClaim(stem(stamp)))) {
        const int err = errno;
        if (err == EWOULDBLOCK) continue;  // another record goes on under it
        throw std::runtime_error("Cannot create file \"" + RecordClaim(stem(stamp)) + "\". " + SysErrorMessage(err));
      }
      // A record put in place under it between the look and the claim.
      if (used()) {
        claim.Release();
        continue;
      }
      lyr = stem(stamp) + ".lyr";
      png = stem(stamp) + ".png";
      break;
    }
    lyrTemp = lyr + ".part";
    pngTemp = png + ".part";
    Image1->LayersSaveToFile(lyrTemp, -2);
    if (QueryFileSize(lyrTemp) <= 0) throw std::runtime_error("the layers were not written");

    // The record's picture has the photo's size: with the style shown, the
    // merge cut back to the photo's area (the style's overhang goes, as in
    // the other outputs); else the photo alone.
    ie::TIELayer* photo = Image1->Layer(0);
    photoX = photo->PosX;
    photoY = photo->PosY;
    ResultInto(IEV_Aux);
    // A 24-bit picture without transparency, flattened as every such output.
    FlattenOnWhite(IEV_Aux->IEBitmap());
    // Its text lives in the lowest bits of 24-bit colour.
    if (IEV_Aux->IEBitmap()->PixelFormat() != ie::ie24RGB) IEV_Aux->IEBitmap()->SetPixelFormat(ie::ie24RGB);
    // What the view shows after the record: the picture before the text
    // goes into its lowest bits.
    flat.Assign(IEV_Aux->IEBitmap());
    auto* proc = dynamic_cast<ie::TRedarAzProc*>(IEV_Aux->Proc());
    if (proc == nullptr) throw std::runtime_error("no processor for the picture");
    const std::string text = BuildHiddenText(S.PERCW, S.PERCH, lbW->Tag(), lbH->Tag(), LbFN->Caption());
    if (proc->WriteHiddenText(text) != static_cast<int32_t>(text.size()))
      throw std::runtime_error("the picture is too small for its record text");
    WriteRecordPicture(IEV_Aux->IEBitmap(), text, pngTemp);

    // Into place: the layers first, so a listed picture always has them; a
    // picture that cannot follow takes its layers file back out.
    RenameRecordFile(lyrTemp, lyr);
    layersPlaced = true;
    RenameRecordFile(pngTemp, png);
    claim.Release();
  } catch (const std::exception& e) {
    // Only what this record made: its stamp is reserved to it.
    if (layersPlaced)
      if (std::string why = DeleteOrSayWhy(lyr); !why.empty()) leftBehind.push_back(std::move(why));
    removeTemps();
    claim.Release();
    UpdateCommands();
    leftBehind.insert(leftBehind.begin(), "The gallery record could not be written (" + std::string(e.what()) + ").");
    MessageDlg(JoinLines(leftBehind), mtError, {mbOK});
    RefrescaGaleria(person);
    return;
  }
  // The view then holds that one flat picture in the photo's place: the
  // record's.
  fShownRecord = png;
  Image1->LayersClear();
  Image1->IEBitmap()->Assign(&flat);
  Image1->Layer(0)->PosX = photoX;
  Image1->Layer(0)->PosY = photoY;
  Image1->Update();
  UpdateCommands();
  // The recorded picture is now the photo, with the selected style laid and
  // hidden over it, as a record reopened without its layers: the tools and
  // the style's commands go on working.
  KeepPhotoCopy();
  const int32_t sel = IEMV_Styles->SelectedImage();
  ApplyHairstyle(sel >= 0 ? IEMV_Styles->ImageFileName(sel) : FirstStyleFile());
  if (Image1->LayersCount() >= 2) ApagarCabelo1Click(this);
  // What was recorded is what the view shows now (the style hidden): showing
  // the style is unsaved work.
  WorkKept();
  UpdateCommands();
  RefrescaGaleria(person);
}

void TF_HAIR::RefrescaGaleria(const std::string& Person) {
  ScopedHourGlass hourglass;
  IEMV_Gallery->Clear();
  const std::string folder = PersonFolder(Person);
  if (!folder.empty()) {
    AppendImageFiles(IEMV_Gallery, folder, "*.png", false);
    // What records and saves cut short left goes (the folder was listed
    // above: one that cannot be has said so).
    std::vector<std::string> failures;
    try {
      failures = SweepLeftovers(folder);
    } catch (const std::exception& e) {
      failures.push_back(e.what());
    }
    if (!failures.empty()) MessageDlg(JoinLines(failures), mtError, {mbOK});
  }
  // Appending follows each new picture; the list opens at its first row.
  IEMV_Gallery->SetViewXY(0, 0);
  IEMV_Gallery->Update();
  UpdateListTabStops();
}

void TF_HAIR::cbGalleryChange(TObject*) {
  const std::string person = CurrentPerson();
  if (!person.empty()) RefrescaGaleria(person);
}

void TF_HAIR::IEMV_GalleryMouseUp(TObject*, TMouseButton, TShiftState, int32_t X, int32_t Y) {
  if (SidePanelMaximized()) return;
  const int32_t idx = IEMV_Gallery->ImageAtPos(X, Y, true);
  if (idx < 0) return;
  if (OpenGalleryRecord(IEMV_Gallery->ImageFileName(idx))) return;
  // The list shows the record that stays on the view (if the view shows
  // one), not the one that did not open or was refused.
  IEMV_Gallery->Deselect();
  for (int32_t i = 0; i < IEMV_Gallery->ImageCount(); ++i)
    if (!fShownRecord.empty() && IEMV_Gallery->ImageFileName(i) == fShownRecord) IEMV_Gallery->SetSelectedImage(i);
}

bool TF_HAIR::OpenGalleryRecord(const std::string& PngFile) {
  ScopedHourGlass hourglass;
  const std::string ext = ExtractFileExt(PngFile);
  const std::string stem = PngFile.substr(0, PngFile.size() - ext.size());
  const std::string lyr = stem + ".lyr";
  const auto damaged = [&](const std::string& What) {
    MessageDlg("The gallery record " + PngFile + " is damaged (" + What + ") and was not opened.", mtError, {mbOK});
    return false;
  };

  // The picture and its text first: nothing of the view changes until the
  // whole record has been read.
  ie::TIEBitmap picture;
  {
    auto io = ie::TRedarAzIO::CreateFromBitmap(&picture);
    try {
      io->LoadFromFilePNG(PngFile);
    } catch (const std::exception& e) {
      return damaged(std::string("the picture cannot be read: ") + e.what());
    }
    if (io->Aborting() || picture.Width() <= 0 || picture.Height() <= 0)
      return damaged("the picture cannot be read" + (io->LoadError().empty() ? "" : ": " + io->LoadError()));
  }

  bool layered = false;
  try {
    layered = FileExists(lyr);
  } catch (const std::exception& e) {
    // A layers file the system cannot tell about is not taken for none:
    // opening the flattened picture would lose its layers at the next save.
    return damaged(std::string("its layers file cannot be read: ") + e.what());
  }
  if (!layered) {
    // A picture without its layers: the picture with the chosen style hidden
    // over it.
    if (!MayReplaceWork(TReplaced::Photo)) return false;
    HABILITAMENU(true);
    Image1->LayersClear();
    Image1->IEBitmap()->Assign(&picture);
    Image1->Update();
    KeepPhotoCopy();
    const int32_t sel = IEMV_Styles->SelectedImage();
    ApplyHairstyle(sel >= 0 ? IEMV_Styles->ImageFileName(sel) : FirstStyleFile());
    ApagarCabelo1Click(this);
    WorkKept();
    fShownRecord = PngFile;
    return true;
  }

  IEV_Aux->IEBitmap()->Assign(&picture);
  IEV_Aux->Update();
  auto* proc = dynamic_cast<ie::TRedarAzProc*>(IEV_Aux->Proc());
  const auto record = ParseHiddenText(proc != nullptr ? proc->ReadHiddenText() : std::string());
  if (!record) return damaged("its record text is missing or not valid");
  if (!MayReplaceWork(TReplaced::Photo)) return false;

  bool loaded = false;
  std::string why;  // a read that failed: the file and the system's reason
  try {
    loaded = Image1->LayersLoadFromFile(lyr);
  } catch (const std::exception& e) {
    loaded = false;
    why = std::string(": ") + e.what();
  }
  if (!loaded || Image1->LayersCount() < 1) return damaged("its layers file cannot be read" + why);

  KeepPhotoCopy();
  if (Image1->LayersCount() >= 2) {
    ie::TIELayer* style = Image1->Layer(1);
    IEV_HairColor->IEBitmap()->Assign(style->Bitmap());
    IEV_HairColor->Update();
    IEV_HairOrig->IEBitmap()->Assign(style->Bitmap());
    IEV_HairOrig->Update();
    lbW->SetTag(record->StyleW);
    lbH->SetTag(record->StyleH);
    // Factors the text leaves open come from the layer's shown size, as the
    // move mode defines them.
    if (record->PercW) {
      S.PERCW = *record->PercW;
      S.PERCH = *record->PercH;
    } else if (record->StyleW > 0 && record->StyleH > 0) {
      S.PERCW = static_cast<double>(style->ResizedWidth) / record->StyleW;
      S.PERCH = static_cast<double>(style->ResizedHeight) / record->StyleH;
    }
  } else {
    // A record of a photo without a style.
    if (record->PercW) S.PERCW = *record->PercW;
    if (record->PercH) S.PERCH = *record->PercH;
  }
  LbFN->SetCaption(record->PhotoName);
  KeepLaidStyle();
  // The record's style has no number in the list: the title names the
  // record instead of the style shown before it.
  S.ARQ2.clear();
  ShowLaidStyleInList();
  SetCaption(S.CAP + " - Gallery - " + CurrentPerson() + ": " + ExtractFileName(stem));
  Image1->Update();
  UpdateCommands();
  WorkKept();
  fShownRecord = PngFile;
  return true;
}

void TF_HAIR::BT_FOLDERClick(TObject*) {
  // A fresh answer each time: only OK confirms.
  S.CRIAFOLDER = false;
  {
    TF_FOLDER dialog(this);
    dialog.ShowModal();
    S.CRIAFOLDER = dialog.Confirmed;
    S.NewFolder = dialog.NewFolder;
  }
  if (S.CRIAFOLDER) CreatePersonFolder(S.NewFolder);
}

void TF_HAIR::Createapersonsfolder1Click(TObject* Sender) { BT_FOLDERClick(Sender); }

bool TF_HAIR::CreatePersonFolder(const std::string& Typed) {
  const std::string name = Trim(Typed);
  if (!IsSafePersonName(name)) {
    MessageDlg("\"" + name + "\" cannot be the name of a person's folder.", mtError, {mbOK});
    return false;
  }
  const std::string path = PersonFolder(name);
  if (DirectoryExists(path)) return false;
  if (!CreateDir(path)) throw Exception("Cannot create the folder " + name);
  const int idx = cbGallery->Items()->Add(name);
  cbGallery->SetItemIndex(idx);
  RefrescaGaleria(name);
  return true;
}

void TF_HAIR::BT_DELGALLERYClick(TObject*) {
  RefreshPersonList();
  const std::string person = CurrentPerson();
  if (PersonFolder(person).empty()) {
    ShowLabel(Label21, mtInformation, {mbOK});
    return;
  }
  ScopedHourGlass hourglass;
  std::vector<std::string> failures;
  if (ShowLabel(Label10, mtConfirmation, {mbYes, mbNo}) == mrYes) {
    // Both files of each selected record.
    std::vector<std::string> selected;
    for (int32_t i = 0; i < IEMV_Gallery->MultiSelectedImagesCount(); ++i)
      selected.push_back(IEMV_Gallery->ImageFileName(IEMV_Gallery->MultiSelectedImages(i)));
    for (const std::string& png : selected) {
      if (png.size() < 4) continue;
      DeleteRecord(png, failures);
      if (png == fShownRecord && !QueryPathExists(png)) ForgetShownRecord();
    }
  }
  RefrescaGaleria(person);
  if (!failures.empty()) MessageDlg(JoinLines(failures), mtError, {mbOK});
}

void TF_HAIR::ForgetShownRecord() {
  // The view keeps what it shows; the title no longer names a record.
  fShownRecord.clear();
  SetCaption(S.CAP);
}

void TF_HAIR::Deletegalleryphotos1Click(TObject* Sender) { BT_DELGALLERYClick(Sender); }

void TF_HAIR::BT_DELDIRClick(TObject*) {
  RefreshPersonList();
  const std::string person = CurrentPerson();
  const std::string folder = PersonFolder(person);
  if (folder.empty()) {
    ShowLabel(Label21, mtInformation, {mbOK});
    return;
  }
  if (!DirectoryExists(folder)) return;
  if (MessageDlg(Label19->Caption() + person + "?", mtConfirmation, {mbYes, mbNo}) != mrYes) return;
  if (MessageDlg(Label20->Caption() + person + "?", mtConfirmation, {mbYes, mbNo}) != mrYes) return;
  ScopedHourGlass hourglass;
  RefrescaGaleria(person);
  std::vector<std::string> failures;
  std::vector<std::string> records;
  for (int32_t i = 0; i < IEMV_Gallery->ImageCount(); ++i) records.push_back(IEMV_Gallery->ImageFileName(i));
  for (const std::string& png : records) {
    if (png.size() < 4) continue;
    DeleteRecord(png, failures);
    if (png == fShownRecord && !QueryPathExists(png)) ForgetShownRecord();
  }
  // Layers files whose picture is gone belong to the gallery too (unless a
  // record is being put in place under its stamp), and so do the program's
  // own leftovers of a record or save cut short; any other file stays, and
  // then the folder stays.
  for (const auto& rec : ListFolder(folder, "*.lyr", faArchive)) {
    const std::string lyr = IncludeTrailingPathDelimiter(folder) + rec.Name;
    const std::string stem = lyr.substr(0, lyr.size() - 4);
    TFileClaim claim;
    if (!QueryPathExists(stem + ".png") && claim.Take(RecordClaim(stem)) && !QueryPathExists(stem + ".png")) {
      const std::string why = DeleteOrSayWhy(lyr);
      if (!why.empty()) failures.push_back(why);
    }
  }
  for (std::string& why : SweepLeftovers(folder)) failures.push_back(std::move(why));
  if (!RemoveDir(folder)) {
    const int err = errno;
    // The list shows what is left.
    RefrescaGaleria(person);
    failures.push_back("Cannot remove directory " + person + ". " + SysErrorMessage(err));
    MessageDlg(JoinLines(failures), mtWarning, {mbOK});
    return;
  }
  IEMV_Gallery->Clear();
  const int idx = cbGallery->Items()->IndexOf(person);
  if (idx >= 0) cbGallery->Items()->Delete(idx);
  cbGallery->SetItemIndex(-1);
  cbGallery->SetText("");
}

void TF_HAIR::Deletegalleryfolder1Click(TObject* Sender) { BT_DELDIRClick(Sender); }

}  // namespace hair
