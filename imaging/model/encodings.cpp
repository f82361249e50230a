/*
 * Turns binary data into ASCII85, run-length and Base64 output. Block encoding calls the ASCII85
 * group encoder once per four bytes, and that encoder moves the caller's pointers, so the loop
 * keeps no offsets of its own. The stream function likewise feeds the Base64 group encoder three
 * bytes at a time and collects text per chunk before writing. The pointer-based encoders check no
 * output bounds, so the destination must be sized beforehand.
 */
#include "imaging/model/encodings.h"

#include <algorithm>
#include <vector>

namespace ie {

namespace {
constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

int32_t IEASCII85EncodeGroup(const uint8_t*& Src, int32_t Count, uint8_t*& Dst) {
  Count = std::clamp(Count, 0, 4);
  uint32_t value = 0;
  for (int32_t i = 0; i < 4; ++i) value = (value << 8) | (i < Count ? Src[i] : 0u);
  Src += Count;
  // A short group of zeros is written out in full, because "z" always stands for four bytes.
  if (Count == 4 && value == 0) {
    *Dst++ = 'z';
    return 1;
  }
  uint8_t digits[5];
  for (int i = 4; i >= 0; --i) {
    digits[i] = static_cast<uint8_t>(value % 85 + '!');
    value /= 85;
  }
  // The leading Count + 1 digits suffice to recover Count bytes. The single byte 1 gives value
  // 16777216, digits 0 and 27 first, hence "!<".
  for (int32_t i = 0; i <= Count; ++i) *Dst++ = digits[i];
  return Count + 1;
}

int64_t IEASCII85Encode(const uint8_t*& Src, int64_t Size, uint8_t*& Dst, int64_t& Counter) {
  int64_t total = 0;
  int64_t line = 0;
  // No input is an empty block: only the end marker. (Encoding an empty group
  // here would give "!", which decoders reject.)
  while (Size > 0) {
    int32_t n = IEASCII85EncodeGroup(Src, static_cast<int32_t>(std::min<int64_t>(4, Size)), Dst);
    total += n;
    Counter += n;
    line += n;
    Size -= 4;
    // Tested after a whole group, so groups are never split and a line can reach 79 characters (74
    // + 5).
    if (line >= 75) {
      *Dst++ = '\r';
      *Dst++ = '\n';
      total += 2;
      line = 0;
    }
  }
  for (char c : {'~', '>', '\r', '\n'}) *Dst++ = static_cast<uint8_t>(c);
  return total + 4;
}

int64_t IERunLengthEncode(const uint8_t* Src, int64_t Len, uint8_t* Dst) {
  int64_t i = 0;
  int64_t o = 0;
  while (i < Len) {
    int64_t k = 1;
    while (i + k < Len && k < 128 && Src[i + k] == Src[i]) ++k;
    if (k >= 2) {
      // Lengths 2..128 map to 255..129 and literals use 0..127, which leaves 128 free as the end
      // byte.
      Dst[o++] = static_cast<uint8_t>(257 - k);
      Dst[o++] = Src[i];
      i += k;
      continue;
    }
    // A literal stretch: it ends before the first byte equal to its
    // predecessor, which starts the next run.
    int64_t n = 1;
    while (i + n < Len && n < 128 && Src[i + n] != Src[i + n - 1]) ++n;
    Dst[o++] = static_cast<uint8_t>(n - 1);
    std::copy(Src + i, Src + i + n, Dst + o);
    o += n;
    i += n;
  }
  Dst[o++] = 128;
  return o;
}

void IEBase64EncodeGroup(const uint8_t* Src, char* Dst, int32_t Count) {
  const uint8_t b0 = Src[0];
  const uint8_t b1 = Count > 1 ? Src[1] : 0;
  const uint8_t b2 = Count > 2 ? Src[2] : 0;
  // The single byte 77 gives indexes 19 and 16, so "TQ==".
  Dst[0] = kBase64Alphabet[b0 >> 2];
  Dst[1] = kBase64Alphabet[((b0 & 3) << 4) | (b1 >> 4)];
  Dst[2] = Count > 1 ? kBase64Alphabet[((b1 & 15) << 2) | (b2 >> 6)] : '=';
  Dst[3] = Count > 2 ? kBase64Alphabet[b2 & 63] : '=';
}

void IEStreamToBase64Text(TStream* Stream, TStream* F, int32_t LineLength) {
  const int64_t size = Stream->Size();
  const int64_t pos = Stream->Position();
  int64_t left = size > pos && pos >= 0 ? size - pos : 0;
  const int32_t groupsPerLine = std::max(LineLength / 4, 1);

  // A multiple of three, so a full chunk never needs padding in mid-stream.
  constexpr int64_t kChunk = 3 * 4096;
  std::vector<uint8_t> in(static_cast<size_t>(std::min(left, kChunk)));
  std::string out;
  int32_t groups = 0;
  while (left > 0) {
    // Fill the chunk, so that only the last one can end in a partial group.
    const int64_t want = std::min(left, kChunk);
    int64_t got = 0;
    while (got < want) {
      int64_t n = Stream->Read(in.data() + got, want - got);
      if (n <= 0) break;
      got += n;
    }
    // Makes left zero below, so this short chunk is treated as the last and its line is closed.
    if (got < want) left = got;  // the stream ended before its size said
    if (got == 0) break;
    left -= got;
    out.clear();
    for (int64_t i = 0; i < got; i += 3) {
      uint8_t group[3] = {0, 0, 0};
      const int32_t count = static_cast<int32_t>(std::min<int64_t>(3, got - i));
      std::copy(in.data() + i, in.data() + i + count, group);
      char chars[4];
      IEBase64EncodeGroup(group, chars, count);
      out.append(chars, 4);
      ++groups;
      if (groups >= groupsPerLine || (left == 0 && i + 3 >= got)) {
        out += '\n';
        groups = 0;
      }
    }
    F->WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
  }
  // Closes a line left open when the stream ends early exactly on a chunk boundary.
  if (groups > 0) F->WriteBuffer("\n", 1);
}

void IEStreamWriteLine(TStream* Stream, const std::string& Line) {
  std::string text = Line + "\r\n";
  Stream->WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}

}  // namespace ie
