#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "bitmap_fixture.h"
#include "imaging/model/hashstream.h"
#include "imaging/model/pixelhash.h"

namespace ie {
namespace {

using testing::BitmapTest;
using testing::FillPattern;
using testing::HasPattern;

using RawTest = BitmapTest;

std::vector<uint8_t> SaveToBuffer(TIEBitmap& b) {
  std::vector<uint8_t> out(static_cast<size_t>(b.CalcRAWSize()), 0xEE);
  b.SaveRAWToBufferOrStream(out.data(), nullptr);
  return out;
}

void Put32(std::vector<uint8_t>& v, int32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(static_cast<uint32_t>(x) >> (8 * i)));
}

TEST_F(RawTest, GoldenBytesOfASmallImage) {
  TIEBitmap b(3, 2, ie24RGB);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) b.SetPixels_ie24RGB(x, y, TRGB{uint8_t(x), uint8_t(y), uint8_t(9)});
  // Padding bytes go into the block as they are.
  static_cast<uint8_t*>(b.GetScanLine(0))[9] = 0xA0;
  b.SetPaletteUsed(77);
  b.SetBlackValue(1.5);
  b.SetChannelOffset(2, -3);
  b.SetContrast(12);

  std::vector<uint8_t> want = {'T', 'I', 'E', 'B', 'I', 'T', 'M', 'A', 'P', 'R', 'A', 'W'};
  Put32(want, 0);  // version
  Put32(want, 0);  // palette length
  Put32(want, 3);  // width
  Put32(want, 2);  // height
  want.push_back(ie24RGB);
  want.push_back(0);  // Full
  Put32(want, 77);
  const double black = 1.5, white = 0;
  uint8_t d[8];
  std::memcpy(d, &black, 8);
  want.insert(want.end(), d, d + 8);
  std::memcpy(d, &white, 8);
  want.insert(want.end(), d, d + 8);
  for (int32_t o : {0, 0, -3, 0}) Put32(want, o);
  want.push_back(1);  // channel offsets enabled
  Put32(want, 12);
  Put32(want, 32);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      want.push_back(uint8_t(x));
      want.push_back(uint8_t(y));
      want.push_back(9);
    }
    for (int p = 0; p < 3; ++p) want.push_back(y == 0 && p == 0 ? 0xA0 : 0);
  }
  want.push_back(0);  // no alpha
  ASSERT_EQ(want.size(), 100u);
  EXPECT_EQ(b.CalcRAWSize(), 100);
  EXPECT_EQ(SaveToBuffer(b), want);

  // The stream form writes the same bytes at the stream's position.
  TMemoryStream ms;
  ms.WriteBuffer("xy", 2);
  b.SaveRAWToBufferOrStream(nullptr, &ms);
  ASSERT_EQ(ms.Size(), 102);
  EXPECT_EQ(std::memcmp(static_cast<uint8_t*>(ms.Memory()) + 2, want.data(), 100), 0);

  // With an alpha channel: 4-byte alpha rows and its Full byte.
  b.SetAlpha(1, 1, 33);
  EXPECT_EQ(b.CalcRAWSize(), 109);
  const auto withAlpha = SaveToBuffer(b);
  EXPECT_EQ(withAlpha[99], 1);
  EXPECT_EQ(withAlpha[100 + 4 + 1], 33);
  EXPECT_EQ(withAlpha[108], 0);
}

