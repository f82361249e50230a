#include "platform/core/codepages.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/core/exceptions.h"

using namespace plat;

namespace {

// An independent conversion through iconv, to check our own 1252 table.
std::string IconvToUtf8(const std::string& bytes, const char* from) {
  iconv_t cd = iconv_open("UTF-8", from);
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
  std::string out(bytes.size() * 4 + 4, '\0');
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  char* dst = out.data();
  size_t dstLeft = out.size();
  size_t r = iconv(cd, &in, &inLeft, &dst, &dstLeft);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1)) return "<error>";
  out.resize(out.size() - dstLeft);
  return out;
}

struct CodePageCase {
  uint16_t cp;
  std::string bytes;
  std::string utf8;
};

}  // namespace

TEST(CodePages, KnownTextBothWays) {
  const std::vector<CodePageCase> cases = {
      {1252, "\x80 caf\xE9 \x9F", "€ café Ÿ"},
      {CP_ACP, "\x80\xE9", "€é"},
      {1250, "\x8A\xE8\xF8", "Ščř"},
      {1251, "\xCF\xF0\xE8\xE2\xE5\xF2", "Привет"},
      {1253, "\xE1\xE2\xE3\xC4", "αβγΔ"},
      {1254, "\xD0\xFD\xDE", "ĞıŞ"},
      {1255, "\xF9\xEC\xE5\xED", "שלום"},
      {1256, "\xC7\xE1", "ال"},
      {932, "\x93\xFA\x96\x7B\xB1", "日本ｱ"},
      {936, "\xD6\xD0\xCE\xC4", "中文"},
      {949, "\xC7\xD1", "한"},
      {950, "\xA4\xA4", "中"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cp);
    EXPECT_EQ(AnsiToUtf8(c.bytes, c.cp), c.utf8);
    EXPECT_EQ(Utf8ToAnsi(c.utf8, c.cp), c.bytes);
  }
  EXPECT_EQ(DefaultAnsiCodePage(), 1252);
}

TEST(CodePages, Cp1252TableAgreesWithIconvAndEveryByteRoundTrips) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  const std::string utf8 = AnsiToUtf8(all, 1252);
  EXPECT_TRUE(IsValidUtf8(utf8));
  EXPECT_EQ(Utf8ToAnsi(utf8, 1252), all);

  for (int b = 0x80; b < 0x100; ++b) {
    if (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) continue;  // unassigned
    const std::string one(1, static_cast<char>(b));
    EXPECT_EQ(AnsiToUtf8(one, 1252), IconvToUtf8(one, "WINDOWS-1252")) << "byte " << b;
  }
  // The unassigned bytes keep their value as C1 controls.
  EXPECT_EQ(AnsiToUtf8("\x81", 1252), "\xC2\x81");
}

