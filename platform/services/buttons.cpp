/*
 * Lays out and draws a glyph with its caption, and runs the two kinds of button built on that.
 * TButtonGlyph holds the picture and its layout settings, repaints its owner when a setter is
 * called, and draws by measuring first, then placing glyph and caption. TBitBtn picks a cell and
 * hands over the rest. TSpeedButton adds mouse tracking and groups: fDown is the lasting state,
 * fState the look during and after a press, and Paint reads both. Group members share no object;
 * they agree through a CM_BUTTONPRESSED message broadcast by their parent.
 */
#include "platform/services/buttons.h"

#include <algorithm>

#include "platform/graphics/blit.h"
#include "platform/windowing/controlsupport.h"

namespace plat {

namespace {

uint32_t Rgb(TColor c) { return ColorToRGB(c) & 0x00FFFFFFu; }

// A missing or empty glyph gives 0, which callers take as nothing to draw. A strip 64 wide with 4
// cells gives 16; a remainder is dropped, leaving the rightmost columns unused.
int32_t CellWidth(TBitmap* Glyph, int32_t NumGlyphs) {
  if (Glyph == nullptr || Glyph->Empty()) return 0;
  return Glyph->Width() / std::max(1, NumGlyphs);
}

}  // namespace

void DrawButtonGlyph(TCanvas* Canvas, TBitmap* Glyph, int32_t NumGlyphs, int32_t Cell, int32_t X, int32_t Y,
                     bool Enabled) {
  if (Canvas == nullptr || Glyph == nullptr || Glyph->Empty()) return;
  NumGlyphs = std::max(1, NumGlyphs);
  const int32_t w = CellWidth(Glyph, NumGlyphs), h = Glyph->Height();
  if (w <= 0) return;
  // A cell beyond the strip falls back to the last one, so the reads below stay inside the bitmap.
  Cell = std::clamp(Cell, 0, NumGlyphs - 1);
  TCanvas* src = Glyph->Canvas();
  // The key comes from the first cell's bottom-left pixel and serves all cells, so the others need
  // the same background colour.
  const uint32_t key = Rgb(src->Pixels(0, h - 1));
  const bool emboss = !Enabled && NumGlyphs < 2;
  const int32_t x0 = Cell * w;
  if (!emboss) {
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        const TColor c = src->Pixels(x0 + x, y);
        if (Rgb(c) != key) Canvas->SetPixels(X + x, Y + y, c);
      }
    return;
  }
  // Embossing needs only a yes or no per pixel: dark pixels form the shape, while light ones are
  // left out along with the background.
  DrawEmbossed(Canvas, X, Y, w, h, [&](int32_t x, int32_t y) {
    const uint32_t c = Rgb(src->Pixels(x0 + x, y));
    return c != key && IsDarkColor(c);
  });
}