TEST_F(RawTest, RoundTripsEveryFieldAtEveryLocation) {
  for (int64_t minFile : {int64_t(1) << 30, int64_t(0)}) {
    SCOPED_TRACE(minFile == 0 ? "file" : "memory");
    TIEBitmap b(7, 5, ie24RGB);
    FillPattern(b);
    b.SetAlpha(6, 4, 12);
    b.AlphaChannel()->SetFull(false);
    b.SetWhiteValue(200);
    b.SetChannelOffset(0, 5);

    TMemoryStream ms;
    b.SaveRAWToBufferOrStream(nullptr, &ms);
    ms.SetPosition(0);
    TIEBitmap r;
    r.SetMinFileSize(minFile);
    ASSERT_TRUE(r.LoadRAWFromBufferOrStream(nullptr, 0, &ms));
    EXPECT_EQ(ms.Position(), ms.Size());
    EXPECT_EQ(r.Location(), minFile == 0 ? ieFile : ieMemory);
    EXPECT_TRUE(HasPattern(r));
    EXPECT_EQ(r.GetAlpha(6, 4), 12);
    EXPECT_FALSE(r.AlphaChannel()->Full());
    EXPECT_EQ(r.WhiteValue(), 200);
    EXPECT_EQ(r.GetChannelOffset(0), 5);
    EXPECT_TRUE(r.EnableChannelOffset());
    EXPECT_EQ(r.GetHash(IE_CALG_SHA1), b.GetHash(IE_CALG_SHA1));
  }

  // A 16-entry palette comes back as 16 entries; packed rows keep their
  // alignment; a block without alpha removes the reader's alpha channel.
  TIEBitmap p(5, 3, ie8p);
  p.SetBitAlignment(8);
  ASSERT_TRUE(p.Allocate(5, 3, ie8p));
  p.SetPixels_ie8(4, 2, 15);
  // Give p a 16-entry palette through a raw block of its own.
  std::vector<uint8_t> block = SaveToBuffer(p);
  const int32_t sixteen = 16;  // palette length 16 instead of 256
  std::memcpy(&block[16], &sixteen, 4);
  block.erase(block.begin() + 20 + 48, block.begin() + 20 + 768);
  for (int i = 0; i < 16; ++i) block[20 + 3 * i] = uint8_t(i * 10);
  TIEBitmap q(2, 2, ie24RGB);
  q.AlphaChannel();
  ASSERT_TRUE(q.LoadRAWFromBufferOrStream(block.data(), int64_t(block.size()), nullptr));
  EXPECT_EQ(q.PaletteLength(), 16);
  EXPECT_EQ(q.GetPalette(15).b, 150);
  EXPECT_EQ(q.BitAlignment(), 8);
  EXPECT_EQ(q.RowLen(), 5);
  EXPECT_EQ(q.GetPixels_ie8(4, 2), 15);
  EXPECT_FALSE(q.HasAlphaChannel());
  EXPECT_EQ(q.CalcRAWSize(), int64_t(block.size()));
}

TEST_F(RawTest, VersionsAndSignature) {
  TIEBitmap b(2, 2, ie8g);
  b.Fill(4);
  auto block = SaveToBuffer(b);
  block[12] = 7;  // a later version reads the same way
  TIEBitmap r;
  EXPECT_TRUE(r.LoadRAWFromBufferOrStream(block.data(), int64_t(block.size()), nullptr));
  EXPECT_EQ(r.GetPixels_ie8(1, 1), 4);

  TIEBitmap keep(3, 3, ie8g);
  keep.Fill(9);
  std::memset(&block[12], 0xFF, 4);  // version -1
  EXPECT_FALSE(keep.LoadRAWFromBufferOrStream(block.data(), int64_t(block.size()), nullptr));
  block[0] = 'X';
  EXPECT_FALSE(keep.LoadRAWFromBufferOrStream(block.data(), int64_t(block.size()), nullptr));
  EXPECT_EQ(keep.Width(), 3);
  EXPECT_EQ(keep.GetPixels_ie8(2, 2), 9);
}

// A virtual image stores no rows, so a block of one takes no per-row work
// however tall the image claims to be.
TEST_F(RawTest, VirtualImagesCarryNoRows) {
  TIEBitmap v(7, 2147483647, ieVirtual);
  ASSERT_EQ(v.PixelFormat(), ieVirtual);
  auto block = SaveToBuffer(v);
  TIEBitmap r;
  ASSERT_TRUE(r.LoadRAWFromBufferOrStream(block.data(), int64_t(block.size()), nullptr));
  EXPECT_EQ(r.PixelFormat(), ieVirtual);
  EXPECT_EQ(r.Height(), 2147483647);
  EXPECT_EQ(r.GetHash(IE_CALG_MD5), v.GetHash(IE_CALG_MD5));
}

