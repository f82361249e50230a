/*
 * Runs a numeric edit field with up-down arrows, a draggable gauge along its lower edge and a
 * button that opens a track bar while it is held. The number lives in the field's text: Value
 * parses it, and SetValue clamps, formats, writes it back and raises OnChange. Arrow steps, gauge
 * drags and track bar drags all end in SetValue, which also repaints the gauge and moves a visible
 * thumb. The pop-up goes through PopupPress, PopupShown, PopupDrag and PopupRelease in that order.
 * Typed text may lie outside the limits until DoExit brings it back.
 */
#include "app/controls/bmspinedit.h"

#include <algorithm>
#include <cmath>

#include "app/controls/kit_p.h"
#include "platform/core/sysutils.h"
#include "platform/graphics/text.h"
#include "platform/windowing/application.h"

namespace hair {

using kit::Store;

namespace {

// Posted to the edit after an arrow step: puts the up-down control back in
// the middle of its range, so it never stops at its own limits.
constexpr uint32_t CM_RESETUPDOWN = WM_USER + 0x153;
// A group of its own for the pop-up button while it is held down.
constexpr int32_t PopupGroup = 333553;

// Round half to even of a value that may lie far outside the pixel range
// (typed text is not clamped when the range is empty).
int64_t RoundPixels(double x) {
  // A NaN fails x > 0 and so takes the lower bound. Both bounds fit an int32_t, which lets callers
  // narrow the result after capping it.
  if (!std::isfinite(x)) return x > 0 ? 1'000'000'000 : -1'000'000'000;
  return Round(std::clamp(x, -1e9, 1e9));
}

// The arrow pictures of the pop-up button: a small black triangle pointing
// down or left on an olive background (the bottom-left pixel, so olive is
// transparent).
std::unique_ptr<TBitmap> DropGlyph(bool Left) {
  auto b = std::make_unique<TBitmap>(Left ? 5 : 7, Left ? 8 : 5, pf24bit);
  TCanvas* c = b->Canvas();
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(clOlive);
  c->FillRect(Rect(0, 0, b->Width(), b->Height()));
  for (int32_t y = 0; y < b->Height(); ++y)
    for (int32_t x = 0; x < b->Width(); ++x) {
      // Down: row r spans columns r .. 6 - r (r = 0..3). Left: the tip at
      // column 1 of row 3, column k spanning rows 4 - k .. 2 + k.
      const bool on = Left ? (x >= 1 && std::abs(y - 3) <= x - 1) : (y <= 3 && x >= y && x <= 6 - y);
      if (on) c->SetPixels(x, y, clBlack);
    }
  return b;
}

}  // namespace

// ---------------------------------------------------------------------------
// The pop-up button: a speed button whose press, drag and release drive the
// pop-up track bar.

class TBMSpinEdit::TPopupButton : public TSpeedButton {
 public:
  TPopupButton(TComponent* AOwner, TBMSpinEdit* Edit) : TSpeedButton(AOwner), fEdit(Edit) {}

 protected:
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override {
    TSpeedButton::MouseDown(Button, Shift, X, Y);
    // The base class has already handled the press here, so the button's own state is settled
    // before the pop-up opens.
    if (Button == mbLeft && Enabled()) fEdit->PopupPress(X, Y);
  }
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override {
    TSpeedButton::MouseMove(Shift, X, Y);
    // The pop-up follows the mouse through the button that was pressed, not through the track bar,
    // so X and Y are in the button's coordinates.
    if (fEdit->Form->Visible()) fEdit->PopupDrag(X, Y);
  }
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override {
    TSpeedButton::MouseUp(Button, Shift, X, Y);
    if (Button == mbLeft && fEdit->Form->Visible()) fEdit->PopupRelease();
  }

