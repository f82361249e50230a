// Feeds arbitrary bytes to the CIFF heap walk (metadata, the maker note
// written back, and the largest preview); with bit 2 of the first byte (bit
// 0 clear) to the reading of a DNG's maker note from its private data, as a
// TIFF structure and as the private data's own bytes (the note written back
// and carried); with bit 0 treats the rest as a 24-bit picture (width from
// the second byte) for the Fuji straightening. Every run must end without a
// fault.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/codecinput.h"
#include "imaging/formats/raw/raw.h"
#include "imaging/io/makernote.h"

using namespace ie;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  CodecRead in(data, size);
  if ((in.Flags & 5) == 4) {
    IEReadDNGMakerNote(&in.Stream, in.Params);
    in.Params.EXIF_MakerNote()->WriteToBuffer(0);
    TIETagsHandler note;
    if (IEReadDNGMakerNote(data + 1, static_cast<int64_t>(size - 1), note)) {
      int64_t lead = 0;
      note.WriteToBuffer(note.ReadPosition());
      note.Carry(8, lead);
    }
    return 0;
  }
  if ((in.Flags & 1) == 0) {
    IEReadCIFFInfo(&in.Stream, in.Params);
    in.Params.EXIF_MakerNote()->WriteToBuffer(0);  // the maker note made of its records
    IEExtractRAWJpeg(&in.Bitmap, &in.Stream);
    return 0;
  }
  const int32_t w = 1 + data[1] % 32;
  const size_t pixels = (size - 2) / 3;
  const int32_t h = static_cast<int32_t>(pixels / static_cast<size_t>(w));
  if (h < 1) return 0;
  TIEBitmap b;
  if (!b.Allocate(w, h, (in.Flags & 2) ? ie48RGB : ie24RGB)) return 0;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t* p = data + 2 + 3 * (static_cast<size_t>(y) * w + x);
      b.SetPixels(x, y, TRGB{p[0], p[1], p[2]});
    }
  IEUnrotateFuji(&b);
  return 0;
}