void LayoutButtonFace(TCanvas* Canvas, const TRect& Client, const std::string& Caption, int32_t GlyphWidth,
                      int32_t GlyphHeight, TButtonLayout Layout, int32_t Margin, int32_t Spacing, TPoint& GlyphPos,
                      TRect& TextRect) {
  TRect calc = Rect(0, 0, Client.Width(), 0);
  TSize text{0, 0};
  if (!Caption.empty()) {
    // DT_CALCRECT only measures: it writes the text size into calc and draws nothing, so the
    // canvas must already have the font used for drawing.
    Canvas->DrawText(Caption, calc, DT_SINGLELINE | DT_CALCRECT);
    text = TSize{calc.Width(), calc.Height()};
  }
  const bool horizontal = Layout == blGlyphLeft || Layout == blGlyphRight;
  // The gap separates two things; with glyph or text missing it would push the other off centre.
  if (GlyphWidth == 0 || text.cx == 0) Spacing = 0;
  const int32_t total = horizontal ? GlyphWidth + Spacing + text.cx : GlyphHeight + Spacing + text.cy;
  const int32_t avail = horizontal ? Client.Width() : Client.Height();
  // A negative margin centres the pair. In a face 100 wide, glyph 16, spacing 4 and text 40 total
  // 60, so m is 20: with blGlyphLeft the glyph starts at 20 and the text at 40. For the right and
  // bottom layouts m counts from the far edge.
  const int32_t m = Margin < 0 ? (avail - total) / 2 : Margin;
  const int32_t cx = Client.Left + (Client.Width() - GlyphWidth) / 2;
  const int32_t cy = Client.Top + (Client.Height() - GlyphHeight) / 2;
  const int32_t tx = Client.Left + (Client.Width() - text.cx) / 2;
  const int32_t ty = Client.Top + (Client.Height() - text.cy) / 2;
  switch (Layout) {
    case blGlyphLeft:
      GlyphPos = Point(Client.Left + m, cy);
      TextRect = Bounds(GlyphPos.X + GlyphWidth + Spacing, ty, text.cx, text.cy);
      break;
    case blGlyphRight:
      GlyphPos = Point(Client.Right - m - GlyphWidth, cy);
      TextRect = Bounds(GlyphPos.X - Spacing - text.cx, ty, text.cx, text.cy);
      break;
    case blGlyphTop:
      GlyphPos = Point(cx, Client.Top + m);
      TextRect = Bounds(tx, GlyphPos.Y + GlyphHeight + Spacing, text.cx, text.cy);
      break;
    case blGlyphBottom:
      GlyphPos = Point(cx, Client.Bottom - m - GlyphHeight);
      TextRect = Bounds(tx, GlyphPos.Y - Spacing - text.cy, text.cx, text.cy);
      break;
  }
}

// ---------------------------------------------------------------------------
// TButtonGlyph

TButtonGlyph::TButtonGlyph(TControl* Owner) : fOwner(Owner), fGlyph(std::make_unique<TBitmap>()) {}

void TButtonGlyph::SetGlyph(TBitmap* v) {
  if (v == nullptr)
    fGlyph = std::make_unique<TBitmap>();
  else
    fGlyph->Assign(v);
  // A 64 by 16 strip is taken as 4 cells. If the width is no whole multiple of the height, or
  // gives more than 4, the earlier count stays. A count that differs from this guess must
  // therefore be set after the glyph.
  if (!fGlyph->Empty() && fGlyph->Height() > 0 && fGlyph->Width() % fGlyph->Height() == 0) {
    const int32_t n = fGlyph->Width() / fGlyph->Height();
    if (n >= 1 && n <= 4) fNumGlyphs = n;
  }
  fOwner->Invalidate();
}

void TButtonGlyph::SetNumGlyphs(int32_t v) {
  fNumGlyphs = std::clamp(v, 1, 4);
  fOwner->Invalidate();
}

void TButtonGlyph::SetLayout(TButtonLayout v) {
  fLayout = v;
  fOwner->Invalidate();
}

// All negative margins become -1, the value for centring.
void TButtonGlyph::SetMargin(int32_t v) {
  fMargin = std::max(v, -1);
  fOwner->Invalidate();
}

void TButtonGlyph::SetSpacing(int32_t v) {
  fSpacing = v;
  fOwner->Invalidate();
}

void TButtonGlyph::Draw(TCanvas* C, const TRect& R, const std::string& Caption, int32_t Cell, bool Enabled,
                        bool Emboss) {
  C->Brush()->SetStyle(bsClear);
  // Without a usable glyph both sizes are 0, so the layout places the caption alone.
  const int32_t gw = CellWidth(fGlyph.get(), fNumGlyphs), gh = gw > 0 ? fGlyph->Height() : 0;
  TPoint gp;
  TRect tr;
  LayoutButtonFace(C, R, Caption, gw, gh, fLayout, fMargin, fSpacing, gp, tr);
  if (gw > 0) DrawButtonGlyph(C, fGlyph.get(), fNumGlyphs, Cell, gp.X, gp.Y, Enabled);
  if (Caption.empty()) return;
  // Grey text is drawn as if enabled, with the colour set here; the last argument below is false
  // only for a disabled, embossed caption.
  if (!Enabled && !Emboss) C->Font()->SetColor(clGrayText);
  DrawControlText(C, Caption, tr, DT_SINGLELINE | DT_CENTER | DT_VCENTER, Enabled || !Emboss);
}

// ---------------------------------------------------------------------------
// TBitBtn

