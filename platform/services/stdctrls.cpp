#include "platform/services/stdctrls.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <algorithm>

#include "platform/core/exceptions.h"
#include "platform/core/sysutils.h"
#include "platform/graphics/blit.h"
#include "platform/windowing/application.h"
#include "platform/windowing/controlsupport.h"
#include "platform/windowing/qtwindows.h"
#include "platform/windowing/qtkeys.h"

namespace plat {

// ---------------------------------------------------------------------------
// Shared helpers

namespace {

char32_t LowerAscii(char32_t c) { return (c >= U'A' && c <= U'Z') ? c + 32 : c; }

// The code point starting at s[i]; i moves past it.
char32_t NextCodePoint(const std::string& s, size_t& i) {
  const auto b = static_cast<unsigned char>(s[i]);
  int n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
  if (i + static_cast<size_t>(n) > s.size()) n = 1;
  char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
  for (int k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + static_cast<size_t>(k)]) & 0x3F);
  i += static_cast<size_t>(n);
  return c;
}

QFont QtFontOf(const TFont* f) {
  QFont q(QString::fromStdString(f->Name()));
  const int32_t h = f->Height();
  q.setPixelSize(std::max(1, h < 0 ? -h : (h > 0 ? h * 3 / 4 : 11)));
  q.setBold(f->Style().Contains(fsBold));
  q.setItalic(f->Style().Contains(fsItalic));
  q.setUnderline(f->Style().Contains(fsUnderline));
  q.setStrikeOut(f->Style().Contains(fsStrikeOut));
  return q;
}

QColor QtColorOf(TColor c) {
  const TColorRef r = ColorToRGB(c);
  return QColor(GetRValue(r), GetGValue(r), GetBValue(r));
}

// Code points <-> UTF-16 positions of a QString.
int CpToU16(const QString& s, int cp) {
  int i = 0;
  for (int n = 0; n < cp && i < s.size(); ++n) i += (s[i].isHighSurrogate() && i + 1 < s.size()) ? 2 : 1;
  return i;
}
int U16ToCp(const QString& s, int u) {
  int n = 0;
  for (int i = 0; i < u && i < s.size(); ++n) i += (s[i].isHighSurrogate() && i + 1 < s.size()) ? 2 : 1;
  return n;
}

void SetBrush(TCanvas* C, TColor Color) {
  C->Brush()->SetStyle(bsSolid);
  C->Brush()->SetColor(Color);
}

int32_t LineHeightOf(TCanvas* C) { return std::max(1, C->TextHeight("Wg")); }

// The line height of a control's font, measured on a scratch canvas.
int32_t FontLineHeight(const TFont* F) {
  TBitmap b(1, 1);
  TCanvas* c = b.Canvas();
  c->SetFont(const_cast<TFont*>(F));
  return LineHeightOf(c);
}

}  // namespace

void DrawControlText(TCanvas* C, const std::string& Text, TRect R, uint32_t Format, bool Enabled) {
  if (!Enabled) {
    TRect rr = R;
    ctrls::Offset(rr, 1, 1);
    C->Font()->SetColor(clBtnHighlight);
    C->DrawText(Text, rr, Format);
    C->Font()->SetColor(clBtnShadow);
  }
  C->DrawText(Text, R, Format);
}

bool IsAccel(char32_t Key, const std::string& Text) {
  for (size_t i = 0; i < Text.size();) {
    if (Text[i] != '&') {
      NextCodePoint(Text, i);
      continue;
    }
    ++i;
    if (i >= Text.size()) return false;
    if (Text[i] == '&') {
      ++i;
      continue;
    }
    return LowerAscii(NextCodePoint(Text, i)) == LowerAscii(Key);
  }
  return false;
}

std::string StripHotkey(const std::string& Text) {
  std::string r;
  for (size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] == '&') {
      if (i + 1 < Text.size() && Text[i + 1] == '&') {
        r += '&';
        ++i;
      }
      continue;
    }
    r += Text[i];
  }
  return r;
}

// ---------------------------------------------------------------------------
// TCustomLabel

TCustomLabel::TCustomLabel(TComponent* AOwner) : TGraphicControl(AOwner) {
  SetControlStyle({csCaptureMouse, csClickEvents, csSetCaption, csOpaque, csReplicatable, csDoubleClicks});
  fParentColor = true;
  fColor = clBtnFace;
  fWidth = 65;
  fHeight = 17;
  EnsureKeyRouting();
}

uint32_t TCustomLabel::TextFlags() const {
  uint32_t f = DT_EXPANDTABS;
  if (fAlignment == taRightJustify) f |= DT_RIGHT;
  if (fAlignment == taCenter) f |= DT_CENTER;
  if (fWordWrap) f |= DT_WORDBREAK;
  if (!fShowAccelChar) f |= DT_NOPREFIX;
  return f;
}

void TCustomLabel::Paint() {
  TCanvas* c = Canvas();
  const TRect r0 = Rect(0, 0, Width(), Height());
  if (!Transparent()) {
    SetBrush(c, Color());
    c->FillRect(r0);
  }
  c->Brush()->SetStyle(bsClear);
  c->SetFont(Font());
  std::string text = Caption();
  if (text.empty()) return;
  TRect r = r0;
  uint32_t flags = TextFlags();
  if (fLayout != tlTop) {
    TRect calc = r0;
    c->DrawText(text, calc, flags | DT_CALCRECT);
    const int32_t h = calc.Height();
    const int32_t off = fLayout == tlBottom ? r0.Height() - h : (r0.Height() - h) / 2;
    r.Top += off;
  }
  DrawControlText(c, text, r, flags, Enabled());
}

void TCustomLabel::SetParent(TWinControl* AParent) {
  TGraphicControl::SetParent(AParent);
  AdjustBounds();  // the parent's font may differ
}

void TCustomLabel::AdjustBounds() {
  if (!fAutoSize || ComponentState().Contains(csDestroying)) return;
  TBitmap scratch(1, 1);
  TCanvas* c = scratch.Canvas();
  c->SetFont(Font());
  TRect r = Rect(0, 0, fWordWrap ? Width() : 0, 0);
  std::string text = Caption().empty() ? std::string(" ") : Caption();
  c->DrawText(text, r, TextFlags() | DT_CALCRECT);
  int32_t left = Left();
  if (!fWordWrap && fAlignment == taRightJustify) left += Width() - r.Width();
  if (!fWordWrap && fAlignment == taCenter) left += (Width() - r.Width()) / 2;
  SetBounds(left, Top(), r.Width(), r.Height());
}

void TCustomLabel::SetAlignment(TAlignment v) {
  if (v == fAlignment) return;
  fAlignment = v;
  Invalidate();
}

void TCustomLabel::SetAutoSize(bool v) {
  if (v == fAutoSize) return;
  fAutoSize = v;
  AdjustBounds();
}

void TCustomLabel::SetLayout(TTextLayout v) {
  if (v == fLayout) return;
  fLayout = v;
  Invalidate();
}

void TCustomLabel::SetWordWrap(bool v) {
  if (v == fWordWrap) return;
  fWordWrap = v;
  AdjustBounds();
  Invalidate();
}

void TCustomLabel::SetTransparent(bool v) {
  if (v == Transparent()) return;
  TControlStyle s = ControlStyle();
  if (v)
    s.Exclude(csOpaque);
  else
    s.Include(csOpaque);
  SetControlStyle(s);
  Invalidate();
}

void TCustomLabel::SetShowAccelChar(bool v) {
  if (v == fShowAccelChar) return;
  fShowAccelChar = v;
  AdjustBounds();
  Invalidate();
}

void TCustomLabel::SetFocusControl(TWinControl* v) {
  if (fFocusControl != nullptr) RemoveFreeNotification(fFocusControl);
  fFocusControl = v;
  if (v != nullptr) FreeNotification(v);
}

void TCustomLabel::Notification(TComponent* AComponent, TOperation Operation) {
  TGraphicControl::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == fFocusControl) fFocusControl = nullptr;
}

void TCustomLabel::CMTextChanged(TMessage& M) {
  (void)M;
  AdjustBounds();
  Invalidate();
}

void TCustomLabel::CMFontChanged(TMessage& M) {
  TGraphicControl::CMFontChanged(M);
  AdjustBounds();
  Invalidate();
}

void TCustomLabel::CMDialogChar(TMessage& M) {
  if (fFocusControl != nullptr && Enabled() && fShowAccelChar && IsAccel(static_cast<char32_t>(M.WParam), Caption()) &&
      fFocusControl->CanFocus()) {
    fFocusControl->SetFocus();
    M.Result = 1;
  }
}

// ---------------------------------------------------------------------------
// TButtonControl

TButtonControl::TButtonControl(TComponent* AOwner) : TCustomControl(AOwner) {
  SetControlStyle({csCaptureMouse, csSetCaption, csDoubleClicks, csOpaque});
  fColor = clBtnFace;
  SetTabStop(true);
  EnsureKeyRouting();
}

void TButtonControl::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (Button == mbLeft && Enabled()) {
    if (CanFocus() && !Focused()) SetFocus();
    fPressing = true;
    fMouseInside = true;
    Invalidate();
  }
  TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TButtonControl::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  if (fPressing) {
    const bool inside = X >= 0 && Y >= 0 && X < Width() && Y < Height();
    if (inside != fMouseInside) {
      fMouseInside = inside;
      Invalidate();
    }
  }
  TCustomControl::MouseMove(Shift, X, Y);
}

void TButtonControl::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  const bool click = Button == mbLeft && fPressing && X >= 0 && Y >= 0 && X < Width() && Y < Height();
  if (Button == mbLeft && fPressing) {
    fPressing = false;
    Invalidate();
  }
  if (click) UserClick();
  if (IsAlive(this)) TCustomControl::MouseUp(Button, Shift, X, Y);
}

void TButtonControl::KeyDown(uint16_t& Key, TShiftState Shift) {
  TCustomControl::KeyDown(Key, Shift);
  if (Key == VK_SPACE && Shift.Empty()) {
    fSpaceDown = true;
    fPressing = true;
    fMouseInside = true;
    Invalidate();
  }
}

void TButtonControl::KeyUp(uint16_t& Key, TShiftState Shift) {
  TCustomControl::KeyUp(Key, Shift);
  if (Key == VK_SPACE && fSpaceDown) {
    fSpaceDown = false;
    fPressing = false;
    Invalidate();
    Key = 0;  // handled (and the click may free this control)
    UserClick();
  }
}

