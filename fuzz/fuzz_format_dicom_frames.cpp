// Feeds arbitrary compressed frames to each decoder of encapsulated DICOM
// pixel data. The first byte picks the transfer syntax (bits 0-2: RLE,
// lossless JPEG, baseline JPEG, JPEG-LS, JPEG 2000), the samples (bit 3: 3
// samples of 8 bits, else one; bit 4: 16 bits) and the fragmenting (bit 5:
// two fragments); the next two bytes give width and height (1..64). The rest
// becomes the frame, wrapped in a data set the reader then decodes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/codecinput.h"
#include "imaging/formats/dicom/dicom.h"

using namespace ie;

namespace {

void Put16(std::vector<uint8_t>& b, uint16_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); }
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  Put16(b, uint16_t(v));
  Put16(b, uint16_t(v >> 16));
}
void Short(std::vector<uint8_t>& b, uint16_t g, uint16_t e, const char* vr, const std::string& v) {
  Put16(b, g);
  Put16(b, e);
  b.insert(b.end(), {uint8_t(vr[0]), uint8_t(vr[1])});
  Put16(b, uint16_t(v.size()));
  b.insert(b.end(), v.begin(), v.end());
}
void US(std::vector<uint8_t>& b, uint16_t e, uint16_t v) {
  std::string s = {char(v & 0xFF), char(v >> 8)};
  Short(b, 0x28, e, "US", s);
}
void Item(std::vector<uint8_t>& b, const uint8_t* d, size_t n) {
  Put16(b, 0xFFFE);
  Put16(b, 0xE000);
  Put32(b, uint32_t(n));
  b.insert(b.end(), d, d + n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  static const char* const kSyntax[] = {"1.2.840.10008.1.2.5", "1.2.840.10008.1.2.4.70", "1.2.840.10008.1.2.4.50",
                                        "1.2.840.10008.1.2.4.80", "1.2.840.10008.1.2.4.90"};
  const uint8_t f = data[0];
  const bool rgb = (f & 8) != 0, wide = !rgb && (f & 16) != 0;
  std::vector<uint8_t> b(128, 0);
  b.insert(b.end(), {'D', 'I', 'C', 'M'});
  Short(b, 2, 0x10, "UI", std::string(kSyntax[(f & 7) % 5]) + '\0');
  US(b, 2, rgb ? 3 : 1);
  Short(b, 0x28, 4, "CS", rgb ? "RGB " : "MONOCHROME2 ");
  US(b, 0x10, uint16_t(1 + data[2] % 64));
  US(b, 0x11, uint16_t(1 + data[1] % 64));
  US(b, 0x100, wide ? 16 : 8);
  US(b, 0x101, wide ? 12 : 8);
  Put16(b, 0x7FE0);
  Put16(b, 0x10);
  b.insert(b.end(), {'O', 'B', 0, 0});
  Put32(b, 0xFFFFFFFF);
  Item(b, nullptr, 0);
  const uint8_t* frame = data + 3;
  const size_t n = size - 3;
  if ((f & 32) != 0 && n > 1) {
    Item(b, frame, n / 2);
    Item(b, frame + n / 2, n - n / 2);
  } else {
    Item(b, frame, n);
  }
  Put16(b, 0xFFFE);
  Put16(b, 0xE0DD);
  Put32(b, 0);
  std::vector<uint8_t> input(1, 0);
  input.insert(input.end(), b.begin(), b.end());
  CodecRead in(input.data(), input.size());
  IEDecodeDICOM(&in.Stream, in.Params, &in.Bitmap, in.Progress, false);
  return 0;
}
