#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/processing/proc.h"
#include "imaging/routines/encrypt.h"
#include "tests/processing/proc/testview.h"
#include "tests/processing/procmethods/photo.h"

using namespace ie;
using namespace ietest;

namespace {

std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Whole rows, padding included.
std::vector<std::vector<uint8_t>> RawRows(TIEBitmap* b) {
  std::vector<std::vector<uint8_t>> rows;
  for (int32_t y = 0; y < b->Height(); ++y) {
    const auto* r = static_cast<const uint8_t*>(b->GetScanLine(y));
    rows.emplace_back(r, r + b->RowLen());
  }
  return rows;
}

// Row data as tools/make_encrypt_reference.py makes it; padding bytes 0xA5.
void FillRows(TIEBitmap* b, int a, int m, int c) {
  const int64_t n = (static_cast<int64_t>(b->Width()) * b->BitCount() + 7) / 8;
  for (int32_t y = 0; y < b->Height(); ++y) {
    auto* r = static_cast<uint8_t*>(b->GetScanLine(y));
    for (int64_t i = 0; i < b->RowLen(); ++i) r[i] = i < n ? static_cast<uint8_t>(y * a + i * m + c) : 0xA5;
  }
}

void FillRandom(TIEBitmap* b, uint32_t seed) {
  std::mt19937 rng(seed);
  for (int32_t y = 0; y < b->Height(); ++y) {
    auto* r = static_cast<uint8_t*>(b->GetScanLine(y));
    for (int64_t i = 0; i < b->RowLen(); ++i) r[i] = static_cast<uint8_t>(rng());
  }
}

TIEPixelFormat FormatOf(int bits) { return bits == 1 ? ie1g : bits == 8 ? ie8g : ie24RGB; }

}  // namespace

// Known keys against an independent model of the cipher and of the key
// derivation (tools/make_encrypt_reference.py): whole blocks, tails
// shorter than a block, 1-bit rows, raw keys, passkeys with bytes above 127,
// and the alpha channel. The padding is never touched, and decrypting gives
// back every byte.
TEST(ProcEncrypt, MatchesIndependentModel) {
  std::ifstream f(PhotoPath("../crypto/encrypt_reference.txt"));
  ASSERT_TRUE(f);
  std::string line;
  int cases = 0;
  while (std::getline(f, line)) {
    std::istringstream in(line);
    std::string name, source, keyHex, rowsHex, alphaHex;
    int bits = 0, width = 0, height = 0, alpha = 0;
    ASSERT_TRUE(in >> name >> bits >> width >> height >> source >> keyHex >> alpha >> rowsHex >> alphaHex) << line;
    ++cases;
    const std::vector<uint8_t> keyBytes = FromHex(keyHex);
    TIECryptKey key{};
    std::copy(keyBytes.begin(), keyBytes.end(), key.begin());
    const bool byPasskey = source.rfind("p:", 0) == 0;
    const std::vector<uint8_t> pass = FromHex(source.substr(2));
    const std::string passkey(pass.begin(), pass.end());
    if (byPasskey) {
      EXPECT_EQ(IEPasskeyToKey(passkey), key) << name;
    }

    TIEBitmap b(width, height, FormatOf(bits));
    FillRows(&b, 37, 11, 5);
    if (alpha) FillRows(b.AlphaChannel(), 53, 19, 200);
    const std::string before = Hash(&b);
    const auto rawBefore = RawRows(&b);
    auto proc = TRedarAzProc::CreateFromBitmap(&b);
    if (byPasskey)
      proc->Encrypt(passkey);
    else
      proc->Encrypt(key);
    EXPECT_EQ(RowBytes(&b), FromHex(rowsHex)) << name;
    if (alpha) {
      EXPECT_EQ(RowBytes(b.AlphaChannel()), FromHex(alphaHex)) << name;
    }
    const auto rawAfter = RawRows(&b);
    const size_t n = (static_cast<size_t>(width) * bits + 7) / 8;
    for (size_t y = 0; y < rawAfter.size(); ++y)
      EXPECT_TRUE(std::equal(rawAfter[y].begin() + n, rawAfter[y].end(), rawBefore[y].begin() + n)) << name << y;
    if (byPasskey)
      proc->Decrypt(passkey);
    else
      proc->Decrypt(key);
    EXPECT_EQ(Hash(&b), before) << name;
  }
  EXPECT_EQ(cases, 7);
}

// A real photograph with an alpha channel: a wrong key gives noise without
// harm, encrypting with that wrong key takes it back, and the right key then
// restores every pixel and alpha value. Encrypting twice needs two decrypts.
// Each step is an undo step of its own.
TEST(ProcEncrypt, PhotographRoundTripsAndWrongKeys) {
  auto photo = LoadPPM("coffee_256x192.ppm");
  ASSERT_TRUE(photo);
  TIEBitmap* alpha = photo->AlphaChannel();
  for (int32_t y = 0; y < photo->Height(); ++y)
    for (int32_t x = 0; x < photo->Width(); ++x) alpha->SetPixels_ie8(x, y, static_cast<uint8_t>(x ^ y));
  alpha->SyncFull();
  const std::string original = Hash(photo.get());
  auto proc = TRedarAzProc::CreateFromBitmap(photo.get());
  proc->SetAutoUndo(true);
  proc->SetUndoLimit(10);

  proc->Encrypt("Plexaro");
  const std::string encrypted = Hash(photo.get());
  EXPECT_NE(encrypted, original);
  proc->Decrypt("plexaro");
  EXPECT_NE(Hash(photo.get()), original);
  EXPECT_NE(Hash(photo.get()), encrypted);
  proc->Encrypt("plexaro");
  EXPECT_EQ(Hash(photo.get()), encrypted);
  proc->Decrypt("Plexaro");
  EXPECT_EQ(Hash(photo.get()), original);

  proc->Encrypt("");  // the all-zero key still scrambles
  proc->Encrypt("");
  EXPECT_NE(Hash(photo.get()), original);
  proc->Decrypt("");
  EXPECT_NE(Hash(photo.get()), original);
  proc->Decrypt("");
  EXPECT_EQ(Hash(photo.get()), original);

  EXPECT_EQ(proc->UndoCount(), 8);
  EXPECT_EQ(proc->GetUndoCaptions(0), "Decrypt");
  EXPECT_EQ(proc->GetUndoCaptions(4), "Decrypt");
  EXPECT_EQ(proc->GetUndoCaptions(5), "Encrypt");
  proc->Undo();
  EXPECT_NE(Hash(photo.get()), original);
}

