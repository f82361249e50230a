/*
 * Builds and runs the print dialogs, a fixed-size one and a maximised one on a common base,
 * together with the free functions that create and fit their controls. The launcher hands a form
 * the component, unit, language and parameter record; activation then loads the record into the
 * boxes and draws the first preview. A change in a box runs PrintPreview again, which reads the
 * boxes afresh, converts them to inches and draws the page into the view or, when the sender is
 * PrintButton, prints it. The activating flag keeps boxes written by code from starting previews.
 * A confirmed close writes the boxes back to the record.
 */
#include "imaging/dialogs/printdialogs.h"

#include <algorithm>
#include <memory>
#include "imaging/io/printpage.h"
#include "imaging/io/printparams.h"
#include "imaging/model/drawhelpers.h"
#include "imaging/model/libinit.h"
#include "imaging/model/strutils.h"
#include "imaging/vector/redarazvect.h"
#include "imaging/vector/vectannot.h"
#include "imaging/views/redarazview.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/services/imglist.h"
#include "platform/services/printers.h"
#include "platform/services/uiservices.h"
#include "platform/windowing/application.h"
#include "platform/windowing/cursors.h"

namespace ie {

// Units per inch: 2.54 for the two centimetre units and 1 for the rest. A box value divided by the
// factor is in inches, so 5.08 cm becomes 2; inches multiplied by it are ready to show.
double IEMeasureUnitFactor(TIEDialogsMeasureUnit Unit) {
  return Unit == ieduCm || Unit == ieduSelectableDefCm ? 2.54 : 1.0;
}

// Index counts the nine places row by row from the top left. Index 5 is neither below 3 nor above
// 5, so it lies in the middle row, and 5 % 3 = 2 puts it on the right. Anything outside 0 to 8,
// such as the -1 of a list with no choice, becomes 4, the centre.
void IEPositionToAlign(int32_t Index, TIEVerticalPos& V, TIEHorizontalPos& H) {
  if (Index < 0 || Index > 8) Index = 4;
  V = Index < 3 ? ievpTOP : Index > 5 ? ievpBOTTOM : ievpCENTER;
  H = Index % 3 == 0 ? iehpLEFT : Index % 3 == 2 ? iehpRIGHT : iehpCENTER;
}

// General format with four significant digits, so 8.26772 is shown as 8.268. The boxes are read
// back for printing and saving, so digits lost here are lost there too.
std::string IEPrintNumberText(double Value) { return IEFloatToStrF(Value, ffGeneral, 4, 0); }

// Text that is no number counts as 0, and the result stops at 0: stepping 0.005 down by 0.01 gives
// 0. Writing the text fires the edit's OnChange, which is how the arrows refresh a preview.
void IEStepEditValue(TEdit* Edit, double Delta) {
  double v = IEStrToFloatDef(Edit->Text(), 0) + Delta;
  if (v < 0) v = 0;
  Edit->SetText(IEPrintNumberText(v));
}

namespace {
// Default stands in for text that does not read as a number, for example a box the user has just
// emptied.
double Num(TEdit* e, double Default) { return IEStrToFloatDef(e->Text(), Default); }
}  // namespace

TLabel* IENewPrintLabel(TComponent* Owner, TWinControl* Parent, const std::string& Text, int32_t X, int32_t Y) {
  auto* l = new TLabel(Owner);
  l->SetParent(Parent);
  l->SetCaption(Text);
  // Y is the top of the row. The 3 pixels bring the 16-pixel label to the middle of a 22-pixel
  // edit or list placed at the same Y.
  l->SetBounds(X, Y + 3, 90, 16);
  return l;
}

TEdit* IENewPrintEdit(TComponent* Owner, TWinControl* Parent, const std::string& Text, int32_t X, int32_t Y, int32_t W,
                      TNotifyEvent OnChange) {
  auto* e = new TEdit(Owner);
  e->SetParent(Parent);
  e->SetBounds(X, Y, W, 22);
  // The text goes in before OnChange is attached, so creating an edit cannot start a preview on a
  // half-built form.
  e->SetText(Text);
  e->OnChange = std::move(OnChange);
  return e;
}

// The arrows are tied to Edit only through the click handler, which keeps the bare pointer, so
// Edit must live as long as the arrows do. They are placed against Edit's right side, so its
// bounds must be set first.
TUpDown* IENewPrintUpDown(TComponent* Owner, TWinControl* Parent, TEdit* Edit, double Step) {
  auto* u = new TUpDown(Owner);
  u->SetParent(Parent);
  u->SetBounds(Edit->Left() + Edit->Width(), Edit->Top(), 16, 22);
  // The control's own position is not used as the value; only the direction of a click counts. The
  // wide range leaves room for many clicks either way.
  u->SetMin(-10000);
  u->SetMax(10000);
  u->OnClick = [Edit, Step](TObject*, TUDBtnType b) { IEStepEditValue(Edit, b == btNext ? Step : -Step); };
  return u;
}

TGroupBox* IENewPrintGroup(TComponent* Owner, TWinControl* Parent, const std::string& Caption, int32_t X, int32_t Y,
                           int32_t W, int32_t H) {
  auto* g = new TGroupBox(Owner);
  g->SetParent(Parent);
  g->SetBounds(X, Y, W, H);
  g->SetCaption(Caption);
  return g;
}

TButton* IENewPrintButton(TComponent* Owner, TWinControl* Parent, const std::string& Caption, int32_t X, int32_t Y,
                          int32_t W) {
  auto* b = new TButton(Owner);
  b->SetParent(Parent);
  b->SetBounds(X, Y, W, 28);
  b->SetCaption(Caption);
  return b;
}

TComboBox* IENewPrintList(TComponent* Owner, TWinControl* Parent, std::initializer_list<const char*> Items, int32_t X,
                          int32_t Y, int32_t W, bool OwnerDraw) {
  auto* c = new TComboBox(Owner);
  c->SetParent(Parent);
  c->SetStyle(OwnerDraw ? csOwnerDrawFixed : csDropDownList);
  if (OwnerDraw) c->SetDropDownCount(9);
  c->SetBounds(X, Y, W, 22);
  for (const char* s : Items) c->Items()->Add(s);
  return c;
}

// Draws nine small pages, each with a black square at its place, and shows picture n beside list
// entry n. The entries must therefore stand in the same row-by-row order that IEPositionToAlign
// expects.
void IEAttachPositionPictures(TComponent* Owner, TComboBox* List) {
  auto* images = new TImageList(Owner, 16, 16);
  for (int i = 0; i < 9; ++i) {
    TBitmap page(16, 16, pf24bit);
    TCanvas* c = page.Canvas();
    c->Brush()->SetColor(clWhite);
    c->Pen()->SetColor(static_cast<TColor>(0x808080));
    c->Rectangle(1, 0, 15, 16);
    c->Brush()->SetColor(clBlack);
    // The column is i % 3 and the row i / 3, in steps of 4 pixels. For i = 4 the square starts at
    // (7, 6), the middle of the page.
    const int32_t x = 3 + (i % 3) * 4, y = 2 + (i / 3) * 4;
    c->FillRect(TRect{x, y, x + 4, y + 4});
    images->Add(&page, nullptr);
  }
  // The handler keeps plain pointers to the list and the image list, so both must outlive its last
  // call; the image list is created with Owner as its owner. An index outside the entries is drawn
  // with empty text and picture -1.
  List->OnDrawItem = [List, images](TWinControl* Control, int32_t Index, const TRect& Rect, TOwnerDrawState) {
    const bool valid = Index >= 0 && Index < List->Items()->Count();
    IEDrawListItemWithImage(Control, Rect, valid ? List->Items()->Strings(Index) : "",
                            static_cast<int16_t>(valid && Index < 9 ? Index : -1), images);
  };
}

// The order in the arrays is top, left, right, bottom, and callers rely on it when they hand the
// entries to Edit1 to Edit4. The first two form the left column and the last two the right one.
void IENewMarginControls(TComponent* Owner, TWinControl* Group, TNotifyEvent OnChange, TEdit* Edits[4],
                         TUpDown* UpDowns[4], TLabel* Labels[4]) {
  static const char* const names[4] = {"Top", "Left", "Right", "Bottom"};
  for (int i = 0; i < 4; ++i) {
    // Two columns of label, edit and arrows, 112 pixels each: within a
    // group of 232.
    const int32_t x = i < 2 ? 8 : 120, y = i % 2 == 0 ? 18 : 48;
    Labels[i] = IENewPrintLabel(Owner, Group, names[i], x, y);
    Edits[i] = IENewPrintEdit(Owner, Group, "1", x + 46, y, 46, OnChange);
    UpDowns[i] = IENewPrintUpDown(Owner, Group, Edits[i], 0.01);
  }
}

// Moves each column to fit its wider caption, so translated words do not run under the edits. With
// captions at most 34 pixels wide, the edits of the first column start at 8 + 34 + 6 = 48, the
// arrows at 94, and the next column at 94 + 16 + 12 = 122. It needs the final captions, so call it
// after they are set.
void IEFitMarginControls(TWinControl* Group, TEdit* Edits[4], TUpDown* UpDowns[4], TLabel* Labels[4]) {
  int32_t x = 8;
  for (int column = 0; column < 2; ++column) {
    const int a = 2 * column, b = a + 1;
    const int32_t labels = std::max(IECaptionWidth(Labels[a]->Font(), Labels[a]->Caption()),
                                    IECaptionWidth(Labels[b]->Font(), Labels[b]->Caption())) +
                           6;
    for (int i : {a, b}) {
      Labels[i]->SetLeft(x);
      Edits[i]->SetLeft(x + labels);
      UpDowns[i]->SetLeft(Edits[i]->Left() + Edits[i]->Width());
    }
    x = UpDowns[a]->Left() + UpDowns[a]->Width() + 12;
  }
  // x is already past the gap that would precede a third column, so the 12 comes off again and 8
  // is added as the right margin. The group can grow here but not shrink.
  Group->SetWidth(std::max(Group->Width(), x - 12 + 8));
}

// Widens each list to its longest entry, then each group to its rightmost control. Nothing is
// moved sideways, so a list that grows needs free space to its right. Lists and groups already
// wide enough keep their width.
void IEFitPrintLists(std::initializer_list<TWinControl*> Groups) {
  for (TWinControl* g : Groups) {
    int32_t right = 0;
    for (int32_t i = 0; i < g->ControlCount(); ++i) {
      TControl* c = g->Controls(i);
      if (auto* list = dynamic_cast<TComboBox*>(c)) {
        int32_t w = 0;
        for (int32_t k = 0; k < list->Items()->Count(); ++k)
          w = std::max(w, IECaptionWidth(list->Font(), list->Items()->Strings(k)));
        // The text, its margins and the arrow; a picture before it.
        w += 6 + 24 + (list->Style() == csOwnerDrawFixed ? 20 : 0);
        if (list->Width() < w) list->SetWidth(w);
      }
      right = std::max(right, c->Left() + c->Width());
    }
    if (g->Width() < right + 8) g->SetWidth(right + 8);
  }
}

// Runs Draw as one print job. A failure in Draw or in EndDoc aborts the job if it is still open
// and is then thrown on, so the caller can report it. BeginDoc stands outside the try because a
// job that did not start has nothing to abort.
void IERunPrintJob(const std::string& Title, const std::function<void(TPrinter*)>& Draw) {
  TPrinter* p = Printer();
  p->SetTitle(Title);
  p->BeginDoc();
  try {
    Draw(p);
    p->EndDoc();
  } catch (...) {
    if (p->Printing()) p->Abort();
    throw;
  }
}

// Runs Work under the hourglass cursor. An Exception is shown to the user and turned into false,
// which callers use to keep a dialog open after a failed print.
bool IEWithPrintCursor(const std::function<void()>& Work) {
  const TCursor previous = Screen->Cursor();
  Screen->SetCursor(crHourGlass);
  try {
    Work();
  } catch (const Exception& e) {
    // The cursor is put back before the message box, so the user does not answer it under an
    // hourglass.
    Screen->SetCursor(previous);
    MessageDlg(e.Message(), mtError, TMsgDlgButtons{mbOK});
    return false;
  }
  Screen->SetCursor(previous);
  return true;
}

// The room offered to the page is the view's fit area plus 5 pixels each way; PrintPreview calls
// Fit on the view after drawing into it.
void IEPreviewPageRoom(TRedarAzView* View, int32_t& MaxWidth, int32_t& MaxHeight) {
  View->GetFitArea(MaxWidth, MaxHeight);
  MaxWidth += 5;
  MaxHeight += 5;
}

// The margins are shown as stored, without a unit conversion, and IESaveMarginEdits writes them
// back the same way. The record thus holds them in the unit of the dialog, not always in inches.
void IELoadMarginEdits(const TIOPrintPreviewParams& P, TEdit* Top, TEdit* Left, TEdit* Right, TEdit* Bottom) {
  Top->SetText(IEPrintNumberText(P.MarginTop));
  Left->SetText(IEPrintNumberText(P.MarginLeft));
  Right->SetText(IEPrintNumberText(P.MarginRight));
  Bottom->SetText(IEPrintNumberText(P.MarginBottom));
}

// A margin that does not read as a number is stored as 1.
void IESaveMarginEdits(TIOPrintPreviewParams& P, TEdit* Top, TEdit* Left, TEdit* Right, TEdit* Bottom) {
  P.MarginTop = Num(Top, 1);
  P.MarginLeft = Num(Left, 1);
  P.MarginRight = Num(Right, 1);
  P.MarginBottom = Num(Bottom, 1);
}

// msSystem counts as English when the system's language resolves to English. The forms use this to
// choose between a fixed English caption and the word from the message table.
bool IEIsEnglish(TMsgLanguage l) { return l == msEnglish || (l == msSystem && IESystemMsgLanguage() == msEnglish); }

// --- Shared part ---------------------------------------------------------------

TIEPrintFormBase::TIEPrintFormBase(TComponent* AOwner) : TForm(AOwner) {
  SetCaption("Print");
  SetPosition(poScreenCenter);
  // The view has an owner here but no parent yet; each derived constructor places it, in a group
  // box or across the form.
  RedarAzView1 = new TRedarAzView(this);
  RedarAzView1->SetBackgroundStyle(iebsSoftShadow);
  OnActivate = [this](TObject* s) { FormActivate(s); };
  OnClose = [this](TObject* s, TCloseAction& a) { FormClose(s, a); };
}

TLabel* TIEPrintFormBase::NewLabel(TWinControl* Parent, const std::string& Text, int32_t X, int32_t Y) {
  return IENewPrintLabel(this, Parent, Text, X, Y);
}

// The handler passes the form itself as the sender, so typing in a box can redraw the preview but
// cannot start a print.
TEdit* TIEPrintFormBase::NewEdit(TWinControl* Parent, const std::string& Text, int32_t X, int32_t Y, int32_t W) {
  return IENewPrintEdit(this, Parent, Text, X, Y, W, [this](TObject*) { PrintPreview(this); });
}

TUpDown* TIEPrintFormBase::NewUpDown(TWinControl* Parent, TEdit* Edit, double Step) {
  return IENewPrintUpDown(this, Parent, Edit, Step);
}

bool TIEPrintFormBase::English() const { return IEIsEnglish(fLanguage); }

// Translates the list entry into the layout mode: 0 normal, 2 stretched, 3 the size in the boxes.
// Entry 1 and an empty choice both give fit to page.
TIESize TIEPrintFormBase::SizeMode() const {
  switch (ComboBox1->ItemIndex()) {
    case 0: return iesNORMAL;
    case 2: return iesFITTOPAGESTRETCH;
    case 3: return iesSPECIFIEDSIZE;
    default: return iesFITTOPAGE;
  }
}

void TIEPrintFormBase::EnableSizeControls(bool On) {
  for (TControl* c : std::initializer_list<TControl*>{edtWidth, edtHeight, updWidth, updHeight}) c->SetEnabled(On);
}

// Entry 3 is "Specified size", the one mode in which the width and height boxes are input. In the
// others they only display the computed size, so they are disabled.
void TIEPrintFormBase::ComboBox1Change(TObject*) {
  EnableSizeControls(ComboBox1->ItemIndex() == 3);
  PrintPreview(this);
}

// Returns false only when the work failed and the error was shown. With values still loading or no
// component there is nothing to do, which counts as success.
bool TIEPrintFormBase::PrintPreview(TObject* Sender) {
  if (activating || io == nullptr) return true;
  TIEVerticalPos v;
  TIEHorizontalPos h;
  IEPositionToAlign(cmbPosition->ItemIndex(), v, h);
  const TIESize size = SizeMode();
  const double f = MeasureUnitFactor();
  // Edit1 is the top margin, Edit2 the left, Edit3 the right and Edit4 the bottom. Dividing by f
  // gives inches, the unit in which the layout works.
  const double ml = Num(Edit2, 0) / f, mt = Num(Edit1, 0) / f, mr = Num(Edit3, 0) / f, mb = Num(Edit4, 0) / f;
  double w = Num(edtWidth, 1) / f, hgt = Num(edtHeight, 1) / f;
  // A width or height of exactly 0 is replaced by a tiny one, so the layout does not get an empty
  // size while the user is still typing.
  if (w == 0) w = 0.001;
  if (hgt == 0) hgt = 0.001;
  const double gamma = Num(Edit7, 1);
  return IEWithPrintCursor([&] {
    // The source: the component itself, or with PrintAnnotations a copy of
    // its image with the stored annotations drawn into it.
    TRedarAzIO* src = io;
    // Declared outside the if because src points into this object until the end of the print or
    // preview. Merging into a copy leaves the component's own image without the drawn annotations.
    std::unique_ptr<TRedarAzVect> merged;
    if (PrintAnnotations) {
      merged = std::make_unique<TRedarAzVect>(nullptr);
      if (io->IEBitmap() != nullptr) merged->IEBitmap()->Assign(io->IEBitmap());
      if (IEHasAnnotations(io->Params())) IEMergeAnnotations(*io->Params().ImagingAnnot(), merged.get());
      merged->Update();
      src = merged->IO();
      // The copy needs the original's resolution, since the printed size in normal mode follows
      // from pixels and dpi. The subsampling filter is carried over so that the copy prints with
      // the same setting.
      src->Params().SetDpiX(io->Params().DpiX());
      src->Params().SetDpiY(io->Params().DpiY());
      src->SetPrintingFilterOnSubsampling(io->PrintingFilterOnSubsampling());
    }
    // The sender alone decides between printing and previewing. Both branches pass the same
    // margins, alignment, size and gamma, so the preview follows what the print would do.
    if (Sender != nullptr && Sender == PrintButton) {
      IERunPrintJob(fTaskName,
                    [&](TPrinter* p) { src->PrintImage(p->Canvas(), ml, mt, mr, mb, v, h, size, w, hgt, gamma); });
    } else {
      TBitmap page;
      int32_t roomW, roomH;
      IEPreviewPageRoom(RedarAzView1, roomW, roomH);
      src->PreviewPrintImage(&page, roomW, roomH, Printer(), ml, mt, mr, mb, v, h, size, w, hgt, gamma);
      RedarAzView1->Assign(&page);
      RedarAzView1->Update();
      RedarAzView1->Fit();
      // In specified size the boxes hold the user's own numbers and must not be overwritten.
      if (size != iesSPECIFIEDSIZE) ShowPrintedSize(src, size, ml, mt, mr, mb);
    }
  });
}

// Fills the disabled width and height boxes with the size the print would have. It gives up
// quietly, leaving the boxes as they are, when there is no image, no printer or no usable page
// resolution.
void TIEPrintFormBase::ShowPrintedSize(TRedarAzIO* Source, TIESize Size, double MarginLeft, double MarginTop,
                                       double MarginRight, double MarginBottom) {
  TIEBitmap* bmp = Source != nullptr ? Source->IEBitmap() : nullptr;
  if (bmp == nullptr || bmp->Width() <= 0 || bmp->Height() <= 0) return;
  // The size the print lays out on the printer's page inside the margins.
  TPrinter* p = Printer();
  if (p == nullptr || p->PrinterIndex() < 0) return;
  const TPrinterPageMetrics m = p->Metrics();
  if (m.DpiX <= 0 || m.DpiY <= 0) return;
  // Page pixels divided by dpi give inches. A page 2550 pixels wide at 300 dpi is 8.5 inches, and
  // margins of 1 inch on both sides leave 6.5.
  const double availW = static_cast<double>(m.PageWidth) / m.DpiX - (MarginLeft + MarginRight);
  const double availH = static_cast<double>(m.PageHeight) / m.DpiY - (MarginTop + MarginBottom);
  // Normal size does not depend on the room, but the fitting modes have nothing to fit into once
  // the margins use up the page.
  if (Size != iesNORMAL && (availW <= 0 || availH <= 0)) return;
  int32_t dx = 0, dy = 0;
  IEPrintImageDpi(*Source, m.DpiX, m.DpiY, dx, dy);
  double w = 0, h = 0;
  IEPrintedSize(Size, bmp->Width(), bmp->Height(), dx, dy, m.DpiX, m.DpiY, availW, availH, 0, 0, w, h);
  const double f = MeasureUnitFactor();
  // Writing the boxes must not preview again.
  const bool wasActivating = activating;
  activating = true;
  edtWidth->SetText(IEPrintNumberText(w * f));
  edtHeight->SetText(IEPrintNumberText(h * f));
  // The earlier value is restored instead of false, so a call made while the flag was already set
  // does not clear it too soon.
  activating = wasActivating;
}

// Stored margins, width and height go into the boxes unconverted; only the natural size, computed
// in inches, is multiplied by the factor. Position and Size are used directly as list indexes, so
// the lists must keep the order of those enums.
void TIEPrintFormBase::LoadParameters() {
  TIOPrintPreviewParams& p = *fPrintPreviewParams;
  const double f = MeasureUnitFactor();
  IELoadMarginEdits(p, Edit1, Edit2, Edit3, Edit4);
  cmbPosition->SetItemIndex(p.Position);
  ComboBox1->SetItemIndex(p.Size);
  EnableSizeControls(p.Size == psSpecifiedSize);
  // Without a stored size, the image's own size at its resolution (a
  // resolution of 0 reads as the library's default, never a division by 0).
  auto natural = [&](int32_t pixels, int32_t dpi) { return pixels / static_cast<double>(dpi > 0 ? dpi : 300) * f; };
  TIEBitmap* bmp = io != nullptr ? io->IEBitmap() : nullptr;
  const int32_t iw = bmp ? bmp->Width() : 0, ih = bmp ? bmp->Height() : 0;
  // Zero or a negative number means that no size is stored; SaveParameters writes -1 for that. An
  // image 1800 pixels wide at 300 dpi then shows 6 inches, or 15.24 in centimetres.
  edtWidth->SetText(IEPrintNumberText(p.Width > 0 ? p.Width : natural(iw, io ? io->Params().DpiX() : 0)));
  edtHeight->SetText(IEPrintNumberText(p.Height > 0 ? p.Height : natural(ih, io ? io->Params().DpiY() : 0)));
  Edit7->SetText(IEPrintNumberText(p.Gamma));
}

// The counterpart of LoadParameters. An empty choice is saved as centre or fit to page, because
// casting -1 would store a value outside the enum.
void TIEPrintFormBase::SaveParameters() {
  TIOPrintPreviewParams& p = *fPrintPreviewParams;
  IESaveMarginEdits(p, Edit1, Edit2, Edit3, Edit4);
  p.Position = static_cast<TIOPrintPreviewPosition>(cmbPosition->ItemIndex() < 0 ? ppCenter : cmbPosition->ItemIndex());
  p.Size = static_cast<TIOPrintPreviewSize>(ComboBox1->ItemIndex() < 0 ? psFitToPage : ComboBox1->ItemIndex());
  if (ComboBox1->ItemIndex() == 3) {
    p.Width = Num(edtWidth, 6);
    p.Height = Num(edtHeight, 4);
  } else {
    // Only a specified size is kept. For the other modes -1 makes the next load start from the
    // image's natural size.
    p.Width = -1;
    p.Height = -1;
  }
  p.Gamma = Num(Edit7, 1);
}

// Waiting messages are handled before the record is loaded. Each box written would otherwise run
// its own preview with half the values still old; the flag holds them back, and a single preview
// follows at the end.
void TIEPrintFormBase::FormActivate(TObject*) {
  Application->ProcessMessages();
  activating = true;
  LoadParameters();
  // Entry 1 is fit to page, the same mode that SizeMode assumes for an empty choice, so the list
  // shows what is really used.
  if (ComboBox1->ItemIndex() < 0) ComboBox1->SetItemIndex(1);
  AfterLoad();
  activating = false;
  PrintPreview(this);
}

void TIEPrintFormBase::FormClose(TObject*, TCloseAction&) {
  // Covers every way of closing: cancelling or closing without a result leaves the record
  // untouched, any other result saves.
  if (ModalResult() != mrCancel && ModalResult() != mrNone) SaveParameters();
}

// Another printer or paper changes the page the preview is laid out on, so it is redrawn whatever
// the user did in the setup dialog.
void TIEPrintFormBase::PrinterSetup() {
  UIServices().PrinterSetupDialog(*Printer());
  PrintPreview(this);
}

// --- The fixed-size dialog -------------------------------------------------------

TfiePrnForm2::TfiePrnForm2(TComponent* AOwner) : TIEPrintFormBase(AOwner) {
  SetBorderStyle(bsDialog);
  SetBorderIcons(TBorderIcons{biSystemMenu});
  SetClientWidth(603);
  SetClientHeight(378);
  // The background picture, first so that everything lies over it.
  Image1 = new TImage(this);
  Image1->SetParent(this);
  Image1->SetAlign(alClient);
  grpPreview = new TGroupBox(this);
  grpPreview->SetParent(this);
  grpPreview->SetBounds(8, 4, 290, 330);
  grpPreview->SetCaption(" Preview ");
  RedarAzView1->SetParent(grpPreview);
  RedarAzView1->SetBounds(6, 18, 278, 300);

  GroupBox1 = new TGroupBox(this);
  GroupBox1->SetParent(this);
  GroupBox1->SetBounds(306, 4, 289, 80);
  grpMargins = GroupBox1;
  {
    TEdit* e[4];
    TUpDown* u[4];
    TLabel* l[4];
    IENewMarginControls(
        this, GroupBox1, [this](TObject*) { PrintPreview(this); }, e, u, l);
    // Follows the array order of IENewMarginControls: top, left, right, bottom. PrintPreview reads
    // the edits by these numbers.
    Edit1 = e[0], Edit2 = e[1], Edit3 = e[2], Edit4 = e[3];
    UpDown1 = u[0], UpDown2 = u[1], UpDown3 = u[2], UpDown4 = u[3];
    Label1 = l[0], Label2 = l[1], Label3 = l[2], Label4 = l[3];
  }

  grpSizeLocation = new TGroupBox(this);
  grpSizeLocation->SetParent(this);
  grpSizeLocation->SetBounds(306, 88, 289, 140);
  grpSizeLocation->SetCaption(" Size and Location ");
  lblSize = NewLabel(grpSizeLocation, "Print Size:", 8, 20);
  ComboBox1 = new TComboBox(this);
  ComboBox1->SetParent(grpSizeLocation);
  ComboBox1->SetStyle(csDropDownList);
  ComboBox1->SetBounds(100, 20, 180, 22);
  for (const char* s : {"Normal", "Fit to page", "Stretch to page", "Specified size"}) ComboBox1->Items()->Add(s);
  ComboBox1->OnChange = [this](TObject* s) { ComboBox1Change(s); };
  lblPosition = NewLabel(grpSizeLocation, "Position:", 8, 48);
  cmbPosition = new TComboBox(this);
  cmbPosition->SetParent(grpSizeLocation);
  cmbPosition->SetStyle(csOwnerDrawFixed);
  cmbPosition->SetDropDownCount(9);
  cmbPosition->SetBounds(100, 48, 180, 22);
  cmbPosition->OnChange = [this](TObject*) { PrintPreview(this); };
  IEAttachPositionPictures(this, cmbPosition);
  lblWidth = NewLabel(grpSizeLocation, "Width:", 8, 78);
  edtWidth = NewEdit(grpSizeLocation, "6", 100, 78, 60);
  updWidth = NewUpDown(grpSizeLocation, edtWidth, 0.01);
  lblWidthUnit = NewLabel(grpSizeLocation, "inches", 182, 78);
  lblHeight = NewLabel(grpSizeLocation, "Height:", 8, 106);
  edtHeight = NewEdit(grpSizeLocation, "4", 100, 106, 60);
  updHeight = NewUpDown(grpSizeLocation, edtHeight, 0.01);
  lblHeightUnit = NewLabel(grpSizeLocation, "inches", 182, 106);
  // Must come after the edits, arrows and unit labels exist, because this class's version touches
  // all of them.
  EnableSizeControls(false);

  grpOther = new TGroupBox(this);
  grpOther->SetParent(this);
  grpOther->SetBounds(306, 232, 289, 102);
  grpOther->SetCaption(" Other ");
  lblGamma = NewLabel(grpOther, "Gamma Correction:", 8, 20);
  Edit7 = NewEdit(grpOther, "1", 140, 20, 60);
  UpDown7 = NewUpDown(grpOther, Edit7, 0.1);
  lblMeasurement = NewLabel(grpOther, "Measurement:", 8, 50);
  ComboBox2 = new TComboBox(this);
  ComboBox2->SetParent(grpOther);
  ComboBox2->SetStyle(csDropDownList);
  ComboBox2->SetBounds(140, 50, 100, 22);
  ComboBox2->Items()->Add("Inches");
  ComboBox2->Items()->Add("cm");
  ComboBox2->OnChange = [this](TObject* s) { ComboBox2Change(s); };

  pnlButtons = new TPanel(this);
  pnlButtons->SetParent(this);
  pnlButtons->SetBounds(0, 338, 603, 40);
  pnlButtons->SetBevelOuter(bvNone);
  Button4 = new TButton(this);
  Button4->SetParent(pnlButtons);
  Button4->SetBounds(8, 6, 120, 26);
  Button4->SetCaption("Printer Setup");
  Button4->OnClick = [this](TObject*) { PrinterSetup(); };
  Button1 = new TButton(this);
  Button1->SetParent(pnlButtons);
  Button1->SetBounds(420, 6, 84, 26);
  Button1->SetCaption("OK");
  Button1->SetDefault(true);
  Button1->SetModalResult(mrOk);
  Button1->OnClick = [this](TObject* s) {
    // A print that failed keeps the dialog open (the error was shown).
    if (!PrintPreview(s)) {
      // The button carries mrOk as its own result, so after a failed print the form's result has
      // to be taken back, or the dialog would close.
      SetModalResult(mrNone);
      return;
    }
    SaveParameters();
  };
  Button2 = new TButton(this);
  Button2->SetParent(pnlButtons);
  Button2->SetBounds(510, 6, 84, 26);
  Button2->SetCaption("Cancel");
  Button2->SetCancel(true);
  Button2->SetModalResult(mrCancel);
  // OK is the print button of this dialog: PrintPreview compares its sender with this pointer and
  // prints on a match.
  PrintButton = Button1;
  // The picture is painted once, at the client size of 603 by 378 set above. ArrangeLayout later
  // works from these bounds to a height of 354 or less, which the picture still covers.
  if (IEDialogPreviewBackground == 1) {
    RedarAzView1->SetBackground(clWhite);
    IEPaintStripedBackground(Image1->Picture()->Bitmap(), ClientWidth(), ClientHeight());
  } else if (IEDialogPreviewBackground == 2) {
    RedarAzView1->SetBackground(clSilver);
    IEPaintNoiseBackground(Image1->Picture()->Bitmap(), ClientWidth(), ClientHeight());
  }
}

void TfiePrnForm2::EnableSizeControls(bool On) {
  TIEPrintFormBase::EnableSizeControls(On);
  for (TControl* c : std::initializer_list<TControl*>{lblWidth, lblHeight, lblWidthUnit, lblHeightUnit})
    c->SetEnabled(On);
}

// Depends on the unit, so it runs both when the language is set and when the user picks another
// unit.
void TfiePrnForm2::UpdateMeasureCaptions() {
  if (MeasureUnitFactor() == 2.54) {
    GroupBox1->SetCaption(" " + Word(92) + " (cm) ");
    lblWidthUnit->SetCaption("cm");
    lblHeightUnit->SetCaption("cm");
  } else {
    GroupBox1->SetCaption(" " + Word(92) + " (" + Word(93) + ") ");
    lblWidthUnit->SetCaption(Word(93));
    lblHeightUnit->SetCaption(Word(93));
  }
}

void TfiePrnForm2::SetLanguage(TMsgLanguage l) {
  // Set first, because English() further down decides the caption of the size list by it.
  fLanguage = l;
  SetCaption(Word(91));
  UpdateMeasureCaptions();
  Label1->SetCaption(Word(30) + ":");
  Label2->SetCaption(Word(29) + ":");
  Label3->SetCaption(Word(94) + ":");
  Label4->SetCaption(Word(95) + ":");
  grpPreview->SetCaption(" " + Word(0) + " ");
  for (int i = 0; i < 4; ++i) ComboBox1->Items()->SetStrings(i, Word(98 + i));
  Button1->SetCaption(Word(3));
  Button2->SetCaption(Word(4));
  Button4->SetCaption(Word(104) + "...");
  ComboBox2->Items()->SetStrings(0, Word(93));
  grpOther->SetCaption(" " + Word(146) + " ");
  lblGamma->SetCaption(Word(102) + ":");
  lblWidth->SetCaption(Word(31) + ":");
  lblHeight->SetCaption(Word(32) + ":");
  lblMeasurement->SetCaption(Word(121) + ":");
  // Clearing the list drops its choice. The position is selected again when activation loads the
  // record, so the language has to be set before the form is shown.
  cmbPosition->Items()->Clear();
  for (int i = 110; i <= 118; ++i) cmbPosition->Items()->Add(Word(i));
  grpSizeLocation->SetCaption(" " + Word(109) + " ");
  lblPosition->SetCaption(Word(96) + ":");
  lblSize->SetCaption(English() ? "Print Size:" : Word(97) + ":");
  {
    TEdit* e[4] = {Edit1, Edit2, Edit3, Edit4};
    TUpDown* u[4] = {UpDown1, UpDown2, UpDown3, UpDown4};
    TLabel* lb[4] = {Label1, Label2, Label3, Label4};
    // Fitted only now that all four margin captions have their new words; the widths are taken
    // from them.
    IEFitMarginControls(GroupBox1, e, u, lb);
  }
  Button4->SetWidth(std::max(120, IECaptionWidth(Button4->Font(), Button4->Caption()) + 16));
}

// The unit list is offered only for the two selectable units. Its visibility is settled before
// ArrangeLayout, which takes the height of the last group from it.
void TfiePrnForm2::AfterLoad() {
  const bool selectable = fDialogsMeasureUnit == ieduSelectableDefInches || fDialogsMeasureUnit == ieduSelectableDefCm;
  lblMeasurement->SetVisible(selectable);
  ComboBox2->SetVisible(selectable);
  if (selectable) ComboBox2->SetItemIndex(fDialogsMeasureUnit == ieduSelectableDefCm ? 1 : 0);
  ArrangeLayout();
}

// Closes the form up under the last visible row. With the unit list shown, the last group is 8 +
// 50 + 22 = 80 high and ends at 312; the preview group becomes 308 high, the buttons start at 314
// and the client height is 354. Without the list the group is 50 high and the form 324.
void TfiePrnForm2::ArrangeLayout() {
  const TControl* last = ComboBox2->Visible() ? static_cast<TControl*>(ComboBox2) : Edit7;
  grpOther->SetHeight(lblMeasurement->Left() + last->Top() + last->Height());
  grpPreview->SetHeight(grpOther->Top() + grpOther->Height() - grpPreview->Top());
  RedarAzView1->SetHeight(grpPreview->Height() - RedarAzView1->Top() - 6);
  pnlButtons->SetTop(grpPreview->Top() + grpPreview->Height() + 2);
  SetClientHeight(pnlButtons->Top() + pnlButtons->Height());
}

void TfiePrnForm2::ComboBox2Change(TObject*) {
  const TIEDialogsMeasureUnit unit = ComboBox2->ItemIndex() == 1 ? ieduSelectableDefCm : ieduSelectableDefInches;
  if (unit == fDialogsMeasureUnit) return;
  const double k = fDialogsMeasureUnit == ieduSelectableDefCm ? 0.3937007874015748 : 2.54;
  // The factor k is taken from the old unit before this line. The new unit is set before the boxes
  // are written, so the preview run by the last of them reads all six with the right factor.
  fDialogsMeasureUnit = unit;
  for (TEdit* e : {Edit1, Edit2, Edit3, Edit4, edtWidth, edtHeight}) e->SetText(IEPrintNumberText(Num(e, 0) * k));
  UpdateMeasureCaptions();
}

// --- The maximised form ----------------------------------------------------------

int32_t IECaptionWidth(TFont* Font, const std::string& Text) {
  std::string shown;
  for (size_t i = 0; i < Text.size(); ++i)
    if (Text[i] != '&' || (i + 1 < Text.size() && Text[++i] == '&')) shown += Text[i];
  // A scratch bitmap of one pixel supplies a canvas to measure on, so no window has to be visible.
  // The font is copied to it first, since the width depends on it.
  TBitmap probe(1, 1, pf24bit);
  probe.Canvas()->Font()->Assign(Font);
  return probe.Canvas()->TextWidth(shown);
}

// Stacks the buttons in one column as wide as the widest caption needs, then lines the groups up
// to its right at their present widths. Three buttons take y from 4 to 88, so the parent becomes
// 92 high and the groups 86. The result is the x after the last group and its gap: with a 96-pixel
// column and three groups of 250 it is 112 + 3 * 256 = 880.
int32_t IEArrangePrintBand(TWinControl* Parent, std::initializer_list<TButton*> Buttons,
                           std::initializer_list<TWinControl*> Groups, int32_t MinWidth) {
  int32_t w = MinWidth;
  for (TButton* b : Buttons) w = std::max(w, IECaptionWidth(b->Font(), b->Caption()) + 20);
  int32_t y = 4;
  for (TButton* b : Buttons) {
    b->SetBounds(8, y, w, 26);
    y += 28;
  }
  Parent->SetHeight(y + 4);
  int32_t x = 8 + w + 8;
  for (TWinControl* g : Groups) {
    g->SetBounds(x, 2, g->Width(), y - 2);
    x += g->Width() + 6;
  }
  return x;
}

TfiePrnForm1::TfiePrnForm1(TComponent* AOwner) : TIEPrintFormBase(AOwner) {
  // Normal bounds for a restore; shown maximised.
  SetBounds(0, 0, 1000, 700);
  SetWindowState(wsMaximized);
  Panel1 = new TPanel(this);
  Panel1->SetParent(this);
  Panel1->SetAlign(alTop);
  // This height and the bounds of the buttons and groups are provisional; ArrangeTop sets them
  // anew at the end of the constructor.
  Panel1->SetHeight(85);
  auto button = [&](const std::string& text, int32_t x) {
    auto* b = new TButton(this);
    b->SetParent(Panel1);
    b->SetBounds(x, 8, 96, 30);
    b->SetCaption(text);
    return b;
  };
  btnPrint = button("Print", 8);
  // The sender is passed through because it must equal PrintButton for a print. This button has no
  // modal result of its own, so the form stays open unless PrintPreview sets one.
  btnPrint->OnClick = [this](TObject* s) { PrintPreview(s); };
  btnCancel = button("Cancel", 8 + 100);
  btnCancel->SetHint("Close");
  btnCancel->SetCancel(true);
  btnCancel->SetModalResult(mrCancel);
  btnSetup = button("Print Setup...", 8 + 200);
  btnSetup->OnClick = [this](TObject*) { PrinterSetup(); };
  PrintButton = btnPrint;

  grpSize = new TGroupBox(this);
  grpSize->SetParent(Panel1);
  grpSize->SetBounds(320, 2, 250, 80);
  grpSize->SetCaption(" Size ");
  lblSize = NewLabel(grpSize, "Print Size:", 8, 16);
  ComboBox1 = new TComboBox(this);
  ComboBox1->SetParent(grpSize);
  ComboBox1->SetStyle(csDropDownList);
  ComboBox1->SetBounds(90, 16, 150, 22);
  ComboBox1->SetHint("Location/size");
  for (const char* s : {"Normal", "Fit to page", "Stretch to page", "Specified size"}) ComboBox1->Items()->Add(s);
  ComboBox1->OnChange = [this](TObject* s) { ComboBox1Change(s); };
  edtWidth = NewEdit(grpSize, "6", 8, 48, 60);
  updWidth = NewUpDown(grpSize, edtWidth, 0.01);
  lblByX = NewLabel(grpSize, "x", 92, 48);
  edtHeight = NewEdit(grpSize, "4", 110, 48, 60);
  updHeight = NewUpDown(grpSize, edtHeight, 0.01);

  grpMargins = new TGroupBox(this);
  grpMargins->SetParent(Panel1);
  grpMargins->SetBounds(576, 2, 250, 80);
  grpMargins->SetCaption(" Margins (inches) ");
  {
    TEdit* e[4];
    TUpDown* u[4];
    TLabel* l[4];
    IENewMarginControls(
        this, grpMargins, [this](TObject*) { PrintPreview(this); }, e, u, l);
    Edit1 = e[0], Edit2 = e[1], Edit3 = e[2], Edit4 = e[3];
    UpDown1 = u[0], UpDown2 = u[1], UpDown3 = u[2], UpDown4 = u[3];
    Label1 = l[0], Label2 = l[1], Label3 = l[2], Label4 = l[3];
  }

  grpOther = new TGroupBox(this);
  grpOther->SetParent(Panel1);
  grpOther->SetBounds(832, 2, 250, 80);
  grpOther->SetCaption(" Other ");
  lblPosition = NewLabel(grpOther, "Position:", 8, 16);
  cmbPosition = new TComboBox(this);
  cmbPosition->SetParent(grpOther);
  cmbPosition->SetStyle(csOwnerDrawFixed);
  cmbPosition->SetDropDownCount(9);
  cmbPosition->SetBounds(120, 16, 120, 22);
  cmbPosition->OnChange = [this](TObject*) { PrintPreview(this); };
  IEAttachPositionPictures(this, cmbPosition);
  lblGamma = NewLabel(grpOther, "Gamma Correction:", 8, 48);
  Edit7 = NewEdit(grpOther, "1", 120, 48, 60);
  Edit7->SetHint("Gamma Correction");
  UpDown7 = NewUpDown(grpOther, Edit7, 0.1);
  EnableSizeControls(false);

  RedarAzView1->SetParent(this);
  RedarAzView1->SetAlign(alClient);
  // The view fills the form below the band, so a new window size changes the room for the page and
  // the preview has to be drawn again.
  OnResize = [this](TObject*) { PrintPreview(this); };
  ArrangeTop();
}

void TfiePrnForm1::ArrangeTop() {
  // The three buttons in a column as wide as the widest caption, the three
  // groups side by side to their right: all of it within 900 pixels, so it
  // shows whole on a screen of 1024 pixels.
  const int32_t right =
      IEArrangePrintBand(Panel1, {btnPrint, btnCancel, btnSetup}, {grpSize, grpMargins, grpOther}, 96);
  // The band whole and some page below it, never more than the screen
  // holds with a window's frame: the window manager keeps the form at least
  // that large.
  const TRect screen = Screen->WorkAreaRect();
  // With the starting widths this asks for 882 by 212 pixels, or less on a small screen.
  SetConstraints(TSizeConstraints{std::min(right + 2, screen.Width() - 8),
                                  std::min(Panel1->Height() + 120, screen.Height() - 34), 0, 0});
}

void TfiePrnForm1::EnableSizeControls(bool On) {
  TIEPrintFormBase::EnableSizeControls(On);
  lblByX->SetEnabled(On);
}

// Adds closing to the shared method: a successful print ends the dialog with mrOk, and FormClose
// then saves the parameters.
bool TfiePrnForm1::PrintPreview(TObject* Sender) {
  // A form this small has no useful room for a page, for example during a resize. Nothing has
  // failed, so the answer is true.
  if (Width() < 100 || Height() < 100) return true;
  const bool ok = TIEPrintFormBase::PrintPreview(Sender);
  // Only a print that went through closes the form as printed.
  if (ok && Sender == btnPrint) SetModalResult(mrOk);
  return ok;
}

void TfiePrnForm1::SetLanguage(TMsgLanguage l) {
  // Set before any caption is chosen, because English() further down reads it.
  fLanguage = l;
  SetCaption(Word(91));
  btnPrint->SetCaption(Word(91));
  btnSetup->SetCaption(Word(104) + "...");
  btnCancel->SetCaption(Word(4));
  Edit1->SetHint(Word(106));
  Edit2->SetHint(Word(105));
  Edit3->SetHint(Word(107));
  Edit4->SetHint(Word(108));
  Label1->SetCaption(Word(30) + ":");
  Label2->SetCaption(Word(29) + ":");
  Label3->SetCaption(Word(94) + ":");
  Label4->SetCaption(Word(95) + ":");
  ComboBox1->SetHint(Word(109));
  edtWidth->SetHint(Word(31));
  edtHeight->SetHint(Word(32));
  Edit7->SetHint(Word(102));
  cmbPosition->Items()->Clear();
  for (int i = 110; i <= 118; ++i) cmbPosition->Items()->Add(Word(i));
  grpSize->SetCaption(" " + Word(97) + " ");
  grpMargins->SetCaption(MeasureUnitFactor() == 2.54 ? " " + Word(92) + " (cm) "
                                                     : " " + Word(92) + " (" + Word(93) + ") ");
  grpOther->SetCaption(" " + Word(146) + " ");
  lblGamma->SetCaption(Word(102) + ":");
  lblPosition->SetCaption(Word(96) + ":");
  lblSize->SetCaption(English() ? "Print Size:" : Word(97) + ":");
  {
    // The sizes in the dialog's language, the choice kept.
    const int32_t chosen = ComboBox1->ItemIndex();
    for (int i = 0; i < 4; ++i) ComboBox1->Items()->SetStrings(i, Word(98 + i));
    // Replacing the entries may disturb the selection, so the index remembered above is set again.
    ComboBox1->SetItemIndex(chosen);
  }
  {
    TEdit* e[4] = {Edit1, Edit2, Edit3, Edit4};
    TUpDown* u[4] = {UpDown1, UpDown2, UpDown3, UpDown4};
    TLabel* lb[4] = {Label1, Label2, Label3, Label4};
    IEFitMarginControls(grpMargins, e, u, lb);
  }
  // The order matters: margin columns are fitted first, then lists and groups grow to their
  // contents, and ArrangeTop places the groups by the widths they now have.
  IEFitPrintLists({grpSize, grpMargins, grpOther});
  ArrangeTop();
}

// --- The launcher ------------------------------------------------------------------

namespace {

// Creates the form, hands it what it needs, and shows it modally. iedtMaxi gives the maximised
// form and any other type the fixed-size one; the form is destroyed on return. The result is true
// only for mrOk.
bool ShowPrintDialog(TRedarAzIO* IO, TIEDialogType DialogType, const std::string& TaskName, bool PrintAnnotations,
                     const std::string& Caption) {
  std::unique_ptr<TIEPrintFormBase> form;
  if (DialogType == iedtMaxi) {
    form = std::make_unique<TfiePrnForm1>(nullptr);
    form->SetLeft(0);
    form->SetTop(0);
  } else {
    form = std::make_unique<TfiePrnForm2>(nullptr);
  }
  form->io = IO;
  // The unit comes before the language, since SetLanguage writes the unit into the margin
  // captions.
  form->fDialogsMeasureUnit = IO->DialogsMeasureUnit();
  form->SetLanguage(IO->MsgLanguage());
  // The component's preview font, else the library's dialog font.
  form->Font()->Assign(IO->PreviewFontEnabled() && IO->PreviewFont() != nullptr ? IO->PreviewFont()
                                                                                : IEGetDialogFont());
  form->fTaskName = TaskName;
  // The form keeps a pointer to the component's record and writes to it on a confirmed close, so
  // the component must outlive the dialog. It must be set before ShowModal, because activation
  // reads it unchecked.
  form->fPrintPreviewParams = &IO->PrintPreviewParams();
  form->PrintAnnotations = PrintAnnotations;
  // Comes after SetLanguage, which sets the standard caption and would overwrite the caller's.
  form->SetCaption(!Caption.empty() ? Caption : IEGetLanguageMessage(91, IO->MsgLanguage()));
  // Called last before showing, so the handler sees the form with its language, font and caption
  // in place and can still change them.
  if (IO->OnIOPreview) IO->OnIOPreview(IO, form.get());
  return form->ShowModal() == mrOk;
}

}  // namespace

// Hands the launcher to the library's hook. ShowPrintDialog is local to this unit, so run this
// before asking for a print dialog through the hook.
void IEInstallPrintDialogs() { IEPrintDialogHook.Install(&ShowPrintDialog); }

}  // namespace ie