TEST(CodePages, UnconvertibleAndBrokenInput) {
  // Characters the code page lacks become '?', one per character.
  EXPECT_EQ(Utf8ToAnsi("a中b", 1252), "a?b");
  EXPECT_EQ(Utf8ToAnsi("日本€", 932), "\x93\xFA\x96\x7B?");
  EXPECT_EQ(Utf8ToAnsi("Жa😀", 1253), "?a?");
  // Broken UTF-8 is not passed through.
  EXPECT_EQ(Utf8ToAnsi("a\xFF"
                       "b",
                       1252),
            "a?b");
  EXPECT_EQ(Utf8ToAnsi("a\xFF"
                       "b",
                       1251),
            "a?b");
  // Bytes a code page does not define, and cut double-byte sequences, give U+FFFD.
  EXPECT_EQ(AnsiToUtf8("a\x98"
                       "b",
                       1251),
            "a\uFFFD"
            "b");
  EXPECT_EQ(AnsiToUtf8("a\x93", 932), "a\uFFFD");
  EXPECT_EQ(AnsiToUtf8("\x93\x20x", 932), "\uFFFD x");
  EXPECT_EQ(AnsiToUtf8("", 932), "");
  // Code page 950 leaves the single byte 0x80 undefined (glibc's converter
  // passes it through as U+0080); U+0080 in turn has no byte there.
  EXPECT_EQ(AnsiToUtf8("\xA4\xA4\x80\xA4\xA4\x80", 950), "中\uFFFD中\uFFFD");
  EXPECT_EQ(AnsiToUtf8("\xA4\x80", 950), "\uFFFD\uFFFD");
  EXPECT_EQ(Utf8ToAnsi("a\u0080中", 950), "a?\xA4\xA4");
  // The Hebrew converter holds a letter back for combining marks; it still
  // comes out, before the replacement of a bad byte that follows it.
  EXPECT_EQ(AnsiToUtf8("\xED\xFF\xED", 1255), "ם\uFFFDם");
  EXPECT_THROW(AnsiToUtf8("x", 437), EConvertError);
  EXPECT_THROW(Utf8ToAnsi("x", 437), EConvertError);
  EXPECT_FALSE(IsCodePageSupported(437));
  EXPECT_TRUE(IsCodePageSupported(950));
  // UTF-8 as a code page repairs broken sequences.
  EXPECT_EQ(AnsiToUtf8("a\xC3", CP_UTF8), "a\uFFFD");
}

TEST(CodePages, Utf16SurrogatesAndRepairs) {
  EXPECT_EQ(Utf8ToUtf16("a€😀"), std::u16string(u"a\u20AC\xD83D\xDE00"));
  EXPECT_EQ(Utf16ToUtf8(u"a\u20AC\xD83D\xDE00"), "a€😀");
  // Unpaired surrogates, in any position.
  EXPECT_EQ(Utf16ToUtf8(std::u16string(u"\xD800x")), "\uFFFDx");
  EXPECT_EQ(Utf16ToUtf8(std::u16string(u"x\xDC00")), "x\uFFFD");
  EXPECT_EQ(Utf16ToUtf8(std::u16string(u"\xD83D")), "\uFFFD");
  EXPECT_EQ(Utf16ToUtf8(std::u16string(u"\xDE00\xD83D")), "\uFFFD\uFFFD");
  // Broken UTF-8: overlong forms, encoded surrogates, cut sequences, > U+10FFFF.
  EXPECT_EQ(Utf8ToUtf16("\xC0\x80"), std::u16string(u"\uFFFD\uFFFD"));
  EXPECT_EQ(Utf8ToUtf16("\xED\xA0\x80"), std::u16string(u"\uFFFD\uFFFD\uFFFD"));
  EXPECT_EQ(Utf8ToUtf16("a\xE2\x82"), std::u16string(u"a\uFFFD\uFFFD"));
  EXPECT_EQ(Utf8ToUtf16("\xF4\x90\x80\x80").size(), 4u);
  EXPECT_FALSE(IsValidUtf8("\xF4\x90\x80\x80"));
  EXPECT_TRUE(IsValidUtf8("\uFFFD ok 😀"));

  // Little-endian byte forms as stored formats hold them.
  const std::string le("a\0\x3D\xD8\x00\xDE", 6);
  EXPECT_EQ(Utf16LEBytesToUtf8(le), "a😀");
  EXPECT_EQ(Utf8ToUtf16LEBytes("a😀"), le);
  EXPECT_EQ(Utf16LEBytesToUtf8(std::string("a\0b", 3)), "a\uFFFD");
}

TEST(CodePages, ConversionsFromManyThreads) {
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < 300; ++i) {
        if (AnsiToUtf8("\x93\xFA\x96\x7B", 932) != "日本") ++failures[static_cast<size_t>(t)];
        if (Utf8ToAnsi("Привет", 1251) != "\xCF\xF0\xE8\xE2\xE5\xF2") ++failures[static_cast<size_t>(t)];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int f : failures) EXPECT_EQ(f, 0);
}
