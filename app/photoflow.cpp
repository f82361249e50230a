// The photo work flow: every way a customer photo becomes layer 0 of the
// main view (the open prompt, the photo strip, the clipboard, a camera),
// deleting photos, the refresh of a tab's list when it is chosen, and the
// maximised side panel.
//
// A photo is decoded into a bitmap of its own before anything of the view
// changes: a file that cannot be read is named in a message box and the
// photo and style on screen stay as they were.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>

#include "app/controls/lbbutton.h"
#include "app/controls/lbspeedbutton.h"
#include "app/dataroot.h"
#include "app/hourglass.h"
#include "app/listing.h"
#include "app/mainform.h"
#include "app/side.h"
#include "app/windows.h"
#include "imaging/dialogs/opendialog.h"
#include "imaging/io/redarazio.h"
#include "imaging/processing/proc.h"
#include "imaging/views/imagegrid.h"
#include "imaging/views/redarazview.h"
#include "platform/core/files.h"
#include "platform/core/sysutils.h"
#include "platform/services/clipboard.h"

namespace hair {

namespace {

bool HasPixels(ie::TIEBitmap& B) { return B.Width() > 0 && B.Height() > 0; }

// What tells one state of a file from another (its size, modification
// time, device and inode); empty when it cannot be asked.
std::string PhotoFileStamp(const std::string& File) {
  struct stat st {};
  try {
    if (!QueryFile(File, st)) return std::string();
  } catch (const std::exception&) {
    return std::string();
  }
  return std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec) + ":" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

}  // namespace

// ---------------------------------------------------------------------------
// Reading and placing a photo

bool TF_HAIR::ReadPhoto(const std::string& File, TPhotoSource& Photo, ie::TRedarAzIO* Params) {
  std::string reason;
  bool damaged = false;
  const bool ok = ReadPhotoQuietly(File, Photo, Params, reason, damaged);
  if (!ok) MessageDlg(Label26->Caption() + File + (reason.empty() ? "" : "\n\n" + reason), mtError, {mbOK});
  if (damaged) MessageDlg(Label28->Caption() + File, mtWarning, {mbOK});
  return ok;
}

bool TF_HAIR::ReadPhotoQuietly(const std::string& File, TPhotoSource& Photo, ie::TRedarAzIO* Params,
                               std::string& Reason, bool& Damaged) {
  bool ok = false;
  Damaged = false;
  Reason.clear();
  try {
    Photo.File = File;
    Photo.Stamp = PhotoFileStamp(File);
    ie::TIEBitmap& bitmap = *Photo.Bitmap;
    auto io = ie::TRedarAzIO::CreateFromBitmap(&bitmap);
    // A portrait taken with the camera turned comes upright: the picture is
    // turned as its orientation tag says (and the tag then says upright).
    io->Params().SetEnableAdjustOrientation(true);
    // The view shows the photo fitted: a format that decodes a smaller
    // picture for less work (a JPEG's DCT scaling) gives the smallest that
    // still covers twice the fitted size, and Lanczos 3 makes the rest. (A
    // reduction down to the fitted size itself costs more than 3 dB on a
    // detailed photo: the DCT's reduction is not a Lanczos filter.) A JPEG
    // is fitted as its rows are decoded, so the bitmap gets the fitted
    // picture; others come reduced and are fitted when placed. The
    // parameters say the photo's size.
    io->ParamsFromFile(File);
    TSize whole{0, 0};
    if (io->Params().FileType() != 0) {
      whole = ie::IEWholeLoadSize(io->Params());
      const TSize fit = FittedPhotoSize(whole.cx, whole.cy);
      ie::IEAskFittedLoad(io->Params(), fit.cx, fit.cy);
    }
    io->LoadFromFile(File, -1);
    // Later loads through these parameters are whole again.
    ie::IEAskReducedLoad(io->Params(), 0, 0);
    ok = !io->Aborting() && HasPixels(bitmap);
    if (!ok) Reason = io->LoadError();
    // A JPEG whose data is corrupt still decodes (stripes where the data
    // are damaged), with the decoder's warnings counted. (One cut short is
    // refused, as every reader refuses a picture whose data end early.)
    Damaged = ok && io->Params().JPEG_WarningTot() > 0;
    // A reduced decode stands for the photo's own size; a picture that came
    // whole (or of another size than its parameters said) is its own size.
    const bool reduced = bitmap.Width() < whole.cx && bitmap.Height() < whole.cy;
    Photo.Whole = reduced ? whole : TSize{bitmap.Width(), bitmap.Height()};
    if (ok && Params != nullptr) Params->AssignParams(io.get());
  } catch (const std::exception& e) {
    ok = false;
    Reason = e.what();
  }
  return ok;
}

void TF_HAIR::TPhotoSource::TakeWholeFromBitmap() { Whole = TSize{Bitmap->Width(), Bitmap->Height()}; }

void TF_HAIR::PlacePhoto(ie::TIEBitmap& Photo, ie::TRedarAzIO* Params) {
  // The work on the photo before is no longer on screen (the action that
  // placed this one asked first: MayReplaceWork).
  WorkLetGo();
  fShownRecord.clear();
  fPhotoSource.reset();
  fFittedPhoto.reset();
  fLaidStyle.reset();
  Image1->LayersClear();
  Image1->IEBitmap()->Assign(&Photo);
  if (Params != nullptr) Image1->IO()->AssignParams(Params);
  Image1->Update();
}

TSize TF_HAIR::FittedPhotoSize(int32_t W, int32_t H) const {
  const int64_t cw = Image1->ClientWidth(), ch = Image1->ClientHeight();
  if (cw <= 0 || ch <= 0 || W <= 0 || H <= 0) return TSize{0, 0};
  // The side that limits the scale takes the view's size, the other follows
  // with the aspect kept (rounded, as the resampling rounds): a photo taller
  // than the view's shape is fitted to its height, so no row of it is lost.
  if (static_cast<int64_t>(W) * ch >= static_cast<int64_t>(H) * cw)
    return TSize{static_cast<int32_t>(cw),
                 static_cast<int32_t>(std::max<int64_t>(1, Round(static_cast<double>(H) * cw / W)))};
  return TSize{static_cast<int32_t>(std::max<int64_t>(1, Round(static_cast<double>(W) * ch / H))),
               static_cast<int32_t>(ch)};
}

void TF_HAIR::PlaceFittedPhoto(TPhotoSource& Photo, ie::TRedarAzIO* Params) {
  // The photo is fitted before it reaches the view (Lanczos 3, aspect
  // kept): a 12-megapixel photo is resampled once from its own bitmap (or
  // from its reduced decode) and never copied into the view, kept as an
  // undo step or drawn there.
  ie::TIEBitmap& source = *Photo.Bitmap;
  const TSize fit = FittedPhotoSize(Photo.Whole.cx, Photo.Whole.cy);
  ie::TIEBitmap fitted;
  if (fit.cx > 0 && (fit.cx != source.Width() || fit.cy != source.Height())) {
    fitted.SetLocation(ie::ieMemory);
    ie::TRedarAzProc::CreateFromBitmap(&source)->ResampleTo(&fitted, fit.cx, fit.cy, ie::rfLanczos3);
  }
  PlacePhoto(HasPixels(fitted) ? fitted : source, Params);
  KeepPhotoCopy();
  KeepPhotoSource(std::move(Photo));
}

void TF_HAIR::KeepPhotoSource(TPhotoSource&& Source) {
  ie::TIELayer* photo = Image1->Layer(0);
  if (photo == nullptr) return;
  fPhotoSource = std::make_unique<TPhotoSource>(std::move(Source));
  fFittedPhoto = std::make_unique<ie::TIEBitmap>();
  fFittedPhoto->Assign(photo->Bitmap());
}

TSize TF_HAIR::PhotoSourceSize() const {
  if (!fPhotoSource || !fPhotoSource->Bitmap) return TSize{0, 0};
  return TSize{fPhotoSource->Bitmap->Width(), fPhotoSource->Bitmap->Height()};
}

void TF_HAIR::Image1Resize(TObject*) {
  if (!fPhotoSource || !Image1->Visible() || Image1->LayersCount() < 1) return;
  ie::TIELayer* photo = Image1->Layer(0);
  // Only the photo as it was fitted: retouched pixels are never replaced.
  if (photo->PosX != 0 || photo->PosY != 0 || !SamePicture(photo->Bitmap(), fFittedPhoto.get())) {
    fPhotoSource.reset();
    fFittedPhoto.reset();
    return;
  }
  const TSize fit = FittedPhotoSize(fPhotoSource->Whole.cx, fPhotoSource->Whole.cy);
  const int32_t oldW = photo->Bitmap()->Width();
  if (fit.cx <= 0 || oldW <= 0 || (fit.cx == oldW && fit.cy == photo->Bitmap()->Height())) return;
  // A reduced decode smaller than the new size: the file is read again at
  // the size now needed, while it is the file that was read (else the
  // picture kept is enlarged).
  ie::TIEBitmap* source = fPhotoSource->Bitmap.get();
  if ((source->Width() < fit.cx || source->Height() < fit.cy) && !fPhotoSource->File.empty() &&
      (source->Width() < fPhotoSource->Whole.cx || source->Height() < fPhotoSource->Whole.cy)) {
    TPhotoSource again;
    std::string reason;
    bool damaged = false;
    if (PhotoFileStamp(fPhotoSource->File) == fPhotoSource->Stamp &&
        ReadPhotoQuietly(fPhotoSource->File, again, nullptr, reason, damaged) && again.Stamp == fPhotoSource->Stamp &&
        again.Whole == fPhotoSource->Whole)
      *fPhotoSource = std::move(again);
    source = fPhotoSource->Bitmap.get();
  }
  ie::TIEBitmap fitted;
  ie::TRedarAzProc::CreateFromBitmap(source)->ResampleTo(&fitted, fit.cx, fit.cy, ie::rfLanczos3);
  if (!HasPixels(fitted)) return;
  photo->Bitmap()->Assign(&fitted);
  // The style keeps its place on the head and its size against the photo.
  const double k = static_cast<double>(fit.cx) / oldW;
  if (Image1->LayersCount() >= 2) {
    ie::TIELayer* style = Image1->Layer(1);
    const int32_t w = style->Width(), h = style->Height();
    style->PosX = static_cast<int32_t>(Round(style->PosX * k));
    style->PosY = static_cast<int32_t>(Round(style->PosY * k));
    style->ResizedWidth = static_cast<int32_t>(std::max<int64_t>(1, Round(w * k)));
    style->ResizedHeight = static_cast<int32_t>(std::max<int64_t>(1, Round(h * k)));
  }
  Image1->Update();
  KeepPhotoCopy();
  fFittedPhoto->Assign(photo->Bitmap());
  TakeZoomFromStyleLayer();
  // Steps kept before hold pictures and places of the old size.
  ForgetSteps();
}

void TF_HAIR::KeepPhotoCopy() {
  // The steps kept of the picture before (its resampling here too) are
  // not steps of this one; no tool hid this one's style, no mix began on it.
  ForgetSteps();
  // The dials showed the change of the picture before.
  ZeroDials();
  fToolHidStyle = false;
  fMixLayer = -1;
  ie::TIELayer* photo = Image1->Layer(0);
  if (photo == nullptr) return;
  IEV_FotoOrig->IEBitmap()->Assign(photo->Bitmap());
  IEV_FotoOrig->Update();
}

// ---------------------------------------------------------------------------
// Open

void TF_HAIR::BT_ABRIRClick(TObject*) {
  // The library's open dialog, with its preview of the chosen photo; its
  // filter lists the readable formats.
  if (OpenDialog1 == nullptr) OpenDialog1 = new ie::TOpenRedarAzDialog(this);
  // Every run starts in "Photos" with an empty name: the name kept from the
  // last run would take the dialog back to that file's folder.
  OpenDialog1->SetInitialDir(DataPath(S.DIRE, "Photos"));
  OpenDialog1->SetFileName("");
  if (!OpenDialog1->Execute()) return;
  const std::string file = OpenDialog1->FileName();
  if (file.empty()) return;
  if (!FileExists(file)) {
    ShowLabel(Label1, mtError, {mbOK});
    return;
  }
  TPhotoSource photo;
  ie::TRedarAzIO params;
  if (!ReadPhoto(file, photo, &params)) return;
  if (!MayReplaceWork(TReplaced::Photo)) return;
  OpenDialogFileName = file;
  HABILITAMENU(true);
  LbFN->SetCaption(file);
  S.PERCW = 1.0;
  S.PERCH = 1.0;
  // The whole photo fits the view (the width of a wide photo, the height of
  // a tall one); the view shows it centred on its money-green ground. The
  // photo layer is the photo alone, so every result (file, print, copy,
  // gallery record) has the photo's size as shown, never a band of ground.
  PlaceFittedPhoto(photo, &params);
  ApplyHairstyle(FirstStyleFile());
  RefrescaFotos();
  // As after a paste: the first drag places the style, whatever tool the
  // last photo was retouched with.
  BT_SCROLL->Click();
}

// ---------------------------------------------------------------------------
// The photo strip

void TF_HAIR::IEMV_FotosMouseUp(TObject*, TMouseButton, TShiftState, int32_t X, int32_t Y) {
  if (IEMV_Fotos->ImageAtPos(X, Y, true) >= 0) LoadClickedPhoto(X, Y);
}

void TF_HAIR::LoadClickedPhoto(int32_t X, int32_t Y) {
  if (SidePanelMaximized()) return;
  const int32_t idx = IEMV_Fotos->ImageAtPos(X, Y, true);
  if (idx < 0) return;
  // The name now: a save asked for below refills the strip.
  const std::string file = IEMV_Fotos->ImageFileName(idx);
  TPhotoSource photo;
  ie::TRedarAzIO params;
  bool read = false;
  {
    ScopedHourGlass hourglass;
    read = ReadPhoto(file, photo, &params);
  }
  if (!read || !MayReplaceWork(TReplaced::Photo)) {
    // The strip shows the photo that stays, not the one that did not open
    // or was refused.
    IEMV_Fotos->Deselect();
    for (int32_t i = 0; i < IEMV_Fotos->ImageCount(); ++i)
      if (!LbFN->Caption().empty() && IEMV_Fotos->ImageFileName(i) == LbFN->Caption()) IEMV_Fotos->SetSelectedImage(i);
    return;
  }
  {
    ScopedHourGlass hourglass;
    HABILITAMENU(true);
    S.FN = file;
    OpenDialogFileName = file;
    LbFN->SetCaption(file);
    // Fitted into the view as Open fits it, so the photo is the size it is
    // shown at (the view would show a larger one shrunk and a smaller one
    // stretched, and the results would have the photo's own size); the
    // zoom factors stay as the last style had them.
    PlaceFittedPhoto(photo, &params);
  }
  ApplyHairstyle(FirstStyleFile());
  // As after Open.
  BT_SCROLL->Click();
}

void TF_HAIR::BTDELETEClick(TObject*) {
  ScopedHourGlass hourglass;
  bool any = false;
  // The files first: the answers do not change the strip while it is walked.
  std::vector<std::string> selected;
  for (int32_t i = 0; i < IEMV_Fotos->ImageCount(); ++i)
    if (IEMV_Fotos->IsSelected(i)) selected.push_back(IEMV_Fotos->ImageFileName(i));
  std::vector<std::string> failures;
  for (const std::string& file : selected) {
    any = true;
    if (ShowLabel(Label6, mtConfirmation, mbYesNo) != mrYes) continue;
    const std::string why = DeleteOrSayWhy(file);
    if (!why.empty()) failures.push_back(why);
  }
  if (!any) ShowLabel(Label3, mtInformation, {mbOK});
  RefrescaFotos();
  // The strip shows what stayed; the message says why.
  if (!failures.empty()) MessageDlg(JoinLines(failures), mtError, {mbOK});
}

// ---------------------------------------------------------------------------
// Paste

void TF_HAIR::Colar1Click(TObject*) {
  TPhotoSource pasted;
  if (Clipboard()->HasFormat(CF_BITMAP)) {
    auto proc = ie::TRedarAzProc::CreateFromBitmap(pasted.Bitmap.get());
    proc->PasteFromClipboard();
  }
  pasted.TakeWholeFromBitmap();
  // Clipboard data that gives no picture counts as no picture.
  if (!HasPixels(*pasted.Bitmap)) {
    ShowLabel(Label2, mtInformation, {mbOK});
    return;
  }
  if (!MayReplaceWork(TReplaced::Photo)) return;
  S.PERCW = 1.0;
  S.PERCH = 1.0;
  HABILITAMENU(true);
  // A pasted photo is fitted to the view as an opened one is, so the
  // styles lay over it at their own size.
  PlaceFittedPhoto(pasted, nullptr);
  ApplyHairstyle(FirstStyleFile());
  BT_SCROLL->Click();
}

void TF_HAIR::BT_PASTEClick(TObject* Sender) { Colar1Click(Sender); }

// The camera tab's commands are in camera.cpp.

// ---------------------------------------------------------------------------
// Tabs and the maximised side panel

void TF_HAIR::jvPageControl1Change(TObject*) {
  jvPageControl1->Invalidate();
  TTabSheet* page = jvPageControl1->ActivePage();
  if (page == TabSheet1) {
    RefrescaFotos();
  } else if (page == TabSheet2) {
    RefrescaCabelos();
  } else if (page == TabSheet4) {
    RefreshPersonList();
    if (cbGallery->ItemIndex() >= 0) RefrescaGaleria(CurrentPerson());
  } else if (page == TabSheet5) {
    RefrescaPreview();
  }
}

bool TF_HAIR::SidePanelMaximized() const {
  for (TLbButton* b : {BTMAX1, BTMAX2, BTMAX3, BTMAX4, BTMAX5})
    if (b->Tag() != 1) return false;
  return true;
}

void TF_HAIR::BTMAX1Click(TObject*) {
  TLbButton* buttons[] = {BTMAX1, BTMAX2, BTMAX3, BTMAX4, BTMAX5};
  ie::TRedarAzMView* grids[] = {IEMV_Fotos, IEMV_Styles, IEMV_Gallery, IEMV_Preview, IEMV_Camera};
  if (SidePanelMaximized()) {
    jvPageControl1->SetAlign(alRight);
    jvPageControl1->SetWidth(314);
    Image1->SetAlign(alClient);
    for (auto* g : grids) {
      g->SetThumbWidth(90);
      g->SetThumbHeight(90);
      g->SetGridWidth(3);
    }
    for (auto* b : buttons) {
      b->SetTag(0);
      b->SetHint("Maximize");
    }
    Image1->SetEnabled(true);
    Image1->SetVisible(true);
    PlaceHeaderButtons();
    return;
  }
  ScopedHourGlass hourglass;
  Image1->SetAlign(alNone);
  Image1->SetEnabled(false);
  Image1->SetVisible(false);
  jvPageControl1->SetVisible(false);
  jvPageControl1->SetAlign(alClient);
  // A thumbnail edge below one pixel would divide by zero below.
  const int32_t n = static_cast<int32_t>(std::max<int64_t>(1, Round(S.ThumbsSize)));
  if (SideWindow() != nullptr) SideWindow()->Close();
  for (auto* g : grids) {
    g->SetThumbWidth(n);
    g->SetThumbHeight(n);
    g->SetGridWidth(std::max<int32_t>(1, static_cast<int32_t>(Round(static_cast<double>(ClientWidth()) / n)) - 1));
  }
  RefrescaFotos();
  for (auto* b : buttons) {
    b->SetTag(1);
    b->SetHint("Minimize");
  }
  jvPageControl1->SetVisible(true);
  PlaceHeaderButtons();
}

}  // namespace hair