 private:
  TBMSpinEdit* fEdit;
};

// ---------------------------------------------------------------------------
// TBMAGauge

TBMAGauge::TBMAGauge(TComponent* AOwner, TBMSpinEdit* Edit) : TCustomControl(AOwner), FEdit(Edit) {
  SetControlStyle({csCaptureMouse, csOpaque});
}

void TBMAGauge::SetGuageBeginColor(TColor v) {
  if (Store(FGuageBeginColor, v)) Invalidate();
}

void TBMAGauge::SetGuageEndColor(TColor v) {
  if (Store(FGuageEndColor, v)) Invalidate();
}

// The centre counts only when it lies strictly between the gauge's limits; otherwise the bar is
// filled from the left edge.
void TBMAGauge::SetGaugeAroundCenter(double v) {
  FGaugeAroundCenter = v;
  Invalidate();
}

void TBMAGauge::Range(double& Lo, double& Hi) const {
  // Gauge limits that are both 0 mean "not set", and the edit's own limits are used. A gauge range
  // of 0 to 50 counts as set because one end is not 0.
  if (FEdit->FGaugeMinValue == 0 && FEdit->FGaugeMaxValue == 0) {
    Lo = FEdit->FMinValue;
    Hi = FEdit->FMaxValue;
  } else {
    Lo = FEdit->FGaugeMinValue;
    Hi = FEdit->FGaugeMaxValue;
  }
}

// The colour runs from the begin to the end colour in steps of 1/256. With limits 0 and 100, no
// centre and value 50, d is 50 * 256 / 100 + 1 = 129, so a channel going from 0 to 255 gets 128.
TColor TBMAGauge::BarColor(double Value) const {
  double lo = 0, hi = 0;
  Range(lo, hi);
  double span = hi - lo;
  if (span <= 0) span = 100;
  const double centre = FGaugeAroundCenter;
  // std::clamp needs its bounds in order, and the limits may be set in reverse, hence the min and
  // max.
  const double v = std::clamp(Value, std::min(lo, hi), std::max(lo, hi));
  int64_t d = 0;
  // With a centre, the distance is measured towards the end on the value's side, so the colour
  // deepens both ways. In -50 to 50 around 0, the values -25 and 25 both give d = 129.
  if (centre > lo && centre < hi)
    d = v > centre ? RoundPixels((v - centre) * 256 / (hi - centre) + 1)
                   : RoundPixels((centre - v) * 256 / (centre - lo) + 1);
  else
    d = RoundPixels((v - lo) * 256 / span + 1);
  const TColorRef b = ColorToRGB(FGuageBeginColor), e = ColorToRGB(FGuageEndColor);
  auto mix = [d](int32_t from, int32_t to) {
    const int64_t c = from + (static_cast<int64_t>(to - from) * d) / 256;
    // Reversed limits fall back to a span of 100 and can make d negative, so the channel is held
    // within 0 to 255 before it is narrowed.
    return static_cast<uint8_t>(std::clamp<int64_t>(c, 0, 255));
  };
  return static_cast<TColor>(
      RGB(mix(GetRValue(b), GetRValue(e)), mix(GetGValue(b), GetGValue(e)), mix(GetBValue(b), GetBValue(e))));
}

// A result of 1 tells Windows the background is done; Paint covers the whole client area itself.
void TBMAGauge::WMEraseBkgnd(TMessage& Message) { Message.Result = 1; }

void TBMAGauge::Paint() {
  const int32_t W = ClientWidth(), H = ClientHeight();
  if (W <= 0 || H <= 0) return;
  // Drawn off screen and copied, so the bar never flickers.
  TBitmap buffer(W, H, pf32bit);
  TCanvas* c = buffer.Canvas();
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(FEdit->Color());
  c->FillRect(Rect(0, 0, W, H));

  double lo = 0, hi = 0;
  Range(lo, hi);
  double span = hi - lo;
  if (span <= 0) span = 100;
  const double value = FEdit->Value();
  const int32_t w = W - 1;
  // The right edge of the fill, capped at the last column. With a client width of 101 and limits 0
  // to 100, value 50 gives 51, while 100 gives 101 and is cut to 100.
  const auto pos = static_cast<int32_t>(std::min<int64_t>(RoundPixels((value - lo) * w / span + 1), w));
  const double centre = FGaugeAroundCenter;
  const bool hasCentre = centre > lo && centre < hi;
  c->Brush()->SetColor(BarColor(value));
  if (!hasCentre) {
    // A value below the gauge's lower limit can make pos zero or negative, and then there is no
    // bar to fill.
    if (pos > 0) c->FillRect(Rect(0, 0, pos, H + 1));
  } else {
    const auto cx = static_cast<int32_t>(std::min<int64_t>(RoundPixels((centre - lo) * w / span + 1), w));
    // The bar spans from the centre to the value on either side. At the centre itself only the
    // marker line below is drawn.
    if (value != centre) c->FillRect(Rect(std::min(cx, pos), 0, std::max(cx, pos), H + 1));
    c->Pen()->SetStyle(psSolid);
    c->Pen()->SetWidth(1);
    c->Pen()->SetColor(clWindowFrame);
    c->MoveTo(cx, 0);
    c->LineTo(cx, H);
  }
  // The frame is drawn last so it lies over the ends of the bar and of the centre line.
  c->Brush()->SetColor(clBtnFace);
  c->FrameRect(Rect(0, 0, W, H));
  Canvas()->Draw(0, 0, &buffer);
}

void TBMAGauge::DragTo(int32_t X) {
  double lo = 0, hi = 0;
  Range(lo, hi);
  const double span = hi - lo;
  // A gauge two pixels wide or less has no track to map onto.
  if (span <= 0 || Width() - 2 <= 0) return;
  // X may lie outside the gauge during a captured drag; the result is not limited here but by the
  // Clamp in SetValue.
  double v = lo + span * X / (Width() - 2);
  // Steps are counted from 0, not from the lower limit: with an increment of 5, a raw 37 becomes 7
  // * 5 = 35.
  if (FIncrement > 0) v = FIncrement * static_cast<double>(RoundPixels(v / FIncrement));
  FEdit->SetValue(v);
}

void TBMAGauge::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TCustomControl::MouseDown(Button, Shift, X, Y);
  if (Button != mbLeft) return;
  // The capture keeps the moves coming when the mouse leaves the gauge, which is only a few pixels
  // high.
  SetMouseCapture(true);
  FDragging = true;
  DragTo(X);
  FEdit->FocusEdit();
  FEdit->SetSelLength(0);
}