void TButtonControl::WMKillFocus(TMessage& M) {
  fSpaceDown = false;
  if (fPressing && !MouseCapture()) fPressing = false;
  Invalidate();
  TCustomControl::WMKillFocus(M);
}

void TButtonControl::CMEnabledChanged(TMessage& M) {
  TCustomControl::CMEnabledChanged(M);
  fPressing = false;
  Invalidate();
}

void TButtonControl::CMTextChanged(TMessage& M) {
  (void)M;
  Invalidate();
}

void TButtonControl::CMDialogChar(TMessage& M) {
  if (IsAccel(static_cast<char32_t>(M.WParam), Caption()) && CanFocus()) {
    SetFocus();
    if (IsAlive(this)) UserClick();
    M.Result = 1;
  }
}

// ---------------------------------------------------------------------------
// TButton

TButton::TButton(TComponent* AOwner) : TButtonControl(AOwner) {
  fWidth = 75;
  fHeight = 25;
}

void TButton::SetDefault(bool v) {
  if (v == fDefault) return;
  fDefault = v;
  // Return goes to the default button unless another button has the focus.
  TWinControl* f = FindFocusedControl();
  fActive = (f != nullptr && dynamic_cast<TButton*>(f) != nullptr) ? f == this : v;
  Invalidate();
}

void TButton::Click() {
  if (TCustomForm* form = plat::GetParentForm(this)) form->SetModalResult(fModalResult);
  TButtonControl::Click();
}

void TButton::CMDialogKey(TMessage& M) {
  const uint16_t key = static_cast<uint16_t>(M.WParam);
  if (((key == VK_RETURN && fActive) || (key == VK_ESCAPE && fCancel)) && KeyDataToShiftState(M.LParam).Empty() &&
      CanFocus()) {
    Click();
    M.Result = 1;
    return;
  }
  TButtonControl::CMDialogKey(M);
}

void TButton::CMFocusChanged(TMessage& M) {
  auto* focused = reinterpret_cast<TWinControl*>(M.LParam);
  const bool active = (focused != nullptr && dynamic_cast<TButton*>(focused) != nullptr) ? focused == this : fDefault;
  if (active != fActive) {
    fActive = active;
    Invalidate();
  }
  TButtonControl::CMFocusChanged(M);
}

void TButton::DrawFace(TCanvas* C, const TRect& Rect, bool Pushed) {
  TRect r = Rect;
  if (Pushed) ctrls::Offset(r, 1, 1);
  C->Brush()->SetStyle(bsClear);
  C->SetFont(Font());
  DrawControlText(C, Caption(), r, DT_CENTER | DT_VCENTER | DT_SINGLELINE, Enabled());
}

void TButton::Paint() {
  TCanvas* C = Canvas();
  TRect r = Rect(0, 0, ClientWidth(), ClientHeight());
  SetBrush(C, Color());
  C->FillRect(r);
  const bool pushed = fPressing && fMouseInside;
  if (fActive || Focused()) {
    // The default (or focused) button wears a dark outer frame.
    C->Brush()->SetColor(clWindowFrame);
    C->FrameRect(r);
    ctrls::Inflate(r, -1, -1);
  }
  TRect face = r;
  DrawFrameControl(C, face, DFC_BUTTON, DFCS_BUTTONPUSH | (pushed ? DFCS_PUSHED : 0u) | DFCS_ADJUSTRECT);
  DrawFace(C, face, pushed);
  if (Focused()) {
    TRect fr = r;
    ctrls::Inflate(fr, -4, -4);
    DrawFocusRect(C, fr);
  }
}

// ---------------------------------------------------------------------------
// Check boxes and radio buttons

namespace {

constexpr int32_t kBoxSize = 13;

// Where the box and the text of a check or radio control go.
void CheckLayout(const TRect& Client, TLeftRight Alignment, TRect& Box, TRect& Text) {
  const int32_t top = (Client.Height() - kBoxSize) / 2;
  if (Alignment == lrRightJustify) {
    Box = Bounds(0, top, kBoxSize, kBoxSize);
    Text = Rect(kBoxSize + 4, 0, Client.Right, Client.Bottom);
  } else {
    Box = Bounds(Client.Right - kBoxSize, top, kBoxSize, kBoxSize);
    Text = Rect(0, 0, Client.Right - kBoxSize - 4, Client.Bottom);
  }
}

void DrawCaption(TCanvas* C, TControl* Control, TRect R, bool Focused) {
  C->Brush()->SetStyle(bsClear);
  C->SetFont(Control->Font());
  if (!Control->Enabled()) C->Font()->SetColor(clGrayText);
  TRect calc = R;
  C->DrawText(Control->Caption(), calc, DT_SINGLELINE | DT_VCENTER | DT_CALCRECT);
  C->DrawText(Control->Caption(), R, DT_SINGLELINE | DT_VCENTER);
  if (Focused && !Control->Caption().empty()) {
    const int32_t h = calc.Height();
    TRect fr =
        Rect(R.Left - 1, (R.Top + R.Bottom - h) / 2 - 1, R.Left + calc.Width() + 1, (R.Top + R.Bottom + h) / 2 + 1);
    DrawFocusRect(C, fr);
  }
}

}  // namespace

TCustomCheckBox::TCustomCheckBox(TComponent* AOwner) : TButtonControl(AOwner) {
  fWidth = 97;
  fHeight = 17;
}

void TCustomCheckBox::SetState(TCheckBoxState v) {
  if (v == fState) return;
  fState = v;
  Invalidate();
  Click();
}

void TCustomCheckBox::SetAlignment(TLeftRight v) {
  if (v == fAlignment) return;
  fAlignment = v;
  Invalidate();
}

void TCustomCheckBox::Toggle() {
  switch (fState) {
    case cbUnchecked:
      SetState(fAllowGrayed ? cbGrayed : cbChecked);
      break;
    case cbChecked:
      SetState(cbUnchecked);
      break;
    case cbGrayed:
      SetState(cbChecked);
      break;
  }
}

