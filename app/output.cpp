// What leaves the program: the result saved as a file (format by the name's
// extension), printed through the print preview, copied to the clipboard,
// and each thumbnail list printed as a captioned sheet.
//
// The three single-picture outputs share one composition: with the style
// shown, photo and style are merged and the merge is cut back to the photo's
// area, so the output always has exactly the photo's size; otherwise the
// photo alone goes out. The composition is made in the scratch view IEV_Aux,
// never in IEV_FotoOrig: that view is the photo's restore base ("Original",
// the lasso mix) and must keep the photo without the hair. A tool that hid
// the style while in use (the rectangle, the lasso) ends first: what goes
// out is the result, and the view shows it. Each output starts from the
// settings of its own format (the scratch view's parameters at their
// defaults): a writer records what it wrote in them, and a GIF's 256
// colours must not become the next PNG's.
#include <algorithm>

#include <memory>

#include "app/controls/lbbutton.h"
#include "app/controls/lbspeedbutton.h"
#include "app/dataroot.h"
#include "app/hourglass.h"
#include "app/mainform.h"
#include "imaging/dialogs/opendialogtexts.h"
#include "imaging/dialogs/savedialog.h"
#include "imaging/io/formatregistry.h"
#include "imaging/io/redarazio.h"
#include "imaging/processing/proc.h"
#include "imaging/views/imagegrid.h"
#include "imaging/views/multiimageio.h"
#include "imaging/views/redarazview.h"
#include "platform/core/files.h"
#include "platform/core/sysutils.h"
#include "platform/services/printers.h"

