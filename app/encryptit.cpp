/*
 * Both directions start a fresh KeyIndex and carry the previous cipher byte in s, so they stay in
 * step at each position. The first byte of the output is the seed itself, which lets decryption
 * start the chain from the text alone.
 */
#include "app/encryptit.h"

#include <chrono>
#include <cstdio>
#include <random>

namespace hair {

const char kEncryptItKey[95] =
    "Q7K2 ZP9XJ4MRW1TB8VDH6LC3NFG5SYA0EUOIQ7K2ZP9XJ4MRW1TB8VDH6LC3NFG5SYA0EUOIBK8RX2MQ7TW4VZ9PJ1DLH";
static_assert(sizeof(kEncryptItKey) == 95, "the key has 94 characters");

namespace {

int32_t DefaultSeed() {
  static std::mt19937 gen(static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  return static_cast<int32_t>(gen() % 256);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The key position before each character: 1, 2, ..., 94, 1, ...
struct KeyIndex {
  int i = 0;
  int Next() {
    i = i >= 94 ? 1 : i + 1;
    return static_cast<unsigned char>(kEncryptItKey[i - 1]);
  }
};

std::string Hex2(int v) {
  char buf[3];
  std::snprintf(buf, sizeof buf, "%02X", v & 0xFF);
  return buf;
}

}  // namespace

std::string EncryptIt(const std::string& Action, const std::string& Text, const TEncryptSeed& Seed) {
  if (Text.empty()) return "";
  KeyIndex k;
  if (Action == "Encrypt") {
    // The mask makes a seed from any callback fit two digits: 300 becomes 44.
    int s = (Seed ? Seed() : DefaultSeed()) & 0xFF;
    std::string out = Hex2(s);
    for (unsigned char c : Text) {
      // The remainder is at most 254 and the key is ASCII, so s stays within one byte.
      s = ((s + c) % 255) ^ k.Next();
      out += Hex2(s);
    }
    return out;
  }
  if (Action == "Decrypt") {
    // A short or odd text would make the loop read past its end.
    if (Text.size() < 4 || Text.size() % 2 != 0) return "";
    for (char c : Text)
      if (HexValue(c) < 0) return "";
    int s = HexValue(Text[0]) * 16 + HexValue(Text[1]);
    std::string out;
    for (size_t p = 2; p < Text.size(); p += 2) {
      const int b = HexValue(Text[p]) * 16 + HexValue(Text[p + 1]);
      const int c = b ^ k.Next();
      // Undoes the sum modulo 255: with s 200 and plain byte 100, encryption gives 45, and 45 -
      // 200 + 255 is 100 again.
      out += static_cast<char>(s < c ? c - s : c - s + 255);
      s = b;
    }
    return out;
  }
  return "";
}

}  // namespace hair