void TCustomCheckBox::Paint() {
  TCanvas* C = Canvas();
  const TRect client = Rect(0, 0, ClientWidth(), ClientHeight());
  SetBrush(C, Color());
  C->FillRect(client);
  TRect box, text;
  CheckLayout(client, fAlignment, box, text);
  TRect b = box;
  DrawEdge(C, b, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
  SetBrush(C, (fPressing && fMouseInside) || !Enabled() ? clBtnFace : clWindow);
  C->FillRect(b);
  if (fState != cbUnchecked) {
    C->Pen()->SetStyle(psSolid);
    C->Pen()->SetWidth(1);
    C->Pen()->SetColor(fState == cbGrayed || !Enabled() ? clGrayText : clWindowText);
    // A tick: three pixels thick, from the left middle down and up right.
    const int32_t x = b.Left + 1, y = b.Top + 3;
    for (int32_t k = 0; k < 3; ++k) {
      C->MoveTo(x, y + 2 + k);
      C->LineTo(x + 2, y + 4 + k);
      C->LineTo(x + 7, y - 1 + k);
    }
  }
  DrawCaption(C, this, text, Focused());
}

TRadioButton::TRadioButton(TComponent* AOwner) : TButtonControl(AOwner) {
  fWidth = 113;
  fHeight = 17;
}

void TRadioButton::SetChecked(bool v) {
  if (v == fChecked) return;
  fChecked = v;
  SetTabStop(v);
  Invalidate();
  if (!v) return;
  if (TWinControl* p = Parent()) {
    for (int32_t i = 0; i < p->ControlCount(); ++i)
      if (auto* r = dynamic_cast<TRadioButton*>(p->Controls(i)); r != nullptr && r != this) r->SetChecked(false);
  }
  Click();
}

void TRadioButton::SetAlignment(TLeftRight v) {
  if (v == fAlignment) return;
  fAlignment = v;
  Invalidate();
}

void TRadioButton::Paint() {
  TCanvas* C = Canvas();
  const TRect client = Rect(0, 0, ClientWidth(), ClientHeight());
  SetBrush(C, Color());
  C->FillRect(client);
  TRect box, text;
  CheckLayout(client, fAlignment, box, text);
  C->Pen()->SetStyle(psSolid);
  C->Pen()->SetWidth(1);
  C->Pen()->SetColor(clBtnShadow);
  SetBrush(C, (fPressing && fMouseInside) || !Enabled() ? clBtnFace : clWindow);
  C->Ellipse(box);
  if (fChecked) {
    C->Pen()->SetColor(Enabled() ? clWindowText : clGrayText);
    SetBrush(C, Enabled() ? clWindowText : clGrayText);
    TRect dot = box;
    ctrls::Inflate(dot, -4, -4);
    C->Ellipse(dot);
  }
  DrawCaption(C, this, text, Focused());
}

// ---------------------------------------------------------------------------
// TextFieldHost: the Qt text field inside an edit box, a memo or a combo box.
//
// Keys typed into the field first take the platform's route (CN_KEYDOWN with
// the dialog keys, WM_KEYDOWN with key preview and OnKeyDown, WM_CHAR with
// OnKeyPress); only what reaches the control's default handler is given to
// the field, with the character OnKeyPress may have changed.

struct TextFieldHost : public QObject {
  explicit TextFieldHost(TWinControl* O) : Owner(O) {}

  TWinControl* Owner;
  QPointer<QLineEdit> Line;
  QPointer<QPlainTextEdit> Plain;
  bool Syncing = false;
  bool KeyPassed = false;
  bool CharPassed = false;
  char32_t CharOut = 0;
  // Called after the user changed the text.
  std::function<void()> OnUserEdit;

  QWidget* Widget() const {
    if (Line) return Line.data();
    return Plain.data();
  }
  bool Exists() const { return Widget() != nullptr; }

  void Create(QWidget* Parent, bool Multi) {
    if (Multi) {
      auto* p = new QPlainTextEdit(Parent);
      p->setFrameShape(QFrame::NoFrame);
      p->setTabChangesFocus(true);
      Plain = p;
      QObject::connect(p, &QPlainTextEdit::textChanged, this, [this] {
        if (!Syncing) UserEdited();
      });
    } else {
      auto* l = new QLineEdit(Parent);
      l->setFrame(false);
      l->setMaxLength(1 << 30);
      Line = l;
      QObject::connect(l, &QLineEdit::textEdited, this, [this](const QString&) {
        if (!Syncing) UserEdited();
      });
    }
    QWidget* w = Widget();
    w->installEventFilter(this);
    w->setContextMenuPolicy(Qt::DefaultContextMenu);
    Parent->setFocusProxy(w);
    w->show();
  }

  // The window goes (it may be freed later): let go of its field. A field
  // in the middle of its own event (a handler freed the control while the
  // field was typing) leaves the window and is freed once the event is over.
  void Release() {
    if (QWidget* w = Widget()) {
      w->removeEventFilter(this);
      QObject::disconnect(w, nullptr, this, nullptr);
      if (InEvent > 0) {
        w->hide();
        w->setParent(nullptr);
        w->deleteLater();
      }
    }
    Line = nullptr;
    Plain = nullptr;
  }

  // Hands an event to the field itself (past this filter).
  void Forward(QObject* Obj, QEvent* E) {
    QPointer<TextFieldHost> self(this);
    ++InEvent;
    Obj->event(E);
    if (self) --InEvent;
  }
  int InEvent = 0;

  void UserEdited() {
    if (!OnUserEdit) return;
    TWinControl* o = Owner;
    GuardedCall(o, [&] { OnUserEdit(); });
  }

  QString Text() const {
    if (Line) return Line->text();
    if (Plain) return Plain->toPlainText();
    return {};
  }
  std::string StdText() const { return Text().toStdString(); }

  void SetText(const std::string& S) {
    const QString q = QString::fromStdString(S);
    if (q == Text()) return;
    Syncing = true;
    if (Line) Line->setText(q);
    if (Plain) Plain->setPlainText(q);
    Syncing = false;
  }

  void Place(const TRect& R) {
    if (QWidget* w = Widget()) w->setGeometry(R.Left, R.Top, std::max(R.Width(), 0), std::max(R.Height(), 0));
  }

  void ApplyLook(TControl* C) {
    QWidget* w = Widget();
    if (w == nullptr) return;
    w->setFont(QtFontOf(C->Font()));
    QPalette pal = w->palette();
    pal.setColor(QPalette::Base, QtColorOf(C->Color()));
    pal.setColor(QPalette::Window, QtColorOf(C->Color()));
    pal.setColor(QPalette::Text, QtColorOf(C->Font()->Color()));
    w->setPalette(pal);
    w->setEnabled(C->Enabled());
  }

  // Selection in code points.
  void GetSel(int32_t& Start, int32_t& Length) const {
    const QString t = Text();
    int s = 0, e = 0;
    if (Line) {
      if (Line->hasSelectedText()) {
        s = Line->selectionStart();
        e = s + static_cast<int>(Line->selectedText().size());
      } else {
        s = e = Line->cursorPosition();
      }
    } else if (Plain) {
      const QTextCursor c = Plain->textCursor();
      s = c.selectionStart();
      e = c.selectionEnd();
    }
    Start = U16ToCp(t, s);
    Length = U16ToCp(t, e) - Start;
  }

  void SetSel(int32_t Start, int32_t Length) {
    const QString t = Text();
    const int s = CpToU16(t, std::max(Start, 0));
    const int e = CpToU16(t, std::max(Start, 0) + std::max(Length, 0));
    if (Line) {
      if (e > s)
        Line->setSelection(s, e - s);
      else
        Line->setCursorPosition(s);
    } else if (Plain) {
      QTextCursor c = Plain->textCursor();
      c.setPosition(s);
      c.setPosition(e, QTextCursor::KeepAnchor);
      Plain->setTextCursor(c);
    }
  }

  bool eventFilter(QObject* Obj, QEvent* E) override {
    switch (E->type()) {
      case QEvent::FocusIn: {
        TWinControl* o = Owner;
        if (!o->Focused() && o->CanFocus()) GuardedCall(o, [&] { o->SetFocus(); });
        return false;
      }
      case QEvent::KeyPress:
      case QEvent::KeyRelease: {
        auto* k = static_cast<QKeyEvent*>(E);
        const TQtKey key = TakeQtKey(*k);
        const bool down = key.Down;
        const uint16_t vk = key.VK;
        const std::u32string& text = key.Text;
        KeyPassed = false;
        CharPassed = false;
        CharOut = 0;
        QPointer<QObject> guard(Obj);
        TWinControl* o = Owner;
        GuardedCall(o, [&] { DeliverKey(o, down, vk, key.KeyData, text); });
        if (!guard || !IsAlive(o)) return true;
        if (!down) {
          Forward(Obj, E);
          return true;
        }
        if (!KeyPassed && vk != 0) return true;
        // Clipboard keys become WM_CUT / WM_COPY / WM_PASTE / WM_UNDO to the
        // control, so a control can take them over (a spin edit checks what
        // is pasted).
        uint32_t clip = 0;
        if (k->matches(QKeySequence::Paste)) clip = WM_PASTE;
        if (k->matches(QKeySequence::Cut)) clip = WM_CUT;
        if (k->matches(QKeySequence::Copy)) clip = WM_COPY;
        if (k->matches(QKeySequence::Undo)) clip = WM_UNDO;
        if (clip != 0) {
          GuardedCall(o, [&] { o->Perform(clip, 0, 0); });
          return true;
        }
        if (text.empty() || (CharPassed && text.size() == 1 && CharOut == text[0])) {
          Forward(Obj, E);
          return true;
        }
        if (!CharPassed) return true;
        // OnKeyPress replaced the character: the field gets the new one.
        const char32_t ch = CharOut;
        QKeyEvent changed(QEvent::KeyPress, k->key(), k->modifiers(), QString::fromUcs4(&ch, 1), k->isAutoRepeat());
        Forward(Obj, &changed);
        return true;
      }
      default:
        return false;
    }
  }

  // Records what reached the owner's default handler (called from it).
  void NoteDefault(const TMessage& M) {
    if (M.Msg == WM_KEYDOWN || M.Msg == WM_SYSKEYDOWN) KeyPassed = true;
    if (M.Msg == WM_CHAR || M.Msg == WM_SYSCHAR) {
      CharPassed = true;
      CharOut = static_cast<char32_t>(M.WParam);
    }
  }
};

namespace {

size_t CodePointCount(const std::string& s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size();) {
    NextCodePoint(s, i);
    ++n;
  }
  return n;
}

// The client rectangle of a control in its window's coordinates.
TRect FieldRect(TWinControl* W, const TRect& Client) {
  TRect r = Client;
  const int32_t b = W->BorderWidthNC();
  ctrls::Offset(r, b, b);
  return r;
}

}  // namespace

// ---------------------------------------------------------------------------
// TCustomEdit

TCustomEdit::TCustomEdit(TComponent* AOwner) : TWinControl(AOwner) {
  fField = std::make_unique<TextFieldHost>(this);
  SetControlStyle({csCaptureMouse, csClickEvents, csSetCaption, csDoubleClicks, csFixedHeight});
  fColor = clWindow;
  fWidth = 121;
  fHeight = 21;
  SetTabStop(true);
  SetBorderStyle(bsSingle);
  fField->OnUserEdit = [this] {
    std::string t = fField->StdText();
    // The length limit stops typing; it never cuts what is there.
    if (fMaxLength > 0 && CodePointCount(t) > static_cast<size_t>(fMaxLength) &&
        CodePointCount(t) > CodePointCount(Text())) {
      int32_t s = 0, l = 0;
      fField->GetSel(s, l);
      fField->SetText(Text());
      const int32_t back = static_cast<int32_t>(CodePointCount(t) - CodePointCount(Text()));
      fField->SetSel(std::max(0, s - back), 0);
      return;
    }
    if (fCharCase != ecNormal) {
      const QString q = QString::fromStdString(t);
      const std::string c = (fCharCase == ecUpperCase ? q.toUpper() : q.toLower()).toStdString();
      if (c != t) {
        int32_t s = 0, l = 0;
        fField->GetSel(s, l);
        fField->SetText(c);
        fField->SetSel(s, l);
        t = c;
      }
    }
    fModified = true;
    SetText(t);
  };
}

TCustomEdit::~TCustomEdit() {
  Destroying();
  fField->OnUserEdit = nullptr;
  fField->Release();
}

void TCustomEdit::CreateParams(TCreateParams& Params) { TWinControl::CreateParams(Params); }

void TCustomEdit::CreateWnd() {
  TWinControl::CreateWnd();
  QWidget* host = ExistingWidgetOf(this);
  if (host == nullptr) return;
  fField->Create(host, MultiLine());
  fField->SetText(Text());
  fField->ApplyLook(this);
  if (fField->Line) {
    fField->Line->setReadOnly(fReadOnly);
    fField->Line->setEchoMode(fPasswordChar != 0 ? QLineEdit::Password : QLineEdit::Normal);
  }
  if (fField->Plain) fField->Plain->setReadOnly(fReadOnly);
  fField->Place(FieldRect(this, ClientRect()));
  fField->SetSel(fSelStart, fSelLength);
  ApplyFormatRect();
}

void TCustomEdit::DestroyWnd() {
  if (fField->Exists()) fField->GetSel(fSelStart, fSelLength);
  fField->Release();
  TWinControl::DestroyWnd();
}

void TCustomEdit::WMSize(TMessage& M) {
  TWinControl::WMSize(M);
  fField->Place(FieldRect(this, ClientRect()));
}

void TCustomEdit::WMGetDlgCode(TMessage& M) { M.Result = DLGC_WANTARROWS | DLGC_WANTCHARS | DLGC_HASSETSEL; }

void TCustomEdit::DefaultHandler(TMessage& M) {
  fField->NoteDefault(M);
  switch (M.Msg) {
    case WM_CUT:
      CutToClipboard();
      return;
    case WM_COPY:
      CopyToClipboard();
      return;
    case WM_PASTE:
      PasteFromClipboard();
      return;
    case WM_CLEAR:
      ClearSelection();
      return;
    case WM_UNDO:
    case EM_UNDO:
      Undo();
      return;
    case EM_SETRECTNP:
      if (M.LParam != 0) {
        fFormatRect = *reinterpret_cast<const TRect*>(M.LParam);
        fHasFormatRect = true;
        ApplyFormatRect();
      }
      return;
    default:
      break;
  }
  TWinControl::DefaultHandler(M);
}

void TCustomEdit::ApplyFormatRect() {
  if (!fHasFormatRect || !fField->Line) return;
  const TRect c = ClientRect();
  fField->Line->setTextMargins(std::max(fFormatRect.Left, 0), std::max(fFormatRect.Top, 0),
                               std::max(c.Right - fFormatRect.Right, 0), std::max(c.Bottom - fFormatRect.Bottom, 0));
}

void TCustomEdit::DoEnter() {
  if (fAutoSelect && !MultiLine()) SelectAll();
  TWinControl::DoEnter();
}

void TCustomEdit::Change() {
  if (OnChange) OnChange(this);
}