namespace hair {

namespace {

ie::TRedarAzProc* ProcOf(ie::TRedarAzView* View) { return dynamic_cast<ie::TRedarAzProc*>(View->Proc()); }

// The save dialog's first list entry, before anything was saved.
static_assert(ie::ioTIFF == 1);

// The format a picture of the view is saved in under the name File, by its
// extension; nullptr when none can take it: an unknown extension, a format
// the program only reads, and the vector objects, layers and both, which
// only their own views write (the view's input/output writes nothing for
// them).
const ie::TIEFileFormatInfo* PictureFormatOf(const std::string& File) {
  std::string ext = ExtractFileExt(File);
  if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
  if (ext.empty()) return nullptr;
  const ie::TIEFileFormatInfo* f = ie::IEFileFormatByExtension(ext);
  if (f == nullptr || !f->WriteFunction || (f->FileType >= ie::ioIEV && f->FileType <= ie::ioALL)) return nullptr;
  return f;
}

// The save dialog's list: the writable formats a picture of the view can
// be saved in (as the library lists them, without video and without the
// entries PictureFormatOf refuses).
std::string PictureSaveFilter(ie::TMsgLanguage Language) {
  std::string filter;
  for (const auto& [name, patterns] : ParseDialogFilter(ie::IEBuildStrFilter(true, false, "", Language))) {
    bool writable = true;
    for (size_t start = 0; start <= patterns.size();) {
      size_t end = patterns.find(';', start);
      if (end == std::string::npos) end = patterns.size();
      if (PictureFormatOf(Trim(patterns.substr(start, end - start))) == nullptr) writable = false;
      start = end + 1;
    }
    if (writable) filter += (filter.empty() ? "" : "|") + name + "|" + patterns;
  }
  return filter;
}

// Saves the picture of View as File in the format FileType, at the
// picture's size and in the kind the name asks where a format has kinds:
// an icon of the picture's size (up to 256 x 256 pixels: a larger picture
// is refused with the reason, nothing written), ".pbm" black and white,
// ".pgm" grey and ".ppm" colour (the any-map's kinds, which the parameters
// alone would choose by the picture). True when written; failures raise, as
// the save does.
// The file types whose writers keep a picture's transparency (an alpha
// channel, or GIF's transparent entry); every other one gets the picture
// flattened as the print and the clipboard get it.
bool KeepsAlpha(int32_t FileType) {
  switch (FileType) {
    case ie::ioPNG:
    case ie::ioTIFF:
    case ie::ioGIF:
    case ie::ioICO:
    case ie::ioTGA:
    case ie::ioPSD:
    case ie::ioJP2:
    case ie::ioJ2K:
    case ie::ioHDP: return true;
    default: return false;
  }
}

bool PartlyTransparent(ie::TIEBitmap* Picture) {
  ie::TIEBitmap* a = Picture->AlphaChannelOpt();
  if (a == nullptr) return false;
  a->SyncFull();
  return !a->Full();
}

bool SaveInType(ie::TRedarAzView* View, const std::string& File, int32_t FileType) {
  ie::TRedarAzIO* io = View->IO();
  ie::TIEBitmap* picture = View->IEBitmap();
  const int32_t w = picture->Width(), h = picture->Height();
  // A type without transparency: the picture flattened, the view's picture
  // as it is.
  std::unique_ptr<ie::TIEBitmap> flat;
  if (!KeepsAlpha(FileType) && PartlyTransparent(picture)) {
    flat = std::make_unique<ie::TIEBitmap>(picture);
    FlattenOnWhite(flat.get());
    picture = flat.get();
  }
  if (FileType == ie::ioICO) {
    if (w > 256 || h > 256)
      throw EWriteError("An icon holds at most 256 x 256 pixels: the picture is " + std::to_string(w) + " x " +
                        std::to_string(h) + ". Save it as another type");
    ie::TIOParamsVals& p = io->Params();
    p.ICO_Sizes.fill(TSize{0, 0});
    p.ICO_BitCount.fill(0);
    p.ICO_Sizes[0] = TSize{w, h};
    p.ICO_BitCount[0] = picture->HasAlphaChannel() && !picture->AlphaChannel()->Full() ? 32 : 24;
  }
  std::string ext = LowerCase(ExtractFileExt(File));
  if (FileType == ie::ioPXM && (ext == ".pbm" || ext == ".pgm" || ext == ".ppm")) {
    // A copy in the kind: the view's picture stays as it is.
    ie::TIEBitmap copy(picture);
    const ie::TIEPixelFormat kind = ext == ".pbm" ? ie::ie1g : ext == ".pgm" ? ie::ie8g : ie::ie24RGB;
    if (copy.PixelFormat() != kind && !(kind == ie::ie24RGB && copy.PixelFormat() == ie::ie48RGB))
      copy.SetPixelFormat(kind);
    auto kindIO = ie::TRedarAzIO::CreateFromBitmap(&copy);
    kindIO->Params().Assign(&io->Params());
    kindIO->Params().SetBitsPerSample(ext == ".pbm" ? 1 : copy.PixelFormat() == ie::ie48RGB ? 16 : 8);
    kindIO->Params().SetSamplesPerPixel(ext == ".ppm" ? 3 : 1);
    kindIO->SaveToFile(File, FileType);
    return !kindIO->Aborting();
  }
  if (flat) {
    auto flatIO = ie::TRedarAzIO::CreateFromBitmap(flat.get());
    flatIO->Params().Assign(&io->Params());
    flatIO->SaveToFile(File, FileType);
    return !flatIO->Aborting();
  }
  io->SaveToFile(File, FileType);
  return !io->Aborting();
}

}  // namespace

void FlattenOnWhite(ie::TIEBitmap* Picture) {
  ie::TIEBitmap* a = Picture->AlphaChannelOpt();
  if (a == nullptr) return;
  a->SyncFull();
  const bool full = a->Full();
  if (!full && Picture->PixelFormat() != ie::ie24RGB) {
    // The blend works on 24-bit colour; the alpha channel stays with it.
    ie::TIEBitmap alpha(a);
    Picture->SetPixelFormat(ie::ie24RGB);
    Picture->AlphaChannel()->Assign(&alpha);
  }
  Picture->RemoveAlphaChannel(!full, clWhite);
}

bool TF_HAIR::StyleShown() {
  return Image1->LayersCount() >= 2 && Image1->Layer(1)->Visible && Image1->Layer(0)->Width() > 0 &&
         Image1->Layer(0)->Height() > 0;
}

bool TF_HAIR::ComposeInto(ie::TRedarAzView* Dest) {
  if (!StyleShown()) return false;
  ie::TIELayer* photo = Image1->Layer(0);
  ie::TIELayer* style = Image1->Layer(1);
  ie::TIEBitmap* out = Dest->IEBitmap();
  Image1->LayersMergeTo(0, 1, out);
  // The merge covers both layers, its top-left corner at the leftmost and
  // topmost of them (and never right of or below the view's origin). The
  // photo's area in it is the inclusive rectangle of the photo's shown size
  // from the photo's corner: not one column or row more.
  const int32_t ox = std::min({0, photo->PosX, style->PosX}), oy = std::min({0, photo->PosY, style->PosY});
  const int32_t x = photo->PosX - ox, y = photo->PosY - oy;
  Dest->Update();
  ie::TRedarAzProc* proc = ProcOf(Dest);
  if (proc == nullptr) throw EInvalidOperation("The scratch view has no processor");
  const bool autoUndo = proc->AutoUndo();
  proc->SetAutoUndo(false);
  proc->Crop(x, y, x + photo->Width() - 1, y + photo->Height() - 1);
  proc->SetAutoUndo(autoUndo);
  // Inside the photo's area everything is opaque: no alpha channel goes out.
  if (ie::TIEBitmap* a = out->AlphaChannelOpt()) {
    a->SyncFull();
    if (a->Full()) out->RemoveAlphaChannel(false, clWhite);
  }
  Dest->Update();
  return true;
}

void TF_HAIR::ResultInto(ie::TRedarAzView* Dest) {
  // Each output starts from the settings of its own format: what the last
  // one wrote (a GIF's 256 colours in one sample a pixel, its palette, a
  // TIFF's byte order) goes with the picture it wrote.
  Dest->IO()->Params().SetDefaultParams();
  if (ComposeInto(Dest)) return;
  ie::TIEBitmap* out = Dest->IEBitmap();
  out->Assign(Image1->Layer(0)->Bitmap());
  if (ie::TIEBitmap* a = out->AlphaChannelOpt()) {
    a->SyncFull();
    if (a->Full()) out->RemoveAlphaChannel(false, clWhite);
  }
  Dest->Update();
}

void TF_HAIR::EndToolHidingStyle() {
  if (fToolHidStyle) BT_SCROLLClick(BT_SCROLL);
}

// ---------------------------------------------------------------------------
// Saving

void TF_HAIR::Salvar1Click(TObject* Sender) {
  BT_SCROLLClick(BT_SCROLL);
  Salvarcomo1Click(Sender);
}

void TF_HAIR::SaveAsFile() {
  if (SD_SALVAR == nullptr) {
    SD_SALVAR = new ie::TSaveRedarAzDialog(this);
    SD_SALVAR->SetName("SD_SALVAR");
    SD_SALVAR->SetDefaultExt("JPG");
    SD_SALVAR->SetOptions({ofOverwritePrompt, ofCreatePrompt, ofHideReadOnly, ofShareAware, ofEnableSizing});
    SD_SALVAR->SetExOptions({ie::sdShowPreview, ie::sdShowAdvanced});
    SD_SALVAR->SetAutoAdjustDPI(true);
    // Only what the view's picture can be written as.
    SD_SALVAR->SetShowAVI(false);
    SD_SALVAR->SetAutoSetFilter(false);
    SD_SALVAR->SetFilter(PictureSaveFilter(SD_SALVAR->MsgLanguage()));
  }
  // Every run starts in "Photos" with an empty name (a kept name would take
  // the dialog back to its folder); the list of writable formats starts on
  // TIFF the first time, then on the type of the name saved last.
  SD_SALVAR->SetInitialDir(DataPath(S.DIRE, "Photos"));
  SD_SALVAR->SetFileName("");
  SD_SALVAR->SetFilterDefault(fSaveType);
  // The result is made first (the photo and the style shown over it, or
  // the photo alone), so the dialog's save options work on what is saved,
  // from the settings of the format chosen.
  ie::TRedarAzView* source = IEV_Aux;
  {
    ScopedHourGlass hourglass;
    ResultInto(source);
  }
  SD_SALVAR->SetAttachedRedarAzIO(source);
  if (!SD_SALVAR->Execute()) return;
  const std::string file = SD_SALVAR->FileName();
  if (file.empty()) return;
  // A name whose type the picture cannot be written in (typed over the
  // list's choice) writes nothing: the user is told, never left to find
  // no file.
  const ie::TIEFileFormatInfo* format = PictureFormatOf(file);
  if (format == nullptr) {
    MessageDlg(Label32->Caption() + file, mtError, {mbOK});
    return;
  }
  bool saved = false;
  std::string reason;
  {
    ScopedHourGlass hourglass;
    try {
      saved = SaveInType(source, file, format->FileType) && FileExists(file);
    } catch (const std::exception& e) {
      reason = e.what();
    }
  }
  if (saved) {
    WorkKept();
    fSaveType = format->FileType;
  } else {
    MessageDlg(Label33->Caption() + file + (reason.empty() ? "" : "\n\n" + reason), mtError, {mbOK});
  }
  RefrescaFotos();
}

// ---------------------------------------------------------------------------
// Printing

void TF_HAIR::ConfigurarImpressora1Click(TObject*) { UIServices().PrinterSetupDialog(*plat::Printer()); }

void TF_HAIR::Imprimir1Click(TObject* Sender) { BT_IMPRIMIRClick(Sender); }

namespace {

// The PDF printer when it is the chosen one (nullptr otherwise).
TPdfPrinterDevice* PdfPrinter() {
  TPrinter* p = plat::Printer();
  if (p == nullptr || p->PrinterIndex() < 0) return nullptr;
  return dynamic_cast<TPdfPrinterDevice*>(&p->Device());
}

}  // namespace

void TF_HAIR::PrintThrough(const std::function<bool()>& Dialog) {
  const TPdfPrinterDevice* before = PdfPrinter();
  const int32_t printed = before != nullptr ? before->DocumentsPrinted() : 0;
  if (!Dialog()) return;
  // Every print that became a PDF file says which file it wrote (the
  // printer never writes over another print's file).
  const TPdfPrinterDevice* pdf = PdfPrinter();
  if (pdf != nullptr && (pdf != before || pdf->DocumentsPrinted() != printed) && !pdf->LastFile().empty())
    MessageDlg("The print was written to the file " + pdf->LastFile(), mtInformation, {mbOK});
}

void TF_HAIR::BT_IMPRIMIRClick(TObject*) {
  if (Image1->LayersCount() < 1) return;
  // The print is what Save and Copy give: the result as shown, never the
  // photo's restore base (taken before the last stroke).
  EndToolHidingStyle();
  {
    ScopedHourGlass hourglass;
    ResultInto(IEV_Aux);
    // Paper has no transparency.
    FlattenOnWhite(IEV_Aux->IEBitmap());
    IEV_Aux->Update();
  }
  PrintThrough([this] { return IEV_Aux->IO()->DoPrintPreviewDialog(ie::iedtMaxi); });
}

void TF_HAIR::PrintSheet(ie::TRedarAzMView* Grid) {
  PrintThrough([Grid] { return Grid->MIO()->DoPrintPreviewDialog("", false, ""); });
}

void TF_HAIR::BT_PrintPhotosClick(TObject*) { PrintSheet(IEMV_Fotos); }
void TF_HAIR::BT_PrintStylesClick(TObject*) { PrintSheet(IEMV_Styles); }
void TF_HAIR::BT_PRINTGClick(TObject*) { PrintSheet(IEMV_Gallery); }
void TF_HAIR::BT_PRINTClick(TObject*) { PrintSheet(IEMV_Preview); }
void TF_HAIR::BT_PRINT2Click(TObject*) { PrintSheet(IEMV_Camera); }
void TF_HAIR::BT_PRINT1Click(TObject*) { PrintSheet(IEMV_Fotos); }

// ---------------------------------------------------------------------------
// The clipboard

void TF_HAIR::BT_COPYClick(TObject* Sender) { Copiar1Click(Sender); }

void TF_HAIR::Copiar1Click(TObject*) {
  ScopedHourGlass hourglass;
  if (Image1->Selected()) {
    if (ie::TRedarAzProc* proc = ProcOf(Image1)) proc->SelCopyToClip(true);
    return;
  }
  EndToolHidingStyle();
  // The clipboard's picture has no transparency: a picture with some is
  // flattened as the print and the types without it flatten it.
  bool aux = ComposeInto(IEV_Aux);
  if (!aux && PartlyTransparent(Image1->IEBitmap())) {
    IEV_Aux->IEBitmap()->Assign(Image1->IEBitmap());
    aux = true;
  }
  if (aux) {
    FlattenOnWhite(IEV_Aux->IEBitmap());
    IEV_Aux->Update();
    if (ie::TRedarAzProc* proc = ProcOf(IEV_Aux)) proc->CopyToClipboard(true);
    return;
  }
  if (ie::TRedarAzProc* proc = ProcOf(Image1)) proc->CopyToClipboard(true);
}

// ---------------------------------------------------------------------------
// The "Print" buttons of the thumbnail tabs

void TF_HAIR::BuildPrintButtons() {
  struct {
    TLbButton** Slot;
    const char* Name;
    TLbButton* Beside;  // a button of the tab's header
    int32_t X, Y;
    void (TF_HAIR::*Handler)(TObject*);
  } buttons[] = {
      {&BT_PrintPhotos, "BT_PrintPhotos", BTMAX1, 206, 4, &TF_HAIR::BT_PrintPhotosClick},
      {&BT_PrintStyles, "BT_PrintStyles", BTMAX2, 240, 32, &TF_HAIR::BT_PrintStylesClick},
      {&BT_PRINTG, "BT_PRINTG", BTMAX3, 212, 4, &TF_HAIR::BT_PRINTGClick},
      {&BT_PRINT, "BT_PRINT", BTMAX4, 206, 4, &TF_HAIR::BT_PRINTClick},
      {&BT_PRINT2, "BT_PRINT2", BTMAX5, 206, 4, &TF_HAIR::BT_PRINT2Click},
  };
  for (const auto& b : buttons) {
    TLbButton* button = MakeCommandButton(this, b.Beside->Parent(), b.Name, "Print", "Print");
    button->SetBounds(b.X, b.Y, 56, 24);
    button->OnClick = [this, h = b.Handler](TObject* s) { (this->*h)(s); };
    *b.Slot = button;
  }
  PlaceHeaderButtons();
}

void TF_HAIR::PlaceHeaderButtons() {
  const std::pair<TLbButton*, TLbButton*> pairs[] = {{BTMAX1, BT_PrintPhotos},
                                                                {BTMAX2, BT_PrintStyles},
                                                                {BTMAX3, BT_PRINTG},
                                                                {BTMAX4, BT_PRINT},
                                                                {BTMAX5, BT_PRINT2}};
  for (const auto& [max, print] : pairs) {
    if (max == nullptr || max->Parent() == nullptr) continue;
    const int32_t w = max->Parent()->ClientWidth();
    if (w <= 0) continue;
    max->SetLeft(w - max->Width() - 8);
    if (print == nullptr) continue;
    // Beside "Max" in the same row, else under it at the right end.
    print->SetLeft(print->Top() == max->Top() ? max->Left() - print->Width() - 6 : w - print->Width() - 8);
  }
}

}  // namespace hair
