// TIETextControl: the rich-text memo editor of the vector layer. It holds a
// text of 8-bit characters in which every character names a format record
// (TIECharInfo) of a shared list, lays the text out in lines (wrapping,
// alignment, justification) in unzoomed units and draws it scaled by Zoom.
//
// Ownership: the control owns its text, format list and index array only
// while they are lent to it. The vector view lends a memo object's three
// blocks (LendText), edits, and takes them back (TakeText), after which the
// control holds nothing of the object.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/vector/charinfo.h"
#include "imaging/vector/vecttypes.h"
#include "platform/graphics/graphicsobjects.h"
#include "platform/services/clipboard.h"
#include "platform/services/stdctrls.h"
#include "platform/windowing/wincontrol.h"

namespace ie {
using namespace plat;

class TIECanvas;

// The memo clipboard block: the n characters, a zero byte, then the n
// format records of the characters in order, 280 bytes each.
std::vector<uint8_t> EncodeTextMemoBlock(const std::string& Chars, const std::vector<TIECharInfo>& Formats);
// Reads a block that may come from another program: false when it has no
// terminator or is too short for its records; enumeration bytes out of
// range and reference counts are reset.
bool DecodeTextMemoBlock(const std::vector<uint8_t>& Block, std::string& Chars, std::vector<TIECharInfo>& Formats);
// The id of the registered "REDARAZ TEXTMEMO" format.
TClipboardFormat TextMemoClipboardFormat();

class TIETextControl : public TCustomControl {
 public:
  // A control with no text, in insert mode, DefaultAlign iejLeft, Zoom 1.
  explicit TIETextControl(TComponent* AOwner);
  ~TIETextControl() override;

  // The lent blocks. Text holds the characters (a line feed ends a
  // paragraph); TextFormatRef one format index per character; TextFormat
  // the distinct formats. Init must follow a change.
  void LendText(std::string Text, std::vector<int32_t> TextFormatRef, TIECharInfoList TextFormat);
  // Hands the three blocks back (moved out); the control is left empty.
  void TakeText(std::string& Text, std::vector<int32_t>& TextFormatRef, TIECharInfoList& TextFormat);
  const std::string& Text() const { return fText; }
  const TIECharInfoList& TextFormat() const { return fCharInfo; }
  const std::vector<int32_t>& TextFormatRef() const { return fCharRef; }
  int32_t TextLength() const { return static_cast<int32_t>(fText.size()); }

  // Prepares the control for the lent blocks: caret and selection 0, a
  // missing index array or format list made from the defaults, indexes out
  // of the list's range repaired (every character then names one default
  // record), reference counts recomputed from the indexes, fresh caches and
  // InsertingCharInfo from the defaults.
  void Init();
  // Forgets every cached metric and position, then invalidates.
  void Update() override;

  // Lays the text out in a box of NonZoomDestWidth x NonZoomDestHeight
  // unzoomed pixels and draws it scaled by Zoom at (DestX, DestY); records
  // the characters' positions and the caret.
  using TCustomControl::PaintTo;
  void PaintTo(TIECanvas* DestCanvas, int32_t DestX, int32_t DestY, int32_t NonZoomDestWidth,
               int32_t NonZoomDestHeight);

  // Editing.
  // Inserts Key at the caret with InsertingCharInfo's format.
  void AddChar(char Key);
  // Deletes the character at Index (nothing at or beyond the end).
  void DeleteChar(int32_t Index);
  // Deletes the selected characters; the caret goes to the selection start.
  void DeleteSelection();
  // Gives the caret's paragraph, and InsertingCharInfo, the alignment.
  void InsertAlign(TIEAlignment Align);
  // Gives the selection, and InsertingCharInfo, Font's name, height, style
  // and colour.
  void SetXFont(TFont* Font);
  // Gives the selection, and InsertingCharInfo, the cell colour Color.
  void SetXBackColor(TColor Color);
  // With a selection every selected character gets the first one's style
  // set with Style switched; without one, InsertingCharInfo's is switched.
  void ToggleStyle(TFontStyle Style);
  // Shift+F1 (Larger false) and Shift+F2 (Larger true): the character height
  // one step smaller or larger (0 is never kept).
  void ChangeSize(bool Larger);
  // Deletes the records no character names, renumbering the indexes.
  void RemoveUnreferenced();

  // Clipboard (Ctrl+C, and Ctrl+V after deleting the selection): the
  // selection as plain text (line feeds as CR LF) and as a memo block that
  // keeps every character's format; pasting prefers the memo block.
  void CopyToClipboard();
  void PasteFromClipboard();