void TCustomEdit::CMTextChanged(TMessage& M) {
  (void)M;
  if (fField->Exists()) {
    if (fField->Text().toStdString() != Text()) fField->SetText(Text());
  } else {
    fSelStart = std::min<int32_t>(fSelStart, static_cast<int32_t>(CodePointCount(Text())));
    fSelLength = 0;
  }
  Change();
}

void TCustomEdit::CMEnabledChanged(TMessage& M) {
  TWinControl::CMEnabledChanged(M);
  fField->ApplyLook(this);
}

void TCustomEdit::CMFontChanged(TMessage& M) {
  TWinControl::CMFontChanged(M);
  fField->ApplyLook(this);
}

void TCustomEdit::CMColorChanged(TMessage& M) {
  TWinControl::CMColorChanged(M);
  fField->ApplyLook(this);
}

void TCustomEdit::SetMaxLength(int32_t v) { fMaxLength = std::max(v, 0); }

void TCustomEdit::SetReadOnly(bool v) {
  fReadOnly = v;
  if (fField->Line) fField->Line->setReadOnly(v);
  if (fField->Plain) fField->Plain->setReadOnly(v);
}

void TCustomEdit::SetPasswordChar(char32_t v) {
  fPasswordChar = v;
  if (fField->Line) fField->Line->setEchoMode(v != 0 ? QLineEdit::Password : QLineEdit::Normal);
}

void TCustomEdit::SetCharCase(TEditCharCase v) {
  fCharCase = v;
  if (v == ecNormal) return;
  const QString q = QString::fromStdString(Text());
  SetText((v == ecUpperCase ? q.toUpper() : q.toLower()).toStdString());
}

int32_t TCustomEdit::SelStart() const {
  if (!fField->Exists()) return fSelStart;
  int32_t s = 0, l = 0;
  fField->GetSel(s, l);
  return s;
}

int32_t TCustomEdit::SelLength() const {
  if (!fField->Exists()) return fSelLength;
  int32_t s = 0, l = 0;
  fField->GetSel(s, l);
  return l;
}

void TCustomEdit::SetSelStart(int32_t v) {
  const int32_t n = static_cast<int32_t>(CodePointCount(Text()));
  fSelStart = std::clamp(v, 0, n);
  fSelLength = 0;
  if (fField->Exists()) fField->SetSel(fSelStart, 0);
}

void TCustomEdit::SetSelLength(int32_t v) {
  const int32_t n = static_cast<int32_t>(CodePointCount(Text()));
  const int32_t s = SelStart();
  fSelStart = s;
  fSelLength = std::clamp(v, 0, n - s);
  if (fField->Exists()) fField->SetSel(fSelStart, fSelLength);
}

std::string TCustomEdit::SelText() const {
  const int32_t s = SelStart(), l = SelLength();
  const std::u32string u = QString::fromStdString(Text()).toStdU32String();
  if (s >= static_cast<int32_t>(u.size())) return {};
  return QString::fromStdU32String(u.substr(static_cast<size_t>(s), static_cast<size_t>(l))).toStdString();
}

void TCustomEdit::SetSelText(const std::string& v) {
  const int32_t s = SelStart(), l = SelLength();
  std::u32string u = QString::fromStdString(Text()).toStdU32String();
  const std::u32string ins = QString::fromStdString(v).toStdU32String();
  const size_t at = std::min(static_cast<size_t>(s), u.size());
  u.replace(at, std::min(static_cast<size_t>(l), u.size() - at), ins);
  SetText(QString::fromStdU32String(u).toStdString());
  SetSelStart(static_cast<int32_t>(at + ins.size()));
}

void TCustomEdit::SelectAll() {
  fSelStart = 0;
  fSelLength = static_cast<int32_t>(CodePointCount(Text()));
  if (fField->Exists()) fField->SetSel(fSelStart, fSelLength);
}

void TCustomEdit::ClearSelection() { SetSelText(""); }

void TCustomEdit::CopyToClipboard() {
  if (fField->Line) fField->Line->copy();
  if (fField->Plain) fField->Plain->copy();
}

void TCustomEdit::CutToClipboard() {
  if (fReadOnly) return;
  CopyToClipboard();
  ClearSelection();
}

void TCustomEdit::PasteFromClipboard() {
  if (fReadOnly || !fField->Exists()) return;
  fField->Syncing = true;
  if (fField->Line) fField->Line->paste();
  if (fField->Plain) fField->Plain->paste();
  fField->Syncing = false;
  // As if typed: the length limit and the character case apply.
  fField->UserEdited();
}

void TCustomEdit::Undo() {
  if (fReadOnly || !fField->Exists()) return;
  fField->Syncing = true;
  if (fField->Line) fField->Line->undo();
  if (fField->Plain) fField->Plain->undo();
  fField->Syncing = false;
  SetText(fField->StdText());
}

// ---------------------------------------------------------------------------
// TCustomMemo

namespace {

// The memo's lines: a view of its text, split at line feeds.
class TMemoStrings : public TStrings {
 public:
  explicit TMemoStrings(TCustomMemo* M) : fMemo(M) {}
  void Insert(int Index, const std::string& S) override {
    auto l = Split();
    if (Index < 0 || Index > static_cast<int>(l.size())) throw EStringListError(Format(msg::ListIndexError, {Index}));
    l.insert(l.begin() + Index, S);
    Join(l);
  }
  void Delete(int Index) override {
    auto l = Split();
    if (Index < 0 || Index >= static_cast<int>(l.size())) throw EStringListError(Format(msg::ListIndexError, {Index}));
    l.erase(l.begin() + Index);
    Join(l);
  }
  void Clear() override { fMemo->SetText(""); }

 protected:
  std::string Get(int Index) const override {
    auto l = Split();
    if (Index < 0 || Index >= static_cast<int>(l.size())) throw EStringListError(Format(msg::ListIndexError, {Index}));
    return l[static_cast<size_t>(Index)];
  }
  int GetCount() const override { return static_cast<int>(Split().size()); }
  void Put(int Index, const std::string& S) override {
    auto l = Split();
    if (Index < 0 || Index >= static_cast<int>(l.size())) throw EStringListError(Format(msg::ListIndexError, {Index}));
    l[static_cast<size_t>(Index)] = S;
    Join(l);
  }
  std::string GetTextStr() const override {
    std::string r;
    for (const auto& s : Split()) r += s + "\n";
    return r;
  }
  void SetTextStr(const std::string& Value) override {
    std::string t = Value;
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
    std::string out;
    for (char c : t)
      if (c != '\r') out += c;
    fMemo->SetText(out);
  }

