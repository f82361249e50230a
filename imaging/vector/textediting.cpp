// TIETextControl: caret movement over the last layout, selection, and the
// keys of the editor.
#include <algorithm>
#include <cstdlib>

#include "imaging/vector/textcontrol.h"
#include "imaging/vector/vectorunit.h"
#include "platform/core/codepages.h"
#include "platform/windowing/keys.h"

namespace ie {

namespace {
// Computes caret targets and turns keys into edits. The word functions read only the text, while
// the line functions and HitTest read fPosX and fPosY, so they need a layout done by PaintTo since
// the last change. The word and line functions return an index and leave the control unchanged.
// KeyDown stores that index, then updates the typing format and the selection from the old and new
// caret. KeyPress inserts the printable characters.
bool Blank(const std::string& t, int32_t i) { return static_cast<uint8_t>(t[static_cast<size_t>(i)]) <= 32; }
}  // namespace

int32_t TIETextControl::WordLeft(int32_t From) const {
  const int32_t n = TextLength();
  // With no text, the clamp below would get an upper bound of -1, under its lower bound.
  if (n == 0) return 0;
  // Starts on the character before the caret, skips blanks, then the word, and steps forward onto
  // its first letter. In "ab cd" a caret at 5 stops on the blank at 2 and returns 3.
  int32_t p = std::min(From, n) - 1;
  while (p >= 0 && Blank(fText, p)) --p;
  while (p >= 0 && !Blank(fText, p)) --p;
  if (p < 0) p = 0;
  if (p < n && Blank(fText, p)) ++p;
  return std::clamp(p, 0, n - 1);
}

int32_t TIETextControl::WordRight(int32_t From) const {
  const int32_t n = TextLength();
  if (n == 0) return 0;
  int32_t p = std::max(From, 0) + 1;
  while (p < n && Blank(fText, p)) ++p;
  while (p < n && !Blank(fText, p)) ++p;
  return std::clamp(p, 0, n - 1);
}

int32_t TIETextControl::LineEnd(int32_t From) const {
  const int32_t n = TextLength();
  const int32_t y = fPosY[static_cast<size_t>(From)];
  int32_t p = From;
  while (p < n && fPosY[static_cast<size_t>(p)] == y) ++p;
  // Stopping before n means p is already on the next line, so it goes back one. On the last line p
  // stays at n, behind the final character.
  if (p < n) --p;
  return p;
}

int32_t TIETextControl::LineHome(int32_t From) const {
  const int32_t y = fPosY[static_cast<size_t>(From)];
  int32_t p = From;
  while (p > 0 && fPosY[static_cast<size_t>(p)] >= y) --p;
  // The walk ends either on the line above, one index too far, or at 0, which is already the
  // line's start.
  if (fPosY[static_cast<size_t>(p)] < y) ++p;
  return p;
}

// Finds t, the last index of the line above, then walks left to the first position not right of x
// and takes its right neighbour if that is nearer. With positions 0, 10 and 20, x 14 gives 10 and
// x 17 gives 20. If the walk leaves the line, t is used; without a line above, From comes back.
int32_t TIETextControl::LineUp(int32_t From) const {
  auto X = [&](int32_t i) { return fPosX[static_cast<size_t>(i)]; };
  auto Y = [&](int32_t i) { return fPosY[static_cast<size_t>(i)]; };
  const int32_t x = X(From), y = Y(From);
  int32_t t = From;
  while (t > 0 && Y(t) >= y) --t;
  if (Y(t) >= y) return From;
  int32_t p = t;
  while (p > 0 && X(p) > x) --p;
  if (p + 1 <= TextLength() && Y(p + 1) == Y(p) && std::abs(X(p + 1) - x) < std::abs(X(p) - x)) ++p;
  if (Y(p) != Y(t)) p = t;
  return p;
}

// Mirror of LineUp: t is the first index of the line below, the walk goes right, and the left
// neighbour wins if nearer.
int32_t TIETextControl::LineDown(int32_t From) const {
  auto X = [&](int32_t i) { return fPosX[static_cast<size_t>(i)]; };
  auto Y = [&](int32_t i) { return fPosY[static_cast<size_t>(i)]; };
  const int32_t n = TextLength();
  const int32_t x = X(From), y = Y(From);
  int32_t t = From;
  while (t < n && Y(t) == y) ++t;
  if (Y(t) == y) return From;
  int32_t p = t;
  while (p < n && X(p) < x) ++p;
  if (p > 0 && Y(p - 1) == Y(p) && std::abs(X(p - 1) - x) < std::abs(X(p) - x)) --p;
  if (Y(p) != Y(t)) p = t;
  return p;
}

void TIETextControl::HitTest(int32_t X, int32_t Y) {
  const int32_t n = TextLength();
  int32_t p = 0;
  while (p < n && fPosY[static_cast<size_t>(p)] < Y) ++p;
  // The scan stopped on the first character at or below Y, so the one before it ends the line that
  // was hit. With lines at 0 and 16, Y 10 gives the end of the first line.
  if (p > 0 && fPosY[static_cast<size_t>(p)] >= Y) --p;
  while (p > 0 && X < fPosX[static_cast<size_t>(p)] - 1) --p;
  fInsertPos = std::max(p, 0);
  TakeFormatBeforeCaret();
}

void TIETextControl::TakeFormatBeforeCaret() {
  if (TextLength() == 0) return;
  InsertingCharInfo = FormatOf(fInsertPos > 0 ? fInsertPos - 1 : 0);
}

void TIETextControl::FollowSelection(int32_t OldPos, int32_t NewPos, bool Extend) {
  if (!Extend) {
    fSelStart = fSelStop = 0;
    return;
  }
  // A stop of 0 is read as no selection yet, since a non-empty one ends at 1 or later. Otherwise
  // the end that the caret moves is adjusted: with 3 to 5 selected, going from 5 to 4 leaves 3 to
  // 4.
  if (fSelStop == 0) {
    fSelStart = OldPos;
    fSelStop = NewPos;
  } else if (NewPos > OldPos) {
    if (fSelStop < NewPos)
      fSelStop = NewPos;
    else
      fSelStart = NewPos;
  } else {
    if (fSelStart > NewPos)
      fSelStart = NewPos;
    else
      fSelStop = NewPos;
  }
  if (fSelStart > fSelStop) std::swap(fSelStart, fSelStop);
}

void TIETextControl::KeyDown(uint16_t& Key, TShiftState Shift) {
  const bool ctrl = Shift.Contains(ssCtrl), shift = Shift.Contains(ssShift);
  const int32_t n = TextLength();
  const int32_t old = fInsertPos;
  const bool sel = fSelStart != fSelStop;
  bool moving = false;
  switch (Key) {
    case VK_BACK:
      if (sel) {
        DeleteSelection();
      } else if (fInsertPos > 0) {
        // The caret moves first because DeleteChar removes the character at the index and does not
        // step the caret back.
        --fInsertPos;
        DeleteChar(fInsertPos);
      }
      Update();
      break;
    case VK_RETURN:
      AddChar('\n');
      Update();
      break;
    case VK_END:
      fInsertPos = ctrl ? n : LineEnd(fInsertPos);
      moving = true;
      break;
    case VK_HOME:
      fInsertPos = ctrl ? 0 : LineHome(fInsertPos);
      moving = true;
      break;
    case VK_LEFT:
      fInsertPos = ctrl ? WordLeft(fInsertPos) : std::max(0, fInsertPos - 1);
      moving = true;
      break;
    case VK_UP:
      fInsertPos = LineUp(fInsertPos);
      moving = true;
      break;
    case VK_RIGHT:
      fInsertPos = ctrl ? WordRight(fInsertPos) : std::min(n, fInsertPos + 1);
      moving = true;
      break;
    case VK_DOWN:
      fInsertPos = LineDown(fInsertPos);
      moving = true;
      break;
    case VK_INSERT:
      fInsMode = !fInsMode;
      break;
    case VK_DELETE:
      if (sel)
        DeleteSelection();
      else
        DeleteChar(fInsertPos);
      Update();
      break;
    case VK_F1:
      if (shift && !ctrl) ChangeSize(false);
      break;
    case VK_F2:
      if (shift && !ctrl) ChangeSize(true);
      break;
    default:
      break;
  }
  // A key that leaves the caret where it was changes neither the selection nor InsertingCharInfo.
  if (moving && fInsertPos != old) {
    TakeFormatBeforeCaret();
    FollowSelection(old, fInsertPos, shift);
    Update();
  }
  // The shortcuts the vector unit's start-up made (Ctrl plus a letter).
  const TShortCut sc = ShortCut(Key, Shift * TShiftState{ssShift, ssCtrl, ssAlt});
  const TIEMemoShortCuts& m = IEMemoShortCuts;
  // Taken out first, so that a key without a shortcut cannot match an entry that is itself scNone.
  if (sc == scNone) {
  } else if (sc == m.AlignLeft) {
    InsertAlign(iejLeft);
    Update();
  } else if (sc == m.AlignCenter) {
    InsertAlign(iejCenter);
    Update();
  } else if (sc == m.AlignRight) {
    InsertAlign(iejRight);
    Update();
  } else if (sc == m.Justify) {
    InsertAlign(iejJustify);
    Update();
  } else if (sc == m.Copy) {
    CopyToClipboard();
  } else if (sc == m.Cut) {
    CopyToClipboard();
    DeleteSelection();
    Update();
  } else if (sc == m.Paste) {
    DeleteSelection();
    PasteFromClipboard();
    Update();
  } else if (sc == m.Font) {
    ChooseFont();
  } else if (sc == m.Bold) {
    ToggleStyle(fsBold);
  } else if (sc == m.Italic) {
    ToggleStyle(fsItalic);
  } else if (sc == m.Underline) {
    ToggleStyle(fsUnderline);
  } else if (sc == m.BackColor) {
    ChooseBackColor();
  }
  TWinControl::KeyDown(Key, Shift);
}

void TIETextControl::KeyPress(char32_t& Key) {
  if (Key >= 32 && Key != 127) {
    std::string utf8;
    AppendUtf8(utf8, Key);
    const std::string ansi = Utf8ToAnsi(utf8);
    if (!ansi.empty()) {
      DeleteSelection();
      // Overwrite mode removes the character under the caret first; at the end of the text nothing
      // is deleted and the key is appended.
      if (!fInsMode) DeleteChar(fInsertPos);
      AddChar(ansi[0]);
    }
  }
  Repaint();
}

}  // namespace ie
