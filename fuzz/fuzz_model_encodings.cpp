// Feeds arbitrary bytes to the image model's encoders and text parsers. The
// encoders write into buffers of exactly their documented worst-case size
// (so an overrun is caught) and their output is decoded again and compared
// with the input. The parsers get the bytes as text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "imaging/model/encodings.h"
#include "imaging/model/strutils.h"
#include "platform/core/streams.h"

using namespace ie;

namespace {

using Bytes = std::vector<uint8_t>;

void Check(bool condition) {
  if (!condition) std::abort();
}

// Stops at '~' or at the end of the data and skips line breaks, so the caller compares the decoded
// bytes whatever the line layout.
Bytes Ascii85Decode(const uint8_t* p, const uint8_t* end) {
  Bytes out;
  uint32_t digits[5];
  int n = 0;
  auto flush = [&](int count) {
    // A short group is padded with the highest digit, 84, because the encoder's dropped digits
    // round the value down. Byte 65 encodes as digits 20 and 75; padded with 84 the top byte is 65
    // again, with zeros it would be 64.
    for (int i = count; i < 5; ++i) digits[i] = 84;
    // Five digits can reach 85^5 - 1, which exceeds 32 bits, hence the 64-bit sum.
    uint64_t v = 0;
    for (uint32_t d : digits) v = v * 85 + d;
    for (int i = 0; i < count - 1; ++i) out.push_back(static_cast<uint8_t>(v >> (24 - 8 * i)));
  };
  for (; p < end; ++p) {
    if (*p == '\r' || *p == '\n') continue;
    if (*p == '~') break;
    if (*p == 'z') {
      // 'z' stands for four zero bytes and is valid only between groups.
      Check(n == 0);
      out.insert(out.end(), 4, 0);
      continue;
    }
    Check(*p >= '!' && *p <= 'u');
    digits[n++] = *p - '!';
    if (n == 5) {
      flush(5);
      n = 0;
    }
  }
  // A lone last digit would yield count - 1 = 0 bytes, so no valid output ends with one.
  Check(n != 1);
  if (n > 0) flush(n);
  return out;
}

Bytes RunLengthDecode(const Bytes& in) {
  Bytes out;
  size_t i = 0;
  while (i < in.size() && in[i] != 128) {
    const uint8_t len = in[i++];
    if (len < 128) {
      Check(i + len + 1u <= in.size());
      out.insert(out.end(), in.begin() + static_cast<long>(i), in.begin() + static_cast<long>(i + len + 1u));
      i += len + 1u;
    } else {
      Check(i < in.size());
      // A length byte of 255 repeats the next byte twice, 129 repeats it 128 times.
      out.insert(out.end(), 257u - len, in[i++]);
    }
  }
  // The end marker 128 must be present and be the last byte; without it i equals in.size() and
  // this fails.
  Check(i + 1 == in.size());
  return out;
}

Bytes Base64Decode(const std::string& text) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  Bytes out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '\n' || c == '=') continue;
    const size_t v = alphabet.find(c);
    Check(v != std::string::npos);
    // Old bits are never masked off: they shift out of the top, and the cast below keeps the low
    // 8. "TQ==" gives 19 and 16, so 1232 >> 4 = 77, and the 4 leftover bits are dropped.
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<uint8_t>(acc >> bits));
    }
  }
  return out;
}

}  // namespace

// The largest input this target takes (tools/fuzz.sh passes it as -max_len).
constexpr size_t kFuzzMaxLen = 1 << 16;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kFuzzMaxLen) return 0;
  const Bytes in(data, data + size);

  {  // ASCII85
    const size_t groups = (size + 3) / 4;
    std::vector<uint8_t> out(5 * groups + 2 * (5 * groups / 75 + 1) + 4);
    const uint8_t* src = in.data();
    uint8_t* dst = out.data();
    int64_t counter = 0;
    const int64_t n = IEASCII85Encode(src, static_cast<int64_t>(size), dst, counter);
    // The encoder advances dst itself, so its count and the pointer must agree, even for empty
    // input.
    Check(n >= 4 && static_cast<size_t>(n) <= out.size() && dst == out.data() + n);
    Check(Ascii85Decode(out.data(), out.data() + n) == in);
  }
  {  // run-length
    std::vector<uint8_t> out(size + size / 2 + 2);
    const int64_t n = IERunLengthEncode(in.data(), static_cast<int64_t>(size), out.data());
    Check(n >= 1 && static_cast<size_t>(n) <= out.size());
    // Trimmed because the decoder requires the marker to be the final byte.
    out.resize(static_cast<size_t>(n));
    Check(RunLengthDecode(out) == in);
  }
  {  // Base64 text
    TMemoryStream src, dst;
    if (size > 0) src.WriteBuffer(in.data(), static_cast<int64_t>(size));
    src.SetPosition(0);
    // The first byte picks a width from 0 to 99; empty input has no such byte and uses 76.
    IEStreamToBase64Text(&src, &dst, size > 0 ? data[0] % 100 : 76);
    const std::string text(static_cast<const char*>(dst.Memory()), static_cast<size_t>(dst.Size()));
    Check(Base64Decode(text) == in);
  }
  {  // text parsers
    const std::string text(reinterpret_cast<const char*>(data), size);
    const double v = IEStrToFloatDefA(text, 0);
    int32_t num = 0, den = 0;
    IEFloatToFraction(num, den, v, IEAccuracy{1e-9});
    Check(den != 0);
    TRGB color;
    IEStrToRGB(text, color);
    (void)IEStringToGUID(text);
    (void)IEStrToIntDefA(text, 0);
    (void)IEStrToBool(text);
    (void)IERemoveControlChars(text);
  }
  return 0;
}