void TBMAGauge::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  TCustomControl::MouseMove(Shift, X, Y);
  // Both conditions are needed: once the capture is lost, later moves must not change the value
  // even if no release was seen.
  if (FDragging && MouseCapture()) DragTo(X);
}

void TBMAGauge::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TCustomControl::MouseUp(Button, Shift, X, Y);
  if (Button != mbLeft || !FDragging) return;
  FDragging = false;
  // The release point counts as a last move, and only then is the capture given up and the text
  // selected again, which the press had cleared.
  DragTo(X);
  SetMouseCapture(false);
  FEdit->SelectAllUnlessPressed();
}

// ---------------------------------------------------------------------------
// TPopupForm

TPopupForm::TPopupForm(TComponent* AOwner) : TForm(AOwner) {
  SetBorderStyle(bsNone);
  SetFormStyle(fsStayOnTop);
  SetVisible(false);
}

void TPopupForm::CreateParams(TCreateParams& Params) {
  TForm::CreateParams(Params);
  Params.Style &= ~WS_CAPTION;
  // WS_EX_NOACTIVATE keeps the focus in the edit while the pop-up is open, and WS_EX_TOOLWINDOW
  // keeps it off the taskbar.
  Params.ExStyle |= WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_WINDOWEDGE | WS_EX_NOACTIVATE;
  Params.WndParent = GetDesktopWindow();
}

// ---------------------------------------------------------------------------
// TBMSpinEdit

