/*
 * Turns Qt key events into virtual-key codes, key-data bits and shift states. TakeQtKey handles a
 * whole event: it maps the key through QtKeyToVK, packs the key data, and passes the modifiers to
 * the live input state through NoteQtModifiers. QtShiftState converts the same modifiers to a set
 * and leaves the live state alone.
 */
#include "platform/windowing/qtkeys.h"

#include "platform/windowing/internal_p.h"

namespace plat {

// Works from Qt's key and the keypad flag alone; NativeVK has no effect on the result.
uint16_t QtKeyToVK(int Key, Qt::KeyboardModifiers Mods, quint32 NativeVK) {
  (void)NativeVK;
  if (Key >= Qt::Key_A && Key <= Qt::Key_Z) return static_cast<uint16_t>('A' + (Key - Qt::Key_A));
  if (Key >= Qt::Key_0 && Key <= Qt::Key_9) {
    // The keypad flag tells the two digit rows apart: 7 on the keypad gives VK_NUMPAD0 + 7, on the
    // main row '7'.
    if (Mods & Qt::KeypadModifier) return static_cast<uint16_t>(VK_NUMPAD0 + (Key - Qt::Key_0));
    return static_cast<uint16_t>('0' + (Key - Qt::Key_0));
  }
  if (Key >= Qt::Key_F1 && Key <= Qt::Key_F24) return static_cast<uint16_t>(VK_F1 + (Key - Qt::Key_F1));
  switch (Key) {
    case Qt::Key_Backspace: return VK_BACK;
    // Qt reports Shift+Tab as Key_Backtab, so both become VK_TAB and Shift shows only in the
    // modifiers.
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Clear: return VK_CLEAR;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt:
    case Qt::Key_AltGr: return VK_MENU;
    case Qt::Key_Pause: return VK_PAUSE;
    case Qt::Key_CapsLock: return VK_CAPITAL;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Select: return VK_SELECT;
    case Qt::Key_Print: return VK_SNAPSHOT;
    case Qt::Key_Execute: return VK_EXECUTE;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Help: return VK_HELP;
    case Qt::Key_Meta: return VK_LWIN;
    case Qt::Key_Menu: return VK_APPS;
    case Qt::Key_NumLock: return VK_NUMLOCK;
    case Qt::Key_ScrollLock: return VK_SCROLL;
    case Qt::Key_Asterisk: return VK_MULTIPLY;
    case Qt::Key_Plus: return (Mods & Qt::KeypadModifier) ? VK_ADD : VK_OEM_PLUS;
    case Qt::Key_Minus: return (Mods & Qt::KeypadModifier) ? VK_SUBTRACT : VK_OEM_MINUS;
    case Qt::Key_Period: return (Mods & Qt::KeypadModifier) ? VK_DECIMAL : VK_OEM_PERIOD;
    case Qt::Key_Slash: return (Mods & Qt::KeypadModifier) ? VK_DIVIDE : VK_OEM_2;
    case Qt::Key_Comma: return VK_OEM_COMMA;
    case Qt::Key_Equal: return VK_OEM_PLUS;
    // Qt names the character, not the physical key, so the plain and shifted characters of one key
    // (US layout) share a code here and below.
    case Qt::Key_Semicolon:
    case Qt::Key_Colon: return VK_OEM_1;
    case Qt::Key_Question: return VK_OEM_2;
    case Qt::Key_QuoteLeft:
    case Qt::Key_AsciiTilde: return VK_OEM_3;
    case Qt::Key_BracketLeft:
    case Qt::Key_BraceLeft: return VK_OEM_4;
    case Qt::Key_Backslash:
    case Qt::Key_Bar: return VK_OEM_5;
    case Qt::Key_BracketRight:
    case Qt::Key_BraceRight: return VK_OEM_6;
    case Qt::Key_Apostrophe:
    case Qt::Key_QuoteDbl: return VK_OEM_7;
    default: return 0;
  }
}

TShiftState QtShiftState(Qt::KeyboardModifiers Mods) {
  TShiftState s;
  if (Mods & Qt::ShiftModifier) s.Include(ssShift);
  if (Mods & Qt::ControlModifier) s.Include(ssCtrl);
  if (Mods & Qt::AltModifier) s.Include(ssAlt);
  return s;
}

void NoteQtModifiers(Qt::KeyboardModifiers Mods) {
  NoteModifiers((Mods & Qt::ShiftModifier) != 0, (Mods & Qt::ControlModifier) != 0, (Mods & Qt::AltModifier) != 0);
}

TQtKey TakeQtKey(const QKeyEvent& K) {
  TQtKey r;
  r.Down = K.type() == QEvent::KeyPress;
  r.VK = QtKeyToVK(K.key(), K.modifiers(), K.nativeVirtualKey());
  // Bit 0 is the repeat count of 1 and bits 16-23 hold the low byte of the scan code: 0x1E gives
  // 0x001E0001. The mask keeps larger scan codes out of the flag bits above.
  r.KeyData = 1u | ((K.nativeScanCode() & 0xFFu) << 16);
  if (K.modifiers() & Qt::AltModifier) r.KeyData |= KF_ALTDOWN_BIT;
  if (K.isAutoRepeat()) r.KeyData |= KF_REPEAT_BIT;
  NoteQtModifiers(K.modifiers());
  // UTF-32 makes a character outside the BMP one element instead of a surrogate pair.
  if (r.Down) r.Text = K.text().toStdU32String();
  return r;
}

}  // namespace plat
