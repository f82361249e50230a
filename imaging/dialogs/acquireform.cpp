/*
 * Shows a modal list of acquisition sources and gives back the source string of the chosen one.
 * The list keeps the complete strings; the drawing code parses each one to get its name and the
 * index of its picture in the image list. The OK button follows the selection through
 * lbxSourcesClick, which also runs when a selection is made in code. FormResize does the layout
 * and is called from the constructor, on each resize and on activation. The dialog reaches its
 * caller through a hook that has to be installed first.
 */
#include "imaging/dialogs/acquireform.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "imaging/acquisition/acquireparams.h"
#include "imaging/acquisition/acquiresource.h"
#include "imaging/model/drawhelpers.h"
#include "imaging/model/pixelformats.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/windowing/application.h"

namespace ie {

namespace {

// The three 16 x 16 device pictures, drawn on a white key colour that the
// list makes transparent.
void AddDevicePictures(TImageList* List) {
  // The order in which the pictures are added is their index in the list, and
  // IEAcquireSourcePicture returns these numbers: 0 scanner, 1 camera, 2 drive. Change both
  // together.
  for (int kind = 0; kind < 3; ++kind) {
    TBitmap b(16, 16, pf24bit);
    TCanvas* c = b.Canvas();
    c->Brush()->SetColor(clWhite);
    c->FillRect(TRect{0, 0, 16, 16});
    c->Pen()->SetColor(static_cast<TColor>(0x404040));
    if (kind == 0) {
      // Scanner: a flat body with its lid raised and a glass strip.
      c->Brush()->SetColor(static_cast<TColor>(0xC0C0C0));
      c->Rectangle(1, 8, 15, 14);
      c->Brush()->SetColor(static_cast<TColor>(0xE0A060));
      c->Rectangle(3, 10, 13, 12);
      c->MoveTo(1, 8);
      c->LineTo(6, 2);
      c->LineTo(15, 2);
    } else if (kind == 1) {
      // Camera: a body, a lens and a flash.
      c->Brush()->SetColor(static_cast<TColor>(0x606060));
      c->Rectangle(1, 4, 15, 14);
      c->Rectangle(10, 2, 14, 4);
      c->Brush()->SetColor(static_cast<TColor>(0xE0E0E0));
      c->Ellipse(4, 6, 12, 13);
    } else {
      // Drive: a card with a cut corner and contacts.
      c->Brush()->SetColor(static_cast<TColor>(0x3070C0));
      c->Rectangle(3, 1, 13, 15);
      c->Pen()->SetColor(static_cast<TColor>(0x40C0E0));
      // Four contacts, at x = 5, 7, 9 and 11.
      for (int x = 5; x <= 11; x += 2) {
        c->MoveTo(x, 2);
        c->LineTo(x, 5);
      }
    }
    List->AddMasked(&b, clWhite);
  }
}

// The entries are added before the selection is set, because SetSelectedSource looks the string up
// among them. Cancelling leaves Selected as it was.
bool ShowAcquireSourceDialog(const std::vector<std::string>& Sources, std::string& Selected) {
  TiexAcquireForm form(nullptr);
  for (const std::string& s : Sources) form.lbxSources->Items()->Add(s);
  form.SetSelectedSource(Selected);
  if (form.ShowModal() != mrOk) return false;
  Selected = form.SelectedSource();
  return !Selected.empty();
}

}  // namespace

int16_t IEAcquireSourcePicture(const std::string& SourceStr) {
  const TIEAcquireSource source = IEStrToAcquireSource(SourceStr);
  if (source.Api == ieaNone) return -1;
  switch (source.DeviceType) {
    case ieadCamera:
      return 1;
    case ieadDrive:
      return 2;
    default:
      return 0;
  }
}

TiexAcquireForm::TiexAcquireForm(TComponent* AOwner) : TForm(AOwner) {
  SetCaption("Select Acquire Device");
  SetBorderIcons(TBorderIcons{biSystemMenu});
  SetPosition(poScreenCenter);
  SetClientWidth(314);
  SetClientHeight(266);
  Font()->SetName("Tahoma");
  Font()->SetSize(8);

  // The background picture first, so that everything lies over it.
  Image1 = new TImage(this);
  Image1->SetParent(this);
  Image1->SetAlign(alClient);
  if (IEDialogPreviewBackground == 1)
    IEPaintStripedBackground(Image1->Picture()->Bitmap(), 314, 266);
  else if (IEDialogPreviewBackground == 2)
    IEPaintNoiseBackground(Image1->Picture()->Bitmap(), 314, 266);

  imlDevices = new TImageList(this, 16, 16);
  AddDevicePictures(imlDevices);

  pnlButtons = new TPanel(this);
  pnlButtons->SetParent(this);
  pnlButtons->SetBounds(0, 220, 314, 45);
  pnlButtons->SetBevelOuter(bvNone);
  btnOK = new TBitBtn(this);
  btnOK->SetParent(pnlButtons);
  btnOK->SetBounds(134, 8, 80, 25);
  btnOK->SetCaption("OK");
  btnOK->SetDefault(true);
  // Disabled until an entry is selected; lbxSourcesClick switches it.
  btnOK->SetEnabled(false);
  btnOK->SetModalResult(mrOk);
  btnOK->OnClick = [this](TObject* Sender) { btnOKClick(Sender); };
  btnCancel = new TBitBtn(this);
  btnCancel->SetParent(pnlButtons);
  btnCancel->SetBounds(220, 8, 81, 25);
  btnCancel->SetCaption("Cancel");
  btnCancel->SetCancel(true);
  btnCancel->SetModalResult(mrCancel);

  lblCaption = new TLabel(this);
  lblCaption->SetParent(this);
  lblCaption->SetLeft(12);
  lblCaption->SetTop(10);
  lblCaption->SetCaption("Select an acquisition device:");

  lbxSources = new TListBox(this);
  lbxSources->SetParent(this);
  lbxSources->SetBounds(12, 31, 289, 185);
  // The list draws no text of its own in this style, so lbxSourcesDrawItem has to paint each row.
  // The 18-pixel rows leave two pixels over the height of the pictures.
  lbxSources->SetStyle(lbOwnerDrawFixed);
  lbxSources->SetItemHeight(18);
  lbxSources->OnClick = [this](TObject* Sender) { lbxSourcesClick(Sender); };
  lbxSources->OnDrawItem = [this](TWinControl* Control, int32_t Index, const TRect& Rect, TOwnerDrawState State) {
    lbxSourcesDrawItem(Control, Index, Rect, State);
  };

  OnActivate = [this](TObject* Sender) { FormActivate(Sender); };
  // By now the panel and the list exist, so this is the first layout that takes effect.
  FormResize(this);
}

void TiexAcquireForm::Resize() {
  TForm::Resize();
  FormResize(this);
}

// Pending messages are handled first, so the layout works with the client size they leave behind.
void TiexAcquireForm::FormActivate(TObject*) {
  Application->ProcessMessages();
  FormResize(this);
  lbxSourcesClick(this);
}

void TiexAcquireForm::FormResize(TObject*) {
  // Setting the client size in the constructor can lead here before the controls are made; their
  // pointers are still null then.
  if (!pnlButtons || !lbxSources) return;
  // The panel goes to the bottom right and the list takes what is left, 5 pixels above it. At 314
  // x 266 the panel's top is 266 - 45 = 221, and the list is 314 - 24 = 290 wide and 221 - 31 - 5
  // = 185 high.
  pnlButtons->SetLeft(ClientWidth() - pnlButtons->Width());
  pnlButtons->SetTop(ClientHeight() - pnlButtons->Height());
  lbxSources->SetWidth(ClientWidth() - 2 * lbxSources->Left());
  lbxSources->SetHeight(pnlButtons->Top() - lbxSources->Top() - 5);
}

void TiexAcquireForm::lbxSourcesClick(TObject*) { btnOK->SetEnabled(lbxSources->ItemIndex() >= 0); }

void TiexAcquireForm::btnOKClick(TObject*) {
  // Without a selection the dialog stays open.
  if (lbxSources->ItemIndex() < 0) SetModalResult(mrNone);
}

void TiexAcquireForm::lbxSourcesDrawItem(TWinControl* Control, int32_t Index, const TRect& Rect, TOwnerDrawState) {
  if (Index < 0 || Index >= lbxSources->Items()->Count()) return;
  // The item is the complete source string; only its Name part is shown.
  const std::string entry = lbxSources->Items()->Strings(Index);
  IEDrawListItemWithImage(Control, Rect, IEStrToAcquireSource(entry).Name, IEAcquireSourcePicture(entry), imlDevices);
}

std::string TiexAcquireForm::SelectedSource() const {
  const int32_t i = lbxSources->ItemIndex();
  return i >= 0 && i < lbxSources->Items()->Count() ? lbxSources->Items()->Strings(i) : std::string();
}

void TiexAcquireForm::SetSelectedSource(const std::string& Value) {
  // An empty value or one that is not in the list clears the selection. The click handler is then
  // called directly so that the OK button matches.
  lbxSources->SetItemIndex(Value.empty() ? -1 : lbxSources->Items()->IndexOf(Value));
  lbxSourcesClick(this);
}

// The new texts are set before anything is measured, because the smallest width depends on the
// translated prompt.
void TiexAcquireForm::SetLanguage(TMsgLanguage l) {
  fLanguage = l;
  SetCaption(IEGetLanguageMessage(151, l));
  lblCaption->SetCaption(IEGetLanguageMessage(152, l));
  btnOK->SetCaption(IEGetLanguageMessage(3, l));
  btnCancel->SetCaption(IEGetLanguageMessage(4, l));
  // The buttons and the caption whole, three sources of the list: the
  // window manager keeps the form at least that large.
  TBitmap scratch(1, 1);
  scratch.Canvas()->SetFont(lblCaption->Font());
  // The prompt keeps a margin of 12 pixels on both sides: a text 140 pixels wide needs 12 + 140 +
  // 12 = 164, so the 314-pixel panel decides the width.
  const int32_t caption = lblCaption->Left() + scratch.Canvas()->TextWidth(lblCaption->Caption()) + 12;
  // The 5 is the gap FormResize leaves above the panel. With the constructor's sizes the smallest
  // height is 31 + 54 + 4 + 5 + 45 = 139, at which FormResize gives the list 58 pixels: three rows
  // of 18 and 4 to spare.
  SetConstraints(TSizeConstraints{std::max(pnlButtons->Width(), caption),
                                  lbxSources->Top() + 3 * lbxSources->ItemHeight() + 4 + 5 + pnlButtons->Height(), 0,
                                  0});
}

void IEInstallAcquireSourceDialog() { IEAcquireSourceDialogHook.Install(ShowAcquireSourceDialog); }

}  // namespace ie