TBMSpinEdit::TBMSpinEdit(TComponent* AOwner) : TCustomEdit(AOwner) {
  FPanel = new TPanel(this);
  FPanel->SetParent(this);
  FPanel->SetBevelOuter(bvNone);
  FPanel->SetColor(clBtnFace);
  FPanel->SetCaption("");

  FUpDown = new TUpDown(this);
  FUpDown->SetParent(FPanel);
  FUpDown->SetBounds(1, 1, 13, 17);
  // The up-down control's position carries no value; only the direction of the click is used.
  // Wrapping and the reset to 50 after a step keep it from sticking at an end.
  FUpDown->SetWrap(true);
  FUpDown->SetMin(0);
  FUpDown->SetMax(100);
  FUpDown->SetPosition(1);
  FUpDown->SetIncrement(1);
  FUpDown->OnClick = [this](TObject*, TUDBtnType Button) { Arrow(Button == btNext); };

  FSpeedButton = new TPopupButton(this, this);
  FSpeedButton->SetParent(FPanel);
  FSpeedButton->SetBounds(15, 1, 13, FSpeedButton->Height());
  FSpeedButton->SetNumGlyphs(1);

  ProgressBar = new TBMAGauge(this, this);
  ProgressBar->SetParent(this);

  Form = new TPopupForm(this);
  auto* framePanel = new TPanel(Form);
  framePanel->SetParent(Form);
  framePanel->SetBorderWidth(4);
  framePanel->SetAlign(alClient);
  framePanel->SetCaption("");
  TrackBar = new TTrackBar(Form);
  TrackBar->SetParent(framePanel);
  TrackBar->SetMin(0);
  // The track bar has a fixed scale of 0 to 1000; TrackPosition maps the edit's limits onto it.
  TrackBar->SetMax(1000);
  TrackBar->SetFrequency(50);
  TrackBar->SetTabStop(false);
  TrackBar->SetThumbLength(15);
  TrackBar->SetTickMarks(tmTopLeft);
  // The height has to be read before alClient is set below, as the alignment then fits the track
  // bar to its panel.
  FTrackBarHeight = TrackBar->Height() - 10;
  TrackBar->SetAlign(alClient);

  ApplyOrientation();
  SetCursor(crArrow);
  SetValue(0);
  FIncrement = 1;
  Layout();
}

TBMSpinEdit::~TBMSpinEdit() { Destroying(); }

// ---- Text

std::string TBMSpinEdit::FormatValue(double x) const {
  // A negative precision means general format with four significant digits, otherwise it is the
  // number of decimals. With precision 1 and unit "cm", 12.5 is shown as "12.5 cm", with the
  // decimal separator in use.
  std::string s = FPrecision < 0 ? FloatToStrF(x, ffGeneral, 4, 0) : FloatToStrF(x, ffFixed, 15, FPrecision);
  if (!FValueUnit.empty()) s += " " + FValueUnit;
  return s;
}

std::string TBMSpinEdit::StripUnit(const std::string& t) const {
  if (FValueUnit.empty()) return t;
  const int64_t p = Pos(FValueUnit, t);
  // Pos counts from 1, so the text before the unit has p - 1 characters. In "12 cm" the unit is at
  // 4, which leaves "12 " and, trimmed, "12".
  if (p >= 3) return Trim(t.substr(0, static_cast<size_t>(p - 1)));
  // Without the whole unit, the text up to the first blank is taken: "12 c", left after a
  // deletion, still reads as 12.
  const size_t blank = t.find(' ');
  if (blank != std::string::npos && blank > 0) return t.substr(0, blank);
  return t;
}

bool TBMSpinEdit::ParseText(const std::string& t, double& x) const {
  const std::string s = StripUnit(t);
  // Nothing but a unit, or a lone minus sign, is a number still being typed and reads as 0 rather
  // than as an error.
  if (s.empty() || s == "-") {
    x = 0;
    return true;
  }
  const char sep = DecimalSeparator();
  std::string n;
  n.reserve(s.size() + 2);
  for (char ch : s) {
    if (ch == ' ') continue;
    // Characters other than digits and the minus sign turn into the decimal separator, so both
    // "12.5" and "12,5" can be read whichever separator is in use.
    n += (std::isdigit(static_cast<unsigned char>(ch)) || ch == '-' || ch == sep) ? ch : sep;
  }
  // A multi-byte character became several separators above; the reading
  // below refuses such text as it would any other garbage.
  if (n.empty()) {
    x = 0;
    return true;
  }
  // A missing digit on either side of the separator is filled in: with a comma, ",5" becomes "0,5"
  // and "12," becomes "12,0".
  if (n.front() == sep) n.insert(n.begin(), '0');
  if (n.back() == sep) n += '0';
  return TryStrToFloat(n, x);
}

double TBMSpinEdit::Clamp(double x) const {
  // Equal limits mean there are no limits.
  if (FMinValue == FMaxValue) return x;
  if (x <= FMinValue) return FMinValue;
  if (x >= FMaxValue) return FMaxValue;
  return x;
}

