// Our Deflate decoder against zlib's inflate on every input: both must write
// the same bytes and stop the same way (tests/support/inflate_check.h).
//
// The first byte chooses the mode: bits 0-1 the wrapper (raw, zlib, zlib
// with its checksum compared), bit 2 whether the rest is a stream as it
// stands or data that zlib compresses first (level and strategy from byte
// 7), after which one bit may be flipped and the stream cut (bytes 3-6).
// Bytes 1-2 give the output room (a multiple of 4 of them means 1 MiB).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "imaging/formats/inflate.h"
#include "tests/support/inflate_check.h"

using namespace ie;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint8_t mode = data[0];
  const TIEInflateWrapper wrapper = (mode & 3) == 1 ? iiwZlib : (mode & 3) == 2 ? iiwZlibChecked : iiwRaw;
  const unsigned roomCode = data[1] | data[2] << 8;
  const size_t room = roomCode % 4 == 0 ? size_t{1} << 20 : roomCode;
  std::vector<uint8_t> stream(data + 3, data + size);
  if (mode & 4) {
    if (stream.size() < 5) return 0;
    static const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
    const unsigned flip = stream[0] | stream[1] << 8, cut = stream[2] | stream[3] << 8, how = stream[4];
    stream = inflatecheck::Deflate(stream.data() + 5, stream.size() - 5, how % 10, strategies[how / 10 % 5], wrapper);
    if (flip != 0 && !stream.empty()) stream[flip / 8 % stream.size()] ^= static_cast<uint8_t>(1u << (flip % 8));
    if (cut != 0) stream.resize(std::min<size_t>(stream.size(), cut - 1));
  }
  static TIEInflater ours;
  const std::string why = inflatecheck::Compare(ours, stream.data(), stream.size(), room, wrapper);
  if (!why.empty()) {
    std::fprintf(stderr, "differs from zlib: %s\n", why.c_str());
    std::abort();
  }
  // The whole-stream path takes only what Inflate reads to a sound end, with
  // the same bytes; or a stream whose checksum holds though zlib's rules
  // refuse it (libdeflate is lenient on the code lengths), where Inflate
  // stops at the fault with a beginning of those bytes.
  if (wrapper != iiwRaw) {
    // Kept between inputs: zeroing a megabyte each time would slow the run.
    static std::vector<uint8_t> whole, streamed;
    if (whole.size() < room) whole.resize(room), streamed.resize(room);
    size_t used = 0;
    if (ours.InflateWholeZlib(stream.data(), stream.size(), whole.data(), room, used)) {
      const TIEInflateResult r = ours.Inflate(stream.data(), stream.size(), streamed.data(), room, iiwZlibChecked);
      const bool same = r.Status == iisEnd && r.OutUsed == used;
      const bool refusedByZlibRules = r.Status == iisBadData && r.OutUsed <= used;
      if ((!same && !refusedByZlibRules) || !std::equal(streamed.begin(), streamed.begin() + r.OutUsed, whole.begin())) {
        std::fprintf(stderr, "the whole-stream inflate differs\n");
        std::abort();
      }
    }
  }
  return 0;
}