// Every pixel format round-trips with the right key and survives a wrong
// one; the byte-wise tail handles rows shorter than a block.
TEST(ProcEncrypt, EveryPixelFormat) {
  for (TIEPixelFormat pf : {ie1g, ie8p, ie8g, ie16g, ie24RGB, ie32f, ieCMYK, ie48RGB, ieCIELab, ie32RGB}) {
    for (int32_t w : {1, 13}) {
      TIEBitmap b(w, 5, pf);
      FillRandom(&b, static_cast<uint32_t>(pf * 100 + w));
      const std::string before = Hash(&b);
      auto proc = TRedarAzProc::CreateFromBitmap(&b);
      proc->Encrypt("key");
      EXPECT_NE(Hash(&b), before) << int(pf) << " " << w;
      proc->Decrypt("other");
      proc->Encrypt("other");
      proc->Decrypt("key");
      EXPECT_EQ(Hash(&b), before) << int(pf) << " " << w;
    }
  }
}

// Rows are enciphered independently: a uniform image gives equal rows and,
// inside a row, blocks that repeat with the colour's period (3 blocks for
// 3-byte pixels). A full alpha channel is no longer full once encrypted and
// full again when decrypted.
TEST(ProcEncrypt, UniformImageAndFullAlpha) {
  TIEBitmap b(16, 4, ie24RGB);
  b.Fill(0x336699);
  b.AlphaChannel();
  ASSERT_TRUE(b.AlphaChannel()->Full());
  const std::vector<uint8_t> plain = RowBytes(&b);
  auto proc = TRedarAzProc::CreateFromBitmap(&b);
  proc->Encrypt("");
  const std::vector<uint8_t> bytes = RowBytes(&b);
  const std::vector<uint8_t> row0(bytes.begin(), bytes.begin() + 48);
  for (size_t y = 1; y < 4; ++y) EXPECT_TRUE(std::equal(row0.begin(), row0.end(), bytes.begin() + 48 * y));
  EXPECT_TRUE(std::equal(row0.begin(), row0.begin() + 24, row0.begin() + 24));
  EXPECT_FALSE(std::equal(row0.begin(), row0.end(), plain.begin()));
  EXPECT_FALSE(b.AlphaChannel()->Full());
  proc->Decrypt("");
  EXPECT_TRUE(b.AlphaChannel()->Full());
  EXPECT_EQ(RowBytes(&b), plain);
}

// Progress: Trunc(y / Height x 100) after each row, for the image and then
// for its alpha channel, and 100 from the finish notification. Nothing at all
// without an image.
TEST(ProcEncrypt, ProgressAndNoImage) {
  TIEBitmap b(3, 7, ie24RGB);
  b.AlphaChannel();
  auto proc = TRedarAzProc::CreateFromBitmap(&b);
  std::vector<int32_t> progress;
  int finished = 0;
  proc->OnProgress = [&](TObject* sender, int32_t per) {
    EXPECT_EQ(sender, proc.get());
    progress.push_back(per);
  };
  proc->OnFinishWork = [&](TObject*) { ++finished; };
  proc->Encrypt("abc");
  const std::vector<int32_t> rows{0, 14, 28, 42, 57, 71, 85};
  std::vector<int32_t> expected = rows;
  expected.insert(expected.end(), rows.begin(), rows.end());
  expected.push_back(100);
  EXPECT_EQ(progress, expected);
  EXPECT_EQ(finished, 1);

  TRedarAzProc none;
  none.SetAttachedIEBitmap(nullptr);
  none.OnFinishWork = [&](TObject*) { ++finished; };
  none.Encrypt("abc");
  none.Decrypt("abc");
  EXPECT_EQ(finished, 1);
}

// An image kept in a temporary file encrypts like one in memory and comes
// back whole.
TEST(ProcEncrypt, FileBackedImage) {
  TIEBitmap mem(21, 6, ie24RGB);
  FillRandom(&mem, 7);
  auto file = FileBackedCopy(&mem);
  ASSERT_TRUE(file);
  const std::vector<uint8_t> plain = RowBytes(&mem);
  TRedarAzProc::CreateFromBitmap(&mem)->Encrypt("salon");
  auto proc = TRedarAzProc::CreateFromBitmap(file.get());
  proc->Encrypt("salon");
  EXPECT_EQ(RowBytes(file.get()), RowBytes(&mem));
  proc->Decrypt("salon");
  EXPECT_EQ(RowBytes(file.get()), plain);
}
