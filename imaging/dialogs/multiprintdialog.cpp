/*
 * Builds and runs a print dialog for the images of a multi-image component: a band of settings on
 * top, thumbnails at the left and a page preview beside them. Changes to the settings restart a
 * timer, and when it runs out PrintPreview reads the controls and draws one page; the same method
 * prints when its sender is the Print button. Settings come from the component's parameter block
 * in FormActivate and go back to it in FormClose, unless the dialog was cancelled. The thumbnails
 * keep the order of the source view, so an index in one is used directly in the other. The caller
 * has to set the component and the parameter block before showing the form.
 */
#include "imaging/dialogs/multiprintdialog.h"

#include <algorithm>
#include <string>

#include "imaging/dialogs/printdialogs.h"
#include "imaging/model/libinit.h"
#include "imaging/model/strutils.h"
#include "imaging/vector/redarazvect.h"
#include "imaging/vector/vectannot.h"
#include "imaging/views/imagegrid.h"
#include "imaging/views/redarazview.h"
#include "platform/core/exceptions.h"
#include "platform/core/sysutils.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/services/printers.h"
#include "platform/services/uiservices.h"
#include "platform/windowing/application.h"
#include "platform/windowing/cursors.h"

namespace ie {

namespace {
// Text that is no number gives the default, so a half-typed edit does not stop a preview.
double Num(TEdit* e, double Default) { return IEStrToFloatDef(e->Text(), Default); }
int32_t Int(TEdit* e, int32_t Default) { return StrToIntDef(IETrimA(e->Text()), Default); }
}  // namespace

// Creates the controls and wires their events, with English captions that SetLanguage replaces
// later. The form is passed as owner of the controls, which is why the members are plain pointers
// that the destructor does not free.
TfiePrnForm3::TfiePrnForm3(TComponent* AOwner) : TForm(AOwner) {
  SetCaption("Print");
  SetPosition(poScreenCenter);
  SetClientWidth(861);
  SetClientHeight(460);
  // Shared by the edits and lists whose change needs nothing more than a new preview; it restarts
  // the timer and does not draw at once.
  const TNotifyEvent delayed = [this](TObject*) { DelayedPrintPreview(); };

  Panel2 = new TPanel(this);
  Panel2->SetParent(this);
  Panel2->SetAlign(alTop);
  Panel2->SetHeight(89);
  btnPrint = IENewPrintButton(this, Panel2, "Print", 8, 6, 80);
  // The button passes itself as sender, and that is how PrintPreview tells printing from
  // previewing.
  btnPrint->OnClick = [this](TObject* s) { PrintPreview(s); };
  btnCancel = IENewPrintButton(this, Panel2, "Cancel", 8, 36, 80);
  btnCancel->SetHint("Close");
  btnCancel->SetCancel(true);
  btnCancel->SetModalResult(mrCancel);
  btnSetup = IENewPrintButton(this, Panel2, "Print Setup...", 92, 6, 90);
  btnSetup->OnClick = [this](TObject*) {
    UIServices().PrinterSetupDialog(*Printer());
    DelayedPrintPreview();
  };

  grpSize = IENewPrintGroup(this, Panel2, " Size ", 190, 2, 230, 84);
  lblSize = IENewPrintLabel(this, grpSize, "Print Size:", 8, 16);
  cmbPrintSize = IENewPrintList(
      this, grpSize, {"Normal", "Fit to page", "Stretch to page", "Specified size", "Thumbnails"}, 90, 16, 130);
  cmbPrintSize->SetHint("Location/size");
  // The order of this list matters: entries 0 to 3 are cast to TIOPrintPreviewSize when saved, and
  // entry 4 stands for thumbnail sheets, which have their own flag in the parameters.
  cmbPrintSize->OnChange = [this](TObject*) {
    UpdateSizeControls();
    DelayedPrintPreview();
  };
  edtWidth = IENewPrintEdit(this, grpSize, "6", 8, 50, 60, delayed);
  updWidth = IENewPrintUpDown(this, grpSize, edtWidth, 0.01);
  lblByX = IENewPrintLabel(this, grpSize, "x", 92, 50);
  edtHeight = IENewPrintEdit(this, grpSize, "4", 110, 50, 60, delayed);
  updHeight = IENewPrintUpDown(this, grpSize, edtHeight, 0.01);
  // The sheet's columns and rows take the places of width and height.
  edtThumbnailColumns = IENewPrintEdit(this, grpSize, "6", 8, edtWidth->Top(), 60, delayed);
  edtThumbnailColumns->SetHint("Columns");
  updThumbnailColumns = IENewPrintUpDown(this, grpSize, edtThumbnailColumns, 1);
  // Counts are whole numbers of at least 1, so these two buttons step through StepCount.
  updThumbnailColumns->OnClick = [this](TObject*, TUDBtnType b) { StepCount(edtThumbnailColumns, b); };
  lblThumbnailsByX = IENewPrintLabel(this, grpSize, "x", 92, lblByX->Top() - 3);
  edtThumbnailRows = IENewPrintEdit(this, grpSize, "4", 110, edtHeight->Top(), 60, delayed);
  edtThumbnailRows->SetHint("Rows");
  updThumbnailRows = IENewPrintUpDown(this, grpSize, edtThumbnailRows, 1);
  updThumbnailRows->OnClick = [this](TObject*, TUDBtnType b) { StepCount(edtThumbnailRows, b); };
  for (TUpDown* u : {updThumbnailColumns, updThumbnailRows}) {
    u->SetMin(0);
    u->SetMax(1000);
  }

  grpMargins = IENewPrintGroup(this, Panel2, " Margins (inches) ", 426, 2, 232, 84);
  {
    TEdit* e[4];
    TUpDown* u[4];
    IENewMarginControls(this, grpMargins, delayed, e, u, MarginLabels);
    // The order is top, left, right, bottom, as PrintPreview reads them: Edit1 is the top margin
    // and Edit2 the left one.
    Edit1 = e[0], Edit2 = e[1], Edit3 = e[2], Edit4 = e[3];
    UpDown1 = u[0], UpDown2 = u[1], UpDown3 = u[2], UpDown4 = u[3];
  }

  grpOther = IENewPrintGroup(this, Panel2, " Other ", 664, 2, 190, 84);
  lblPosition = IENewPrintLabel(this, grpOther, "Position:", 8, 16);
  // Empty for now; SetLanguage adds the nine positions, messages 110 to 118.
  cmbPosition = IENewPrintList(this, grpOther, {}, 70, 16, 110, true);
  cmbPosition->OnChange = delayed;
  IEAttachPositionPictures(this, cmbPosition);
  lblGamma = IENewPrintLabel(this, grpOther, "Gamma Correction:", 8, 50);
  Edit7 = IENewPrintEdit(this, grpOther, "1", 110, 50, 50, delayed);
  UpDown7 = IENewPrintUpDown(this, grpOther, Edit7, 0.1);

  // Shares the place of grpOther. UpdateSizeControls shows one of the two, depending on whether
  // thumbnail sheets are chosen.
  grpThumbnailsOther = IENewPrintGroup(this, Panel2, " Other ", grpOther->Left(), grpOther->Top(), 190, 84);
  lblThumbnailStyle = IENewPrintLabel(this, grpThumbnailsOther, "Style:", 8, 16);
  cmbThumbnailStyle = IENewPrintList(this, grpThumbnailsOther, {"Flat", "Soft Shadow", "Border"}, 70, 16, 110);
  cmbThumbnailStyle->OnChange = delayed;
  lblThumbnailSpacing = IENewPrintLabel(this, grpThumbnailsOther, "Spacing:", 8, 50);
  edtThumbnailSpacing = IENewPrintEdit(this, grpThumbnailsOther, "1", 70, 50, 60, delayed);
  edtThumbnailSpacing->SetHint("Spacing between thumbnails");
  updThumbnailSpacing = IENewPrintUpDown(this, grpThumbnailsOther, edtThumbnailSpacing, 0.01);
  grpThumbnailsOther->SetVisible(false);

  pnlLeft = new TPanel(this);
  pnlLeft->SetParent(this);
  pnlLeft->SetAlign(alLeft);
  pnlLeft->SetWidth(183);
  pnlPrintSelector = new TPanel(this);
  pnlPrintSelector->SetParent(pnlLeft);
  pnlPrintSelector->SetAlign(alTop);
  pnlPrintSelector->SetHeight(32);
  cmbPrintSelector = IENewPrintList(this, pnlPrintSelector, {"Print All", "Print Selected"}, 4, 5, 170);
  cmbPrintSelector->OnChange = delayed;

  RedarAzMView1 = new TRedarAzMView(this);
  RedarAzMView1->SetParent(pnlLeft);
  RedarAzMView1->SetAlign(alClient);
  RedarAzMView1->SetStoreType(ietThumb);
  RedarAzMView1->SetThumbWidth(150);
  RedarAzMView1->SetThumbHeight(150);
  RedarAzMView1->SetHorizBorder(8);
  RedarAzMView1->SetBottomGap(5);
  RedarAzMView1->SetGridWidth(-1);
  RedarAzMView1->SetSelectionColor(static_cast<TColor>(0x008000));
  RedarAzMView1->SetSelectionWidth(3);
  RedarAzMView1->SetStyle(iemsFlat);
  RedarAzMView1->SetEnableMultiSelect(true);
  RedarAzMView1->SetThumbnailsBorderColor(static_cast<TColor>(0xC0C0C0));
  RedarAzMView1->SetThumbnailsBorderWidth(1);
  RedarAzMView1->OnMouseUp = [this](TObject*, TMouseButton, TShiftState, int32_t, int32_t) { ShowSelectedImage(); };
  PopupMenu1 = new TPopupMenu(this);
  Add1 = new TMenuItem(this);
  Add1->SetCaption("Zoom In");
  Add1->OnClick = [this](TObject*) {
    RedarAzMView1->SetThumbWidth(RedarAzMView1->ThumbWidth() + 50);
    RedarAzMView1->SetThumbHeight(RedarAzMView1->ThumbHeight() + 50);
  };
  Delete1 = new TMenuItem(this);
  Delete1->SetCaption("Zoom Out");
  Delete1->OnClick = [this](TObject*) {
    // Never below a thumbnail of 10 x 10.
    RedarAzMView1->SetThumbWidth(std::max(10, RedarAzMView1->ThumbWidth() - 10));
    RedarAzMView1->SetThumbHeight(std::max(10, RedarAzMView1->ThumbHeight() - 10));
  };
  PopupMenu1->Items()->Add(Add1);
  PopupMenu1->Items()->Add(Delete1);
  RedarAzMView1->SetPopupMenu(PopupMenu1);

  Splitter1 = new TSplitter(this);
  Splitter1->SetParent(this);
  Splitter1->SetAlign(alLeft);
  Splitter1->SetLeft(pnlLeft->Width());
  Splitter1->SetWidth(3);
  Splitter1->SetMinSize(120);

  RedarAzView1 = new TRedarAzView(this);
  RedarAzView1->SetParent(this);
  RedarAzView1->SetAlign(alClient);
  RedarAzView1->SetBackgroundStyle(iebsSoftShadow);
  btnPrevious = IENewPrintButton(this, RedarAzView1, "Previous", 8, 8, 80);
  // The index may leave the valid range here; PrintPreview brings it back once it knows the number
  // of pages.
  btnPrevious->OnClick = [this](TObject*) {
    --FThumbnailPageIndex;
    DelayedPrintPreview();
  };
  btnNext = IENewPrintButton(this, RedarAzView1, "Next", 100, 8, 80);
  btnNext->OnClick = [this](TObject*) {
    ++FThumbnailPageIndex;
    DelayedPrintPreview();
  };

  // PrintPreview switches the timer off when it starts its work, so a restart gives one preview,
  // 750 ms after the last change.
  tmrUpdatePreview = new TTimer(this);
  tmrUpdatePreview->SetEnabled(false);
  tmrUpdatePreview->SetInterval(750);
  tmrUpdatePreview->OnTimer = [this](TObject* s) { PrintPreview(s); };

  ie = new TRedarAzVect(this);
  ie->Blank();

  OnActivate = [this](TObject* s) { FormActivate(s); };
  OnClose = [this](TObject* s, TCloseAction& a) { FormClose(s, a); };
  // The buttons follow the view's new size, and the page is drawn again for
  // it.
  OnResize = [this](TObject*) {
    UpdateSizeControls();
    if (Visible()) DelayedPrintPreview();
  };
  UpdateSizeControls();
}

TfiePrnForm3::~TfiePrnForm3() { tmrUpdatePreview->SetEnabled(false); }

// The caption is kept apart from the window's title because PrintPreview builds the title from it
// plus a page or image count; adding to the title itself would pile up the counts.
void TfiePrnForm3::SetDialogCaption(const std::string& Value) {
  FDialogCaption = Value;
  SetCaption(Value);
}

// Puts the captions and hints into language l, then lays out the band again, since the new texts
// have other widths. It sets the window's title too, so SetDialogCaption has to come after it.
void TfiePrnForm3::SetLanguage(TMsgLanguage l) {
  fLanguage = l;
  SetCaption(Word(91));
  btnPrint->SetCaption(Word(91));
  Edit1->SetHint(Word(106));
  Edit2->SetHint(Word(105));
  Edit3->SetHint(Word(107));
  Edit4->SetHint(Word(108));
  cmbPrintSize->SetHint(Word(109));
  Edit7->SetHint(Word(102));
  const int words[4] = {30, 29, 94, 95};
  for (int i = 0; i < 4; ++i) MarginLabels[i]->SetCaption(Word(words[i]) + ":");
  // Clearing these two lists drops their choice. FormActivate sets it again, for the position list
  // through LoadParameters.
  cmbPrintSelector->Items()->Clear();
  cmbPrintSelector->Items()->Add(Word(129));
  cmbPrintSelector->Items()->Add(Word(130));
  cmbPosition->Items()->Clear();
  for (int i = 110; i <= 118; ++i) cmbPosition->Items()->Add(Word(i));
  btnSetup->SetCaption(Word(104));
  btnCancel->SetCaption(Word(4));
  grpSize->SetCaption(" " + Word(97) + " ");
  grpOther->SetCaption(" " + Word(146) + " ");
  grpThumbnailsOther->SetCaption(" " + Word(146) + " ");
  // A factor of 2.54, the centimetres in an inch, means that the margins are typed in centimetres;
  // otherwise the caption names the unit with message 93.
  grpMargins->SetCaption(Factor() == 2.54 ? " " + Word(92) + " (cm) " : " " + Word(92) + " (" + Word(93) + ") ");
  lblGamma->SetCaption(Word(102) + ":");
  lblPosition->SetCaption(Word(96) + ":");
  lblSize->SetCaption(IEIsEnglish(l) ? "Print Size:" : Word(97) + ":");
  edtWidth->SetHint(Word(31));
  edtHeight->SetHint(Word(32));
  edtThumbnailColumns->SetHint(Word(147));
  edtThumbnailRows->SetHint(Word(148));
  cmbThumbnailStyle->SetHint(Word(149));
  lblThumbnailStyle->SetCaption(Word(149) + ":");
  edtThumbnailSpacing->SetHint(Word(150));
  lblThumbnailSpacing->SetCaption(Word(150) + ":");
  btnPrevious->SetCaption(Word(155));
  btnNext->SetCaption(Word(156));
  {
    // The sizes in the dialog's language, the choice kept.
    const int32_t chosen = cmbPrintSize->ItemIndex();
    for (int i = 0; i < 4; ++i) cmbPrintSize->Items()->SetStrings(i, Word(98 + i));
    cmbPrintSize->Items()->SetStrings(4, Word(164));
    cmbPrintSize->SetItemIndex(chosen);
    const int32_t style = cmbThumbnailStyle->ItemIndex();
    for (int i = 0; i < 3; ++i) cmbThumbnailStyle->Items()->SetStrings(i, Word(165 + i));
    cmbThumbnailStyle->SetItemIndex(style);
  }
  {
    TEdit* e[4] = {Edit1, Edit2, Edit3, Edit4};
    TUpDown* u[4] = {UpDown1, UpDown2, UpDown3, UpDown4};
    IEFitMarginControls(grpMargins, e, u, MarginLabels);
  }
  // The lists are fitted before the band is arranged, because the groups' final widths decide
  // where their neighbours go.
  IEFitPrintLists({grpSize, grpMargins, grpOther, grpThumbnailsOther});
  // The buttons as wide as their captions, in a column; the groups beside
  // them, the form wide enough for all.
  const int32_t right =
      IEArrangePrintBand(Panel2, {btnPrint, btnCancel, btnSetup}, {grpSize, grpMargins, grpOther}, 80);
  // This group is not among those arranged above, as it takes the same place as grpOther, so it is
  // moved there by hand.
  grpThumbnailsOther->SetBounds(grpOther->Left(), grpOther->Top(), grpThumbnailsOther->Width(), grpOther->Height());
  if (ClientWidth() < right + 2) SetClientWidth(right + 2);
  // The band whole and some preview below it, never more than the screen
  // holds with a window's frame: the window manager keeps the form at least
  // that large.
  const TRect screen = Screen->WorkAreaRect();
  SetConstraints(TSizeConstraints{std::min(right + 2, screen.Width() - 8),
                                  std::min(Panel2->Height() + 150, screen.Height() - 34), 0, 0});
}

// Reads the edit and adds or takes away 1, with 1 as the lowest result: "6" stepped down gives 5,
// and "1" stays 1. Text that is no number counts as 0, so a step in either direction gives 1.
void TfiePrnForm3::StepCount(TEdit* Edit, TUDBtnType Button) {
  const int32_t v = Int(Edit, 0) + (Button == btNext ? 1 : -1);
  Edit->SetText(std::to_string(std::max(v, 1)));
}

// Shows the controls that fit the chosen size. Entry 4 swaps width and height for columns and rows
// and brings up the page buttons; width and height can be edited for entry 3 alone and are greyed
// for the other page sizes. The page buttons are placed from the view's current client size, so
// this has to run again after a resize.
void TfiePrnForm3::UpdateSizeControls() {
  const int32_t i = cmbPrintSize->ItemIndex();
  for (TControl* c : std::initializer_list<TControl*>{edtWidth, updWidth, lblByX, edtHeight, updHeight})
    c->SetEnabled(i == 3);
  for (TControl* c :
       std::initializer_list<TControl*>{edtThumbnailColumns, updThumbnailColumns, lblThumbnailsByX, edtThumbnailRows,
                                        updThumbnailRows, grpThumbnailsOther, btnPrevious, btnNext})
    c->SetVisible(i == 4);
  for (TControl* c : std::initializer_list<TControl*>{edtWidth, updWidth, lblByX, edtHeight, updHeight})
    c->SetVisible(i != 4);
  grpOther->SetVisible(i != 4);
  btnPrevious->SetBounds(8, RedarAzView1->ClientHeight() - btnPrevious->Height() - 8, btnPrevious->Width(),
                         btnPrevious->Height());
  btnNext->SetBounds(RedarAzView1->ClientWidth() - btnPrevious->Width() - 8, btnPrevious->Top(), btnNext->Width(),
                     btnNext->Height());
}

// Fills the controls from the parameter block. PrintThumbnails wins over Size, so a block with
// both shows entry 4.
void TfiePrnForm3::LoadParameters() {
  const TIOPrintPreviewParams& p = *fPrintPreviewParams;
  IELoadMarginEdits(p, Edit1, Edit2, Edit3, Edit4);
  cmbPosition->SetItemIndex(p.Position);
  cmbPrintSize->SetItemIndex(p.PrintThumbnails ? 4 : p.Size);
  UpdateSizeControls();
  // SaveParameters stores -1 when no size was specified; the edits then keep the 6 and 4 they were
  // created with.
  if (p.Width > 0) edtWidth->SetText(IEPrintNumberText(p.Width));
  if (p.Height > 0) edtHeight->SetText(IEPrintNumberText(p.Height));
  Edit7->SetText(IEPrintNumberText(p.Gamma));
  edtThumbnailColumns->SetText(std::to_string(p.ThumbnailColumns));
  edtThumbnailRows->SetText(std::to_string(p.ThumbnailRows));
  cmbThumbnailStyle->SetItemIndex(p.ThumbnailStyle);
  edtThumbnailSpacing->SetText(IEPrintNumberText(p.ThumbnailSpacing));
}

// The reverse of LoadParameters. A list without a choice (index -1) leaves its parameter as it
// was, and an unreadable number is replaced by a default.
void TfiePrnForm3::SaveParameters() {
  TIOPrintPreviewParams& p = *fPrintPreviewParams;
  IESaveMarginEdits(p, Edit1, Edit2, Edit3, Edit4);
  if (cmbPosition->ItemIndex() >= 0) p.Position = static_cast<TIOPrintPreviewPosition>(cmbPosition->ItemIndex());
  if (cmbPrintSize->ItemIndex() == 4) {
    // Size is left alone here, so the page size chosen earlier is still there when thumbnails are
    // switched off. The test below looks at Size and not at the list, so a specified width and
    // height are kept as well.
    p.PrintThumbnails = true;
  } else {
    p.PrintThumbnails = false;
    if (cmbPrintSize->ItemIndex() >= 0) p.Size = static_cast<TIOPrintPreviewSize>(cmbPrintSize->ItemIndex());
  }
  if (p.Size == psSpecifiedSize) {
    p.Width = Num(edtWidth, 6);
    p.Height = Num(edtHeight, 4);
  } else {
    p.Width = -1;
    p.Height = -1;
  }
  p.Gamma = Num(Edit7, 1);
  p.ThumbnailColumns = Int(edtThumbnailColumns, 4);
  p.ThumbnailRows = Int(edtThumbnailRows, 5);
  if (cmbThumbnailStyle->ItemIndex() >= 0)
    p.ThumbnailStyle = static_cast<TIOPrintPreviewThumbnailStyle>(cmbThumbnailStyle->ItemIndex());
  p.ThumbnailSpacing = Num(edtThumbnailSpacing, 0.1);
}

void TfiePrnForm3::FormActivate(TObject*) {
  Screen->SetCursor(crHourGlass);
  try {
    Application->ProcessMessages();
    // While this is set PrintPreview returns at once, so filling the controls cannot draw a page
    // from half-loaded settings.
    activating = true;
    LoadParameters();
    RedarAzMView1->SetFillThumbnail(false);
    RedarAzMView1->SoftShadow()->Enabled = true;
    RedarAzMView1->SetGradientEndColor(static_cast<TColor>(0x808080));
    srcview = mio != nullptr ? mio->AttachedMView() : nullptr;
    const int32_t n = srcview ? srcview->ImageCount() : 0;
    for (int32_t i = 0; i < n; ++i) {
      // An image is appended even when the source gives no bitmap for it. Skipping it would shift
      // the later indices, and LoadPrintImage would then fetch the wrong picture.
      const int32_t at = RedarAzMView1->AppendImage();
      if (TIEBitmap* b = srcview->GetTIEBitmap(i)) {
        RedarAzMView1->SetIEBitmapEx(at, b);
        srcview->ReleaseBitmap(i, false);
      }
      const std::string& top = srcview->ImageTopText(i)->Caption();
      const std::string& bottom = srcview->ImageBottomText(i)->Caption();
      // The top caption is taken first, then the bottom one, else message 168 with the number
      // counted from 1, so the third image without captions ends in 3.
      RedarAzMView1->ImageTopText(at)->SetCaption(!top.empty()      ? top
                                                  : !bottom.empty() ? bottom
                                                                    : Word(168) + " " + std::to_string(i + 1));
    }
    if (n > 0) RedarAzMView1->SetSelectedImage(0);
    if (srcview && srcview->MultiSelectedImagesCount() > 0) RedarAzMView1->CopySelection(srcview);
    cmbPrintSelector->SetItemIndex(0);
    activating = false;
    ShowSelectedImage();
  } catch (...) {
    // Without this reset an error while loading would block previews for as long as the form
    // lives.
    activating = false;
    Screen->SetCursor(crDefault);
    throw;
  }
  Screen->SetCursor(crDefault);
}

// Stopping the timer keeps a pending preview from running on a closing form. Settings are saved
// for results other than cancel and none, such as the mrOk that PrintPreview sets after printing.
void TfiePrnForm3::FormClose(TObject*, TCloseAction&) {
  tmrUpdatePreview->SetEnabled(false);
  if (ModalResult() != mrCancel && ModalResult() != mrNone) SaveParameters();
}

// Switching the timer off and on starts its interval anew, so quick typing leads to one preview
// after the last key and not to one for each.
void TfiePrnForm3::DelayedPrintPreview() {
  tmrUpdatePreview->SetEnabled(false);
  tmrUpdatePreview->SetEnabled(true);
}

// Copies image idx of the source into the vector view that pages are drawn from, replacing what
// was there. An index out of range, or no source view, leaves the earlier image in place.
// Annotations are merged into this copy, so the source picture stays unmarked.
void TfiePrnForm3::LoadPrintImage(int32_t idx) {
  if (srcview == nullptr || idx < 0 || idx >= srcview->ImageCount()) return;
  srcview->CopyToIEBitmap(idx, ie->IEBitmap());
  // The image's own resolution decides its natural size on the page.
  if (TIOParamsVals* p = mio->Params(idx)) {
    ie->IO()->Params().SetDpiX(p->DpiX());
    ie->IO()->Params().SetDpiY(p->DpiY());
    // The stored annotations drawn into the copy the page is made from.
    if (PrintAnnotations && IEHasAnnotations(*p)) IEMergeAnnotations(*p->ImagingAnnot(), ie);
  }
  ie->Update();
}

// With nothing selected the loaded image stays, but the preview is still renewed.
void TfiePrnForm3::ShowSelectedImage() {
  if (RedarAzMView1->SelectedImage() >= 0) LoadPrintImage(RedarAzMView1->SelectedImage());
  DelayedPrintPreview();
}

// Reads the controls, then either prints, when Sender is btnPrint, or draws one preview page. Both
// ways use the same values, so the preview follows the settings that the print will use.
void TfiePrnForm3::PrintPreview(TObject* Sender) {
  // These returns come before the timer is stopped, so a preview asked for too early is tried
  // again at the next tick.
  if (activating || Width() < 100 || Height() < 100 || mio == nullptr) return;
  tmrUpdatePreview->SetEnabled(false);
  // The typed measures are divided by the factor to give inches: with a factor of 2.54, a margin
  // typed as 5.08 becomes 2.
  const double f = Factor();
  const double ml = Num(Edit2, 0) / f, mt = Num(Edit1, 0) / f, mr = Num(Edit3, 0) / f, mb = Num(Edit4, 0) / f;
  const double w = Num(edtWidth, 1) / f, h = Num(edtHeight, 1) / f;
  const double gamma = Num(Edit7, 1);
  // Fewer than one column or row reads as one (the page count divides by them).
  const int32_t cols = std::max(1, Int(edtThumbnailColumns, 4)), rows = std::max(1, Int(edtThumbnailRows, 5));
  const double spacing = Num(edtThumbnailSpacing, 1) / f;
  const int32_t style = cmbThumbnailStyle->ItemIndex();
  const bool shadow = style == 1, box = style == 2, text = fPrintPreviewParams->ThumbnailShowText;
  const bool all = cmbPrintSelector->ItemIndex() <= 0;
  const bool sheets = cmbPrintSize->ItemIndex() == 4;
  TIEVerticalPos vp;
  TIEHorizontalPos hp;
  IEPositionToAlign(cmbPosition->ItemIndex(), vp, hp);
  // Entry 1, and a list with no choice, keep this fit to the page; for entry 4 the value is not
  // used.
  TIESize size = iesFITTOPAGE;
  switch (cmbPrintSize->ItemIndex()) {
    case 0: size = iesNORMAL; break;
    case 2: size = iesFITTOPAGESTRETCH; break;
    case 3: size = iesSPECIFIEDSIZE; break;
    default: break;
  }
  const TColor grey = static_cast<TColor>(0x808080);
  bool printed = false;
  IEWithPrintCursor([&] {
    if (Sender == btnPrint) {
      IERunPrintJob(fTaskName, [&](TPrinter* p) {
        if (sheets) {
          // The sheets are printed by mio, whose attached view is srcview, so the selection made
          // among the dialog's thumbnails has to be copied there first.
          if (!all) srcview->CopySelection(RedarAzMView1);
          mio->PrintImages(cols, rows, spacing, spacing, !all, ml, mt, mr, mb, box, text, shadow, grey);
          return;
        }
        std::vector<int32_t> list;
        if (all) {
          for (int32_t i = 0; srcview && i < srcview->ImageCount(); ++i) list.push_back(i);
        } else {
          for (int32_t i = 0; i < RedarAzMView1->MultiSelectedImagesCount(); ++i)
            list.push_back(RedarAzMView1->MultiSelectedImages(i));
        }
        for (size_t i = 0; i < list.size(); ++i) {
          // The job starts on its first page, so a new one is begun before each image but the
          // first: three images need two calls.
          if (i > 0) p->NewPage();
          LoadPrintImage(list[i]);
          // The placeholder of a file that could not be read is not its
          // picture: the job is dropped and the error box says why.
          const std::string unread = srcview != nullptr ? srcview->ImageUnreadRefusal(list[i]) : std::string();
          if (!unread.empty()) throw EReadError(unread);
          ie->IO()->SetPrintingFilterOnSubsampling(mio->PrintingFilterOnSubsampling());
          ie->IO()->PrintImage(p->Canvas(), ml, mt, mr, mb, vp, hp, size, w, h, gamma);
        }
      });
      printed = true;
      // Printing page by page has left the last printed image loaded, so the selected one is
      // fetched again.
      ShowSelectedImage();
      return;
    }
    const int32_t n = all ? (srcview ? srcview->ImageCount() : 0) : RedarAzMView1->MultiSelectedImagesCount();
    TBitmap page;
    int32_t roomW, roomH;
    IEPreviewPageRoom(RedarAzView1, roomW, roomH);
    if (sheets) {
      const int32_t perPage = cols * rows;
      // A part-filled sheet counts as a page: 25 images at 6 x 4 give 25 / 24 = 1 and a rest of 1,
      // so 2 pages.
      const int32_t pages = n / perPage + (n % perPage != 0 ? 1 : 0);
      // The order of the two limits matters: with no images pages is 0, the first sets the index
      // to -1 and the second brings it back to 0.
      if (FThumbnailPageIndex > pages - 1) FThumbnailPageIndex = pages - 1;
      if (FThumbnailPageIndex < 0) FThumbnailPageIndex = 0;
      btnPrevious->SetEnabled(FThumbnailPageIndex > 0);
      btnNext->SetEnabled(FThumbnailPageIndex < pages - 1);
      SetCaption(FDialogCaption + " (" + Format(Word(153), {FThumbnailPageIndex + 1, pages}) + ")");
      // Drawn from the dialog's thumbnails, with the source's captions, and
      // an image the print refuses (its file could not be read) marked.
      RedarAzMView1->MIO()->PreviewPrintImages(&page, roomW, roomH, Printer(), cols, rows, spacing, spacing, !all, ml,
                                               mt, mr, mb, box, text, shadow, grey, FThumbnailPageIndex, srcview);
    } else {
      // The title counts the images to be printed, while the preview shows just the one loaded by
      // ShowSelectedImage.
      SetCaption(FDialogCaption + " (" + Format(Word(154), {n}) + ")");
      ie->IO()->SetPrintingFilterOnSubsampling(mio->PrintingFilterOnSubsampling());
      ie->IO()->PreviewPrintImage(&page, roomW, roomH, Printer(), ml, mt, mr, mb, vp, hp, size, w, h, gamma);
      // The image shown is one the print refuses (its file could not be
      // read): crossed out, not shown as a picture to print.
      const int32_t shown = RedarAzMView1->SelectedImage();
      if (srcview != nullptr && shown >= 0 && !srcview->ImageUnreadRefusal(shown).empty()) {
        TCanvas* c = page.Canvas();
        c->Pen()->SetColor(clRed);
        c->Pen()->SetStyle(psSolid);
        // The line grows with the page, 8 pixels at a width of 850, and is at least 1 on a tiny
        // preview where the division gives 0.
        c->Pen()->SetWidth(std::max(1, page.Width() / 100));
        c->MoveTo(0, 0);
        c->LineTo(page.Width() - 1, page.Height() - 1);
        c->MoveTo(page.Width() - 1, 0);
        c->LineTo(0, page.Height() - 1);
      }
    }
    RedarAzView1->Assign(&page);
    RedarAzView1->Update();
    RedarAzView1->Fit();
  });
  // A preview leaves printed false and the dialog open. After a print run mrOk ends the modal
  // loop, and FormClose then saves the settings.
  if (printed) SetModalResult(mrOk);
}

namespace {

// Creates the form without an owner, so the unique_ptr frees it on return, and reports true when
// the dialog ended with mrOk. The fields are filled before ShowModal because FormActivate already
// reads mio and the parameter block.
bool ShowMultiPrintDialog(TRedarAzMIO* MIO, const std::string& TaskName, bool PrintAnnotations,
                          const std::string& Caption, bool ThumbnailPrinting) {
  auto form = std::make_unique<TfiePrnForm3>(nullptr);
  form->mio = MIO;
  form->SetLanguage(MIO->MsgLanguage());
  form->Font()->Assign(MIO->PreviewFontEnabled() ? MIO->PreviewFont() : IEGetDialogFont());
  form->fTaskName = TaskName;
  form->fDialogsMeasureUnit = MIO->DialogsMeasureUnit();
  // Points at the component's own block and not at a copy, so what FormClose saves is there the
  // next time the dialog opens.
  form->fPrintPreviewParams = &MIO->PrintPreviewParams();
  // Has to be set before the form is shown, as LoadParameters picks the thumbnail entry from this
  // flag.
  if (ThumbnailPrinting) form->fPrintPreviewParams->PrintThumbnails = true;
  form->PrintAnnotations = PrintAnnotations;
  form->SetDialogCaption(!Caption.empty() ? Caption : IEGetLanguageMessage(91, MIO->MsgLanguage()));
  if (MIO->PrintDialogMaximized()) form->SetWindowState(wsMaximized);
  return form->ShowModal() == mrOk;
}

}  // namespace

// Until this has run the hook does not lead to this dialog; the component reaches it through the
// hook and needs no direct call to the form.
void IEInstallMultiPrintDialog() { IEMultiPrintDialogHook.Install(&ShowMultiPrintDialog); }

}  // namespace ie
