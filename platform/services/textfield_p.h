// The Qt text field inside an edit box, a memo or a combo box, and the
// conversions between the platform's fonts, colours and text positions and
// Qt's (private to platform/services).
#pragma once

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QString>
#include <algorithm>
#include <functional>
#include <string>

#include "platform/graphics/colors.h"
#include "platform/graphics/graphicsobjects.h"
#include "platform/services/controls_p.h"
#include "platform/windowing/controlsupport.h"
#include "platform/windowing/qtkeys.h"
#include "platform/windowing/qtwindows.h"

namespace plat {
namespace ctrl_detail {

inline QFont QtFontOf(const TFont* f) {
  QFont q(QString::fromStdString(FontFaceSubstitute(f->Name())));
  const int32_t h = f->Height();
  q.setPixelSize(std::max(1, h < 0 ? -h : (h > 0 ? h * 3 / 4 : 11)));
  q.setBold(f->Style().Contains(fsBold));
  q.setItalic(f->Style().Contains(fsItalic));
  q.setUnderline(f->Style().Contains(fsUnderline));
  q.setStrikeOut(f->Style().Contains(fsStrikeOut));
  return q;
}

inline QColor QtColorOf(TColor c) {
  const TColorRef r = ColorToRGB(c);
  return QColor(GetRValue(r), GetGValue(r), GetBValue(r));
}

// Code points <-> UTF-16 positions of a QString.
inline int CpToU16(const QString& s, int cp) {
  int i = 0;
  for (int n = 0; n < cp && i < s.size(); ++n) i += (s[i].isHighSurrogate() && i + 1 < s.size()) ? 2 : 1;
  return i;
}
inline int U16ToCp(const QString& s, int u) {
  int n = 0;
  for (int i = 0; i < u && i < s.size(); ++n) i += (s[i].isHighSurrogate() && i + 1 < s.size()) ? 2 : 1;
  return n;
}

}  // namespace ctrl_detail

using namespace ctrl_detail;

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
      default: return false;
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

}  // namespace plat