 private:
  std::vector<std::string> Split() const {
    std::vector<std::string> l;
    const std::string& t = fMemo->Text();
    if (t.empty()) return l;
    size_t start = 0;
    for (;;) {
      const size_t nl = t.find('\n', start);
      std::string line = t.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      l.push_back(line);
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
    return l;
  }
  void Join(const std::vector<std::string>& l) {
    std::string t;
    for (size_t i = 0; i < l.size(); ++i) {
      if (i > 0) t += '\n';
      t += l[i];
    }
    fMemo->SetText(t);
  }
  TCustomMemo* fMemo;
};

}  // namespace

TCustomMemo::TCustomMemo(TComponent* AOwner) : TCustomEdit(AOwner) {
  fLines = std::make_unique<TMemoStrings>(this);
  SetControlStyle({csCaptureMouse, csClickEvents, csSetCaption, csDoubleClicks});
  fWidth = 185;
  fHeight = 89;
  fAutoSelect = false;
}

TCustomMemo::~TCustomMemo() = default;

void TCustomMemo::SetWordWrap(bool v) {
  fWordWrap = v;
  if (fField->Plain) fField->Plain->setLineWrapMode(v ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

void TCustomMemo::SetScrollBars(TScrollStyle v) {
  fScrollBars = v;
  if (fField->Plain) {
    const bool h = v == ssHorizontal || v == ssBoth, vv = v == ssVertical || v == ssBoth;
    fField->Plain->setHorizontalScrollBarPolicy(h ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    fField->Plain->setVerticalScrollBarPolicy(vv ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  }
}

void TCustomMemo::SetAlignment(TAlignment v) {
  fAlignment = v;
  if (fField->Plain) {
    QTextOption o = fField->Plain->document()->defaultTextOption();
    o.setAlignment(v == taCenter ? Qt::AlignHCenter : v == taRightJustify ? Qt::AlignRight : Qt::AlignLeft);
    fField->Plain->document()->setDefaultTextOption(o);
  }
}

void TCustomMemo::WMGetDlgCode(TMessage& M) {
  M.Result = DLGC_WANTARROWS | DLGC_WANTCHARS | DLGC_HASSETSEL;
  if (fWantReturns) M.Result |= DLGC_WANTALLKEYS;
  if (fWantTabs) M.Result |= DLGC_WANTTAB;
}

void TCustomMemo::CreateWnd() {
  TCustomEdit::CreateWnd();
  SetWordWrap(fWordWrap);
  SetScrollBars(fScrollBars);
  SetAlignment(fAlignment);
}

// ---------------------------------------------------------------------------
// TCustomListBox

TCustomListBox::TCustomListBox(TComponent* AOwner) : TCustomControl(AOwner) {
  fItems = std::make_unique<TStringList>();
  fItems->OnChange = [this](TObject*) { ItemsChanged(); };
  SetControlStyle({csCaptureMouse, csSetCaption, csDoubleClicks, csOpaque});
  fColor = clWindow;
  fWidth = 121;
  fHeight = 97;
  SetTabStop(true);
  SetBorderStyle(bsSingle);
}

TCustomListBox::~TCustomListBox() {
  Destroying();
  fItems->OnChange = nullptr;
}

void TCustomListBox::CreateParams(TCreateParams& Params) {
  TCustomControl::CreateParams(Params);
  Params.WindowClass.style |= CS_VREDRAW | CS_HREDRAW;
}

void TCustomListBox::SetStyle(TListBoxStyle v) {
  if (v == fStyle) return;
  fStyle = v;
  UpdateScrollBar();
  Invalidate();
}

int32_t TCustomListBox::ItemHeight() const {
  if (fItemHeight > 0) return fItemHeight;
  return FontLineHeight(Font());
}

void TCustomListBox::SetItemHeight(int32_t v) {
  if (v <= 0 || v == fItemHeight) return;
  fItemHeight = v;
  UpdateScrollBar();
  Invalidate();
}

void TCustomListBox::SetSorted(bool v) {
  if (v == fSorted) return;
  fSorted = v;
  fItems->SetSorted(v);
}

void TCustomListBox::MeasureItem(int32_t Index, int32_t& Height) {
  if (OnMeasureItem) OnMeasureItem(this, Index, Height);
}

int32_t TCustomListBox::HeightOf(int32_t Index) const {
  int32_t h = ItemHeight();
  if (fStyle == lbOwnerDrawVariable) const_cast<TCustomListBox*>(this)->MeasureItem(Index, h);
  return std::max(h, 1);
}

int32_t TCustomListBox::ItemTop(int32_t Index) const {
  if (fStyle != lbOwnerDrawVariable) return (Index - fTopIndex) * ItemHeight();
  int32_t y = 0;
  if (Index >= fTopIndex) {
    for (int32_t i = fTopIndex; i < Index; ++i) y += HeightOf(i);
  } else {
    for (int32_t i = Index; i < fTopIndex; ++i) y -= HeightOf(i);
  }
  return y;
}

TRect TCustomListBox::ItemRect(int32_t Index) const {
  const int32_t top = ItemTop(Index);
  return Rect(0, top, ClientWidth(), top + HeightOf(Index));
}

int32_t TCustomListBox::VisibleCount() const {
  const int32_t ch = ClientHeight();
  if (fStyle != lbOwnerDrawVariable) return std::max(1, ch / ItemHeight());
  int32_t n = 0, y = 0;
  for (int32_t i = fTopIndex; i < Count() && y + HeightOf(i) <= ch; ++i, ++n) y += HeightOf(i);
  return std::max(n, 1);
}

int32_t TCustomListBox::ItemAtPos(const TPoint& Pos, bool Existing) const {
  if (Pos.X < 0 || Pos.X >= ClientWidth() || Pos.Y < 0) return -1;
  int32_t y = 0;
  for (int32_t i = fTopIndex; i < Count(); ++i) {
    const int32_t h = HeightOf(i);
    if (Pos.Y >= y && Pos.Y < y + h) return i;
    y += h;
    if (y > ClientHeight()) break;
  }
  return Existing ? -1 : Count();
}

bool TCustomListBox::Selected(int32_t Index) const {
  if (Index < 0 || Index >= Count()) throw EListError(Format(msg::ListIndexError, {Index}));
  if (fMultiSelect) return Index < static_cast<int32_t>(fSelected.size()) && fSelected[static_cast<size_t>(Index)] != 0;
  return Index == fItemIndex;
}

void TCustomListBox::SetSelected(int32_t Index, bool v) {
  if (Index < 0 || Index >= Count()) throw EListError(Format(msg::ListIndexError, {Index}));
  if (fMultiSelect) {
    fSelected.resize(static_cast<size_t>(Count()), 0);
    fSelected[static_cast<size_t>(Index)] = v ? 1 : 0;
  } else if (v) {
    fItemIndex = Index;
  } else if (fItemIndex == Index) {
    fItemIndex = -1;
  }
  Invalidate();
}

int32_t TCustomListBox::SelCount() const {
  if (!fMultiSelect) return -1;
  return static_cast<int32_t>(std::count(fSelected.begin(), fSelected.end(), 1));
}

void TCustomListBox::ClearSelection() {
  std::fill(fSelected.begin(), fSelected.end(), 0);
  if (!fMultiSelect) fItemIndex = -1;
  Invalidate();
}

void TCustomListBox::SelectAll() {
  if (!fMultiSelect) return;
  fSelected.assign(static_cast<size_t>(Count()), 1);
  Invalidate();
}

void TCustomListBox::SetMultiSelect(bool v) {
  if (v == fMultiSelect) return;
  fMultiSelect = v;
  fSelected.assign(static_cast<size_t>(Count()), 0);
  if (v && fItemIndex >= 0) fSelected[static_cast<size_t>(fItemIndex)] = 1;
  Invalidate();
}

void TCustomListBox::SetItemIndex(int32_t v) {
  if (v < -1 || v >= Count()) v = -1;
  fItemIndex = v;
  fAnchor = v;
  if (fMultiSelect) {
    fSelected.assign(static_cast<size_t>(Count()), 0);
    if (v >= 0) fSelected[static_cast<size_t>(v)] = 1;
  }
  if (v >= 0) {
    if (v < fTopIndex)
      SetTopIndex(v);
    else if (v >= fTopIndex + VisibleCount())
      SetTopIndex(v - VisibleCount() + 1);
  }
  Invalidate();
}

void TCustomListBox::SetTopIndex(int32_t v) {
  v = std::clamp(v, 0, std::max(0, Count() - VisibleCount()));
  if (v == fTopIndex) return;
  fTopIndex = v;
  UpdateScrollBar();
  Invalidate();
}

void TCustomListBox::ItemsChanged() {
  if (ComponentState().Contains(csDestroying)) return;
  fSelected.resize(static_cast<size_t>(Count()), 0);
  if (fItemIndex >= Count()) fItemIndex = -1;
  if (fAnchor >= Count()) fAnchor = -1;
  fTopIndex = std::clamp(fTopIndex, 0, std::max(0, Count() - VisibleCount()));
  UpdateScrollBar();
  Invalidate();
}

void TCustomListBox::UpdateScrollBar() {
  if (!HandleAllocated()) return;
  TScrollInfo si;
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  si.nMin = 0;
  si.nMax = std::max(0, Count() - 1);
  si.nPage = static_cast<uint32_t>(VisibleCount());
  si.nPos = fTopIndex;
  SetScrollInfo(SB_VERT, si, true);
}

void TCustomListBox::WMSize(TMessage& M) {
  TCustomControl::WMSize(M);
  fTopIndex = std::clamp(fTopIndex, 0, std::max(0, Count() - VisibleCount()));
  UpdateScrollBar();
}

void TCustomListBox::WMVScroll(TMessage& M) {
  if (const auto top = ScrollRequestPos(M.WParam, fTopIndex, 1, VisibleCount(), Count())) SetTopIndex(*top);
}

bool TCustomListBox::DoMouseWheel(TShiftState Shift, int32_t WheelDelta, TPoint MousePos) {
  if (TCustomControl::DoMouseWheel(Shift, WheelDelta, MousePos)) return true;
  SetTopIndex(fTopIndex - WheelDelta / WHEEL_DELTA * 3);
  return true;
}

void TCustomListBox::WMGetDlgCode(TMessage& M) { M.Result = DLGC_WANTARROWS | DLGC_WANTCHARS; }

void TCustomListBox::DrawItem(int32_t Index, const TRect& Rect, TOwnerDrawState State) {
  TCanvas* c = Canvas();
  if ((fStyle == lbOwnerDrawFixed || fStyle == lbOwnerDrawVariable || fStyle == lbVirtualOwnerDraw) && OnDrawItem) {
    OnDrawItem(this, Index, Rect, State);
    return;
  }
  c->FillRect(Rect);
  if (Index >= 0 && Index < Count()) c->TextOut(Rect.Left + 2, Rect.Top, fItems->Strings(Index));
}

void TCustomListBox::Paint() {
  TCanvas* c = Canvas();
  const TRect client = Rect(0, 0, ClientWidth(), ClientHeight());
  SetBrush(c, Color());
  c->FillRect(client);
  const bool focused = Focused();
  // The paint's clip, put back for every item (a handler may change it).
  const bool hasClip = c->HasClipRegion();
  const TRegion clip = c->ClipRegion();
  for (int32_t i = fTopIndex; i < Count(); ++i) {
    const TRect r = ItemRect(i);
    if (r.Top >= client.Bottom) break;
    TOwnerDrawState st;
    const bool sel = Selected(i);
    if (sel) st.Include(odSelected);
    if (focused && i == fItemIndex) st.Include(odFocused);
    if (!Enabled()) st.Include(odDisabled);
    c->SetFont(Font());
    SetBrush(c, sel ? clHighlight : Color());
    c->Font()->SetColor(!Enabled() ? clGrayText : sel ? clHighlightText : Font()->Color());
    c->SelectClipRgn(hasClip ? &clip : nullptr);
    DrawItem(i, r, st);
    if (!IsAlive(this)) return;
    if (st.Contains(odFocused)) DrawFocusRect(c, r);
  }
}

void TCustomListBox::UserSelect(int32_t Index, TShiftState Shift, bool FromKey) {
  if (Index < 0 || Index >= Count()) return;
  const int32_t old = fItemIndex;
  bool changed = Index != old;
  if (!fMultiSelect) {
    fItemIndex = Index;
  } else {
    fSelected.resize(static_cast<size_t>(Count()), 0);
    const std::vector<uint8_t> before = fSelected;
    if (!fExtendedSelect) {
      if (!FromKey) fSelected[static_cast<size_t>(Index)] ^= 1;
    } else if (Shift.Contains(ssShift) && fAnchor >= 0) {
      if (!Shift.Contains(ssCtrl)) std::fill(fSelected.begin(), fSelected.end(), 0);
      for (int32_t i = std::min(fAnchor, Index); i <= std::max(fAnchor, Index); ++i)
        fSelected[static_cast<size_t>(i)] = 1;
    } else if (Shift.Contains(ssCtrl) && !FromKey) {
      fSelected[static_cast<size_t>(Index)] ^= 1;
      fAnchor = Index;
    } else {
      std::fill(fSelected.begin(), fSelected.end(), 0);
      fSelected[static_cast<size_t>(Index)] = 1;
      fAnchor = Index;
    }
    fItemIndex = Index;
    changed = changed || before != fSelected;
  }
  if (!fMultiSelect || !Shift.Contains(ssShift)) fAnchor = Index;
  if (Index < fTopIndex)
    SetTopIndex(Index);
  else if (Index >= fTopIndex + VisibleCount())
    SetTopIndex(Index - VisibleCount() + 1);
  Invalidate();
  // A click on an item always reports; keys only when they moved.
  if (changed || !FromKey) Click();
}

void TCustomListBox::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (Button == mbLeft && Enabled()) {
    if (CanFocus() && !Focused()) SetFocus();
    const int32_t i = ItemAtPos(Point(X, Y), true);
    if (i >= 0 && !Shift.Contains(ssDouble)) {
      fMouseSelecting = !fMultiSelect;
      UserSelect(i, Shift, false);
      if (!IsAlive(this)) return;  // freed by OnClick
    }
  }
  if (IsAlive(this)) TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TCustomListBox::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  if (fMouseSelecting && Shift.Contains(ssLeft)) {
    const int32_t i = ItemAtPos(Point(std::clamp(X, 0, std::max(0, ClientWidth() - 1)), Y), true);
    if (i >= 0 && i != fItemIndex) UserSelect(i, {}, true);
  }
  if (IsAlive(this)) TCustomControl::MouseMove(Shift, X, Y);
}

void TCustomListBox::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (Button == mbLeft) fMouseSelecting = false;
  TCustomControl::MouseUp(Button, Shift, X, Y);
}

void TCustomListBox::KeyDown(uint16_t& Key, TShiftState Shift) {
  TCustomControl::KeyDown(Key, Shift);
  if (Count() == 0) return;
  int32_t i = fItemIndex;
  switch (Key) {
    case VK_UP:
      i = std::max(0, i - 1);
      break;
    case VK_DOWN:
      i = std::min(Count() - 1, i + 1);
      break;
    case VK_HOME:
      i = 0;
      break;
    case VK_END:
      i = Count() - 1;
      break;
    case VK_PRIOR:
      i = std::max(0, i - VisibleCount() + 1);
      break;
    case VK_NEXT:
      i = std::min(Count() - 1, std::max(i, 0) + VisibleCount() - 1);
      break;
    case VK_SPACE:
      Key = 0;
      if (fMultiSelect && fItemIndex >= 0) {
        fSelected[static_cast<size_t>(fItemIndex)] ^= 1;
        Invalidate();
        Click();
      }
      return;
    default:
      return;
  }
  Key = 0;
  UserSelect(std::max(i, 0), Shift, true);
}

// ---------------------------------------------------------------------------
// The drop-down list of a combo box: a pop-up window that closes when the
// user clicks outside it.

class TComboListPopup : public TCustomControl {
 public:
  explicit TComboListPopup(TCustomComboBox* Combo) : TCustomControl(Combo), fCombo(Combo) {
    SetControlStyle({csCaptureMouse, csOpaque});
    fColor = clWindow;
    fVisible = false;
  }
  int32_t Hot() const { return fHot; }
  void SetHot(int32_t v) {
    v = std::clamp(v, -1, fCombo->Items()->Count() - 1);
    if (v == fHot) return;
    fHot = v;
    if (v >= 0 && v < fTop) fTop = v;
    if (v >= fTop + Rows()) fTop = v - Rows() + 1;
    SyncBar();
    Invalidate();
  }
  void Open() {
    const int32_t n = fCombo->Items()->Count();
    fHot = fCombo->ItemIndex();
    const int32_t rows = std::max(1, std::min(n, fCombo->DropDownCount()));
    fTop = std::clamp(fHot, 0, std::max(0, n - rows));
    int32_t h = 0;
    for (int32_t i = fTop; i < fTop + rows && i < n; ++i) h += RowHeight(i);
    if (n == 0) h = fCombo->ItemHeight();
    const TPoint p = fCombo->ClientToScreen(Point(0, fCombo->Height()));
    SetBounds(p.X, p.Y, fCombo->Width(), h + 2);
    SetVisible(true);
    SyncBar();
    Invalidate();
  }
  int32_t ItemAt(int32_t Y) const {
    int32_t y = 0;
    for (int32_t i = fTop; i < fCombo->Items()->Count(); ++i) {
      const int32_t h = RowHeight(i);
      if (Y >= y && Y < y + h) return i;
      y += h;
    }
    return -1;
  }

 protected:
  void CreateParams(TCreateParams& P) override {
    TCustomControl::CreateParams(P);
    P.Style = WS_POPUP | WS_BORDER;
    P.ExStyle |= WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE;
    P.ClosesOnClickOutside = true;
  }
  void Paint() override {
    TCanvas* c = Canvas();
    const TRect client = Rect(0, 0, ClientWidth(), ClientHeight());
    SetBrush(c, Color());
    c->FillRect(client);
    int32_t y = 0;
    for (int32_t i = fTop; i < fCombo->Items()->Count() && y < client.Bottom; ++i) {
      const int32_t h = RowHeight(i);
      TOwnerDrawState st;
      if (i == fHot) st.Include(odSelected);
      if (i == fHot) st.Include(odFocused);
      fCombo->DrawItemOn(c, i, Rect(0, y, client.Right, y + h), st);
      if (!IsAlive(this)) return;
      y += h;
    }
  }
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override {
    const int32_t i = ItemAt(Y);
    if (i >= 0 && X >= 0 && X < ClientWidth()) SetHot(i);
    TCustomControl::MouseMove(Shift, X, Y);
  }
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override {
    TCustomControl::MouseUp(Button, Shift, X, Y);
    if (Button != mbLeft || X < 0 || X >= ClientWidth()) return;
    const int32_t i = ItemAt(Y);
    if (i < 0) return;
    TCustomComboBox* combo = fCombo;
    combo->SetDroppedDown(false);  // frees nothing but may run OnCloseUp
    if (IsAlive(combo)) combo->UserPick(i);
  }
  void KeyDown(uint16_t& Key, TShiftState Shift) override {
    // Keys reach the pop-up while it holds the input: the combo box decides.
    fCombo->KeyDown(Key, Shift);
  }
  void WMClose(TMessage& M) override {
    (void)M;
    fCombo->SetDroppedDown(false);
  }
  void WMVScroll(TMessage& M) override {
    const int32_t last = std::max(0, fCombo->Items()->Count() - Rows());
    const auto top = ScrollRequestPos(M.WParam, fTop, 1, Rows(), last);
    if (!top) return;
    fTop = std::clamp(*top, 0, last);
    SyncBar();
    Invalidate();
  }
  bool DoMouseWheel(TShiftState Shift, int32_t WheelDelta, TPoint MousePos) override {
    (void)Shift;
    (void)MousePos;
    fTop = std::clamp(fTop - WheelDelta / WHEEL_DELTA, 0, std::max(0, fCombo->Items()->Count() - Rows()));
    SyncBar();
    Invalidate();
    return true;
  }

 private:
  int32_t RowHeight(int32_t i) const {
    int32_t h = fCombo->ItemHeight();
    if (fCombo->Style() == csOwnerDrawVariable) fCombo->MeasureItem(i, h);
    return std::max(h, 1);
  }
  int32_t Rows() const { return std::max(1, std::min(fCombo->Items()->Count(), fCombo->DropDownCount())); }
  void SyncBar() {
    if (!HandleAllocated()) return;
    TScrollInfo si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMax = std::max(0, fCombo->Items()->Count() - 1);
    si.nPage = static_cast<uint32_t>(Rows());
    si.nPos = fTop;
    SetScrollInfo(SB_VERT, si, true);
  }
  TCustomComboBox* fCombo;
  int32_t fHot = -1;
  int32_t fTop = 0;
};

// ---------------------------------------------------------------------------
// TCustomComboBox

namespace {
constexpr int32_t kComboButton = 17;
}

TCustomComboBox::TCustomComboBox(TComponent* AOwner) : TCustomControl(AOwner) {
  fItems = std::make_unique<TStringList>();
  fItems->OnChange = [this](TObject*) { ItemsChanged(); };
  fItemCanvas = std::make_unique<TCanvas>();
  fField = std::make_unique<TextFieldHost>(this);
  fField->OnUserEdit = [this] {
    std::string t = fField->StdText();
    if (fMaxLength > 0 && CodePointCount(t) > static_cast<size_t>(fMaxLength) &&
        CodePointCount(t) > CodePointCount(Text())) {
      fField->SetText(Text());
      return;
    }
    fUserTyping = true;
    fItemIndex = fItems->IndexOf(t);
    TControl::SetText(t);
    fUserTyping = false;
  };
  SetControlStyle({csCaptureMouse, csSetCaption, csDoubleClicks, csOpaque, csFixedHeight});
  fColor = clWindow;
  fWidth = 145;
  fHeight = 21;
  SetTabStop(true);
}

TCustomComboBox::~TCustomComboBox() {
  Destroying();
  fItems->OnChange = nullptr;
  fField->OnUserEdit = nullptr;
  fField->Release();
}

TCanvas* TCustomComboBox::Canvas() {
  if (!fDrawing) {
    fItemCanvas->SetTarget(BufferCanvas()->Target());
    fItemCanvas->SelectClipRgn(nullptr);
    fItemCanvas->SetViewportOrg(Point(0, 0));
  }
  return fItemCanvas.get();
}

void TCustomComboBox::SetStyle(TComboBoxStyle v) {
  if (v == fStyle) return;
  fStyle = v;
  if (HandleAllocated()) RecreateWnd();
  if (!HasEdit()) SyncTextFromIndex();
  Invalidate();
}

void TCustomComboBox::SetSorted(bool v) {
  if (v == fSorted) return;
  fSorted = v;
  fItems->SetSorted(v);
}

int32_t TCustomComboBox::ItemHeight() const {
  if (fItemHeight > 0) return fItemHeight;
  return FontLineHeight(Font()) + 2;
}

void TCustomComboBox::SetItemHeight(int32_t v) {
  if (v <= 0) return;
  fItemHeight = v;
  // An owner-drawn combo box is as high as its item plus the frame.
  if (OwnerDraw()) SetHeight(v + 6);
  Invalidate();
}

void TCustomComboBox::SetMaxLength(int32_t v) { fMaxLength = std::max(v, 0); }

void TCustomComboBox::SyncTextFromIndex() {
  const std::string t = fItemIndex >= 0 ? fItems->Strings(fItemIndex) : std::string();
  TControl::SetText(t);
}

void TCustomComboBox::SetItemIndex(int32_t v) {
  if (v < -1 || v >= fItems->Count()) v = -1;
  fItemIndex = v;
  SyncTextFromIndex();
  Invalidate();
}

void TCustomComboBox::SetText(const std::string& v) {
  const int32_t i = fItems->IndexOf(v);
  if (!HasEdit()) {
    SetItemIndex(i);
    return;
  }
  fItemIndex = i >= 0 && fItems->Strings(i) == v ? i : -1;
  TControl::SetText(v);
  Invalidate();
}

void TCustomComboBox::Clear() {
  fItems->Clear();
  fItemIndex = -1;
  TControl::SetText("");
}

void TCustomComboBox::ItemsChanged() {
  if (ComponentState().Contains(csDestroying)) return;
  if (fItemIndex >= fItems->Count()) fItemIndex = -1;
  if (!HasEdit()) SyncTextFromIndex();
  if (fPopup != nullptr && fPopup->Visible()) fPopup->Invalidate();
  Invalidate();
}

void TCustomComboBox::CMTextChanged(TMessage& M) {
  (void)M;
  if (fField->Exists() && fField->StdText() != Text()) fField->SetText(Text());
  Invalidate();
  if (fUserTyping) Change();
}

void TCustomComboBox::CMEnabledChanged(TMessage& M) {
  TCustomControl::CMEnabledChanged(M);
  fField->ApplyLook(this);
  Invalidate();
}

void TCustomComboBox::CMFontChanged(TMessage& M) {
  TCustomControl::CMFontChanged(M);
  fField->ApplyLook(this);
}

void TCustomComboBox::DefaultHandler(TMessage& M) {
  fField->NoteDefault(M);
  if (fField->Line) {
    switch (M.Msg) {
      case WM_CUT:
        fField->Line->cut();
        break;
      case WM_COPY:
        fField->Line->copy();
        return;
      case WM_PASTE:
        fField->Line->paste();
        break;
      case WM_UNDO:
        fField->Line->undo();
        break;
      default:
        TCustomControl::DefaultHandler(M);
        return;
    }
    // The field changed as if typed.
    if (fField->StdText() != Text()) fField->UserEdited();
    return;
  }
  TCustomControl::DefaultHandler(M);
}

void TCustomComboBox::Notification(TComponent* AComponent, TOperation Operation) {
  TCustomControl::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == fPopup) fPopup = nullptr;
}

TRect TCustomComboBox::ButtonRect() const {
  const int32_t w = ClientWidth(), h = ClientHeight();
  return Rect(std::max(2, w - 2 - kComboButton), 2, w - 2, h - 2);
}

void TCustomComboBox::CreateWnd() {
  TCustomControl::CreateWnd();
  if (!HasEdit()) return;
  QWidget* host = ExistingWidgetOf(this);
  if (host == nullptr) return;
  fField->Create(host, false);
  fField->SetText(Text());
  fField->ApplyLook(this);
  const TRect b = ButtonRect();
  fField->Place(Rect(3, 3, b.Left, ClientHeight() - 3));
}

void TCustomComboBox::DestroyWnd() {
  fField->Release();
  TCustomControl::DestroyWnd();
}

void TCustomComboBox::WMSize(TMessage& M) {
  TCustomControl::WMSize(M);
  const TRect b = ButtonRect();
  fField->Place(Rect(3, 3, b.Left, ClientHeight() - 3));
}

void TCustomComboBox::WMGetDlgCode(TMessage& M) {
  M.Result = DLGC_WANTARROWS | DLGC_WANTCHARS;
  if (DroppedDown()) M.Result |= DLGC_WANTALLKEYS;
}

void TCustomComboBox::WMKillFocus(TMessage& M) {
  TCustomControl::WMKillFocus(M);
  Invalidate();
}

int32_t TCustomComboBox::SelStart() const {
  int32_t s = 0, l = 0;
  if (fField->Exists()) fField->GetSel(s, l);
  return s;
}

int32_t TCustomComboBox::SelLength() const {
  int32_t s = 0, l = 0;
  if (fField->Exists()) fField->GetSel(s, l);
  return l;
}

void TCustomComboBox::SetSelStart(int32_t v) {
  if (fField->Exists()) fField->SetSel(v, 0);
}

void TCustomComboBox::SetSelLength(int32_t v) {
  if (fField->Exists()) fField->SetSel(SelStart(), v);
}

void TCustomComboBox::SelectAll() {
  if (fField->Exists()) fField->SetSel(0, static_cast<int32_t>(CodePointCount(Text())));
}

bool TCustomComboBox::DroppedDown() const { return fPopup != nullptr && fPopup->Visible(); }

void TCustomComboBox::SetDroppedDown(bool v) {
  if (v == DroppedDown()) return;
  if (v) {
    DropDown();
    if (!IsAlive(this)) return;
    if (fPopup == nullptr) {
      fPopup = new TComboListPopup(this);
      FreeNotification(fPopup);
    }
    fPopup->Open();
  } else {
    fPopup->SetVisible(false);
    Invalidate();
    CloseUp();
  }
}

void TCustomComboBox::Change() {
  if (OnChange) OnChange(this);
}

void TCustomComboBox::Select() {
  if (OnSelect)
    OnSelect(this);
  else
    Change();
}

void TCustomComboBox::DropDown() {
  if (OnDropDown) OnDropDown(this);
}

void TCustomComboBox::CloseUp() {
  if (OnCloseUp) OnCloseUp(this);
}

void TCustomComboBox::MeasureItem(int32_t Index, int32_t& Height) {
  if (OnMeasureItem) OnMeasureItem(this, Index, Height);
}

void TCustomComboBox::UserPick(int32_t Index) {
  if (Index < 0 || Index >= fItems->Count()) return;
  fItemIndex = Index;
  SyncTextFromIndex();
  if (fField->Exists()) SelectAll();
  Invalidate();
  Click();
  if (IsAlive(this)) Select();
}

void TCustomComboBox::DrawItem(int32_t Index, const TRect& Rect, TOwnerDrawState State) {
  if (OwnerDraw() && OnDrawItem) {
    OnDrawItem(this, Index, Rect, State);
    return;
  }
  TCanvas* c = fItemCanvas.get();
  c->FillRect(Rect);
  if (Index >= 0 && Index < fItems->Count()) {
    const std::string& s = fItems->Strings(Index);
    c->TextOut(Rect.Left + 2, Rect.Top + (Rect.Height() - c->TextHeight(s)) / 2, s);
  }
}

void TCustomComboBox::DrawItemOn(TCanvas* ACanvas, int32_t Index, const TRect& Rect, TOwnerDrawState State) {
  TCanvas* c = fItemCanvas.get();
  c->SetTarget(ACanvas->Target());
  c->SetViewportOrg(ACanvas->ViewportOrg());
  if (ACanvas->HasClipRegion())
    c->SelectClipRgn(&ACanvas->ClipRegion());
  else
    c->SelectClipRgn(nullptr);
  c->SetFont(Font());
  const bool sel = State.Contains(odSelected);
  SetBrush(c, sel ? clHighlight : Color());
  c->Font()->SetColor(!Enabled() ? clGrayText : sel ? clHighlightText : Font()->Color());
  c->Pen()->SetColor(c->Font()->Color());
  fDrawing = true;
  struct Reset {
    bool& f;
    ~Reset() { f = false; }
  } reset{fDrawing};
  if (Index < 0 && OwnerDraw())
    c->FillRect(Rect);
  else
    DrawItem(Index, Rect, State);
}

void TCustomComboBox::Paint() {
  TCanvas* C = TCustomControl::Canvas();
  TRect r = Rect(0, 0, ClientWidth(), ClientHeight());
  SetBrush(C, Enabled() ? Color() : clBtnFace);
  C->FillRect(r);
  TRect frame = r;
  DrawEdge(C, frame, EDGE_SUNKEN, BF_RECT);
  TRect b = ButtonRect();
  TRect bb = b;
  DrawFrameControl(C, bb, DFC_BUTTON, DFCS_BUTTONPUSH | (DroppedDown() ? DFCS_PUSHED : 0u));
  // The arrow: a small triangle pointing down.
  const int32_t cx = (b.Left + b.Right) / 2, cy = (b.Top + b.Bottom) / 2 - 1;
  C->Pen()->SetStyle(psSolid);
  C->Pen()->SetColor(Enabled() ? clBtnText : clGrayText);
  for (int32_t k = 0; k < 4; ++k) {
    C->MoveTo(cx - 3 + k, cy + k);
    C->LineTo(cx + 4 - k, cy + k);
  }
  if (HasEdit()) return;
  const TRect item = Rect(3, 3, b.Left - 1, r.Bottom - 3);
  TOwnerDrawState st{odComboBoxEdit};
  if (Focused() && !DroppedDown()) {
    st.Include(odSelected);
    st.Include(odFocused);
  }
  if (!Enabled()) st.Include(odDisabled);
  DrawItemOn(C, fItemIndex, item, st);
  if (!IsAlive(this)) return;
  if (st.Contains(odFocused)) DrawFocusRect(C, item);
}

void TCustomComboBox::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (Button == mbLeft && Enabled()) {
    if (CanFocus() && !Focused()) SetFocus();
    if (!HasEdit() || ctrls::Contains(ButtonRect(), Point(X, Y))) SetDroppedDown(!DroppedDown());
  }
  if (IsAlive(this)) TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TCustomComboBox::KeyDown(uint16_t& Key, TShiftState Shift) {
  TCustomControl::KeyDown(Key, Shift);
  const int32_t n = fItems->Count();
  if (DroppedDown()) {
    switch (Key) {
      case VK_UP:
        fPopup->SetHot(std::max(0, fPopup->Hot() - 1));
        break;
      case VK_DOWN:
        fPopup->SetHot(std::min(n - 1, fPopup->Hot() + 1));
        break;
      case VK_HOME:
        fPopup->SetHot(0);
        break;
      case VK_END:
        fPopup->SetHot(n - 1);
        break;
      case VK_RETURN: {
        const int32_t i = fPopup->Hot();
        SetDroppedDown(false);
        if (i >= 0 && IsAlive(this)) UserPick(i);
        break;
      }
      case VK_ESCAPE:
      case VK_F4:
        SetDroppedDown(false);
        break;
      default:
        return;
    }
    Key = 0;
    return;
  }
  if (Key == VK_F4 || (Key == VK_DOWN && Shift.Contains(ssAlt))) {
    SetDroppedDown(true);
    Key = 0;
    return;
  }
  int32_t i = fItemIndex;
  switch (Key) {
    case VK_UP:
      i = std::max(0, i - 1);
      break;
    case VK_DOWN:
      i = std::min(n - 1, i + 1);
      break;
    case VK_HOME:
      if (HasEdit()) return;
      i = 0;
      break;
    case VK_END:
      if (HasEdit()) return;
      i = n - 1;
      break;
    default:
      return;
  }
  Key = 0;
  if (n > 0 && i >= 0 && i != fItemIndex) UserPick(i);
}

void TCustomComboBox::KeyPress(char32_t& Key) {
  TCustomControl::KeyPress(Key);
  if (HasEdit() || Key < 32) return;
  // A drop-down list jumps to the next item starting with the character.
  const int32_t n = fItems->Count();
  for (int32_t k = 1; k <= n; ++k) {
    const int32_t i = (std::max(fItemIndex, -1) + k) % n;
    const std::string& s = fItems->Strings(i);
    if (s.empty()) continue;
    size_t p = 0;
    if (LowerAscii(NextCodePoint(s, p)) == LowerAscii(Key)) {
      if (i != fItemIndex) UserPick(i);
      break;
    }
  }
  Key = 0;
}

// ---------------------------------------------------------------------------
// TCustomGroupBox

TCustomGroupBox::TCustomGroupBox(TComponent* AOwner) : TCustomControl(AOwner) {
  SetControlStyle({csAcceptsControls, csCaptureMouse, csClickEvents, csSetCaption, csDoubleClicks, csOpaque});
  fColor = clBtnFace;
  fParentColor = true;
  fWidth = 185;
  fHeight = 105;
  EnsureKeyRouting();
}

void TCustomGroupBox::Paint() {
  TCanvas* C = Canvas();
  const TRect client = Rect(0, 0, ClientWidth(), ClientHeight());
  SetBrush(C, Color());
  C->FillRect(client);
  C->SetFont(Font());
  const int32_t h = C->TextHeight("0");
  TRect frame = Rect(0, h / 2 - 1, client.Right, client.Bottom);
  DrawEdge(C, frame, EDGE_ETCHED, BF_RECT);
  if (Caption().empty()) return;
  TRect t = Rect(8, 0, 0, h);
  C->DrawText(Caption(), t, DT_SINGLELINE | DT_CALCRECT);
  t.Left -= 1;
  t.Right += 1;
  SetBrush(C, Color());
  C->FillRect(t);
  C->Brush()->SetStyle(bsClear);
  if (!Enabled()) C->Font()->SetColor(clGrayText);
  C->DrawText(Caption(), t, DT_SINGLELINE | DT_CENTER);
}

void TCustomGroupBox::AlignControls(TControl* AControl, TRect& R) {
  // Children align inside the frame, below the caption.
  R.Top += FontLineHeight(Font());
  ctrls::Inflate(R, -2, -2);
  TCustomControl::AlignControls(AControl, R);
}

void TCustomGroupBox::CMTextChanged(TMessage& M) {
  (void)M;
  Invalidate();
}

void TCustomGroupBox::CMDialogChar(TMessage& M) {
  if (IsAccel(static_cast<char32_t>(M.WParam), Caption()) && CanFocus()) {
    if (TWinControl* first = FindNextControl(nullptr, true, true, false)) first->SetFocus();
    M.Result = 1;
    return;
  }
  TCustomControl::CMDialogChar(M);
}

// ---------------------------------------------------------------------------
// TScrollBar

TScrollBar::TScrollBar(TComponent* AOwner) : TCustomControl(AOwner) {
  SetControlStyle({csCaptureMouse, csDoubleClicks, csOpaque});
  fColor = clBtnFace;
  fWidth = 121;
  fHeight = GetSystemMetrics(SM_CYHSCROLL);
  SetTabStop(true);
}

void TScrollBar::SetKind(TScrollBarKind v) {
  if (v == fKind) return;
  fKind = v;
  SetBounds(Left(), Top(), Height(), Width());
  Invalidate();
}

void TScrollBar::SetParams(int32_t APosition, int32_t AMin, int32_t AMax) {
  if (AMax < AMin) throw EInvalidOperation("Scroll bar property out of range");
  fMin = AMin;
  fMax = AMax;
  fPageSize = std::min(fPageSize, AMax - AMin + 1);
  const int32_t top = AMax - std::max(fPageSize - 1, 0);
  const int32_t p = std::clamp(APosition, AMin, std::max(AMin, top));
  Invalidate();
  if (p != fPosition) {
    fPosition = p;
    Change();
  }
}

void TScrollBar::SetPageSize(int32_t v) {
  fPageSize = std::clamp(v, 0, fMax - fMin + 1);
  SetParams(fPosition, fMin, fMax);
}

void TScrollBar::Change() {
  if (OnChange) OnChange(this);
}

void TScrollBar::Scroll(TScrollCode ScrollCode, int32_t& ScrollPos) {
  if (OnScroll) OnScroll(this, ScrollCode, ScrollPos);
}

int32_t TScrollBar::ArrowSize() const {
  return fKind == sbHorizontal ? std::min(Height(), Width() / 2) : std::min(Width(), Height() / 2);
}

int32_t TScrollBar::TrackLength() const {
  return std::max(0, (fKind == sbHorizontal ? Width() : Height()) - 2 * ArrowSize());
}

TRect TScrollBar::ThumbRect() const {
  const int32_t track = TrackLength(), a = ArrowSize();
  const int32_t span = fMax - fMin + 1;
  int32_t len = fPageSize > 0 ? static_cast<int32_t>(static_cast<int64_t>(track) * fPageSize / span)
                              : std::min(track, fKind == sbHorizontal ? Height() : Width());
  len = std::min(track, std::max(len, 8));
  const int32_t range = fMax - fMin - std::max(fPageSize - 1, 0);
  const int32_t off =
      range > 0 ? static_cast<int32_t>(static_cast<int64_t>(fPosition - fMin) * (track - len) / range) : 0;
  if (fKind == sbHorizontal) return Rect(a + off, 0, a + off + len, Height());
  return Rect(0, a + off, Width(), a + off + len);
}

int32_t TScrollBar::PosFromOffset(int32_t Offset) const {
  const TRect t = ThumbRect();
  const int32_t len = fKind == sbHorizontal ? t.Width() : t.Height();
  const int32_t free = TrackLength() - len;
  const int32_t range = fMax - fMin - std::max(fPageSize - 1, 0);
  if (free <= 0 || range <= 0) return fMin;
  return fMin + static_cast<int32_t>((static_cast<int64_t>(std::clamp(Offset, 0, free)) * range + free / 2) / free);
}

void TScrollBar::DoScroll(TScrollCode Code, int32_t Pos) {
  int32_t p = fPosition;
  switch (Code) {
    case scLineUp:
      p -= fSmallChange;
      break;
    case scLineDown:
      p += fSmallChange;
      break;
    case scPageUp:
      p -= fLargeChange;
      break;
    case scPageDown:
      p += fLargeChange;
      break;
    case scPosition:
    case scTrack:
      p = Pos;
      break;
    case scTop:
      p = fMin;
      break;
    case scBottom:
      p = fMax;
      break;
    case scEndScroll:
      break;
  }
  Scroll(Code, p);
  if (Code != scEndScroll && IsAlive(this)) SetPosition(p);
}

void TScrollBar::Paint() {
  TCanvas* C = Canvas();
  const TRect client = Rect(0, 0, ClientWidth(), ClientHeight());
  SetBrush(C, clScrollBar);
  C->FillRect(client);
  const int32_t a = ArrowSize();
  TRect first = fKind == sbHorizontal ? Rect(0, 0, a, client.Bottom) : Rect(0, 0, client.Right, a);
  TRect second = fKind == sbHorizontal ? Rect(client.Right - a, 0, client.Right, client.Bottom)
                                       : Rect(0, client.Bottom - a, client.Right, client.Bottom);
  for (TRect* r : {&first, &second}) {
    TRect b = *r;
    DrawFrameControl(C, b, DFC_BUTTON, DFCS_BUTTONPUSH | (Enabled() ? 0u : DFCS_INACTIVE));
    const int32_t cx = (r->Left + r->Right) / 2, cy = (r->Top + r->Bottom) / 2;
    const bool back = r == &first;
    C->Pen()->SetStyle(psSolid);
    C->Pen()->SetColor(Enabled() ? clBtnText : clGrayText);
    for (int32_t k = 0; k < 4; ++k) {
      if (fKind == sbHorizontal) {
        const int32_t x = back ? cx - 2 + k : cx + 1 - k;
        C->MoveTo(x, cy - k);
        C->LineTo(x, cy + k + 1);
      } else {
        const int32_t y = back ? cy - 2 + k : cy + 1 - k;
        C->MoveTo(cx - k, y);
        C->LineTo(cx + k + 1, y);
      }
    }
  }
  if (Enabled() && fMax > fMin) {
    TRect t = ThumbRect();
    DrawFrameControl(C, t, DFC_BUTTON, DFCS_BUTTONPUSH);
  }
}

void TScrollBar::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TCustomControl::MouseDown(Button, Shift, X, Y);
  if (Button != mbLeft || !Enabled() || !IsAlive(this)) return;
  if (CanFocus() && !Focused() && TabStop()) SetFocus();
  const int32_t v = fKind == sbHorizontal ? X : Y;
  const int32_t len = fKind == sbHorizontal ? Width() : Height();
  const int32_t a = ArrowSize();
  const TRect t = ThumbRect();
  const int32_t t0 = fKind == sbHorizontal ? t.Left : t.Top, t1 = fKind == sbHorizontal ? t.Right : t.Bottom;
  if (v < a) {
    DoScroll(scLineUp, 0);
  } else if (v >= len - a) {
    DoScroll(scLineDown, 0);
  } else if (v < t0) {
    DoScroll(scPageUp, 0);
  } else if (v >= t1) {
    DoScroll(scPageDown, 0);
  } else {
    fDragging = true;
    fDragOffset = v - t0;
  }
}

void TScrollBar::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  if (fDragging) DoScroll(scTrack, PosFromOffset((fKind == sbHorizontal ? X : Y) - fDragOffset - ArrowSize()));
  if (IsAlive(this)) TCustomControl::MouseMove(Shift, X, Y);
}

