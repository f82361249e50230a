// TEMPORARY (not committed): prints a digest of every decode, to compare two builds.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "imaging/formats/tiff/tifflzw.h"
#include "imaging/formats/tiff/tiffread.h"
#include "imaging/io/ioparams.h"
#include "imaging/model/iebitmap.h"
#include "imaging/model/iemask.h"

using namespace ie;

// For each path on the command line, first drives the LZW decoder directly over the file's bytes,
// then decodes up to three pages as TIFF, each in two pixel format modes. Each attempt prints one
// line, so the output of two builds can be compared line by line. Mix folds bytes into a running
// hash passed from row to row, which makes the result depend on row order as well as content. The
// codec is installed before any file is read.
static uint64_t Mix(uint64_t h, const void* p, size_t n) {
  auto* b = static_cast<const uint8_t*>(p);
  for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
  return h;
}

int main(int argc, char** argv) {
  IEInstallTIFFCodec();
  for (int i = 1; i < argc; ++i) {
    std::ifstream f(argv[i], std::ios::binary);
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(f)), {});
    // The LZW decoder on its own, as its fuzz target drives it.
    if (data.size() >= 2) {
      // Byte 0 sets the row length, from 1 to 1786 bytes; a value of 10 gives 71. Byte 1's low bit
      // picks the fill order, and compressed data starts at byte 2.
      int32_t rowLen = 1 + data[0] * 7;
      int32_t fill = (data[1] & 1) ? 2 : 1;
      void* id = IEBeginTIFFLZW(data.data() + 2, data.size() - 2, rowLen, fill);
      uint64_t h = 1469598103934665603ull;
      int r = 0;
      // Stops after 64 rows, so hostile or endless input still finishes.
      for (; r < 64; ++r) {
        uint8_t* row = IEDecompressTIFFLZW(data.data() + 2, rowLen, id, fill);
        if (!row) break;
        h = Mix(h, row, static_cast<size_t>(rowLen));
      }
      IEDecompressTIFFLZW(nullptr, 0, id, fill);
      std::printf("%s lzw rows=%d h=%016llx\n", argv[i], r, static_cast<unsigned long long>(h));
    }
    for (int page = 0; page < 3; ++page) {
      plat::TMemoryStream s;
      if (!data.empty()) s.Write(data.data(), static_cast<int64_t>(data.size()));
      s.SetPosition(0);
      TIEBitmap bmp;
      TIOParamsVals params;
      params.SetTIFF_ImageIndex(page);
      std::unique_ptr<TIEMask> mask;
      std::atomic<bool> abort{false};
      TProgressRec progress;
      progress.Aborting = &abort;
      int32_t pages = 0;
      for (int native = 0; native < 2; ++native) {
        params.SetIsNativePixelFormat(native != 0);
        s.SetPosition(0);
        // The flag and mask outlive a pass, so both are cleared to keep one mode's result out of
        // the next line.
        abort = false;
        mask.reset();
        try {
          IEDecodeTIFF(&bmp, &s, pages, &params, progress, false, mask, true, false, false, false);
        } catch (...) {
          std::printf("%s page %d native %d raised\n", argv[i], page, native);
          continue;
        }
        uint64_t h = 1469598103934665603ull;
        if (!bmp.IsEmpty()) {
          // Bytes holding pixels, rounded up: 10 pixels take 2 bytes at 1 bit each and 30 at 24
          // bits. Row padding stays out of the hash.
          int64_t rb = (static_cast<int64_t>(bmp.Width()) * IEBitsPerPixel[bmp.PixelFormat()] + 7) / 8;
          for (int32_t y = 0; y < bmp.Height(); ++y) h = Mix(h, bmp.ScanLine(y), static_cast<size_t>(rb));
        }
        // Stays 0 without a mask; adding 1 before each row keeps a mask of zeros from also giving
        // 0.
        uint64_t ha = 0;
        if (mask && !mask->IsEmpty())
          for (int32_t y = 0; y < mask->Height(); ++y) ha = Mix(ha + 1, mask->GetScanLine(y), static_cast<size_t>(mask->Width()));
        std::printf("%s page %d native %d pages=%d abort=%d %dx%d fmt=%d h=%016llx a=%016llx\n", argv[i], page, native, pages,
                    abort.load() ? 1 : 0, bmp.Width(), bmp.Height(), static_cast<int>(bmp.PixelFormat()),
                    static_cast<unsigned long long>(h), static_cast<unsigned long long>(ha));
      }
      // With pages at 2, page 1 is the last tried; if it is still 0, page 0 is.
      if (page + 1 >= pages) break;
    }
  }
  return 0;
}