TBitBtn::TBitBtn(TComponent* AOwner) : TButton(AOwner), fFace(this) {}

TBitBtn::~TBitBtn() = default;

void TBitBtn::DrawFace(TCanvas* C, const TRect& R, bool Pushed) {
  TRect r = R;
  if (Pushed) Offset(r, 1, 1);
  C->SetFont(Font());
  int32_t cell = 0;
  // The pushed cell is tested last and so wins over the disabled one. Strips too short for either
  // keep cell 0.
  if (!Enabled() && NumGlyphs() > 1) cell = 1;
  if (Pushed && NumGlyphs() > 2) cell = 2;
  fFace.Draw(C, r, Caption(), cell, Enabled(), true);
}

// ---------------------------------------------------------------------------
// TSpeedButton

TSpeedButton::TSpeedButton(TComponent* AOwner) : TGraphicControl(AOwner), fFace(this) {
  SetControlStyle({csCaptureMouse, csDoubleClicks});
  fWidth = 23;
  fHeight = 22;
  fParentFont = true;
  fParentColor = true;
  fColor = clBtnFace;
  EnsureKeyRouting();
}

TSpeedButton::~TSpeedButton() = default;

void TSpeedButton::SetGroupIndex(int32_t v) {
  if (v == fGroupIndex) return;
  // Joining a group while down releases the member that was down there.
  fGroupIndex = v;
  UpdateExclusive();
}

void TSpeedButton::SetDown(bool v) {
  // The order matters: an ungrouped button is forced up first, and a held one then refuses release
  // unless fAllowAllUp is set. Other members are told only when this one goes down.
  if (fGroupIndex == 0) v = false;
  if (v == fDown) return;
  if (fDown && !fAllowAllUp) return;
  fDown = v;
  fState = v ? bsExclusive : bsUp;
  Invalidate();
  if (v) UpdateExclusive();
}

void TSpeedButton::SetAllowAllUp(bool v) {
  if (v == fAllowAllUp) return;
  fAllowAllUp = v;
  UpdateExclusive();
}

void TSpeedButton::SetFlat(bool v) {
  fFlat = v;
  Invalidate();
}

void SetSeeThrough(TControl* Button, bool SeeThrough) {
  TControlStyle s = Button->ControlStyle();
  if (SeeThrough)
    s.Exclude(csOpaque);
  else
    s.Include(csOpaque);
  Button->SetControlStyle(s);
  Button->Invalidate();
}

void TSpeedButton::SetTransparent(bool v) {
  fTransparent = v;
  SetSeeThrough(this, v);
}

// The parent's broadcast can come back to this button too, so CMButtonPressed skips its own
// sender.
void TSpeedButton::UpdateExclusive() {
  if (fGroupIndex == 0 || Parent() == nullptr) return;
  TMessage m;
  m.Msg = CM_BUTTONPRESSED;
  m.WParam = static_cast<WPARAM>(fGroupIndex);
  m.LParam = reinterpret_cast<LPARAM>(this);
  Parent()->Broadcast(m);
}

void TSpeedButton::CMButtonPressed(TMessage& M) {
  auto* sender = reinterpret_cast<TSpeedButton*>(M.LParam);
  if (static_cast<int32_t>(M.WParam) != fGroupIndex || sender == this || sender == nullptr) return;
  // fDown is cleared directly because SetDown would refuse without fAllowAllUp. The flag below is
  // also copied directly, since its setter would broadcast again.
  if (sender->fDown && fDown) {
    fDown = false;
    fState = bsUp;
    Invalidate();
  }
  fAllowAllUp = sender->fAllowAllUp;
}

void TSpeedButton::Click() { TGraphicControl::Click(); }

void TSpeedButton::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TGraphicControl::MouseDown(Button, Shift, X, Y);
  if (Button != mbLeft || !Enabled()) return;
  // A button already held keeps its bsExclusive look during the press, but is tracked all the
  // same.
  if (!fDown) {
    fState = bsDown;
    Invalidate();
  }
  fDragging = true;
}

