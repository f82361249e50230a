/*
 * Builds the about window in code and draws its two pictures at run time. The constructor paints
 * the logo and the band into local bitmaps, hands them to the image controls and connects the
 * events. The caption is a plain "About" until the window is activated, when FormActivate puts the
 * unscrambled text in its place. The OK button and Escape both end in Close.
 */
#include "app/sobre.h"

#include "app/controls/lbspeedbutton.h"
#include "app/encryptit.h"
#include "app/mainform.h"
#include "platform/graphics/bitmap.h"

namespace hair {

// "About Plexaro", scrambled with seed 0x5A.
const char kAboutCaptionScrambled[] = "5ACA1AC20A5E2424A95785D20825";

namespace {

TF_SOBRE* gAbout = nullptr;

// The logo: a head with a sweep of hair, drawn on the panel's green.
void DrawLogo(TBitmap* B) {
  // Later shapes cover earlier ones, so the background comes first and the hair after the face.
  // Colours are written 0xBBGGRR: 0x9CC4E8 has its red, E8 or 232, in the lowest byte.
  TCanvas* c = B->Canvas();
  c->Brush()->SetColor(kPanelGreen);
  c->FillRect(Rect(0, 0, B->Width(), B->Height()));
  c->Pen()->SetColor(kDarkGreen);
  c->Brush()->SetColor(0x9CC4E8);  // skin (232, 196, 156)
  c->Ellipse(22, 18, 74, 84);
  c->Brush()->SetColor(0x1E3C5A);  // hair (90, 60, 30)
  const TPoint hair[] = {{18, 48}, {24, 16}, {48, 6}, {74, 14}, {80, 44}, {70, 30}, {50, 24}, {30, 30}};
  c->Polygon(hair);
  c->Brush()->SetColor(kMoneyGreen);
  c->Ellipse(30, 88, 66, 96);
}

// The band behind the texts: money green fading into the panel's green.
void DrawBand(TBitmap* B) {
  TCanvas* c = B->Canvas();
  for (int32_t x = 0; x < B->Width(); ++x) {
    // t runs from 0 in the left column to 255 in the right one: at a width of 64, column 21 gives
    // 21 * 255 / 63 = 85, a third of the way. A width of 1 would divide by zero without the test.
    const int32_t t = B->Width() > 1 ? x * 255 / (B->Width() - 1) : 0;
    // Blends one colour channel: shift picks its byte, and the result goes back to the same place.
    // The difference is signed, so a channel can fall as well as rise.
    auto mix = [t](TColor a, TColor b, int shift) {
      const int32_t ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
      return static_cast<uint32_t>(ca + (cb - ca) * t / 255) << shift;
    };
    c->Pen()->SetColor(static_cast<TColor>(mix(kMoneyGreen, kPanelGreen, 0) | mix(kMoneyGreen, kPanelGreen, 8) |
                                           mix(kMoneyGreen, kPanelGreen, 16)));
    c->MoveTo(x, 0);
    c->LineTo(x, B->Height());
  }
}

}  // namespace

TF_SOBRE* AboutWindow() { return gAbout; }

TF_SOBRE::TF_SOBRE(TComponent* AOwner) : TForm(AOwner) {
  gAbout = this;
  SetName("F_SOBRE");
  SetCaption("About");
  SetBorderStyle(bsDialog);
  SetColor(clWhite);
  // The form sees keys before the focused control does, so Escape reaches FormKeyDown wherever the
  // focus is.
  SetKeyPreview(true);
  SetPosition(poScreenCenter);
  SetClientWidth(340);
  SetClientHeight(180);
  Panel1 = new TPanel(this);
  Panel1->SetParent(this);
  Panel1->SetBounds(8, 8, 324, 164);
  Panel1->SetBevelOuter(bvRaised);
  Panel1->SetColor(kPanelGreen);
  Image1 = new TImage(this);
  Image1->SetParent(Panel1);
  Image1->SetBounds(8, 8, 96, 100);
  TBitmap logo(96, 100, pf24bit);
  DrawLogo(&logo);
  Image1->Picture()->SetBitmap(&logo);
  Image2 = new TImage(this);
  Image2->SetParent(Panel1);
  Image2->SetBounds(112, 8, 204, 16);
  // Stretches the 64 by 4 band over the 204 by 16 control.
  Image2->SetStretch(true);
  Image2->SetTransparent(true);
  TBitmap band(64, 4, pf24bit);
  DrawBand(&band);
  Image2->Picture()->SetBitmap(&band);
  Label1 = new TLabel(this);
  Label1->SetParent(Panel1);
  Label1->SetTransparent(true);
  Label1->SetCaption("Get help and support at");
  Label1->SetBounds(112, 36, 200, 16);
  Label2 = new TLabel(this);
  Label2->SetParent(Panel1);
  Label2->SetTransparent(true);
  Label2->SetCaption("the salon software support board");
  Label2->SetBounds(112, 56, 204, 16);
  Label3 = new TLabel(this);
  Label3->SetParent(Panel1);
  Label3->SetTransparent(true);
  Label3->SetCaption("https://support.example.org/hair");
  Label3->SetBounds(112, 76, 204, 16);
  LbSpeedButton1 = new TLbSpeedButton(this);
  LbSpeedButton1->SetParent(Panel1);
  LbSpeedButton1->SetCaption("&OK");
  LbSpeedButton1->SetBounds(236, 124, 80, 30);
  LbSpeedButton1->OnClick = [this](TObject* s) { LbSpeedButton1Click(s); };
  OnActivate = [this](TObject* s) { FormActivate(s); };
  OnKeyDown = [this](TObject* s, uint16_t& k, TShiftState sh) { FormKeyDown(s, k, sh); };
}

void TF_SOBRE::FormActivate(TObject*) { SetCaption(EncryptIt("Decrypt", kAboutCaptionScrambled)); }

void TF_SOBRE::LbSpeedButton1Click(TObject*) { Close(); }

void TF_SOBRE::FormKeyDown(TObject*, uint16_t& Key, TShiftState) {
  if (Key == VK_ESCAPE) Close();
}

}  // namespace hair