// Reading can also write: empty or unreadable text is replaced by the minimum, which is then
// returned. A typed value beyond the limits is returned as it stands.
double TBMSpinEdit::Value() {
  double x = 0;
  if (Text().empty() || !ParseText(Text(), x)) {
    SetText(FormatValue(FMinValue));
    return FMinValue;
  }
  return x;
}

void TBMSpinEdit::SetValue(double v) {
  const double old = Value();
  // The text is rewritten even when the value is the same, which brings it back to the set format
  // and limits. The old value has to be read first, as the text is its only store.
  SetText(FormatValue(Clamp(v)));
  if (v == old) return;
  ProgressBar->Invalidate();
  if (Form->Visible()) TrackBar->SetPosition(TrackPosition());
  if (!ComponentState().Contains(csLoading) && OnChange) OnChange(this);
}

// Shows a value in the current format without clamping it or raising OnChange here, for changes of
// unit or precision.
void TBMSpinEdit::Rewrite(double v) { SetText(FormatValue(v)); }

void TBMSpinEdit::Change() {
  // SetText below can come back into this method; the flag stops it from rewriting its own text
  // again.
  if (!FRewriting && !FValueUnit.empty()) {
    const std::string s = StripUnit(Text());
    // Text that ends in something other than a digit, such as "12,", is left alone so that typing
    // can go on.
    if (!s.empty() && std::isdigit(static_cast<unsigned char>(s.back()))) {
      const std::string t = FormatValue(Value());
      if (t != Text()) {
        // The unit comes back; the caret stays where it was.
        const int32_t caret = SelStart();
        FRewriting = true;
        try {
          SetText(t);
        } catch (...) {
          // Without this a failed SetText would leave the flag set, and the unit would no longer
          // come back after later edits.
          FRewriting = false;
          throw;
        }
        FRewriting = false;
        SetSelStart(caret);
      }
    }
  }
  if (ProgressBar != nullptr) ProgressBar->Invalidate();
  if (!ComponentState().Contains(csLoading)) TCustomEdit::Change();
}

// ---- Properties

void TBMSpinEdit::SetMinValue(double v) {
  if (!Store(FMinValue, v)) return;
  // The new limit is already stored, so a value below it moves up to it. SetMaxValue mirrors this
  // from above.
  SetValue(std::max(Value(), FMinValue));
  ProgressBar->Invalidate();
}

void TBMSpinEdit::SetMaxValue(double v) {
  if (!Store(FMaxValue, v)) return;
  SetValue(std::min(Value(), FMaxValue));
  ProgressBar->Invalidate();
}

void TBMSpinEdit::SetGaugeMinValue(double v) {
  if (Store(FGaugeMinValue, v)) ProgressBar->Invalidate();
}

void TBMSpinEdit::SetGaugeMaxValue(double v) {
  if (Store(FGaugeMaxValue, v)) ProgressBar->Invalidate();
}

// Increment, centre and both colours belong to the gauge and are only passed through here. The
// increment also sets the steps of the pop-up track bar.
double TBMSpinEdit::IncrementGauge() const { return ProgressBar->Increment(); }
void TBMSpinEdit::SetIncrementGauge(double v) { ProgressBar->SetIncrement(v); }
double TBMSpinEdit::GaugeAroundCenter() const { return ProgressBar->GaugeAroundCenter(); }
void TBMSpinEdit::SetGaugeAroundCenter(double v) { ProgressBar->SetGaugeAroundCenter(v); }
TColor TBMSpinEdit::GuageBeginColor() const { return ProgressBar->GuageBeginColor(); }
void TBMSpinEdit::SetGuageBeginColor(TColor v) { ProgressBar->SetGuageBeginColor(v); }
TColor TBMSpinEdit::GuageEndColor() const { return ProgressBar->GuageEndColor(); }
void TBMSpinEdit::SetGuageEndColor(TColor v) { ProgressBar->SetGuageEndColor(v); }

void TBMSpinEdit::SetValueUnit(const std::string& v) {
  // The value is read with the old unit, then shown with the new one.
  const double x = Value();
  FValueUnit = v;
  Rewrite(x);
}

