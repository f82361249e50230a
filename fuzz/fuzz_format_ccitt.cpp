// Feeds arbitrary bytes to the fax decoders (the first bytes choose the
// width, the coding and the fill order), row after row as the TIFF reader
// drives them, then encodes the decoded rows with each coder and checks
// that they decode back to the same rows. The two-dimensional rows are also
// decoded with b1 searched from the start of the reference list, which must
// give the same rows as the walk along it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "imaging/formats/tiff/ccitt.h"

using namespace ie;

namespace {

std::vector<uint8_t> Decode(int coding, const uint8_t* d, int32_t len, int32_t width, int32_t rows, int fill,
                            bool scan = false, std::vector<int64_t>* positions = nullptr) {
  auto decode2D = scan ? IEDecodeCCITTRow2DByScan : IEDecodeCCITTRow2D;
  int32_t rowBytes = (width + 7) / 8;
  std::vector<uint8_t> out, row(static_cast<size_t>(rowBytes));
  TCCITTReference ref;
  int64_t bit = 0;
  int32_t used = 0;
  for (int32_t r = 0; r < rows; ++r) {
    switch (coding) {
      case 0: used += IEDecodeCCITTRowMH(row.data(), d + used, len - used, width, fill); break;
      case 1: bit = IEDecodeCCITTRow1D(row.data(), d, len, width, bit, fill); break;
      case 2: bit = decode2D(row.data(), d, len, width, ref, bit, fill, true); break;
      default: bit = decode2D(row.data(), d, len, width, ref, bit, fill, false); break;
    }
    out.insert(out.end(), row.begin(), row.end());
    if (positions) positions->push_back(bit);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  int32_t width = 1 + ((data[0] | (data[1] << 8)) % 3000);
  int coding = data[2] & 3;
  int fill = (data[2] & 4) ? 2 : 1;
  const int32_t rows = 16;
  std::vector<int64_t> at, atByScan;
  std::vector<uint8_t> decoded =
      Decode(coding, data + 3, static_cast<int32_t>(size - 3), width, rows, fill, false, &at);
  if (coding >= 2 &&
      (Decode(coding, data + 3, static_cast<int32_t>(size - 3), width, rows, fill, true, &atByScan) != decoded ||
       atByScan != at))
    std::abort();
  // Round trip of the decoded picture (the coders take 1 as black).
  int32_t rowBytes = (width + 7) / 8;
  std::vector<uint8_t> black(decoded);
  for (uint8_t& b : black) b = static_cast<uint8_t>(~b);
  int enc = coding == 0 ? 0 : coding == 2 ? 2 : 3;
  plat::TMemoryStream coded;
  uint8_t pb = 0;
  int32_t bits = 0;
  std::vector<uint8_t> refLine;
  for (int32_t r = 0; r < rows; ++r) {
    const uint8_t* row = black.data() + r * rowBytes;
    if (enc == 0) IEEncodeCCITTRowMH(row, width, &coded, nullptr, fill);
    else if (enc == 2)
      IEEncodeCCITTRowG3_2D(row, width, &coded, pb, bits, refLine, nullptr, fill);
    else
      IEEncodeCCITTRowG4(row, width, &coded, pb, bits, refLine, nullptr, fill);
  }
  if (enc == 2) IEEncodeCCITTRowG3_2D(nullptr, width, &coded, pb, bits, refLine, nullptr, fill);
  if (enc == 3) IEEncodeCCITTRowG4(nullptr, width, &coded, pb, bits, refLine, nullptr, fill);
  if (bits > 0) coded.Write(&pb, 1);
  std::vector<uint8_t> bytes(static_cast<size_t>(coded.Size()) + 1);
  coded.SetPosition(0);
  coded.ReadBuffer(bytes.data(), coded.Size());
  std::vector<uint8_t> again = Decode(enc, bytes.data(), static_cast<int32_t>(coded.Size()), width, rows, fill);
  // Compare the pixels inside the width.
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t x = 0; x < width; ++x) {
      size_t i = static_cast<size_t>(r * rowBytes + x / 8);
      int bit = 7 - x % 8;
      if (((decoded[i] >> bit) & 1) != ((again[i] >> bit) & 1)) std::abort();
    }
  return 0;
}