// Damaged blocks are refused without touching memory they do not own.
TEST_F(RawTest, MalformedBlocksAreRefused) {
  TIEBitmap b(4, 3, ie24RGB);
  FillPattern(b);
  b.AlphaChannel();
  const auto good = SaveToBuffer(b);
  const size_t hdr = 20;  // offset of Width when there is no palette
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
  };
  auto set32 = [](std::vector<uint8_t>& v, size_t at, int32_t x) { std::memcpy(&v[at], &x, 4); };
  const Case cases[] = {
      {"palette length 1000", [&](auto& v) { set32(v, 16, 1000); }},
      {"negative palette length", [&](auto& v) { set32(v, 16, -1); }},
      {"negative width", [&](auto& v) { set32(v, hdr, -4); }},
      {"huge size",
       [&](auto& v) {
         set32(v, hdr, 0x7FFFFFFF);
         set32(v, hdr + 4, 0x7FFFFFFF);
       }},
      {"height beyond the data", [&](auto& v) { set32(v, hdr + 4, 100); }},
      {"pixel format 12", [&](auto& v) { v[hdr + 8] = 12; }},
      {"pixel format 200", [&](auto& v) { v[hdr + 8] = 200; }},
      {"alignment 12", [&](auto& v) { set32(v, hdr + 51, 12); }},
      {"alignment 0", [&](auto& v) { set32(v, hdr + 51, 0); }},
      {"alignment 8 (rows shorter than stored)",
       [&](auto& v) {
         set32(v, hdr + 51, 8);
         v.resize(v.size() - 20);
       }},
      {"truncated in the header", [&](auto& v) { v.resize(40); }},
      {"truncated in the rows", [&](auto& v) { v.resize(80); }},
      {"truncated in the alpha rows", [&](auto& v) { v.resize(v.size() - 5); }},
      {"truncated before the alpha Full byte", [&](auto& v) { v.resize(v.size() - 1); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto v = good;
    c.damage(v);
    TIEBitmap r;
    EXPECT_FALSE(r.LoadRAWFromBufferOrStream(v.data(), int64_t(v.size()), nullptr));
    TMemoryStream ms;
    ms.WriteBuffer(v.data(), int64_t(v.size()));
    ms.SetPosition(0);
    TIEBitmap s;
    EXPECT_FALSE(s.LoadRAWFromBufferOrStream(nullptr, 0, &ms));
  }
  TIEBitmap r;
  EXPECT_FALSE(r.LoadRAWFromBufferOrStream(nullptr, 0, nullptr));
  EXPECT_FALSE(r.LoadRAWFromBufferOrStream(good.data(), -1, nullptr));

  // An empty bitmap round-trips as an empty bitmap.
  TIEBitmap empty;
  const auto e = SaveToBuffer(empty);
  TIEBitmap t(2, 2, ie8g);
  EXPECT_TRUE(t.LoadRAWFromBufferOrStream(e.data(), int64_t(e.size()), nullptr));
  EXPECT_TRUE(t.IsEmpty());
}

TEST_F(RawTest, HashCoversRowsPaddingAndPalette) {
  TIEBitmap a(3, 2, ie24RGB), b(3, 2, ie24RGB);
  a.Fill(0x123456);
  b.Fill(0x123456);
  EXPECT_EQ(a.GetHash(IE_CALG_MD5), b.GetHash(IE_CALG_MD5));
  static_cast<uint8_t*>(b.GetScanLine(1))[10] = 1;  // a padding byte
  EXPECT_NE(a.GetHash(IE_CALG_MD5), b.GetHash(IE_CALG_MD5));

  // The rows are digested last row first: the digest equals that of the
  // bytes in that order.
  TIEHashStream h(IE_CALG_SHA1, false);
  for (int r = 1; r >= 0; --r) h.Write(a.GetScanLine(r), a.RowLen());
  EXPECT_EQ(a.GetHash(IE_CALG_SHA1), h.GetHash());

  TIEBitmap p1(2, 2, ie8p), p2(2, 2, ie8p);
  p1.Fill(0);
  p2.Fill(0);
  for (int i = 0; i < 256; ++i) {
    p1.SetPalette(i, TRGB{});
    p2.SetPalette(i, TRGB{});
  }
  EXPECT_EQ(p1.GetHash(IE_CALG_MD5), p2.GetHash(IE_CALG_MD5));
  p2.SetPalette(200, TRGB{1, 1, 1});
  EXPECT_NE(p1.GetHash(IE_CALG_MD5), p2.GetHash(IE_CALG_MD5));

  // The same pixels in a temporary file give the same digest.
  TIEBitmap f;
  f.SetMinFileSize(0);
  f.Assign(&a);
  ASSERT_EQ(f.Location(), ieFile);
  EXPECT_EQ(f.GetHash(IE_CALG_SHA1), a.GetHash(IE_CALG_SHA1));
}

// The pixel hash of the caches: one changed byte anywhere in the rows (in
// the 256-byte blocks, the four-byte words after them, the last bytes) or
// in the alpha channel changes it, with the rows bottom-up or top-down in
// memory or in a temporary file.
TEST_F(RawTest, PixelsHashSeesEveryChangedByte) {
  const int32_t W = 101, H = 70;  // rows of 303 bytes: a block, 11 words, 3 bytes
  TIEBitmap b(W, H, ie24RGB);
  for (int32_t y = 0; y < H; ++y) {
    auto* row = static_cast<uint8_t*>(b.GetScanLine(y));
    for (int32_t i = 0; i < 3 * W; ++i) row[i] = static_cast<uint8_t>(i * 7 + y * 3);
  }
  TIEBitmap* alpha = b.AlphaChannel();
  alpha->Fill(200);
  const uint64_t base = IEPixelsHash(&b);
  for (const int32_t y : {0, 17, H - 1})
    for (const int32_t i : {0, 1, 127, 128, 255, 256, 259, 299, 300, 302}) {
      auto* p = static_cast<uint8_t*>(b.GetScanLine(y)) + i;
      const uint8_t was = *p;
      *p = static_cast<uint8_t>(was ^ 0x10);
      EXPECT_NE(IEPixelsHash(&b), base) << "row " << y << ", byte " << i;
      *p = was;
    }
  // Two rows swapped: the same bytes in another place.
  std::vector<uint8_t> row0(static_cast<const uint8_t*>(b.GetScanLine(0)),
                            static_cast<const uint8_t*>(b.GetScanLine(0)) + 3 * W);
  std::memcpy(b.GetScanLine(0), b.GetScanLine(1), 3 * W);
  std::memcpy(b.GetScanLine(1), row0.data(), 3 * W);
  EXPECT_NE(IEPixelsHash(&b), base);
  std::memcpy(b.GetScanLine(1), b.GetScanLine(0), 3 * W);
  std::memcpy(b.GetScanLine(0), row0.data(), 3 * W);
  EXPECT_EQ(IEPixelsHash(&b), base);
  static_cast<uint8_t*>(alpha->GetScanLine(H / 2))[W - 1] = 199;
  EXPECT_NE(IEPixelsHash(&b), base);
  static_cast<uint8_t*>(alpha->GetScanLine(H / 2))[W - 1] = 200;
  EXPECT_EQ(IEPixelsHash(&b), base);

  // Edits of two words that a hash of 32 or 64 lanes, each the sum of its
  // words times powers of an odd number modulo 2^32, cannot see when both
  // words fall in one lane: 128 added to two top bytes (128, 256 or 2,048
  // bytes apart, or in a block and in the words after the blocks), two top
  // bytes swapped 512 or 2,048 bytes apart, and the same in two rows.
  TIEBitmap wide(800, 8, ie24RGB);  // rows of 2,400 bytes
  for (int32_t y = 0; y < 8; ++y) {
    auto* row = static_cast<uint8_t*>(wide.GetScanLine(y));
    for (int32_t i = 0; i < 2400; ++i) row[i] = static_cast<uint8_t>(i * 13 + y * 29 + (i >> 7));
  }
  const uint64_t wideBase = IEPixelsHash(&wide);
  struct PairEdit {
    int32_t rowA, a, rowB, b;
    bool swap;
  };
  for (const PairEdit& e :
       {PairEdit{2, 3, 2, 131, false}, PairEdit{2, 3, 2, 259, false}, PairEdit{2, 7, 2, 7 + 2048, false},
        PairEdit{5, 3, 5, 2307, false}, PairEdit{3, 15, 3, 15 + 512, true}, PairEdit{1, 3, 1, 3 + 2048, true},
        PairEdit{0, 3, 4, 3, false}, PairEdit{0, 11, 6, 11, true}}) {
    uint8_t* pa = static_cast<uint8_t*>(wide.GetScanLine(e.rowA)) + e.a;
    uint8_t* pb = static_cast<uint8_t*>(wide.GetScanLine(e.rowB)) + e.b;
    const uint8_t wasA = *pa, wasB = *pb;
    ASSERT_NE(wasA, wasB);
    if (e.swap) {
      std::swap(*pa, *pb);
    } else {
      *pa ^= 0x80;
      *pb ^= 0x80;
    }
    EXPECT_NE(IEPixelsHash(&wide), wideBase)
        << "rows " << e.rowA << ", " << e.rowB << ", bytes " << e.a << ", " << e.b << (e.swap ? " swapped" : "");
    *pa = wasA;
    *pb = wasB;
  }
  EXPECT_EQ(IEPixelsHash(&wide), wideBase);

  // A copy's rows in the other order in memory, and in a temporary file.
  TIEBitmap top;
  top.Assign(&b);
  top.SetOrigin(ieboTOPLEFT);
  const uint64_t topBase = IEPixelsHash(&top);
  static_cast<uint8_t*>(top.GetScanLine(H - 1))[300] ^= 1;
  EXPECT_NE(IEPixelsHash(&top), topBase);
  TIEBitmap f;
  f.SetMinFileSize(0);
  f.Assign(&b);
  ASSERT_EQ(f.Location(), ieFile);
  const uint64_t fileBase = IEPixelsHash(&f);
  EXPECT_EQ(IEPixelsHash(&f), fileBase);
  static_cast<uint8_t*>(f.GetScanLine(3))[5] ^= 1;
  EXPECT_NE(IEPixelsHash(&f), fileBase);
}

}  // namespace
}  // namespace ie
