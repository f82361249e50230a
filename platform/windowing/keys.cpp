/*
 * Keeps the last reported input state and translates between key bits, shift sets and packed
 * shortcuts. Setters write a table of 256 atomic flags indexed by virtual-key code, mouse buttons
 * included, and queries read it through one range-checked helper. The cursor position sits under a
 * mutex so both coordinates change together. No lock spans several flags, so a reader can see a
 * modifier update half applied.
 */
#include "platform/windowing/keys.h"

#include <array>
#include <atomic>
#include <mutex>

#include "platform/windowing/internal_p.h"

namespace plat {

namespace {

std::array<std::atomic<bool>, 256>& KeyStates() {
  static std::array<std::atomic<bool>, 256> k{};
  return k;
}
std::mutex gPosMutex;
TPoint gCursorPos;

bool Down(int32_t vk) { return vk >= 0 && vk < 256 && KeyStates()[static_cast<size_t>(vk)].load(); }

}  // namespace

void SetInputKeyState(int32_t VirtualKey, bool IsDown) {
  if (VirtualKey < 0 || VirtualKey >= 256) return;
  KeyStates()[static_cast<size_t>(VirtualKey)].store(IsDown);
  // The sided keys move the plain ones with them.
  switch (VirtualKey) {
    case VK_LSHIFT:
    case VK_RSHIFT: KeyStates()[VK_SHIFT].store(IsDown); break;
    case VK_LCONTROL:
    case VK_RCONTROL: KeyStates()[VK_CONTROL].store(IsDown); break;
    case VK_LMENU:
    case VK_RMENU: KeyStates()[VK_MENU].store(IsDown); break;
    default: break;
  }
}

void ResetInputState() {
  for (auto& k : KeyStates()) k.store(false);
}

// Writes only the plain codes; the left and right entries keep whatever SetInputKeyState last
// stored.
void NoteModifiers(bool Shift, bool Ctrl, bool Alt) {
  KeyStates()[VK_SHIFT].store(Shift);
  KeyStates()[VK_CONTROL].store(Ctrl);
  KeyStates()[VK_MENU].store(Alt);
}

void NoteCursorPos(const TPoint& P) {
  std::lock_guard<std::mutex> lock(gPosMutex);
  gCursorPos = P;
}

// 0x8000 as int16_t is -32768, so callers can test for a negative result; the low bit is never
// set.
int16_t GetKeyState(int32_t VirtualKey) { return Down(VirtualKey) ? static_cast<int16_t>(0x8000) : 0; }
int16_t GetAsyncKeyState(int32_t VirtualKey) { return GetKeyState(VirtualKey); }

bool GetCursorPos(TPoint& Point) {
  std::lock_guard<std::mutex> lock(gPosMutex);
  Point = gCursorPos;
  return true;
}

bool SetCursorPos(int32_t X, int32_t Y) {
  NoteCursorPos(Point(X, Y));
  return true;
}

bool IsPrimaryMouseButtonDown() { return Down(VK_LBUTTON); }

TShiftState KeysToShiftState(uint16_t Keys) {
  TShiftState s;
  if (Keys & MK_SHIFT) s.Include(ssShift);
  if (Keys & MK_CONTROL) s.Include(ssCtrl);
  if (Keys & MK_LBUTTON) s.Include(ssLeft);
  if (Keys & MK_RBUTTON) s.Include(ssRight);
  if (Keys & MK_MBUTTON) s.Include(ssMiddle);
  // Keys is not tested for Alt, which comes from the live table instead.
  if (Down(VK_MENU)) s.Include(ssAlt);
  return s;
}

TShiftState KeyDataToShiftState(LPARAM KeyData) {
  TShiftState s;
  if (Down(VK_SHIFT)) s.Include(ssShift);
  if (Down(VK_CONTROL)) s.Include(ssCtrl);
  if (static_cast<uint32_t>(KeyData) & KF_ALTDOWN_BIT) s.Include(ssAlt);
  return s;
}

TShiftState GetShiftState() {
  TShiftState s;
  if (Down(VK_SHIFT)) s.Include(ssShift);
  if (Down(VK_CONTROL)) s.Include(ssCtrl);
  if (Down(VK_MENU)) s.Include(ssAlt);
  if (Down(VK_LBUTTON)) s.Include(ssLeft);
  if (Down(VK_RBUTTON)) s.Include(ssRight);
  if (Down(VK_MBUTTON)) s.Include(ssMiddle);
  return s;
}

TShortCut ShortCut(uint16_t Key, TShiftState Shift) {
  // The modifier bits go in the high byte, so a wider key is refused. Ctrl with 0x53 gives 0x53 |
  // 0x4000 = 0x4053.
  if (Key & 0xFF00) return scNone;
  TShortCut r = Key;
  if (Shift.Contains(ssShift)) r |= scShift;
  if (Shift.Contains(ssCtrl)) r |= scCtrl;
  if (Shift.Contains(ssAlt)) r |= scAlt;
  return r;
}

void ShortCutToKey(TShortCut S, uint16_t& Key, TShiftState& Shift) {
  // Reverses ShortCut: 0x4053 splits into key 0x53 and ssCtrl. Bits in 0x1F00 are dropped.
  Key = S & 0x00FF;
  Shift = TShiftState();
  if (S & scShift) Shift.Include(ssShift);
  if (S & scCtrl) Shift.Include(ssCtrl);
  if (S & scAlt) Shift.Include(ssAlt);
}

}  // namespace plat