void TBMSpinEdit::SetPrecision(int32_t v) {
  // Negative values all become -1, the general format, and values above 5 become 6.
  if (v < 0) v = -1;
  if (v > 5) v = 6;
  if (v == FPrecision) return;
  // The value passes through the text, so decimals dropped here are gone for good: 12.34 at
  // precision 1 becomes 12.3, and going back to 2 shows 12.30.
  const double x = Value();
  FPrecision = v;
  Rewrite(x);
}

void TBMSpinEdit::SetGuageHeight(int32_t v) {
  if (!Store(FGuageHeight, v)) return;
  Layout();
}

void TBMSpinEdit::SetTrackBarOrientation(TTrackBarOrientation v) {
  if (!Store(FTrackBarOrientation, v)) return;
  ApplyOrientation();
}

// This is the length of the pop-up along its sliding direction. An existing pop-up takes it over
// at the next PopupPress or change of orientation.
void TBMSpinEdit::SetTrackBarWidth(int32_t v) { FTrackBarWidth = std::clamp(v, 50, 300); }

void TBMSpinEdit::SetTrackBarEnabled(bool v) {
  if (!Store(FTrackBarEnabled, v)) return;
  FSpeedButton->SetVisible(v);
  Layout();
  Invalidate();
}

// ---- Layout

int32_t TBMSpinEdit::MinHeight() {
  // The bitmap supplies a canvas for measuring fonts, so the control needs no window of its own
  // yet.
  TBitmap probe(1, 1, pf24bit);
  TCanvas* c = probe.Canvas();
  TTextMetric sys, own;
  TFont systemFont;
  c->SetFont(&systemFont);
  c->GetTextMetrics(sys);
  c->SetFont(Font());
  c->GetTextMetrics(own);
  // With both fonts 16 high, a border of 1 and a gauge height of 8, this gives 4 + 16 + 4 + 8 + 3
  // = 35.
  return std::min(sys.tmHeight, own.tmHeight) / 4 + own.tmHeight + 4 * GetSystemMetrics(SM_CYBORDER) + FGuageHeight + 3;
}

void TBMSpinEdit::Layout() {
  // Sizing can happen while the constructor is still running. The gauge is created after the panel
  // and both buttons, so once it exists they can be used below.
  if (FPanel == nullptr || ProgressBar == nullptr) return;
  const int32_t W = Width(), H = Height();
  const int32_t s = FSpeedButton->Visible() ? FSpeedButton->Width() : 0;
  const int32_t ud = FUpDown->Width();
  // The panel sits at the right edge, narrower when the pop-up button is hidden. At width 120 with
  // two buttons of 13, it starts at 120 - 13 - 13 - 7 = 87 and is 29 wide.
  FPanel->SetBounds(W - ud - s - 7, 0, s + ud + 3, H - FGuageHeight - 4);
  FUpDown->SetHeight(FPanel->Height() - 2);
  FSpeedButton->SetHeight(FPanel->Height() - 2);
  ProgressBar->SetBounds(0, H - FGuageHeight - 5, W - 4, FGuageHeight + 2);
  // The message needs a window, which is why CreateWnd runs the layout again once there is one.
  if (HandleAllocated()) {
    TRect r = Rect(0, 0, ClientWidth(), ClientHeight() + 1);
    Perform(EM_SETRECTNP, 0, reinterpret_cast<LPARAM>(&r));
  }
}

void TBMSpinEdit::CreateParams(TCreateParams& Params) {
  TCustomEdit::CreateParams(Params);
  // Keeps the edit's own drawing from painting over the panel and the gauge, which are its child
  // windows.
  Params.Style |= WS_CLIPCHILDREN;
}

void TBMSpinEdit::CreateWnd() {
  TCustomEdit::CreateWnd();
  // The text field is made last; the buttons and the gauge stay above it.
  FPanel->BringToFront();
  ProgressBar->BringToFront();
  Layout();
}

void TBMSpinEdit::WMSize(TMessage& Message) {
  TCustomEdit::WMSize(Message);
  const int32_t m = MinHeight();
  if (Height() < m) {
    // The new height brings another size message, and that one does the layout, so this one stops
    // here.
    SetHeight(m);
    return;
  }
  Layout();
}