void TScrollBar::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (Button == mbLeft) {
    if (fDragging) {
      fDragging = false;
      DoScroll(scPosition, PosFromOffset((fKind == sbHorizontal ? X : Y) - fDragOffset - ArrowSize()));
    }
    if (IsAlive(this)) DoScroll(scEndScroll, fPosition);
  }
  if (IsAlive(this)) TCustomControl::MouseUp(Button, Shift, X, Y);
}

void TScrollBar::KeyDown(uint16_t& Key, TShiftState Shift) {
  TCustomControl::KeyDown(Key, Shift);
  const bool h = fKind == sbHorizontal;
  switch (Key) {
    case VK_LEFT:
      if (h)
        DoScroll(scLineUp, 0);
      else
        return;
      break;
    case VK_RIGHT:
      if (h)
        DoScroll(scLineDown, 0);
      else
        return;
      break;
    case VK_UP:
      if (!h)
        DoScroll(scLineUp, 0);
      else
        return;
      break;
    case VK_DOWN:
      if (!h)
        DoScroll(scLineDown, 0);
      else
        return;
      break;
    case VK_PRIOR:
      DoScroll(scPageUp, 0);
      break;
    case VK_NEXT:
      DoScroll(scPageDown, 0);
      break;
    case VK_HOME:
      DoScroll(scTop, 0);
      break;
    case VK_END:
      DoScroll(scBottom, 0);
      break;
    default:
      return;
  }
  Key = 0;
}

void TScrollBar::WMGetDlgCode(TMessage& M) { M.Result = DLGC_WANTARROWS; }

}  // namespace plat
