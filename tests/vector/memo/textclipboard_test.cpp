// The memo editor's clipboard: plain text with CR LF line ends next to the
// memo block that keeps formats, and blocks from other programs checked
// before they are read.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "imaging/vector/textcontrol.h"

using namespace ie;
using namespace plat;

namespace {

std::unique_ptr<TIETextControl> Memo(const std::string& Text) {
  auto c = std::make_unique<TIETextControl>(nullptr);
  c->DefaultFont()->SetName("DejaVu Sans");
  c->DefaultFont()->SetHeight(-12);
  c->LendText(Text, {}, {});
  c->Init();
  return c;
}

std::string ClipText(TClipboardFormat f) {
  OpenClipboard();
  auto d = GetClipboardData(f);
  CloseClipboard();
  if (!d) return "<none>";
  std::string s(d->begin(), d->end());
  return s.substr(0, s.find('\0'));
}

void Put(TClipboardFormat f, const std::vector<uint8_t>& data, const std::string& text) {
  OpenClipboard();
  EmptyClipboard();
  SetClipboardData(CF_TEXT, std::vector<uint8_t>(text.begin(), text.end()));
  SetClipboardData(f, data);
  CloseClipboard();
}

}  // namespace

TEST(TextClipboard, FormattedSelectionRoundTrips) {
  auto src = Memo("ab\ncd");
  src->SetSelection(1, 2);
  src->ToggleStyle(fsItalic);
  src->SetSelection(1, 5);
  src->CopyToClipboard();
  EXPECT_EQ(ClipText(CF_TEXT), "b\r\ncd");
  EXPECT_EQ(ClipText(TextMemoClipboardFormat()), "b\ncd");

  auto dst = Memo("XY");
  dst->SetInsertPos(1);
  dst->PasteFromClipboard();
  EXPECT_EQ(dst->Text(), "Xb\ncdY");
  const auto& f = dst->TextFormat();
  const auto& r = dst->TextFormatRef();
  EXPECT_EQ(f[r[1]].style, 1 << fsItalic);
  EXPECT_EQ(f[r[2]].style, 0);
  EXPECT_EQ(f[r[1]].Name(), "DejaVu Sans");
  // The counts stay those of the characters.
  int total = 0;
  for (const auto& ci : f) total += ci.refcount;
  EXPECT_EQ(total, 6);
}

TEST(TextClipboard, ForeignBlocksAreBoundsChecked) {
  TIECharInfo ci;
  ci.SetName("DejaVu Sans");
  ci.height = -12;
  ci.align = 77;       // out of range
  ci.brushStyle = 40;  // out of range
  ci.refcount = 1000;
  const std::vector<uint8_t> good = EncodeTextMemoBlock("ab", {ci, ci});
  std::string chars;
  std::vector<TIECharInfo> formats;
  ASSERT_TRUE(DecodeTextMemoBlock(good, chars, formats));
  EXPECT_EQ(chars, "ab");
  EXPECT_EQ(formats[1].align, iejLeft);
  EXPECT_EQ(formats[1].brushStyle, bsSolid);
  EXPECT_EQ(formats[1].refcount, 0);

  std::vector<uint8_t> shortBlock(good.begin(), good.end() - 1);
  EXPECT_FALSE(DecodeTextMemoBlock(shortBlock, chars, formats));
  EXPECT_FALSE(DecodeTextMemoBlock({'a', 'b'}, chars, formats));  // no terminator
  EXPECT_TRUE(DecodeTextMemoBlock({0}, chars, formats));
  EXPECT_EQ(chars, "");

  // A short memo block falls back to the plain text, whose CRs are dropped.
  Put(TextMemoClipboardFormat(), shortBlock, "p\r\nq");
  auto c = Memo("");
  c->PasteFromClipboard();
  EXPECT_EQ(c->Text(), "p\nq");
}