void TBMSpinEdit::ApplyOrientation() {
  TrackBar->SetOrientation(FTrackBarOrientation);
  const bool vertical = FTrackBarOrientation == trVertical;
  auto glyph = DropGlyph(vertical);
  FSpeedButton->SetGlyph(glyph.get());
  FSpeedButton->SetNumGlyphs(1);
  // The stored width is the length along the slide, so a vertical track bar swaps the two
  // measures.
  if (vertical)
    Form->SetBounds(Form->Left(), Form->Top(), FTrackBarHeight, FTrackBarWidth);
  else
    Form->SetBounds(Form->Left(), Form->Top(), FTrackBarWidth, FTrackBarHeight);
}

// ---- Keys, focus, clipboard

void TBMSpinEdit::FocusEdit() {
  if (!Focused() && CanFocus()) SetFocus();
}

void TBMSpinEdit::SelectAllUnlessPressed() {
  // While the left button is held on the edit, selecting everything would destroy the caret or
  // selection the user is making.
  if (AutoSelect() && !ControlState().Contains(csLButtonDown)) SelectAll();
}

void TBMSpinEdit::Arrow(bool Up) {
  FocusEdit();
  const double v = Value();
  double n = 0;
  // A step that would reach or pass a limit lands on it: with a maximum of 100 and an increment of
  // 3, 96 goes to 99 and 98 goes to 100.
  if (Up)
    n = v < FMaxValue - FIncrement ? v + FIncrement : FMaxValue;
  else
    n = v <= FMinValue + FIncrement ? FMinValue : v - FIncrement;
  SetValue(n);
  // Posted rather than done at once, so the up-down control finishes handling its click before its
  // position is reset.
  if (HandleAllocated())
    PostMessage(Handle(), CM_RESETUPDOWN, 0, 0);
  else
    FUpDown->SetPosition(50);
  SelectAllUnlessPressed();
  ProgressBar->Invalidate();
}

void TBMSpinEdit::StepUp() { Arrow(true); }
void TBMSpinEdit::StepDown() { Arrow(false); }

void TBMSpinEdit::KeyDown(uint16_t& Key, TShiftState Shift) {
  if (Key == VK_UP || Key == VK_DOWN) {
    Arrow(Key == VK_UP);
    // Clearing the key marks it as used, so the edit does not also move its caret.
    Key = 0;
    return;
  }
  TCustomEdit::KeyDown(Key, Shift);
}

void TBMSpinEdit::Dispatch(TMessage& Message) {
  if (Message.Msg == CM_RESETUPDOWN) {
    FUpDown->SetPosition(50);
    return;
  }
  TCustomEdit::Dispatch(Message);
}

void TBMSpinEdit::WndProc(TMessage& Message) {
  // Pasting and cutting only where the editor is enabled and writable.
  if ((Message.Msg == WM_PASTE || Message.Msg == WM_CUT) && (!FEditorEnabled || ReadOnly())) return;
  TCustomEdit::WndProc(Message);
}

void TBMSpinEdit::DoEnter() {
  // The edit's own entry selects everything; here a press on the edit keeps
  // the caret where the user clicked.
  const bool autoSelect = AutoSelect();
  SetAutoSelect(false);
  TCustomEdit::DoEnter();
  // AutoSelect must be restored before the next call, which depends on it.
  SetAutoSelect(autoSelect);
  SelectAllUnlessPressed();
}

void TBMSpinEdit::DoExit() {
  const double v = Value();
  // Limits are applied to typed text only now, because a number may be out of range halfway: with
  // a minimum of 10, typing 50 passes through 5.
  if (Clamp(v) != v) SetValue(v);
  TCustomEdit::DoExit();
}

// ---- The pop-up track bar

int32_t TBMSpinEdit::TrackPosition() {
  double span = FMaxValue - FMinValue;
  if (span <= 0) span = 100;
  const auto p = static_cast<int32_t>(std::min<int64_t>(RoundPixels((Value() - FMinValue) * 1000 / span), 1000));
  // A vertical track bar counts from the top, so the position is turned round to put the maximum
  // there. For limits 0 to 200, value 50 gives 250 horizontally and 750 vertically.
  return FTrackBarOrientation == trVertical ? 1000 - p : p;
}

