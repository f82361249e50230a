/*
 * Shows a side photograph in a small window placed over the main view. ShowPicture loads the file,
 * sets caption and size, and then calls ShowBesideTheWork, which needs the final height to place
 * the window. The constructor records the window in gSide for SideWindow, and closing it clears
 * the main window's check box.
 */
#include "app/side.h"

#include <algorithm>

#include "app/mainform.h"
#include "imaging/io/redarazio.h"
#include "imaging/views/redarazview.h"

namespace hair {

namespace {
TF_SIDE* gSide = nullptr;
}

TF_SIDE* SideWindow() { return gSide; }

TF_SIDE::TF_SIDE(TComponent* AOwner) : TForm(AOwner) {
  gSide = this;
  SetName("F_SIDE");
  SetBorderStyle(bsSingle);
  SetBorderIcons({biSystemMenu});
  SetFormStyle(fsStayOnTop);
  SetClientWidth(277);
  SetClientHeight(398);
  Image6b = new ie::TRedarAzView(this);
  Image6b->SetName("Image6b");
  Image6b->SetParent(this);
  Image6b->SetAlign(alClient);
  Image6b->SetScrollBars(ssNone);
  OnClose = [this](TObject* s, TCloseAction& a) { FormClose(s, a); };
}

TF_SIDE::~TF_SIDE() {
  // A window created later may have taken gSide, and its pointer must stay.
  if (gSide == this) gSide = nullptr;
}

bool TF_SIDE::ShowPicture(const std::string& Caption, const std::string& File) {
  Image6b->IO()->LoadFromFileJpeg(File);
  if (Image6b->IO()->Aborting()) return false;
  SetCaption(Caption);
  ie::TIEBitmap* b = Image6b->GetIEBitmap();
  if (b != nullptr && b->Width() > 0 && b->Height() > 0) {
    SetClientWidth(b->Width());
    SetClientHeight(b->Height());
  }
  ShowBesideTheWork();
  return true;
}

void TF_SIDE::ShowBesideTheWork() {
  // At the bottom-left corner of the main view.
  if (TF_HAIR* main = MainWindow(); main != nullptr && main->Image1 != nullptr && main->Image1->Visible()) {
    const TPoint corner = main->Image1->ClientToScreen(TPoint{0, main->Image1->ClientHeight()});
    SetLeft(corner.X);
    // With the view from y 100 to 700 and a window height of 420, the top is 280. A view ending at
    // 400 would give -20, so the view's own top, 100, is used.
    SetTop(std::max(main->Image1->ClientToScreen(TPoint{0, 0}).Y, corner.Y - Height()));
  }
  Show();
}

void TF_SIDE::CreateParams(TCreateParams& Params) {
  TForm::CreateParams(Params);
  Params.ExStyle |= WS_EX_NOACTIVATE;
}

void TF_SIDE::FormClose(TObject*, TCloseAction&) {
  if (MainWindow() != nullptr) MainWindow()->CHECK_SIDE->SetChecked(false);
}

}  // namespace hair