  // Caret and selection (selected: SelStart <= index < SelStop).
  int32_t InsertPos() const { return fInsertPos; }
  void SetInsertPos(int32_t Value);
  int32_t SelStart() const { return fSelStart; }
  int32_t SelStop() const { return fSelStop; }
  void SetSelection(int32_t Start, int32_t Stop);
  bool InsertMode() const { return fInsMode; }
  void SetInsertMode(bool Value) { fInsMode = Value; }
  int32_t CaretX() const { return fCaretX; }
  int32_t CaretY() const { return fCaretY; }
  int32_t CaretH() const { return fCaretH; }
  // Client position of each character index (-1 when not laid out).
  int32_t PosX(int32_t Index) const { return fPosX.at(static_cast<size_t>(Index)); }
  int32_t PosY(int32_t Index) const { return fPosY.at(static_cast<size_t>(Index)); }

  // Caret movement over the last layout (PaintTo records the positions):
  // the index of the word start left of and the word end right of the
  // caret, the line up and down, the index under a client point.
  int32_t WordLeft(int32_t From) const;
  int32_t WordRight(int32_t From) const;
  int32_t LineUp(int32_t From) const;
  int32_t LineDown(int32_t From) const;
  int32_t LineHome(int32_t From) const;
  int32_t LineEnd(int32_t From) const;
  // Puts the caret at the index under (X, Y); InsertingCharInfo takes the
  // format of the character before it.
  void HitTest(int32_t X, int32_t Y);
  // Moves the caret from OldPos to NewPos; with Extend the selection
  // follows the move, else it is cleared.
  void FollowSelection(int32_t OldPos, int32_t NewPos, bool Extend);

  TIECharInfo InsertingCharInfo;

  // Appearance.
  TFont* DefaultFont() const { return fDefaultFont.get(); }
  TBrush* DefaultFontBrush() const { return fDefaultFontBrush.get(); }
  TPen* BorderPen() const { return fBorderPen.get(); }
  TBrush* Brush() const { return fBrush.get(); }
  TIEAlignment DefaultAlign = iejLeft;
  double Zoom = 1.0;
  bool ForceDefaultColors = false;
  bool IsDrawingAlpha = false;
  bool IsFontLocked() const { return fIsFontLocked; }
  void SetIsFontLocked(bool Value);
  bool AutoSize = false;
  int32_t GlobalLineSpace = 0;
  int32_t GlobalFixedHeight = 0;
  // Per cent of the drawing width or height.
  double MarginLeft = 0.0, MarginTop = 0.0, MarginRight = 0.0, MarginBottom = 0.0;
  // While true, PaintTo collects the drawn characters with a line feed at
  // every line end in FormattedString.
  bool WriteFormattedString = false;
  std::string FormattedString;
  // The picture under the control (not owned): a brush that is not solid
  // shows it (clear) or hatches over it.
  TBitmap* UnderBuffer = nullptr;
  // After every mouse press and every move with the button held.
  TNotifyEvent OnCursorMoved;

 protected:
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  void KeyPress(char32_t& Key) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void Paint() override;
  void WndProc(TMessage& Message) override;

 private:
  struct Layout;
  // Ctrl+F and Ctrl+G: the font and the cell colour chosen in the dialogs
  // of the UI services (nothing while the font is locked).
  void ChooseFont();
  void ChooseBackColor();
  void SelectFromAnchor(int32_t X, int32_t Y);
  // Double-click: selects the word at the caret.
  void SelectWord();
  // InsertingCharInfo becomes the format before the caret.
  void TakeFormatBeforeCaret();
  // The record of character Index (record 0 for an index out of range).
  TIECharInfo& FormatOf(int32_t Index);
  // Gives character Index the format Info by find-or-add.
  void AssignFormat(int32_t Index, const TIECharInfo& Info, bool Replacing);
  void ResetCaches(int32_t From);
  void ResizeCaches();
  TIECharInfo DefaultCharInfo() const;
  template <typename Change>
  void ChangeSelectionFormat(Change&& Fn);

  std::string fText;
  std::vector<int32_t> fCharRef;
  TIECharInfoList fCharInfo;
  // Per-position caches (0 = not measured; the positions -1 = unknown).
  std::vector<int32_t> fCacheW, fCacheH, fCacheLeading, fCacheDescent;
  std::vector<int32_t> fPosX, fPosY;
  int32_t fInsertPos = 0;
  int32_t fSelStart = 0, fSelStop = 0;
  int32_t fCaretX = 0, fCaretY = 0, fCaretH = 0;
  bool fInsMode = true;
  int32_t fMouseDownX = 0, fMouseDownY = 0;
  bool fIsFontLocked = false;
  std::unique_ptr<TFont> fDefaultFont;
  std::unique_ptr<TBrush> fDefaultFontBrush;
  std::unique_ptr<TPen> fBorderPen;
  std::unique_ptr<TBrush> fBrush;
};

// The one-line editor of text objects: Tab inserts nothing, and Tab and
// the navigation keys reach the editor instead of moving the focus.
class TIEEdit : public TEdit {
 public:
  using TEdit::TEdit;

 protected:
  void KeyPress(char32_t& Key) override;
  void WndProc(TMessage& Message) override;
};

}  // namespace ie