void TSpeedButton::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  TGraphicControl::MouseMove(Shift, X, Y);
  if (!fDragging) return;
  const bool inside = X >= 0 && Y >= 0 && X < Width() && Y < Height();
  // Dragging off the button shows it up again and dragging back shows it pressed; a held one does
  // not change.
  const TButtonState s = fDown ? bsExclusive : inside ? bsDown : bsUp;
  if (s != fState) {
    fState = s;
    Invalidate();
  }
}

void TSpeedButton::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TGraphicControl::MouseUp(Button, Shift, X, Y);
  if (Button != mbLeft || !fDragging) return;
  fDragging = false;
  const bool click = X >= 0 && Y >= 0 && X < Width() && Y < Height();
  if (fGroupIndex == 0) {
    fState = bsUp;
    Invalidate();
  } else if (click) {
    // Clicking the held member of a group without fAllowAllUp leaves it down, as SetDown refuses,
    // yet Click still runs below.
    SetDown(!fDown);
    if (fDown) Invalidate();
  } else {
    if (fDown) fState = bsExclusive;
    Invalidate();
  }
  // A grouped button that did not go down looks up again.
  if (fGroupIndex != 0 && !fDown && fState != bsUp) {
    fState = bsUp;
    Invalidate();
  }
  // Click comes last so that its handler sees the final Down and State.
  if (click) Click();
}

void TSpeedButton::CMMouseEnter(TMessage& M) {
  TGraphicControl::CMMouseEnter(M);
  fMouseInControl = true;
  // Only a flat, enabled button changes its look with the pointer, so others skip the repaint.
  if (fFlat && Enabled()) Invalidate();
}

void TSpeedButton::CMMouseLeave(TMessage& M) {
  TGraphicControl::CMMouseLeave(M);
  fMouseInControl = false;
  if (fFlat && Enabled()) Invalidate();
}

void TSpeedButton::CMEnabledChanged(TMessage& M) {
  TGraphicControl::CMEnabledChanged(M);
  Invalidate();
}

void TSpeedButton::CMTextChanged(TMessage& M) {
  (void)M;
  Invalidate();
}

void TSpeedButton::CMDialogChar(TMessage& M) {
  if (IsAccel(static_cast<char32_t>(M.WParam), Caption()) && Enabled() && Visible() && Parent() != nullptr &&
      Parent()->IsShowing()) {
    Click();
    M.Result = 1;
  }
}

void TSpeedButton::Paint() {
  TCanvas* C = Canvas();
  const TRect client = Rect(0, 0, Width(), Height());
  const bool pushed = fState == bsDown || fState == bsExclusive || fDown;
  // A transparent button still gets its background while it is framed and not pushed; a flat or
  // pushed one lets the parent show through.
  if (!fTransparent || (!fFlat && !pushed)) {
    C->Brush()->SetStyle(bsSolid);
    C->Brush()->SetColor(Color());
    C->FillRect(client);
  }
  TRect face = client;
  if (!fFlat) {
    // DFCS_ADJUSTRECT shrinks face to the inside of the frame, so the lighter fill below leaves
    // the border intact.
    DrawFrameControl(C, face, DFC_BUTTON, DFCS_BUTTONPUSH | (pushed ? DFCS_PUSHED : 0u) | DFCS_ADJUSTRECT);
  } else if (pushed || (fMouseInControl && Enabled())) {
    DrawEdge(C, face, pushed ? BDR_SUNKENOUTER : BDR_RAISEDINNER, BF_RECT | BF_ADJUST);
  }
  if (fDown && fState == bsExclusive) {
    // A button held down shows a lighter face.
    C->Brush()->SetStyle(bsSolid);
    C->Brush()->SetColor(cl3DLight);
    C->FillRect(face);
  }
  TRect r = client;
  if (pushed) Offset(r, 1, 1);
  C->SetFont(Font());
  const int32_t n = NumGlyphs();
  int32_t cell = 0;
  if (!Enabled() && n > 1) cell = 1;
  // Later tests override earlier ones. A held button with 3 cells shows cell 0, or 1 when
  // disabled, because only a fourth cell pictures that state.
  if (fState == bsDown && n > 2) cell = 2;
  if (fState == bsExclusive && n > 3) cell = 3;
  fFace.Draw(C, r, Caption(), cell, Enabled(), false);
}

}  // namespace plat
