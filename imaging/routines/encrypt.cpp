/*
 * Turns the pixel rows of a bitmap into cipher text and back, in place. Both public calls go
 * through one row loop, CryptRows, whose template argument picks the block step for the direction.
 * The loop loads the key into four words once, runs the block step over each whole 8 bytes of a
 * row and combines the remaining bytes with the key. No state passes between blocks or rows, so
 * decryption needs just the same key and the same row length.
 */
#include "imaging/routines/encrypt.h"

#include <algorithm>

namespace ie {

namespace {

constexpr uint32_t kDelta = 2654435769u;
constexpr uint32_t kDecipherSum = 3337565984u;  // 32 x kDelta modulo 2^32

uint32_t Load(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

void Store(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

struct Words {
  uint32_t k0, k1, k2, k3;
};

// The round function: shift, add the first key word, exclusive or with the
// input, add the sum, exclusive or with the input shifted right, add the
// second key word (not the textbook combination by exclusive or).
inline uint32_t F(uint32_t v, uint32_t sum, uint32_t ka, uint32_t kb) {
  return (((((v << 4) + ka) ^ v) + sum) ^ (v >> 5)) + kb;
}

void Encipher(uint8_t* block, const Words& k) {
  uint32_t l = Load(block), r = Load(block + 4), sum = 0;
  for (int i = 0; i < 32; ++i) {
    sum += kDelta;
    l += F(r, sum, k.k0, k.k1);
    r += F(l, sum, k.k2, k.k3);
  }
  Store(block, l);
  Store(block + 4, r);
}

// Undoes Encipher by running its steps backwards. The sum starts at the value the 32nd cycle used,
// and r is restored first because the l in hand is the one that went into it. F is not inverted:
// both directions feed it the same inputs.
void Decipher(uint8_t* block, const Words& k) {
  uint32_t l = Load(block), r = Load(block + 4), sum = kDecipherSum;
  for (int i = 0; i < 32; ++i) {
    r -= F(l, sum, k.k2, k.k3);
    l -= F(r, sum, k.k0, k.k1);
    sum -= kDelta;
  }
  Store(block, l);
  Store(block + 4, r);
}

template <void (*Block)(uint8_t*, const Words&)>
void CryptRows(TIEBitmap* Bitmap, const TIECryptKey& Key, TObject* Sender, const TIEProgressEvent& OnProgress) {
  if (!Bitmap) return;
  const int32_t height = Bitmap->Height();
  // The row's data bytes; the padding after them is left alone.
  const int64_t rowBytes = std::min(IEBitmapRowLen(Bitmap->Width(), Bitmap->BitCount(), 8), Bitmap->RowLen());
  if (height <= 0 || rowBytes <= 0) return;
  const Words k{Load(Key.data()), Load(Key.data() + 4), Load(Key.data() + 8), Load(Key.data() + 12)};
  Bitmap->SetFull(false);
  for (int32_t y = 0; y < height; ++y) {
    auto* row = static_cast<uint8_t*>(Bitmap->GetScanLine(y));
    int64_t i = 0;
    for (; i + 8 <= rowBytes; i += 8) Block(row + i, k);
    // With 11 data bytes, i stops at 8 and bytes 8 to 10 take key bytes 0 to 2. Exclusive or is
    // its own inverse, so the same line serves both directions.
    for (int64_t j = 0; i + j < rowBytes; ++j) row[i + j] ^= Key[static_cast<size_t>(j)];
    if (OnProgress) OnProgress(Sender, static_cast<int32_t>(static_cast<double>(y) / height * 100));
  }
}

}  // namespace

TIECryptKey IEPasskeyToKey(std::string_view Passkey) {
  uint32_t k0 = 0, k1 = 0, k2 = 0, k3 = 0;
  for (const char ch : Passkey) {
    // Without the cast, a byte above 127 would be negative where char is signed, and the key would
    // depend on the platform.
    const auto c = static_cast<uint8_t>(ch);
    k0 = k0 * 8199u + c;
    k1 = k1 * 16399u + c;
    k2 = k2 * 32799u + c;
    k3 = k3 * 65599u + c;
  }
  TIECryptKey key{};
  Store(key.data(), k0);
  Store(key.data() + 4, k1);
  Store(key.data() + 8, k2);
  Store(key.data() + 12, k3);
  return key;
}

void IEEncryptBitmap(TIEBitmap* Bitmap, const TIECryptKey& Key, TObject* Sender, const TIEProgressEvent& OnProgress) {
  CryptRows<Encipher>(Bitmap, Key, Sender, OnProgress);
}

void IEDecryptBitmap(TIEBitmap* Bitmap, const TIECryptKey& Key, TObject* Sender, const TIEProgressEvent& OnProgress) {
  CryptRows<Decipher>(Bitmap, Key, Sender, OnProgress);
}

}  // namespace ie
