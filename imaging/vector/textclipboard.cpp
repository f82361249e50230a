// TIETextControl: clipboard exchange as plain text and as the memo block.
#include <algorithm>
#include <cstring>

#include "imaging/model/fileutils.h"
#include "imaging/vector/textcontrol.h"
#include "platform/core/codepages.h"

namespace ie {

// The function-local static registers the format on the first call and reuses the id afterwards,
// so copy and paste ask for the same format.
TClipboardFormat TextMemoClipboardFormat() {
  static const TClipboardFormat id = RegisterClipboardFormat("REDARAZ TEXTMEMO");
  return id;
}

// Layout is n characters, one zero byte, then n raw TIECharInfo records. The buffer starts zeroed,
// which supplies the separator and leaves all-zero records where Formats is shorter than Chars.
std::vector<uint8_t> EncodeTextMemoBlock(const std::string& Chars, const std::vector<TIECharInfo>& Formats) {
  const size_t n = Chars.size();
  std::vector<uint8_t> block(n + 1 + sizeof(TIECharInfo) * n, 0);
  std::memcpy(block.data(), Chars.data(), n);
  for (size_t j = 0; j < n && j < Formats.size(); ++j)
    std::memcpy(block.data() + n + 1 + sizeof(TIECharInfo) * j, &Formats[j], sizeof(TIECharInfo));
  return block;
}

// The first zero byte gives the character count, and the size is checked before either output is
// touched, so a false return leaves both unchanged. "AB" needs 2 + 1 + 2 * sizeof(TIECharInfo)
// bytes; surplus bytes are ignored.
bool DecodeTextMemoBlock(const std::vector<uint8_t>& Block, std::string& Chars, std::vector<TIECharInfo>& Formats) {
  const auto nul = std::find(Block.begin(), Block.end(), uint8_t{0});
  if (nul == Block.end()) return false;
  const uint64_t n = static_cast<uint64_t>(nul - Block.begin());
  const uint64_t need = n + 1 + sizeof(TIECharInfo) * n;
  if (need > Block.size()) return false;
  Chars.assign(Block.begin(), nul);
  Formats.resize(n);
  for (uint64_t j = 0; j < n; ++j) {
    TIECharInfo& ci = Formats[j];
    std::memcpy(&ci, Block.data() + n + 1 + sizeof(TIECharInfo) * j, sizeof(TIECharInfo));
    // The count arrived with the raw record copy and does not reflect references held here.
    ci.refcount = 0;
    // Out-of-range enum values fall back to a default, and the style mask keeps the low four bits,
    // so 0x1F becomes 0x0F.
    if (ci.brushStyle > bsDiagCross) ci.brushStyle = bsSolid;
    if (ci.align > iejJustify) ci.align = iejLeft;
    ci.style &= 0x0F;
  }
  return true;
}

void TIETextControl::CopyToClipboard() {
  // An empty selection returns before EmptyClipboard, so the existing clipboard content survives.
  if (fSelStart >= fSelStop) return;
  if (!IEOpenClipboard()) return;
  std::string chars, plain;
  std::vector<TIECharInfo> formats;
  for (int32_t i = fSelStart; i < fSelStop && i < TextLength(); ++i) {
    const char ch = fText[static_cast<size_t>(i)];
    chars += ch;
    formats.push_back(FormatOf(i));
    // Only the plain text gets CR LF; the memo characters keep the bare '\n' so that they stay
    // paired one to one with formats.
    if (ch == '\n') plain += '\r';
    plain += ch;
  }
  EmptyClipboard();
  const std::string utf8 = AnsiToUtf8(plain);
  SetClipboardData(CF_TEXT, std::vector<uint8_t>(utf8.begin(), utf8.end()));
  SetClipboardData(TextMemoClipboardFormat(), EncodeTextMemoBlock(chars, formats));
  CloseClipboard();
}

void TIETextControl::PasteFromClipboard() {
  if (!IEOpenClipboard()) return;
  std::string chars;
  std::vector<TIECharInfo> formats;
  std::optional<std::vector<uint8_t>> memo;
  if (IsClipboardFormatAvailable(TextMemoClipboardFormat())) memo = GetClipboardData(TextMemoClipboardFormat());
  // A missing or rejected memo block falls through to CF_TEXT, while a valid block with no
  // characters inserts nothing and stops there.
  if (memo && DecodeTextMemoBlock(*memo, chars, formats)) {
    for (size_t j = 0; j < chars.size(); ++j) {
      // Must be set before AddChar so that each character goes in with its own format; the last
      // one stays set after the loop.
      InsertingCharInfo = formats[j];
      AddChar(chars[j]);
    }
  } else if (IsClipboardFormatAvailable(CF_TEXT)) {
    if (auto text = GetClipboardData(CF_TEXT)) {
      std::string utf8(text->begin(), text->end());
      // Text ends at the first zero byte, if there is one; CopyToClipboard writes none.
      const size_t nul = utf8.find('\0');
      if (nul != std::string::npos) utf8.resize(nul);
      for (char ch : Utf8ToAnsi(utf8))
        if (ch != '\r') AddChar(ch);
    }
  }
  CloseClipboard();
}

}  // namespace ie
