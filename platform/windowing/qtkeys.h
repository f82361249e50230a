// How a Qt key event becomes the platform's key input: virtual-key code,
// key data and shift state (private to the platform layer; the windows of
// the windowing layer and the Qt widgets the standard controls embed both
// translate their key events here).
#pragma once

#include <QKeyEvent>
#include <cstdint>
#include <string>

#include "platform/windowing/keys.h"

namespace plat {

// The virtual-key code of a Qt key event's key (0 when none fits).
uint16_t QtKeyToVK(int Key, Qt::KeyboardModifiers Mods, quint32 NativeVK);

// Shift, Ctrl and Alt of Qt's modifiers.
TShiftState QtShiftState(Qt::KeyboardModifiers Mods);

// Records Shift, Ctrl and Alt in the live input state (GetKeyState).
void NoteQtModifiers(Qt::KeyboardModifiers Mods);

// A key press or release as the windowing layer routes it.
struct TQtKey {
  bool Down = false;     // a press (else a release)
  uint16_t VK = 0;       // virtual-key code, 0 when none fits
  uint32_t KeyData = 0;  // repeat count 1, scan code, KF_ALTDOWN_BIT, KF_REPEAT_BIT
  std::u32string Text;   // the characters a press types (empty for a release)
};

// Translates a key event and records its modifiers in the live input state.
TQtKey TakeQtKey(const QKeyEvent& K);

}  // namespace plat