void TBMSpinEdit::PopupPress(int32_t X, int32_t Y) {
  MoveFormToPoint = FSpeedButton->ClientToScreen(Point(X, Y));
  const TPoint corner = FSpeedButton->ClientToScreen(
      Point(FTrackBarOrientation == trVertical ? FSpeedButton->Width() : 0, FSpeedButton->Height()));
  // The thumb has to be in place before PopupShown measures it.
  TrackBar->SetPosition(TrackPosition());
  if (FTrackBarOrientation == trVertical)
    Form->SetBounds(corner.X, corner.Y, FTrackBarHeight, FTrackBarWidth);
  else
    Form->SetBounds(corner.X, corner.Y, FTrackBarWidth, FTrackBarHeight);
  FocusEdit();
  SetSelLength(0);
  Form->SetVisible(true);
  PopupShown();
}

void TBMSpinEdit::PopupShown() {
  // The thumb comes under the point where the button was pressed.
  const TRect thumb = TrackBar->ThumbRect();
  const TPoint centre = TrackBar->ClientToScreen(Point((thumb.Left + thumb.Right) / 2, (thumb.Top + thumb.Bottom) / 2));
  // Only the sliding direction is shifted; across it, the pop-up stays at the button's corner.
  if (FTrackBarOrientation == trVertical)
    Form->SetTop(Form->Top() + MoveFormToPoint.Y - centre.Y - 4);
  else
    Form->SetLeft(Form->Left() + MoveFormToPoint.X - centre.X - 4);
  // A speed button can stay down only as a member of a group, so the group comes before SetDown.
  FSpeedButton->SetGroupIndex(PopupGroup);
  FSpeedButton->SetDown(true);
}

void TBMSpinEdit::PopupDrag(int32_t X, int32_t Y) {
  const TPoint p = FSpeedButton->ClientToScreen(Point(X, Y));
  const TRect ch = TrackBar->ChannelRect();
  const TRect th = TrackBar->ThumbRect();
  const TPoint chTL = TrackBar->ClientToScreen(Point(ch.Left, ch.Top));
  const TPoint chBR = TrackBar->ClientToScreen(Point(ch.Right, ch.Bottom));
  const bool vertical = FTrackBarOrientation == trVertical;
  // The distance the thumb can travel is the channel less the thumb itself.
  const int32_t L = vertical ? (ch.Height() - th.Height()) : (ch.Width() - th.Width());
  // A channel no longer than the thumb has nothing to slide along.
  if (L <= 0) return;
  // Vertical offsets count up from the channel's bottom, horizontal ones from its left less a
  // thumb's width. With a channel of 200, a thumb of 10 and the mouse 105 from the left, o is 95
  // of 190, the middle of the range.
  const int32_t o = std::clamp(vertical ? chBR.Y - p.Y : p.X - chTL.X - th.Width(), 0, L);
  double v = FMinValue + (FMaxValue - FMinValue) * o / L;
  const double inc = IncrementGauge();
  if (inc > 0) v = inc * static_cast<double>(RoundPixels(v / inc));
  SetValue(v);
  // Puts the thumb on the stepped and clamped value, also when SetValue found no change and
  // returned early.
  TrackBar->SetPosition(TrackPosition());
}

void TBMSpinEdit::CMShowingChanged(TMessage& M) {
  TCustomEdit::CMShowingChanged(M);
  // The pop-up is a window of the desktop and would stay on screen when the edit is hidden, so it
  // is closed here.
  if (M.WParam == 0 && Form != nullptr && Form->Visible()) PopupRelease();
}

void TBMSpinEdit::PopupRelease() {
  Form->SetVisible(false);
  // The only button of a group can come up only if all may be up, so this precedes SetDown, and
  // the group is dropped after it.
  FSpeedButton->SetAllowAllUp(true);
  FSpeedButton->SetDown(false);
  FSpeedButton->SetGroupIndex(0);
  FSpeedButton->SetAllowAllUp(false);
  FSpeedButton->SetEnabled(false);
  FSpeedButton->SetEnabled(true);
  SelectAllUnlessPressed();
}

}  // namespace hair
