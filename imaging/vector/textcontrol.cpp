// TIETextControl: the text model (find-or-add formats with reference
// counts, insertion and deletion, format changes of the selection).
#include "imaging/vector/textcontrol.h"

#include <algorithm>
#include <utility>

#include "imaging/vector/textcontrol_p.h"

namespace ie {

// Keeps rich text as parallel data: one byte per character in fText, one index per character in
// fCharRef, and a shared list of formats in fCharInfo whose refcount says how many characters use
// each record. A text is lent with LendText, made consistent by Init, edited, and moved out again
// by TakeText. Insertions and format changes go through AssignFormat, which keeps indexes and
// counts in step. Each edit also resets the cached metrics and positions from the first changed
// character on, so that the next layout measures them again.
TIETextControl::TIETextControl(TComponent* AOwner)
    : TCustomControl(AOwner),
      fDefaultFont(std::make_unique<TFont>()),
      fDefaultFontBrush(std::make_unique<TBrush>()),
      fBorderPen(std::make_unique<TPen>()),
      fBrush(std::make_unique<TBrush>()) {
  if (AOwner) SetCursor(crIBeam);
}

TIETextControl::~TIETextControl() = default;

// Only moves the blocks in. Caret, selection, counts and caches still describe the previous text
// until Init runs.
void TIETextControl::LendText(std::string Text, std::vector<int32_t> TextFormatRef, TIECharInfoList TextFormat) {
  fText = std::move(Text);
  fCharRef = std::move(TextFormatRef);
  fCharInfo = std::move(TextFormat);
}

void TIETextControl::TakeText(std::string& Text, std::vector<int32_t>& TextFormatRef, TIECharInfoList& TextFormat) {
  Text = std::move(fText);
  TextFormatRef = std::move(fCharRef);
  TextFormat = std::move(fCharInfo);
  // A moved-from string or vector has an unspecified value, so the members are cleared explicitly
  // before the caches are sized from fText.
  fText.clear();
  fCharRef.clear();
  fCharInfo.clear();
  fInsertPos = fSelStart = fSelStop = 0;
  ResizeCaches();
  ResetCaches(0);
}

TIECharInfo TIETextControl::DefaultCharInfo() const {
  TIECharInfo ci;
  ci.SetName(fDefaultFont->Name());
  ci.height = fDefaultFont->Height();
  ci.style = TextStyleBits(fDefaultFont->Style());
  ci.color = fDefaultFont->Color();
  ci.brushColor = fDefaultFontBrush->Color();
  ci.brushStyle = fDefaultFontBrush->Style();
  ci.align = DefaultAlign;
  return ci;
}

void TIETextControl::Init() {
  fInsertPos = fSelStart = fSelStop = 0;
  // A text cut at an embedded zero byte, as the zero-terminated block ends
  // there.
  const size_t nul = fText.find('\0');
  if (nul != std::string::npos) fText.resize(nul);
  const size_t n = fText.size();
  // Comes after the cut, so surplus indexes are dropped with their characters. Missing ones become
  // 0, which the next line makes a valid record for any non-empty text.
  if (fCharRef.size() != n) fCharRef.resize(n, 0);
  if (fCharInfo.empty() && n > 0) fCharInfo.push_back(DefaultCharInfo());
  // Indexes a stream or a caller left out of range: the whole text falls
  // back to one default format rather than reading past the list.
  const bool bad = std::any_of(fCharRef.begin(), fCharRef.end(), [&](int32_t r) {
    return r < 0 || static_cast<size_t>(r) >= fCharInfo.size();
  });
  if (bad) {
    fCharInfo.assign(1, DefaultCharInfo());
    std::fill(fCharRef.begin(), fCharRef.end(), 0);
  }
  for (TIECharInfo& ci : fCharInfo) {
    ci.refcount = 0;
    if (ci.brushStyle > bsDiagCross) ci.brushStyle = bsSolid;
    if (ci.align > iejJustify) ci.align = iejLeft;
  }
  // Counts are rebuilt from the indexes rather than taken from the lent records. This relies on
  // the range repair above, since r is used unchecked.
  for (int32_t r : fCharRef) ++fCharInfo[static_cast<size_t>(r)].refcount;
  ResizeCaches();
  ResetCaches(0);
  InsertingCharInfo = DefaultCharInfo();
  Invalidate();
}

void TIETextControl::ResizeCaches() {
  // One entry more than there are characters, because the caret can stand behind the last one and
  // the line functions read a position there.
  const size_t n = fText.size() + 1;
  fCacheW.resize(n, 0);
  fCacheH.resize(n, 0);
  fCacheLeading.resize(n, 0);
  fCacheDescent.resize(n, 0);
  fPosX.resize(n, -1);
  fPosY.resize(n, -1);
}

void TIETextControl::ResetCaches(int32_t From) {
  const size_t f = static_cast<size_t>(std::max(From, 0));
  for (size_t i = f; i < fCacheW.size(); ++i) {
    fCacheW[i] = fCacheH[i] = fCacheLeading[i] = fCacheDescent[i] = 0;
    fPosX[i] = fPosY[i] = -1;
  }
}

void TIETextControl::Update() {
  ResetCaches(0);
  Invalidate();
}

void TIETextControl::SetIsFontLocked(bool Value) {
  fIsFontLocked = Value;
  Update();
}

// The reference points into fCharInfo and may dangle once AssignFormat appends a record, so
// callers that change a format work on a copy.
TIECharInfo& TIETextControl::FormatOf(int32_t Index) {
  size_t r = 0;
  if (Index >= 0 && static_cast<size_t>(Index) < fCharRef.size()) r = static_cast<size_t>(fCharRef[Index]);
  if (r >= fCharInfo.size()) {
    if (fCharInfo.empty()) fCharInfo.push_back(DefaultCharInfo());
    r = 0;
  }
  return fCharInfo[r];
}

// Replacing is false for a character just inserted, whose placeholder index was never counted. If
// five characters share record 0 and one turns bold, record 0 drops to 4 and the bold record is
// found or appended and gains 1. Records that reach 0 stay listed, so other indexes remain valid.
void TIETextControl::AssignFormat(int32_t Index, const TIECharInfo& Info, bool Replacing) {
  if (Replacing) {
    TIECharInfo& old = FormatOf(Index);
    if (old.refcount > 0) --old.refcount;
  }
  size_t r = 0;
  while (r < fCharInfo.size() && !fCharInfo[r].SameFormat(Info)) ++r;
  if (r == fCharInfo.size()) {
    fCharInfo.push_back(Info);
    // Info is often a copy of a listed record and carries that record's count, so counting must
    // restart here.
    fCharInfo.back().refcount = 0;
  }
  fCharRef[static_cast<size_t>(Index)] = static_cast<int32_t>(r);
  ++fCharInfo[r].refcount;
}

void TIETextControl::SetInsertPos(int32_t Value) { fInsertPos = std::clamp(Value, 0, TextLength()); }

void TIETextControl::SetSelection(int32_t Start, int32_t Stop) {
  Start = std::clamp(Start, 0, TextLength());
  Stop = std::clamp(Stop, 0, TextLength());
  if (Start > Stop) std::swap(Start, Stop);
  fSelStart = Start;
  fSelStop = Stop;
}

void TIETextControl::AddChar(char Key) {
  const size_t at = static_cast<size_t>(std::clamp(fInsertPos, 0, TextLength()));
  fText.insert(fText.begin() + static_cast<std::ptrdiff_t>(at), Key);
  // The placeholder keeps fCharRef as long as fText; AssignFormat then overwrites it.
  fCharRef.insert(fCharRef.begin() + static_cast<std::ptrdiff_t>(at), 0);
  AssignFormat(static_cast<int32_t>(at), InsertingCharInfo, false);
  ResizeCaches();
  ResetCaches(static_cast<int32_t>(at));
  fInsertPos = static_cast<int32_t>(at) + 1;
}

void TIETextControl::DeleteChar(int32_t Index) {
  if (Index < 0 || Index >= TextLength()) return;
  TIECharInfo& ci = FormatOf(Index);
  // Must precede the erase, after which Index names the following character.
  if (ci.refcount > 0) --ci.refcount;
  fText.erase(static_cast<size_t>(Index), 1);
  fCharRef.erase(fCharRef.begin() + Index);
  ResizeCaches();
  ResetCaches(Index);
  if (fInsertPos > TextLength()) fInsertPos = TextLength();
}

void TIETextControl::DeleteSelection() {
  if (fSelStart == fSelStop) return;
  // Runs from the last character to the first, so the indexes still to be deleted do not shift.
  for (int32_t i = fSelStop - 1; i >= fSelStart; --i) DeleteChar(i);
  fInsertPos = fSelStart;
  fSelStop = fSelStart;
}

template <typename Change>
void TIETextControl::ChangeSelectionFormat(Change&& Fn) {
  for (int32_t i = fSelStart; i < fSelStop && i < TextLength(); ++i) {
    // A copy, because changing the shared record would alter every other character that uses it.
    TIECharInfo ci = FormatOf(i);
    Fn(ci);
    AssignFormat(i, ci, true);
  }
  ResetCaches(fSelStart);
}

// Finds the paragraph by scanning from the caret to the line feeds around it. In "ab\ncd" a caret
// at 1 covers indexes 0 to 2, line feed included, and a caret at 4 covers 3 and 4.
void TIETextControl::InsertAlign(TIEAlignment Align) {
  const int32_t n = TextLength();
  int32_t b = std::clamp(fInsertPos, 0, n);
  while (b > 0 && fText[static_cast<size_t>(b) - 1] != '\n') --b;
  int32_t e = std::clamp(fInsertPos, 0, n);
  while (e < n && fText[static_cast<size_t>(e)] != '\n') ++e;
  // The paragraph's line feed belongs to it.
  if (e < n) ++e;
  for (int32_t i = b; i < e; ++i) {
    TIECharInfo ci = FormatOf(i);
    ci.align = Align;
    AssignFormat(i, ci, true);
  }
  ResetCaches(b);
  InsertingCharInfo.align = Align;
}

void TIETextControl::SetXFont(TFont* Font) {
  auto apply = [&](TIECharInfo& ci) {
    ci.SetName(Font->Name());
    ci.height = Font->Height();
    ci.style = TextStyleBits(Font->Style());
    ci.color = Font->Color();
  };
  ChangeSelectionFormat(apply);
  apply(InsertingCharInfo);
}

void TIETextControl::SetXBackColor(TColor Color) {
  auto apply = [&](TIECharInfo& ci) { ci.brushColor = Color; };
  ChangeSelectionFormat(apply);
  apply(InsertingCharInfo);
}

void TIETextControl::ToggleStyle(TFontStyle Style) {
  const uint8_t bit = static_cast<uint8_t>(1u << Style);
  if (fSelStart == fSelStop) {
    InsertingCharInfo.style ^= bit;
    return;
  }
  // Read before the loop, which gives the first character a new format.
  const uint8_t style = FormatOf(fSelStart).style ^ bit;
  ChangeSelectionFormat([&](TIECharInfo& ci) { ci.style = style; });
  Update();
}

void TIETextControl::ChangeSize(bool Larger) {
  auto apply = [&](TIECharInfo& ci) {
    // Negative heights grow away from zero: larger turns 12 into 13 but -12 into -13.
    const bool grow = Larger != (ci.height < 0);
    ci.height += grow ? 1 : -1;
    if (ci.height == 0) ci.height = 1;
  };
  ChangeSelectionFormat(apply);
  apply(InsertingCharInfo);
  Update();
}

// Depends on exact counts. With counts 2, 0, 3 the middle record goes and index 2 becomes 1; r
// stays put because the next record has moved into its slot.
void TIETextControl::RemoveUnreferenced() {
  size_t r = 0;
  while (r < fCharInfo.size()) {
    if (fCharInfo[r].refcount != 0) {
      ++r;
      continue;
    }
    fCharInfo.erase(fCharInfo.begin() + static_cast<std::ptrdiff_t>(r));
    for (int32_t& ref : fCharRef)
      if (ref > static_cast<int32_t>(r)) --ref;
  }
}

}  // namespace ie
