// Shared pieces of the BMP and icon codec tests: fixture files, PAM/PPM
// reference pictures, streams over byte vectors and pixel comparison.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/io/ioparams.h"
#include "imaging/model/iebitmap.h"
#include "imaging/model/iemask.h"
#include "platform/core/streams.h"
#include "tests/support/testdata.h"

namespace bmptest {

using namespace ie;

inline std::string DataPath(const std::string& Name) {
  return testsupport::TestDataPath(Name);
}

inline std::vector<uint8_t> ReadFile(const std::string& Path) { return testsupport::ReadTestFile(Path); }

// A picture as an independent decoder gave it: RGB or RGBA, rows top first.
struct TRef {
  int Width = 0, Height = 0, Depth = 0;  // Depth 3 or 4
  std::vector<uint8_t> Pixels;
  const uint8_t* At(int x, int y) const { return Pixels.data() + (static_cast<size_t>(y) * Width + x) * Depth; }
};

// Reads a binary PPM (P6) or PAM (P7) file of 8-bit samples.
inline TRef ReadRef(const std::string& Path) {
  const std::vector<uint8_t> d = ReadFile(Path);
  TRef r;
  std::string text(d.begin(), d.end());
  size_t pos;
  if (text.rfind("P7", 0) == 0) {
    pos = text.find("ENDHDR\n") + 7;
    std::istringstream hdr(text.substr(0, pos));
    std::string key;
    while (hdr >> key) {
      if (key == "WIDTH") hdr >> r.Width;
      if (key == "HEIGHT") hdr >> r.Height;
      if (key == "DEPTH") hdr >> r.Depth;
    }
  } else {
    std::istringstream hdr(text);
    std::string magic;
    int maxval;
    hdr >> magic >> r.Width >> r.Height >> maxval;
    pos = static_cast<size_t>(hdr.tellg()) + 1;
    r.Depth = 3;
  }
  r.Pixels.assign(d.begin() + static_cast<long>(pos), d.end());
  return r;
}

// The bitmap's colour at (x, y), whatever its format.
inline TRGB Pixel(TIEBitmap& B, int x, int y) { return B.GetPixels(x, y); }

// Compares Bitmap (and, for an RGBA reference, Mask; null = all opaque) with
// the reference; returns the number of differing pixels (with one message).
inline int CompareWithRef(TIEBitmap& Bitmap, const TIEMask* Mask, const TRef& Ref) {
  EXPECT_EQ(Bitmap.Width(), Ref.Width);
  EXPECT_EQ(Bitmap.Height(), Ref.Height);
  if (Bitmap.Width() != Ref.Width || Bitmap.Height() != Ref.Height) return -1;
  int bad = 0;
  for (int y = 0; y < Ref.Height; ++y)
    for (int x = 0; x < Ref.Width; ++x) {
      const uint8_t* e = Ref.At(x, y);
      const TRGB c = Pixel(Bitmap, x, y);
      int alpha = 255;
      if (Mask) alpha = const_cast<TIEMask*>(Mask)->GetPixel(x, y);
      const int ea = Ref.Depth == 4 ? e[3] : 255;
      // Fully transparent pixels carry no colour that matters.
      const bool colourMatters = ea != 0;
      if ((colourMatters && (c.r != e[0] || c.g != e[1] || c.b != e[2])) || alpha != ea) {
        if (bad == 0)
          ADD_FAILURE() << "first difference at (" << x << ", " << y << "): got " << int(c.r) << "," << int(c.g) << ","
                        << int(c.b) << " a" << alpha << ", expected " << int(e[0]) << "," << int(e[1]) << ","
                        << int(e[2]) << " a" << ea;
        ++bad;
      }
    }
  return bad;
}

// A progress record with its own abort flag.
struct TProgress {
  std::atomic<bool> Flag{false};
  TProgressRec Rec;
  TProgress() { Rec.Aborting = &Flag; }
  bool Aborted() const { return Flag.load(); }
};

// Little-endian fields of a written file.
inline uint32_t U32(const std::vector<uint8_t>& f, size_t at) {
  uint32_t v;
  std::memcpy(&v, &f[at], 4);
  return v;
}
inline uint16_t U16(const std::vector<uint8_t>& f, size_t at) {
  uint16_t v;
  std::memcpy(&v, &f[at], 2);
  return v;
}

// What a reader gave: the bitmap, its parameters, the mask and the flag.
struct TDecoded {
  TIEBitmap Bitmap;
  TIOParamsVals Params;
  std::unique_ptr<TIEMask> Mask;
  bool Aborted = false;
};

// A read-only stream over a copy of Bytes.
class TBytesStream : public TMemoryStream {
 public:
  explicit TBytesStream(const std::vector<uint8_t>& Bytes) {
    if (!Bytes.empty()) Write(Bytes.data(), static_cast<int64_t>(Bytes.size()));
    SetPosition(0);
  }
};

inline std::vector<uint8_t> StreamBytes(TMemoryStream& S) {
  const auto* p = static_cast<const uint8_t*>(S.Memory());
  return std::vector<uint8_t>(p, p + S.Size());
}

}  // namespace bmptest
